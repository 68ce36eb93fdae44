/*
 * Builds a synthetic tiled picture in memory and writes it to a file. SamplePicture emits the
 * description with its palette, then a preview entry and the tiles, each entry preceded by its
 * length. Pixel values come from SampleIndex, which TileLayer compresses tile by tile; n changes
 * only the palette, never the pixels.
 */
#include "tools/client-probe/MakePictureVerb.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "Client/Program/Source/pictures/PictureLzw.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/ImageContent.h"

namespace norvane::probe {
namespace {

constexpr int kSampleWidth = 96, kSampleHeight = 72, kSampleTile = 24;
// Both divisions must come out even (96 / 24 = 4, 72 / 24 = 3), or the tiles would not cover the
// picture.
constexpr int kSampleAcross = kSampleWidth / kSampleTile, kSampleDown = kSampleHeight / kSampleTile;

// Rings around the picture's centre, eight pixels apart.
std::uint8_t SampleIndex(int x, int y) {
  const int dx = x - kSampleWidth / 2, dy = y - kSampleHeight / 2;
  // Compares squares, so no root is needed: pixel (0,0) lies 48 and 36 from the centre, 3600 in
  // squares, which is at least 7 * 7 * 64 = 3136 but below 8 * 8 * 64 = 4096, so its ring is 7.
  int ring = 0;
  while (ring < 15 && (ring + 1) * (ring + 1) * 64 <= dx * dx + dy * dy) ++ring;
  return static_cast<std::uint8_t>(ring);
}

std::vector<std::uint8_t> TileLayer(int column, int row) {
  std::vector<std::uint8_t> values;
  for (int y = 0; y < kSampleTile; ++y) {
    for (int x = 0; x < kSampleTile; ++x)
      values.push_back(SampleIndex(column * kSampleTile + x, row * kSampleTile + y));
  }
  // Declared before the encoder, whose callback appends to it by reference; it is complete only
  // after finish.
  std::vector<std::uint8_t> layer;
  LzwEncoder encoder;
  encoder.start(
      [&layer](const std::uint8_t* bytes, std::size_t count) {
        layer.insert(layer.end(), bytes, bytes + count);
        return 1;
      },
      15);
  encoder.encodeBytes(values.data(), values.size());
  encoder.finish();
  // The layer's length goes first in two bytes, low byte first, so a layer must stay below 65536
  // bytes. A length of 300 is stored as 0x2C 0x01.
  std::vector<std::uint8_t> data{static_cast<std::uint8_t>(layer.size()),
                                 static_cast<std::uint8_t>(layer.size() >> 8)};
  data.insert(data.end(), layer.begin(), layer.end());
  return data;
}

}  // namespace

std::vector<std::uint8_t> SamplePicture(int n) {
  ImageDescription d;
  const std::uint32_t values[image_item::kHeaderValues] = {
      kSampleWidth,    kSampleHeight,   0, 384, 384, kSampleAcross, kSampleDown,
      3 * kSampleTile, 3 * kSampleTile, 8, 8};
  std::copy(std::begin(values), std::end(values), d.values);
  for (int i = 0; i < 16; ++i) {
    // Sixteen hues around the colour circle, turned by n.
    const int hue = (i + 5 * n) % 16 * 96;  // of 1536
    // For i = 4 and n = 1 the hue is 9 * 96 = 864, so rise is 96, sector is 3 and the colour is 0,
    // 159, 255. The largest hue, 1440, still falls in sector 5. Palettes repeat every 16 samples.
    const int rise = hue % 256;
    const int sector = hue / 256;
    const int up[6][3] = {{255, rise, 0},       {255 - rise, 255, 0}, {0, 255, rise},
                          {0, 255 - rise, 255}, {rise, 0, 255},       {255, 0, 255 - rise}};
    for (int c = 0; c < 3; ++c) d.carried[3 * i + c] = static_cast<std::uint8_t>(up[sector][c]);
  }
  // Must equal the number of tile entries the loop below appends.
  d.tileCount = kSampleAcross * kSampleDown;
  std::vector<std::uint8_t> out;
  AppendImageDescription(d, &out);
  const auto append = [&out](const std::vector<std::uint8_t>& entry) {
    std::uint8_t size[4];
    putLe32(size, static_cast<std::uint32_t>(entry.size()));
    out.insert(out.end(), size, size + 4);
    out.insert(out.end(), entry.begin(), entry.end());
  };
  append({0});  // no preview
  // Tiles column by column; the last one is one colour.
  for (int tile = 0; tile < kSampleAcross * kSampleDown; ++tile) {
    if (tile == kSampleAcross * kSampleDown - 1) {
      // A single palette index without the two-byte layer length; the bottom right pixel gives 7.
      append({SampleIndex(kSampleWidth - 1, kSampleHeight - 1)});
    } else {
      // Tile 7 is column 7 / 3 = 2, row 7 % 3 = 1.
      append(TileLayer(tile / kSampleDown, tile % kSampleDown));
    }
  }
  return out;
}

int RunMakePicture(int argc, char** argv) {
  if (argc != 2) return 2;
  char* end = nullptr;
  const long n = std::strtol(argv[1], &end, 10);
  // Refuses text without digits, trailing characters and out-of-range numbers before the output
  // file is opened, so a bad N leaves an existing file untouched.
  if (end == argv[1] || *end != 0 || n < 0 || n > 1000) return 2;
  const std::vector<std::uint8_t> bytes = SamplePicture(static_cast<int>(n));
  std::ofstream file(argv[0], std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write error that appears only then is still caught by the
  // test below.
  file.close();
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", argv[0]);
    return 1;
  }
  return 0;
}

}  // namespace norvane::probe
