// The relational search dialog as a user works it between record windows:
// the steps run inside its modal loop.

#include "Client/Program/Source/search/dialogs/RelationalDialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/LevelTestSupport.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/search/dialogs/DialogTestSupport.h"
#include "Client/Program/Source/search/dialogs/RelationalRules.h"
#include "Client/Program/Source/search/dialogs/SearchDialogState.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::selection {
namespace {

using dialog_test::ChooseEntry;
using dialog_test::ClickItem;
using dialog_test::ComboTexts;
using dialog_test::IsEnabledItem;
using dialog_test::IsShownItem;
using dialog_test::IsTicked;
using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;
using testing_support::LevelWindowsFixture;
using testing_support::MakeLevel;

// Fields 1 "Name" (indexed), 2 "Notes" (not indexed), 3 "Town" (indexed).
class RelFieldFile final : public FormatFile {
 public:
  int getFieldCount() override { return 4; }
  const char* getFieldName(int field) override {
    static const char* names[] = {"", "Name", "Notes", "Town"};
    return field >= 0 && field < 4 ? names[field] : nullptr;
  }
  // Only "Notes" lacks the index bit 0x80, so it is the one field that comes and goes with the
  // "unindexed" box.
  std::uint16_t fieldAttributes(int field) override { return field == 2 ? 0 : 0x80; }
  // Walks 1, 2, 3 after field 0 and ends with -1.
  int nextFieldInOrder(int field) override { return field < 3 ? field + 1 : -1; }
};

// Sets up two record windows, "People" (records 1 to 3), from which the dialog is opened, and
// "Towns" (4 and 5), both using the same fields. Each test scripts the user's steps, runs the
// dialog and looks at the state afterwards.
class RelationalDialogTest : public testing_support::LocalFileTest {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    LocalFileTest::SetUp();
    // The setting is remembered for the whole process, so a value read in an earlier test would
    // otherwise carry over into this one.
    ForgetRelationalMatchEmptySetting();
    Level* a = MakeLevel({1, 2, 3});
    Level* b = MakeLevel({4, 5});
    self_ = static_cast<TestPerWindow*>(windows_->window(a, "People"));
    other_ = static_cast<TestPerWindow*>(windows_->window(b, "Towns"));
    // Only the test's own references are dropped; the windows go on using their levels.
    Level::release(a);
    Level::release(b);
    self_->formatFile = &file_;
    other_->formatFile = &file_;
    state_.perWindow = self_;
    state_.window = self_->getWindow();
    state_.formatFile = &file_;
    state_.verb = kVerbSelect;
    state_.kind = kSearchRelational;
    state_.field = 1;
  }
  void TearDown() override {
    self_->formatFile = nullptr;
    other_->formatFile = nullptr;
    // The windows have to go here, not with the fixture: members are destroyed in reverse order,
    // so file_ would be gone before windows_.
    windows_.reset();
    LocalFileTest::TearDown();
  }

  std::unique_ptr<LevelWindowsFixture> windows_ = std::make_unique<LevelWindowsFixture>();
  RelFieldFile file_;
  TestPerWindow* self_ = nullptr;
  TestPerWindow* other_ = nullptr;
  SearchDialogState state_;
};

TEST_F(RelationalDialogTest, OffersTheOtherWindowsOnlyAndOkBuildsTheRelationalSearch) {
  std::u16string title;
  std::vector<std::u16string> windows;
  std::vector<std::u16string> unindexedOff;
  bool indexedBack = false;
  bool wordsBack = false;
  // The first function waits for the dialog and the second acts on it inside the modal loop. What
  // it sees is stored in locals and compared after the dialog has closed.
  Script script({
      {[&] { return TopWindow(u"Relational") != 0; },
       [&] {
         const WindowHandle d = TopWindow(u"Relational");
         title = GetWindowText(d);
         windows = ComboTexts(d, kRelSourceWindow);
         // Both boxes of a pair cannot be off: the second click turns the
         // other one back on.
         ClickItem(d, kRelIndexed);
         ClickItem(d, kRelUnindexed);
         indexedBack = IsTicked(d, kRelIndexed) && !IsTicked(d, kRelUnindexed);
         // Read while "unindexed" is off, so "Notes" must be missing from the list.
         unindexedOff = ComboTexts(d, kRelSourceField);
         // The second pair follows the same rule: after these two clicks numbers is on and words
         // is off.
         ClickItem(d, kRelNumbers);
         ClickItem(d, kRelWords);
         wordsBack = IsTicked(d, kRelNumbers) && !IsTicked(d, kRelWords);
         ClickItem(d, kRelFirstTerm);
         // Possible only after the click before it, since the range buttons are disabled unless
         // the first term alone is used.
         ClickItem(d, kRelRangeEnd);
         // The list holds "Name" and "Town" now, so position 1 stands for field 3. This shows that
         // the spec gets the field number and not the position.
         ChooseEntry(d, kRelSourceField, 1);  // "Town"
         Press(d, 1);
       }},
  });
  EXPECT_EQ(RunRelationalDialog(&state_), 1);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(title, u"Relational Select");
  // "People" is not offered, and as "Towns" is the only entry it is chosen without a click.
  EXPECT_EQ(windows, std::vector<std::u16string>{u"Towns"});
  EXPECT_TRUE(indexedBack);
  EXPECT_EQ(unindexedOff, (std::vector<std::u16string>{u"Name", u"Town"}));
  EXPECT_TRUE(wordsBack);
  const SearchSpec& spec = state_.spec;
  EXPECT_EQ(spec.conditions[0].flags, kConditionRelational);
  EXPECT_EQ(spec.conditions[0].field, 1);
  EXPECT_EQ(spec.otherWindow, other_->getWindow());
  EXPECT_EQ(spec.otherField, 3);
  // Indexed, numbers, first term only as the end of a range, an empty text
  // matching all (the ini default), recalculating.
  EXPECT_EQ(spec.options, 0x100u | 0x800u | 0x002u | 0x080u | 0x010u | 0x020u);
}

