#pragma once
// An object of the layer's own, answering IDispatch from a table of member
// names: member ids are the table's indexes from 1, the first entry named
// "" (if any) answers DISPID_VALUE too. A member returns 0 or the
// language's error number, which reaches the caller as DISP_E_EXCEPTION
// with that error's code and text. Its type information tells its
// properties (named at construction) from its methods.

#include <atomic>
#include <string>
#include <vector>

#include "Platform/com/ComInterfaces.h"
#include "Platform/script/MemberTypeInfo.h"
#include "Platform/script/VbsValue.h"

namespace norvane {

// What call() returns for a member that does not answer this kind of call
// (a put of a read-only property): DISP_E_MEMBERNOTFOUND, the language's 438.
inline constexpr int kVbsMemberNotFoundHere = -1;

class VbsNativeObject : public IDispatch {
 public:
  [[nodiscard]] HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override;
  [[nodiscard]] HRESULT GetTypeInfoCount(UINT* count) override;
  [[nodiscard]] HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  [[nodiscard]] HRESULT GetIDsOfNames(const IID&, OLECHAR** names, UINT count, LCID,
                                      DISPID* ids) override;
  [[nodiscard]] HRESULT Invoke(DISPID member, const IID&, LCID, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* exception, UINT*) override;

 protected:
  explicit VbsNativeObject(std::vector<const char16_t*> names,
                           const std::vector<const char16_t*>& properties = {});
  virtual ~VbsNativeObject() = default;
  // member: the index in the names (0-based); arguments in the script's
  // order, a put's value last; put for a property put.
  virtual int call(std::size_t member, bool put, std::vector<VbsValue>& arguments,
                   VbsValue* out) = 0;

 private:
  std::vector<const char16_t*> names_;
  MemberTypeInfo types_;
  std::atomic<ULONG> references_{1};
};

}  // namespace norvane
