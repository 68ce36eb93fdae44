// The JScript run-time: a Duktape heap with a bounded allocator, the
// interrupt and stack checks its configuration calls, the global object as
// a Proxy over the script's globals and the global-members items, and runs
// whose errors are kept as the language's numbered errors.

#include "Platform/script/JsRuntime.h"

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/core/Utf16Text.h"
#include "Platform/script/JsHost.h"
#include "Platform/script/TypeLibConstants.h"

// The checks the configuration names (JsDuktapeConfig.h.in).
extern "C" int norvane_js_interrupted(void* udata) {
  auto* state = static_cast<norvane::JsRuntime::State*>(udata);
  return state->interrupted.load(std::memory_order_relaxed) ? 1 : 0;
}

extern "C" int norvane_js_stack_low(void) {
  // The lowest address this thread's stack may reach before a native call
  // gives up: the stack's end and a margin for the call itself.
  thread_local std::uintptr_t limit = [] {
    pthread_attr_t attributes;
    std::uintptr_t low = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      void* base = nullptr;
      std::size_t size = 0;
      if (pthread_attr_getstack(&attributes, &base, &size) == 0) {
        std::size_t margin = size / 4 < (256u << 10) ? size / 4 : (256u << 10);
        low = reinterpret_cast<std::uintptr_t>(base) + margin;
      }
      pthread_attr_destroy(&attributes);
    }
    return low;
  }();
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < limit ? 1 : 0;
}

