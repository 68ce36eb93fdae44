#pragma once
// Tests only: descriptions and serialized pictures built the way the coder
// stores them, LZW layers, tile data, the pixels of packed DIBs and what
// writers put into streams.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibPixels.h"
#include "Client/Program/Source/pictures/ImageFiles.h"
#include "Client/Program/Source/pictures/PictureLzw.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/ImageContent.h"
#include "Platform/com/Stream.h"
#include "Platform/ui/GdiObjects.h"

namespace norvane::picturetest {

using Bytes = std::vector<std::uint8_t>;

// A description of width x height in across x down tiles of cells
// cellWidth x cellHeight; palette entry i is (16 i, 8 i, 255 - 16 i), entry
// 15 white.
inline ImageDescription Description(int width, int height, int across, int down, int cellWidth,
                                    int cellHeight, std::uint32_t flags = 0) {
  using namespace image_item;
  ImageDescription d;
  const std::uint32_t values[kHeaderValues] = {static_cast<std::uint32_t>(width),
                                               static_cast<std::uint32_t>(height),
                                               flags,
                                               384,
                                               384,
                                               static_cast<std::uint32_t>(across),
                                               static_cast<std::uint32_t>(down),
                                               static_cast<std::uint32_t>(cellWidth),
                                               static_cast<std::uint32_t>(cellHeight),
                                               8,
                                               8};
  std::memcpy(d.values, values, sizeof values);
  for (int i = 0; i < 16; ++i) {
    d.carried[3 * i] = static_cast<std::uint8_t>(16 * i);
    d.carried[3 * i + 1] = static_cast<std::uint8_t>(8 * i);
    d.carried[3 * i + 2] = static_cast<std::uint8_t>(255 - 16 * i);
  }
  d.carried[45] = d.carried[46] = d.carried[47] = 255;
  d.tileCount = static_cast<std::uint32_t>(across * down);
  return d;
}

// The colour palette entry i of Description shows on screen.
inline ColorRef DescriptionColour(int i) {
  return i == 15 ? Rgb(255, 255, 255) : Rgb(16 * i, 8 * i, 255 - 16 * i);
}

// The description, then the preview and tile entries.
inline Bytes Serialized(const ImageDescription& d, const std::vector<Bytes>& entries) {
  Bytes out;
  AppendImageDescription(d, &out);
  for (const Bytes& e : entries) {
    std::uint8_t n[4];
    putLe32(n, static_cast<std::uint32_t>(e.size()));
    out.insert(out.end(), n, n + 4);
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

// One LZW layer of the values (largest literal 15 unless given).
inline Bytes Layer(const Bytes& values, int largest = 15) {
  Bytes out;
  LzwEncoder encoder;
  encoder.start(
      [&out](const std::uint8_t* b, std::size_t n) {
        out.insert(out.end(), b, b + n);
        return 1;
      },
      largest);
  encoder.encodeBytes(values.data(), values.size());
  encoder.finish();
  return out;
}

// Tile data: the first layer's 16-bit length (as given), the layer, and
// what follows.
inline Bytes TileData(std::uint16_t length, const Bytes& first, const Bytes& rest = {}) {
  Bytes out{static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
  out.insert(out.end(), first.begin(), first.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}
inline Bytes TileData(const Bytes& first, const Bytes& rest = {}) {
  return TileData(static_cast<std::uint16_t>(first.size()), first, rest);
}

// A picture read from a serialized copy; null when refused.
inline RIMAGE* SerializedPicture(const Bytes& bytes) {
  RIMAGE* picture = RIMAGE::create("Format");
  if (picture->readSerialized(bytes.data(), bytes.size()) != kStatusOk) {
    picture->release();
    return nullptr;
  }
  return picture;
}

// A packed DIB's values.
struct DibView {
  Bytes bytes;
  int width = 0, height = 0, bits = 0, colours = 0;
  std::size_t stride = 0;
  // The palette index (or the 24-bit blue byte) at x, y (0 the top row).
  int at(int x, int y) const {
    const std::size_t row = kDibInfoHeaderSize + kDibEntrySize * colours +
                            static_cast<std::size_t>(height - 1 - y) * stride;
    if (bits == 8) return bytes[row + x];
    if (bits == 24) return bytes[row + 3 * x];
    const std::uint8_t b = bytes[row + x / 2];
    return x % 2 == 0 ? b >> 4 : b & 15;
  }
};

inline DibView ViewDib(HGLOBAL dib) {
  DibView v;
  if (dib == nullptr) return v;
  const auto* p = static_cast<const std::uint8_t*>(GlobalLock(dib));
  v.bytes.assign(p, p + GlobalSize(dib));
  GlobalUnlock(dib);
  GlobalFree(dib);
  v.width = static_cast<int>(getLe32(v.bytes.data() + kDibWidthAt));
  v.height = static_cast<int>(getLe32(v.bytes.data() + kDibHeightAt));
  v.bits = getLe16(v.bytes.data() + kDibBitCountAt);
  v.colours = static_cast<int>(getLe32(v.bytes.data() + kDibColoursUsedAt));
  v.stride = (static_cast<std::size_t>(v.width) * v.bits + 31) / 32 * 4;
  return v;
}

// The colour of each pixel of a new picture's DIB, top row first, as red,
// green, blue; empty when the DIB cannot be read.
inline Bytes PictureRgb(const RIMAGE* picture) {
  DibLayout layout;
  Bytes rgb;
  if (!ReadDibLayout(picture->dib(), picture->dibSize(), &layout)) return rgb;
  for (std::int64_t y = 0; y < layout.height; ++y) {
    const std::uint8_t* row = DibRowFromTop(picture->dib(), layout, y);
    for (std::int64_t x = 0; x < layout.width; ++x) {
      const Bgr c = DibColourAt(picture->dib(), layout, row, x);
      rgb.insert(rgb.end(), {c.red, c.green, c.blue});
    }
  }
  return rgb;
}

// The bits a pixel of a new picture's DIB; 0 when it cannot be read.
inline std::uint32_t PictureBits(const RIMAGE* picture) {
  DibLayout layout;
  return ReadDibLayout(picture->dib(), picture->dibSize(), &layout) ? layout.bits : 0;
}

// The raw pixel values (palette indices) of a new picture, top row first.
inline std::vector<std::uint32_t> PictureValues(const RIMAGE* picture) {
  DibLayout layout;
  std::vector<std::uint32_t> values;
  if (!ReadDibLayout(picture->dib(), picture->dibSize(), &layout)) return values;
  for (std::int64_t y = 0; y < layout.height; ++y) {
    const std::uint8_t* row = DibRowFromTop(picture->dib(), layout, y);
    for (std::int64_t x = 0; x < layout.width; ++x) values.push_back(DibPixelAt(layout, row, x));
  }
  return values;
}

// A new picture's colour table as red, green, blue triples.
inline Bytes PictureTable(const RIMAGE* picture) {
  DibLayout layout;
  Bytes rgb;
  if (!ReadDibLayout(picture->dib(), picture->dibSize(), &layout)) return rgb;
  for (std::uint32_t i = 0; i < layout.colours; ++i) {
    const Bgr c = DibTableColour(picture->dib(), layout, i);
    rgb.insert(rgb.end(), {c.red, c.green, c.blue});
  }
  return rgb;
}

// A picture sink that keeps what it is given and releases it at the end.
class CollectedPictures final : public PictureSink {
 public:
  CollectedPictures() = default;
  CollectedPictures(const CollectedPictures&) = delete;
  CollectedPictures& operator=(const CollectedPictures&) = delete;
  ~CollectedPictures() {
    for (RIMAGE* picture : pictures) picture->release();
  }
  void takePicture(RIMAGE* picture) override { pictures.push_back(picture); }
  std::vector<RIMAGE*> pictures;
};

// What a writer called with a new memory stream put into it, with the
// writer's result.
struct StreamWrite {
  HRESULT result = E_FAIL;
  Bytes bytes;
};
template <class Writer>
StreamWrite WrittenToStream(Writer write) {
  StreamWrite out;
  IStream* stream = nullptr;
  if (CreateMemoryStream({}, &stream) != S_OK) return out;
  out.result = write(stream);
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(ReadStreamToEnd(stream, &out.bytes), S_OK);
  stream->Release();
  return out;
}

}  // namespace norvane::picturetest
