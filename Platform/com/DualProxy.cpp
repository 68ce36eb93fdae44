/*
 * Builds function tables at run time so that callers can use an interface's own members directly
 * while the object behind it is reached through IDispatch. The first request for an interface
 * turns its type information into a table, with one libffi closure per described member, and
 * caches it by IID; later proxies share it. A call through a member slot lands in one common
 * handler, which packs the raw arguments into variants, calls the target's Invoke and unpacks the
 * result. Tables must outlive the proxies, which hold a bare pointer into them.
 */
#include "Platform/com/DualProxy.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "Platform/com/ErrorInfo.h"
#include "Platform/com/FfiTypes.h"

namespace {

// The slots IDispatch takes up: three from IUnknown and four of its own.
constexpr std::size_t kDispatchSlots = 7;

// One member slot: what its caller passes and how it is invoked.
struct MemberSlot {
  MEMBERID member;
  WORD flags;                   // DISPATCH_METHOD, _PROPERTYGET, _PROPERTYPUT, _PROPERTYPUTREF
  std::vector<VARTYPE> params;  // every parameter, the result's included
  int resultIndex;              // the parameter marked as result, or -1
  // One entry longer than params, because the object pointer comes first. The cif keeps a pointer
  // to this array, so it must not change once the cif is prepared.
  std::vector<ffi_type*> types;
  ffi_cif cif;
  ffi_closure* closure = nullptr;
  void* code = nullptr;

  MemberSlot() = default;
  ~MemberSlot() {
    if (closure != nullptr) ffi_closure_free(closure);
  }
  // The closure holds this slot's address and the cif points into types, so a copy would share a
  // closure that both destructors free.
  MemberSlot(const MemberSlot&) = delete;
  MemberSlot& operator=(const MemberSlot&) = delete;
};

// The table of functions of one interface, made once and kept for the life
// of the module holding this code (closures are code that proxies in use
// point at): the process, or a library that carries its own copy of these
// layers, whose unloading frees its tables instead of leaving them behind.
struct ProxyTable {
  // Proxies keep the address of the first element, so the vector must not be resized once the
  // table is in use.
  std::vector<void*> slots;
  std::vector<std::unique_ptr<MemberSlot>> members;
};

// Laid out like a C++ object with virtual functions: a caller reads the table pointer from the
// start and passes the object as the first argument, which the functions below receive as self.
struct ProxyObject {
  void** table;  // first, where a caller looks for the table of functions
  std::atomic<ULONG> references;
  IDispatch* target;
  ITypeInfo* info;
  IID iid;
};

HRESULT proxyQueryInterface(ProxyObject* self, const IID& iid, void** object);

ULONG proxyAddRef(ProxyObject* self) { return ++self->references; }

ULONG proxyRelease(ProxyObject* self) {
  ULONG left = --self->references;
  if (left == 0) {
    self->target->Release();
    self->info->Release();
    delete self;
  }
  return left;
}

HRESULT proxyQueryInterface(ProxyObject* self, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  // These three share one pointer because the table starts with IDispatch's slots. Other
  // interfaces come from the target itself, so what is returned then is not this proxy.
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == self->iid) {
    proxyAddRef(self);
    *object = self;
    return S_OK;
  }
  return self->target->QueryInterface(iid, object);
}

