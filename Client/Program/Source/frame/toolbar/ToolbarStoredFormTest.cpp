/*
 * Checks the stored form of a toolbar list from both sides: the exact bytes of one item, write and
 * read round trips, and input that is cut short or claims too much. Most tests write a small list,
 * read the bytes back at some level and look at the items. The level decides where replacement
 * keys start and how macros are registered, so tests about neither simply pass a fixed one.
 */
#include "Client/Program/Source/frame/toolbar/ToolbarStoredForm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/toolbar/ToolbarTestSupport.h"
#include "Client/Program/Source/ui/KeyboardMap.h"

namespace norvane {
namespace {

using toolbar_test::Describe;
using toolbar_test::Item;
using toolbar_test::List;

using Bytes = std::vector<std::uint8_t>;

class ToolbarStoredForm : public toolbar_test::TrackedPictures {
 protected:
  // One of every kind of item the form holds.
  ToolbarItemList Sample() {
    // Item takes the key, the command, the image and the text id, in that order.
    ToolbarItem text = Item(3, 813, 3);
    text.setText("Edit this", -1);
    ToolbarItem noText = Item(4, 802, 2);
    noText.clearText();  // text set, nothing to say
    ToolbarItem colour = Item(5, 751, ColourImage(0x123456));
    ToolbarItem picture = Item(6, 1701, kImagePicture);
    // The form copies a picture's block without looking inside, so nine bytes are enough here.
    const std::uint8_t dib[] = {40, 0, 0, 0, 1, 2, 3, 4, 5};
    picture.setPicture(GlobalFromBytes(dib, sizeof dib));
    ToolbarItem macro;
    macro.key = 2 * kLevelKeySpan;
    // The last argument matches what reading at level 2 passes for a macro.
    macro.setMacro(true, "Stamp", -1, true);
    ToolbarItem partial = Item(7, 104, 9);
    // The item still holds command 104 and image 9; with the two marks off, the writer has to
    // leave both out.
    partial.commandSet = false;
    partial.imageSet = false;
    return List(
        {Item(0, 1304, 1, 0), HiddenMarker(1), text, noText, colour, picture, macro, partial});
  }
};

TEST_F(ToolbarStoredForm, LaysOutAnItemAsDocumented) {
  ToolbarItem print = Item(5, 104, 0);
  print.textSet = false;
  print.imageSet = false;
  Bytes bytes;
  WriteStoredToolbarList(List({print}), &bytes);
  // Two bytes of count, four of key 5, one of flags (0x01 | 0x08 = 0x09) and two of command 104
  // make nine. The text and image that are not set take no room.
  EXPECT_EQ(bytes, (Bytes{1, 0, 5, 0, 0, 0, kStoredShown | kStoredCommandSet, 104, 0}));
}

TEST_F(ToolbarStoredForm, RoundTripsByteForByte) {
  Bytes first;
  // The keys in Sample have to differ, or reading would replace one and the bytes would no longer
  // match.
  WriteStoredToolbarList(Sample(), &first);
  ToolbarItemList read;
  ReadStoredToolbarList(first.data(), first.size(), 2, &read);
  ASSERT_EQ(read.count(), Sample().count());
  Bytes second;
  WriteStoredToolbarList(read, &second);
  EXPECT_EQ(second, first);
  // The indexes follow the order in Sample: 1 is the hidden marker, 2 the text, 3 the empty text,
  // 5 the picture, 6 the macro and 7 the partial item.
  EXPECT_FALSE(read[3].hasText()) << "an empty text comes back as none";
  EXPECT_TRUE(read[3].textSet);
  EXPECT_EQ(read[2].ownText(), "Edit this");
  EXPECT_NE(read[5].picture(), nullptr);
  bool databaseOnly = false;
  std::string name;
  EXPECT_TRUE(read[6].macroOf(&databaseOnly, &name));
  EXPECT_TRUE(databaseOnly);
  EXPECT_EQ(name, "Stamp");
  EXPECT_EQ(read[7].command(), 0) << "a command not set is not stored";
  EXPECT_FALSE(read[1].shown);
}

TEST_F(ToolbarStoredForm, WritesAStringIdTextAsTheStringItNames) {
  ToolbarItem open = Item(kLevelKeySpan, 1304, 1, 30400);
  Bytes bytes;
  WriteStoredToolbarList(List({open}), &bytes);
  ToolbarItemList read;
  ReadStoredToolbarList(bytes.data(), bytes.size(), 1, &read);
  ASSERT_EQ(read.count(), 1);
  // The string id is not stored, so the item comes back owning the text that was loaded when it
  // was written.
  EXPECT_TRUE(read[0].ownsText());
  EXPECT_EQ(read[0].ownText(), "Open");
}

TEST_F(ToolbarStoredForm, WritesAPictureItemWithoutItsPictureAsRed) {
  ToolbarItem lost = Item(2, 1701, kImagePicture);
  Bytes bytes;
  WriteStoredToolbarList(List({lost}), &bytes);
  ToolbarItemList read;
  ReadStoredToolbarList(bytes.data(), bytes.size(), 2, &read);
  ASSERT_EQ(read.count(), 1);
  EXPECT_EQ(read[0].image, kMissingPictureImage);
  EXPECT_EQ(read[0].picture(), nullptr);
  // A stray count or block after the image would have shifted the command field.
  EXPECT_EQ(read[0].command(), 1701) << "nothing of a picture was written";
}

TEST_F(ToolbarStoredForm, GivesARepeatedKeyTheSmallestFreeKeyOfTheLevel) {
  const std::int32_t base = 2 * kLevelKeySpan;
  Bytes bytes;
  // Index 2 repeats key 1, finds base taken by index 1 and gets base + 1. Index 3 repeats base and
  // gets the next one, base + 2.
  WriteStoredToolbarList(List({Item(1, 10), Item(base, 11), Item(1, 12), Item(base, 13)}), &bytes);
  ToolbarItemList read;
  ReadStoredToolbarList(bytes.data(), bytes.size(), 2, &read);
  ASSERT_EQ(read.count(), 4);
  EXPECT_EQ(read[0].key, 1);
  EXPECT_EQ(read[1].key, base);
  EXPECT_EQ(read[2].key, base + 1);
  EXPECT_EQ(read[3].key, base + 2);
}

TEST_F(ToolbarStoredForm, StopsAtAnItemCutOffAndKeepsTheItemsBefore) {
  Bytes whole;
  WriteStoredToolbarList(Sample(), &whole);
  // What the whole form reads as (a marker's image, for one, is not kept).
  ToolbarItemList sample;
  ReadStoredToolbarList(whole.data(), whole.size(), 2, &sample);
  int lastCount = 0;
  // Trying every length puts the cut at each byte of each field. Lengths 0 and 1 cut the item
  // count itself and read no items.
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    // A separate copy ends exactly at the cut, so a read past it leaves the vector instead of
    // finding the rest of the whole form.
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    ToolbarItemList read;
    ReadStoredToolbarList(cut.data(), cut.size(), 2, &read);
    ASSERT_LE(read.count(), sample.count());
    ASSERT_GE(read.count(), lastCount) << "a longer prefix never reads fewer items";
    lastCount = read.count();
    for (int i = 0; i < read.count(); ++i) {
      EXPECT_EQ(Describe(read[i]), Describe(sample[i])) << "cut at " << length;
    }
  }
  EXPECT_EQ(lastCount, sample.count());
}

TEST_F(ToolbarStoredForm, ACountBeyondTheDataEndsTheParse) {
  const Bytes good = {1, 0, 0, 0, 0, 0, kStoredShown | kStoredCommandSet, 104, 0};
  struct Case {
    const char* name;
    Bytes item;
  };
  // Each item claims more than it has: the text 65535 bytes with two present, the picture
  // 0x7FFFFFFF with two, the macro name nine with one.
  const Case cases[] = {
      {"text", {1, 0, 0, 0, kStoredShown | kStoredTextSet, 0xFF, 0xFF, 'a', 'b'}},
      {"picture",
       {1, 0, 0, 0, kStoredShown | kStoredImageSet, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F,
        1, 2}},
      {"macro", {1, 0, 0, 0, kStoredCommandSet | kStoredMacro, 0, 9, 0, 'M'}},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    // Raises the low byte of the item count, so that the parse goes on from the good item to the
    // broken one.
    bytes[0] = 2;
    bytes.insert(bytes.end(), c.item.begin(), c.item.end());
    ToolbarItemList read;
    ReadStoredToolbarList(bytes.data(), bytes.size(), 2, &read);
    ASSERT_EQ(read.count(), 1) << c.name;
    EXPECT_EQ(read[0].command(), 104) << c.name;
  }
}

TEST_F(ToolbarStoredForm, MarksMacrosDefinedOutsideADatabaseExceptAtLevelsThreeAndFour) {
  ToolbarItem macro;
  macro.key = 7;
  macro.setMacro(false, "Level macro", -1, false);
  Bytes bytes;
  WriteStoredToolbarList(List({macro}), &bytes);
  // The same bytes serve all four levels, because the form stores the "database macros only" flag
  // and the name but not where the macro was defined.
  for (int level : {1, 2, 3, 4}) {
    ToolbarItemList read;
    ReadStoredToolbarList(bytes.data(), bytes.size(), level, &read);
    ASSERT_EQ(read.count(), 1);
    const int outside = level == 3 || level == 4 ? 0 : 1;
    // The table gives the same entry for the same name and flags.
    const int same = RegisterShortcutMacro(false, "Level macro", outside);
    EXPECT_EQ(same, read[0].command()) << "level " << level;
    ReleaseShortcutMacro(static_cast<std::uint16_t>(same));
  }
}

TEST_F(ToolbarStoredForm, AShortListIsEmpty) {
  const std::uint8_t one[] = {5};
  // Starts with an item, so the test also shows that the old content goes when the input is too
  // short.
  ToolbarItemList read = List({Item(0, 1)});
  ReadStoredToolbarList(one, sizeof one, 1, &read);
  EXPECT_EQ(read.count(), 0);
  ReadStoredToolbarList(nullptr, 0, 1, &read);
  EXPECT_EQ(read.count(), 0);
}

}  // namespace
}  // namespace norvane
