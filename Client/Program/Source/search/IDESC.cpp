/*
 * Wraps the shared tree cursor in a counted object bound to one local block file. Calls pass
 * through to the inner cursor after the position or its recorded owner has been cleared as the
 * operation requires. An ordinary cursor counts as a use of its file, while a temporary one does
 * not and frees its tree when destroyed. Tree copies and appended keys are built on these same
 * operations, and IndexCursorRef holds one use of a cursor for its owner.
 */
#include "Client/Program/Source/search/IDESC.h"

#include <cstring>
#include <new>

#include "Client/Program/Source/services/localfiles/LocalFiles.h"
#include "Engine/storage/shared/RecordKeyRuns.h"

namespace norvane::selection {

IDESC::IDESC(LLFCB* file, bool temporary)
    : file_(file),
      items_(*file),
      cursor_(&items_, kCursorBorrowed | (temporary ? kCursorTemporary : 0)) {
  if (!temporary) ++file_->useCount_;
}

// The body runs before the members are destroyed, so temporary_ can still be read. A temporary
// tree is freed afterwards by cursor_, which goes before items_ because it is declared later.
IDESC::~IDESC() {
  if (!cursor_.temporary_ && file_->useCount_ > 0) --file_->useCount_;
}

IDESC* IDESC::create(LLFCB* file) {
  return file != nullptr ? new (std::nothrow) IDESC(file, false) : nullptr;
}

IDESC* IDESC::createTemporary(LLFCB* file) {
  return file != nullptr ? new (std::nothrow) IDESC(file, true) : nullptr;
}

void IDESC::release(IDESC* cursor) {
  if (cursor != nullptr && --cursor->useCount_ == 0) delete cursor;
}

void IDESC::clearPosition() {
  cursor_.level_ = -1;
  positionOwner_ = nullptr;
}

// Only the address changes; the blocks of the previous tree are not freed.
void IDESC::setRoot(TreeAddress root) {
  clearPosition();
  cursor_.root_ = root;
}

void IDESC::setWidths(uint32_t keyWidth, uint32_t dataWidth) {
  clearPosition();
  cursor_.keyLength_ = keyWidth;
  cursor_.dataLength_ = dataWidth;
}

Status IDESC::step(IDESC* cursor, const uint8_t** key, uint32_t* keyLength, const uint8_t** data,
                   uint32_t* dataWidth, int n, uint32_t* run) {
  if (cursor == nullptr) return kStatusNoFurtherIndexEntry;
  // A step of 0 reads the current entry again without moving, so the owner of the position stays.
  if (n != 0) cursor->positionOwner_ = nullptr;
  return cursor->cursor_.step(key, keyLength, data, dataWidth, n, run);
}

Status IDESC::seek(IDESC* cursor, const uint8_t* key, uint32_t keyLength, TreeCompare compare,
                   const uint8_t** outKey, uint32_t* outKeyLength, const uint8_t** outData,
                   uint32_t* outDataWidth) {
  if (cursor == nullptr) return kStatusAbsent;
  cursor->clearPosition();
  return cursor->cursor_.seek(key, keyLength, compare, outKey, outKeyLength, outData, outDataWidth);
}

Status IDESC::update(IDESC* cursor, const uint8_t* key, uint32_t keyLength, const uint8_t* data,
                     int mode) {
  // A null cursor, which create returns when memory runs out, is reported as that same error.
  if (cursor == nullptr) return kStatusOutOfMemory;
  // Only the owner is dropped. The position must stay, since the modes delete the current entry or
  // insert next to it.
  cursor->positionOwner_ = nullptr;
  return cursor->cursor_.update(key, keyLength, data, mode);
}

Status IDESC::freeTree(IDESC* cursor) {
  if (cursor == nullptr) return kStatusOk;
  cursor->clearPosition();
  return cursor->cursor_.deleteTree();
}

Status IDESC::height(IDESC* cursor, int* levels) {
  *levels = 0;
  return cursor != nullptr ? cursor->cursor_.depth(levels) : kStatusOk;
}

Status IDESC::copyFrom(IDESC* destination, IDESC* source) {
  // Copying a cursor onto itself has to stop here, as the next steps would clear the root before
  // anything was read.
  if (destination == nullptr || source == nullptr || destination == source) return kStatusOk;
  destination->setWidths(source->keyWidth(), source->dataWidth());
  destination->cursor_.root_ = TreeAddress{};
  source->clearPosition();
  // The source's entry lives in the file's cache, which the insertion may
  // change: each entry is copied out first.
  uint8_t entry[2 * kTreeItemMaxBytes];
  // The source has no position, so the first step gives its first entry, and running past the last
  // one is the normal end.
  for (;;) {
    const uint8_t* key = nullptr;
    const uint8_t* data = nullptr;
    uint32_t keyLength = 0;
    Status st = step(source, &key, &keyLength, &data, nullptr, 1, nullptr);
    if (st == kStatusNoFurtherIndexEntry) return kStatusOk;
    if (st != kStatusOk) return st;
    const uint32_t dataLength = source->dataWidth();
    // Both lengths come from the stored tree, so they are checked against the buffer before
    // copying.
    if (keyLength + dataLength > sizeof entry) return kStatusDamagedTreeBlock;
    std::memcpy(entry, key, keyLength);
    if (dataLength != 0) std::memcpy(entry + keyLength, data, dataLength);
    // The destination also starts unpositioned, so entries go in at the end in source order,
    // without a key search. An error leaves those already inserted in place.
    st = update(destination, entry, keyLength, dataLength != 0 ? entry + keyLength : nullptr,
                kUpdateInsertAfter);
    if (st != kStatusOk) return st;
  }
}

Status IDESC::copyTree(IDESC** out, IDESC* source, LLFCB* file) {
  *out = nullptr;
  IDESC* copy = createTemporary(file);
  if (copy == nullptr) return kStatusOutOfMemory;
  Status st = kStatusOk;
  if (source != nullptr) st = copyFrom(copy, source);
  if (st != kStatusOk) {
    // Dropping the only use destroys the temporary cursor, and with it the partly built tree.
    release(copy);
    return st;
  }
  *out = copy;
  return kStatusOk;
}

Status IDESC::appendFixedKeys(IDESC* cursor, uint32_t keyWidth, const uint8_t* data,
                              uint32_t length) {
  if (cursor == nullptr) return kStatusOk;
  // Also clears the position, so the keys go after the last existing entry.
  cursor->setWidths(keyWidth, 0);
  return AppendKeyRuns(&cursor->cursor_, keyWidth, data, length, kUpdateInsertAfter);
}

Status IDESC::loadSequence(uint32_t width, const uint8_t* data, uint32_t length) {
  // Other widths are refused before the cursor is touched. At width 4, 12 bytes of data are three
  // keys.
  if (width < 2 || width > 4) return kStatusBadHeader;
  return appendFixedKeys(this, width, data, length);
}

IndexCursorRef::IndexCursorRef(const IndexCursorRef& other) : cursor_(other.cursor_) {
  if (cursor_ != nullptr) cursor_->addRef();
}

IndexCursorRef& IndexCursorRef::operator=(const IndexCursorRef& other) {
  IDESC* cursor = other.cursor_;
  // The new use is taken before the old one is dropped. On self-assignment a count of 1 goes to 2
  // and back to 1, where the reverse order would delete the cursor.
  if (cursor != nullptr) cursor->addRef();
  release();
  cursor_ = cursor;
  return *this;
}

void IndexCursorRef::reset() {
  if (cursor_ != nullptr) cursor_->clearPosition();
}

Status IndexCursorRef::step(const uint8_t** key, uint32_t* keyLength, const uint8_t** data,
                            uint32_t* dataWidth) {
  if (cursor_ == nullptr) return kStatusObjectMissing;
  return IDESC::step(cursor_, key, keyLength, data, dataWidth, 1, nullptr);
}

bool IndexCursorRef::find(const uint8_t* key, uint32_t length) {
  if (cursor_ == nullptr) return false;
  // Any status but kStatusOk gives false, so a read error looks the same as an absent key.
  return IDESC::seek(cursor_, key, length, CompareBytes, nullptr, nullptr, nullptr, nullptr) ==
         kStatusOk;
}

void IndexCursorRef::release() {
  IDESC::release(cursor_);
  // Forgetting the pointer keeps a later release, or the destructor, from dropping the same use
  // twice.
  cursor_ = nullptr;
}

}  // namespace norvane::selection
