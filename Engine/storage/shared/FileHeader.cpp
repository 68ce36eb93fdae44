/*
 * Moves the file header between sector 1 in the block cache and the copy in file.header_, and sets
 * both up for a new file. ReadFileHeader fills the copy once, LoadLayout adds the values of its
 * layout, and WriteFileHeader stores a dirty copy back. The key check fields are not in the copy:
 * ReadCipherHeader and SetCipherHeaderFields work on the sector's bytes. CopyCipherSettings
 * therefore writes the copy out before it changes those bytes and drops the copy afterwards.
 * Changes to sector bytes are made inside a CacheWriteBracket.
 */
#include "Engine/storage/shared/FileHeader.h"

#include <cstring>

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/DatabaseCipher.h"
#include "Engine/storage/shared/PageCache.h"

namespace norvane {

namespace {

// Layout is unsigned and 0 is valid, so only its upper bound needs a test.
bool headerValuesAccepted(const FileHeaderCopy& h) {
  return h.version >= kLowestVersion && h.version <= kHighestVersion && h.layout <= kHighestLayout;
}

// Root i lies at 216 + 4 * i, so the last one, root 7, takes bytes 244 to 247, right before the
// directory at 248.
void copySlotFieldsIn(FileHeaderCopy& h, const uint8_t* s) {
  h.highestEntry = getLe32(s + kHdrHighestEntry);
  h.highestAllocated = getLe32(s + kHdrHighestAllocated);
  h.freeHead = getLe32(s + kHdrFreeHead);
  h.freeTail = getLe32(s + kHdrFreeTail);
  for (uint32_t i = 0; i < kRangeRootCount; ++i)
    h.rangeRoot[i] = getLe32(s + kHdrRangeRoots + 4 * i);
  h.directory = getLe32(s + kHdrDirectory);
}

// Mirrors copySlotFieldsIn; a field handled in only one of the two would be lost on the way in or
// out.
void copySlotFieldsOut(const FileHeaderCopy& h, uint8_t* s) {
  putLe32(s + kHdrHighestEntry, h.highestEntry);
  putLe32(s + kHdrHighestAllocated, h.highestAllocated);
  putLe32(s + kHdrFreeHead, h.freeHead);
  putLe32(s + kHdrFreeTail, h.freeTail);
  for (uint32_t i = 0; i < kRangeRootCount; ++i)
    putLe32(s + kHdrRangeRoots + 4 * i, h.rangeRoot[i]);
  putLe32(s + kHdrDirectory, h.directory);
}

}  // namespace

Status ReadFileHeader(BlockFile& file) {
  FileHeaderCopy& h = file.header_;
  // Returning early also keeps unsaved changes in the copy from being overwritten with the
  // sector's older bytes.
  if (h.headerLoaded) return h.headerFailure;
  BlockHandle sector = nullptr;
  Status status = CBRead(&file, kHeaderSector, CBR_LOAD, &sector);
  if (status != kStatusOk) return status;
  const uint8_t* s = BlockData(sector);
  h.version = s[kHdrVersion];
  h.layout = s[kHdrLayout];
  h.flags = s[kHdrFlags];
  if (h.flags & kHeaderFlagCharsetValid) {
    // A stored 5 becomes character set 3 with utf8Mark set, and WriteFileHeader turns the pair
    // back into 5. Other values are kept as they are.
    h.utf8Mark = s[kHdrCharset] == kCharsetUtf8Stored;
    h.charset = h.utf8Mark ? kCharsetUtf8Base : s[kHdrCharset];
  } else {
    h.charset = kCharsetDefault;
  }
  h.status = s[kHdrStatus];
  h.slotZeroUsed = (h.flags & kHeaderFlagSlotZeroUsed) != 0;
  copySlotFieldsIn(h, s);
  // Range 0 has its root in the header sector itself, so the stored number is overridden whatever
  // it says.
  h.rangeRoot[0] = kHeaderSector;
  h.headerLoaded = true;
  // A rejected header stays rejected: no later access may use its values.
  h.headerFailure = headerValuesAccepted(h) ? kStatusOk : kStatusBadHeader;
  return h.headerFailure;
}

bool LoadLayout(BlockFile& file) {
  FileHeaderCopy& h = file.header_;
  const LayoutValues* values = LayoutValuesOf(h.layout);
  if (values == nullptr) {
    // Cleared so that no values of an earlier layout stay in use.
    h.values = LayoutValues{};
    h.layoutLoaded = false;
    return false;
  }
  h.values = *values;
  h.layoutLoaded = true;
  return true;
}

Status LoadHeaderAndLayout(BlockFile& file) {
  Status status = ReadFileHeader(file);
  if (status != kStatusOk) return status;
  if (!file.header_.layoutLoaded && !LoadLayout(file)) return kStatusBadHeader;
  return kStatusOk;
}

Status WriteFileHeader(BlockFile* file) {
  if (file == nullptr) return kStatusNothingToDo;
  FileHeaderCopy& h = file->header_;
  // slotZeroUsed is kept apart from the flags, and only a real difference makes the header dirty:
  // a slot marked used and then unused again costs no write. The two are known to differ at the
  // XOR, so it brings flag 4 into line.
  if (h.slotZeroChanged) {
    h.slotZeroChanged = false;
    Status status = ReadFileHeader(*file);
    if (status != kStatusOk) return status;
    if (h.slotZeroUsed != ((h.flags & kHeaderFlagSlotZeroUsed) != 0)) {
      h.headerDirty = true;
      h.flags ^= kHeaderFlagSlotZeroUsed;
    }
  }
  if (!h.headerDirty) return kStatusNothingToDo;
  BlockHandle sector = nullptr;
  // Loaded rather than taken fresh, because the copy covers only part of the sector. The group
  // pointers and the key check fields, byte 198 among them, must keep their contents.
  Status status = CBRead(file, kHeaderSector, CBR_LOAD, &sector);
  if (status != kStatusOk) return status;
  MarkBlockDirty(sector);
  {
    CacheWriteBracket bracket;
    uint8_t* s = BlockData(sector);
    s[kHdrVersion] = h.version;
    s[kHdrLayout] = h.layout;
    s[kHdrCharset] = h.utf8Mark ? kCharsetUtf8Stored : h.charset;
    s[kHdrFlags] = h.flags;
    s[kHdrStatus] = h.status;
    copySlotFieldsOut(h, s);
  }
  h.slotZeroChanged = false;
  // Cleared only after the sector has the values, so a failed CBRead leaves the header dirty for
  // the next call.
  h.headerDirty = false;
  return kStatusOk;
}

Status WriteMapDepth(BlockFile* file) {
  if (file == nullptr || !file->header_.mapDepthDirty) return kStatusNothingToDo;
  BlockHandle sector = nullptr;
  Status status = CBRead(file, kMapSector, CBR_LOAD, &sector);
  if (status != kStatusOk) return status;
  {
    CacheWriteBracket bracket;
    BlockData(sector)[kMapDepthOffset] = file->header_.mapDepth;
  }
  MarkBlockDirty(sector);
  // As with the header, a failed CBRead above keeps the depth marked as unsaved.
  file->header_.mapDepthDirty = false;
  return kStatusOk;
}

Status FormatNewFile(BlockFile& file, uint8_t layout, uint8_t charset) {
  // Checked before a sector is touched, so a refused layout changes nothing and LoadLayout below
  // finds its values.
  if (LayoutValuesOf(layout) == nullptr) return kStatusBadHeader;
  BlockHandle map = nullptr;
  Status status = CBRead(&file, kMapSector, CBR_FRESH, &map);
  if (status != kStatusOk) return status;
  {
    CacheWriteBracket bracket;
    BlockData(map)[kMapDepthOffset] = 0;
    BlockData(map)[kHeaderSector] = 255;  // the header's map byte: in use
  }
  BlockHandle header = nullptr;
  status = CBRead(&file, kHeaderSector, CBR_FRESH, &header);
  if (status != kStatusOk) return status;

  FileHeaderCopy& h = file.header_;
  h.version = kNewFileVersion;
  h.layout = layout;
  LoadLayout(file);
  h.utf8Mark = charset == kCharsetUtf8Stored;
  h.charset = h.utf8Mark ? kCharsetUtf8Base : charset;
  h.flags = kNewFileFlags;
  h.status = 0;
  h.highestEntry = h.highestAllocated = h.freeHead = h.freeTail = kSlotNone;
  for (uint32_t& root : h.rangeRoot) root = 0;
  h.rangeRoot[0] = kHeaderSector;
  h.directory = 0;
  h.slotZeroUsed = false;
  h.slotZeroChanged = false;
  h.headerFailure = kStatusOk;
  h.mapDepth = 0;
  h.mapDepthLoaded = true;
  // The depth is already in sector 0, so there is nothing left for WriteMapDepth to store.
  h.mapDepthDirty = false;
  h.headerLoaded = true;
  // Sector 1 has none of these fields yet; this mark makes the next WriteFileHeader store them.
  h.headerDirty = true;
  return kStatusOk;
}

Status ReadCipherHeader(BlockFile& file, int* mode, uint8_t block[kKeyCheckBlockBytes]) {
  *mode = 0;
  // Both outputs are set before the first return. A file without the encrypted flag also answers
  // kStatusOk with mode 0, so mode 0 alone does not tell that a cipher is in use.
  std::memset(block, 0, kKeyCheckBlockBytes);
  BlockHandle sector = nullptr;
  Status status = CBRead(&file, kHeaderSector, CBR_LOAD, &sector);
  if (status != kStatusOk) return status;
  const uint8_t* s = BlockData(sector);
  if ((s[kHdrFlags] & kHeaderFlagEncrypted) == 0) return kStatusOk;
  if (s[kHdrStatus] & kHeaderStatusCipherMode1) {
    *mode = 1;
    std::memcpy(block, s + kHdrKeyCheckBlock, kKeyCheckBlockBytes);
  } else {
    // A check byte of 0x5A gives 5A, then 18 zero bytes, then 5A. SetCipherHeaderFields takes the
    // byte back from block[0].
    block[0] = s[kHdrKeyCheckByte];
    block[kKeyCheckBlockBytes - 1] = s[kHdrKeyCheckByte];
  }
  return kStatusOk;
}

// Changes only the flag and status bits of the copy: encrypted is flag 32, and mode 1 adds status
// bit 128. With flags 8 and status 0, mode 1 gives flags 40 and status 128, and mode 0 gives flags
// 40 and status 0.
bool SetCipherMode(BlockFile& file, int mode) {
  if (LoadHeaderAndLayout(file) != kStatusOk) return false;
  FileHeaderCopy& h = file.header_;
  if (mode < 0) {
    h.flags &= static_cast<uint8_t>(~kHeaderFlagEncrypted);
    h.status &= static_cast<uint8_t>(~kHeaderStatusCipherMode1);
  } else if (mode == 0) {
    h.flags |= kHeaderFlagEncrypted;
    // Without this, a file that changes from mode 1 to mode 0 would still read as mode 1.
    h.status &= static_cast<uint8_t>(~kHeaderStatusCipherMode1);
  } else if (mode == 1 && h.layout != 0) {
    h.flags |= kHeaderFlagEncrypted;
    h.status |= kHeaderStatusCipherMode1;
  } else {
    return false;
  }
  return true;
}

bool SetCipherHeaderFields(uint8_t* s, int mode, const uint8_t block[kKeyCheckBlockBytes]) {
  // The layout comes from the sector's own byte, since there is no header copy here. The test
  // precedes all changes, so a refused mode leaves the buffer as it was.
  if (mode > 1 || (mode == 1 && s[kHdrLayout] == 0)) return false;
  CacheWriteBracket bracket;
  if (mode == 1) {
    // The check byte belongs to mode 0; mode 1 uses the 20-byte block instead.
    s[kHdrKeyCheckByte] = 0;
    s[kHdrStatus] |= kHeaderStatusCipherMode1;
    s[kHdrFlags] |= kHeaderFlagEncrypted;
    std::memcpy(s + kHdrKeyCheckBlock, block, kKeyCheckBlockBytes);
    return true;
  }
  if (mode == 0) {
    s[kHdrKeyCheckByte] = block[0];
    s[kHdrFlags] |= kHeaderFlagEncrypted;
  } else {
    s[kHdrKeyCheckByte] = 0;
    s[kHdrFlags] &= static_cast<uint8_t>(~kHeaderFlagEncrypted);
  }
  s[kHdrStatus] &= static_cast<uint8_t>(~kHeaderStatusCipherMode1);
  std::memset(s + kHdrKeyCheckBlock, 0, kKeyCheckBlockBytes);
  return true;
}

Status CopyCipherSettings(BlockFile& file, BlockFile& source) {
  // Unsaved changes go into the sector first, because the copy is dropped at the end. Nothing to
  // write counts as success.
  Status status = WriteFileHeader(&file);
  if (status != kStatusOk && status != kStatusNothingToDo) return status;
  // Without a cipher in the source, the file keeps its own encryption fields.
  if (source.currentCipher_ == nullptr) return kStatusOk;
  int mode = 0;
  uint8_t block[kKeyCheckBlockBytes];
  status = ReadCipherHeader(source, &mode, block);
  if (status != kStatusOk) return status;
  BlockHandle sector = nullptr;
  status = CBRead(&file, kHeaderSector, CBR_LOAD, &sector);
  if (status != kStatusOk) return status;
  MarkBlockDirty(sector);
  SetCipherHeaderFields(BlockData(sector), mode, block);
  // Its creation wrote its first sectors plain: they go out again under
  // the cipher.
  if (file.currentCipher_ == nullptr) {
    status = MarkSectorsForRewrite(file);
    if (status != kStatusOk) return status;
  }
  // The copy is read again, with the new fields, on its next use.
  file.header_.headerLoaded = false;
  // Cleared together with headerLoaded, so LoadHeaderAndLayout also fetches the layout values
  // again.
  file.header_.layoutLoaded = false;
  // Stays behind the test of currentCipher_ above, which has to see the file's state from before
  // the adoption.
  file.adoptCipherFrom(source);
  return kStatusOk;
}

}  // namespace norvane
