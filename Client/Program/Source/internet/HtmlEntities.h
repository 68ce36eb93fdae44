#pragma once
// The named character references of HTML 4.01 ("nbsp" U+00A0 to "euro"
// U+20AC), names compared exactly.

#include <string_view>

namespace norvane {

// The character of a named reference, or 0 for an unknown name.
char16_t NamedReferenceCode(std::string_view name);

}  // namespace norvane
