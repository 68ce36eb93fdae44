/*
 * Turns packed DIBs into pictures, expanding RLE8 data to plain rows where needed. The owning path
 * runs the block through ExpandRleDib, checks its layout and then gives it to a new picture; on
 * each failure the block is freed, so the caller must not touch the handle after the call. The
 * copying path leaves the caller's block alone and copies its bytes as they stand, without the
 * expansion step.
 */
#include "Client/Program/Source/pictures/PictureFromDib.h"

#include <cstring>

#include "Client/Program/Source/formats/FormatPicture.h"
#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/LargeBlock.h"
#include "Client/Program/Source/pictures/RImage.h"

namespace norvane {
namespace {

constexpr std::uint32_t kDibRle8 = 1;

// Decodes RLE8 data into zeroed bottom-up rows of width x height.
void DecodeRle8(const std::uint8_t* in, std::size_t count, std::uint8_t* rows, std::int64_t width,
                std::int64_t height, std::size_t stride) {
  // Both only grow from zero, so put needs no check for negative positions, and 64 bits leave room
  // for any number of moves.
  std::int64_t x = 0, y = 0;  // y counts rows from the bottom
  const auto put = [&](std::uint8_t value) {
    // x moves on even when the pixel is dropped: a run past the right edge does not wrap, and the
    // next row starts only at an escape code.
    if (x < width && y < height) rows[static_cast<std::size_t>(y) * stride + x] = value;
    ++x;
  };
  std::size_t at = 0;
  // at never exceeds count here, so the unsigned difference cannot wrap. A run such as 3, 7 writes
  // three pixels of value 7; a leading 0 marks an escape or a literal run.
  while (count - at >= 2) {
    const std::uint8_t n = in[at], value = in[at + 1];
    at += 2;
    if (n > 0) {
      for (int i = 0; i < n; ++i) put(value);
    } else if (value == 0) {
      x = 0, ++y;
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      if (count - at < 2) return;
      x += in[at], y += in[at + 1];
      at += 2;
    } else {
      // A literal run cut short by the end of the data still gives the pixels that are there.
      const std::size_t literal = value < count - at ? value : count - at;
      for (std::size_t i = 0; i < literal; ++i) put(in[at + i]);
      at += literal + (literal & 1);
      // The padding byte can carry at one past the end: a run of 3 with exactly 3 bytes left skips
      // 4.
      if (at > count) return;
    }
  }
}

}  // namespace

HGLOBAL ExpandRleDib(HGLOBAL dib) {
  if (dib == nullptr) return nullptr;
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(dib));
  const std::size_t size = GlobalSize(dib);
  GlobalUnlock(dib);
  if (bytes == nullptr || size < kDibInfoHeaderSize) {
    GlobalFree(dib);
    return nullptr;
  }
  const std::uint32_t compression = DibU32(bytes + kDibCompressionAt);
  // The same handle goes back, so callers can use the result without knowing whether it was
  // expanded.
  if (compression == kDibUncompressed) return dib;
  const std::int64_t width = static_cast<std::int32_t>(DibU32(bytes + kDibWidthAt));
  const std::int64_t height = static_cast<std::int32_t>(DibU32(bytes + kDibHeightAt));
  const std::uint32_t headerSize = DibU32(bytes + kDibHeaderSizeAt);
  // The table and the coded bytes must lie in the block, the plain
  // picture within the budget, before anything is made.
  const std::uint64_t table = std::uint64_t{kDibEntrySize} * DibColorCount(bytes, size);
  const std::uint64_t coded = DibU32(bytes + kDibImageSizeAt);
  if (compression != kDibRle8 || DibU16(bytes + kDibBitCountAt) != 8 ||
      CheckCodableDib(bytes, size) != 0 || !IsDibSizeAllowed(width, height) ||
      headerSize + table > size) {
    GlobalFree(dib);
    return nullptr;
  }
  const std::uint64_t start = headerSize + table;
  // The header's image size is a claim; it is cut to the bytes that really follow the colour
  // table.
  const std::size_t available =
      static_cast<std::size_t>(coded < size - start ? coded : size - start);
  const std::size_t stride =
      static_cast<std::size_t>(DibStride(static_cast<std::uint64_t>(width), 8));
  const std::size_t plainSize = kDibInfoHeaderSize + static_cast<std::size_t>(table) +
                                stride * static_cast<std::size_t>(height);
  // The zero fill matters: pixels skipped by moves or early row ends are never written and stay at
  // palette index 0.
  HGLOBAL plain = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, plainSize);
  if (plain == nullptr) {
    GlobalFree(dib);
    return nullptr;
  }
  auto* out = static_cast<std::uint8_t*>(GlobalLock(plain));
  std::memcpy(out, bytes, kDibInfoHeaderSize);
  // The source header may be longer than the part copied, so its size is rewritten and the colour
  // table moves up to follow the short header directly.
  PutDibU32(out + kDibHeaderSizeAt, kDibInfoHeaderSize);
  PutDibU32(out + kDibCompressionAt, kDibUncompressed);
  PutDibU32(out + kDibImageSizeAt, static_cast<std::uint32_t>(stride * height));
  std::memcpy(out + kDibInfoHeaderSize, bytes + headerSize, static_cast<std::size_t>(table));
  DecodeRle8(bytes + start, available, out + kDibInfoHeaderSize + table, width, height, stride);
  GlobalUnlock(plain);
  GlobalFree(dib);
  return plain;
}

RIMAGE* NewPictureFromDib(HGLOBAL dib, const char* sourceName) {
  // The old handle may be freed by now, so it is replaced at once. Null means the block is already
  // gone and nothing is left to free.
  dib = ExpandRleDib(dib);
  if (dib == nullptr) return nullptr;
  DibLayout layout;
  const bool readable =
      ReadDibLayout(static_cast<const std::uint8_t*>(GlobalLock(dib)), GlobalSize(dib), &layout);
  GlobalUnlock(dib);
  RIMAGE* picture = readable ? RIMAGE::create(sourceName) : nullptr;
  if (picture == nullptr) {
    GlobalFree(dib);
    return nullptr;
  }
  picture->setDib(dib);
  return picture;
}

RIMAGE* NewPictureFromDibCopy(HGLOBAL dib, const char* sourceName) {
  if (dib == nullptr) return nullptr;
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(dib));
  const std::size_t size = GlobalSize(dib);
  DibLayout layout;
  std::uint8_t* block = nullptr;
  // block stays null when the layout is unreadable or no memory was given, and that one test
  // decides the steps below.
  if (ReadDibLayout(bytes, size, &layout)) AllocLargeBlock(&block, size);
  if (block != nullptr) std::memcpy(block, bytes, size);
  GlobalUnlock(dib);
  RIMAGE* picture = block != nullptr ? RIMAGE::create(sourceName) : nullptr;
  if (picture == nullptr) {
    FreeLargeBlock(&block);
    return nullptr;
  }
  picture->setDibBlock(block, size);
  return picture;
}

}  // namespace norvane
