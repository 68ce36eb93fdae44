/*
 * Saves or gives up the edits of a record window, on a command, on a request from automation or
 * when the window closes. Each save goes through SaveWithProgress and SendSave, which store new
 * pictures first, then send the record and wait for the answer; the record copy is dropped after
 * success alone. Messages are handled during that wait, so the list in g_saving keeps a window
 * from starting a second save. A failed save leaves the edits and edit mode in place, and its
 * status stays behind for automation to report.
 */
#include "Client/Program/Source/windows/RecordSaving.h"

#include <algorithm>
#include <new>
#include <vector>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/FrameWindowUtilities.h"
#include "Client/Program/Source/seams/PictureServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/serverlink/RecordSave.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/windows/BatchEdit.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/FieldFunctions.h"
#include "Client/Program/Source/windows/RecordChangeNotices.h"
#include "Client/Program/Source/windows/RecordValidator.h"
#include "Client/Program/Source/windows/RecordWindowCommands.h"
#include "Client/Program/Source/windows/RecordWindowUpdates.h"
#include "Platform/core/Window.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::windows {
namespace {

constexpr std::uint32_t kSaveRightSaveAsNew = 0x1;
constexpr std::uint32_t kSaveRightSave = 0x4;
constexpr std::uint32_t kSaveRefillUpdate = 3904;

// The windows whose save is waited for: a message handled meanwhile does
// not start another one.
std::vector<const PerWindow*> g_saving;
CommandOverrides::Lookup g_commandOverrides = nullptr;
// The status of the last save sent.
Status g_lastSaveStatus = kStatusOk;

// Lives for the length of one save function. The list holds bare pointers to compare and no
// reference to the window.
class SavingGuard {
 public:
  explicit SavingGuard(const PerWindow* window) : window_(window) { g_saving.push_back(window); }
  ~SavingGuard() {
    const auto found = std::find(g_saving.begin(), g_saving.end(), window_);
    if (found != g_saving.end()) g_saving.erase(found);
  }
  static bool saving(const PerWindow* window) {
    return std::find(g_saving.begin(), g_saving.end(), window) != g_saving.end();
  }
  SavingGuard(const SavingGuard&) = delete;
  SavingGuard& operator=(const SavingGuard&) = delete;

