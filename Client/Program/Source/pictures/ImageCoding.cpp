/*
 * Turns a picture's DIB into its stored form: a palette, a small preview and a grid of coded
 * tiles. applyChanges either keeps the JPEG bytes through encodeKeepingJpeg or calls
 * encodeForStorage, which resizes and reduces as needed, builds palette and mapper, sets the grid
 * and then codes JPEG or palette tiles. Palette tiles read indices through CodedPixels, turn them
 * into ranks with a context table and send them through LayerWriter into a TileOutput, whose
 * finished block goes to setTileData. The steps share width_, height_, palette_ and grid_, so
 * their order matters.
 */
#include "Client/Program/Source/pictures/ImageCoding.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Client/Program/Source/formats/FormatPicture.h"
#include "Client/Program/Source/pictures/ColourHistogram.h"
#include "Client/Program/Source/pictures/ColourMapper.h"
#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibScaling.h"
#include "Client/Program/Source/pictures/ImageDrawCache.h"
#include "Client/Program/Source/pictures/JpegFiles.h"
#include "Client/Program/Source/pictures/LargeBlock.h"
#include "Client/Program/Source/pictures/PictureDisplay.h"
#include "Client/Program/Source/pictures/PictureLzw.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Platform/core/IniFile.h"

namespace norvane {
namespace {

// Spare room asked for beyond what is needed, so that a run of small appends does not grow the
// buffer each time.
constexpr std::size_t kOutputSlack = 8192;
// The first length that does not fit the two-byte field; the same value there marks a four-byte
// length behind it.
constexpr std::uint16_t kLongLayer = 0xFFFF;
// Pixels mapped at a time (5,760 bytes of a 24-bit source).
constexpr std::int64_t kPiecePixels = 1920;
constexpr int kContextValues = 16;

// Rounds up, for a not negative and b positive: 10 and 4 give 13 / 4 = 3.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// A DIB made during coding (a large block), freed with the coding.
struct OwnedBlock {
  std::uint8_t* block = nullptr;
  ~OwnedBlock() {
    if (block != nullptr) FreeLargeBlock(&block);
  }
};

// Quarter dots per inch to pixels per metre, rounded: 1200, which is 300 dots per inch, gives
// 3000127 / 254 = 11811.
std::int32_t PpmFromQuarterDots(int quarterDots) {
  return static_cast<std::int32_t>((std::int64_t{quarterDots} * 2500 + 127) / 254);
}

// The coded picture's pixels: palette indices of the built palette read
// through the mapper, optionally through a value map.
class CodedPixels {
 public:
  CodedPixels(ColourMapper* mapper, const std::uint8_t* dib, std::size_t size)
      : mapper_(mapper), dib_(dib), size_(size) {}
  // n indices of row y from x on (dither positions the source's).
  const std::uint8_t* row(std::int64_t x, std::int64_t y, std::int64_t n,
                          const std::uint8_t* map = nullptr) {
    // The buffer is reused, so the pointer returned holds only until the next call of row.
    buffer_.resize(static_cast<std::size_t>(n));
    for (std::int64_t done = 0; done < n; done += kPiecePixels) {
      const std::int64_t piece = std::min(kPiecePixels, n - done);
      // Both the dither and the source position advance with done, so the dither pattern runs on
      // across the seam between two pieces.
      mapper_->mapPixels(buffer_.data() + done, dib_, size_, x + done, y, x + done, y, piece, 0, 0);
    }
    if (map != nullptr) {
      for (std::uint8_t& v : buffer_) v = map[v];
    }
    return buffer_.data();
  }
  // Takes the dither position apart from the source position, which the preview needs because its
  // neighbouring pixels come from distant source pixels.
  std::uint8_t pixel(std::int64_t x, std::int64_t y, std::int64_t ditherX, std::int64_t ditherY) {
    std::uint8_t v = 0;
    mapper_->mapPixels(&v, dib_, size_, ditherX, ditherY, x, y, 1, 0, 0);
    return v;
  }

