// The Options sheet run modally over its pages, the steps acting inside its
// loop: what each page shows, what OK stores, what Cancel and pages never
// shown leave alone.
#include "Client/Program/Source/frame/options/OptionsSheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/WorkspacePaths.h"
#include "Client/Program/Source/frame/WorkspaceSettingsTestSupport.h"
#include "Client/Program/Source/frame/menus/FrameMenus.h"
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/PerWindowTestSupport.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/options/OptionsStore.h"
#include "Client/Program/Source/services/settings/OptionSetting.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/KeyboardMap.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/ui/SpellingOptions.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using dialogtest::Script;
using dialogtest::TopWindow;

// sheet() and run() find the sheet's window by this title, so it has to equal the text of
// kOptionsSheetCaption.
constexpr char16_t kOptionsCaption[] = u"Norvane Options";
// A page's place here is also the tab index that page() selects, so the order must be the sheet's
// own; the first test compares the two.
constexpr std::uint32_t kPageOrder[] = {
    kOptionsGeneralPage,  kOptionsSearchPage,  kOptionsMenusPage,
    kOptionsMacrosPage,   kOptionsStartupPage, kOptionsIdPage,
    kOptionsSpellingPage, kOptionsEmailPage,   kOptionsLogPage};

// A format file whose flags a test sets directly. With 0, validation is not optional.
class FlagsFormatFile : public FormatFile {
 public:
  std::uint32_t flags() override { return flags_; }
  std::uint32_t flags_ = 0;
};

// The record windows as the Spelling page and the validation switch see
// them: one window whose format file the test sets, and the spelling
// calls recorded in order.
class FakeRecordWindows : public Recording<RecordWindowServices> {
 public:
  // The test against 0 keeps "no window" from matching data while data itself has none.
  PerWindow* getPerWindow(WindowHandle window) override {
    return window != 0 && window == data.getWindow() ? &data : nullptr;
  }
  void programSpellingOptions(SpellingOptions* options) override {
    called("programSpellingOptions");
    *options = program;
  }
  // The two kinds of store are recorded under different names, so a test can read from the calls
  // alone whether the dictionary choices went along.
  void storeProgramSpellingOptions(const SpellingOptions& options, bool withDictionary) override {
    called(withDictionary ? "store with dictionary" : "store without dictionary");
    stored = options;
  }
  // The question is recorded even when the answer is no. A refusal leaves *options as the caller
  // had it.
  bool databaseSpellingOptions(WindowHandle window, SpellingOptions* options) override {
    called("databaseSpellingOptions");
    if (window != data.getWindow() || !databaseOwnsDictionary) return false;
    *options = database;
    return true;
  }
  void spellingOptionsChanged(WindowHandle window) override {
    called(window == data.getWindow() ? "told the window" : "told another window");
  }

  // The only window this fake knows; activeRecordWindow gives it its handle and format file.
  TestPerWindow data;
  // What the page is given as the program's options, against which a test compares what comes back
  // in stored.
  SpellingOptions program;
  SpellingOptions database;
  SpellingOptions stored;
  // When true, the database's options are given out for data's window, and the page must then
  // leave the dictionary choices alone.
  bool databaseOwnsDictionary = false;
};

// The record window only has to exist and be the active child, so its procedure answers the first
// message and nothing else.
intptr_t standInWindowProc(WindowHandle, std::uint32_t message, WParam, LParam) {
  return message == kMsgInitDialog ? 1 : 0;
}

using PageStep = std::function<void(WindowHandle page)>;

// Gives each test default workspace paths and no active record window, and puts back the
// process-wide state that the tests change. Since ShowOptions does not return until the sheet
// ends, a test passes its actions to run(), which performs them inside the sheet's loop; what was
// stored is checked after run() returns.
class OptionsSheetTest : public frame_test::WorkspaceSettingsTest {
 protected:
  void SetUp() override {
    WorkspaceSettingsTest::SetUp();
    // Taken before a test can save masks of its own. The flag is false for the client's log and
    // true for the engine's, and serves as the first index.
    for (const bool engine : {false, true}) {
      GetLogMaskSettings(engine, &savedMasks_[engine][0], &savedMasks_[engine][1]);
    }
    ReloadOptionSettings();
    ui_test::EnsureUiThread();
    RegisterSheetClasses();
    ResetMenuPromotion();
    // The paths are one object for the whole process, so they are copied before being replaced by
    // defaults.
    savedPaths_ = TheWorkspacePaths();
    TheWorkspacePaths() = WorkspacePaths();
    TheFrame().activeChild = 0;
  }
  void TearDown() override {
    if (window_ != 0) DestroyWindow(window_);
    TheFrame().activeChild = 0;
    // The process's paths as they were: later tests find the clients'
    // logs through them.
    TheWorkspacePaths() = savedPaths_;
    // The masks in force are separate from the stored ones restored below; OK on the Log page
    // changes both for the client.
    SetTraceLogMasks(1, 0);
    // The stored masks as they were: the clients later tests start read them.
    for (const bool engine : {false, true}) {
      SaveLogMaskSettings(engine, savedMasks_[engine][0], savedMasks_[engine][1]);
    }
    ResetMenuPromotion();
    ReloadOptionSettings();
    WorkspaceSettingsTest::TearDown();
  }
  // First index: the client's log, then the engine's. Second: the mask for categories 0 to 31,
  // then the one for 32 to 63.
  std::uint32_t savedMasks_[2][2] = {};
  WorkspacePaths savedPaths_;

