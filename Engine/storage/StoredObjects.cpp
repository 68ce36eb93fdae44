/*
 * Keeps large objects of a DataFile reachable by name, through a B-tree that maps a 21-byte key to
 * the address of the content. A name is turned into a key, a cursor is opened for one operation on
 * the root kept in a record slot, and its seek either yields the entry or leaves a position from
 * which an insertion or a step goes on. An insertion or deletion in the tree ends with storing the
 * root back in the slot. An object's exists_ and key_ say which key it holds, and the destructor
 * relies on both.
 */
#include "Engine/storage/StoredObjects.h"

#include <cstring>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/LockBytesStore.h"
#include "Engine/storage/StoredImage.h"
#include "Engine/storage/shared/Base32.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/RecordSlots.h"

namespace norvane {

StoredObject::StoredObject(DataFile* file) : file_(file) {
  MemHandleInit(&data_);
  // This use is given back as the last act of the destructor, so the file outlives the object's
  // work on it.
  if (file_ != nullptr) file_->addRef();
}

StoredObject::~StoredObject() {
  if (deleteOnDestroy_) {
    (void)MemHandleFree(&data_);
    // An object that never took a key has no entry to remove, so its content alone is freed.
    if (exists_) {
      char name[kObjectNameBytes];
      ObjectNameFromKey(key_, name);
      EngineLogPrintf(kStoredObjectLogMask, 0, "Deleting %s", name);
      (void)RemoveStoredObjectKey(this, key_);
    }
  }
  // Comes last because removing the key opens the index through file_.
  DataFile::release(file_);
}

void StoredObject::release(StoredObject* object) {
  if (object == nullptr) return;
  if (--object->useCount_ == 0) delete object;
}

Status StoredObject::open(const char* name) {
  StoredObjectIndex index;
  Status status = index.open(file_);
  if (status != kStatusOk) return status;
  // Without a root there is no tree to seek in, so the name is absent.
  if (index.empty()) return kStatusAbsent;
  ObjectKeyFromName(name, key_);
  const uint8_t* entry = nullptr;
  status = index.seek(key_, &entry);
  if (status != kStatusOk) return status;
  if (entry[object_entry::kMark] != 0) return kStatusAbsent;
  const uint8_t offsetByte = entry[object_entry::kOffsetByte];
  const uint32_t sector = getLe32(entry + object_entry::kSector);
  status = MemHandleOpen(&data_, file_, offsetByte, sector);
  // key_ was filled before the seek, so after a failed open it may hold a key the object does not
  // own; exists_ is what decides.
  if (status == kStatusOk) exists_ = true;
  return status;
}

void ObjectKeyFromName(const char* name, uint8_t key[kObjectKeyBytes]) {
  key[0] = static_cast<uint8_t>(name[0]);
  // For an empty name the decoder gets the terminator itself, so nothing behind the end of the
  // text is read.
  Base32ToDigest(key + 1, name[0] != 0 ? name + 1 : name);
}

void ObjectNameFromKey(const uint8_t key[kObjectKeyBytes], char name[kObjectNameBytes]) {
  name[0] = static_cast<char>(key[0]);
  DigestToBase32(name + 1, key + 1);
  name[kObjectNameChars] = 0;
}

bool StoredObjectName(const StoredObject* object, char name[kObjectNameBytes]) {
  if (object == nullptr || !object->exists_) {
    name[0] = 0;
    return false;
  }
  ObjectNameFromKey(object->key_, name);
  return true;
}

bool HoldsKeyOfName(const StoredObject* object, const char* name) {
  uint8_t key[kObjectKeyBytes];
  ObjectKeyFromName(name, key);
  // The test of exists_ keeps out objects whose key_ is still zeros or was left by a failed open.
  return object->exists_ && std::memcmp(object->key_, key, kObjectKeyBytes) == 0;
}

uint64_t ParseLegacyAddress(const char* text) {
  uint64_t value = 0;
  for (const char* p = text; *p != 0 && *p != '.'; ++p) {
    const char c = *p;
    uint64_t digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<uint64_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<uint64_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<uint64_t>(c - 'a' + 10);
    else
      return 0;
    // "1f.3" gives 1, then 1 * 16 + 15 = 31, and stops at the point. Beyond 16 digits the highest
    // ones are shifted out.
    value = value * 16 + digit;
  }
  return value;
}

Status StoredObjectIndex::open(DataFile* file) {
  if (file == nullptr) return kStatusObjectMissing;
  Status status = LoadHeaderAndLayout(*file);
  if (status != kStatusOk) return status;
  TreeAddress root;
  status = GetSlotAddress(*file, kSlotImageIndex, &root, true);
  if (status != kStatusOk) return status;
  // Members are set after the last possible failure. A failed open leaves cursor_ without a value,
  // so empty, seek and the changes may be called after a successful open only.
  file_ = file;
  store_.emplace(*file);
  // The cursor is given a pointer to store_, so store_ is built first; being declared first, it is
  // also destroyed last.
  cursor_.emplace(&*store_, kCursorBorrowed);
  cursor_->root_ = root;
  cursor_->keyLength_ = kObjectKeyBytes;
  cursor_->dataLength_ = object_entry::kBytes;
  return kStatusOk;
}

Status StoredObjectIndex::seek(const uint8_t key[kObjectKeyBytes], const uint8_t** data) {
  cursor_->level_ = -1;
  return cursor_->seek(key, kObjectKeyBytes, CompareBytes, nullptr, nullptr, data, nullptr);
}

Status StoredObjectIndex::writeData(const uint8_t* data,
                                    const uint8_t entry[object_entry::kBytes]) {
  Status status = cursor_->makeWritable();
  if (status != kStatusOk) return status;
  // The pointer from the seek leads to the entry in its tree block, which is overwritten in place
  // between makeWritable and EndCacheWrite. No entry comes or goes, so the root is not stored
  // again.
  std::memcpy(const_cast<uint8_t*>(data), entry, object_entry::kBytes);
  EndCacheWrite();
  return kStatusOk;
}

Status StoredObjectIndex::insert(const uint8_t key[kObjectKeyBytes],
                                 const uint8_t entry[object_entry::kBytes]) {
  Status status = cursor_->update(key, kObjectKeyBytes, entry, kUpdateInsertAfter);
  // An insertion can give a B-tree a new root, and the slot must then follow it or the next open
  // would start from the old one.
  return status == kStatusOk ? storeRoot() : status;
}

Status StoredObjectIndex::removeCurrent() {
  Status status = cursor_->update(nullptr, 0, nullptr, kUpdateDelete);
  return status == kStatusOk ? storeRoot() : status;
}

Status StoredObjectIndex::storeRoot() {
  const TreeAddress root = cursor_->root_;
  return SetSlotAddress(*file_, kSlotImageIndex, root.offsetByte, root.sector, true);
}

Status InsertStoredObjectKey(StoredObject* object, uint8_t kind, const uint8_t* identifier,
                             bool replace) {
  StoredObjectIndex index;
  Status status = index.open(object->file_);
  if (status != kStatusOk) return status;
  uint8_t key[kObjectKeyBytes];
  key[0] = kind;
  std::memcpy(key + 1, identifier, kObjectIdentifierBytes);
  // Zeros cover the mark and the count, so replacing a present entry also sets its reference count
  // back to 0.
  uint8_t entry[object_entry::kBytes] = {};
  entry[object_entry::kOffsetByte] = object->data_.top.offsetByte;
  putLe32(entry + object_entry::kSector, object->data_.top.sector);
  const uint8_t* data = nullptr;
  // The seek serves both cases: found, data is the entry to overwrite; absent, the cursor stands
  // where insert needs it.
  status = index.seek(key, &data);
  if (status == kStatusOk) {
    if (!replace) return kStatusExists;
    status = index.writeData(data, entry);
  } else if (status == kStatusAbsent) {
    status = index.insert(key, entry);
  }
  if (status != kStatusOk) return status;
  // The object takes the key after the index has accepted it; on failure key_ and exists_ stay as
  // they were.
  std::memcpy(object->key_, key, kObjectKeyBytes);
  object->exists_ = true;
  return kStatusOk;
}

Status RemoveStoredObjectKey(StoredObject* object, const uint8_t key[kObjectKeyBytes]) {
  StoredObjectIndex index;
  Status status = index.open(object->file_);
  if (status != kStatusOk) return status;
  status = index.seek(key, nullptr);
  // A key that is not there counts as removed, so repeating a removal succeeds.
  if (status == kStatusAbsent) return kStatusOk;
  return status == kStatusOk ? index.removeCurrent() : status;
}

bool HasStoredObjectKind(DataFile* file, uint8_t kind) {
  StoredObjectIndex index;
  if (index.open(file) != kStatusOk || index.empty()) return false;
  // The first key at or after {kind, zeros} tells.
  uint8_t key[kObjectKeyBytes] = {kind};
  Status status = index.seek(key, nullptr);
  if (status == kStatusOk) return true;
  if (status != kStatusAbsent) return false;
  const uint8_t* next = nullptr;
  uint32_t length = 0;
  uint32_t run = 0;
  // Asked for "H" in an index holding nothing but "L" keys, the step yields an "L" key and the
  // first byte says no. A step that fails also means no.
  return index.cursor().step(&next, &length, nullptr, nullptr, 1, &run) == kStatusOk &&
         next[0] == kind;
}

StoredObject* FindOpenStoredObject(DataFile* file, const char* name) {
  if (file == nullptr || name == nullptr) return nullptr;
  if (static_cast<uint8_t>(name[0]) == kObjectKindImage) return FindOpenImage(file, name);
  if (static_cast<uint8_t>(name[0]) == kObjectKindLockBytes) return FindOpenLockBytes(file, name);
  return nullptr;
}

StoredObject* OpenStoredObjectByName(DataFile* file, const char* name) {
  if (file == nullptr || name == nullptr) return nullptr;
  if (static_cast<uint8_t>(name[0]) == kObjectKindImage) return OpenImageByName(file, name);
  if (static_cast<uint8_t>(name[0]) == kObjectKindLockBytes) {
    LockBytesStore* store = nullptr;
    if (OpenStoredLockBytes(&store, file, name) != kStatusOk) return nullptr;
    // The store comes with a use that the caller gives back through StoredObject::release.
    return store;
  }
  return nullptr;
}

}  // namespace norvane
