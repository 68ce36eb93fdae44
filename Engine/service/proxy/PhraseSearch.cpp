#include "Engine/service/proxy/PhraseSearch.h"

#include <algorithm>
#include <bitset>
#include <new>
#include <string>
#include <utility>

#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/RecordIndexing.h"
#include "Engine/storage/SelectionOwner.h"
#include "Engine/storage/TermMatchScan.h"
#include "Engine/storage/TermPostings.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane::engine {

// recordMatches' answer when memory ran out, beside 1 (matches) and 0.
constexpr int kMatchOutOfMemory = StatusCode(kStatusOutOfMemory);

namespace {

// Ordinal bytes 0 to 127 are positions; 128 marks a part of a compound
// word, whose position the index does not keep.
constexpr size_t kIndexPositions = 128;
constexpr uint8_t kFieldSearchable = 0x80;
constexpr uint8_t kFieldExcluded = 0x10;
constexpr uint32_t kCandidatesPerClockRead = 32;

// The words of one field, each under its ordinal with every key the rules
// make of it.
struct FieldWords {
  std::map<int, std::vector<std::string>> byOrdinal;
  bool outOfMemory = false;
};

// Keeps one key of a word of record text; no memory stops the walk (the
// walker is not written for exceptions).
int CollectWord(void* context, const uint8_t* key, size_t length, int, int ordinal, int) {
  auto* words = static_cast<FieldWords*>(context);
  try {
    words->byOrdinal[ordinal].emplace_back(reinterpret_cast<const char*>(key), length);
  } catch (const std::bad_alloc&) {
    words->outOfMemory = true;
    return 1;
  }
  return 0;
}

// What a term scan over one field asks of the phrase search: the index
// and the profile's hidden fields; the scan runs to its end at once.
class CandidateOwner final : public SelectionOwner {
 public:
  explicit CandidateOwner(const PhraseContext& context) {
    file_ = context.file;
    wordIndex_ = context.index;
    rights_ = context.profile;
  }
};

// The record trees of every index term of the field that the word term
// matches: one for a plain word, many for a prefix or a pattern. The scan
// runs to its end before any tree is read, and nothing writes the index in
// between, so the trees it names are read where it found them. *allFit
// stays true while every key is one the match on record text takes too.
Status MatchingRecordTrees(const PhraseContext& context, const SearchTerm& term, uint16_t field,
                           std::vector<TreeAddress>* trees, bool* allFit) {
  CandidateOwner owner(context);
  norvane::SearchTerm matcher = StorageTermOf(term);
  matcher.field = field;
  TermMatchScan* scan = MakeTermMatchScan(&owner, matcher);
  if (scan == nullptr) return kStatusOutOfMemory;
  Status st = kStatusOk;
  for (;;) {
    uint16_t found = 0;
    const uint8_t* key = nullptr;
    uint32_t length = 0;
    TreeAddress records;
    st = NextMatchingTerm(scan, &found, &key, &length, &records);
    if (st != kStatusOk) break;
    if (!TermKeyMatches(matcher, key, length)) *allFit = false;
    trees->push_back(records);
  }
  FreeTermMatchScan(&scan);
  return st == kStatusNoFurtherIndexEntry ? kStatusOk : st;
}

// A word's postings, {record, ordinal}, grouped by record in ascending
// order (a record's postings in the order they came, or by ordinal in a
// short list: the caller only collects a record's ordinals). They come as
// runs ordered by record, one ordinal after another, so a stable radix
// sort by the record's bytes takes far fewer steps than comparing pairs
// would; a short list is sorted directly.
void GroupByRecord(std::vector<RecordPosting>* postings, std::vector<RecordPosting>* scratch) {
  constexpr size_t kSortedDirectly = 64;
  const size_t n = postings->size();
  if (n <= kSortedDirectly) {
    std::sort(postings->begin(), postings->end());
    return;
  }
  uint32_t bitsUsed = 0;
  for (const RecordPosting& p : *postings) bitsUsed |= p.first;
  scratch->resize(n);
  for (uint32_t shift = 0; shift < 32 && (bitsUsed >> shift) != 0; shift += 8) {
    size_t start[257] = {};
    for (const RecordPosting& p : *postings) ++start[((p.first >> shift) & 0xFF) + 1];
    for (size_t b = 1; b <= 256; ++b) start[b] += start[b - 1];
    for (const RecordPosting& p : *postings) (*scratch)[start[(p.first >> shift) & 0xFF]++] = p;
    postings->swap(*scratch);
  }
}

// The positions an index posting can name: ordinal bytes 0 to 127 and the
// one after the last (a word at 127 moves the phrase on to 128).
using IndexPositions = std::bitset<kIndexPositions + 1>;

// A gap of low to high words over size positions: a position is reached
// from the nearest earlier one at least low before it, when that lies no
// more than high before it.
template <typename Bits>
void GapStep(const Bits& from, Bits* to, size_t size, int32_t low, int32_t high) {
  if (low < 0) low = 0;
  if (high < low) high = low;
  size_t last = 0;
  bool seen = false;
  for (size_t p = 0; p < size; ++p) {
    if (p >= static_cast<size_t>(low) && from[p - static_cast<size_t>(low)]) {
      last = p - static_cast<size_t>(low);
      seen = true;
    }
    (*to)[p] = seen && (high == kTermUnbounded || p - last <= static_cast<size_t>(high));
  }
}

void TakeIndexGap(IndexPositions* bits, int32_t low, int32_t high) {
  IndexPositions next;
  GapStep(*bits, &next, next.size(), low, high);
  *bits = next;
}

// One record's state while the phrase is read term by term.
struct CandidateState {
  uint32_t record;
  IndexPositions next;  // where the next word of the phrase may stand
};

// Positions below kMaxWholeTermOrdinal are a word's own ordinal; 127
// stands for every later word too, so a phrase whose last word matched
// there ends on the last position and still needs the record's text.
bool EndsAtExactPositions(const IndexPositions& next) {
  IndexPositions exact = next;
  exact.reset(kIndexPositions);
  return exact.any();
}

// The slots of the file's records that are open now: their text may hold
// edits not saved yet, so the index does not show it.
std::vector<uint32_t> OpenRecordSlots(const DataFile* file) {
  std::vector<uint32_t> slots;
  for (const DbRecord* r = RecordListHead(); r != nullptr; r = r->next_) {
    if (r->file_ == file && r->slot_ >= 0) slots.push_back(static_cast<uint32_t>(r->slot_));
  }
  std::sort(slots.begin(), slots.end());
  return slots;
}

}  // namespace

