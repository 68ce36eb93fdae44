/*
 * Checks the progress dialog, the status strip and the bar control by sending or posting window
 * messages and then looking at window state, returned commands and painted pixels. Time is not
 * waited for: tests move lastPoll back or send the timer message themselves. Hooks, the cached
 * time step and recorded beeps outlive a single test, so tests that change the first two put them
 * back, and the fixture drains the beeps before each test.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/services/commands/CommandStatus.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/ui/ControlClasses.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/ProgressDialog.h"
#include "Client/Program/Source/ui/QorvBar.h"
#include "Client/Program/Source/ui/StatusProgress.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using namespace ui_test;

constexpr const char* kPlainClass = "C15PlainWindow";

LResult plainProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

class ProgressDisplays : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureUiThread();
    RegisterClassOnce(WindowClass{kPlainClass, plainProc, 1});
    ASSERT_EQ(RegisterToolkitControlClasses(), 1);
    // Messages left by an earlier test are handled first, so that a beep they cause is dropped by
    // the next call and does not count in this test.
    Pump();
    TakeRecordedBeeps();
  }
  void TearDown() override {
    // Posted messages are handled while their target windows still exist; only then are the
    // windows destroyed.
    Pump();
    for (WindowHandle window : windows_) DestroyWindow(window);
  }
  // The fixture owns the window and destroys it in TearDown, so tests must not destroy it
  // themselves.
  WindowHandle topLevel() {
    WindowHandle window =
        CreateWindowEx(0, kPlainClass, "other", 0, 10, 10, 200, 100, 0, 0, nullptr);
    ShowWindow(window, kSwShow);
    windows_.push_back(window);
    return window;
  }
  std::vector<WindowHandle> windows_;
};

// Dialogs live on the private heap, so the default deleter, which calls delete, would not fit
// them.
struct DialogDeleter {
  void operator()(ProgressDialog* dialog) const { DestroyProgressDialog(dialog); }
};
using DialogPtr = std::unique_ptr<ProgressDialog, DialogDeleter>;

// Dialog 0 selects the standard template, and caption 0 leaves the template's own caption.
DialogPtr standardDialog() { return DialogPtr(CreateProgressDialog(0, 0, 0, 0)); }

TEST_F(ProgressDisplays, TheStandardDialogHasItsTextBarAndCancelAndIsNotShownYet) {
  DialogPtr dialog = standardDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(dialog->window(), 0u);
  EXPECT_NE(GetDlgItem(dialog->window(), kProgressTextItem), 0u);
  EXPECT_NE(GetDlgItem(dialog->window(), kIdCancel), 0u);
  std::string barClass;
  ASSERT_TRUE(GetWindowClassName(GetDlgItem(dialog->window(), kProgressBarItem), &barClass));
  EXPECT_STRCASEEQ(barClass.c_str(), kQorvBarClass);
  EXPECT_FALSE(IsWindowVisible(dialog->window()));
  // Help context 0 was passed in; together with dialog 0 it turns into the standard dialog's
  // number.
  EXPECT_EQ(dialog->state().helpContext, kStandardProgressDialog);
}

TEST_F(ProgressDisplays, TheWarningLineIsDarkRedAndTheTextLineKeepsItsColour) {
  DialogPtr dialog = standardDialog();
  ASSERT_NE(dialog, nullptr);
  // A dialog of its own template may carry the warning line 103.
  const WindowHandle warning =
      CreateWindowEx(0, "Static", "WWWW", kWsChild | kWsVisible, 10, 40, 120, 24, dialog->window(),
                     kProgressWarningItem, nullptr);
  ASSERT_NE(warning, 0u);
  // Both controls hold the same letters, so only the colour can make their counts differ.
  SetDlgItemText(dialog->window(), kProgressTextItem, u"WWWW");
  Pump();
  // Counts exact matches only. Smoothed letter edges blend with the background and do not count,
  // which is why the test asks for more than 0 and not for a fixed number.
  const auto darkRed = [](WindowHandle control) {
    const QImage image =
        WidgetOfWindow(control)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == qRgb(128, 0, 0);
    }
    return n;
  };
  EXPECT_GT(darkRed(warning), 0);
  EXPECT_EQ(darkRed(GetDlgItem(dialog->window(), kProgressTextItem)), 0);
}

TEST_F(ProgressDisplays, ARunThatEndsBeforeTheShowLaterDelayIsNeverShown) {
  DialogPtr dialog = standardDialog();
  dialog->begin(0);
  dialog->showLater();
  dialog->setText("Reading");
  // Both the position here and the changed text in the report below would show the dialog at once
  // if showLater() were not pending.
  dialog->setDone(3);
  EXPECT_EQ(dialog->report(1), 0);
  EXPECT_FALSE(IsWindowVisible(dialog->window())) << "shown before the delay";
  dialog->end();
  // KillTimer fails when there is no such timer, so a false result proves that end() removed it.
  EXPECT_FALSE(KillTimer(dialog->window(), kShowLaterTimer)) << "the delay outlived the run";
  // A tick that was already queued when the run ended shows nothing.
  SendMessage(dialog->window(), kMsgTimer, kShowLaterTimer, 0);
  EXPECT_FALSE(IsWindowVisible(dialog->window()));

  // The counterpart: the same tick shows the dialog when the run is still active. It is sent by
  // hand, which saves the delay of 2000 ms.
  dialog->begin(0);
  dialog->showLater();
  SendMessage(dialog->window(), kMsgTimer, kShowLaterTimer, 0);
  EXPECT_TRUE(IsWindowVisible(dialog->window()));
  dialog->end();
}

TEST_F(ProgressDisplays, CancelInsideAPumpIsReportedOnceAndOutsideItWaitsForTheNextPump) {
  DialogPtr dialog = standardDialog();
  dialog->begin(0);
  const WindowHandle cancel = GetDlgItem(dialog->window(), kIdCancel);
  // Posted, so it lies in the queue until report(1) dispatches it inside its own pump.
  PostLocalMessage(dialog->window(), kMsgCommand, MakeWParam(kIdCancel, kBnClicked),
                   static_cast<LParam>(cancel));
  EXPECT_EQ(dialog->report(1), 2);
  EXPECT_EQ(dialog->isCancelled(), 0) << "the waiting command was consumed";

  // Sent, so the dialog procedure stores the command at once, with no pump running.
  SendMessage(dialog->window(), kMsgCommand, MakeWParam(kIdCancel, kBnClicked),
              static_cast<LParam>(cancel));
  EXPECT_EQ(dialog->isCancelled(), 1);
  EXPECT_EQ(dialog->isCancelled(), 1);
  // The forced report above has just set lastPoll, so fewer than 200 ms have passed; the early
  // return leaves the waiting command untouched. pumpMessages() does not look at the time.
  EXPECT_EQ(dialog->report(0), 0) << "not due yet";
  EXPECT_EQ(dialog->isCancelled(), 1);
  EXPECT_EQ(dialog->pumpMessages(), 2) << "a press outside a pump is not dropped";
  EXPECT_EQ(dialog->isCancelled(), 0);
  dialog->end();
}

TEST_F(ProgressDisplays, AnOwnerGetsTheDialogsCommandsInsteadOfTheWaitingCommand) {
  const WindowHandle owner = topLevel();
  DialogPtr dialog = standardDialog();
  dialog->begin(0);
  dialog->setOwner(owner);
  SendMessage(dialog->window(), kMsgCommand, MakeWParam(kIdCancel, kBnClicked), 0);
  EXPECT_EQ(dialog->isCancelled(), 0);
  Msg message;
  // The dialog posts to its owner, so the command is looked for in the queue, filtered by owner
  // and message, and not in the dialog's state.
  ASSERT_TRUE(PeekMessage(&message, owner, kMsgCommand, kMsgCommand, kPeekRemove));
  EXPECT_EQ(LowWord(message.wParam), static_cast<std::uint32_t>(kIdCancel));
  dialog->end();
}

TEST_F(ProgressDisplays, CompletingAHiddenDisplayDoesNotShowIt) {
  DialogPtr dialog = standardDialog();
  dialog->begin(0);
  dialog->setTotal(10);
  // The complete flag is set before the visibility check, so -1 shows nothing; the 4 that follows
  // clears the flag and does show the dialog.
  dialog->setDone(-1);
  EXPECT_FALSE(IsWindowVisible(dialog->window()));
  dialog->setDone(4);
  EXPECT_TRUE(IsWindowVisible(dialog->window())) << "a position shows it";
  dialog->end();

  // The status strip has to keep the same rule.
  const WindowHandle frame = topLevel();
  StatusProgress* strip = CreateStatusProgress(0, frame);
  ASSERT_NE(strip, nullptr);
  strip->begin(0);
  strip->setTotal(10);
  strip->setDone(-1);
  EXPECT_FALSE(IsWindowVisible(strip->window()));
  strip->setDone(4);
  EXPECT_TRUE(IsWindowVisible(strip->window()));
  DestroyStatusProgress(strip);
}

TEST_F(ProgressDisplays, AShownDialogDisablesTheThreadsOtherWindowsUntilHidden) {
  const WindowHandle other = topLevel();
  DialogPtr dialog = standardDialog();
  dialog->begin(0);
  // show() returns the earlier visibility: 0 here because the dialog was hidden, and 1 for the
  // hiding call below.
  EXPECT_EQ(dialog->show(1), 0);
  EXPECT_FALSE(IsWindowEnabled(other));
  EXPECT_TRUE(IsWindowEnabled(dialog->window()));
  EXPECT_EQ(dialog->show(0), 1);
  EXPECT_TRUE(IsWindowEnabled(other));
  dialog->end();
}

struct SeenTerm {
  int field = -1;
  std::string term;
};
// The hook is a plain function that cannot capture anything, so what it saw is passed to the test
// through this global.
SeenTerm g_seenTerm;

int recordTerm(char* out, int size, int field, const std::uint8_t* term, int length, FormatFile*) {
  g_seenTerm.field = field;
  g_seenTerm.term.assign(reinterpret_cast<const char*>(term), static_cast<std::size_t>(length));
  return std::snprintf(out, static_cast<std::size_t>(size), "F%d:%s", field,
                       g_seenTerm.term.c_str());
}

// The expected fields fit this reading: a first byte with the high bit set starts a two-byte code,
// so 0x81 0x05 is 1 * 128 + 5 = 133. Code 27 becomes field 0 and codes above it drop by one, which
// gives 132 here and 27 for code 28.
TEST_F(ProgressDisplays, TermTextsNameTheirFieldByTheCodeRules) {
  const TermTextHooks hooks{nullptr, nullptr, recordTerm};
  InstallTermTextHooks(&hooks);
  DialogPtr dialog = standardDialog();
  dialog->begin(0);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int field;
  };
  const Case cases[] = {
      {"two-byte code", {0x81, 0x05, 'a', 'b'}, 132},
      {"code 27 is field 0", {27, 'x'}, 0},
      {"codes above 27 are one lower", {28, 'y'}, 27},
      {"codes below 27 stand", {5, 'z'}, 5},
  };
  for (const Case& c : cases) {
    // Field -1 marks a hook that was not called, so a result left from the previous case cannot
    // pass.
    g_seenTerm = SeenTerm{};
    dialog->setTermText(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
    // setTermText() only stores the bytes; the pump refreshes the text line, and that calls the
    // hook.
    dialog->pumpMessages();
    EXPECT_EQ(g_seenTerm.field, c.field) << c.name;
  }
  // From the last case, {5, 'z'}: the hook gets the term without its code byte and writes the
  // field before it.
  EXPECT_EQ(GetDlgItemText(dialog->window(), kProgressTextItem), u"F5:z");
  dialog->end();
  // The hooks are shared by the whole process and would otherwise stay in force for later tests.
  InstallTermTextHooks(nullptr);
}

TEST_F(ProgressDisplays, TheTimeStepSettingPacesTheStrip) {
  ASSERT_EQ(WritePrivateProfileInt("Norvane", "TimeStep", 500, nullptr), 1);
  // The step is cached after its first read, so without this call the new 500 could go unseen.
  ForgetProgressTimeStep();
  const WindowHandle frame = topLevel();
  StatusProgress* strip = CreateStatusProgress(0, frame);
  ASSERT_NE(strip, nullptr);
  strip->begin(0);
  EXPECT_EQ(strip->timerPeriod(), 500u);
  // 300 ms is past the default step of 200 but short of 500, so "not due" proves that the setting
  // is in use; 600 ms below is past both.
  strip->state().lastPoll = GetTickCount() - 300;
  EXPECT_EQ(strip->reportDue(), 0);
  EXPECT_EQ(strip->report(0), 0);
  strip->state().lastPoll = GetTickCount() - 600;
  EXPECT_EQ(strip->reportDue(), 1);
  DestroyStatusProgress(strip);
  // Writes the default value back and drops the cache again, so that later tests run at the usual
  // pace.
  WritePrivateProfileInt("Norvane", "TimeStep", 200, nullptr);
  ForgetProgressTimeStep();
}

TEST_F(ProgressDisplays, StopOnTheStripIsReportedByThePollAndTheCodeIsReset) {
  const WindowHandle frame = topLevel();
  StatusProgress* strip = CreateStatusProgress(0, frame);
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(CurrentStatusProgress(), strip);
  strip->begin(0);
  strip->show(1);
  PostLocalMessage(strip->window(), kMsgCommand, MakeWParam(kIdCancel, kBnClicked),
                   static_cast<LParam>(strip->stopButton()));
  EXPECT_EQ(strip->pumpMessages(), 2);
  EXPECT_EQ(strip->isCancelled(), 0);
  // This press comes outside a pump, so it waits and isCancelled() sees it until report(1) hands
  // it over.
  strip->cancel();
  EXPECT_EQ(strip->isCancelled(), 1);
  EXPECT_EQ(strip->report(1), 2);
  DestroyStatusProgress(strip);
  EXPECT_EQ(CurrentStatusProgress(), nullptr);
}

ColorRef pixel(DcHandle dc, int x, int y) { return GetPixel(dc, x, y); }

TEST_F(ProgressDisplays, TheStripDrawsItsBarAndItsMovingBlockOnTheFixedMetricDevice) {
  const WindowHandle frame = topLevel();
  StatusProgress* strip = CreateStatusProgress(0, frame);
  ASSERT_NE(strip, nullptr);
  strip->showCancel(0);
  MoveWindow(strip->window(), 0, 0, 322, 20, false);
  const ColorRef active = GetSysColor(kColorActiveCaption);
  const ColorRef face = GetSysColor(kColorBtnFace);
  const int border = GetSystemMetrics(kSmCxBorder);
  // With a border of 1 this is 320. Half done then ends at 1 + 160 = 161, and the two probes at
  // 159 and 163 lie on either side of that edge.
  const int width = 322 - 2 * border;

  DcHandle dc = CreateFixedMetricDc(322, 20, 96, 24);
  strip->setTotal(100);
  strip->setDone(50);
  strip->paintInto(dc, Rect{0, 0, 322, 20});
  EXPECT_EQ(pixel(dc, 0, 10), GetSysColor(kColorBtnShadow)) << "sunken border";
  EXPECT_EQ(pixel(dc, 321, 10), GetSysColor(kColorBtnHighlight));
  EXPECT_EQ(pixel(dc, border + width / 2 - 2, 16), active);
  EXPECT_EQ(pixel(dc, border + width / 2 + 2, 16), face);

  // Without a total the strip shows a moving block. At a width of 320 it is 320 / 16 = 20 wide and
  // moves 320 / 32 = 10 a tick, so after one tick x = 2 is bare and x = 12 is covered.
  strip->setTotal(0);
  strip->paintInto(dc, Rect{0, 0, 322, 20});
  EXPECT_EQ(pixel(dc, border + 1, 16), active) << "the block starts at the left";
  EXPECT_EQ(pixel(dc, border + width / 16 + 1, 16), face);
  SendMessage(strip->window(), kMsgTimer, kStripTimer, 0);
  EXPECT_EQ(strip->animationOffset(), width / 32);
  strip->paintInto(dc, Rect{0, 0, 322, 20});
  EXPECT_EQ(pixel(dc, border + 1, 16), face);
  EXPECT_EQ(pixel(dc, border + width / 32 + 1, 16), active);
  // At 320 wide the block may start no further right than 300, so steps of 10 bring it back well
  // within 40 ticks. The limit ends the loop if it never returns.
  for (int tick = 0; tick < 40 && strip->animationOffset() != 0; ++tick) {
    EXPECT_LE(strip->animationOffset() + width / 16, width);
    SendMessage(strip->window(), kMsgTimer, kStripTimer, 0);
  }
  EXPECT_EQ(strip->animationOffset(), 0) << "the block starts again at the left";
  DeleteDC(dc);
  DestroyStatusProgress(strip);
}

TEST_F(ProgressDisplays, ABarPositionPastTheRangeIsFullAndNoRangeIsTheGradient) {
  const WindowHandle parent = topLevel();
  const WindowHandle bar = CreateWindowEx(0, kQorvBarClass, "", kWsChild | kWsVisible, 0, 0, 66, 10,
                                          parent, 101, nullptr);
  ASSERT_NE(bar, 0u);
  SendMessage(bar, kBarSetRange, 0, 100);
  // 150 is past the range of 100; the stored position is cut to 100, and painting with it fills
  // the bar to its last pixel.
  SendMessage(bar, kBarSetPosition, 0, 150);
  EXPECT_EQ(GetWindowData(bar, kBarPositionSlot), 100);
  const ColorRef active = GetSysColor(kColorActiveCaption);
  const ColorRef inactive = GetSysColor(kColorInactiveCaption);
  DcHandle dc = CreateFixedMetricDc(66, 10, 96, 24);
  PaintQorvBar(dc, Rect{0, 0, 66, 10},
               static_cast<std::int32_t>(GetWindowData(bar, kBarPositionSlot)),
               static_cast<std::int32_t>(GetWindowData(bar, kBarRangeSlot)), false);
  EXPECT_EQ(pixel(dc, 0, 5), active);
  EXPECT_EQ(pixel(dc, 65, 5), active) << "full";

  // Range 0 asks for the gradient: the active colour at the left, the inactive one at the right
  // and a mixture between them.
  PaintQorvBar(dc, Rect{0, 0, 66, 10}, 0, 0, false);
  EXPECT_EQ(pixel(dc, 0, 5), active);
  EXPECT_EQ(pixel(dc, 65, 5), inactive) << "the last band";
  const ColorRef middle = pixel(dc, 33, 5);
  EXPECT_NE(middle, active);
  EXPECT_NE(middle, inactive);
  DeleteDC(dc);
  DestroyWindow(bar);
}

TEST_F(ProgressDisplays, AClickOnTheBarAsksForOneSoundAtTheEndAndASecondClickTakesItBack) {
  DialogPtr dialog = standardDialog();
  const WindowHandle bar = GetDlgItem(dialog->window(), kProgressBarItem);
  dialog->begin(0);
  dialog->show(1);
  SendMessage(bar, kMsgLButtonDown, 0, 0);
  dialog->setDone(-1);
  dialog->end();
  // Compares the whole list, so a second beep for the same run would fail too.
  EXPECT_EQ(TakeRecordedBeeps(), std::vector<std::uint32_t>{kMbIconAsterisk});

  dialog->begin(0);
  dialog->show(1);
  SendMessage(bar, kMsgLButtonDown, 0, 0);
  SendMessage(bar, kMsgLButtonDown, 0, 0);
  // Hiding the dialog tells the bar that the run has ended; after two clicks no sound is asked for
  // any more.
  dialog->end();
  EXPECT_TRUE(TakeRecordedBeeps().empty());
}

}  // namespace
}  // namespace norvane