  // A record window is active; its format file has the flags.
  void activeRecordWindow(std::uint32_t formatFileFlags) {
    window_ = UiCreateDialog(28929, 0, &standInWindowProc, 0);
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_NE(window_, 0u);
    formatFile_.flags_ = formatFileFlags;
    records_.data.window = window_;
    records_.data.formatFile = &formatFile_;
    // With this set, ShowOptions finds the window as the active one, and records_ supplies its
    // PerWindow.
    TheFrame().activeChild = window_;
  }

  // Null until the sheet is up, which is what the script in run() waits for.
  static NorvaneSheet* sheet() { return SheetOfWindow(TopWindow(kOptionsCaption)); }
  // Brings the page up (made on its first showing) and gives its window.
  static WindowHandle page(std::uint32_t id) {
    // Not checked for null: page() is called from the script's action, which starts only once
    // sheet() has found the sheet.
    NorvaneSheet* s = sheet();
    for (int i = 0; i < 9; ++i) {
      if (kPageOrder[i] != id) continue;
      EXPECT_TRUE(SelectSheetTab(s->tabStrip, i));
      // Read after the tab is selected, because the first selection is what makes the window.
      return s->pages[i].window;
    }
    return 0;
  }
  // Runs the sheet: the steps act on their pages in turn, then the button
  // ends it. The sheet's result.
  int run(std::vector<std::pair<std::uint32_t, PageStep>> steps, int button) {
    // The script is set up before ShowOptions because that call blocks. Its one step waits for the
    // sheet, then acts. The sheet opens on the General page, so OK applies that page in every run,
    // whether or not the steps name it.
    Script script({{[] { return sheet() != nullptr; },
                    [steps, button] {
                      for (const auto& [id, act] : steps) act(page(id));
                      // Posted, not sent, so that the sheet's loop handles the button after this
                      // action has returned, and the sheet does not end underneath it.
                      PostLocalMessage(TopWindow(kOptionsCaption), kMsgCommand,
                                       MakeWParam(static_cast<std::uint32_t>(button), kBnClicked),
                                       0);
                    }}});
    const int result = ShowOptions(0);
    // Fails when the sheet never came up and the checks inside the steps were therefore never
    // made.
    EXPECT_TRUE(script.finished());
    return result;
  }
  static bool checked(WindowHandle page, int id) {
    return SendDlgItemMessage(page, id, kBmGetCheck, 0, 0) == 1;
  }
  // A click on the control, as the user's: it toggles and tells the page.
  static void click(WindowHandle page, int id) { SendDlgItemMessage(page, id, kBmClick, 0, 0); }
  static bool shown(WindowHandle page, int id) { return IsWindowVisible(GetDlgItem(page, id)); }
  static bool enabled(WindowHandle page, int id) { return IsWindowEnabled(GetDlgItem(page, id)); }
  // Sets the text and sends the page the change notice itself, so whatever the page does about an
  // edit is done when this returns. Tests that use SetDlgItemText alone rely on the apply step
  // reading the edit.
  static void type(WindowHandle page, int id, const std::u16string& text) {
    SetDlgItemText(page, id, text);
    SendMessage(page, kMsgCommand, MakeWParam(static_cast<std::uint32_t>(id), kEnChange),
                GetDlgItem(page, id));
  }
  static std::u16string text(WindowHandle page, int id) { return GetDlgItemText(page, id); }

  uitest::LibraryStrings strings_;
  FakeRecordWindows records_;
  // Declared after records_, whose address it holds, so it is destroyed first and the fake
  // outlives its installation.
  ScopedNeighbour<RecordWindowServices> installed_{&records_};
  // The record window's data points here, so it has to live as long as the fixture.
  FlagsFormatFile formatFile_;
  WindowHandle window_ = 0;
};

