/*
 * Lets automation callers count, walk, change, search, tag, keep, export, print and deduplicate a
 * set of database records. An object holds one use of its set, one connection on its database and
 * one entry in the live object table, and its destructor gives them back. The selection members
 * pack their arguments and meet in select, which starts a command on bitmaps for a new object;
 * finishSelection then attaches the resulting bitmap, called by the command's sink or by select
 * itself. The perform members tie a longer job to the caller's event and hand back a waiter.
 * Positions count from 1 at the interface and from 0 towards the set.
 */
#include "Client/Program/Source/automation/SRecords.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "Client/Program/Source/automation/LiveObjectIds.h"
#include "Client/Program/Source/automation/PositionEnumerator.h"
#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/automation/SDatabase.h"
#include "Client/Program/Source/automation/SRecord.h"
#include "Client/Program/Source/automation/UnservedMembers.h"
#include "Client/Program/Source/automation/Waiters.h"
#include "Client/Program/Source/contexts/CommandContexts.h"
#include "Client/Program/Source/formats/PrintCommands.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/dedup/DedupCommandHandler.h"
#include "Client/Program/Source/frame/requests/ListIndexCommand.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/KeptLists.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/transfer/ExportCommand.h"

namespace norvane::automation {
namespace {

using selection::BMCB;
using selection::RECHDR;
using selection::Scan;

// One type description shared by the Records objects; the constructor passes its address to the
// base class.
ClassTypeInfo gRecordsType{IID_Records};

// Keep's options.
constexpr std::int32_t kKeepAppend = 1;
// To the frame, which passes it to the record windows: the tags of the
// database changed.
constexpr std::uint32_t kFrameRecordsTagsChanged = 1035;
// The export forms of a write: comma-separated, formatted, Internal,
// External and XML.
constexpr std::int32_t kWriteFormBits = 0x7;
// The three form bits can hold 0 to 7, so 5, 6 and 7 fit the mask and must be refused by a
// comparison with this limit.
constexpr std::int32_t kLastWriteForm = 4;
// The protocol levels a search text is read for.
constexpr int kNewServerLevel = 19;
// Also the dividing line for Unicode: SearchTargetOf takes a server as storing Unicode only when
// its level is above this one.
constexpr int kOldServerLevel = 14;

// What reading a search text of a Records object needs: the format file's
// rule set and the server's protocol level.
class RecordsSearchFormat final : public Format {
 public:
  // The format file must not be null: it is used here at once to take a reference, which the
  // destructor gives back.
  RecordsSearchFormat(FormatFile* formatFile, int protocolLevel)
      : formatFile_(formatFile), protocolLevel_(protocolLevel) {
    formatFile_->addRef();
  }
  ~RecordsSearchFormat() override { formatFile_->release(); }
  FormatFile* formatFile() override { return formatFile_; }
  const TermRules* termRules() override { return formatFile_->termRules(); }
  int serverProtocolLevel() override { return protocolLevel_; }

