// The Search dialog and the list-choice dialog as a user works them: the
// steps run inside their modal loops.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/LevelTestSupport.h"
#include "Client/Program/Source/search/RulesOnlyFormat.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/search/SearchSpecTestSupport.h"
#include "Client/Program/Source/search/dialogs/IndexPreview.h"
#include "Client/Program/Source/search/dialogs/SearchDialogState.h"
#include "Client/Program/Source/search/dialogs/SearchPages.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::selection {
namespace {

using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;
using search_test::Rules;
using testing_support::LevelWindowsFixture;
using testing_support::MakeLevel;

// The page the container shows now.
WindowHandle ShownPage(WindowHandle container) {
  // The container hides all pages but one, so visibility picks the page. The control test passes
  // over its buttons and combo box, and 1129 finds the window page, which has no text box.
  for (WindowHandle child : GetChildWindows(container)) {
    if (IsWindowVisible(child) && (GetDlgItem(child, kPageText) != 0 || GetDlgItem(child, 1129)))
      return child;
  }
  return 0;
}

bool Enabled(WindowHandle dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)); }

// A field with a list control of three entries, multi-valued.
class ListFieldFile final : public FormatFile {
 public:
  int getFieldCount() override { return 3; }
  const char* getFieldName(int field) override { return field == 2 ? "Colour" : "Other"; }
  std::uint16_t fieldAttributes(int field) override { return field == 2 ? kFieldMultiValued : 0; }
  // Starting from -1 this gives 0, 1 and 2, then -1 to end the walk in FillFieldCombo().
  int nextFieldInOrder(int field) override { return field < 2 ? field + 1 : -1; }
};

class ListFieldFormat final : public Format {
 public:
  explicit ListFieldFormat(FormatFile* file) : file_(file) {}
  FormatFile* formatFile() override { return file_; }
  const TermRules* termRules() override { return Rules(); }
  int serverProtocolLevel() override { return 19; }
  // Together with the multi-valued attribute, this makes field 2 the one field that
  // RunSearchDialog() sends to the list-choice dialog.
  bool fieldHasControl(int field) override { return field == 2; }
  int listItemCount(int) override { return 3; }
  std::u16string listItemKey(int, int item) override {
    static const char16_t* keys[] = {u"red", u"green", u"blue"};
    // Valid for items 0 to 2, which matches the count of 3 given above.
    return keys[item];
  }

 private:
  FormatFile* file_;
};

class SearchDialogTest : public testing_support::LocalFileTest {
 protected:
  // The UI thread is made ready before anything that needs a window is built.
  void SetUp() override {
    ui_test::EnsureUiThread();
    LocalFileTest::SetUp();
    level_ = MakeLevel({1, 2, 3});
    window_ = static_cast<TestPerWindow*>(windows_->window(level_));
    window_->format = &format_;
    window_->formatFile = &file_;
  }
  // The order matters: the window first lets go of the test's format and file, then the windows
  // are destroyed, and only after that is the level they showed released.
  void TearDown() override {
    window_->format = nullptr;
    window_->formatFile = nullptr;
    windows_.reset();
    Level::release(level_);
    LocalFileTest::TearDown();
  }
  // The default field -2 means all fields. Being negative, it also keeps an index search clear of
  // the list-choice dialog.
  void prepare(std::uint32_t verb, int kind, int field = -2) {
    state_.perWindow = window_;
    state_.window = window_->getWindow();
    state_.format = &format_;
    state_.formatFile = &file_;
    state_.verb = verb;
    state_.kind = kind;
    state_.field = field;
  }

  std::unique_ptr<LevelWindowsFixture> windows_ = std::make_unique<LevelWindowsFixture>();
  // Declared before format_, which is built with its address.
  ListFieldFile file_;
  ListFieldFormat format_{&file_};
  Level* level_ = nullptr;
  TestPerWindow* window_ = nullptr;
  SearchDialogState state_;
};

