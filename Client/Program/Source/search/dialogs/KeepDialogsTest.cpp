// Keeping and clearing kept selections: what message 1033 does and
// records, and the two dialogs as a user works them (the steps run inside
// their modal loops).

#include "Client/Program/Source/search/dialogs/KeepDialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/search/KeptLists.h"
#include "Client/Program/Source/search/TermRulesTestSupport.h"
#include "Client/Program/Source/search/dialogs/KeepTestSupport.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/SearchMessages.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::selection {
namespace {

using dialogtest::Script;
using dialogtest::TopWindow;
using testing_support::RecordWindowTest;

// One message 1033 as the window got it. The name is copied out of the LParam pointer while the
// message is handled, so the tests can compare it after the dialog and its buffers are gone.
struct Sent {
  WParam flags;
  std::u16string name;
};

// The list is reached through a function because the window procedure is a plain function with no
// fixture to write to. It lives as long as the process, so SetUp and the table rows empty it
// before they count.
std::vector<Sent>& SentToWindow() {
  static std::vector<Sent> sent;
  return sent;
}

// The record window's answer to 1033 is noted; everything else goes on as
// the level windows answer.
LResult NotingWindowProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kRecordKeepOrClearKept) {
    // The message ends here and never reaches KeepOrClearKept, so the dialog tests see what was
    // asked for while the kept names stay as they were.
    SentToWindow().push_back({wParam, reinterpret_cast<const char16_t*>(lParam)});
    return 0;
  }
  return testing_support::LevelWindowProc(window, message, wParam, lParam);
}

// Adds to the record window fixture a way to read back the private names, a count of the keep
// requests sent to the server, and helpers that work a dialog's controls through the messages a
// user would cause.
class KeepDialogsTest : public RecordWindowTest {
 protected:
  void SetUp() override {
    RecordWindowTest::SetUp();
    SentToWindow().clear();
  }
  // Reads the names in the client's local data file by having ListKeptTerms report them to a
  // throwaway window, whose procedure fills names_. No messages are pumped here, so the names have
  // to arrive during the call, before the sink is destroyed.
  std::vector<std::u16string> privateNames() {
    names_.clear();
    const WindowHandle sink = CreateWindow("KeepNamesSink", "names", nullptr);
    (void)ListKeptTerms(database_, file_, search_test::Rules(), sink, kMsgUser, 0);
    DestroyWindow(sink);
    return names_;
  }
  static LResult NamesProc(WindowHandle window, std::uint32_t message, WParam wParam,
                           LParam lParam) {
    if (message == kMsgUser) {
      names_.emplace_back(reinterpret_cast<const char16_t*>(lParam));
      return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
  }
  // Counts the C_KEEP requests since the last call: takeSent hands over what was sent and starts
  // afresh, so a second call sees only newer messages.
  std::size_t keepsSent() {
    std::size_t n = 0;
    for (const linktest::Message& m : server_->takeSent())
      n += linktest::numberOf(m) == wire::C_KEEP;
    return n;
  }
  // The window of the records sends its 1033 to NotingWindowProc.
  TestPerWindow* notingWindow(std::uint32_t count) {
    TestPerWindow* records = window(count);
    // Only messages go to the new procedure. A test can still call KeepOrClearKept directly on
    // this window to prepare kept names, and that call is not noted in SentToWindow.
    SetWindowLongPtr(records->getWindow(), kGwlpWndProc,
                     reinterpret_cast<intptr_t>(&NotingWindowProc));
    return records;
  }
  static void type(WindowHandle dialog, const std::u16string& text) {
    SetDlgItemText(dialog, kKeepNameCombo, text);
    // The edit notification is sent by hand after the text is set, so that the dialog's handler
    // runs as it does for a user's typing and can rewrite the text or enable its buttons.
    SendMessage(dialog, kMsgCommand, MakeWParam(kKeepNameCombo, kCbnEditChange),
                static_cast<LParam>(GetDlgItem(dialog, kKeepNameCombo)));
  }
  static bool enabled(WindowHandle dialog, int id) {
    return IsWindowEnabled(GetDlgItem(dialog, id));
  }
  static bool shown(WindowHandle dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)); }
  // Sends the click notification straight to the dialog. It arrives even if the button is
  // disabled, and it does not move a radio button's check mark, which the callers therefore set
  // first.
  static void click(WindowHandle dialog, int id) {
    SendMessage(dialog, kMsgCommand, MakeWParam(id, kBnClicked),
                static_cast<LParam>(GetDlgItem(dialog, id)));
  }

  // Static because NamesProc, a window procedure, has no fixture object to write to.
  static std::vector<std::u16string> names_;
  // Registers the sink's class while the fixture is built, before a test body can create the
  // window in privateNames.
  bool registered_ = RegisterClass(WindowClass{"KeepNamesSink", NamesProc, 0});
};

