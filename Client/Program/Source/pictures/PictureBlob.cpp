// The header blob and the serialized picture of RIMAGE: the tagged
// description (Engine/storage/shared/ImageContent.h), then for the
// serialized form the preview and each tile as {32-bit n, n bytes}; and the
// content digest, 'H' and the SHA-1 of everything but tags, lengths and
// the "S" bytes.

#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "Client/Program/Source/pictures/RImage.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {
namespace {

using namespace image_item;

constexpr std::size_t kEntryHeadBytes = 4;

// A tile or preview as written: its coded bytes, or one index byte.
struct WrittenEntry {
  // Null bytes mean a one-colour entry, written as the single byte in colour; locked is the block
  // to unlock once the entry has been used.
  const std::uint8_t* bytes = nullptr;
  std::uint32_t size = 0;
  std::uint8_t colour = 0;
  HGLOBAL locked = nullptr;
};

// Runs SHA-1 over the pieces in the order they are added. Without a context, add does nothing and
// finish leaves zeros after the lead byte.
class Digest {
 public:
  Digest() : context_(EVP_MD_CTX_new()) {
    if (context_ != nullptr) EVP_DigestInit_ex(context_, EVP_sha1(), nullptr);
  }
  ~Digest() { EVP_MD_CTX_free(context_); }
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;
  void add(const void* bytes, std::size_t n) {
    if (context_ != nullptr && n > 0) EVP_DigestUpdate(context_, bytes, n);
  }
  void finish(std::uint8_t out[RIMAGE::kDigestBytes]) {
    out[0] = kHeader;
    unsigned int length = 0;
    std::uint8_t sha[EVP_MAX_MD_SIZE] = {};
    if (context_ != nullptr) EVP_DigestFinal_ex(context_, sha, &length);
    std::memcpy(out + 1, sha, RIMAGE::kDigestBytes - 1);
  }

 private:
  EVP_MD_CTX* context_;
};

void PutPalette(std::uint8_t* out, const PaletteColour* colours, int count) {
  for (int i = 0; i < count; ++i) {
    out[3 * i] = colours[i].red;
    out[3 * i + 1] = colours[i].green;
    out[3 * i + 2] = colours[i].blue;
  }
}

void TakePalette(PaletteColour* colours, const std::uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    colours[i] = PaletteColour{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
  }
}

}  // namespace

// Takes over a parsed description. The grid is set first because it is the step that can refuse,
// and a refusal returns before the assignments below are made.
bool RIMAGE::applyDescription(const ImageDescription& d) {
  const std::uint32_t* v = d.values;
  if (!setTileGrid(static_cast<int>(v[kTilesAcross]), static_cast<int>(v[kTilesDown]))) {
    return false;
  }
  width_ = static_cast<int>(v[kWidth]);
  height_ = static_cast<int>(v[kHeight]);
  formatFlags_ = static_cast<std::uint16_t>(v[kFlags]);
  resolutionX_ = ResolutionOrScreen(v[kHorizontalResolution], false);
  resolutionY_ = ResolutionOrScreen(v[kVerticalResolution], true);
  grid_.width = width_;
  grid_.height = height_;
  grid_.cellWidth = static_cast<int>(v[kTileWidth]);
  grid_.cellHeight = static_cast<int>(v[kTileHeight]);
  grid_.previewWidth = static_cast<int>(v[kExtra1]);
  grid_.previewHeight = static_cast<int>(v[kExtra2]);
  TakePalette(palette_, d.carried, kGroupColours);
  // The carried colours go to both palettes: a full palette overwrites palette_ below, and
  // palette16_ then still has them for writeHeaderBlob to write back.
  TakePalette(palette16_, d.carried, kGroupColours);
  paletteCount_ = kGroupColours;
  // Without a table of its own, a code stands for itself.
  SetIdentityTable(contextTable_);
  // A table shorter than the full one replaces only the leading codes; a length of 0 leaves the
  // identity table whole.
  std::memcpy(contextTable_, d.table, d.tableLength);
  if (d.hasPalette) {
    std::memcpy(groupSizes_, d.paletteHead, sizeof groupSizes_);
    TakePalette(palette_, d.palette, kPaletteEntries);
    paletteCount_ = kPaletteEntries;
  }
  return true;
}

