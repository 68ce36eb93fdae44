/*
 * Carries the password table and the rebuild tree from one database into another. Each tree is
 * first read into memory as pairs of key and data, then inserted entry by entry into a new tree of
 * the target, whose slot is set last. The format versions of both files decide between copying,
 * writing a fresh no-password table and doing nothing.
 */
#include "Engine/storage/NamedItemTreeCopy.h"

#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/NamedTree.h"
#include "Engine/storage/PasswordTable.h"
#include "Engine/storage/shared/BTreeBlock.h"
#include "Engine/storage/shared/BlockFileTreeItems.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/IndexCursor.h"
#include "Engine/storage/shared/RecordSlots.h"

namespace norvane {

namespace {

inline constexpr uint32_t kPasswordKeyBytes = 8;
inline constexpr uint32_t kReservedTreeDataBytes = 24;

struct Entry {
  std::vector<uint8_t> key;
  std::vector<uint8_t> data;
};

// The entries of the tree in the source's slot, in key order.
Status readTree(DataFile* source, uint32_t slot, uint32_t keyLength, std::vector<Entry>* out) {
  TreeAddress root;
  Status status = GetSlotAddress(*source, slot, &root, true);
  // A slot without a tree is no error: status is kStatusOk at this point and out stays empty.
  if (status != kStatusOk || root.offsetByte == kOffsetNoItem) return status;
  BlockFileTreeItems store(*source);
  IndexCursor cursor(&store, kCursorBorrowed);
  cursor.root_ = root;
  cursor.keyLength_ = keyLength;
  cursor.dataLength_ = kReservedTreeDataBytes;
  WalkTree(cursor, [out](const uint8_t* key, uint32_t keyBytes, const uint8_t* data) {
    // The bytes are copied so that the entries outlive the walk and its cursor.
    out->push_back({std::vector<uint8_t>(key, key + keyBytes),
                    std::vector<uint8_t>(data, data + kReservedTreeDataBytes)});
    return false;
  });
  return kStatusOk;
}

// A new tree of the entries in the target, made its slot.
Status writeTree(DataFile* target, uint32_t slot, uint32_t keyLength,
                 const std::vector<Entry>& entries) {
  BlockFileTreeItems store(*target);
  IndexCursor cursor(&store, kCursorBorrowed);
  cursor.keyLength_ = keyLength;
  cursor.dataLength_ = kReservedTreeDataBytes;
  for (const Entry& e : entries) {
    cursor.level_ = -1;
    Status status = cursor.seek(e.key.data(), static_cast<uint32_t>(e.key.size()), CompareBytes,
                                nullptr, nullptr, nullptr, nullptr);
    if (status == kStatusOk) continue;  // a repeated key is taken once
    // Absent is the wanted answer: the seek has found where the new key belongs, and update
    // inserts it there.
    if (status != kStatusAbsent) return status;
    status = cursor.update(e.key.data(), static_cast<uint32_t>(e.key.size()), e.data.data(),
                           kUpdateInsertAfter);
    if (status != kStatusOk) return status;
  }
  // The root can change while entries go in, so it is stored only now. After a failed insert the
  // slot still holds its earlier address.
  return SetSlotAddress(*target, slot, cursor.root_.offsetByte, cursor.root_.sector, true);
}

Status copyTree(DataFile* target, DataFile* source, uint32_t slot, uint32_t keyLength) {
  std::vector<Entry> entries;
  const Status status = readTree(source, slot, keyLength, &entries);
  if (status != kStatusOk) return status;
  return writeTree(target, slot, keyLength, entries);
}

}  // namespace

Status CopyNamedItemTrees(DataFile* target, DataFile* source) {
  if (target == nullptr || source == nullptr) return kStatusObjectMissing;
  Status status = LoadHeaderAndLayout(*target);
  if (status == kStatusOk) status = LoadHeaderAndLayout(*source);
  if (status != kStatusOk) return status;
  if (target->header_.version < kVersionWithTenReservedSlots) return kStatusOk;
  if (source->header_.version >= kVersionWithTenReservedSlots) {
    status = copyTree(target, source, kSlotPasswordTable, kPasswordKeyBytes);
    // Key length 0 stands for keys of varying length.
    if (status == kStatusOk) status = copyTree(target, source, kSlotRebuildTree, 0);
    return status;
  }
  // The slot is emptied first so that the digest starts a new table, and a digest the target had
  // before is gone afterwards. A source of version 3 with a target of version 4 comes here.
  status = SetSlotAddress(*target, kSlotPasswordTable, kOffsetNoItem, 0, true);
  if (status == kStatusOk) status = WritePasswordDigest(target, nullptr);
  return status;
}

}  // namespace norvane
