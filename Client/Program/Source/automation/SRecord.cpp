/*
 * Gives scripts one record of a database: its number, tags, fields, deleted flag and edit cycle.
 * Work that needs no answer from the engine finishes inside the call; a lock, save or copy goes
 * out as a command or conversation with a waiter, and editStarted or saveEnded later adjusts
 * editCount_. That count and joined_ decide what performEdit, performSave, put_Deleted and the
 * destructor may do. Methods that need the shared header mostly go through fetchHeader, because a
 * changed record number can drop it in between.
 */
#include "Client/Program/Source/automation/SRecord.h"

#include <new>
#include <vector>

#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/automation/SDatabase.h"
#include "Client/Program/Source/automation/SFields.h"
#include "Client/Program/Source/automation/SRecords.h"
#include "Client/Program/Source/automation/Waiters.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/requests/EditPermissionCommand.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Platform/com/Variant.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::automation {
namespace {

using selection::RECHDR;

ClassTypeInfo gRecordType{IID_Record};

// To the frame, which passes them to the record windows: tag marks changed
// and an edit abandoned (the open database and the record number each).
constexpr std::uint32_t kFrameRecordTagsChanged = 1035;
constexpr std::uint32_t kFrameRecordEditAbandoned = 1053;
// The text forms the fields collection can be given.
constexpr std::int32_t kLastTextFormat = 3;

VARIANT_BOOL AsVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// Null when the Database object has no open database behind it; get_Tagged then answers false and
// put_Tagged fails.
ROpenDataFile* OpenFileOf(SDatabase* database) {
  return database->database() != nullptr ? database->database()->conversation : nullptr;
}

// Sent, not posted, so the frame has handled the message before this returns. Without a frame
// window nothing happens.
void TellFrame(std::uint32_t message, LFCB* database, std::int32_t record) {
  const WindowHandle frame = TheFrame().frameWindow;
  if (frame != 0) {
    SendMessage(frame, message, reinterpret_cast<WParam>(database), static_cast<LParam>(record));
  }
}

// Sets an event of its own when a record conversation has ended (its
// header is in, or it failed), then goes. The caller gets the event's id
// with one reference, which it closes; the watch holds another until then.
class ArrivalWatch {
 public:
  static HRESULT start(RRecord* conversation, EventHandle* out) {
    *out = 0;
    EventHandle id = 0;
    if (HRESULT hr = CreateEventHandle(true, false, &id); hr != S_OK) return hr;
    // The second reference is the watch's own. The caller may close its id before the conversation
    // ends, and finish must still have a live event to set.
    if (DuplicateHandle(id) != S_OK) {
      (void)CloseHandle(id);
      return E_OUTOFMEMORY;
    }
    auto* watch = new (std::nothrow) ArrivalWatch(conversation, id);
    if (watch == nullptr) {
      (void)CloseHandle(id);
      (void)CloseHandle(id);
      return E_OUTOFMEMORY;
    }
    // The callback hears the present status at once; an end heard then is
    // acted on once the node is known.
    watch->starting_ = true;
    // onStatus can run inside this call, before node_ is filled in. finish needs the node and
    // deletes the watch, so with starting_ set an early end is just noted in ended_ and finished
    // below.
    IRConv::addCallback(conversation, &watch->node_, &ArrivalWatch::onStatus, watch);
    watch->starting_ = false;
    // Without a node no callback will ever come, so the event is set at once and the caller asks
    // again instead of waiting for good. The watch may be deleted after this line; only the local
    // id is still usable.
    if (watch->node_ == nullptr || watch->ended_) watch->finish();
    *out = id;
    return S_OK;
  }

 private:
  // The reference taken here keeps the conversation alive while the watch listens; finish gives it
  // back together with the callback node.
  ArrivalWatch(RRecord* conversation, EventHandle id) : conversation_(conversation), id_(id) {
    conversation_->addRef();
  }
  static void onStatus(void* user, std::uint32_t status) {
    auto* self = static_cast<ArrivalWatch*>(user);
    const std::uint32_t state = StatusState(status);
    // Progress reports are passed over, and so is a second end: finish must run once, since it
    // closes the event and deletes the watch.
    if (self->ended_ || (state != kStateDone && state != kStateFailed)) return;
    self->ended_ = true;
    if (!self->starting_) self->finish();
  }
  void finish() {
    (void)SetEvent(id_);
    (void)CloseHandle(id_);
    // The header that holds the record keeps it alive past this release.
    IRConv::releaseWithCallback(conversation_, node_);
    delete this;
  }