 private:
  FormatFile* formatFile_;
  int protocolLevel_;
};

// The format a search of the database's records is read through (one
// use); null when memory runs out.
Format* NewSearchFormat(SDatabase* object) {
  // A database that is missing or has no conversation is treated like an old server, so the search
  // text is read for level 14 instead of 19.
  LFCB* database = object->database();
  const bool newServer = database != nullptr && database->conversation != nullptr &&
                         database->conversation->serverLevelAbove16();
  // The caller owns the one use of the result and ends it with release, as the SRecords destructor
  // and StartIndexListing do.
  return new (std::nothrow)
      RecordsSearchFormat(object->formatFile(), newServer ? kNewServerLevel : kOldServerLevel);
}

// Where a search of the database's records runs: no window.
SelectionTarget SearchTargetOf(SDatabase* database, Format* format) {
  SelectionTarget target;
  target.database = database;
  target.formatFile = database->formatFile();
  target.format = format;
  // Follows from the two levels NewSearchFormat can give: 19 > 14 is true for a new server, 14 >
  // 14 is false for an old one.
  target.storesUnicode = format->serverProtocolLevel() > kOldServerLevel;
  return target;
}

// A null BSTR is a valid empty string. The length comes from the BSTR itself, so characters after
// an embedded null are kept in the result.
std::u16string TextOfBstr(BSTR text) {
  return text != nullptr ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

// The item callback of the enumerator made in get__NewEnum. It steps down through Records to
// SRecords, so the collection must be the interface pointer of an SRecords. Position 0 asks
// get_Item for item 1, and a failure leaves null in *out.
HRESULT RecordsItem(IDispatch* collection, std::int32_t position, IDispatch** out) {
  Record* record = nullptr;
  const HRESULT hr =
      static_cast<SRecords*>(static_cast<Records*>(collection))->get_Item(position + 1, &record);
  *out = record;
  return hr;
}

// A bitmap of the set's records of its own: a copy of the set's bitmap,
// or for a set without one (a tag list) its records one by one; null when
// memory runs out or the walk fails.
BMCB* BitmapOfSet(Scan* set) {
  // The caller owns the copy and must release it. Being separate, it does not follow later changes
  // to the set.
  BMCB* copy = BMCB::create();
  if (copy == nullptr) return nullptr;
  if (const BMCB* bitmap = Scan::getBitmap(set); bitmap != nullptr) {
    if (BMCB::copyFrom(copy, bitmap) == kStatusOk) return copy;
    BMCB::release(copy);
    return nullptr;
  }
  constexpr std::uint32_t kChunk = 64;
  std::uint32_t numbers[kChunk];
  const std::uint32_t count = Scan::count(set);
  // Reads the numbers in blocks to avoid a call for each record: a set of 150 is read at 0, 64 and
  // 128, with 64, 64 and 22 numbers.
  for (std::uint32_t at = 0; at < count; at += kChunk) {
    const std::uint32_t n = std::min(kChunk, count - at);
    if (Scan::getRecordNumbers(set, static_cast<std::int32_t>(at), n, numbers) != kStatusOk) {
      BMCB::release(copy);
      return nullptr;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      int state = 1;  // in: set the bit
      // Positions without a record are skipped and do not fail the copy. Set order is lost here,
      // since a bitmap holds just which numbers are in.
      if (numbers[i] != Scan::kNoRecord && BMCB::setBit(copy, numbers[i], &state) != kStatusOk) {
        BMCB::release(copy);
        return nullptr;
      }
    }
  }
  return copy;
}

}  // namespace

SRecords::SRecords(SDatabase* database, Scan* set, int kind, std::int32_t which)
    : CountedFrameDispatch(&gRecordsType),
      database_(database),
      set_(set),
      kind_(kind),
      which_(which) {
  // Paired with releaseConnection in the destructor. The database pointer is used here without a
  // check, so create refuses a null database before it gets this far.
  database_->addConnection();
  id_ = AddLiveObjectId(LiveObjectKind::kRecords, this);
}

// Ownership of the set passes in at the call: it ends up in the new object or is released on the
// failing paths, so the caller must not release it after a null result.
SRecords* SRecords::create(SDatabase* database, Scan* set, int kind, std::int32_t which) {
  if (set == nullptr) {
    // An empty set over a bitmap of its own, which records can join.
    set = Scan::create();
    BMCB* bitmap = BMCB::create();
    if (set != nullptr && bitmap != nullptr) (void)Scan::attach(set, nullptr, bitmap);
    // Ends the local use on both paths; after a successful attach the set works on the bitmap
    // without it.
    BMCB::release(bitmap);
    // A set without a bitmap could not take records, so it is given up and the check below turns
    // this into a null result.
    if (bitmap == nullptr) {
      Scan::release(set);
      set = nullptr;
    }
  }
  if (database == nullptr || set == nullptr) {
    Scan::release(set);
    return nullptr;
  }
  auto* records = new (std::nothrow) SRecords(database, set, kind, which);
  if (records == nullptr) Scan::release(set);
  return records;
}

SRecords::~SRecords() {
  // The id goes first, so that fromId can no longer hand out an object that is being taken apart.
  RemoveLiveObjectId(id_);
  if (command_ != nullptr) {
    // The command runs on without anyone to tell.
    command_->setSink(nullptr);
    // The object's own use of the command ends here; the sink was cleared before it because others
    // may still hold the command and it would report to a deleted object.
    command_->Release();
    command_ = nullptr;
  }
  if (format_ != nullptr) format_->release();
  Scan::release(set_);
  database_->releaseConnection();
}

SRecords* SRecords::fromId(std::int32_t id) {
  return static_cast<SRecords*>(FindLiveObject(id, LiveObjectKind::kRecords));
}

// The pointer is not cast to SRecords, since it may belong to another implementation. It is asked
// for its id, and the object returned is the one the live object table has for that id.
SRecords* SRecords::fromInterface(Records* records) {
  if (records == nullptr) return nullptr;
  std::int32_t id = 0;
  if (FAILED(records->getpSRecords(&id))) return nullptr;
  return fromId(id);
}

// Built at the first selection and kept for later ones, so the server level found then stays in
// use for this object's life. A failed attempt leaves null and is tried again next time. The
// object keeps the use; callers must not release it.
Format* SRecords::searchFormat() {
  if (format_ == nullptr) format_ = NewSearchFormat(database_);
  return format_;
}

// ---- the Records interface.

HRESULT SRecords::get_Application(_Application** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return SApplication::instance().QueryInterface(IID__Application, reinterpret_cast<void**>(pVal));
}

HRESULT SRecords::get_Database(Database** pVal) {
  if (pVal == nullptr) return E_POINTER;
  // The reference is for the caller, who releases it. It is separate from the connection this
  // object counts on the database.
  database_->AddRef();
  *pVal = database_;
  return S_OK;
}

HRESULT SRecords::get_Count(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = static_cast<std::int32_t>(Scan::count(set_));
  return S_OK;
}

HRESULT SRecords::get_Item(std::int32_t Index, Record** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // Valid positions run from 1 to the count. The test for less than 1 must come first: cast to
  // unsigned, a negative index would become a huge number.
  if (Index < 1 || static_cast<std::uint32_t>(Index) > Scan::count(set_)) {
    return kHresultRecordOutOfRange;
  }
  std::uint32_t number = Scan::kNoRecord;
  // A position inside the count can still have no record to give, and is then answered like one
  // out of range.
  if (Scan::getRecordNumbers(set_, Index - 1, 1, &number) != kStatusOk ||
      number == Scan::kNoRecord) {
    return kHresultRecordOutOfRange;
  }
  RECHDR* header = RECHDR::get(database_->database(), static_cast<std::int32_t>(number));
  if (header == nullptr) return E_OUTOFMEMORY;
  SRecord* record = SRecord::create(database_, header);
  if (record == nullptr) return E_OUTOFMEMORY;
  *pVal = record;
  return S_OK;
}

HRESULT SRecords::get__NewEnum(IUnknown** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // The count is taken now and passed by value, while each record is fetched later through
  // RecordsItem. If the set shrinks in between, get_Item answers out of range for the missing
  // positions.
  auto* enumerator = new (std::nothrow)
      PositionEnumerator(face(), &RecordsItem, 0, static_cast<std::int32_t>(Scan::count(set_)));
  if (enumerator == nullptr) return E_OUTOFMEMORY;
  *pVal = enumerator;
  return S_OK;
}

HRESULT SRecords::Keep(BSTR Name, std::int32_t options) {
  const bool shared = (options & kKeepShared) != 0;
  // Only shared lists need the right; a private list is kept without asking for it.
  if (shared && (database_->rights() & kRightSharedKeptLists) == 0) {
    return kHresultProfileForbidsThis;
  }
  // Without the client's own file a private list would be the server's,
  // shared with everyone: refused instead.
  LLFCB* privateFile = shared ? nullptr : selection::ClientLocalDataFile();
  if (!shared && privateFile == nullptr) return E_FAIL;
  auto* rules = const_cast<TermRules*>(database_->formatFile()->termRules());
  // Pointer and length are both replaced for a null Name, because building a string from a null
  // pointer is not allowed. Null thus becomes an empty name.
  const std::u16string name(Name != nullptr ? Name : u"", Name != nullptr ? SysStringLen(Name) : 0);
  const Status kept =
      selection::KeepTerm(database_->database(), privateFile, rules, Scan::getBitmap(set_),
                          name.data(), name.size(), (options & kKeepAppend) != 0);
  // The reason for a failure is not passed on: any status other than success becomes E_FAIL.
  return kept == kStatusOk ? S_OK : E_FAIL;
}

// Turns a caller's record into a number that is meaningful in this set. Record numbers count
// within one database, so the database is compared before the number is asked for. Add, Remove,
// Find and Contains go through here, and Find and Contains treat the new-record answer as simply
// not in the set.
HRESULT SRecords::recordNumberOf(Record* record, std::int32_t* number) const {
  if (record == nullptr) return E_INVALIDARG;
  Database* database = nullptr;
  if (HRESULT hr = record->get_Database(&database); FAILED(hr)) return hr;
  const bool same = SameDatabase(database_, database);
  // get_Database handed over a reference; it is needed for the comparison only and is released
  // before either way out.
  database->Release();
  if (!same) return kHresultOtherDatabase;
  *number = RECHDR::kNullRecord;
  const HRESULT hr = record->get_SlotNumber(number);
  // A record not yet in the database can show itself in two ways, by the result or by the number,
  // and both lead to the same answer.
  if (hr == kHresultNewRecord || *number == RECHDR::kNewRecord) return kHresultNewRecord;
  // Other success codes are flattened to S_OK, because the callers take anything but S_OK as a
  // refusal.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT SRecords::Add(Record* Record_) {
  std::int32_t number = 0;
  if (HRESULT hr = recordNumberOf(Record_, &number); hr != S_OK) return hr;
  // A record without a number has nothing to add. It counts as success, and since this test
  // precedes the kind test, it does so for a tag list too.
  if (number == RECHDR::kNullRecord) return S_OK;
  // A tag list changes only through the tags themselves.
  if (kind_ == kTagList) return kHresultRecordsUnchangeable;
  // The record windows that show the set (a window's view, or a set a
  // window was given) follow the record added.
  LFCB* database = database_ != nullptr ? database_->database() : nullptr;
  // The windows are asked first. Only when none of them took the record over is it added to the
  // set directly, which keeps it from being added twice.
  if (!RecordWindows().addRecordToSet(database, set_, number))
    (void)Scan::addRecord(set_, static_cast<std::uint32_t>(number));
  changed_ = true;
  return S_OK;
}

HRESULT SRecords::Remove(Record* Record_) {
  // A view is refused before the record is looked at, so even a null record gets this answer. A
  // tag list is refused further down, after the record has proved valid and numbered.
  if (kind_ == kView) return kHresultRecordsUnchangeable;
  std::int32_t number = 0;
  if (HRESULT hr = recordNumberOf(Record_, &number); hr != S_OK) return hr;
  if (number < 0) return S_OK;
  if (kind_ != kOwnBitmap) return kHresultRecordsUnchangeable;
  const auto record = static_cast<std::uint32_t>(number);
  // The removal runs in a fixed order: old notices are cleared, the change is located while the
  // record is still in the set, and then it is applied.
  Scan::clearNotices();
  (void)Scan::locateChange(Scan::kRemoved, set_, record);
  Scan::applyChange(Scan::kRemoved, set_, record);
  changed_ = true;
  return S_OK;
}

HRESULT SRecords::Find(Record* Record_, std::int32_t* pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = 0;
  std::int32_t number = 0;
  const HRESULT hr = recordNumberOf(Record_, &number);
  // An unsaved record cannot be in the set, so this is a normal "not found" with *pRet left at 0,
  // not an error.
  if (hr == kHresultNewRecord) return S_OK;
  if (hr != S_OK) return hr;
  std::int32_t position = -1;
  // The sign is tested before the cast, as a negative number would turn into a large valid-looking
  // one. The position found counts from 0 and is returned plus one, so that 0 stays free to mean
  // not found: position 4 is returned as 5.
  if (number >= 0 && Scan::find(set_, static_cast<std::uint32_t>(number), &position) != 0) {
    *pRet = position + 1;
  }
  return S_OK;
}

HRESULT SRecords::Contains(Record* Record_, VARIANT_BOOL* pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = VARIANT_FALSE;
  std::int32_t number = 0;
  const HRESULT hr = recordNumberOf(Record_, &number);
  if (hr == kHresultNewRecord) return S_OK;
  if (hr != S_OK) return hr;
  // Same test as in Find, with null for the position because only membership matters.
  if (number >= 0 && Scan::find(set_, static_cast<std::uint32_t>(number), nullptr) != 0) {
    *pRet = VARIANT_TRUE;
  }
  return S_OK;
}

HRESULT SRecords::getpSRecords(std::int32_t* pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = id_;
  return S_OK;
}

HRESULT SRecords::getStatus(std::int32_t evid) {
  // An evid of 0 is a plain poll: the status is returned and no event is touched.
  if (evid == 0) return status_;
  std::shared_ptr<platform::Event> event;
  if (HRESULT hr = EventOfId(evid, &event); hr != S_OK) return hr;
  // One event is held at a time; a later call replaces the one kept here.
  waiting_ = event;
  // A selection that has already ended will not signal again, so the event is set at once.
  // Otherwise the caller would wait forever.
  if (status_ != COMMAND_PENDING) {
    waiting_->set();
    waiting_.reset();
  }
  return status_;
}

// ---- selections.

HRESULT SRecords::select(std::uint32_t verb, const SelectionArguments& arguments, Records** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  Format* format = searchFormat();
  if (format == nullptr) return E_OUTOFMEMORY;
  SelectionTarget target = SearchTargetOf(database_, format);
  // The target is told whether this is a Select, as the spec is built differently from what
  // Exclude and Include need only through this flag.
  target.select = verb == selection::kVerbSelect;
  SearchSpec spec;
  int kind = arguments.kind;
  // kind goes in as the arguments' kind and may come back changed; the command below gets the
  // value left here.
  if (HRESULT hr = BuildSelectionSpec(target, arguments, &spec, &kind); hr != S_OK) return hr;

  // The result works on a duplicate of the set, so this object's own records stay as they are
  // whatever the command does.
  SRecords* result = create(database_, Scan::duplicate(set_), kOwnBitmap);
  if (result == nullptr) return E_OUTOFMEMORY;
  BMCB* pool = nullptr;
  BMCB* found = nullptr;
  // The verb decides which bitmaps the command starts with. For a set of records 1, 2 and 3,
  // Select gets the pool {1,2,3} and an empty found, Exclude gets the pool {1,2,3} and no found,
  // and Include gets found {1,2,3} and no pool.
  if (verb == selection::kVerbSelect) {
    pool = BitmapOfSet(result->set_);
    found = BMCB::create();
  } else if (verb == selection::kVerbExclude) {
    pool = BitmapOfSet(result->set_);
  } else {
    found = BitmapOfSet(result->set_);
  }
  // Only the bitmaps the verb uses have to exist. The other one is null on purpose and must not
  // count as memory running out.
  const bool ready = (verb == selection::kVerbExclude || found != nullptr) &&
                     (verb == selection::kVerbInclude || pool != nullptr);
  auto* command = ready ? new selection::SelectionCommand(pool, found, result->set_, format,
                                                          database_->database(), verb, kind, spec)
                        : nullptr;
  // The local uses end whether or not a command was made; finishSelection later reaches the
  // bitmaps through the command.
  BMCB::release(pool);
  BMCB::release(found);
  if (command == nullptr) {
    result->Release();
    return E_OUTOFMEMORY;
  }
  // No sink is set yet, so a refusal here reports to nobody, and the command and the result are
  // released separately.
  if (HRESULT hr = command->prerun(); FAILED(hr)) {
    command->Release();
    result->Release();
    return hr;
  }
  // The command and the pending status must be in place before run: onCommandComplete ignores a
  // command that is not command_, so an end reported from inside run would otherwise be lost.
  result->command_ = command;
  result->status_ = COMMAND_PENDING;
  command->setSink(result);
  const HRESULT ran = command->run();
  if (FAILED(ran)) {
    // Releasing the result is enough: if it still holds the command, its destructor clears the
    // sink and releases it.
    result->Release();
    return ran;
  }
  // A selection that ended inside run has told the sink already.
  if (ran != COMMAND_PENDING && result->command_ != nullptr) result->finishSelection(ran);
  *out = result;
  return result->status_;
}

void SRecords::onCommandComplete(Command* command) {
  // Reports are taken only from the command this object is waiting for, which also drops a
  // repeated report after finishSelection has cleared command_.
  if (command == nullptr || command != command_) return;
  finishSelection(command->status());
}

void SRecords::finishSelection(HRESULT status) {
  if (status == COMMAND_PENDING) return;
  selection::SelectionCommand* command = command_;
  // Cleared before the work starts, so that select, when run returns, sees that the end has been
  // dealt with and does not finish a second time.
  command_ = nullptr;
  if (command != nullptr) {
    if (SUCCEEDED(status)) {
      // Exclude is the verb that runs without a found bitmap, so its answer is what the pool holds
      // at the end. Select and Include answer with found.
      const bool exclude = command->found() == nullptr;
      (void)Scan::attach(set_, nullptr, exclude ? command->pool() : command->found());
      status = S_OK;
    }
    // Others may hold the command beyond this release, so it must first forget this object.
    command->setSink(nullptr);
    command->Release();
  }
  // The status is stored before the event is set, so a waiter that wakes and calls getStatus reads
  // the final result.
  status_ = status;
  if (waiting_ != nullptr) {
    waiting_->set();
    waiting_.reset();
  }
}

// Writes eight members for one verb, differing only in the arguments object they build. The forms
// without X pass a macrocontext of 0. The arguments point at the by-value VARIANT parameters,
// which are gone once the member returns, while a pending command may run on. The list must match
// the declaration macro in the header.
#define NORVANE_RECORDS_SELECTION_BODIES(Op, verb)                                                 \
  HRESULT SRecords::Op(BSTR field_, VARIANT searchString, std::int32_t options,                    \
                       std::int16_t fuzziness, std::int16_t fuzzSkip, Records** pRet) {            \
    return select(verb, IndexTermsArguments(field_, &searchString, options, fuzziness, fuzzSkip),  \
                  pRet);                                                                           \
  }                                                                                                \
  HRESULT SRecords::Op##Kept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,      \
                             std::int16_t fuzzSkip, Records** pRet) {                              \
    return select(verb, KeptArguments(searchString, options, fuzziness, fuzzSkip), pRet);          \
  }                                                                                                \
  HRESULT SRecords::Op##Tagged(std::int32_t which, Records** pRet) {                               \
    return select(verb, TaggedArguments(which), pRet);                                             \
  }                                                                                                \
  HRESULT SRecords::Op##FromRecords(Records* Records_, Records** pRet) {                           \
    return select(verb, RecordsArguments(Records_), pRet);                                         \
  }                                                                                                \
  HRESULT SRecords::Op##FromWindow(VARIANT Window_, Records** pRet) {                              \
    return select(verb, WindowArguments(0, &Window_), pRet);                                       \
  }                                                                                                \
  HRESULT SRecords::Op##FromWindowX(std::int32_t macrocontext, VARIANT Window_, Records** pRet) {  \
    return select(verb, WindowArguments(macrocontext, &Window_), pRet);                            \
  }                                                                                                \
  HRESULT SRecords::Op##Relational(BSTR field_, VARIANT Window_, BSTR windowField,                 \
                                   std::int32_t options, std::int16_t fuzziness,                   \
                                   std::int16_t fuzzSkip, Records** pRet) {                        \
    return select(                                                                                 \
        verb, RelationalArguments(0, field_, &Window_, windowField, options, fuzziness, fuzzSkip), \
        pRet);                                                                                     \
  }                                                                                                \
  HRESULT SRecords::Op##RelationalX(                                                               \
      std::int32_t macrocontext, BSTR field_, VARIANT Window_, BSTR windowField,                   \
      std::int32_t options, std::int16_t fuzziness, std::int16_t fuzzSkip, Records** pRet) {       \
    return select(verb,                                                                            \
                  RelationalArguments(macrocontext, field_, &Window_, windowField, options,        \
                                      fuzziness, fuzzSkip),                                        \
                  pRet);                                                                           \
  }

