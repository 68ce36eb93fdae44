#pragma once
// System colours (with one stock brush each), the 86 system metrics
// (GetSystemMetrics 0 .. 85; the screen's size from Qt's primary screen),
// and what a DC's device can do.
//
// REQUIRES: the UI thread.

#include "Platform/ui/DrawingSurface.h"

namespace norvane {

inline constexpr int kColorScrollBar = 0;
inline constexpr int kColorBackground = 1;
inline constexpr int kColorActiveCaption = 2;
inline constexpr int kColorInactiveCaption = 3;
inline constexpr int kColorMenu = 4;
inline constexpr int kColorWindow = 5;
inline constexpr int kColorWindowFrame = 6;
inline constexpr int kColorMenuText = 7;
inline constexpr int kColorWindowText = 8;
inline constexpr int kColorCaptionText = 9;
inline constexpr int kColorActiveBorder = 10;
inline constexpr int kColorInactiveBorder = 11;
inline constexpr int kColorAppWorkspace = 12;
inline constexpr int kColorHighlight = 13;
inline constexpr int kColorHighlightText = 14;
inline constexpr int kColorBtnFace = 15;
inline constexpr int kColorBtnShadow = 16;
inline constexpr int kColorGrayText = 17;
inline constexpr int kColorBtnText = 18;
inline constexpr int kColorInactiveCaptionText = 19;
inline constexpr int kColorBtnHighlight = 20;
inline constexpr int kColor3dDkShadow = 21;
inline constexpr int kColor3dLight = 22;
inline constexpr int kColorInfoText = 23;
inline constexpr int kColorInfoBk = 24;
inline constexpr int kColorHotLight = 26;
inline constexpr int kColorGradientActiveCaption = 27;
inline constexpr int kColorGradientInactiveCaption = 28;
inline constexpr int kColorMenuHilight = 29;
inline constexpr int kColorMenuBar = 30;

ColorRef GetSysColor(int index);  // 0 for an unknown index
GdiHandle GetSysColorBrush(int index);

inline constexpr int kSmCxScreen = 0;
inline constexpr int kSmCyScreen = 1;
inline constexpr int kSmCxVScroll = 2;
inline constexpr int kSmCyHScroll = 3;
inline constexpr int kSmCyCaption = 4;
inline constexpr int kSmCxBorder = 5;
inline constexpr int kSmCyBorder = 6;
inline constexpr int kSmCxDlgFrame = 7;
inline constexpr int kSmCyDlgFrame = 8;
inline constexpr int kSmCxIcon = 11;
inline constexpr int kSmCyIcon = 12;
inline constexpr int kSmCxCursor = 13;
inline constexpr int kSmCyCursor = 14;
inline constexpr int kSmCyMenu = 15;
inline constexpr int kSmCxFrame = 32;
inline constexpr int kSmCyFrame = 33;
inline constexpr int kSmCxDoubleClk = 36;  // the pointer may move this far between clicks
inline constexpr int kSmCyDoubleClk = 37;
inline constexpr int kSmCMouseButtons = 43;
inline constexpr int kSmCxEdge = 45;
inline constexpr int kSmCyEdge = 46;
inline constexpr int kSmCxSmIcon = 49;
inline constexpr int kSmCySmIcon = 50;
inline constexpr int kSmCxMenuCheck = 71;
inline constexpr int kSmCyMenuCheck = 72;
inline constexpr int kSmCxFocusBorder = 83;
inline constexpr int kSmCyFocusBorder = 84;
inline constexpr int kSystemMetricCount = 86;
int GetSystemMetrics(int index);  // 0 for an index out of range
// The number of mouse buttons kSmCMouseButtons reports: a count of 0 or
// more (tests set 0 for a system without a mouse), -1 for the layer's own
// (3).
void SetMouseButtonCount(int count);

// GetDeviceCaps indexes.
inline constexpr int kTechnology = 2;
inline constexpr int kHorzSize = 4;
inline constexpr int kVertSize = 6;
inline constexpr int kHorzRes = 8;
inline constexpr int kVertRes = 10;
inline constexpr int kBitsPixel = 12;
inline constexpr int kPlanes = 14;
inline constexpr int kNumColors = 24;
inline constexpr int kTextCaps = 34;
inline constexpr int kRasterCaps = 38;
inline constexpr int kLogPixelsX = 88;
inline constexpr int kLogPixelsY = 90;
inline constexpr int kSizePalette = 104;
inline constexpr int kPhysicalWidth = 110;
inline constexpr int kPhysicalHeight = 111;
inline constexpr int kPhysicalOffsetX = 112;
inline constexpr int kPhysicalOffsetY = 113;
// TEXTCAPS bits: characters can be stroked and clipped to the pixel, as
// every device of this layer does (the ABC widths depend on it).
inline constexpr int kTcCpStroke = 0x04;
inline constexpr int kDtRasDisplay = 1;
inline constexpr int kDtRasPrinter = 2;
// A screen DC's kLogPixelsX/Y are the screen's logical resolution (96 on
// the offscreen platform of tests, whatever it reports).
int GetDeviceCaps(DcHandle dc, int index);
// The colour the device shows for color (itself on full-colour devices).
ColorRef GetNearestColor(DcHandle dc, ColorRef color);

}  // namespace norvane