  RRecord* conversation_;
  EventHandle id_;
  ConvCallbackNode* node_ = nullptr;
  bool starting_ = false;
  bool ended_ = false;
};

// The record's edit lock, which fails with the record's own failure when
// its header has come back as one (a number past the end, a freed slot):
// a lock on a record that is not there edits nothing.
class RecordLockCommand final : public EditPermissionCommand {
 public:
  using EditPermissionCommand::EditPermissionCommand;

  // A lock still pending or refused is passed on as it is; the record's state counts only once the
  // lock is granted. A header still arriving (deferred) or without a conversation does not fail
  // the lock. When the record itself failed, the error returned here reaches editStarted, which
  // gives the granted lock back.
  [[nodiscard]] HRESULT status() override {
    const HRESULT locked = EditPermissionCommand::status();
    if (locked != S_OK) return locked;
    const RECHDR* header = recordHeader();
    const Status record = header != nullptr && header->recordCopy != nullptr
                              ? header->recordCopy->recordStatus()
                              : kStatusOk;
    return record == kStatusOk || record == kStatusDeferred ? S_OK : ServerErrorToHResult(record);
  }
};

}  // namespace

// The connection and the live-object count taken here are given back in the destructor. The
// header's use comes from the caller, so it is not counted again.
SRecord::SRecord(SDatabase* database, RECHDR* header)
    : CountedFrameDispatch(&gRecordType),
      database_(database),
      header_(header),
      recordNumber_(header->recordNumber) {
  database_->addConnection();
  SApplication::instance().addLiveObject();
}

SRecord* SRecord::create(SDatabase* database, RECHDR* header) {
  auto* record = new (std::nothrow) SRecord(database, header);
  // The caller has already handed over its use of the header, so it must go back here; callers do
  // not release it after a failure.
  if (record == nullptr) RECHDR::release(header);
  return record;
}

SRecord::~SRecord() {
  // An edit of its own that nobody saved is abandoned: the lock goes back
  // and the windows show the record as it is stored.
  if (editCount_ > 0 && !joined_ && header_ != nullptr) {
    // The changed values are dropped before the lock goes, while the edit still belongs to this
    // object. A joined edit skips this whole block, because its values and lock are the user's.
    if (header_->recordCopy != nullptr) header_->recordCopy->dropAllFieldValues();
    RECHDR::endEdit(header_);
    // A new record has no stored form under its number that a window could go back to, so the
    // frame is told only about existing ones.
    if (!isNew()) {
      const WindowHandle frame = TheFrame().frameWindow;
      if (frame != 0) {
        PostLocalMessage(frame, kFrameRecordEditAbandoned,
                         reinterpret_cast<WParam>(database_->database()),
                         static_cast<LParam>(recordNumber_));
      }
    }
  }
  // Nothing holds the collection any more: its references are the record's.
  if (fields_ != nullptr) SFields::destroy(fields_);
  if (header_ != nullptr) RECHDR::release(header_);
  // Comes after the last use of database_, which the abandoned-edit message above still reads.
  database_->releaseConnection();
  SApplication::instance().releaseLiveObject();
}

// No lock is asked for: a new record or copy has no stored record to lock. With the count at 1,
// the first unnested performSave is the one that writes.
void SRecord::startNewEdit() {
  editCount_ = 1;
  joined_ = false;
}

// A new record is never fetched by number, since -2 names no stored record; if its header is gone
// the result is null. Callers must be ready for null in other cases too.
RECHDR* SRecord::fetchHeader() {
  if (header_ == nullptr && !isNew()) header_ = RECHDR::get(database_->database(), recordNumber_);
  return header_;
}

// Reached through numberSink_ during a save. If a new record becomes 57, recordNumber_ goes from
// -2 to 57; a header still numbered -2 is released and the next fetchHeader gets the one for 57,
// while a header already numbered 57 is kept.
void SRecord::recordNumberChanged(std::int32_t number) {
  recordNumber_ = number;
  if (header_ != nullptr && header_->recordNumber != number) {
    RECHDR::release(header_);
    header_ = nullptr;
  }
}

