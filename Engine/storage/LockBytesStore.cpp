/*
 * Writes new versions of lockbytes, gives them keys, and reads their older form out of an image
 * file. A new version comes from CreateLockBytesStore, takes its changes through writeRuns and
 * ends in commit; until then copyMark_ divides the finished bytes from those still to come from
 * source_. The file's openLockBytes_ list lets callers opening the same name share one store.
 * Legacy objects have a separate read-only path, in which opening finds a byte range and reads
 * stay inside it.
 */
#include "Engine/storage/LockBytesStore.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/LegacyImageFile.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/ImageFile.h"

namespace norvane {

namespace {

// Sizes stay below this because the MemHandle calls take 32-bit positions and counts; the
// narrowing casts in this code rely on it.
constexpr uint64_t kLockBytesSizeLimit = uint64_t{1} << 32;
constexpr uint32_t kDirectoryHeaderBytes = 12;
constexpr uint32_t kDirectoryEntryBytes = 8;

LockBytesStore* newStore(DataFile* file) {
  LockBytesStore* store = new (std::nothrow) LockBytesStore(file);
  if (store != nullptr) LinkOpenObject(&file->openLockBytes_, store);
  return store;
}

// Copies the source's bytes in [from, min(to, the source's size)).
Status copyFromSource(LockBytesStore* store, uint64_t from, uint64_t to) {
  LockBytesStore* source = store->source_;
  if (source == nullptr || source->size_ <= from) return kStatusOk;
  // A new version may be longer than its source. With a source of 100 bytes, a copy from 80 to 150
  // moves 20 bytes and leaves 100 to 149 as they are.
  const uint64_t end = std::min(to, source->size_);
  if (end <= from) return kStatusOk;
  return MemHandleCopy(&store->data_, static_cast<uint32_t>(from), &source->data_,
                       static_cast<uint32_t>(from), static_cast<uint32_t>(end - from));
}

}  // namespace

LockBytesStore::LockBytesStore(DataFile* file) : StoredObject(file) {}

LockBytesStore::~LockBytesStore() {
  if (file_ != nullptr) UnlinkOpenObject(&file_->openLockBytes_, this);
  // A store still writable here was never committed, so no key names its content and it would be
  // unreachable if not freed. This line leaves the content of a committed or opened store alone.
  if (!deleteOnDestroy_ && writable_) (void)MemHandleFree(&data_);
  StoredObject::release(source_);
}

uint32_t LockBytesStore::read(uint8_t* buffer, uint64_t position, uint32_t n) {
  // Tested first so that size_ - position cannot wrap below zero. With 10 bytes, position 8 and n
  // = 5 the count is 2.
  if (position >= size_) return 0;
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(n, size_ - position));
  if (count == 0) return 0;
  if (MemHandleReadWrite(&data_, static_cast<uint32_t>(position), buffer, count, 1) != kStatusOk)
    return 0;
  return count;
}

Status LockBytesStore::writeRuns(uint64_t p, uint32_t a, uint8_t lead, uint32_t b, uint8_t trail,
                                 uint32_t m, const uint8_t* bytes) {
  if (!writable_) return kStatusReadOnly;
  const uint64_t end = p + a + m + b;
  if (end > size_) return kStatusOffsetBeyondObject;
  // A failed step would leave a hole in the new version: the first failure
  // is the answer, and the mark does not pass it.
  Status first = kStatusOk;
  // The argument is evaluated before the call, so later steps still run after one has failed; only
  // their status is dropped.
  auto step = [&first](Status status) {
    if (first == kStatusOk) first = status;
  };
  if (copyMark_ < p) step(copyFromSource(this, copyMark_, p));
  const uint32_t at = static_cast<uint32_t>(p);
  if (a > 0) step(MemHandleFill(&data_, at, lead, a));
  if (m > 0) step(MemHandleReadWrite(&data_, at + a, const_cast<uint8_t*>(bytes), m, 0));
  if (b > 0) step(MemHandleFill(&data_, at + a + m, trail, b));
  if (first != kStatusOk) return first;
  // With the mark at 10, a run at 20 with a = 2, m = 5 and b = 3 copies 10 to 19, writes 20 to 29
  // and leaves the mark at 30. The mark is set, not raised to a maximum, so a later run at a lower
  // position would pull it back and let the next copy overwrite bytes already sent.
  copyMark_ = end;
  return kStatusOk;
}

