/*
 * Checks the profile model that the Manage User Profiles dialog edits, without a window or a
 * server. The level tests cover how the rights word and the listed levels combine, and the run
 * tests cover numbering, reviving and copying of entries. The record tests build seven byte parts
 * by hand, pass them to FillEntryFromParts and ReadBackMatches, and then damage or change one
 * thing at a time. State bits are checked beside the data, since they decide what a later save
 * sends.
 */
#include "Client/Program/Source/frame/profiles/ProfileEntry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/services/secrets/PasswordKeys.h"

namespace norvane::profiles {
namespace {

TEST(ProfileLevels, DefaultLevelsFollowTheRights) {
  struct Case {
    const char* row;
    std::uint32_t rights;
    const char* name;
    int level;
  };
  // The native row with 0x800 alone shows that the edit right gives level 0 without the view bit
  // 0x8000. The two "!" bits behave differently: 0x2000 without 0x4000 gives nothing, so the level
  // is 2 and not 0.
  const Case cases[] = {
      {"native editable", 0x800, "((native))", 0},
      {"native viewable", 0x8000, "((native))", 1},
      {"native without either", 0, "((native))", 2},
      {"any '(' name is native", 0x8000, "(other)", 1},
      {"bang with both", 0x6000, "!secret", 0},
      {"bang usable only", 0x4000, "!secret", 1},
      {"bang editable but not usable", 0x2000, "!secret", 2},
      {"other with alternatives", 0x1000, "Letters", 0},
      {"other without", 0, "Letters", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultFormatLevel(c.rights, c.name), c.level) << c.row;
  }
}

TEST(ProfileLevels, EffectiveLevelIsTheLargerOfDefaultAndListedWithoutRegardToCase) {
  ProfileEntry entry;
  entry.number = 3;
  entry.rights = 0x1000;
  // The code is the digit character and not the number: '2' stands for level 2, '1' for level 1.
  entry.formatLevels = {{'2', "Letters"}, {'1', "!hidden"}};
  EXPECT_EQ(EffectiveFormatLevel(entry, "LETTERS"), 2);
  EXPECT_EQ(EffectiveFormatLevel(entry, "Labels"), 0);
  // The default (2, no "!" rights) outweighs the listed 1.
  EXPECT_EQ(EffectiveFormatLevel(entry, "!hidden"), 2);
  // Without 0x1000 the default of an ordinary format rises from 0 to 1, so the unlisted "Labels"
  // changes level although the list was not touched.
  entry.rights = 0;
  EXPECT_EQ(EffectiveFormatLevel(entry, "Labels"), 1);
}

TEST(ProfileLevels, TheNativeLevelLivesInTheRightsAndOthersInTheList) {
  ProfileEntry entry;
  entry.number = 2;
  entry.rights = 0x1;
  // Bit 0x1 has nothing to do with the native format and must survive the three calls: 0x1 with
  // 0x8800 is 0x8801, dropping 0x800 leaves 0x8001, and dropping 0x8000 leaves 0x1.
  SetFormatLevel(entry, "((native))", 0);
  EXPECT_EQ(entry.rights, 0x8801u);
  SetFormatLevel(entry, "((native))", 1);
  EXPECT_EQ(entry.rights, 0x8001u);
  SetFormatLevel(entry, "((native))", 2);
  EXPECT_EQ(entry.rights, 0x1u);
  EXPECT_TRUE(entry.formatLevels.empty());
  EXPECT_TRUE(entry.has(kEntryModified));

  SetFormatLevel(entry, "Letters", 1);
  // The second name differs from the first only in case, so it overwrites the level of the
  // existing entry and keeps that entry's spelling.
  SetFormatLevel(entry, "letters", 2);
  ASSERT_EQ(entry.formatLevels.size(), 1u);
  EXPECT_EQ(entry.formatLevels[0].code, '2');
  EXPECT_EQ(entry.formatLevels[0].name, "Letters");
}

TEST(ProfileLevels, ClicksCycleFromTheDefaultAndTheMasterStaysAtViewAndEdit) {
  ProfileEntry user;
  user.number = 1;
  user.rights = 0;  // no "!" formats, no alternative formats
  // Without "Use "!" formats" a "!" format can only be invisible.
  for (int value : {0, 1, 2, 3, 4}) EXPECT_EQ(FormatLevelForValue(user, "!x", value), 2) << value;
  // An ordinary format cannot drop below view only.
  EXPECT_EQ(FormatLevelForValue(user, "Letters", 3), 1);
  // Value 2 is already above the default of 1 and is kept. Value 3 above wraps to 0, which is
  // below the default, and is raised to 1.
  EXPECT_EQ(FormatLevelForValue(user, "Letters", 2), 2);
  user.rights = 0x1000;
  EXPECT_EQ(FormatLevelForValue(user, "Letters", 3), 0);

  ProfileEntry master;
  master.number = 0;
  master.rights = 0;
  EXPECT_EQ(FormatLevelForValue(master, "!x", 2), 0);
  // The master's value 2 is stored as 0, which is what field 4 had already, so the entry must not
  // become modified.
  SetFieldLevel(master, 4, 2);
  EXPECT_EQ(FieldLevel(master, 4), 0);
  EXPECT_FALSE(master.has(kEntryModified));
}

TEST(ProfileLevels, FieldLevelsGrowAsNeededAndTakeTheValueModuloThree) {
  ProfileEntry entry;
  entry.number = 5;
  EXPECT_EQ(FieldLevel(entry, 7), 0);
  // 4 modulo 3 is 1. The list was empty, so it grows to four items and fields 0 to 2 are filled
  // with level 0.
  SetFieldLevel(entry, 3, 4);
  EXPECT_EQ(entry.fieldLevels, (std::vector<std::uint8_t>{0, 0, 0, 1}));
  SetFieldLevel(entry, 3, 3);
  EXPECT_EQ(FieldLevel(entry, 3), 0);
  EXPECT_TRUE(entry.has(kEntryModified));
}

TEST(ProfileEntry, SettingARightMarksTheEntryOnlyWhenItChanges) {
  ProfileEntry entry;
  entry.rights = 0x4;
  // The bit is set already, so this call changes nothing and must not cause a save.
  entry.setRight(0x4, true);
  EXPECT_FALSE(entry.has(kEntryModified));
  entry.setRight(0x4, false);
  EXPECT_EQ(entry.rights, 0u);
  EXPECT_TRUE(entry.has(kEntryModified));
}

TEST(ProfileRun, NewProfilesTakeTheSmallestUnusedNumberAndReviveDeletedNames) {
  ProfileRun run;
  run.add(0, "Master Profile");
  // A deleted entry stays in the run and keeps its number. With 0, 2 and 3 taken, the next new
  // profile gets 1.
  run.add(2, "Guest")->state |= kEntryDeleted;
  run.add(3, "Editor");

  ProfileEntry* made = nullptr;
  EXPECT_EQ(AddNewProfile(run, "  Clerk ", "", nullptr, &made), NewProfileOutcome::kMade);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->number, 1);
  EXPECT_EQ(made->name, "Clerk");
  // Even without a password the new entry is marked to send a key, the default one, while the
  // protected bit stays clear.
  EXPECT_TRUE(made->has(kEntryNew | kEntryLoaded | kEntrySendKey | kEntryModified));
  EXPECT_FALSE(made->has(kEntryProtected));
  EXPECT_TRUE(IsDefaultPasswordKey(made->key));