bool PositionSet::any() const { return std::find(bits_.begin(), bits_.end(), true) != bits_.end(); }

void PositionSet::takeWord(const PositionSet& matches) {
  for (size_t p = bits_.size(); p-- > 0;) {
    bits_[p] = p > 0 && bits_[p - 1] && matches.test(p - 1);
  }
}

void PositionSet::takeGap(int32_t low, int32_t high) {
  std::vector<bool> next(bits_.size(), false);
  GapStep(bits_, &next, bits_.size(), low, high);
  bits_ = std::move(next);
}

bool PhraseMatchesWords(const std::vector<SearchTerm>& terms,
                        const std::vector<std::vector<std::string>>& words) {
  PositionSet next(words.size() + 1, true);
  bool sawWord = false;
  for (const SearchTerm& term : terms) {
    if (term.isGap()) {
      next.takeGap(term.low, term.high);
      continue;
    }
    // A word matches as the term search would match it: a prefix or a
    // pattern takes every word it fits.
    const norvane::SearchTerm matcher = StorageTermOf(term);
    const auto fits = [&matcher](const std::string& key) {
      return TermKeyMatches(matcher, reinterpret_cast<const uint8_t*>(key.data()),
                            static_cast<uint32_t>(key.size()));
    };
    PositionSet matches(words.size() + 1);
    for (size_t p = 0; p < words.size(); ++p) {
      if (std::any_of(words[p].begin(), words[p].end(), fits)) matches.set(p);
    }
    next.takeWord(matches);
    sawWord = true;
    if (!next.any()) return false;
  }
  return sawWord;
}

PhraseSearch::~PhraseSearch() {
  RecordBitmap::release(in_);
  RecordBitmap::release(out_);
}

void PhraseSearch::resetCandidates() {
  candidates_.clear();
  nextCandidate_ = 0;
}

