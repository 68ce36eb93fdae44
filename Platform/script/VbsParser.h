#pragma once
// Parses a VBScript macro text into its syntax tree (VbsSyntax.h).

#include <cstdint>
#include <string_view>

#include "Platform/script/VbsErrors.h"
#include "Platform/script/VbsSyntax.h"

namespace norvane {

// How deeply blocks and expressions may nest. Deeper text is refused with
// "Out of memory" rather than taking the thread's stack.
inline constexpr int kVbsMaxNesting = 100;

// 0 with *program filled, or the compilation error's code (0x800A03xx,
// or 0x800A0007 for nesting past the limit) with *error naming the error
// and the 0-based line and character of the token where it was found.
std::int32_t ParseVbs(std::u16string_view text, VbsProgram* program, VbsError* error);

}  // namespace norvane
