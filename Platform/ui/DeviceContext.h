#pragma once
// Device contexts over a window's backing image: paint and owner draw get
// one, code may take one to draw outside painting. The drawing calls
// themselves belong to the drawing layer; here are only the handles.
// The backing image holds the display's pixels (its device-pixel ratio, so
// that text is as sharp as the screen shows it at any scale), while a DC
// and everything drawn through it reckons in the window's pixels.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/ui/UiMessages.h"

class QImage;

namespace norvane {

// A device context: 32 bits, 0 is none.
using DcHandle = uint32_t;

struct PaintInfo {
  DcHandle dc = 0;
  bool erase = false;  // the background was not erased yet
  Rect paint;          // the area to paint, client coordinates
};

// Begins painting: a DC over the backing image clipped to the bounds of the update region, which
// is validated (all of the window when none); the background is erased first (kMsgEraseBackground
// may claim it). 0 for an unknown window. EndPaint shows the painted area on the screen.
DcHandle BeginPaint(WindowHandle window, PaintInfo* paint);
bool EndPaint(WindowHandle window, const PaintInfo* paint);

// A DC over the whole backing image, for drawing outside painting; ReleaseDC gives it back and
// shows the image at the next turn of Qt's loop, without a paint message. No window: a screen DC.
DcHandle GetDC(WindowHandle window);
bool ReleaseDC(WindowHandle window, DcHandle dc);

// For the drawing layer: the image a DC draws on and its window (null and 0
// for an unknown DC), and the area it may draw in.
QImage* DcImage(DcHandle dc);
WindowHandle DcWindow(DcHandle dc);
bool DcClipRect(DcHandle dc, Rect* clip);

// A DC over an image the caller owns (owner draw into a control's image).
DcHandle CreateImageDc(QImage* image, WindowHandle window, const Rect& clip);
void DeleteImageDc(DcHandle dc);

}  // namespace norvane
