#pragma once
// Class identifiers of the object model's test server.

#include "Platform/com/Guid.h"

inline constexpr CLSID kTestServerClass = {
    0x6A1C0E52, 0x93B4, 0x4C0D, {0x9E, 0x57, 0x2D, 0x8B, 0x14, 0xC0, 0xA0, 0x01}};