 private:
  const PerWindow* window_;
};

// Keeps the number the engine gave a new record.
class NumberListener final : public RecordSaveListener {
 public:
  void recordSaved(std::int64_t recordNumber) override { number = recordNumber; }
  std::int64_t number = -1;
};

std::uint32_t SaveRightsOf(const PerWindow* window) {
  return window->formatFile != nullptr ? window->formatFile->getRights() : 0;
}

ProgressDisplay* WindowProgress() { return CurrentStatusProgress(); }

// The record copy's conversation, or null.
RRecord* EditedRecord(const PerWindow* window) {
  const RECHDR* copy = window->edit.recordCopy;
  return copy != nullptr ? copy->recordCopy : nullptr;
}

// kNew saves a record begun in this window, kAsNew stores an edited existing record under a new
// number, and kUpdate writes back to the number the copy came from.
enum class SaveWay { kUpdate, kNew, kAsNew };

// Every field of the record here, so that a copy of it misses none of
// those the window never showed: 0, or the failure.
Status FetchWholeRecord(RRecord* record, ProgressDisplay* progress) {
  RRECREQUEST* requester = nullptr;
  Status status = record->newRequester(&requester, nullptr);
  if (status != kStatusOk) return status;
  requester->wantAll();
  status = requester->requestMissing();
  if (status == kStatusOk && StatusState(requester->status()) != kStateDone) {
    status = WaitForConversation(requester, progress);
  }
  requester->Release();
  return status;
}

// The new pictures and objects of the record copy's fields stored, waited
// for with the progress, and the fields' references rewritten to name
// them: 0, or the first failure.
Status StoreFieldObjects(PerWindow* window, ProgressDisplay* progress) {
  FieldObjectStorageList stores;
  Status status = Status{
      Pictures().startFieldObjectStorage(window->formatFile, window->edit.recordCopy, &stores)};
  // The loop runs to the end even after a failure: waiting stops at the first error, but every
  // request still has to be released.
  for (FieldObjectStorage& store : stores) {
    if (status == kStatusOk && StatusState(store.request->status()) == kStatePending) {
      status = WaitForConversation(store.request, progress);
    }
    store.request->Release();
  }
  if (status != kStatusOk) return status;
  // The references are rewritten once every object is stored, so that none names an object that
  // failed.
  return Status{Pictures().writeFieldObjectReferences(window->formatFile, window->edit.recordCopy)};
}

// C_RECORD_SAVE of the record copy, its new pictures stored first, waited
// for with the progress: 0 and the record's number, or the failure. Nothing
// changes in the window but the copy's committed picture edits.
Status SendSave(PerWindow* window, SaveWay way, ProgressDisplay* progress, std::int32_t* number) {
  RRecord* record = EditedRecord(window);
  ROpenDataFile* file = window->database != nullptr ? window->database->conversation : nullptr;
  RFORMATFILE* second =
      window->formatFile != nullptr ? window->formatFile->conversation() : nullptr;
  // Without a conversation for both the record and its data file nothing can be sent, and *number
  // is left as it was.
  if (record == nullptr || file == nullptr) return kStatusObjectMissing;
  auto* listener = new NumberListener;
  if (listener == nullptr) return kStatusOutOfMemory;
  RRECSAVE* request = nullptr;
  Status status = way == SaveWay::kAsNew ? FetchWholeRecord(record, progress) : kStatusOk;
  if (status == kStatusOk) status = StoreFieldObjects(window, progress);
  if (status == kStatusOk)
    status = way == SaveWay::kUpdate ? record->save(&request, file, listener, second,
                                                    window->edit.recordCopy->recordNumber)
                                     : record->saveAsNew(&request, file, listener, second);
  if (status == kStatusOk && request != nullptr) {
    status = WaitForConversation(request, progress);
  }
  if (request != nullptr) request->Release();
  // The picture edits are closed after success alone, so a failed save can be tried again with
  // them. An update of record 42 gives back 42; the other ways give the number that the listener
  // was told.
  if (status == kStatusOk) {
    (void)Pictures().endFieldObjectEdits(window->formatFile, window->edit.recordCopy, false);
    *number = way == SaveWay::kUpdate ? window->edit.recordCopy->recordNumber
                                      : static_cast<std::int32_t>(listener->number);
  }
  listener->release();
  // Kept for AutomationSave, which learns from SaveAsKind only whether the save succeeded.
  g_lastSaveStatus = status;
  return status;
}

// The whole save of one way: field controls gone, the progress shown, the
// records others added taken in before a new number is given, the save
// sent and waited for. True when saved; after a failure the error is shown
// and the window repainted, and the edits stay where they are.
bool SaveWithProgress(PerWindow* window, SaveWay way, ProgressDisplay* progress,
                      std::int32_t* number) {
  if (way == SaveWay::kAsNew) TakeAddedRecords(window);
  formats::Format::destroyFieldControls(window->hFront, LayoutOf(window));
  if (progress != nullptr) progress->begin(kTextSavingRecord);
  if (way == SaveWay::kNew) {
    FieldFunctionsFor(window, window->edit.selectionField).endSelection(window);
    TakeAddedRecords(window);
  }
  const Status status = SendSave(window, way, progress, number);
  // Ended on both outcomes, and before the error box goes up.
  if (progress != nullptr) progress->end();
  if (status == kStatusOk) return true;
  ReportSaveError(status);
  // The field controls were destroyed before the save was sent, so after a failure the window has
  // to be repainted without them.
  if (window->hFront != 0) InvalidateRect(window->hFront, nullptr, false);
  if (window->window != 0) InvalidateRect(window->window, nullptr, false);
  PerWindow::refreshEditIndicators(window);
  return false;
}

void TellDatabaseWindows(PerWindow* window, std::int32_t record, bool tellItself) {
  if (window->database == nullptr || window->window == 0) return;
  SendToSiblingWindows(window->window, tellItself ? 0 : window->window, kRecordDataChanged,
                       reinterpret_cast<WParam>(window->database), record);
}

// The edited record's own values given up: it shows what is stored.
void DropEditedValues(PerWindow* window) {
  if (RRecord* record = EditedRecord(window)) record->dropAllFieldValues();
}

// What every way out shares once the record copy is no longer wanted.
void EndEditedRecord(PerWindow* window) {
  // The order matters: the field is left and the key fields are invalidated while the copy still
  // stands, and then the copy goes. Callers that need the copy's number or values have to read
  // them beforehand.
  PerWindow::leaveField(window, window->edit.editor.generator);
  PerWindow::invalidateKeyFields(window, window->edit.editSlot);
  PerWindow::dropRecordCopy(window);
  PerWindow::closePreviousField(window);
}

void ReleaseNewRecord(PerWindow* window) {
  if (window->newRecord == nullptr) return;
  RECHDR::release(window->newRecord);
  // Cleared because a non-null newRecord is what makes later commands treat the edit as a new
  // record.
  window->newRecord = nullptr;
}

// The page back on the records of the selection after a new record went.
void ReturnFromNewRecord(PerWindow* window) {
  window->pageFirst = -1;
  PerWindow::fillCurrentPage(window->window);
  if (window->window != 0) SendMessage(window->window, kMsgCommand, kCommandUndoMove, 0);
  RequestUpdate(window, kSaveRefillUpdate);
}

bool Validates(PerWindow* window, std::uint32_t command, bool asNew) {
  RecordValidator* validator = window->validator();
  return validator == nullptr ||
         validator->checkBeforeSave(static_cast<int>(command), asNew) == S_OK;
}

// Saves as the window's record kind asks; 1 when saved.
int SaveAsKind(PerWindow* window, bool asNew) {
  ProgressDisplay* progress = WindowProgress();
  if (asNew) return SaveAsNewRecord(window, progress);
  if (window->newRecord != nullptr) return SaveNewRecord(window, progress);
  return SaveEditedRecord(window, true, progress, true);
}

LResult SaveRecordCommand(PerWindow* window, std::uint32_t id) {
  if (id == kCommandSaveRecordKey) {
    // The key's command may be mapped to another one, which is then sent to the frame while
    // nothing is saved here. A mapping to itself counts as none, and the save goes on.
    const std::uint32_t mapped = CommandOverrides::find(kSaveActionSaveRecord);
    if (mapped != 0 && mapped != kCommandSaveRecordKey) {
      if (TheFrame().frameWindow != 0) SendMessage(TheFrame().frameWindow, kMsgCommand, mapped, 0);
      return 0;
    }
  }
  if ((window->edit.flags & kEditReadOnly) != 0) return 0;
  if (!Validates(window, kCommandSaveRecord, false)) return 0;
  const EditState& edit = window->edit;
  // Saving ends edit mode here unless a batch with an action list is running. A failed save
  // returns first, so edit mode stays and no statement is recorded.
  if (edit.recordedKind == kEditRecord || edit.recordedKind == kEditNewRecord ||
      (edit.batchFlags & kBatchActionList) == 0) {
    if (SaveAsKind(window, false) == 0) return 0;
    PerWindow::leaveEditMode(window);
    TheMacroRecorder().recordStatement("SaveRecord");
    return 0;
  }
  // A batch goes on: review after Save Record, a run after the others.
  const int how = id == kCommandSaveAndNext ? 1 : id == kCommandSaveAndEnd ? 2 : 0;
  PerWindow::saveAndContinueBatch(window, how);
  return 0;
}

LResult SaveAsNewCommand(PerWindow* window, std::uint32_t id) {
  if (id == kCommandSaveAsNewKey) {
    const std::uint32_t mapped = CommandOverrides::find(kSaveActionSaveAsNew);
    if (mapped != 0 && mapped != kCommandSaveAsNewKey) {
      // Posted, whereas SaveRecordCommand sends its mapped command: this one returns before the
      // mapped command is handled.
      if (TheFrame().frameWindow != 0)
        (void)PostMessage(TheFrame().frameWindow, kMsgCommand, mapped, 0);
      return 0;
    }
  }
  if ((window->edit.flags & kEditReadOnly) != 0) return 0;
  EndStepBrowseMode(window);
  // A new record is saved as what it is.
  const bool asNew = window->newRecord == nullptr;
  if (!Validates(window, kCommandSaveAsNew, asNew)) return 0;
  if (SaveAsKind(window, asNew) == 0) return 0;
  PerWindow::leaveEditMode(window);
  TheMacroRecorder().recordStatement("SaveRecord qvxSaveAsNew");
  return 0;
}

LResult QuitCommand(PerWindow* window) {
  TheMacroRecorder().recordStatement("DoNotSaveRecord");
  const EditState& edit = window->edit;
  // Both bits are needed: an action list that is not under way is given up like a single edit.
  if ((edit.batchFlags & kBatchActionList) != 0 && (edit.batchFlags & kBatchUnderWay) != 0) {
    // The edits made since the last resume are not kept for later records;
    // a batch edit goes on with the next record, a window that goes does
    // not.
    PerWindow::stopRecording(window, true);
    if (window->edit.recordCopy != nullptr) RevertEdits(window);
    if (edit.kind == kEditBatch && window->window != 0 && IsWindowVisible(window->window)) {
      PerWindow::nextBatchRecord(window);
    } else {
      PerWindow::leaveEditMode(window);
    }
    return 0;
  }
  // A new record has no stored values to go back to, so it is discarded whole; an edited one falls
  // back to what is stored.
  if (window->newRecord != nullptr) {
    DiscardNewRecord(window);
  } else {
    RevertEdits(window);
  }
  PerWindow::leaveEditMode(window);
  return 0;
}

bool RecordChanged(const PerWindow* window) { return window->edit.changeCount != 0; }

}  // namespace

