#include "Engine/storage/IndexSelection.h"

#include "Engine/storage/SelectionOwner.h"
#include "Engine/storage/TermMatchScan.h"
#include "Engine/storage/WordIndexFile.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/IndexCursor.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "Engine/storage/shared/TextRoutines.h"

namespace norvane {

namespace {
// A term reported to the client's list carries at most this many key bytes.
constexpr int32_t kReportedKeyBytes = 64;
// The field a special term is reported under.
constexpr uint16_t kReportedSpecialField = 1;

// Moving a term's postings from I into O a leaf's run at a time: a posting
// is a bit test and two bit changes on the sets' words, as
// RecordBitmap::moveRecord makes them, with the words read again whenever
// O grows.
struct PostingMove {
  RecordBitmap* in;
  RecordBitmap* out;
  uint32_t width;
  uint32_t skip;
  uint16_t* inWords;
  uint32_t inCount;
  uint16_t* outWords;
  uint32_t outCount;
  Status status = kStatusOk;

  PostingMove(RecordBitmap* i, RecordBitmap* o, uint32_t w, uint32_t s)
      : in(i),
        out(o),
        width(w),
        skip(s),
        inWords(i != nullptr ? i->words() : nullptr),
        inCount(i != nullptr ? i->wordCount() : 0),
        outWords(o != nullptr ? o->words() : nullptr),
        outCount(o != nullptr ? o->wordCount() : 0) {}

  bool move(uint32_t record) {
    const uint32_t word = record >> 4;
    const auto bit = static_cast<uint16_t>(1u << (record & 15));
    if (in != nullptr && (word >= inCount || (inWords[word] & bit) == 0)) return true;
    if (out != nullptr) {
      if (word >= outCount) {
        status = RecordBitmap::grow(out, uint64_t{record} + 1);
        if (status != kStatusOk) return false;
        outWords = out->words();
        outCount = out->wordCount();
      }
      outWords[word] |= bit;
    }
    if (in != nullptr) inWords[word] &= static_cast<uint16_t>(~bit);
    return true;
  }

  // Sets every record of the run in O, with O's words kept in locals. The
  // loop is the hottest of a word search: a leaf's entries are walked by a
  // pointer, and where the stride is the common one (an ordinal byte and a
  // three-byte record, no data) two entries are read as one big-endian
  // 64-bit number; the bit comes from a table.
  template <bool kOrdinalFirst, uint32_t kStride>
  bool setAll(const CursorRun& run) {
    static constexpr uint16_t kBit[16] = {1u << 0,  1u << 1,  1u << 2,  1u << 3, 1u << 4,  1u << 5,
                                          1u << 6,  1u << 7,  1u << 8,  1u << 9, 1u << 10, 1u << 11,
                                          1u << 12, 1u << 13, 1u << 14, 1u << 15};
    const uint32_t step = kStride != 0 ? kStride : run.entryBytes;
    const uint8_t* entry = run.keys;
    size_t left = run.count;
    uint16_t* words = outWords;
    uint32_t count = outCount;
    const auto setOne = [&](uint32_t record) {
      const uint32_t word = record >> 4;
      if (word >= count) [[unlikely]] {
        status = RecordBitmap::grow(out, uint64_t{record} + 1);
        if (status != kStatusOk) return false;
        words = out->words();
        count = out->wordCount();
      }
      words[word] |= kBit[record & 15];
      return true;
    };
    if constexpr (kOrdinalFirst && kStride == 4) {
      for (; left >= 2; left -= 2, entry += 8) {
        uint64_t pair = 0;
        for (int i = 0; i < 8; ++i) pair = (pair << 8) | entry[i];
        if (!setOne(static_cast<uint32_t>(pair >> 32) & 0xFFFFFF) ||
            !setOne(static_cast<uint32_t>(pair) & 0xFFFFFF))
          return false;
      }
    }
    for (; left > 0; --left, entry += step) {
      const uint32_t record =
          kOrdinalFirst ? ((uint32_t{entry[0]} << 24) | (uint32_t{entry[1]} << 16) |
                           (uint32_t{entry[2]} << 8) | entry[3]) &
                              0xFFFFFF
                        : (uint32_t{entry[0]} << 16) | (uint32_t{entry[1]} << 8) | entry[2];
      if (!setOne(record)) return false;
    }
    outWords = words;
    outCount = count;
    return true;
  }