  ProfileEntry* revived = nullptr;
  // "GUEST" finds the deleted "Guest", so the old entry comes back under its number 2 instead of a
  // second one being made.
  EXPECT_EQ(AddNewProfile(run, "GUEST", "guestpass", nullptr, &revived),
            NewProfileOutcome::kRevived);
  ASSERT_NE(revived, nullptr);
  EXPECT_EQ(revived->number, 2);
  EXPECT_FALSE(revived->has(kEntryDeleted));
  EXPECT_TRUE(revived->has(kEntryProtected | kEntryPasswordTyped));
  std::uint8_t key[16];
  PasswordKeyFromText(key, "guestpass");
  EXPECT_EQ(std::memcmp(revived->key, key, 16), 0);

  ProfileEntry* none = nullptr;
  // "editor" matches the live "Editor", and a name of blanks is empty once trimmed. Both refusals
  // must leave the out pointer null.
  EXPECT_EQ(AddNewProfile(run, "editor", "", nullptr, &none), NewProfileOutcome::kNameTaken);
  EXPECT_EQ(AddNewProfile(run, "   ", "", nullptr, &none), NewProfileOutcome::kNameMissing);
  EXPECT_EQ(none, nullptr);
  // Numbers 0 to 3 are now in use, as neither refused name added an entry.
  EXPECT_EQ(run.unusedNumber(), 4);
}

TEST(ProfileRun, CopyFromTheCurrentProfileTakesItsRightsAndLevels) {
  ProfileRun run;
  ProfileEntry* source = run.add(1, "Editor");
  source->rights = 0x1234;
  source->fieldLevels = {2, 1};
  source->formatLevels = {{'2', "Letters"}};
  ProfileEntry* made = nullptr;
  ASSERT_EQ(AddNewProfile(run, "Copy", "", source, &made), NewProfileOutcome::kMade);
  EXPECT_EQ(made->rights, 0x1234u);
  EXPECT_EQ(made->fieldLevels, source->fieldLevels);
  ASSERT_EQ(made->formatLevels.size(), 1u);
  EXPECT_EQ(made->formatLevels[0].name, "Letters");
}

TEST(NewProfile, PasswordsOfSevenCharactersAreRefusedAndOfEightAccepted) {
  struct Case {
    std::size_t name, password;
    bool first, accepted;
  };
  // A first profile without a password is refused, while a later one may go without. An empty name
  // is refused even with a password of valid length.
  const Case cases[] = {{6, 7, false, false}, {6, 8, false, true}, {6, 0, false, true},
                        {14, 0, true, false}, {14, 8, true, true}, {0, 8, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(NewProfileAcceptable(c.name, c.password, c.first), c.accepted)
        << c.name << " " << c.password << " " << c.first;
  }
}

TEST(ProfileSave, AnEntryThatLostItsPasswordIsSavedWithTheDefaultKey) {
  ProfileEntry entry;
  entry.number = 4;
  entry.name = "Guest";
  PasswordKeyFromText(entry.key, "old password");
  // Had a password but is not protected: this pair of bits is how SaveDataOf recognises a removed
  // password.
  entry.state = kEntryLoaded | kEntryHadPassword | kEntryModified;  // protection removed
  std::vector<std::uint8_t> formats;
  std::vector<std::uint8_t> fields;
  // SaveDataOf changes the entry as well as reading it: it replaces the old key and sets
  // kEntrySendKey, which is why both are checked afterwards.
  const ProfileSaveData save = SaveDataOf(entry, &formats, &fields);
  EXPECT_TRUE(entry.has(kEntrySendKey));
  ASSERT_NE(save.key, nullptr);
  EXPECT_TRUE(IsDefaultPasswordKey(save.key));

  ProfileEntry kept;
  kept.number = 5;
  // Still protected and no new key to send, so the save carries a null key pointer.
  kept.state = kEntryLoaded | kEntryHadPassword | kEntryProtected | kEntryModified;
  EXPECT_EQ(SaveDataOf(kept, &formats, &fields).key, nullptr);
}

// S_PROFILE_GET's seven parts as the request hands them on.
struct Parts {
  std::vector<std::vector<std::uint8_t>> bytes;
  ProfilePartsSink::Part parts[7];
  // The parts point into the buffers held in bytes, so a copy of this struct would still point at
  // the source's buffers. With fewer than seven items the remaining parts stay as
  // default-constructed, which the tests use for missing parts.
  explicit Parts(std::vector<std::vector<std::uint8_t>> items) : bytes(std::move(items)) {
    for (std::size_t i = 0; i < bytes.size() && i < 7; ++i) {
      parts[i] = {bytes[i].data(), bytes[i].size()};
    }
  }
};

// The terminating zero counts towards the part's length, so an empty text is a part of one byte
// and not a missing one.
std::vector<std::uint8_t> Text(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// The order is fixed: name, field levels, format list, main format, short name, long name and one
// more text, empty here. The tests replace parts by index, so 2 is the format list and 5 the long
// name.
Parts GoodParts() {
  return Parts({Text("Guest"),
                {0, 2, 1},
                wire::BuildFormatList({{'2', "Letters"}, {'0', "x"}}),
                Text("Letters"),
                Text("G"),
                Text("A guest"),
                Text("")});
}

TEST(ProfileRecord, AFullRecordFillsTheEntry) {
  ProfileEntry entry;
  entry.number = 4;
  Parts parts = GoodParts();
  ASSERT_EQ(FillEntryFromParts(entry, parts.parts, 0x11000, true), kStatusOk);
  EXPECT_TRUE(entry.has(kEntryLoaded | kEntryHadPassword | kEntryProtected));
  EXPECT_EQ(entry.fieldLevels, (std::vector<std::uint8_t>{0, 2, 1}));
  ASSERT_EQ(entry.formatLevels.size(), 1u);  // code '0' is no entry
  EXPECT_EQ(entry.formatLevels[0].name, "Letters");
  EXPECT_EQ(entry.mainFormat, "Letters");
  EXPECT_EQ(entry.longName, "A guest");
  EXPECT_EQ(entry.rights, 0x11000u);
}

TEST(ProfileRecord, ARecordWhoseListsRunPastTheirPartsIsRefusedAndLeavesTheEntryUnloaded) {
  // Neither list has a terminating zero, so reading the name would run past the end of the part.
  // 0x32 is the character '2' again.
  const std::vector<std::vector<std::uint8_t>> unended = {{'2', 'L', 'e', 't'}, {0x32, 'x'}};
  for (const std::vector<std::uint8_t>& list : unended) {
    Parts parts = GoodParts();
    parts.bytes[2] = list;
    // The part is set again because the assignment may have moved the buffer and has changed its
    // length.
    parts.parts[2] = {parts.bytes[2].data(), parts.bytes[2].size()};
    ProfileEntry entry;
    EXPECT_EQ(FillEntryFromParts(entry, parts.parts, 0, false), kStatusDamagedFormat);
    EXPECT_FALSE(entry.has(kEntryLoaded));
    // The rights still have their initial value, so a refused record did not fill the entry in
    // part.
    EXPECT_EQ(entry.rights, 0xFFFFFFFFu);
  }
  Parts textUnended = GoodParts();
  textUnended.bytes[5] = {'A'};
  textUnended.parts[5] = {textUnended.bytes[5].data(), 1};
  ProfileEntry entry;
  EXPECT_EQ(FillEntryFromParts(entry, textUnended.parts, 0, false), kStatusDamagedFormat);
  // Two items only, so the parts from index 2 on are missing.
  Parts missing({Text("Guest"), {0}});
  EXPECT_EQ(FillEntryFromParts(entry, missing.parts, 0, false), kStatusDamagedFormat);
  EXPECT_FALSE(entry.has(kEntryLoaded));
}

TEST(ProfileRecord, TheReadBackMustShowWhatWasSaved) {
  ProfileEntry saved;
  saved.number = 4;
  saved.name = "Guest";
  saved.rights = 0x11000;
  saved.fieldLevels = {0, 2, 1, 0};  // a trailing 0 is the same as none
  // Differs in case from the "Letters" read back and must still match. The part's "x" with code
  // '0' has no counterpart here and must not count as a difference.
  saved.formatLevels = {{'2', "letters"}};
  saved.mainFormat = "Letters";
  saved.shortName = "G";
  saved.longName = "A guest";
  Parts parts = GoodParts();
  const std::uint32_t shownRights = NormaliseProfileRights(0x11000);
  // The entry sent no key, so being shown as protected is no mismatch. After kEntrySendKey is set
  // below, the same value is one.
  EXPECT_TRUE(ReadBackMatches(saved, false, parts.parts, shownRights, false, true));
  EXPECT_FALSE(ReadBackMatches(saved, true, parts.parts, shownRights, false, true))
      << "the default was not kept";
  EXPECT_FALSE(ReadBackMatches(saved, false, parts.parts, shownRights | 0x1, false, true))
      << "the rights differ";
  saved.longName = "Another";
  EXPECT_FALSE(ReadBackMatches(saved, false, parts.parts, shownRights, false, true));
  saved.longName = "A guest";
  saved.state |= kEntrySendKey;  // the default key went out: no longer protected
  EXPECT_FALSE(ReadBackMatches(saved, false, parts.parts, shownRights, false, true));
  EXPECT_TRUE(ReadBackMatches(saved, false, parts.parts, shownRights, false, false));
}

}  // namespace
}  // namespace norvane::profiles