NORVANE_RECORDS_SELECTION_BODIES(Select, selection::kVerbSelect)
NORVANE_RECORDS_SELECTION_BODIES(Exclude, selection::kVerbExclude)
NORVANE_RECORDS_SELECTION_BODIES(Include, selection::kVerbInclude)
#undef NORVANE_RECORDS_SELECTION_BODIES

HRESULT SRecords::SelectData(BSTR field_, VARIANT searchString, std::int32_t options,
                             Records** pRet) {
  // Data and record number searches exist for Select and Exclude only, so they are written out
  // instead of joining the macro.
  return select(selection::kVerbSelect, DataArguments(field_, &searchString, options), pRet);
}

HRESULT SRecords::ExcludeData(BSTR field_, VARIANT searchString, std::int32_t options,
                              Records** pRet) {
  return select(selection::kVerbExclude, DataArguments(field_, &searchString, options), pRet);
}

HRESULT SRecords::SelectRecordNumber(std::int32_t first, std::int32_t last, Records** pRet) {
  return select(selection::kVerbSelect, RecordNumberArguments(first, last), pRet);
}

HRESULT SRecords::ExcludeRecordNumber(std::int32_t first, std::int32_t last, Records** pRet) {
  return select(selection::kVerbExclude, RecordNumberArguments(first, last), pRet);
}

