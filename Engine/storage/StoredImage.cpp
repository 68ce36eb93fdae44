/*
 * Keeps pictures as large objects in a data file: one content object made of tagged items, plus a
 * separate object for each tile longer than one byte, whose address sits in an in-memory table and
 * in the content's directory item. Creation assembles the items, reserves the directory, stores
 * the content and then fills the directory in; opening walks the items to rebuild the table. Tile
 * reads and writes go through the table, and writeDirectory carries it back to the content. Images
 * made through newImage stand on the file's openImages_ list until their destructor runs, which
 * lets OpenStoredImage share one that is already open.
 */
#include "Engine/storage/StoredImage.h"

#include <cstring>
#include <new>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/shared/Base32.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {

namespace {

// Size of the length field that starts a palette tile. The stored length does not count these two
// bytes, so they are added back when the main part is measured.
constexpr uint32_t kPaletteLengthBytes = 2;

// The walk reads through the handle pointer its lambda captured, so the handle must outlive the
// walk.
ImageItemWalk contentWalk(MemHandle* content, uint32_t size) {
  return ImageItemWalk(
      [content](uint64_t offset, void* buffer, uint32_t n) {
        // Offsets are 64-bit here but the handle takes 32 bits. Without this test an offset of
        // 2^32 + 5 would be cut to 5 and read the wrong bytes; with it the read fails and the walk
        // stops.
        return offset + n <= UINT32_MAX &&
               MemHandleReadWrite(content, static_cast<uint32_t>(offset), buffer, n, 1) ==
                   kStatusOk;
      },
      size);
}

StoredImage* newImage(DataFile* file) {
  StoredImage* image = new (std::nothrow) StoredImage(file);
  // Linked before it has any content, so every later failure has to go through
  // StoredObject::release, whose end of the object takes it off the list again.
  if (image != nullptr) LinkOpenObject(&file->openImages_, image);
  return image;
}

// The entry names a large object of its own.
bool holdsObject(const TileEntry& entry) {
  // With sector 0 the offset byte is the tile's own value and may be any number, so the sector has
  // to be tested too before the pair is used as an address.
  return entry.sector != 0 && entry.offsetByte != kOffsetNoItem;
}

void freeTileObject(DataFile* file, const TileEntry& entry) {
  if (holdsObject(entry))
    (void)MemHandleFreeAt(file, static_cast<uint8_t>(entry.offsetByte), entry.sector);
}

void appendHead(std::vector<uint8_t>* out, uint8_t tag, uint32_t length) {
  uint8_t head[image_item::kHeadBytes];
  head[0] = tag;
  putLe32(head + 1, length);
  out->insert(out->end(), head, head + sizeof head);
}

// Appends an empty directory of n + 1 entries (none for n = 0) and the end
// byte; the directory's data offset, or 0.
uint32_t appendDirectoryAndEnd(std::vector<uint8_t>* content, uint32_t n) {
  // 0 can stand for "no directory" because a real directory's data follows at least its own head.
  // For n = 6 the item gets seven entries, the first for tile -1; for n = 0 not even tile -1 gets
  // one.
  uint32_t offset = 0;
  if (n > 0) {
    const uint32_t bytes = (n + 1) * image_item::kDirectoryEntryBytes;
    appendHead(content, image_item::kDirectory, bytes);
    offset = static_cast<uint32_t>(content->size());
    content->resize(content->size() + bytes, 0);
  }
  content->push_back(image_item::kEnd);
  return offset;
}

// Gives the new image its content and an empty tile table.
Status storeContent(StoredImage* image, const std::vector<uint8_t>& content, uint32_t n,
                    uint32_t directory) {
  // The table is filled with never-written entries before anything can fail, so releasing a
  // half-made image finds no tile object to free.
  image->tileCount_ = n;
  image->tiles_.assign(n + 1, TileEntry());
  if (content.size() > UINT32_MAX) return kStatusObjectTooLarge;
  const uint32_t size = static_cast<uint32_t>(content.size());
  DiskAddress top;
  Status status = MemHandleCreate(&image->data_, image->file_, size, &top);
  if (status != kStatusOk) return status;
  status = MemHandleReadWrite(&image->data_, 0, const_cast<uint8_t*>(content.data()), size, 0);
  if (status != kStatusOk) return status;
  image->directoryOffset_ = directory;
  // The directory was reserved as zero bytes, and a zero entry would read back as a one-byte tile
  // of value 0. This write replaces the zeros with the never-written mark.
  image->writeDirectory();
  return kStatusOk;
}

StoredImage* newWritableImage(DataFile* file) {
  StoredImage* image = newImage(file);
  if (image == nullptr) return nullptr;
  // Set before any content exists, so a creation that fails later is undone by a plain release. A
  // reference added meanwhile clears it and the image stays.
  image->deleteOnDestroy_ = true;
  image->writable_ = true;
  return image;
}

}  // namespace

