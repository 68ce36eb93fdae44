/*
 * Reads and writes blobs made of items, each a tag byte and a 32-bit length that counts the head
 * too, followed by the body. BlobItemWalk alone checks item heads; CheckBlobItems and FindBlobItem
 * only drive it. BlobWriter sends every byte through claim(), which counts even when nothing is
 * stored, so WrittenBlob can run one function first to measure and then to fill.
 */
#include "Engine/storage/shared/TaggedBlob.h"

#include <cstring>

#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {

BlobItemWalk::BlobItemWalk(const uint8_t* blob, size_t length, Status damagedStatus)
    : blob_(blob), length_(blob ? length : 0), damagedStatus_(damagedStatus) {}

bool BlobItemWalk::next(BlobItem* item) {
  if (ended_) return false;
  const uint64_t remaining = uint64_t{length_} - offset_;
  // The end tag is tested before the head size, so a single 0 as the blob's last byte ends the
  // walk cleanly.
  if (remaining == 0 || blob_[offset_] == blob_item::kEndTag) {
    ended_ = true;
    return false;
  }
  if (remaining < blob_item::kHeadSize) {
    ended_ = true;
    status_ = damagedStatus_;
    return false;
  }
  const uint32_t itemLength = getLe32(blob_ + offset_ + blob_item::kLengthOffset);
  // A length of 0 would keep the walk in place forever. The upper bound keeps offset_ within
  // length_, so the subtraction above cannot wrap.
  if (itemLength < blob_item::kHeadSize || itemLength > remaining) {
    ended_ = true;
    status_ = damagedStatus_;
    return false;
  }
  item->tag = blob_[offset_];
  item->offset = offset_;
  item->bytes = blob_ + offset_;
  item->length = itemLength;
  offset_ += itemLength;
  return true;
}

Status CheckBlobItems(const uint8_t* blob, size_t length, Status damagedStatus,
                      size_t* sequenceLength) {
  BlobItemWalk walk(blob, length, damagedStatus);
  BlobItem item;
  while (walk.next(&item)) {
  }
  if (walk.status() == kStatusOk && sequenceLength) *sequenceLength = walk.sequenceLength();
  return walk.status();
}

Status FindBlobItem(const uint8_t* blob, size_t length, uint8_t tag, Status damagedStatus,
                    BlobItem* item) {
  BlobItemWalk walk(blob, length, damagedStatus);
  while (walk.next(item))
    if (item->tag == tag) return kStatusOk;
  // The item is overwritten at each step, so it holds the last one walked when the tag is absent.
  return walk.status() != kStatusOk ? walk.status() : kStatusAbsent;
}

uint8_t* BlobWriter::claim(size_t n) {
  const size_t at = length_;
  length_ += n;
  if (!out_) return nullptr;
  // Comparing n with the room left avoids a sum that could wrap. The overflow mark stays set, so a
  // later, smaller write cannot land after a gap.
  if (overflowed_ || at > capacity_ || n > capacity_ - at) {
    overflowed_ = true;
    return nullptr;
  }
  return out_ + at;
}

size_t BlobWriter::beginItem(uint8_t tag) {
  const size_t start = length_;
  put8(tag);
  put32(0);
  return start;
}

void BlobWriter::endItem(size_t start) {
  const uint64_t itemLength = uint64_t{length_} - start;
  if (itemLength > UINT32_MAX) {
    overflowed_ = true;
    return;
  }
  // After an overflow the head itself may lie outside the buffer, so its length is not filled in.
  if (!out_ || overflowed_) return;
  putLe32(out_ + start + blob_item::kLengthOffset, static_cast<uint32_t>(itemLength));
}

void BlobWriter::put8(uint8_t v) {
  if (uint8_t* p = claim(1)) *p = v;
}

void BlobWriter::put16(uint16_t v) {
  if (uint8_t* p = claim(2)) putLe16(p, v);
}

void BlobWriter::put32(uint32_t v) {
  if (uint8_t* p = claim(4)) putLe32(p, v);
}

void BlobWriter::putBytes(const uint8_t* bytes, size_t n) {
  uint8_t* p = claim(n);
  if (p && n) std::memcpy(p, bytes, n);
}

void BlobWriter::putZeros(size_t n) {
  uint8_t* p = claim(n);
  if (p && n) std::memset(p, 0, n);
}

std::vector<uint8_t> WrittenBlob(const std::function<void(BlobWriter*)>& write) {
  BlobWriter measure;
  write(&measure);
  std::vector<uint8_t> out(measure.length());
  BlobWriter fill(out.data(), out.size());
  write(&fill);
  // A longer second run overflows and a shorter one fails the length test.
  if (fill.overflowed() || fill.length() != out.size()) return {};
  return out;
}

}  // namespace norvane