HRESULT proxyGetTypeInfoCount(ProxyObject*, UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT proxyGetTypeInfo(ProxyObject* self, UINT index, LCID, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  self->info->AddRef();
  *info = self->info;
  return S_OK;
}

HRESULT proxyGetIDsOfNames(ProxyObject* self, const IID& iid, OLECHAR** names, UINT count,
                           LCID locale, DISPID* ids) {
  return self->target->GetIDsOfNames(iid, names, count, locale, ids);
}

HRESULT proxyInvoke(ProxyObject* self, DISPID member, const IID& iid, LCID locale, WORD flags,
                    DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argError) {
  return self->target->Invoke(member, iid, locale, flags, params, result, exception, argError);
}

// Fills the slots that no described member claims; it ignores whatever arguments the caller
// passed.
HRESULT notImplemented() { return E_NOTIMPL; }

// The failure an exception stands for, its texts left as error information.
HRESULT failureOf(EXCEPINFO* exception) {
  // An exception without a code must still come back as a failure, hence E_FAIL.
  HRESULT hr = exception->scode != 0 ? exception->scode : E_FAIL;
  ICreateErrorInfo* create = nullptr;
  if (SUCCEEDED(CreateErrorInfo(&create))) {
    // The error object copies the texts, so the strings can be freed below whether or not it was
    // created.
    create->SetSource(exception->bstrSource);
    create->SetDescription(exception->bstrDescription);
    create->SetHelpFile(exception->bstrHelpFile);
    create->SetHelpContext(exception->dwHelpContext);
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
      // The thread's slot takes its own reference, so both references held here are released.
      SetErrorInfo(0, info);
      info->Release();
    }
    create->Release();
  }
  SysFreeString(exception->bstrSource);
  SysFreeString(exception->bstrDescription);
  SysFreeString(exception->bstrHelpFile);
  return hr;
}

// An argument as the caller passed it, as a variant that borrows its value.
VARIANT argumentOf(VARTYPE vt, void* value) {
  VARIANT v;
  VariantInit(&v);
  // A bitwise copy: strings and interfaces inside still belong to the caller, so argument variants
  // must not be cleared.
  if (vt == VT_VARIANT) return *static_cast<VARIANT*>(value);
  v.vt = vt;
  // Tested before the switch because a by-reference argument is a pointer whatever it points at.
  // VT_BYREF | VT_I4, for example, stores the pointer and not four bytes of number.
  if (vt & VT_BYREF) {
    v.byref = *static_cast<void**>(value);
    return v;
  }
  switch (vt) {
    case VT_I2:
    case VT_BOOL:
      std::memcpy(&v.iVal, value, 2);
      break;
    case VT_I4:
      std::memcpy(&v.lVal, value, 4);
      break;
    case VT_R8:
    case VT_DATE:
      std::memcpy(&v.dblVal, value, 8);
      break;
    default:
      std::memcpy(&v.byref, value, sizeof(void*));
      break;
  }
  return v;
}

// Moves a result into the caller's out-parameter of type base.
HRESULT storeResult(VARTYPE base, VARIANT* value, void* out) {
  if (base == VT_VARIANT) {
    *static_cast<VARIANT*>(out) = *value;
    return S_OK;
  }
  // A target that succeeds without giving a value yields zero in the width of the out-parameter: 2
  // bytes for VT_I2 and VT_BOOL, 4 for VT_I4, 8 otherwise. Writing more would overrun the caller's
  // variable.
  if (value->vt == VT_EMPTY) {
    std::memset(out, 0, base == VT_I2 || base == VT_BOOL ? 2 : base == VT_I4 ? 4 : 8);
    return S_OK;
  }
  // Conversion is tried for VT_I4 alone, so a VT_I2 result of 7 arrives as a 4-byte 7. Other
  // differences in type are refused below.
  if (value->vt != base && base == VT_I4 && FAILED(VariantChangeType(value, value, 0, VT_I4))) {
    VariantClear(value);
    return DISP_E_TYPEMISMATCH;
  }
  if (value->vt != base) {
    VariantClear(value);
    return DISP_E_TYPEMISMATCH;
  }
  switch (base) {
    case VT_I2:
    case VT_BOOL:
      std::memcpy(out, &value->iVal, 2);
      break;
    case VT_I4:
      std::memcpy(out, &value->lVal, 4);
      break;
    default:
      // For strings and interfaces this moves the pointer, and the caller becomes its owner.
      std::memcpy(out, &value->llVal, 8);
      break;  // doubles, texts, interfaces
  }
  return S_OK;
}

