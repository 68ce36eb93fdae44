#pragma once
// Device-independent bitmaps and icons. A packed DIB is a core (12-byte)
// or info (40-byte or longer) header, its colour table and its rows
// (bottom row first unless the height is negative, each padded to 4
// bytes); 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed or with bit
// fields. Readers refuse a DIB whose sizes, counts or colour table run past
// its bytes. Icons and cursors come from a module's resources (the group
// resource picks the image nearest the size asked); their AND masks make
// the transparent parts.
//
// REQUIRES: the UI thread.

#include <QImage>
#include <cstdint>
#include <string_view>

#include "Platform/core/PlatformStatus.h"
#include "Platform/core/ResourceData.h"
#include "Platform/ui/DrawingSurface.h"

namespace norvane {

// kPlatformOk with the picture, kPlatformDamaged for a DIB that does not
// hold what it claims.
[[nodiscard]] PlatformStatus ReadPackedDib(std::string_view packed, QImage* image);
// The same with the header and colour table apart from the rows.
[[nodiscard]] PlatformStatus ReadDib(std::string_view header, std::string_view bits, QImage* image);

inline constexpr uint32_t kDibRgbColors = 0;
// Draws source rectangle (in DIB pixels, y from the bottom row for a
// bottom-up DIB) of the DIB scaled to the destination; returns the number
// of rows drawn, 0 on failure.
int StretchDIBits(DcHandle dc, int x, int y, int width, int height, int xSource, int ySource,
                  int widthSource, int heightSource, std::string_view bits, std::string_view header,
                  uint32_t usage, uint32_t rop);
// A bitmap object of a packed DIB, 0 when the DIB is refused.
GdiHandle CreateBitmapFromPackedDib(std::string_view packed);
// A module's bitmap, or with no module one of the system's (kObm*).
GdiHandle LoadBitmap(ModuleHandle module, uint16_t id);
// The check mark of menus (13 x 13, monochrome) and the strip of check-box
// images: 4 x 3 cells of 13 x 13 (rows: check boxes, radio buttons,
// three-state boxes; columns: clear, set, pushed, pushed and set).
inline constexpr uint16_t kObmCheckBoxes = 32759;
inline constexpr uint16_t kObmCheck = 32760;
// The document's system-menu box of a maximised MDI child: two cells of
// 18 x 18 side by side, as shown and as pushed.
inline constexpr uint16_t kObmClose = 32754;
GdiHandle LoadSystemBitmap(uint16_t id);

using IconHandle = uint32_t;
using CursorHandle = uint32_t;
inline constexpr uint16_t kIdcArrow = 32512;
inline constexpr uint16_t kIdcIBeam = 32513;
inline constexpr uint16_t kIdcWait = 32514;
inline constexpr uint16_t kIdcCross = 32515;
inline constexpr uint16_t kIdcSizeNwse = 32642;
inline constexpr uint16_t kIdcSizeNesw = 32643;
inline constexpr uint16_t kIdcSizeWe = 32644;
inline constexpr uint16_t kIdcSizeNs = 32645;
inline constexpr uint16_t kIdcSizeAll = 32646;
inline constexpr uint16_t kIdcNo = 32648;
inline constexpr uint16_t kIdcHand = 32649;
// The pointer of a drag inside a window that moves, copies or links what
// it drags (the desktop's own drag shapes).
inline constexpr uint16_t kIdcDragMove = 32700;
inline constexpr uint16_t kIdcDragCopy = 32701;
inline constexpr uint16_t kIdcDragLink = 32702;

// An icon of one image resource's bytes (a DIB of twice the height: the
// colours, then the AND mask; or a PNG); cursors' bytes start with the
// hot spot. 0 when the bytes are refused.
IconHandle CreateIconFromResource(std::string_view bytes, bool icon);
// From a group resource: the image nearest width x height (0: 32 x 32).
IconHandle LoadIconImage(ModuleHandle module, uint16_t id, int width, int height);
IconHandle LoadIcon(ModuleHandle module, uint16_t id);
// A module's cursor, or with no module one of the kIdc shapes (shared: the
// same handle each time, never destroyed).
CursorHandle LoadCursor(ModuleHandle module, uint16_t id);
bool DestroyIcon(IconHandle icon);
bool DrawIcon(DcHandle dc, int x, int y, IconHandle icon);
bool DrawIconEx(DcHandle dc, int x, int y, IconHandle icon, int width, int height);
// The same at a constant opacity, 255 opaque to 0 invisible (clamped).
bool DrawIconAlpha(DcHandle dc, int x, int y, IconHandle icon, int width, int height, int alpha);
// The picture (ARGB, transparent where the mask was set) and hot spot.
const QImage* IconImage(IconHandle icon);
Point IconHotSpot(IconHandle icon);
// The Qt shape of a stock cursor, -1 for a cursor of resources.
int CursorShape(CursorHandle cursor);

}  // namespace norvane
