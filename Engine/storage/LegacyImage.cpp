/*
 * Reads a picture record from the image file by walking its chain of chunks into a header and a
 * table of tile positions, then copies out single tiles on request. Opening comes first and fixes
 * where the record starts and ends; the header walk fills the tile table, and only then can tiles
 * be read. A link chunk may replace the end, which then bounds the chunks and tiles after it.
 * Positions and lengths come from the file, so they are computed in 64 bits and checked before
 * they are stored as tile lengths.
 */
#include "Engine/storage/LegacyImage.h"

#include <algorithm>
#include <cstring>

#include "Engine/storage/LegacyImageFile.h"
#include "Engine/storage/StoredObjects.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/ImageFile.h"

namespace norvane {

namespace {

constexpr uint32_t kRecordHeadBytes = 10;
constexpr uint32_t kChunkHeadBytes = 4;
// A position entry with its upper 16 bits all set is no position but the tile itself: 0xFFFF0041
// is a tile of the one byte 0x41.
constexpr uint32_t kInlineTileMark = 0xFFFF0000;
constexpr uint64_t kEndIsFileLength = 0xFFFFFFFF;
constexpr int64_t kLongestTile = 0x7FFFFFFF;
constexpr uint16_t kDefaultResolution = 300;
constexpr uint16_t kDefaultShortResolution = 250;

// Reads little-endian values one after another from a position of the
// image file; a read that fails marks the reader failed.
class FileCursor {
 public:
  FileCursor(ImageFile* file, uint64_t position) : file_(file), position_(position) {}
  void read(void* buffer, uint32_t n) {
    // After the first failure nothing more is read and later values come out as 0, so callers can
    // read a run of fields and test ok() once before relying on them.
    if (ok_ && !ReadImageFileExactly(file_, position_, buffer, n)) ok_ = false;
    position_ += n;
  }
  uint16_t u16() {
    uint8_t b[2] = {};
    read(b, sizeof b);
    return getLe16(b);
  }
  uint32_t u32() {
    uint8_t b[4] = {};
    read(b, sizeof b);
    return getLe32(b);
  }
  // Does not touch the file; a skip past its end shows only at the next read.
  void skip(uint64_t n) { position_ += n; }
  uint64_t position() const { return position_; }
  bool ok() const { return ok_; }

