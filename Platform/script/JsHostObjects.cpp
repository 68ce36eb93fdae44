// Host objects in JScript: Proxies over IDispatch, the conversions between
// VARIANTs and values, host errors as thrown errors, and the built-ins that
// reach the object layer (Enumerator, VBArray, ActiveXObject, GetObject).

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/com/EnumVariant.h"
#include "Platform/com/SafeArray.h"
#include "Platform/com/TypeLib.h"
#include "Platform/com/VariantTime.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/script/JsHost.h"
#include "Platform/script/ScriptObjects.h"

namespace norvane {

namespace {

// Hidden properties (never seen by the script, read through a Proxy's
// target).
constexpr const char* kJsDispatchKey = DUK_HIDDEN_SYMBOL("dispatch");
constexpr const char* kJsMemberKey = DUK_HIDDEN_SYMBOL("member");
constexpr const char* kJsArrayKey = DUK_HIDDEN_SYMBOL("safearray");
constexpr const char* kJsEnumKey = DUK_HIDDEN_SYMBOL("enum");
constexpr const char* kJsItemKey = DUK_HIDDEN_SYMBOL("item");
constexpr const char* kJsAtEndKey = DUK_HIDDEN_SYMBOL("atEnd");
constexpr const char* kJsHandlerKey = DUK_HIDDEN_SYMBOL("hostHandler");

// The default member (DISPID_VALUE).
constexpr DISPID kJsDefaultMember = 0;
constexpr HRESULT kJsTypeMismatch = hresultFrom(0x800A000Du);
constexpr HRESULT kJsCannotCreate = hresultFrom(0x800A01ADu);
constexpr HRESULT kJsNotCollection = hresultFrom(0x800A01C3u);
constexpr HRESULT kJsNotVbArray = hresultFrom(0x800A13A7u);
constexpr HRESULT kJsSubscriptOutOfRange = hresultFrom(0x800A0009u);

std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// A VARIANT cleared however the native function is left (an error thrown
// while its value is converted included).
struct HeldVariant {
  VARIANT v;
  HeldVariant() { VariantInit(&v); }
  ~HeldVariant() { VariantClear(&v); }
  HeldVariant(const HeldVariant&) = delete;
  HeldVariant& operator=(const HeldVariant&) = delete;
};

// Throws an error of the language with its number.
[[noreturn]] void ThrowScriptError(duk_context* context, HRESULT code, const char* text) {
  EXCEPINFO exception{};
  exception.scode = code;
  exception.bstrDescription = SysAllocString(Utf8ToUtf16(text).c_str());
  JsThrowHostError(context, DISP_E_EXCEPTION, exception);
}

// What an object keeps in a hidden property and frees when it is
// collected: a reference (kJsDispatchKey, kJsEnumKey) or a SAFEARRAY.
duk_ret_t FreeKept(duk_context* context) {
  for (const char* key : {kJsDispatchKey, kJsEnumKey, kJsArrayKey}) {
    if (duk_get_prop_string(context, 0, key)) {
      void* kept = duk_get_pointer(context, -1);
      if (key == kJsArrayKey) {
        (void)SafeArrayDestroy(static_cast<SAFEARRAY*>(kept));  // the holder's own, never locked
      } else if (kept != nullptr) {
        static_cast<IUnknown*>(kept)->Release();
      }
    }
    duk_pop(context);
    duk_del_prop_string(context, 0, key);
  }
  return 0;
}

void Keep(duk_context* context, duk_idx_t object, const char* key, void* kept) {
  object = duk_normalize_index(context, object);
  duk_push_pointer(context, kept);
  duk_put_prop_string(context, object, key);
  duk_push_c_function(context, FreeKept, 1);
  duk_set_finalizer(context, object);
}

void Hold(duk_context* context, duk_idx_t object, IUnknown* unknown) {
  unknown->AddRef();
  Keep(context, object, kJsDispatchKey, unknown);
}

// Calls a member: the arguments from the stack (first to last), the result
// pushed. Host failures are thrown.
void InvokeMember(duk_context* context, IDispatch* object, DISPID id, WORD flags, duk_idx_t first,
                  duk_idx_t count) {
  JsCheckInterrupt(context);
  std::vector<VARIANT> arguments(static_cast<std::size_t>(count));
  for (VARIANT& v : arguments) VariantInit(&v);
  struct Clear {
    std::vector<VARIANT>& values;
    ~Clear() {
      for (VARIANT& v : values) VariantClear(&v);
    }
  } clear{arguments};
  for (duk_idx_t i = 0; i < count; ++i) {
    JsToVariant(context, first + i, &arguments[static_cast<std::size_t>(count - 1 - i)]);
  }
  DISPID named = DISPID_PROPERTYPUT;
  bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  DISPPARAMS params{arguments.data(), put ? &named : nullptr, static_cast<UINT>(count),
                    put ? 1u : 0u};
  HeldVariant result;
  EXCEPINFO exception{};
  UINT argError = 0;
  HRESULT hr = object->Invoke(id, IID_NULL, 2057, flags, &params, &result.v, &exception, &argError);
  if (FAILED(hr)) JsThrowHostError(context, hr, exception);
  JsCheckInterrupt(context);
  JsPushVariant(context, result.v);
}

// What the type information says a member is.
enum class HostMemberKind { kUnknown, kProperty, kMethod, kIndexedProperty };

HostMemberKind KindIn(ITypeInfo* info, DISPID id, int depth) {
  TYPEATTR* attr = nullptr;
  if (depth > 8 || info->GetTypeAttr(&attr) != S_OK || attr == nullptr)
    return HostMemberKind::kUnknown;
  HostMemberKind kind = HostMemberKind::kUnknown;
  for (UINT i = 0; i < attr->cFuncs && kind != HostMemberKind::kMethod; ++i) {
    FUNCDESC* desc = nullptr;
    if (info->GetFuncDesc(i, &desc) != S_OK || desc == nullptr) continue;
    if (desc->memid == id) {
      if (desc->invkind == INVOKE_FUNC) {
        kind = HostMemberKind::kMethod;
      } else if (desc->invkind == INVOKE_PROPERTYGET) {
        int required = 0;
        for (short p = 0; p < desc->cParams; ++p) {
          WORD f = desc->lprgelemdescParam[p].paramdesc.wParamFlags;
          if ((f & (PARAMFLAG_FRETVAL | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)) == 0) ++required;
        }
        kind = required > 0 ? HostMemberKind::kIndexedProperty : HostMemberKind::kProperty;
      } else if (kind == HostMemberKind::kUnknown) {
        kind = HostMemberKind::kProperty;
      }
    }
    info->ReleaseFuncDesc(desc);
  }
  for (UINT i = 0; i < attr->cImplTypes && kind == HostMemberKind::kUnknown; ++i) {
    HREFTYPE ref = 0;
    ITypeInfo* base = nullptr;
    if (info->GetRefTypeOfImplType(i, &ref) != S_OK || info->GetRefTypeInfo(ref, &base) != S_OK ||
        base == nullptr) {
      continue;
    }
    kind = KindIn(base, id, depth + 1);
    base->Release();
  }
  info->ReleaseTypeAttr(attr);
  return kind;
}

HostMemberKind KindOf(IDispatch* object, DISPID id) {
  UINT count = 0;
  ITypeInfo* info = nullptr;
  if (object->GetTypeInfoCount(&count) != S_OK || count == 0 ||
      object->GetTypeInfo(0, 2057, &info) != S_OK || info == nullptr) {
    return HostMemberKind::kUnknown;
  }
  HostMemberKind kind = KindIn(info, id, 0);
  info->Release();
  return kind;
}

// A method of a host object as a function value.
duk_ret_t CallMember(duk_context* context) {
  duk_idx_t count = duk_get_top(context);
  duk_push_current_function(context);
  duk_get_prop_string(context, -1, kJsDispatchKey);
  auto* object = static_cast<IDispatch*>(duk_get_pointer(context, -1));
  duk_get_prop_string(context, -2, kJsMemberKey);
  auto id = static_cast<DISPID>(duk_get_int(context, -1));
  duk_pop_3(context);
  if (object == nullptr) return DUK_RET_TYPE_ERROR;
  InvokeMember(context, object, id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, 0, count);
  return 1;
}

void PushMemberFunction(duk_context* context, IDispatch* object, DISPID id) {
  duk_push_c_function(context, CallMember, DUK_VARARGS);
  duk_push_int(context, id);
  duk_put_prop_string(context, -2, kJsMemberKey);
  Hold(context, -1, object);
}

DISPID FindMember(IDispatch* object, std::u16string_view name) {
  std::u16string text(name);
  OLECHAR* names[] = {text.data()};
  DISPID id = DISPID_UNKNOWN;
  if (object->GetIDsOfNames(IID_NULL, names, 1, 2057, &id) != S_OK) return DISPID_UNKNOWN;
  return id;
}

// The Proxy handler's traps: (target, key[, value], receiver) with the
// host object held by the target.
IDispatch* TrapObject(duk_context* context) {
  duk_get_prop_string(context, 0, kJsDispatchKey);
  auto* object = static_cast<IDispatch*>(duk_get_pointer(context, -1));
  duk_pop(context);
  return object;
}

// valueOf and toString of a host object without such members: its default
// value.
duk_ret_t DefaultValue(duk_context* context) {
  duk_push_this(context);
  IDispatch* object = JsHostObjectOf(context, -1);
  if (object == nullptr) return DUK_RET_TYPE_ERROR;
  InvokeMember(context, object, kJsDefaultMember, DISPATCH_PROPERTYGET, 0, 0);
  return 1;
}

duk_ret_t TrapGet(duk_context* context) {
  IDispatch* object = TrapObject(context);
  if (object == nullptr || duk_is_symbol(context, 1)) return 0;
  std::u16string name = JsText(context, 1);
  DISPID id = FindMember(object, name);
  if (id == DISPID_UNKNOWN) {
    if (name == u"valueOf" || name == u"toString") {
      duk_push_c_function(context, DefaultValue, 0);
      return 1;
    }
    return 0;
  }
  return JsPushHostMember(context, object, id) ? 1 : 0;
}

duk_ret_t TrapSet(duk_context* context) {
  IDispatch* object = TrapObject(context);
  if (object == nullptr || duk_is_symbol(context, 1)) return DUK_RET_TYPE_ERROR;
  std::u16string name = JsText(context, 1);
  DISPID id = FindMember(object, name);
  if (id == DISPID_UNKNOWN) {
    ThrowScriptError(context, hresultFrom(0x800A01B6u),
                     "Object doesn't support this property or method");
  }
  JsPutHostMember(context, object, id, 2);
  duk_push_true(context);
  return 1;
}

duk_ret_t TrapHas(duk_context* context) {
  IDispatch* object = TrapObject(context);
  bool found = object != nullptr && !duk_is_symbol(context, 1) &&
               FindMember(object, JsText(context, 1)) != DISPID_UNKNOWN;
  duk_push_boolean(context, found);
  return 1;
}

// The object called: its default member.
duk_ret_t TrapApply(duk_context* context) {
  IDispatch* object = TrapObject(context);
  if (object == nullptr) return DUK_RET_TYPE_ERROR;
  duk_idx_t count = static_cast<duk_idx_t>(duk_get_length(context, 2));
  for (duk_idx_t i = 0; i < count; ++i)
    duk_get_prop_index(context, 2, static_cast<duk_uarridx_t>(i));
  InvokeMember(context, object, kJsDefaultMember, DISPATCH_METHOD | DISPATCH_PROPERTYGET, 3, count);
  return 1;
}

duk_ret_t NeverCalled(duk_context*) { return 0; }

// The opaque value a SAFEARRAY is in the script, until VBArray reads it.
void PushArrayHolder(duk_context* context, const SAFEARRAY* array) {
  SAFEARRAY* copy = nullptr;
  if (array == nullptr || SafeArrayCopy(array, &copy) != S_OK) {
    duk_push_null(context);
    return;
  }
  duk_push_bare_object(context);
  Keep(context, -1, kJsArrayKey, copy);
}

const SAFEARRAY* ArrayOf(duk_context* context, duk_idx_t index) {
  if (!duk_is_object(context, index)) return nullptr;
  duk_get_prop_string(context, index, kJsArrayKey);
  auto* array = static_cast<const SAFEARRAY*>(duk_get_pointer(context, -1));
  duk_pop(context);
  return array;
}

double DateNumber(duk_context* context, duk_idx_t date, const char* method) {
  duk_get_prop_string(context, date, method);
  duk_dup(context, date);
  duk_call_method(context, 0);
  double value = duk_get_number(context, -1);
  duk_pop(context);
  return value;
}

bool IsDate(duk_context* context, duk_idx_t index) {
  if (!duk_is_object(context, index)) return false;
  index = duk_normalize_index(context, index);
  duk_get_global_string(context, "Date");
  bool date = duk_instanceof(context, index, -1);
  duk_pop(context);
  return date;
}

// VBArray: the elements of a SAFEARRAY, its bounds and dimensions.
const SAFEARRAY* ThisArray(duk_context* context) {
  duk_push_this(context);
  const SAFEARRAY* array = ArrayOf(context, -1);
  duk_pop(context);
  if (array == nullptr) ThrowScriptError(context, kJsNotVbArray, "VBArray expected");
  return array;
}

duk_ret_t VbArrayConstruct(duk_context* context) {
  if (!duk_is_constructor_call(context)) return DUK_RET_TYPE_ERROR;
  const SAFEARRAY* array = ArrayOf(context, 0);
  if (array == nullptr) ThrowScriptError(context, kJsNotVbArray, "VBArray expected");
  SAFEARRAY* copy = nullptr;
  if (SafeArrayCopy(array, &copy) != S_OK)
    ThrowScriptError(context, kJsNotVbArray, "VBArray expected");
  duk_push_this(context);
  Keep(context, -1, kJsArrayKey, copy);
  return 0;
}

UINT Dimension(duk_context* context, const SAFEARRAY* array) {
  UINT dim = duk_is_undefined(context, 0) ? 1u : static_cast<UINT>(duk_to_int(context, 0));
  if (dim < 1 || dim > SafeArrayGetDim(array)) {
    ThrowScriptError(context, kJsSubscriptOutOfRange, "Subscript out of range");
  }
  return dim;
}

duk_ret_t VbArrayToArray(duk_context* context) {
  const SAFEARRAY* array = ThisArray(context);
  duk_push_array(context);
  duk_uarridx_t at = 0;
  for (const VARIANT& item : array->items) {
    JsPushVariant(context, item);
    duk_put_prop_index(context, -2, at++);
  }
  return 1;
}

// lbound (magic 0) and ubound (magic 1).
duk_ret_t VbArrayBound(duk_context* context) {
  const SAFEARRAY* array = ThisArray(context);
  std::int32_t bound = 0;
  UINT dim = Dimension(context, array);
  // Dimension gave one the array has: the bounds are there to read.
  if (duk_get_current_magic(context) == 0) {
    (void)SafeArrayGetLBound(array, dim, &bound);
  } else {
    (void)SafeArrayGetUBound(array, dim, &bound);
  }
  duk_push_int(context, bound);
  return 1;
}

duk_ret_t VbArrayDimensions(duk_context* context) {
  duk_push_uint(context, SafeArrayGetDim(ThisArray(context)));
  return 1;
}

duk_ret_t VbArrayGetItem(duk_context* context) {
  const SAFEARRAY* array = ThisArray(context);
  UINT dims = SafeArrayGetDim(array);
  if (static_cast<UINT>(duk_get_top(context)) != dims) {
    ThrowScriptError(context, kJsSubscriptOutOfRange, "Subscript out of range");
  }
  std::vector<std::int32_t> indexes;
  for (UINT d = 0; d < dims; ++d) {
    indexes.push_back(duk_to_int(context, static_cast<duk_idx_t>(d)));
  }
  HeldVariant item;
  if (SafeArrayGetElement(array, indexes.data(), &item.v) != S_OK) {
    ThrowScriptError(context, kJsSubscriptOutOfRange, "Subscript out of range");
  }
  JsPushVariant(context, item.v);
  return 1;
}

// Enumerator: a collection's IEnumVARIANT (from DISPID_NEWENUM) walked one
// item at a time.
IEnumVARIANT* ThisEnumerator(duk_context* context) {
  duk_push_this(context);
  duk_get_prop_string(context, -1, kJsEnumKey);
  auto* items = static_cast<IEnumVARIANT*>(duk_get_pointer(context, -1));
  duk_pop(context);
  if (items == nullptr) ThrowScriptError(context, kJsNotCollection, "Object not a collection");
  return items;  // `this` stays on the stack
}

void FetchItem(duk_context* context, IEnumVARIANT* items, duk_idx_t self) {
  self = duk_normalize_index(context, self);
  HeldVariant item;
  ULONG fetched = 0;
  HRESULT hr = items->Next(1, &item.v, &fetched);
  bool atEnd = FAILED(hr) || fetched == 0;
  if (atEnd) {
    duk_push_undefined(context);
  } else {
    JsPushVariant(context, item.v);
  }
  duk_put_prop_string(context, self, kJsItemKey);
  duk_push_boolean(context, atEnd);
  duk_put_prop_string(context, self, kJsAtEndKey);
}

duk_ret_t EnumeratorConstruct(duk_context* context) {
  if (!duk_is_constructor_call(context)) return DUK_RET_TYPE_ERROR;
  IDispatch* collection = JsHostObjectOf(context, 0);
  if (collection == nullptr) ThrowScriptError(context, kJsNotCollection, "Object not a collection");
  JsCheckInterrupt(context);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT made;
  VariantInit(&made);
  EXCEPINFO exception{};
  HRESULT hr =
      collection->Invoke(DISPID_NEWENUM, IID_NULL, 2057, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                         &none, &made, &exception, nullptr);
  if (FAILED(hr)) {
    VariantClear(&made);
    JsThrowHostError(context, hr, exception);
  }
  IEnumVARIANT* items = nullptr;
  if ((made.vt == VT_UNKNOWN || made.vt == VT_DISPATCH) && made.punkVal != nullptr) {
    made.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items));
  }
  VariantClear(&made);
  if (items == nullptr) ThrowScriptError(context, kJsNotCollection, "Object not a collection");
  duk_push_this(context);
  Keep(context, -1, kJsEnumKey, items);
  FetchItem(context, items, -1);
  return 0;
}

