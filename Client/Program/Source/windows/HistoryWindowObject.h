#pragma once
// HistoryWindowObject: the history window as the object model's
// HistoryWindow (the application's HistoryWindow property): its visibility,
// place and size, the automatic popup and the text of the list. Dispatch
// goes through the HistoryWindow interface's type information of the
// program's type library, fetched once.
//
// REQUIRES: the frame thread (script threads reach it through the object
// model's apartment).

#include "Client/Program/Source/automation/FrameDispatch.h"
#include "Components/Qorv32/NorvaneInterfaces.h"

namespace norvane::windows {

class HistoryWindowObject final
    : public automation::CountedFrameDispatch<automation::HistoryWindow> {
 public:
  // A new object with one reference.
  static HistoryWindowObject* create();

  HRESULT get_Application(automation::_Application** pVal) override;
  HRESULT Activate() override;
  HRESULT get_Visible(VARIANT_BOOL* pVal) override;
  HRESULT put_Visible(VARIANT_BOOL newValue) override;
  HRESULT get_Left(std::int32_t* pVal) override;
  HRESULT put_Left(std::int32_t newValue) override;
  HRESULT get_Top(std::int32_t* pVal) override;
  HRESULT put_Top(std::int32_t newValue) override;
  HRESULT get_Width(std::int32_t* pVal) override;
  HRESULT put_Width(std::int32_t newValue) override;
  HRESULT get_Height(std::int32_t* pVal) override;
  HRESULT put_Height(std::int32_t newValue) override;
  HRESULT get_AutoPopup(VARIANT_BOOL* pVal) override;
  HRESULT put_AutoPopup(VARIANT_BOOL newValue) override;
  HRESULT get_Text(BSTR* pVal) override;

 private:
  HistoryWindowObject();
  ~HistoryWindowObject() override = default;
};

}  // namespace norvane::windows
