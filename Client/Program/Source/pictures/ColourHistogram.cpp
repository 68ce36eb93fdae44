/*
 * Counts the colours of DIBs and turns the counts into palettes. Both histograms offer their used
 * entries through nextUsed to the inherited clusterer, which writes a cluster number for each back
 * into the histogram's own array. Pixels are counted first, then buildPalette makes the colours;
 * after that transferTo can hand the clusters on as the entries of an indexed histogram, while
 * FillPicturePalette calls buildPalette itself and stores the result in a picture. transferTo
 * relies on the cluster numbers and palette that buildPalette left.
 */
#include "Client/Program/Source/pictures/ColourHistogram.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibRows.h"
#include "Client/Program/Source/pictures/PicturePalette.h"
#include "Client/Program/Source/pictures/RImage.h"

namespace norvane {
namespace {

constexpr std::uint8_t kFixedPalette[16][3] = {
    {0, 0, 0},      {168, 0, 84},    {0, 168, 84},    {168, 168, 84},  {0, 0, 168}, {168, 84, 168},
    {84, 168, 168}, {132, 136, 140}, {192, 196, 200}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},    {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// The true-colour histogram's cells: process-wide, one user at a time.
std::uint16_t g_cellCounts[kRgbHistogramCells];
std::uint8_t g_cellGroups[kRgbHistogramCells];

// The cell's 9-bit key: the three highest bits of each channel,
// interleaved blue, green, red from the lowest bit up.
int CellKey(int cell) {
  const int channel[3] = {cell % 32, (cell / 32) % 32, cell / 1024};  // blue, green, red
  int key = 0;
  for (int level = 0; level < 3; ++level) {
    // Level 0 takes the highest bit of each channel into key bits 0 .. 2, so for n = 8 the
    // remainder in initialGroups depends on the top bits alone. Pure red (31, 0, 0) sets bits 2, 5
    // and 8: key 292, group 4.
    for (int c = 0; c < 3; ++c) key |= ((channel[c] >> (4 - level)) & 1) << (3 * level + c);
  }
  return key;
}

bool IsValidColourCount(int n) { return n >= 2 && n <= kMostClusters; }

void ScaleCountsInto(IndexedColourHistogram* histogram, int n, const std::uint64_t* counts) {
  const int taken = std::clamp(n, 0, 256);
  std::uint64_t total = 0;
  for (int i = 0; i < taken; ++i) total += counts[i];
  const std::uint64_t divisor = total > kMostCountedPixels ? total / kMostCountedPixels + 1 : 1;
  std::uint32_t scaled[256] = {};
  for (int i = 0; i < taken; ++i) {
    // Rounded up so that a colour that occurs keeps a count of at least 1: with divisor 3, 1 stays
    // 1 and 7 becomes 3.
    scaled[i] = static_cast<std::uint32_t>((counts[i] + divisor - 1) / divisor);
  }
  histogram->setCounts(scaled, 256);
}

}  // namespace

// Filters nextUsed, which fills count and sums for entries of other clusters too. After a result
// of -1 they may hold such an entry, so callers must not use them then.
int ColourHistogram::nextUsedInGroup(int after, std::uint32_t* count, std::uint32_t sums[3],
                                     int group) {
  int found = 0;
  for (int e = nextUsed(after, count, sums, &found); e >= 0; e = nextUsed(e, count, sums, &found)) {
    if (found == group) return e;
  }
  return -1;
}

// Only the first 16 colours are replaced, and no entry is given a cluster number.
void ColourHistogram::buildFixedPalette() {
  std::memcpy(palette, kFixedPalette, sizeof kFixedPalette);
  clusterCount = 16;
}

// --- Indexed ---------------------------------------------------------------

void IndexedColourHistogram::setEntryColours(const std::uint8_t (*colours)[3], int count) {
  // Counts and cluster numbers stay as they are; nextUsed passes over entries from entryCount_ on
  // even when their count is not 0.
  entryCount_ = std::clamp(count, 0, 256);
  std::memcpy(colours_, colours, static_cast<std::size_t>(entryCount_) * 3);
}

void IndexedColourHistogram::setCounts(const std::uint32_t* counts, int n) {
  std::fill(std::begin(counts_), std::end(counts_), 0u);
  std::copy(counts, counts + std::clamp(n, 0, 256), counts_);
}

void IndexedColourHistogram::setSourceColours(const std::uint8_t* dib, std::size_t size) {
  DibLayout layout;
  if (!ReadDibLayout(dib, size, &layout)) return;
  std::uint8_t colours[256][3];
  const int count = static_cast<int>(std::min<std::uint32_t>(layout.colours, 256));
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* entry = dib + layout.tableOffset + kDibEntrySize * i;
    // Colour table entries are stored blue first; the histogram keeps red first.
    colours[i][0] = entry[2], colours[i][1] = entry[1], colours[i][2] = entry[0];
  }
  setEntryColours(colours, count);
}

void IndexedColourHistogram::clearCounts() {
  std::fill(std::begin(counts_), std::end(counts_), 0u);
}

void IndexedColourHistogram::countPixels(const std::uint8_t* dib, std::size_t size) {
  DibLayout layout;
  if (!ReadDibLayout(dib, size, &layout) ||
      (layout.bits != 1 && layout.bits != 4 && layout.bits != 8)) {
    return;
  }
  // 64-bit counts: a large 1-bit picture has more pixels of one index
  // than 32 bits hold.
  std::uint64_t counts[256];
  // Starts from the counts already held, so a call adds to them; clearCounts begins afresh.
  std::copy(std::begin(counts_), std::end(counts_), counts);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(layout.width));
  for (std::int64_t y = 0; y < layout.height; ++y) {
    ReadDibRowValues(row.data(), dib, size, 0, y, layout.width);
    for (std::uint8_t index : row) ++counts[index];
  }
  ScaleCountsInto(this, 256, counts);
}

