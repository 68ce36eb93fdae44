/*
 * Runs a record search as a command, puts its result in order if asked, and makes that result a
 * window's new or changed level. Preparation picks, by verb, which bitmap supplies the candidates
 * and which one receives the matches; the run then starts an inner selection and, once that
 * succeeds, either cuts an existing order down to the result or starts an inner sort. Both inner
 * commands report to one sink, and a flag held during start keeps the outer command from
 * completing twice. The verb, the window's objects and the bitmaps must therefore be set before
 * the run, and the result is read back through the inner selection. When the command succeeds, the
 * operation turns bitmap and order into a level, files it in the history and tells the ring
 * windows. The same search can also be written out as a macro statement.
 */
#include "Client/Program/Source/search/SearchCommands.h"

#include <string>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/HistoryServices.h"
#include "Client/Program/Source/seams/RecordWindowRings.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/search/SelectionEvaluation.h"
#include "Client/Program/Source/search/SequenceOrdering.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::selection {

namespace {

constexpr int kStringUnits = 256;

void AddRefFormat(Format* format) {
  if (format != nullptr) format->addRef();
}

void ReleaseFormat(Format* format) {
  if (format != nullptr) format->release();
}

// The new reference is taken before the old one is dropped, so putting back the bitmap already in
// the slot cannot free it in between.
void ReplaceBitmap(BMCB** slot, BMCB* bitmap) {
  BMCB::addRef(bitmap);
  BMCB::release(*slot);
  *slot = bitmap;
}

// The order a record set walks, when it is ordered.
IDESC* OrderOf(Scan* records) {
  // The cursor is handed out without a reference of its own; prepareForLevel adds one before it
  // keeps the pointer.
  return records != nullptr && (records->flags() & Scan::kOrdered) != 0 ? records->cursor()
                                                                        : nullptr;
}

// Null means the verb has no macro spelling, as with kVerbFreshSelection, and recordMacro then
// writes nothing at all.
const char* VerbName(std::uint32_t verb, int kind) {
  switch (verb) {
    case kVerbSelect:
      return kind == kSearchIndexTerms ? "ActiveWindow.Select" : "Select";
    case kVerbSelectAlso:
      return "SelectAlso";
    case kVerbExclude:
      return "Exclude";
    case kVerbExcludeAlso:
      return "ExcludeAlso";
    case kVerbInclude:
      return "Include";
    case kVerbStepBrowse:
      return "StepBrowse";
    default:
      return nullptr;
  }
}

// The suffix is glued straight to the verb, so Exclude with kSearchKept gives "ExcludeKept ". The
// trailing space parts the name from its arguments; "Tagged" goes without because its one optional
// argument brings its own leading space.
const char* KindSuffix(int kind) {
  switch (kind) {
    case kSearchTagged:
      return "Tagged";
    case kSearchKept:
      return "Kept ";
    case kSearchRecordNumbers:
      return "RecordNumber ";
    case kSearchRelational:
      return "Relational ";
    case kSearchData:
      return "Data ";
    case kSearchFromWindow:
      return "FromWindow ";
    default:
      return " ";
  }
}

// Writes the names of the bits that are set, the first after `first`, the
// others after "+"; the number written.
struct OptionName {
  std::uint32_t bit;
  const char* name;
};
// The names come out in table order, whatever the bit values. With first as "," and the first and
// third bits of the index-term table set, the text is ",qvxSearchWords+qvxSearchUniqueTerms" and
// the return value is 2. With no bit set not even the separator is written, so the caller has to
// supply it if a later argument follows.
template <std::size_t N>
int WriteOptionNames(MacroRecorder* recorder, std::uint32_t flags, const OptionName (&names)[N],
                     const char* first) {
  int written = 0;
  for (const OptionName& option : names) {
    if ((flags & option.bit) == 0) continue;
    recorder->appendText(written == 0 ? first : "+");
    recorder->appendText(option.name);
    ++written;
  }
  return written;
}

// All fields is written as an empty string, and "***" stands for every field in a data search
// only. A field whose name cannot be had, for want of a format file or of the name itself, is
// written as an empty string too, so the argument keeps its place.
void WriteField(MacroRecorder* recorder, FormatFile* formatFile, int field, bool dataKind) {
  if (field == kConditionAllFields) {
    recorder->appendQuotedAnsi("");
  } else if (dataKind && field == kConditionEveryField) {
    recorder->appendQuotedAnsi("***");
  } else {
    const char* name = formatFile != nullptr ? formatFile->getFieldName(field) : nullptr;
    recorder->appendQuotedAnsi(name != nullptr ? name : "");
  }
}

// A zero handle still writes an empty quoted string, which keeps the arguments after it in
// position.
void WriteWindowTitle(MacroRecorder* recorder, WindowHandle window) {
  const std::u16string title = window != 0 ? GetWindowText(window) : std::u16string();
  recorder->appendQuoted(title.c_str());
}

void WriteSearchText(MacroRecorder* recorder, const SearchSpec& spec, Format* format) {
  // The keys are read back through the format's rules.
  auto* rules = format != nullptr ? const_cast<TermRules*>(format->termRules()) : nullptr;
  std::size_t length = 0;
  const char16_t* text = SearchSpec::toText(spec, rules, &length);
  recorder->appendQuotedN(text, static_cast<int>(length));
}

// The stored text of a field-data search back as text.
void WriteDataText(MacroRecorder* recorder, const SearchCondition& condition) {
  const char* stored = reinterpret_cast<const char*>(condition.low());
  if ((condition.flags & kConditionUnicodeText) != 0) {
    recorder->appendQuoted(TextToWide(stored, -1, nullptr));
    return;
  }
  // Text without the Unicode flag ends at the first zero byte or 0xFF, or at
  // kConditionDataTextSize when the buffer is full. The size is tested first, so a full buffer
  // with no end mark is not read past its end.
  std::size_t length = 0;
  while (length < kConditionDataTextSize && condition.low()[length] != 0 &&
         condition.low()[length] != 0xFF) {
    ++length;
  }
  std::u16string text(length, u'\0');
  AnsiBytesToWide(condition.low(), text.data(), static_cast<std::int64_t>(length));
  recorder->appendQuotedN(text.data(), static_cast<int>(length));
}

// The skip value is written only behind a nonzero fuzziness: 2 with skip 1 gives ",2,1", 2 with
// skip 0 gives ",2", and fuzziness 0 gives nothing whatever the skip is.
void WriteFuzziness(MacroRecorder* recorder, const SearchCondition& condition) {
  if (condition.fuzziness == 0) return;
  recorder->appendText(",");
  recorder->appendNumber(condition.fuzziness);
  if (condition.fuzzSkip == 0) return;
  recorder->appendText(",");
  recorder->appendNumber(condition.fuzzSkip);
}

}  // namespace

