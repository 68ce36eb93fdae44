/*
 * Turns a picture's description into bytes and back. An ImageHeader goes out either as the fixed
 * body of S_IMAGE_HEADER or as tagged items, while an ImageDescription is written and read as
 * items closed by a 0 byte. Reading rests on ImageItemWalk, which fetches bytes through a reader
 * function and hands out an item once its extent is checked against the size; ReadImageGeometry
 * and ReadImageDescription then check lengths and values. A walk keeps its position and its
 * failure status, so it goes over its bytes once.
 */
#include "Engine/storage/shared/ImageContent.h"

#include <cstring>

#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {

void PackImageHeader(const ImageHeader& h, uint8_t* body) {
  using namespace image_header_wire;
  std::memset(body, 0, kBodyBytes);
  // With this shift kWidth at 14 lands on body[0], and the palette at 232 + 768 ends at 1000, the
  // end of the 986-byte body.
  uint8_t* at = body - kBodyStart;  // wire offsets index from here
  putLe32(at + kWidth, h.width);
  putLe32(at + kHeight, h.height);
  putLe16(at + kFlags, h.flags);
  putLe16(at + kHorizontalResolution, h.horizontalResolution);
  putLe16(at + kVerticalResolution, h.verticalResolution);
  putLe16(at + kTileCount, h.tileCount);
  putLe16(at + kTilesAcross, h.tilesAcross);
  putLe16(at + kTileWidth, h.tileWidth);
  putLe16(at + kTileHeight, h.tileHeight);
  putLe16(at + kExtra1, h.extra1);
  putLe16(at + kExtra2, h.extra2);
  std::memcpy(at + kTable, h.table, sizeof h.table);
  std::memcpy(at + kCarried, h.carried, sizeof h.carried);
  std::memcpy(at + kPaletteHead, h.paletteHead, sizeof h.paletteHead);
  std::memcpy(at + kPalette, h.palette, sizeof h.palette);
}

void SetIdentityTable(uint8_t table[image_item::kTableBytes]) {
  // Two four-bit entries per byte, the even one low: 0x10 0x32 ... 0xFE.
  for (uint32_t i = 0; i < image_item::kTableBytes; ++i) {
    // Entries 2i and 2i + 1 wrap at 16: i = 7 gives low 14 and the byte 0xFE, and i = 8 starts
    // again at 0x10.
    const uint32_t low = (2 * i) % 16;
    table[i] = static_cast<uint8_t>(low | ((low + 1) << 4));
  }
}

namespace {

// Writes the five-byte head, 48 5C 00 00 00 for an H of 92 bytes. Testing withHeads here lets
// callers append the data alike in both forms.
void appendItemHead(std::vector<uint8_t>* out, uint8_t tag, uint32_t length, bool withHeads) {
  if (!withHeads) return;
  uint8_t head[image_item::kHeadBytes];
  head[0] = tag;
  putLe32(head + 1, length);
  out->insert(out->end(), head, head + sizeof head);
}

void append(std::vector<uint8_t>* out, const uint8_t* bytes, size_t n) {
  out->insert(out->end(), bytes, bytes + n);
}

}  // namespace

void AppendHeaderItems(const ImageHeader& h, std::vector<uint8_t>* out, bool withHeads) {
  using namespace image_item;
  uint32_t values[kHeaderValues] = {};
  values[kWidth] = h.width;
  values[kHeight] = h.height;
  values[kFlags] = h.flags;
  values[kHorizontalResolution] = h.horizontalResolution;
  values[kVerticalResolution] = h.verticalResolution;
  values[kTilesAcross] = h.tilesAcross;
  // H has no tile count, so the reader multiplies across by down again: 6 tiles at 3 across are
  // sent as 3 and 2. With 0 across this is 1, and the product 0 is refused by
  // ReadImageDescription.
  values[kTilesDown] = h.tilesDown();
  values[kTileWidth] = h.tileWidth;
  values[kTileHeight] = h.tileHeight;
  values[kExtra1] = h.extra1;
  values[kExtra2] = h.extra2;
  appendItemHead(out, kHeader, kHeaderBytes, withHeads);
  for (uint32_t v : values) {
    uint8_t b[4];
    putLe32(b, v);
    append(out, b, sizeof b);
  }
  // Still part of H: 11 x 4 + 48 makes the 92 bytes its head announces.
  append(out, h.carried, sizeof h.carried);
  if (h.hasTable()) {
    appendItemHead(out, kTable, kTableBytes, withHeads);
    append(out, h.table, sizeof h.table);
  }
  if (h.isPalette()) {
    appendItemHead(out, kPalette, kPaletteItemBytes, withHeads);
    append(out, h.paletteHead, sizeof h.paletteHead);
    append(out, h.palette, sizeof h.palette);
  }
}

// Both ways of stopping are final: once ended_ or a bad status is set, later calls return false
// without reading.
bool ImageItemWalk::next(ImageItem* item) {
  if (ended_ || status_ != kStatusOk) return false;
  uint8_t tag = 0;
  if (offset_ >= size_ || !reader_(offset_, &tag, 1) || tag == image_item::kEnd) {
    ended_ = true;
    return false;
  }
  uint8_t head[image_item::kHeadBytes];
  // The test above left offset_ below size_, so this subtraction cannot wrap.
  if (size_ - offset_ < image_item::kHeadBytes || !reader_(offset_, head, sizeof head)) {
    status_ = kStatusDamagedFormat;
    return false;
  }
  const uint32_t length = getLe32(head + 1);
  const uint64_t data = offset_ + image_item::kHeadBytes;
  // Compared with what is left rather than as data + length. With size 10 and data at 5, a length
  // of 5 passes and 6 is damaged.
  if (length > size_ - data) {
    status_ = kStatusDamagedFormat;
    return false;
  }
  *item = ImageItem{tag, data, length};
  // Stays at or below size_, and moves on by at least the five head bytes, so even items of length
  // 0 cannot hold the walk in place.
  offset_ = data + length;
  return true;
}