 private:
  ColourMapper* mapper_;
  const std::uint8_t* dib_;
  std::size_t size_;
  std::vector<std::uint8_t> buffer_;
};

// The encoder's rank of v after c: the inverse of the context table.
struct RankTable {
  std::uint8_t rank[256] = {};
  explicit RankTable(const std::uint8_t table[256]) {
    for (int c = 0; c < kContextValues; ++c) {
      // If row 3 of the table begins 3, 7, then 7 after 3 gets rank 1. This is a full inverse only
      // while each table row holds all 16 values once, as BuildContextTable makes them.
      for (int k = 0; k < kContextValues; ++k) rank[c * 16 + (table[c * 16 + k] & 15)] = k;
    }
  }
  std::uint8_t of(std::uint8_t c, std::uint8_t v) const { return rank[(c & 15) * 16 + (v & 15)]; }
};

// An LZW stream into the output; the stream's length, or 0 when the
// output failed.
class LayerWriter {
 public:
  // The callback keeps the output pointer, so the output must outlive the writer. An append that
  // returns 0 reports the failure to the encoder.
  LayerWriter(TileOutput* output, int largestLiteral) : output_(output) {
    ok_ = encoder_.start(
              [output](const std::uint8_t* b, std::size_t n) { return output->append(b, n); },
              largestLiteral) != 0;
  }
  // After a failure later values are dropped, so callers can loop on and look only at the result
  // of finish.
  void put(const std::uint8_t* values, std::size_t n) {
    if (ok_ && n > 0) ok_ = encoder_.encodeBytes(values, n) != 0;
  }
  std::size_t finish() {
    // This is the length of this stream alone, not of the output, which may already hold a length
    // field or an earlier layer.
    const std::size_t length = encoder_.finish();
    return ok_ && output_->size() > 0 ? length : 0;
  }

 private:
  TileOutput* output_;
  LzwEncoder encoder_;
  bool ok_ = false;
};

// Writes the rank of each value after the one coded before it, the context running on from row to
// row. With half set only even columns and rows, counted from the tile's corner, are coded, and
// the context is the last value coded, not the left neighbour: a 5 x 5 tile gives columns 0, 2 and
// 4 of rows 0, 2 and 4.
std::size_t EncodeGroupLayer(TileOutput* output, int literals, CodedPixels* pixels, const Rect& r,
                             bool half, const RankTable& ranks, const std::uint8_t* map) {
  LayerWriter layer(output, literals - 1);
  std::uint8_t c = 0;
  std::vector<std::uint8_t> codes;
  for (int y = r.top; y < r.bottom; y += half ? 2 : 1) {
    const std::uint8_t* row = pixels->row(r.left, y, r.right - r.left, map);
    codes.clear();
    for (int x = 0; x < r.right - r.left; x += half ? 2 : 1) {
      codes.push_back(ranks.of(c, row[x]));
      c = row[x];
    }
    layer.put(codes.data(), codes.size());
  }
  return layer.finish();
}

// Codes a tile's pixels as ranks, with the context starting at 0 on each row. When progressive it
// complements the half layer of EncodeGroupLayer, and the two together hold each pixel once.
bool EncodeFourBitRows(TileOutput* output, CodedPixels* pixels, const Rect& r, bool progressive,
                       const RankTable& ranks) {
  LayerWriter layer(output, 15);
  std::vector<std::uint8_t> codes;
  const int width = r.right - r.left;
  for (int y = r.top; y < r.bottom; ++y) {
    const std::uint8_t* row = pixels->row(r.left, y, width);
    codes.clear();
    if (progressive && (y - r.top) % 2 == 0) {
      // Even columns of these rows are already in the half layer, so each odd pixel is coded after
      // its left neighbour. At width 5 pixels 1 and 3 are written; pixel 4 has no right neighbour
      // and nothing is left to add.
      for (int x = 0; x + 1 < width; x += 2) codes.push_back(ranks.of(row[x], row[x + 1]));
    } else {
      std::uint8_t previous = 0;
      for (int x = 0; x < width; ++x) {
        codes.push_back(ranks.of(previous, row[x]));
        previous = row[x];
      }
    }
    layer.put(codes.data(), codes.size());
  }
  return layer.finish() > 0;
}

// Writes mapped values as they are, without contexts. Every value must be below literals, which
// sets the largest literal of the LZW stream.
bool EncodeMappedLayer(TileOutput* output, int literals, CodedPixels* pixels, const Rect& r,
                       const std::uint8_t* map) {
  LayerWriter layer(output, literals - 1);
  for (int y = r.top; y < r.bottom; ++y) {
    layer.put(pixels->row(r.left, y, r.right - r.left, map),
              static_cast<std::size_t>(r.right - r.left));
  }
  return layer.finish() > 0;
}

// Compares palette indices, not colours, and stops at the first difference. colour is set only
// when the result is true, and the region must not be empty since row[0] is read.
bool IsUniformRegion(CodedPixels* pixels, const Rect& r, std::uint8_t* colour) {
  std::uint8_t first = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    const std::uint8_t* row = pixels->row(r.left, y, r.right - r.left);
    if (y == r.top) first = row[0];
    for (int x = 0; x < r.right - r.left; ++x) {
      if (row[x] != first) return false;
    }
  }
  *colour = first;
  return true;
}

// Counts of value after value over the whole picture, carried row to row.
void CountContexts(CodedPixels* pixels, int width, int height, const std::uint8_t* map,
                   std::uint32_t counts[256]) {
  // The layers restart their context at each tile or row, so these counts only approximate what is
  // coded. That affects compression alone: whatever order they give, each table row stays a
  // permutation and can be inverted.
  std::fill(counts, counts + 256, 0u);
  std::uint8_t c = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels->row(0, y, width, map);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t v = row[x] & 15;
      ++counts[c * 16 + v];
      c = v;
    }
  }
}

