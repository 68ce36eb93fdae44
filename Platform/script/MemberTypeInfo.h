#pragma once
// Type information of an object whose members are numbered from 1, each a
// method or a property, so that an engine that asks (JScript's, to tell a
// call from a get) knows which a member is.

#include <vector>

#include "Platform/com/TypeLib.h"

namespace norvane {

enum class MemberKind {
  kMethod,
  kProperty,         // without arguments
  kIndexedProperty,  // a get that takes one argument
};

// Not counted: it lives as long as the object that hands it out.
class MemberTypeInfo final : public ITypeInfo {
 public:
  std::vector<MemberKind> kinds;  // DISPID n is kinds[n - 1]

  [[nodiscard]] HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  [[nodiscard]] HRESULT GetTypeAttr(TYPEATTR** attr) override;
  [[nodiscard]] HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override;
  [[nodiscard]] HRESULT GetVarDesc(UINT, VARDESC**) override { return E_NOTIMPL; }
  [[nodiscard]] HRESULT GetNames(MEMBERID, BSTR*, UINT, UINT*) override { return E_NOTIMPL; }
  [[nodiscard]] HRESULT GetRefTypeOfImplType(UINT, HREFTYPE*) override { return E_NOTIMPL; }
  [[nodiscard]] HRESULT GetImplTypeFlags(UINT, int*) override { return E_NOTIMPL; }
  [[nodiscard]] HRESULT GetIDsOfNames(OLECHAR**, UINT, MEMBERID*) override { return E_NOTIMPL; }
  [[nodiscard]] HRESULT Invoke(void*, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                               UINT*) override {
    return E_NOTIMPL;
  }
  [[nodiscard]] HRESULT GetDocumentation(MEMBERID, BSTR*, BSTR*, DWORD*, BSTR*) override {
    return E_NOTIMPL;
  }
  [[nodiscard]] HRESULT GetRefTypeInfo(HREFTYPE, ITypeInfo**) override { return E_NOTIMPL; }
  [[nodiscard]] HRESULT GetContainingTypeLib(ITypeLib**, UINT*) override { return E_NOTIMPL; }
  void ReleaseTypeAttr(TYPEATTR*) override {}
  void ReleaseFuncDesc(FUNCDESC*) override {}
  void ReleaseVarDesc(VARDESC*) override {}

 private:
  TYPEATTR attr_{};
  FUNCDESC desc_{};
  ELEMDESC parameter_{};
};

}  // namespace norvane