// ---- the members whose commands are the script face's or not built yet.

HRESULT SRecords::WriteToFile(std::int32_t, BSTR, BSTR, std::int32_t, std::int32_t, BSTR) {
  return E_UNEXPECTED;
}

HRESULT SRecords::performWrite(std::int32_t options, BSTR filename, BSTR fields_,
                               std::int32_t firstRecord, std::int32_t lastRecord, BSTR xmlTransform,
                               std::int32_t evid, INorvaneWaitForSTA** pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = nullptr;
  // Only the low three bits name the form, so other option bits do not disturb the test; they go
  // on to the export with the options.
  if ((options & kWriteFormBits) > kLastWriteForm) return E_INVALIDARG;
  // A negative lastRecord means up to the end of the set.
  const std::int32_t last =
      lastRecord < 0 ? static_cast<std::int32_t>(Scan::count(set_)) : lastRecord;
  // Turns 1-based, inclusive positions into a 0-based start and an end just past the last: records
  // 3 to 5 become 2 and 5, covering 2, 3 and 4. A firstRecord of 1 or less starts at the
  // beginning.
  const std::int32_t first = firstRecord < 2 ? 0 : firstRecord - 1;
  // An empty range is a success with nothing to wait for, so callers must expect S_OK with *pRet
  // null. The event is not looked up or set in this case.
  if (first >= last) return S_OK;
  std::shared_ptr<platform::Event> event;
  // The event is resolved before the command is made, so a bad evid starts nothing.
  if (HRESULT hr = EventOfId(evid, &event); hr != S_OK) return hr;
  ExportCommand* command = nullptr;
  const HRESULT made = MakeRecordsExport(
      database_->formatFile(), database_->database(), set_,
      ExportRequest{options, filename, fields_, first, last, xmlTransform}, &command);
  if (FAILED(made)) return made;
  return RunWithEventWaiter(command, std::move(event), pRet);
}