// The closures' common entry point. libffi passes pointers to the arguments, so args[0] points at
// the object pointer and parameter i is at args[i + 1]. The HRESULT is written as a full ffi_arg
// because libffi expects small integer results widened.
void callMember(ffi_cif*, void* returned, void** args, void* data) {
  auto* slot = static_cast<MemberSlot*>(data);
  auto* self = *static_cast<ProxyObject**>(args[0]);
  std::vector<VARIANT> values;
  // DISPPARAMS holds arguments last first. For parameters (a, b, result) with resultIndex 2, the
  // loop skips 2 and pushes b, then a.
  for (std::size_t i = slot->params.size(); i-- > 0;) {
    if (static_cast<int>(i) == slot->resultIndex) continue;
    values.push_back(argumentOf(slot->params[i], args[i + 1]));
  }
  // A property put must name its new value with DISPID_PROPERTYPUT. That value is the last
  // parameter, so the reversal has placed it at index 0, where the single named argument belongs.
  DISPID putId = DISPID_PROPERTYPUT;
  bool put = (slot->flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  DISPPARAMS params{values.empty() ? nullptr : values.data(), put ? &putId : nullptr,
                    static_cast<UINT>(values.size()), put ? 1u : 0u};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception;
  std::memset(&exception, 0, sizeof exception);
  UINT argError = 0;
  void* out = nullptr;
  if (slot->resultIndex >= 0) {
    out = *static_cast<void**>(args[slot->resultIndex + 1]);
    // Checked before Invoke, so the target does no work whose result could not be delivered.
    if (out == nullptr) {
      *static_cast<ffi_arg*>(returned) = static_cast<ffi_arg>(E_POINTER);
      return;
    }
  }
  HRESULT hr = self->target->Invoke(slot->member, IID_NULL, 0, slot->flags, &params,
                                    out != nullptr ? &result : nullptr, &exception, &argError);
  if (hr == DISP_E_EXCEPTION) hr = failureOf(&exception);
  if (SUCCEEDED(hr) && out != nullptr) {
    // The result parameter is a pointer type such as VT_BYREF | VT_I4; removing the flag leaves
    // VT_I4, the type to store. The result's contents move out, so it is not cleared on this path.
    hr = storeResult(static_cast<VARTYPE>(slot->params[slot->resultIndex] & ~VT_BYREF), &result,
                     out);
  } else {
    VariantClear(&result);
  }
  *static_cast<ffi_arg*>(returned) = static_cast<ffi_arg>(static_cast<std::int64_t>(hr));
}

WORD dispatchFlagsOf(INVOKEKIND kind) {
  switch (kind) {
    case INVOKE_PROPERTYGET:
      return DISPATCH_PROPERTYGET;
    case INVOKE_PROPERTYPUT:
      return DISPATCH_PROPERTYPUT;
    case INVOKE_PROPERTYPUTREF:
      return DISPATCH_PROPERTYPUTREF;
    default:
      return DISPATCH_METHOD;
  }
}

// Fills one member's slot with a closure; false when libffi cannot make it.
bool makeMember(const FUNCDESC& desc, ProxyTable* table) {
  auto slot = std::make_unique<MemberSlot>();
  slot->member = desc.memid;
  slot->flags = dispatchFlagsOf(desc.invkind);
  slot->resultIndex = -1;
  slot->types.push_back(&ffi_type_pointer);
  for (short i = 0; i < desc.cParams; ++i) {
    const ELEMDESC& param = desc.lprgelemdescParam[i];
    slot->params.push_back(param.vt);
    if (param.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) slot->resultIndex = i;
    slot->types.push_back(com_internal::ffiTypeOf(param.vt));
  }
  // Prepared after the last push_back, since growing the vector would move the array the cif
  // points at.
  if (ffi_prep_cif(&slot->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(slot->types.size()),
                   &ffi_type_sint32, slot->types.data()) != FFI_OK) {
    return false;
  }
  slot->closure = static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &slot->code));
  if (slot->closure == nullptr || ffi_prep_closure_loc(slot->closure, &slot->cif, &callMember,
                                                       slot.get(), slot->code) != FFI_OK) {
    // Returning drops the slot, and its destructor frees the closure if one was allocated.
    return false;
  }
  // oVft is a byte offset. With 8-byte pointers, 56 gives slot 7, the first after IDispatch; lower
  // slots are refused so that a member cannot replace the proxy's own functions.
  std::size_t at = static_cast<std::size_t>(desc.oVft) / sizeof(void*);
  if (at >= table->slots.size() || at < kDispatchSlots) return false;
  table->slots[at] = slot->code;
  // Moving the unique_ptr leaves the slot at the same address, which the closure has stored.
  table->members.push_back(std::move(slot));
  return true;
}