  static bool run(void* context, const CursorRun& run) {
    auto* m = static_cast<PostingMove*>(context);
    if (run.keyLength != m->skip + m->width) {
      m->status = kStatusDamagedTreeBlock;
      return false;
    }
    const uint8_t* key = run.keys + m->skip;
    const uint32_t step = run.entryBytes;
    if (m->in == nullptr && m->out != nullptr && m->width == 3) {
      // A leaf of the whole database (no I) with three-byte records: the
      // common case. A word term's entry is its ordinal byte and the
      // record, read as one big-endian 32-bit number.
      if (m->skip == 0) return m->setAll<false, 0>(run);
      return step == 4 ? m->setAll<true, 4>(run) : m->setAll<true, 0>(run);
    }
    for (uint32_t i = 0; i < run.count; ++i, key += step) {
      // Three bytes is the common record width; the others take the loop.
      const uint32_t record = m->width == 3
                                  ? (uint32_t{key[0]} << 16) | (uint32_t{key[1]} << 8) | key[2]
                                  : getBe(key, static_cast<int>(m->width));
      if (!m->move(record)) return false;
    }
    return true;
  }
};

}  // namespace

Status CollectTermRecords(RecordBitmap* out, RecordBitmap* in, WordIndexFile& index,
                          TreeAddress root, uint32_t width, uint32_t skip, bool unique) {
  if (out == nullptr && in == nullptr) return kStatusOk;
  if (width < 2 || width > 4 || skip > 1) return kStatusDamagedTreeBlock;
  IndexCursor records(index.items, kCursorBorrowed);
  records.keyLength_ = skip + width;
  records.root_ = root;
  if (!unique) {
    // Nothing else reads or writes the file while the runs are read, so
    // they are used where they lie.
    PostingMove move(in, out, width, skip);
    const Status st = records.walkRuns(&PostingMove::run, &move);
    return st != kStatusOk ? st : move.status;
  }
  bool haveOne = false;
  uint32_t single = 0;
  bool notUnique = false;
  const Status st = ForEachCursorKey(records, skip + width, [&](const uint8_t* key) {
    const uint32_t record = getBe(key + skip, static_cast<int>(width));
    if (in != nullptr && RecordBitmap::test(in, record) == 0) return true;
    // A second occurrence within I (another record, or the same record
    // under another ordinal): the term is not unique.
    if (haveOne) {
      notUnique = true;
      return false;
    }
    haveOne = true;
    single = record;
    return true;
  });
  if (st != kStatusOk) return st;
  if (!haveOne || notUnique) return kStatusOk;
  return RecordBitmap::moveRecord(out, in, single);
}

IndexSelection::IndexSelection(SelectionOwner* owner) : owner_(owner) {}

IndexSelection::~IndexSelection() { FreeTermMatchScan(&scan_); }

void IndexSelection::init(const SearchTerm& term, RecordBitmap* in, RecordBitmap* out) {
  term_ = term;
  in_ = in;
  out_ = out;
  termsSinceTest_ = 0;
  FreeTermMatchScan(&scan_);
}

Status IndexSelection::perform() {
  if (scan_ == nullptr) {
    scan_ = MakeTermMatchScan(owner_, term_);
    if (scan_ == nullptr) return kStatusOutOfMemory;
  } else {
    // A call after a used-up slice or a full term list: other commands may
    // have changed the index meanwhile, so the scan seeks its last key
    // again rather than stepping on from a path that may be gone.
    scan_->reposition_ = true;
  }
  for (;;) {
    if (++termsSinceTest_ >= kTermsBetweenSliceTests) {
      termsSinceTest_ = 0;
      if (owner_->sliceUsedUp()) return kStatusSliceUsedUp;
    }
    uint16_t field = 0;
    const uint8_t* key = nullptr;
    uint32_t keyLength = 0;
    TreeAddress records;
    Status st = NextMatchingTerm(scan_, &field, &key, &keyLength, &records);
    if (st == kStatusNoFurtherIndexEntry) return kStatusOk;
    if (st != kStatusOk) return st;
    st = owner_->resultMode_ == kResultRecords ? takeTerm(field, key, keyLength, records)
                                               : reportTerm(field, key, keyLength, records);
    if (st != kStatusOk) return st;
  }
}

Status IndexSelection::takeTerm(uint16_t, const uint8_t*, uint32_t, TreeAddress records) {
  const uint32_t skip = (term_.flags & kSearchSpecial) != 0 ? 0 : 1;
  return CollectTermRecords(out_, in_, *scan_->index_, records, scan_->index_->recordWidth, skip,
                            (term_.flags & kSearchUnique) != 0);
}

Status IndexSelection::reportTerm(uint16_t field, const uint8_t* key, uint32_t keyLength,
                                  TreeAddress records) {
  uint32_t count = 0;
  if (owner_->resultMode_ == kResultTermCounts && out_ != nullptr) {
    RecordBitmap::clear(out_);
    const Status st = takeTerm(field, key, keyLength, records);
    if (st == kStatusOk) {
      count = RecordBitmap::countUpTo(out_, RecordBitmap::kNoRecord);
      if (count == 0) return kStatusOk;
    }
    if (RecordBitmap::orWith(in_, out_) != kStatusOk) return kStatusOutOfMemory;
  }
  const int32_t shown = TruncateDbcs(reinterpret_cast<const char*>(key),
                                     static_cast<int32_t>(keyLength), kReportedKeyBytes);
  owner_->preview(field == kSpecialTermField ? kReportedSpecialField : field, key,
                  static_cast<uint32_t>(shown), count);
  if (owner_->closedOrCancelled()) return kStatusCancelled;
  if (++owner_->reportedTerms_ >= owner_->termLimit_) return kStatusTermListLimit;
  return kStatusOk;
}

}  // namespace norvane
