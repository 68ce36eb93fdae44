/*
 * Checks message boxes and modal dialogs from the inside while they are up. A modal call blocks
 * the test, so inspectBoxLater queues a callback that finds the box by its caption, copies what it
 * sees into g_seen and presses OK; the test compares g_seen after the call returns. FakeStrip
 * stands in as the status strip through SetStatusProgress. Queue the callback before opening the
 * box, or nothing will close it.
 */
#include "Client/Program/Source/ui/DialogCreation.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/services/commands/ProgressDisplayTestSupport.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/SheetTestSupport.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using namespace sheet_test;

// A strip at work whose Stop button and bar the test watches.
class FakeStrip : public StubProgressDisplay {
 public:
  int isActive() override { return 1; }
  // Returns the former state, which the suspension saves and later hands back.
  int showCancel(int visible) override { return std::exchange(cancelShown, visible); }
  int showBar(int visible) override { return std::exchange(barShown, visible); }
  int cancelShown = 1;
  int barShown = 1;
};

struct BoxSeen {
  bool found = false;
  bool helpButton = false;
  std::uint32_t context = 0;
  int depth = 0;
  // -1 means not noted, which a hidden button's 0 cannot be mistaken for.
  int cancelShown = -1;
  int barShown = -1;
};
BoxSeen g_seen;
FakeStrip* g_strip = nullptr;

// Notes what the box with the caption shows once it runs, then presses OK.
void inspectBoxLater(const char* caption) {
  Later([caption] {
    WindowHandle box = FindWindow("#32770", caption);
    g_seen.found = box != 0;
    // Without a box there is nothing to press; found stays false and the test's ASSERT reports it.
    if (box == 0) return;
    g_seen.helpButton = GetDlgItem(box, kIdHelp) != 0;
    g_seen.context = CurrentHelpContext();
    g_seen.depth = HelpContextDepth();
    if (g_strip != nullptr) g_seen.cancelShown = g_strip->cancelShown;
    QTest::mouseClick(WidgetOfWindow(GetDlgItem(box, kIdOk)), Qt::LeftButton);
  });
}

struct HelpRow {
  const char* caption;
  std::uint32_t helpContext;
  bool helpButton;
  bool pushed;
};

TEST(UiMessageBox, HelpContextZeroDropsTheHelpButtonAndMinusOneKeepsItPushingNothing) {
  FixtureDialogs fixtures;
  // The rows cover the three cases: no help, the context already current, and one of the box's
  // own.
  const HelpRow rows[] = {
      {"no help", kNoHelpContext, false, false},
      {"current help", kCurrentHelpContext, true, false},
      {"own help", 4711, true, true},
  };
  // A known base context: where the box pushes nothing, 123 must still be current inside it.
  SetHelpContext(123);
  for (const HelpRow& row : rows) {
    SCOPED_TRACE(row.caption);
    g_seen = BoxSeen{};
    const int depth = HelpContextDepth();
    inspectBoxLater(row.caption);
    EXPECT_EQ(UiMessageBoxText(0, row.helpContext, "Go on?", row.caption, kMbOk | kMbHelp), kIdOk);
    ASSERT_TRUE(g_seen.found);
    EXPECT_EQ(g_seen.helpButton, row.helpButton);
    EXPECT_EQ(g_seen.depth, depth + (row.pushed ? 1 : 0));
    EXPECT_EQ(g_seen.context, row.pushed ? row.helpContext : 123u);
    // Depth and context must be as before the box, so a push without its pop shows up here.
    EXPECT_EQ(HelpContextDepth(), depth);
    EXPECT_EQ(CurrentHelpContext(), 123u);
  }
}

TEST(UiMessageBox, TheStripsStopButtonIsHiddenWhileABoxOrDialogIsUpAndComesBack) {
  FixtureDialogs fixtures;
  FakeStrip strip;
  g_strip = &strip;
  SetStatusProgress(&strip);
  g_seen = BoxSeen{};
  inspectBoxLater("busy");
  UiMessageBoxW(0, kNoHelpContext, u"Still working.", u"busy", kMbOk);
  // 0 was seen while the box was up, 1 after it closed: hidden and then restored.
  EXPECT_EQ(g_seen.cancelShown, 0);
  EXPECT_EQ(strip.cancelShown, 1);

  g_seen = BoxSeen{};
  // The lambda captures nothing and so reaches the strip through g_strip. It ends the dialog
  // during its first message, so no input is needed.
  auto proc = [](WindowHandle dialog, std::uint32_t message, WParam, LParam) -> intptr_t {
    if (message != kMsgInitDialog) return 0;
    g_seen.cancelShown = g_strip->cancelShown;
    g_seen.barShown = g_strip->barShown;
    EndDialog(dialog, kIdCancel);
    return 1;
  };
  EXPECT_EQ(UiDialogBox(kPlainDialog, 0, proc, 0), kIdCancel);
  EXPECT_EQ(g_seen.cancelShown, 0);
  // A dialog hides the bar too; a message box leaves it alone.
  EXPECT_EQ(g_seen.barShown, 0);
  EXPECT_EQ(strip.cancelShown, 1);
  EXPECT_EQ(strip.barShown, 1);
  // The strip is a local variable, so both pointers to it are cleared before it goes.
  SetStatusProgress(nullptr);
  g_strip = nullptr;
}

TEST(UiDialogBox, ADialogMissingFromTheLibraryGivesMinusOne) {
  FixtureDialogs fixtures;
  EXPECT_EQ(
      UiDialogBox(
          9999, 0, [](WindowHandle, std::uint32_t, WParam, LParam) -> intptr_t { return 0; }, 0),
      -1);
  // A page reports the missing template as a null window, not as -1.
  EXPECT_EQ(UiCreatePageDialogW(9999, 0, nullptr, 0), 0u);
}

}  // namespace
}  // namespace norvane
