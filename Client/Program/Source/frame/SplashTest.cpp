#include "Client/Program/Source/frame/Splash.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/frame/FrameTestSupport.h"
#include "Client/Program/Source/frame/Yarv.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// The logo as the resources hold it, to compare the windows with.
class Logo {
 public:
  Logo() : bitmap_(LoadBitmap(FrameResources(), kLogoBitmap)), dc_(CreateCompatibleDC(0)) {
    old_ = SelectObject(dc_, bitmap_);
  }
  ~Logo() {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }
  Size size() const { return BitmapSize(bitmap_); }
  ColorRef pixel(int x, int y) const { return GetPixel(dc_, x, y); }

 private:
  GdiHandle bitmap_;
  DcHandle dc_;
  GdiHandle old_ = 0;
};

// The colour of a window's client area at (x, y) as it was last painted.
ColorRef WindowPixel(WindowHandle window, int x, int y) {
  const DcHandle dc = GetDC(window);
  const ColorRef colour = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return colour;
}

class SplashTest : public ::testing::Test {
 protected:
  void SetUp() override { ui_test::EnsureUiThread(); }
  void TearDown() override { HideSplash(); }
};

TEST_F(SplashTest, ShowsTheLogoAtItsOwnSizeCentredAndHidingTakesWindowAndClass) {
  const Logo logo;
  const Size size = logo.size();
  ASSERT_GT(size.cx, 0);
  ASSERT_GT(size.cy, 0);
  // Shown twice in one process: hiding left nothing behind that stops it.
  for (int round = 0; round < 2; ++round) {
    ShowSplash();
    const WindowHandle splash = SplashWindow();
    ASSERT_NE(splash, 0u) << round;
    EXPECT_EQ(FindWindow(kSplashClassName, nullptr), splash);
    EXPECT_TRUE(IsWindowVisible(splash));
    EXPECT_EQ(GetWindowLongPtr(splash, kGwlStyle) & kWsChild, 0);
    Rect client;
    ASSERT_TRUE(GetClientRect(splash, &client));
    EXPECT_EQ(client.width(), size.cx);
    EXPECT_EQ(client.height(), size.cy);
    Rect outer;
    ASSERT_TRUE(GetWindowRect(splash, &outer));
    EXPECT_EQ(outer.left, (GetSystemMetrics(kSmCxScreen) - size.cx) / 2);
    EXPECT_EQ(outer.top, (GetSystemMetrics(kSmCyScreen) - size.cy) / 2);
    // Painted at once, without a turn of the loop: the logo's own pixels.
    for (const Point p : {Point{0, 0}, Point{size.cx / 2, size.cy / 2},
                          Point{size.cx - 1, size.cy - 1}, Point{size.cx / 5, size.cy / 2}}) {
      EXPECT_EQ(WindowPixel(splash, p.x, p.y), logo.pixel(p.x, p.y)) << p.x << "," << p.y;
    }
    ShowSplash();  // a second show keeps the one splash
    EXPECT_EQ(SplashWindow(), splash);

    HideSplash();
    EXPECT_EQ(SplashWindow(), 0u);
    EXPECT_FALSE(IsWindow(splash));
    EXPECT_EQ(FindWindow(kSplashClassName, nullptr), 0u);
    EXPECT_EQ(GetClassWindowProc(kSplashClassName), nullptr);
  }
  HideSplash();  // with nothing shown, nothing to do
}

// Start-up steps that note whether the splash is up while the frame is
// made and while the workspace is restored.
class WatchingSteps : public frame_test::FakeSteps {
 public:
  bool failFrame = false;
  WindowHandle splashAtFrame = 0;
  WindowHandle splashAtRestore = 0;

  WindowHandle createFrameWindow() override {
    splashAtFrame = FindWindow(kSplashClassName, nullptr);
    if (failFrame) {
      called("CreateFrameWindow");
      return 0;
    }
    return FakeSteps::createFrameWindow();
  }
  int restoreWorkspace() override {
    splashAtRestore = FindWindow(kSplashClassName, nullptr);
    return FakeSteps::restoreWorkspace();
  }
};

