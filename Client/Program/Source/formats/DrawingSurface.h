#pragma once
// The drawing context of record faces, field controls and printed pages.
// It carries two DCs: the reference DC, on which fonts are chosen and text
// is measured (the layout device), and the output DC that receives the
// pixels; on the screen both are one DC. Its own origin offsets let nested
// items draw in their own coordinates without moving the DC's window
// origin; every drawing operation subtracts them first. It remembers the
// style, font and colour it set last, so runs of equal style cost no GDI
// calls; code that touches the DCs directly calls resetStyle afterwards.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/formats/FontSet.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"

namespace norvane {

inline constexpr int kSurfaceOffsetLevels = 12;
inline constexpr int kNoSlot = 255;
inline constexpr int kNoStyle = 255;
inline constexpr int64_t kNoColour = -1;

struct DrawingSurface {
  DcHandle outputDc = 0;
  DcHandle referenceDc = 0;
  int currentSlot = kNoSlot;          // font-set slot last selected
  int currentStyle = kNoStyle;        // last attribute & 0xE3
  int64_t currentColour = kNoColour;  // last colour of unselected text
  int selectedState = -1;             // 1 selected, 0 not, -1 not set yet
  FontSlot currentSlotRecord{};       // the slot of the current font
  bool notDisplay = false;            // a printer or metafile, not a raster display
  int offsetX = 0;                    // subtracted from every coordinate
  int offsetY = 0;
  Point savedOffsets[kSurfaceOffsetLevels]{};
  int savedDepth = 0;  // offsets recorded, at most kSurfaceOffsetLevels

  void init(DcHandle dc);
  void resetStyle();
  // dc 0: draw on the reference DC again.
  void setOutputDC(DcHandle dc);
  // With "New Offsets" on (the default) the offsets move and 1 is
  // returned; else the output DC's window origin moves (old origin out).
  int offsetOrigin(int dx, int dy, Point* oldOrigin);
  // SaveDC / RestoreDC(-1) of the output DC with the offsets; only the
  // first kSurfaceOffsetLevels levels keep offsets.
  int save();
  int restore();

  // Font and colours of attribute from set (see the .cpp for the order).
  void setStyle(uint8_t attribute, FontSet* set);
  // Selects font into the reference DC (and a matched one into the output
  // DC); the reference DC's previous font.
  GdiHandle selectFont(GdiHandle font);

  // Drawing, in surface coordinates. Each returns the GDI result, or 1
  // when nothing needed drawing.
  int fillRect(const Rect& rect, GdiHandle brush);
  int invertRect(const Rect& rect);
  int isRectVisible(const Rect& rect);
  int getClipBox(Rect* out);
  int drawFocusRect(const Rect& rect);
  int patBlt(int x, int y, int width, int height, uint32_t rop);
  int copyTo(DcHandle dest, int destX, int destY, int width, int height, int x, int y,
             uint32_t rop);
  int copyFrom(int x, int y, int width, int height, DcHandle source, int sourceX, int sourceY,
               uint32_t rop);
  int intersectClip(int left, int top, int right, int bottom);
  int excludeClip(int left, int top, int right, int bottom);
  // Fills rect, cut to the clip box, with the background colour.
  int opaqueRect(const Rect& rect);
  // Text with its top left at (x, y), rejected unseen when wholly outside
  // the clip box.
  int textOut(int x, int y, const char* text, int length);
  int textOutW(int x, int y, const char16_t* text, int length);
  // One run of styled text on the baseline y (the DC's text alignment is
  // the caller's), ending before right; widths (may be null) are the
  // advances measured on the reference DC, one per character. Under an
  // underlined font leading and trailing blanks are not drawn.
  int writeTextOut(int x, int y, int right, const char* text, int count, const int* widths);
  int writeTextOutW(int x, int y, int right, const char16_t* text, int count, const int* widths);
};

// Selects font into reference; when output differs, a font of the same
// character height and average width (draft quality) from the font cache
// is selected into output as the one matched font, and the one matched
// before is given back. Returns reference's previous font.
GdiHandle SelectMatchedFont(DcHandle reference, DcHandle output, GdiHandle font);

// Ini [Debug] "New Offsets" (default 1), read once; tests forget it.
int UseSurfaceOffsets();
void ForgetUseSurfaceOffsets();

}  // namespace norvane