int ReadQuality(const char* key, int defaultValue) {
  return ReadIniInt("Image Compression", key, defaultValue, GetPrivateIniPath());
}

}  // namespace

// --- Grid and output ---------------------------------------------------------

void ChooseTileGrid(int width, int height, int screenWidth, int screenHeight, int* cellWidth,
                    int* cellHeight, int* across, int* down) {
  // Three cases: one tile for a small picture, full-width strips for one that is only tall, and a
  // grid of screen-sized cells for a wide one.
  if (width <= kSingleTileWidth && height <= kSingleTileHeight) {
    *cellWidth = width, *cellHeight = height, *across = 1, *down = 1;
  } else if (width <= kSingleTileWidth) {
    std::int64_t strip = kSingleTileHeight;
    if (std::int64_t{width} * kSingleTileHeight > kStripBytes) strip = kStripBytes / width;
    // The strip height is evened out so that the last strip is not a sliver: height 1000 with
    // strips of at most 400 gives 3 strips of 334, 334 and 332 rows.
    const std::int64_t strips = CeilDiv(height, strip);
    *cellWidth = width;
    *cellHeight = static_cast<int>(CeilDiv(height, strips));
    *across = 1;
    *down = static_cast<int>(strips);
  } else {
    // Cells are counted over three times the picture's size, its width first rounded up to a
    // multiple of 8. A width of 2000 on a screen 1024 wide gives 6000 / 1024, rounded up to 6
    // across.
    const std::int64_t w8 = (std::int64_t{width} + 7) / 8 * 8;
    *cellWidth = screenWidth;
    *cellHeight = screenHeight;
    *across = static_cast<int>(CeilDiv(3 * w8, screenWidth));
    *down = static_cast<int>(CeilDiv(3 * std::int64_t{height}, screenHeight));
  }
}

// Has to come before the first append; it also makes an output usable again after finish or
// discard.
bool TileOutput::open() {
  written_ = 0;
  failed_ = buffer_.reserve(static_cast<std::int64_t>(kOutputSlack)) == nullptr;
  return !failed_;
}

int TileOutput::append(const std::uint8_t* bytes, std::size_t count) {
  if (failed_) return 0;
  // With 8190 bytes written and a capacity of 8192, appending 10 asks for 8200 + 8192 = 16392
  // bytes.
  if (written_ + count > static_cast<std::size_t>(buffer_.capacity()) &&
      buffer_.reserve(static_cast<std::int64_t>(written_ + count + kOutputSlack)) == nullptr) {
    // A failure sticks: later appends return 0 and finish gives no block, so a stream with a gap
    // in it is never handed on.
    failed_ = true;
    return 0;
  }
  if (count > 0) std::memcpy(buffer_.data() + written_, bytes, count);
  written_ += count;
  return 1;
}

HGLOBAL TileOutput::finish(std::uint32_t* size) {
  *size = 0;
  if (failed_) return nullptr;
  // Closes the output, so appends after this are refused until open is called again.
  failed_ = true;
  HGLOBAL block = GlobalFromBytes(buffer_.data(), written_);
  if (block != nullptr) *size = static_cast<std::uint32_t>(written_);
  return block;
}

void TileOutput::discard() {
  failed_ = true;
  written_ = 0;
}

