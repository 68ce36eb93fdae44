/*
 * Creates DIBs and converts them between depths: to 24-bit colour, to 8-bit grey, and to 4 bits
 * when few colours occur. The conversions read the source through a DibLayout and DibColourAt,
 * taking rows from the top, and write a fresh header, table and pixels. DibToGreyscale and
 * DibTo4BitIfFewColors take over a global handle: the one they return replaces it, and the old
 * block is freed only when a new one was made. The other conversions leave their source alone. The
 * predicates at the end classify a colour table without looking at pixels.
 */
#include "Client/Program/Source/pictures/DibConversion.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibPixels.h"
#include "Client/Program/Source/pictures/LargeBlock.h"

namespace norvane {
namespace {

// Entry i is grey level i, so a pixel's value is also its brightness.
void WriteIdentityGreyTable(std::uint8_t* table) {
  for (int i = 0; i < 256; ++i) {
    std::uint8_t* entry = table + kDibEntrySize * i;
    entry[0] = entry[1] = entry[2] = static_cast<std::uint8_t>(i);
    entry[3] = 0;
  }
}

void CopyResolution(std::uint8_t* to, const std::uint8_t* from) {
  // The horizontal and vertical resolutions are adjacent 4-byte fields, copied as one run of 8
  // bytes.
  std::memcpy(to + kDibXPixelsPerMetreAt, from + kDibXPixelsPerMetreAt, 8);
}

bool IsGreyEntry(const std::uint8_t* entry) { return entry[0] == entry[1] && entry[1] == entry[2]; }

// Runs f(bytes, size) over a locked global block.
template <class F>
auto WithLocked(HGLOBAL block, F f) {
  const auto* bytes = static_cast<std::uint8_t*>(GlobalLock(block));
  // The result is taken before the block is unlocked, so f must return a value and not a pointer
  // into the block.
  auto result = f(const_cast<std::uint8_t*>(bytes), GlobalSize(block));
  GlobalUnlock(block);
  return result;
}

}  // namespace

// Clearing first leaves the fields not set below at zero, among them compression (uncompressed)
// and resolution. A caller that wants a resolution must therefore write it after this call. Width,
// height and image size are cut to 32 bits, so the size has to be checked beforehand.
void WriteDibInfoHeader(std::uint8_t* dib, std::int64_t width, std::int64_t height,
                        std::uint32_t bits, std::uint32_t colours) {
  std::memset(dib, 0, kDibInfoHeaderSize);
  PutDibU32(dib + kDibHeaderSizeAt, kDibInfoHeaderSize);
  PutDibU32(dib + kDibWidthAt, static_cast<std::uint32_t>(width));
  PutDibU32(dib + kDibHeightAt, static_cast<std::uint32_t>(height));
  PutDibU16(dib + kDibPlanesAt, 1);
  PutDibU16(dib + kDibBitCountAt, static_cast<std::uint16_t>(bits));
  PutDibU32(dib + kDibImageSizeAt, static_cast<std::uint32_t>(DibStride(width, bits) * height));
  PutDibU32(dib + kDibColoursUsedAt, colours);
  PutDibU32(dib + kDibColoursImportantAt, colours);
}

// Only 8-bit DIBs get a table. An 8-bit image of 5 x 3 takes 40 + 1024 + 3 * 8 = 1088 bytes, as
// each row is padded to a multiple of 4.
std::size_t NewDibSize(std::int64_t width, std::int64_t height, std::uint32_t bits) {
  const std::size_t table = bits == 8 ? 256 * kDibEntrySize : 0;
  return kDibInfoHeaderSize + table + static_cast<std::size_t>(DibStride(width, bits) * height);
}

namespace {

// Returns null for a size that is not allowed or when no memory was obtained. Only the header and
// the grey table are written here; the pixels are the caller's to fill.
std::uint8_t* NewDib(std::int64_t width, std::int64_t height, std::uint32_t bits) {
  if (!IsDibSizeAllowed(width, height)) return nullptr;
  std::uint8_t* dib = nullptr;
  AllocLargeBlock(&dib, NewDibSize(width, height, bits));
  if (dib == nullptr) return nullptr;
  WriteDibInfoHeader(dib, width, height, bits, bits == 8 ? 256 : 0);
  if (bits == 8) WriteIdentityGreyTable(dib + kDibInfoHeaderSize);
  return dib;
}

}  // namespace

std::uint8_t* NewGrey8Dib(std::int64_t width, std::int64_t height) {
  return NewDib(width, height, 8);
}
std::uint8_t* NewRgb24Dib(std::int64_t width, std::int64_t height) {
  return NewDib(width, height, 24);
}

// Copies just up to the end of the last pixel row as the layout gives it, so bytes after the image
// are dropped. An unreadable DIB gives null.
HGLOBAL CopyDibToGlobal(const std::uint8_t* dib, std::size_t size) {
  DibLayout layout;
  if (!ReadDibLayout(dib, size, &layout)) return nullptr;
  return GlobalFromBytes(
      dib, layout.pixelOffset + layout.stride * static_cast<std::size_t>(layout.height));
}

// A negative width or height means the source's own. The source is placed at the top left, cropped
// where it is larger and filled where it is smaller: 4 x 4 into 6 x 3 copies three rows of four
// pixels and fills the last two columns. Returns null when the DIB is unreadable, the size is not
// allowed or memory runs out.
HGLOBAL DibToRgb24(const std::uint8_t* dib, std::size_t size, std::int64_t width,
                   std::int64_t height, std::uint32_t fill) {
  DibLayout layout;
  if (!ReadDibLayout(dib, size, &layout)) return nullptr;
  if (width < 0) width = layout.width;
  if (height < 0) height = layout.height;
  if (!IsDibSizeAllowed(width, height)) return nullptr;
  const std::size_t stride = static_cast<std::size_t>(DibStride(width, 24));
  HGLOBAL block =
      GlobalAlloc(GMEM_MOVEABLE, kDibInfoHeaderSize + stride * static_cast<std::size_t>(height));
  if (block == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(GlobalLock(block));
  WriteDibInfoHeader(out, width, height, 24, 0);
  // Has to follow the header, whose clearing would wipe the resolution.
  CopyResolution(out, dib);
  const Bgr fillColour{static_cast<std::uint8_t>(fill >> 16), static_cast<std::uint8_t>(fill >> 8),
                       static_cast<std::uint8_t>(fill)};
  const std::int64_t copiedRows = std::min(height, layout.height);
  // A depth whose pixels cannot be read copies no columns, so the whole image becomes the fill
  // colour.
  const std::int64_t copiedColumns =
      IsReadableBitCount(layout.bits) ? std::min(width, layout.width) : 0;
  for (std::int64_t y = 0; y < height; ++y) {
    // y counts from the top, but rows are stored from the bottom: with a height of 3, row 0 goes
    // to stored row 2.
    std::uint8_t* row =
        out + kDibInfoHeaderSize + static_cast<std::size_t>(height - 1 - y) * stride;
    const std::int64_t fromSource = y < copiedRows ? copiedColumns : 0;
    // Below the source the row pointer is null; fromSource is 0 there, so it is not read.
    const std::uint8_t* sourceRow = y < copiedRows ? DibRowFromTop(dib, layout, y) : nullptr;
    for (std::int64_t x = 0; x < width; ++x) {
      const Bgr colour = x < fromSource ? DibColourAt(dib, layout, sourceRow, x) : fillColour;
      row[3 * x] = colour.blue;
      row[3 * x + 1] = colour.green;
      row[3 * x + 2] = colour.red;
    }
  }
  GlobalUnlock(block);
  return block;
}

// Expects a source that is grey already: it takes one component as the level and computes no
// luminance. The result is a new block, or null when the source is unreadable or the new DIB
// cannot be made.
std::uint8_t* DibToGrey8(const std::uint8_t* dib, std::size_t size) {
  DibLayout layout;
  if (!ReadDibLayout(dib, size, &layout)) return nullptr;
  std::uint8_t* grey = NewGrey8Dib(layout.width, layout.height);
  if (grey == nullptr) return nullptr;
  CopyResolution(grey, dib);
  DibLayout greyLayout;
  // The layout of the new DIB is read back so that DibRowFromTop can address its rows too; the
  // size given is the one NewDib allocated.
  ReadDibLayout(grey, NewDibSize(layout.width, layout.height, 8), &greyLayout);
  for (std::int64_t y = 0; y < layout.height; ++y) {
    const std::uint8_t* row = DibRowFromTop(dib, layout, y);
    std::uint8_t* out = DibRowFromTop(grey, greyLayout, y);
    // Clearing the full stride zeroes the row padding, and makes the image black when the depth is
    // not readable.
    std::memset(out, 0, greyLayout.stride);
    if (!IsReadableBitCount(layout.bits)) continue;
    for (std::int64_t x = 0; x < layout.width; ++x) {
      // Every component of a grey table's colour is the level: the green
      // one for tables and masks, the first byte of a 24-bit pixel.
      const Bgr colour = DibColourAt(dib, layout, row, x);
      out[x] = layout.bits == 24 ? colour.blue : colour.green;
    }
  }
  return grey;
}

// Tables are greyed in place and the same handle returned; deeper images become a new 8-bit DIB
// and the old handle is freed. If that DIB cannot be made, the colour original comes back
// unchanged. Null means no handle or an unreadable DIB, and in the latter case the caller still
// owns the handle.
HGLOBAL DibToGreyscale(HGLOBAL handle) {
  if (handle == nullptr) return nullptr;
  auto* dib = static_cast<std::uint8_t*>(GlobalLock(handle));
  const std::size_t size = GlobalSize(handle);
  DibLayout layout;
  const bool readable = ReadDibLayout(dib, size, &layout);
  GlobalUnlock(handle);
  if (!readable) return nullptr;
  if (layout.bits <= 8) {
    const std::uint32_t used = DibU32(dib + kDibColoursUsedAt);
    for (std::uint32_t i = 0; i < std::min(used, layout.colours); ++i) {
      std::uint8_t* entry = dib + layout.tableOffset + kDibEntrySize * i;
      // Luminance is computed from the old bytes before any of the three is overwritten. The
      // pixels keep their indices.
      entry[0] = entry[1] = entry[2] = Luminance(entry[2], entry[1], entry[0]);
      entry[3] = 0;
    }
    return handle;
  }
  // A grey copy beyond the budget is refused as memory running out is.
  if (!IsDibSizeAllowed(layout.width, layout.height)) return handle;
  const std::size_t stride = static_cast<std::size_t>(DibStride(layout.width, 8));
  HGLOBAL grey = GlobalAlloc(GMEM_MOVEABLE, NewDibSize(layout.width, layout.height, 8));
  if (grey == nullptr) return handle;
  auto* out = static_cast<std::uint8_t*>(GlobalLock(grey));
  // The copied header carries over the resolution; the fields that depend on depth, compression
  // and table are then replaced.
  std::memcpy(out, dib, kDibInfoHeaderSize);
  PutDibU16(out + kDibBitCountAt, 8);
  PutDibU32(out + kDibCompressionAt, kDibUncompressed);
  PutDibU32(out + kDibImageSizeAt, static_cast<std::uint32_t>(stride * layout.height));
  PutDibU32(out + kDibColoursUsedAt, 256);
  PutDibU32(out + kDibColoursImportantAt, 256);
  WriteIdentityGreyTable(out + kDibInfoHeaderSize);
  const std::uint8_t* pixels = out + kDibInfoHeaderSize + 256 * kDibEntrySize;
  for (std::int64_t y = 0; y < layout.height; ++y) {
    const std::uint8_t* row = DibRowFromTop(dib, layout, y);
    auto* to = const_cast<std::uint8_t*>(pixels) +
               static_cast<std::size_t>(layout.height - 1 - y) * stride;
    for (std::int64_t x = 0; x < layout.width; ++x) {
      const Bgr colour = DibColourAt(dib, layout, row, x);
      to[x] = Luminance(colour.red, colour.green, colour.blue);
    }
  }
  GlobalUnlock(grey);
  // Freed only now, because every row above was still read from it.
  GlobalFree(handle);
  return grey;
}

// Packs in place: output byte k is written after bytes 2k and 2k + 1 are read, and never lies
// beyond them. Values must be below 16, since higher bits are lost. {1, 2, 3} becomes 0x12, 0x30
// and 2 is returned; an odd count leaves the last low nibble 0.
std::size_t PackNibbles(std::uint8_t* buffer, std::size_t n) {
  const std::size_t packed = (n + 1) / 2;
  for (std::size_t k = 0; k < packed; ++k) {
    const std::uint8_t high = buffer[2 * k];
    const std::uint8_t low = 2 * k + 1 < n ? buffer[2 * k + 1] : 0;
    buffer[k] = static_cast<std::uint8_t>(high << 4 | (low & 0x0F));
  }
  return packed;
}

// Loses no colour: anything but a readable 24-bit DIB of at most 16 colours that shrinks by the
// change is returned as it came. Otherwise the old handle is freed and the caller must go on with
// the new one.
HGLOBAL DibTo4BitIfFewColors(HGLOBAL handle) {
  if (handle == nullptr) return handle;
  const std::uint8_t* dib = static_cast<std::uint8_t*>(GlobalLock(handle));
  GlobalUnlock(handle);
  DibLayout layout;
  if (!ReadDibLayout(dib, GlobalSize(handle), &layout) || layout.bits != 24) return handle;
  std::vector<Bgr> colours;
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(layout.width * layout.height));
  for (std::int64_t y = 0; y < layout.height; ++y) {
    const std::uint8_t* row = DibRowFromTop(dib, layout, y);
    for (std::int64_t x = 0; x < layout.width; ++x) {
      const Bgr colour = DibColourAt(dib, layout, row, x);
      // Colours are numbered in order of first appearance from the top left. The list never
      // exceeds 16, so a linear search stays short.
      auto found = std::find(colours.begin(), colours.end(), colour);
      if (found == colours.end()) {
        // A seventeenth colour does not fit a 4-bit index, so the scan stops with nothing changed.
        if (colours.size() == 16) return handle;
        found = colours.insert(colours.end(), colour);
      }
      indices[static_cast<std::size_t>(y * layout.width + x)] =
          static_cast<std::uint8_t>(found - colours.begin());
    }
  }
  const std::size_t stride = static_cast<std::size_t>(DibStride(layout.width, 4));
  const std::size_t rows = stride * static_cast<std::size_t>(layout.height);
  // The new table counts against the saving. One pixel needs 4 + 4 bytes against 4 and stays
  // 24-bit; 8 x 8 in 16 colours needs 64 + 32 against 192 and is converted.
  if (kDibEntrySize * colours.size() + rows >=
      layout.stride * static_cast<std::size_t>(layout.height)) {
    return handle;
  }
  const std::size_t tableBytes = kDibEntrySize * colours.size();
  HGLOBAL small = GlobalAlloc(GMEM_MOVEABLE, kDibInfoHeaderSize + tableBytes + rows);
  if (small == nullptr) return handle;
  auto* out = static_cast<std::uint8_t*>(GlobalLock(small));
  std::memcpy(out, dib, kDibInfoHeaderSize);
  PutDibU16(out + kDibBitCountAt, 4);
  PutDibU32(out + kDibImageSizeAt, static_cast<std::uint32_t>(rows));
  // The table holds only the colours found, so its length must be stated; zero would mean a full
  // 16 entries.
  PutDibU32(out + kDibColoursUsedAt, static_cast<std::uint32_t>(colours.size()));
  PutDibU32(out + kDibColoursImportantAt, static_cast<std::uint32_t>(colours.size()));
  for (std::size_t i = 0; i < colours.size(); ++i) {
    std::uint8_t* entry = out + kDibInfoHeaderSize + kDibEntrySize * i;
    entry[0] = colours[i].blue, entry[1] = colours[i].green, entry[2] = colours[i].red,
    entry[3] = 0;
  }
  // Each row is packed in the index list itself, which holds a byte a
  // pixel, then copied into its narrower place; the padding stays zero.
  const std::size_t width = static_cast<std::size_t>(layout.width);
  for (std::int64_t y = 0; y < layout.height; ++y) {
    std::uint8_t* indexRow = indices.data() + static_cast<std::size_t>(y) * width;
    // Packing shortens the row within its own width bytes, so the index rows still to come are
    // untouched.
    const std::size_t packed = PackNibbles(indexRow, width);
    std::memcpy(out + kDibInfoHeaderSize + tableBytes +
                    static_cast<std::size_t>(layout.height - 1 - y) * stride,
                indexRow, packed);
  }
  GlobalUnlock(small);
  GlobalFree(handle);
  return small;
}

bool IsGreyPalette(const std::uint8_t* dib, std::size_t size) {
  DibLayout layout;
  if (!ReadDibLayout(dib, size, &layout)) return false;
  const std::uint32_t used = DibU32(dib + kDibColoursUsedAt);
  // A header that states no colour count is answered with false, even where the depth implies a
  // table.
  if (used == 0) return false;
  for (std::uint32_t i = 0; i < used; ++i) {
    if (!IsGreyEntry(dib + layout.tableOffset + kDibEntrySize * i)) return false;
  }
  return true;
}

// The header must state exactly two colours. Either order passes, and so do two equal entries, as
// each is tested by itself.
bool IsBlackWhitePalette(const std::uint8_t* dib, std::size_t size) {
  DibLayout layout;
  if (!ReadDibLayout(dib, size, &layout) || DibU32(dib + kDibColoursUsedAt) != 2) return false;
  for (int i = 0; i < 2; ++i) {
    const std::uint8_t* entry = dib + layout.tableOffset + kDibEntrySize * i;
    // Once the three components are known to be equal, testing one of them is enough.
    if (!IsGreyEntry(entry) || (entry[0] != 0 && entry[0] != 255)) return false;
  }
  return true;
}

bool IsBlackWhiteDib(HGLOBAL dib) {
  if (dib == nullptr) return false;
  return WithLocked(
      dib, [](std::uint8_t* bytes, std::size_t size) { return IsBlackWhitePalette(bytes, size); });
}

// True when a pixel's value can be taken directly as its grey level. The header must state 256
// colours outright; a count of 0 fails even though it implies as many. DIBs from NewGrey8Dib meet
// the test.
bool IsIdentityGrey8(const std::uint8_t* dib, std::size_t size) {
  DibLayout layout;
  if (!ReadDibLayout(dib, size, &layout) || layout.bits != 8 ||
      DibU32(dib + kDibColoursUsedAt) != 256) {
    return false;
  }
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t* entry = dib + layout.tableOffset + kDibEntrySize * i;
    if (!IsGreyEntry(entry) || entry[0] != i) return false;
  }
  return true;
}

}  // namespace norvane