// Ends what performEdit began. The count rises only when the lock is granted, so get_Editing stays
// false while the command is under way and after a failure.
void SRecord::editStarted(void* record, HRESULT status) {
  auto* self = static_cast<SRecord*>(record);
  if (SUCCEEDED(status)) {
    ++self->editCount_;
  } else if (self->header_ != nullptr && RECHDR::isBeingEdited(self->header_)) {
    // A lock granted on a record that failed goes back.
    RECHDR::endEdit(self->header_);
  }
}

// Takes back the last count, which performSave leaves at 1 while the command runs, so get_Editing
// stays true until the save has ended. The test keeps the count from going below zero.
void SRecord::saveEnded(void* record, HRESULT) {
  auto* self = static_cast<SRecord*>(record);
  if (self->editCount_ > 0) --self->editCount_;
}

// ---- the Record interface.

HRESULT SRecord::get_Application(_Application** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return SApplication::instance().QueryInterface(IID__Application, reinterpret_cast<void**>(pVal));
}

HRESULT SRecord::get_Database(Database** pVal) {
  if (pVal == nullptr) return E_POINTER;
  database_->AddRef();
  *pVal = database_;
  return S_OK;
}

HRESULT SRecord::get_SlotNumber(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = recordNumber_;
  // The caller gets -2 in pVal as well as the failure code, so it can tell a new record either
  // way.
  return isNew() ? kHresultNewRecord : S_OK;
}

HRESULT SRecord::get_fields(fields** pVal) {
  if (pVal != nullptr) *pVal = nullptr;
  return E_UNEXPECTED;
}

HRESULT SRecord::Wait(double) { return E_UNEXPECTED; }

HRESULT SRecord::Waiting(double, VARIANT_BOOL* pRet) {
  if (pRet != nullptr) *pRet = VARIANT_FALSE;
  return E_UNEXPECTED;
}

// Has three outcomes: the collection with S_OK, an error, or COMMAND_PENDING with an event id in
// pevid and no collection. In the pending case the caller waits, closes the id and calls again;
// the repeat call then finds the state settled as ready or failed.
HRESULT SRecord::LoadFields(std::int32_t* pevid, fields** pRet) {
  if (pevid == nullptr || pRet == nullptr) return E_POINTER;
  *pevid = 0;
  *pRet = nullptr;
  RECHDR* header = fetchHeader();
  if (header == nullptr) return E_OUTOFMEMORY;
  RRecord* conversation = header->recordCopy;
  if (conversation == nullptr) return kHresultNoRecordConversation;
  const Status state = conversation->recordStatus();
  if (state == kStatusDeferred) {
    // The header is still arriving: the caller waits on an event of its
    // own that the conversation's end sets, and asks again.
    EventHandle id = 0;
    if (HRESULT hr = ArrivalWatch::start(conversation, &id); hr != S_OK) return hr;
    *pevid = static_cast<std::int32_t>(id);
    return COMMAND_PENDING;
  }
  if (state != kStatusOk) return ServerErrorToHResult(state);
  // textFormat_ is passed on only when the collection is first made; later calls hand out the same
  // collection with one more reference.
  if (fields_ == nullptr) fields_ = SFields::create(this, textFormat_);
  if (fields_ == nullptr) return E_OUTOFMEMORY;
  fields_->AddRef();
  *pRet = fields_;
  return S_OK;
}

HRESULT SRecord::get_Tagged(std::int32_t which, VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_FALSE;
  if (which != 1 && which != 2) return E_INVALIDARG;
  ROpenDataFile* file = OpenFileOf(database_);
  // A new record's -2 must not reach the cast below, where it would become 4294967294. It simply
  // counts as not tagged.
  if (file == nullptr || recordNumber_ < 0) return S_OK;
  *pVal = AsVariantBool(file->isTagged(static_cast<std::uint32_t>(recordNumber_), which - 1) != 0);
  return S_OK;
}