// Four pages are changed before Cancel: a switch, a server name, a folder and a startup macro.
// Each value is then read back from its own store, the last two from TheWorkspacePaths(), which
// would differ had the edited copy been assigned.
TEST_F(OptionsSheetTest, NinePagesInOrderUnderTheCaptionAndCancelStoresNothing) {
  SetLargeButtons(0);
  SetSmtpServer("mail.example");
  const int result = run(
      {{kOptionsGeneralPage,
        [](WindowHandle page) {
          NorvaneSheet* s = sheet();
          ASSERT_EQ(s->pageCount, 9);
          const char16_t* names[] = {u"General", u"Search",   u"Menus", u"Macros", u"Startup",
                                     u"ID",      u"Spelling", u"Email", u"Log"};
          for (int i = 0; i < 9; ++i) {
            std::u16string tab = s->pages[i].tabText;
            // The tab texts can start with blanks, which are not part of the name compared here.
            tab.erase(0, tab.find_first_not_of(u' '));
            EXPECT_EQ(tab, names[i]) << i;
            EXPECT_EQ(s->pages[i].dialogId, kPageOrder[i]);
          }
          // Control ids count per page: 104 is the large buttons box here and elsewhere the Macros
          // page's own id, just as 1181 and 1102 mean different boxes on different pages.
          click(page, 104);
        }},
       {kOptionsEmailPage, [](WindowHandle page) { type(page, 1027, u"x"); }},
       {kOptionsMacrosPage, [](WindowHandle page) { SetDlgItemText(page, 1007, u"/elsewhere"); }},
       {kOptionsStartupPage,
        [](WindowHandle page) {
          click(page, 1102);
          type(page, 1419, u"Start");
        }}},
      kIdCancel);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(GetLargeButtons(), 0u);
  SimpleString server;
  EXPECT_STREQ(GetSmtpServer(server).c_str(), "mail.example");
  // With no shared folder set, the documents folder is the answer, so this shows that "/elsewhere"
  // was not taken.
  EXPECT_EQ(TheWorkspacePaths().sharedMacroDirectory(), documents());
  EXPECT_FALSE(TheWorkspacePaths().workspaceStartupMacro().has_value());
}

TEST_F(OptionsSheetTest, TheValidationSwitchShowsOnlyWhereTheActiveWindowsFormatAllowsIt) {
  // The row without a window must come first, since activeRecordWindow leaves its window active
  // for the rest of the loop.
  const struct {
    bool window;
    std::uint32_t flags;
    bool shown;
  } rows[] = {{false, 0, true}, {true, 0, false}, {true, kFormatFileValidationOptional, true}};
  for (const auto& row : rows) {
    if (row.window) activeRecordWindow(row.flags);
    // Back to 0 for each row, so a 1 afterwards can come only from that row's click.
    SetDisableValidation(0);
    run({{kOptionsGeneralPage,
          [&row](WindowHandle page) {
            EXPECT_EQ(shown(page, 103), row.shown);
            EXPECT_EQ(enabled(page, 103), row.shown);
            if (row.shown) click(page, 103);
          }}},
        kIdOk);
    // In the middle row the box is hidden and not clicked, and OK must leave the setting at 0.
    EXPECT_EQ(GetDisableValidation(), row.shown ? 1u : 0u) << "written only with the flag";
  }
}

TEST_F(OptionsSheetTest, TheGeneralPageWritesItsSwitchesAndLeavesAllowCopyAlone) {
  // The mouse is taken away for the first run only; after the -1 below, the second run finds
  // control 102 enabled again.
  SetMouseButtonCount(0);
  run({{kOptionsGeneralPage,
        [](WindowHandle page) { EXPECT_FALSE(enabled(page, 102)) << "no mouse: no toolbar"; }}},
      kIdCancel);
  SetMouseButtonCount(-1);
  // Nothing on the page is touched for this one. It is set to 0 so that the last check would
  // notice the page writing a 1.
  SetAllowCopy(0);
  // The box for this setting is inverted: a stored 1 shows it unticked, and the click that ticks
  // it stores 0.
  SetUserInterfaceSetting(kBrightMatchesSetting, 1);
  SetUserInterfaceSetting(kF6ForExtraTextSetting, 1);
  run({{kOptionsGeneralPage,
        [](WindowHandle page) {
          EXPECT_FALSE(checked(page, 1181)) << "ticked when Bright Matches is 0";
          EXPECT_EQ(SendDlgItemMessage(page, 1281, kCbGetCurSel, 0, 0), 1);
          EXPECT_EQ(SendDlgItemMessage(page, 1281, kCbGetCount, 0, 0), 2);
          EXPECT_TRUE(enabled(page, 102));
          // One click each, so every box ends opposite to how the page showed it. The undo
          // confirmation is left out on purpose and must still be 1 afterwards.
          for (int box : {106, 104, 1181, 1, 1500}) click(page, box);
          // The item's index is the setting's value: 1 was shown for a stored 1, and choosing item
          // 0 stores 0.
          SendDlgItemMessage(page, 1281, kCbSetCurSel, 0, 0);
        }}},
      kIdOk);
  ForgetUserInterfaceSettings();
  EXPECT_EQ(GetRelationalUpdateOnStart(), 1u);
  EXPECT_EQ(GetLargeButtons(), 1u);
  EXPECT_EQ(GetUserInterfaceSetting(kBrightMatchesSetting), 0u);
  EXPECT_EQ(GetUserInterfaceSetting(kHighlightByDefaultSetting), 1u);
  EXPECT_EQ(GetUserInterfaceSetting(kConfirmRelationalUndoSetting), 1u) << "untouched";
  EXPECT_EQ(GetUserInterfaceSetting(kMarkOverflowTextSetting), 1u);
  EXPECT_EQ(GetUserInterfaceSetting(kF6ForExtraTextSetting), 0u);
  EXPECT_EQ(GetAllowCopy(), 0u);
}