TEST_F(RelationalDialogTest, AFuzzyValueForcesWordsAndNumbersClearsIt) {
  bool wordsOnly = false;
  std::u16string afterNumbers;
  Script script({
      {[&] { return TopWindow(u"Relational") != 0; },
       [&] {
         const WindowHandle d = TopWindow(u"Relational");
         // Ticked first so that the later "discard" tick is a real change made by the fuzzy value
         // and not just the starting state.
         ClickItem(d, kRelWildcards);
         ClickItem(d, 196);
         // Setting the text raises the edit notification by itself, so the choices are already
         // forced when the next statement reads them.
         SetDlgItemText(d, 194, u"2");
         wordsOnly =
             IsTicked(d, kRelWords) && !IsTicked(d, kRelNumbers) && IsTicked(d, kRelDiscard);
         // Choosing numbers sets the value back to 0, but the fuzzy box itself stays ticked.
         ClickItem(d, kRelNumbers);
         afterNumbers = GetDlgItemText(d, 194);
         Press(d, 2);
       }},
  });
  EXPECT_EQ(RunRelationalDialog(&state_), 0);
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(wordsOnly);
  EXPECT_EQ(afterNumbers, u"0");
}

TEST_F(RelationalDialogTest, ACircularChainDisablesOkWithTheMessageInDarkRed) {
  // The other window's level reads this one: this one reading it back
  // would be a ring.
  auto* entry = new HistoryEntry();
  entry->spec.conditions[0].flags = kConditionRelational;
  entry->spec.otherWindow = self_->getWindow();
  entry->spec.options = kRelationRecalculate;
  Level::addHistory(other_->getCurrentLevel(), entry);
  // Starts with the opposite of what is expected, as the flags below do, so a script that never
  // ran cannot pass.
  bool okEnabled = true;
  bool shown = false;
  ColorRef colour = 0;
  bool refused = false;
  Script script({
      {[&] { return TopWindow(u"Relational") != 0; },
       [&] {
         const WindowHandle d = TopWindow(u"Relational");
         okEnabled = IsEnabledItem(d, 1);
         shown = IsWindowVisible(GetDlgItem(d, kRelCircular));
         // A memory device context receives the colours the dialog sets, so they can be read back
         // without drawing anything on the screen.
         const DcHandle dc = CreateCompatibleDC(0);
         // The label's handle goes along as the last parameter, since the dialog uses it to tell
         // this label from the others.
         SendMessage(d, kMsgCtlColorStatic, static_cast<WParam>(dc), GetDlgItem(d, kRelCircular));
         colour = GetTextColor(dc);
         DeleteDC(dc);
         Press(d, 1);
         // OK was pressed although disabled. The dialog must still be open, and only the cancel
         // that follows ends the modal loop.
         refused = IsWindow(d) && IsWindowVisible(d);
         Press(d, 2);
       }},
  });
  EXPECT_EQ(RunRelationalDialog(&state_), 0);
  EXPECT_TRUE(script.finished());
  EXPECT_FALSE(okEnabled);
  EXPECT_TRUE(shown);
  EXPECT_EQ(colour, Rgb(128, 0, 0));
  EXPECT_TRUE(refused);
}

