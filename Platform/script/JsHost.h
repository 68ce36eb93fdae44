#pragma once
// What the JScript run-time's sources share over the Duktape heap: the
// heap's state, the host objects as Proxies, VARIANTs as values and the
// errors of host calls. Inside the library only (it includes Duktape).

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/com/Variant.h"
#include "Platform/script/JsRuntime.h"
#include "duktape.h"

namespace norvane {

struct JsRuntime::State {
  std::atomic<bool> interrupted{false};  // read by the executor's check
  // While global code declares its names, the global-members items answer
  // none, so that the script's own declarations are its own.
  bool declaring = false;
  std::size_t used = 0;  // bytes the heap holds
  std::size_t limit = 0;
  duk_context* context = nullptr;
  std::mutex interruptLock;
  JsRuntimeError interruptError;
  // The global-members items and the names already looked up in them: the
  // item's index (-1 for none) and the member's DISPID.
  std::vector<IDispatch*> globalMembers;
  std::map<std::u16string, std::pair<int, DISPID>> memberNames;
};

JsRuntime::State& JsStateOf(duk_context* context);

// Text of a value (ToString) and of a string on the stack.
std::u16string JsText(duk_context* context, duk_idx_t index);
void JsPushText(duk_context* context, std::u16string_view text);

// A host object: a Proxy whose get, set, has and apply become IDispatch
// calls (null: null).
void JsPushHostObject(duk_context* context, IDispatch* object);
// The host object a value stands for, without a reference (null for none).
IDispatch* JsHostObjectOf(duk_context* context, duk_idx_t index);
// A member of a host object as a get finds it: a method (or a property that
// needs arguments) as a function, a property as its value, an unknown name
// as undefined (false: none).
bool JsPushHostMember(duk_context* context, IDispatch* object, DISPID id);
void JsPutHostMember(duk_context* context, IDispatch* object, DISPID id, duk_idx_t value);

void JsPushVariant(duk_context* context, const VARIANT& value);
// The value as a VARIANT the caller clears; throws a TypeError for a value
// a host cannot take.
void JsToVariant(duk_context* context, duk_idx_t index, VARIANT* out);

// Throws the error of a failed host call: its number, description and
// source.
[[noreturn]] void JsThrowHostError(duk_context* context, HRESULT hr, EXCEPINFO& exception);
// Throws the interrupt's error when the run has been interrupted.
void JsCheckInterrupt(duk_context* context);

// Enumerator, VBArray, ActiveXObject, GetObject and Date's getVarDate.
void JsInstallHostBuiltins(duk_context* context);

}  // namespace norvane
