/*
 * Keeps the image window's settings for the process and turns them into a 32-byte workspace item
 * and back. A save goes through FreezeImageWindow, which refreshes the rectangle from the live
 * window, packs the settings and hands the bytes to the writer. A restore goes through
 * ThawImageWindow, which unpacks what the item holds, fits the rectangle into the work area and
 * then moves the window if there is one. Both share the one settings object and the registered
 * window handle, so they work with or without a window.
 */
#include "Client/Program/Source/pictures/ImageWindowItem.h"

#include "Client/Program/Source/services/files/WorkspaceItems.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

WindowHandle g_imageWindow = 0;

Rect WorkAreaOrScreen() {
  Rect area;
  // An inverted or empty work area counts as a failed query, because FitIntoArea needs an area
  // with a positive width and height.
  if (!GetWorkArea(&area) || area.right <= area.left || area.bottom <= area.top)
    area = Rect{0, 0, 640, 480};
  return area;
}

}  // namespace

ImageWindowSettings& TheImageWindowSettings() {
  static ImageWindowSettings settings;
  return settings;
}

void SetImageWindow(WindowHandle window) { g_imageWindow = window; }
WindowHandle GetImageWindow() {
  // The handle is checked at each read, so a window destroyed without SetImageWindow(0) reads as
  // no window rather than as a stale handle.
  return g_imageWindow != 0 && IsWindow(g_imageWindow) ? g_imageWindow : 0;
}

std::array<std::uint8_t, kImageWindowItemBytes> BuildImageWindowItem(
    const ImageWindowSettings& settings) {
  // The fields below fill the 32 bytes without a gap; ApplyImageWindowItem reads the same offsets,
  // so a change here must be made there too.
  std::array<std::uint8_t, kImageWindowItemBytes> item{};
  std::uint8_t* p = item.data();
  putLe16(p, static_cast<std::uint16_t>(settings.zoom.fitMode));
  putLe16(p + 2, static_cast<std::uint16_t>(settings.zoom.pixelCount != 0 ? 1 : 0));
  putLe32(p + 4, static_cast<std::uint32_t>(settings.zoom.numerator));
  putLe32(p + 8, static_cast<std::uint32_t>(settings.zoom.denominator));
  putLe16(p + 12, static_cast<std::uint16_t>(settings.thumbnailSize));
  putLe16(p + 14, settings.stripShown ? 1 : 0);
  putLe32(p + 16, static_cast<std::uint32_t>(settings.rect.left));
  putLe32(p + 20, static_cast<std::uint32_t>(settings.rect.top));
  putLe32(p + 24, static_cast<std::uint32_t>(settings.rect.right));
  putLe32(p + 28, static_cast<std::uint32_t>(settings.rect.bottom));
  return item;
}

// Each axis is handled alone. For -100..1000 in an area of 0..800 the first step gives -300..800,
// the second 0..1100, and the cut 0..800.
Rect FitIntoArea(Rect rect, const Rect& area) {
  const auto shift = [](int* low, int* high, int areaLow, int areaHigh) {
    if (*high > areaHigh) {
      const int by = *high - areaHigh;
      *low -= by;
      *high -= by;
    }
    // This runs after the shift from the high side, so a rectangle larger than the area ends up
    // aligned with its left or top edge.
    if (*low < areaLow) {
      const int by = areaLow - *low;
      *low += by;
      *high += by;
    }
    if (*high > areaHigh) *high = areaHigh;
  };
  shift(&rect.left, &rect.right, area.left, area.right);
  shift(&rect.top, &rect.bottom, area.top, area.bottom);
  return rect;
}

bool ApplyImageWindowItem(const std::uint8_t* data, std::uint32_t length, const Rect& workArea,
                          ImageWindowSettings* settings) {
  if (data == nullptr || settings == nullptr || length < 4) return false;
  ImageZoom& zoom = settings->zoom;
  // An item of 4 to 11 bytes gives the fit mode as one 32-bit number; from 12 bytes on it is read
  // again as 16 bits, since the upper half is then the pixel-count flag.
  zoom.fitMode = static_cast<int>(getLe32(data));
  zoom.numerator = zoom.denominator = 1;
  if (length >= 12) {
    zoom.pixelCount = getLe16(data + 2) != 0 ? 1 : 0;
    zoom.fitMode = getLe16(data);
    const auto numerator = static_cast<std::int32_t>(getLe32(data + 4));
    const auto denominator = static_cast<std::int32_t>(getLe32(data + 8));
    // A ratio that cannot scale anything stays at 1/1.
    if (numerator > 0 && denominator > 0) {
      zoom.numerator = numerator;
      zoom.denominator = denominator;
    }
  }
  if (length >= 16) {
    const int size = getLe16(data + 12);
    // Other sizes leave the setting as it was.
    if (size >= 2 && size <= 4) settings->thumbnailSize = size;
    settings->stripShown = getLe16(data + 14) != 0;
  }
  // False here does not undo anything: the fields taken above stay in the settings.
  if (length < kImageWindowItemBytes) return false;
  const Rect saved{
      static_cast<std::int32_t>(getLe32(data + 16)), static_cast<std::int32_t>(getLe32(data + 20)),
      static_cast<std::int32_t>(getLe32(data + 24)), static_cast<std::int32_t>(getLe32(data + 28))};
  if (saved.right <= saved.left || saved.bottom <= saved.top) return false;
  settings->rect = FitIntoArea(saved, workArea);
  return true;
}

std::int32_t FreezeImageWindow(WorkspaceItemWriter* writer) {
  ImageWindowSettings& settings = TheImageWindowSettings();
  if (const WindowHandle window = GetImageWindow()) {
    Rect rect;
    if (GetWindowRect(window, &rect)) settings.rect = rect;
  }
  // A window never shown opens on the work area.
  if (settings.rect.right <= settings.rect.left) settings.rect = WorkAreaOrScreen();
  std::int32_t id = 0;
  // The settings have already taken the window's rectangle by now, even when there is no writer.
  if (writer == nullptr || writer->itemFor(kItemImageWindow, 1, &id) != 0) return -1;
  const auto item = BuildImageWindowItem(settings);
  return writer->writeItem(id, item.data(), kImageWindowItemBytes) == 0 ? id : -1;
}

void ThawImageWindow(const std::uint8_t* data, std::uint32_t length) {
  ImageWindowSettings& settings = TheImageWindowSettings();
  // An item without a usable rectangle may still have changed the zoom and strip settings; just
  // the move is left out.
  if (!ApplyImageWindowItem(data, length, WorkAreaOrScreen(), &settings)) return;
  if (const WindowHandle window = GetImageWindow()) {
    const Rect& r = settings.rect;
    (void)SetWindowPos(window, kHwndTop, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       kSwpNoZOrder | kSwpNoActivate);
  }
}

}  // namespace norvane
