#pragma once
// The values of a type library's enumerations, which the script engines
// make read-only globals.

#include <functional>
#include <string>

#include "Platform/com/TypeLib.h"

namespace norvane {

// Calls `each` with the name and value of every value of every enumeration
// of library. E_POINTER for a null library.
[[nodiscard]] HRESULT ForEachTypeLibConstant(
    ITypeLib* library, const std::function<void(std::u16string name, const VARIANT& value)>& each);

}  // namespace norvane
