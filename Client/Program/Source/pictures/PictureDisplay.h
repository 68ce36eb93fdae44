#pragma once
// The display as the picture code draws for it: its class (a palette
// display, one of few colours without palette, or a display of 15 bits
// and more), the largest tile the coder of new pictures makes for it, and
// the palette flags the frame keeps up to date. The displays of this
// platform keep no system palette, so realising a picture's palette
// changes nothing there: only the class decides.
//
// UI thread only.

#include <cstdint>

#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {

class RIMAGE;

inline constexpr int kDisplayFewColours = 0;
inline constexpr int kDisplayPalette = 1;
inline constexpr int kDisplayTrueColour = 2;
// The raster capability of a display with a palette.
inline constexpr std::uint32_t kRasterPalette = 0x0100;

// The class of a display of those capabilities.
int DisplayClassOf(std::uint32_t rasterCaps, int planes, int bitsPerPixel);
// Reads the screen's class and limits (the frame at start-up); the class.
int InitDisplayClass(WindowHandle frameWindow);
// The class, read from the screen on first use when nobody set it.
int DisplayClass();
// The coder's limits: the screen width rounded up to a multiple of 8, at
// most 1920; the screen height, at most 1200.
int TileWidthLimit();
int TileHeightLimit();

// The frame's palette flags.
void SetPaletteLost(bool lost);
void SetAppActive(bool active);
void SetUnrealizeOnSelect(bool unrealize);
// Field drawing drew a palette picture: true when a palette reset is due
// (a palette display, the palette lost and the program active).
bool NotePaletteImageDrawn();
void ClearPaletteImageDrawn();
// The frame's idle check: due as above and a palette picture drawn since;
// clears the drawn flag when it is.
bool PaletteResetDue();
// Starts the next realisation from a clean system palette; nothing on
// displays without one.
void ResetSystemPalette();

// The frame's palette message for a picture: bit 0 the realisation
// changed entries, bit 1 colours are missing from the system palette. 0
// for no picture and on every display without system palette.
int QueryNewPalette(const RIMAGE* picture, DcHandle dc);

}  // namespace norvane