EditSaveRequest* EditSaveRequest::create(std::uint32_t options) {
  return new (std::nothrow) EditSaveRequest(options);
}

void EditSaveRequest::release() {
  // fetch_sub gives the count before the step: 2 leaves one user, 1 means this was the last.
  if (uses_.fetch_sub(1) == 1) delete this;
}

void EditSaveRequest::signal(HRESULT result) {
  // Stored before the events are set, so a thread woken by either one finds the result.
  result_.store(result);
  done_.set();
  if (alsoDone_ != nullptr) alsoDone_->set();
}

void EditSaveRequest::alsoSet(std::shared_ptr<platform::Event> event) {
  alsoDone_ = std::move(event);
  // An event handed in after the result has come is set at once, since signal() has already passed
  // and will not set it.
  if (alsoDone_ != nullptr && result_.load() != kHresultSavePending) alsoDone_->set();
}

void ReportSaveError(Status status) {
  std::uint32_t text = kTextSaveFailed;
  switch (status) {
    // The user's own cancel needs no message. Other codes without a text of their own get the
    // general one, with the status number passed along.
    case kStatusCancelled:
      return;
    case kStatusOutOfMemory:
      text = kTextSaveOutOfMemory;
      break;
    case kStatusDiskFull:
      text = kTextSaveDiskFull;
      break;
    default:
      break;
  }
  (void)MessageBoxRes(0, text, kTextSaveErrorCaption, kMbIconHand | kMbTaskModal,
                      static_cast<int>(status));
}

