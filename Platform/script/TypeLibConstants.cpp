// The enumeration values of a type library, one by one.

#include "Platform/script/TypeLibConstants.h"

namespace norvane {

HRESULT ForEachTypeLibConstant(
    ITypeLib* library, const std::function<void(std::u16string name, const VARIANT& value)>& each) {
  if (library == nullptr) return E_POINTER;
  UINT count = library->GetTypeInfoCount();
  for (UINT i = 0; i < count; ++i) {
    TYPEKIND kind;
    // An entry that is no enumeration or can't be read is skipped, so S_OK doesn't mean that every
    // entry was delivered.
    if (library->GetTypeInfoType(i, &kind) != S_OK || kind != TKIND_ENUM) continue;
    ITypeInfo* info = nullptr;
    if (library->GetTypeInfo(i, &info) != S_OK || info == nullptr) continue;
    TYPEATTR* attr = nullptr;
    if (info->GetTypeAttr(&attr) == S_OK && attr != nullptr) {
      for (UINT v = 0; v < attr->cVars; ++v) {
        VARDESC* desc = nullptr;
        if (info->GetVarDesc(v, &desc) != S_OK || desc == nullptr) continue;
        BSTR name = nullptr;
        UINT names = 0;
        // GetDocumentation supplies the name when GetNames fails or finds none; a member still
        // unnamed is passed over.
        if (info->GetNames(desc->memid, &name, 1, &names) != S_OK || names == 0) {
          info->GetDocumentation(desc->memid, &name, nullptr, nullptr, nullptr);
        }
        if (name != nullptr && desc->lpvarValue != nullptr) {
          // The name is copied, but the value still belongs to desc and is freed by ReleaseVarDesc
          // below, so a callback must copy what it keeps.
          each(std::u16string(name, SysStringLen(name)), *desc->lpvarValue);
        }
        SysFreeString(name);
        info->ReleaseVarDesc(desc);
      }
      info->ReleaseTypeAttr(attr);
    }
    info->Release();
  }
  return S_OK;
}

}  // namespace norvane