template <typename F>
void* slotOf(F function) {
  return reinterpret_cast<void*>(function);
}

std::unique_ptr<ProxyTable> buildTable(ITypeInfo* info, const TYPEATTR& attr) {
  auto table = std::make_unique<ProxyTable>();
  // With 8-byte pointers, a size of 72 gives 9 slots: IDispatch's seven and two more.
  std::size_t count = attr.cbSizeVft / sizeof(void*);
  if (count < kDispatchSlots) return nullptr;
  table->slots.assign(count, slotOf(&notImplemented));
  // The order must match IDispatch's declaration, because callers find these functions by
  // position.
  void* own[kDispatchSlots] = {slotOf(&proxyQueryInterface), slotOf(&proxyAddRef),
                               slotOf(&proxyRelease),        slotOf(&proxyGetTypeInfoCount),
                               slotOf(&proxyGetTypeInfo),    slotOf(&proxyGetIDsOfNames),
                               slotOf(&proxyInvoke)};
  std::copy(own, own + kDispatchSlots, table->slots.begin());
  for (UINT i = 0; i < attr.cFuncs; ++i) {
    FUNCDESC* desc = nullptr;
    if (FAILED(info->GetFuncDesc(i, &desc))) return nullptr;
    bool made = makeMember(*desc, table.get());
    // Released before the outcome is looked at, so the description is given back on failure as
    // well.
    info->ReleaseFuncDesc(desc);
    if (!made) return nullptr;
  }
  return table;
}

std::mutex g_tablesMutex;
// Keyed by IID alone: the first type information seen for an interface decides its table. Entries
// are not erased, so the pointers proxies hold stay valid.
std::map<IID, std::unique_ptr<ProxyTable>> g_tables;

}  // namespace

HRESULT CreateDualProxy(IDispatch* target, ITypeInfo* info, void** proxy) {
  if (proxy == nullptr) return E_POINTER;
  *proxy = nullptr;
  if (target == nullptr || info == nullptr) return E_POINTER;
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return E_INVALIDARG;
  // Copied because the attributes go back to the type information on the next line.
  TYPEATTR copy = *attr;
  info->ReleaseTypeAttr(attr);
  if (copy.typekind != TKIND_DISPATCH && copy.typekind != TKIND_INTERFACE) return E_INVALIDARG;
  ProxyTable* table = nullptr;
  {
    // Held while the table is built, so two threads asking for the same interface do not build it
    // twice. A failed build stores nothing, and a later request tries again.
    std::lock_guard<std::mutex> lock(g_tablesMutex);
    auto it = g_tables.find(copy.guid);
    if (it != g_tables.end()) {
      table = it->second.get();
    } else {
      std::unique_ptr<ProxyTable> made = buildTable(info, copy);
      if (made == nullptr) return E_INVALIDARG;
      table = made.get();
      g_tables[copy.guid] = std::move(made);
    }
  }
  // The count of one belongs to the caller. The target and type information gain their references
  // only after the allocation succeeds, so the failure path has nothing to undo.
  auto* object = new (std::nothrow) ProxyObject{table->slots.data(), {1}, target, info, copy.guid};
  if (object == nullptr) return E_OUTOFMEMORY;
  target->AddRef();
  info->AddRef();
  *proxy = object;
  return S_OK;
}