std::uint32_t CommandOverrides::find(int action) {
  return g_commandOverrides != nullptr ? g_commandOverrides(action) : 0;
}

CommandOverrides::Lookup CommandOverrides::install(Lookup lookup) {
  const Lookup previous = g_commandOverrides;
  g_commandOverrides = lookup;
  return previous;
}

int SaveEditedRecord(PerWindow* window, bool tellItself, ProgressDisplay* progress,
                     bool refreshChecks) {
  SavingGuard guard(window);
  std::int32_t number = -1;
  if (!SaveWithProgress(window, SaveWay::kUpdate, progress, &number)) return 0;
  // Has to come before EndEditedRecord, which drops the copy this record belongs to.
  if (RRecord* record = EditedRecord(window)) (void)record->absorbValues();
  (void)refreshChecks;
  EndEditedRecord(window);
  TellDatabaseWindows(window, number, tellItself);
  if (tellItself && window->window != 0) InvalidateRect(window->window, nullptr, false);
  return 1;
}

int SaveNewRecord(PerWindow* window, ProgressDisplay* progress) {
  SavingGuard guard(window);
  std::int32_t number = -1;
  if (!SaveWithProgress(window, SaveWay::kNew, progress, &number)) return 0;
  EndEditedRecord(window);
  // Released before the saved record is shown, so the window no longer counts as holding an
  // unsaved new one.
  ReleaseNewRecord(window);
  ShowNewRecord(window, number);
  return 1;
}