duk_ret_t EnumeratorAtEnd(duk_context* context) {
  ThisEnumerator(context);
  duk_get_prop_string(context, -1, kJsAtEndKey);
  return 1;
}

duk_ret_t EnumeratorItem(duk_context* context) {
  ThisEnumerator(context);
  duk_get_prop_string(context, -1, kJsItemKey);
  return 1;
}

duk_ret_t EnumeratorMoveNext(duk_context* context) {
  IEnumVARIANT* items = ThisEnumerator(context);
  FetchItem(context, items, -1);
  return 0;
}

duk_ret_t EnumeratorMoveFirst(duk_context* context) {
  IEnumVARIANT* items = ThisEnumerator(context);
  items->Reset();
  FetchItem(context, items, -1);
  return 0;
}

duk_ret_t ActiveXObject(duk_context* context) {
  std::u16string name = JsText(context, 0);
  if (!duk_is_undefined(context, 1))
    ThrowScriptError(context, kJsCannotCreate, "Automation server can't create object");
  IDispatch* made = nullptr;
  HRESULT hr = CreateScriptObject(name, &made);
  if (hr == E_INVALIDARG || hr == CO_E_CLASSSTRING || hr == E_NOINTERFACE) {
    ThrowScriptError(context, kJsCannotCreate, "Automation server can't create object");
  }
  if (FAILED(hr)) {
    EXCEPINFO none{};
    JsThrowHostError(context, hr, none);
  }
  JsPushHostObject(context, made);
  made->Release();
  return 1;
}

