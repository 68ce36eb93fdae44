/*
 * Checks placements on an MDI frame and its children, with real windows made afresh for each test.
 * Placements are set through SetWindowPlacement or changed by system commands, then read back
 * through GetWindowPlacement, the style bits and the active child. The child class's procedure
 * also records the last size type it was told, in a global that all children share.
 */
#include "Platform/ui/WindowPlacement.h"

#include <gtest/gtest.h>

#include "Platform/ui/Mdi.h"
#include "Platform/ui/ShellOpen.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// How the child stood at the last size it was told of.
WParam g_toldSizeType = 99;

// Notes the size type and still passes the message on, so the default MDI child handling is not
// disturbed. The last size message of any child wins, so a test that reads the value should have
// only one child changing size.
LResult PlacementChildProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgSize) g_toldSizeType = wParam;
  return DefMDIChildProc(window, message, wParam, lParam);
}

// Gives each test a shown frame at a known place with an MDI client inside. Children are not
// destroyed one by one; only the frame is torn down.
class WindowPlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    RegisterClassOnce(WindowClass{"PlacementTestChild", PlacementChildProc, 1});
    const ui_test::MdiTestFrame made = ui_test::MakeMdiTestFrame(nullptr);
    frame = made.frame;
    client = made.client;
    MoveWindow(frame, 10, 10, 800, 600, false);
    ShowWindow(frame, kSwShowNormal);
  }
  void TearDown() override { DestroyWindow(frame); }

  // Creates the child by message to the client, as MDI requires, with an asked-for place of 20, 30
  // and a size of 300 by 200. The result is 0 if creation failed, which callers check where it
  // matters.
  WindowHandle child(const char* title) {
    MdiCreateStruct create;
    create.className = "PlacementTestChild";
    create.title = title;
    create.x = 20;
    create.y = 30;
    create.cx = 300;
    create.cy = 200;
    return static_cast<WindowHandle>(
        SendMessage(client, kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create)));
  }
  WindowHandle active() {
    return static_cast<WindowHandle>(SendMessage(client, kMsgMdiGetActive, 0, 0));
  }
  // The maximised position (5, 6) differs from the default (-1, -1), so a test can tell that it
  // was carried through and not just left at its default.
  static WindowPlacement placed(int show, Rect normal) {
    WindowPlacement p;
    p.showCommand = static_cast<std::uint32_t>(show);
    p.normalPosition = normal;
    p.minimisedPosition = Point{-1, -1};
    p.maximisedPosition = Point{5, 6};
    return p;
  }

  WindowHandle frame = 0;
  WindowHandle client = 0;
};

// The same rectangle, 300 by 240, is set with each command and must read back unchanged, whatever
// state the child is in.
TEST_F(WindowPlacementTest, AChildKeepsItsNormalRectangleWhileMaximisedOrMinimised) {
  const WindowHandle a = child("a");
  ASSERT_NE(a, 0u);
  const Rect normal{40, 50, 340, 290};
  struct Case {
    const char* name;
    int show;
    std::uint32_t shownAs;
  };
  // The cases run in order on one child, so each starts from the state the last one left:
  // maximised goes straight to minimised, and restore has to come out of minimised. Restore reads
  // back as normal, since reading knows only three states.
  for (const Case& c : {Case{"normal", kSwShowNormal, kSwShowNormal},
                        Case{"maximised", kSwShowMaximized, kSwShowMaximized},
                        Case{"minimised", kSwShowMinimized, kSwShowMinimized},
                        Case{"back to normal", kSwRestore, kSwShowNormal}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SetWindowPlacement(a, placed(c.show, normal)));
    WindowPlacement got;
    ASSERT_TRUE(GetWindowPlacement(a, &got));
    EXPECT_EQ(got.showCommand, c.shownAs);
    EXPECT_EQ(got.normalPosition.left, 40);
    EXPECT_EQ(got.normalPosition.top, 50);
    EXPECT_EQ(got.normalPosition.right, 340);
    EXPECT_EQ(got.normalPosition.bottom, 290);
    EXPECT_EQ(got.maximisedPosition.x, 5);
    EXPECT_EQ(got.maximisedPosition.y, 6);
  }
}

