#pragma once
// Walking and writing the items of a tagged blob (FormatFile and Format
// blobs; layouts in BlobItemLayouts.h). The walk checks every item head
// against the blob before it hands the item out, so a caller may read any
// byte of an item's [0, length) without further checks on the blob; what
// lies inside an item (counts, lists, sub-items) the caller checks against
// the item's length.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

// One item, lying wholly inside its blob.
struct BlobItem {
  uint8_t tag = 0;
  size_t offset = 0;               // of the item's head within the blob
  const uint8_t* bytes = nullptr;  // the whole item, head included
  uint32_t length = 0;             // >= blob_item::kHeadSize

  const uint8_t* body() const { return bytes + blob_item::kBodyOffset; }
  uint32_t bodyLength() const { return length - static_cast<uint32_t>(blob_item::kHeadSize); }
};

// Walks the items of a blob in order. Each item advances by at least the
// head size, so a walk always ends. `damagedStatus` is the status of a
// damaged blob of the kind walked: kStatusDamagedFormatFile or
// kStatusDamagedFormat.
class BlobItemWalk {
 public:
  BlobItemWalk(const uint8_t* blob, size_t length, Status damagedStatus);

  // Hands out the next item. False at the end of the sequence (a tag 0 or
  // the blob's end; status() is 0) or at a head whose length is below 5 or
  // reaches past the blob (status() is the damaged status).
  bool next(BlobItem* item);
  Status status() const { return status_; }
  // Bytes of the blob before the end of the sequence: the offset of the
  // ending tag 0, or the blob's length. Valid once next() returned false
  // with status 0.
  size_t sequenceLength() const { return offset_; }

 private:
  const uint8_t* blob_;
  size_t length_;
  size_t offset_ = 0;
  Status damagedStatus_;
  Status status_ = kStatusOk;
  bool ended_ = false;
};

// Checks every item head of the blob: 0 or `damagedStatus`. With
// `sequenceLength` given, it receives BlobItemWalk::sequenceLength().
Status CheckBlobItems(const uint8_t* blob, size_t length, Status damagedStatus,
                      size_t* sequenceLength = nullptr);

// The first item with the tag: 0, kStatusAbsent when the walk ends without
// one, or `damagedStatus` when the walk meets a damaged head first.
Status FindBlobItem(const uint8_t* blob, size_t length, uint8_t tag, Status damagedStatus,
                    BlobItem* item);

// Writes items into a buffer, or with no buffer only measures them: the
// writers are called once without a buffer to size the blob and once with
// a buffer of that size. Bytes that would pass `capacity` are not written
// and mark the writer overflowed; length() still counts them.
class BlobWriter {
 public:
  BlobWriter() = default;
  BlobWriter(uint8_t* out, size_t capacity) : out_(out), capacity_(capacity) {}

  // Starts an item with a placeholder length; returns its start for endItem().
  size_t beginItem(uint8_t tag);
  // Sets the 32-bit length of the item begun at `start` to the bytes
  // written since. An item longer than 32 bits can say marks an overflow.
  void endItem(size_t start);

  void put8(uint8_t v);
  void put16(uint16_t v);
  void put32(uint32_t v);
  void putBytes(const uint8_t* bytes, size_t n);
  void putZeros(size_t n);

  size_t length() const { return length_; }
  bool overflowed() const { return overflowed_; }
  bool measuring() const { return out_ == nullptr; }

 private:
  // Where n bytes at the current length go, or null when only measuring or
  // when they do not fit. Advances the length.
  uint8_t* claim(size_t n);

  uint8_t* out_ = nullptr;
  size_t capacity_ = 0;
  size_t length_ = 0;
  bool overflowed_ = false;
};

// Runs `write` once to measure the blob and once into a buffer of that
// size: the blob, or nothing when the two runs disagree.
std::vector<uint8_t> WrittenBlob(const std::function<void(BlobWriter*)>& write);

}  // namespace norvane
