/*
 * Recognises Windows bitmap files and turns them into a movable memory block holding a header,
 * colour table and pixels without the file header. detect looks only at the leading headers, so a
 * file it accepts can still be turned down by ReadBmpDib, which checks the dimensions and that the
 * pixels lie within the data. load passes that block on to become a picture and hands the sink a
 * picture only when both steps succeed.
 */
#include "Client/Program/Source/pictures/BmpFiles.h"

#include <cstring>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/PictureFromDib.h"

namespace norvane {
namespace {

constexpr std::size_t kBitsOffsetAt = 10;
constexpr std::uint32_t kBmpRle8 = 1;

bool IsBmpBitCount(std::uint32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

int BmpFileHandler::detect(const std::uint8_t* bytes, std::size_t count) {
  // The length test stands first, so no header field is read from data too short to hold both
  // headers.
  if (count < kBmpFileHeaderSize + kDibInfoHeaderSize || bytes[0] != 'B' || bytes[1] != 'M') {
    return kImageNotRecognised;
  }
  const std::uint8_t* info = bytes + kBmpFileHeaderSize;
  const std::uint32_t compression = DibU32(info + kDibCompressionAt);
  // Both reserved words must be zero and the info header must have exactly the basic size, so
  // bitmaps with longer headers are not recognised.
  const bool known = DibU16(bytes + 6) == 0 && DibU16(bytes + 8) == 0 &&
                     DibU32(info + kDibHeaderSizeAt) == kDibInfoHeaderSize &&
                     (compression == kDibUncompressed || compression == kBmpRle8) &&
                     IsBmpBitCount(DibU16(info + kDibBitCountAt));
  return known ? kImageFromMemory : kImageNotRecognised;
}

HGLOBAL ReadBmpDib(const std::uint8_t* bytes, std::size_t count) {
  if (count < kBmpFileHeaderSize + kDibInfoHeaderSize) return nullptr;
  const std::uint8_t* info = bytes + kBmpFileHeaderSize;
  // Sign-extended into 64 bits, so even the lowest 32-bit height can be negated without overflow.
  // A negative height means the rows are stored from the top down.
  const std::int64_t width = static_cast<std::int32_t>(DibU32(info + kDibWidthAt));
  const std::int64_t signedHeight = static_cast<std::int32_t>(DibU32(info + kDibHeightAt));
  const bool topDown = signedHeight < 0;
  const std::int64_t height = topDown ? -signedHeight : signedHeight;
  const std::uint32_t bits = DibU16(info + kDibBitCountAt);
  const std::uint32_t compression = DibU32(info + kDibCompressionAt);
  // Top-down rows are reordered below by a fixed stride, which run-length data does not have, so
  // that combination is refused.
  if (width < 1 || width > kDibMostSide || height < 1 || height > kDibMostSide ||
      (compression != kDibUncompressed && compression != kBmpRle8) ||
      (topDown && compression != kDibUncompressed)) {
    return nullptr;
  }
  const std::uint64_t stride = DibStride(static_cast<std::uint64_t>(width), bits);
  std::uint64_t image = DibU32(info + kDibImageSizeAt);
  // The stored size counts only for run-length data; uncompressed images, or a stored zero, use
  // stride times height.
  if (image == 0 || compression == kDibUncompressed)
    image = stride * static_cast<std::uint64_t>(height);
  const std::uint64_t table =
      std::uint64_t{kDibEntrySize} * DibColorCount(info, count - kBmpFileHeaderSize);
  const std::uint64_t front = kDibInfoHeaderSize + table;
  std::uint64_t bitsAt = kBmpFileHeaderSize + front;
  const std::uint64_t offset = DibU32(bytes + kBitsOffsetAt);
  // The file's pixel offset is used only when it leaves a gap after the colour table and the image
  // still fits. If the table ends at 54, an offset of 70 is followed, but 40 or one too near the
  // end falls back to 54.
  if (offset > bitsAt && offset + image <= count) bitsAt = offset;
  // As bitsAt is never below the end of the table, this one test covers the copies of header,
  // table and pixels.
  if (bitsAt + image > count) return nullptr;
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE, static_cast<std::size_t>(front + image));
  if (dib == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(GlobalLock(dib));
  std::memcpy(out, info, static_cast<std::size_t>(front));
  PutDibU32(out + kDibImageSizeAt, static_cast<std::uint32_t>(image));
  const std::uint8_t* pixels = bytes + bitsAt;
  if (topDown) {
    // The copy becomes bottom-up: the height turns positive and row y goes to height - 1 - y, so
    // with 3 rows 0, 1, 2 land at 2, 1, 0.
    PutDibU32(out + kDibHeightAt, static_cast<std::uint32_t>(height));
    for (std::int64_t y = 0; y < height; ++y) {
      std::memcpy(out + front + static_cast<std::size_t>(height - 1 - y) * stride,
                  pixels + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(stride));
    }
  } else {
    std::memcpy(out + front, pixels, static_cast<std::size_t>(image));
  }
  GlobalUnlock(dib);
  return dib;
}

void BmpFileHandler::load(const std::uint8_t* bytes, std::size_t count, const char*,
                          PictureSink* sink) {
  HGLOBAL dib = ReadBmpDib(bytes, count);
  if (dib == nullptr) return;
  RIMAGE* picture = NewPictureFromDib(dib, "File\\BMP");
  if (picture != nullptr) sink->takePicture(picture);
}

}  // namespace norvane