StoredImage::StoredImage(DataFile* file) : StoredObject(file) {}

StoredImage::~StoredImage() {
  // Unlinking comes first, so nobody can find the image by name while its tiles are being freed.
  if (file_ != nullptr) UnlinkOpenObject(&file_->openImages_, this);
  if (deleteOnDestroy_) {
    for (const TileEntry& entry : tiles_) freeTileObject(file_, entry);
  } else if (writable_) {
    // Saves tiles written with writeDirectoryNow false. A deleted image skips this, since its
    // directory goes with it.
    writeDirectory();
  }
}

Status StoredImage::open(const char* name) {
  if (static_cast<uint8_t>(name[0]) != kObjectKindImage) return kStatusAbsent;
  Status status = StoredObject::open(name);
  if (status != kStatusOk) return status;
  uint32_t size = 0;
  status = MemHandleSize(&data_, &size);
  if (status != kStatusOk) return status;
  ImageItemWalk walk = contentWalk(&data_, size);
  ImageItem item;
  status = walk.find(image_item::kHeader, &item);
  if (status != kStatusOk) return kStatusDamagedFormat;
  ImageGeometry geometry;
  status = ReadImageGeometry(walk, item, &geometry);
  if (status != kStatusOk) return status;
  tileCount_ = geometry.tileCount;
  tiles_.assign(tileCount_ + 1, TileEntry());
  // A fresh walk starts again at the first item, so the directory is found whether it stands
  // before or after the header.
  ImageItemWalk directoryWalk = contentWalk(&data_, size);
  status = directoryWalk.find(image_item::kDirectory, &item);
  // No directory is not an error: the table keeps its never-written entries and directoryOffset_
  // stays 0, which turns writeDirectory into a no-op.
  if (status == kStatusAbsent) return kStatusOk;
  if (status != kStatusOk) return status;
  const uint64_t bytes = uint64_t{tileCount_ + 1} * image_item::kDirectoryEntryBytes;
  // A longer item is accepted and its surplus ignored; a shorter one would leave some tiles
  // without an address.
  if (item.length < bytes) return kStatusDamagedFormat;
  std::vector<uint8_t> entries(bytes);
  status = MemHandleReadWrite(&data_, static_cast<uint32_t>(item.dataOffset), entries.data(),
                              static_cast<uint32_t>(bytes), 1);
  if (status != kStatusOk) return status;
  for (uint32_t k = 0; k <= tileCount_; ++k) {
    const uint8_t* e = entries.data() + k * image_item::kDirectoryEntryBytes;
    tiles_[k] = TileEntry{e[0], getLe32(e + 1)};
  }
  directoryOffset_ = static_cast<uint32_t>(item.dataOffset);
  return kStatusOk;
}

