#pragma once
// The 256-entry tables that turn the bytes of the system's 8-bit code pages
// into UTF-16 units, by code-page kind: 1 code page 437 (with the OEM
// symbols for 0x10 to 0x1F), 2 code page 850, 3 and 4 Windows-1252 (whose
// unassigned bytes stand for themselves).

#include <cstdint>

namespace norvane {

inline constexpr int kCodePageKindUtf8 = 0;
inline constexpr int kCodePageKind437 = 1;
inline constexpr int kCodePageKind850 = 2;
inline constexpr int kCodePageKindAnsi = 3;
inline constexpr int kCodePageKindAnsi2 = 4;

// The table of kind 1 to 4; a kind above 4 counts as 3; below 1 gives null.
const char16_t* BuiltInCodePageTable(int kind);

}  // namespace norvane
