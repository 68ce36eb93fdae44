#include "Engine/storage/TermMatchScan.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/FieldPrefix.h"
#include "Engine/storage/PendingIndexChanges.h"
#include "Engine/storage/SelectionOwner.h"
#include "Engine/storage/WordIndexFile.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/TermKeys.h"
#include "Engine/storage/shared/TextDifference.h"

namespace norvane {

namespace {

constexpr uint8_t kSpecialPrefix[1] = {kSpecialTermByte};

bool IsWildcardOrEnd(uint8_t b) { return b == 0 || b == kKeyAnyOne || b == kKeyAnyRun; }

PendingIndexChanges* QueuedChangesOf(DataFile* file) {
  for (PendingIndexChanges* c = PendingIndexChanges::chainHead(); c != nullptr; c = c->next_) {
    if (c->file_ == file) return c;
  }
  return nullptr;
}

bool HasQueuedChanges(DataFile* file) {
  if (file == nullptr) return false;
  const PendingIndexChanges* c = QueuedChangesOf(file);
  return c != nullptr &&
         (c->newList_.first != kNoChangeEntry || c->sortedList_.first != kNoChangeEntry);
}

// The restart key becomes the field's prefix (the special byte for a
// special term) followed by the fixed part of the first text.
void StartField(TermMatchScan* s, uint16_t field) {
  uint32_t n;
  if ((s->term_.flags & kSearchSpecial) != 0) {
    s->restart_[0] = kSpecialTermByte;
    n = 1;
  } else {
    s->field_ = field;
    n = PutFieldPrefix(s->restart_, field);
  }
  std::memcpy(s->restart_ + n, s->term_.firstText, s->fixedLength_);
  s->restartLength_ = n + s->fixedLength_;
  s->keep_ = false;
  s->reposition_ = true;
  s->applyChanges_ = true;
}

// A field the scan of many fields looks at: every field the profile lets
// the client search; for a term of any indexed field only those the format
// file defines as such.
bool FieldScanned(const TermMatchScan* s, uint16_t field) {
  if (s->everyField_) return field < s->owner_->fieldCount() && !s->owner_->fieldExcluded(field);
  return s->owner_->fieldSearchable(field);
}

// The searchable field after the current one in the order of the term
// keys (prefix values 1, 2, ...: fields 1 to 26, then 0, then 27 and up),
// so that a scan never comes back to a field it has passed. 14 when no
// field is left.
Status NextField(TermMatchScan* s) {
  const int count = s->owner_->fieldCount();
  for (uint32_t value = FieldPrefixValue(s->field_) + 1; value <= kMaxFieldPrefixValue; ++value) {
    const uint16_t field = FieldOfPrefixValue(value);
    if (field >= count) {
      if (field != 0 && value > FieldPrefixValue(0)) return kStatusNoFurtherIndexEntry;
      continue;
    }
    if (!FieldScanned(s, field)) continue;
    StartField(s, field);
    s->nearby_ = true;
    return kStatusOk;
  }
  return kStatusNoFurtherIndexEntry;
}

// Applies the field's queued changes when still due, re-reads the term
// tree's root and seeks the restart key.
Status Reposition(TermMatchScan* s) {
  // The path of the last seek is of use only for the scan's own next step
  // with nothing changed since: anything else seeks from the root.
  if (!std::exchange(s->nearby_, false)) s->bounds_.forget();
  if (s->applyChanges_) {
    s->applyChanges_ = false;
    if (HasQueuedChanges(s->file_)) {
      s->bounds_.forget();
      uint8_t prefix[2];
      const uint8_t* p = kSpecialPrefix;
      uint32_t n = 1;
      if ((s->term_.flags & kSearchSpecial) == 0) {
        EncodeFieldPrefix(prefix, s->field_);
        p = prefix;
        n = 2;
      }
      ApplyChangesForPrefix(QueuedChangesOf(s->file_), p, n);
    }
  }
  Status st = s->bound_ != nullptr ? s->bound_->attach() : s->index_->ensureInformation();
  if (st != kStatusOk) return st;
  s->cursor_->root_ = s->index_->root->termRoot;
  s->cursor_->dataLength_ = s->index_->addressWidth();
  s->cursor_->keyLength_ = 0;
  // With bounds the cursor's path stays for the seek to start on; the seek
  // itself checks that it is the one the bounds were recorded on.
  if (s->bounds_.levels == 0) s->cursor_->level_ = -1;
  if (s->term_.readyTerms == nullptr) {
    // Only a scan of many fields moves on to a next one often enough to
    // pay for the bounds a descent records.
    st = PositionBeforeKey(*s->cursor_, s->restart_, s->restartLength_, s->keep_, &s->nextStep_,
                           &s->first_, s->anyField_ ? &s->bounds_ : nullptr);
    if (st != kStatusOk) return st;
  }
  // keep_ stays as it is: with the restart key it still says where the
  // scan stands, should the slice end before the next key is read.
  s->reposition_ = false;
  return kStatusOk;
}

// Remembers a key as the restart key: the next repositioning continues
// after it. False for a key too long for a term key (damaged tree).
bool KeepKey(TermMatchScan* s, const uint8_t* key, uint32_t length) {
  if (length > kMaxTermKeyLength) return false;
  std::memcpy(s->restart_, key, length);
  s->restartLength_ = length;
  s->keep_ = true;
  return true;
}

// A match: the key becomes the restart key, the outputs point at a copy.
Status GiveMatch(TermMatchScan* s, uint16_t field, const uint8_t* key, uint32_t length,
                 uint32_t prefixLength, const uint8_t* data, uint16_t* outField,
                 const uint8_t** outKey, uint32_t* outKeyLength, TreeAddress* records) {
  if (length > kMaxTermKeyLength) return kStatusDamagedTreeBlock;
  // The key may lie in the restart key itself.
  std::memmove(s->found_, key, length);
  KeepKey(s, s->found_, length);
  s->owner_->progressTerm(s->found_ + prefixLength, length - prefixLength);
  *outField = field;
  *outKey = s->found_ + prefixLength;
  *outKeyLength = length - prefixLength;
  *records = UnpackTreeAddress(s->index_->addressWidth(), data);
  return kStatusOk;
}

// One entry of the ready terms: 0 found (outputs filled), 17 not in the
// index, 14 the list has ended, 34 a damaged entry.
Status NextReadyTerm(TermMatchScan* s, uint16_t* outField, const uint8_t** outKey,
                     uint32_t* outKeyLength, TreeAddress* records) {
  const uint32_t size = s->term_.readyTermsLength;
  if (uint64_t{s->readyOffset_} + 2 > size) return kStatusNoFurtherIndexEntry;
  const uint8_t* entry = s->term_.readyTerms + s->readyOffset_;
  const uint32_t length = getLe16(entry);
  if (length == 0) return kStatusNoFurtherIndexEntry;
  // An entry must fit a term key and lie inside its list.
  if (length > kReadyTermMaxBytes || uint64_t{s->readyOffset_} + 2 + length > size)
    return kStatusDamagedFormat;
  s->readyOffset_ += 2 + length;
  const uint8_t* key = entry + 2;
  const bool special = (s->term_.flags & kSearchSpecial) != 0;
  if (special && key[length - 1] != 1) return kStatusAbsent;
  if (!KeepKey(s, key, length)) return kStatusDamagedFormat;
  const uint8_t* data = nullptr;
  const Status st = SeekTermKey(*s->cursor_, s->restart_, s->restartLength_, &data);
  if (st != kStatusOk) return st;
  const uint8_t* rest = s->restart_;
  uint32_t restLength = s->restartLength_;
  if (restLength > 1 && rest[0] == kFieldPrefixPlaceholder) {
    ++rest;
    --restLength;
  }
  uint16_t field = kSpecialTermField;
  uint32_t prefixLength = 1;
  if (rest[0] != kSpecialTermByte) {
    const uint8_t* p = rest;
    uint32_t left = restLength;
    field = ReadFieldPrefix(&p, &left);
    prefixLength = restLength - left;
  }
  return GiveMatch(s, field, rest, restLength, prefixLength, data, outField, outKey, outKeyLength,
                   records);
}

// A key before the matching range: reposition at the prefix and the fixed
// part of the first text, unless that lies behind the key (then read on,
// so that the scan always advances).
void JumpToRange(TermMatchScan* s, const uint8_t* prefix, uint32_t prefixLength, const uint8_t* key,
                 uint32_t length) {
  uint8_t start[kMaxTermKeyLength];
  std::memcpy(start, prefix, prefixLength);
  std::memcpy(start + prefixLength, s->term_.firstText, s->fixedLength_);
  const uint32_t startLength = prefixLength + s->fixedLength_;
  if (CompareBytes(start, startLength, key, length) <= 0) return;
  std::memcpy(s->restart_, start, startLength);
  s->restartLength_ = startLength;
  s->keep_ = false;
  s->reposition_ = true;
  s->nearby_ = true;
}

}  // namespace

TermMatchScan::TermMatchScan() = default;
TermMatchScan::~TermMatchScan() = default;

TermMatchScan* MakeTermMatchScan(SelectionOwner* owner, const SearchTerm& term) {
  auto* s = new (std::nothrow) TermMatchScan;
  if (s == nullptr) return nullptr;
  s->owner_ = owner;
  s->term_ = term;
  s->term_.firstText[kSearchTextBytes] = 0;
  s->term_.secondText[kSearchTextBytes] = 0;
  s->file_ = owner->file_;
  if (owner->wordIndex_ != nullptr) {
    s->index_ = owner->wordIndex_;
  } else if (owner->file_ != nullptr) {
    s->bound_.reset(new (std::nothrow) DataFileWordIndex(owner->file_));
    if (s->bound_ == nullptr) {
      delete s;
      return nullptr;
    }
    s->index_ = &s->bound_->index();
  }
  if (s->index_ == nullptr) {
    delete s;
    return nullptr;
  }
  s->cursor_.reset(new (std::nothrow) IndexCursor(s->index_->items, kCursorBorrowed));
  if (s->cursor_ == nullptr) {
    delete s;
    return nullptr;
  }
  s->firstLength_ = SearchTextLength(s->term_.firstText);
  s->secondLength_ = SearchTextLength(s->term_.secondText);
  if ((term.flags & (kSearchExact | kSearchRange)) != 0) {
    s->fixedLength_ = s->firstLength_;
  } else {
    uint32_t n = 0;
    while (n < s->firstLength_ && !IsWildcardOrEnd(s->term_.firstText[n])) ++n;
    if (term.option1 > 0) n = std::min(n, static_cast<uint32_t>(std::max(term.option2, 0)));
    s->fixedLength_ = n;
    s->plainPrefix_ =
        term.option1 <= 0 && n + 1 == s->firstLength_ && s->term_.firstText[n] == kKeyAnyRun;
  }
  uint16_t field = term.field;
  if ((term.flags & kSearchSpecial) == 0 &&
      (term.field == kSearchAnyField || term.field == kSearchNoField)) {
    s->anyField_ = true;
    s->everyField_ = term.field == kSearchNoField;
    field = 1;
  } else if ((term.flags & kSearchSpecial) == 0 && term.field > kMaxIndexedField) {
    // No word term has such a field: nothing matches.
    s->ended_ = true;
    field = 0;
  }
  StartField(s, field);
  return s;
}

void FreeTermMatchScan(TermMatchScan** scan) {
  delete *scan;
  *scan = nullptr;
}

namespace {

// A term key as the tree holds it: without the placeholder of a field
// prefix.
void SkipFieldPlaceholder(const uint8_t** key, uint32_t* length) {
  if (*length > 0 && (*key)[0] == kFieldPrefixPlaceholder) {
    ++*key;
    --*length;
  }
}

}  // namespace

Status SeekTermKey(IndexCursor& cursor, const uint8_t* key, uint32_t length,
                   const uint8_t** outData) {
  SkipFieldPlaceholder(&key, &length);
  return cursor.seek(key, length, CompareBytes, nullptr, nullptr, outData, nullptr);
}

Status PositionBeforeKey(IndexCursor& cursor, const uint8_t* key, uint32_t length, bool keep,
                         int* firstStep, CursorEntry* first, DescentBounds* bounds) {
  *firstStep = 1;
  *first = CursorEntry{};
  SkipFieldPlaceholder(&key, &length);
  const Status st = cursor.seekAndStep(key, length, CompareBytes, keep, &first->taken, &first->key,
                                       &first->keyLength, &first->data, &first->dataLength, bounds);
  if (st == kStatusOk) {
    if (!keep) *firstStep = 0;
    return kStatusOk;
  }
  return st == kStatusAbsent ? kStatusOk : st;
}

namespace {

int CompareKeyWithTerm(const SearchTerm& term, uint32_t firstLength, uint32_t secondLength,
                       const uint8_t* key, uint32_t length) {
  const uint8_t* first = term.firstText;
  if ((term.flags & kSearchRange) != 0) {
    if (CompareBytes(key, length, term.secondText, secondLength) > 0) return 1;
    return CompareBytes(key, length, first, firstLength) >= 0 ? 0 : -1;
  }
  if ((term.flags & kSearchExact) != 0) {
    const int c = CompareBytes(key, length, first, firstLength);
    return c == 0 ? 0 : (c < 0 ? -1 : 1);
  }
  if (term.option1 > 0) {
    const uint32_t m = std::min(static_cast<uint32_t>(std::max(term.option2, 0)), firstLength);
    if (m > 0) {
      // The leading bytes followed by "any run": the keys that begin with them.
      uint8_t lead[kSearchTextBytes + 1];
      std::memcpy(lead, first, m);
      lead[m] = kKeyAnyRun;
      const int r = MatchKeyPattern(lead, m + 1, key, length);
      if (r == -1 || r == 1) return r;
    }
    // Differences beyond the longest measurable text count as that many.
    const int32_t n = std::min(term.option1, kPairedTextMaxBytes);
    const int32_t d = PairedTextDifference(first, static_cast<int32_t>(firstLength), key,
                                           static_cast<int32_t>(length), n + 1);
    return d <= n ? 0 : 2;
  }
  const int r = MatchKeyPattern(first, firstLength, key, length);
  // A word without wildcards matches its own key only, which sorts before
  // every key that goes on past it: such a key ends the word's range.
  if (r == 2 && CompareBytes(key, length, first, firstLength) > 0) {
    uint32_t n = 0;
    while (n < firstLength && !IsWildcardOrEnd(first[n])) ++n;
    if (n == firstLength) return 1;
  }
  return (r == -1 || r == 0 || r == 1) ? r : 2;
}

}  // namespace

// True when a plain prefix pattern (fixed bytes and one any-run byte)
// matches the key as MatchKeyPattern would find: the key starts with the
// fixed bytes, is no number key, and what follows them is neither a
// secondary byte of the fixed part's last character nor a byte the pattern
// walk reads as part of the pattern (0 or the any-run byte). Other keys go
// through the pattern walk.
bool PlainPrefixMatches(const TermMatchScan& s, const uint8_t* key, uint32_t length) {
  const uint32_t fixed = s.fixedLength_;
  if (length == 0 || length < fixed || key[0] >= kKeySecondaryFirst) return false;
  if (std::memcmp(key, s.term_.firstText, fixed) != 0) return false;
  if (length == fixed) return true;
  const uint8_t next = key[fixed];
  if (next >= kKeySecondaryFirst || next == kKeyAnyRun) return false;
  return std::memchr(key + fixed, 0, length - fixed) == nullptr;
}

int CompareTermKey(const TermMatchScan& s, const uint8_t* key, uint32_t length) {
  if (s.plainPrefix_ && PlainPrefixMatches(s, key, length)) return 0;
  return CompareKeyWithTerm(s.term_, s.firstLength_, s.secondLength_, key, length);
}

bool TermKeyMatches(const SearchTerm& term, const uint8_t* key, uint32_t length) {
  return CompareKeyWithTerm(term, SearchTextLength(term.firstText),
                            SearchTextLength(term.secondText), key, length) == 0;
}

Status NextMatchingTerm(TermMatchScan* s, uint16_t* outField, const uint8_t** outKey,
                        uint32_t* outKeyLength, TreeAddress* records) {
  const bool special = (s->term_.flags & kSearchSpecial) != 0;
  // Every call reads at least one key before it lets a used-up slice end
  // it, so that a scan always advances.
  s->seenKey_ = false;
  if (s->ended_) return kStatusNoFurtherIndexEntry;
  for (;;) {
    // The information item may have been dropped and read again since
    // the last call (a flush after a failure, a rebuild): seek afresh.
    if (!s->index_->informationLoaded || (s->file_ != nullptr && !s->file_->infoLoaded_)) {
      s->reposition_ = true;
      s->nearby_ = false;
    }
    // The step a repositioning took is used at once or not at all: its
    // entry points into a block that any later item operation may move.
    bool firstTaken = false;
    if (s->reposition_) {
      const Status st = Reposition(s);
      if (st != kStatusOk) return st;
      firstTaken = std::exchange(s->first_.taken, false);
    }
    if (s->term_.readyTerms != nullptr) {
      const Status st = NextReadyTerm(s, outField, outKey, outKeyLength, records);
      if (st == kStatusAbsent) continue;
      return st;
    }
    if (s->seenKey_ && s->owner_->sliceUsedUp()) {
      // restart_ and keep_ say where to go on: after the last key read, or
      // at the start of a range or field the scan has just jumped to.
      s->reposition_ = true;
      return kStatusSliceUsedUp;
    }
    const uint8_t* key = nullptr;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t dataLength = 0;
    Status st = kStatusOk;
    if (firstTaken) {
      key = s->first_.key;
      length = s->first_.keyLength;
      data = s->first_.data;
      dataLength = s->first_.dataLength;
    } else {
      st = s->cursor_->step(&key, &length, &data, &dataLength, s->nextStep_, nullptr);
    }
    s->nextStep_ = 1;
    if (st == kStatusNoFurtherIndexEntry) {
      if (s->anyField_ && HasQueuedChanges(s->file_)) {
        st = NextField(s);
        if (st != kStatusOk) return st;
        continue;
      }
      // Stay at the end: a further call answers 14 again.
      s->keep_ = true;
      s->reposition_ = true;
      s->restartLength_ = kMaxTermKeyLength;
      std::memset(s->restart_, 0xFF, kMaxTermKeyLength);
      return st;
    }
    if (st != kStatusOk) return st;
    if (dataLength < s->index_->addressWidth() || !KeepKey(s, key, length))
      return kStatusDamagedTreeBlock;
    s->seenKey_ = true;
    if (s->cursor_->level_ >= 0) {
      const TreeAddress block = s->cursor_->path_[s->cursor_->level_].block;
      if (block.offsetByte != s->lastBlock_.offsetByte || block.sector != s->lastBlock_.sector) {
        s->lastBlock_ = block;
        const uint8_t* shown = key;
        uint32_t shownLength = length;
        if (shownLength > 0 && shown[0] == kSpecialTermByte) {
          ++shown;
          --shownLength;
        } else {
          ReadFieldPrefixValue(&shown, &shownLength);
        }
        s->owner_->progressTerm(shown, shownLength);
      }
    }
    if (length == 0) continue;
    if (key[0] == kSpecialTermByte) {
      if (!special) continue;
      const int c = CompareTermKey(*s, key + 1, length - 1);
      if (c == 0)
        return GiveMatch(s, kSpecialTermField, key, length, 1, data, outField, outKey, outKeyLength,
                         records);
      if (c == 1) return kStatusNoFurtherIndexEntry;
      if (c == -1) JumpToRange(s, kSpecialPrefix, 1, key, length);
      continue;
    }
    if (special) return kStatusNoFurtherIndexEntry;
    const uint8_t* rest = key;
    uint32_t restLength = length;
    const uint32_t value = ReadFieldPrefixValue(&rest, &restLength);
    if (value == 0 || value > kMaxFieldPrefixValue) continue;  // not a word term's prefix
    const uint16_t field = FieldOfPrefixValue(value);
    if (field != s->field_) {
      if (!s->anyField_) return kStatusNoFurtherIndexEntry;
      if (HasQueuedChanges(s->file_)) {
        // Changes queued for the fields on the way are applied first.
        st = NextField(s);
        if (st != kStatusOk) return st;
        continue;
      }
      s->field_ = field;
    }
    if (s->anyField_ && !FieldScanned(s, field)) {
      st = NextField(s);
      if (st != kStatusOk) return st;
      continue;
    }
    const int c = CompareTermKey(*s, rest, restLength);
    if (c == 0) {
      return GiveMatch(s, field, key, length, length - restLength, data, outField, outKey,
                       outKeyLength, records);
    }
    if (c == 1) {
      if (!s->anyField_) return kStatusNoFurtherIndexEntry;
      st = NextField(s);
      if (st != kStatusOk) return st;
      continue;
    }
    if (c == -1) {
      uint8_t prefix[2];
      JumpToRange(s, prefix, PutFieldPrefix(prefix, field), key, length);
    }
  }
}

}  // namespace norvane