bool StoredImage::readHeader(ImageHeader* header) {
  ImageHeader scratch;
  // With a null header the walk still runs, because callers need its side effect on palette_.
  // Fields whose item is absent keep the value the caller passed in.
  ImageHeader& h = header != nullptr ? *header : scratch;
  uint32_t size = 0;
  if (MemHandleSize(&data_, &size) != kStatusOk) return false;
  ImageItemWalk walk = contentWalk(&data_, size);
  ImageItem item;
  while (walk.next(&item)) {
    if (item.tag == image_item::kHeader) {
      ImageGeometry g;
      // An unusable header item is passed over and the walk goes on, so it does not turn the
      // result false by itself. If several valid ones exist, the last one wins.
      if (ReadImageGeometry(walk, item, &g) != kStatusOk) continue;
      using namespace image_item;
      h.width = g.values[kWidth];
      h.height = g.values[kHeight];
      h.flags = static_cast<uint16_t>(g.values[kFlags]);
      h.horizontalResolution = static_cast<uint16_t>(g.values[kHorizontalResolution]);
      h.verticalResolution = static_cast<uint16_t>(g.values[kVerticalResolution]);
      h.tilesAcross = static_cast<uint16_t>(g.values[kTilesAcross]);
      h.tileCount = static_cast<uint16_t>(g.tileCount);
      h.tileWidth = static_cast<uint16_t>(g.values[kTileWidth]);
      h.tileHeight = static_cast<uint16_t>(g.values[kTileHeight]);
      h.extra1 = static_cast<uint16_t>(g.values[kExtra1]);
      h.extra2 = static_cast<uint16_t>(g.values[kExtra2]);
      std::memcpy(h.carried, g.carried, sizeof h.carried);
      palette_ = h.isPalette();
    } else if (item.tag == image_item::kTable && item.length == image_item::kTableBytes) {
      (void)walk.reader()(item.dataOffset, h.table, sizeof h.table);
    } else if (item.tag == image_item::kPalette && item.length == image_item::kPaletteItemBytes) {
      (void)walk.reader()(item.dataOffset, h.paletteHead, sizeof h.paletteHead);
      (void)walk.reader()(item.dataOffset + sizeof h.paletteHead, h.palette, sizeof h.palette);
    }
  }
  return walk.status() == kStatusOk;
}

uint32_t StoredImage::blob(std::vector<uint8_t>* buffer) {
  uint32_t size = 0;
  if (MemHandleSize(&data_, &size) != kStatusOk) return 0;
  std::vector<uint8_t> content(size);
  if (size != 0 && MemHandleReadWrite(&data_, 0, content.data(), size, 1) != kStatusOk) return 0;
  std::vector<uint8_t> out;
  ImageItemWalk walk = WalkImageBytes(content.data(), content.size());
  ImageItem item;
  while (walk.next(&item)) {
    if (item.tag == image_item::kDirectory) continue;
    // dataOffset points past the head, so stepping back by kHeadBytes copies tag, length and data
    // in one piece.
    const auto* from = content.data() + item.dataOffset - image_item::kHeadBytes;
    out.insert(out.end(), from, from + image_item::kHeadBytes + item.length);
  }
  // Checked after the loop because next() also ends on damage. A partly copied result is dropped
  // and buffer stays untouched.
  if (walk.status() != kStatusOk) return 0;
  out.push_back(image_item::kEnd);
  // Taken before the move, which leaves out without its bytes.
  const uint32_t length = static_cast<uint32_t>(out.size());
  if (buffer != nullptr) *buffer = std::move(out);
  return length;
}

bool StoredImage::readTile(int32_t tile, uint8_t* buffer, uint32_t* length, bool full) {
  *length = 0;
  // Tile -1 is valid and lands on index 0. With 6 tiles the accepted range is -1 to 5, entries 0
  // to 6.
  if (tileCount_ == 0 || tile < -1 || tile >= static_cast<int64_t>(tileCount_)) return false;
  const TileEntry& entry = tiles_[static_cast<size_t>(tile + 1)];
  if (entry.sector == 0) {
    if (tile == -1) return true;
    if (buffer != nullptr) buffer[0] = static_cast<uint8_t>(entry.offsetByte);
    *length = 1;
    return true;
  }
  if (entry.offsetByte == kOffsetNoItem) return false;  // never written
  MemHandle object;
  uint32_t size = 0;
  if (MemHandleOpen(&object, file_, static_cast<uint8_t>(entry.offsetByte), entry.sector) !=
          kStatusOk ||
      MemHandleSize(&object, &size) != kStatusOk) {
    return false;
  }
  // With a stored length of 300 in a 1000-byte tile, 302 bytes are handed out. A length of 2000
  // would give 2002, past the end, so the whole 1000 bytes are returned instead. The test needs
  // palette_, which is why the opening functions call readHeader.
  if (palette_ && !full && size > kPaletteLengthBytes) {
    uint8_t main[kPaletteLengthBytes];
    if (MemHandleReadWrite(&object, 0, main, sizeof main, 1) != kStatusOk) return false;
    const uint32_t mainLength = getLe16(main) + kPaletteLengthBytes;
    if (mainLength < size) size = mainLength;
  }
  // Without a buffer the size alone is answered. Callers ask that way first and then repeat the
  // call with the same full value and a buffer of that size.
  if (size != 0 && buffer != nullptr &&
      MemHandleReadWrite(&object, 0, buffer, size, 1) != kStatusOk) {
    return false;
  }
  *length = size;
  return size != 0;
}