// Counts the bytes writeHeaderBlob will produce for the same withTiles. That method copies into
// the buffer without a length, so a change to what either one includes must be made in both.
std::size_t RIMAGE::headerBlobSize(bool withTiles) const {
  std::size_t size = kHeadBytes + kHeaderBytes;
  if ((formatFlags_ & kImageTableMask) == kImageTablePresent) size += kHeadBytes + kTableBytes;
  if ((formatFlags_ & kPictureLayerMask) == kPictureLayers256) {
    size += kHeadBytes + kPaletteItemBytes;
  }
  if (grid_.tileCount > 1 && !DegradeSwitch()) size += kHeadBytes + grid_.tileCount;
  // One byte closes the description; it is the last of the blob when the tiles are left out.
  size += 1;
  if (withTiles) {
    const bool previewData = previewSize_ > 0 && previewData_ != nullptr;
    size += kEntryHeadBytes + (previewData ? previewSize_ : 1);
    for (int i = 0; i < grid_.tileCount; ++i) {
      const PictureTile& t = tiles_[i];
      // The same tests as in writeHeaderBlob: a tile that is absent, or has no data block, takes
      // the 4-byte count and one index byte, 5 in all.
      const bool coded = tileState(i) == kTilePresent && t.size > 0 && t.data != nullptr;
      size += kEntryHeadBytes + (coded ? t.size : 1);
    }
  }
  return size;
}