// Fills in the length of the first layer, for which the caller must have left two bytes at the
// front. A length of 0xFFFF or more takes six bytes: 70000 becomes FF FF 70 11 01 00.
bool PatchLayerLength(TileOutput* output, std::size_t length) {
  if (length < kLongLayer) {
    output->data()[0] = static_cast<std::uint8_t>(length);
    output->data()[1] = static_cast<std::uint8_t>(length >> 8);
    return true;
  }
  const std::uint8_t room[4] = {};
  // Appended only to make the output four bytes longer; the contents are then shifted over this
  // room.
  if (output->append(room, sizeof room) == 0) return false;
  // Fetched after the append, which may have moved the buffer. The size now counts the four new
  // bytes, so the layer behind the old two-byte field is size - 6 bytes long, and the overlapping
  // ranges need memmove.
  std::uint8_t* data = output->data();
  std::memmove(data + 6, data + 2, output->size() - 6);
  const std::uint8_t head[6] = {0xFF,
                                0xFF,
                                static_cast<std::uint8_t>(length),
                                static_cast<std::uint8_t>(length >> 8),
                                static_cast<std::uint8_t>(length >> 16),
                                static_cast<std::uint8_t>(length >> 24)};
  std::memcpy(data, head, sizeof head);
  return true;
}

// Lists for each context c the 16 values in order of rank. Without counts row 3 reads 3, 4 and so
// on to 15, then 0, 1, 2.
void BuildContextTable(const std::uint32_t* counts, std::uint8_t table[256]) {
  for (int c = 0; c < kContextValues; ++c) {
    std::uint8_t order[kContextValues];
    for (int k = 0; k < kContextValues; ++k) order[k] = static_cast<std::uint8_t>((c + k) % 16);
    if (counts != nullptr) {
      const std::uint32_t* row = counts + c * 16;
      for (int pass = 0; pass < kContextValues; ++pass) {
        // Sorts places 1 to 15 by falling count and leaves place 0 alone, so a repeated value has
        // rank 0 whatever the counts. The strict comparison keeps ties in their starting order.
        for (int k = 1; k <= 14; ++k) {
          if (row[order[k]] < row[order[k + 1]]) std::swap(order[k], order[k + 1]);
        }
      }
    }
    std::memcpy(table + c * 16, order, sizeof order);
  }
}

void PackContextTable(const std::uint8_t table[256], std::uint8_t packed[128]) {
  for (int k = 0; k < 128; ++k) {
    // The earlier entry goes into the low half of the byte: 3 followed by 7 packs to 0x73.
    packed[k] = static_cast<std::uint8_t>((table[2 * k] & 15) | ((table[2 * k + 1] & 15) << 4));
  }
}

// --- The picture's coding ----------------------------------------------------------

int RIMAGE::applyChanges() {
  editFlags_ &= ~kEditChanged;
  // Coded anew it is another picture: the engine's name for the old one
  // no longer stands for it, so the next store sends it.
  if (kind_ == kImageNew) name_[0] = '\0';
  int coded = 0;
  // The JPEG bytes can stand only for the unrotated picture at its own size; a pending rotation or
  // new size forces coding from the DIB.
  if (rotation_ == 0 && pendingNewSize_ == 0 && fileData_ != nullptr) {
    coded = encodeKeepingJpeg(fileData_, fileDataSize_, dibHeader_, dibSize_);
  } else {
    coded = encodeForStorage(dibHeader_, dibSize_);
  }
  // Done even when coding failed, because the size, palette or some tiles may have been replaced
  // by then.
  ImageDrawCache::instance().purge(this);
  return coded;
}

void RIMAGE::writeDibResolution(std::uint8_t* dib) const {
  int across = sourceResolutionX_, down = sourceResolutionY_;
  // A pending resolution counts only when both values are set. It alone is swapped for a quarter
  // turn; the source resolution is written as it stands.
  if (pendingResolutionX_ > 0 && pendingResolutionY_ > 0) {
    across = pendingResolutionX_, down = pendingResolutionY_;
    if (rotation_ == 90 || rotation_ == 270) std::swap(across, down);
  }
  PutDibU32(dib + kDibXPixelsPerMetreAt, static_cast<std::uint32_t>(PpmFromQuarterDots(across)));
  PutDibU32(dib + kDibYPixelsPerMetreAt, static_cast<std::uint32_t>(PpmFromQuarterDots(down)));
}

// Reads width_, height_ and the resolution, so these must be current before the call.
bool RIMAGE::takeCodedGrid(int across, int down, int cellWidth, int cellHeight) {
  if (!setTileGrid(across, down)) return false;
  grid_.width = width_;
  grid_.height = height_;
  grid_.cellWidth = cellWidth;
  grid_.cellHeight = cellHeight;
  // The preview fits 64 x 64, keeping the shape that size and resolution
  // give.
  const std::int64_t wide = std::int64_t{width_} * std::max(resolutionY_, 1);
  const std::int64_t tall = std::int64_t{height_} * std::max(resolutionX_, 1);
  if (wide >= tall) {
    grid_.previewWidth = kPreviewSide;
    grid_.previewHeight =
        static_cast<int>(std::max<std::int64_t>(1, (kPreviewSide * tall + wide / 2) / wide));
  } else {
    grid_.previewHeight = kPreviewSide;
    grid_.previewWidth =
        static_cast<int>(std::max<std::int64_t>(1, (kPreviewSide * wide + tall / 2) / tall));
  }
  return true;
}

