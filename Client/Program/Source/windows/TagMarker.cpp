#include "Client/Program/Source/windows/TagMarker.h"

#include <algorithm>

#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/ScopedGdi.h"

namespace norvane::windows {
namespace {

constexpr ColorRef kWhite = Rgb(255, 255, 255);
constexpr ColorRef kCyan = Rgb(0, 255, 255);
constexpr std::uint32_t kBlackTag = 1;
constexpr std::uint32_t kRedTag = 2;

// The two monochrome masks of the marker box, made once per box size:
// the white left in the first is the marker's upper half, in the second
// its lower half.
struct Masks {
  int width = 0;
  int height = 0;
  GdiHandle upper = 0;
  GdiHandle lower = 0;
};

Masks& masks() {
  static Masks made;
  return made;
}

void fillTriangle(DcHandle dc, Point a, Point b, Point c) {
  const Point points[] = {a, b, c};
  Polygon(dc, points, 3);
}

// A white mask of the box with three black triangles: the two that cut
// the marker's point and the half the mask leaves out.
GdiHandle makeMask(int w, int h, bool upperHalf) {
  ScopedGdiObject bitmap(CreateBitmap(w, h, 1, 1, nullptr, 0));
  if (!bitmap) return 0;
  ScopedMemoryDc dc(0);
  if (!dc) return 0;
  {
    ScopedSelect drawnOn(dc.get(), bitmap.get());
    PatBlt(dc.get(), 0, 0, w, h, kWhiteness);
    ScopedSelect pen(dc.get(), GetStockObject(kNullPen));
    ScopedSelect brush(dc.get(), GetStockObject(kBlackBrush));
    fillTriangle(dc.get(), {w, 0}, {w / 2, h}, {w, h});
    fillTriangle(dc.get(), {0, h}, {w, h / 2}, {w, h});
    if (upperHalf) {
      fillTriangle(dc.get(), {0, 0}, {w, h}, {0, h});
    } else {
      fillTriangle(dc.get(), {w, h}, {0, 0}, {w, 0});
    }
  }
  return bitmap.release();
}

bool ensureMasks(int w, int h) {
  Masks& m = masks();
  if (m.upper != 0 && m.lower != 0 && m.width == w && m.height == h) return true;
  TagMarker::releaseMasks();
  m.upper = makeMask(w, h, true);
  m.lower = makeMask(w, h, false);
  m.width = w;
  m.height = h;
  return m.upper != 0 && m.lower != 0;
}

// One mask XOR-ed onto dc: its white pixels in the background colour.
void xorMask(DcHandle dc, DcHandle memory, GdiHandle mask, int x, int y, ColorRef colour) {
  const Masks& m = masks();
  const GdiHandle old = SelectObject(memory, mask);
  SetBkColor(dc, colour);
  BitBlt(dc, x, y, m.width, m.height, memory, 0, 0, kSrcInvert);
  SelectObject(memory, old);
}

// The marker of the tag bits XOR-ed onto dc.
void xorMarker(DcHandle dc, DcHandle memory, int x, int y, std::uint32_t bits) {
  xorMask(dc, memory, masks().upper, x, y, bits == kRedTag ? kCyan : kWhite);
  xorMask(dc, memory, masks().lower, x, y, bits == kBlackTag ? kWhite : kCyan);
}

}  // namespace

bool TagMarker::draw(DcHandle dc, int width, int height, int x, int y, std::uint32_t a,
                     std::uint32_t b) {
  if (a == b || width <= 0 || height <= 0) return false;
  Rect clip;
  GetClipBox(dc, &clip);
  const bool visible = std::max(clip.left, x) < std::min(clip.right, x + width) &&
                       std::max(clip.top, y) < std::min(clip.bottom, y + height);
  if (!ensureMasks(width, height)) return false;
  const DcHandle memory = CreateCompatibleDC(dc);
  if (memory == 0) return false;
  const ColorRef oldText = SetTextColor(dc, Rgb(0, 0, 0));
  const ColorRef oldBack = GetBkColor(dc);
  if (a != 0 && b != 0) {
    xorMarker(dc, memory, x, y, b);
    xorMarker(dc, memory, x, y, a);
  } else {
    xorMarker(dc, memory, x, y, a != 0 ? a : b);
  }
  SetBkColor(dc, oldBack);
  SetTextColor(dc, oldText);
  DeleteDC(memory);
  return visible;
}

void TagMarker::releaseMasks() {
  Masks& m = masks();
  if (m.upper != 0) DeleteObject(m.upper);
  if (m.lower != 0) DeleteObject(m.lower);
  m = Masks{};
}

}  // namespace norvane::windows
