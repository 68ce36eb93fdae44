#pragma once
// The scale the image view shows a picture at: the zoom state (physical
// size or one screen pixel per picture pixel, a fit mode and a ratio), its
// steps, and the per-axis scale and display size of a picture in an area.

#include <cstdint>

#include "Platform/ui/GdiObjects.h"

namespace norvane {

class RIMAGE;

struct ZoomRatio {
  int numerator = 1;
  int denominator = 1;
};

// n/d times a/b, reduced by the greatest common divisor; when the smaller
// term then passes 100000 both are halved (and halved again while one
// would not fit in an int).
ZoomRatio MultiplyRatio(ZoomRatio ratio, std::int64_t a, std::int64_t b);
// The ratio as a rounded percentage.
int RatioPercent(ZoomRatio ratio);

inline constexpr int kFitNone = 0;
inline constexpr int kFitWidth = 1;
inline constexpr int kFitHeight = 2;
inline constexpr int kFitWindow = 3;

struct ImageZoom {
  int pixelCount = 0;  // 1: one screen pixel per picture pixel
  int fitMode = kFitNone;
  int numerator = 1;
  int denominator = 1;

  ZoomRatio ratio() const { return ZoomRatio{numerator, denominator}; }
  void setRatio(ZoomRatio ratio) {
    numerator = ratio.numerator;
    denominator = ratio.denominator;
  }
};

// One step up (x 3/2, or x 4/3 from a multiple of 3) or down (x 3/4, or
// x 2/3 from a multiple of 3); false when the ratio is already past
// 10000 (or below 1/10000) and nothing changed. The fit mode is kept.
bool ZoomIn(ImageZoom* zoom);
bool ZoomOut(ImageZoom* zoom);
int ZoomPercent(const ImageZoom& zoom);

// The zoom commands: Zoom Out 5006, Zoom In 5007, Image Size 40039, Pixel
// Count 40040, the fits 40041-40043 (at 1/1), the fixed ratios 75 %, 50 %,
// 100 %, 150 %, 200 % 40044-40048 (no fit). False for other commands and
// for a step that changed nothing.
inline constexpr std::uint32_t kZoomOutCommand = 5006;
inline constexpr std::uint32_t kZoomInCommand = 5007;
inline constexpr std::uint32_t kZoomImageSizeCommand = 40039;
inline constexpr std::uint32_t kZoomPixelCountCommand = 40040;
inline constexpr std::uint32_t kZoomFitWidthCommand = 40041;
inline constexpr std::uint32_t kZoomFitWindowCommand = 40043;
inline constexpr std::uint32_t kZoom75Command = 40044;
inline constexpr std::uint32_t kZoom200Command = 40048;
bool ApplyZoomCommand(ImageZoom* zoom, std::uint32_t command);

// What the scale needs of a picture: its size in pixels and its
// resolutions in quarter dots per inch (0 for the screen's).
struct PictureMeasure {
  int width = 0;
  int height = 0;
  int resolutionX = 0;
  int resolutionY = 0;
};
PictureMeasure MeasurePicture(const RIMAGE* picture);

struct PictureScale {
  ZoomRatio x;
  ZoomRatio y;
};
// The scale per axis of the picture in an area of width x height on a
// device of dpiX x dpiY dots per inch, the zoom ratio applied.
PictureScale ScaleOfPicture(const ImageZoom& zoom, const PictureMeasure& picture, int dpiX,
                            int dpiY, int width, int height);
// The picture's size on screen at that scale.
Size DisplaySize(const PictureMeasure& picture, const PictureScale& scale);

}  // namespace norvane
