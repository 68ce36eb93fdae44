// The relational kind: the terms of a field of the record another window
// shows, each sent as a selection of its own (RELSELECT), and the test of
// a text against those terms (MatchRelationalRecord, TextHasMatchingTerm).
#include <algorithm>
#include <cstring>
#include <new>

#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/KeptTermScan.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/search/SelectionEvaluation.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/TermKeys.h"
#include "Engine/storage/shared/TermRules.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"

namespace norvane::selection {

namespace {

// The phase that RELSELECT puts into its statuses, next to the state and the error. A pending
// selection reads 0x901, a finished one 0x902.
constexpr uint32_t kRelationalPhase = 9;
// The field's text is read in pieces of this many cells.
constexpr int kTextPiece = 150;

// A null format gives null rules, which callers treat as no usable term. The cast is needed
// because the rules are used through a non-const pointer.
TermRules* RulesOf(Format* format) {
  return format != nullptr ? const_cast<TermRules*>(format->termRules()) : nullptr;
}

// The record another window shows, with one use; null without one.
RECHDR* OtherWindowRecord(WindowHandle window) {
  // A handle whose window has gone counts as no record, just like handle 0.
  if (window == 0 || !IsWindow(window)) return nullptr;
  // The pointer comes back as the message result, and the use that comes with it is the caller's
  // to release.
  return reinterpret_cast<RECHDR*>(SendMessage(window, kRecordCurrentRecord, 0, 0));
}

// The words of the current field of a text generator, read in pieces:
// runs of characters between separators (codes 2 to 7) and unsettled
// cells (attribute 0). A word's first cell tells whether it is indexed
// (mark state 2). Only its first 64 bytes count.
class FieldWordReader {
 public:
  // The generator is borrowed and must have its field selected before the first read. With both
  // flags set each word is taken; with neither, next runs to the end of the field and returns
  // false.
  FieldWordReader(TextGenerator* generator, bool indexed, bool unindexed)
      : generator_(generator), indexed_(indexed), unindexed_(unindexed) {}

  // The next word the flags take; false at the end of the field.
  bool next(uint8_t* word, size_t* length) {
    for (;;) {
      bool wordIndexed = false;
      if (!readWord(word, length, &wordIndexed)) return false;
      if (wordIndexed ? indexed_ : unindexed_) return true;
    }
  }

 private:
  bool cell(uint8_t* character, uint8_t* attribute) {
    // True on the first call as well, since both start at 0, so the first piece is fetched here
    // too.
    if (at_ == count_) {
      if (ended_) return false;
      count_ = generator_->readText(offset_, cells_, kTextPiece);
      // The end is latched, so the generator is not asked again. Both counters go back to 0
      // because a leftover at_ of 150 beside a count_ of 0 would look like a filled buffer and
      // read past its 300 bytes.
      if (count_ <= 0) {
        ended_ = true;
        count_ = at_ = 0;
        return false;
      }
      offset_ += count_;
      at_ = 0;
    }
    *character = cells_[2 * at_];
    *attribute = cells_[2 * at_ + 1];
    ++at_;
    return true;
  }
  static bool separates(uint8_t character, uint8_t attribute) {
    return (character >= 2 && character <= 7) || attribute == 0;
  }
  bool readWord(uint8_t* word, size_t* length, bool* wordIndexed) {
    uint8_t c = 0;
    uint8_t a = 0;
    // Skips any run of separators, so doubled ones do not yield empty words. The loop ends holding
    // the word's first cell, whose attribute decides whether the word is indexed.
    do {
      if (!cell(&c, &a)) return false;
    } while (separates(c, a));
    *wordIndexed = (a & 3) == 2;
    *length = 0;
    // The first character is stored before the next cell is read, so a word has at least one byte.
    // Characters beyond the limit are still consumed; otherwise the tail of a long word would come
    // back as a word of its own.
    do {
      if (*length < kMaxTermKeyBytes) word[(*length)++] = c;
    } while (cell(&c, &a) && !separates(c, a));
    return true;
  }

