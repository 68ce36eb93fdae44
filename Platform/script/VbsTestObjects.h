/*
 * Stands in for the host around a script engine and records what reaches it. ScriptEngine creates
 * an engine, attaches a RecordingSite and runs text; the site answers item lookups with
 * MockObjects and stores reported errors. A MockObject resolves a name to an id, then logs the
 * call in Invoke before answering from a handler or a stored value. CallByName works in the other
 * direction and calls a dispatch as a host would. The mocks, sites and type library objects never
 * delete themselves, so the test must keep them alive while an engine can reach them; only the
 * enumerator frees itself.
 */
#pragma once
// Host objects for the script engines' tests: a mock IDispatch with named
// members that records every call, and the text of a value.

#include <gtest/gtest.h>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Platform/com/EnumVariant.h"
#include "Platform/com/TypeLib.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/script/ActiveScript.h"
#include "Platform/script/MemberTypeInfo.h"
#include "Platform/script/VbsOperations.h"
#include "Platform/script/VbsValue.h"

namespace norvane::vbs_test {

// Null and objects are answered first and never reach the conversion to text. Other values carry
// their type name before the colon, so a number and a string with the same digits compare as
// different.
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
  // The name as registered, or "(default)", "(enum)" or "?" when the id belongs to no named
  // member.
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
  // Appends to three parallel lists, and the position gives the dispatch id: the first member has
  // id 1, the second id 2. The lists must grow together or the ids point at the wrong handler.
  // Without a handler the member just returns what is stored.
  void member(const std::string& name, Handler handler = nullptr) {
    names_.push_back(name);
    handlers_.push_back(std::move(handler));
    types_.kinds.push_back(MemberKind::kProperty);
  }
  // A member the type information describes as a method, or as a property
  // that takes one argument; with either the object has type information
  // (its other members are properties without arguments).
  void method(const std::string& name, Handler handler = nullptr) {
    member(name, std::move(handler));
    // member() has just added this entry as a plain property, so the last kind is the one to
    // change.
    types_.kinds.back() = MemberKind::kMethod;
    typed_ = true;
  }
  void indexed(const std::string& name, Handler handler) {
    member(name, std::move(handler));
    types_.kinds.back() = MemberKind::kIndexedProperty;
    typed_ = true;
  }
  void value(const std::string& name, VbsValue stored) {
    member(name);
    values_[name] = std::move(stored);
  }
  const std::vector<Call>& calls() const { return calls_; }
  // Looks the name up exactly as registered, case included. A name with nothing stored gives an
  // empty value, and the lookup adds that entry to the map.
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
    *count = typed_ ? 1 : 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    // The type information is a field of the mock, so the pointer handed out is valid only as long
    // as the mock is.
    if (!typed_) return E_NOTIMPL;
    *info = &types_;
    return S_OK;
  }
  // As real objects do, both refuse an interface id other than IID_NULL.
  HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, UINT, LCID, DISPID* ids) override {
    if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    // Only the first of the names is resolved. If a name was registered twice, the earlier member
    // wins.
    for (size_t i = 0; i < names_.size(); ++i) {
      if (EqualVbsNames(Utf8ToUtf16(names_[i]), names[0])) {
        // Ids start at 1 because 0 is the id of the default member.
        ids[0] = static_cast<DISPID>(i) + 1;
        return S_OK;
      }
    }
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, const IID& iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT*) override {
    if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    // An id that fits nothing still gets a name, "?", so that the call can be logged before it is
    // refused further down.
    std::string name = id == 0                ? "(default)"
                       : id == DISPID_NEWENUM ? "(enum)"
                       : id > 0 && static_cast<size_t>(id) <= names_.size()
                           ? names_[static_cast<size_t>(id) - 1]
                           : "?";
    Call call{name, flags, {}};
    std::vector<VbsValue> arguments;
    // COM passes arguments last first: f(1, 2, 3) arrives as 3, 2, 1. Walking down from cArgs
    // restores the script's order and puts the new value of a property put, which arrives at index
    // 0, at the end.
    for (UINT i = params->cArgs; i-- > 0;) {
      const VARIANT& v = params->rgvarg[i];
      // This error code is how COM marks an argument that was left out. The log shows "~", but the
      // handler still receives the error value.
      bool omitted = v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
      VbsValue value = VbsValue::fromVariant(v);
      call.arguments.push_back(omitted ? "~" : Text(value));
      arguments.push_back(std::move(value));
      // The value was read above, so the log and the handler see what the script passed, not the
      // replacement. The target is treated as a VARIANT, so tests that set byRefOut_ need
      // arguments passed as references to a VARIANT.
      if ((v.vt & VT_BYREF) != 0 && byRefOut_) {
        VARIANT* target = static_cast<VARIANT*>(v.byref);
        // copyTo initialises its target without releasing it, so the old contents must be cleared
        // first.
        VariantClear(target);
        VbsValue::string(u"filled").copyTo(target);
      }
    }
    // Logged before any answer is chosen, so calls that fail below are recorded too.
    calls_.push_back(call);
    if (id == DISPID_NEWENUM) return enumerate(result);
    // Stands before the check for puts, so the default handler also receives assignments to the
    // default member. Without a handler, id 0 goes on to DISP_E_MEMBERNOTFOUND.
    if (id == 0 && defaultHandler_) {
      VbsValue out;
      HRESULT hr = defaultHandler_(arguments, &out, exception);
      if (result) out.copyTo(result);
      return hr;
    }
    if (id <= 0 || static_cast<size_t>(id) > names_.size()) return DISP_E_MEMBERNOTFOUND;
    if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) {
      // A put does not run the handler. Indexes are logged but not part of the key: after m(1) = 5
      // and m(2) = 6 the member holds 6. A put must bring at least one argument, its value.
      values_[name] = arguments.back();
      return S_OK;
    }
    // The handler starts with the stored value in out and may leave or replace it. Asking count
    // first keeps a mere read from adding an entry to the map.
    VbsValue out = values_.count(name) ? values_[name] : VbsValue();
    HRESULT hr = S_OK;
    if (handlers_[static_cast<size_t>(id) - 1]) {
      hr = handlers_[static_cast<size_t>(id) - 1](arguments, &out, exception);
    }
    // The result may be null when the caller has no use for it. It is filled even when the handler
    // returns a failure.
    if (result) out.copyTo(result);
    return hr;
  }

  Handler defaultHandler_;
  std::vector<VbsValue> items_;  // what _NewEnum hands out
  // When set, Invoke overwrites each by-reference argument with the string "filled".
  bool byRefOut_ = false;

 private:
  // Works on its own copy of the items, so later changes to the mock's list do not affect an
  // enumeration under way.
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
    // S_FALSE means fewer items than asked for. With three items and a count of 2, the calls give
    // 2 with S_OK, then 1 with S_FALSE, then 0 with S_FALSE.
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
    // The enumerator starts with one reference, which passes to the result; the caller's release
    // frees it. The result pointer must not be null here.
    result->punkVal = new Enumerator(items_);
    return S_OK;
  }

  std::vector<std::string> names_;
  std::vector<Handler> handlers_;
  bool typed_ = false;
  MemberTypeInfo types_;
  std::map<std::string, VbsValue> values_;
  std::vector<Call> calls_;
  ULONG references_ = 1;
};