 private:
  ImageFile* file_;
  uint64_t position_;
  bool ok_ = true;
};

// Fills in only what no common chunk has set. The flags must be read before this, because they
// choose between 300 and 250 for the vertical value.
void applyDefaultResolutions(ImageHeader* h) {
  if (h->horizontalResolution == 0) h->horizontalResolution = kDefaultResolution;
  if (h->verticalResolution == 0) {
    h->verticalResolution =
        (h->flags & kImageTallResolution) ? kDefaultResolution : kDefaultShortResolution;
  }
}

// Without a stored table no bytes are consumed, so the cursor already stands at the field that
// follows.
void readTableOrIdentity(FileCursor* in, ImageHeader* h) {
  if (h->hasTable())
    in->read(h->table, sizeof h->table);
  else
    SetIdentityTable(h->table);
}

// Takes a signed value so that positions in the wrong order, whose difference is negative, are
// caught too.
bool lengthInRange(int64_t length) { return length >= 0 && length <= kLongestTile; }

}  // namespace

LegacyImage::~LegacyImage() { ReleaseImageFile(imageFile_); }

Status OpenLegacyImage(LegacyImage* reader, DataFile* file, const char* address) {
  // Drops the use held from an earlier opening, so one reader can be opened again for another
  // picture.
  ReleaseImageFile(reader->imageFile_);
  reader->imageFile_ = nullptr;
  reader->tiles_.clear();
  reader->tileCount_ = 0;
  reader->commonPosition_ = 0;
  reader->commonLength_ = 0;
  Status status = AcquireLegacyImageFile(file, &reader->imageFile_);
  if (status != kStatusOk) return status;
  const uint64_t p = ParseLegacyAddress(address);
  // From here on a failure leaves the image file held by the reader; the destructor or the next
  // opening releases it.
  if (p == 0) return kStatusAbsent;
  if (LegacyImageOs(reader->imageFile_, true) == nullptr) return kStatusFileNotFound;
  uint8_t head[kRecordHeadBytes];
  if (!ReadImageFileExactly(reader->imageFile_, p, head, sizeof head) ||
      std::memcmp(head, kLegacyImageMark, sizeof kLegacyImageMark) != 0) {
    EngineLogPrintf(kLegacyImageLogMask, 0, "**ERROR**: Bad image address");
    return kStatusAbsent;
  }
  const uint32_t length = getLe32(head + 6);
  if (length == 0) return kStatusDamagedFormat;
  reader->address_ = p;
  // With P = 6 and L = 100 the image ends at 116; the sum is formed in 64 bits.
  reader->end_ = p + kRecordHeadBytes + length;
  return kStatusOk;
}

bool LegacyImage::readHeader(ImageHeader* header) {
  if (LegacyImageOs(imageFile_, false) == nullptr) return false;
  // Zero means not given, so values from an earlier walk must not survive; the tile header
  // functions replace zeros by defaults.
  header->horizontalResolution = 0;
  header->verticalResolution = 0;
  header->extra1 = 0;
  header->extra2 = 0;
  commonPosition_ = 0;
  commonLength_ = 0;
  uint64_t h = address_ + kRecordHeadBytes;
  for (uint32_t chunks = 0; chunks < kMaxLegacyChunks; ++chunks) {
    // The first test keeps the unsigned subtraction from wrapping when h is already past the end.
    if (h >= end_ || end_ - h < kChunkHeadBytes) return false;
    FileCursor in(imageFile_, h);
    const uint16_t first = in.u16();
    const uint16_t type = in.u16();
    if (!in.ok() || first != 0) return false;
    uint64_t next = 0;
    switch (type) {
      case legacy_chunk::kSingleTile:
        return readSingleTile(h, end_, header);
      case legacy_chunk::kTiled:
        return readTiled(h, end_, header);
      case legacy_chunk::kLink: {
        const uint16_t n = in.u16();
        const uint32_t step = in.u32();
        if (n > 1) {
          const uint32_t end = in.u32();
          // Counted from the link's own head: a link at 1000 with next 40 and end 5000 continues
          // at 1040 and ends the image at 6000. The step is then tested against the new end.
          if (in.ok()) end_ = h + end;
        }
        if (!in.ok() || step == 0) return false;
        next = h + step;
        break;
      }
      case legacy_chunk::kCommon:
        // A common chunk counts only when it stands before the tile header, since the tile header
        // ends the walk.
        if (!readCommon(h, &next, header)) return false;
        break;
      default:
        return false;
    }
    // Every step moves forward and stays inside the image.
    if (next <= h || next >= end_) return false;
    h = next;
  }
  return false;
}

bool LegacyImage::readCommon(uint64_t head, uint64_t* next, ImageHeader* header) {
  FileCursor in(imageFile_, head + kChunkHeadBytes);
  (void)in.u16();
  header->horizontalResolution = in.u16();
  header->verticalResolution = in.u16();
  header->extra1 = in.u16();
  header->extra2 = in.u16();
  // The count is read first, so the skip starts behind its two bytes.
  in.skip(in.u16());
  const uint16_t c2 = in.u16();
  // Only the place of these bytes is kept; readTile fetches them later as tile -1.
  commonPosition_ = in.position();
  commonLength_ = c2;
  *next = in.position() + c2;
  return in.ok();
}

bool LegacyImage::readTiled(uint64_t head, uint64_t end, ImageHeader* header) {
  FileCursor in(imageFile_, head + kChunkHeadBytes);
  header->width = in.u16();
  header->height = in.u16();
  const uint16_t across = in.u16();
  const uint16_t down = in.u16();
  header->tileWidth = in.u16();
  header->tileHeight = in.u16();
  header->flags = in.u16();
  if (!in.ok()) return false;
  // Multiplied in 32 bits, where the largest product still fits. A grid of 300 by 300 gives 90000
  // and is refused below; cut to 16 bits it would pass as 24464.
  const uint32_t n = uint32_t{across} * down;
  if (n > kMaxImageTiles) return false;
  header->tilesAcross = across;
  header->tileCount = static_cast<uint16_t>(n);
  tileCount_ = n;
  tiles_.assign(n, LegacyTile());
  applyDefaultResolutions(header);
  in.read(header->carried, sizeof header->carried);
  readTableOrIdentity(&in, header);
  std::vector<uint32_t> positions(n);
  for (uint32_t& p : positions) p = in.u32();
  if (!in.ok()) return false;
  bool inRange = true;
  // When fewer than kPaletteItemBytes remain before the image end, the palette is left unread and
  // the tiles get no second parts.
  if (header->isPalette() && in.position() + image_item::kPaletteItemBytes <= end) {
    in.read(header->paletteHead, sizeof header->paletteHead);
    in.read(header->palette, sizeof header->palette);
    std::vector<uint32_t> second(n);
    for (uint32_t& p : second) p = in.u32();
    const uint32_t secondEnd = in.u32();
    if (!in.ok()) return false;
    for (uint32_t i = n; i-- > 0;) {
      // Each second part runs to the start of the next, the last one to secondEnd: starts 100 and
      // 160 with end 200 give 60 and 40 bytes.
      const int64_t length = int64_t{i + 1 < n ? second[i + 1] : secondEnd} - second[i];
      inRange = inRange && lengthInRange(length);
      // A length out of range is stored as 0, which readTile takes as no second part, and the walk
      // as a whole still answers false.
      tiles_[i].secondLength = lengthInRange(length) ? static_cast<uint32_t>(length) : 0;
      tiles_[i].secondPosition = head + second[i];
    }
  }
  // A tile runs up to the next stored tile, the last one to the image end;
  // no tile holds bytes past the end of the file.
  const uint64_t fileLength = ImageFileLength(imageFile_);
  // In a file longer than 0xFFFFFFFF bytes the minimum would cut the tiles off at that mark, so
  // this end value takes the file length instead.
  uint64_t e = end == kEndIsFileLength ? fileLength : std::min(end, fileLength);
  // Goes backwards because e holds the start of the stored tile that follows. With head 1000, end
  // 2000 and entries 100, inline, 400, the last tile gets 600 bytes and the first 300; the inline
  // tile leaves e alone.
  for (uint32_t i = n; i-- > 0;) {
    LegacyTile& tile = tiles_[i];
    if ((positions[i] & kInlineTileMark) == kInlineTileMark) {
      tile.position = positions[i];
      tile.length = 0;
      continue;
    }
    tile.position = head + positions[i];
    const int64_t length = static_cast<int64_t>(e) - static_cast<int64_t>(tile.position);
    inRange = inRange && lengthInRange(length);
    tile.length = lengthInRange(length) ? static_cast<uint32_t>(length) : 0;
    e = tile.position;
  }
  return inRange;
}

bool LegacyImage::readSingleTile(uint64_t head, uint64_t end, ImageHeader* header) {
  FileCursor in(imageFile_, head + kChunkHeadBytes);
  header->width = in.u16();
  header->height = in.u16();
  header->flags = in.u16();
  // The single tile covers the whole picture, so its size is the picture's size.
  header->tileWidth = static_cast<uint16_t>(header->width);
  header->tileHeight = static_cast<uint16_t>(header->height);
  header->tilesAcross = 1;
  header->tileCount = 1;
  tileCount_ = 1;
  tiles_.assign(1, LegacyTile());
  applyDefaultResolutions(header);
  in.read(header->carried, sizeof header->carried);
  readTableOrIdentity(&in, header);
  LegacyTile& tile = tiles_[0];
  // Taken before the count is read: the tile's data includes its own two count bytes.
  tile.position = in.position();
  const uint16_t count = in.u16();
  if (!in.ok()) return false;
  const uint64_t e = std::min(end, ImageFileLength(imageFile_));
  int64_t length = static_cast<int64_t>(e) - static_cast<int64_t>(tile.position);
  if (header->isPalette()) {
    // In a palette picture the count limits the first part, since the palette and the second part
    // follow it. A count of 500 at position 2000 makes 502 bytes, with the palette head at 2502.
    length = int64_t{2} + count;
    in.skip(count);
    in.read(header->paletteHead, sizeof header->paletteHead);
    in.read(header->palette, sizeof header->palette);
    tile.secondPosition = in.position();
    const int64_t second = static_cast<int64_t>(e) - static_cast<int64_t>(tile.secondPosition);
    if (!in.ok() || !lengthInRange(second)) return false;
    tile.secondLength = static_cast<uint32_t>(second);
  }
  if (!lengthInRange(length)) return false;
  tile.length = static_cast<uint32_t>(length);
  return true;
}

// Walks the chunks anew on each call, which also refills the tile table; a null buffer asks for
// the length only.
uint32_t LegacyImage::blob(std::vector<uint8_t>* buffer) {
  ImageHeader header;
  if (!readHeader(&header)) return 0;
  std::vector<uint8_t> out;
  AppendHeaderItems(header, &out);
  out.push_back(image_item::kEnd);
  // Taken before the vector is moved into the caller's buffer.
  const uint32_t length = static_cast<uint32_t>(out.size());
  if (buffer != nullptr) *buffer = std::move(out);
  return length;
}

bool LegacyImage::readTile(int32_t t, uint8_t* buffer, uint32_t* length, bool withSecond) {
  *length = 0;
  // The count is widened to a signed type because an unsigned comparison would turn tile -1 into
  // 4294967295. Without a walked tile header even tile -1 is refused.
  if (tileCount_ == 0 || t < -1 || t >= static_cast<int64_t>(tileCount_)) return false;
  LegacyTile tile;
  if (t == -1) {
    tile.position = commonPosition_;
    tile.length = commonLength_;
  } else {
    tile = tiles_[static_cast<size_t>(t)];
    if (tile.length == 0) {
      if (buffer != nullptr) buffer[0] = static_cast<uint8_t>(tile.position);
      *length = 1;
      return true;
    }
  }
  const bool second = withSecond && tile.secondLength != 0;
  // Two parts of at most 0x7FFFFFFF bytes each add up to 0xFFFFFFFE, which still fits the 32-bit
  // length.
  const uint64_t total = uint64_t{tile.length} + (second ? tile.secondLength : 0);
  if (total > UINT32_MAX) return false;
  *length = static_cast<uint32_t>(total);
  if (buffer == nullptr || total == 0) return true;
  if (LegacyImageOs(imageFile_, false) == nullptr) return false;
  // Short reads are not reported; what they did not give reads as 0.
  std::memset(buffer, 0, *length);
  (void)ReadImageFileAt(imageFile_, tile.position, buffer, tile.length);
  // The second part follows directly behind the first, with no gap or length between them.
  if (second)
    (void)ReadImageFileAt(imageFile_, tile.secondPosition, buffer + tile.length, tile.secondLength);
  return true;
}

}  // namespace norvane
