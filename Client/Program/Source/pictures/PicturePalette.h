#pragma once
// The palette of a stored picture: the clean-up of near-white and
// near-black entries of small palettes when it arrives, the logical
// palette made from it, and how many of its colours a system palette
// lacks. The display realises no palettes, so a system palette here is
// only ever one a caller passes in.
//
// Stateless; any thread (the picture object keeps to the UI thread).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace norvane {

// A picture's palette entry.
struct PaletteColour {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const PaletteColour&) const = default;
};
inline constexpr int kPictureMostColours = 256;

// A logical (or system) palette entry.
struct LogicalPaletteEntry {
  std::uint8_t red = 0, green = 0, blue = 0, flags = 0;
  bool operator==(const LogicalPaletteEntry&) const = default;
};

// For palettes of 1 to 16 entries whose entries past the last non-black
// one number at most 4: the brightest becomes white when grey and at
// least 240, and with exactly 4 the darkest black when grey and below 32.
// The entries in use stay as many.
void SnapPaletteExtremes(std::span<PaletteColour> palette, int inUse);

// The logical palette of min(inUse, 256) entries: entry i in slot
// indexMap[i] for i < 16 when a map is given, else in slot i, each
// component cut to its top six bits. Empty when the picture has no
// palette yet.
std::vector<LogicalPaletteEntry> CreateImagePalette(std::span<const PaletteColour> palette,
                                                    int inUse, bool paletteArrived,
                                                    const std::uint8_t* indexMap);

// Entries of palette (flags 0) for which no system entry (flags 0) agrees
// in the top six bits of red, green and blue.
int CountMissingSystemColours(std::span<const LogicalPaletteEntry> palette,
                              std::span<const LogicalPaletteEntry> systemPalette);

}  // namespace norvane