// The site's window: its handle, or the failure GetWindow answers.
class SiteWindow final : public IActiveScriptSiteWindow {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    *object = iid == IID_IUnknown || iid == IID_IActiveScriptSiteWindow ? this : nullptr;
    return *object != nullptr ? S_OK : E_NOINTERFACE;
  }
  // Fixed counts: the object belongs to the test, and releasing it does nothing.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetWindow(WindowHandle* handle) override {
    *handle = window;
    // The handle is written even when the answer is a failure.
    return answer;
  }
  HRESULT EnableModeless(bool) override { return S_OK; }
  WindowHandle window = 0;
  HRESULT answer = S_OK;
};

// A site that hands out the test's objects by item name and keeps the
// errors it is told of.
class RecordingSite final : public IActiveScriptSite {
 public:
  // The pointers are not owned, and the names must match exactly, case included.
  std::map<std::u16string, MockObject*> items;
  SiteWindow* window = nullptr;  // none: the site has no window
  struct Reported {
    HRESULT code;
    std::u16string source, description, line;
    ULONG lineNumber;
    std::int32_t character;
  };
  std::vector<Reported> errors;

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IActiveScriptSite) {
      *object = static_cast<IActiveScriptSite*>(this);
      // No AddRef is needed, since this count is constant.
      return S_OK;
    }
    if (iid == IID_IActiveScriptSiteWindow && window != nullptr) {
      *object = window;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetLCID(LCID* locale) override {
    *locale = 2057;
    return S_OK;
  }
  HRESULT GetItemInfo(const OLECHAR* name, DWORD mask, IUnknown** object,
                      ITypeInfo** info) override {
    auto found = items.find(name);
    if (found == items.end()) return TYPE_E_ELEMENTNOTFOUND_SCRIPT;
    // The object is handed out only if the mask asks for it, with a reference added for the
    // caller. Type information is answered with null even when requested.
    if ((mask & SCRIPTINFO_IUNKNOWN) != 0 && object != nullptr) {
      found->second->AddRef();
      *object = found->second;
    }
    if (info != nullptr) *info = nullptr;
    return S_OK;
  }
  HRESULT GetDocVersionString(BSTR* version) override {
    *version = nullptr;
    return E_NOTIMPL;
  }
  HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT OnScriptError(IActiveScriptError* error) override {
    EXCEPINFO exception{};
    error->GetExceptionInfo(&exception);
    Reported reported{exception.scode, {}, {}, {}, 0, 0};
    // Uses the stored length, so embedded zero characters survive; a null string becomes an empty
    // one.
    auto text = [](BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); };
    reported.source = text(exception.bstrSource);
    reported.description = text(exception.bstrDescription);
    // The strings filled in by GetExceptionInfo belong to the caller, so they are freed once
    // copied. SysFreeString accepts null.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    DWORD context = 0;
    error->GetSourcePosition(&context, &reported.lineNumber, &reported.character);
    // Starts as null so that, if no source line is supplied, the recorded line is empty.
    BSTR line = nullptr;
    error->GetSourceLineText(&line);
    reported.line = text(line);
    SysFreeString(line);
    errors.push_back(reported);
    return S_OK;
  }
  HRESULT OnEnterScript() override { return S_OK; }
  HRESULT OnLeaveScript() override { return S_OK; }
};