duk_ret_t GetObjectByName(duk_context* context) {
  IDispatch* found = nullptr;
  HRESULT hr = S_OK;
  if (!duk_is_undefined(context, 1)) {
    const std::u16string path = JsText(context, 0);
    const std::u16string_view given(path);
    hr = GetScriptObjectOfClass(duk_is_undefined(context, 0) ? nullptr : &given, JsText(context, 1),
                                &found);
  } else {
    hr = GetScriptObject(JsText(context, 0), &found);
  }
  if (FAILED(hr))
    ThrowScriptError(context, kJsCannotCreate, "Automation server can't create object");
  JsPushHostObject(context, found);
  found->Release();
  return 1;
}

// A date as a host takes it (VT_DATE): the Date itself.
duk_ret_t GetVarDate(duk_context* context) {
  duk_push_this(context);
  if (!IsDate(context, -1)) return DUK_RET_TYPE_ERROR;
  return 1;
}

struct Method {
  const char* name;
  duk_c_function function;
  duk_idx_t arguments;
  duk_int_t magic = 0;
};

void DefineClass(duk_context* context, const char* name, duk_c_function construct, duk_idx_t count,
                 std::initializer_list<Method> methods) {
  duk_push_global_object(context);
  duk_push_c_function(context, construct, count);
  duk_push_object(context);
  for (const Method& m : methods) {
    duk_push_c_function(context, m.function, m.arguments);
    duk_set_magic(context, -1, m.magic);
    duk_put_prop_string(context, -2, m.name);
  }
  duk_put_prop_string(context, -2, "prototype");
  duk_put_prop_string(context, -2, name);
  duk_pop(context);
}

}  // namespace

