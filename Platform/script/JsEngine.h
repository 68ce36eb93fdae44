#pragma once
// The JScript engine behind the script engines' contract
// (CreateScriptEngine(u"JScript", ...) makes one with the usual heap limit).

#include <cstddef>

#include "Platform/script/ActiveScript.h"
#include "Platform/script/JsRuntime.h"

namespace norvane {

// A new JScript engine whose heap holds at most heapLimit bytes.
[[nodiscard]] HRESULT CreateJsEngine(IActiveScriptParse** engine,
                                     std::size_t heapLimit = kJsHeapLimit);

}  // namespace norvane