int IndexedColourHistogram::buildPalette(int n) {
  if (n == 0) {
    buildFixedPalette();
    return 1;
  }
  if (!IsValidColourCount(n)) return 0;
  // Few enough colours are copied as they are, since clustering would coarsen them: 10 with a
  // count of 1 becomes 10 / 8 = 1 in the sums and comes back as 8. clusterCount can end below n.
  if (usedCount() <= n) {
    int next = 0;
    for (int e = 0; e < entryCount_; ++e) {
      if (counts_[e] == 0) continue;
      std::memcpy(palette[next], colours_[e], 3);
      groups_[e] = static_cast<std::uint8_t>(next++);
    }
    clusterCount = next;
    return 1;
  }
  clusterCount = n;
  return cluster(true);
}

void IndexedColourHistogram::transferTo(IndexedColourHistogram* other) {
  std::uint64_t sums[256] = {};
  // An unused entry may carry an old cluster number, but it adds 0.
  for (int e = 0; e < entryCount_; ++e) sums[groups_[e]] += counts_[e];
  other->setEntryColours(palette, clusterCount);
  ScaleCountsInto(other, clusterCount, sums);
}

int IndexedColourHistogram::usedCount() const {
  int used = 0;
  for (int e = 0; e < entryCount_; ++e) used += counts_[e] != 0 ? 1 : 0;
  return used;
}

int IndexedColourHistogram::nextUsed(int after, std::uint32_t* count, std::uint32_t sums[3],
                                     int* group) {
  for (int e = std::max(after + 1, 0); e < entryCount_; ++e) {
    if (counts_[e] == 0) continue;
    *count = counts_[e];
    for (int i = 0; i < 3; ++i) {
      // The product is formed in 64 bits because component x count can pass 32 bits before the
      // division.
      sums[i] = static_cast<std::uint32_t>(std::uint64_t{colours_[e][i]} * counts_[e] / 8);
    }
    *group = groups_[e];
    return e;
  }
  return -1;
}

void IndexedColourHistogram::initialGroups(int n) {
  if (n <= 0) return;
  // Deals the entries out in turn, unused ones too: n = 2 puts even entries in cluster 0 and odd
  // ones in 1.
  for (int e = 0; e < 256; ++e) groups_[e] = static_cast<std::uint8_t>(e % n);
}

// --- True colour -------------------------------------------------------------

RgbColourHistogram::RgbColourHistogram() : ColourHistogram(g_cellGroups) {}

int RgbColourHistogram::CellOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  // Five bits a channel: (200, 100, 0) gives 25 * 1024 + 12 * 32 + 0 = 25984.
  return (red / 8) * 1024 + (green / 8) * 32 + blue / 8;
}

std::uint32_t RgbColourHistogram::count(int cell) const { return g_cellCounts[cell]; }
int RgbColourHistogram::group(int cell) const { return g_cellGroups[cell]; }

void RgbColourHistogram::clearCounts() {
  std::fill(std::begin(g_cellCounts), std::end(g_cellCounts), 0);
}

