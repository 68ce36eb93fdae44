#include "Engine/storage/SequenceBuilder.h"

#include <algorithm>
#include <new>

#include "Engine/storage/Baseset.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/OrderCache.h"
#include "Engine/storage/RecordOrdering.h"
#include "Engine/storage/SelectionOwner.h"
#include "Engine/storage/WordIndexFile.h"
#include "Engine/storage/shared/IndexCursor.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane {

namespace {

constexpr uint32_t kTermMark = 0x80000000u;

}  // namespace

SequenceBuilder::SequenceBuilder(SelectionOwner* owner) : owner_(owner), file_(owner->file_) {}

SequenceBuilder::~SequenceBuilder() { RecordBitmap::release(records_); }

Status SequenceBuilder::setSortFields(uint32_t count, const uint16_t* fields) {
  try {
    fields_.assign(fields, fields + count);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  return kStatusOk;
}

// The live records in ascending order, all in one group.
Status SequenceBuilder::initialise() {
  records_ = RecordBitmap::create();
  if (records_ == nullptr) return kStatusOutOfMemory;
  const Status loaded = BasesetLoad(&file_->baseset_, records_);
  if (loaded != kStatusOk) return loaded;
  width_ = file_->header_.values.recordNumberWidth;
  const uint32_t n = RecordBitmap::countUpTo(records_, RecordBitmap::kNoRecord);
  try {
    order_.resize(n);
    RecordBitmap::toList(records_, order_.data(), sizeof(uint32_t));
    placeOf_.assign(n > 0 ? size_t{order_.back()} + 1 : 0, 0);
    groupStart_.assign(n, 0);
    groupEnd_.assign(n, 0);
    stamp_.assign(n, 0);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  for (uint32_t p = 0; p < n; ++p) placeOf_[order_[p]] = p;
  if (n > 0) groupEnd_[0] = n;
  unresolved_ = n;
  return kStatusOk;
}

Status SequenceBuilder::run() {
  if (needsInit_) {
    needsInit_ = false;
    const Status st = initialise();
    if (st != kStatusOk) return st;
  }
  while (!finished_) {
    if (walk_ == nullptr) {
      if (fieldIndex_ >= fields_.size() || unresolved_ < 2) {
        finished_ = true;
        break;
      }
      const uint16_t key = fields_[fieldIndex_];
      descending_ = (key & kSortDescending) != 0;
      lists_.clear();
      ordinalLimit_ = kMaxSortOrdinal;
      walk_.reset(new (std::nothrow)
                      FieldTermWalk(owner_, static_cast<uint16_t>(key & kSortFieldMask)));
      if (walk_ == nullptr) return kStatusOutOfMemory;
    }
    const Status st = scanField();
    if (st != kStatusOk) return st;
    walk_.reset();
    // Ordinal by ordinal; once an ordinal separates nothing, the later
    // ones of the field cannot either.
    for (RecordList& list : lists_) {
      const bool cut = refine(list);
      RecordList().swap(list);
      if (!cut || unresolved_ < 2) break;
    }
    lists_.clear();
    ++fieldIndex_;
  }
  return output();
}

Status SequenceBuilder::scanField() {
  for (;;) {
    TreeAddress records;
    Status st = walk_->next(&records);
    if (st == kStatusNoFurtherIndexEntry) return kStatusOk;
    if (st != kStatusOk) return st;
    st = collectTerm(records);
    if (st != kStatusOk) return st;
  }
}

// Appends the unresolved records of one term to the lists of their
// ordinals, marking the first record of the term in each list. A list that
// cannot grow gives up its ordinal and every later one; the first ordinal
// cannot be given up.
Status SequenceBuilder::collectTerm(DiskAddress root) {
  bool marked[kMaxSortOrdinal] = {};
  bool full = false;
  const Status st = WalkTreeKeys(walk_->index()->items, root, 1 + width_, [&](const uint8_t* key) {
    const uint32_t ordinal = key[0];
    if (ordinal > ordinalLimit_) return false;  // the keys come by ordinal first
    const uint32_t record = KeyNumberAt(static_cast<int>(width_), key + 1);
    if (ordinal == 0 || RecordBitmap::test(records_, record) == 0) return true;
    try {
      if (lists_.size() < ordinal) lists_.resize(ordinal);
      lists_[ordinal - 1].push_back(marked[ordinal - 1] ? record : record | kTermMark);
    } catch (const std::bad_alloc&) {
      full = ordinal == 1;
      ordinalLimit_ = ordinal - 1;
      if (lists_.size() > ordinalLimit_) lists_.resize(ordinalLimit_);
      return false;
    }
    marked[ordinal - 1] = true;
    return true;
  });
  if (st != kStatusOk) return st;
  return full ? kStatusOutOfMemory : kStatusOk;
}

// Stamps every listed record that is not yet placed with the rank of its
// term (reversed for a descending key), then cuts each group it touched by
// the stamps. True when a group was cut.
bool SequenceBuilder::refine(const RecordList& list) {
  uint32_t terms = 0;
  for (const uint32_t entry : list) terms += (entry & kTermMark) != 0 ? 1 : 0;
  std::vector<uint32_t> touched;
  uint32_t rank = 0;
  for (const uint32_t entry : list) {
    if ((entry & kTermMark) != 0) ++rank;
    const uint32_t record = entry & ~kTermMark;
    if (record >= placeOf_.size()) continue;
    const uint32_t place = placeOf_[record];
    const uint32_t start = groupStart_[place];
    if (groupEnd_[start] - start < 2 || stamp_[place] != 0) continue;
    if (std::none_of(touched.begin(), touched.end(), [start](uint32_t t) { return t == start; })) {
      touched.push_back(start);
    }
    stamp_[place] = descending_ ? terms + 1 - rank : rank;
  }
  bool cut = false;
  for (const uint32_t start : touched) cut = cutGroup(start) || cut;
  return cut;
}

// Orders the group by stamp, keeping the order of equal stamps (the
// unstamped records first), and makes each run of one stamp a group.
bool SequenceBuilder::cutGroup(uint32_t start) {
  const uint32_t end = groupEnd_[start];
  std::vector<std::pair<uint32_t, uint32_t>> places;
  places.reserve(end - start);
  for (uint32_t p = start; p < end; ++p) places.emplace_back(stamp_[p], order_[p]);
  std::stable_sort(places.begin(), places.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  uint32_t groupAt = start;
  for (uint32_t i = 0; i < places.size(); ++i) {
    const uint32_t p = start + i;
    order_[p] = places[i].second;
    placeOf_[order_[p]] = p;
    stamp_[p] = 0;
    if (i > 0 && places[i].first != places[i - 1].first) {
      groupEnd_[groupAt] = p;
      groupAt = p;
    }
    groupStart_[p] = groupAt;
  }
  groupEnd_[groupAt] = end;
  if (groupAt == start) return false;
  for (uint32_t p = start; p < end; p = groupEnd_[p]) {
    if (groupEnd_[p] - p == 1) {
      int state = 0;
      (void)RecordBitmap::set(records_, order_[p], &state);  // clearing a bit cannot fail
      --unresolved_;
    }
  }
  owner_->progressRecords(static_cast<uint32_t>(order_.size()) - unresolved_);
  return true;
}

// The records equal under every key are in ascending record order already
// (every cut keeps the order of equal records), so the sequence is written
// as it stands.
Status SequenceBuilder::output() {
  DataFileWordIndex bound(file_);
  Status st = bound.attach();
  if (st != kStatusOk) return st;
  TreeAddress root;
  st = AppendRecordRuns(bound.index().items, &root, width_, order_.data(),
                        static_cast<uint32_t>(order_.size()));
  if (st != kStatusOk) {
    (void)FreeRecordTree(file_, root);  // the append's failure is the one reported
    return st;
  }
  resultRoot_ = root;
  BindOrderTreeFreer(file_);
  file_->orderCache_.setTree(static_cast<uint16_t>(fields_.size()), fields_.data(), &resultRoot_);
  file_->header_.slotZeroUsed = true;
  file_->header_.slotZeroChanged = true;
  return kStatusOk;
}

}  // namespace norvane
