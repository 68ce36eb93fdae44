#pragma once
// Fonts and text on a device context: fonts from LogFont through the one
// face-substitution table, their metrics and per-character widths, text
// measured, drawn and laid out by DrawText. 8-bit text is Windows-1252.
// On the fixed-metric test device every face has tabulated widths and
// heights (TestDevices.h), so layouts do not depend on installed fonts.
//
// REQUIRES: the UI thread.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRect>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/ui/DrawingSurface.h"

namespace norvane {

struct TextMetrics {
  int height = 0;
  int ascent = 0;
  int descent = 0;
  int internalLeading = 0;  // height less the character (em) height
  int externalLeading = 0;
  int aveCharWidth = 0;
  int maxCharWidth = 0;
  int weight = 0;
  int overhang = 0;
  int digitizedAspectX = 96;
  int digitizedAspectY = 96;
  char16_t firstChar = 0x20;
  char16_t lastChar = 0xFFFC;
  char16_t defaultChar = 0x1F;
  char16_t breakChar = 0x20;
  uint8_t italic = 0;
  uint8_t underlined = 0;
  uint8_t struckOut = 0;
  uint8_t pitchAndFamily = 0;  // bit 0 set: variable pitch; bit 1: vector; bit 2: TrueType
  uint8_t charSet = 0;
};

// The installed face a face name stands for ("MS Shell Dlg" -> "DejaVu
// Sans", "Arial" -> "Liberation Sans" ...); other names are kept.
QString SubstitutedFace(std::u16string_view face);
// The font height of a point size on the DC's device: -points x dpi / 72.
int FontHeightOfPoints(DcHandle dc, int points);
// The Qt font a font object stands for on the screen (widgets take it with
// kMsgSetFont); false for no font object.
bool ScreenQtFont(GdiHandle font, QFont* out);
// The font object is of the symbol face whose digits and letters stand for
// arrows, checks and caption-button marks; widgets draw those glyphs
// themselves (no such face is installed).
bool IsSymbolGlyphFont(GdiHandle font);
// Draws the glyph of the symbol face's character c in the square box.
void DrawSymbolGlyph(QPainter& painter, const QRect& box, char16_t c, const QColor& colour);

std::u16string Windows1252ToUtf16(std::string_view text);
// Characters that Windows-1252 lacks become '?'.
std::string Utf16ToWindows1252(std::u16string_view text);

bool GetTextMetrics(DcHandle dc, TextMetrics* metrics);
int GetTextFace(DcHandle dc, int size, char16_t* face);
bool GetTextExtentPoint32(DcHandle dc, std::u16string_view text, Size* size);
bool GetTextExtentPoint32A(DcHandle dc, std::string_view text, Size* size);
// Advance widths of the 8-bit codes first .. last (0 .. 255).
bool GetCharWidth(DcHandle dc, unsigned first, unsigned last, int* widths);
// The A (space before the glyph), B (the glyph) and C (space after it)
// widths of characters; A + B + C is the advance. The 8-bit form takes
// Windows-1252 codes first .. last (0 .. 255), the wide one UTF-16 units.
// False for a raster face, which has no bearings.
struct AbcWidths {
  int a = 0;
  unsigned b = 0;
  int c = 0;
};
bool GetCharABCWidths(DcHandle dc, unsigned first, unsigned last, AbcWidths* widths);
bool GetCharABCWidthsW(DcHandle dc, unsigned first, unsigned last, AbcWidths* widths);

bool TextOut(DcHandle dc, int x, int y, std::u16string_view text);
bool TextOutA(DcHandle dc, int x, int y, std::string_view text);
inline constexpr uint32_t kEtoOpaque = 2;
inline constexpr uint32_t kEtoClipped = 4;
// With kEtoOpaque the rectangle is filled with the background colour,
// with kEtoClipped the text is clipped to it. dx (may be null) holds one
// logical advance per character: character i is drawn at x plus the sum
// of dx[0 .. i - 1] instead of at the font's own advances.
bool ExtTextOut(DcHandle dc, int x, int y, uint32_t options, const Rect* rect,
                std::u16string_view text, const int* dx = nullptr);
bool ExtTextOutA(DcHandle dc, int x, int y, uint32_t options, const Rect* rect,
                 std::string_view text, const int* dx = nullptr);

// The advance of each character of text in the DC's font (logical units)
// into dx (room for text's length, may be null); returns the extent as
// width | height << 16, 0 on failure. Characters are placed one after
// the other as ExtTextOut with these advances draws them; maxExtent and
// flags are accepted for the callers' sake (no reordering, no fitting).
uint32_t GetCharacterPlacement(DcHandle dc, std::string_view text, int maxExtent, int* dx,
                               uint32_t flags);
uint32_t GetCharacterPlacementW(DcHandle dc, std::u16string_view text, int maxExtent, int* dx,
                                uint32_t flags);

// DrawText formats.
inline constexpr uint32_t kDtTop = 0x0;
inline constexpr uint32_t kDtLeft = 0x0;
inline constexpr uint32_t kDtCenter = 0x1;
inline constexpr uint32_t kDtRight = 0x2;
inline constexpr uint32_t kDtVCenter = 0x4;
inline constexpr uint32_t kDtBottom = 0x8;
inline constexpr uint32_t kDtWordBreak = 0x10;
inline constexpr uint32_t kDtSingleLine = 0x20;
inline constexpr uint32_t kDtExpandTabs = 0x40;
inline constexpr uint32_t kDtNoClip = 0x100;
inline constexpr uint32_t kDtExternalLeading = 0x200;
inline constexpr uint32_t kDtCalcRect = 0x400;
inline constexpr uint32_t kDtNoPrefix = 0x800;
inline constexpr uint32_t kDtEditControl = 0x2000;
inline constexpr uint32_t kDtPathEllipsis = 0x4000;
inline constexpr uint32_t kDtEndEllipsis = 0x8000;
inline constexpr uint32_t kDtHidePrefix = 0x100000;
inline constexpr uint32_t kDtWordEllipsis = 0x40000;

// Draws (or with kDtCalcRect measures into rect) the text; returns its
// height, or with kDtVCenter / kDtBottom the offset of its bottom from the
// top of rect; 0 for no text or on failure. '&' marks the next character unless
// kDtNoPrefix ("&&" is one '&').
int DrawText(DcHandle dc, std::u16string_view text, Rect* rect, uint32_t format);
int DrawTextA(DcHandle dc, std::string_view text, Rect* rect, uint32_t format);

// Font enumeration of a device.
inline constexpr int kRasterFontType = 1;
inline constexpr int kTrueTypeFontType = 4;
struct FontFace {
  std::u16string face;
  uint8_t charSet = kAnsiCharset;
  int fontType = kTrueTypeFontType;
  bool scalable = true;
};
std::vector<FontFace> EnumerateFonts(DcHandle dc);

}  // namespace norvane
