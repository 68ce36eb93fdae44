#pragma once
// The client's term rules: a rule set chosen by a database's character set,
// a rule set made from rules text the user typed, the form in which a
// format stores its rules, and comparing two terms by their index keys.
// The rule sets themselves, their cache and the rules-text reader are the
// shared ones (Engine/storage/shared/TermRules.h, RulesText.h).
//
// REQUIRES: UI thread only (the list of rule sets is process-wide and
// unlocked).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvane {

class TermRules;

// The default rules text that replaces an older table on request: the
// marker FF FF and 45 lines of letters and digits (303 bytes).
inline constexpr size_t kDefaultRulesTextSize = 303;
const uint8_t* DefaultRulesText();

// What a character set's rules are read from: its built-in source (any set
// other than 0 to 4 counts as 3), or the default rules text when
// useDefault is set and the set is not 0, with the set's byte table.
struct TermRulesSource {
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  const char16_t* byteTable = nullptr;
};
TermRulesSource SelectTermRulesSource(int characterSet, bool useDefault);

// The shared rule set of that source, with one more use; null when it does
// not load. The caller gives the use back with TermRules::release.
TermRules* CreateTermRules(int characterSet, bool useDefault);

// A rule set of its own (never shared) read from 8-bit rules text:
// Windows-1252, or UTF-8 after EF BB BF. Returns 0 and the set in *out, or
// the reader's error (RulesText.h; 1 when memory runs out) with *line and
// *word (may be null) telling where, and *out null.
int CreateTermRulesFromText(TermRules** out, const uint8_t* text, size_t length, int* line,
                            const char16_t** word);

// The bytes a format stores for its rules: the older table the set was
// loaded from, unchanged, or else FF FF and the plain rules text in UTF-8.
// False when memory runs out.
bool StoredRulesSource(TermRules* rules, std::vector<uint8_t>* out);

// True when both terms give the same index key: a number key for a term
// that counts as a number, else the word key without its bytes below 16.
// Two absent (null or empty) terms match.
bool TermsMatch(TermRules* rules, const char16_t* first, size_t firstLength, const char16_t* second,
                size_t secondLength);

}  // namespace norvane