std::vector<std::u16string> KeepDialogsTest::names_;

// The rows build on each other: A is kept, then B beside it, the shared rows leave both alone, and
// clearing A leaves B. The last row clears a shared A, so a request goes out while the private
// list stays at B. The clear flag picks the statement's verb and is not written among its flags;
// with no other flag set the statement ends in 0.
TEST_F(KeepDialogsTest, KeepingAndClearingRecordTheirStatementsAndDoWhatTheyAsk) {
  TestPerWindow* records = window(4);
  // Drops what opening the database sent, so that the first row counts only its own requests.
  server_->takeSent();
  struct Row {
    WParam flags;
    const char16_t* name;
    std::size_t keeps;  // C_KEEP requests sent
    std::vector<std::u16string> privateNames;
    const char* statement;
  } rows[] = {
      {0, u"A", 0, {u"A"}, "Records.Keep \"A\",0"},
      {kKeepAppend, u"B", 0, {u"A", u"B"}, "Records.Keep \"B\",qvxKeepAppend"},
      {kKeepShared, u"MY_LIST", 1, {u"A", u"B"}, "Records.Keep \"MY_LIST\",qvxKeepShared"},
      {kKeepShared | kKeepAppend,
       u"MY_LIST",
       1,
       {u"A", u"B"},
       "Records.Keep \"MY_LIST\",qvxKeepShared+qvxKeepAppend"},
      {kKeepClear, u"A", 0, {u"B"}, "Database.ClearKept \"A\",0"},
      {kKeepClear | kKeepShared, u"A", 1, {u"B"}, "Database.ClearKept \"A\",qvxKeepShared"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.statement);
    recorder_.statements.clear();
    EXPECT_EQ(KeepOrClearKept(records, row.flags, row.name), kStatusOk);
    EXPECT_EQ(keepsSent(), row.keeps);
    EXPECT_EQ(privateNames(), row.privateNames);
    EXPECT_EQ(recorder_.statements, std::vector<std::string>{row.statement});
  }
  // A name KeepTerm refuses records nothing and keeps nothing.
  recorder_.statements.clear();
  for (const char16_t* refused : {u"", u"!!"}) {
    // Both the empty name and one made only of punctuation are tried shared and private, since the
    // two ways end in different places: a request to the server or an entry in the local file.
    EXPECT_NE(KeepOrClearKept(records, kKeepShared, refused), kStatusOk);
    EXPECT_NE(KeepOrClearKept(records, 0, refused), kStatusOk);
  }
  EXPECT_EQ(keepsSent(), 0u);
  EXPECT_TRUE(recorder_.statements.empty());
  // Without the client's own file a private name is not shared instead.
  SetClientLocalDataFile(nullptr);
  // The server is still connected here, so a fall back to a shared keep would show up as a C_KEEP
  // request in the next check.
  EXPECT_NE(KeepOrClearKept(records, 0, u"C"), kStatusOk);
  EXPECT_EQ(keepsSent(), 0u);
  EXPECT_TRUE(recorder_.statements.empty());
}

