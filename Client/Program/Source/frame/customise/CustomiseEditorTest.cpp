#include "Client/Program/Source/frame/customise/CustomiseEditor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/frame/toolbar/ToolbarItemDisplay.h"
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/frame/toolbar/ToolbarTestSupport.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using toolbar_test::Item;
using toolbar_test::List;

constexpr std::int32_t kComputerKeys = kSetLevelComputer * kLevelKeySpan;
constexpr std::int32_t kWorkspaceKeys = kSetLevelWorkspace * kLevelKeySpan;

// "key:command" per row, "(h)" after a hidden one.
std::vector<std::string> Rows(const ToolbarItemList& list) {
  std::vector<std::string> rows;
  for (const ToolbarItem& item : list.items())
    rows.push_back(std::to_string(item.key) + ":" + std::to_string(item.command()) +
                   (item.shown ? "" : "(h)"));
  return rows;
}
std::string Key(std::int32_t key, std::uint16_t command, bool shown = true) {
  return std::to_string(key) + ":" + std::to_string(command) + (shown ? "" : "(h)");
}

// A workspace set over this computer's over a built-in list of three
// buttons, the Sequence button among them. The two upper levels keep
// their lists in memory only.
class CustomiseChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    builtIn_.setOwnList(List({}));
    computer_.setOwnList(List({}));
    editor_.chain().count = 0;
    FillChainFromSet(&workspace_, &editor_.chain());
    // The built-in level as a list of its own: three buttons.
    CustomiseSlot& bottom = editor_.chain().slot[2];
    bottom.effective = List({Item(1, 1302), Item(2, kCommandSequence), Item(3, 106)});
    editor_.chain().slot[1].effective.merge(bottom.effective, editor_.chain().slot[1].own, 1);
    editor_.chain().slot[0].effective.merge(editor_.chain().slot[1].effective,
                                            editor_.chain().slot[0].own, 2);
  }

  StoredToolbarSet builtIn_{nullptr, kSetLevelBuiltIn, false};
  StoredToolbarSet computer_{&builtIn_, kSetLevelComputer, false};
  StoredToolbarSet workspace_{&computer_, kSetLevelWorkspace, false};
  CustomiseEditor editor_;
};

TEST_F(CustomiseChainTest, TheChainRunsFromTheSetDownToTheBuiltInLevel) {
  const CustomiseChain& chain = editor_.chain();
  ASSERT_EQ(chain.count, 3);
  EXPECT_EQ(chain.slot[0].level, kSetLevelWorkspace);
  EXPECT_EQ(chain.slot[1].level, kSetLevelComputer);
  EXPECT_EQ(chain.slot[2].level, kSetLevelBuiltIn);
  // The built-in level is never shown; a level without a slot neither.
  EXPECT_FALSE(editor_.showLevel(kSetLevelBuiltIn));
  EXPECT_FALSE(editor_.showLevel(kSetLevelFormat));
  EXPECT_EQ(editor_.level(), -1);
}

TEST_F(CustomiseChainTest, RowsListCanonicalCommandsWhileThePreviewShowsTheSequenceButton) {
  ASSERT_TRUE(editor_.showLevel(kSetLevelComputer));
  EXPECT_EQ(Rows(editor_.rows()), (std::vector<std::string>{"1:1302", "2:530", "3:106"}));
  EXPECT_EQ(editor_.selected(), 0);
  ToolbarItemList preview;
  PreviewItems(editor_.rows(), &preview);
  EXPECT_EQ(preview[1].command(), kCommandSequence);
}