// --- SelectionCommand --------------------------------------------------------

SelectionCommand::SelectionCommand(BMCB* pool, BMCB* found, Scan* records, Format* format,
                                   LFCB* database, std::uint32_t verb, int kind,
                                   const SearchSpec& spec)
    : pool_(BMCB::addRef(pool)),
      found_(BMCB::addRef(found)),
      records_(Scan::addRef(records)),
      format_(format),
      formatFile_(Format::getFormatFile(format)),
      database_(database),
      verb_(verb) {
  (void)kind;  // the kind decides the search's text; the selection runs it alike
  // The format and the database were stored above as plain pointers and get their references here;
  // the bitmaps and the record set got theirs in the initializer list. The destructor gives back
  // all five. formatFile_ is not counted.
  AddRefFormat(format_);
  LFCB::safeAddRef(database_);
  SearchSpec::assign(&spec_, &spec);
}

SelectionCommand::~SelectionCommand() {
  LFCB::safeRelease(database_);
  ReleaseFormat(format_);
  Scan::release(records_);
  BMCB::release(found_);
  BMCB::release(pool_);
}

// Turns the nothing-to-do outcome into success. Under any verb but Select, or with a bitmap
// missing, both bitmaps stay as they are; a copy that fails is returned as the command's error.
HRESULT SelectionCommand::nothingToDo() {
  // Every candidate matches: under Select the found set holds the pool.
  if (verb_ == kVerbSelect && pool_ != nullptr && found_ != nullptr) {
    const Status copied = BMCB::copyFrom(found_, pool_);
    if (copied != kStatusOk) return ErrorToHResult(copied);
  }
  return S_OK;
}

