#pragma once
// Helpers of the type-library tests: the library loaded from the built
// libQorv32.so, type information by identifier, the compiler's slot of a
// generated member, and IDispatch served over type information.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "Platform/com/TypeLib.h"
#include "Platform/core/Utf16Text.h"

namespace qorv32_test {

inline ITypeLib* loadLibrary() {
  std::u16string path = norvane::Utf8ToUtf16(NORVANE_QORV32_PATH);
  ITypeLib* library = nullptr;
  EXPECT_EQ(LoadTypeLib(path.c_str(), &library), S_OK);
  return library;
}

inline ITypeInfo* infoOf(ITypeLib* library, const IID& iid) {
  ITypeInfo* info = nullptr;
  EXPECT_EQ(library->GetTypeInfoOfGuid(iid, &info), S_OK);
  return info;
}

// The slot of a virtual member in the table of functions, as the compiler
// laid it out (Itanium C++ ABI: a pointer to a virtual member holds one
// plus the slot's byte offset).
template <typename M>
int cppSlot(M member) {
  std::ptrdiff_t raw = 0;
  static_assert(sizeof(member) >= sizeof raw);
  std::memcpy(&raw, &member, sizeof raw);
  return static_cast<int>((raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}

// IUnknown and IDispatch of a test object that lives on the stack (its
// counts do nothing), served through the type information of interface I.
template <typename I>
class DispatchOver : public I {
 public:
  DispatchOver(ITypeInfo* info, const IID& iid) : info_(info), iid_(iid) {}
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == iid_) {
      *object = static_cast<I*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    info_->AddRef();
    *info = info_;
    return S_OK;
  }
  HRESULT GetIDsOfNames(const IID&, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
    return DispGetIDsOfNames(info_, names, count, ids);
  }
  HRESULT Invoke(DISPID member, const IID&, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argError) override {
    return DispInvoke(static_cast<I*>(this), info_, member, flags, params, result, exception,
                      argError);
  }

 private:
  ITypeInfo* info_;
  IID iid_;
};

}  // namespace qorv32_test
