/*
 * Turns the words of a record's fields into term additions and removals for the file's index.
 * UpdateRecordIndexHeld and IndexRecordAsWritten read the record's header, make a context with the
 * change queue and the record number, and mark the file as being indexed until they return. Stored
 * and edited words are then compared field by field, or stored words are adjusted to the format
 * file's indexing mode. TermRules splits each word into terms and calls back into queueTerm, which
 * queues a change or holds it for QueueHeldIndexChanges.
 */
#include "Engine/storage/RecordIndexing.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FieldPrefix.h"
#include "Engine/storage/FieldWordReaders.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/OrderCache.h"
#include "Engine/storage/PendingIndexChanges.h"
#include "Engine/storage/RecordWriter.h"
#include "Engine/storage/shared/BTreeBlock.h"

namespace norvane {

namespace {

OrderCacheFinder orderCacheFinder;
// A file is listed once for each IndexingInProgress alive on it, so with nested ones it stays
// marked until the last is gone.
std::vector<const DataFile*> filesBeingIndexed;

// Marks the file as being indexed for the life of the object.
class IndexingInProgress {
 public:
  explicit IndexingInProgress(const DataFile* file) : file_(file) {
    filesBeingIndexed.push_back(file);
  }
  ~IndexingInProgress() {
    auto it = std::find(filesBeingIndexed.begin(), filesBeingIndexed.end(), file_);
    if (it != filesBeingIndexed.end()) filesBeingIndexed.erase(it);
  }
  // A copy would take out a second entry for a single push and could unmark a file still being
  // indexed.
  IndexingInProgress(const IndexingInProgress&) = delete;
  IndexingInProgress& operator=(const IndexingInProgress&) = delete;