int RIMAGE::encodePreview(ColourMapper* mapper, const std::uint8_t* dib, std::size_t size,
                          const std::uint8_t* map) {
  const int pw = grid_.previewWidth, ph = grid_.previewHeight;
  // A picture no larger than its preview needs none; dropping the old one counts as success.
  if (dib == nullptr || (pw >= width_ && ph >= height_)) {
    freePreview();
    return 1;
  }
  TileOutput output;
  if (!output.open()) return 0;
  CodedPixels pixels(mapper, dib, size);
  LayerWriter layer(&output, 15);
  std::vector<std::uint8_t> values(static_cast<std::size_t>(pw));
  for (int y = 0; y < ph; ++y) {
    // Takes one source pixel for each preview pixel without averaging: at height 1000 and 50
    // preview rows, row 1 reads source row 20.
    const std::int64_t sy = std::int64_t{y} * height_ / ph;
    for (int x = 0; x < pw; ++x) {
      const std::uint8_t v = pixels.pixel(std::int64_t{x} * width_ / pw, sy, x, y);
      values[static_cast<std::size_t>(x)] = map != nullptr ? map[v] : v;
    }
    layer.put(values.data(), values.size());
  }
  if (layer.finish() == 0) return 0;
  std::uint32_t n = 0;
  HGLOBAL block = output.finish(&n);
  if (block == nullptr) return 0;
  setTileData(kPreviewTile, block, n);
  return 1;
}