HRESULT SelectionCommand::start() {
  IRConv* conversation = nullptr;
  const Status st =
      RunSelection(&conversation, kSelectRecords, &spec_, records_, database_,
                   ClientLocalDataFile(), format_, pool_, found_, nullptr, nullptr, &progress_);
  // Nothing to do can be known at once, before there is anything to follow. A conversation handed
  // back in that case is released here because follow() does not get it.
  if (st == kStatusNothingToDo) {
    if (conversation != nullptr) conversation->Release();
    setStatus(nothingToDo());
    return storedStatus();
  }
  return follow(st, conversation);
}

// The same outcome can also arrive later, as a stored failure status. It is converted when the
// status is read, so status() has to be read before the found bitmap is used. The converted value
// replaces the stored one, so a second read does not copy the pool again.
HRESULT SelectionCommand::status() {
  if (storedStatus() == ConvStatusToHResult(FailedStatus(kStatusNothingToDo)))
    setStatus(nothingToDo());
  return storedStatus();
}

SharedText* SelectionCommand::description() {
  char16_t text[kStringUnits];
  LoadInstalledUiStringW(kSearchingText, text, kStringUnits);
  std::u16string line = text;
  line += u"...";
  return SharedText::create(line.c_str());
}

// --- SearchCommand -----------------------------------------------------------

SearchCommand::SearchCommand() = default;

// The inner commands go first: they hold a pointer to sink_, a member of this object, and must be
// cut off from it before the object is gone.
SearchCommand::~SearchCommand() {
  releaseInner();
  DiscardOrder(ordered_);
  if (order_ != nullptr) order_->release();
  BMCB::release(work_);
  BMCB::release(found_);
  BMCB::release(pool_);
  LFCB::safeRelease(database_);
  ReleaseFormat(format_);
  Scan::release(records_);
}

// Both members are cleared before anything is released, so code that re-enters during a Release
// sees no inner commands. Each sink is detached first, so a released command that lives on cannot
// report here. From then on resultBitmap() returns null, since it reads through selection_.
void SearchCommand::releaseInner() {
  Command* inner[2] = {selection_, sort_};
  selection_ = nullptr;
  sort_ = nullptr;
  for (Command* command : inner) {
    if (command == nullptr) continue;
    command->setSink(nullptr);
    command->Release();
  }
}

// Call this before either prepare function, as both choose the bitmaps by verb_. False means the
// search could not be copied.
bool SearchCommand::setVerb(std::uint32_t verb, int kind, const SearchSpec& spec) {
  verb_ = verb;
  kind_ = kind;
  return SearchSpec::assign(&spec_, &spec);
}

void SearchCommand::setSortResult(bool sort) {
  if (sort) {
    options_ |= kSearchSortResult;
  } else {
    options_ &= ~kSearchSortResult;
  }
}

// A negative count means that no count is passed on. Both bits are cleared first so that an
// earlier call leaves nothing behind: -1 with progress shown sets kSearchPassProgress alone, while
// 0 still counts as a count.
void SearchCommand::setProgressOptions(std::int32_t recordCount, bool showProgress) {
  recordCount_ = recordCount;
  options_ &= ~(kSearchPassCount | kSearchPassProgress);
  if (recordCount >= 0) options_ |= kSearchPassCount;
  if (showProgress) options_ |= kSearchPassProgress;
}

// Each new object is referenced before the old one is released, for the same reason as in
// ReplaceBitmap.
void SearchCommand::setWindowObjects(LFCB* database, Format* format, Scan* records) {
  LFCB::safeAddRef(database);
  LFCB::safeRelease(database_);
  database_ = database;
  AddRefFormat(format);
  ReleaseFormat(format_);
  format_ = format;
  Scan::addRef(records);
  Scan::release(records_);
  records_ = records;
}

void SearchCommand::setBitmaps(BMCB* pool, BMCB* found) {
  ReplaceBitmap(&pool_, pool);
  ReplaceBitmap(&found_, found);
}

