/*
 * Serves IDispatch calls for a derived class: names become ids, and Invoke turns the COM arguments
 * into script values, hands them to call() and turns its answer into an HRESULT. An id is a name's
 * place in names_ plus one, and call() gets that place back, so the table's order must match what
 * the derived class expects.
 */
#include "Platform/script/VbsNativeObject.h"

#include <cstring>
#include <string_view>

#include "Platform/script/VbsErrors.h"
#include "Platform/script/VbsSyntax.h"

namespace norvane {

VbsNativeObject::VbsNativeObject(std::vector<const char16_t*> names,
                                 const std::vector<const char16_t*>& properties)
    : names_(std::move(names)) {
  for (const char16_t* name : names_) {
    bool property = false;
    for (const char16_t* p : properties) property = property || std::u16string_view(p) == name;
    types_.kinds.push_back(property ? MemberKind::kProperty : MemberKind::kMethod);
  }
}

HRESULT VbsNativeObject::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG VbsNativeObject::Release() {
  // The count is kept in a local because the object, and references_ with it, may be gone by the
  // return.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT VbsNativeObject::GetTypeInfoCount(UINT* count) {
  *count = 1;
  return S_OK;
}

HRESULT VbsNativeObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  *info = &types_;
  return S_OK;
}

HRESULT VbsNativeObject::GetIDsOfNames(const IID&, OLECHAR** names, UINT count, LCID, DISPID* ids) {
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    for (std::size_t n = 0; n < names_.size(); ++n) {
      // An empty name is never matched here. An unknown name fails the call, but the names after
      // it are still looked up.
      if (names_[n][0] != 0 && EqualVbsNames(names[i], names_[n])) {
        ids[i] = static_cast<DISPID>(n + 1);
      }
    }
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT VbsNativeObject::Invoke(DISPID member, const IID&, LCID, WORD flags, DISPPARAMS* params,
                                VARIANT* result, EXCEPINFO* exception, UINT*) {
  // DISPID_VALUE is 0; without an unnamed first entry it stays 0 and fails the range check below.
  if (member == 0 && !names_.empty() && names_[0][0] == 0) member = 1;
  if (member < 1 || static_cast<std::size_t>(member) > names_.size()) {
    return DISP_E_MEMBERNOTFOUND;
  }
  std::vector<VbsValue> arguments;
  UINT given = params != nullptr ? params->cArgs : 0;
  bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  // rgvarg holds the arguments last first; a put's value comes first.
  for (UINT i = given; i > (put ? 1u : 0u); --i) {
    arguments.push_back(VbsValue::fromVariant(params->rgvarg[i - 1]));
  }
  // For o.f(1, 2) = 3, rgvarg is 3, 2, 1: the loop pushes 1 and 2 and stops before the value,
  // which is added here.
  if (put && given > 0) arguments.push_back(VbsValue::fromVariant(params->rgvarg[0]));
  VbsValue out;
  int error = call(static_cast<std::size_t>(member - 1), put, arguments, &out);
  if (error != 0) {
    // This marker is not one of the language's error numbers, so it must be caught before the code
    // and text lookups.
    if (error == kVbsMemberNotFoundHere) return DISP_E_MEMBERNOTFOUND;
    if (exception != nullptr) {
      std::memset(exception, 0, sizeof *exception);
      exception->scode = VbsErrorCode(error);
      const char* text = VbsErrorText(error);
      std::u16string wide(text, text + std::strlen(text));
      exception->bstrSource = SysAllocString(kVbsRuntimeErrorSource);
      exception->bstrDescription = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    }
    return DISP_E_EXCEPTION;
  }
  if (result != nullptr) out.copyTo(result);
  return S_OK;
}

}  // namespace norvane