HRESULT SRecord::put_Tagged(std::int32_t which, VARIANT_BOOL newValue) {
  if (which != 1 && which != 2) return E_INVALIDARG;
  const bool on = newValue != VARIANT_FALSE;
  // Clearing a tag on an unsaved record is already true and succeeds; setting one fails, as there
  // is no number to tag.
  if (isNew()) return on ? kHresultNewRecord : S_OK;
  ROpenDataFile* file = OpenFileOf(database_);
  if (file == nullptr || recordNumber_ < 0) return E_FAIL;
  file->tagCursor(selection::ClientLocalDataFile(), which - 1);
  ROpenDataFile::TagChange change;
  change.record = static_cast<std::uint32_t>(recordNumber_);
  // Both flags follow the wanted value. On adds a missing tag and keeps a present one; off adds
  // nothing and does not keep a present one, which removes it.
  change.addWhenAbsent = on;
  change.keepWhenPresent = on;
  change.colour = which - 1;
  const Status changed = ROpenDataFile::setTag(file, change);
  // The tag already stood as asked, so the call succeeds without making the windows redraw.
  if (changed == kStatusNothingToDo) return S_OK;
  if (changed != kStatusOk) return ErrorToHResult(changed);
  TellFrame(kFrameRecordTagsChanged, database_->database(), recordNumber_);
  return S_OK;
}

HRESULT SRecord::getS(Record** pRet) {
  if (pRet == nullptr) return E_POINTER;
  AddRef();
  *pRet = this;
  return S_OK;
}

// The own count is tested first, which spares fetching the header during an edit of this object.
bool SRecord::isEditing() {
  if (editCount_ > 0) return true;
  RECHDR* header = fetchHeader();
  return header != nullptr && RECHDR::isEditingOrNew(header);
}

HRESULT SRecord::get_Editing(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = AsVariantBool(editCount_ > 0);
  return S_OK;
}

HRESULT SRecord::get_UserEditing(VARIANT_BOOL* pVal) {
  // Asks the header and not this object's count, and does not fetch a dropped header: without one
  // the answer is false.
  if (pVal == nullptr) return E_POINTER;
  *pVal = AsVariantBool(header_ != nullptr && RECHDR::isEditingOrNew(header_));
  return S_OK;
}

HRESULT SRecord::Edit(VARIANT_BOOL) { return E_UNEXPECTED; }

HRESULT SRecord::StartEdit(VARIANT_BOOL) { return E_UNEXPECTED; }

HRESULT SRecord::Save(VARIANT_BOOL) { return E_UNEXPECTED; }

HRESULT SRecord::Duplicate(Record** pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = nullptr;
  if ((database_->rights() & kRightAddRecords) == 0) return kHresultProfileForbidsThis;
  if (database_->readOnly()) return kHresultReadOnlyDatabase;
  return E_NOTIMPL;
}

// S_OK with no waiter means the edit is already open, by nesting or joining. Otherwise the caller
// gets a waiter for the lock, and editStarted does the counting once it is granted.
HRESULT SRecord::performEdit(VARIANT_BOOL EvenIfUserIsEditing, std::int32_t evid,
                             INorvaneWaitForSTA** pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = nullptr;
  if ((database_->rights() & kRightEditRecords) == 0) return kHresultProfileForbidsThis;
  if (database_->readOnly()) return kHresultReadOnlyDatabase;
  // An edit of this object's own nests: only the outermost save writes.
  // (It comes before the test for an edit elsewhere, which its own lock
  // would pass.)
  if (editCount_ > 0) {
    ++editCount_;
    return S_OK;
  }
  if (header_ == nullptr && isNew()) return kHresultNewRecord;
  RECHDR* header = fetchHeader();
  if (header == nullptr) return E_OUTOFMEMORY;
  if (RECHDR::isEditingOrNew(header)) {
    if (EvenIfUserIsEditing == VARIANT_FALSE) return kHresultUserEditsRecord;
    joined_ = true;
    ++editCount_;
    return S_OK;
  }
  // Clears what an earlier joined edit left behind; otherwise performSave would take this edit for
  // the user's and write nothing.
  joined_ = false;
  HRESULT failure = S_OK;
  CallbackContext* waiter = MakeCallbackWaiter(evid, &editStarted, this, face(), &failure);
  if (waiter == nullptr) return failure;
  auto* command = new RecordLockCommand(header);
  if (command == nullptr) {
    waiter->Release();
    return E_OUTOFMEMORY;
  }
  return RunWithWaiter(waiter, command, pRet);
}