// Searches on from the current position, so a second find sees just the items after the first hit.
// When the tag is absent, item holds the last one passed.
Status ImageItemWalk::find(uint8_t tag, ImageItem* item) {
  while (next(item)) {
    if (item->tag == tag) return kStatusOk;
  }
  return status_ != kStatusOk ? status_ : kStatusAbsent;
}

// The reader keeps the pointer and not a copy, so the bytes must outlive the walk and its copies.
ImageItemWalk WalkImageBytes(const uint8_t* bytes, size_t length) {
  return ImageItemWalk(
      [bytes, length](uint64_t offset, void* buffer, uint32_t n) {
        // The offset is tested first so that length - offset cannot wrap.
        if (offset > length || n > length - offset) return false;
        std::memcpy(buffer, bytes + offset, n);
        return true;
      },
      length);
}

// Uses the walk for its reader alone and leaves its position as it was, so it may be called in the
// middle of a walk.
Status ReadImageGeometry(const ImageItemWalk& walk, const ImageItem& item, ImageGeometry* out) {
  using namespace image_item;
  uint8_t bytes[kHeaderBytes];
  if (item.length != kHeaderBytes || !walk.reader()(item.dataOffset, bytes, sizeof bytes)) {
    return kStatusDamagedFormat;
  }
  for (uint32_t i = 0; i < kHeaderValues; ++i) out->values[i] = getLe32(bytes + 4 * i);
  std::memcpy(out->carried, bytes + 4 * kHeaderValues, kCarriedBytes);
  // In 32 bits 0x10000 x 0x10000 would wrap to 0 and pass the limit. Zero tiles are accepted here;
  // ReadImageDescription refuses them.
  const uint64_t tiles = uint64_t{out->values[kTilesAcross]} * out->values[kTilesDown];
  if (tiles > kMaxImageTiles) return kStatusDamagedFormat;
  out->tileCount = static_cast<uint32_t>(tiles);
  return kStatusOk;
}

Status ReadImageDescription(const uint8_t* bytes, size_t length, ImageDescription* out,
                            size_t* end) {
  using namespace image_item;
  ImageItemWalk walk = WalkImageBytes(bytes, length);
  ImageItem item;
  bool header = false;
  uint64_t after = 0;
  while (walk.next(&item)) {
    after = item.dataOffset + item.length;
    // Direct access is within bounds because next() has already checked the item against length.
    const uint8_t* data = bytes + item.dataOffset;
    switch (item.tag) {
      case kHeader: {
        ImageGeometry geometry;
        // When a tag comes twice, the later item replaces what the earlier one gave.
        if (ReadImageGeometry(walk, item, &geometry) != kStatusOk) return kStatusDamagedFormat;
        std::memcpy(out->values, geometry.values, sizeof out->values);
        std::memcpy(out->carried, geometry.carried, sizeof out->carried);
        out->tileCount = geometry.tileCount;
        header = true;
        break;
      }
      case kTable:
        if (item.length > kTableBytes) return kStatusDamagedFormat;
        out->tableLength = item.length;
        std::memcpy(out->table, data, item.length);
        break;
      case kPalette:
        if (item.length != kPaletteItemBytes) return kStatusDamagedFormat;
        out->hasPalette = true;
        std::memcpy(out->paletteHead, data, kPaletteHeadBytes);
        std::memcpy(out->palette, data + kPaletteHeadBytes, kPaletteBytes);
        break;
      case kTileStates:
        out->hasTileStates = true;
        out->tileStates.assign(data, data + item.length);
        break;
      default:
        break;
    }
  }
  // Cell sizes are taken as signed 32-bit numbers, so above 0 means 1 up
  // to 2^31 - 1.
  const auto cellSize = [&](int index) { return static_cast<int32_t>(out->values[index]); };
  // next() returns false for a proper end and for damage alike, so the status must be looked at
  // after the loop. The header flag comes first among the value tests, as values mean nothing
  // without an H.
  if (walk.status() != kStatusOk || !header || out->tileCount == 0 || cellSize(kTileWidth) <= 0 ||
      cellSize(kTileHeight) <= 0) {
    return kStatusDamagedFormat;
  }
  // The end byte follows the last item (or the bytes end there).
  if (end != nullptr) *end = static_cast<size_t>(after < length ? after + 1 : length);
  return kStatusOk;
}

// Optional items follow the description's own fields, not the flags in values as in
// AppendHeaderItems. Nothing is checked: tableLength must be at most kTableBytes, since that many
// bytes are copied from table.
void AppendImageDescription(const ImageDescription& d, std::vector<uint8_t>* out) {
  using namespace image_item;
  appendItemHead(out, kHeader, kHeaderBytes, true);
  for (uint32_t v : d.values) {
    uint8_t b[4];
    putLe32(b, v);
    append(out, b, sizeof b);
  }
  append(out, d.carried, sizeof d.carried);
  if (d.tableLength > 0) {
    appendItemHead(out, kTable, d.tableLength, true);
    append(out, d.table, d.tableLength);
  }
  if (d.hasPalette) {
    appendItemHead(out, kPalette, kPaletteItemBytes, true);
    append(out, d.paletteHead, sizeof d.paletteHead);
    append(out, d.palette, sizeof d.palette);
  }
  if (d.hasTileStates) {
    appendItemHead(out, kTileStates, static_cast<uint32_t>(d.tileStates.size()), true);
    append(out, d.tileStates.data(), d.tileStates.size());
  }
  out->push_back(kEnd);
}

}  // namespace norvane