HRESULT SRecords::Print(std::int32_t, BSTR, BSTR, std::int32_t, std::int32_t, BSTR) {
  return E_UNEXPECTED;
}

HRESULT SRecords::performPrint(std::int32_t options, BSTR FormatName, BSTR PrintJobID,
                               std::int32_t firstRecord, std::int32_t lastRecord, BSTR Printer,
                               std::int32_t evid, INorvaneWaitForSTA** pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = nullptr;
  std::shared_ptr<platform::Event> event;
  if (HRESULT hr = EventOfId(evid, &event); hr != S_OK) return hr;
  const AutomationPrintArguments arguments(options, FormatName, PrintJobID, firstRecord, lastRecord,
                                           Printer);
  WaitContext* waiter = nullptr;
  // The call gets the event as a bare pointer, so the shared pointer is kept here during it and
  // then moved into HandOutHoldingEvent. The record range is passed on without the conversion that
  // performWrite does.
  const HRESULT hr = formats::PrintRecordSetRecords(
      database_->formatFile(), set_, database_->database(),
      static_cast<std::int32_t>(Scan::count(set_)), arguments.print(), event.get(), &waiter);
  return HandOutHoldingEvent(hr, std::move(event), waiter, pRet);
}

HRESULT SRecords::Tag(std::int32_t action, std::int32_t firstRecord, std::int32_t lastRecord) {
  // The sign chooses tagging or untagging and the size the colour, 1 or 2.
  if (action != 1 && action != -1 && action != 2 && action != -2) return E_INVALIDARG;
  // Colours count from 0 below this interface: action -2 untags colour 1, and action 1 tags colour
  // 0.
  const int colour = (action < 0 ? -action : action) - 1;
  const bool tagging = action > 0;
  const auto count = static_cast<std::int32_t>(Scan::count(set_));
  // Only -1 stands for the end of the set here, unlike performWrite, where any negative number
  // does.
  const std::int32_t last = lastRecord == -1 ? count : lastRecord;
  if (last < firstRecord) return E_INVALIDARG;
  LFCB* database = database_->database();
  ROpenDataFile* file = database != nullptr ? database->conversation : nullptr;
  if (file == nullptr) return E_FAIL;
  // The records are read before any tag changes: a tag list of the colour
  // loses its records as they are untagged.
  std::vector<std::uint32_t> records;
  // The range is cut to the set: with 10 records, 0 to 20 becomes 1 to 10.
  for (std::int32_t position = std::max(firstRecord, 1); position <= std::min(last, count);
       ++position) {
    std::uint32_t number = Scan::kNoRecord;
    if (Scan::getRecordNumbers(set_, position - 1, 1, &number) == kStatusOk &&
        number != Scan::kNoRecord) {
      records.push_back(number);
    }
  }
  (void)file->tagCursor(selection::ClientLocalDataFile(), colour);
  std::uint32_t left = ROpenDataFile::countTagged(file, colour);
  for (const std::uint32_t record : records) {
    if (!tagging && left == 0) break;
    ROpenDataFile::TagChange change;
    change.record = record;
    // Both flags follow the direction. When tagging, a missing tag is added and an existing one
    // stays; when untagging, none is added and an existing one goes.
    change.addWhenAbsent = tagging;
    change.keepWhenPresent = tagging;
    change.colour = colour;
    if (ROpenDataFile::setTag(file, change) != kStatusOk || tagging) continue;
    // Untagging stops once the last tag of the colour has gone.
    --left;
  }
  // A tag list is attached again so that it shows the tags as they are now. It uses the list's own
  // colour, which counts from 1 in which_ and from 0 here, and not the colour just changed.
  if (kind_ == kTagList) (void)Scan::attachTags(set_, database, which_ - 1);
  Automation().statusListener()->tagsChanged(0);
  if (const WindowHandle frame = TheFrame().frameWindow; frame != 0) {
    // Sent after the tags and this object's set are up to date, with the database pointer telling
    // the windows which database changed.
    SendMessage(frame, kFrameRecordsTagsChanged, reinterpret_cast<WParam>(database), 0);
  }
  return S_OK;
}