HRESULT SRecord::performDuplicate(std::int32_t evid, Record** pRetRecord,
                                  INorvaneWaitForSTA** pRetWaiter) {
  if (pRetRecord == nullptr || pRetWaiter == nullptr) return E_POINTER;
  *pRetRecord = nullptr;
  *pRetWaiter = nullptr;
  if ((database_->rights() & kRightAddRecords) == 0) return kHresultProfileForbidsThis;
  if (database_->readOnly()) return kHresultReadOnlyDatabase;
  // A copy is taken of the stored record of the number: a record not
  // saved yet has none, and a copy by its number would be another, empty
  // new record.
  if (isNew()) return kHresultNewRecord;
  std::shared_ptr<platform::Event> event;
  // The event is looked up before the copy is made, so a bad id fails with nothing to undo.
  if (HRESULT hr = EventOfId(evid, &event); hr != S_OK) return hr;
  RECHDR* copy = RECHDR::newCopy(database_->database(), recordNumber_);
  if (copy == nullptr || copy->recordCopy == nullptr) {
    if (copy != nullptr) RECHDR::release(copy);
    return E_OUTOFMEMORY;
  }
  SRecord* record = SRecord::create(database_, copy);
  // The copy's header needs no release here: create has already given it back.
  if (record == nullptr) return E_OUTOFMEMORY;
  // The waiter keeps the event: the face may let its id go before the
  // copy's conversation ends.
  auto* made = new ConversationWaitContext(copy->recordCopy, event.get());
  INorvaneWaitForSTA* waiter = made != nullptr ? HoldingEvent(std::move(event), made) : nullptr;
  if (waiter == nullptr) {
    record->Release();
    return E_OUTOFMEMORY;
  }
  // Set only once nothing can fail any more. Released earlier with a count of 0, the record goes
  // without its destructor trying to abandon an edit.
  record->startNewEdit();
  *pRetRecord = record;
  *pRetWaiter = waiter;
  return COMMAND_PENDING;
}

HRESULT SRecord::performSave(std::int32_t evid, INorvaneWaitForSTA** pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = nullptr;
  if (editCount_ == 0) return kHresultNotEditing;
  // Undoes one nested performEdit. Two edits and two saves take the count 0, 1, 2, 1, 0, and only
  // the second save gets past here.
  if (editCount_ > 1) {
    --editCount_;
    return S_OK;
  }
  // A joined edit stays the user's: nothing is written here.
  if (!isNew() && joined_) {
    editCount_ = 0;
    return S_OK;
  }
  if (database_->readOnly()) return kHresultReadOnlyDatabase;
  if (header_ == nullptr) return kHresultNoHeader;
  HRESULT failure = S_OK;
  CallbackContext* waiter = MakeCallbackWaiter(evid, &saveEnded, this, face(), &failure);
  if (waiter == nullptr) return failure;
  // The record's number picks the mode: -2 adds, anything else updates. The command reports the
  // number through numberSink_, a member of this record.
  auto* command =
      new SaveRecordCommand(database_->formatFile(), header_, &numberSink_,
                            isNew() ? SaveRecordCommand::kModeAdd : SaveRecordCommand::kModeUpdate);
  if (command == nullptr) {
    waiter->Release();
    return E_OUTOFMEMORY;
  }
  return RunWithWaiter(waiter, command, pRet);
}

HRESULT SRecord::get_Deleted(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_FALSE;
  RECHDR* header = fetchHeader();
  if (header == nullptr) return E_OUTOFMEMORY;
  *pVal = AsVariantBool((header->flags & RECHDR::kFlagDeleted) != 0);
  return S_OK;
}

HRESULT SRecord::put_Deleted(VARIANT_BOOL newValue) {
  if ((database_->rights() & kRightDeleteRecords) == 0) return kHresultProfileForbidsThis;
  if (database_->readOnly()) return kHresultReadOnlyDatabase;
  // A joined edit counts here too, so the mark cannot change until the matching performSave has
  // brought the count to 0.
  if (editCount_ > 0) return kHresultEditingNow;
  RECHDR* header = fetchHeader();
  if (header == nullptr) return E_OUTOFMEMORY;
  return ErrorToHResult(RECHDR::markDeleted(header, newValue != VARIANT_FALSE));
}

