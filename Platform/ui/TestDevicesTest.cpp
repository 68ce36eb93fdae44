/*
 * Runs the window recording from start to end in one test: two windows draw, each finds its own
 * output, and text is measured with the fixed metrics. Then clearing and switching off must leave
 * nothing behind. The order matters, because the switch is shared by the process and has to be on
 * before a DC is asked for and off again at the end.
 */
#include "Platform/ui/TestDevices.h"

#include <gtest/gtest.h>

#include "Platform/ui/Fonts.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// All messages go to the default handling, so the test's own calls are the only drawing it adds to
// the record.
LResult PlainProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

TEST(TestDevices, WindowsPaintOnRecordingDevicesWhileTheSwitchIsOn) {
  ui_test::EnsureUiThread();
  ui_test::ScopedWindowClass windowClass(WindowClass{"RecordedPaintWindow", PlainProc, 0, 0});
  ASSERT_TRUE(windowClass.registered());
  const WindowHandle first =
      CreateWindowEx(0, "RecordedPaintWindow", "", kWsOverlapped, 0, 0, 80, 40, 0, 0, nullptr);
  const WindowHandle second =
      CreateWindowEx(0, "RecordedPaintWindow", "", kWsOverlapped, 0, 0, 80, 40, 0, 0, nullptr);
  ASSERT_NE(first, 0u);
  PaintWindowsOnRecordingDevice(true);
  DcHandle dc = GetDC(first);
  // With the origin at y = 10 the text at 15 lands on device row 5, so a recorded 15 proves that
  // logical points are kept.
  SetWindowOrgEx(dc, 0, 10, nullptr);
  TextOut(dc, 4, 15, u"Ann");
  FillRect(dc, Rect{0, 10, 5, 12}, GetStockObject(kBlackBrush));
  ReleaseDC(first, dc);
  dc = GetDC(second);
  TextOut(dc, 1, 2, u"Bo");
  ReleaseDC(second, dc);

  const std::vector<RecordedText> texts = RecordedWindowTexts(first);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, u"Ann");
  EXPECT_EQ(texts[0].at.y, 15) << "logical points, as the painter gave them";
  ASSERT_EQ(RecordedWindowFills(first).size(), 1u);
  ASSERT_EQ(RecordedWindowTexts(second).size(), 1u) << "each window its own recording";

  // Text measures with the fixed metrics, on a window's DC and on the
  // screen's alike.
  const DcHandle screen = GetDC(0);
  const GdiHandle font = CreateFontIndirect(
      DescribeFont(-16, 0, 0, 0, 400, false, false, false, 0, 0, 0, 0, 0, u"Arial"));
  const GdiHandle old = SelectObject(screen, font);
  Size extent{};
  ASSERT_TRUE(GetTextExtentPoint32(screen, u"AA", &extent));
  // The font's em is 16 pixels and a capital A takes 10 sixteenths of it, so each is 10 pixels
  // wide.
  EXPECT_EQ(extent.cx, 2 * 10);
  SelectObject(screen, old);
  DeleteObject(font);
  ReleaseDC(0, screen);

  ClearWindowRecording(first);
  EXPECT_TRUE(RecordedWindowTexts(first).empty());
  PaintWindowsOnRecordingDevice(false);
  dc = GetDC(second);
  TextOut(dc, 1, 2, u"Cy");
  ReleaseDC(second, dc);
  // The earlier text of this window must be gone as well, so an empty list checks both the
  // forgetting and the return to the screen device.
  EXPECT_TRUE(RecordedWindowTexts(second).empty()) << "off: the screen again, nothing recorded";
  DestroyWindow(first);
  DestroyWindow(second);
}

}  // namespace
}  // namespace norvane