 private:
  const DataFile* file_;
};

// Queues a term of held changes, or one whose data or flag the change words
// do not hold. Apart, so that the path of nearly every term keeps no room
// for the vectors of this one.
__attribute__((noinline)) void queueTermApart(RecordIndexingContext* c, const uint8_t* key,
                                              size_t keyLength, uint8_t ordinalByte, uint8_t flag) {
  const uint32_t prefix = c->prefixLength;
  // Copied whole: a copy of a length known here is a few moves, not a call.
  uint8_t data[sizeof c->data];
  std::memcpy(data, c->data, sizeof data);
  // Byte 0 of the data is the ordinal and the record number follows it. The ordinal is set in the
  // copy, so the context's data stays the same for every term.
  data[0] = ordinalByte;
  if (c->held != nullptr) {
    // A held term is stored with its prefix and key joined, because the context that has the
    // prefix is gone by the time QueueHeldIndexChanges runs.
    std::vector<uint8_t> term(c->prefix, c->prefix + prefix);
    term.insert(term.end(), key, key + keyLength);
    c->held->push_back({std::move(term), std::vector<uint8_t>(data, data + c->dataLength), flag});
    return;
  }
  (void)AddPendingChange(c->changes, c->prefix, prefix, key, static_cast<uint32_t>(keyLength), data,
                         c->dataLength, flag);
}

// Inlined in both callbacks: every term of every saved record passes here.
__attribute__((always_inline)) inline int queueTerm(void* context, const uint8_t* key,
                                                    size_t keyLength, int field, int ordinal,
                                                    int partFlag, uint8_t flag) {
  auto* c = static_cast<RecordIndexingContext*>(context);
  const uint16_t f = static_cast<uint16_t>(field);
  // A term outside the limits is passed over with 0, since any other result would stop the walk
  // over the record.
  if (f > kMaxIndexedField || keyLength > kMaxIndexedWordBytes) return 0;
  if (c->prefixField != f) {
    // A field's keys come together: its mark and prefix are made once.
    if (c->orderCache != nullptr) c->orderCache->markFieldChanged(f);
    c->prefixLength = PutFieldPrefix(c->prefix, f);
    c->prefixField = f;
    // The words of the record's data, whose first byte each term sets.
    if (c->dataLength != 0 && c->dataLength <= kShortChangeData) {
      // The words take in the record number as it stands here, so the context's data must be final
      // before the first term is queued.
      c->changeWords[0] = QueuedTerms::shortChange(c->data, c->dataLength, 0);
      c->changeWords[1] = QueuedTerms::shortChange(c->data, c->dataLength, kChangeAdd);
    }
  }
  // A large ordinal is capped before it is narrowed to a byte: 300 would otherwise turn into 44.
  const uint8_t ordinalByte = partFlag != 0               ? kOrdinalOfPart
                              : ordinal >= kOrdinalOfPart ? kOrdinalCapped
                                                          : static_cast<uint8_t>(ordinal);
  // Data of length 0 or above kShortChangeData has no change words made for it, and a flag other
  // than 0 or kChangeAdd fits neither of the two, so these must leave before the words are used.
  if (c->held != nullptr || c->dataLength == 0 || c->dataLength > kShortChangeData ||
      (flag != 0 && flag != kChangeAdd)) {
    queueTermApart(c, key, keyLength, ordinalByte, flag);
    return 0;
  }
  // The prefix and the key go to the queue as they are, put together only
  // where the change is staged, under the record's change word.
  const uint64_t change =
      QueuedTerms::withFirstDataByte(c->changeWords[flag == kChangeAdd ? 1 : 0], ordinalByte);
  (void)AddPendingShortChange(c->changes, c->prefix, c->prefixLength, key,
                              static_cast<uint32_t>(keyLength), c->dataLength, change);
  return 0;
}

// Handed to emitTermKeys when only the counter is to move on and nothing is to be queued.
int countTerm(void*, const uint8_t*, size_t, int, int, int) { return 0; }

// Without a format file no field counts as defined.
bool fieldDefined(const FmtFile* formatFile, int field) {
  return formatFile != nullptr && formatFile->definitions_.fieldShown(field);
}

// The word source of one side of a field's comparison.
struct FieldWords {
  StoredWordReader* stored = nullptr;
  EditWordReader* edited = nullptr;
  bool next(FieldWord* word) {
    if (stored != nullptr) return stored->nextIndexedWord(word);
    if (edited != nullptr) return edited->nextIndexedWord(word);
    word->length = 0;
    return false;
  }
};

struct Emitter {
  TermRules* rules;
  int kind;
  uint16_t field;
  // The counter belongs to the caller, so that the stored and the edited side number their terms
  // separately.
  int emit(TermKeyCallback callback, void* context, const FieldWord& word, int* counter) const {
    return rules->emitTermKeys(callback, context, word.bytes, word.length, kind, field, counter);
  }
};

bool sameWord(const FieldWord& a, const FieldWord& b) {
  return a.length == b.length && std::memcmp(a.bytes, b.bytes, a.length) == 0;
}

// The positional comparison of one field's stored and edited words.
int compareField(FieldWords stored, FieldWords edited, const Emitter& e, TermKeyCallback add,
                 void* addContext, TermKeyCallback other, void* otherContext) {
  // The counters are positions in terms, not words. Take stored "a b c" and edited "a x c" with
  // one term a word: "a" matches, "b" goes to other, "x" to add, and at equal counters "c" matches
  // again. With "a c" edited to "a b c", "c" is removed and added anew, since its position has
  // changed.
  int storedCounter = 0;
  int editedCounter = 0;
  FieldWord s;
  FieldWord w;
  bool haveS = stored.next(&s);
  bool haveE = edited.next(&w);
  for (;;) {
    // Once one side has run out, all that is left of the other goes to its callback. A nonzero
    // result from a callback ends the comparison at once.
    if (!haveS) {
      for (; haveE; haveE = edited.next(&w)) {
        if (int r = e.emit(add, addContext, w, &editedCounter)) return r;
      }
      return 0;
    }
    if (!haveE) {
      for (; haveS; haveS = stored.next(&s)) {
        if (int r = e.emit(other, otherContext, s, &storedCounter)) return r;
      }
      return 0;
    }
    // The side that is behind moves first, so that both can meet again at the same position.
    if (editedCounter < storedCounter) {
      if (int r = e.emit(add, addContext, w, &editedCounter)) return r;
      haveE = edited.next(&w);
    } else if (editedCounter == storedCounter && sameWord(s, w)) {
      // Unchanged: the counter moves on by the whole terms the word has,
      // exactly as when it was added, and nothing is queued.
      (void)e.emit(&countTerm, nullptr, s, &storedCounter);
      // The edited word was not emitted itself, so its counter has to follow here; otherwise later
      // equal words would look shifted.
      editedCounter = storedCounter;
      haveS = stored.next(&s);
      haveE = edited.next(&w);
    } else {
      // Reached when the words differ at the same position or the edited side is ahead; taking the
      // stored word lets its counter catch up.
      if (int r = e.emit(other, otherContext, s, &storedCounter)) return r;
      haveS = stored.next(&s);
    }
  }
}

bool startStored(DbRecord* record, uint16_t field, StoredWordReader* reader) {
  RecordFieldRef ref;
  if (!RecordGetField(record, field, &ref)) return false;
  reader->start(ref.handle, ref.offset, ref.length);
  return true;
}

// Mode 0: removes the terms of every even word and marks it odd. Mode 3
// (only when some word is odd): removes the even words' terms, then adds
// every word's terms with fresh ordinals and marks every word even.
Status adjustField(DbRecord* record, uint16_t field, uint16_t indexingMode, const Emitter& e,
                   TermKeyCallback add, void* addContext, TermKeyCallback other, void* otherContext,
                   bool* handled) {
  StoredWordReader reader;
  // A field the record does not have is no failure; it leaves handled as it was.
  if (!startStored(record, field, &reader)) return kStatusOk;
  FieldWord word;
  if (indexingMode == kIndexAllWords) {
    bool anyOdd = false;
    while (!anyOdd && reader.nextWord(&word)) anyOdd = !IsIndexedSeparator(word.separator);
    if (reader.status() != kStatusOk) return reader.status();
    if (!anyOdd) return kStatusOk;
    // The search for an odd word has used up the reader, so it starts again from the first word.
    startStored(record, field, &reader);
  }
  // Only even words move this counter, as only they have terms in the index. Of three words marked
  // even, odd, even, with one term each, the last is removed as the second term.
  int removed = 0;
  while (reader.nextWord(&word)) {
    if (!IsIndexedSeparator(word.separator)) continue;
    *handled = true;
    (void)e.emit(other, otherContext, word, &removed);
    // In mode 3 the marks stay as they are here, because the second pass below marks every word
    // even.
    if (indexingMode == kIndexNoWords) {
      const Status status = reader.markWord(false);
      if (status != kStatusOk) return status;
    }
  }
  if (reader.status() != kStatusOk || indexingMode == kIndexNoWords) return reader.status();
  startStored(record, field, &reader);
  // The numbering begins afresh over all words, so a word after a formerly odd one gets a higher
  // ordinal than it was removed with.
  int added = 0;
  while (reader.nextWord(&word)) {
    *handled = true;
    (void)e.emit(add, addContext, word, &added);
    const Status status = reader.markWord(true);
    if (status != kStatusOk) return status;
  }
  return reader.status();
}

}  // namespace

// The result points into the record's own edits and must not be kept past a change to them. Null
// means that the field has no edit, which is not the same as an edit with empty bytes.
const std::vector<uint8_t>* RecordEditBytes(const DbRecord* record, uint16_t field) {
  const int32_t i = RecordEditIndex(record, field);
  return i < 0 ? nullptr : &(*record->edits_)[static_cast<size_t>(i)].bytes;
}

void SetRecordIndexingOrderCacheFinder(OrderCacheFinder finder) {
  orderCacheFinder = std::move(finder);
}

bool IsRecordIndexingInProgress(const DataFile* file) {
  return std::find(filesBeingIndexed.begin(), filesBeingIndexed.end(), file) !=
         filesBeingIndexed.end();
}

int RecordTextKind(const DataFile* file) {
  if (file == nullptr) return kCharsetDefault;
  return file->header_.utf8Mark ? 0 : DataFileType(file);
}

// Fails when the record number width is not 2 to 4 bytes or the file has no change queue.
// prepareIndexing loads the file's information first and reports either failure as out of memory.
bool MakeRecordIndexingContext(DbRecord* record, RecordIndexingContext* context) {
  *context = RecordIndexingContext();
  DataFile* file = record->file_;
  const int width = file->header_.values.recordNumberWidth;
  if (width < 2 || width > 4) return false;
  context->file = file;
  context->changes = PendingIndexChanges::of(file);
  if (context->changes == nullptr) return false;
  context->orderCache = orderCacheFinder ? orderCacheFinder(*file) : nullptr;
  // One byte for the ordinal comes before the number, so a width of 3 gives data of 4 bytes.
  context->dataLength = static_cast<uint32_t>(width) + 1;
  PutKeyNumber(width, context->data + 1, static_cast<uint32_t>(record->slot_));
  return true;
}

// The context must be a RecordIndexingContext, for queueTerm casts it back to one; the same holds
// for QueueTermRemoval.
int QueueTermAddition(void* context, const uint8_t* key, size_t keyLength, int field, int ordinal,
                      int partFlag) {
  return queueTerm(context, key, keyLength, field, ordinal, partFlag, kChangeAdd);
}

int QueueTermRemoval(void* context, const uint8_t* key, size_t keyLength, int field, int ordinal,
                     int partFlag) {
  return queueTerm(context, key, keyLength, field, ordinal, partFlag, 0);
}

// Looks at stored fields and edits alike, because an edit may add a field above all the stored
// ones. Numbers above kMaxIndexedField are passed over, and 0 means that there is nothing to walk
// from field 1 on.
uint16_t HighestFieldNumber(const DbRecord* record) {
  uint16_t highest = 0;
  const RecordFieldTables& t = record->tables_;
  for (uint32_t i = 0; i < t.fieldCount && i < t.fieldNumbers.size(); ++i) {
    if (t.fieldNumbers[i] <= kMaxIndexedField) highest = std::max(highest, t.fieldNumbers[i]);
  }
  if (record->edits_ != nullptr) {
    for (const RecordEdit& edit : *record->edits_) {
      if (edit.field <= kMaxIndexedField) highest = std::max(highest, edit.field);
    }
  }
  return highest;
}

bool HasUndefinedFieldData(DbRecord* record, FmtFile* formatFile, bool includeFieldZero) {
  const RecordFieldTables& t = record->tables_;
  for (uint32_t i = 0; i < t.fieldCount && i < t.fieldNumbers.size(); ++i) {
    const uint16_t f = t.fieldNumbers[i];
    if (f > kMaxIndexedField || (f == 0 && !includeFieldZero)) continue;
    // The entry after a field's own offset is its end, so the last field needs one offset more
    // than there are fields. A value of one byte or none does not count as data.
    if (t.offsets[i + 1] - t.offsets[i] > 1 && !fieldDefined(formatFile, f)) return true;
  }
  return false;
}

Status WalkRecordTerms(int mode, DbRecord* record, bool readStored, uint16_t field,
                       TermKeyCallback add, void* addContext, TermKeyCallback other,
                       void* otherContext, TermRules* rules, int kind, FmtFile* formatFile) {
  mode &= 3;
  if (record == nullptr || rules == nullptr) return kStatusNoRecord;
  const bool hasEdits = record->edits_ != nullptr && !record->edits_->empty();
  // This test uses the record's field tables before the header is read below, so they must already
  // be filled, as UpdateRecordIndexHeld sees to.
  if (mode == kIndexSave && !hasEdits && !HasUndefinedFieldData(record, formatFile, false))
    return kStatusOk;
  if (readStored) {
    const Status status = RecordReadHeader(record);
    if (status != kStatusOk) return status;
  }
  const uint16_t highest = HighestFieldNumber(record);
  uint16_t first = 1;
  uint16_t last = highest;
  if (field != kAllFields) first = last = field;
  // Field 0 is not walked, whether asked for by number or because the record has no higher field.
  if (first == 0 || first > last) return kStatusNothingToDo;
  for (uint32_t f = first; f <= last; ++f) {
    const uint16_t fieldNumber = static_cast<uint16_t>(f);
    const std::vector<uint8_t>* edit = RecordEditBytes(record, fieldNumber);
    bool readThisStored = readStored;
    // A save leaves an unedited field alone unless there is a format file that does not define it;
    // then its stored words all go to the other callback. An edited field has its stored words
    // compared with the edit.
    if (edit == nullptr && mode == kIndexSave) {
      readThisStored =
          readStored && formatFile != nullptr && !fieldDefined(formatFile, fieldNumber);
      if (!readThisStored) continue;
    } else if (edit != nullptr && mode != kIndexSave) {
      // Outside a save the edit takes the place of the stored value, so its words come only as
      // additions.
      readThisStored = false;
    }
    StoredWordReader storedReader;
    EditWordReader editReader;
    FieldWords storedWords;
    FieldWords editedWords;
    if (readThisStored && startStored(record, fieldNumber, &storedReader))
      storedWords.stored = &storedReader;
    if (edit != nullptr) {
      editReader.start(edit);
      editedWords.edited = &editReader;
    }
    const Emitter e{rules, kind, fieldNumber};
    const int r = compareField(storedWords, editedWords, e, add, addContext, other, otherContext);
    // A failed read ends the words just as the end of the field does, so the status must be looked
    // at before the comparison's result counts.
    if (storedReader.status() != kStatusOk) return storedReader.status();
    if (r != 0) return Status{r};  // a callback's status, which stopped the walk
  }
  return kStatusOk;
}

Status AdjustRecordIndexing(DbRecord* record, bool readStored, TermKeyCallback add,
                            void* addContext, TermKeyCallback other, void* otherContext,
                            TermRules* rules, int kind, FmtFile* formatFile) {
  if (record == nullptr || rules == nullptr || formatFile == nullptr) return kStatusNoRecord;
  if (readStored) {
    const Status status = RecordReadHeader(record);
    if (status != kStatusOk) return status;
  }
  // Fields the format file has no attributes for are left out, which also keeps the index into
  // attributes within its count. With no fields at all the loop does not run.
  const int last = std::min<int>(HighestFieldNumber(record), formatFile->fieldCount() - 1);
  bool handled = false;
  for (int f = 1; f <= last; ++f) {
    const uint16_t indexingMode =
        formatFile->definitions_.attributes[static_cast<size_t>(f)] & kIndexingModeMask;
    if (indexingMode != kIndexNoWords && indexingMode != kIndexAllWords) continue;
    const Emitter e{rules, kind, static_cast<uint16_t>(f)};
    const Status status = adjustField(record, static_cast<uint16_t>(f), indexingMode, e, add,
                                      addContext, other, otherContext, &handled);
    if (status != kStatusOk) return status;
  }
  return handled ? kStatusOk : kStatusNothingToDo;
}

Status UpdateRecordIndex(DbRecord* record, int mode, FmtFile* formatFile) {
  return UpdateRecordIndexHeld(record, mode, formatFile, nullptr);
}

// The changes are queued in the order they were held. Each term already has its field prefix, and
// its field was marked in the order cache, if there was one, when the change was held.
void QueueHeldIndexChanges(DataFile* file, const HeldIndexChanges& held) {
  PendingIndexChanges* changes = PendingIndexChanges::of(file);
  if (changes == nullptr) return;
  for (const HeldIndexChange& c : held) {
    (void)AddPendingChange(changes, c.term.data(), static_cast<uint32_t>(c.term.size()),
                           c.data.data(), static_cast<uint32_t>(c.data.size()), c.flag);
  }
}

namespace {

// The file's information loaded and the queueing context made for the
// record.
Status prepareIndexing(DbRecord* record, RecordIndexingContext* context) {
  DataFile* file = record->file_;
  if (!file->infoLoaded_) {
    const Status status = DataFile::loadInfo(file);
    if (status != kStatusOk) return status;
  }
  return MakeRecordIndexingContext(record, context) ? kStatusOk : kStatusOutOfMemory;
}

}  // namespace

// Queues additions for every defined field as if nothing had been indexed before, under the given
// number instead of the record's slot.
Status IndexRecordAsWritten(DbRecord* record, uint32_t number, FmtFile* formatFile) {
  if (record == nullptr) return kStatusNoRecord;
  Status status = RecordReadHeader(record);
  if (status != kStatusOk) return status;
  if (formatFile == nullptr) return kStatusOk;
  RecordIndexingContext context;
  status = prepareIndexing(record, &context);
  if (status != kStatusOk) return status;
  // The number must be replaced before the first term, since queueTerm builds its change words
  // from this data.
  PutKeyNumber(static_cast<int>(context.dataLength - 1), context.data + 1, number);
  const IndexingInProgress inProgress(record->file_);
  TermRules* rules = formatFile->rules_;
  if (rules == nullptr) return kStatusNoRecord;
  const int kind = RecordTextKind(record->file_);
  const uint16_t highest = HighestFieldNumber(record);
  for (uint32_t f = 1; f <= highest; ++f) {
    const uint16_t field = static_cast<uint16_t>(f);
    // The writer leaves out what the format file does not define, and a
    // value of one byte.
    if (!fieldDefined(formatFile, field)) continue;
    StoredWordReader storedReader;
    EditWordReader editReader;
    FieldWords words;
    // An edit wins over the stored value, even when it is too short to give words; the stored
    // value is then not used.
    if (const std::vector<uint8_t>* edit = RecordEditBytes(record, field)) {
      if (EditLength(*edit) <= 1) continue;
      editReader.start(edit);
      words.edited = &editReader;
    } else {
      RecordFieldRef ref;
      if (!RecordGetField(record, field, &ref) || ref.length <= 1) continue;
      storedReader.start(ref.handle, ref.offset, ref.length);
      words.stored = &storedReader;
    }
    const Emitter e{rules, kind, field};
    // With an empty stored side compareField only adds, so the other callback is not called and
    // may be null.
    const int r =
        compareField(FieldWords{}, words, e, &QueueTermAddition, &context, nullptr, nullptr);
    if (storedReader.status() != kStatusOk) return storedReader.status();
    if (r != 0) return Status{r};
  }
  return kStatusOk;
}

Status UpdateRecordIndexHeld(DbRecord* record, int mode, FmtFile* formatFile,
                             HeldIndexChanges* held) {
  Status status = RecordReadHeader(record);
  if (status != kStatusOk) return status;
  if (formatFile == nullptr) return kStatusOk;
  RecordIndexingContext context;
  DataFile* file = record->file_;
  status = prepareIndexing(record, &context);
  if (status != kStatusOk) return status;
  // When this is not null, queueTerm puts every change into the caller's list and none into the
  // file's queue.
  context.held = held;
  const IndexingInProgress inProgress(file);
  const bool readStored = (mode & kIndexNewRecord) == 0;
  // For a readded record the terms of the stored side are queued as additions too, instead of as
  // removals.
  TermKeyCallback other = (mode & kIndexReadded) ? &QueueTermAddition : &QueueTermRemoval;
  TermRules* rules = formatFile->rules_;
  const int kind = RecordTextKind(file);
  if (mode & kIndexAdjust) {
    return AdjustRecordIndexing(record, readStored, &QueueTermAddition, &context, other, &context,
                                rules, kind, formatFile);
  }
  // A rebuild passes no format file, so a save then leaves every unedited field alone, defined or
  // not.
  return WalkRecordTerms(mode & 3, record, readStored, kAllFields, &QueueTermAddition, &context,
                         other, &context, rules, kind,
                         (mode & kIndexRebuild) ? nullptr : formatFile);
}

}  // namespace norvane