namespace norvane {

namespace {

constexpr char16_t kJsCompileSource[] = u"Microsoft JScript compilation error";
constexpr char16_t kJsRuntimeSource[] = u"Microsoft JScript runtime error";
// The first global object, the Proxy's target, in the heap's stash.
constexpr const char* kJsGlobalsKey = DUK_HIDDEN_SYMBOL("globals");
constexpr const char* kJsPlaceholderKey = DUK_HIDDEN_SYMBOL("placeholder");
// Put before the text on its first line (so that the lines keep their
// numbers): global code runs its declarations first, then this.
constexpr char kJsDeclarationsDone[] = "_norvaneDeclared";
constexpr char kJsTextLead[] = "_norvaneDeclared();";

// The allocator: each block led by its size, the heap's total held under
// its limit (Duktape collects garbage and retries before it gives up).
struct alignas(std::max_align_t) BlockHeader {
  std::size_t size;
};

void* HeapAlloc(void* udata, duk_size_t size) {
  auto* state = static_cast<JsRuntime::State*>(udata);
  if (size > state->limit - state->used) return nullptr;
  auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (block == nullptr) return nullptr;
  block->size = size;
  state->used += size;
  return block + 1;
}

void HeapFree(void* udata, void* pointer) {
  if (pointer == nullptr) return;
  auto* state = static_cast<JsRuntime::State*>(udata);
  BlockHeader* block = static_cast<BlockHeader*>(pointer) - 1;
  state->used -= block->size;
  std::free(block);
}

void* HeapRealloc(void* udata, void* pointer, duk_size_t size) {
  if (pointer == nullptr) return HeapAlloc(udata, size);
  if (size == 0) {
    HeapFree(udata, pointer);
    return nullptr;
  }
  auto* state = static_cast<JsRuntime::State*>(udata);
  BlockHeader* block = static_cast<BlockHeader*>(pointer) - 1;
  std::size_t old = block->size;
  if (size > old && size - old > state->limit - state->used) return nullptr;
  auto* moved = static_cast<BlockHeader*>(std::realloc(block, sizeof(BlockHeader) + size));
  if (moved == nullptr) return nullptr;
  moved->size = size;
  state->used = state->used - old + size;
  return moved + 1;
}

// Only an error outside every protected call gets here, which the run-time
// never makes: the heap cannot go on.
void HeapFatal(void*, const char* message) {
  std::fprintf(stderr, "JScript heap: fatal error: %s\n", message ? message : "");
  std::abort();
}

// The global object's traps: the script's own globals (on the target, or
// declared on the Proxy itself, where global code's declarations land),
// then the members of the global-members items. A member's name that the
// global object answers gets a placeholder on the Proxy itself: a later
// function declaration of that name (by eval) then finds an entry to
// replace, as declarations need of the global object.
void PushPlaceholder(duk_context* context) {
  duk_push_heap_stash(context);
  duk_get_prop_string(context, -1, kJsPlaceholderKey);
  duk_remove(context, -2);
}

bool DeclaredOnProxy(duk_context* context, duk_idx_t key) {
  duk_push_global_object(context);
  duk_dup(context, key);
  duk_get_prop_desc(context, -2, 0);
  bool declared = duk_is_object(context, -1);
  if (declared) {
    duk_get_prop_string(context, -1, "value");
    PushPlaceholder(context);
    declared = !duk_strict_equals(context, -1, -2);
    duk_pop(context);
    duk_replace(context, -3);
  }
  duk_pop(context);
  if (!declared) duk_pop(context);
  return declared;  // its value left on the stack
}

void PlaceHolder(duk_context* context, duk_idx_t key) {
  duk_push_global_object(context);
  duk_dup(context, key);
  PushPlaceholder(context);
  duk_def_prop(context, -3,
               DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_CONFIGURABLE |
                   DUK_DEFPROP_CLEAR_ENUMERABLE);
  duk_pop(context);
}

bool FindGlobalMember(duk_context* context, duk_idx_t key, IDispatch** object, DISPID* id) {
  if (duk_is_symbol(context, key)) return false;
  JsRuntime::State& state = JsStateOf(context);
  if (state.globalMembers.empty()) return false;
  std::u16string name = JsText(context, key);
  auto found = state.memberNames.find(name);
  if (found == state.memberNames.end()) {
    std::pair<int, DISPID> entry{-1, DISPID_UNKNOWN};
    OLECHAR* names[] = {name.data()};
    for (std::size_t i = 0; i < state.globalMembers.size() && entry.first < 0; ++i) {
      DISPID member = DISPID_UNKNOWN;
      if (state.globalMembers[i]->GetIDsOfNames(IID_NULL, names, 1, 2057, &member) == S_OK) {
        entry = {static_cast<int>(i), member};
      }
    }
    found = state.memberNames.emplace(name, entry).first;
  }
  if (found->second.first < 0) return false;
  *object = state.globalMembers[static_cast<std::size_t>(found->second.first)];
  *id = found->second.second;
  return true;
}

duk_ret_t GlobalHas(duk_context* context) {
  IDispatch* object = nullptr;
  DISPID id = 0;
  duk_dup(context, 1);
  bool found = duk_has_prop(context, 0) || DeclaredOnProxy(context, 1);
  if (!found && !JsStateOf(context).declaring && FindGlobalMember(context, 1, &object, &id)) {
    PlaceHolder(context, 1);
    found = true;
  }
  duk_push_boolean(context, found);
  return 1;
}

duk_ret_t GlobalGet(duk_context* context) {
  duk_dup(context, 1);
  if (duk_has_prop(context, 0)) {
    duk_dup(context, 1);
    duk_get_prop(context, 0);
    return 1;
  }
  if (DeclaredOnProxy(context, 1)) return 1;
  IDispatch* object = nullptr;
  DISPID id = 0;
  if (FindGlobalMember(context, 1, &object, &id)) {
    return JsPushHostMember(context, object, id) ? 1 : 0;
  }
  return 0;
}

duk_ret_t GlobalSet(duk_context* context) {
  IDispatch* object = nullptr;
  DISPID id = 0;
  duk_dup(context, 1);
  bool own = duk_has_prop(context, 0);
  if (!own && !DeclaredOnProxy(context, 1) && FindGlobalMember(context, 1, &object, &id)) {
    JsPutHostMember(context, object, id, 2);
  } else {
    duk_dup(context, 1);
    duk_dup(context, 2);
    duk_put_prop(context, 0);
  }
  duk_push_true(context);
  return 1;
}

// Called by the first statement of every run (kJsDeclarationsDone).
duk_ret_t DeclarationsDone(duk_context* context) {
  JsStateOf(context).declaring = false;
  return 0;
}

duk_ret_t SetUpHeap(duk_context* context, void*) {
  JsInstallHostBuiltins(context);
  duk_push_heap_stash(context);
  duk_push_global_object(context);
  duk_put_prop_string(context, -2, kJsGlobalsKey);
  duk_push_bare_object(context);
  duk_put_prop_string(context, -2, kJsPlaceholderKey);
  duk_pop(context);
  duk_push_global_object(context);
  duk_push_c_function(context, DeclarationsDone, 0);
  duk_put_prop_string(context, -2, kJsDeclarationsDone);
  duk_pop(context);
  duk_push_global_object(context);
  duk_push_bare_object(context);
  duk_push_c_function(context, GlobalHas, 2);
  duk_put_prop_string(context, -2, "has");
  duk_push_c_function(context, GlobalGet, 3);
  duk_put_prop_string(context, -2, "get");
  duk_push_c_function(context, GlobalSet, 4);
  duk_put_prop_string(context, -2, "set");
  duk_push_proxy(context, 0);
  duk_set_global_object(context);
  return 0;
}

// A value that reads a string property of the value at index, or empty.
std::u16string StringProperty(duk_context* context, duk_idx_t index, const char* key) {
  std::u16string text;
  if (duk_get_prop_string(context, index, key) && duk_is_string(context, -1)) {
    text = JsText(context, -1);
  }
  duk_pop(context);
  return text;
}

HRESULT CodeOf(const std::u16string& name, const std::u16string& message) {
  if (name == u"SyntaxError") return hresultFrom(0x800A03EAu);
  if (name == u"ReferenceError") return hresultFrom(0x800A1391u);
  if (name == u"TypeError") return hresultFrom(0x800A138Fu);
  if (message == u"alloc failed") return hresultFrom(0x800A0007u);
  if (name == u"RangeError" && message.find(u"limit") != std::u16string::npos) {
    return hresultFrom(0x800A001Cu);  // the stacks' and the compiler's
  }
  return hresultFrom(0x800A139Eu);
}

struct Reading {
  JsRuntimeError* error;
  bool compiling;
};

// The error at the stack's top as the run's error.
duk_ret_t ReadError(duk_context* context, void* udata) {
  auto* reading = static_cast<Reading*>(udata);
  JsRuntimeError& error = *reading->error;
  error = JsRuntimeError();
  error.source = reading->compiling ? kJsCompileSource : kJsRuntimeSource;
  if (!duk_is_object(context, -1)) {
    error.code = hresultFrom(0x800A139Eu);
    error.description = JsText(context, -1);
    return 0;
  }
  std::u16string name = StringProperty(context, -1, "name");
  std::u16string message = StringProperty(context, -1, "message");
  if (reading->compiling) {
    // Duktape names the line in the message; the position is reported apart.
    std::size_t at = message.rfind(u" (line ");
    if (at != std::u16string::npos) message.erase(at);
  }
  error.description = message;
  error.code = CodeOf(name, message);
  if (duk_get_prop_string(context, -1, "number") && duk_is_number(context, -1)) {
    error.code = static_cast<HRESULT>(
        static_cast<std::uint32_t>(static_cast<std::int64_t>(duk_get_number(context, -1))));
    std::u16string source = StringProperty(context, -2, DUK_HIDDEN_SYMBOL("source"));
    if (duk_has_prop_string(context, -2, DUK_HIDDEN_SYMBOL("source"))) error.source = source;
    error.helpFile = StringProperty(context, -2, DUK_HIDDEN_SYMBOL("helpFile"));
    if (duk_get_prop_string(context, -2, DUK_HIDDEN_SYMBOL("helpContext"))) {
      error.helpContext = duk_get_uint(context, -1);
    }
    duk_pop(context);
    std::u16string description = StringProperty(context, -2, "description");
    if (!description.empty() || message.empty()) error.description = description;
  }
  duk_pop(context);
  if (SUCCEEDED(error.code)) {
    // A number the script gave that is no failure: the language's error of
    // that number, so that the run still fails.
    auto number = static_cast<std::uint32_t>(error.code);
    error.code =
        number != 0 && number < 0x10000 ? hresultFrom(0x800A0000u | number) : CodeOf(name, message);
  }
  if (duk_get_prop_string(context, -1, "lineNumber") && duk_is_number(context, -1)) {
    int line = duk_get_int(context, -1);
    error.line = line > 0 ? line - 1 : 0;
  }
  duk_pop(context);
  return 0;
}

struct Running {
  std::string text;
  bool compiled = false;
};

duk_ret_t RunText(duk_context* context, void* udata) {
  auto* running = static_cast<Running*>(udata);
  duk_push_string(context, "macro");
  if (duk_pcompile_lstring_filename(context, 0, running->text.data(), running->text.size()) != 0) {
    duk_throw(context);
  }
  running->compiled = true;
  duk_call(context, 0);
  return 0;
}

// A global function of the script by its name, pushed (false: none).
bool PushFunction(duk_context* context, const std::u16string& name) {
  duk_push_global_object(context);
  JsPushText(context, name);
  bool found =
      duk_get_prop(context, -2) && duk_is_callable(context, -1) && !duk_is_c_function(context, -1);
  duk_remove(context, -2);
  if (!found) duk_pop(context);
  return found;
}

struct Calling {
  std::u16string name;
  const VARIANT* arguments;
  unsigned count;
  VARIANT* result;
};

duk_ret_t CallText(duk_context* context, void* udata) {
  auto* calling = static_cast<Calling*>(udata);
  if (!PushFunction(context, calling->name)) return DUK_RET_REFERENCE_ERROR;
  duk_push_undefined(context);
  for (unsigned i = 0; i < calling->count; ++i) JsPushVariant(context, calling->arguments[i]);
  duk_call_method(context, static_cast<duk_idx_t>(calling->count));
  if (calling->result != nullptr) JsToVariant(context, -1, calling->result);
  return 0;
}

struct Looking {
  std::u16string name;
  bool found = false;
};

duk_ret_t LookUp(duk_context* context, void* udata) {
  auto* looking = static_cast<Looking*>(udata);
  looking->found = PushFunction(context, looking->name);
  if (looking->found) duk_pop(context);
  return 0;
}

struct Naming {
  std::u16string name;
  IDispatch* object;
  const VARIANT* constant;
};

duk_ret_t DefineItem(duk_context* context, void* udata) {
  auto* naming = static_cast<Naming*>(udata);
  duk_push_heap_stash(context);
  duk_get_prop_string(context, -1, kJsGlobalsKey);
  duk_remove(context, -2);
  JsPushText(context, naming->name);
  if (naming->object != nullptr) {
    JsPushHostObject(context, naming->object);
  } else {
    JsPushVariant(context, *naming->constant);
  }
  duk_def_prop(context, -3,
               DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE | DUK_DEFPROP_HAVE_CONFIGURABLE |
                   DUK_DEFPROP_SET_ENUMERABLE);
  duk_pop(context);
  return 0;
}

}  // namespace

JsRuntime::State& JsStateOf(duk_context* context) {
  duk_memory_functions functions{};
  duk_get_memory_functions(context, &functions);
  return *static_cast<JsRuntime::State*>(functions.udata);
}

JsRuntime::JsRuntime(std::size_t heapLimit) : state_(std::make_unique<State>()) {
  state_->limit = heapLimit;
  state_->context = duk_create_heap(HeapAlloc, HeapRealloc, HeapFree, state_.get(), HeapFatal);
  if (state_->context != nullptr &&
      duk_safe_call(state_->context, SetUpHeap, nullptr, 0, 1) != DUK_EXEC_SUCCESS) {
    duk_destroy_heap(state_->context);
    state_->context = nullptr;
  }
  if (state_->context != nullptr) duk_pop(state_->context);
}

JsRuntime::~JsRuntime() {
  if (state_->context != nullptr) duk_destroy_heap(state_->context);
  for (IDispatch* object : state_->globalMembers) object->Release();
}

HRESULT JsRuntime::addNamedItem(std::u16string_view name, IDispatch* object, bool globalMembers) {
  if (state_->context == nullptr) return E_OUTOFMEMORY;
  Naming naming{std::u16string(name), object, nullptr};
  if (duk_safe_call(state_->context, DefineItem, &naming, 0, 1) != DUK_EXEC_SUCCESS) {
    duk_pop(state_->context);
    return E_OUTOFMEMORY;
  }
  duk_pop(state_->context);
  if (globalMembers) {
    object->AddRef();
    state_->globalMembers.push_back(object);
    state_->memberNames.clear();
  }
  return S_OK;
}

HRESULT JsRuntime::addTypeLibConstants(ITypeLib* library) {
  if (state_->context == nullptr) return E_OUTOFMEMORY;
  HRESULT failed = S_OK;
  HRESULT hr = ForEachTypeLibConstant(library, [&](std::u16string name, const VARIANT& value) {
    Naming naming{std::move(name), nullptr, &value};
    if (duk_safe_call(state_->context, DefineItem, &naming, 0, 1) != DUK_EXEC_SUCCESS) {
      failed = E_OUTOFMEMORY;
    }
    duk_pop(state_->context);
  });
  return FAILED(hr) ? hr : failed;
}

HRESULT JsRuntime::run(std::u16string_view text) {
  lastError_ = JsRuntimeError();
  if (state_->context == nullptr) {
    lastError_.code = E_OUTOFMEMORY;
    return lastError_.code;
  }
  if (state_->interrupted.load(std::memory_order_acquire)) {
    // Interrupted before it began: it does not begin.
    duk_push_undefined(state_->context);
    return ended(true, false);
  }
  Running running{kJsTextLead + Utf16ToUtf8(text)};
  duk_context* context = state_->context;
  state_->declaring = true;
  int status = duk_safe_call(context, RunText, &running, 0, 1);
  state_->declaring = false;
  return ended(status == DUK_EXEC_SUCCESS, !running.compiled);
}

HRESULT JsRuntime::ended(bool succeeded, bool compiling) {
  duk_context* context = state_->context;
  int line = 0;
  if (succeeded) {
    duk_pop(context);
    if (!state_->interrupted.load(std::memory_order_acquire)) return S_OK;
  } else {
    Reading reading{&lastError_, compiling};
    if (duk_safe_call(context, ReadError, &reading, 1, 1) != DUK_EXEC_SUCCESS) {
      lastError_.code = hresultFrom(0x800A0007u);  // no memory even for the error
      lastError_.description = u"Out of memory";
    }
    duk_pop(context);
    line = lastError_.line;
    if (!state_->interrupted.load(std::memory_order_acquire)) {
      return lastError_.code != 0 ? lastError_.code : E_FAIL;
    }
  }
  // Interrupted: the interrupt's error, even when the script caught it.
  std::lock_guard<std::mutex> lock(state_->interruptLock);
  lastError_ = state_->interruptError;
  lastError_.line = line;
  if (SUCCEEDED(lastError_.code)) lastError_.code = E_ABORT;
  return lastError_.code;
}

bool JsRuntime::hasFunction(std::u16string_view name) {
  if (state_->context == nullptr) return false;
  Looking looking{std::u16string(name), false};
  bool ok = duk_safe_call(state_->context, LookUp, &looking, 0, 1) == DUK_EXEC_SUCCESS;
  duk_pop(state_->context);
  return ok && looking.found;
}

HRESULT JsRuntime::callFunction(std::u16string_view name, const VARIANT* arguments, unsigned count,
                                VARIANT* result) {
  if (result != nullptr) VariantInit(result);
  if (state_->context == nullptr) return E_OUTOFMEMORY;
  if (!hasFunction(name)) return DISP_E_UNKNOWNNAME;
  Calling calling{std::u16string(name), arguments, count, result};
  duk_context* context = state_->context;
  return ended(duk_safe_call(context, CallText, &calling, 0, 1) == DUK_EXEC_SUCCESS, false);
}

void JsRuntime::interrupt(const JsRuntimeError& error) {
  {
    std::lock_guard<std::mutex> lock(state_->interruptLock);
    state_->interruptError = error;
  }
  state_->interrupted.store(true, std::memory_order_release);
}

}  // namespace norvane