TEST_F(OptionsSheetTest, APageNeverShownIsNotApplied) {
  SaveLogMaskSettings(false, 0x21, 0x4);
  SaveLogMaskSettings(true, 0x7, 0);
  SetSmtpPassword("kept secret");
  // A telling value: the Search page stores only kPopupActionMenu or kPopupActionBoth, so this one
  // survives OK only if that page was not applied.
  SetSearchPopupAction(kPopupActionCommand);
  run({{kOptionsGeneralPage, [](WindowHandle page) { click(page, 104); }}}, kIdOk);
  std::uint32_t mask0 = 0, mask1 = 0;
  GetLogMaskSettings(false, &mask0, &mask1);
  EXPECT_EQ(mask0, 0x21u);
  EXPECT_EQ(mask1, 0x4u);
  GetLogMaskSettings(true, &mask0, &mask1);
  EXPECT_EQ(mask0, 0x7u);
  SimpleString password;
  EXPECT_STREQ(GetSmtpPassword(password).c_str(), "kept secret");
  EXPECT_EQ(GetSearchPopupAction(), kPopupActionCommand);
  // Without this check the test would also pass if OK applied no page at all.
  EXPECT_EQ(GetLargeButtons(), 1u) << "the page that was shown is applied";
}

TEST_F(OptionsSheetTest, ThePasswordEditHoldsStandInsAndStoresOnlyATypedPassword) {
  // An empty typed text already means "untouched", so emptying the edit needs a flag of its own.
  // The two must differ: untouched keeps "s3cret", emptied stores an empty password.
  const struct {
    const char* name;
    std::u16string typed;  // empty: untouched
    bool clear;
    const char* stored;
  } rows[] = {{"untouched", u"", false, "s3cret"},
              {"emptied", u"", true, ""},
              {"typed", u"n3w-pass", false, "n3w-pass"}};
  for (const auto& row : rows) {
    SetSmtpPassword("s3cret");
    run({{kOptionsEmailPage,
          [&row](WindowHandle page) {
            EXPECT_EQ(text(page, 1038), std::u16string(6, char16_t{0x7F})) << row.name;
            if (row.clear) type(page, 1038, u"");
            if (!row.typed.empty()) type(page, 1038, row.typed);
          }}},
        kIdOk);
    SimpleString password;
    EXPECT_STREQ(GetSmtpPassword(password).c_str(), row.stored) << row.name;
  }
}

// Both passwords go through a complete run with tracing fully on: the old one when the page is
// filled, the new one when OK stores it.
TEST_F(OptionsSheetTest, ThePasswordNeverReachesTheTraceLog) {
  const std::string path = root_ + "/trace.log";
  ASSERT_NE(StartTraceLog(path.c_str(), 0), nullptr);
  // Every category is switched on, so a trace line holding a password would be written whichever
  // category it used.
  SetTraceLogMasks(0xFFFFFFFF, 0xFFFFFFFF);
  SetSmtpPassword("Old-Hidden-1");
  // The Log page is shown as well, so its apply step runs too. sheetEnded applies it after the
  // Email page, so the masks it brings into force come only once the new password has been stored.
  run({{kOptionsEmailPage, [](WindowHandle page) { type(page, 1038, u"New-Hidden-2"); }},
       {kOptionsLogPage, [](WindowHandle) {}}},
      kIdOk);
  TraceLog(1, 0, "end of the run");
  TraceLog(0, 0, nullptr);
  StopTraceLog();
  const std::string log = frame_test::ReadWholeFileText(path);
  // Proves that there is a log to search; the two searches below would also succeed on an empty
  // file.
  EXPECT_NE(log.find("end of the run"), std::string::npos) << "the log was written";
  EXPECT_EQ(log.find("Old-Hidden-1"), std::string::npos);
  EXPECT_EQ(log.find("New-Hidden-2"), std::string::npos);
}

TEST_F(OptionsSheetTest, TheMostRecipientsShowsOnlyAboveZeroAndBadTextKeepsIt) {
  // A limit of 0 is shown as an empty edit, and an empty edit stores 0 again. " 7 " is taken as 7
  // because blanks around a number are allowed, while "12x" and "ten" are not numbers and leave
  // 25.
  const struct {
    std::uint32_t before;
    std::u16string shown;
    std::u16string typed;
    std::uint32_t after;
  } rows[] = {{0, u"", u"40", 40},
              {25, u"25", u"", 0},
              {25, u"25", u" 7 ", 7},
              {25, u"25", u"12x", 25},
              {25, u"25", u"ten", 25}};
  for (const auto& row : rows) {
    SetSmtpBatchLimit(row.before);
    run({{kOptionsEmailPage,
          [&row](WindowHandle page) {
            EXPECT_EQ(text(page, 1028), row.shown);
            type(page, 1028, row.typed);
          }}},
        kIdOk);
    EXPECT_EQ(GetSmtpBatchLimit(), row.after) << Utf16ToUtf8(row.typed);
  }
}

