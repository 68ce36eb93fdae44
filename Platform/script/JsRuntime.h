#pragma once
// Runs JScript on a Duktape heap of its own: host objects reached through
// IDispatch as Proxies (names looked up through GetIDsOfNames, the type
// information telling a method from a property), the members of the
// global-members items answering names the script does not define, type
// library constants as read-only globals, VARIANTs as the language's values
// (dates as Date, arrays through VBArray, collections through Enumerator),
// and a bound on the heap's memory and on native recursion.
//
// REQUIRES: one thread runs the script and calls every member but
// interrupt(), which may come from any.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/com/TypeLib.h"
#include "Platform/com/Variant.h"

namespace norvane {

// How much memory a script's heap may hold before its allocations fail with
// a RangeError.
inline constexpr std::size_t kJsHeapLimit = 256u << 20;

// The error that ended a run: its code (0x800A.... for the language's own,
// a host's or an interrupt's SCODE otherwise), its 0-based line and texts.
struct JsRuntimeError {
  HRESULT code = 0;
  int line = 0;
  std::u16string source;
  std::u16string description;
  std::u16string helpFile;
  DWORD helpContext = 0;
};

class JsRuntime {
 public:
  explicit JsRuntime(std::size_t heapLimit = kJsHeapLimit);
  ~JsRuntime();
  JsRuntime(const JsRuntime&) = delete;
  JsRuntime& operator=(const JsRuntime&) = delete;

  // A host object known by name; with globalMembers its members also answer
  // names that the script does not define.
  [[nodiscard]] HRESULT addNamedItem(std::u16string_view name, IDispatch* object,
                                     bool globalMembers);
  // Every value of every enumeration of library as a read-only global.
  [[nodiscard]] HRESULT addTypeLibConstants(ITypeLib* library);

  // Compiles text as global code and runs it. S_OK, or the error's code
  // with lastError() filled.
  [[nodiscard]] HRESULT run(std::u16string_view text);
  // Whether the script has a global function of this name (names are
  // compared exactly, as the language does).
  bool hasFunction(std::u16string_view name);
  // Calls a global function with arguments in the script's order.
  // DISP_E_UNKNOWNNAME for none; the error's code with lastError() filled.
  [[nodiscard]] HRESULT callFunction(std::u16string_view name, const VARIANT* arguments,
                                     unsigned count, VARIANT* result);
  // Stops the run with this error at its next interrupt check and right
  // after the host call under way; the error cannot be caught.
  void interrupt(const JsRuntimeError& error);
  const JsRuntimeError& lastError() const { return lastError_; }

  struct State;

 private:
  // The end of a protected call whose result or error is on the stack: S_OK,
  // or the error it ended with (an interrupt's, even one the script caught).
  [[nodiscard]] HRESULT ended(bool succeeded, bool compiling);

  std::unique_ptr<State> state_;
  JsRuntimeError lastError_;
};

}  // namespace norvane