int RIMAGE::encodeForStorage(std::uint8_t* dib, std::size_t size) {
  // DIBs come from files, the clipboard and scanners: nothing is read
  // before the header and the rows are known to be there.
  if (dib == nullptr || CheckCodableDib(dib, size) != 0 || !PackedDibCoversRows(dib, size)) {
    return 0;
  }
  // Written before any scaling, as the choice of reduction below reads the resolution back from
  // the header.
  writeDibResolution(dib);
  DibLayout layout;
  if (!ReadDibLayout(dib, size, &layout)) return 0;

  OwnedBlock resampled, reduced;
  const std::uint8_t* work = dib;
  std::size_t workSize = size;
  std::int64_t w = layout.width, h = layout.height;
  // A positive value is the new width and a negative one the new height, the other side following
  // in proportion: 800 x 600 with -300 becomes 400 x 300.
  if (pendingNewSize_ != 0) {
    std::int64_t nw = 0, nh = 0;
    if (pendingNewSize_ > 0) {
      nw = pendingNewSize_;
      nh = (nw * h + w / 2) / w;
    } else {
      nh = -std::int64_t{pendingNewSize_};
      nw = (w * nh + h / 2) / h;
    }
    // A side of 8 pixels or fewer cancels the resize, and when resampling fails coding goes on
    // with the unscaled DIB.
    if (nw > 8 && nh > 8) {
      std::size_t made = 0;
      resampled.block = ResampleDib(dib, size, nw, nh, &made);
      if (resampled.block != nullptr) work = resampled.block, workSize = made;
    }
  }

  const bool compress = compressFlag();
  const bool jpeg = imageClass_ == 2 || imageClass_ == 3;
  int reduceAcross = 0, reduceDown = 0, wanted = 256, quality = 0;
  DibLayout wl;
  if (!ReadDibLayout(work, workSize, &wl)) return 0;
  if (jpeg) {
    // The mapper built from these 16 colours draws only the preview; the tiles are compressed from
    // the DIB itself.
    wanted = 16;
    quality = compress ? ReadQuality("JPEG Low Quality", 50) : ReadQuality("JPEG High Quality", 80);
  } else if (compress) {
    const auto reduction = [](std::int32_t ppm) {
      // The limits are about 288 and 144 dots per inch, applied to each axis on its own: 300 is
      // quartered to 75, 200 is halved to 100 and 100 is kept.
      return ppm >= 11339 ? 2 : (ppm >= 5669 ? 1 : 0);
    };
    reduceAcross = reduction(static_cast<std::int32_t>(DibU32(work + kDibXPixelsPerMetreAt)));
    reduceDown = reduction(static_cast<std::int32_t>(DibU32(work + kDibYPixelsPerMetreAt)));
    // Grey needs a colour count given in the header and a table whose entries all have equal
    // parts; such pictures get 4 colours, others 16.
    bool grey = wl.bits <= 8 && DibU32(work + kDibColoursUsedAt) != 0;
    for (std::uint32_t i = 0; grey && i < wl.colours; ++i) {
      const std::uint8_t* e = work + wl.tableOffset + i * kDibEntrySize;
      grey = e[0] == e[1] && e[1] == e[2];
    }
    wanted = grey ? 4 : 16;
  } else {
    // 4 bits ask for 16 colours, while 1, 8 and 24 bits ask for up to 256.
    wanted = wl.bits >= 2 && wl.bits <= 7 ? 1 << wl.bits : 256;
  }
  if (reduceAcross > 0 || reduceDown > 0) {
    std::size_t made = 0;
    std::uint8_t* smaller = ReduceDibByPowerOfTwo(const_cast<std::uint8_t*>(work), workSize,
                                                  reduceAcross, reduceDown, &made);
    // The same pointer back means no new block was made. Taking it over would free the caller's
    // DIB, or free the resampled block twice.
    if (smaller != work) {
      reduced.block = smaller;
      work = smaller, workSize = made;
    }
  }
  // Read again because work may now be a smaller DIB; the stored size and the grid must describe
  // the pixels actually coded.
  if (!ReadDibLayout(work, workSize, &wl)) return 0;
  width_ = static_cast<int>(wl.width);
  height_ = static_cast<int>(wl.height);

  // Colours.
  const bool indexed = wl.bits <= 8;
  std::unique_ptr<ColourHistogram> histogram;
  if (indexed) {
    // Histogram and mapper are chosen by the same test, so both treat the pixels alike, as table
    // indices or as direct colours.
    histogram = std::make_unique<IndexedColourHistogram>();
  } else {
    histogram = std::make_unique<RgbColourHistogram>();
  }
  histogram->setSourceColours(work, workSize);
  histogram->clearCounts();
  histogram->countPixels(work, workSize);
  if (FillPicturePalette(histogram.get(), this, wanted) == 0) return 0;
  std::uint8_t colours[kPaletteEntries][3] = {};
  for (int i = 0; i < paletteCount_; ++i) {
    colours[i][0] = palette_[i].red, colours[i][1] = palette_[i].green;
    colours[i][2] = palette_[i].blue;
  }
  std::unique_ptr<ColourMapper> mapper;
  if (indexed) {
    mapper = std::make_unique<IndexedColourMapper>(colours, paletteCount_);
  } else {
    mapper = std::make_unique<RgbColourMapper>(colours, paletteCount_);
  }
  mapper->setSource(work, workSize);
  mapper->prepare(true);

  int cellWidth = 0, cellHeight = 0, across = 0, down = 0;
  ChooseTileGrid(width_, height_, TileWidthLimit(), TileHeightLimit(), &cellWidth, &cellHeight,
                 &across, &down);
  takeStoredResolution(work);
  if (!takeCodedGrid(across, down, cellWidth, cellHeight)) return 0;

  const int coded = jpeg ? encodeJpegTiles(mapper.get(), work, workSize, quality)
                         : encodePaletteTiles(mapper.get(), histogram.get(), work, workSize,
                                              std::min(paletteCount_, wanted));
  if (coded == 0) return 0;
  // Set only once the preview and all tiles are in place.
  tilesBuilt_ = true;
  return 1;
}

int RIMAGE::encodeJpegTiles(ColourMapper* mapper, const std::uint8_t* dib, std::size_t size,
                            int quality) {
  if (encodePreview(mapper, dib, size, nullptr) == 0) return 0;
  formatFlags_ = kPictureJpegTiles;
  // Kept between calls to save allocations, so two pictures must not be coded at the same time;
  // each tile is copied out before the next overwrites it.
  static ByteBuffer jpeg;
  for (int i = 0; i < grid_.tileCount; ++i) {
    const Rect r = tileRect(i);
    std::size_t length = 0;
    if (CompressJpegRegion(&jpeg, &length, dib, size, r.left, r.top, r.right, r.bottom, quality, 0,
                           0) == 0) {
      return 0;
    }
    HGLOBAL block = GlobalFromBytes(jpeg.data(), length);
    if (block == nullptr) return 0;
    setTileData(i, block, static_cast<std::uint32_t>(length));
  }
  return 1;
}

