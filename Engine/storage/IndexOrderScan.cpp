#include "Engine/storage/IndexOrderScan.h"

#include <cstring>

#include "Engine/storage/RecordOrdering.h"
#include "Engine/storage/SelectionOwner.h"
#include "Engine/storage/WordIndexFile.h"
#include "Engine/storage/shared/IndexCursor.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane {

namespace {

// Only the records whose field begins with the term.
constexpr uint8_t kFirstOrdinal = 1;

}  // namespace

IndexOrderScan::IndexOrderScan(SelectionOwner* owner, uint8_t* output, uint32_t count,
                               uint32_t width, uint16_t field, bool descending,
                               const RecordBitmap* records, RecordBitmap* work)
    : owner_(owner),
      output_(output),
      count_(count),
      width_(width),
      descending_(descending),
      records_(records),
      work_(work),
      walk_(owner, field) {}

IndexOrderScan::~IndexOrderScan() = default;

Status IndexOrderScan::run() {
  if (!started_) {
    if (RecordBitmap::copyFrom(work_, records_) != kStatusOk) return kStatusOutOfMemory;
    started_ = true;
  }
  for (;;) {
    TreeAddress records;
    Status st = walk_.next(&records);
    if (st == kStatusNoFurtherIndexEntry) break;
    if (st != kStatusOk) return st;
    st = takeTerm(records);
    if (st != kStatusOk) return st;
    owner_->progressRecords(written_);
  }
  finish();
  return kStatusOk;
}

Status IndexOrderScan::takeTerm(TreeAddress root) {
  return WalkTreeKeys(walk_.index()->items, root, 1 + width_, [this](const uint8_t* key) {
    // The keys come by ordinal first: past ordinal 1 the term is done.
    if (key[0] > kFirstOrdinal) return false;
    const uint32_t record = KeyNumberAt(static_cast<int>(width_), key + 1);
    if (key[0] == kFirstOrdinal && RecordBitmap::test(work_, record) != 0) {
      int state = 0;
      (void)RecordBitmap::set(work_, record, &state);  // clearing a bit cannot fail
      put(record);
    }
    return true;
  });
}

// Ascending fills the output forwards from its start, descending backwards
// from its end, so that descending needs no second pass.
void IndexOrderScan::put(uint32_t record) {
  if (written_ >= count_) return;
  const uint32_t place = descending_ ? count_ - 1 - written_ : written_;
  PutKeyNumber(static_cast<int>(width_), output_ + size_t{place} * width_, record);
  ++written_;
}

// The records left in W have no term in the field: ascending, they go
// first (the scan's records move up behind them); descending, last.
void IndexOrderScan::finish() {
  const uint32_t left = RecordBitmap::countUpTo(work_, RecordBitmap::kNoRecord);
  const uint32_t room = count_ - written_;
  const uint32_t taken = left < room ? left : room;
  const size_t scanned = size_t{written_} * width_;
  if (descending_) {
    std::memmove(output_, output_ + size_t{room} * width_, scanned);
    WriteRecordsAscending(output_ + scanned, taken * width_, width_, work_, 1);
  } else {
    std::memmove(output_ + size_t{taken} * width_, output_, scanned);
    WriteRecordsAscending(output_, taken * width_, width_, work_, 0);
  }
  written_ += taken;
}

}  // namespace norvane
