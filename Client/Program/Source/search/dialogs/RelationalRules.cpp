/*
 * Turns the relational dialog's plain choices into one option word and holds the small rules by
 * which its controls affect one another. The functions share no state: callers pass choices in and
 * get back a value or the changed choices.
 */
#include "Client/Program/Source/search/dialogs/RelationalRules.h"

#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/search/SearchSpec.h"

namespace norvane::selection {

void KeepOneTicked(bool clicked, bool* other) {
  if (!clicked) *other = true;
}

void ForceFuzzyChoices(RelationalChoices* choices) {
  choices->words = true;
  choices->numbers = false;
  choices->rangesAndWildcards = false;
  choices->firstTermUse = kRelExact;
}

// Discard and exact match fall to the default because they agree with what ForceFuzzyChoices sets.
bool ClearsFuzzyValue(int control) {
  switch (control) {
    case kRelWords:
    case kRelNumbers:
    case kRelWildcards:
    case kRelRangeStart:
    case kRelRangeEnd:
      return true;
    default:
      return false;
  }
}

std::uint32_t RelationalOptionWord(const RelationalChoices& choices, std::uint32_t verb) {
  std::uint32_t word = kRelationRecalculate;
  if (choices.indexed) word |= kRelationIndexedTerms;
  if (choices.unindexed) word |= kRelationUnindexedTerms;
  if (choices.words) word |= kRelationWords;
  if (choices.numbers) word |= kRelationNumbers;
  // Any term sets no bit, and neither does an exact first term. A range choice is ignored unless
  // the first-term rule applies.
  if (choices.termUse == kRelFirstTerm) {
    word |= kRelationFirstTermOnly;
    if (choices.firstTermUse == kRelRangeStart) word |= kRelationRangeStart;
    if (choices.firstTermUse == kRelRangeEnd) word |= kRelationRangeEnd;
  }
  if (choices.termUse == kRelAllTerms) word |= kRelationAllTerms;
  if (choices.rangesAndWildcards) word |= kRelationWildcards;
  if (choices.matchEmpty && verb == kVerbSelect) word |= kRelationBlankMatches;
  return word;
}

bool IsIndexedFieldAttributes(std::uint16_t attributes) {
  return (attributes & 0x80) != 0 && (attributes & 0x18) == 0;
}

}  // namespace norvane::selection