// With n up to kGroupColours each index is coded directly as a rank. Above that an index is split
// into a group of similar colours and a rank inside the group, each in its own layer.
int RIMAGE::encodePaletteTiles(ColourMapper* mapper, ColourHistogram* histogram,
                               const std::uint8_t* dib, std::size_t size, int n) {
  CodedPixels pixels(mapper, dib, size);
  std::uint32_t counts[256];
  std::uint8_t table[256];
  if (n <= kGroupColours) {
    if (encodePreview(mapper, dib, size, nullptr) == 0) return 0;
    formatFlags_ = 0x0D;
    if (DibU16(dib + kDibBitCountAt) == 1) {
      // One-bit pictures skip the counting pass and use the plain order: 1 after 0 has rank 1, and
      // 0 after 1 has rank 15.
      BuildContextTable(nullptr, table);
    } else {
      CountContexts(&pixels, width_, height_, nullptr, counts);
      BuildContextTable(counts, table);
    }
    PackContextTable(table, contextTable_);
    const RankTable ranks(table);
    // A single tile is written in two layers, a quarter of the pixels first and the rest after it.
    if (grid_.tileCount == 1) {
      TileOutput output;
      const std::uint8_t placeholder[2] = {};
      const Rect r = tileRect(0);
      if (!output.open() || output.append(placeholder, 2) == 0) return 0;
      const std::size_t first = EncodeGroupLayer(&output, 16, &pixels, r, true, ranks, nullptr);
      if (first == 0 || !PatchLayerLength(&output, first) ||
          !EncodeFourBitRows(&output, &pixels, r, true, ranks)) {
        output.discard();
        return 0;
      }
      std::uint32_t bytes = 0;
      HGLOBAL block = output.finish(&bytes);
      if (block == nullptr) return 0;
      setTileData(0, block, bytes);
      return 1;
    }
    for (int i = 0; i < grid_.tileCount; ++i) {
      const Rect r = tileRect(i);
      std::uint8_t colour = 0;
      if (IsUniformRegion(&pixels, r, &colour)) {
        // A tile of one colour is stored as that colour with no block.
        setTileData(i, nullptr, 0, colour);
        continue;
      }
      TileOutput output;
      // A first-layer length of zero: these tiles hold just the one full layer.
      const std::uint8_t zero[2] = {};
      if (!output.open() || output.append(zero, 2) == 0 ||
          !EncodeFourBitRows(&output, &pixels, r, false, ranks)) {
        return 0;
      }
      std::uint32_t bytes = 0;
      HGLOBAL block = output.finish(&bytes);
      if (block == nullptr) return 0;
      setTileData(i, block, bytes);
    }
    return 1;
  }

  // Up to 256 colours: group numbers, then ranks within the group.
  formatFlags_ = 0x05;
  // Clusters the counted colours into 16 groups; group and count are then looked up by palette
  // index.
  IndexedColourHistogram groups;
  histogram->transferTo(&groups);
  if (groups.buildPalette(kGroupColours) == 0) return 0;
  std::uint8_t groupOf[256] = {}, rankOf[256] = {}, newIndex[256] = {};
  std::uint32_t used[256] = {};
  for (int i = 0; i < kPaletteEntries; ++i) {
    groupOf[i] = static_cast<std::uint8_t>(groups.group(i) & 15);
    used[i] = groups.count(i);
  }
  int byCount[256];
  for (int i = 0; i < kPaletteEntries; ++i) byCount[i] = i;
  // Most used first; the stable sort leaves equal counts in index order.
  std::stable_sort(byCount, byCount + kPaletteEntries,
                   [&](int a, int b) { return used[a] > used[b]; });
  // 255 marks entries no pixel uses, which the reordering at the end passes over.
  std::fill(rankOf, rankOf + 256, std::uint8_t{255});
  std::memset(groupSizes_, 0, sizeof groupSizes_);
  int next = kGroupColours, largestRank = 0;
  for (int g = 0; g < kGroupColours; ++g) {
    for (int k = 0; k < kPaletteEntries; ++k) {
      const int i = byCount[k];
      if (used[i] == 0 || groupOf[i] != g) continue;
      const int rank = groupSizes_[g]++;
      rankOf[i] = static_cast<std::uint8_t>(rank);
      // The most used colour of group g takes index g, and the others are numbered from 16 on,
      // group after group. If group 0 has three colours and group 1 two, they get 0, 16, 17 and 1,
      // 18.
      newIndex[i] = static_cast<std::uint8_t>(rank == 0 ? g : next++);
      largestRank = std::max(largestRank, rank);
    }
  }
  const int built = std::min(groups.clusterCount, kGroupColours);
  for (int g = 0; g < kGroupColours; ++g) {
    palette16_[g] =
        g < built ? PaletteColour{groups.palette[g][0], groups.palette[g][1], groups.palette[g][2]}
                  : PaletteColour{};
  }
  // The preview stores group numbers, so it is read with the 16 colours of palette16_, not with
  // palette_.
  if (encodePreview(mapper, dib, size, groupOf) == 0) return 0;
  CountContexts(&pixels, width_, height_, groupOf, counts);
  BuildContextTable(counts, table);
  PackContextTable(table, contextTable_);
  const RankTable ranks(table);
  for (int i = 0; i < grid_.tileCount; ++i) {
    const Rect r = tileRect(i);
    std::uint8_t colour = 0;
    if (grid_.tileCount > 1 && IsUniformRegion(&pixels, r, &colour)) {
      // The pixels carry the old indices, while palette_ is rearranged below, so the new index is
      // stored.
      setTileData(i, nullptr, 0, newIndex[colour]);
      continue;
    }
    TileOutput output;
    const std::uint8_t placeholder[2] = {};
    if (!output.open() || output.append(placeholder, 2) == 0) return 0;
    const std::size_t first = EncodeGroupLayer(&output, 16, &pixels, r, false, ranks, groupOf);
    // The length must be patched while the output holds only the first layer; the second then
    // follows directly, with the largest rank setting its literals.
    if (first == 0 || !PatchLayerLength(&output, first) ||
        !EncodeMappedLayer(&output, largestRank + 1, &pixels, r, rankOf)) {
      output.discard();
      return 0;
    }
    std::uint32_t bytes = 0;
    HGLOBAL block = output.finish(&bytes);
    if (block == nullptr) return 0;
    setTileData(i, block, bytes);
  }
  PaletteColour reordered[kPaletteEntries] = {};
  for (int i = 0; i < kPaletteEntries; ++i) {
    // Built in a separate array, since writing into palette_ directly would overwrite entries
    // still to be moved.
    if (rankOf[i] != 255) reordered[newIndex[i]] = palette_[i];
  }
  std::memcpy(palette_, reordered, sizeof palette_);
  // The new indices can leave gaps, as an empty group still reserves its place below 16, so the
  // whole table counts as used.
  paletteCount_ = kPaletteEntries;
  return 1;
}