TEST_F(SplashTest, StartUpShowsTheSplashUntilTheFrameHasBeenShown) {
  frame_test::Installed installed;
  WatchingSteps steps;
  ScopedNeighbour<StartupSteps> watching(&steps);
  EXPECT_EQ(RunClient("", 1), 0);
  EXPECT_NE(steps.splashAtFrame, 0u);
  EXPECT_EQ(steps.splashAtRestore, steps.splashAtFrame);
  EXPECT_FALSE(IsWindow(steps.splashAtFrame));
  EXPECT_EQ(SplashWindow(), 0u);
  EXPECT_TRUE(IsWindowVisible(Startup().frameWindow));
  DestroyWindow(Startup().frameWindow);
  TermFrameServices();
}

constexpr std::uint32_t kNoteMessage = kMsgUser + 7;
bool g_noted = false;
LResult NotingProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kNoteMessage) g_noted = true;
  return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(SplashTest, AFailedFrameTakesTheSplashAfterTheMessagesUpToTheQuit) {
  frame_test::Installed installed;
  WatchingSteps steps;
  steps.failFrame = true;
  ScopedNeighbour<StartupSteps> watching(&steps);
  // A message posted before the failure is still dispatched.
  const PlatformStatus s = RegisterClass(WindowClass{"SplashTestNoting", NotingProc, 1});
  ASSERT_TRUE(s == kPlatformOk || s == kPlatformExists);
  const WindowHandle noting = CreateWindow("SplashTestNoting", "", nullptr);
  ASSERT_NE(noting, 0u);
  g_noted = false;
  ASSERT_EQ(PostMessage(noting, kNoteMessage, 0, 0), kPlatformOk);
  EXPECT_EQ(RunClient("", 1), 0);
  EXPECT_NE(steps.splashAtFrame, 0u);
  EXPECT_EQ(steps.count("AbortSplash"), 1);
  EXPECT_EQ(steps.count("HideSplash"), 0);
  EXPECT_TRUE(g_noted);
  DestroyWindow(noting);
  EXPECT_FALSE(IsWindow(steps.splashAtFrame));
  EXPECT_EQ(GetClassWindowProc(kSplashClassName), nullptr);
  // The quit was taken: the thread's loop goes on.
  Msg msg;
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, kPeekRemove) && msg.message == kMsgQuit);
}

TEST_F(SplashTest, PaintLogoFitsTheLogoInsideAnyWindowKeepingItsShape) {
  const PlatformStatus s = RegisterClass(WindowClass{"LogoTestPlain", DefWindowProc, 1});
  ASSERT_TRUE(s == kPlatformOk || s == kPlatformExists);
  const Logo logo;
  const Size size = logo.size();
  const ColorRef face = GetSysColor(kColorBtnFace);
  struct Case {
    const char* name;
    int width;
    int height;
  };
  // Wider than the logo: full height, face left and right; taller: full
  // width, face above and below.
  for (const Case& c : {Case{"wide", size.cx * 3, size.cy}, Case{"tall", size.cx, size.cy * 3}}) {
    const WindowHandle window =
        CreateWindowEx(0, "LogoTestPlain", "", kWsPopup, 0, 0, c.width, c.height, 0, 0, nullptr);
    ASSERT_NE(window, 0u) << c.name;
    const DcHandle dc = GetDC(window);
    PaintLogo(dc, window);
    const bool wide = c.width > c.height * size.cx / size.cy;
    const int left = wide ? (c.width - size.cx) / 2 : 0;
    const int top = wide ? 0 : (c.height - size.cy) / 2;
    EXPECT_EQ(GetPixel(dc, 2, 2), face) << c.name;
    EXPECT_EQ(GetPixel(dc, c.width - 3, c.height - 3), face) << c.name;
    // The logo lands at its natural size here (the window is as large as
    // it along one side), so its pixels are the bitmap's.
    EXPECT_EQ(GetPixel(dc, left + size.cx / 2, top + size.cy / 2),
              logo.pixel(size.cx / 2, size.cy / 2))
        << c.name;
    EXPECT_EQ(GetPixel(dc, left, top), logo.pixel(0, 0)) << c.name;
    // Just before the logo's first column (wide) or row (tall): the face.
    EXPECT_EQ(wide ? GetPixel(dc, left - 1, top) : GetPixel(dc, left, top - 1), face) << c.name;
    ReleaseDC(window, dc);
    DestroyWindow(window);
  }
}

}  // namespace
}  // namespace norvane
