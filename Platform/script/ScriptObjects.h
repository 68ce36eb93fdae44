#pragma once
// The objects a macro makes or finds by name, for either language:
// VBScript's CreateObject and GetObject, JScript's ActiveXObject and
// GetObject.

#include <string_view>

#include "Platform/com/ComInterfaces.h"

namespace norvane {

// The layer's own Scripting.FileSystemObject, or an object of a class named
// by its identifier, made by the object layer (whose creation gate may
// refuse it). S_OK with *object; E_INVALIDARG for a name that is neither;
// the object layer's failure; E_NOINTERFACE when the object is no dispatch.
HRESULT CreateScriptObject(std::u16string_view name, IDispatch** object);

// The object the running object table holds under the item name `path`.
// S_OK with *object; E_NOINTERFACE when it is no dispatch; another failure
// when there is none (an empty path included).
HRESULT GetScriptObject(std::u16string_view path, IDispatch** object);

}  // namespace norvane
