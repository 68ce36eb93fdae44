#pragma once
// The small questions other parts of the engine ask the word index: does a
// field hold numbers only, which fields have terms, is a term held by a
// record other than a given one, and how a term reads as text.
//
// REQUIRES: the engine's window thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/storage/WordIndexFile.h"

namespace norvane {

class TermRules;

inline constexpr uint16_t kNoField = 0xFFFF;
inline constexpr uint32_t kAnyRecord = 0xFFFFFFFF;

// 1 when the field's first term is a number term, 0 when it is a word, -1
// when the field has no term or a lookup fails. Words sort before numbers,
// so a field whose first term is a number holds numbers only.
int FieldHoldsNumbersOnly(WordIndexFile& file, uint16_t field);

// Calls callback once for each field with at least one word term, in the
// order of the term keys (fields 1 to 26, then 0, then 27 and up). One
// entry is read per field.
using IndexedFieldCallback = void (*)(void* context, uint16_t field);
void ForEachIndexedField(WordIndexFile& file, IndexedFieldCallback callback, void* context);

// 17 when the term is not in the index; 0 when it is (with a record given:
// when some other record holds it too); 14 when only that record holds it.
Status TermUsedByOtherRecord(WordIndexFile& file, const uint8_t* key, uint32_t keyLength,
                             uint32_t record);

// The display text of a term's key bytes (without field prefix): the text
// the rules read from the key, "[field]" appended when a field is given,
// converted to the character set kind (CodePageTables.h), cut to size - 1
// bytes and zero-terminated. A negative keyLength means the key ends at a
// 0 byte. Returns the length written.
size_t TermKeyToText(char* out, size_t size, uint16_t field, const uint8_t* key, int keyLength,
                     TermRules* rules, int charset);

// The greatest term key of the field below limit (limit: the key bytes
// after the prefix; null for the field's end), without the prefix. 0 found,
// 17 when the field has none below it, or a status.
Status GreatestTermBelow(WordIndexFile& file, uint16_t field, const uint8_t* limit,
                         uint32_t limitLength, uint8_t* out, uint32_t outSize, uint32_t* outLength);

// The term of the field next to key (key bytes after the field prefix)
// in key order: forwards the first term after it, backwards the last one
// before it; with inclusive a term equal to key is itself the answer. 0
// with the term's bytes after the prefix in out (at most outSize), 14 when
// the field has no term in that direction, or an index status.
Status StepFieldTerm(WordIndexFile& file, uint16_t field, const uint8_t* key, uint32_t keyLength,
                     bool backwards, bool inclusive, uint8_t* out, uint32_t outSize,
                     uint32_t* outLength);

// The first index key the rules make of a text of the character set kind
// (a number key for a number); empty when the text gives none.
std::string FirstTermKey(TermRules* rules, const std::string& text, int charset);

// 0 when the index holds the term key of the field, 17 when not.
Status FieldTermExists(WordIndexFile& file, uint16_t field, const uint8_t* term,
                       uint32_t termLength);

}  // namespace norvane