// Each row opens the dialog once and walks it from an empty name through a bad one to a good one.
// Button 1 is the standard OK identifier. The expected flags are the bits of message 1033: 1 for
// shared, 2 for append, and 3 for both.
TEST_F(KeepDialogsTest, TheKeepDialogTakesATypedNameInUpperCaseAndSendsSaveAndAppend) {
  TestPerWindow* records = notingWindow(3);
  // Puts one name in the local file, so the private list has an entry to show.
  ASSERT_EQ(KeepOrClearKept(records, 0, u"OLD"), kStatusOk);
  struct Row {
    bool shared;
    int button;
    WParam flags;
  } rows[] = {
      {false, 1, 0}, {true, 1, 1}, {false, kKeepAppendButton, 2}, {true, kKeepAppendButton, 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    SentToWindow().clear();
    WindowHandle dialog = 0;
    // These start as the opposite of what is expected, so a script step that never ran fails the
    // checks instead of passing them.
    bool answersWhileEmpty = true;
    bool noteWhileEmpty = true;
    bool noteWhenBad = false;
    bool answersWhenBad = true;
    std::u16string shownName;
    std::vector<std::u16string> listed;
    // The first function is the condition to wait for, the second the step to run once it holds.
    // The step runs inside RunKeepDialog's modal loop and writes to these locals by reference, so
    // they must outlive that call.
    Script script({
        {[&] { return (dialog = TopWindow(u"Keep a selection")) != 0; },
         [&] {
           answersWhileEmpty = enabled(dialog, 1) || enabled(dialog, kKeepAppendButton);
           noteWhileEmpty = shown(dialog, kKeepInvalidNote);
           const WindowHandle combo = GetDlgItem(dialog, kKeepNameCombo);
           for (LResult i = 0; i < SendMessage(combo, kCbGetCount, 0, 0); ++i) {
             // Large enough for a shown name, which is at most 64 characters, and its terminating
             // zero.
             char16_t text[80] = {};
             SendMessage(combo, kCbGetLbText, static_cast<WParam>(i),
                         reinterpret_cast<LParam>(text));
             listed.emplace_back(text);
           }
           type(dialog, u"!!");
           // Text that is present but not a valid name brings up the note and leaves OK disabled;
           // the empty field before it had OK disabled without the note.
           noteWhenBad = shown(dialog, kKeepInvalidNote);
           answersWhenBad = enabled(dialog, 1);
           if (row.shared) {
             // Both radio buttons are set by hand because click only sends the notification and
             // would leave the private one checked.
             SendDlgItemMessage(dialog, kKeepPrivateButton, kBmSetCheck, 0, 0);
             SendDlgItemMessage(dialog, kKeepSharedButton, kBmSetCheck, 1, 0);
             click(dialog, kKeepSharedButton);
           }
           type(dialog, u"my list");
           // Read back from the control, so this checks that the dialog rewrote the field itself
           // and not only the name it sends.
           shownName = GetDlgItemText(dialog, kKeepNameCombo);
           click(dialog, row.button);
         }},
    });
    EXPECT_EQ(RunKeepDialog(records->getWindow(), records), 1);
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(answersWhileEmpty);
    EXPECT_FALSE(noteWhileEmpty) << "an empty name is not called invalid";
    EXPECT_TRUE(noteWhenBad);
    EXPECT_FALSE(answersWhenBad);
    EXPECT_EQ(shownName, u"MY_LIST");
    if (!row.shared) {
      EXPECT_EQ(listed, std::vector<std::u16string>{u"OLD"});
    }
    ASSERT_EQ(SentToWindow().size(), 1u);
    EXPECT_EQ(SentToWindow()[0].flags, row.flags);
    EXPECT_EQ(SentToWindow()[0].name, u"MY_LIST");
  }
}

TEST_F(KeepDialogsTest, ALongTypedNameIsCutAtSixtyFourCharacters) {
  EXPECT_EQ(TypedKeptName(std::u16string(70, u'a')), std::u16string(64, u'A'));
  // Each space becomes its own underscore, so two spaces give two. Runs are not merged.
  EXPECT_EQ(TypedKeptName(u"two  words"), u"TWO__WORDS");
  // Upper case covers accented letters, not only ASCII.
  EXPECT_EQ(TypedKeptName(u"\u00e9t\u00e9"), u"\u00c9T\u00c9");
}

// The right is bit 0x40. The second row grants every other bit of the low byte, 0xFF less 0x40
// being 0xBF, so no other right can stand in for it. The third has the right and is still refused
// because of the database.
TEST_F(KeepDialogsTest, SharedIsOfferedOnlyWithTheRightOnAWritableDatabase) {
  struct Row {
    const char* name;
    std::uint32_t rights;
    bool readOnly;
    bool offered;
  } rows[] = {
      {"with the right", 0x40, false, true},
      {"without the right", 0xBF, false, false},
      {"read-only database", 0x40, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    formatFile_.rights = row.rights;
    TestPerWindow* records = notingWindow(2);
    if (row.readOnly) {
      database_ = openDatabase("/data/readonly.fil");
      server_->dispatch(wire::BuildDataFileOpenReply(database_->conversation->convId(), 1));
      // The window took its database when it was made, before the read-only one was opened, so it
      // has to be pointed at the new one.
      records->database = database_;
    }
    bool offered = !row.offered;
    Script script({{[&] { return TopWindow(u"Keep a selection") != 0; },
                    [&] {
                      const WindowHandle dialog = TopWindow(u"Keep a selection");
                      offered = enabled(dialog, kKeepSharedButton);
                      // Identifier 2 is the standard Cancel, which makes the dialog return 0 and
                      // send nothing.
                      click(dialog, 2);
                    }}});
    EXPECT_EQ(RunKeepDialog(records->getWindow(), records), 0);
    EXPECT_EQ(offered, row.offered);
    EXPECT_TRUE(SentToWindow().empty());
  }
  // No dialog at all without a format file.
  TestPerWindow* bare = window(1);
  bare->formatFile = nullptr;
  // No script is set up for this call, so it has to return without opening a dialog that nobody
  // would close.
  EXPECT_EQ(RunKeepDialog(bare->getWindow(), bare), 0);
}

// Choosing Shared makes the dialog ask the server for the names. The test plays the server: it
// answers that request with two terms while the dialog is open, then reads what the combo box
// holds.
TEST_F(KeepDialogsTest, SharedNamesComeFromATermListingAndALongOneIsCutForDisplay) {
  TestPerWindow* records = notingWindow(2);
  server_->takeSent();
  std::vector<wire::SelectCommand> listings;
  std::vector<std::u16string> listed;
  Script script({
      {[&] { return TopWindow(u"Keep a selection") != 0; },
       [&] {
         const WindowHandle dialog = TopWindow(u"Keep a selection");
         SendDlgItemMessage(dialog, kKeepPrivateButton, kBmSetCheck, 0, 0);
         SendDlgItemMessage(dialog, kKeepSharedButton, kBmSetCheck, 1, 0);
         click(dialog, kKeepSharedButton);
         listings = selectsSent();
         ASSERT_EQ(listings.size(), 1u);
         for (const std::u32string& name : {std::u32string(U"SHORT"), std::u32string(80, U'Q')}) {
           const KeyBytes key = KeyOfTerm(search_test::Rules(), name);
           wire::PreviewItem item;
           // Each answer carries the conversation of the request just seen, which ties it to this
           // dialog's listing.
           item.conversation = listings[0].conversation;
           item.text.assign(key.begin(), key.end());
           server_->dispatch(wire::BuildPreviewItem(item, false));
         }
         const WindowHandle combo = GetDlgItem(dialog, kKeepNameCombo);
         for (LResult i = 0; i < SendMessage(combo, kCbGetCount, 0, 0); ++i) {
           const LResult length = SendMessage(combo, kCbGetLbTextLen, static_cast<WParam>(i), 0);
           // One character more than the reported length, for the terminating zero that the
           // control writes; the resize below takes it off again.
           std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
           SendMessage(combo, kCbGetLbText, static_cast<WParam>(i),
                       reinterpret_cast<LParam>(text.data()));
           text.resize(static_cast<std::size_t>(length));
           listed.push_back(text);
         }
         click(dialog, 2);
       }},
  });
  EXPECT_EQ(RunKeepDialog(records->getWindow(), records), 0);
  ASSERT_EQ(listings.size(), 1u);
  EXPECT_EQ(listings[0].selectFlags & 0xFF, 10u) << "a term listing";
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"SHORT", std::u16string(64, u'Q')}));
}