int SaveAsNewRecord(PerWindow* window, ProgressDisplay* progress) {
  SavingGuard guard(window);
  std::int32_t number = -1;
  if (!SaveWithProgress(window, SaveWay::kAsNew, progress, &number)) return 0;
  // The record the copy was made from keeps what it stores.
  const std::int32_t source =
      window->edit.recordCopy != nullptr ? window->edit.recordCopy->recordNumber : -1;
  // If record 12 was saved as 57, source is 12 and number is 57: the values edited in 12 are
  // dropped, the windows are told of 12, and 57 is shown here.
  DropEditedValues(window);
  EndEditedRecord(window);
  TellDatabaseWindows(window, source, true);
  ShowNewRecord(window, number);
  return 1;
}

void RevertEdits(PerWindow* window) {
  formats::Format::destroyFieldControls(window->hFront, LayoutOf(window));
  DropEditedValues(window);
  const std::int32_t record =
      window->edit.recordCopy != nullptr ? window->edit.recordCopy->recordNumber : -1;
  // The number was read above because the copy is gone after this call.
  EndEditedRecord(window);
  TellDatabaseWindows(window, record, false);
}

// No sibling window is told, as the discarded record was never stored.
void DiscardNewRecord(PerWindow* window) {
  formats::Format::destroyFieldControls(window->hFront, LayoutOf(window));
  DropEditedValues(window);
  EndEditedRecord(window);
  ReleaseNewRecord(window);
  ReturnFromNewRecord(window);
}

LResult SaveCommand(PerWindow* window, std::uint32_t id) {
  // Quitting is turned away as well, since it would drop the record copy that the waiting save
  // still reads.
  if (SavingGuard::saving(window)) return 0;
  switch (id) {
    case kCommandSaveRecordKey:
    case kCommandSaveRecord:
    case kCommandSaveAndNext:
    case kCommandSaveAndEnd:
      return SaveRecordCommand(window, id);
    case kCommandSaveAsNewKey:
    case kCommandSaveAsNew:
      return SaveAsNewCommand(window, id);
    default:
      // Any id not listed above gives the edits up, so a new save command needs a case of its own.
      return QuitCommand(window);
  }
}

