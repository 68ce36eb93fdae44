/*
 * Maps control states, parse codes, pasted text and verbs to condition flags, string ids and
 * cleaned text. The functions keep no state and do not call one another, so they can run in any
 * order. Flags are built bit by bit, string ids come from arithmetic on the code or verb, and the
 * text functions make one pass over the characters.
 */
#include "Client/Program/Source/search/dialogs/SearchPageRules.h"

#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/search/SearchSpec.h"
#include "Components/qorv3msg/StringIds.h"

namespace norvane::selection {

namespace {

constexpr std::uint32_t kIndexTermOptions =
    kConditionAllNumbers | kConditionAllWords | kConditionUnique | kConditionRange;
// Above this protocol level a server reads field-data texts as Unicode.
constexpr int kUnicodeDataLevel = 5;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

}  // namespace

std::uint32_t IndexPageFlags(std::uint32_t flags, bool uniqueTerms, TermKindChoice choice) {
  // Clearing the whole group first lets kParser end with neither the words nor the numbers bit; a
  // range bit is dropped too and not set again here.
  flags &= ~kIndexTermOptions;
  if (uniqueTerms) flags |= kConditionUnique;
  if (choice == TermKindChoice::kNumbers) flags |= kConditionAllNumbers;
  if (choice == TermKindChoice::kWords) flags |= kConditionAllWords;
  return flags;
}

std::uint32_t DataPageFlags(const DataPageOptions& options, int protocolLevel) {
  std::uint32_t flags = kConditionFieldData;
  if (options.entireField) flags |= kConditionUnique;
  if (options.matchCase) flags |= kConditionMatchCase;
  if (options.punctuation) flags |= kConditionMatchPunctuation;
  if (options.accents) flags |= kConditionMatchAccents;
  if (options.noExtraText) flags |= 0x8000;
  // The comparison is strict: level 5 leaves the bit off, level 6 sets it.
  if (protocolLevel > kUnicodeDataLevel) flags |= kConditionUnicodeText;
  return flags;
}

std::uint32_t KeptPageFlags(KeptChoice choice) {
  switch (choice) {
    case KeptChoice::kPrivate:
      return kConditionAllWords | kConditionPrivateKept;
    case KeptChoice::kShared:
      return kConditionAllWords | kConditionSharedKept;
    // Both kinds take the return after the switch, which also gives a value outside the enum a
    // result.
    case KeptChoice::kBoth:
      break;
  }
  return kConditionAllWords | kConditionKeptKinds;
}

std::uint32_t SearchMessageString(int code) {
  // The lower bound is exclusive and the upper one inclusive, so kParseSyntax still has a string.
  if (code <= kParseEmpty || code > kParseSyntax) return 0;
  return static_cast<std::uint32_t>(kParseMessageBase + code);
}

std::u16string CollapseSearchBlanks(std::u16string_view text) {
  std::u16string line;
  line.reserve(text.size());
  // Starts false, so a leading run also leaves one space: "\tone\r" becomes " one ".
  bool inBlanks = false;
  for (char16_t c : text) {
    if (IsBlank(c)) {
      if (!inBlanks) line.push_back(u' ');
      inBlanks = true;
    } else {
      line.push_back(c);
      inBlanks = false;
    }
  }
  return line;
}

std::uint32_t VerbNameString(std::uint32_t verb) {
  if (verb == kVerbStepBrowse) return IDS_VERB_STEP_BROWSE;
  return verb - 701;
}

bool MixesLetterCases(std::u16string_view text) {
  bool upper = false;
  bool lower = false;
  for (char16_t c : text) {
    // Just A-Z and a-z count; digits and accented letters belong to neither case.
    upper = upper || (c >= u'A' && c <= u'Z');
    lower = lower || (c >= u'a' && c <= u'z');
  }
  return upper && lower;
}

}  // namespace norvane::selection