TEST_F(OptionsSheetTest, TheSearchPageStoresTwoForSelectOnReleaseAndOneOtherwise) {
  // 1308 stands for kPopupActionBoth and 1309 for kPopupActionMenu. kPopupActionCommand has no
  // button of its own: it shows as 1308, and OK turns it into kPopupActionBoth even though the
  // button pressed was already chosen.
  const struct {
    std::int32_t before;
    int shownRadio;
    int pressed;
    std::int32_t after;
  } rows[] = {{kPopupActionMenu, 1309, 1308, kPopupActionBoth},
              {kPopupActionBoth, 1308, 1309, kPopupActionMenu},
              {kPopupActionCommand, 1308, 1308, kPopupActionBoth}};
  for (const auto& row : rows) {
    SetSearchPopupAction(row.before);
    // Cleared for each row, so that the click on 1192 always ticks the box and the 1 below belongs
    // to this run.
    SetSearchMatchAll(0);
    run({{kOptionsSearchPage,
          [&row](WindowHandle page) {
            EXPECT_TRUE(checked(page, row.shownRadio));
            // Exactly one of the two buttons may be chosen.
            EXPECT_FALSE(checked(page, row.shownRadio == 1308 ? 1309 : 1308));
            click(page, row.pressed);
            click(page, 1192);
          }}},
        kIdOk);
    EXPECT_EQ(GetSearchPopupAction(), row.after);
    EXPECT_EQ(GetSearchMatchAll(), 1);
  }
}

TEST_F(OptionsSheetTest, TheMenusPageStoresCountsOnlyWhenNumbersAndSetsTheRecordMenuBit) {
  SetRecentFilesInMenu(4);
  SetPickListMenuItems(6);
  run({{kOptionsMenusPage,
        [](WindowHandle page) {
          EXPECT_EQ(text(page, 1175), u"4");
          EXPECT_EQ(text(page, 1310), u"6");
          EXPECT_FALSE(checked(page, 1181));
          type(page, 1175, u"7");
          // EditNumber stops at the letter with one digit read and refuses the whole text, so the
          // 6 stays and no 1 is stored.
          type(page, 1310, u"1a");
          click(page, 1181);
        }}},
      kIdOk);
  EXPECT_EQ(GetRecentFilesInMenu(), 7);
  EXPECT_EQ(GetPickListMenuItems(), 6) << "letters store nothing";
  // The tick reaches the menu state only after the sheet has closed, when followOptions applies
  // the run's separateRecordMenu.
  EXPECT_NE(MenuPromotionState() & kPromoteRecordMenu, 0u);
  // The second run starts from what the first one left: the box is ticked because the bit is set,
  // so the same click now clears it.
  run({{kOptionsMenusPage,
        [](WindowHandle page) {
          EXPECT_TRUE(checked(page, 1181));
          // Unlike the Email page's recipients, where an empty edit means 0, an empty count here
          // keeps the old one.
          type(page, 1175, u"");
          type(page, 1310, u"12");
          click(page, 1181);
        }}},
      kIdOk);
  EXPECT_EQ(GetRecentFilesInMenu(), 7) << "an empty edit stores nothing";
  EXPECT_EQ(GetPickListMenuItems(), 12);
  EXPECT_EQ(MenuPromotionState() & kPromoteRecordMenu, 0u);
}

TEST_F(OptionsSheetTest, TheMacrosPageAppliesBothFoldersAndNoneWhenEmpty) {
  const std::string own = root_ + "/own macros";
  const std::string shared = root_ + "/shared macros";
  run({{kOptionsMacrosPage,
        [&](WindowHandle page) {
          // Neither folder is set yet, so both edits show the documents folder that stands in for
          // them.
          EXPECT_EQ(Utf16ToUtf8(text(page, 1005)), documents());
          EXPECT_EQ(Utf16ToUtf8(text(page, 1007)), documents());
          SetDlgItemText(page, 1005, Utf8ToUtf16(own));
          SetDlgItemText(page, 1007, Utf8ToUtf16(shared));
          click(page, 1049);
        }}},
      kIdOk);
  // Read from TheWorkspacePaths(), so these checks also cover the assignment of the edited copy
  // back after OK.
  EXPECT_EQ(TheWorkspacePaths().workspaceDirectory(), own);
  EXPECT_EQ(TheWorkspacePaths().sharedMacroDirectory(), shared);
  EXPECT_NE(TheWorkspacePaths().flags() & kDebugMacroOnErrorFlag, 0u);
  run({{kOptionsMacrosPage,
        [](WindowHandle page) {
          SetDlgItemText(page, 1005, u"");
          SetDlgItemText(page, 1007, u"");
        }}},
      kIdOk);
  // Emptying the edits takes the folders away instead of storing empty paths: no explicit folder
  // remains, and the shared one falls back to documents.
  EXPECT_FALSE(TheWorkspacePaths().hasExplicitDirectory());
  EXPECT_EQ(TheWorkspacePaths().sharedMacroDirectory(), documents());
}

