/*
 * Keeps one shared record of the screen's class, the tile size limits and the frame's palette
 * flags. The screen is read either by InitDisplayClass or on the first question that needs it, and
 * the answers then come from the record. A palette reset is due only while a palette display, a
 * lost palette and an active program come together. The check that reports it also needs a palette
 * picture drawn since the last report.
 */
#include "Client/Program/Source/pictures/PictureDisplay.h"

#include <algorithm>

#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

struct DisplayState {
  bool known = false;
  // The class and the two limits start at values that serve until a screen has been read, and the
  // limits keep them when the screen reports no size.
  int displayClass = kDisplayTrueColour;
  int widthLimit = 1920;
  int heightLimit = 1200;
  bool paletteLost = false;
  bool appActive = false;
  bool unrealizeOnSelect = false;
  bool paletteImageDrawn = false;
};

DisplayState& Display() {
  static DisplayState state;
  return state;
}

void ReadDisplay(DcHandle dc) {
  DisplayState& d = Display();
  d.displayClass = DisplayClassOf(static_cast<std::uint32_t>(GetDeviceCaps(dc, kRasterCaps)),
                                  GetDeviceCaps(dc, kPlanes), GetDeviceCaps(dc, kBitsPixel));
  // The coder's tiles follow the screen's size; without a screen they keep
  // the largest, never 0.
  const int width = GetSystemMetrics(kSmCxScreen), height = GetSystemMetrics(kSmCyScreen);
  if (width > 0 && height > 0) {
    // A width of 1366 becomes 1368. The cap of 1920 is itself a multiple of 8, so the limit stays
    // one.
    d.widthLimit = std::min((width + 7) / 8 * 8, 1920);
    d.heightLimit = std::min(height, 1200);
  }
  d.known = true;
}

bool ResetDue() {
  const DisplayState& d = Display();
  return d.displayClass == kDisplayPalette && d.paletteLost && d.appActive;
}

}  // namespace

int DisplayClassOf(std::uint32_t rasterCaps, int planes, int bitsPerPixel) {
  // The palette bit decides first, whatever the depth. Without it planes and bits are multiplied:
  // 4 planes of 4 bits make 16 and count as true colour.
  if ((rasterCaps & kRasterPalette) != 0) return kDisplayPalette;
  return planes * bitsPerPixel < 15 ? kDisplayFewColours : kDisplayTrueColour;
}

int InitDisplayClass(WindowHandle frameWindow) {
  const DcHandle dc = GetDC(frameWindow);
  ReadDisplay(dc);
  ReleaseDC(frameWindow, dc);
  return Display().displayClass;
}

int DisplayClass() {
  if (!Display().known) {
    const DcHandle dc = CreateScreenDc();
    ReadDisplay(dc);
    DeleteDC(dc);
  }
  return Display().displayClass;
}

int TileWidthLimit() {
  (void)DisplayClass();
  return Display().widthLimit;
}

int TileHeightLimit() {
  (void)DisplayClass();
  return Display().heightLimit;
}

void SetPaletteLost(bool lost) { Display().paletteLost = lost; }
void SetAppActive(bool active) { Display().appActive = active; }
void SetUnrealizeOnSelect(bool unrealize) { Display().unrealizeOnSelect = unrealize; }

bool NotePaletteImageDrawn() {
  Display().paletteImageDrawn = true;
  (void)DisplayClass();
  return ResetDue();
}

void ClearPaletteImageDrawn() { Display().paletteImageDrawn = false; }

bool PaletteResetDue() {
  (void)DisplayClass();
  DisplayState& d = Display();
  if (!ResetDue() || !d.paletteImageDrawn) return false;
  // The flag is cleared only when a reset is reported, so a drawing made before the reset is due
  // is still remembered later.
  d.paletteImageDrawn = false;
  return true;
}

void ResetSystemPalette() {
  // No display of this platform keeps a system palette to clean.
}

int QueryNewPalette(const RIMAGE* picture, DcHandle dc) {
  (void)picture;
  (void)dc;
  // Without a system palette realising changes no entry and none is
  // missing, on a display of any class.
  return 0;
}

}  // namespace norvane
