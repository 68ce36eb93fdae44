#pragma once
// The class id under which the engine registers itself as a local server;
// clients activate it to start a link.

#include "Platform/com/Com.h"

namespace norvane::link {

// {F06B7AF7-66DD-1069-8FB7-AA0004004D05}
inline constexpr CLSID kEngineClassId = {
    0xF06B7AF7, 0x66DD, 0x1069, {0x8F, 0xB7, 0xAA, 0x00, 0x04, 0x00, 0x4D, 0x05}};

}  // namespace norvane::link
