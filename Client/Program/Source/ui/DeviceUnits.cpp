/*
 * Converts between twips, points and pixels by way of the device's pixels per inch, worked out in
 * pixelsPerInch for one axis.
 */
#include "Client/Program/Source/ui/DeviceUnits.h"

#include <cstdlib>

#include "Client/Program/Source/services/drawing/ScreenUnits.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

int pixelsPerInch(DcHandle dc, int index) {
  if (dc == 0) return index == kLogPixelsX ? GetScreenDpiX() : GetScreenDpiY();
  const int dpi = GetDeviceCaps(dc, index);
  // A device that reports no resolution counts as 96, which also keeps the divisions below from
  // dividing by 0.
  return dpi > 0 ? dpi : 96;
}

int withSign(int value, long long magnitude) {
  return static_cast<int>(value < 0 ? -magnitude : magnitude);
}

int twipsToPixels(int twips, DcHandle dc, int index) {
  const long long dpi = pixelsPerInch(dc, index);
  // Adding half the divisor to the magnitude rounds to nearest, alike for both signs: at 96, 8
  // twips give (768 + 720) / 1440 = 1.
  return withSign(twips, (dpi * std::llabs(twips) + 720) / 1440);
}

int pixelsToTwips(int pixels, DcHandle dc, int index) {
  const long long dpi = pixelsPerInch(dc, index);
  return withSign(pixels, (std::llabs(pixels) * 1440 + dpi / 2) / dpi);
}

}  // namespace

int TwipsToPixelsY(int twips, DcHandle dc) { return twipsToPixels(twips, dc, kLogPixelsY); }
int TwipsToPixelsX(int twips, DcHandle dc) { return twipsToPixels(twips, dc, kLogPixelsX); }
int PixelsToTwipsY(int pixels, DcHandle dc) { return pixelsToTwips(pixels, dc, kLogPixelsY); }
int PixelsToTwipsX(int pixels, DcHandle dc) { return pixelsToTwips(pixels, dc, kLogPixelsX); }

int PointsToPixels(DcHandle dc, int points) {
  const int dpi = pixelsPerInch(dc, kLogPixelsY);
  // Positive sizes round up: 10 points at 96 give (960 + 71) / 72 = 14.
  return (points * dpi + 71) / 72;
}

int PixelsToPoints(DcHandle dc, int pixels) {
  const int dpi = pixelsPerInch(dc, kLogPixelsY);
  return (dpi + pixels * 72 - 1) / dpi;
}

}  // namespace norvane
