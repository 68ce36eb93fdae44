/*
 * Applies added and deleted record keys to a two-level index: a tree of terms, each entry holding
 * the root address of that term's own tree of record keys. A term is handled by beginTerm, then
 * additions or DeleteWRN, then finishTerm with the same term key, which brings the term tree up to
 * date. Work is batched in newKeys_ for a new term, in buffer_ for runs into an existing record
 * tree, and in gathered_ for new terms of an index without a term tree. A failure of the
 * constructor stays in status_ and is returned by the later steps.
 */
#include "Engine/storage/TermIndexWriter.h"

#include <cstring>
#include <new>

#include "Engine/storage/FieldPrefix.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/PageCache.h"

namespace norvane {

namespace {

bool SameAddress(TreeAddress a, TreeAddress b) {
  // Two empty addresses are equal whatever their sectors hold.
  return a.offsetByte == b.offsetByte && (a.offsetByte == kAddressNone || a.sector == b.sector);
}

}  // namespace

void NoteFieldKind(NumericFieldState* state, uint16_t field, uint8_t firstTermByte, bool added) {
  if (state == nullptr || field >= state->kinds.size()) return;
  uint8_t& kind = state->kinds[field];
  const uint8_t before = kind;
  // The first byte of the term alone decides: 0x80 and above is a number, below it a word.
  const bool number = firstTermByte >= 0x80;
  if (added && !number)
    kind = static_cast<uint8_t>((kind | kFieldKindWordAdded) & ~kFieldKindWordRemoved);
  if (added && number)
    kind = static_cast<uint8_t>((kind | kFieldKindNumberAdded) & ~kFieldKindNumberRemoved);
  // A removal sets its bit and leaves the "added" bit standing, as other terms of that kind may
  // remain. An addition, above, clears the "removed" bit of its kind.
  if (!added) kind |= number ? kFieldKindNumberRemoved : kFieldKindWordRemoved;
  // Further terms of a kind already noted change no bit, so they do not void the computed state.
  if (kind != before) state->computed = false;
}

TermIndexWriter::TermIndexWriter(WordIndexFile& file, bool gatherAppends)
    : file_(file),
      termCursor_(file.items, kCursorBorrowed),
      recordCursor_(file.items, kCursorBorrowed) {
  status_ = file_.ensureInformation();
  termCursor_.keyLength_ = 0;
  termCursor_.dataLength_ = file_.addressWidth();
  termCursor_.root_ = file_.root->termRoot;
  // Decided once, here. While it is set, beginTerm takes terms as new without looking, so they
  // must arrive in ascending order and each one once.
  noTermTree_ = file_.root->termRoot.offsetByte == kAddressNone;
  gatherAppends_ = gatherAppends && noTermTree_;
}

TermIndexWriter::~TermIndexWriter() {
  // A destructor cannot return a status, so a failure ends in the log; a caller that needs the
  // status calls appendGathered beforehand.
  const Status st = appendGathered();
  if (st != kStatusOk)
    EngineLogPrintf(1, 0, "Appending new terms to the term index: ERROR, code=%d", StatusCode(st));
}

Status TermIndexWriter::appendGathered() {
  if (gathered_.empty()) return kStatusOk;
  std::vector<uint8_t> entries;
  // Empties gathered_ before writing, so that entries of a failed attempt are not written again by
  // the destructor.
  entries.swap(gathered_);
  termCursor_.root_ = file_.root->termRoot;
  Status st;
  if (termCursor_.root_.offsetByte == kAddressNone) {
    st = termCursor_.buildFromSorted(entries.data(), entries.size());
  } else {
    // A tree that holds terms already: appended in runs of the most one
    // block change takes.
    const uint32_t width = file_.addressWidth();
    st = kStatusOk;
    for (size_t run = 0; run < entries.size() && st == kStatusOk;) {
      size_t end = run;
      // An entry is a length byte, the key and an address. With an address width of 6, keys of 4
      // and 5 bytes take 11 and 12 bytes, a run of 23. The test looks at the end of the next
      // entry, so a run stops between entries.
      while (end < entries.size() && end + 1 + entries[end] + width - run <= kTreeMaxAddedBytes)
        end += 1 + entries[end] + width;
      st = termCursor_.appendRun(entries.data() + run, static_cast<uint32_t>(end - run));
      run = end;
    }
  }
  if (st != kStatusOk) return st;
  storeTermRoot();
  const uint32_t width = file_.addressWidth();
  // Counts and watchers are updated after the tree has taken the entries, so a failed append does
  // not change them.
  for (size_t at = 0; at < entries.size(); at += 1 + entries[at] + width)
    noteTermChange(entries.data() + at + 1, entries[at], true);
  return kStatusOk;
}

void TermIndexWriter::expectTerms(size_t terms, size_t keyBytes) {
  if (!gatherAppends_) return;
  try {
    // With a width of 6, 100 terms with 800 key bytes need 100 * 7 + 800 = 1500 bytes. This is
    // just a hint: if the memory is not there, gathered_ grows as terms arrive and finishTerm
    // reports the failure.
    gathered_.reserve(gathered_.size() + terms * (1 + file_.addressWidth()) + keyBytes);
  } catch (const std::bad_alloc&) {
  }
}

// Readies the writer for a term that has no record tree yet. Its keys collect in newKeys_ until
// buildNewTerm makes a tree of them in one go, which requires them in ascending order.
void TermIndexWriter::startEmptyTerm() {
  isNewTerm_ = true;
  appendOnly_ = true;
  gatheringKeys_ = true;
  newKeys_.clear();
  hasBound_ = false;
  rootFound_ = TreeAddress{};
  recordCursor_.root_ = TreeAddress{};
  recordCursor_.level_ = -1;
}

Status TermIndexWriter::beginTerm(const uint8_t* key, uint32_t keyLength,
                                  uint32_t recordKeyLength) {
  if (status_ != kStatusOk) return status_;
  if (keyLength == 0 || keyLength > kMaxTermKeyLength || recordKeyLength == 0 ||
      recordKeyLength > kMaxRecordKeyLength) {
    return kStatusItemTooLong;
  }
  isChanged_ = false;
  gatheringKeys_ = false;
  fill_ = 0;
  recordKeyLength_ = recordKeyLength;
  recordCursor_.keyLength_ = recordKeyLength;
  recordCursor_.dataLength_ = 0;
  // No search is made here; the term is taken as new.
  if (noTermTree_) {
    startEmptyTerm();
    return kStatusOk;
  }
  termCursor_.root_ = file_.root->termRoot;
  const uint8_t* data = nullptr;
  uint32_t dataLength = 0;
  const Status st =
      termCursor_.seek(key, keyLength, CompareBytes, nullptr, nullptr, &data, &dataLength);
  if (st == kStatusAbsent) {
    startEmptyTerm();
    return kStatusOk;
  }
  if (st != kStatusOk) return st;
  isNewTerm_ = false;
  appendOnly_ = false;
  gatheringKeys_ = false;
  hasBound_ = false;
  // Remembered so that finishTerm can tell whether the term's entry still points at the right
  // root.
  rootFound_ = UnpackTreeAddress(file_.addressWidth(), data);
  recordCursor_.root_ = rootFound_;
  recordCursor_.level_ = -1;
  return kStatusOk;
}

// Inserts the buffered keys as one run: at the end of the tree when the
// term only appends, else where the first of them belongs (all of them lie
// before the same existing key).
Status TermIndexWriter::insertBuffered() {
  if (fill_ == 0) return kStatusOk;
  const uint32_t fill = fill_;
  // The buffer and its bound are given up before the tree is touched: a failed run is not inserted
  // twice, and the next key has to find a new bound.
  fill_ = 0;
  hasBound_ = false;
  if (appendOnly_) {
    recordCursor_.level_ = -1;
    return recordCursor_.update(buffer_, fill, nullptr, kUpdateAppendInOrder);
  }
  const Status st = recordCursor_.seek(buffer_, recordKeyLength_, CompareBytes, nullptr, nullptr,
                                       nullptr, nullptr);
  if (st != kStatusOk && st != kStatusAbsent) return st;
  return recordCursor_.update(buffer_, fill, nullptr, kUpdateInsertAfter);
}

// Builds the new term's record tree from the keys gathered for it.
Status TermIndexWriter::buildNewTerm() {
  // Does nothing when no keys are being gathered, so finishTerm and DeleteWRN can call it for old
  // and new terms alike.
  if (!gatheringKeys_) return kStatusOk;
  gatheringKeys_ = false;
  recordCursor_.root_ = TreeAddress{};
  const Status st = recordCursor_.buildFromSorted(newKeys_.data(), newKeys_.size());
  newKeys_.clear();
  return st;
}

Status TermIndexWriter::addRecordKey(const uint8_t* key) {
  if (status_ != kStatusOk) return status_;
  const uint32_t k = recordKeyLength_;
  isChanged_ = true;
  if (gatheringKeys_) {
    size_t added = 0;
    // This does not recurse: while gatheringKeys_ is set, addRecordKeys stores the key itself and
    // does not call back.
    return addRecordKeys(key, 1, &added);
  }
  Status st;
  // Flushes when one more key would reach the buffer's size. The flush also drops the bound, so
  // unless the term only appends, this key is looked up below.
  if (fill_ != 0 && fill_ + k >= kTermWriterBufferBytes) {
    st = insertBuffered();
    if (st != kStatusOk) return st;
  }
  // Keys come in ascending order, so one search serves a run. With 10 and 50 in the tree, adding
  // 20 finds 50 as the bound, and 30 and 40 are buffered without a search. Then 60 lies past the
  // bound: the three are inserted and a new search is made. If no key follows, appendOnly_ is set
  // and later keys need no search.
  if (!appendOnly_ && !(hasBound_ && std::memcmp(key, bound_, k) <= 0)) {
    st = insertBuffered();
    if (st != kStatusOk) return st;
    st = recordCursor_.seek(key, k, CompareBytes, nullptr, nullptr, nullptr, nullptr);
    // A key that is there already is not added a second time.
    if (st == kStatusOk) return kStatusOk;
    if (st != kStatusAbsent) return st;
    switch (recordCursor_.nextPlace_) {
      case kNextInBlock: {
        const uint8_t* next = nullptr;
        uint32_t nextLength = 0;
        // The step moves the cursor off the insertion point, which is why insertBuffered searches
        // again for the first buffered key.
        st = recordCursor_.step(&next, &nextLength, nullptr, nullptr, 1, nullptr);
        if (st != kStatusOk) return st;
        // Keys of one record tree share one length, so another length means the block cannot be
        // relied on.
        if (nextLength != k) return kStatusDamagedTreeBlock;
        std::memcpy(bound_, next, k);
        hasBound_ = true;
        break;
      }
      case kNextNone:
        appendOnly_ = true;
        break;
      default:
        // At the end of a block that is not the last: no bound to batch
        // against, so the key goes in at once.
        return recordCursor_.update(key, k, nullptr, kUpdateInsertAfter);
    }
  }
  std::memcpy(buffer_ + fill_, key, k);
  fill_ += k;
  return kStatusOk;
}

Status TermIndexWriter::addRecordKeys(const uint8_t* keys, size_t count, size_t* added) {
  *added = 0;
  if (status_ != kStatusOk) return status_;
  if (gatheringKeys_ && count != 0) {
    isChanged_ = true;
    try {
      newKeys_.insert(newKeys_.end(), keys, keys + count * recordKeyLength_);
    } catch (const std::bad_alloc&) {
      // Growing at the end either succeeds or leaves newKeys_ as it was, so *added is rightly
      // still 0.
      return kStatusOutOfMemory;
    }
    *added = count;
    return kStatusOk;
  }
  // *added doubles as the index, so on failure it tells how many keys were taken: if the third of
  // five fails, it is 2.
  for (; *added < count; ++*added) {
    const Status st = addRecordKey(keys + *added * recordKeyLength_);
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

Status DeleteWRN(TermIndexWriter& writer, const uint8_t* key) {
  if (writer.status_ != kStatusOk) return writer.status_;
  writer.isChanged_ = true;
  // Pending keys go into the tree first, so that the search below also finds a key added earlier
  // in the same term.
  Status st = writer.buildNewTerm();
  if (st == kStatusOk) st = writer.insertBuffered();
  // The next added key must be searched for again, because the tree may hold keys behind it.
  writer.appendOnly_ = false;
  if (st == kStatusOk) {
    st = writer.recordCursor_.seek(key, writer.recordKeyLength_, CompareBytes, nullptr, nullptr,
                                   nullptr, nullptr);
  }
  // A key that is not there is an error too, since kStatusAbsent ends here as well.
  if (st != kStatusOk) {
    uint8_t first[4] = {};
    std::memcpy(first, key, writer.recordKeyLength_ < 4 ? writer.recordKeyLength_ : 4);
    // The first four key bytes read as a little-endian number: 78 56 34 12 shows as 12345678.
    // Shorter keys are filled up with zeros.
    const unsigned long shown =
        first[0] | (first[1] << 8) | (first[2] << 16) | (uint32_t{first[3]} << 24);
    EngineLogPrintf(1, 0, "DeleteWRN(%.8lX): ERROR, code=%d", shown, StatusCode(st));
    return st;
  }
  return writer.recordCursor_.update(nullptr, 0, nullptr, kUpdateDelete);
}

Status TermIndexWriter::seekTerm(const uint8_t* key, uint32_t keyLength, uint8_t** data) {
  const uint8_t* found = nullptr;
  uint32_t foundLength = 0;
  termCursor_.root_ = file_.root->termRoot;
  const Status st =
      termCursor_.seek(key, keyLength, CompareBytes, nullptr, nullptr, &found, &foundLength);
  // The pointer leads into the term tree's block, so a caller has to call makeWritable before
  // changing anything through it.
  if (data != nullptr) *data = const_cast<uint8_t*>(found);
  return st;
}

void TermIndexWriter::storeTermRoot() {
  file_.root->termRoot = termCursor_.root_;
  file_.informationDirty = true;
}

// Term count, watchers and field kind for a word term that came or went.
void TermIndexWriter::noteTermChange(const uint8_t* key, uint32_t keyLength, bool added) {
  file_.informationDirty = true;
  // Terms with this first byte take no part in the term count, the watchers or the field kinds.
  if (key[0] == kSpecialTermByte) return;
  if (added) {
    ++file_.root->termCount;
  } else if (file_.root->termCount != 0) {
    --file_.root->termCount;
  }
  const uint8_t* rest = key;
  uint32_t restLength = keyLength;
  const uint16_t field = ReadFieldPrefix(&rest, &restLength);
  if (file_.termWatchers != nullptr) {
    for (TermWatcher* watcher : *file_.termWatchers) {
      if (watcher->field != field) continue;
      (added ? watcher->added : watcher->removed) = true;
    }
  }
  // rest now starts behind the field prefix, so its first byte belongs to the term proper; a key
  // that is all prefix has none.
  if (restLength != 0) NoteFieldKind(file_.numericFields, field, rest[0], added);
}

Status TermIndexWriter::finishTerm(const uint8_t* key, uint32_t keyLength) {
  if (status_ != kStatusOk) return status_;
  // Pending keys are written before the root is read below, because writing them can give the
  // record tree a new root.
  Status st = buildNewTerm();
  if (st == kStatusOk) st = insertBuffered();
  if (st != kStatusOk) return st;
  if (isChanged_) {
    // The custom sequence kept in record slot 0 no longer counts as current.
    file_.slotZeroUsed = false;
    file_.slotZeroChanged = true;
  }
  const TreeAddress root = recordCursor_.root_;
  const bool empty = root.offsetByte == kAddressNone;
  const uint32_t width = file_.addressWidth();
  uint8_t packed[8] = {};
  if (!empty) PackTreeAddress(width, packed, root);

  if (isNewTerm_) {
    // A new term whose keys were all deleted again, or that never got one, leaves no entry.
    if (empty) return kStatusOk;
    if (gatherAppends_) {
      const size_t before = gathered_.size();
      try {
        gathered_.push_back(static_cast<uint8_t>(keyLength));
        gathered_.insert(gathered_.end(), key, key + keyLength);
        gathered_.insert(gathered_.end(), packed, packed + width);
      } catch (const std::bad_alloc&) {
        // Cuts off a half-written entry; appendGathered walks the bytes by their length fields and
        // would lose its way in one.
        gathered_.resize(before);
        return kStatusOutOfMemory;
      }
      return kStatusOk;
    }
    if (noTermTree_) {
      termCursor_.root_ = file_.root->termRoot;
      termCursor_.level_ = -1;
      st = termCursor_.update(key, keyLength, packed, kUpdateAppendInOrder);
    } else {
      st = seekTerm(key, keyLength, nullptr);
      // beginTerm did not find this term, so an entry that is here now is not overwritten.
      if (st == kStatusOk) return kStatusExists;
      if (st != kStatusAbsent) return st;
      st = termCursor_.update(key, keyLength, packed, kUpdateInsertAfter);
    }
    if (st != kStatusOk) return st;
    storeTermRoot();
    noteTermChange(key, keyLength, true);
    return kStatusOk;
  }

  // The term's entry holds nothing but the root address, so if that has not moved the term tree
  // needs no change.
  if (!empty && SameAddress(root, rootFound_)) return kStatusOk;
  uint8_t* data = nullptr;
  st = seekTerm(key, keyLength, &data);
  if (st != kStatusOk) return st;
  if (!empty) {
    st = termCursor_.makeWritable();
    if (st != kStatusOk) return st;
    // Same key and same width, so the address is replaced in place; the term tree keeps its root
    // and the term count stands.
    std::memcpy(data, packed, width);
    EndCacheWrite();
    return kStatusOk;
  }
  // The last record key is gone, so the term goes too; the cursor still stands on the entry that
  // seekTerm found.
  st = termCursor_.update(nullptr, 0, nullptr, kUpdateDelete);
  if (st != kStatusOk) return st;
  storeTermRoot();
  noteTermChange(key, keyLength, false);
  return kStatusOk;
}

}  // namespace norvane