// Decides which bitmap is searched (the pool) and which one takes the matches (found). Select and
// StepBrowse search a copy of the given bitmap and fill a new one; SelectAlso searches a copy of
// the previous level's bitmap and writes into the given one. The Exclude verbs have only a pool,
// what remains in it being the result. Include and a fresh selection have only a found set, which
// starts as a duplicate of the bitmap or as a new one. resultBitmap() relies on this same split.
HRESULT SearchCommand::prepare(BMCB* bitmap, BMCB* previousBitmap, bool changesLevel) {
  (void)changesLevel;
  BMCB* fresh = nullptr;
  switch (verb_) {
    case kVerbSelect:
    case kVerbStepBrowse:
    case kVerbSelectAlso: {
      BMCB* source = verb_ == kVerbSelectAlso ? previousBitmap : bitmap;
      // The selection gets a copy as its pool, so the source bitmap, which a level may still be
      // showing, is left alone. The work bitmap is kept and refilled when the command is prepared
      // again.
      if (work_ == nullptr) work_ = BMCB::create();
      if (work_ == nullptr || BMCB::copyFrom(work_, source) != kStatusOk) return E_OUTOFMEMORY;
      // SelectAlso adds to the caller's bitmap itself, so fresh stays null on that path.
      BMCB* found = verb_ == kVerbSelectAlso ? bitmap : (fresh = BMCB::create());
      if (found == nullptr) return E_OUTOFMEMORY;
      setBitmaps(work_, found);
      break;
    }
    case kVerbExclude:
      fresh = BMCB::duplicate(bitmap);
      if (fresh == nullptr) return E_OUTOFMEMORY;
      setBitmaps(fresh, nullptr);
      break;
    case kVerbExcludeAlso:
      setBitmaps(bitmap, nullptr);
      break;
    case kVerbInclude:
      fresh = BMCB::duplicate(bitmap);
      if (fresh == nullptr) return E_OUTOFMEMORY;
      setBitmaps(nullptr, fresh);
      break;
    case kVerbFreshSelection:
      fresh = BMCB::create();
      if (fresh == nullptr) return E_OUTOFMEMORY;
      setBitmaps(nullptr, fresh);
      break;
    default:
      return E_INVALIDARG;
  }
  // setBitmaps took its own reference, so the one from creating or duplicating is dropped. For the
  // two in-place verbs there is none to drop.
  BMCB::release(fresh);
  return S_OK;
}

// Takes bitmaps, sequence and existing order from a level. SelectAlso and ExcludeAlso rework the
// step that led from the parent to this level, so they are refused on a level without a parent.
HRESULT SearchCommand::prepareForLevel(Level* level) {
  if (level == nullptr) return E_INVALIDARG;
  const bool inPlace = verb_ == kVerbSelectAlso || verb_ == kVerbExcludeAlso;
  Level* previous = level->parent;
  if (inPlace && previous == nullptr) return kHresultNoPreviousLevel;
  // The in-place verbs write into the bitmap they are given, so they ask for the level's own one;
  // the others only copy from it.
  BMCB* bitmap = inPlace ? Level::ownBitmap(level) : level->bitmap;
  if (bitmap == nullptr) return E_OUTOFMEMORY;
  const HRESULT prepared =
      prepare(bitmap, previous != nullptr ? previous->bitmap : nullptr, inPlace);
  if (FAILED(prepared)) return prepared;
  // A level with carryStop set does not hand its sequence on, so the search starts with a cleared
  // one.
  if (level->sequence.carryStop != 0) {
    sequence_.clear();
  } else {
    sequence_.assign(&level->sequence);
  }
  IDESC* order = nullptr;
  switch (verb_) {
    case kVerbSelect:
    case kVerbStepBrowse:
    case kVerbExclude:
    case kVerbExcludeAlso:
      // These verbs can only keep or drop records the level already has, so its present order
      // covers every possible result and can simply be cut down later.
      order = OrderOf(level->records);
      break;
    case kVerbSelectAlso:
      // SelectAlso may bring in records the level lacks but its parent has. Only the parent's
      // order covers those, and it is of use only when both levels are sorted by the same
      // sequence.
      if (FieldSpec::equals(&level->sequence, &previous->sequence))
        order = OrderOf(previous->records);
      break;
    // Include and a fresh selection can reach records that no order at hand contains, so order
    // stays null and sortResult goes straight to a full sort.
    default:
      break;
  }
  // The search keeps its own reference, as the level may replace its record set before the order
  // is used.
  if (order != nullptr) order->addRef();
  if (order_ != nullptr) order_->release();
  order_ = order;
  return S_OK;
}