// Follows the maximise and minimise style bits through system commands, placements and creation
// styles, and compares both bits at once, so that a stale bit left beside the right one fails.
TEST_F(WindowPlacementTest, TheStyleSaysWhetherAWindowIsMaximisedOrMinimisedNow) {
  const auto state = [](WindowHandle window) {
    return static_cast<std::uint32_t>(GetWindowLongPtr(window, kGwlStyle)) &
           (kWsMaximize | kWsMinimize);
  };
  const WindowHandle a = child("a");
  ASSERT_NE(a, 0u);
  EXPECT_EQ(state(a), 0u);
  SendMessage(a, kMsgSysCommand, kScMaximize, 0);
  EXPECT_EQ(state(a), kWsMaximize) << "maximised by the user";
  // The style is right at once, but the size type is checked only after pending events have been
  // handled.
  ui_test::Pump();
  EXPECT_EQ(g_toldSizeType, kSizeMaximized) << "and told so with its new size";
  ASSERT_TRUE(SetWindowPlacement(a, placed(kSwShowMinimized, Rect{40, 50, 340, 290})));
  EXPECT_EQ(state(a), kWsMinimize);
  ASSERT_TRUE(SetWindowPlacement(a, placed(kSwShowNormal, Rect{40, 50, 340, 290})));
  EXPECT_EQ(state(a), 0u);
  // Child b is made only after this check, so the recorded size type can only come from child a.
  ui_test::Pump();
  EXPECT_EQ(g_toldSizeType, kSizeRestored);

  // Made maximised, then restored: the bit it was made with goes.
  MdiCreateStruct create;
  create.className = "PlacementTestChild";
  create.title = "b";
  create.cx = 300;
  create.cy = 200;
  // The bit comes from the creation style here, not from a later change, and the restore below
  // must clear it all the same.
  create.style = kWsMaximize;
  const auto b = static_cast<WindowHandle>(
      SendMessage(client, kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create)));
  ASSERT_NE(b, 0u);
  EXPECT_EQ(state(b), kWsMaximize);
  SendMessage(b, kMsgSysCommand, kScRestore, 0);
  EXPECT_EQ(state(b), 0u);

  ASSERT_TRUE(SetWindowPlacement(frame, placed(kSwShowMaximized, Rect{10, 10, 810, 610})));
  EXPECT_EQ(state(frame), kWsMaximize) << "a top-level window too";
  ASSERT_TRUE(SetWindowPlacement(frame, placed(kSwShowNormal, Rect{10, 10, 810, 610})));
  EXPECT_EQ(state(frame), 0u);
}

// No placement is set beforehand, so the normal rectangle reported while maximised must come from
// what was known of the child before the system command, not from a caller's rectangle.
TEST_F(WindowPlacementTest, AChildMaximisedByTheUserReportsWhereItWasBefore) {
  const WindowHandle a = child("a");
  WindowPlacement before;
  ASSERT_TRUE(GetWindowPlacement(a, &before));
  SendMessage(a, kMsgSysCommand, kScMaximize, 0);
  WindowPlacement after;
  ASSERT_TRUE(GetWindowPlacement(a, &after));
  EXPECT_EQ(after.showCommand, static_cast<std::uint32_t>(kSwShowMaximized));
  EXPECT_EQ(after.normalPosition.left, before.normalPosition.left);
  EXPECT_EQ(after.normalPosition.right, before.normalPosition.right);
  EXPECT_EQ(after.normalPosition.bottom, before.normalPosition.bottom);
}

// The child created last is the active one, so b is active when a is minimised with the command
// that does not activate. Placing a as normal afterwards must activate it, which shows that the
// command makes the difference.
TEST_F(WindowPlacementTest, AChildShownMinimisedWithoutActivationLeavesTheActiveOne) {
  const WindowHandle a = child("a");
  const WindowHandle b = child("b");
  ASSERT_EQ(active(), b);
  ASSERT_TRUE(SetWindowPlacement(a, placed(kSwShowMinNoActive, Rect{0, 0, 200, 100})));
  EXPECT_EQ(active(), b);
  WindowPlacement got;
  ASSERT_TRUE(GetWindowPlacement(a, &got));
  EXPECT_EQ(got.showCommand, static_cast<std::uint32_t>(kSwShowMinimized));
  ASSERT_TRUE(SetWindowPlacement(a, placed(kSwShowNormal, Rect{0, 0, 200, 100})));
  EXPECT_EQ(active(), a);
}

// Only the size is compared for the frame: 630 - 30 gives 600 and 480 - 40 gives 440. The handle 0
// has no record, so reading it returns false.
TEST_F(WindowPlacementTest, ATopLevelWindowComesBackToItsNormalRectangle) {
  ASSERT_TRUE(SetWindowPlacement(frame, placed(kSwShowNormal, Rect{30, 40, 630, 480})));
  WindowPlacement got;
  ASSERT_TRUE(GetWindowPlacement(frame, &got));
  EXPECT_EQ(got.showCommand, static_cast<std::uint32_t>(kSwShowNormal));
  EXPECT_EQ(got.normalPosition.right - got.normalPosition.left, 600);
  EXPECT_EQ(got.normalPosition.bottom - got.normalPosition.top, 440);
  EXPECT_FALSE(GetWindowPlacement(0, &got));
}

}  // namespace
}  // namespace norvane
