/*
 * Tests the toolbar sets from the built-in tables up to the registry. The chain tests stack sets
 * on a built-in one and watch list addresses, generations and the resolved state to see what is
 * shared and what is rebuilt. The registry tests save lists under a fresh configuration folder,
 * measure the stored chunks and exchange lists with a second process.
 */
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/toolbar/ToolbarTestSupport.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/settings/SettingsTestSupport.h"
#include "Engine/storage/shared/TextBuffer.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using toolbar_test::Item;
using toolbar_test::List;

// Expected contents of one mode's built-in table: the number of rows and a few rows checked in
// detail.
struct BuiltInCase {
  int mode;
  int rows;
  // Spot rows: {row, command, image, text id}.
  std::vector<std::vector<int>> spots;
};

// Keys must equal row numbers because stored differences refer to built-in items by key, so a row
// that moves would be matched with the wrong stored change.
TEST(BuiltInToolbars, HoldTheRowsOfEachModeKeyedByRow) {
  const BuiltInCase cases[] = {
      {kSetModeViewing,
       29,
       {{0, 1304, 1, 30400},
        {3, kItemSeparator, -1, 0},
        {11, 733, 40, 30409},
        {15, 531, 18, 30427},
        {21, 9013, 35, 30439},
        {28, 736, 34, 30431}}},
      {kSetModeEditing,
       23,
       {{0, 103, 1, 30400},
        {9, 40121, 42, 30441},
        {10, 40115, 49, 30442},
        {17, 9014, 46, 30435},
        {22, 736, 34, 30431}}},
      {kSetModeDesigner,
       20,
       {{0, 124, 1, 30400},
        {13, 1113, 41, 30422},
        {16, 1175, 29, 30425},
        {17, 1190, 30, 30424},
        {19, 1131, 16, 30426}}},
      {kSetModeNoDatabase,
       6,
       {{0, 1302, 1, 30400}, {1, kItemSeparator, -1, 0}, {5, 9012, 36, 30430}}},
  };
  for (const BuiltInCase& c : cases) {
    ToolbarItemList list;
    LoadBuiltInToolbarList(c.mode, false, &list);
    ASSERT_EQ(list.count(), c.rows) << "mode " << c.mode;
    for (int i = 0; i < list.count(); ++i) {
      EXPECT_EQ(list[i].key, i);
      EXPECT_TRUE(list[i].shown);
    }
    for (const std::vector<int>& spot : c.spots) {
      const ToolbarItem& item = list[spot[0]];
      EXPECT_EQ(item.command(), spot[1]) << "mode " << c.mode << " row " << spot[0];
      // An image of -1 in a spot row means that the image is not checked, as for separators.
      if (spot[2] >= 0) {
        EXPECT_EQ(item.image, spot[2]) << "mode " << c.mode << " row " << spot[0];
      }
      EXPECT_EQ(item.textId(), static_cast<std::uint32_t>(spot[3]));
    }
    // Starts with one item, so an empty result proves that loading clears what the list held.
    ToolbarItemList menu = List({Item(0, 1)});
    LoadBuiltInToolbarList(c.mode, true, &menu);
    EXPECT_TRUE(menu.empty()) << "built-in macro menus are empty";
  }
}

// Sets above a built-in one take name and mode from it through their parents. Without a parent, a
// set falls back to the plain name and the no-database mode, as orphan shows. The designer has no
// suffix of its own and gets the default name.
TEST(ToolbarSetNames, FollowModeAndKind) {
  EXPECT_STREQ(ToolbarSetValueName(kSetModeViewing, false), "Toolbar_V");
  EXPECT_STREQ(ToolbarSetValueName(kSetModeEditing, true), "MacroMenu_E");
  EXPECT_STREQ(ToolbarSetValueName(kSetModeNoDatabase, false), "Toolbar_N");
  EXPECT_STREQ(ToolbarSetValueName(kSetModeDesigner, true), "MacroMenu");
  BuiltInToolbarSet builtIn(kSetModeEditing, true);
  StoredToolbarSet workspace(&builtIn, kSetLevelWorkspace, true);
  StoredToolbarSet orphan(nullptr, kSetLevelFormat, false);
  EXPECT_STREQ(workspace.name(), "MacroMenu_E");
  EXPECT_EQ(workspace.mode(), kSetModeEditing);
  EXPECT_STREQ(orphan.name(), "Toolbar");
  EXPECT_EQ(orphan.mode(), kSetModeNoDatabase);
}

