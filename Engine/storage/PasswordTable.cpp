/*
 * Reads, writes, checks and copies the database password, held as the key of the marker entry in a
 * small B-tree. Each operation opens a PasswordTree, which checks the format version, fetches the
 * root from its slot and sets up a cursor, then walks or seeks through it. Updates change the root
 * in the cursor alone, so a writer must store it back in the slot before another PasswordTree
 * opens the table. Callers treat kStatusBadHeader from open as a file without password support,
 * and an empty root as a table not yet made.
 */
#include "Engine/storage/PasswordTable.h"

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/NamedTree.h"
#include "Engine/storage/shared/BlockFileTreeItems.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/Hash64.h"
#include "Engine/storage/shared/IndexCursor.h"
#include "Engine/storage/shared/RecordSlots.h"

namespace norvane {

namespace {

// The bytes not listed are zero, and isMarker compares the full length, so data that merely begins
// with FF FF is no marker.
constexpr uint8_t kMarker[kPasswordEntryDataBytes] = {0xFF, 0xFF};

bool isMarker(const uint8_t* data) {
  return std::memcmp(data, kMarker, kPasswordEntryDataBytes) == 0;
}

const uint8_t* digestOrNone(const uint8_t* digest) {
  return digest != nullptr ? digest : kNoPasswordDigest;
}

// The table's cursor. hasTable: the file is of version 4 or later; the
// root may still be empty.
class PasswordTree {
 public:
  // 18 below version 4; header and slot read failures.
  Status open(DataFile* file) {
    if (file == nullptr) return kStatusObjectMissing;
    Status status = LoadHeaderAndLayout(*file);
    if (status != kStatusOk) return status;
    if (file->header_.version < kVersionWithTenReservedSlots) return kStatusBadHeader;
    TreeAddress root;
    status = GetSlotAddress(*file, kSlotPasswordTable, &root, true);
    if (status != kStatusOk) return status;
    // The cursor borrows the store, so the store must be in place first. Until open succeeds
    // neither exists, and the other methods must not be called.
    store_.emplace(*file);
    cursor_.emplace(&*store_, kCursorBorrowed);
    cursor_->root_ = root;
    cursor_->keyLength_ = kPasswordDigestBytes;
    cursor_->dataLength_ = kPasswordEntryDataBytes;
    return kStatusOk;
  }
  bool empty() const { return cursor_->root_.offsetByte == kOffsetNoItem; }
  // Steps from the first entry; visit answers true to stop there (the
  // cursor then stands on that entry). False when no entry stopped it.
  template <typename Visit>
  bool walk(Visit visit) {
    // Passes on key and data without the key length, which is fixed at kPasswordDigestBytes for
    // this table.
    return WalkTree(*cursor_, [&visit](const uint8_t* key, uint32_t, const uint8_t* data) {
      return visit(key, data);
    });
  }
  Status seek(const uint8_t* digest, const uint8_t** data) {
    // Drops the position left by an earlier walk, seek or update, so one tree can be searched
    // repeatedly. After kStatusAbsent the cursor stands where an insert of that key belongs, which
    // both writers rely on.
    cursor_->level_ = -1;
    return cursor_->seek(digest, kPasswordDigestBytes, CompareBytes, nullptr, nullptr, data,
                         nullptr);
  }
  IndexCursor& cursor() { return *cursor_; }