TEST_F(SearchDialogTest, TheIndexPageShowsTheParsersErrorsRefusesOkAndTakesAGoodText) {
  prepare(kVerbSelect, kSearchIndexTerms);
  WindowHandle dialog = 0;
  WindowHandle page = 0;
  std::u16string title;
  std::u16string message;
  // Starts with the opposite of the expected value, so the check below fails if the step did not
  // run.
  bool okWhileBad = true;
  bool stillOpenAfterOk = false;
  Script script({
      {[&] { return (dialog = TopWindow(u"Select")) != 0 && ShownPage(dialog) != 0; },
       [&] {
         title = GetWindowText(dialog);
         page = ShownPage(dialog);
         // Two colons are one too many for a range, so this text must bring up the parser's
         // message.
         SetDlgItemText(page, kPageText, u"a:b:c");
       }},
      {[&] { return !GetDlgItemText(page, kPageMessage).empty(); },
       [&] {
         message = GetDlgItemText(page, kPageMessage);
         okWhileBad = Enabled(dialog, 1);
         // Presses OK although it is off, to show that accept() refuses by itself and leaves the
         // dialog open.
         Press(dialog, 1);
         stillOpenAfterOk = IsWindow(dialog) && IsWindowVisible(dialog);
         SetDlgItemText(page, kPageText, u"  red  ");
       }},
      {[&] { return Enabled(dialog, 1); }, [&] { Press(dialog, 1); }},
  });
  EXPECT_EQ(RunSearchDialog(&state_), 1);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(title, u"Select (index)");
  EXPECT_EQ(message, u"Too many colons in range specification");
  EXPECT_FALSE(okWhileBad);
  EXPECT_TRUE(stillOpenAfterOk);
  EXPECT_EQ(state_.text, u"red");
  // The first entry of the picker was never changed, so the condition must carry the all-fields
  // value.
  EXPECT_EQ(state_.spec.conditions[0].field, kConditionAllFields);
  SearchSpec red;
  // Builds the same word through the test helper, so the comparison does not depend on how a key
  // is laid out in bytes.
  search_test::Fill(&red, {{u"red"}}, {});
  EXPECT_STREQ(reinterpret_cast<const char*>(state_.spec.conditions[0].low()),
               reinterpret_cast<const char*>(red.conditions[0].low()));
}

TEST_F(SearchDialogTest, APasteWithLineBreaksBecomesOneLine) {
  prepare(kVerbSelect, kSearchIndexTerms);
  WindowHandle dialog = 0;
  WindowHandle page = 0;
  Script script({
      {[&] { return (dialog = TopWindow(u"Select")) != 0 && ShownPage(dialog) != 0; },
       [&] {
         page = ShownPage(dialog);
         SetDlgItemText(page, kPageText, u"red\r\n\tgreen\n");
       }},
      {[&] { return GetDlgItemText(page, kPageText) == u"red green "; }, [&] { Press(dialog, 1); }},
  });
  EXPECT_EQ(RunSearchDialog(&state_), 1);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(state_.text, u"red green");
}

