#pragma once
// What a Search menu command asks for: the verb and kind a command
// identifier stands for, the field it searches, and the pages of the Search
// dialog a verb may offer.
//
// REQUIRES: nothing (plain values).

#include <cstdint>
#include <vector>

namespace norvane::selection {

// "Step to tagged records" and "Step to specific records...".
inline constexpr std::uint32_t kCommandStepToTagged = 762;
inline constexpr std::uint32_t kCommandStepToSpecific = 763;
inline constexpr std::uint32_t kFirstSearchCommand = 1701;
inline constexpr std::uint32_t kLastSearchCommand = 1770;
// The context field's bit that means no field.
inline constexpr std::uint32_t kNoContextField = 0x8000;

struct SearchCommandTarget {
  std::uint32_t commandId = 0;  // after the step commands became searches
  std::uint32_t verb = 0;
  int kind = 0;
  // The tag colour (0 black, 1 red) for tag searches, else the field
  // searched (-2 all fields when the context field has no field).
  int field = 0;
};

// The target of a command identifier with the context field; shiftHeld
// turns a step to tagged records into one to red tags.
SearchCommandTarget MapSearchCommand(std::uint32_t commandId, std::uint32_t contextField,
                                     bool shiftHeld);

// The kinds of the pages the Search dialog offers for the verb, in the
// dialog's order (index, data, kept, record numbers, window). With
// restricted (the command state has kCommandUnavailable) only the index
// and window pages are candidates; the window page needs another window in
// the record window's ring of windows showing the same records.
std::vector<int> OfferedSearchPages(std::uint32_t verb, bool restricted, bool otherWindowInRing);

// The page shown first: the kind's own page when offered, else -1.
int FirstSearchPage(const std::vector<int>& offered, int kind);

}  // namespace norvane::selection