HRESULT SearchCommand::prepareFromBitmap(BMCB* bitmap) {
  // Both verbs change a level in place and need the one before it; a bare bitmap offers neither.
  if (verb_ == kVerbSelectAlso || verb_ == kVerbExcludeAlso) return E_UNEXPECTED;
  return prepare(bitmap, nullptr, false);
}

HRESULT SearchCommand::start() {
  releaseInner();
  // Bit 0 records that the selection succeeded and its sort step was taken. It is cleared,
  // together with the old error, so the command can be run again.
  flags_ &= ~1u;
  own_ = S_OK;
  auto* selection =
      new SelectionCommand(pool_, found_, records_, format_, database_, verb_, kind_, spec_);
  if (selection == nullptr) {
    own_ = E_OUTOFMEMORY;
    setStatus(own_);
    return own_;
  }
  selection_ = selection;
  setStatus(S_OK);
  // The sink is attached before run() because the selection may finish inside that call.
  selection->setSink(&sink_);
  // An inner command that ends inside its start is completed by this
  // command's own run, which tells the sink once.
  starting_ = true;
  (void)selection->run();  // its result is read from status() below and by the sink
  // True here only if the selection has already ended well. One still pending is taken up later by
  // InnerSink::onCommandComplete, which goes through the same steps.
  if (selection->status() == S_OK && !finished()) {
    flags_ |= 1;
    sortResult();
  }
  starting_ = false;
  return status();
}

// Returns true only while a sort is still running, which tells the caller to wait for the sink.
// False means that nothing is left to wait for: no sort was asked for, the existing order was cut
// down, or the sort has already ended.
bool SearchCommand::sortResult() {
  if ((options_ & kSearchSortResult) == 0 || sequence_.kind() == FieldSpec::kNone) return false;
  BMCB* result = resultBitmap();
  if (order_ != nullptr) {
    // Cutting an existing order down to the result spares a full sort.
    const Status restricted =
        SeqRestrict(&ordered_, order_, ClientLocalDataFile(), result, nullptr);
    // A cancelled restriction is not followed by a sort, just as a cancelled sort is not an error.
    // Any other failure drops the partial order and falls through to the full sort.
    if (restricted == kStatusOk || restricted == kStatusCancelled) return false;
    DiscardOrder(ordered_);
    ordered_ = nullptr;
  }
  auto* sort = new SequenceCommand(Format::getFormatFile(format_), database_, result, sequence_,
                                   false, false);
  if (sort == nullptr) {
    own_ = E_OUTOFMEMORY;
    return false;
  }
  sort_ = sort;
  sort->setSink(&sink_);
  // A sort that ends inside its start is completed by the caller.
  const bool starting = starting_;
  starting_ = true;
  (void)sort->run();  // its result is read from the sort's status() below
  starting_ = starting;
  // The sink clears sort_ when the sort is cancelled inside run(), hence the null test.
  return sort_ != nullptr && sort_->status() == COMMAND_PENDING;
}

// Carries the search from one inner command to the next. A failed selection completes the outer
// command without a sort; a successful one completes it at once unless sortResult leaves a sort
// pending, in which case the sort's own report does it.
void SearchCommand::InnerSink::onCommandComplete(Command* command) {
  SearchCommand* owner = owner_;
  if (command == owner->selection_) {
    if (owner->starting_) return;
    if (command->status() == S_OK && !owner->finished()) {
      owner->flags_ |= 1;
      if (owner->sortResult()) return;
    }
    owner->complete();
    return;
  }
  if (command == owner->sort_) {
    // A cancelled sort leaves the result unordered.
    if (command->status() == kHresultCancelled) {
      // With the sort gone, status() rests on the selection alone, so the search still succeeds,
      // and orderedResult() finds no order.
      owner->sort_ = nullptr;
      command->setSink(nullptr);
      command->Release();
    }
    if (!owner->starting_) owner->complete();
  }
}

