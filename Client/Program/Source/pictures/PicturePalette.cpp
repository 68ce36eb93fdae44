/*
 * Three stateless helpers over palette entries. One edits a small palette in place so that
 * near-white and near-black greys become exact, one builds a new logical palette through a fixed
 * table of 256 slots, and one counts entries a system palette lacks. The built entries have flags
 * 0 and components already cut to six bits, so they can go straight to the count, whose comparison
 * ignores the same two low bits.
 */
#include "Client/Program/Source/pictures/PicturePalette.h"

#include <algorithm>
#include <array>

namespace norvane {
namespace {

int Sum(const PaletteColour& c) { return c.red + c.green + c.blue; }
bool IsGrey(const PaletteColour& c) { return c.red == c.green && c.green == c.blue; }
// XOR leaves a bit set where the components differ, and 0xFC drops the two lowest: 130 and 129
// give 3, which agrees, while 132 and 129 give 5, which leaves 4 and differs.
bool TopSixBitsAgree(const LogicalPaletteEntry& a, const LogicalPaletteEntry& b) {
  return ((a.red ^ b.red) & 0xFC) == 0 && ((a.green ^ b.green) & 0xFC) == 0 &&
         ((a.blue ^ b.blue) & 0xFC) == 0;
}

}  // namespace

void SnapPaletteExtremes(std::span<PaletteColour> palette, int inUse) {
  int n = std::min(inUse, static_cast<int>(palette.size()));
  // This limit applies to the count before trailing black entries are trimmed, so 17 entries stay
  // untouched even when only two are coloured.
  if (n < 1 || n > 16) return;
  while (n > 0 && palette[static_cast<std::size_t>(n - 1)] == PaletteColour{}) --n;
  if (n == 0 || n > 4) return;
  const auto used = palette.first(static_cast<std::size_t>(n));
  // max_element and min_element keep the first of equal entries.
  PaletteColour& brightest =
      *std::max_element(used.begin(), used.end(), [](auto& a, auto& b) { return Sum(a) < Sum(b); });
  if (IsGrey(brightest) && brightest.red >= 240) brightest = PaletteColour{255, 255, 255};
  if (n == 4) {
    // The search runs after the whitening, but an entry just made white cannot pass the test below
    // 32.
    PaletteColour& darkest = *std::min_element(used.begin(), used.end(),
                                               [](auto& a, auto& b) { return Sum(a) < Sum(b); });
    if (IsGrey(darkest) && darkest.red < 32) darkest = PaletteColour{};
  }
}

std::vector<LogicalPaletteEntry> CreateImagePalette(std::span<const PaletteColour> palette,
                                                    int inUse, bool paletteArrived,
                                                    const std::uint8_t* indexMap) {
  // Turning away counts below 1 here also keeps the later cast to size_t from making a negative
  // count huge.
  if (!paletteArrived || inUse < 1) return {};
  // Every entry is placed in a table of all 256 slots, so a map or an entry
  // past the count lands inside it; the count then keeps the first ones.
  std::array<LogicalPaletteEntry, kPictureMostColours> bySlot{};
  const std::size_t entries = std::min<std::size_t>(palette.size(), kPictureMostColours);
  for (std::size_t i = 0; i < entries; ++i) {
    // The map is read for up to 16 entries whatever inUse says, so it must hold that many. When
    // two entries share a slot the later one stays, and slots nobody fills stay black.
    const std::size_t slot = indexMap != nullptr && i < 16 ? indexMap[i] : i;
    const PaletteColour& c = palette[i];
    bySlot[slot] = LogicalPaletteEntry{static_cast<std::uint8_t>(c.red & 0xFC),
                                       static_cast<std::uint8_t>(c.green & 0xFC),
                                       static_cast<std::uint8_t>(c.blue & 0xFC), 0};
  }
  const std::size_t count = std::min(static_cast<std::size_t>(inUse), bySlot.size());
  return std::vector<LogicalPaletteEntry>(bySlot.begin(),
                                          bySlot.begin() + static_cast<std::ptrdiff_t>(count));
}

int CountMissingSystemColours(std::span<const LogicalPaletteEntry> palette,
                              std::span<const LogicalPaletteEntry> systemPalette) {
  // Without a system palette the answer is 0, not the number of entries.
  if (systemPalette.empty()) return 0;
  int missing = 0;
  for (const LogicalPaletteEntry& entry : palette) {
    if (entry.flags != 0) continue;
    const bool present =
        std::any_of(systemPalette.begin(), systemPalette.end(),
                    [&](const auto& s) { return s.flags == 0 && TopSixBitsAgree(entry, s); });
    if (!present) ++missing;
  }
  return missing;
}

}  // namespace norvane
