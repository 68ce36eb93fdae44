/*
 * Paints the built-in toolbar lists of four modes down the window, each as an enabled row with its
 * disabled row beneath, and then one colour item and one picture item made here. Every image goes
 * through the same item drawing call, at twice its size. The mode rows flow down from the top,
 * while the two own items sit at fixed coordinates from the header.
 */
#include "tools/ui-gallery/ToolbarItemsSample.h"

#include <string>

#include "Client/Program/Source/frame/toolbar/ToolbarItemDisplay.h"
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {

namespace {

constexpr int kScale = 2;
constexpr int kSide = kItemImageSide * kScale;
constexpr int kGap = 4;
constexpr int kLabelWidth = 120;
// The own items start at 380, so the mode rows stay above them while this is at most 42: 8 + 4 *
// (2 * 42 + 8) = 376.
constexpr int kRowHeight = kSide + 8;

// One row of items from the left edge; separators as a thin gap.
void drawRow(DcHandle dc, const ToolbarItemList& list, int top, bool disabled) {
  int left = kLabelWidth;
  for (const ToolbarItem& item : list.items()) {
    // The same width, doubled, serves for drawing and for stepping on, so a separator moves the
    // next item along without being drawn.
    const int width = ItemImageWidth(&item) * kScale;
    if (item.command() != kItemSeparator) {
      DrawItemImage(&item, dc, left, top, left + width, top + kSide, disabled);
    }
    left += width + kGap;
  }
}

// A 16 x 16 picture of our own: a blue-to-yellow diagonal with a dark ring.
HGLOBAL samplePicture() {
  // A 40-byte header and 16 rows of 16 pixels at 3 bytes. A row of 48 bytes is a multiple of four
  // and needs no padding.
  constexpr int kBytes = 40 + 16 * 48;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, kBytes);
  auto* dib = static_cast<std::uint8_t*>(GlobalLock(block));
  if (dib == nullptr) return nullptr;
  const std::uint8_t header[16] = {40, 0, 0, 0, 16, 0, 0, 0, 16, 0, 0, 0, 1, 0, 24, 0};
  for (int i = 0; i < 16; ++i) dib[i] = header[i];
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Rows are stored bottom first, so the top row, y = 0, goes last in the block.
      std::uint8_t* pixel = dib + 40 + (15 - y) * 48 + 3 * x;
      // Doubled coordinates keep the centre, 7.5, in whole numbers. The ring runs from 5 to about
      // 6.3 pixels out: at x = 2, y = 7 the distance is 121 + 1 = 122, which is inside it.
      const int dx = 2 * x - 15, dy = 2 * y - 15;
      const int distance = dx * dx + dy * dy;
      const bool ring = distance >= 100 && distance <= 160;
      // Bytes go blue, green, red. x + y runs from 0 to 30, so blue falls from 255 to 15, green
      // rises from 40 to 220 and red from 0 to 240, all within a byte.
      pixel[0] = static_cast<std::uint8_t>(ring ? 40 : 255 - 16 * (x + y) / 2);
      pixel[1] = static_cast<std::uint8_t>(ring ? 40 : 12 * (x + y) / 2 + 40);
      pixel[2] = static_cast<std::uint8_t>(ring ? 40 : 16 * (x + y) / 2);
    }
  }
  GlobalUnlock(block);
  return block;
}

}  // namespace

void DrawToolbarItemsSample(DcHandle dc) {
  ScopedGdiObject face(CreateSolidBrush(GetSysColor(kColorBtnFace)));
  FillRect(dc, Rect{0, 0, kToolbarSampleWidth, kToolbarSampleHeight}, face.get());
  SetBkMode(dc, kTransparent);
  const struct {
    int mode;
    const char* name;
  } modes[] = {{kSetModeViewing, "Viewing"},
               {kSetModeEditing, "Editing"},
               {kSetModeDesigner, "Designer"},
               {kSetModeNoDatabase, "No database"}};
  int top = 8;
  for (const auto& mode : modes) {
    // A new list for each mode, so no items carry over from the one before.
    ToolbarItemList list;
    LoadBuiltInToolbarList(mode.mode, false, &list);
    TextOutA(dc, 8, top + 8, mode.name);
    drawRow(dc, list, top, false);
    drawRow(dc, list, top + kRowHeight, true);
    top += 2 * kRowHeight + 8;
  }
  ToolbarItem colour;
  ItemSetColour(&colour, Rgb(0, 128, 96));
  ToolbarItem picture;
  ItemSetPicture(&picture, samplePicture());
  TextOutA(dc, 8, kToolbarSampleColourTop + 8, "Own items");
  const int left = kToolbarSampleColourLeft;
  const int rowTop = kToolbarSampleColourTop;
  DrawItemImage(&colour, dc, left, rowTop, left + kSide, rowTop + kSide, false);
  DrawItemImage(&picture, dc, left + kSide + kGap, rowTop, left + 2 * kSide + kGap, rowTop + kSide,
                false);
  // The same two items one row lower, drawn disabled, in the same columns for comparison.
  DrawItemImage(&colour, dc, left, rowTop + kRowHeight, left + kSide, rowTop + kRowHeight + kSide,
                true);
  DrawItemImage(&picture, dc, left + kSide + kGap, rowTop + kRowHeight, left + 2 * kSide + kGap,
                rowTop + kRowHeight + kSide, true);
}

}  // namespace norvane