void SearchCommand::cancel() {
  // The inner commands are no longer heard: this command completes once.
  Command* inner[2] = {selection_, sort_};
  for (Command* command : inner) {
    if (command == nullptr) continue;
    command->setSink(nullptr);
    command->cancel();
  }
  releaseInner();
  own_ = kHresultCancelled;
  setStatus(kHresultCancelled);
  complete();
}

// An error of this command's own, a cancel included, outranks whatever the inner commands say.
// Before the first start there is no selection, and the stored status is returned.
HRESULT SearchCommand::status() {
  if (FAILED(own_)) return own_;
  if (selection_ == nullptr) return storedStatus();
  return CommandGroupStatus(selection_, sort_);
}

void SearchCommand::statusText(BSTR* out) { CommandGroupStatusText(out, selection_, sort_); }

SharedText* SearchCommand::description() {
  SharedText* text = CommandGroupDescription(selection_, sort_);
  return text != nullptr ? text : Command::description();
}

std::uint32_t SearchCommand::errorText(BSTR* out) {
  if (CommandGroupSelect(selection_, sort_) != nullptr && FAILED(status())) {
    return CommandGroupErrorText(out, selection_, sort_);
  }
  return Command::errorText(out);
}

void SearchCommand::progress(std::int32_t* done, std::int32_t* total) {
  CommandGroupProgress(done, total, selection_, sort_);
}

// Null until start() has made a selection, and again after a cancel. The Exclude verbs leave their
// result in the pool, the others in the found set. The caller gets no reference of its own.
BMCB* SearchCommand::resultBitmap() const {
  if (selection_ == nullptr) return nullptr;
  switch (verb_) {
    case kVerbExclude:
    case kVerbExcludeAlso:
      return selection_->pool();
    case kVerbSelect:
    case kVerbSelectAlso:
    case kVerbInclude:
    case kVerbStepBrowse:
    case kVerbFreshSelection:
      return selection_->found();
    default:
      return nullptr;
  }
}

// A cut-down order wins over a sort; a sort counts only once it has ended with S_OK. Null means
// the result is unordered. The pointer is lent, not handed over.
IDESC* SearchCommand::orderedResult() const {
  if (ordered_ != nullptr) return ordered_;
  return sort_ != nullptr && sort_->status() == S_OK ? sort_->result() : nullptr;
}

// Null without an order, so that a sequence which was requested but not carried out is not taken
// for the result's order.
const FieldSpec* SearchCommand::resultSequence() const {
  return orderedResult() != nullptr ? &sequence_ : nullptr;
}

void SearchCommand::record(MacroRecorder* recorder) {
  recordMacro(recorder != nullptr ? recorder : &TheMacroRecorder());
}

// Builds one statement from verb, suffix and arguments. An Exclude of kind kSearchTagged with
// field 1 comes out as "ExcludeTagged qvxTagRed".
void SearchCommand::recordMacro(MacroRecorder* recorder) {
  const char* name = VerbName(verb_, kind_);
  if (name == nullptr || recorder->notRecording()) return;
  recorder->appendText(name);
  recorder->appendText(KindSuffix(kind_));
  writeArguments(recorder);
  recorder->endStatement(0);
}

