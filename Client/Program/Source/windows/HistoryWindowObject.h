#pragma once
// HistoryWindowObject: the history window as the object model's
// HistoryWindow (the application's HistoryWindow property): its visibility,
// place and size, the automatic popup and the text of the list. Dispatch
// goes through the HistoryWindow interface's type information of the
// program's type library, fetched once.
//
// REQUIRES: the frame thread (script threads reach it through the object
// model's apartment).

#include <atomic>

#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Platform/com/ErrorInfo.h"

namespace norvane::windows {

class HistoryWindowObject final : public automation::HistoryWindow, public ISupportErrorInfo {
 public:
  // A new object with one reference.
  static HistoryWindowObject* create();

  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, UINT count, LCID locale,
                        DISPID* ids) override;
  HRESULT Invoke(DISPID member, const IID& iid, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* argError) override;
  HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;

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
  HistoryWindowObject() = default;
  ~HistoryWindowObject() = default;

  std::atomic<ULONG> references_{1};
};

}  // namespace norvane::windows