void PhraseSearch::start(const SearchTerm* first, uint32_t count, RecordBitmap* in,
                         RecordBitmap* out) {
  resetCandidates();
  RecordBitmap::release(in_);
  RecordBitmap::release(out_);
  in_ = RecordBitmap::addRef(in);
  out_ = RecordBitmap::addRef(out);
  terms_.assign(first, first + count);
  while (!terms_.empty() && terms_.back().isGap()) terms_.pop_back();
  fields_.clear();
  fieldIndex_ = 0;
  fieldsListed_ = false;
  candidatesPending_ = true;
  examined_ = 0;
}

void PhraseSearch::listFields(const PhraseContext& context) {
  fieldsListed_ = true;
  const uint16_t field = terms_.empty() ? kTermNoField : terms_.front().field;
  if (field != kTermAnyIndexedField && field != kTermNoField) {
    fields_.push_back(field);
    return;
  }
  if (context.formatFile == nullptr) return;
  // Without a field the phrase is looked for in every field the profile
  // shows, whatever its definition.
  const bool everyField = field == kTermNoField;
  const FormatFileDefinitions& definitions = context.formatFile->definitions_;
  for (int f = 1;
       f < definitions.fieldCount && static_cast<size_t>(f) < definitions.attributes.size(); ++f) {
    const uint8_t attribute = static_cast<uint8_t>(definitions.attributes[static_cast<size_t>(f)]);
    if (!everyField && ((attribute & kFieldSearchable) == 0 || (attribute & kFieldExcluded) != 0))
      continue;
    if (context.profile != nullptr && context.profile->fieldHidden(f)) continue;
    fields_.push_back(static_cast<uint16_t>(f));
  }
}

Status PhraseSearch::step(const PhraseContext& context) {
  if (!fieldsListed_) listFields(context);
  while (fieldIndex_ < fields_.size()) {
    const Status status = walkCandidates(context, fields_[fieldIndex_]);
    if (status != kStatusOk) return status;
    // The next field starts afresh, as a new phrase would.
    ++fieldIndex_;
    resetCandidates();
    candidatesPending_ = true;
  }
  return kStatusOk;
}

