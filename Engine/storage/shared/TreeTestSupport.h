/*
 * Keeps tree items in a map from a packed address to a byte vector, so a cursor can run without a
 * block file. readItem hands out a pointer straight into the stored vector, and a later writeItem
 * may move or free those bytes. Failure injection counts writes only while it is armed.
 */
#pragma once
// Test support for the B-tree tests: an item store in memory that moves an
// item whenever it grows, counts its items and can fail a chosen write.

#include <cstring>
#include <map>
#include <vector>

#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/TreeItemStore.h"

namespace norvane::testing_support {

class MemoryItemStore : public TreeItemStore {
 public:
  explicit MemoryItemStore(uint32_t width = 4, bool inlineLeaves = true)
      : width_(width), inline_(inlineLeaves) {}

  Status readItem(TreeAddress address, bool writeIntent, const uint8_t** data,
                  uint32_t* length) override {
    auto it = items_.find(key(address));
    if (!IsItemOffsetByte(address.offsetByte) || it == items_.end()) return kStatusItemMissing;
    *data = it->second.data();
    *length = static_cast<uint32_t>(it->second.size());
    // The caller owes one EndCacheWrite for this; a missing item returned earlier, with no bracket
    // opened.
    if (writeIntent) BeginCacheWrite();
    return kStatusOk;
  }
  Status writeItem(TreeAddress* address, const uint8_t* data, uint32_t length) override {
    // Fails before anything changes, so the item and *address stay as they were. Later writes
    // succeed again.
    if (failAtWrite_ != 0 && ++writes_ == failAtWrite_) return kStatusDiskFull;
    if (length > kTreeItemMaxBytes) return kStatusItemTooLong;
    auto it = IsItemOffsetByte(address->offsetByte) ? items_.find(key(*address)) : items_.end();
    // A 10-byte item rewritten with 12 bytes moves; with 8 it keeps its address.
    if (it != items_.end() && (length == 0 || length > it->second.size())) {
      items_.erase(it);
      it = items_.end();
      *address = TreeAddress{};
    }
    if (length == 0) return kStatusOk;
    // next_ only rises, so a stale address finds nothing.
    if (it == items_.end()) {
      *address = TreeAddress{1, next_++};
      it = items_.emplace(key(*address), std::vector<uint8_t>()).first;
    }
    it->second.assign(data, data + length);
    return kStatusOk;
  }
  uint32_t addressWidth() const override { return width_; }
  bool inlineLeaves() const override { return inline_; }

  size_t itemCount() const { return items_.size(); }
  std::vector<uint8_t>* item(TreeAddress address) {
    auto it = items_.find(key(address));
    return it == items_.end() ? nullptr : &it->second;
  }
  // Restarts the count; 0 turns failures off.
  void failAtWrite(int n) {
    failAtWrite_ = n;
    writes_ = 0;
  }
  const std::map<uint64_t, std::vector<uint8_t>>& items() const { return items_; }

 private:
  // Offset byte 1 and sector 2 give 0x100000002.
  static uint64_t key(TreeAddress a) { return (uint64_t{a.offsetByte} << 32) | a.sector; }
  uint32_t width_;
  bool inline_;
  uint32_t next_ = 2;
  int failAtWrite_ = 0;
  int writes_ = 0;
  std::map<uint64_t, std::vector<uint8_t>> items_;
};

}  // namespace norvane::testing_support