void RgbColourHistogram::countPixels(const std::uint8_t* dib, std::size_t size) {
  DibLayout layout;
  if (!ReadDibLayout(dib, size, &layout)) return;
  std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(layout.width));
  for (std::int64_t y = 0; y < layout.height; ++y) {
    ReadDibRowBgr(row.data(), dib, size, 0, y, layout.width);
    for (std::size_t x = 0; x < row.size(); x += 3) {
      std::uint16_t& cell = g_cellCounts[CellOf(row[x + 2], row[x + 1], row[x])];
      // The cells are 16 bits wide, so they stop at kMostCellCount; a large area of one colour
      // weighs no more than that.
      if (cell < kMostCellCount) ++cell;
    }
  }
}

int RgbColourHistogram::buildPalette(int n) {
  if (n == 0) {
    buildFixedPalette();
    return 1;
  }
  if (!IsValidColourCount(n)) return 0;
  clusterCount = n;
  // cluster() returns 0 only for counts already refused above, so its result needs no check.
  // Unlike in the indexed histogram, clusterCount stays n even when fewer cells are in use, and
  // clusters without cells are black.
  cluster(true);
  return 1;
}

void RgbColourHistogram::transferTo(IndexedColourHistogram* other) {
  std::uint64_t sums[256] = {};
  for (int cell = 0; cell < kRgbHistogramCells; ++cell)
    sums[g_cellGroups[cell]] += g_cellCounts[cell];
  other->setEntryColours(palette, clusterCount);
  ScaleCountsInto(other, clusterCount, sums);
}

int RgbColourHistogram::nextUsed(int after, std::uint32_t* count, std::uint32_t sums[3],
                                 int* group) {
  for (int cell = std::max(after + 1, 0); cell < kRgbHistogramCells; ++cell) {
    const std::uint32_t n = g_cellCounts[cell];
    if (n == 0) continue;
    *count = n;
    // cell / 1024 is already red / 8, so these are the sums the clusterer expects. The low three
    // bits are gone: a lone 255 comes back as 31 * 8 = 248.
    sums[0] = n * static_cast<std::uint32_t>(cell / 1024);
    sums[1] = n * static_cast<std::uint32_t>((cell / 32) % 32);
    sums[2] = n * static_cast<std::uint32_t>(cell % 32);
    *group = g_cellGroups[cell];
    return cell;
  }
  return -1;
}

void RgbColourHistogram::initialGroups(int n) {
  if (n <= 0) return;
  for (int cell = 0; cell < kRgbHistogramCells; ++cell) {
    g_cellGroups[cell] = static_cast<std::uint8_t>(CellKey(cell) % n);
  }
}

// --- Palettes ----------------------------------------------------------------

void SetScaledCounts(IndexedColourHistogram* histogram, int n, const std::uint32_t* counts) {
  std::uint64_t wide[256] = {};
  std::copy(counts, counts + std::clamp(n, 0, 256), wide);
  ScaleCountsInto(histogram, n, wide);
}

int FillPicturePalette(ColourHistogram* histogram, RIMAGE* picture, int n) {
  if (histogram == nullptr || picture == nullptr || histogram->buildPalette(n) == 0) return 0;
  const int entries = n == 0 ? 16 : n;
  const int built = std::min(histogram->clusterCount, entries);
  PaletteColour colours[kPaletteEntries] = {};
  for (int i = 0; i < built; ++i) {
    colours[i] =
        PaletteColour{histogram->palette[i][0], histogram->palette[i][1], histogram->palette[i][2]};
  }
  // Two colours in a larger palette, as from an indexed histogram with two used entries, are
  // joined by a ramp. For 4 entries with colour 0 at 0 and colour 1 at 255, entry 2 gets (2 * 255
  // + 1 * 0) / 3 = 170 and entry 3 gets 85.
  if (histogram->clusterCount == 2 && entries > 2) {
    // Entries 2 .. n - 1 between colours 1 and 0.
    const PaletteColour a = colours[0], b = colours[1];
    const auto mix = [entries](std::uint8_t one, std::uint8_t zero, int i) {
      return static_cast<std::uint8_t>(((entries - 1 - i) * one + i * zero) / (entries - 1));
    };
    for (int i = 1; i <= entries - 2; ++i) {
      colours[i + 1] =
          PaletteColour{mix(b.red, a.red, i), mix(b.green, a.green, i), mix(b.blue, a.blue, i)};
    }
  }
  picture->setPalette(colours, entries);
  return 1;
}

}  // namespace norvane
