/*
 * Decodes Search menu identifiers and decides which dialog pages suit a verb. MapSearchCommand
 * folds the step and red-tag commands into the regular numbering first, so that plain division
 * then yields kind and verb. The page functions work together: the position FirstSearchPage
 * returns refers to the list OfferedSearchPages built.
 */
#include "Client/Program/Source/search/dialogs/SearchCommandIds.h"

#include <algorithm>

#include "Client/Program/Source/search/SearchCommands.h"

namespace norvane::selection {

SearchCommandTarget MapSearchCommand(std::uint32_t commandId, std::uint32_t contextField,
                                     bool shiftHeld) {
  SearchCommandTarget target;
  if (commandId == kCommandStepToTagged) commandId = 1716;
  if (commandId == kCommandStepToSpecific) commandId = 1706;
  int field = 0;
  if (commandId == 1716) {
    field = shiftHeld ? 1 : 0;
  } else if (commandId >= 1711 && commandId <= 1715) {
    field = 0;
  } else if (commandId >= 1761 && commandId <= 1765) {
    field = 1;
    // Moves red tags onto the black-tag numbers, so 1763 becomes 1713 and both colours share one
    // kind; the colour survives in field.
    commandId -= 50;
  } else if ((contextField & kNoContextField) != 0) {
    field = -2;
  } else {
    field = static_cast<int>(contextField & 0xFFFF);
  }
  target.commandId = commandId;
  target.field = field;
  const std::uint32_t offset = commandId - kFirstSearchCommand;
  // For 1713 the offset is 12: kind 1 and verb 1703. The identifier must not be below 1701, as the
  // unsigned offset would wrap.
  target.kind = static_cast<int>(offset / 10);
  target.verb = kFirstSearchCommand + offset % 10;
  return target;
}

std::vector<int> OfferedSearchPages(std::uint32_t verb, bool restricted, bool otherWindowInRing) {
  // An unrestricted Include with another window in the ring gets index, kept, record numbers and
  // window.
  std::vector<int> pages{kSearchIndexTerms};
  if (!restricted && verb != kVerbInclude) pages.push_back(kSearchData);
  if (!restricted) pages.push_back(kSearchKept);
  if (!restricted && verb != kVerbExcludeAlso) pages.push_back(kSearchRecordNumbers);
  if (otherWindowInRing) pages.push_back(kSearchFromWindow);
  return pages;
}

int FirstSearchPage(const std::vector<int>& offered, int kind) {
  const auto found = std::find(offered.begin(), offered.end(), kind);
  return found == offered.end() ? -1 : static_cast<int>(found - offered.begin());
}

}  // namespace norvane::selection
