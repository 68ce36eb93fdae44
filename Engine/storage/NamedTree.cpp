/*
 * Looks up, adds and changes the named entries of one B-tree. A tree must be opened first, since
 * the other calls go through cursor_. Lookups and edits start with seek, which leaves the cursor
 * at the name or at the place where it belongs, and the step that follows builds on that position.
 * The current root lives in the cursor and reaches the file only when the owner stores it, for
 * instance through storeRootInSlot.
 */
#include "Engine/storage/NamedTree.h"

#include <cstring>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/RecordSlots.h"

namespace norvane {

// Two addresses without an item are equal whatever their sectors say.
bool SameTreeAddress(TreeAddress a, TreeAddress b) {
  return a.offsetByte == b.offsetByte && (a.offsetByte == kOffsetNoItem || a.sector == b.sector);
}

Status NamedTree::openAtSlot(DataFile& file, uint32_t slot, uint32_t width) {
  TreeAddress root;
  Status status = GetSlotAddress(file, slot, &root, true);
  if (status != kStatusOk) return status;
  open(file, root, width);
  return kStatusOk;
}

void NamedTree::open(DataFile& file, TreeAddress root, uint32_t width) {
  // The old cursor points into store_, so it has to go before the store is replaced.
  cursor_.reset();
  store_.emplace(file);
  cursor_.emplace(&*store_, kCursorBorrowed);
  cursor_->root_ = root;
  cursor_->keyLength_ = 0;
  cursor_->dataLength_ = width;
  rootAtOpen_ = root;
  width_ = width;
}

Status NamedTree::seek(const char* name, const uint8_t** data) {
  // Drops the position of an earlier call so that the search begins at the root.
  cursor_->level_ = -1;
  Status status = cursor_->seek(reinterpret_cast<const uint8_t*>(name),
                                static_cast<uint32_t>(std::strlen(name)), CompareCaseless, nullptr,
                                nullptr, data, nullptr);
  absent_ = status == kStatusAbsent;
  return status;
}

bool NamedTree::find(const char* name, TreeAddress* data) {
  const uint8_t* bytes = nullptr;
  if (seek(name, &bytes) != kStatusOk) return false;
  if (data != nullptr) *data = UnpackTreeAddress(width_, bytes);
  return true;
}

Status NamedTree::insert(const char* name, TreeAddress data) {
  Status status = seek(name, nullptr);
  // Only kStatusAbsent leaves the cursor where the new entry goes, which kUpdateInsertAfter relies
  // on.
  if (status != kStatusAbsent) return status == kStatusOk ? kStatusExists : status;
  uint8_t packed[kMaxDiskAddressWidth] = {};
  PackTreeAddress(width_, packed, data);
  return cursor_->update(reinterpret_cast<const uint8_t*>(name),
                         static_cast<uint32_t>(std::strlen(name)), packed, kUpdateInsertAfter);
}

bool NamedTree::setData(const char* name, TreeAddress data) {
  const uint8_t* bytes = nullptr;
  // bytes points at the stored entry, which must be made writable before the store below;
  // EndCacheWrite closes the write. The width is fixed, so the entry keeps its size.
  if (seek(name, &bytes) != kStatusOk || cursor_->makeWritable() != kStatusOk) return false;
  PackTreeAddress(width_, const_cast<uint8_t*>(bytes), data);
  EndCacheWrite();
  return true;
}

bool WalkTree(
    IndexCursor& cursor,
    const std::function<bool(const uint8_t* key, uint32_t keyLength, const uint8_t* data)>& visit) {
  cursor.level_ = -1;
  for (;;) {
    const uint8_t* key = nullptr;
    const uint8_t* data = nullptr;
    uint32_t keyLength = 0;
    uint32_t run = 0;
    // The end of the tree and a failed step both end the walk with false.
    if (cursor.step(&key, &keyLength, &data, nullptr, 1, &run) != kStatusOk) return false;
    if (visit(key, keyLength, data)) return true;
  }
}

void NamedTree::forEach(const std::function<bool(const std::string&, TreeAddress)>& visit) {
  WalkTree(*cursor_, [this, &visit](const uint8_t* key, uint32_t keyLength, const uint8_t* data) {
    const std::string name(reinterpret_cast<const char*>(key), keyLength);
    // The two answers are opposite: true from visit goes on, true to WalkTree stops.
    return !visit(name, UnpackTreeAddress(width_, data));
  });
}

bool NamedTree::nextAfter(const char* name, std::string* next) {
  Status status = seek(name, nullptr);
  if (status != kStatusOk && status != kStatusAbsent) return false;
  const uint8_t* key = nullptr;
  uint32_t keyLength = 0;
  uint32_t run = 0;
  // Whether the name was found or absent, the next entry from here is the first greater one. next
  // is left alone on false.
  if (cursor_->step(&key, &keyLength, nullptr, nullptr, 1, &run) != kStatusOk) return false;
  next->assign(reinterpret_cast<const char*>(key), keyLength);
  return true;
}

Status NamedTree::storeRootInSlot(DataFile& file, uint32_t slot) {
  const TreeAddress root = cursor_->root_;
  return SetSlotAddress(file, slot, root.offsetByte, root.sector, true);
}

}  // namespace norvane
