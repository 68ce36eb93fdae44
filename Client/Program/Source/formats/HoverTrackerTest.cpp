#include "Client/Program/Source/formats/HoverTracker.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <chrono>
#include <thread>

#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::formats {
namespace {

bool Invalid(WindowHandle window) { return GetUpdateRect(window, nullptr); }

// Paints everything pending, so that only what follows shows as invalid.
void PaintAll(WindowHandle a, WindowHandle b) {
  ui_test::Pump();
  for (const WindowHandle window : {a, b}) {
    PaintInfo paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
  }
}

void MoveOver(WindowHandle window) {
  PostLocalMessage(window, kMsgMouseMove, 0, 0);
  ui_test::Pump();
}

// Pumps for a while: the windows' first exposures arrive late.
void PumpFor(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until) {
    ui_test::Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Pumps until done() or a generous deadline; the tracker's own check runs
// every 100 ms.
template <typename Done>
bool PumpUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ui_test::Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class HoverTracking : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    ASSERT_TRUE(HoverTracker::start());
    first_ = CreateWindowEx(0, "Static", "", kWsPopup | kWsVisible, 0, 0, 100, 100, 0, 0, nullptr);
    second_ =
        CreateWindowEx(0, "Static", "", kWsPopup | kWsVisible, 200, 0, 100, 100, 0, 0, nullptr);
    other_ =
        CreateWindowEx(0, "Static", "", kWsPopup | kWsVisible, 400, 0, 100, 100, 0, 0, nullptr);
    HoverTracker::registerWindow(first_);
    HoverTracker::registerWindow(second_);
    QCursor::setPos(50, 50);
    PumpFor(std::chrono::milliseconds(200));
  }
  void TearDown() override {
    HoverTracker::unregisterWindow(first_);
    HoverTracker::unregisterWindow(second_);
    HoverTracker::stop();
    DestroyWindow(first_);
    DestroyWindow(second_);
    DestroyWindow(other_);
  }
  WindowHandle first_ = 0;
  WindowHandle second_ = 0;
  WindowHandle other_ = 0;
};

TEST_F(HoverTracking, MovingBetweenRegisteredWindowsRepaintsBoth) {
  MoveOver(other_);
  PaintAll(first_, second_);
  MoveOver(first_);
  EXPECT_TRUE(HoverTracker::isHoverWindow(first_));
  EXPECT_TRUE(Invalid(first_));
  EXPECT_FALSE(Invalid(second_));
  PaintAll(first_, second_);
  QCursor::setPos(250, 50);
  MoveOver(second_);
  EXPECT_TRUE(HoverTracker::isHoverWindow(second_));
  EXPECT_FALSE(HoverTracker::isHoverWindow(first_));
  EXPECT_TRUE(Invalid(first_)) << "the window the mouse left";
  EXPECT_TRUE(Invalid(second_)) << "the window the mouse entered";
  // A window that is not registered becomes the hover window without being
  // repainted.
  PaintAll(first_, second_);
  MoveOver(other_);
  EXPECT_TRUE(HoverTracker::isHoverWindow(other_));
  EXPECT_FALSE(Invalid(other_));
  EXPECT_TRUE(Invalid(second_));
}

TEST_F(HoverTracking, LeavingTheLastWindowRepaintsItOnTheTimersCheck) {
  // Moving the cursor may bring moves of its own: they are taken first.
  QCursor::setPos(250, 50);
  PumpFor(std::chrono::milliseconds(200));
  MoveOver(second_);
  PaintAll(first_, second_);
  // While the cursor stays inside, the checks keep the hover window.
  PumpFor(std::chrono::milliseconds(300));
  EXPECT_TRUE(HoverTracker::isHoverWindow(second_));
  EXPECT_FALSE(Invalid(second_));
  // The mouse leaves without a move reaching any of our windows.
  QCursor::setPos(250, 400);
  EXPECT_TRUE(PumpUntil([&] { return HoverTracker::hoverWindow() == 0; }));
  EXPECT_TRUE(Invalid(second_));
  EXPECT_FALSE(Invalid(first_));
}

TEST_F(HoverTracking, RegistrationReusesFreeEntriesAndTellsTheButtonDrawing) {
  HoverTracker::registerWindow(first_);  // already there: no second entry
  HoverTracker::unregisterWindow(first_);
  EXPECT_FALSE(HoverTracker::isRegistered(first_));
  EXPECT_TRUE(HoverTracker::isRegistered(second_));
  for (int i = 0; i < 25; ++i) HoverTracker::registerWindow(static_cast<WindowHandle>(5000 + i));
  EXPECT_TRUE(HoverTracker::isRegistered(static_cast<WindowHandle>(5024)));
  for (int i = 0; i < 25; ++i) HoverTracker::unregisterWindow(static_cast<WindowHandle>(5000 + i));
  HoverTracker::registerWindow(first_);
  // Mouse messages of registered windows are found by one look.
  PostLocalMessage(second_, kMsgMouseMove, 0, 7);
  Msg waiting;
  ASSERT_TRUE(HoverTracker::peekMouseMessage(&waiting, true));
  EXPECT_EQ(waiting.window, second_);
  EXPECT_FALSE(HoverTracker::peekMouseMessage(&waiting, false));
  // Stopped, the button drawing sees no tracker and the hover window goes.
  MoveOver(first_);
  HoverTracker::stop();
  EXPECT_FALSE(HoverTracker::running());
  EXPECT_EQ(HoverTracker::hoverWindow(), WindowHandle{0});
  ASSERT_TRUE(HoverTracker::start());
}

}  // namespace
}  // namespace norvane::formats
