#pragma once
// Two devices for tests. The fixed-metric device draws on a page of its own
// and realises every face with tabulated metrics, independent of installed
// fonts: the character height (em) as asked, internal leading em x 3 / 16,
// ascent em x 13 / 16 + internal leading, descent em x 3 / 16, and advance
// widths of FixedMetricUnits(c) sixteenths of the em (at least 1 pixel).
// Monospaced faces ("Courier New" or fixed pitch) are 10 sixteenths for
// every character. "Small Fonts" is a raster face of 2 to 7 points at the
// device's dpi: a request between sizes takes the next smaller one.
// Colour depths 1 (black and white) and 4 (the 16 colours of
// SixteenColorPalette) and 8 (a 6 x 6 x 6 cube) show only their palette,
// as low-colour screens and printers do. Bearings are 0 unless set. The recording device is a
// fixed-metric device that also lists the calls drawn on it.
//
// REQUIRES: the UI thread.

#include <string>
#include <vector>

#include "Platform/ui/DrawingSurface.h"

namespace norvane {

// One text output as a recording device saw it: the point and options
// given, the text, the selected font, the colours and mode, and the
// advances (empty when none were given).
struct RecordedText {
  Point at;
  std::u16string text;
  LogFont font;
  ColorRef textColor = 0;
  ColorRef bkColor = 0;
  int bkMode = 0;
  uint32_t options = 0;
  bool hasRect = false;
  Rect rect;
  std::vector<int> dx;
};
// One fill: "FillRect", "PatBlt", "InvertRect" or "Opaque" (the
// rectangle of an opaque text output), its logical rectangle, the colour
// it fills with (the brush's, or the background colour) and its raster
// operation.
struct RecordedFill {
  std::string kind;
  Rect rect;
  ColorRef color = 0;
  uint32_t rop = 0;
};

DcHandle CreateFixedMetricDc(int width, int height, int dpi, int bitsPixel);
DcHandle CreateRecordingDc(int width, int height, int dpi);
// "TextOut 10 20 Hello", "FillRect 0 0 10 10", ... in the order drawn.
std::vector<std::string> RecordedCalls(DcHandle dc);
std::vector<RecordedText> RecordedTexts(DcHandle dc);
std::vector<RecordedFill> RecordedFills(DcHandle dc);
// The page a test device draws on (null for other DCs).
const QImage* TestDevicePage(DcHandle dc);

// Makes a test device report pixels as every font's maximum character
// width, as some fonts report a maximum far above their real characters
// (0: the widest real one again).
void SetReportedMaxCharWidth(DcHandle dc, int pixels);

// Makes a test device give every character these ABC A and C widths in
// pixels (the glyph then lies between them; 0 and 0 as at the start).
void SetFixedMetricBearings(DcHandle dc, int left, int right);

// While on, every window's DC (BeginPaint, GetDC) still draws on the
// window's backing image but through a recording device of that window,
// and screen DCs measure with fixed metrics, so a test can read which
// window painted what at which point. Turning it off forgets the
// recordings.
void PaintWindowsOnRecordingDevice(bool on);
// What a window's DCs drew while the switch was on, in the order drawn
// (empty for a window that drew nothing); memory DCs made compatible with
// a window's DC record there too. Clearing starts the window's list anew.
std::vector<std::string> RecordedWindowCalls(WindowHandle window);
std::vector<RecordedText> RecordedWindowTexts(WindowHandle window);
std::vector<RecordedFill> RecordedWindowFills(WindowHandle window);
void ClearWindowRecording(WindowHandle window);

int FixedMetricUnits(char16_t c, bool monospaced);
const std::vector<ColorRef>& SixteenColorPalette();

}  // namespace norvane