// Collects the members into an ImageDescription, locks the preview and tile data, writes the
// description and then feeds the digest, adding the entries to the buffer on the same pass if
// withTiles is set. The buffer must hold headerBlobSize(withTiles) bytes, taken with the picture
// in the same state.
void RIMAGE::writeHeaderBlob(std::uint8_t digest[kDigestBytes], std::uint8_t* buffer,
                             bool withTiles) {
  ImageDescription d;
  const int values[kHeaderValues] = {width_,
                                     height_,
                                     formatFlags_,
                                     resolutionX_,
                                     resolutionY_,
                                     grid_.across,
                                     grid_.down,
                                     grid_.cellWidth,
                                     grid_.cellHeight,
                                     grid_.previewWidth,
                                     grid_.previewHeight};
  for (std::uint32_t i = 0; i < kHeaderValues; ++i)
    d.values[i] = static_cast<std::uint32_t>(values[i]);
  // With a full palette loaded, palette_ no longer starts with the carried colours, so they come
  // from palette16_.
  PutPalette(d.carried, paletteCount_ > kGroupColours ? palette16_ : palette_, kGroupColours);
  if ((formatFlags_ & kImageTableMask) == kImageTablePresent) {
    d.tableLength = kTableBytes;
    std::memcpy(d.table, contextTable_, kTableBytes);
  }
  if ((formatFlags_ & kPictureLayerMask) == kPictureLayers256) {
    d.hasPalette = true;
    std::memcpy(d.paletteHead, groupSizes_, sizeof groupSizes_);
    PutPalette(d.palette, palette_, kPaletteEntries);
  }
  // Tiles: present ones as their bytes or index, the others asked for and
  // written as absent.
  std::vector<WrittenEntry> entries(static_cast<std::size_t>(grid_.tileCount) + 1);
  if (previewSize_ > 0 && previewData_ != nullptr) {
    entries[0] = WrittenEntry{static_cast<const std::uint8_t*>(GlobalLock(previewData_)),
                              previewSize_, 0, previewData_};
  }
  const bool withStates = grid_.tileCount > 1 && !DegradeSwitch();
  if (withStates) d.hasTileStates = true, d.tileStates.assign(grid_.tileCount, kTileNotPresent);
  for (int i = 0; i < grid_.tileCount; ++i) {
    const PictureTile& t = tiles_[i];
    WrittenEntry& entry = entries[static_cast<std::size_t>(i) + 1];
    if (tileState(i) != kTilePresent) {
      // The tile keeps its default entry and its kTileNotPresent mark, so this blob and digest
      // describe it as absent even though it has now been asked for.
      requestTile(i);
      continue;
    }
    if (t.size > 0 && t.data != nullptr) {
      entry = WrittenEntry{static_cast<const std::uint8_t*>(GlobalLock(t.data)), t.size, 0, t.data};
      if (withStates) d.tileStates[i] = kTileHasData;
    } else {
      entry.colour = t.size > 0 ? 0 : t.colour;
      // An index below kTileNotPresent is its own state mark. Higher ones would be taken for a
      // mark, so they are marked as data and the index is found in the entry: 254 gives the mark
      // 255 and an entry of one byte, 254.
      if (withStates)
        d.tileStates[i] = entry.colour < kTileNotPresent ? entry.colour : kTileHasData;
    }
  }
  std::vector<std::uint8_t> blob;
  AppendImageDescription(d, &blob);
  std::memcpy(buffer, blob.data(), blob.size());
  std::uint8_t* at = buffer + blob.size();

  Digest sha;
  // The values are hashed in little-endian form, so the digest does not depend on the machine's
  // byte order.
  for (std::uint32_t v : d.values) {
    std::uint8_t b[4];
    putLe32(b, v);
    sha.add(b, sizeof b);
  }
  sha.add(d.carried, sizeof d.carried);
  if (d.tableLength > 0) sha.add(d.table, kTableBytes);
  if (d.hasPalette) sha.add(d.paletteHead, kPaletteHeadBytes), sha.add(d.palette, kPaletteBytes);
  for (WrittenEntry& entry : entries) {
    const std::uint8_t* bytes = entry.bytes != nullptr ? entry.bytes : &entry.colour;
    const std::uint32_t n = entry.bytes != nullptr ? entry.size : 1;
    // Hashed whether or not the tiles are written, so both forms of a picture give the same
    // digest. The count n stays out of it.
    sha.add(bytes, n);
    if (withTiles) {
      putLe32(at, n);
      std::memcpy(at + kEntryHeadBytes, bytes, n);
      at += kEntryHeadBytes + n;
    }
    // Unlocked only here, after both the hash and the copy have read the bytes.
    if (entry.locked != nullptr) GlobalUnlock(entry.locked);
  }
  sha.finish(digest);
}

// Only a bad description is an error. Entries are read until one is incomplete, and the picture
// keeps those before it, still with kStatusOk.
Status RIMAGE::readSerialized(const std::uint8_t* bytes, std::size_t length) {
  ImageDescription d;
  std::size_t at = 0;
  if (ReadImageDescription(bytes, length, &d, &at) != kStatusOk || !applyDescription(d)) {
    return kStatusDamagedFormat;
  }
  kind_ = kImageSerialized;
  previewSize_ = 1;
  imageClass_ = isPhotographic() ? 3 : 0;
  // The first entry belongs to the preview, and the tiles follow in index order.
  for (int index = kPreviewTile; index < grid_.tileCount; ++index) {
    if (length - at < kEntryHeadBytes) break;
    const std::uint32_t n = getLe32(bytes + at);
    at += kEntryHeadBytes;
    // The count is compared with the bytes left, not added to the position, so a huge count cannot
    // wrap around. A count of 4 with 2 bytes left ends the reading here.
    if (n > length - at) break;
    // Counts of 0 and 1 carry no image data: one byte is the colour index, and none means index 0.
    if (n <= 1) {
      setTileData(index, nullptr, 0, n == 1 ? bytes[at] : 0);
    } else {
      const HGLOBAL data = GlobalFromBytes(bytes + at, n);
      setTileData(index, data, data != nullptr ? n : 3);
    }
    at += n;
  }
  return kStatusOk;
}

}  // namespace norvane
