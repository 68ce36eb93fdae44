#pragma once
// The term records of a selection or search: one per term, with the texts
// cut to the index's limits, the index key the term rules make of the
// first text, and for a range or gap term the two numbers.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "Engine/storage/SearchTerm.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {
class TermRules;
}

namespace norvane::engine {

inline constexpr uint16_t kTermAnyIndexedField = 0xFFFE;
inline constexpr uint16_t kTermNoField = 0xFFFF;
inline constexpr int32_t kTermUnbounded = 0x7FFFFFFF;
inline constexpr size_t kTermTextLimit = 64;

struct SearchTerm {
  uint32_t flags = 0;
  uint16_t field = kTermAnyIndexedField;
  int32_t option1 = 0;
  int32_t option2 = 0;
  std::string first;      // the term, or the lower bound
  std::string second;     // the upper bound
  std::string key;        // the index key of the first text, without field prefix
  std::string secondKey;  // the index key of the upper bound (prefixes and ranges)
  int32_t low = 1;
  int32_t high = 1;

  bool isMask() const;
  bool isGap() const;
};

// The term as the term search and the mask selection read it: word terms
// by their index keys, a mask by its text.
norvane::SearchTerm StorageTermOf(const SearchTerm& term);

// A text cut to 64 bytes, or to 63 when the byte after the 64th has its top
// bit set (so that a character is not split).
std::string CutTermText(std::string_view text);
// An upper bound whose last byte is 0xFF is padded with 0xFF to 64 bytes:
// an open-ended prefix bound.
std::string PadUpperBound(std::string text);

// Sets low and high: a range or gap term from its decimal texts (high =
// low without an upper bound, 0x7FFFFFFF when the upper text gives 0);
// others 1 and 1.
void SetTermNumbers(SearchTerm* term);

// A gap inside a phrase group of C_BITMAP_SEARCH: "*" exactly one word;
// ".", ".." and "..." any number; ".." and digits N zero to N words. False
// for any other text.
bool ReadGapText(std::string_view text, SearchTerm* term);

// The index key the rules make of a text of the database's kind (0 UTF-8,
// else a code page); empty when the text gives none.
std::string TermKeyOf(TermRules* rules, const std::string& text, int kind);

// The keys of the user's search word: a word gives its key, a prefix
// ("lib*") or a range ("a:c") its low key and, with the upper-bound flag
// set, its high key. False when the text gives no key.
bool SetSearchKeys(TermRules* rules, const std::string& text, int kind, SearchTerm* term);

// A client's text in the database's kind: from UTF-8 when utf8, else from
// Windows-1252.
std::string TextInDatabaseKind(std::string_view text, bool utf8, int kind);

// A mask term's text: composed (NFC), normalised and in the database's
// kind; the mask selection compares it with record text. Empty when the
// text cannot be converted.
std::string MaskTextInDatabaseKind(std::string_view text, bool utf8, int kind);
// A normalised mask text this long or longer is refused with 9.
inline constexpr size_t kMaskTextLimit = 132;

}  // namespace norvane::engine
