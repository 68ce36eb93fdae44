/*
 * Turns source pixels into palette indices, optionally dithered. MapColour reduces a colour to one
 * or two palette indices and a fraction, and pick chooses between the two by comparing the
 * fraction with the threshold at the pixel's position. The indexed mapper works out all 256
 * mappings in prepare, after setSource has loaded the table; the true-colour mapper fills a shared
 * cache as colours turn up, and prepare empties it. mapPixels fetches pixels from a DIB and hands
 * them to the mapRow of the mapper in use.
 */
#include "Client/Program/Source/pictures/ColourMapper.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibRows.h"

namespace norvane {
namespace {

// Each rank from 0 to 15 occurs once, so every 4 x 4 tile uses 16 different thresholds.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The true-colour mapper's cache, by 7-bit red, green and blue; three zero
// bytes are not yet computed (no computed mapping is: a pair of one colour
// has fraction 255).
constexpr std::size_t kCacheEntries = std::size_t{128} * 128 * 128;
// Entries depend on the palette of the mapper that computed them, so a mapper must call prepare
// before its first lookup or it reads answers meant for another palette.
ColourMapping g_mappingCache[kCacheEntries];

std::int64_t Dot(const int a[3], const int b[3]) {
  return std::int64_t{a[0]} * b[0] + std::int64_t{a[1]} * b[1] + std::int64_t{a[2]} * b[2];
}

}  // namespace

// Thresholds run from 8 to 248, so fraction 255 picks the second index everywhere and a fraction
// up to 8 nowhere. Masking with 3 also keeps negative positions within the table.
int DitherThreshold(std::int64_t x, std::int64_t y) { return 16 * kBayer[y & 3][x & 3] + 8; }

ColourMapping MapColour(const std::uint16_t (*palette)[3], int count, const int colour[3]) {
  if (count <= 0) return ColourMapping{0, 0, 255};
  const auto offset = [&](int k, int out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = palette[k][i] - colour[i];
  };
  int p = 0;
  std::int64_t d1 = -1;
  for (int k = 0; k < count; ++k) {
    int d[3];
    offset(k, d);
    const std::int64_t distance = Dot(d, d);
    // The strict comparison lets the lowest index win a tie.
    if (d1 < 0 || distance < d1) d1 = distance, p = k;
  }
  int toP[3];
  offset(p, toP);
  int q = p;
  std::int64_t d2 = -1;
  for (int k = 0; k < count; ++k) {
    int d[3];
    offset(k, d);
    // A negative product means this entry and p lie more than 90 degrees apart as seen from the
    // colour. For an exact match toP is zero, so nothing qualifies and q stays p.
    if (Dot(d, toP) >= 0) continue;  // not on the other side of the colour
    const std::int64_t distance = Dot(d, d);
    if (d2 < 0 || distance < d2) d2 = distance, q = k;
  }
  // Distances are squared, so the pair is dropped when p is nearer than q by a factor of about
  // 2.8.
  if (q == p || d1 < d2 / 8) {
    return ColourMapping{static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p), 255};
  }
  int fromP[3], pq[3];
  for (int i = 0; i < 3; ++i) {
    fromP[i] = colour[i] - palette[p][i];
    pq[i] = palette[q][i] - palette[p][i];
  }
  // t / s is how far along the line from p to q the colour projects. For 40 between 0 and 127 in
  // red alone, t = 5080 and s = 16129, which gives fraction 80.
  const std::int64_t t = Dot(fromP, pq);
  const std::int64_t s = Dot(pq, pq);
  if (t >= 0 && t < s) {
    return ColourMapping{static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(q),
                         static_cast<std::uint8_t>(256 * t / s)};
  }
  return ColourMapping{static_cast<std::uint8_t>(q), static_cast<std::uint8_t>(q), 255};
}

ColourMapper::ColourMapper(const std::uint8_t (*palette)[3], int count, int sourceBytes)
    : sourceBytes_(sourceBytes), paletteCount_(std::clamp(count, 0, 256)) {
  for (int k = 0; k < paletteCount_; ++k) {
    // The palette must be on the same 7-bit scale as the source colours, which are halved too.
    for (int i = 0; i < 3; ++i) palette_[k][i] = palette[k][i] >> 1;
  }
}

