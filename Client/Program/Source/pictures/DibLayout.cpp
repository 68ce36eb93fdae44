/*
 * Reads and writes the little-endian fields of a packed DIB and works out from its header where
 * the colour table and rows lie. PixelBitsOffset is the base of the size functions: it turns the
 * header form, bit count, colours used and compression into the offset of the first row, or -1.
 * ReadDibLayout comes on top of it: it runs the header checks, proves that the rows fit in the
 * block and only then fills the DibLayout that pixel readers work from.
 */
#include "Client/Program/Source/pictures/DibLayout.h"

#include <cstring>

#include "Client/Program/Source/formats/FormatPicture.h"

namespace norvane {

std::uint16_t DibU16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

std::uint32_t DibU32(const std::uint8_t* at) {
  // Each byte is widened before its shift, since a byte of 0x80 or more shifted left by 24 would
  // not fit a signed int.
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

void PutDibU16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutDibU32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Sides within the limit can still fail on the product: 20000 x 20000 is 400,000,000 pixels, more
// than 2^28 = 268,435,456.
bool IsDibSizeAllowed(std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 1 || width > kDibMostSide || height > kDibMostSide) return false;
  return width * height <= kDibMostPixels;  // both sides bounded: no overflow
}

// Adding 31 bits and clearing the low two bits of the byte count rounds up to a multiple of 4: 5
// pixels at 24 bits are 120 bits, 151 / 8 = 18, cleared to 16.
std::uint64_t DibStride(std::uint64_t width, std::uint32_t bits) {
  return ((width * bits + 31) / 8) & ~std::uint64_t{3};
}

std::uint32_t DibColorCount(const std::uint8_t* dib, std::size_t size) {
  if (dib == nullptr || size < kDibInfoHeaderSize) return 0;
  const std::uint32_t used = DibU32(dib + kDibColoursUsedAt);
  // The stored count is returned unchecked, at any bit depth, so callers must compare the
  // resulting offset with the block size.
  if (used != 0) return used;
  const std::uint32_t bits = DibU16(dib + kDibBitCountAt);
  return bits <= 8 ? std::uint32_t{1} << bits : 0;
}

namespace {

// The pixel-bits offset in 64 bits, or -1 when the header cannot be read.
std::int64_t PixelBitsOffset(const std::uint8_t* dib, std::size_t size) {
  if (dib == nullptr || size < 4) return -1;
  const std::uint32_t headerSize = DibU32(dib + kDibHeaderSizeAt);
  if (headerSize == kDibCoreHeaderSize) {
    if (size < kDibCoreHeaderSize) return -1;
    const std::uint32_t bits = DibU16(dib + kDibCoreBitCountAt);
    if (bits == 1 || bits == 4 || bits == 8) {
      // The core header has no colours-used field, so the table is always full: at 8 bits the rows
      // start at 12 + 3 * 256 = 780.
      return static_cast<std::int64_t>(kDibCoreHeaderSize + kDibCoreEntrySize * (1u << bits));
    }
    return kDibCoreHeaderSize;
  }
  if (headerSize < kDibInfoHeaderSize || size < kDibInfoHeaderSize) return -1;
  // Summed in 64 bits because a header may claim up to 2^32 - 1 colours. A 40-byte header at 8
  // bits with colours used 0 gives 40 + 4 * 256 = 1064.
  std::int64_t offset =
      std::int64_t{headerSize} + std::int64_t{kDibEntrySize} * DibColorCount(dib, size);
  if (DibU32(dib + kDibCompressionAt) == kDibBitFields) offset += kDibMaskBytes;
  return offset;
}

}  // namespace

const std::uint8_t* DibPixelBits(const std::uint8_t* dib, std::size_t size) {
  const std::int64_t offset = PixelBitsOffset(dib, size);
  // An offset equal to size passes, so the pointer may be one past the end with no pixel byte
  // behind it.
  if (offset < 0 || offset > static_cast<std::int64_t>(size)) return nullptr;
  return dib + offset;
}

// The size argument only guards the header reads; the result comes from the header's claims and
// may exceed it, which is for the caller to compare.
std::uint64_t DibTotalSize(const std::uint8_t* dib, std::size_t size) {
  const std::int64_t offset = PixelBitsOffset(dib, size);
  if (offset < 0) return 0;
  std::uint64_t width, height, bits;
  if (DibU32(dib) == kDibCoreHeaderSize) {
    width = DibU16(dib + 4), height = DibU16(dib + 6), bits = DibU16(dib + kDibCoreBitCountAt);
  } else {
    // A top-down height counts its rows all the same.
    const std::int64_t signedHeight = static_cast<std::int32_t>(DibU32(dib + kDibHeightAt));
    width = DibU32(dib + kDibWidthAt) & 0x7FFFFFFF;
    height = static_cast<std::uint64_t>(signedHeight < 0 ? -signedHeight : signedHeight);
    bits = DibU16(dib + kDibBitCountAt);
  }
  return static_cast<std::uint64_t>(offset) +
         DibStride(width, static_cast<std::uint32_t>(bits)) * height;
}

int LeadingZeroBits(std::uint32_t value) {
  // Without this the loop below would never end, as no shift brings a set bit into zero.
  if (value == 0) return 0;
  int zeros = 0;
  while ((value & 0x80000000u) == 0) {
    value <<= 1;
    ++zeros;
  }
  return zeros;
}

// On an early return masks and shifts are all 0. A shift moves its mask's top bit to bit 31: the
// 16-bit red mask 0x7C00 has 17 leading zeros, green 22 and blue 27.
DibMasks GetDibMasks(const std::uint8_t* dib, std::size_t size) {
  DibMasks masks;
  if (dib == nullptr || size < kDibInfoHeaderSize) return masks;
  const std::uint32_t headerSize = DibU32(dib + kDibHeaderSizeAt);
  const std::uint32_t compression = DibU32(dib + kDibCompressionAt);
  const std::uint32_t bits = DibU16(dib + kDibBitCountAt);
  if (compression == kDibBitFields) {
    if (headerSize < kDibInfoHeaderSize || std::uint64_t{headerSize} + kDibMaskBytes > size) {
      return masks;
    }
    masks.red = DibU32(dib + headerSize);
    masks.green = DibU32(dib + headerSize + 4);
    masks.blue = DibU32(dib + headerSize + 8);
  } else if (compression == kDibUncompressed && bits == 16) {
    masks.red = 0x7C00, masks.green = 0x03E0, masks.blue = 0x001F;
  } else if (compression == kDibUncompressed && bits == 32) {
    masks.red = 0x00FF0000, masks.green = 0x0000FF00, masks.blue = 0x000000FF;
  }
  masks.redShift = LeadingZeroBits(masks.red);
  masks.greenShift = LeadingZeroBits(masks.green);
  masks.blueShift = LeadingZeroBits(masks.blue);
  return masks;
}

// The output is reset first and filled only on success, so after a refusal it holds zeros and not
// a half-read header.
bool ReadDibLayout(const std::uint8_t* dib, std::size_t size, DibLayout* layout) {
  *layout = DibLayout{};
  if (CheckCodableDib(dib, size) != 0 || !PackedDibCoversRows(dib, size)) return false;
  const std::int64_t offset = PixelBitsOffset(dib, size);
  if (offset < 0) return false;
  DibLayout read;
  read.width = DibU32(dib + kDibWidthAt);
  read.height = DibU32(dib + kDibHeightAt);
  read.bits = DibU16(dib + kDibBitCountAt);
  read.compression = DibU32(dib + kDibCompressionAt);
  read.colours = DibColorCount(dib, size);
  // The header check bounds width and height, so these products stay far
  // inside 64 bits; the rows must lie inside the block whatever the
  // compression says, since the readers address them by the stride.
  const std::uint64_t stride = DibStride(static_cast<std::uint64_t>(read.width), read.bits);
  const std::uint64_t end =
      static_cast<std::uint64_t>(offset) + stride * static_cast<std::uint64_t>(read.height);
  if (end > size) return false;
  // The table follows the masks when there are any. A 3 x 2 DIB at 4 bits with a 40-byte header
  // and 16 colours has its table at 40, pixels at 104, stride 4 and its end at 112.
  read.tableOffset =
      DibU32(dib + kDibHeaderSizeAt) + (read.compression == kDibBitFields ? kDibMaskBytes : 0);
  read.pixelOffset = static_cast<std::size_t>(offset);
  read.stride = static_cast<std::size_t>(stride);
  read.masks = GetDibMasks(dib, size);
  *layout = read;
  return true;
}

}  // namespace norvane