std::u16string JsText(duk_context* context, duk_idx_t index) {
  duk_size_t length = 0;
  duk_dup(context, index);
  const char* text = duk_safe_to_lstring(context, -1, &length);
  std::u16string out = Utf8ToUtf16(std::string_view(text, length));
  duk_pop(context);
  return out;
}

void JsPushText(duk_context* context, std::u16string_view text) {
  std::string utf8 = Utf16ToUtf8(text);
  duk_push_lstring(context, utf8.data(), utf8.size());
}

void JsPushHostObject(duk_context* context, IDispatch* object) {
  if (object == nullptr) {
    duk_push_null(context);
    return;
  }
  duk_push_c_function(context, NeverCalled, 0);
  Hold(context, -1, object);
  duk_push_heap_stash(context);
  duk_get_prop_string(context, -1, kJsHandlerKey);
  duk_remove(context, -2);
  duk_push_proxy(context, 0);
}

IDispatch* JsHostObjectOf(duk_context* context, duk_idx_t index) {
  if (!duk_is_object(context, index) || !duk_is_function(context, index) ||
      duk_has_prop_string(context, index, kJsMemberKey)) {
    return nullptr;  // a method's function holds its object too
  }
  duk_get_prop_string(context, index, kJsDispatchKey);
  auto* object = static_cast<IDispatch*>(duk_get_pointer(context, -1));
  duk_pop(context);
  return object;
}

