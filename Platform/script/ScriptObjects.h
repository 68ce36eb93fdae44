#pragma once
// The objects a macro makes or finds by name, for either language:
// VBScript's CreateObject and GetObject, JScript's ActiveXObject and
// GetObject. Classes are named by their programmatic identifier (the
// registry's) or by their braced identifier; the object layer makes them,
// and its creation gate may refuse them.

#include <string_view>

#include "Platform/com/ComInterfaces.h"

namespace norvane {

// The layer's own Scripting.FileSystemObject, or an object of the named
// class. S_OK with *object; CO_E_CLASSSTRING for a name that names no
// registered class (nothing is created); the object layer's failure;
// E_NOINTERFACE when the object is no dispatch.
[[nodiscard]] HRESULT CreateScriptObject(std::u16string_view name, IDispatch** object);

// The object the running object table holds under the item name `path`.
// S_OK with *object; E_NOINTERFACE when it is no dispatch; another failure
// when there is none (an empty path included).
[[nodiscard]] HRESULT GetScriptObject(std::u16string_view path, IDispatch** object);

// GetObject with a class: without a path the running object of the class,
// with an empty path a new one. CO_E_CLASSSTRING for a name that names no
// registered class; E_INVALIDARG for a path that is not empty (no file is
// bound to a class here).
[[nodiscard]] HRESULT GetScriptObjectOfClass(const std::u16string_view* path,
                                             std::u16string_view className, IDispatch** object);

}  // namespace norvane
