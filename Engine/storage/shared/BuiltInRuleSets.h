#pragma once
// The five built-in term rule sets, used by databases without rules of
// their own; the number is the database's code-page kind. Set 0 (UTF-8
// databases) is a rules text; sets 1 to 4 are older tables of 770 bytes for
// code page 437, code page 850 and Windows-1252 (set 4 treating accented
// letters as delimiters).

#include <cstddef>
#include <cstdint>

namespace norvane {

inline constexpr int kBuiltInRuleSetCount = 5;
inline constexpr size_t kBuiltInTableSize = 770;

// The stored bytes of built-in set 0 to 4 (the two marker bytes FF FF and
// the text for set 0); null for other numbers.
const uint8_t* BuiltInRulesBytes(int number, size_t* length);

}  // namespace norvane