bool JsPushHostMember(duk_context* context, IDispatch* object, DISPID id) {
  HostMemberKind kind = KindOf(object, id);
  if (kind == HostMemberKind::kMethod || kind == HostMemberKind::kIndexedProperty) {
    PushMemberFunction(context, object, id);
    return true;
  }
  if (kind == HostMemberKind::kUnknown) {
    // No type information: a get that the member refuses without arguments
    // makes it a method.
    JsCheckInterrupt(context);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    HeldVariant result;
    EXCEPINFO exception{};
    HRESULT hr = object->Invoke(id, IID_NULL, 2057, DISPATCH_PROPERTYGET, &none, &result.v,
                                &exception, nullptr);
    // The layer's own objects refuse a call without its arguments with the
    // language's errors 449 and 450.
    bool wantsArguments = hr == DISP_E_EXCEPTION && (exception.scode == hresultFrom(0x800A01C1u) ||
                                                     exception.scode == hresultFrom(0x800A01C2u));
    if (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADPARAMCOUNT ||
        hr == DISP_E_PARAMNOTOPTIONAL || wantsArguments) {
      SysFreeString(exception.bstrSource);
      SysFreeString(exception.bstrDescription);
      SysFreeString(exception.bstrHelpFile);
      PushMemberFunction(context, object, id);
      return true;
    }
    if (FAILED(hr)) JsThrowHostError(context, hr, exception);
    JsCheckInterrupt(context);
    JsPushVariant(context, result.v);
    return true;
  }
  InvokeMember(context, object, id, DISPATCH_PROPERTYGET, 0, 0);
  return true;
}