std::uint8_t ColourMapper::pick(const ColourMapping& mapping, std::int64_t x,
                                std::int64_t y) const {
  return dither_ && mapping.fraction > DitherThreshold(x, y) ? mapping.second : mapping.first;
}

std::int64_t ColourMapper::chunkPixels(std::int64_t bufferBytes, int, int g) const {
  return bufferBytes / ((g + 1) * sourceBytes_);
}

void ColourMapper::mapPixels(std::uint8_t* out, const std::uint8_t* dib, std::size_t size,
                             std::int64_t x, std::int64_t y, std::int64_t sourceX,
                             std::int64_t sourceY, std::int64_t n, int, int) {
  if (n <= 0) return;
  // The buffer size and the reader both follow sourceBytes_: one index byte, or three bytes of
  // blue, green and red.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(n * sourceBytes_));
  (sourceBytes_ == 1 ? ReadDibRowValues : ReadDibRowBgr)(pixels.data(), dib, size, sourceX, sourceY,
                                                         n);
  mapRow(out, pixels.data(), x, y, n);
}

// --- Indexed ---------------------------------------------------------------

void IndexedColourMapper::setSource(const std::uint8_t* dib, std::size_t size) {
  DibLayout layout;
  // Reset before the layout is read, so that an unreadable DIB leaves no old colours in use.
  sourceCount_ = 0;
  if (!ReadDibLayout(dib, size, &layout)) return;
  sourceCount_ = static_cast<int>(std::min<std::uint32_t>(layout.colours, 256));
  for (int i = 0; i < sourceCount_; ++i) {
    const std::uint8_t* entry = dib + layout.tableOffset + kDibEntrySize * i;
    sourceColours_[i][0] = entry[2], sourceColours_[i][1] = entry[1],
    sourceColours_[i][2] = entry[0];
  }
}

void IndexedColourMapper::prepare(bool dither) {
  dither_ = dither;
  // A pixel byte can hold any value and mapRow looks it up unchecked, so all 256 entries are
  // filled.
  for (int i = 0; i < 256; ++i) {
    // Indices beyond the source's table read as black.
    const int colour[3] = {i < sourceCount_ ? sourceColours_[i][0] >> 1 : 0,
                           i < sourceCount_ ? sourceColours_[i][1] >> 1 : 0,
                           i < sourceCount_ ? sourceColours_[i][2] >> 1 : 0};
    mappings_[i] = MapColour(palette_, paletteCount_, colour);
  }
}

void IndexedColourMapper::mapRow(std::uint8_t* out, const std::uint8_t* in, std::int64_t x,
                                 std::int64_t y, std::int64_t n) {
  // Adding i to x continues the pattern along the row, so a row mapped in pieces joins up if each
  // piece passes its own x.
  for (std::int64_t i = 0; i < n; ++i) out[i] = pick(mappings_[in[i]], x + i, y);
}

// --- True colour -------------------------------------------------------------

void RgbColourMapper::prepare(bool dither) {
  dither_ = dither;
  std::memset(static_cast<void*>(g_mappingCache), 0, sizeof g_mappingCache);
}

ColourMapping RgbColourMapper::mappingOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const int colour[3] = {red >> 1, green >> 1, blue >> 1};
  ColourMapping& cached =
      g_mappingCache[(static_cast<std::size_t>(colour[0]) << 14) | (colour[1] << 7) | colour[2]];
  if (cached.first == 0 && cached.second == 0 && cached.fraction == 0) {
    cached = MapColour(palette_, paletteCount_, colour);
  }
  return cached;
}

void RgbColourMapper::mapRow(std::uint8_t* out, const std::uint8_t* in, std::int64_t x,
                             std::int64_t y, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) {
    const std::uint8_t* pixel = in + 3 * i;
    out[i] = pick(mappingOf(pixel[2], pixel[1], pixel[0]), x + i, y);
  }
}

}  // namespace norvane