TEST_F(OptionsSheetTest, TheStartupOverrideEnablesItsOwnEditAndAnEmptyGeneralMacroIsDeleted) {
  TheWorkspacePaths().setGeneralStartupMacro("Everyday");
  run({{kOptionsStartupPage,
        [](WindowHandle page) {
          EXPECT_EQ(text(page, 1125), u"Everyday");
          EXPECT_FALSE(checked(page, 1102));
          EXPECT_FALSE(enabled(page, 1419));
          EXPECT_TRUE(enabled(page, 1125));
          // The override swaps the two halves of the page: 1418 and 1419 come on as 1420 and 1125
          // go off.
          click(page, 1102);
          for (int id : {1418, 1419}) EXPECT_TRUE(enabled(page, id));
          for (int id : {1420, 1125}) EXPECT_FALSE(enabled(page, id));
          type(page, 1419, u"Workspace start");
          // This edit is disabled by now, yet its text still counts at OK: emptied, it deletes
          // "Everyday".
          SetDlgItemText(page, 1125, u"");
        }}},
      kIdOk);
  EXPECT_EQ(TheWorkspacePaths().workspaceStartupMacro().value_or("<none>"), "Workspace start");
  EXPECT_EQ(TheWorkspacePaths().generalStartupMacro(), "");
  // With both kinds possible, the workspace's own macro is the one used at startup.
  EXPECT_EQ(TheWorkspacePaths().startupMacro(), "Workspace start");
}

TEST_F(OptionsSheetTest, TheIdPageStoresOnlyANonEmptyIdOfAtMost255Characters) {
  // An empty ID keeps "Desk-7", and 255 characters, the longest allowed, are stored whole.
  const struct {
    std::u16string typed;
    std::string after;
  } rows[] = {{u"", "Desk-7"},
              {std::u16string(255, u'y'), std::string(255, 'y')},
              {u"Front office", "Front office"}};
  for (const auto& row : rows) {
    SetMachineName("Desk-7");
    run({{kOptionsIdPage,
          [&row](WindowHandle page) {
            EXPECT_EQ(text(page, 1311), u"Desk-7");
            SetDlgItemText(page, 1311, row.typed);
          }}},
        kIdOk);
    EXPECT_EQ(std::string(GetMachineName()), row.after) << row.typed.size();
  }
  // Types more than the edit may hold. Only the stored length is checked, not which characters
  // were kept.
  run({{kOptionsIdPage, [](WindowHandle page) { type(page, 1311, std::u16string(300, u'z')); }}},
      kIdOk);
  EXPECT_LE(std::strlen(GetMachineName()), 255u) << "the edit holds at most 255";
}

TEST_F(OptionsSheetTest, TheSpellingPageStoresThenTellsTheWindowAndKeepsADatabasesDictionary) {
  activeRecordWindow(0);
  // The program and the database get different languages, so the stored one tells whose was used:
  // 0x0407 would mean that the page had saved the database's choice as the program's.
  records_.program.language = 0x0809;
  records_.program.options[0] = 1;
  records_.databaseOwnsDictionary = true;
  records_.database.language = 0x0407;
  run({{kOptionsSpellingPage,
        [](WindowHandle page) {
          EXPECT_FALSE(enabled(page, kSpellingLanguageCombo)) << "the database's choice";
          EXPECT_FALSE(enabled(page, kSpellingIgnoreCapital));
          EXPECT_FALSE(enabled(page, 1347)) << "neither editable nor overridden";
          // Two switches in a row lead to the folder edit: 1102 lets 1347 be changed, and only
          // ticking 1347 opens 1334.
          click(page, 1102);
          EXPECT_TRUE(enabled(page, 1347));
          EXPECT_FALSE(enabled(page, 1334));
          click(page, 1347);
          EXPECT_TRUE(enabled(page, 1334));
          SetDlgItemText(page, 1334, u"/dictionaries");
        }}},
      kIdOk);
  // The whole list is compared, so order and number both count: the options must be stored before
  // the window is told, since a window told earlier could still read the old ones.
  const std::vector<std::string> wanted = {"programSpellingOptions", "databaseSpellingOptions",
                                           "store without dictionary", "told the window"};
  EXPECT_EQ(records_.calls(), wanted);
  EXPECT_EQ(records_.stored.language, 0x0809u) << "the program's own language stays";
  EXPECT_EQ(records_.stored.overrideFlag & 1, 1u);
  EXPECT_TRUE(records_.stored.hasFolder);
  EXPECT_EQ(records_.stored.folder, "/dictionaries");
}

TEST_F(OptionsSheetTest, TheSpellingPageWithoutADatabaseDictionaryEditsTheChoices) {
  records_.program.language = 0x0809;
  // A stored folder shows as a ticked 1347 with its edit open and filled; unticking it must drop
  // the folder at OK.
  records_.program.setFolder("/old");
  run({{kOptionsSpellingPage,
        [](WindowHandle page) {
          EXPECT_TRUE(enabled(page, kSpellingLanguageCombo));
          EXPECT_TRUE(checked(page, 1347));
          EXPECT_TRUE(enabled(page, 1334));
          EXPECT_EQ(text(page, 1334), u"/old");
          click(page, kSpellingIgnoreAllCapitals);
          click(page, 1347);
          EXPECT_FALSE(enabled(page, 1334));
        }}},
      kIdOk);
  EXPECT_EQ(records_.count("store with dictionary"), 1);
  // No record window is active in this test, so there is nobody to tell, although the options were
  // stored.
  EXPECT_EQ(records_.count("told the window"), 0) << "no record window";
  // The clicked box is bit 3, value 8, of the first options entry; the other bits are not checked.
  EXPECT_EQ(records_.stored.options[0] & 8, 8u);
  EXPECT_FALSE(records_.stored.hasFolder);
}

