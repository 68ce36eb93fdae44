/*
 * Checks the mapping behind the Search menu. MapSearchCommand turns a command number, a context
 * value and the Shift state into a command, verb, kind and field, while OfferedSearchPages and
 * FirstSearchPage settle which pages a dialog gets and where a kind stands among them. Special
 * cases sit in tables whose row names are printed on failure, and a loop covers the regular run of
 * numbers.
 */
#include "Client/Program/Source/search/dialogs/SearchCommandIds.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/search/SearchCommands.h"

namespace norvane::selection {
namespace {

TEST(SearchCommandIds, EachIdentifierGivesItsVerbKindAndField) {
  struct Row {
    const char* name;
    std::uint32_t id;
    std::uint32_t context;
    bool shift;
    SearchCommandTarget expected;
  };
  // The expected values are command, verb, kind and field in that order. Tag commands ignore the
  // context and put the colour in the field: 762 with context 7 gives field 0, or 1 with Shift,
  // while 1713 keeps 0 even with Shift. Context 0x8003 gives -2 rather than 3.
  const Row rows[] = {
      {"step to tagged is a black tag step browse", 762, 7, false, {1716, kVerbStepBrowse, 1, 0}},
      {"with Shift it steps to red tags", 762, 7, true, {1716, kVerbStepBrowse, 1, 1}},
      {"step to specific records is step browse", 763, 7, false, {1706, kVerbStepBrowse, 0, 7}},
      {"black tag verbs take colour 0", 1713, 7, true, {1713, kVerbExclude, 1, 0}},
      {"red tag verbs become the tag kind in red", 1762, 7, false, {1712, kVerbSelectAlso, 1, 1}},
      {"kept include", 1725, 3, false, {1725, kVerbInclude, 2, 3}},
      {"field data exclude also", 1754, 3, false, {1754, kVerbExcludeAlso, 5, 3}},
      {"no context field searches all fields", 1701, 0x8003, false, {1701, kVerbSelect, 0, -2}},
      {"merging another window", 1781, 4, false, {1781, kVerbSelect, 8, 4}},
  };
  for (const Row& row : rows) {
    const SearchCommandTarget got = MapSearchCommand(row.id, row.context, row.shift);
    EXPECT_EQ(got.commandId, row.expected.commandId) << row.name;
    EXPECT_EQ(got.verb, row.expected.verb) << row.name;
    EXPECT_EQ(got.kind, row.expected.kind) << row.name;
    EXPECT_EQ(got.field, row.expected.field) << row.name;
  }
}

TEST(SearchCommandIds, KindAndVerbComeFromTheTensAndTheUnits) {
  for (std::uint32_t id = kFirstSearchCommand; id <= kLastSearchCommand; ++id) {
    // The tag ranges are left out because the plain arithmetic does not hold for all of them: 1762
    // comes back as kind 1, though (1762 - 1701) / 10 is 6.
    if ((id >= 1711 && id <= 1716) || (id >= 1761 && id <= 1765)) continue;
    const SearchCommandTarget got = MapSearchCommand(id, 0x8000, false);
    // For 1754 the offset is 53, so the kind is 5 and the verb 1701 + 3 = 1704.
    EXPECT_EQ(got.kind, static_cast<int>((id - 1701) / 10)) << id;
    EXPECT_EQ(got.verb, 1701 + (id - 1701) % 10) << id;
  }
}

TEST(SearchCommandIds, PagesOfferedFollowTheVerb) {
  struct Row {
    const char* name;
    std::uint32_t verb;
    bool restricted;
    bool otherWindow;
    std::vector<int> pages;
  };
  const Row rows[] = {
      {"select offers every page but the window",
       kVerbSelect,
       false,
       false,
       {kSearchIndexTerms, kSearchData, kSearchKept, kSearchRecordNumbers}},
      {"exclude also never offers record numbers",
       kVerbExcludeAlso,
       false,
       false,
       {kSearchIndexTerms, kSearchData, kSearchKept}},
      {"include never offers the data page",
       kVerbInclude,
       false,
       false,
       {kSearchIndexTerms, kSearchKept, kSearchRecordNumbers}},
      {"another window in the ring adds the window page",
       kVerbSelect,
       false,
       true,
       {kSearchIndexTerms, kSearchData, kSearchKept, kSearchRecordNumbers, kSearchFromWindow}},
      {"a restricted command keeps index and window",
       kVerbSelect,
       true,
       true,
       {kSearchIndexTerms, kSearchFromWindow}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(OfferedSearchPages(row.verb, row.restricted, row.otherWindow), row.pages) << row.name;
  }
  // Include offers index, kept and record numbers, so kept stands at position 1, and the data
  // page, which is not offered, gives -1.
  const std::vector<int> offered = OfferedSearchPages(kVerbInclude, false, false);
  EXPECT_EQ(FirstSearchPage(offered, kSearchKept), 1);
  EXPECT_EQ(FirstSearchPage(offered, kSearchData), -1);
}

}  // namespace
}  // namespace norvane::selection
