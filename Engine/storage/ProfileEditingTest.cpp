/*
 * Checks the profile editing functions against an in-memory store that each test creates anew.
 * Items are written directly or by the functions under test, then read back through the counting,
 * searching and list-reading calls, so that writers and readers are held to the same stored form.
 */
#include "Engine/storage/ProfileEditing.h"

#include <gtest/gtest.h>

#include "Engine/storage/NamedItemTestSupport.h"
#include "Engine/storage/ProfileLists.h"

namespace norvane {
namespace {

using testing_support::MemoryNamedItems;

TEST(ProfileEditing, CountFindAndNewNumbersFollowTheStoredSections) {
  MemoryNamedItems items;
  for (const int n : {0, 5, 6})
    EXPECT_EQ(items.writeNamedItem(ProfileSection(n), "Name", "P" + std::to_string(n)), kStatusOk);
  // Without the "%Profile" prefix this section must not count.
  EXPECT_EQ(items.writeNamedItem("Other", "Name", "x"), kStatusOk);
  EXPECT_EQ(CountProfiles(items), 3u);
  EXPECT_EQ(items.writeNamedItem(kProfileHeaderSection, "NItems", "9"), kStatusOk);
  EXPECT_EQ(CountProfiles(items), 9u);
  EXPECT_EQ(items.writeNamedItem(kProfileHeaderSection, "NItems", "4"),
            kStatusOk);  // 4 and below: the sections count
  EXPECT_EQ(CountProfiles(items), 3u);
  // The stored 4 is passed over, so the base is the 3 sections: 3 - 5 is -2, which is stored as 0.
  EXPECT_EQ(AdjustProfileCount(items, -5), kStatusOk);
  EXPECT_EQ(items.value(kProfileHeaderSection, "NItems"), "0");

  EXPECT_EQ(FindProfileByName(items, "p6"), 6);
  EXPECT_EQ(FindProfileByName(items, "P7"), kNoProfileFound);

  EXPECT_EQ(items.writeNamedItem(kProfileHeaderSection, "NextProfile", "5"), kStatusOk);
  // 5 and 6 have names, so the search moves on to 7.
  EXPECT_EQ(TakeNewProfileNumber(items), 7);
  EXPECT_EQ(items.value(kProfileHeaderSection, "NextProfile"), "8");
  // From past the last number the search starts again at 0.
  EXPECT_EQ(items.writeNamedItem(kProfileHeaderSection, "NextProfile", "32767"), kStatusOk);
  // Profile 0 has a name and 1 has none.
  EXPECT_EQ(TakeNewProfileNumber(items), 1);
}

TEST(ProfileEditing, NoFreeNumberWritesNothing) {
  MemoryNamedItems items;
  for (int n = 0; n <= kHighestProfileNumber; ++n)
    EXPECT_EQ(items.writeNamedItem(ProfileSection(n), "Name", "p"), kStatusOk);
  // Taken after the filling, so that a write of "NextProfile" would show as a difference.
  const int before = items.writes;
  EXPECT_EQ(TakeNewProfileNumber(items), -1);
  EXPECT_EQ(items.writes, before);
}

TEST(ProfileEditing, LongListSpreadsOverTextsAndAnEmptyOneEndsIt) {
  MemoryNamedItems items;
  std::vector<uint8_t> rights(200, 0);
  // The first text takes 50 entries of 3 bytes and 10 of 4 (249 bytes), the second 50 of 4 (249
  // bytes), the third the last 40 (199 bytes).
  for (size_t f = 50; f < 200; ++f) rights[f] = f < 100 ? 1 : 2;  // 150 entries, 50 to a text
  EXPECT_EQ(WriteProfileList(items, "%Profile1", "ListOfFields",
                             FieldRightsEntries(rights.data(), rights.size())),
            kStatusOk);
  for (const int i : {0, 1, 2})
    EXPECT_LE(items.value("%Profile1", "ListOfFields" + std::to_string(i)).size(), 254u);
  EXPECT_EQ(items.value("%Profile1", "ListOfFields3"), "");
  std::vector<uint8_t> back(200);
  ReadProfileFieldRights(back.data(), 200, items, "%Profile1", false);
  EXPECT_EQ(back, rights);
}

TEST(ProfileEditing, FormatEntriesKeepCommasAndSkipCodeZero) {
  // The expected literal is split so that the b is not read as a hex digit of \x01.
  EXPECT_EQ(FormatListEntry('2', "a,b"),
            "2a\x01"
            "b");
  EXPECT_EQ(FormatListEntry(1, "x"), "1x");
  EXPECT_EQ(FormatListEntry('0', "x"), "");
  EXPECT_EQ(FormatListEntry(',', "x"), "");
  MemoryNamedItems items;
  EXPECT_EQ(WriteProfileList(items, "%Profile2", "ListOfFormats",
                             {"2a\x01"
                              "b",
                              "1c"}),
            kStatusOk);
  // Replaces the empty text that ended the list; "0gone" adds no bytes, and the absent key 2 now
  // ends the reading.
  EXPECT_EQ(items.writeNamedItem("%Profile2", "ListOfFormats1", "0gone"), kStatusOk);
  EXPECT_EQ(ProfileFormatListBytes(items, "%Profile2", false),
            (std::vector<uint8_t>{'2', 'a', ',', 'b', 0, '1', 'c', 0, 0}));
  EXPECT_EQ(ProfileFormatListBytes(items, "%Profile2", true), std::vector<uint8_t>{0});
  // 7 is not a kind, so field 2 is left out.
  EXPECT_EQ(FieldRightsEntries(std::vector<uint8_t>{0, 1, 7, 2}.data(), 4),
            (std::vector<std::string>{"11", "23"}));
}

}  // namespace
}  // namespace norvane
