/*
 * Tests how a customised toolbar list is reduced to its differences from a parent list and rebuilt
 * from them, and how a single item compares itself and holds a macro command. diff() fills an own
 * list with what one level changed, and merge() applies that own list to the parent again. Some
 * cases run both in turn, while others build the own list by hand to pin down one merge rule. Item
 * keys link the two steps: small keys come from the parent, and keys from kWorkspaceKey on belong
 * to items made at the workspace level.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/toolbar/ToolbarItem.h"
#include "Client/Program/Source/frame/toolbar/ToolbarTestSupport.h"
#include "Client/Program/Source/ui/KeyboardMap.h"

namespace norvane {
namespace {

using toolbar_test::Item;
using toolbar_test::List;
using toolbar_test::Shown;

constexpr std::int32_t kWorkspaceLevel = 2;
// A level numbers its new items from level * kLevelKeySpan, so they cannot collide with the
// parent's keys 0 to 5 and merge() can tell a new item from an inherited one.
constexpr std::int32_t kWorkspaceKey = kWorkspaceLevel * kLevelKeySpan;

// A parent of six items: three commands, a separator, two commands.
ToolbarItemList Parent() {
  // Keys equal positions here, so an expected key also tells where the item stood. The arguments
  // are key, command, image and text id, and each call builds a separate list that a test may edit
  // freely.
  return List({Item(0, 1304, 1, 30400), Item(1, 104, 0, 30401), Item(2, 108, 17, 30402),
               Item(3, kItemSeparator), Item(4, 813, 3, 30403), Item(5, 802, 2, 30404)});
}

struct EditCase {
  const char* name;
  // Changes the list in place. It starts as a copy of Parent(), so the indexes used in the edits
  // are also the keys until the first insertion, removal or move.
  std::function<void(std::vector<ToolbarItem>*)> edit;
};

class MergeOfDiff : public ::testing::TestWithParam<EditCase> {};

// Checks the round trip: whatever the edit, merging the stored differences onto the unchanged
// parent must give the edited list. The comparison goes through Shown() because a removed item can
// survive in the merged list as a hidden marker, which the edited list does not have.
TEST_P(MergeOfDiff, GivesTheEditedListBack) {
  const ToolbarItemList parent = Parent();
  ToolbarItemList edited = Parent();
  GetParam().edit(&edited.items());
  ToolbarItemList own;
  own.diff(edited, parent);
  ToolbarItemList merged;
  merged.merge(parent, own, kWorkspaceLevel);
  EXPECT_EQ(Shown(merged), Shown(edited));
}

INSTANTIATE_TEST_SUITE_P(Edits, MergeOfDiff,
                         ::testing::Values(EditCase{"Unchanged", [](std::vector<ToolbarItem>*) {}},
                                           EditCase{"HideOne",
                                                    [](std::vector<ToolbarItem>* e) {
                                                      (*e)[2].shown = false;
                                                    }},
                                           EditCase{"RemoveFirst",
                                                    [](std::vector<ToolbarItem>* e) {
                                                      // Key 0 has no predecessor, and merge() puts an
                                                      // unnamed item of that kind at the front. The own
                                                      // list therefore has to name it with a hidden
                                                      // marker, or it would come back.
                                                      e->erase(e->begin());
                                                    }},
                                           EditCase{
                                               "RemoveLast",
                                               [](std::vector<ToolbarItem>* e) { e->pop_back(); }},
                                           EditCase{"MoveLastToFront",
                                                    [](std::vector<ToolbarItem>* e) {
                                                      // The item is copied before pop_back(), which would
                                                      // leave a reference to it dangling. The edited order
                                                      // is 5, 0, 1, 2, 3, 4.
                                                      ToolbarItem last = e->back();
                                                      e->pop_back();
                                                      e->insert(e->begin(), last);
                                                    }},
                                           EditCase{"SwapMiddle",
                                                    [](std::vector<ToolbarItem>* e) {
                                                      // Gives the order 0, 4, 2, 3, 1, 5, so items between
                                                      // the two swapped ones must keep their places
                                                      // although they did not change themselves.
                                                      std::swap((*e)[1], (*e)[4]);
                                                    }},
                                           EditCase{"AddInTheMiddle",
                                                    [](std::vector<ToolbarItem>* e) {
                                                      // The new key has an offset of 7 although no other
                                                      // workspace item exists, so the offset within the
                                                      // level has no bearing on the position, which is
                                                      // between keys 1 and 2.
                                                      e->insert(
                                                          e->begin() + 2,
                                                          Item(kWorkspaceKey + 7, 751, 4, 30405));
                                                    }},
                                           EditCase{"AddAtTheEnd",
                                                    [](std::vector<ToolbarItem>* e) {
                                                      // Uses the first key of the level, offset 0, and an
                                                      // item that is a line break instead of a command.
                                                      e->push_back(
                                                          Item(kWorkspaceKey, kItemNewLine));
                                                    }},
                                           EditCase{"ChangeTextImageAndCommand",
                                                    [](std::vector<ToolbarItem>* e) {
                                                      (*e)[1].setText("Print now", -1);
                                                      (*e)[4].image = ColourImage(0x00FF00);
                                                      (*e)[5].setCommand(851);
                                                    }},
                                           EditCase{"EverythingAtOnce",
                                                    [](std::vector<ToolbarItem>* e) {
                                                      // Removing the separator leaves keys 0, 1, 2, 4, 5.
                                                      // The index 3 in the swap below therefore means key
                                                      // 4, and the order becomes 4, 1, 2, 0, 5.
                                                      e->erase(e->begin() + 3);
                                                      std::swap((*e)[0], (*e)[3]);
                                                      (*e)[2].setText("Preview", -1);
                                                      // The final order is 4, the new item, 1, 2, 0, 5,
                                                      // with key 2 carrying the changed text.
                                                      e->insert(
                                                          e->begin() + 1,
                                                          Item(kWorkspaceKey + 1, 1701, 10, 30406));
                                                    }}),
                         [](const ::testing::TestParamInfo<EditCase>& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// Removing one item and changing the last should cost two stored items, not a copy of the whole
// list. The marker says that key 1 is gone; the unchanged items in between are left for merge() to
// take from the parent.
TEST(ToolbarItemListDiff, StoresOnlyMarkersAndTheItemsFromTheFirstChangeOn) {
  const ToolbarItemList parent = Parent();
  ToolbarItemList edited = Parent();
  edited.items().erase(edited.items().begin() + 1);  // remove Print
  (*edited.items().rbegin()).setText("Add", -1);     // change the last
  ToolbarItemList own;
  own.diff(edited, parent);
  ASSERT_EQ(own.count(), 2);
  // A marker carries nothing but its key and the hidden state. With all three set flags clear,
  // merge() has no command, text or image to apply from it.
  const ToolbarItem& marker = own[0];
  EXPECT_EQ(marker.key, 1);
  EXPECT_EQ(marker.command(), 0);
  EXPECT_FALSE(marker.shown);
  EXPECT_EQ(static_cast<std::uint32_t>(marker.image), 0x80000080u);
  EXPECT_FALSE(marker.hasText());
  EXPECT_FALSE(marker.commandSet || marker.textSet || marker.imageSet);
  // Open, Preview, the separator and Edit record still open the list as
  // the parent's do, so only the changed item follows.
  const ToolbarItem& changed = own[1];
  EXPECT_EQ(changed.key, 5);
  EXPECT_TRUE(changed.textSet);
  EXPECT_FALSE(changed.commandSet) << "same command as the parent's";
  EXPECT_FALSE(changed.imageSet) << "same image as the parent's";
}

// Items 0 and 1 still open the list as in the parent and are not stored. From key 2, the first
// change, everything follows, including key 3, which did not change and is stored with no flags,
// just to hold its place.
TEST(ToolbarItemListDiff, SetsOnlyTheFlagsOfWhatDiffersFromTheParent) {
  const ToolbarItemList parent = Parent();
  ToolbarItemList edited = Parent();
  edited[4].setCommand(851);
  edited[5].setText("Add", -1);
  edited[2].image = ColourImage(0x0000FF);
  ToolbarItemList own;
  own.diff(edited, parent);
  ASSERT_EQ(own.count(), 4) << "from Print Preview on";
  struct Flags {
    std::int32_t key;
    bool command, text, image;
  };
  const Flags expected[] = {{2, false, false, true},
                            {3, false, false, false},
                            {4, true, false, false},
                            {5, false, true, false}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(own[i].key, expected[i].key);
    EXPECT_EQ(own[i].commandSet, expected[i].command) << "key " << expected[i].key;
    EXPECT_EQ(own[i].textSet, expected[i].text) << "key " << expected[i].key;
    EXPECT_EQ(own[i].imageSet, expected[i].image) << "key " << expected[i].key;
  }
}

// A removed item needs a marker only if the parent still has it. The parent never had the
// workspace item, so leaving it out of the edited list is enough and the own list becomes empty.
TEST(ToolbarItemListDiff, AnItemMadeAtThisLevelVanishesWhenRemoved) {
  const ToolbarItemList parent = Parent();
  ToolbarItemList before = Parent();
  before.items().push_back(Item(kWorkspaceKey, 751, 4, 30405));
  ToolbarItemList own;
  own.diff(before, parent);
  // The six parent items open the list unchanged, so the addition is all that is stored.
  ASSERT_EQ(own.count(), 1);
  ToolbarItemList merged;
  merged.merge(parent, own, kWorkspaceLevel);
  // Edited again without it: nothing is left to store.
  ToolbarItemList edited;
  // The second edit starts from the merged list, as a user's would, but is compared with the
  // parent again and not with the earlier own list.
  edited.copyFrom(merged);
  edited.items().pop_back();
  own.diff(edited, parent);
  EXPECT_EQ(own.count(), 0);
}

TEST(ToolbarItemListMerge, UnnamedParentItemsFollowTheirNearestNamedPredecessor) {
  const ToolbarItemList parent =
      List({Item(0, 10), Item(1, 11), Item(2, 12), Item(3, 13), Item(4, 14)});
  // The own list names 3 then 1: 0 has no named predecessor and goes to
  // the front, 2 follows 1, 4 follows 3.
  ToolbarItem three = Item(3, 13);
  ToolbarItem one = Item(1, 11);
  // With the flags cleared the own items only give an order; their command, text and image come
  // from the parent.
  three.commandSet = three.textSet = three.imageSet = false;
  one.commandSet = one.textSet = one.imageSet = false;
  ToolbarItemList merged;
  merged.merge(parent, List({three, one}), kWorkspaceLevel);
  std::vector<std::int32_t> keys;
  for (const ToolbarItem& item : merged.items()) keys.push_back(item.key);
  EXPECT_EQ(keys, (std::vector<std::int32_t>{0, 3, 4, 1, 2}));
}

// The own item holds a command and an image that differ from the parent's, but their flags are
// off. The parent's 104 and image 0 must win over 851 and 9, while the text, whose flag setText()
// left on, is taken.
TEST(ToolbarItemListMerge, AppliesOnlyWhatTheOwnItemSets) {
  const ToolbarItemList parent = List({Item(0, 104, 0, 30401)});
  ToolbarItem change = Item(0, 851, 9);
  change.setText("Mine", -1);
  change.commandSet = false;
  change.imageSet = false;
  ToolbarItemList merged;
  merged.merge(parent, List({change}), kWorkspaceLevel);
  ASSERT_EQ(merged.count(), 1);
  EXPECT_EQ(merged[0].command(), 104);
  EXPECT_EQ(merged[0].image, 0);
  EXPECT_EQ(merged[0].ownText(), "Mine");
}

// Key 7 is below the workspace range, so it can only refer to a parent item, and without one it is
// dropped. The workspace key needs no counterpart and stays. Key 1 is hidden in the parent and not
// named by the own list, so it is dropped too.
TEST(ToolbarItemListMerge, DropsOwnItemsWhoseKeyLeftTheParentAndHiddenUnnamedOnes) {
  ToolbarItem hidden = Item(1, 11);
  hidden.shown = false;
  const ToolbarItemList parent = List({Item(0, 10), hidden});
  ToolbarItem gone = Item(7, 99);  // inherited key the parent no longer has
  ToolbarItemList merged;
  merged.merge(parent, List({gone, Item(kWorkspaceKey, 50)}), kWorkspaceLevel);
  std::vector<std::int32_t> keys;
  for (const ToolbarItem& item : merged.items()) keys.push_back(item.key);
  EXPECT_EQ(keys, (std::vector<std::int32_t>{0, kWorkspaceKey}));
}

// The own line break comes after the inherited one in the merged order, so it is the one turned
// into a separator. It keeps its place instead of vanishing.
TEST(ToolbarItemListMerge, KeepsOnlyTheFirstNewLine) {
  const ToolbarItemList parent = List({Item(0, 10), Item(1, kItemNewLine), Item(2, 12)});
  ToolbarItemList merged;
  merged.merge(parent, List({Item(kWorkspaceKey, kItemNewLine)}), kWorkspaceLevel);
  std::vector<std::uint16_t> commands;
  for (const ToolbarItem& item : merged.items()) commands.push_back(item.command());
  EXPECT_EQ(commands, (std::vector<std::uint16_t>{10, kItemNewLine, 12, kItemSeparator}));
}

// Follows the uses of one macro command through copying, replacing and destruction. The macro
// stays registered as long as an item holds its command and is gone after the last use.
TEST(ToolbarItem, HoldsOneUseOfItsMacroCommandPerCopy) {
  ToolbarItem first;
  first.setMacro(false, "Weekly report", -1, true);
  const std::uint16_t macro = first.command();
  ASSERT_TRUE(IsMacroCommand(macro));
  // Starts as true so that the false expected below proves that macroOf() wrote it.
  bool databaseOnly = true;
  std::string name;
  ASSERT_TRUE(first.macroOf(&databaseOnly, &name));
  EXPECT_EQ(name, "Weekly report");
  EXPECT_FALSE(databaseOnly);
  {
    ToolbarItem copy = first;
    first.setCommand(104);  // adds nothing, releases the first item's use
    EXPECT_TRUE(GetShortcutMacro(macro, &databaseOnly, &name)) << "the copy still holds it";
    ToolbarItem other;
    other.setCommand(macro);  // a second use
    // Leaves other as the sole holder; its destructor at the end of the block releases the last
    // use.
    copy.setCommand(0);
    EXPECT_TRUE(GetShortcutMacro(macro, &databaseOnly, &name));
  }
  EXPECT_FALSE(GetShortcutMacro(macro, &databaseOnly, &name)) << "the last use went";
  EXPECT_FALSE(first.macroOf(&databaseOnly, &name));
  // The name still held the macro's name from the calls above, so a failed lookup must clear it.
  EXPECT_TRUE(name.empty());
}

class ToolbarItemPictures : public toolbar_test::TrackedPictures {};

TEST_F(ToolbarItemPictures, EqualsComparesCanonicalCommandsTextsAndPictureBlocks) {
  ToolbarItem open = Item(0, 1304, 1, 30400);
  ToolbarItem sameOpen = Item(0, 1302, 1, 30400);
  EXPECT_TRUE(open.equals(sameOpen)) << "1302 and 1304 are the same command";
  ToolbarItem owned = Item(0, 1304, 1);
  owned.setText("Open", -1);
  EXPECT_FALSE(open.equals(owned)) << "a string id is not its text";
  ToolbarItem a = Item(0, 1304, kImagePicture), b = Item(0, 1304, kImagePicture);
  a.setPicture(GlobalFromBytes("x", 1));
  b.setPicture(GlobalFromBytes("x", 1));
  EXPECT_FALSE(a.equals(b)) << "pictures compare by block";
  // Assignment makes both items refer to the same block, which is what equals() looks at, so equal
  // bytes in two blocks differ but a copied item matches.
  b = a;
  EXPECT_TRUE(a.equals(b));
  a.setPicture(nullptr);
  b.setPicture(nullptr);
}

}  // namespace
}  // namespace norvane