// An engine of a language with a recording site.
struct ScriptEngine {
  explicit ScriptEngine(const char16_t* language) {
    EXPECT_EQ(CreateScriptEngine(language, &parse), S_OK);
    parse->QueryInterface(IID_IActiveScript, reinterpret_cast<void**>(&script));
    script->SetScriptSite(&site);
    parse->InitNew();
  }
  // Closes the engine, then gives up both references, the one from creation and the one from
  // QueryInterface. The site is a member and is destroyed only after this body, so it is still
  // there while the engine shuts down.
  ~ScriptEngine() {
    script->Close();
    script->Release();
    parse->Release();
  }
  HRESULT run(const char16_t* text, EXCEPINFO* exception = nullptr) {
    return parse->ParseScriptText(text, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, exception);
  }
  RecordingSite site;
  IActiveScriptParse* parse = nullptr;
  IActiveScript* script = nullptr;
};

// A type library of one enumeration, as the automation library holds its
// option values.
class EnumTypeInfo final : public ITypeInfo {
 public:
  HRESULT QueryInterface(const IID&, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeAttr(TYPEATTR** attr) override {
    attr_ = TYPEATTR{};
    attr_.typekind = TKIND_ENUM;
    // Must match the size of values_ and descs_, because GetVarDesc uses its index unchecked.
    attr_.cVars = 2;
    *attr = &attr_;
    return S_OK;
  }
  HRESULT GetFuncDesc(UINT, FUNCDESC**) override { return E_NOTIMPL; }
  HRESULT GetVarDesc(UINT index, VARDESC** desc) override {
    values_[index].vt = VT_I4;
    values_[index].lVal = index == 0 ? 0 : 0x100;
    // Ids are the index plus one, and GetNames relies on that: index 0 has id 1 and the first
    // name, index 1 has id 2 and the second.
    descs_[index].memid = static_cast<MEMBERID>(index + 1);
    descs_[index].lpvarValue = &values_[index];
    *desc = &descs_[index];
    return S_OK;
  }
  HRESULT GetNames(MEMBERID member, BSTR* names, UINT, UINT* count) override {
    names[0] = SysAllocString(member == 1 ? u"qvxReadFormatCSV" : u"qvxReadOptionFieldHeading");
    *count = 1;
    return S_OK;
  }
  HRESULT GetRefTypeOfImplType(UINT, HREFTYPE*) override { return E_NOTIMPL; }
  HRESULT GetImplTypeFlags(UINT, int*) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(OLECHAR**, UINT, MEMBERID*) override { return E_NOTIMPL; }
  HRESULT Invoke(void*, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT GetDocumentation(MEMBERID, BSTR*, BSTR*, DWORD*, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetRefTypeInfo(HREFTYPE, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetContainingTypeLib(ITypeLib**, UINT*) override { return E_NOTIMPL; }
  // Nothing to free: the structures handed out are fields of this object.
  void ReleaseTypeAttr(TYPEATTR*) override {}
  void ReleaseFuncDesc(FUNCDESC*) override {}
  void ReleaseVarDesc(VARDESC*) override {}

 private:
  TYPEATTR attr_{};
  VARIANT values_[2]{};
  VARDESC descs_[2]{};
};

class EnumTypeLib final : public ITypeLib {
 public:
  HRESULT QueryInterface(const IID&, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  UINT GetTypeInfoCount() override { return 1; }
  HRESULT GetTypeInfo(UINT, ITypeInfo** info) override {
    *info = &info_;
    return S_OK;
  }
  HRESULT GetTypeInfoType(UINT, TYPEKIND* kind) override {
    *kind = TKIND_ENUM;
    return S_OK;
  }
  HRESULT GetTypeInfoOfGuid(const GUID&, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetLibAttr(TLIBATTR**) override { return E_NOTIMPL; }
  HRESULT GetDocumentation(int, BSTR*, BSTR*, DWORD*, BSTR*) override { return E_NOTIMPL; }
  void ReleaseTLibAttr(TLIBATTR*) override {}

 private:
  EnumTypeInfo info_;
};

// Calls a member of a dispatch by name with arguments in the script's
// order: the result's text, or the failure's code as "failed:XXXXXXXX".
inline std::string CallByName(IDispatch* dispatch, const char16_t* member,
                              const std::vector<VbsValue>& arguments) {
  // A copy, because the interface takes names as pointers to writable characters.
  std::u16string name(member);
  OLECHAR* names[] = {name.data()};
  DISPID id = 0;
  HRESULT hr = dispatch->GetIDsOfNames(IID_IDispatch, names, 1, 2057, &id);
  std::vector<VARIANT> args(arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i) {
    arguments[arguments.size() - 1 - i].copyTo(&args[i]);  // last first
  }
  DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  VARIANT result;
  VariantInit(&result);
  // If the lookup fails, the call is skipped and the lookup's own code ends up in the "failed:"
  // text.
  if (SUCCEEDED(hr)) {
    hr = dispatch->Invoke(id, IID_IDispatch, 2057, DISPATCH_METHOD, &params, &result, nullptr,
                          nullptr);
  }
  // copyTo gave each argument its own contents, so they are released here whether or not the call
  // was made.
  for (VARIANT& v : args) VariantClear(&v);
  std::string text = Text(VbsValue::fromVariant(result));
  VariantClear(&result);
  if (FAILED(hr)) {
    char code[24];
    std::snprintf(code, sizeof code, "failed:%08X", static_cast<unsigned>(hr));
    return code;
  }
  return text;
}

// Gives a form such as "member(a,b)" for comparing; the flags are left out.
inline std::string CallText(const Call& call) {
  std::string text = call.member + "(";
  for (size_t i = 0; i < call.arguments.size(); ++i) {
    text += (i ? "," : "") + call.arguments[i];
  }
  return text + ")";
}

}  // namespace norvane::vbs_test