void JsPutHostMember(duk_context* context, IDispatch* object, DISPID id, duk_idx_t value) {
  value = duk_normalize_index(context, value);
  duk_dup(context, value);
  InvokeMember(context, object, id, DISPATCH_PROPERTYPUT, duk_get_top_index(context), 1);
  duk_pop_2(context);
}

void JsPushVariant(duk_context* context, const VARIANT& value) {
  if ((value.vt & VT_BYREF) != 0 && value.byref != nullptr) {
    if (value.vt == (VT_BYREF | VT_VARIANT)) {
      JsPushVariant(context, *static_cast<const VARIANT*>(value.byref));
      return;
    }
    if (value.vt == (VT_BYREF | VT_ARRAY | VT_VARIANT)) {
      PushArrayHolder(context, *static_cast<SAFEARRAY* const*>(value.byref));
      return;
    }
    VARIANT read;
    VariantInit(&read);
    // A value that does not convert is pushed as the empty one.
    (void)VariantChangeTypeEx(&read, &value, 0, 0, static_cast<VARTYPE>(value.vt & ~VT_BYREF));
    JsPushVariant(context, read);
    VariantClear(&read);
    return;
  }
  switch (value.vt) {
    case VT_NULL:
      duk_push_null(context);
      return;
    case VT_I1:
      duk_push_int(context, value.cVal);
      return;
    case VT_UI1:
      duk_push_uint(context, value.bVal);
      return;
    case VT_I2:
      duk_push_int(context, value.iVal);
      return;
    case VT_UI2:
      duk_push_uint(context, value.uiVal);
      return;
    case VT_I4:
    case VT_INT:
      duk_push_int(context, value.lVal);
      return;
    case VT_UI4:
    case VT_UINT:
      duk_push_uint(context, value.ulVal);
      return;
    case VT_I8:
      duk_push_number(context, static_cast<double>(value.llVal));
      return;
    case VT_UI8:
      duk_push_number(context, static_cast<double>(value.ullVal));
      return;
    case VT_R4:
      duk_push_number(context, value.fltVal);
      return;
    case VT_R8:
      duk_push_number(context, value.dblVal);
      return;
    case VT_CY:
      duk_push_number(context, static_cast<double>(value.cyVal.int64) / 10000.0);
      return;
    case VT_BOOL:
      duk_push_boolean(context, value.boolVal != VARIANT_FALSE);
      return;
    case VT_BSTR:
      JsPushText(context, Text(value.bstrVal));
      return;
    case VT_DATE: {
      SYSTEMTIME time{};
      if (!VariantTimeToSystemTime(value.date, &time)) {
        duk_push_undefined(context);
        return;
      }
      duk_get_global_string(context, "Date");
      for (int part : {int(time.wYear), time.wMonth - 1, int(time.wDay), int(time.wHour),
                       int(time.wMinute), int(time.wSecond), int(time.wMilliseconds)}) {
        duk_push_int(context, part);
      }
      duk_new(context, 7);
      return;
    }
    case VT_DISPATCH:
      JsPushHostObject(context, value.pdispVal);
      return;
    case VT_UNKNOWN: {
      IDispatch* object = nullptr;
      if (value.punkVal != nullptr) {
        value.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object));
      }
      JsPushHostObject(context, object);
      if (object != nullptr) object->Release();
      return;
    }
    case VT_ARRAY | VT_VARIANT:
      PushArrayHolder(context, value.parray);
      return;
    default:
      duk_push_undefined(context);  // Empty, an omitted argument
      return;
  }
}

