#pragma once
// Host objects for the script engines' tests: a mock IDispatch with named
// members that records every call, and the text of a value.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Platform/com/EnumVariant.h"
#include "Platform/com/TypeLib.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/script/VbsOperations.h"
#include "Platform/script/VbsValue.h"

namespace norvane::vbs_test {

inline std::string Text(const VbsValue& value) {
  if (value.isNull()) return "Null";
  if (value.isObject()) return value.dispatch() ? "Object" : "Nothing";
  std::u16string text;
  VbsToText(value, &text);
  return Utf16ToUtf8(VbsTypeName(value)) + ":" + Utf16ToUtf8(text);
}

// One call a mock received: the member, the flags and the arguments in
// the script's order ("~" for an omitted one); a put's value last.
struct Call {
  std::string member;
  WORD flags;
  std::vector<std::string> arguments;
};

// A host object with named members: each member answers a get or call
// with its handler's value and stores a put.
class MockObject final : public IDispatch {
 public:
  using Handler = std::function<HRESULT(const std::vector<VbsValue>& arguments, VbsValue* out,
                                        EXCEPINFO* exception)>;
  MockObject() = default;
  void member(const std::string& name, Handler handler = nullptr) {
    names_.push_back(name);
    handlers_.push_back(std::move(handler));
  }
  void value(const std::string& name, VbsValue stored) {
    member(name);
    values_[name] = std::move(stored);
  }
  const std::vector<Call>& calls() const { return calls_; }
  VbsValue stored(const std::string& name) { return values_[name]; }

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }  // owned by the test
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, OLECHAR** names, UINT, LCID, DISPID* ids) override {
    for (size_t i = 0; i < names_.size(); ++i) {
      if (EqualVbsNames(Utf8ToUtf16(names_[i]), names[0])) {
        ids[0] = static_cast<DISPID>(i) + 1;
        return S_OK;
      }
    }
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT*) override {
    std::string name = id == 0                ? "(default)"
                       : id == DISPID_NEWENUM ? "(enum)"
                       : id > 0 && static_cast<size_t>(id) <= names_.size()
                           ? names_[static_cast<size_t>(id) - 1]
                           : "?";
    Call call{name, flags, {}};
    std::vector<VbsValue> arguments;
    for (UINT i = params->cArgs; i-- > 0;) {
      const VARIANT& v = params->rgvarg[i];
      bool omitted = v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
      VbsValue value = VbsValue::fromVariant(v);
      call.arguments.push_back(omitted ? "~" : Text(value));
      arguments.push_back(std::move(value));
      if ((v.vt & VT_BYREF) != 0 && byRefOut_) {
        VARIANT* target = static_cast<VARIANT*>(v.byref);
        VariantClear(target);
        VbsValue::string(u"filled").copyTo(target);
      }
    }
    calls_.push_back(call);
    if (id == DISPID_NEWENUM) return enumerate(result);
    if (id == 0 && defaultHandler_) {
      VbsValue out;
      HRESULT hr = defaultHandler_(arguments, &out, exception);
      if (result) out.copyTo(result);
      return hr;
    }
    if (id <= 0 || static_cast<size_t>(id) > names_.size()) return DISP_E_MEMBERNOTFOUND;
    if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) {
      values_[name] = arguments.back();
      return S_OK;
    }
    VbsValue out = values_.count(name) ? values_[name] : VbsValue();
    HRESULT hr = S_OK;
    if (handlers_[static_cast<size_t>(id) - 1]) {
      hr = handlers_[static_cast<size_t>(id) - 1](arguments, &out, exception);
    }
    if (result) out.copyTo(result);
    return hr;
  }

  Handler defaultHandler_;
  std::vector<VbsValue> items_;  // what _NewEnum hands out
  bool byRefOut_ = false;

 private:
  class Enumerator final : public IEnumVARIANT {
   public:
    explicit Enumerator(std::vector<VbsValue> items) : items_(std::move(items)) {}
    HRESULT QueryInterface(const IID& iid, void** object) override {
      if (iid == IID_IUnknown || iid == IID_IEnumVARIANT) {
        *object = static_cast<IEnumVARIANT*>(this);
        AddRef();
        return S_OK;
      }
      *object = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
      ULONG left = --references_;
      if (left == 0) delete this;
      return left;
    }
    HRESULT Next(ULONG count, VARIANT* values, ULONG* fetched) override {
      ULONG done = 0;
      while (done < count && at_ < items_.size()) items_[at_++].copyTo(&values[done++]);
      if (fetched) *fetched = done;
      return done == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT Reset() override {
      at_ = 0;
      return S_OK;
    }
    HRESULT Clone(IEnumVARIANT**) override { return E_NOTIMPL; }

   private:
    std::vector<VbsValue> items_;
    size_t at_ = 0;
    ULONG references_ = 1;
  };
  HRESULT enumerate(VARIANT* result) {
    result->vt = VT_UNKNOWN;
    result->punkVal = new Enumerator(items_);
    return S_OK;
  }

  std::vector<std::string> names_;
  std::vector<Handler> handlers_;
  std::map<std::string, VbsValue> values_;
  std::vector<Call> calls_;
  ULONG references_ = 1;
};

inline std::string CallText(const Call& call) {
  std::string text = call.member + "(";
  for (size_t i = 0; i < call.arguments.size(); ++i) {
    text += (i ? "," : "") + call.arguments[i];
  }
  return text + ")";
}

}  // namespace norvane::vbs_test
