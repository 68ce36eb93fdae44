#pragma once
// Automatic numbers of a database's fields: the number a field gets next
// is kept as text (at most 64 characters, possibly with a prefix before its
// trailing digits) in the named item "Automatic Number" / field number, and
// checked against the word index so that a number in use is not given
// twice.
//
// REQUIRES: the engine's window thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/storage/NamedItemStore.h"
#include "Engine/storage/WordIndexFile.h"

namespace norvane {

class TermRules;

inline constexpr size_t kMaxAutoNumberText = 64;
inline constexpr char kAutoNumberSection[] = "Automatic Number";

// Counts the trailing decimal digits of in up by one: A99 gives A100, ABC
// gives ABC1, the empty text 1, 0041 gives 0042. The result and its NUL
// must fit into outSize bytes and the result into 64 characters; otherwise
// out receives the empty text and the answer is false. in may be out.
bool IncrementNumberText(char* out, size_t outSize, const char* in);

// The stored next number of the field (empty when none).
std::string ReadAutoNumber(NamedItemStore& items, uint16_t field);
Status WriteAutoNumber(NamedItemStore& items, uint16_t field, const std::string& text);

// The number to give the field now; its successor is stored as the field's
// next number. charset is the database's character set kind. 20 (and a log
// line, no number given, nothing stored) when a stored number, a number
// found in the index or a successor would pass 64 characters; a failure to
// store is returned with the number already chosen in *out.
Status NextAutoNumber(TermRules* rules, WordIndexFile& index, NamedItemStore& items, uint16_t field,
                      int charset, std::string* out);

}  // namespace norvane