HRESULT SRecords::Deduplicate(BSTR, std::int32_t, BSTR, std::int32_t) { return E_UNEXPECTED; }

HRESULT SRecords::performDeduplicate(BSTR DedupFields, std::int32_t Adjacency, BSTR SequenceFields,
                                     std::int32_t, std::int32_t evid, INorvaneWaitForSTA** pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = nullptr;
  std::shared_ptr<platform::Event> event;
  if (HRESULT hr = EventOfId(evid, &event); hr != S_OK) return hr;
  // The command works on a copy: the set may change while it runs.
  BMCB* records = BitmapOfSet(set_);
  if (records == nullptr) return E_OUTOFMEMORY;
  // The texts are copied into strings that live until the command has been made, and a null BSTR
  // becomes an empty text.
  const std::u16string fields = TextOfBstr(DedupFields);
  const std::u16string sequence = TextOfBstr(SequenceFields);
  DedupCommand* command = nullptr;
  const HRESULT made =
      CreateRecordsDeduplicate(database_->formatFile(), database_->database(), records,
                               fields.c_str(), Adjacency, sequence.c_str(), &command);
  // The local use ends before the result is looked at, so success and failure both give it back.
  BMCB::release(records);
  if (FAILED(made)) return made;
  return RunWithEventWaiter(command, std::move(event), pRet);
}

