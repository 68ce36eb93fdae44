/*
 * Checks the go-to-record feature at three levels: the text parser alone, the modal dialog run
 * through RunGoToRecord, and the status bar click message that asks for the dialog. The fixture
 * builds a real frame and a record window whose level holds four records, and stands the window on
 * 0-based position 1. A modal call does not return until its dialog closes, so each test builds a
 * Script first; the script waits for the dialog to appear, works its controls and closes it from
 * inside the blocked call. The assertions after the call then read what the script saved.
 */
#include "Client/Program/Source/windows/GoToRecordDialog.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/search/SelectionTestSupport.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/RecordWindowParts.h"
#include "Client/Program/Source/windows/RecordWindowProc.h"
#include "Client/Program/Source/windows/RecordWindowServicesImpl.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;

// Each row gives a text, a count and the expected record, with 0 for a refusal. A leading zero is
// accepted ("02" is 2) but a leading space or sign is not. With a count of 0 even "1" is refused,
// and the 17-digit text must be refused instead of wrapping into range.
TEST(GoToRecordText, OnlyAWholeNumberFromOneToTheCountIsARecord) {
  const struct {
    const char16_t* text;
    std::int32_t count;
    std::int32_t record;
  } rows[] = {
      {u"1", 4, 1},
      {u"4", 4, 4},
      {u"0", 4, 0},
      {u"5", 4, 0},
      {u"3x", 4, 0},
      {u"", 4, 0},
      {u" 2", 4, 0},
      {u"-1", 4, 0},
      {u"02", 4, 2},
      {u"1", 0, 0},
      {u"99999999999999999", 2147483647, 0},
      {u"2147483647", 2147483647, 2147483647},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ParseGoToRecordText(row.text, row.count), row.record)
        << std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text));
  }
}

// Goes to record: counts what the status bar's clicks ask for.
class CountingParts : public RecordWindowParts {
 public:
  // The request is counted before anything else. The real handler runs only with runDialog set, so
  // a test without a script can send a double click and not block in a modal dialog.
  void goToRecord(PerWindow* window) override {
    ++asked;
    if (runDialog) RecordWindowParts::goToRecord(window);
  }
  int asked = 0;
  bool runDialog = false;
};

class GoToRecord : public ::testing::Test {
 protected:
  // The bitmap is released here only after both the level and its scan have been given it. The
  // level itself stays with the fixture until TearDown.
  void SetUp() override {
    const ui_test::MdiTestFrame made = windows_test::MakeRecordWindowFrame();
    frame_ = made.frame;
    previous_ = InstallBrowseModeParts(&parts_);
    data_ = windows_test::OpenRecordWindowIn(made.client);
    level_ = Level::create();
    BMCB* bitmap = selection::testing_support::MakeBitmap({10, 20, 30, 40});
    Level::setBitmap(level_, bitmap);
    Scan::attach(level_->records, nullptr, bitmap);
    BMCB::release(bitmap);
    selection::SetCurrentLevel(data_, level_);
    // Position 1 is the second of the four records, so the dialog has to propose 2.
    data_->moveTo(1);
  }
  // The level is taken out of the window before it is released, so the window never points to a
  // released level. The earlier parts come back last, once the window is gone, because parts_ dies
  // with the fixture.
  void TearDown() override {
    selection::SetCurrentLevel(data_, nullptr);
    Level::release(level_);
    DestroyWindow(frame_);
    ui_test::Pump();
    data_->release();
    InstallBrowseModeParts(previous_);
  }
  bool okEnabled(WindowHandle box) { return IsWindowEnabled(GetDlgItem(box, kIdOk)); }
  // Sends the change notification explicitly after setting the text, so the dialog checks the new
  // text before this returns.
  void type(WindowHandle box, const char16_t* text) {
    SetDlgItemText(box, kGoToRecordEdit, text);
    SendMessage(box, kMsgCommand, MakeWParam(kGoToRecordEdit, kEnChange),
                GetDlgItem(box, kGoToRecordEdit));
  }

  CountingParts parts_;
  RecordWindowServicesImpl services_;
  // Declared after services_, so it is destroyed first and never refers to a services object that
  // is already gone.
  ScopedNeighbour<RecordWindowServices> installed_{&services_};
  WindowHandle frame_ = 0;
  BrowseModeParts* previous_ = nullptr;
  PerWindow* data_ = nullptr;
  Level* level_ = nullptr;
};