TEST_F(CustomiseChainTest, AddTakesTheKeyAboveTheLevelsHighestAfterTheSelection) {
  ASSERT_TRUE(editor_.showLevel(kSetLevelComputer));
  // None of this level yet: the first key of its range.
  EXPECT_EQ(editor_.add(1701), 1);
  EXPECT_EQ(editor_.rows()[1].key, kComputerKeys);
  editor_.select(0);
  EXPECT_EQ(editor_.add(kItemSeparator), 1);
  EXPECT_EQ(editor_.rows()[1].key, kComputerKeys + 1);
  EXPECT_EQ(editor_.selected(), 1);
  // Without a selection at the end.
  editor_.select(-1);
  EXPECT_EQ(editor_.add(733), 5);
  EXPECT_EQ(editor_.rows()[5].key, kComputerKeys + 2);
  // Keys of a higher level do not count for this one.
  ASSERT_TRUE(editor_.showLevel(kSetLevelWorkspace));
  EXPECT_EQ(editor_.add(731), 1);
  EXPECT_EQ(editor_.rows()[1].key, kWorkspaceKeys);
}

TEST_F(CustomiseChainTest, AddSubmenuInsertsItsStartAndEndTogether) {
  ASSERT_TRUE(editor_.showLevel(kSetLevelComputer));
  EXPECT_EQ(editor_.addSubmenu(), 1);
  EXPECT_EQ(Rows(editor_.rows()),
            (std::vector<std::string>{"1:1302", Key(kComputerKeys, kItemSubmenuStart),
                                      Key(kComputerKeys + 1, kItemSubmenuEnd), "2:530", "3:106"}));
  EXPECT_EQ(editor_.selected(), 1);
  EXPECT_EQ(editor_.matchingEnd(1), 2);
  EXPECT_EQ(editor_.matchingStart(2), 1);
}

TEST_F(CustomiseChainTest, RemoveHidesAnInheritedItemAndDeletesOneOfThisLevel) {
  ASSERT_TRUE(editor_.showLevel(kSetLevelComputer));
  editor_.select(1);
  EXPECT_TRUE(editor_.remove());
  EXPECT_EQ(Rows(editor_.rows())[1], "2:530(h)");
  // A submenu made here goes with its end; the rows around stay.
  editor_.select(0);
  editor_.addSubmenu();
  editor_.select(2);
  editor_.add(1701);  // inside the submenu
  editor_.select(1);
  EXPECT_TRUE(editor_.remove());
  EXPECT_EQ(Rows(editor_.rows()), (std::vector<std::string>{"1:1302", Key(kComputerKeys + 2, 1701),
                                                            "2:530(h)", "3:106"}));
  // Nothing selected: nothing to remove (the dialog beeps).
  editor_.select(-1);
  EXPECT_FALSE(editor_.remove());
}

TEST_F(CustomiseChainTest, ANewLineOnASecondSeparatorTurnsTheFirstBackIntoASeparator) {
  ASSERT_TRUE(editor_.showLevel(kSetLevelComputer));
  editor_.add(kItemSeparator);
  editor_.select(2);
  editor_.add(kItemSeparator);
  editor_.select(1);
  ASSERT_TRUE(editor_.setNewLine(true));
  editor_.select(3);
  ASSERT_TRUE(editor_.setNewLine(true));
  EXPECT_EQ(editor_.rows()[1].command(), kItemSeparator);
  EXPECT_EQ(editor_.rows()[3].command(), kItemNewLine);
  ASSERT_TRUE(editor_.setNewLine(false));
  EXPECT_EQ(editor_.rows()[3].command(), kItemSeparator);
  // Only separators and new lines take it.
  editor_.select(0);
  EXPECT_FALSE(editor_.setNewLine(true));
  EXPECT_EQ(editor_.rows()[0].command(), 1302);
}

TEST_F(CustomiseChainTest, ASubmenuEndNeverMovesAboveItsStartNorAStartBelowItsEnd) {
  ASSERT_TRUE(editor_.showLevel(kSetLevelComputer));
  editor_.select(0);
  editor_.addSubmenu();  // rows: 1302, start, end, 530, 106
  EXPECT_FALSE(editor_.canMoveDown());
  EXPECT_FALSE(editor_.moveDown());
  EXPECT_TRUE(editor_.canMoveUp());
  editor_.select(2);
  EXPECT_FALSE(editor_.moveUp());
  EXPECT_TRUE(editor_.moveDown());  // the end past 530 takes it in
  EXPECT_EQ(editor_.selected(), 3);
  EXPECT_EQ(editor_.matchingEnd(1), 3);
  editor_.select(1);
  EXPECT_TRUE(editor_.moveDown());  // the start past 530 again
  EXPECT_FALSE(editor_.canMoveDown());
  // The first row cannot go up, the last not down.
  editor_.select(0);
  EXPECT_FALSE(editor_.canMoveUp());
  editor_.select(editor_.rows().count() - 1);
  EXPECT_FALSE(editor_.canMoveDown());
}

