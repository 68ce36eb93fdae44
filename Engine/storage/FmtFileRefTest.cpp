/*
 * Checks how profile rights are read from stored items and how format and password lists behave,
 * using an in-memory item store in place of a data file. A test writes a profile's items under its
 * section, then either loads them into an FmtFileRef with LoadProfileRights and asks for the
 * resulting rights, or calls the list and password functions directly on the store. The fixture is
 * built anew for each test, so profiles written by one are not seen by the next. No FmtFileRef
 * here has a format file, so the store is handed over explicitly.
 */
#include "Engine/storage/FmtFileRef.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Engine/storage/NamedItemTestSupport.h"
#include "Engine/storage/PasswordTable.h"
#include "Engine/storage/ProfileLists.h"

namespace norvane {
namespace {

using testing_support::MemoryNamedItems;

// Lowest byte first, so 0x20000 becomes 00 00 02 00. The braced list keeps the zero bytes, which
// building from a C string would cut off.
std::string Le32(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

// The length is given because the digest is binary and need not end with a zero byte.
std::string NoPassword() {
  return std::string(reinterpret_cast<const char*>(kNoPasswordDigest), 8);
}

class ProfileTest : public ::testing::Test {
 protected:
  // The name is what makes the profile exist for LoadProfileRights; without one it answers
  // kStatusAbsent, as for profile 5 below.
  void profile(int n, const std::string& name) {
    EXPECT_EQ(items_.writeNamedItem(ProfileSection(n), "Name", name), kStatusOk);
    EXPECT_EQ(items_.writeNamedItem(ProfileSection(n), "Password", NoPassword()), kStatusOk);
  }
  void put(int n, const std::string& key, const std::string& value) {
    EXPECT_EQ(items_.writeNamedItem(ProfileSection(n), key, value), kStatusOk);
  }
  MemoryNamedItems items_;
};

TEST_F(ProfileTest, FieldListsHideAndRestrictFieldsExceptForProfileZero) {
  for (int n : {0, 1}) {
    profile(n, "user");
    // The first digit of an entry is the kind and the rest is the field number: "23" hides field
    // 3, "15" restricts field 5 and "2300" hides field 300.
    put(n, "ListOfFields0", "23,15,2300");
    put(n, "ListOfFields1", "144,0x,19");  // kind 1 of field 44; a broken entry; kind 1 of field 9
    put(n, "ListOfFields3", "27");         // after the gap: not read
    // Only the bit for kind 1 is stored, yet both bits are expected after loading, because the
    // profile has no format lists at all.
    put(n, "Options", Le32(0x20000 | kOptionNoKindOneFormats));
  }
  FmtFileRef rights(nullptr);
  ASSERT_EQ(LoadProfileRights(rights, 1, items_, 400), kStatusOk);
  struct Row {
    int field;
    bool hidden;
    bool protectedField;
  };
  // A hidden field also counts as protected. Fields 400 and -1 lie outside the 400 loaded fields
  // and count as free.
  for (const Row& r : {Row{3, true, true}, Row{5, false, true}, Row{7, false, false},
                       Row{300, true, true}, Row{44, false, true}, Row{9, false, true},
                       Row{399, false, false}, Row{400, false, false}, Row{-1, false, false}}) {
    EXPECT_EQ(rights.fieldHidden(r.field), r.hidden) << r.field;
    EXPECT_EQ(rights.fieldProtected(r.field), r.protectedField) << r.field;
  }
  EXPECT_EQ(rights.profileNumber_, 1);
  // Bits 30 and 31 are computed, not taken from the stored word.
  EXPECT_EQ(rights.rights_, 0x20000u | kOptionNoKindOneFormats | kOptionNoKindTwoFormats);
  EXPECT_EQ(rights.state_ & kRightsHasPassword, 0u);

  // Profile 0 has the same stored lists as profile 1, but its field entries have no effect.
  FmtFileRef zero(nullptr);
  ASSERT_EQ(LoadProfileRights(zero, 0, items_, 400), kStatusOk);
  for (int f : {3, 5, 300}) EXPECT_FALSE(zero.fieldProtected(f)) << f;

  // A locked record hides everything; setRights unlocks it.
  rights.lock();
  EXPECT_TRUE(rights.fieldHidden(7));
  EXPECT_TRUE(rights.mayNotOpen("any"));
  // The target starts locked, so the visible field 3 shows that takeRights cleared the lock as
  // well as copying the field bytes.
  FmtFileRef copy(nullptr);
  copy.lock();
  FmtFileRef::takeRights(copy, zero);
  EXPECT_FALSE(copy.fieldHidden(3));
  EXPECT_EQ(copy.profileNumber_, 0);

  FmtFileRef absent(nullptr);
  EXPECT_EQ(LoadProfileRights(absent, 5, items_, 10), kStatusAbsent);
}

TEST_F(ProfileTest, OptionWordsGetTheirAdditions) {
  struct Row {
    const char* name;
    bool stored;
    uint32_t value;
    uint32_t read;
  };
  // A word without 0x20000 gains 0x60000, so 0x1000 reads as 0x61000 and a missing item as
  // 0x60000. With 0x800 set, 0x380000 is added too, giving 0x3E0800. A word that has 0x20000 is
  // returned as stored.
  const Row rows[] = {{"UnnamedChange", true, 0x800, 0x3E0800},
                      {"Complete", true, 0x20000, 0x20000},
                      {"Absent", false, 0, 0x60000},
                      {"Plain", true, 0x1000, 0x61000}};
  for (const Row& r : rows) {
    MemoryNamedItems items;
    if (r.stored) {
      EXPECT_EQ(items.writeNamedItem("%Profile2", "Options", Le32(r.value)), kStatusOk);
    }
    EXPECT_EQ(ReadProfileOptions(items, "%Profile2"), r.read) << r.name;
  }
}

TEST_F(ProfileTest, AFormatNameWithACommaIsListedFoundAndRemoved) {
  profile(1, "a");
  profile(2, "b");
  ASSERT_EQ(AddFormatToProfile(items_, ProfileSection(1), "Orders, open", 2), kStatusOk);
  ASSERT_EQ(AddFormatToProfile(items_, ProfileSection(1), "Plain", 1), kStatusOk);
  // The comma separates entries, so one inside a name is stored as byte 1. Lookups take the name
  // with its real comma and ignore case.
  EXPECT_EQ(items_.value("%Profile1", "ListOfFormats0"), "2Orders\x01 open,1Plain");
  EXPECT_EQ(ProfileFormatKind(items_, "%Profile1", "orders, OPEN"), kFormatKindHidden);
  EXPECT_EQ(ProfileFormatKindOf(items_, 1, "plain"), kFormatKindRestricted);
  EXPECT_EQ(ProfileFormatKindOf(items_, 2, "plain"), 0u);
  EXPECT_EQ(ProfileFormatKindOf(items_, 0, "plain"), 0u);

  // The new name gets the kind of the old one in each profile that lists it. Profile 2 does not
  // list "Plain", so no list item is created there.
  CopyFormatRights(items_, "Plain", "Copy, 2");
  EXPECT_EQ(items_.value("%Profile1", "ListOfFormats0"), "2Orders\x01 open,1Plain,1Copy\x01 2");
  EXPECT_EQ(items_.value("%Profile2", "ListOfFormats0"), "<absent>");

  // The first of several entries goes with the "," after it, the last with
  // the one before it, an only entry keeps its place with kind "0".
  RemoveFormatFromProfiles(items_, "ORDERS, open");
  EXPECT_EQ(items_.value("%Profile1", "ListOfFormats0"), "1Plain,1Copy\x01 2");
  RemoveFormatFromProfiles(items_, "Copy, 2");
  EXPECT_EQ(items_.value("%Profile1", "ListOfFormats0"), "1Plain");
  RemoveFormatFromProfiles(items_, "Plain");
  EXPECT_EQ(items_.value("%Profile1", "ListOfFormats0"), "0Plain");
  EXPECT_EQ(ProfileFormatKind(items_, "%Profile1", "Plain"), 0u);
}

TEST_F(ProfileTest, ListValuesStayBelow255Bytes) {
  profile(1, "a");
  const std::string longName(120, 'x');
  // An entry takes 1 + 120 + 1 = 122 bytes. Two with their comma make 245; a third would bring the
  // value to 368, so it starts ListOfFormats1.
  ASSERT_EQ(AddFormatToProfile(items_, ProfileSection(1), longName + "1", 1), kStatusOk);
  ASSERT_EQ(AddFormatToProfile(items_, ProfileSection(1), longName + "2", 1), kStatusOk);
  ASSERT_EQ(AddFormatToProfile(items_, ProfileSection(1), longName + "3", 2), kStatusOk);
  EXPECT_LT(items_.value("%Profile1", "ListOfFormats0").size(), 255u);
  EXPECT_EQ(items_.value("%Profile1", "ListOfFormats1"), "2" + longName + "3");
  EXPECT_EQ(ProfileFormatKind(items_, "%Profile1", longName + "3"), kFormatKindHidden);
  // Both kinds are listed, so neither "no such formats" bit is due; with true both bits come back
  // despite the lists.
  EXPECT_EQ(ProfileFormatListKinds(items_, "%Profile1", false), 0u);
  EXPECT_EQ(ProfileFormatListKinds(items_, "%Profile1", true),
            kOptionNoKindOneFormats | kOptionNoKindTwoFormats);
}

TEST_F(ProfileTest, FormatChecksFollowOptionsAndKinds) {
  profile(1, "a");
  EXPECT_EQ(AddFormatToProfile(items_, ProfileSection(1), "Secret", 2), kStatusOk);
  EXPECT_EQ(AddFormatToProfile(items_, ProfileSection(1), "ReadOnly", 1), kStatusOk);
  // 0x20000 keeps ReadProfileOptions from adding further bits, so the checks below see just the
  // options named here.
  put(1, "Options", Le32(0x20000 | kOptionChangeOrdinary | kOptionOpenBang));
  FmtFileRef rights(nullptr);
  // The kind lookups read the lists by name after loading, and without a format file this store is
  // where they find them.
  rights.setNamedItems(&items_);
  ASSERT_EQ(LoadProfileRights(rights, 1, items_, 10), kStatusOk);
  EXPECT_EQ(rights.formatKind("secret"), 2);
  EXPECT_EQ(rights.formatKind("ReadOnly"), 1);
  EXPECT_EQ(rights.formatKind("Other"), 0);
  EXPECT_TRUE(rights.mayNotOpen("Secret"));
  EXPECT_FALSE(rights.mayNotOpen("ReadOnly"));
  EXPECT_FALSE(rights.mayNotOpen("!Bang"));
  EXPECT_TRUE(rights.mayNotOpen(""));  // 0x8000 missing
  EXPECT_TRUE(rights.mayNotChange("ReadOnly"));
  EXPECT_FALSE(rights.mayNotChange("Other"));
  EXPECT_TRUE(rights.mayNotChange("!Bang"));  // 0x2000 missing
  EXPECT_TRUE(rights.mayNotChange(""));       // 0x800 missing
  EXPECT_EQ(rights.checkFormatWrite("Secret"), kStatusRefusedByRights);
  EXPECT_EQ(rights.checkFormatWrite("ReadOnly"), kStatusRefusedByRights);
  // 64 bytes is one more than a format name may have, so the answer is absent, not refused.
  EXPECT_EQ(rights.checkFormatWrite(std::string(64, 'n').c_str()), kStatusAbsent);
  EXPECT_EQ(rights.checkFormatWrite("Other"), kStatusAbsent);  // no format file: not found
}

TEST_F(ProfileTest, PasswordDigestsAreCheckedByTheirStoredLength) {
  uint8_t secret[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::string secretText(reinterpret_cast<char*>(secret), 8);
  // The answer a client sends for the challenge.
  uint8_t expected[8];
  std::memcpy(expected, secret, 8);
  uint8_t unused[8] = {};
  // Called for its effect on the first argument: it turns the copied digest into the answer for
  // challenge 77, which the rows then send.
  VerifyPasswordDigest(expected, unused, 77);
  struct Row {
    const char* name;
    std::string stored;
    bool open;
    int answerAt;  // -1: no answer admits
  };
  // An 8-byte item is compared with the first half of the answer. For a 16-byte item only the
  // second half counts, in the item and in the answer, so SixteenOpen is open although it begins
  // with a secret. The 10-byte item admits nobody.
  const Row rows[] = {{"EightOpen", NoPassword(), true, -1},
                      {"SixteenOpen", secretText + NoPassword(), true, -1},
                      {"EightSecret", secretText, false, 0},
                      {"SixteenSecret", NoPassword() + secretText, false, 8},
                      {"OddLength", NoPassword() + "xx", false, -1}};
  for (const Row& r : rows) {
    MemoryNamedItems items;
    EXPECT_EQ(items.writeNamedItem("%Profile4", "Password", r.stored), kStatusOk);
    EXPECT_EQ(ProfilePasswordMatches(items, 4, nullptr, 0), r.open) << r.name;
    uint8_t answer[16] = {};
    if (r.answerAt >= 0) std::memcpy(answer + r.answerAt, expected, 8);
    EXPECT_EQ(ProfilePasswordMatches(items, 4, answer, 77), r.answerAt >= 0) << r.name;
    // The answer is bound to its challenge: the one made for 77 fails for 78.
    EXPECT_FALSE(ProfilePasswordMatches(items, 4, answer, 78)) << r.name;
  }
}

}  // namespace
}  // namespace norvane
