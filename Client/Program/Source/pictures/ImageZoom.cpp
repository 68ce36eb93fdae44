/*
 * Works out the scale at which a picture is drawn, as exact fractions rather than floating point.
 * Commands change an ImageZoom by steps, fixed ratios or a fit mode; ScaleOfPicture then combines
 * that state with the picture's size and resolution, the device's dots per inch and the area.
 * DisplaySize turns the resulting scale into pixels. The ratios pass through MultiplyRatio, which
 * keeps them reduced, positive and within int.
 */
#include "Client/Program/Source/pictures/ImageZoom.h"

#include <algorithm>
#include <numeric>

#include "Client/Program/Source/pictures/RImage.h"
#include "Platform/core/MulDiv.h"

namespace norvane {

ZoomRatio MultiplyRatio(ZoomRatio ratio, std::int64_t a, std::int64_t b) {
  std::int64_t n = static_cast<std::int64_t>(ratio.numerator) * a;
  std::int64_t d = static_cast<std::int64_t>(ratio.denominator) * b;
  // A zero or negative term falls back to 1/1, so callers get a ratio they can divide by.
  if (n <= 0 || d <= 0) return ZoomRatio{1, 1};
  // For example 9/4 times 4/3 is 36/12, and the divisor 12 leaves 3/1.
  const std::int64_t divisor = std::gcd(n, d);
  n /= divisor;
  d /= divisor;
  // 300001/200003 has no common divisor and becomes 150000/100001: a little precision is given up
  // to keep the terms small.
  if (std::min(n, d) > 100000) {
    n /= 2;
    d /= 2;
  }
  // Products of picture sizes and resolutions may still pass int.
  while (std::max(n, d) > 0x3FFFFFFF) {
    // The floor of 1 keeps a very lopsided ratio from ending with a zero term.
    n = std::max<std::int64_t>(n / 2, 1);
    d = std::max<std::int64_t>(d / 2, 1);
  }
  return ZoomRatio{static_cast<int>(n), static_cast<int>(d)};
}

int RatioPercent(ZoomRatio ratio) {
  if (ratio.denominator <= 0) return 0;
  const std::int64_t n = ratio.numerator;
  const std::int64_t d = ratio.denominator;
  // Adding half the denominator rounds to the nearest percent: 3/8 gives (4 + 300) / 8 = 38.
  return static_cast<int>((d / 2 + 100 * n) / d);
}

bool ZoomIn(ImageZoom* zoom) {
  const std::int64_t n = zoom->numerator;
  // The limit is tested before the step, so the last step taken may end past 10000. The product is
  // 64-bit because it can exceed int.
  if (n > 10000 * static_cast<std::int64_t>(zoom->denominator)) return false;
  // Choosing the factor by the numerator keeps the ratios simple: 1/1, 3/2, 2/1, 3/1, 4/1, 6/1.
  zoom->setRatio(n % 3 != 0 ? MultiplyRatio(zoom->ratio(), 3, 2)
                            : MultiplyRatio(zoom->ratio(), 4, 3));
  return true;
}

bool ZoomOut(ImageZoom* zoom) {
  const std::int64_t n = zoom->numerator;
  if (zoom->denominator > 10000 * n) return false;
  // The way down runs 1/1, 3/4, 1/2, 3/8, 1/4.
  zoom->setRatio(n % 3 != 0 ? MultiplyRatio(zoom->ratio(), 3, 4)
                            : MultiplyRatio(zoom->ratio(), 2, 3));
  return true;
}

int ZoomPercent(const ImageZoom& zoom) { return RatioPercent(zoom.ratio()); }

bool ApplyZoomCommand(ImageZoom* zoom, std::uint32_t command) {
  // Indexed by the distance from kZoom75Command, so the order must follow the command numbers:
  // 40047 is entry 3, or 3/2.
  static constexpr ZoomRatio kFixed[] = {{3, 4}, {1, 2}, {1, 1}, {3, 2}, {2, 1}};
  switch (command) {
    case kZoomOutCommand:
      return ZoomOut(zoom);
    case kZoomInCommand:
      return ZoomIn(zoom);
    case kZoomImageSizeCommand:
    case kZoomPixelCountCommand:
      // These two commands switch the base scale and drop the fit, but leave the ratio alone.
      zoom->pixelCount = command == kZoomPixelCountCommand ? 1 : 0;
      zoom->fitMode = kFitNone;
      return true;
    default:
      break;
  }
  if (command >= kZoomFitWidthCommand && command <= kZoomFitWindowCommand) {
    // Relies on the fit commands and the fit modes being numbered in the same order: 40043 - 40041
    // + 1 is kFitWindow.
    zoom->fitMode = static_cast<int>(command - kZoomFitWidthCommand) + kFitWidth;
    zoom->setRatio(ZoomRatio{1, 1});
    return true;
  }
  if (command >= kZoom75Command && command <= kZoom200Command) {
    zoom->fitMode = kFitNone;
    zoom->setRatio(kFixed[command - kZoom75Command]);
    return true;
  }
  return false;
}

PictureMeasure MeasurePicture(const RIMAGE* picture) {
  if (picture == nullptr) return {};
  return PictureMeasure{picture->width(), picture->height(), picture->resolutionX(),
                        picture->resolutionY()};
}

PictureScale ScaleOfPicture(const ImageZoom& zoom, const PictureMeasure& picture, int dpiX,
                            int dpiY, int width, int height) {
  // Resolutions are in quarter dots per inch, so 96 dpi becomes 384 before the two are compared.
  const int dx = 4 * std::max(dpiX, 1);
  const int dy = 4 * std::max(dpiY, 1);
  int rx = picture.resolutionX;
  int ry = picture.resolutionY;
  if (picture.width <= 0 || picture.height <= 0 || rx == 0 || ry == 0) {
    rx = dx;
    ry = dy;
  } else if (rx < 0) {
    // Must come before rx is overwritten. Resolutions of -2 and -1 at 96 dpi give 384 * -1 / -2 =
    // 192 down and 384 across.
    ry = MulDiv(dy, ry, rx);
    rx = dx;
  }
  if (ry <= 0) ry = dy;
  const int w = std::max(picture.width, 1);
  const int h = std::max(picture.height, 1);
  const ZoomRatio one{1, 1};
  // The fitted axis sets the scale and the other follows through the resolutions, so the shape is
  // kept: 400 pixels into 100 is 1/4 across, and with 768 by 384 quarter dots 1/2 down.
  auto fitWidth = [&] {
    const ZoomRatio x = MultiplyRatio(one, std::max(width, 1), w);
    return PictureScale{x, MultiplyRatio(x, rx, ry)};
  };
  auto fitHeight = [&] {
    const ZoomRatio y = MultiplyRatio(one, std::max(height, 1), h);
    return PictureScale{MultiplyRatio(y, ry, rx), y};
  };
  PictureScale scale;
  switch (zoom.fitMode) {
    case kFitWidth:
      scale = fitWidth();
      break;
    case kFitHeight:
      scale = fitHeight();
      break;
    case kFitWindow: {
      const PictureScale across = fitWidth();
      const PictureScale down = fitHeight();
      // The smaller horizontal scale wins; fit height on a tie.
      const std::int64_t a = static_cast<std::int64_t>(across.x.numerator) * down.x.denominator;
      // Cross-multiplying compares the two fractions without rounding; 64 bits hold the products
      // because MultiplyRatio caps each term.
      const std::int64_t b = static_cast<std::int64_t>(down.x.numerator) * across.x.denominator;
      scale = a < b ? across : down;
      break;
    }
    default:
      if (zoom.pixelCount != 0) {
        scale = PictureScale{one, one};
      } else {
        // A 300 dpi picture (1200 quarter dots) on a 96 dpi screen gets 384/1200, reduced to 8/25,
        // so 3000 pixels show as 960.
        scale = PictureScale{MultiplyRatio(one, dx, rx), MultiplyRatio(one, dy, ry)};
      }
      break;
  }
  // The ratio multiplies a fit too, so a fitted picture can be stepped larger or smaller than its
  // area.
  scale.x = MultiplyRatio(scale.x, zoom.numerator, zoom.denominator);
  scale.y = MultiplyRatio(scale.y, zoom.numerator, zoom.denominator);
  return scale;
}

Size DisplaySize(const PictureMeasure& picture, const PictureScale& scale) {
  return Size{MulDiv(picture.width, scale.x.numerator, scale.x.denominator),
              MulDiv(picture.height, scale.y.numerator, scale.y.denominator)};
}

}  // namespace norvane
