// Type information from a list of member kinds.

#include "Platform/script/MemberTypeInfo.h"

namespace norvane {

HRESULT MemberTypeInfo::QueryInterface(const IID&, void** object) {
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT MemberTypeInfo::GetTypeAttr(TYPEATTR** attr) {
  attr_ = TYPEATTR{};
  attr_.typekind = TKIND_DISPATCH;
  attr_.cFuncs = static_cast<WORD>(kinds.size());
  *attr = &attr_;
  return S_OK;
}

// The description handed out lasts until the next call.
HRESULT MemberTypeInfo::GetFuncDesc(UINT index, FUNCDESC** desc) {
  if (index >= kinds.size()) return TYPE_E_ELEMENTNOTFOUND;
  parameter_ = ELEMDESC{};
  parameter_.vt = VT_VARIANT;
  desc_ = FUNCDESC{};
  desc_.memid = static_cast<MEMBERID>(index) + 1;
  desc_.invkind = kinds[index] == MemberKind::kMethod ? INVOKE_FUNC : INVOKE_PROPERTYGET;
  desc_.cParams = kinds[index] == MemberKind::kIndexedProperty ? 1 : 0;
  desc_.lprgelemdescParam = &parameter_;
  *desc = &desc_;
  return S_OK;
}

}  // namespace norvane
