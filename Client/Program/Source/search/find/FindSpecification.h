#pragma once
// What Find and Replace look for in the record being edited, and the
// matching of it in a field's cells: the find text prepared as a pattern
// (normalised as the index compares words), runs of cells searched for it,
// plain or as whole words, and the hit mapped back to cells.
//
// Pure and UI-free; any thread, one specification per thread at a time.

#include "Client/Program/Source/services/text/AttributedText.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace norvane {

// Option bits; they are the automation constants of QvxFind and QvxReplace.
inline constexpr std::uint32_t kFindLookAtMask = 0x03;
inline constexpr std::uint32_t kFindUnindexed = 0x01;  // qvxFindUnindexed
inline constexpr std::uint32_t kFindIndexed = 0x02;    // qvxFindIndexed
inline constexpr std::uint32_t kFindEverything = 0x03;
inline constexpr std::uint32_t kFindMatchCase = 0x04;        // qvxFindMatchCase
inline constexpr std::uint32_t kFindMatchAccents = 0x08;     // qvxFindMatchAccents
inline constexpr std::uint32_t kFindMatchWords = 0x10;       // qvxFindMatchWords
inline constexpr std::uint32_t kFindSearchAllFields = 0x20;  // qvxFindSearchAllFields
inline constexpr std::uint32_t kReplaceSetIndexOn = 0x40;    // qvxReplaceSetIndexOn
inline constexpr std::uint32_t kReplaceSetIndexOff = 0x80;   // qvxReplaceSetIndexOff
inline constexpr std::uint32_t kReplaceIndexMask = kReplaceSetIndexOn | kReplaceSetIndexOff;

// True for a character of a punctuation category (dash, open, close,
// connector, other, initial and final quote) other than '_' and '-'.
bool IsFindPunctuation(char16_t unit);

class FindSpecification {
 public:
  std::uint32_t options = 0;
  std::u16string findText;
  std::u16string replacementText;
  // Set when the find text or options were given anew (a dialog, the
  // automation method Find); cleared when a "Find" statement is recorded.
  bool changed = false;

  bool onlyIndexed() const { return (options & kFindLookAtMask) == kFindIndexed; }
  bool onlyUnindexed() const { return (options & kFindLookAtMask) == kFindUnindexed; }

  // Prepares the pattern from the find text and options; called before
  // every field search. False when memory or the normaliser failed (the
  // pattern is then empty and finds nothing).
  bool prepare();
  const std::u16string& pattern() const { return pattern_; }
  unsigned normaliseFlags() const { return normaliseFlags_; }

  // The first match in cells[start, end) of one run: its start cell, and
  // its length in cells in *length; -1 when there is none. The whole-word
  // rule may look at cells[start - 1].
  std::int32_t findInRun(const TextCell* cells, std::int32_t start, std::int32_t end, bool unicode,
                         std::int32_t* length) const;

  // The first match in cells[start, end) of a field's text, looking at the
  // indexed or unindexed runs only as the options say; -1 when none.
  std::int32_t findInFieldText(const TextCell* cells, std::int32_t start, std::int32_t end,
                               bool unicode, std::int32_t* length) const;

 private:
  std::int32_t matchWholeWord(const std::u16string& text, std::int32_t* matchEnd) const;

  std::u16string pattern_;
  bool leadingEdge_ = false;
  bool trailingEdge_ = false;
  unsigned normaliseFlags_ = 0;
};

// The specification the dialogs, Find Next and the automation methods
// share; it keeps the last search from one window to the next.
FindSpecification& TheFindSpecification();

// The find text as the dialogs show it: TAB as "\t", LF as "\n", a
// backslash doubled, other characters below 32 left out; and back:
// "\\" a backslash, "\n" LF, "\t" TAB, a backslash before anything else
// dropped.
std::u16string EscapeFindText(std::u16string_view text);
std::u16string UnescapeFindText(std::u16string_view text);

// A text given through automation as the record holds text: CR becomes LF,
// an LF right after a CR is dropped, other characters below 32 except TAB
// are dropped.
std::u16string TextFromAutomation(std::u16string_view text);

}  // namespace norvane