Status StoredImage::writeTile(int32_t tile, const uint8_t* bytes, uint32_t length,
                              bool writeDirectoryNow) {
  if (tileCount_ == 0 || tile < -1 || tile >= static_cast<int64_t>(tileCount_)) return kStatusOk;
  // Only a new image takes tiles: a stored one is shared by every record
  // that names it, and a tile object it never records would be lost space.
  if (!writable_) return kStatusReadOnly;
  TileEntry& entry = tiles_[static_cast<size_t>(tile + 1)];
  // Stays {0, 0} for length 0, which is how an empty tile -1 is recorded.
  TileEntry replacement{0, 0};
  if (length == 1) {
    replacement.offsetByte = bytes[0];
  } else if (length > 1) {
    MemHandle object;
    DiskAddress top;
    Status status = MemHandleCreate(&object, file_, length, &top);
    if (status != kStatusOk) return status;
    status = MemHandleReadWrite(&object, 0, const_cast<uint8_t*>(bytes), length, 0);
    if (status != kStatusOk) {
      (void)MemHandleFree(&object);
      return status;
    }
    replacement = TileEntry{top.offsetByte, top.sector};
  }
  // The old object is freed after the new one is completely stored, so a failed write leaves the
  // previous tile readable.
  freeTileObject(file_, entry);
  entry = replacement;
  // Otherwise the change lives in tiles_ until a later writeDirectory, such as the destructor's.
  if (writeDirectoryNow) writeDirectory();
  return kStatusOk;
}

void StoredImage::writeDirectory() {
  // These tests let the destructor and the creation functions call this in any state: opened
  // images, images whose content was never created and images without a directory fall out here.
  if (!writable_ || !data_.valid || tiles_.empty() || directoryOffset_ == 0) return;
  std::vector<uint8_t> entries(tiles_.size() * image_item::kDirectoryEntryBytes);
  for (size_t k = 0; k < tiles_.size(); ++k) {
    uint8_t* e = entries.data() + k * image_item::kDirectoryEntryBytes;
    e[0] = static_cast<uint8_t>(tiles_[k].offsetByte);
    putLe32(e + 1, tiles_[k].sector);
  }
  (void)MemHandleReadWrite(&data_, directoryOffset_, entries.data(),
                           static_cast<uint32_t>(entries.size()), 0);
}

StoredImage* FindOpenImage(DataFile* file, const char* name) {
  return file != nullptr ? FindInOpenList(file->openImages_, name) : nullptr;
}

Status OpenStoredImage(StoredImage** out, DataFile* file, const char* name) {
  *out = nullptr;
  // Sharing the open object means all holders see one tile table, including tiles not yet saved to
  // the directory.
  if (StoredImage* open = FindOpenImage(file, name)) {
    open->addRef();
    *out = open;
    return kStatusOk;
  }
  StoredImage* image = newImage(file);
  if (image == nullptr) return kStatusOutOfMemory;
  Status status = image->open(name);
  if (status != kStatusOk) {
    StoredObject::release(image);
    return status;
  }
  (void)image->readHeader(nullptr);
  *out = image;
  return kStatusOk;
}

StoredImage* OpenImageByName(DataFile* file, const char* name) {
  // Does not look in the open list, so this object can exist beside another one for the same name,
  // each with its own table.
  StoredImage* image = newImage(file);
  if (image == nullptr) return nullptr;
  if (image->open(name) != kStatusOk) {
    StoredObject::release(image);
    return nullptr;
  }
  (void)image->readHeader(nullptr);
  return image;
}