TEST_F(SearchDialogTest, TheVerbDecidesThePagesOffered) {
  struct Row {
    const char* name;
    std::uint32_t verb;
    std::vector<std::u16string> pages;
  };
  const Row rows[] = {
      {"exclude also: no record numbers",
       kVerbExcludeAlso,
       {u"Search the database index", u"Search record data", u"Search kept selections"}},
      {"include: no data page",
       kVerbInclude,
       {u"Search the database index", u"Search kept selections",
        u"Search on record position (first record=1, second=2,...)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    prepare(row.verb, kSearchIndexTerms);
    std::vector<std::u16string> offered;
    WindowHandle dialog = 0;
    Script script({
        {[&] { return (dialog = TopWindow(u"Ex")) != 0 || (dialog = TopWindow(u"In")) != 0; },
         [&] {
           const int count =
               static_cast<int>(SendDlgItemMessage(dialog, kSearchHowCombo, kCbGetCount, 0, 0));
           for (int i = 0; i < count; ++i) {
             char16_t text[256] = {};
             SendDlgItemMessage(dialog, kSearchHowCombo, kCbGetLbText, static_cast<WParam>(i),
                                reinterpret_cast<LParam>(text));
             offered.emplace_back(text);
           }
           // Cancelling gives 0, which is the result expected below, and lets the next row open
           // its own dialog.
           Press(dialog, 2);
         }},
    });
    EXPECT_EQ(RunSearchDialog(&state_), 0);
    EXPECT_EQ(offered, row.pages);
  }
}

TEST_F(SearchDialogTest, AListFieldIsSearchedByMarkingItsEntries) {
  prepare(kVerbSelect, kSearchIndexTerms, 2);
  WindowHandle dialog = 0;
  bool okAtFirst = true;
  // Setting the selection by message tells the dialog nothing, so the notice a real click would
  // cause is sent by hand.
  const auto click = [&](int index) {
    SendDlgItemMessage(dialog, 1219, kLbSetCurSel, static_cast<WParam>(index), 0);
    SendMessage(dialog, kMsgCommand, MakeWParam(1219, kLbnSelChange), GetDlgItem(dialog, 1219));
  };
  Script script({
      {[&] { return (dialog = TopWindow(u"Select")) != 0; },
       [&] {
         // Read before any entry is marked, when there is nothing to search for and OK must be
         // off.
         okAtFirst = Enabled(dialog, 1);
         click(0);  // red wanted
         click(2);  // blue wanted
         // With this box set, the marked entries must all be present, which shows below as an And
         // step.
         SendDlgItemMessage(dialog, 1192, kBmSetCheck, 1, 0);
         Press(dialog, 1);
       }},
  });
  EXPECT_EQ(RunSearchDialog(&state_), 1);
  EXPECT_TRUE(script.finished());
  EXPECT_FALSE(okAtFirst);
  ASSERT_EQ(state_.spec.conditionCount, 2);
  // Two marked entries give two conditions. The program then has three steps: one for each
  // condition and, at index 2, the And that joins them.
  ASSERT_EQ(state_.spec.stepCount, 3);
  EXPECT_EQ(state_.spec.program[2].op, SearchOp::And);
  EXPECT_EQ(state_.spec.conditions[1].field, 2);
}

TEST_F(SearchDialogTest, TheIndexPageAfterTheDataPageSearchesTheIndex) {
  // Starts on the data page, whose flags end up in the shared condition and could be carried along
  // to the next page.
  prepare(kVerbSelect, kSearchData);
  WindowHandle dialog = 0;
  std::u16string firstTitle;
  Script script({
      {[&] { return (dialog = TopWindow(u"Select")) != 0 && ShownPage(dialog) != 0; },
       [&] {
         firstTitle = GetWindowText(dialog);
         SetDlgItemText(ShownPage(dialog), kPageText, u"red");
         // Entry 0 is the index page for this verb. As the message alone raises no notice, the
         // change of selection is sent after it to make the container call show().
         SendDlgItemMessage(dialog, kSearchHowCombo, kCbSetCurSel, 0, 0);
         SendMessage(dialog, kMsgCommand, MakeWParam(kSearchHowCombo, kCbnSelChange),
                     GetDlgItem(dialog, kSearchHowCombo));
       }},
      {[&] { return GetWindowText(dialog) == u"Select (index)"; },
       [&] {
         SetDlgItemText(ShownPage(dialog), kPageText, u"red");
         Press(dialog, 1);
       }},
  });
  EXPECT_EQ(RunSearchDialog(&state_), 1);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(firstTitle, u"Select (data)");
  EXPECT_EQ(state_.kind, kSearchIndexTerms);
  // check() puts the data page's flags back into the condition, so this holds only because the
  // index page sets its flags from 0 in parse().
  EXPECT_EQ(state_.spec.conditions[0].flags & kConditionKindBits, 0u);
}

TEST_F(SearchDialogTest, AListingThatCannotStartIsMarkedInterruptedAndCannotBeSaved) {
  SearchSpec spec;
  search_test::Fill(&spec, {{u"red"}}, {});
  WindowHandle preview = 0;
  std::u16string warning;
  std::u16string status;
  // Save and copy start with the opposite of what is expected, so both values must come from the
  // step itself.
  bool saveEnabled = true;
  bool copyEnabled = false;
  Script script({
      {[&] {
         // Waits for button 1 to be on as well, so the texts are not read as soon as the window
         // appears.
         return (preview = TopWindow(u"Preview of")) != 0 &&
                IsWindowEnabled(GetDlgItem(preview, 1));
       },
       [&] {
         warning = GetDlgItemText(preview, 1299);
         status = GetDlgItemText(preview, 175);
         saveEnabled = Enabled(preview, 1044);
         copyEnabled = Enabled(preview, 1013);
         Press(preview, 2);
       }},
  });
  // Without a database the listing fails at its start.
  EXPECT_FALSE(
      RunIndexPreview(window_->getWindow(), true, nullptr, false, &format_, nullptr, &spec));
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(warning, u"WARNING: Preview was interrupted: the list shown may be incomplete.");
  EXPECT_EQ(status, u"No matching terms were found.");
  // An incomplete list may still be copied but not saved, so the two buttons must differ.
  EXPECT_FALSE(saveEnabled);
  EXPECT_TRUE(copyEnabled);
}

TEST_F(SearchDialogTest, TheRelationalKindAsksInTheRelationalDialog) {
  // The kind alone decides here: RunSearchDialog() tests for it before it looks at the field or
  // the pages.
  prepare(kVerbExclude, kSearchRelational);
  std::u16string title;
  Script script({
      {[&] { return TopWindow(u"Relational") != 0; },
       [&] {
         title = GetWindowText(TopWindow(u"Relational"));
         Press(TopWindow(u"Relational"), 2);
       }},
  });
  // Button 2 cancels, and the relational dialog's 0 is passed on unchanged.
  EXPECT_EQ(RunSearchDialog(&state_), 0);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(title, u"Relational Exclude");
}

TEST_F(SearchDialogTest, TextSearchFromTheListChoiceGoesOnToTheSearchDialog) {
  // Field 2 opens the list-choice dialog first, although the kind is a plain index search.
  prepare(kVerbSelect, kSearchIndexTerms, 2);
  WindowHandle list = 0;
  WindowHandle dialog = 0;
  // Both dialogs have captions with "Select", so the list control 1219 tells the first from the
  // second. Button 1264 asks for a text search, and the full caption then shows that the index
  // page has opened.
  Script script({
      {[&] { return (list = TopWindow(u"Select")) != 0 && GetDlgItem(list, 1219) != 0; },
       [&] { Press(list, 1264); }},
      {[&] { return (dialog = TopWindow(u"Select (index)")) != 0; }, [&] { Press(dialog, 2); }},
  });
  // The 0 comes from cancelling the second dialog; the choice made in the first is not returned.
  EXPECT_EQ(RunSearchDialog(&state_), 0);
  EXPECT_TRUE(script.finished());
}

}  // namespace
}  // namespace norvane::selection