// Stores the JPEG bytes unchanged as one tile, avoiding a second lossy coding. The DIB, decoded
// here if none is given, supplies only size, resolution, palette and preview.
int RIMAGE::encodeKeepingJpeg(const std::uint8_t* jpeg, std::size_t length, std::uint8_t* dib,
                              std::size_t size) {
  HGLOBAL decoded = nullptr;
  std::uint8_t* work = dib;
  std::size_t workSize = size;
  // Each return below goes through done, which frees a DIB decoded here and leaves a given one to
  // its owner.
  const auto done = [&](int result) {
    if (decoded != nullptr) {
      GlobalUnlock(decoded);
      GlobalFree(decoded);
    }
    if (result != 0) tilesBuilt_ = true;
    return result;
  };
  if (work == nullptr) {
    if (DecodeJpeg(jpeg, length, &decoded) != 0 || decoded == nullptr) return done(0);
    work = static_cast<std::uint8_t*>(GlobalLock(decoded));
    workSize = GlobalSize(decoded);
  }
  if (CheckCodableDib(work, workSize) != 0 || !PackedDibCoversRows(work, workSize)) return done(0);
  DibLayout layout;
  if (!ReadDibLayout(work, workSize, &layout)) return done(0);
  width_ = static_cast<int>(layout.width);
  height_ = static_cast<int>(layout.height);
  writeDibResolution(work);
  RgbColourHistogram histogram;
  histogram.clearCounts();
  histogram.countPixels(work, workSize);
  if (FillPicturePalette(&histogram, this, 16) == 0) return done(0);
  std::uint8_t colours[kPaletteEntries][3] = {};
  for (int i = 0; i < paletteCount_; ++i) {
    colours[i][0] = palette_[i].red, colours[i][1] = palette_[i].green;
    colours[i][2] = palette_[i].blue;
  }
  RgbColourMapper mapper(colours, paletteCount_);
  mapper.prepare(true);
  takeStoredResolution(work);
  // One tile whatever the size, because the stream is kept whole.
  if (!takeCodedGrid(1, 1, width_, height_)) return done(0);
  if (encodePreview(&mapper, work, workSize, nullptr) == 0) return done(0);
  formatFlags_ = kPictureJpegTiles;
  HGLOBAL block = GlobalFromBytes(jpeg, length);
  if (block == nullptr) return done(0);
  setTileData(0, block, static_cast<std::uint32_t>(length));
  return done(1);
}

}  // namespace norvane
