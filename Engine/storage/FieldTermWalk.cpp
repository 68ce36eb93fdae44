#include "Engine/storage/FieldTermWalk.h"

#include <cstring>

#include "Engine/storage/SearchTerm.h"
#include "Engine/storage/SelectionOwner.h"
#include "Engine/storage/TermMatchScan.h"

namespace norvane {

namespace {

constexpr int kNumbersPhase = 0;
constexpr int kDone = 2;
constexpr uint8_t kFirstNumberByte = 0x80;
constexpr uint8_t kLastWordByte = 0x7F;

// One phase's terms as a range term: the numbers from 0x80 up, the words
// up to the greatest key below 0x80.
SearchTerm PhaseTerm(uint16_t field, int phase) {
  SearchTerm term;
  term.flags = kSearchRange;
  term.field = field;
  uint8_t upper[kSearchTextBytes];
  std::memset(upper, 0xFF, sizeof upper);
  if (phase == kNumbersPhase) {
    const uint8_t lower = kFirstNumberByte;
    SetSearchText(term.firstText, &lower, 1);
  } else {
    upper[0] = kLastWordByte;
  }
  SetSearchText(term.secondText, upper, sizeof upper);
  return term;
}

}  // namespace

FieldTermWalk::FieldTermWalk(SelectionOwner* owner, uint16_t field)
    : owner_(owner), field_(field) {}

FieldTermWalk::~FieldTermWalk() { FreeTermMatchScan(&scan_); }

WordIndexFile* FieldTermWalk::index() const { return scan_ != nullptr ? scan_->index_ : nullptr; }

Status FieldTermWalk::startPhase() {
  FreeTermMatchScan(&scan_);
  scan_ = MakeTermMatchScan(owner_, PhaseTerm(field_, phase_));
  return scan_ != nullptr ? kStatusOk : kStatusOutOfMemory;
}

Status FieldTermWalk::next(TreeAddress* records) {
  // Each slice gives at least one term before a used-up slice ends it; the
  // scan then seeks its last key again, as the index may change meanwhile.
  if (gaveTerm_ && owner_->sliceUsedUp()) {
    gaveTerm_ = false;
    if (scan_ != nullptr) scan_->reposition_ = true;
    return kStatusSliceUsedUp;
  }
  for (;;) {
    if (phase_ == kDone) return kStatusNoFurtherIndexEntry;
    if (scan_ == nullptr) {
      const Status st = startPhase();
      if (st != kStatusOk) return st;
    }
    uint16_t field = 0;
    const uint8_t* key = nullptr;
    uint32_t keyLength = 0;
    const Status st = NextMatchingTerm(scan_, &field, &key, &keyLength, records);
    if (st == kStatusOk) gaveTerm_ = true;
    if (st == kStatusSliceUsedUp) gaveTerm_ = false;
    if (st != kStatusNoFurtherIndexEntry) return st;
    ++phase_;
    if (phase_ != kDone) FreeTermMatchScan(&scan_);
  }
}

}  // namespace norvane