TEST_F(OptionsSheetTest, AfterOkTheBuiltInToolbarsAndKeysAreReadAgainOnlyWhenTheirSettingsChanged) {
  BuiltInKeyboardMap keys;
  keys.resolve();
  // Asks for the three built-in sets that followOptions resets, one for each mode.
  const auto builtInSets = [] {
    std::vector<ToolbarSet*> sets;
    for (int mode : {kSetModeNoDatabase, kSetModeViewing, kSetModeEditing})
      sets.push_back(&StandardToolbarSets(mode, false)->builtIn);
    return sets;
  };
  // Resolved beforehand, so a reset can be seen: a set that was dropped reports resolved() as
  // false until it is resolved again.
  for (ToolbarSet* set : builtInSets()) set->resolve();
  // The number moves only when the keys are really read again; resolve() on a map that was not
  // reset leaves it alone.
  std::uint32_t generation = keys.generation();
  // The General page was on show here too and is applied, so this also checks that applying it
  // unchanged does not count as a change.
  run({{kOptionsSearchPage, [](WindowHandle page) { click(page, 1192); }}}, kIdOk);
  keys.resolve();
  EXPECT_EQ(keys.generation(), generation) << "no user-interface switch changed";
  for (ToolbarSet* set : builtInSets()) EXPECT_TRUE(set->resolved());

  // A user-interface switch other than the extra-text key: the toolbars must be dropped and the
  // keys kept.
  run({{kOptionsGeneralPage, [](WindowHandle page) { click(page, 106); }}}, kIdOk);
  keys.resolve();
  EXPECT_EQ(keys.generation(), generation) << "the extra-text key stayed";
  for (ToolbarSet* set : builtInSets()) {
    EXPECT_FALSE(set->resolved());
    set->resolve();
  }

  run({{kOptionsGeneralPage,
        [](WindowHandle page) {
          const LResult now = SendDlgItemMessage(page, 1281, kCbGetCurSel, 0, 0);
          // Chooses whichever item is not selected, so the key changes regardless of the setting
          // the test started with.
          SendDlgItemMessage(page, 1281, kCbSetCurSel, now == 1 ? 0 : 1, 0);
        }}},
      kIdOk);
  keys.resolve();
  EXPECT_NE(keys.generation(), generation) << "the keys are read again for the other key";
}

// The Log page's lists: the categories' numbers as item data, the named
// texts and the reserved ones, selected by the 64-bit mask.
std::vector<std::pair<std::u16string, bool>> listItems(WindowHandle page, int id) {
  std::vector<std::pair<std::u16string, bool>> items;
  WindowHandle list = GetDlgItem(page, id);
  const LResult count = SendMessage(list, kLbGetCount, 0, 0);
  for (LResult i = 0; i < count; ++i) {
    // Item i carries category i + 1: the lists start at category 1, and category 0 is not offered.
    EXPECT_EQ(SendMessage(list, kLbGetItemData, static_cast<WParam>(i), 0), i + 1);
    const LResult length = SendMessage(list, kLbGetTextLen, static_cast<WParam>(i), 0);
    // A negative length, the list's error answer, becomes an empty text instead of a huge size.
    std::u16string text(static_cast<std::size_t>(std::max<LResult>(length, 0)), u'\0');
    SendMessage(list, kLbGetText, static_cast<WParam>(i), reinterpret_cast<LParam>(text.data()));
    items.emplace_back(text, SendMessage(list, kLbGetSel, static_cast<WParam>(i), 0) > 0);
  }
  return items;
}

TEST_F(OptionsSheetTest, TheLogListsShowEachLogsCategoriesSelectedByItsMask) {
  // 0x6 is bits 1 and 2. In the second mask bit 8 stands for 32 + 8 = 40 and bit 31 for 32 + 31 =
  // 63.
  SaveLogMaskSettings(false, 0x00000006, 0x80000100);  // 1, 2, 40 and 63
  SaveLogMaskSettings(true, 0x00100000, 0);            // 20
  run({{kOptionsLogPage,
        [](WindowHandle page) {
          // The client's log comes up first. The engine's list is hidden but already filled, so
          // both can be read without switching.
          EXPECT_TRUE(checked(page, 1422));
          EXPECT_TRUE(shown(page, 1219));
          EXPECT_FALSE(shown(page, 1220));
          const auto client = listItems(page, 1219);
          ASSERT_EQ(client.size(), 63u);
          EXPECT_EQ(client[0].first, u"1. Opening files");
          EXPECT_EQ(client[17].first, u"18. (turn this OFF to enable 17)");
          EXPECT_EQ(client[11].first, u"12. Reserved for future use");
          EXPECT_EQ(client[62].first, u"63. Event callbacks");
          std::vector<int> selected;
          for (int i = 0; i < 63; ++i)
            if (client[i].second) selected.push_back(i + 1);
          EXPECT_EQ(selected, (std::vector<int>{1, 2, 40, 63}));
          const auto engine = listItems(page, 1220);
          ASSERT_EQ(engine.size(), 63u);
          EXPECT_EQ(engine[1].first, u"2. All messages");
          EXPECT_EQ(engine[6].first, u"7. Reserved for future use");
          EXPECT_EQ(engine[19].first, u"20. Sequence cache flags");
          // Index 19 is category 20, the one bit set in the engine's mask.
          for (int i = 0; i < 63; ++i) EXPECT_EQ(engine[i].second, i == 19) << i;
        }}},
      kIdCancel);
}