HRESULT SRecords::WriteToString(std::int32_t, BSTR, std::int32_t, std::int32_t, BSTR, BSTR* pRet) {
  return FaceOnly(pRet);
}

HRESULT SRecords::ListIndex(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t, BSTR* pRet) {
  return FaceOnly(pRet);
}

HRESULT SRecords::ListIndexToFile(std::int32_t, BSTR, BSTR, VARIANT, std::int32_t, std::int16_t,
                                  std::int16_t) {
  return E_UNEXPECTED;
}

HRESULT SRecords::performListIndex(BSTR filename, std::int32_t optionsFile, BSTR field_,
                                   VARIANT searchString, VARIANT_BOOL bKeptSearch,
                                   std::int32_t options, std::int16_t fuzziness,
                                   std::int16_t fuzzSkip, std::int32_t evid,
                                   INorvaneWaitForSTA** pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = nullptr;
  BMCB* records = BitmapOfSet(set_);
  if (records == nullptr) return E_OUTOFMEMORY;
  // The listing points at this call's own parameters. That holds because StartIndexListing reads
  // them before it returns.
  const IndexListingArguments listing{
      filename, optionsFile, field_,  &searchString, bKeptSearch != VARIANT_FALSE,
      options,  fuzziness,   fuzzSkip};
  const HRESULT hr = StartIndexListing(database_, records, listing, evid, pRet);
  BMCB::release(records);
  return hr;
}

