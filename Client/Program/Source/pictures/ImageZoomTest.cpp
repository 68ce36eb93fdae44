#include "Client/Program/Source/pictures/ImageZoom.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/pictures/ImageViewGeometry.h"

namespace norvane {
namespace {

std::vector<int> ZoomSteps(bool in, int count) {
  ImageZoom zoom;
  std::vector<int> percents;
  for (int i = 0; i < count; ++i) {
    EXPECT_TRUE(in ? ZoomIn(&zoom) : ZoomOut(&zoom));
    percents.push_back(ZoomPercent(zoom));
  }
  return percents;
}

TEST(ImageZoomSteps, InAndOutFromOneToOneFollowTheHalfAndThirdSteps) {
  EXPECT_EQ(ZoomSteps(true, 5), (std::vector<int>{150, 200, 300, 400, 600}));
  EXPECT_EQ(ZoomSteps(false, 4), (std::vector<int>{75, 50, 38, 25}));
}

TEST(ImageZoomSteps, ZoomingStopsAtTheLimitsAndKeepsTheFitMode) {
  ImageZoom zoom;
  zoom.fitMode = kFitWindow;
  int steps = 0;
  while (ZoomOut(&zoom)) ASSERT_LT(++steps, 200);
  EXPECT_GT(zoom.denominator, 10000LL * zoom.numerator);
  const ImageZoom stopped = zoom;
  EXPECT_FALSE(ZoomOut(&zoom));
  EXPECT_EQ(zoom.numerator, stopped.numerator);
  EXPECT_EQ(zoom.denominator, stopped.denominator);
  EXPECT_EQ(zoom.fitMode, kFitWindow);
  while (ZoomIn(&zoom)) ASSERT_LT(++steps, 400);
  EXPECT_GT(zoom.numerator, 10000LL * zoom.denominator);
  EXPECT_GT(zoom.numerator, 0);
}

TEST(ImageZoomSteps, RatiosReduceAndPercentagesRound) {
  const ZoomRatio reduced = MultiplyRatio(ZoomRatio{6, 4}, 4, 6);
  EXPECT_EQ(reduced.numerator, 1);
  EXPECT_EQ(reduced.denominator, 1);
  EXPECT_EQ(RatioPercent(ZoomRatio{3, 8}), 38);
  EXPECT_EQ(RatioPercent(ZoomRatio{1, 3}), 33);
  const ZoomRatio halved = MultiplyRatio(ZoomRatio{1, 1}, 300001, 200003);
  EXPECT_EQ(halved.numerator, 150000);
  EXPECT_EQ(halved.denominator, 100001);
}

TEST(ImageZoomSteps, MenuSettingsSetTheFitOrTheRatioAndOtherCommandsAreNotZoom) {
  struct Case {
    std::uint32_t command;
    ImageZoom expected;
  };
  // From 9/4 fitted in the window: steps keep the fit, settings replace it.
  const Case cases[] = {
      {40039, {0, kFitNone, 9, 4}},   {40040, {1, kFitNone, 9, 4}},   {40041, {0, kFitWidth, 1, 1}},
      {40042, {0, kFitHeight, 1, 1}}, {40043, {0, kFitWindow, 1, 1}}, {40044, {0, kFitNone, 3, 4}},
      {40045, {0, kFitNone, 1, 2}},   {40046, {0, kFitNone, 1, 1}},   {40047, {0, kFitNone, 3, 2}},
      {40048, {0, kFitNone, 2, 1}},   {5007, {0, kFitWindow, 3, 1}},  {5006, {0, kFitWindow, 3, 2}},
  };
  for (const Case& c : cases) {
    ImageZoom zoom{0, kFitWindow, 9, 4};
    EXPECT_TRUE(ApplyZoomCommand(&zoom, c.command)) << c.command;
    EXPECT_EQ(zoom.pixelCount, c.expected.pixelCount) << c.command;
    EXPECT_EQ(zoom.fitMode, c.expected.fitMode) << c.command;
    EXPECT_EQ(zoom.numerator, c.expected.numerator) << c.command;
    EXPECT_EQ(zoom.denominator, c.expected.denominator) << c.command;
  }
  ImageZoom zoom;
  EXPECT_FALSE(ApplyZoomCommand(&zoom, 736));
  EXPECT_EQ(zoom.numerator, 1);
}

TEST(PictureScales, PhysicalSizePixelCountAndFits) {
  ImageZoom zoom;
  // 300 dpi is 1200 quarter dots; on a 96 dpi screen it is drawn at
  // 96/300 of its pixels while the zoom reads 100 %.
  const PictureMeasure printed{3000, 1500, 1200, 1200};
  EXPECT_EQ(DisplaySize(printed, ScaleOfPicture(zoom, printed, 96, 96, 800, 600)),
            (Size{960, 480}));
  EXPECT_EQ(ZoomPercent(zoom), 100);
  zoom.pixelCount = 1;
  EXPECT_EQ(DisplaySize(printed, ScaleOfPicture(zoom, printed, 96, 96, 800, 600)),
            (Size{3000, 1500}));
  zoom.pixelCount = 0;
  const PictureMeasure unmeasured{640, 480, 0, 0};
  EXPECT_EQ(DisplaySize(unmeasured, ScaleOfPicture(zoom, unmeasured, 96, 96, 100, 100)),
            (Size{640, 480}));
  // A tall picture in a wide window fits its height.
  const PictureMeasure tall{200, 800, 0, 0};
  zoom.fitMode = kFitWindow;
  EXPECT_EQ(DisplaySize(tall, ScaleOfPicture(zoom, tall, 96, 96, 1000, 400)), (Size{100, 400}));
  zoom.fitMode = kFitWidth;
  EXPECT_EQ(DisplaySize(tall, ScaleOfPicture(zoom, tall, 96, 96, 1000, 400)), (Size{1000, 4000}));
  // The zoom applies after the fit.
  zoom.fitMode = kFitHeight;
  zoom.numerator = 2;
  EXPECT_EQ(DisplaySize(tall, ScaleOfPicture(zoom, tall, 96, 96, 1000, 400)), (Size{200, 800}));
}

TEST(PictureScales, UnequalResolutionsKeepThePictureShape) {
  ImageZoom zoom;
  // Twice as many dots across as down: half as wide per pixel.
  const PictureMeasure stretched{400, 200, 768, 384};
  EXPECT_EQ(DisplaySize(stretched, ScaleOfPicture(zoom, stretched, 96, 96, 100, 100)),
            (Size{200, 200}));
  zoom.fitMode = kFitWidth;
  EXPECT_EQ(DisplaySize(stretched, ScaleOfPicture(zoom, stretched, 96, 96, 100, 100)),
            (Size{100, 100}));
  // A negative resolution gives only the shape: x at the screen's.
  zoom.fitMode = kFitNone;
  const PictureMeasure shaped{100, 100, -2, -1};
  EXPECT_EQ(DisplaySize(shaped, ScaleOfPicture(zoom, shaped, 96, 96, 100, 100)), (Size{100, 200}));
}

TEST(ImageViewLayouts, BarsRangesAndCentring) {
  ImageZoom zoom;
  const PictureMeasure big{1000, 300, 0, 0};
  // Wider than the area: a horizontal bar, which leaves the height short
  // of nothing; the picture is centred down.
  ImageViewLayout layout = LayOutImageView(zoom, &big, 96, 96, Size{400, 400}, 16, 17);
  EXPECT_TRUE(layout.horizontal);
  EXPECT_FALSE(layout.vertical);
  EXPECT_EQ(layout.client, (Size{400, 383}));
  EXPECT_EQ(layout.rangeX, 600);
  EXPECT_EQ(layout.rangeY, 0);
  EXPECT_EQ(layout.offsetY, (383 - 300) / 2);
  // The horizontal bar makes a picture just short of the height overflow.
  const PictureMeasure near{1000, 390, 0, 0};
  layout = LayOutImageView(zoom, &near, 96, 96, Size{400, 400}, 16, 17);
  EXPECT_TRUE(layout.vertical);
  EXPECT_EQ(layout.client, (Size{384, 383}));
  EXPECT_EQ(layout.rangeX, 616);
  EXPECT_EQ(layout.rangeY, 7);
  // The vertical bar makes a picture just short of the width overflow.
  const PictureMeasure narrow{390, 1000, 0, 0};
  layout = LayOutImageView(zoom, &narrow, 96, 96, Size{400, 400}, 16, 17);
  EXPECT_TRUE(layout.horizontal);
  EXPECT_TRUE(layout.vertical);
  // Fit width of a tall picture leaves room for the vertical bar.
  zoom.fitMode = kFitWidth;
  layout = LayOutImageView(zoom, &narrow, 96, 96, Size{400, 400}, 16, 17);
  EXPECT_FALSE(layout.horizontal);
  EXPECT_TRUE(layout.vertical);
  EXPECT_EQ(layout.display.cx, 384);
  // Without a picture: one pixel, centred.
  layout = LayOutImageView(ImageZoom{}, nullptr, 96, 96, Size{401, 301}, 16, 17);
  EXPECT_EQ(layout.display, (Size{1, 1}));
  EXPECT_EQ(layout.offsetX, 200);
  EXPECT_EQ(layout.offsetY, 150);
}

TEST(ImageViewLayouts, StepsAndScrollRequestsStayInRange) {
  EXPECT_EQ(HorizontalLineStep(16), 32);
  EXPECT_EQ(HorizontalLineStep(17), 40);
  EXPECT_EQ(VerticalLineStep(17), 34);
  EXPECT_EQ(PageStep(300), 200);  // 602 / 3 + 7, down to a multiple of 8
  EXPECT_EQ(PageStep(301), 208);
  struct Case {
    int request;
    int position;
    int expected;
  };
  const Case cases[] = {
      {kScrollLineBack, 10, 0},       {kScrollLineForward, 10, 42}, {kScrollPageBack, 300, 92},
      {kScrollPageForward, 400, 500}, {kScrollThumbTrack, 0, 123},  {kScrollThumbPosition, 0, 123},
      {kScrollToStart, 300, 0},       {kScrollToEnd, 0, 500},       {kScrollEnd, 77, 77},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScrollTarget(c.request, c.position, 500, 32, 208, 123), c.expected) << c.request;
  }
  EXPECT_EQ(ScrollTarget(kScrollLineForward, 0, 500, 32, 208, 0, 3), 96);
  EXPECT_EQ(ScrollTarget(kScrollThumbTrack, 0, 500, 32, 208, 900), 500);
}

TEST(ImageViewLayouts, ADragPointStaysWhereThePictureCanFollow) {
  // At scroll (100, 0) of (600, 7), anchored at (50, 50).
  const Rect bounds = DragBounds(Point{50, 50}, Point{100, 0}, Point{600, 7});
  struct Case {
    Point asked;
    Point kept;
  };
  const Case cases[] = {
      {{500, 50}, {150, 50}},   // scrolled back to 0 across
      {{-900, 0}, {-450, 43}},  // scrolled to the ends (600, 7)
      {{60, 48}, {60, 48}},     // inside
  };
  for (const Case& c : cases) {
    const Point kept = ClampToRect(c.asked, bounds);
    EXPECT_EQ(kept.x, c.kept.x);
    EXPECT_EQ(kept.y, c.kept.y);
  }
}

TEST(ImageViewLayouts, TheWheelZoomsWithCtrlAndKeepsItsRemainderUntilTheKeysChange) {
  WheelSum sum;
  WheelAction action = AddWheelDelta(&sum, 120, kWheelControl, true);
  EXPECT_EQ(action.zoomOut, 1);
  EXPECT_EQ(action.zoomIn, 0);
  action = AddWheelDelta(&sum, -60, kWheelControl, true);
  EXPECT_EQ(action.zoomIn, 0);
  action = AddWheelDelta(&sum, -60, kWheelControl, true);
  EXPECT_EQ(action.zoomIn, 1);
  action = AddWheelDelta(&sum, -60, kWheelControl, true);
  EXPECT_EQ(sum.sum, -60);
  // Letting go of Ctrl restarts the sum: half a notch scrolls nothing.
  action = AddWheelDelta(&sum, -60, 0, true);
  EXPECT_EQ(action.lines, 0);
  EXPECT_EQ(sum.sum, -60);
  action = AddWheelDelta(&sum, -300, 0, true);
  EXPECT_EQ(action.lines, -3);
  EXPECT_FALSE(action.horizontal);
  action = AddWheelDelta(&sum, 240, kWheelShift, true);
  EXPECT_EQ(action.lines, 2);
  EXPECT_TRUE(action.horizontal);
  EXPECT_TRUE(AddWheelDelta(&sum, 120, 0, false).horizontal);
}

}  // namespace
}  // namespace norvane