TEST_F(GoToRecord, OkIsEnabledOnlyForARecordOfTheSelectionAndGoesThere) {
  std::u16string first;
  std::u16string count;
  std::vector<bool> enabled;
  Script script({{[] { return TopWindow(u"Go to record") != 0; },
                  [&] {
                    const WindowHandle box = TopWindow(u"Go to record");
                    first = GetDlgItemText(box, kGoToRecordEdit);
                    count = GetDlgItemText(box, kGoToRecordCount);
                    // 0 and 5 lie just outside 1 to 4, and 1 and 4 are the limits themselves. 3
                    // comes last because the text left in the edit is the one OK uses.
                    for (const char16_t* text : {u"0", u"5", u"3x", u"1", u"4", u"3"}) {
                      type(box, text);
                      enabled.push_back(okEnabled(box));
                    }
                    Press(box, kIdOk);
                  }}});
  EXPECT_TRUE(RunGoToRecord(data_));
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(first, u"2") << "the current position + 1";
  EXPECT_EQ(count, u"of 4");
  EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, true, true, true}));
  // The typed 3 is 1-based, so the window ends at 0-based position 2.
  EXPECT_EQ(data_->browsePosition, 2);
}

// The dialog's frame, title bar and borders counted, stands on the frame's
// status window: its bottom on the status window's top, its left on its
// left, not over it.
TEST_F(GoToRecord, TheDialogStandsOnTheStatusWindow) {
  ShowWindow(frame_, kSwShowNa);
  const WindowHandle status =
      CreateWindowEx(0, "Static", "", kWsChild | kWsVisible, 0, 300, 400, 24, frame_, 0, nullptr);
  ASSERT_NE(status, 0u);
  // The frame object is shared state, so its own status window is kept here and put back before
  // the substitute is destroyed.
  const WindowHandle before = std::exchange(TheFrame().statusWindow, status);
  ui_test::Pump();
  Rect band;
  ASSERT_TRUE(GetWindowRect(status, &band));
  QRect placed;
  Script script({{[] { return TopWindow(u"Go to record") != 0; },
                  [&] {
                    const WindowHandle box = TopWindow(u"Go to record");
                    // Handles pending events first, so the geometry is read after the dialog has
                    // been placed.
                    ui_test::Pump();
                    placed = WidgetOfWindow(box)->frameGeometry();
                    Press(box, kIdCancel);
                  }}});
  EXPECT_FALSE(RunGoToRecord(data_));
  EXPECT_TRUE(script.finished());
  TheFrame().statusWindow = before;
  DestroyWindow(status);
  // A default QRect has height 0, so this fails if the script never stored a geometry.
  EXPECT_NE(placed.height(), 0);
  // QRect::bottom() is top + height - 1. A dialog at top 100 with height 200 reports 299, and the
  // 1 added gives the edge 300 to compare with the band's top.
  EXPECT_EQ(placed.bottom() + 1, band.top) << "the frame's bottom on the status window's top";
  EXPECT_EQ(placed.left(), band.left);
}

TEST_F(GoToRecord, ADoubleClickOnTheBrowsePositionOpensItButNotInStepBrowseMode) {
  // The message sits in the low part, below the 5 * 0x1000; the single click sent next differs
  // only in that part.
  const WParam doubleClick = 5 * 0x1000 + kMsgLButtonDoubleClick;
  SendMessage(data_->window, kRecordStatusClick, 5 * 0x1000 + kMsgLButtonDown, 0);
  EXPECT_EQ(parts_.asked, 0) << "a single click does nothing";
  SendMessage(data_->window, kRecordStatusClick, doubleClick, 0);
  EXPECT_EQ(parts_.asked, 1);
  // A non-null set puts the window in step browse mode, where the same double click must leave the
  // count at 1. The pointer is cleared after the release so teardown does not meet a stale one.
  data_->stepBrowseSet = selection::testing_support::MakeBitmap({1});
  SendMessage(data_->window, kRecordStatusClick, doubleClick, 0);
  EXPECT_EQ(parts_.asked, 1);
  BMCB::release(data_->stepBrowseSet);
  data_->stepBrowseSet = nullptr;
  // Cancel leaves the window where it was.
  parts_.runDialog = true;
  Script script({{[] { return TopWindow(u"Go to record") != 0; },
                  [] { Press(TopWindow(u"Go to record"), kIdCancel); }}});
  // Returns only after the scripted Cancel, as the dialog runs inside the message's handler.
  SendMessage(data_->window, kRecordStatusClick, doubleClick, 0);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(data_->browsePosition, 1);
}

}  // namespace
}  // namespace norvane::windows
