/*
 * Reads a GIF block by block and gives the sink a picture of the whole canvas after each image it
 * accepts. load walks the file and keeps the table, transparent index and disposal meant for the
 * next image; DecodeImage leaves only the LZW work to giflib; GifCanvas holds the palette indices
 * the images are drawn over. For one image the order is save, decode, make the picture, dispose,
 * then reset to the global colours. The canvas must be allocated before anything is drawn.
 */
#include "Client/Program/Source/pictures/GifReader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/PictureFromDib.h"
#include "Client/Program/Source/pictures/RImage.h"

namespace norvane {
namespace {

// Signature 6, screen width and height 2 each, then the flags, background and aspect bytes.
constexpr std::size_t kGifHeaderSize = 13;
// Four 16-bit values and a flags byte; the 0x2C before them is not counted.
constexpr std::size_t kImageDescriptorSize = 9;

// Little-endian; the caller makes sure two bytes are there. Results lie in 0 to 65535, so
// positions and sums made from them are never negative.
std::int64_t GifU16(const std::uint8_t* at) { return at[0] | (at[1] << 8); }

// A colour table and the transparent index in force with it (-1 none).
struct GifColours {
  // Room for the largest table. Entries at count and beyond may be left from an earlier table and
  // are not used.
  std::uint8_t rgb[256 * 3] = {};
  int count = 2;
  int transparent = -1;
};

// Moves past the data sub-blocks at *at and their zero terminator: false
// when the data ends first.
bool SkipSubBlocks(const std::uint8_t* bytes, std::size_t count, std::size_t* at) {
  while (*at < count) {
    const std::size_t length = bytes[*at];
    *at += 1;
    if (length == 0) return true;
    // Compared with what is left instead of adding first, so *at stays within count. The bytes 2,
    // a, b, 0 move *at by 4 and give true.
    if (length > count - *at) return false;
    *at += length;
  }
  return false;
}

// giflib's input: a made-up header of one image at the origin, then the
// file's own code size byte and data sub-blocks.
struct LzwInput {
  // 13 + 1 + 9 = 23 bytes, the middle one being the image separator.
  std::uint8_t header[kGifHeaderSize + 1 + kImageDescriptorSize] = {};
  const std::uint8_t* data = nullptr;
  std::size_t dataLength = 0;
  std::size_t position = 0;
};

// position runs through the header and on into the data, so one read may span both. Returning less
// than wanted is how giflib learns that the data has ended.
int ReadLzwInput(GifFileType* gif, GifByteType* out, int wanted) {
  auto* input = static_cast<LzwInput*>(gif->UserData);
  int given = 0;
  while (given < wanted) {
    const std::size_t at = input->position;
    if (at < sizeof input->header) {
      out[given] = input->header[at];
    } else if (at - sizeof input->header < input->dataLength) {
      out[given] = input->data[at - sizeof input->header];
    } else {
      break;
    }
    ++given;
    ++input->position;
  }
  return given;
}

void PutU16(std::uint8_t* at, std::int64_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Image row of the k-th row in the data.
std::int64_t StoredRow(std::int64_t k, std::int64_t height, bool interlaced) {
  // Interlaced rows come in four passes, and k is reduced by the length of each pass until it
  // falls inside one. At height 5 the order is 0, 4, 2, 1, 3: for k = 3 the first three passes
  // have one row each, k drops to 0 and the fourth pass gives row 1.
  if (!interlaced) return k;
  static constexpr std::int64_t kStarts[4] = {0, 4, 2, 1};
  static constexpr std::int64_t kSteps[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    // Rounded up, and 0 for a pass that starts below the image: at height 3 the second pass is
    // empty.
    const std::int64_t rows =
        height > kStarts[pass] ? (height - kStarts[pass] + kSteps[pass] - 1) / kSteps[pass] : 0;
    if (k < rows) return kStarts[pass] + k * kSteps[pass];
    k -= rows;
  }
  return height;
}

// The place and size as the file states them; they may reach past the canvas, and the canvas clips
// them when drawing.
struct GifImage {
  std::int64_t left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
};

// One palette index a pixel, top row first, without padding between rows. allocate has to succeed
// before pixels are drawn or read, and restore needs a save before it.
class GifCanvas {
 public:
  GifCanvas(std::int64_t width, std::int64_t height) : width_(width), height_(height) {}

  bool allocate() {
    // Later images call this too and must find the earlier drawing intact.
    if (!pixels_.empty()) return true;
    try {
      pixels_.assign(static_cast<std::size_t>(width_ * height_), 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // Row r of the image, pixels equal to the transparent index left out and
  // everything outside the canvas dropped.
  void writeRow(const GifImage& image, std::int64_t r, const std::uint8_t* row, int transparent) {
    const std::int64_t y = image.top + r;
    if (y >= height_) return;
    std::uint8_t* out = pixels_.data() + static_cast<std::size_t>(y * width_);
    // An image that starts right of the canvas gets an end before its left edge, and the loop does
    // not run. With left 2, width 4 and a canvas 3 wide, only x = 2 is drawn.
    const std::int64_t end = std::min(image.left + image.width, width_);
    for (std::int64_t x = image.left; x < end; ++x) {
      const int value = row[x - image.left];
      // A transparent index of -1 equals no byte, so each pixel is drawn.
      if (value != transparent) out[x] = static_cast<std::uint8_t>(value);
    }
  }

  void fill(const GifImage& image, std::uint8_t value) {
    const std::int64_t right = std::min(image.left + image.width, width_);
    const std::int64_t bottom = std::min(image.top + image.height, height_);
    for (std::int64_t y = image.top; y < bottom; ++y) {
      for (std::int64_t x = image.left; x < right; ++x) {
        pixels_[static_cast<std::size_t>(y * width_ + x)] = value;
      }
    }
  }

  bool save() {
    try {
      // A copy, not a swap, because the next image is drawn over the present pixels.
      saved_ = pixels_;
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // Swapping needs no memory and so cannot fail. What was drawn since the save ends up in saved_,
  // where the next save overwrites it.
  void restore() { pixels_.swap(saved_); }

  // An 8-bit DIB of the canvas in the colours given.
  HGLOBAL dib(const GifColours& colours, int aspect) const {
    const auto entries = static_cast<std::uint32_t>(colours.count);
    HGLOBAL block = NewFileDib(width_, height_, 8, entries);
    if (block == nullptr) return nullptr;
    auto* bytes = static_cast<std::uint8_t*>(GlobalLock(block));
    // The pixel aspect is (aspect + 15) / 64, kept as a pair of negative numbers in the resolution
    // fields: a byte of 49 gives -64 and -64, square pixels. An aspect of 0 means none is stated
    // and gives -1 twice.
    const std::int32_t across = aspect != 0 ? -64 : -1;
    const std::int32_t down = aspect != 0 ? -(aspect + 15) : -1;
    PutDibU32(bytes + kDibXPixelsPerMetreAt, static_cast<std::uint32_t>(across));
    PutDibU32(bytes + kDibYPixelsPerMetreAt, static_cast<std::uint32_t>(down));
    std::uint8_t* table = bytes + kDibInfoHeaderSize;
    for (std::uint32_t i = 0; i < entries; ++i) {
      table[4 * i] = colours.rgb[3 * i + 2];
      table[4 * i + 1] = colours.rgb[3 * i + 1];
      table[4 * i + 2] = colours.rgb[3 * i];
    }
    std::uint8_t* rows = table + kDibEntrySize * entries;
    const std::size_t stride = static_cast<std::size_t>(DibStride(width_, 8));
    const auto width = static_cast<std::size_t>(width_);
    // DIB rows run bottom up, so canvas row 0 goes to the last place; the stride rounds a width of
    // 3 up to 4.
    for (std::int64_t y = 0; y < height_; ++y) {
      std::memcpy(rows + static_cast<std::size_t>(height_ - 1 - y) * stride,
                  pixels_.data() + static_cast<std::size_t>(y) * width, width);
    }
    GlobalUnlock(block);
    return block;
  }

 private:
  std::int64_t width_;
  std::int64_t height_;
  std::vector<std::uint8_t> pixels_;
  std::vector<std::uint8_t> saved_;
};

// The first two still give a picture; after the other two load stops reading.
enum class Decoded { kWhole, kEndedEarly, kTooManyRows, kRefused };

// The image's rows, from its code size byte at data on, through giflib:
// giflib is told of one row more than the image has, so that data holding
// a further row is seen. Rows that come are written to the canvas.
Decoded DecodeImage(const GifImage& image, const std::uint8_t* data, std::size_t length,
                    int transparent, GifCanvas* canvas) {
  LzwInput input;
  // Bytes not set stay zero: no colour table, image at the origin, not interlaced. giflib
  // therefore returns rows in stored order, and StoredRow and the canvas do the placing.
  std::memcpy(input.header, "GIF89a", 6);
  // A height of 65535 plus one would not fit the 16-bit field, so there the check for a further
  // row is left out.
  const bool probe = image.height < 0xFFFF;
  const std::int64_t rows = image.height + (probe ? 1 : 0);
  PutU16(input.header + 6, image.width);
  PutU16(input.header + 8, rows);
  std::uint8_t* descriptor = input.header + kGifHeaderSize;
  descriptor[0] = 0x2C;
  PutU16(descriptor + 5, image.width);
  PutU16(descriptor + 7, rows);
  input.data = data;
  input.dataLength = length;
  int error = 0;
  GifFileType* gif = DGifOpen(&input, ReadLzwInput, &error);
  if (gif == nullptr) return Decoded::kRefused;
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  Decoded result = Decoded::kWhole;
  std::vector<GifPixelType> line(static_cast<std::size_t>(image.width));
  if (DGifGetRecordType(gif, &type) != GIF_OK || type != IMAGE_DESC_RECORD_TYPE ||
      DGifGetImageDesc(gif) != GIF_OK) {
    result = Decoded::kRefused;
  } else {
    for (std::int64_t k = 0; k < image.height; ++k) {
      if (DGifGetLine(gif, line.data(), static_cast<int>(image.width)) != GIF_OK) {
        result = Decoded::kEndedEarly;
        // Rows drawn so far stay on the canvas.
        break;
      }
      canvas->writeRow(image, StoredRow(k, image.height, image.interlaced), line.data(),
                       transparent);
    }
    if (result == Decoded::kWhole && probe &&
        DGifGetLine(gif, line.data(), static_cast<int>(image.width)) == GIF_OK) {
      result = Decoded::kTooManyRows;
    }
  }
  DGifCloseFile(gif, &error);
  return result;
}

// The caller has checked that count * 3 bytes are there; count is at most 256.
void ReadTable(const std::uint8_t* at, int count, GifColours* colours) {
  std::memcpy(colours->rgb, at, static_cast<std::size_t>(count) * 3);
}

}  // namespace

int GifFileHandler::detect(const std::uint8_t* bytes, std::size_t count) {
  if (count < 6) return kImageNotRecognised;
  return std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0
             ? kImageFromMemory
             : kImageNotRecognised;
}

void GifFileHandler::load(const std::uint8_t* bytes, std::size_t count, const char*,
                          PictureSink* sink) {
  if (count < kGifHeaderSize) return;
  const std::int64_t screenWidth = GifU16(bytes + 6);
  const std::int64_t screenHeight = GifU16(bytes + 8);
  // Checked before the canvas is made, so its width times height stays within bounds.
  if (!IsDibSizeAllowed(screenWidth, screenHeight)) return;
  const int packed = bytes[10];
  const int aspect = bytes[12];
  std::size_t at = kGifHeaderSize;
  GifColours global;
  // 2 to 256 entries. The count is taken even when the file has no global table, and the colours
  // are then black.
  global.count = 2 << (packed & 7);
  if ((packed & 0x80) != 0) {
    if (static_cast<std::size_t>(global.count) * 3 > count - at) return;
    ReadTable(bytes + at, global.count, &global);
    at += static_cast<std::size_t>(global.count) * 3;
    // The background index counts as transparent for images without a control extension, except
    // the first.
    global.transparent = bytes[11];
  }
  GifColours frame = global;
  int disposal = 0;
  bool first = true;
  GifCanvas canvas(screenWidth, screenHeight);
  FilePictureBudget budget;
  while (at < count) {
    const int introducer = bytes[at++];
    if (introducer == 0x21) {
      if (at >= count) return;
      const int label = bytes[at++];
      // The block is a length, flags, two delay bytes and the transparent index. Flags of 13 mean
      // disposal 3 with transparency. at stays on the length byte because SkipSubBlocks starts
      // there.
      if (label == 0xF9 && at < count && bytes[at] >= 4 && count - at >= 5) {
        const int control = bytes[at + 1];
        disposal = (control >> 2) & 7;
        frame.transparent = (control & 1) != 0 ? bytes[at + 4] : -1;
      }
      if (!SkipSubBlocks(bytes, count, &at)) return;
      continue;
    }
    // The trailer 0x3B ends the reading here like any unknown block.
    if (introducer != 0x2C || count - at < kImageDescriptorSize) return;
    GifImage image;
    image.left = GifU16(bytes + at);
    image.top = GifU16(bytes + at + 2);
    image.width = GifU16(bytes + at + 4);
    image.height = GifU16(bytes + at + 6);
    const int imagePacked = bytes[at + 8];
    image.interlaced = (imagePacked & 0x40) != 0;
    at += kImageDescriptorSize;
    if ((imagePacked & 0x80) != 0) {
      // A local table replaces colours and count but keeps the transparent index.
      frame.count = 2 << (imagePacked & 7);
      if (static_cast<std::size_t>(frame.count) * 3 > count - at) return;
      ReadTable(bytes + at, frame.count, &frame);
      at += static_cast<std::size_t>(frame.count) * 3;
    }
    // The budget is asked last but one, so an image with a bad code size or no area spends
    // nothing.
    if (at >= count || bytes[at] < 2 || bytes[at] > 9 || image.width == 0 || image.height == 0 ||
        !budget.take(screenWidth, screenHeight) || !canvas.allocate()) {
      return;
    }
    // Before decoding, since that draws straight onto the canvas.
    if (disposal == 3 && !canvas.save()) return;
    // Nothing lies beneath the first image, so its pixels are drawn whatever its extension says.
    if (first) frame.transparent = -1;
    const Decoded decoded = DecodeImage(image, bytes + at, count - at, frame.transparent, &canvas);
    if (decoded == Decoded::kTooManyRows || decoded == Decoded::kRefused) return;
    ++at;  // the code size byte
    // Data without its terminator still gives the picture below; the loop then ends.
    if (!SkipSubBlocks(bytes, count, &at)) at = count;
    HGLOBAL dib = canvas.dib(frame, aspect);
    RIMAGE* picture = dib != nullptr ? NewPictureFromDib(dib, "File\\GIF") : nullptr;
    if (picture != nullptr) sink->takePicture(picture);
    // With no transparent index the -1 becomes 255.
    if (disposal == 2) canvas.fill(image, static_cast<std::uint8_t>(frame.transparent & 0xFF));
    if (disposal == 3) canvas.restore();
    // A control extension and a local table hold for one image.
    frame = global;
    disposal = 0;
    first = false;
  }
}

}  // namespace norvane