HRESULT SRecord::get_Images(Images** pVal) {
  if (pVal != nullptr) *pVal = nullptr;
  return E_UNEXPECTED;
}

// Asks for field data ahead of use. An unknown field is an error, but a header or request that
// cannot be had still gives S_OK, because the data can be loaded later when it is needed.
HRESULT SRecord::Preload(VARIANT Index) {
  std::vector<std::uint16_t> wanted;
  // An omitted optional argument arrives as VT_ERROR; it, an empty variant and an empty string all
  // ask for the whole record.
  const bool all = Index.vt == VT_ERROR || Index.vt == VT_EMPTY ||
                   (Index.vt == VT_BSTR && SysStringLen(Index.bstrVal) == 0);
  if (!all) {
    FormatFile* formatFile = database_->formatFile();
    VARIANT number;
    VariantInit(&number);
    // A string is taken as a field name even when it holds digits, so "3" looks for a field called
    // 3. Other types are converted to a number counted from 0: with 12 fields, 11 is accepted and
    // 12 is refused.
    if (Index.vt == VT_BSTR) {
      const std::string name =
          Utf16ToAnsiText(std::u16string_view(Index.bstrVal, SysStringLen(Index.bstrVal)));
      const std::uint16_t field = formatFile->findField(name.c_str());
      if (field == kNoSuchField) return kHresultUnknownFieldName;
      wanted.push_back(field);
    } else if (VariantChangeType(&number, &Index, 0, VT_I4) == S_OK && number.lVal >= 0 &&
               number.lVal < formatFile->getFieldCount()) {
      wanted.push_back(static_cast<std::uint16_t>(number.lVal));
    } else {
      return kHresultUnknownFieldName;
    }
  }
  RECHDR* header = fetchHeader();
  if (header == nullptr || header->recordCopy == nullptr) return S_OK;
  RRecord* record = header->recordCopy;
  if (all) {
    record->wantWholeRecord();
  } else if (record->wantFields(wanted.data(), static_cast<std::int32_t>(wanted.size())) !=
             kStatusOk) {
    return S_OK;
  }
  (void)record->requestData();
  return S_OK;
}

HRESULT SRecord::get_TextFormat(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = textFormat_;
  return S_OK;
}

HRESULT SRecord::put_TextFormat(std::int32_t newValue) {
  if (newValue < 0 || newValue > kLastTextFormat) return E_INVALIDARG;
  textFormat_ = newValue;
  return S_OK;
}

HRESULT SRecord::WriteToFile(std::int32_t, BSTR, BSTR, BSTR) { return E_UNEXPECTED; }

HRESULT SRecord::WriteToString(std::int32_t, BSTR, BSTR, BSTR* pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = nullptr;
  return E_UNEXPECTED;
}

HRESULT SRecord::Print(std::int32_t, BSTR, BSTR, BSTR) { return E_UNEXPECTED; }

// Builds a record set holding just this record: a bitmap with the one bit of its number, attached
// to a fresh scan. A new or null record has no bit to set and is refused.
HRESULT SRecord::getSingleRecords(Records** pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = nullptr;
  if (recordNumber_ == RECHDR::kNullRecord || isNew()) return E_INVALIDARG;
  selection::Scan* set = selection::Scan::create();
  selection::BMCB* bitmap = selection::BMCB::create();
  int state = 1;  // in: set the bit
  const bool made = set != nullptr && bitmap != nullptr &&
                    selection::BMCB::setBit(bitmap, static_cast<std::uint32_t>(recordNumber_),
                                            &state) == kStatusOk;
  if (made) (void)selection::Scan::attach(set, nullptr, bitmap);
  // Gives back this method's own use of the bitmap, whether or not it was attached.
  selection::BMCB::release(bitmap);
  if (!made) {
    selection::Scan::release(set);
    return E_OUTOFMEMORY;
  }
  *pRet = SRecords::create(database_, set, SRecords::kOwnBitmap);
  return *pRet != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace norvane::automation