  TextGenerator* generator_;
  bool indexed_;
  bool unindexed_;
  // Pairs of bytes, the character first and its attribute second, hence twice the piece size.
  uint8_t cells_[2 * kTextPiece] = {};
  // Where the next piece starts, counted in cells and not in bytes.
  int offset_ = 0;
  int count_ = 0;
  int at_ = 0;
  bool ended_ = false;
};

// RELSELECT: waits for the other record's field, then sends one server
// selection at a time, a term a pass.
class RELSELECT final : public ChainedSelection {
 public:
  // Takes over the caller's use of the record, without adding one, while database, format, pool
  // and found each get a reference of their own. The destructor gives all of them back. The
  // progress display is borrowed.
  RELSELECT(RECHDR* record, LFCB* database, Format* format, BMCB* pool, BMCB* found,
            ProgressDisplay* progress)
      : ChainedSelection("RELSELECT"),
        record_(record),
        database_(database),
        format_(format),
        pool_(BMCB::addRef(pool)),
        found_(BMCB::addRef(found)),
        progress_(progress),
        unicode_(record->unicode) {
    LFCB::safeAddRef(database_);
    if (format_ != nullptr) format_->addRef();
  }

  // The selection needs a copy of its own because each pass overwrites condition 0; the caller's
  // specification stays as it was.
  bool copySpec(const SearchSpec& spec) { return SearchSpec::assign(&spec_, &spec); }
  // Waits for the field to load; a null or finished load goes on at once.
  void waitFor(RRECREQUEST* load);

  const char* name() const override { return "RELSELECT"; }

 protected:
  ~RELSELECT() override;

 private:
  static void onLoadStatus(void* user, std::uint32_t status);
  void beginPasses();
  void nextPass();
  void next() override { nextPass(); }
  void endPasses();
  void fail(Status status) override {
    setStatus(MakeStatus(status, kRelationalPhase, kStateFailed));
  }
  bool allTerms() const { return (spec_.options & kRelationAllTerms) != 0; }