// Options and fuzziness are read from the first condition. The index-term and kept kinds also
// write the whole search as text.
void SearchCommand::writeArguments(MacroRecorder* recorder) {
  const SearchCondition& condition = spec_.conditions[0];
  const std::uint32_t flags = condition.flags;
  FormatFile* formatFile = Format::getFormatFile(format_);
  switch (kind_) {
    case kSearchIndexTerms: {
      static const OptionName kOptions[] = {{kConditionAllWords, "qvxSearchWords"},
                                            {kConditionAllNumbers, "qvxSearchNumbers"},
                                            {kConditionUnique, "qvxSearchUniqueTerms"}};
      WriteField(recorder, formatFile, condition.field, false);
      recorder->appendText(",");
      WriteSearchText(recorder, spec_, format_);
      const int written = WriteOptionNames(recorder, flags, kOptions, ",");
      // Fuzziness comes after the options, so an empty options argument has to hold their place:
      // fuzziness 2 gives ",,2" without options and ",qvxSearchWords,2" with one.
      if (written == 0 && condition.fuzziness != 0) recorder->appendText(",");
      WriteFuzziness(recorder, condition);
      break;
    }
    case kSearchTagged:
      if (condition.field == 1) recorder->appendText(" qvxTagRed");
      break;
    case kSearchKept: {
      WriteSearchText(recorder, spec_, format_);
      recorder->appendText(",");
      const std::uint32_t kept = flags & kConditionKeptKinds;
      // With both kinds set, or neither, the masked value equals no single bit and "qvxKeptBoth"
      // is written.
      recorder->appendText(kept == kConditionPrivateKept  ? "qvxKeptPrivate"
                           : kept == kConditionSharedKept ? "qvxKeptShared"
                                                          : "qvxKeptBoth");
      if ((flags & kConditionUnique) != 0) recorder->appendText("+qvxKeptUniqueTerms");
      WriteFuzziness(recorder, condition);
      break;
    }
    case kSearchRecordNumbers: {
      // Positions are written from 1 up, so 0 becomes 1. The end is added only for a true range,
      // and the end of the set is written as 0: from 5 to kLastPositionOfSet gives "5,0", while a
      // range from 5 to 5 gives just "5".
      recorder->appendNumber(spec_.firstPosition < 2 ? 1 : spec_.firstPosition);
      if ((flags & kConditionRange) != 0 && spec_.lastPosition != spec_.firstPosition) {
        recorder->appendText(",");
        recorder->appendNumber(spec_.lastPosition == kLastPositionOfSet ? 0 : spec_.lastPosition);
      }
      break;
    }
    case kSearchRelational: {
      const std::uint32_t options = spec_.options;
      WriteField(recorder, formatFile, condition.field, false);
      recorder->appendText(",");
      WriteWindowTitle(recorder, spec_.otherWindow);
      recorder->appendText(",");
      // The other window may have no record window data; its field is then looked up without a
      // format file, and WriteField copes with that.
      PerWindow* other = GetPerWindow(spec_.otherWindow);
      WriteField(recorder, other != nullptr ? other->getFormatFile() : nullptr, spec_.otherField,
                 false);
      recorder->appendText(",");
      recorder->appendText((options & kRelationFirstTermOnly) != 0 ? "qvxRelationalUseFirstTerm"
                           : (options & kRelationAllTerms) != 0    ? "qvxRelationalUseAllTermsAND"
                                                                   : "qvxRelationalUseAllTermsOR");
      // Each pair of bits restricts the terms only when exactly one is set. Both or neither means
      // no restriction, and nothing is written; the words and numbers pair below works alike.
      const std::uint32_t indexed = options & (kRelationIndexedTerms | kRelationUnindexedTerms);
      if (indexed == kRelationIndexedTerms) recorder->appendText("+qvxRelationalUseIndexedOnly");
      if (indexed == kRelationUnindexedTerms)
        recorder->appendText("+qvxRelationalUseUnindexedOnly");
      const std::uint32_t terms = options & (kRelationWords | kRelationNumbers);
      if (terms == kRelationWords) recorder->appendText("+qvxRelationalUseWordsOnly");
      if (terms == kRelationNumbers) recorder->appendText("+qvxRelationalUseNumbersOnly");
      if ((options & kRelationWildcards) != 0)
        recorder->appendText("+qvxRelationalInterpretWildcards");
      recorder->appendText((options & kRelationRangeStart) != 0 ? "+qvxRelationalStartOfRange"
                           : (options & kRelationRangeEnd) != 0 ? "+qvxRelationalEndOfRange"
                                                                : "+qvxRelationalMatch");
      // The blank-field option is written for Select only, and this one and the recalculation
      // option below are inverted: the name appears when the bit is clear.
      if (verb_ == kVerbSelect && (options & kRelationBlankMatches) == 0)
        recorder->appendText("+qvxRelationalBlankFieldMatchesNothing");
      if ((options & kRelationRecalculate) == 0)
        recorder->appendText("+qvxRelationalNoRecalculations");
      WriteFuzziness(recorder, condition);
      break;
    }
    case kSearchData: {
      // kConditionUnique is read by kind: in a data search it means a whole-field match, in an
      // index-term search unique terms.
      static const OptionName kOptions[] = {{kConditionUnique, "qvxDataMatchWholeField"},
                                            {kConditionMatchCase, "qvxDataMatchCase"},
                                            {kConditionMatchPunctuation, "qvxDataMatchPunctuation"},
                                            {kConditionMatchAccents, "qvxDataMatchAccents"}};
      WriteField(recorder, formatFile, condition.field, true);
      recorder->appendText(",");
      WriteDataText(recorder, condition);
      WriteOptionNames(recorder, flags, kOptions, ",");
      break;
    }
    case kSearchFromWindow:
      WriteWindowTitle(recorder, spec_.otherWindow);
      break;
    default:
      break;
  }
}