LResult AutomationSave(PerWindow* window, EditSaveRequest* request) {
  if (request == nullptr) return 0;
  HRESULT result = S_OK;
  if (SavingGuard::saving(window)) {
    result = E_FAIL;
  } else {
    // For a window that holds a new record the as-new option makes no difference.
    const bool asNew = (request->options() & kSaveOptionAsNew) != 0 && window->newRecord == nullptr;
    RecordValidator* validator = window->validator();
    if (validator != nullptr) {
      // Warnings are let through for this one check; the setting is taken back before the outcome
      // is used.
      validator->setAcceptWarnings((request->options() & kSaveOptionIgnoreValidationErrors) != 0);
    }
    // The command goes to the validator alone, so no override is looked up on this route.
    const std::uint32_t command = asNew ? kCommandSaveAsNewKey : kCommandSaveRecordKey;
    const bool passes = Validates(window, command, asNew);
    if (validator != nullptr) validator->setAcceptWarnings(false);
    if (!passes) {
      result = kHresultSaveValidationFailed;
    } else if (SaveAsKind(window, asNew) != 0) {
      PerWindow::leaveEditMode(window);
    } else {
      // The save's own failure, which the user was shown; edit mode stays.
      result =
          ErrorToHResult(g_lastSaveStatus != kStatusOk ? g_lastSaveStatus : kStatusObjectMissing);
    }
  }
  // Reached on every path that has a request. A successful save has left edit mode by now, so
  // whoever waits finds the window out of it.
  request->signal(result);
  request->release();
  return 0;
}

HRESULT SWindow::SaveRecord(std::uint32_t options, EditSaveRequest** request) {
  if (request != nullptr) *request = nullptr;
  if (!owner_->inEditMode() || owner_->window == 0) return kHresultNotEditing;
  EditSaveRequest* made = EditSaveRequest::create(options);
  if (made == nullptr) return E_OUTOFMEMORY;
  if (request != nullptr) {
    // The caller gets a reference of its own before the post, because the message's one may be
    // released as soon as it is handled.
    made->addRef();
    *request = made;
  }
  // The message holds the first reference; the window releases it.
  if (PostMessage(owner_->window, kRecordEditSave, 0, reinterpret_cast<LParam>(made)) !=
      kPlatformOk) {
    // No handler will run, so the result is set and the message's reference dropped here. A caller
    // that asked for the request still holds it and reads E_FAIL.
    made->signal(E_FAIL);
    made->release();
    return E_FAIL;
  }
  return kHresultSavePending;
}

HRESULT SWindow::DoNotSaveRecord() {
  if (!owner_->inEditMode() || owner_->window == 0) return kHresultNotEditing;
  return PostMessage(owner_->window, kMsgCommand, kCommandQuitWithoutSaving, 0) == kPlatformOk
             ? S_OK
             : E_FAIL;
}

// 0 keeps the window open and 1 lets it close. During a busy operation or a save being waited for
// it stays open.
LResult ConfirmClose(PerWindow* window) {
  if (BusyOperation() != nullptr || SavingGuard::saving(window)) return 0;
  if (!window->inEditMode()) return 1;
  const bool writable = (window->edit.flags & kEditReadOnly) == 0;
  if (RecordChanged(window) && writable) {
    const std::uint32_t rights = SaveRightsOf(window);
    // With rights 0x4 or 0x5 the question is about a plain save; with 0x1 it is about saving as
    // new.
    const bool canSave = (rights & kSaveRightSave) != 0;
    const int answer =
        MessageBoxRes(window->window, canSave ? kTextSaveChanges : kTextSaveChangesAsNew,
                      kTextProductName, kMbYesNoCancel | kMbIconQuestion | kMbTaskModal);
    // Zero means that the box could not be shown, and counts as a cancel so that no edits are lost
    // unasked.
    if (answer == kIdCancel || answer == 0) return 0;
    if (answer == kIdYes) {
      std::uint32_t command = kCommandQuitWithoutSaving;
      if (canSave) {
        command = kCommandSaveRecordKey;
      } else if ((rights & kSaveRightSaveAsNew) != 0) {
        command = kCommandSaveAsNewKey;
      }
      // Sent, not posted, so that the command has been handled when edit mode is tested below.
      SendMessage(window->window, kMsgCommand, command, 0);
      // A save that failed keeps the window open in edit mode.
      return window->inEditMode() ? 0 : 1;
    }
  }
  // Reached when the answer was no, and without a question when nothing changed or the record is
  // read-only.
  SendMessage(window->window, kMsgCommand, kCommandQuitWithoutSaving, 0);
  return 1;
}

}  // namespace norvane::windows
