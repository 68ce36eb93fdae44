// Brushes of colours a display of few colours cannot show: the colour is
// imitated by an 8 x 8 pattern of four colours the display has, pixel
// (x, y) taking c00 for even x and y, c01 for even x and odd y, c10 for odd
// x and even y and c11 for odd x and odd y.

#include <optional>

#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

constexpr ColorRef kWhite = 0xFFFFFF;
constexpr ColorRef kGrey = 0xC0C0C0;
constexpr ColorRef kLightGrey = 0xE0E0E0;
constexpr ColorRef kMagenta = 0xFF00FF;

struct Mix {
  ColorRef c00, c01, c10, c11;
};

bool available(DcHandle dc, ColorRef color) { return GetNearestColor(dc, color) == color; }

bool allAvailable(DcHandle dc, const Mix& mix) {
  return available(dc, mix.c00) && available(dc, mix.c01) && available(dc, mix.c10) &&
         available(dc, mix.c11);
}

ColorRef eachChannel(ColorRef color, int (*change)(int)) {
  return Rgb(change(RedOf(color)), change(GreenOf(color)), change(BlueOf(color)));
}

bool everyChannel(ColorRef color, bool (*test)(int)) {
  return test(RedOf(color)) && test(GreenOf(color)) && test(BlueOf(color));
}

// The mix of the rules that use light grey; none to go on to the next rule.
std::optional<Mix> greyMix(DcHandle dc, ColorRef color, bool* solid) {
  if (color == 0xF0F0F0 || color == 0xD0D0D0) {
    if (available(dc, kLightGrey)) {
      *solid = true;
      return std::nullopt;
    }
    return color == 0xF0F0F0 ? Mix{kGrey, kWhite, kWhite, kWhite}
                             : Mix{kGrey, kGrey, kGrey, kWhite};
  }
  if (color == 0xB0F0F0) return Mix{kGrey, kWhite, kWhite, 0x00FFFF};
  if (!everyChannel(color, [](int v) { return v >= 96 && v <= 224; })) return std::nullopt;
  // Grey and X alternate; X is the colour as far from grey on the other side.
  const ColorRef x =
      eachChannel(color, [](int v) { return v * 2 - 192 > 255 ? 255 : v * 2 - 192; });
  if (available(dc, x)) return Mix{kGrey, x, x, kGrey};
  if (!everyChannel(x, [](int v) { return v == 0 || v == 128 || v == 255; })) return std::nullopt;
  const Mix mix{kGrey, GreenOf(x) == 255 ? kWhite : kMagenta,
                Rgb(RedOf(x) == 255 ? 255 : 0, 255, BlueOf(x) == 255 ? 255 : 0), kGrey};
  if (!allAvailable(dc, mix)) return std::nullopt;
  return mix;
}

// Colours of multiples of 64 from full and half channels.
std::optional<Mix> channelMix(ColorRef color) {
  if (!everyChannel(color, [](int v) { return v % 64 == 0; })) return std::nullopt;
  const ColorRef full = eachChannel(color, [](int v) { return v >= 128 ? 255 : 0; });
  const ColorRef half = eachChannel(color, [](int v) { return (v & 64) != 0 ? 128 : 0; });
  return Mix{full, half, half, full};
}

GdiHandle patternBrushOf(DcHandle dc, const Mix& mix) {
  const GdiHandle bitmap = CreateCompatibleBitmap(dc, 8, 8);
  const DcHandle memory = CreateCompatibleDC(dc);
  if (bitmap == 0 || memory == 0) {
    if (bitmap != 0) DeleteObject(bitmap);
    if (memory != 0) DeleteDC(memory);
    return 0;
  }
  const GdiHandle old = SelectObject(memory, bitmap);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool oddX = (x & 1) != 0, oddY = (y & 1) != 0;
      SetPixel(memory, x, y, oddX ? (oddY ? mix.c11 : mix.c10) : (oddY ? mix.c01 : mix.c00));
    }
  }
  SelectObject(memory, old);
  DeleteDC(memory);
  const GdiHandle brush = CreatePatternBrush(bitmap);
  if (brush == 0) DeleteObject(bitmap);
  return brush;
}

GdiHandle brushFor(DcHandle dc, ColorRef color) {
  if (GetDeviceCaps(dc, kPlanes) * GetDeviceCaps(dc, kBitsPixel) >= 15 || available(dc, color)) {
    return CreateSolidBrush(color);
  }
  std::optional<Mix> mix;
  if (available(dc, kGrey)) {
    bool solid = false;
    mix = greyMix(dc, color, &solid);
    if (solid) return CreateSolidBrush(color);
  }
  if (!mix) mix = channelMix(color);
  if (!mix || !allAvailable(dc, *mix)) return CreateSolidBrush(color);
  const GdiHandle brush = patternBrushOf(dc, *mix);
  return brush != 0 ? brush : CreateSolidBrush(color);
}

}  // namespace

GdiHandle CreateColorBrush(DcHandle dc, ColorRef color) {
  if (color == 0xFFFEFF) color = kWhite;
  // Palette-relative and system colours are the device's to resolve.
  if (color >= 0x1000000) return CreateSolidBrush(color);
  if (dc != 0) return brushFor(dc, color);
  const DcHandle screen = GetDC(0);
  const GdiHandle brush = brushFor(screen, color);
  ReleaseDC(0, screen);
  return brush;
}

void DeleteColorBrush(GdiHandle brush) {
  if (brush == 0) return;
  LogBrush description;
  GetObjectSafe(brush, sizeof description, &description);
  DeleteObject(brush);
  if (description.style == kBsPattern && description.hatch != 0) {
    DeleteObject(static_cast<GdiHandle>(description.hatch));
  }
}

}  // namespace norvane