Status CreateImageFromBlob(StoredImage** out, DataFile* file, const char* name, const uint8_t* blob,
                           uint32_t length) {
  *out = nullptr;
  ImageItemWalk walk = WalkImageBytes(blob, length);
  std::vector<uint8_t> content;
  uint32_t n = 0;
  bool sawHeader = false;
  ImageItem item;
  while (walk.next(&item)) {
    // The addresses in a directory from elsewhere mean nothing in this file, so it is dropped and
    // a new one is appended below.
    if (item.tag == image_item::kDirectory) continue;
    // The first header alone decides the tile count; later ones are copied like any other item. A
    // blob without a header gives n = 0 and no directory.
    if (item.tag == image_item::kHeader && !sawHeader) {
      ImageGeometry geometry;
      Status status = ReadImageGeometry(walk, item, &geometry);
      if (status != kStatusOk) return status;
      n = geometry.tileCount;
      sawHeader = true;
    }
    const uint8_t* from = blob + item.dataOffset - image_item::kHeadBytes;
    content.insert(content.end(), from, from + image_item::kHeadBytes + item.length);
  }
  if (walk.status() != kStatusOk) return walk.status();
  const uint32_t directory = appendDirectoryAndEnd(&content, n);

  // The image is made after the whole blob has been walked, so a damaged blob is refused before
  // anything is stored in the file.
  StoredImage* image = newWritableImage(file);
  if (image == nullptr) return kStatusOutOfMemory;
  Status status = storeContent(image, content, n, directory);
  if (status == kStatusOk && name != nullptr) {
    uint8_t identifier[kObjectIdentifierBytes];
    // Skips the kind character in front of the Base32 digits. An empty name is passed as it is, so
    // the pointer never moves past its terminator.
    Base32ToDigest(identifier, name[0] != 0 ? name + 1 : name);
    status = InsertStoredObjectKey(image, kObjectKindImage, identifier, false);
  }
  if (status != kStatusOk) {
    StoredObject::release(image);
    return status;
  }
  (void)image->readHeader(nullptr);
  *out = image;
  return kStatusOk;
}

Status CreateImageFromHeader(StoredImage** out, DataFile* file, const ImageHeader& header) {
  *out = nullptr;
  std::vector<uint8_t> content;
  AppendHeaderItems(header, &content);
  const uint32_t directory = appendDirectoryAndEnd(&content, header.tileCount);
  StoredImage* image = newWritableImage(file);
  if (image == nullptr) return kStatusOutOfMemory;
  Status status = storeContent(image, content, header.tileCount, directory);
  if (status != kStatusOk) {
    StoredObject::release(image);
    return status;
  }
  // The header is at hand, so the palette flag comes from it directly and no walk through the
  // stored items is needed.
  image->palette_ = header.isPalette();
  *out = image;
  return kStatusOk;
}

Status CopyImageContent(StoredImage** out, DataFile* target, StoredImage* source) {
  *out = nullptr;
  uint32_t size = 0;
  Status status = MemHandleSize(&source->data_, &size);
  if (status != kStatusOk) return status;
  StoredImage* image = newWritableImage(target);
  if (image == nullptr) return kStatusOutOfMemory;
  DiskAddress top;
  status = MemHandleCreate(&image->data_, target, size, &top);
  if (status == kStatusOk) status = MemHandleCopy(&image->data_, 0, &source->data_, 0, size);
  if (status != kStatusOk) {
    // tiles_ is still empty here. Had it been copied from the source already, this release would
    // free the source's addresses in the target file.
    StoredObject::release(image);
    return status;
  }
  image->tileCount_ = source->tileCount_;
  image->palette_ = source->palette_;
  // Content is copied byte for byte, so the directory lies at the same offset in both images.
  image->directoryOffset_ = source->directoryOffset_;
  // Taken from memory and not from the source's directory, so tiles the source has not saved yet
  // are copied too.
  image->tiles_ = source->tiles_;
  for (TileEntry& entry : image->tiles_) {
    if (entry.offsetByte == kOffsetNoItem || entry.sector == 0) continue;
    MemHandle from;
    MemHandle copy;
    if (MemHandleOpen(&from, source->file_, static_cast<uint8_t>(entry.offsetByte), entry.sector) ==
            kStatusOk &&
        MemHandleDuplicate(&copy, &from, target) == kStatusOk) {
      entry = TileEntry{copy.top.offsetByte, copy.top.sector};
    } else {
      // Keeping the old entry would leave an address of the source file in the target's table.
      entry = TileEntry();
    }
  }
  // Until this write the copied content still names the source's tile objects.
  image->writeDirectory();
  *out = image;
  return kStatusOk;
}

bool HashImageHeader(EVP_MD_CTX* sha1, const ImageHeader& header) {
  // Adds bytes to a digest the caller has started and does not finish it, so the tile bytes can
  // follow in the same computation.
  std::vector<uint8_t> bytes;
  AppendHeaderItems(header, &bytes, false);
  return EVP_DigestUpdate(sha1, bytes.data(), bytes.size()) == 1;
}

}  // namespace norvane