Status LockBytesStore::commit(bool asNew) {
  if (!writable_) return kStatusOk;
  // A source without a name has none to hand over.
  if (source_ == nullptr || !source_->exists_) asNew = true;
  // The bytes are completed before a key is given, so that no key comes to name a version with a
  // gap. copyMark_ is not moved here, so a commit repeated after a failed key step copies the same
  // tail again.
  if (copyMark_ < size_) {
    Status status = copyFromSource(this, copyMark_, size_);
    if (status != kStatusOk) return status;
  }
  if (asNew) {
    Status status = NewLockBytesKey(this);
    if (status != kStatusOk) return status;
  } else {
    Status status = InsertStoredObjectKey(this, source_->key_[0], source_->key_ + 1, true);
    if (status != kStatusOk) return status;
    // The key now names this content; the source's is freed when its last
    // holder lets go, and must not take the key with it.
    source_->deleteOnDestroy_ = true;
    source_->exists_ = false;
  }
  writable_ = false;
  StoredObject::release(source_);
  source_ = nullptr;
  return kStatusOk;
}

LockBytesStore* FindOpenLockBytes(DataFile* file, const char* name) {
  return file != nullptr ? FindInOpenList(file->openLockBytes_, name) : nullptr;
}

Status OpenStoredLockBytes(LockBytesStore** out, DataFile* file, const char* name) {
  *out = nullptr;
  if (LockBytesStore* open = FindOpenLockBytes(file, name)) {
    open->addRef();
    *out = open;
    return kStatusOk;
  }
  LockBytesStore* store = newStore(file);
  if (store == nullptr) return kStatusOutOfMemory;
  Status status =
      static_cast<uint8_t>(name[0]) == kObjectKindLockBytes ? store->open(name) : kStatusAbsent;
  uint32_t size = 0;
  if (status == kStatusOk) status = MemHandleSize(&store->data_, &size);
  if (status != kStatusOk) {
    StoredObject::release(store);
    return status;
  }
  store->size_ = size;
  *out = store;
  return kStatusOk;
}

Status CreateLockBytesStore(LockBytesStore** out, DataFile* file, uint64_t size,
                            LockBytesStore* source) {
  *out = nullptr;
  LockBytesStore* store = newStore(file);
  if (store == nullptr) return kStatusOutOfMemory;
  if (size >= kLockBytesSizeLimit) {
    StoredObject::release(store);
    return kStatusDiskFull;
  }
  DiskAddress top;
  Status status = MemHandleCreate(&store->data_, file, static_cast<uint32_t>(size), &top);
  if (status != kStatusOk) {
    StoredObject::release(store);
    return status;
  }
  store->size_ = size;
  if (source != nullptr) source->addRef();
  StoredObject::release(store->source_);
  store->source_ = source;
  store->copyMark_ = 0;
  // Set only once the content exists: the early returns above release a store that is not
  // writable, so its destructor does not free content that was never created.
  store->writable_ = true;
  *out = store;
  return kStatusOk;
}

Status NewLockBytesKey(LockBytesStore* store) {
  StoredObjectIndex index;
  Status status = index.open(store->file_);
  if (status != kStatusOk) return status;
  uint8_t probe[kObjectKeyBytes];
  probe[0] = kObjectKindLockBytes;
  std::memset(probe + 1, 0xFF, kObjectIdentifierBytes);
  uint8_t identifier[kObjectIdentifierBytes] = {};
  status = index.seek(probe, nullptr);
  if (status != kStatusOk && status != kStatusAbsent) return status;
  // The last entry at or before the probe is the largest "L" key, if any.
  const uint8_t* last = nullptr;
  uint32_t length = 0;
  uint32_t run = 0;
  if (index.cursor().step(&last, &length, nullptr, nullptr, 0, &run) == kStatusOk &&
      last[0] == kObjectKindLockBytes) {
    std::memcpy(identifier, last + 1, kObjectIdentifierBytes);
  }
  // Adds 1 from the last byte upward, carrying while a byte wraps to 0: an identifier ending in 00
  // FF then ends in 01 00.
  for (int i = kObjectIdentifierBytes - 1; i >= 0; --i) {
    if (++identifier[i] != 0) break;
  }
  return InsertStoredObjectKey(store, kObjectKindLockBytes, identifier, true);
}

