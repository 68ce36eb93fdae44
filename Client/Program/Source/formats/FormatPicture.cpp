/*
 * Keeps the picture of a layout item, either as a device-independent block or as a bitmap handle,
 * and turns it into the 'g' or 'G' block it is stored as. Incoming data goes through setData,
 * which tells a marked stored picture from a plain packed DIB by its first bytes and checks that a
 * DIB holds all its rows. For a stored picture the original bytes stay in raw_ beside the drawable
 * DIB in packed_, so it can be written back unchanged. Converting between these two forms is left
 * to a reader and a writer that must be installed beforehand.
 */
#include "Client/Program/Source/formats/FormatPicture.h"

#include <QImage>
#include <algorithm>
#include <array>
#include <cstring>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/windows/ClipboardAccess.h"
#include "Platform/core/ByteOrder.h"
#include "Platform/ui/Clipboard.h"

namespace norvane {
namespace {

constexpr uint32_t kCfDib = 8;
// The tag byte and a 32-bit length, which counts these 5 bytes as well.
constexpr size_t kBlockHeader = 5;
// Type, width, height and bytes per row take 16 bytes, planes and bits per pixel 4, and a last
// word written as zero 4.
constexpr size_t kBitmapDescription = 24;
constexpr int64_t kMostPixels = 1000000;

// Both stay null until installed. Without the reader a stored picture is kept but has no DIB to
// draw; without the writer makeStoredData can't build missing raw data.
StoredPictureReader g_storedPictureReader = nullptr;
StoredPictureWriter g_storedPictureWriter = nullptr;

// A 1 x 1 24-bit header, then four bytes: "Qvx" and 0 for the marker, a
// pixel for the placeholder.
constexpr uint8_t kMarker[kPictureMarkerSize] = {
    40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,   0,   4,   0,
    0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 'Q', 'v', 'x', 0};
constexpr uint8_t kPlaceholder[kPictureMarkerSize] = {
    40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,    4,    0,
    0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0xC0, 0xFF, 0};

uint16_t u16At(const uint8_t* bytes, size_t at) {
  return ReadLittleEndian<uint16_t>(reinterpret_cast<const char*>(bytes) + at);
}
uint32_t u32At(const uint8_t* bytes, size_t at) {
  return ReadLittleEndian<uint32_t>(reinterpret_cast<const char*>(bytes) + at);
}
void put32(uint8_t* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

HGLOBAL track(HGLOBAL block) {
  if (block != nullptr) ThingUse(kThingGlobal, reinterpret_cast<ThingHandle>(block));
  return block;
}
// Clears the caller's pointer too, so a second call on the same member does nothing.
void untrack(HGLOBAL* block) {
  if (*block != nullptr) ThingUnuse(kThingGlobal, reinterpret_cast<ThingHandle>(*block));
  *block = nullptr;
}

HGLOBAL copyBlock(HGLOBAL block) {
  return block == nullptr ? nullptr : track(DuplicateGlobalMemory(block));
}

}  // namespace

const uint8_t* PictureMarker() { return kMarker; }
const uint8_t* PlaceholderDib() { return kPlaceholder; }

// Answers 0 for a header it accepts and 1 for the rest. The 16 bytes asked for reach just to the
// end of the bit count, the last field read here; callers that read further check the size
// themselves.
int CheckCodableDib(const uint8_t* header, size_t size) {
  if (header == nullptr || size < 16) return 1;
  const uint32_t headerSize = u32At(header, 0);
  if (headerSize != 40 && headerSize != 108 && headerSize != 124) return 1;
  // Read as signed, so a top-down DIB, whose height is negative, fails the range check below
  // instead of passing as a huge number.
  const int64_t width = static_cast<int32_t>(u32At(header, 4));
  const int64_t height = static_cast<int32_t>(u32At(header, 8));
  if (u16At(header, 12) != 1 || u16At(header, 14) > 32) return 1;
  if (width < 1 || width > kMostPixels || height < 1 || height > kMostPixels) return 1;
  return 0;
}

// Adds up header, colour table, masks and rows and compares the sum with the block. A 3 x 2
// picture at 24 bits has rows of (72 + 31) / 32 * 4 = 12 bytes, so it needs 40 + 24 = 64 bytes.
// The sums are in 64 bits, so large header values can't wrap round to a small need.
bool PackedDibCoversRows(const uint8_t* packed, size_t size) {
  if (CheckCodableDib(packed, size) != 0 || size < 40) return false;
  const uint32_t headerSize = u32At(packed, 0);
  if (headerSize > size) return false;
  const int64_t width = u32At(packed, 4);
  const int64_t height = u32At(packed, 8);
  const int bits = u16At(packed, 14);
  const uint32_t compression = u32At(packed, 16);
  int64_t colours = u32At(packed, 32);
  // A colour count of 0 stands for the full table: 256 entries, or 1024 bytes, at 8 bits.
  if (bits <= 8 && colours == 0) colours = int64_t{1} << bits;
  int64_t needed = headerSize + colours * 4;
  if (compression == 3 && headerSize == 40) needed += 12;  // the bit-field masks
  // Compressed rows take what the image size says; plain rows their stride.
  const int64_t rows = compression == 0 || compression == 3
                           ? (width * bits + 31) / 32 * 4 * height
                           : static_cast<int64_t>(u32At(packed, 20));
  // Rows of 0 bytes are refused as well, which covers a bit count of 0 and a compressed picture
  // that gives no image size.
  return rows > 0 && needed + rows <= static_cast<int64_t>(size);
}

void InstallStoredPictureReader(StoredPictureReader reader) { g_storedPictureReader = reader; }
void InstallStoredPictureWriter(StoredPictureWriter writer) { g_storedPictureWriter = writer; }

namespace {

std::array<ColorRef, 16> SixteenColours() {
  return {Rgb(0, 0, 0),          Rgb(0x80, 0, 0),    Rgb(0, 0x80, 0),    Rgb(0x80, 0x80, 0),
          Rgb(0, 0, 0x80),       Rgb(0x80, 0, 0x80), Rgb(0, 0x80, 0x80), Rgb(0xC0, 0xC0, 0xC0),
          Rgb(0x80, 0x80, 0x80), Rgb(0xFF, 0, 0),    Rgb(0, 0xFF, 0),    Rgb(0xFF, 0xFF, 0),
          Rgb(0, 0, 0xFF),       Rgb(0xFF, 0, 0xFF), Rgb(0, 0xFF, 0xFF), Rgb(0xFF, 0xFF, 0xFF)};
}

// Ten fixed colours lie at each end of the table. Between them come the 6 x 6 x 6 colour cube at
// 10 to 225 and twenty greys at 226 to 245. The order matters, since the pixels of an 8-bit bitmap
// are indices into it.
std::array<ColorRef, 256> TwoHundredFiftySixColours() {
  std::array<ColorRef, 256> table{};
  const ColorRef low[10] = {Rgb(0, 0, 0),         Rgb(0x80, 0, 0),       Rgb(0, 0x80, 0),
                            Rgb(0x80, 0x80, 0),   Rgb(0, 0, 0x80),       Rgb(0x80, 0, 0x80),
                            Rgb(0, 0x80, 0x80),   Rgb(0xC0, 0xC0, 0xC0), Rgb(0xC0, 0xDC, 0xC0),
                            Rgb(0xA6, 0xCA, 0xF0)};
  const ColorRef high[10] = {Rgb(0xFF, 0xFB, 0xF0), Rgb(0xA0, 0xA0, 0xA4), Rgb(0x80, 0x80, 0x80),
                             Rgb(0xFF, 0, 0),       Rgb(0, 0xFF, 0),       Rgb(0xFF, 0xFF, 0),
                             Rgb(0, 0, 0xFF),       Rgb(0xFF, 0, 0xFF),    Rgb(0, 0xFF, 0xFF),
                             Rgb(0xFF, 0xFF, 0xFF)};
  std::copy(std::begin(low), std::end(low), table.begin());
  std::copy(std::begin(high), std::end(high), table.begin() + 246);
  size_t at = 10;
  // Blue runs fastest: entry 10 + 36 * r + 6 * g + b, in steps of 51, so that 5 * 51 reaches 255.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) table[at++] = Rgb(r * 51, g * 51, b * 51);
  // The greys run from 12 to 240 in steps of 12 and stop where the upper ten colours begin.
  for (int grey = 1; at < 246; ++grey, ++at) table[at] = Rgb(grey * 12, grey * 12, grey * 12);
  return table;
}

}  // namespace

// Null for depths other than 4 and 8, and count is then left untouched. The tables are built once
// and stay valid, so the caller must not free them.
const ColorRef* DeviceColourTable(int bitsPixel, int* count) {
  static const std::array<ColorRef, 16> sixteen = SixteenColours();
  static const std::array<ColorRef, 256> full = TwoHundredFiftySixColours();
  if (bitsPixel != 4 && bitsPixel != 8) return nullptr;
  if (count != nullptr) *count = bitsPixel == 4 ? 16 : 256;
  return bitsPixel == 4 ? sixteen.data() : full.data();
}

// Makes a bitmap from the body of a 'G' block, the 24-byte description and then the rows; 0 when
// the description doesn't hold together.
GdiHandle CreateOldBitmap(const uint8_t* body, size_t size) {
  if (body == nullptr || size < kBitmapDescription) return 0;
  const auto width = static_cast<int32_t>(u32At(body, 4));
  const auto height = static_cast<int32_t>(u32At(body, 8));
  // Must agree with width and depth: 3 pixels at 24 bits are 72 bits, rounded up to five 16-bit
  // words, so 10 bytes. A DIB row of the same pixels would take 12.
  const auto widthBytes = static_cast<int32_t>(u32At(body, 12));
  const uint16_t planes = u16At(body, 16);
  const uint16_t bitsPixel = u16At(body, 18);
  if (width <= 0 || height <= 0 || int64_t{width} * height > kMostPixels || planes != 1) return 0;
  // The rows as the platform keeps them: a whole number of 16-bit words.
  if (int64_t{widthBytes} != (int64_t{width} * bitsPixel + 15) / 16 * 2) return 0;
  const uint8_t* bits = body + kBitmapDescription;
  const size_t bitsSize = size - kBitmapDescription;
  int count = 0;
  // At 4 and 8 bits the block holds indices without their colours, so the fixed table has to
  // supply them.
  if (const ColorRef* colours = DeviceColourTable(bitsPixel, &count))
    return CreateIndexedBitmap(width, height, bitsPixel, bits, bitsSize, colours, count);
  if (bitsPixel != 1 && bitsPixel != 24 && bitsPixel != 32) return 0;
  return CreateBitmap(width, height, planes, bitsPixel, bits, bitsSize);
}

FormatPicture* FormatPicture::create() { return PrivateHeapNew<FormatPicture>(); }

// Makes a separate picture with blocks of its own. A stored picture is copied in two steps: its
// DIB goes through setData like any other, then the raw data and both flags are set from the
// source, because setData has by then marked the copy as a plain DIB.
FormatPicture* FormatPicture::copy(const FormatPicture& other) {
  FormatPicture* picture = create();
  if (picture == nullptr) return nullptr;
  if (other.deviceIndependent_) {
    if (other.packed_ != nullptr) picture->setData(DuplicateGlobalMemory(other.packed_));
  } else if (other.bitmap_ != 0) {
    // The whole bitmap, an indexed one with its colour table and indices.
    if (const GdiHandle bitmap = gdi_internal::CopyBitmap(other.bitmap_))
      picture->setBitmap(bitmap);
  }
  untrack(&picture->raw_);
  picture->raw_ = copyBlock(other.raw_);
  picture->deviceIndependent_ = other.deviceIndependent_;
  picture->storedPicture_ = other.storedPicture_;
  return picture;
}

void FormatPicture::release(FormatPicture* picture) {
  // Counts one holder down; the data and the object go only with the last one. Null is accepted.
  if (picture == nullptr || --picture->refCount_ > 0) return;
  picture->releaseData();
  if (picture->bitmap_ != 0) ThingUnuse(kThingObject, picture->bitmap_);
  PrivateHeapDelete(picture);
}

void FormatPicture::releaseData() {
  untrack(&packed_);
  untrack(&raw_);
}

// Takes over the block: it is either kept in the picture or freed here, so the caller must not use
// it for anything afterwards. Null only empties the picture's data and leaves its kind as it was.
void FormatPicture::setData(HGLOBAL data) {
  releaseData();
  if (data == nullptr) return;
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(data));
  const size_t size = GlobalSize(data);
  // The size is compared first, so that a block shorter than the marker is never read past its
  // end.
  const bool stored =
      size >= kPictureMarkerSize && std::memcmp(bytes, kMarker, kPictureMarkerSize) == 0;
  const bool drawable = !stored && PackedDibCoversRows(bytes, size);
  GlobalUnlock(data);
  deviceIndependent_ = true;
  if (stored) {
    // The data is kept to be written back as it came.
    raw_ = track(data);
    storedPicture_ = true;
    if (g_storedPictureReader == nullptr) {
      TraceLog(1, 0, "ASSERT: no reader of stored pictures is installed");
      return;
    }
    const auto* raw = static_cast<const uint8_t*>(GlobalLock(raw_));
    // The reader gets only the bytes after the marker. If it gives nothing back, packed_ stays
    // null while raw_ still holds the data for writing.
    const HGLOBAL dib = g_storedPictureReader(raw + kPictureMarkerSize, size - kPictureMarkerSize);
    GlobalUnlock(raw_);
    if (dib != nullptr) packed_ = track(dib);
    return;
  }
  storedPicture_ = false;
  if (drawable) {
    packed_ = track(data);
    return;
  }
  // Data that is neither marked nor a complete DIB is discarded and the 1 x 1 placeholder takes
  // its place, so that later drawing and writing find a well-formed DIB.
  GlobalFree(data);
  packed_ = track(GlobalFromBytes(kPlaceholder, sizeof kPlaceholder));
}

void FormatPicture::setBitmap(GdiHandle bitmap) {
  if (bitmap_ != 0) ThingUnuse(kThingObject, bitmap_);
  bitmap_ = bitmap;
  if (bitmap_ != 0) ThingUse(kThingObject, bitmap_);
  untrack(&raw_);
  // From here on writeBlock writes a 'G' block made from the bitmap.
  deviceIndependent_ = false;
}

// Makes sure a stored picture has raw data to write: data already there is kept, otherwise the
// writer serializes the DIB and the marker is put in front. False means there is still none, and
// writeBlock then falls back to the DIB.
bool FormatPicture::makeStoredData() {
  if (!isStoredPicture()) return false;
  if (raw_ != nullptr) return true;
  if (packed_ == nullptr || g_storedPictureWriter == nullptr) return false;
  const auto* dib = static_cast<const uint8_t*>(GlobalLock(packed_));
  const HGLOBAL serialized = g_storedPictureWriter(dib, GlobalSize(packed_));
  GlobalUnlock(packed_);
  if (serialized == nullptr) return false;
  const size_t size = GlobalSize(serialized);
  // Room for the marker and the serialized bytes behind it, the same layout that setData
  // recognises when the block is read again.
  const HGLOBAL raw = GlobalAlloc(GMEM_MOVEABLE, kPictureMarkerSize + size);
  if (raw != nullptr) {
    auto* bytes = static_cast<uint8_t*>(GlobalLock(raw));
    std::memcpy(bytes, kMarker, kPictureMarkerSize);
    std::memcpy(bytes + kPictureMarkerSize, GlobalLock(serialized), size);
    GlobalUnlock(serialized);
    GlobalUnlock(raw);
    raw_ = track(raw);
  }
  // The writer's block is only a source for the copy and is freed whether or not the allocation
  // succeeded.
  GlobalFree(serialized);
  return raw_ != nullptr;
}

// Called with null it only returns the length, so a caller can find the room needed and then call
// again with a buffer of that size. A picture without a usable bitmap gives 0 and writes nothing.
size_t FormatPicture::writeBlock(uint8_t* out) const {
  if (deviceIndependent_) {
    // A stored picture without raw data keeps its bitmap rather than
    // writing an empty block.
    const HGLOBAL body = storedPicture_ && raw_ != nullptr ? raw_ : packed_;
    const size_t size = GlobalSize(body);
    if (out != nullptr) {
      out[0] = 'g';
      put32(out, 1, static_cast<uint32_t>(kBlockHeader + size));
      if (size > 0) std::memcpy(out + kBlockHeader, GlobalLock(body), size);
      GlobalUnlock(body);
    }
    return kBlockHeader + size;
  }
  BitmapInfo info;
  if (bitmap_ == 0 || GetObject(bitmap_, sizeof info, &info) == 0) return 0;
  // A 3 x 2 bitmap at 24 bits has rows of 10 bytes, so 20 bytes of bits and a block of 5 + 24 + 20
  // = 49.
  const size_t bits = static_cast<size_t>(info.widthBytes) * info.height * info.planes;
  const size_t length = kBlockHeader + kBitmapDescription + bits;
  if (out != nullptr) {
    out[0] = 'G';
    put32(out, 1, static_cast<uint32_t>(length));
    uint8_t* d = out + kBlockHeader;
    put32(d, 0, static_cast<uint32_t>(info.type));
    put32(d, 4, static_cast<uint32_t>(info.width));
    put32(d, 8, static_cast<uint32_t>(info.height));
    put32(d, 12, static_cast<uint32_t>(info.widthBytes));
    put16(d, 16, info.planes);
    put16(d, 18, info.bitsPixel);
    put32(d, 20, 0);
    // If the bits can't be fetched, zeros fill their place: the length is already written, and the
    // buffer's old contents must not end up in the block.
    if (GetBitmapBits(bitmap_, bits, d + kBitmapDescription) == 0)
      std::memset(d + kBitmapDescription, 0, bits);
  }
  return length;
}

bool FormatPicture::copyToClipboard() const {
  // A plain bitmap goes as CF_BITMAP: the clipboard takes a copy of its
  // picture.
  if (packed_ == nullptr) return bitmap_ != 0 && SetClipboardBitmap(bitmap_);
  // The clipboard gets a copy, since it takes ownership of the block it accepts and the picture
  // goes on using its own.
  HGLOBAL block = DuplicateGlobalMemory(packed_);
  if (block == nullptr) return false;
  if (SetClipboardData(kCfDib, block) == nullptr) {
    // A refused block still belongs to this code and has to be freed here.
    GlobalFree(block);
    return false;
  }
  return true;
}

}  // namespace norvane