TEST_F(OptionsSheetTest, TheLogMasksAlwaysHoldBitZeroAndTheClientsTakesEffectAtOnce) {
  SaveLogMaskSettings(false, 0x1, 0);
  SaveLogMaskSettings(true, 0x1, 0);
  SetTraceLogMasks(1, 0);
  run({{kOptionsLogPage,
        [](WindowHandle page) {
          // The last argument is the item's index, one less than its category. Index 4 is category
          // 5, bit 5, which with the constant bit 0 makes 0x21; index 62 is category 63, the top
          // bit of the second mask.
          SendDlgItemMessage(page, 1219, kLbSetSel, 1, 4);   // category 5
          SendDlgItemMessage(page, 1219, kLbSetSel, 1, 62);  // category 63
          click(page, 1423);
          EXPECT_TRUE(shown(page, 1220));
          EXPECT_FALSE(shown(page, 1219));
          // Selects everything in the list on show; 1257 below clears it again, so only category
          // 32 is left for the engine.
          click(page, 1417);
          EXPECT_EQ(SendDlgItemMessage(page, 1220, kLbGetSelCount, 0, 0), 63);
          EXPECT_EQ(SendDlgItemMessage(page, 1219, kLbGetSelCount, 0, 0), 2) << "only the shown";
          click(page, 1257);
          SendDlgItemMessage(page, 1220, kLbSetSel, 1, 31);  // category 32
        }}},
      kIdOk);
  // The masks in force, changed by OK itself without a restart; the stored ones are checked after
  // them.
  EXPECT_EQ(LogMask0.load(), 0x21u) << "bit 0 and category 5";
  EXPECT_EQ(LogMask1.load(), 0x80000000u);
  std::uint32_t mask0 = 0, mask1 = 0;
  GetLogMaskSettings(false, &mask0, &mask1);
  EXPECT_EQ(mask0, 0x21u);
  EXPECT_EQ(mask1, 0x80000000u);
  GetLogMaskSettings(true, &mask0, &mask1);
  // No category below 32 was chosen, so only the constant bit 0 is here. Category 32 is bit 0 of
  // the second mask.
  EXPECT_EQ(mask0, 0x1u);
  EXPECT_EQ(mask1, 0x1u);
}

TEST_F(OptionsSheetTest, TheLimitShowsWholeKilobytesOfTheShownLogAndTakesOnlyNumbers) {
  // 1500 / 1024 is about 1.46, shown as 2, so a small limit never appears as less than it is.
  SaveLogLimitSetting(false, 1500);        // 2 KB taken upwards
  SaveLogLimitSetting(true, 2048 * 1024);  // 2048 KB
  run({{kOptionsLogPage,
        [](WindowHandle page) {
          EXPECT_EQ(text(page, 1437), u"2");
          click(page, 1423);
          EXPECT_EQ(text(page, 1437), u"2048");
          // Seven digits typed, six kept: the edit now reads 200000, and that is the engine's
          // limit stored at the end.
          type(page, 1437, u"2000000");
          EXPECT_EQ(text(page, 1437), u"200000") << "at most six digits";
          // The k makes this no number, so switching to the other log and back brings 200000 up
          // again.
          type(page, 1437, u"64k");
          click(page, 1422);
          EXPECT_EQ(text(page, 1437), u"2") << "each list keeps its own limit";
          type(page, 1437, u"999999");
          click(page, 1423);
          EXPECT_EQ(text(page, 1437), u"200000") << "a text with letters is not taken";
        }}},
      kIdOk);
  // Typed values are kilobytes and stored as bytes: 999999 * 1024 = 1023998976, the largest that
  // six digits allow, still fits in 32 bits.
  EXPECT_EQ(GetLogLimit(false), 999999u * 1024);
  EXPECT_EQ(GetLogLimit(true), 200000u * 1024);
  // A limit left alone is stored as it was, also one whose whole KB times
  // 1024 would not fit in 32 bits.
  SaveLogLimitSetting(true, 4294000000u);
  // The limit is shown but not edited. 4294000000 is not a multiple of 1024, so the exact match
  // below shows that it was not rebuilt from the kilobytes on the page.
  run({{kOptionsLogPage, [](WindowHandle page) { click(page, 1423); }}}, kIdOk);
  EXPECT_EQ(GetLogLimit(true), 4294000000u);
}

}  // namespace
}  // namespace norvane