namespace {

Status openLegacyEntry(LegacyLockBytes* reader, const char* address) {
  // ParseLegacyAddress answers 0 for a bad address, so entry 0 cannot go through it. Once leading
  // zeros are skipped, "0" and "" have no digits left and mean entry 0, while "00A" is parsed as
  // "A", entry 10.
  const char* digits = address;
  while (*digits == '0') ++digits;
  uint64_t entry = 0;
  if (*digits != 0) {
    entry = ParseLegacyAddress(digits);
    if (entry == 0) return kStatusAbsent;
  }
  if (LegacyImageOs(reader->imageFile_, true) == nullptr) return kStatusFileNotFound;
  uint8_t header[kDirectoryHeaderBytes];
  if (ImageFileLength(reader->imageFile_) <= kLockBytesDirectoryHeader ||
      !ReadImageFileExactly(reader->imageFile_, kLockBytesDirectoryHeader, header, sizeof header)) {
    return kStatusAbsent;
  }
  const uint32_t directory = getLe32(header);
  const uint32_t directoryLength = getLe32(header + 4);
  // The length is in bytes: 88 bytes make 11 entries, so 10 is the last index accepted. A partial
  // entry at the end does not count.
  if (directory == 0 || entry >= directoryLength / kDirectoryEntryBytes) return kStatusAbsent;
  uint8_t bytes[kDirectoryEntryBytes];
  if (!ReadImageFileExactly(reader->imageFile_, uint64_t{directory} + kDirectoryEntryBytes * entry,
                            bytes, sizeof bytes)) {
    return kStatusAbsent;
  }
  const uint32_t start = getLe32(bytes);
  const uint32_t length = getLe32(bytes + 4);
  if (start == 0 || length == 0) return kStatusAbsent;
  reader->start_ = start;
  // Added in 64 bits, so a start near 2^32 does not wrap. The range is not compared with the
  // file's length; LegacyLockBytesRead gives zeros for what the file does not hold.
  reader->end_ = uint64_t{start} + length;
  return kStatusOk;
}

}  // namespace

Status OpenLegacyLockBytes(LegacyLockBytes* reader, DataFile* file, const char* address) {
  *reader = LegacyLockBytes();
  // The reader was overwritten, not closed, so one that is still open must be closed before it is
  // passed in.
  Status status = AcquireLegacyImageFile(file, &reader->imageFile_);
  if (status == kStatusOk) status = openLegacyEntry(reader, address);
  if (status != kStatusOk) CloseLegacyLockBytes(reader);
  return status;
}

uint32_t LegacyLockBytesRead(LegacyLockBytes* reader, uint8_t* buffer, uint64_t position,
                             uint32_t n) {
  if (LegacyImageOs(reader->imageFile_, false) == nullptr) return 0;
  const uint64_t q = reader->start_ + position;
  if (q >= reader->end_) return 0;
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(n, reader->end_ - q));
  // A short read is not reported; the bytes it did not give read as 0.
  const int64_t got = ReadImageFileAt(reader->imageFile_, q, buffer, count);
  const uint32_t filled = got > 0 ? static_cast<uint32_t>(got) : 0;
  if (filled < count) std::memset(buffer + filled, 0, count - filled);
  return count;
}

void CloseLegacyLockBytes(LegacyLockBytes* reader) {
  ReleaseImageFile(reader->imageFile_);
  *reader = LegacyLockBytes();
}

}  // namespace norvane