// --- SearchOperation ---------------------------------------------------------

SearchOperation::SearchOperation(SearchCommand* command, WindowHandle window)
    : CommandOperation(command), command_(command), window_(window) {}

SearchOperation::~SearchOperation() = default;

// A successful search can still fail to be applied; that failure then replaces the command's
// success.
void SearchOperation::onSuccess() {
  const HRESULT applied = apply();
  if (FAILED(applied)) setStatus(applied);
}

// Makes the result visible in the window. A step browse only hands the bitmap to the window; the
// in-place verbs change the current level, and the others put a new level on top of it.
HRESULT SearchOperation::apply() {
  PerWindow* window = GetPerWindow(window_);
  if (window == nullptr) return E_UNEXPECTED;
  Level* current = window->getCurrentLevel();
  BMCB* result = command_->resultBitmap();
  const std::uint32_t verb = command_->verb();
  if (verb == kVerbStepBrowse) {
    if (BMCB::isEmpty(result)) return kHresultNothingToBrowse;
    SendMessage(window_, kRecordStepBrowse, static_cast<WParam>(command_->kind()),
                reinterpret_cast<LParam>(result));
    return S_OK;
  }
  SendToRingWindows(window_, 2, 0, kRecordStepBrowse, kLeaveStepBrowse, 0);
  const bool inPlace = verb == kVerbSelectAlso || verb == kVerbExcludeAlso;
  Level* level = nullptr;
  if (inPlace) {
    level = current;
    if (level == nullptr) return kHresultNoPreviousLevel;
    Level::setBitmap(level, result);
  } else {
    level = Level::create();
    if (level == nullptr) return E_OUTOFMEMORY;
    Level::setBitmap(level, result);
    if (current != nullptr) {
      Level::setParent(level, current);
      // The record now showing is noted on the old level before the window is told of the new one.
      current->rememberedRecord = window->getCurrentRecordNumber();
      level->number = current->number + 1;
      level->sequence = current->sequence;
    } else {
      level->number = 1;
    }
    // Set for verbs that search within the current records, clear for Include and a fresh
    // selection, which can bring in others.
    level->narrowing = verb != kVerbInclude && verb != kVerbFreshSelection ? 1 : 0;
  }

  auto* entry = new HistoryEntry();
  if (entry == nullptr || !SearchSpec::assign(&entry->spec, &command_->spec())) {
    delete entry;
    if (!inPlace) Level::release(level);
    return E_OUTOFMEMORY;
  }
  entry->command = HistoryCommandCode(verb, command_->kind());
  Level::addHistory(level, entry);
  History().add(window_, level, !inPlace);
  HistoryEntry::countLink(entry, +1);

  IDESC* order = command_->orderedResult();
  // The level's sequence must describe the order actually attached below, so it is cleared when
  // there is none.
  if (order != nullptr) {
    level->sequence = command_->sequence();
  } else {
    level->sequence.clear();
  }
  // Done after the bitmap and sequence are settled, because the record set is attached to both the
  // order and the bitmap, and the count comes from that.
  level->recordCount =
      static_cast<std::int32_t>(Scan::attach(level->records, order, level->bitmap));
  // The windows are told last, when the level is complete. The reference from Level::create is
  // held until they have been told.
  SendToRingWindows(window_, 2, 0, kRecordLevelChanged, 1, reinterpret_cast<LParam>(level));
  if (!inPlace) Level::release(level);
  return S_OK;
}

}  // namespace norvane::selection