TEST(ToolbarSetNames, TheStaticSetsChainEachModeAndKindToItsOwnBuiltInSet) {
  for (int mode : {kSetModeViewing, kSetModeEditing, kSetModeNoDatabase}) {
    for (bool menu : {false, true}) {
      ToolbarSetChain* chain = StandardToolbarSets(mode, menu);
      ASSERT_NE(chain, nullptr);
      EXPECT_EQ(chain->workspace.parent(), &chain->computer);
      EXPECT_EQ(chain->computer.parent(), &chain->builtIn);
      EXPECT_EQ(chain->workspace.level(), kSetLevelWorkspace);
      EXPECT_EQ(chain->workspace.isMacroMenu(), menu);
      EXPECT_STREQ(chain->workspace.name(), ToolbarSetValueName(mode, menu));
    }
  }
  EXPECT_EQ(StandardToolbarSets(kSetModeDesigner, false), nullptr) << "a built-in toolbar only";
  EXPECT_EQ(DesignerToolbarSet().effectiveList().count(), 20);
}

// Follows one chain through three states: no differences, a change at workspace level, and an
// added item at format level. Generations are read after effectiveList() or resolve(), since a
// change alone does not update those of the sets above.
TEST(ToolbarSetChainTest, ALevelWithoutDifferencesSharesItsParentsListAndGeneration) {
  BuiltInToolbarSet builtIn(kSetModeNoDatabase, false);
  StoredToolbarSet workspace(&builtIn, kSetLevelWorkspace, false);
  StoredToolbarSet database(&workspace, kSetLevelDatabase, false);
  const ToolbarItemList& effective = database.effectiveList();
  // Compares addresses: the sets without differences must point to the built-in list itself, not
  // to an equal copy.
  EXPECT_EQ(&effective, &builtIn.effectiveList());
  EXPECT_EQ(database.generation(), builtIn.generation());
  EXPECT_EQ(workspace.generation(), builtIn.generation());
  // A change at the workspace level rebuilds it and the level above.
  const std::int32_t before = database.generation();
  ToolbarItemList edited;
  // The effective list is shared with the built-in set here, so the edit is made on a copy.
  edited.copyFrom(workspace.effectiveList());
  // Removes key 1, the separator. The diff below then holds just a hidden marker for it, and
  // merging that keeps six items with the second one hidden.
  edited.items().erase(edited.items().begin() + 1);
  ToolbarItemList own;
  own.diff(edited, builtIn.effectiveList());
  workspace.setOwnList(own);
  EXPECT_FALSE(database.resolved());
  EXPECT_EQ(database.effectiveList().count(), builtIn.effectiveList().count())
      << "the removed separator is a hidden marker";
  EXPECT_FALSE(database.effectiveList()[1].shown);
  EXPECT_NE(workspace.generation(), builtIn.generation());
  EXPECT_GT(database.generation(), before);
  EXPECT_EQ(database.generation(), workspace.generation()) << "still no own differences";
  // The format level's own item comes on top; the built-in level's reset
  // rebuilds all three.
  StoredToolbarSet format(&database, kSetLevelFormat, false);
  // The key is 4 * 16777216 = 67108864, the first one of the format level.
  ToolbarItemList mine = List({Item(kSetLevelFormat * kLevelKeySpan, 751, 4, 30405)});
  format.setOwnList(mine);
  // The hidden separator of the level below drops out; the own item joins.
  EXPECT_EQ(format.effectiveList().count(), builtIn.effectiveList().count());
  // The hidden separator is not named by the format level, so five inherited items remain at
  // indexes 0 to 4 and the new item follows at 5.
  EXPECT_EQ(format.effectiveList()[5].command(), 751);
  const std::int32_t formatBefore = format.generation();
  builtIn.reset();
  EXPECT_FALSE(format.resolved());
  // Reaches down to the built-in set, which loads its table again, and merges the unchanged
  // differences of the upper levels onto it.
  format.resolve();
  EXPECT_GT(format.generation(), formatBefore);
}

// The stored set's list goes through bytes into a second set on the same parent, and both must
// give the same effective list. The marker for key 0 has to survive as well, so that the first
// item stays hidden.
TEST(ToolbarSetChainTest, BuiltInSetsIgnoreNewListsAndStoredSetsRoundTrip) {
  BuiltInToolbarSet builtIn(kSetModeViewing, false);
  builtIn.setOwnList(List({Item(0, 1)}));
  EXPECT_EQ(builtIn.effectiveList().count(), 29);
  StoredToolbarSet workspace(&builtIn, kSetLevelWorkspace, false);
  workspace.setOwnList(List({HiddenMarker(0), Item(2 * kLevelKeySpan, 751)}));
  TextBuffer buffer;
  workspace.writeOwnList(&buffer);
  StoredToolbarSet again(&builtIn, kSetLevelWorkspace, false);
  again.setOwnFromBytes(buffer.data(), static_cast<std::size_t>(buffer.length()));
  EXPECT_EQ(toolbar_test::Shown(again.effectiveList()),
            toolbar_test::Shown(workspace.effectiveList()));
  EXPECT_FALSE(again.effectiveList()[0].shown);
}

