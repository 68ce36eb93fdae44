#pragma once
// Drawing on a device context with the behaviour code written for GDI
// expects: selected pen, brush, font and bitmap; text and background
// colours; the ternary raster operations (any of the 256, by the code's
// index byte); clipping in device pixels; MM_TEXT and the scaled mapping
// modes; saved states; memory DCs over bitmaps. Coordinates are logical
// unless a name says device; rectangles exclude their right and bottom.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/GdiObjects.h"

namespace norvane {

// Raster operations (the index byte is what counts).
inline constexpr uint32_t kSrcCopy = 0x00CC0020;
inline constexpr uint32_t kSrcPaint = 0x00EE0086;
inline constexpr uint32_t kSrcAnd = 0x008800C6;
inline constexpr uint32_t kSrcInvert = 0x00660046;
inline constexpr uint32_t kSrcErase = 0x00440328;
inline constexpr uint32_t kNotSrcCopy = 0x00330008;
inline constexpr uint32_t kNotSrcErase = 0x001100A6;
inline constexpr uint32_t kMergeCopy = 0x00C000CA;
inline constexpr uint32_t kMergePaint = 0x00BB0226;
inline constexpr uint32_t kPatCopy = 0x00F00021;
inline constexpr uint32_t kPatPaint = 0x00FB0A09;
inline constexpr uint32_t kPatInvert = 0x005A0049;
inline constexpr uint32_t kDstInvert = 0x00550009;
inline constexpr uint32_t kBlackness = 0x00000042;
inline constexpr uint32_t kWhiteness = 0x00FF0062;
inline constexpr uint32_t kRopDPa = 0x00A000C9;
// Destination kept under white source pixels, brush under black ones.
inline constexpr uint32_t kRopMaskedPattern = 0x00B8074A;

// Binary raster operations of pens (SetROP2).
inline constexpr int kR2Black = 1;
inline constexpr int kR2Not = 6;
inline constexpr int kR2XorPen = 7;
inline constexpr int kR2NotXorPen = 10;
inline constexpr int kR2CopyPen = 13;
inline constexpr int kR2White = 16;

inline constexpr int kTransparent = 1;
inline constexpr int kOpaque = 2;

inline constexpr int kMmText = 1;
inline constexpr int kMmIsotropic = 7;
inline constexpr int kMmAnisotropic = 8;

// Text alignment (SetTextAlign).
inline constexpr uint32_t kTaUpdateCp = 1;
inline constexpr uint32_t kTaLeft = 0;
inline constexpr uint32_t kTaRight = 2;
inline constexpr uint32_t kTaCenter = 6;
inline constexpr uint32_t kTaTop = 0;
inline constexpr uint32_t kTaBottom = 8;
inline constexpr uint32_t kTaBaseline = 24;

// Memory DCs of the device of dc (0: the screen), holding a 1 x 1
// monochrome bitmap until another is selected. DeleteDC ends them and the
// test devices' DCs.
DcHandle CreateCompatibleDC(DcHandle dc);
GdiHandle CreateCompatibleBitmap(DcHandle dc, int width, int height);
bool DeleteDC(DcHandle dc);
// A DC of the screen, for measuring (GetDC of no window gives one).
DcHandle CreateScreenDc();

// Selects a pen, brush, font or bitmap and returns the one it replaces
// (0 on failure); a region becomes the clip region (returns its kind).
GdiHandle SelectObject(DcHandle dc, GdiHandle object);
GdiHandle GetCurrentObject(DcHandle dc, int type);

ColorRef SetTextColor(DcHandle dc, ColorRef color);
ColorRef GetTextColor(DcHandle dc);
ColorRef SetBkColor(DcHandle dc, ColorRef color);
ColorRef GetBkColor(DcHandle dc);
int SetBkMode(DcHandle dc, int mode);
int GetBkMode(DcHandle dc);
int SetROP2(DcHandle dc, int mode);
uint32_t SetTextAlign(DcHandle dc, uint32_t align);
uint32_t GetTextAlign(DcHandle dc);
bool SetBrushOrgEx(DcHandle dc, int x, int y, Point* previous);

// Mapping.
int SetMapMode(DcHandle dc, int mode);
int GetMapMode(DcHandle dc);
bool SetWindowOrgEx(DcHandle dc, int x, int y, Point* previous);
bool SetWindowExtEx(DcHandle dc, int x, int y, Size* previous);
bool SetViewportOrgEx(DcHandle dc, int x, int y, Point* previous);
bool SetViewportExtEx(DcHandle dc, int x, int y, Size* previous);
bool OffsetWindowOrgEx(DcHandle dc, int dx, int dy, Point* previous);
bool OffsetViewportOrgEx(DcHandle dc, int dx, int dy, Point* previous);
bool LPtoDP(DcHandle dc, Point* points, int count);
bool DPtoLP(DcHandle dc, Point* points, int count);

// Saved states: SaveDC returns the new depth (0 on failure); RestoreDC
// takes a depth or a negative count back from the top.
int SaveDC(DcHandle dc);
bool RestoreDC(DcHandle dc, int saved);

// Clipping; each returns the region kind that results.
int IntersectClipRect(DcHandle dc, int left, int top, int right, int bottom);
int ExcludeClipRect(DcHandle dc, int left, int top, int right, int bottom);
int SelectClipRgn(DcHandle dc, GdiHandle region);  // 0: no clip region
int GetClipBox(DcHandle dc, Rect* box);
bool PtVisible(DcHandle dc, int x, int y);

// Lines and shapes with the pen and brush; LineTo leaves out its end point.
bool MoveToEx(DcHandle dc, int x, int y, Point* previous);
bool LineTo(DcHandle dc, int x, int y);
bool Polyline(DcHandle dc, const Point* points, int count);
bool Rectangle(DcHandle dc, int left, int top, int right, int bottom);
bool Ellipse(DcHandle dc, int left, int top, int right, int bottom);
bool Polygon(DcHandle dc, const Point* points, int count);
int FillRect(DcHandle dc, const Rect& rect, GdiHandle brush);
int FrameRect(DcHandle dc, const Rect& rect, GdiHandle brush);
bool InvertRect(DcHandle dc, const Rect& rect);
bool DrawFocusRect(DcHandle dc, const Rect& rect);

// Pixels and blocks with raster operations.
ColorRef SetPixel(DcHandle dc, int x, int y, ColorRef color);
ColorRef GetPixel(DcHandle dc, int x, int y);
bool PatBlt(DcHandle dc, int x, int y, int width, int height, uint32_t rop);
bool BitBlt(DcHandle dc, int x, int y, int width, int height, DcHandle source, int xSource,
            int ySource, uint32_t rop);
bool StretchBlt(DcHandle dc, int x, int y, int width, int height, DcHandle source, int xSource,
                int ySource, int widthSource, int heightSource, uint32_t rop);

}  // namespace norvane