 private:
  // Declared before cursor_ so that it is destroyed after it, since the cursor points to it.
  std::optional<BlockFileTreeItems> store_;
  std::optional<IndexCursor> cursor_;
};

void challengeHash(uint32_t challenge, uint8_t out[kPasswordDigestBytes]) {
  uint8_t bytes[4];
  // The byte order is fixed so that both sides hash the same bytes on every machine: 0x12345678
  // gives 78 56 34 12.
  putLe32(bytes, challenge);
  HashBytes64(out, bytes, sizeof bytes);
}

}  // namespace

Status ReadPasswordDigest(DataFile* file, uint8_t out[kPasswordDigestBytes]) {
  // Filled before anything can fail, so each early return below leaves the no-password digest in
  // out.
  std::memcpy(out, kNoPasswordDigest, kPasswordDigestBytes);
  PasswordTree tree;
  Status status = tree.open(file);
  if (status != kStatusOk) return status;
  if (tree.empty()) return kStatusAbsent;
  const bool found = tree.walk([out](const uint8_t* key, const uint8_t* data) {
    if (!isMarker(data)) return false;
    std::memcpy(out, key, kPasswordDigestBytes);
    return true;
  });
  return found ? kStatusOk : kStatusAbsent;
}

Status WritePasswordDigest(DataFile* file, const uint8_t* digest) {
  PasswordTree tree;
  Status status = tree.open(file);
  if (status == kStatusBadHeader) return kStatusOk;
  if (status != kStatusOk) return status;
  // Tested after the version, so an older file that is also read-only answers kStatusOk rather
  // than kStatusReadOnly.
  if (file->readOnly()) return kStatusReadOnly;
  uint8_t key[kPasswordDigestBytes];
  std::memcpy(key, digestOrNone(digest), kPasswordDigestBytes);

  // The walk stops with the cursor on the old marker, which is what the delete then removes. In an
  // empty table it finds nothing and the insert below makes the first entry.
  if (tree.walk([](const uint8_t*, const uint8_t* data) { return isMarker(data); })) {
    status = tree.cursor().update(nullptr, 0, nullptr, kUpdateDelete);
    if (status != kStatusOk) return status;
  }
  // The new key may already be there with data other than the marker. That entry is deleted too,
  // and the key is sought again because the delete disturbs the position the insert needs.
  status = tree.seek(key, nullptr);
  if (status == kStatusOk) {
    status = tree.cursor().update(nullptr, 0, nullptr, kUpdateDelete);
    if (status != kStatusOk) return status;
    status = tree.seek(key, nullptr);
  }
  if (status != kStatusAbsent) return status;
  status = tree.cursor().update(key, kPasswordDigestBytes, kMarker, kUpdateInsertAfter);
  if (status != kStatusOk) return status;
  // Inserts and deletes can change the root, and the next open finds the tree through the slot.
  const TreeAddress root = tree.cursor().root_;
  return SetSlotAddress(*file, kSlotPasswordTable, root.offsetByte, root.sector, true);
}

namespace {

// Whether the table has a marker entry with that key; withoutTable is the
// answer for a file below version 4 or with no table.
bool hasMarkerEntry(DataFile* file, const uint8_t* digest, bool withoutTable) {
  PasswordTree tree;
  Status status = tree.open(file);
  if (status == kStatusBadHeader) return withoutTable;
  // Other failures answer false whatever withoutTable says.
  if (status != kStatusOk) return false;
  if (tree.empty()) return withoutTable;
  const uint8_t* data = nullptr;
  // Finding the key is not enough: its entry must also carry the marker data.
  return tree.seek(digestOrNone(digest), &data) == kStatusOk && isMarker(data);
}

}  // namespace

bool HasPasswordEntry(DataFile* file, const uint8_t* digest) {
  return hasMarkerEntry(file, digest, true);
}

bool VerifyPasswordDigest(uint8_t digest[kPasswordDigestBytes],
                          const uint8_t answer[kPasswordDigestBytes], uint32_t challenge) {
  uint8_t hash[kPasswordDigestBytes];
  challengeHash(challenge, hash);
  // Works in place, so the caller's digest becomes the expected answer: a digest byte 05 with hash
  // byte 0C turns into 09. A caller that still needs the digest must pass a copy.
  for (uint32_t i = 0; i < kPasswordDigestBytes; ++i) digest[i] ^= hash[i];
  return std::memcmp(digest, answer, kPasswordDigestBytes) == 0;
}

bool CheckDatabasePassword(DataFile* file, const uint8_t* answer, uint32_t challenge) {
  // Without an answer the question becomes whether the marker entry has the no-password digest as
  // its key.
  if (answer == nullptr) return HasPasswordEntry(file, nullptr);
  PasswordTree tree;
  Status status = tree.open(file);
  if (status == kStatusBadHeader) return true;
  if (status != kStatusOk) return false;
  if (tree.empty()) return true;
  bool proven = false;
  tree.walk([&](const uint8_t* key, const uint8_t* data) {
    uint8_t expected[kPasswordDigestBytes];
    std::memcpy(expected, key, kPasswordDigestBytes);
    // The answer is compared with the key of each entry in turn, not just the marker's. XOR with
    // one hash keeps different keys different, so no second key can match and the walk may stop
    // here; the match counts only if it is the marker.
    if (!VerifyPasswordDigest(expected, answer, challenge)) return false;
    proven = isMarker(data);
    return true;
  });
  return proven;
}

bool SamePassword(DataFile* a, DataFile* b) {
  uint8_t digest[kPasswordDigestBytes];
  if (ReadPasswordDigest(a, digest) != kStatusOk) return true;
  // A missing table in b answers false here, unlike in HasPasswordEntry, because a is known to
  // have a password entry to match.
  return hasMarkerEntry(b, digest, false);
}

Status CopyPasswordTable(DataFile* destination, DataFile* source) {
  struct Entry {
    std::array<uint8_t, kPasswordDigestBytes> key;
    std::array<uint8_t, kPasswordEntryDataBytes> data;
  };
  std::vector<Entry> entries;
  {
    PasswordTree from;
    if (from.open(source) != kStatusOk || from.empty()) return kStatusOk;
    from.walk([&entries](const uint8_t* key, const uint8_t* data) {
      Entry e;
      std::memcpy(e.key.data(), key, e.key.size());
      std::memcpy(e.data.data(), data, e.data.size());
      entries.push_back(e);
      // Answering false keeps the walk going to the end of the table.
      return false;
    });
  }
  // The marker goes last, through the writer that keeps it the only one.
  const Entry* marker = nullptr;
  PasswordTree to;
  Status status = to.open(destination);
  if (status == kStatusBadHeader) return kStatusOk;
  if (status != kStatusOk) return status;
  if (destination->readOnly()) return kStatusReadOnly;
  for (const Entry& e : entries) {
    if (isMarker(e.data.data())) {
      // Points into entries, which must not grow or shrink from here on.
      marker = &e;
      continue;
    }
    status = to.seek(e.key.data(), nullptr);
    if (status == kStatusOk) continue;  // the destination's own entry stays
    if (status != kStatusAbsent) return status;
    status =
        to.cursor().update(e.key.data(), kPasswordDigestBytes, e.data.data(), kUpdateInsertAfter);
    if (status != kStatusOk) return status;
  }
  if (!entries.empty()) {
    // Must be stored before WritePasswordDigest runs: it opens a tree of its own from the slot and
    // would otherwise start from the old root, without the entries just added.
    const TreeAddress root = to.cursor().root_;
    status = SetSlotAddress(*destination, kSlotPasswordTable, root.offsetByte, root.sector, true);
    if (status != kStatusOk) return status;
  }
  // If the source has no marker, the destination keeps its own.
  return marker != nullptr ? WritePasswordDigest(destination, marker->key.data()) : kStatusOk;
}

}  // namespace norvane