TEST_F(CustomiseChainTest, LeavingALevelStoresItsDifferencesAndMergesTheHigherLevels) {
  ASSERT_TRUE(editor_.showLevel(kSetLevelComputer));
  editor_.select(2);
  editor_.add(1701);
  editor_.select(0);
  editor_.remove();  // hides 1302
  ASSERT_TRUE(editor_.showLevel(kSetLevelWorkspace));
  const CustomiseChain& chain = editor_.chain();
  EXPECT_TRUE(chain.slot[1].modified);
  EXPECT_FALSE(chain.slot[0].modified);
  // This computer keeps its differences from the built-in list: merged
  // back over it they give the edited rows.
  ToolbarItemList merged;
  merged.merge(chain.slot[2].effective, chain.slot[1].own, kSetLevelComputer);
  // The Sequence button keeps its own command there.
  EXPECT_EQ(Rows(merged),
            (std::vector<std::string>{"1:1302(h)", "2:531", "3:106", Key(kComputerKeys, 1701)}));
  // The workspace above shows them at once, the hidden button not at all.
  EXPECT_EQ(Rows(editor_.rows()),
            (std::vector<std::string>{"2:530", "3:106", Key(kComputerKeys, 1701)}));
}

TEST_F(CustomiseChainTest, ResetAllRestoresTheLowerListHereAndInEveryHigherLevel) {
  ASSERT_TRUE(editor_.showLevel(kSetLevelComputer));
  editor_.add(1701);
  ASSERT_TRUE(editor_.showLevel(kSetLevelWorkspace));
  editor_.add(733);
  ASSERT_TRUE(editor_.showLevel(kSetLevelComputer));
  editor_.resetLevel();
  const std::vector<std::string> builtIn{"1:1302", "2:530", "3:106"};
  EXPECT_EQ(Rows(editor_.rows()), builtIn);
  EXPECT_TRUE(editor_.chain().slot[1].own.empty());
  EXPECT_TRUE(editor_.chain().slot[1].modified);
  // The workspace keeps its own button over the restored list.
  ASSERT_TRUE(editor_.showLevel(kSetLevelWorkspace));
  EXPECT_EQ(Rows(editor_.rows()),
            (std::vector<std::string>{"1:1302", Key(kWorkspaceKeys, 733), "2:530", "3:106"}));
  editor_.resetLevel();
  EXPECT_EQ(Rows(editor_.rows()), builtIn);
}

TEST_F(CustomiseChainTest, ApplyChainGivesEachModifiedLevelItsOwnList) {
  ASSERT_TRUE(editor_.showLevel(kSetLevelWorkspace));
  editor_.add(733);
  editor_.storeLevel();
  // Nothing reaches the sets before.
  EXPECT_TRUE(workspace_.ownList().empty());
  editor_.chain().slot[1].own = List({Item(kComputerKeys, 9999)});  // not marked: stays out
  ApplyChain(editor_.chain(), &workspace_);
  ToolbarItemList applied;
  applied.merge(editor_.chain().slot[1].effective, workspace_.ownList(), kSetLevelWorkspace);
  EXPECT_EQ(Rows(applied),
            (std::vector<std::string>{"1:1302", Key(kWorkspaceKeys, 733), "2:531", "3:106"}));
  EXPECT_TRUE(computer_.ownList().empty());
  MarkLevelModified(&editor_.chain(), kSetLevelComputer);
  ApplyChain(editor_.chain(), &workspace_);
  ASSERT_EQ(computer_.ownList().count(), 1);
  EXPECT_EQ(computer_.ownList()[0].command(), 9999);
}

}  // namespace
}  // namespace norvane