// OVERD begins the kept OVERDUE and itself starts with the kept OVER, yet equals neither, so a
// prefix match in either direction would wrongly enable Delete.
TEST_F(KeepDialogsTest, ClearKeptOffersDeleteOnlyForANameOfTheList) {
  TestPerWindow* records = notingWindow(3);
  ASSERT_EQ(KeepOrClearKept(records, 0, u"OVERDUE"), kStatusOk);
  ASSERT_EQ(KeepOrClearKept(records, 0, u"OVER"), kStatusOk);
  WindowHandle dialog = 0;
  bool deleteForPrefix = true;
  bool deleteForOther = true;
  bool deleteForEntry = false;
  Script script({
      {[&] { return (dialog = TopWindow(u"Clear a kept selection")) != 0; },
       [&] {
         type(dialog, u"OVERD");
         deleteForPrefix = enabled(dialog, kClearKeptDeleteButton);
         type(dialog, u"LATE");
         deleteForOther = enabled(dialog, kClearKeptDeleteButton);
         // Clicks the button while it is disabled. The dialog has to ignore the notification, or
         // LATE would be sent and the checks on the single message below would fail.
         click(dialog, kClearKeptDeleteButton);
         // Typed in lower case, it still matches the entry, because the name is put in upper case
         // before it is compared.
         type(dialog, u"overdue");
         deleteForEntry = enabled(dialog, kClearKeptDeleteButton);
         click(dialog, kClearKeptDeleteButton);
       }},
  });
  EXPECT_EQ(RunClearKeptDialog(records->getWindow(), records), 1);
  EXPECT_FALSE(deleteForPrefix);
  EXPECT_FALSE(deleteForOther);
  EXPECT_TRUE(deleteForEntry);
  ASSERT_EQ(SentToWindow().size(), 1u);
  EXPECT_EQ(SentToWindow()[0].flags, kKeepClear);
  EXPECT_EQ(SentToWindow()[0].name, u"OVERDUE");
}

}  // namespace
}  // namespace norvane::selection
