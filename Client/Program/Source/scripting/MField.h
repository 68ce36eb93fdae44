#pragma once
// The script threads' faces of a field and of a record's fields
// (ScriptWrapper.h). A field's text arrives from the server after the
// field object exists: the frame-thread field answers that it is not
// there yet, and the face waits on the script thread until it is. One
// field assigned to another's text copies its text with its index marks
// (without them through TextNoIndex).
//
// REQUIRES: the multithreaded apartment.

#include <atomic>

#include "Client/Program/Source/scripting/MWindow.h"

namespace norvane::scripting {

using automation::FieldDefinition;

class MField final : public ScriptWrapper<field> {
 public:
  // Takes over the reference on inner; null when memory runs out (the
  // reference is then dropped).
  static MField* create(field* inner);

  // A field object assigned to one of the texts is read here, on the
  // script thread; everything else goes through the type information.
  HRESULT Invoke(DISPID member, const IID& iid, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

  HRESULT get_Application(_Application** pVal) override;
  HRESULT get_TextFormat(std::int32_t* pVal) override;
  HRESULT put_TextFormat(std::int32_t newValue) override;
  HRESULT get_TextLength(std::int32_t* pVal) override;
  HRESULT get_Text(BSTR* pVal) override;
  HRESULT put_Text(BSTR newValue) override;
  HRESULT get_Definition(FieldDefinition** pVal) override;
  HRESULT StartWait(std::int32_t evid) override;
  HRESULT StartGetText(std::int32_t evid, std::int32_t format, BSTR* pRet) override;
  HRESULT get_Images(Images** pVal) override;
  HRESULT get_Name(BSTR* pVal) override;
  HRESULT get_TextWithIndex(BSTR* pVal) override;
  HRESULT put_TextWithIndex(BSTR newValue) override;
  HRESULT get_TextNoIndex(BSTR* pVal) override;
  HRESULT put_TextNoIndex(BSTR newValue) override;

 private:
  explicit MField(field* inner);
  ~MField() override = default;
  // The text in the form (-1 the field's own, 0 plain, 1 with index
  // marks), waited for while it arrives.
  HRESULT readText(std::int32_t format, BSTR* out);
  // The object given to a text setter (member the setter's dispatch id).
  HRESULT writeObject(DISPID member, IDispatch* object, VARIANT* value, LCID locale, WORD flags,
                      DISPPARAMS* params, EXCEPINFO* exception, UINT* argError);

  // Set when the face is made and whenever the frame thread answers that
  // the text is not there yet.
  std::atomic<bool> textPending_{true};
};

class MFields final : public ScriptWrapper<fields> {
 public:
  // Takes over the reference on inner; null when memory runs out.
  static MFields* create(fields* inner);

  HRESULT get_Application(_Application** pVal) override;
  HRESULT get_Count(std::int32_t* pVal) override;
  HRESULT get_Item(VARIANT Index, field** pVal) override;
  HRESULT get__NewEnum(IUnknown** pVal) override;
  HRESULT get_TextFormat(std::int32_t* pVal) override;
  HRESULT put_TextFormat(std::int32_t newValue) override;
  HRESULT Preload(VARIANT Index) override;

 private:
  explicit MFields(fields* inner);
  ~MFields() override = default;
};

// The makers of the faces whose classes live here, for the faces of the
// lower objects that hand them out (WrapperKind).
void InstallWindowAndFieldFaces();

}  // namespace norvane::scripting
