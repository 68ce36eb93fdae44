#pragma once
// What the relational search dialog decides from its controls: the pairs
// of boxes of which one stays ticked, what a fuzzy value forces and which
// choices clear it, the option word OK builds, and which of the other
// window's fields it offers.
//
// REQUIRES: nothing (plain values).

#include <cstdint>

namespace norvane::selection {

// Control identifiers of the relational dialog (10064).
inline constexpr int kRelSourceWindow = 200;
inline constexpr int kRelSourceField = 201;
inline constexpr int kRelIndexed = 203;
inline constexpr int kRelUnindexed = 204;
inline constexpr int kRelFirstTerm = 205;
inline constexpr int kRelAnyTerm = 206;
inline constexpr int kRelAllTerms = 207;
inline constexpr int kRelDiscard = 208;
inline constexpr int kRelWildcards = 209;
inline constexpr int kRelCircular = 211;
inline constexpr int kRelFirstTermGroup = 212;
inline constexpr int kRelExact = 213;
inline constexpr int kRelRangeStart = 214;
inline constexpr int kRelRangeEnd = 215;
inline constexpr int kRelWords = 216;
inline constexpr int kRelNumbers = 217;
inline constexpr int kRelSearchedTitle = 218;
inline constexpr int kRelMatchEmpty = 1426;
inline constexpr int kRelSearchField = 112;

// The dialog's choices, as its controls start.
struct RelationalChoices {
  bool indexed = true;
  bool unindexed = true;
  bool words = true;
  bool numbers = true;
  int termUse = kRelAnyTerm;        // kRelFirstTerm, kRelAnyTerm or kRelAllTerms
  bool rangesAndWildcards = false;  // kRelWildcards; else kRelDiscard
  int firstTermUse = kRelExact;     // kRelExact, kRelRangeStart or kRelRangeEnd
  bool matchEmpty = false;          // offered for Select only
};

// One of a pair of boxes was clicked (its new state in *clicked): when
// neither is ticked now, the other one is ticked again.
void KeepOneTicked(bool clicked, bool* other);

// A fuzzy value takes words only, discards ranges and wildcards and
// matches the first term exactly.
void ForceFuzzyChoices(RelationalChoices* choices);

// True for the controls whose choice clears a fuzzy value.
bool ClearsFuzzyValue(int control);

// The option word OK builds (recalculating always; an empty text matching
// every record only for Select).
std::uint32_t RelationalOptionWord(const RelationalChoices& choices, std::uint32_t verb);

// A field that the index holds: attribute 0x80 without 0x08 or 0x10.
bool IsIndexedFieldAttributes(std::uint16_t attributes);

}  // namespace norvane::selection