// The bitmap stays the caller's: performListIndex releases its own use after the call, whatever
// the result.
HRESULT StartIndexListing(SDatabase* database, BMCB* records, const IndexListingArguments& listing,
                          std::int32_t evid, INorvaneWaitForSTA** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::shared_ptr<platform::Event> event;
  if (HRESULT hr = EventOfId(evid, &event); hr != S_OK) return hr;
  // A format of its own is made here because the function is given a database and not a Records
  // object whose format it could share.
  Format* format = NewSearchFormat(database);
  if (format == nullptr) return E_OUTOFMEMORY;
  const SelectionTarget target = SearchTargetOf(database, format);
  SearchSpec spec;
  HRESULT hr = BuildListingSpec(target, listing.field, listing.text, listing.kept, listing.options,
                                listing.fuzziness, listing.fuzzSkip, &spec);
  // The command is made only for a search that was accepted. A refusal skips the setup and falls
  // through to the common release of the format.
  auto* command = hr == S_OK
                      ? new ListIndexCommand(static_cast<std::uint32_t>(listing.outputOptions),
                                             static_cast<std::uint32_t>(listing.options))
                      : nullptr;
  if (hr == S_OK && command == nullptr) hr = E_OUTOFMEMORY;
  if (command != nullptr) {
    command->setListKind(listing.kept ? kListAllFields : kListOneField);
    command->setFormat(format);
    command->setDatabase(database->database());
    command->setSelection(records);
    // The output file is opened last, so a spec that cannot be taken over leaves no file behind.
    // Without a file name none is opened.
    if (!command->setSpec(spec)) {
      hr = E_OUTOFMEMORY;
    } else if (listing.fileName != nullptr) {
      hr = command->openOutputFile(TextOfBstr(listing.fileName).c_str());
    }
  }
  format->release();
  // Anything but S_OK stops the listing here, success codes included, and the command is released
  // because nobody has taken it over yet.
  if (hr != S_OK) {
    if (command != nullptr) command->Release();
    return hr;
  }
  return RunWithEventWaiter(command, std::move(event), out);
}

HRESULT SRecords::ListKept(VARIANT, std::int32_t, std::int16_t, std::int16_t, BSTR* pRet) {
  return FaceOnly(pRet);
}

HRESULT SRecords::ListKeptToFile(std::int32_t, BSTR, VARIANT, std::int32_t, std::int16_t,
                                 std::int16_t) {
  return E_UNEXPECTED;
}

}  // namespace norvane::automation
