#pragma once
// Mapping pixels to the indices of a chosen palette. Each source colour
// maps to its nearest palette colour, or, when that one is too far off and
// a palette colour lies on its other side, to a pair of them with the
// fraction of the way from the first to the second; dithering by the 4 x 4
// Bayer pattern then picks one of the pair for each position.
//
// REQUIRES: the UI thread. The true-colour mapper's cache of 128^3
// mappings is process-wide (one such mapper at a time).

#include <cstddef>
#include <cstdint>

namespace norvane {

// The mapping of one colour: first and second palette index and the
// fraction (0 to 255) of the way to the second.
struct ColourMapping {
  std::uint8_t first = 0, second = 0, fraction = 0;
};

// The mapping of a colour of 7 bits a channel (red, green, blue) onto a
// palette of 7-bit colours.
ColourMapping MapColour(const std::uint16_t (*palette)[3], int count, const int colour[3]);
// Dithering picks the second colour when the fraction exceeds this at
// position (x, y).
int DitherThreshold(std::int64_t x, std::int64_t y);

class ColourMapper {
 public:
  // palette: count colours of red, green, blue bytes (at most 256);
  // sourceBytes: bytes of one source pixel as mapRow takes it (1 an index,
  // 3 blue, green, red).
  ColourMapper(const std::uint8_t (*palette)[3], int count, int sourceBytes);
  virtual ~ColourMapper() = default;
  ColourMapper(const ColourMapper&) = delete;
  ColourMapper& operator=(const ColourMapper&) = delete;

  // The DIB whose colours are mapped (its table, for the indexed mapper).
  virtual void setSource(const std::uint8_t* dib, std::size_t size) = 0;
  virtual void prepare(bool dither) = 0;
  // Pixels a call may map out of a buffer of that many bytes.
  virtual std::int64_t chunkPixels(std::int64_t bufferBytes, int f, int g) const;
  // n indices into out from the DIB's pixels at (sourceX, sourceY), the
  // pattern taken from (x, y) onwards.
  virtual void mapPixels(std::uint8_t* out, const std::uint8_t* dib, std::size_t size,
                         std::int64_t x, std::int64_t y, std::int64_t sourceX, std::int64_t sourceY,
                         std::int64_t n, int f, int g);
  // n indices into out from n given pixels (indices, or blue, green, red).
  virtual void mapRow(std::uint8_t* out, const std::uint8_t* in, std::int64_t x, std::int64_t y,
                      std::int64_t n) = 0;

 protected:
  std::uint8_t pick(const ColourMapping& mapping, std::int64_t x, std::int64_t y) const;

  int sourceBytes_ = 1;
  int paletteCount_ = 0;
  std::uint16_t palette_[256][3] = {};  // 7 bits a channel
  bool dither_ = false;
};

// Sources of up to 8 bits: each of the 256 source indices mapped once.
class IndexedColourMapper final : public ColourMapper {
 public:
  IndexedColourMapper(const std::uint8_t (*palette)[3], int count)
      : ColourMapper(palette, count, 1) {}
  void setSource(const std::uint8_t* dib, std::size_t size) override;
  void prepare(bool dither) override;
  void mapRow(std::uint8_t* out, const std::uint8_t* in, std::int64_t x, std::int64_t y,
              std::int64_t n) override;
  const ColourMapping& mapping(int index) const { return mappings_[index]; }

 private:
  int sourceCount_ = 0;
  std::uint8_t sourceColours_[256][3] = {};  // red, green, blue
  ColourMapping mappings_[256];
};

// Sources above 8 bits: each distinct 7-bit colour mapped on first use.
class RgbColourMapper final : public ColourMapper {
 public:
  RgbColourMapper(const std::uint8_t (*palette)[3], int count) : ColourMapper(palette, count, 3) {}
  void setSource(const std::uint8_t*, std::size_t) override {}
  // Empties the process-wide cache.
  void prepare(bool dither) override;
  void mapRow(std::uint8_t* out, const std::uint8_t* in, std::int64_t x, std::int64_t y,
              std::int64_t n) override;
  ColourMapping mappingOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
};

}  // namespace norvane