// Term by term over the first 128 word positions: for each record, the
// positions at which the next word of the phrase may stand. A term's
// postings come ordered by position, so they are gathered and grouped by
// record before they meet the records still in the running.
Status PhraseSearch::generateCandidates(const PhraseContext& context, uint16_t field) {
  resetCandidates();
  if (context.index == nullptr) return kStatusOk;
  // The record text numbers its words from 1 and the index from its
  // ordinals, so only a phrase that starts with a word reads the same in
  // both; a key the text's match would not take needs the text too.
  bool exact = !terms_.empty() && !terms_.front().isGap();
  try {
    IndexPositions lead;  // before the first word term
    lead.set();
    std::vector<CandidateState> next;  // ordered by record
    bool firstWord = true;
    std::vector<RecordPosting> hits;
    std::vector<RecordPosting> scratch;
    for (const SearchTerm& term : terms_) {
      if (term.isGap()) {
        if (firstWord) TakeIndexGap(&lead, term.low, term.high);
        for (CandidateState& state : next) TakeIndexGap(&state.next, term.low, term.high);
        continue;
      }
      hits.clear();
      std::vector<TreeAddress> trees;
      const Status listed = MatchingRecordTrees(context, term, field, &trees, &exact);
      if (listed != kStatusOk) return listed;
      for (const TreeAddress& tree : trees) {
        // Ordinals from 128 on name parts of compound words, whose
        // positions the index does not keep.
        const Status status = AppendRecordPostings(*context.index, tree,
                                                   static_cast<uint8_t>(kIndexPositions), &hits);
        if (status != kStatusOk) return status;
      }
      GroupByRecord(&hits, &scratch);
      std::vector<CandidateState> taken;
      // After the first word no more records stay than are in the running.
      if (!firstWord) taken.reserve(next.size());
      auto previous = next.begin();
      for (size_t i = 0; i < hits.size();) {
        const uint32_t record = hits[i].first;
        IndexPositions matches;
        for (; i < hits.size() && hits[i].first == record; ++i) matches.set(hits[i].second);
        IndexPositions state = lead;
        if (firstWord) {
          // Only records of the input set (when there is one) not in the
          // output set yet may start the phrase; the later words keep no
          // others, so the candidates need no test of their own.
          const bool allowed = (in_ == nullptr || RecordBitmap::test(in_, record) != 0) &&
                               RecordBitmap::test(out_, record) == 0;
          if (!allowed) continue;
        } else {
          while (previous != next.end() && previous->record < record) ++previous;
          if (previous == next.end() || previous->record != record) continue;
          state = previous->next;
        }
        // A word term: keeps the positions where the word matches and
        // moves them on by one.
        state &= matches;
        state <<= 1;
        if (state.any()) taken.push_back({record, state});
      }
      next = std::move(taken);
      firstWord = false;
      if (next.empty()) break;
    }
    // Records of the input set not yet in the output set, in ascending
    // order.
    for (const CandidateState& state : next) {
      candidates_.push_back({state.record, exact && EndsAtExactPositions(state.next)});
    }
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  return kStatusOk;
}

Status PhraseSearch::walkCandidates(const PhraseContext& context, uint16_t field) {
  if (candidatesPending_) {
    const Status status = generateCandidates(context, field);
    if (status != kStatusOk) return status;
    candidatesPending_ = false;
  }
  std::vector<uint32_t> open;
  try {
    open = OpenRecordSlots(context.file);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  const bool fieldHidden = context.profile != nullptr && context.profile->fieldHidden(field);
  // Every call examines at least one candidate before a used-up slice may
  // end it, so that a search always advances, however short its slices.
  // The clock is read after every record read, and after every few dozen
  // candidates found from positions alone (each costs far less).
  uint32_t sinceClock = 0;
  for (bool examinedOne = false;; examinedOne = true) {
    if (examinedOne && sinceClock >= kCandidatesPerClockRead) {
      sinceClock = 0;
      if (context.sliceUsedUp && context.sliceUsedUp()) return kStatusSliceUsedUp;
    }
    if (nextCandidate_ >= candidates_.size()) return kStatusOk;
    const Candidate candidate = candidates_[nextCandidate_++];
    const uint32_t record = candidate.record;
    ++examined_;
    // A record the index shows holding the phrase at exact positions needs
    // no reading, unless it is open and may hold edits of its own.
    const bool fromPositions =
        candidate.fromPositions && !std::binary_search(open.begin(), open.end(), record);
    const int matched = fieldHidden ? 0 : fromPositions ? 1 : recordMatches(context, record, field);
    sinceClock += fromPositions || fieldHidden ? 1 : kCandidatesPerClockRead;
    if (matched == kMatchOutOfMemory) return kStatusOutOfMemory;
    if (matched != 1) continue;
    // Candidates lie in the input set, so the record leaves it here.
    int state = 0;
    if (in_ != nullptr) (void)RecordBitmap::set(in_, record, &state);  // clearing cannot fail
    state = 1;
    if (out_ != nullptr && RecordBitmap::set(out_, record, &state) != kStatusOk)
      return kStatusOutOfMemory;
  }
}

int PhraseSearch::recordMatches(const PhraseContext& context, uint32_t record, uint16_t field) {
  if (context.profile != nullptr && context.profile->fieldHidden(field)) return 0;
  DbRecord* opened = RecordOpen(context.file, static_cast<int32_t>(record));
  if (opened == nullptr) return kMatchOutOfMemory;
  int result = -1;
  if (RecordReadHeader(opened) == kStatusOk) {
    FieldWords collected;
    // The words come to CollectWord, which notes running out of memory itself.
    (void)WalkRecordTerms(1, opened, true, field, &CollectWord, &collected, &CollectWord,
                          &collected, context.rules, context.kind, nullptr);
    result = collected.outOfMemory ? kMatchOutOfMemory : 0;
    if (!collected.outOfMemory) {
      try {
        std::vector<std::vector<std::string>> words;
        words.reserve(collected.byOrdinal.size());
        for (auto& entry : collected.byOrdinal) words.push_back(std::move(entry.second));
        result = PhraseMatchesWords(terms_, words) ? 1 : 0;
      } catch (const std::bad_alloc&) {
        result = kMatchOutOfMemory;
      }
    }
  }
  RecordRelease(opened);
  return result;
}

}  // namespace norvane::engine
