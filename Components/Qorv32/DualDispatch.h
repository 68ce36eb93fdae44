/*
 * Answers late-bound calls on an object from the type information that TypeInfoOf returns for the
 * cache passed in by the derived class. Names are looked up there, and Invoke comes back into the
 * object through the methods of I. The derived class supplies the members of I, and the cache must
 * outlive the object, since just its pointer is kept.
 */
#pragma once
// The IDispatch and ISupportErrorInfo of the library's dual objects, the same
// for each: late binding through the cached type information of the
// object's dual interface I.

#include "Components/Qorv32/Module.h"
#include "Platform/com/ErrorInfo.h"

namespace qorv32 {

template <typename I>
class DualDispatch : public I, public ISupportErrorInfo {
 public:
  explicit DualDispatch(TypeInfoCache* cache) : cache_(cache) { TypeInfoOf(cache_); }

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    return GetSingleTypeInfo(TypeInfoOf(cache_), index, info);
  }
  HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
    if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* cached = TypeInfoOf(cache_);
    if (cached == nullptr) return E_FAIL;
    return DispGetIDsOfNames(cached, names, count, ids);
  }
  HRESULT Invoke(DISPID member, const IID& iid, LCID, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
    if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* cached = TypeInfoOf(cache_);
    if (cached == nullptr) return E_FAIL;
    // An error object left by an earlier call would otherwise be taken for the cause of this one's
    // failure.
    SetErrorInfo(0, nullptr);
    return cached->Invoke(static_cast<I*>(this), member, flags, params, result, exception,
                          argError);
  }
  HRESULT InterfaceSupportsErrorInfo(const IID& iid) override {
    return iid == cache_->iid ? S_OK : S_FALSE;
  }

 protected:
  ~DualDispatch() = default;

 private:
  TypeInfoCache* cache_;
};

}  // namespace qorv32