TEST_F(RelationalDialogTest, ATypedTitleChoosesItsWindowAndAnUnknownOneLeavesNoFields) {
  // Two other windows: none is chosen at the start.
  Level* c = MakeLevel({6});
  // "Towns" and "Places" are both candidates now, so the dialog does not choose for the user and
  // the field list starts empty.
  windows_->window(c, "Places");
  Level::release(c);
  std::vector<std::u16string> atStart;
  std::vector<std::u16string> typedUnknown;
  bool okUnknown = true;
  std::vector<std::u16string> typedKnown;
  Script script({
      {[&] { return TopWindow(u"Relational") != 0; },
       [&] {
         const WindowHandle d = TopWindow(u"Relational");
         atStart = ComboTexts(d, kRelSourceField);
         SetDlgItemText(d, kRelSourceWindow, u"Nowhere");
         // The notification a keystroke would cause is sent by hand after the text is set, which
         // makes the dialog look the title up.
         SendMessage(d, kMsgCommand, MakeWParam(kRelSourceWindow, kCbnEditChange),
                     GetDlgItem(d, kRelSourceWindow));
         typedUnknown = ComboTexts(d, kRelSourceField);
         okUnknown = IsEnabledItem(d, 1);
         // Lower case on purpose: the title is found without regard to case.
         SetDlgItemText(d, kRelSourceWindow, u"towns");
         SendMessage(d, kMsgCommand, MakeWParam(kRelSourceWindow, kCbnEditChange),
                     GetDlgItem(d, kRelSourceWindow));
         typedKnown = ComboTexts(d, kRelSourceField);
         Press(d, 1);
       }},
  });
  EXPECT_EQ(RunRelationalDialog(&state_), 1);
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(atStart.empty());
  EXPECT_TRUE(typedUnknown.empty());
  EXPECT_FALSE(okUnknown);
  // All three fields appear, "Notes" included, because "unindexed" is ticked when the dialog
  // opens.
  EXPECT_EQ(typedKnown, (std::vector<std::u16string>{u"Name", u"Notes", u"Town"}));
  EXPECT_EQ(state_.spec.otherWindow, other_->getWindow());
  // No field was picked by hand; filling the list selected its first one, "Name", which is enough
  // for OK to work.
  EXPECT_EQ(state_.spec.otherField, 1);
}

TEST_F(RelationalDialogTest, StandsBesideTheWindowAndItsSystemMenuChangesTheVerb) {
  std::vector<std::uint32_t> checked;
  std::u16string title;
  bool matchEmptyShown = true;
  bool coversSearched = true;
  // Collects each verb that carries a mark, so a mark left behind on the old verb would show as an
  // extra entry.
  const auto checkedVerbs = [](WindowHandle d) {
    std::vector<std::uint32_t> verbs;
    const MenuHandle menu = GetSystemMenu(d, false);
    for (std::uint32_t verb = kVerbSelect; verb <= kVerbInclude; ++verb) {
      if ((GetMenuState(menu, verb, kMfByCommand) & kMfChecked) != 0) verbs.push_back(verb);
    }
    return verbs;
  };
  Script script({
      {[&] { return TopWindow(u"Relational") != 0; },
       [&] {
         const WindowHandle d = TopWindow(u"Relational");
         Rect placed{};
         Rect searched{};
         GetWindowRect(d, &placed);
         GetWindowRect(state_.window, &searched);
         // Two rectangles overlap when each begins before the other ends, both across and down; if
         // one of the four comparisons fails, they are apart.
         coversSearched = placed.left < searched.right && searched.left < placed.right &&
                          placed.top < searched.bottom && searched.top < placed.bottom;
         checked = checkedVerbs(d);
         // Sent as the system menu would send it. The call returns after the verb has changed, so
         // title and marks can be read straight away.
         SendMessage(d, kMsgSysCommand, kVerbExclude, 0);
         title = GetWindowText(d);
         matchEmptyShown = IsShownItem(d, kRelMatchEmpty);
         const std::vector<std::uint32_t> after = checkedVerbs(d);
         // The marks before and after are joined, so the expected pair Select, Exclude also proves
         // that there was exactly one each time.
         checked.insert(checked.end(), after.begin(), after.end());
         ChooseEntry(d, kRelSourceField, 1);
         Press(d, 1);
       }},
  });
  // Has to happen before the dialog opens, because the dialog takes its place beside this window
  // while it is being set up.
  MoveWindow(state_.window, 100, 100, 300, 250, false);
  EXPECT_EQ(RunRelationalDialog(&state_), 1);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(checked, (std::vector<std::uint32_t>{kVerbSelect, kVerbExclude}));
  EXPECT_EQ(title, u"Relational Exclude");
  EXPECT_FALSE(matchEmptyShown);
  EXPECT_FALSE(coversSearched) << "the dialog stands beside the window searched";
  EXPECT_EQ(state_.verb, kVerbExclude);
  // Exclude makes a new level whose records start as the current ones.
  ASSERT_NE(state_.newLevel, nullptr);
  ASSERT_NE(state_.scope, nullptr);
  // The new scope holds the records of "People", the window searched, and none of those of
  // "Towns".
  EXPECT_EQ(testing_support::RecordsOf(state_.scope), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(state_.spec.options & 0x010u, 0u) << "an empty text matches all for Select only";
  // The dialog left both in the state with their references, so the test, as owner of the state,
  // gives them up.
  BMCB::release(state_.scope);
  Level::release(state_.newLevel);
}

}  // namespace
}  // namespace norvane::selection