  // Owned from waitFor until destruction, and null when the record has no copy to load from.
  RRECREQUEST* load_ = nullptr;
  ConvCallbackNode* loadNode_ = nullptr;
  SearchSpec spec_;
  RECHDR* record_;
  LFCB* database_;
  Format* format_;
  BMCB* pool_;
  BMCB* found_;
  ProgressDisplay* progress_;
  bool unicode_;
  TextGenerator* generator_ = nullptr;
  // Used with the all-terms option alone: they alternate as pool and found set, so the caller's
  // bitmaps stay untouched until the end.
  BMCB* work_[2] = {};
  // This and passFound_ hold no reference of their own; they point into work_ or at the caller's
  // bitmaps.
  BMCB* passPool_ = nullptr;
  BMCB* passFound_ = nullptr;
  // Stays at -1 until the first pass, which lets beginPasses tell that it has already run.
  int pass_ = -1;
  // Counts the words read, including those the condition builder refuses, so 0 means a field
  // without words of the wanted kind.
  int termsRead_ = 0;
  FieldWordReader* reader_ = nullptr;
};

// The callback is removed first, so the load cannot call into a destroyed object. The text
// generator goes while the record and format it was made from are still held. The base destructor
// then deals with a request that is still running.
RELSELECT::~RELSELECT() {
  if (load_ != nullptr) {
    load_->removeCallback(loadNode_);
    ReleaseAfterDispatch(load_);
  }
  if (generator_ != nullptr) Formats().destroyTextGenerator(generator_);
  delete reader_;
  BMCB::release(work_[0]);
  BMCB::release(work_[1]);
  BMCB::release(pool_);
  BMCB::release(found_);
  RECHDR::release(record_);
  LFCB::safeRelease(database_);
  if (format_ != nullptr) format_->release();
}

void RELSELECT::waitFor(RRECREQUEST* load) {
  // Has to come first, because beginPasses does nothing unless the status is pending.
  setStatus(MakeStatus(0, kRelationalPhase, kStatePending));
  load_ = load;
  if (load_ == nullptr || StatusState(load_->status()) == kStateDone) {
    beginPasses();
    return;
  }
  IRConv::addCallback(load_, &loadNode_, &RELSELECT::onLoadStatus, this);
}

void RELSELECT::onLoadStatus(void* user, std::uint32_t status) {
  auto* self = static_cast<RELSELECT*>(user);
  const std::uint32_t state = StatusState(status);
  if (state == kStateFailed) {
    self->fail(static_cast<Status>(StatusError(status)));
  } else if (state == kStateDone) {
    self->beginPasses();
  }
}

void RELSELECT::beginPasses() {
  // The load tells of later changes of the record too.
  if (StatusState(status()) != kStatePending || pass_ >= 0 || generator_ != nullptr) return;
  if (progress_ != nullptr) progress_->setFormatFile(Format::getFormatFile(format_));
  // Reading begins only now, when the field's data is there or the record has none to load.
  generator_ = Formats().createTextGenerator(format_, record_, false);
  if (generator_ == nullptr) return fail(kStatusOutOfMemory);
  generator_->selectField(spec_.otherField);
  if (allTerms()) {
    work_[0] = BMCB::create();
    work_[1] = BMCB::create();
    if (work_[0] == nullptr || work_[1] == nullptr) return fail(kStatusOutOfMemory);
    // The first pass searches a copy of the caller's pool. With no pool given, passPool_ stays
    // null and is passed on as such.
    passFound_ = work_[0];
    if (pool_ != nullptr) {
      if (BMCB::copyFrom(work_[1], pool_) != kStatusOk) return fail(kStatusOutOfMemory);
      passPool_ = work_[1];
    }
  } else {
    // For any term, the passes work on the caller's bitmaps directly, and matches gather in found_
    // from pass to pass.
    passPool_ = pool_;
    passFound_ = found_;
  }
  const bool indexed = (spec_.options & kRelationIndexedTerms) != 0;
  const bool unindexed = (spec_.options & kRelationUnindexedTerms) != 0;
  if (indexed || unindexed)
    reader_ = new (std::nothrow) FieldWordReader(generator_, indexed, unindexed);
  if (reader_ == nullptr) return fail(kStatusOutOfMemory);
  nextPass();
}

void RELSELECT::nextPass() {
  ++pass_;
  if (pass_ > 0) {
    // After "red" has filled work_[0], that becomes the pool for "blue", and work_[1], the used
    // copy of the old pool, is cleared to take the new matches.
    if (allTerms()) {
      // The records that matched every term so far are the next pool.
      passPool_ = passFound_;
      passFound_ = passFound_ == work_[0] ? work_[1] : work_[0];
      BMCB::clear(passFound_, true);
    }
    // Must follow the exchange above, because endPasses expects the matches in passPool_. Words
    // refused during the first pass do not count as the first term, since the loop below skips
    // them within that pass.
    if ((spec_.options & kRelationFirstTermOnly) != 0) return endPasses();
  }
  TermRules* rules = RulesOf(format_);
  uint8_t term[kMaxTermKeyBytes];
  size_t length = 0;
  // Goes on to the first word that yields a condition, sends it and returns. The end of that
  // request calls next(), which starts the following pass here.
  while (reader_->next(term, &length)) {
    ++termsRead_;
    SearchCondition condition;
    if (rules == nullptr || BuildRelationalCondition(rules, spec_.conditions[0], spec_.options,
                                                     term, length, unicode_, &condition) != 0)
      continue;
    // Condition 0 is also the model for the next word. That works because the builder carries
    // field, fuzziness and fuzzy skip over into its result.
    spec_.conditions[0] = condition;
    RSELECTION* request = nullptr;
    const Status started = StartServerSelection(&request, kSelectRecords, spec_, database_,
                                                passPool_, passFound_, nullptr, nullptr, progress_);
    // The request went out without the relational flag; it is put back on the selection's own copy
    // once the request has started.
    spec_.conditions[0].flags |= kConditionRelational;
    if (started != kStatusOk) return fail(started);
    follow(request);
    return;
  }
  endPasses();
}

void RELSELECT::endPasses() {
  // A blank field that should match is reported as a failure with kStatusNothingToDo, which leaves
  // it to the caller to treat the whole pool as matching.
  if (termsRead_ == 0 && (spec_.options & kRelationBlankMatches) != 0)
    return fail(kStatusNothingToDo);
  if (allTerms()) {
    // passPool_ holds the records that matched each term sent: {1,2,3} after "red", {2,3} after
    // "blue". If nothing was sent it is still the copy of the pool, so all candidates count as
    // matches.
    const Status merged = MergeMatches(pool_, found_, passPool_);
    if (merged != kStatusOk) return fail(merged);
  }
  setStatus(MakeStatus(0, kRelationalPhase, kStateDone));
}

// The rights the window's format file gives over a field: readable when
// the profile lists it and does not hide it.
bool MayReadField(WindowHandle window, Format* format, int field) {
  PerWindow* owner = GetPerWindow(window);
  // The window's own format file goes before the one that belongs to the format; without either,
  // the field may not be read.
  FormatFile* file = owner != nullptr && owner->getFormatFile() != nullptr
                         ? owner->getFormatFile()
                         : Format::getFormatFile(format);
  if (file == nullptr) return false;
  return field >= 0 && field < file->getFieldCount() &&
         (file->fieldAttributes(field) & kFieldHidden) == 0;
}

struct KeyTest {
  SearchSpec* spec;
  uint32_t header;
  bool matched;
};

// The result reaches the caller through the matched flag in the context, since TextHasMatchingTerm
// ignores what emitTermKeys returns.
int TestKey(void* context, const uint8_t* key, size_t keyLength, int, int, int) {
  auto* test = static_cast<KeyTest*>(context);
  if (TermMatchesCondition(key, test->spec, test->header, static_cast<uint32_t>(keyLength)) != 0) {
    test->matched = true;
    return 1;
  }
  return 0;
}

}  // namespace

// Turns one word into a key range and wraps it in a condition. Options that are absent become
// refusals in the mode, so a word of a kind not asked for gives a nonzero code, and out is then
// left untouched.
int BuildRelationalCondition(TermRules* rules, const SearchCondition& model, uint32_t options,
                             const std::uint8_t* term, std::size_t length, bool unicode,
                             SearchCondition* out) {
  uint32_t mode = 0;
  if ((options & kRelationNumbers) == 0) mode |= kTermRefuseNumbers;
  if ((options & kRelationWords) == 0) mode |= kTermRefuseText;
  if ((options & kRelationWildcards) == 0) {
    mode |= kTermNoRanges;
  } else if (GetAsteriskSetting() != 0) {
    // The asterisk setting matters only when wildcards are allowed at all.
    mode |= kTermNumberPrefix;
  }
  if ((options & kRelationRangeStart) != 0) mode |= kTermRangeFrom;
  if ((options & kRelationRangeEnd) != 0) mode |= kTermRangeUpTo;
  TermRange range;
  const int code = rules->termToKeyRange(
      static_cast<uint16_t>(model.field), static_cast<int16_t>(model.fuzziness),
      static_cast<int16_t>(model.fuzzSkip), term, length,
      unicode ? kCodePageKindUtf8 : kCodePageKindAnsi, &range, mode);
  if (code != kTermRangeOk) return code;
  *out = SearchCondition();
  // The flags come from the range and not from the model, so the relational flag is not carried
  // over; TextHasMatchingTerm then compares keys instead of turning to the other record again.
  out->flags = range.flags;
  out->field = model.field;
  out->fuzziness = model.fuzziness;
  out->fuzzSkip = model.fuzzSkip;
  std::memcpy(out->low(), range.lowKey, kConditionKeySize);
  std::memcpy(out->high(), range.highKey, kConditionKeySize);
  return kTermRangeOk;
}

Status StartRelationalSelection(IRConv** out, const SearchSpec& spec, LFCB* database,
                                Format* format, BMCB* pool, BMCB* found,
                                ProgressDisplay* progress) {
  *out = nullptr;
  RECHDR* record = OtherWindowRecord(spec.otherWindow);
  if (record == nullptr) return kStatusNothingToDo;
  // The field's data is asked of the record's copy; the null record has
  // none and reads as a blank field.
  RRECREQUEST* load = nullptr;
  if (record->recordCopy != nullptr) {
    Status status = record->recordCopy->newRequester(&load, nullptr);
    if (status == kStatusOk) status = load->wantField(spec.otherField);
    if (status == kStatusOk) status = load->requestMissing();
    // The record has no new owner yet, so its use is given back here along with the requester.
    if (status != kStatusOk) {
      if (load != nullptr) load->Release();
      RECHDR::release(record);
      return status;
    }
  }
  // From here the selection owns the record's use. Releasing the selection releases the record
  // too, so the error path below does one or the other.
  auto* selection = new RELSELECT(record, database, format, pool, found, progress);
  if (selection == nullptr || !selection->copySpec(spec)) {
    if (selection != nullptr) {
      selection->Release();
    } else {
      RECHDR::release(record);
    }
    if (load != nullptr) load->Release();
    return kStatusOutOfMemory;
  }
  *out = selection;
  // Hands over the requester. A blank field can end the selection within this call, so kStatusOk
  // means that it was started; the outcome is in its status.
  selection->waitFor(load);
  return kStatusOk;
}

// Tests a text on the client, sending no selection: the other record's words are taken one by one
// until one of them is found in the text.
bool MatchRelationalRecord(Format* format, TermRules* rules, const SearchSpec& spec,
                           const std::uint8_t* text, std::size_t length, bool wholeText) {
  if (rules == nullptr) rules = RulesOf(format);
  if (rules == nullptr) return false;
  RECHDR* record = OtherWindowRecord(spec.otherWindow);
  if (record == nullptr) return false;
  bool matched = false;
  TextGenerator* generator = nullptr;
  SearchSpec words;
  if (MayReadField(spec.otherWindow, format, spec.otherField) &&
      SearchSpec::assign(&words, &spec)) {
    generator = Formats().createTextGenerator(format, record, true);
  }
  if (generator != nullptr) {
    generator->selectField(spec.otherField);
    FieldWordReader reader(generator, (spec.options & kRelationIndexedTerms) != 0,
                           (spec.options & kRelationUnindexedTerms) != 0);
    uint8_t word[kMaxTermKeyBytes];
    size_t wordLength = 0;
    while (!matched && reader.next(word, &wordLength)) {
      SearchCondition condition;
      if (BuildRelationalCondition(rules, spec.conditions[0], spec.options, word, wordLength,
                                   record->unicode, &condition) != 0)
        continue;
      // The code page of the text is a property of the original condition, so that flag is carried
      // over for TextHasMatchingTerm to choose by.
      condition.flags |= spec.conditions[0].flags & kConditionUnicodeText;
      words.conditions[0] = condition;
      matched = TextHasMatchingTerm(format, &words, 0, text, length, wholeText);
      // Reached after a word that gave a condition; refused words go back to the loop and do not
      // use up the first term.
      if ((spec.options & kRelationFirstTermOnly) != 0) break;
    }
    Formats().destroyTextGenerator(generator);
  }
  RECHDR::release(record);
  return matched;
}

bool TextHasMatchingTerm(Format* format, SearchSpec* spec, uint32_t header,
                         const std::uint8_t* text, std::size_t length, bool wholeText) {
  SearchCondition& first = spec->conditions[0];
  if ((first.flags & kConditionRelational) != 0) {
    // Cleared while the other record's words are tried and then set again, so the caller's
    // specification ends up unchanged.
    first.flags &= ~kConditionRelational;
    const bool matched = MatchRelationalRecord(format, nullptr, *spec, text, length, wholeText);
    first.flags |= kConditionRelational;
    return matched;
  }
  TermRules* rules = RulesOf(format);
  if (rules == nullptr || text == nullptr) return false;
  const int kind =
      (first.flags & kConditionUnicodeText) != 0 ? kCodePageKindUtf8 : kCodePageKindAnsi;
  KeyTest test{spec, header, false};
  int termNumber = 0;
  size_t at = 0;
  while (at < length && !test.matched) {
    size_t end = at;
    if (wholeText) {
      end = length;
    } else {
      while (end < length && text[end] != ' ' && !(text[end] >= 2 && text[end] <= 7)) ++end;
    }
    // Empty pieces between neighbouring separators are skipped. "a red car" gives the pieces at 0,
    // 2 and 6; after the last one, at becomes 10 and the loop ends. With wholeText the nine bytes
    // are one piece.
    if (end > at) rules->emitTermKeys(TestKey, &test, text + at, end - at, kind, 0, &termNumber);
    at = end + 1;
  }
  return test.matched;
}

// A request still running loses its callback before it is let go, so it cannot report to an object
// that no longer exists.
ChainedSelection::~ChainedSelection() {
  if (request_ == nullptr) return;
  request_->removeCallback(requestNode_);
  ReleaseAfterDispatch(request_);
}

void ChainedSelection::follow(RSELECTION* request) {
  // Set before the callback is added, because onRequestStatus reads the request from this field.
  request_ = request;
  IRConv::addCallback(request_, &requestNode_, &ChainedSelection::onRequestStatus, this);
}

void ChainedSelection::onRequestStatus(void* user, std::uint32_t status) {
  auto* self = static_cast<ChainedSelection*>(user);
  const std::uint32_t state = StatusState(status);
  if (state != kStateDone && state != kStateFailed) return;
  // The finished request is detached before next() runs, since next() may store a new request in
  // the same fields.
  RSELECTION* finished = self->request_;
  finished->removeCallback(self->requestNode_);
  self->request_ = nullptr;
  self->requestNode_ = nullptr;
  ReleaseAfterDispatch(finished);
  // A caller told of the end may release this object: it is kept alive
  // until the step is over.
  self->addRef();
  if (state == kStateFailed) {
    self->fail(static_cast<Status>(StatusError(status)));
  } else {
    self->next();
  }
  // This may destroy the object, so nothing may touch it afterwards.
  self->Release();
}

// Puts the release off until the thread's message loop runs again, because the conversation may be
// in the middle of calling its callbacks. If the task cannot be posted, it is released at once.
void ReleaseAfterDispatch(IRConv* conversation) {
  if (conversation == nullptr) return;
  if (MessageLoop::postTask(GetCurrentThreadId(), [conversation] { conversation->Release(); }) !=
      kPlatformOk) {
    conversation->Release();
  }
}

}  // namespace norvane::selection