void JsToVariant(duk_context* context, duk_idx_t index, VARIANT* out) {
  VariantInit(out);
  index = duk_normalize_index(context, index);
  switch (duk_get_type(context, index)) {
    case DUK_TYPE_NULL:
      out->vt = VT_NULL;
      return;
    case DUK_TYPE_BOOLEAN:
      out->vt = VT_BOOL;
      out->boolVal = duk_get_boolean(context, index) ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case DUK_TYPE_NUMBER: {
      double number = duk_get_number(context, index);
      if (std::floor(number) == number && number >= -2147483648.0 && number <= 2147483647.0 &&
          !(number == 0 && std::signbit(number))) {
        out->vt = VT_I4;
        out->lVal = static_cast<std::int32_t>(number);
      } else {
        out->vt = VT_R8;
        out->dblVal = number;
      }
      return;
    }
    case DUK_TYPE_STRING: {
      std::u16string text = JsText(context, index);
      out->vt = VT_BSTR;
      out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      return;
    }
    case DUK_TYPE_OBJECT: {
      if (IDispatch* object = JsHostObjectOf(context, index)) {
        object->AddRef();
        out->vt = VT_DISPATCH;
        out->pdispVal = object;
        return;
      }
      if (const SAFEARRAY* array = ArrayOf(context, index)) {
        SAFEARRAY* copy = nullptr;
        if (SafeArrayCopy(array, &copy) == S_OK) {
          out->vt = VT_ARRAY | VT_VARIANT;
          out->parray = copy;
        }
        return;
      }
      if (IsDate(context, index)) {
        double ms = DateNumber(context, index, "getMilliseconds");
        SYSTEMTIME time{};
        time.wYear = static_cast<WORD>(DateNumber(context, index, "getFullYear"));
        time.wMonth = static_cast<WORD>(DateNumber(context, index, "getMonth") + 1);
        time.wDay = static_cast<WORD>(DateNumber(context, index, "getDate"));
        time.wHour = static_cast<WORD>(DateNumber(context, index, "getHours"));
        time.wMinute = static_cast<WORD>(DateNumber(context, index, "getMinutes"));
        time.wSecond = static_cast<WORD>(DateNumber(context, index, "getSeconds"));
        time.wMilliseconds = static_cast<WORD>(std::isnan(ms) ? 0 : ms);
        DATE date = 0;
        if (std::isnan(ms) || !SystemTimeToVariantTime(&time, &date)) {
          ThrowScriptError(context, kJsTypeMismatch, "Type mismatch");
        }
        out->vt = VT_DATE;
        out->date = date;
        return;
      }
      ThrowScriptError(context, kJsTypeMismatch, "Type mismatch");
    }
    default:
      return;  // undefined: Empty
  }
}

