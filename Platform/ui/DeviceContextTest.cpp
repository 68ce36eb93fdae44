#include "Platform/ui/DeviceContext.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"

namespace norvane {
namespace {

// Qt takes its scale from the environment when the application is made, so
// the scaled checks run in a second process of this program with
// QT_SCALE_FACTOR=2; in that process the test runs them itself.
bool runsScaled() {
  const char* factor = std::getenv("QT_SCALE_FACTOR");
  return factor != nullptr && std::string(factor) == "2";
}

void runScaledInChild(const char* test) {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = 0;
  int status = -1;
  const std::string output =
      testing_env::runCommand(std::string("QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=offscreen '") + self +
                                  "' --gtest_filter=" + test + " 2>&1",
                              &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// The 2 x 2 blocks of image pixels inside area (window pixels) whose four
// pixels are not all alike: none when a picture was drawn at one pixel per
// window pixel and doubled.
int mixedBlocks(const QImage& image, const QRect& area) {
  int mixed = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(2 * x, 2 * y);
      if (image.pixel(2 * x + 1, 2 * y) != p || image.pixel(2 * x, 2 * y + 1) != p ||
          image.pixel(2 * x + 1, 2 * y + 1) != p) {
        ++mixed;
      }
    }
  }
  return mixed;
}

// A shown window of 120 x 60 pixels on the offscreen screen.
class ScaledWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!runsScaled()) return;
    ui_test::EnsureUiThread();
    ASSERT_TRUE(windowClass_.registered());
    window = CreateWindowEx(0, "DcScaledWindow", "", kWsPopup | kWsVisible, 0, 0, 120, 60, 0, 0,
                            nullptr);
    ASSERT_NE(window, 0u);
    ui_test::Pump();
  }
  void TearDown() override {
    if (window != 0) DestroyWindow(window);
    ui_test::Pump();
  }
  ui_test::ScopedWindowClass windowClass_{WindowClass{"DcScaledWindow", DefWindowProc, 1}};
  WindowHandle window = 0;
};

TEST_F(ScaledWindow, TextIsDrawnAtTheDisplaysPixelsNotDoubled) {
  if (!runsScaled())
    return runScaledInChild("ScaledWindow.TextIsDrawnAtTheDisplaysPixelsNotDoubled");
  ASSERT_DOUBLE_EQ(WidgetOfWindow(window)->devicePixelRatio(), 2.0);
  const DcHandle dc = GetDC(window);
  ASSERT_NE(dc, 0u);
  const QImage* image = DcImage(dc);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size(), QSize(240, 120)) << "the backing image holds the display's pixels";
  EXPECT_DOUBLE_EQ(image->devicePixelRatio(), 2.0);
  // The DC itself reckons in window pixels at the classic resolution.
  Rect clip;
  EXPECT_EQ(GetClipBox(dc, &clip), kSimpleRegion);
  EXPECT_EQ(clip, (Rect{0, 0, 120, 60}));
  EXPECT_EQ(GetDeviceCaps(dc, kLogPixelsY), 96);

  LogFont log;
  log.height = -20;
  const GdiHandle font = CreateFontIndirect(log);
  const GdiHandle old = SelectObject(dc, font);
  SetBkMode(dc, kTransparent);
  ASSERT_TRUE(TextOut(dc, 4, 4, u"Wagon"));
  EXPECT_GT(mixedBlocks(*image, QRect(0, 0, 60, 30)), 10) << "text doubled from one pixel";

  // A copy inside the window keeps the detail.
  ASSERT_TRUE(BitBlt(dc, 60, 30, 60, 30, dc, 0, 0, kSrcCopy));
  EXPECT_EQ(mixedBlocks(*image, QRect(60, 30, 60, 30)), mixedBlocks(*image, QRect(0, 0, 60, 30)));
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(window, dc);
}

TEST_F(ScaledWindow, PixelOperationsCoverEachWindowPixelsDisplayPixels) {
  if (!runsScaled()) {
    return runScaledInChild("ScaledWindow.PixelOperationsCoverEachWindowPixelsDisplayPixels");
  }
  const DcHandle dc = GetDC(window);
  ASSERT_NE(dc, 0u);
  const QImage* image = DcImage(dc);
  ASSERT_NE(image, nullptr);
  const GdiHandle red = CreateSolidBrush(Rgb(255, 0, 0));
  FillRect(dc, Rect{0, 0, 120, 60}, GetStockObject(kWhiteBrush));
  // The rectangle's window pixels, and not one display pixel beside them.
  FillRect(dc, Rect{3, 2, 5, 4}, red);
  EXPECT_EQ(image->pixel(6, 4), qRgb(255, 0, 0));
  EXPECT_EQ(image->pixel(9, 7), qRgb(255, 0, 0));
  EXPECT_EQ(image->pixel(5, 4), qRgb(255, 255, 255));
  EXPECT_EQ(image->pixel(10, 7), qRgb(255, 255, 255));
  EXPECT_EQ(image->pixel(6, 8), qRgb(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 4, 3), Rgb(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 5, 3), Rgb(255, 255, 255));
  // One window pixel is the block of four display pixels.
  SetPixel(dc, 10, 10, Rgb(0, 0, 255));
  for (QPoint p : {QPoint(20, 20), QPoint(21, 20), QPoint(20, 21), QPoint(21, 21)}) {
    EXPECT_EQ(image->pixel(p), qRgb(0, 0, 255)) << p.x() << "," << p.y();
  }
  EXPECT_EQ(image->pixel(22, 20), qRgb(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 10, 10), Rgb(0, 0, 255));
  // Painting validates and clips in window pixels.
  InvalidateRect(window, nullptr, false);
  ReleaseDC(window, dc);
  DeleteObject(red);
  PaintInfo paint;
  const DcHandle painting = BeginPaint(window, &paint);
  EXPECT_EQ(paint.paint, (Rect{0, 0, 120, 60}));
  EndPaint(window, &paint);
  EXPECT_NE(painting, 0u);
}

}  // namespace
}  // namespace norvane