class RegistryToolbarSetTest : public settings_test::FreshSettingsTest {
 protected:
  // A list whose stored form takes about n chunks.
  static ToolbarItemList Long(int items) {
    // The text has 30 bytes and an item takes 43 in stored form, after 2 bytes for the whole list;
    // the sizes expected below rest on this, so changing the text changes them.
    ToolbarItemList list;
    list.resize(static_cast<std::size_t>(items));
    for (int i = 0; i < items; ++i) {
      list[i].key = kLevelKeySpan + i;
      list[i].setCommand(751);
      list[i].setText("A tooltip of some thirty bytes", -1);
    }
    return list;
  }
  // Size of the nth chunk, counted from 1, of the viewing toolbar's value. It is 0 when the chunk
  // does not exist, because size then keeps its initial value.
  static std::uint32_t ChunkSize(int n) {
    std::uint8_t* block = nullptr;
    std::uint32_t size = 0;
    GetRegistryBinary(kToolbarSettingsSubkey, ("Toolbar_V_" + std::to_string(n)).c_str(), &block,
                      &size);
    std::free(block);
    return size;
  }
};

TEST_F(RegistryToolbarSetTest, SavesChunksOfAtMost800BytesAndDeletesTheRest) {
  BuiltInToolbarSet builtIn(kSetModeViewing, false);
  RegistryToolbarSet computer(&builtIn, kSetLevelComputer, false);
  computer.setOwnList(Long(60));  // 2 + 60 * 43 bytes: four chunks
  EXPECT_EQ(ChunkSize(1), 800u);
  EXPECT_EQ(ChunkSize(2), 800u);
  EXPECT_EQ(ChunkSize(3), 800u);
  // The list takes 2 + 60 * 43 = 2582 bytes; three full chunks hold 2400, which leaves 182.
  EXPECT_EQ(ChunkSize(4), 2u + 60 * 43 - 2400);
  EXPECT_EQ(ChunkSize(5), 0u);
  // Ten items take 432 bytes and fit in one chunk, so chunks 2 to 4 of the longer list must be
  // deleted or they would be read as part of the new one.
  computer.setOwnList(Long(10));
  EXPECT_EQ(ChunkSize(1), 2u + 10 * 43);
  EXPECT_EQ(ChunkSize(2), 0u) << "the longer list's chunks go";
  computer.setOwnList(ToolbarItemList());
  EXPECT_EQ(ChunkSize(1), 0u) << "an empty list leaves no value";
}

// Goes both ways: the peer reads a viewing list saved here, then saves an editing list that is
// read here. The environment setting points the peer to this test's configuration folder.
TEST_F(RegistryToolbarSetTest, ASetSavedByOneProcessIsReadByAnother) {
  const std::string peer =
      testing_env::builtProgram("Client/Program/Source/frame/toolbar/toolbar_set_peer");
  const std::string env = "XDG_CONFIG_HOME='" + configHome_ + "' ";
  {
    BuiltInToolbarSet builtIn(kSetModeViewing, false);
    RegistryToolbarSet computer(&builtIn, kSetLevelComputer, false);
    ToolbarItem own = Item(kLevelKeySpan + 3, 853, 6);
    own.setText("Design", -1);
    computer.setOwnList(List({HiddenMarker(4), own}));
  }
  int status = -1;
  const std::string read = testing_env::runCommand(env + "'" + peer + "' read 1", &status);
  EXPECT_EQ(status, 0);
  // The second key is 16777216 + 3. The item has its own text, so the peer prints that; the marker
  // has none and shows text id 0.
  EXPECT_EQ(read, "4 0 " + std::to_string(ToolbarItem().image) + " 0\n16777219 853 6 Design\n")
      << "the marker's image is not stored: the peer sees its own default";
  // Saving prints nothing, so any output would be an error message.
  ASSERT_EQ(testing_env::runCommand(env + "'" + peer + "' save 2", &status), "");
  EXPECT_EQ(status, 0);
  BuiltInToolbarSet builtIn(kSetModeEditing, false);
  RegistryToolbarSet computer(&builtIn, kSetLevelComputer, false);
  const ToolbarItemList& effective = computer.effectiveList();
  // The 23 built-in editing rows plus the peer's item, which has a key of the computer level and
  // therefore needs no counterpart in the parent.
  ASSERT_EQ(effective.count(), 24);
  // The inherited items, none named, go to the front before it.
  EXPECT_EQ(effective[23].command(), 751);
  EXPECT_EQ(effective[23].ownText(), "From the peer");
}

}  // namespace
}  // namespace norvane