void JsThrowHostError(duk_context* context, HRESULT hr, EXCEPINFO& exception) {
  HRESULT code = hr;
  if (hr == DISP_E_EXCEPTION) {
    code = exception.scode != 0
               ? exception.scode
               : (exception.wCode != 0 ? hresultFrom(0x800A0000u | exception.wCode) : E_FAIL);
  }
  std::u16string source = Text(exception.bstrSource);
  std::u16string description = Text(exception.bstrDescription);
  std::u16string helpFile = Text(exception.bstrHelpFile);
  DWORD helpContext = exception.dwHelpContext;
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  exception = EXCEPINFO{};
  std::string message = Utf16ToUtf8(description);
  // No C position: the error's line is the script's where the call was made.
  duk_push_error_object_raw(context, DUK_ERR_ERROR, nullptr, 0, "%s", message.c_str());
  duk_push_int(context, static_cast<std::int32_t>(code));
  duk_put_prop_string(context, -2, "number");
  JsPushText(context, description);
  duk_put_prop_string(context, -2, "description");
  JsPushText(context, source);
  duk_put_prop_string(context, -2, DUK_HIDDEN_SYMBOL("source"));
  JsPushText(context, helpFile);
  duk_put_prop_string(context, -2, DUK_HIDDEN_SYMBOL("helpFile"));
  duk_push_uint(context, helpContext);
  duk_put_prop_string(context, -2, DUK_HIDDEN_SYMBOL("helpContext"));
  duk_throw(context);
  std::abort();  // duk_throw does not return
}

void JsCheckInterrupt(duk_context* context) {
  JsRuntime::State& state = JsStateOf(context);
  if (!state.interrupted.load(std::memory_order_acquire)) return;
  JsRuntimeError error;
  {
    std::lock_guard<std::mutex> lock(state.interruptLock);
    error = state.interruptError;
  }
  EXCEPINFO exception{};
  exception.scode = error.code;
  exception.bstrSource = SysAllocString(error.source.c_str());
  exception.bstrDescription = SysAllocString(error.description.c_str());
  exception.bstrHelpFile = SysAllocString(error.helpFile.c_str());
  exception.dwHelpContext = error.helpContext;
  JsThrowHostError(context, DISP_E_EXCEPTION, exception);
}

void JsInstallHostBuiltins(duk_context* context) {
  duk_push_heap_stash(context);
  duk_push_bare_object(context);
  const Method traps[] = {
      {"get", TrapGet, 3}, {"set", TrapSet, 4}, {"has", TrapHas, 2}, {"apply", TrapApply, 3}};
  for (const Method& m : traps) {
    duk_push_c_function(context, m.function, m.arguments);
    duk_put_prop_string(context, -2, m.name);
  }
  duk_put_prop_string(context, -2, kJsHandlerKey);
  duk_pop(context);

  DefineClass(context, "VBArray", VbArrayConstruct, 1,
              {{"toArray", VbArrayToArray, 0},
               {"lbound", VbArrayBound, 1, 0},
               {"ubound", VbArrayBound, 1, 1},
               {"getItem", VbArrayGetItem, DUK_VARARGS},
               {"dimensions", VbArrayDimensions, 0}});
  DefineClass(context, "Enumerator", EnumeratorConstruct, 1,
              {{"atEnd", EnumeratorAtEnd, 0},
               {"item", EnumeratorItem, 0},
               {"moveNext", EnumeratorMoveNext, 0},
               {"moveFirst", EnumeratorMoveFirst, 0}});
  duk_push_global_object(context);
  duk_push_c_function(context, ActiveXObject, 2);
  duk_put_prop_string(context, -2, "ActiveXObject");
  duk_push_c_function(context, GetObjectByName, 2);
  duk_put_prop_string(context, -2, "GetObject");
  duk_get_prop_string(context, -1, "Date");
  duk_get_prop_string(context, -1, "prototype");
  duk_push_c_function(context, GetVarDate, 0);
  duk_put_prop_string(context, -2, "getVarDate");
  duk_pop_3(context);
}

}  // namespace norvane
