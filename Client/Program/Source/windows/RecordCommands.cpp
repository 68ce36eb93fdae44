/*
 * Deletes, undeletes and batch-deletes records for a record window, through command handlers that
 * put the questions and window methods that do the work. A deletion is marked here first and shown
 * at once; the header is then refreshed, and if it comes back live while still marked, the record
 * is put back. The single delete hangs that check on a DeletionCheck that frees itself. The batch
 * runs a ring of slots through fetch, mark, check and finish, driven by status callbacks that call
 * its pump. Rights and a writable database are checked before anything is marked.
 */
#include "Client/Program/Source/windows/RecordCommands.h"

#include <cstdio>
#include <new>
#include <string>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/commands/CommandOperation.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/RecordChangeNotices.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/core/Window.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

using selection::RECHDR;

// A failed state is as final as a finished one, so waiting code also wakes when no good answer
// will come.
bool IsFinal(std::uint32_t status) {
  const std::uint32_t state = StatusState(status);
  return state == kStateDone || state == kStateFailed;
}

// The pointer is borrowed: it is good only while the caller holds the header.
IRConv* ConversationOf(const RECHDR* header) {
  return header != nullptr ? header->recordCopy : nullptr;
}

// The engine answered the header with the record still there.
bool StillLive(const RECHDR* header) {
  return header->recordCopy != nullptr && header->recordCopy->recordStatus() == kStatusOk;
}

// The record's deleted mark taken back here: its flag and its tags.
void UnmarkLocally(RECHDR* header) {
  // Without the mark there is nothing to undo, and savedTagMask must not be written over the
  // record's present tags.
  if ((header->flags & RECHDR::kFlagDeleted) == 0) return;
  header->flags &= ~RECHDR::kFlagDeleted;
  if (header->database != nullptr && header->database->conversation != nullptr) {
    (void)header->database->conversation->restoreTagMask(
        static_cast<std::uint32_t>(header->recordNumber), header->savedTagMask);
  }
}

// The record goes back where the deletion took it from: its mark here,
// and into every window of its database.
void PutBack(RECHDR* header) {
  // The mark goes first, so that windows told of the restored record no longer find it flagged as
  // deleted.
  UnmarkLocally(header);
  PerWindow* any = PerWindow::findByDatabase(header->database);
  NoteRecordChange(any, header->recordNumber, header, kRecordRestored);
  TraceLog(1, 0, "Record %d not deleted by the server: put back",
           static_cast<int>(header->recordNumber));
}

// One reading of a deleted record's header.
struct DeletionCheck {
  // A counted reference, taken in CheckRecordDeleted and given back in EndCheck.
  RECHDR* header = nullptr;
  ConvCallbackNode* node = nullptr;
  // Final statuses still to come before the header can be judged.
  int awaited = 0;
  bool tell = false;
  // Set once the callback is in place; a status reported earlier, as during registration, is not
  // taken for the answer.
  bool armed = false;
  bool done = false;
};

// Ends the check and frees it, so the caller must not touch check afterwards. The record is put
// back only if the re-read header is live and the mark is still set; an undelete in the meantime
// has cleared the mark and leaves nothing to do.
void EndCheck(DeletionCheck* check) {
  if (check->done) return;
  // Set before the callback is removed, so a status arriving during the clean-up is ignored by
  // OnCheckStatus.
  check->done = true;
  RECHDR* header = check->header;
  if (header->recordCopy != nullptr && check->node != nullptr) {
    header->recordCopy->removeCallback(check->node);
  }
  if (StillLive(header) && (header->flags & RECHDR::kFlagDeleted) != 0) {
    PutBack(header);
    if (check->tell) {
      TheBrowseModeParts().tell(PerWindow::findByDatabase(header->database), kTextDeletionRefused,
                                kTextConfirmDeletionCaption);
    }
  }
  // Released last, since the conversation, the flags and the database above are all reached
  // through the header.
  RECHDR::release(header);
  delete check;
}

void OnCheckStatus(void* user, std::uint32_t status) {
  auto* check = static_cast<DeletionCheck*>(user);
  // Intermediate states are skipped without touching the count; only a final one uses up an
  // awaited answer.
  if (!check->armed || check->done || !IsFinal(status)) return;
  if (--check->awaited <= 0) EndCheck(check);
}

// A command that has already ended with its status.
class FinishedCommand final : public Command {
 public:
  // The status is set at construction, so the command already reads as ended before start() is
  // called, and start() merely repeats it.
  explicit FinishedCommand(HRESULT status) : result_(status) { setStatus(status); }
  HRESULT start() override { return result_; }

 private:
  HRESULT result_;
};

int Ask(WindowHandle owner, const std::string& text, std::uint32_t caption, std::uint32_t style) {
  return ShowInstalledMessageBox(owner, 0, text.c_str(), LoadUiText(caption).c_str(), style);
}

// S_OK here means that a command was made. Whether the deletion itself worked is carried in that
// command's status.
HRESULT Finished(HRESULT status, Command** out) {
  *out = new FinishedCommand(status);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

class DeleteRecordCommandHandler final : public RecordCommandHandler {
 public:
  DeleteRecordCommandHandler() : RecordCommandHandler(kCommandDeleteRecord) {}

 protected:
  HRESULT executeFor(PerWindow* window, Command** out) override {
    // The question depends on a user setting, and its default button is the second, No. Any answer
    // but Yes returns 1 and leaves *out null, as execute() set it.
    if (GetUserInterfaceSetting(kConfirmDeletionSetting) != 0 &&
        Ask(window->window, LoadUiText(kTextConfirmDeletion), kTextConfirmDeletionCaption,
            kMbYesNo | kMbIconQuestion | kMbDefButton2) != kIdYes) {
      return 1;
    }
    const HRESULT status = window->windowObject().DeleteRecord();
    // Only a deletion that was accepted goes into the macro, so a replay does not repeat a refused
    // one.
    if (status == S_OK) TheMacroRecorder().recordStatement("DeleteRecord");
    return Finished(status, out);
  }
};

class UndeleteRecordCommandHandler final : public RecordCommandHandler {
 public:
  UndeleteRecordCommandHandler() : RecordCommandHandler(kCommandUndeleteRecord) {}

 protected:
  HRESULT executeFor(PerWindow* window, Command** out) override {
    // No question is asked, and the outcome is wrapped in a finished command as for a deletion.
    const HRESULT status = window->windowObject().UndeleteRecord();
    if (status == S_OK) TheMacroRecorder().recordStatement("UnDeleteRecord");
    return Finished(status, out);
  }
};

class BatchDeleteCommandHandler final : public RecordCommandHandler {
 public:
  BatchDeleteCommandHandler() : RecordCommandHandler(kCommandBatchDelete) {}

 protected:
  // Builds a batch from the browse position to the end of the set; the deleting itself begins when
  // the returned operation is started.
  HRESULT executeFor(PerWindow* window, Command** out) override {
    if ((RightsOf(window->formatFile) & kRightBatchDelete) == 0) return kHresultNoDeleteRight;
    if (!Writable(window->database)) return kHresultReadOnly;
    const std::int32_t count = SelectionCount(window);
    const std::int32_t start = window->browsePosition;
    // An empty set or a position outside it gives S_OK with no command, so callers must allow for
    // a null *out.
    if (start < 0 || start >= count) return S_OK;
    // With 10 records and browse position 7, n is 3: positions 7, 8 and 9. A single remaining
    // record is deleted without the question.
    const std::int32_t n = count - start;
    if (n >= 2) {
      char text[512];
      std::snprintf(text, sizeof text, LoadUiText(kTextConfirmBatchDelete).c_str(),
                    static_cast<long>(n));
      if (Ask(window->window, text, kTextBatchDeleteCaption,
              kMbYesNo | kMbIconExclamation | kMbDefButton2 | kMbTaskModal) != kIdYes) {
        return 1;
      }
    }
    auto* batch =
        new BatchDeleteCommand(window->formatFile, window->database, window->getScan(), start, n);
    if (batch == nullptr) return E_OUTOFMEMORY;
    batch->setWindowToTell(window);
    auto* operation = new CommandOperation(batch);
    // Gives up the reference held here; batch must not be used below this point.
    batch->Release();
    if (operation == nullptr) return E_OUTOFMEMORY;
    *out = operation;
    return S_OK;
  }
};

}  // namespace

// A missing database or one without a conversation counts as read-only, so callers need no null
// check of their own.
bool Writable(const LFCB* database) {
  return database != nullptr && database->conversation != nullptr &&
         (database->conversation->flags() & ROpenDataFile::kReadOnly) == 0;
}

// No format file means no rights, which makes each rights test on the result fail.
std::uint32_t RightsOf(FormatFile* file) { return file != nullptr ? file->getRights() : 0; }

void RegisterRecordCommandHandlers() {
  // Function-local statics are built on the first call and last until the program exits, so a
  // repeated call adds no second set of handlers.
  static DeleteRecordCommandHandler deleteHandler;
  static UndeleteRecordCommandHandler undeleteHandler;
  static BatchDeleteCommandHandler batchHandler;
}

// Starts the check and returns without waiting for it; OnCheckStatus ends it later. The check
// holds its own reference, so the caller may release the header straight away. With tell set, a
// refusal is also shown to the user.
void CheckRecordDeleted(RECHDR* header, bool tell) {
  IRConv* conversation = ConversationOf(header);
  if (conversation == nullptr) return;
  auto* check = new DeletionCheck();
  if (check == nullptr) return;
  RECHDR::addRef(header);
  check->header = header;
  check->tell = tell;
  check->awaited = 1;
  header->recordCopy->refresh();
  // Without a callback the check could not be woken, so it is ended at once and judged by the
  // status at hand.
  if (IRConv::addCallback(conversation, &check->node, OnCheckStatus, check) == nullptr) {
    check->node = nullptr;
    EndCheck(check);
    return;
  }
  check->armed = true;
  // The refresh could not be sent: no answer will come.
  if (StatusState(conversation->status()) == kStateFailed) EndCheck(check);
}

HRESULT RecordCommandHandler::execute(WindowHandle target, std::uint32_t id, Command** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // *out is already null here, so each failure below leaves the caller with no stale command.
  if (!handles(id)) return E_INVALIDARG;
  PerWindow* window = PerWindow::fromWindow(target);
  if (window == nullptr) return E_UNEXPECTED;
  return executeFor(window, out);
}

// ---- the Window object's members ---------------------------------------

HRESULT SWindow::DeleteRecord() {
  PerWindow* window = owner_;
  // Either right is enough for a single record, whereas the batch insists on kRightBatchDelete.
  if ((RightsOf(window->formatFile) & (kRightDeleteRecord | kRightBatchDelete)) == 0) {
    return kHresultNoDeleteRight;
  }
  if (!Writable(window->database)) return kHresultReadOnly;
  const std::int32_t record = PerWindow::getCurrentRecordNumber(window);
  if (record < 0 || window->newRecord != nullptr) return kHresultNoCurrentRecord;
  RECHDR* header = PerWindow::getCurrentRecord(window);
  if (header == nullptr) return E_OUTOFMEMORY;
  // The header must be here: it is read again after the mark, and a
  // header asked for before the mark answers for the record before it.
  if (header->recordCopy != nullptr && header->recordCopy->recordStatus() == kStatusDeferred) {
    // The reference keeps the header alive through the wait. Afterwards the current record is
    // fetched anew, since the old pointer has been given up.
    RECHDR::addRef(header);
    const Status waited = WaitForConversation(header->recordCopy, nullptr);
    RECHDR::release(header);
    if (waited == kStatusCancelled) return kHresultCancelled;
    header = PerWindow::getCurrentRecord(window);
    if (header == nullptr) return E_OUTOFMEMORY;
  }
  // A record already gone counts as success: nothing is marked and no window is told.
  if (RECHDR::isDeletedOrUnavailable(header)) return S_OK;
  EndStepBrowseMode(window);
  // Asked after step browse mode has ended, so the answer reflects the state that the mark will
  // meet.
  if (RECHDR::isBeingEdited(header)) return selection::kHresultRecordBeingEdited;
  RECHDR::addRef(header);
  const Status marked = RECHDR::markDeleted(header, true);
  if (marked != kStatusOk) {
    // Nothing reached the server: the record stays where it is.
    UnmarkLocally(header);
    RECHDR::release(header);
    return ErrorToHResult(marked);
  }
  NoteRecordDeleted(window, record, header);
  if (window->window != 0) {
    SendMessage(window->window, kRecordDataChanged, 0, record);
    InvalidateRect(window->window, nullptr, false);
  }
  // S_OK below means that the mark was accepted for sending; a later refusal shows up through this
  // check, which puts the record back and tells the user.
  CheckRecordDeleted(header, true);
  RECHDR::release(header);
  return S_OK;
}

HRESULT SWindow::UndeleteRecord() {
  PerWindow* window = owner_;
  if (!Writable(window->database)) return kHresultReadOnly;
  // Only one deletion is remembered per window. After a successful undelete the field is cleared,
  // so a second call returns 1.
  RECHDR* header = window->lastDeletedHeader;
  if (header == nullptr) return 1;
  // Still ours to bring back: deleted here and read as deleted (or not
  // read again yet). Live means undeleted elsewhere; anything else that
  // it is gone for good.
  const Status read =
      header->recordCopy != nullptr ? header->recordCopy->recordStatus() : kStatusItemMissing;
  const bool available = (header->flags & RECHDR::kFlagDeleted) != 0 &&
                         (read == kStatusSlotFree || read == kStatusDeferred);
  if (!available) {
    SetLastDeletedRecord(window, nullptr);
    return 1;
  }
  EndStepBrowseMode(window);
  // Needed because clearing the window's remembered record below must not free a header still in
  // use.
  RECHDR::addRef(header);
  const Status unmarked = RECHDR::markDeleted(header, false);
  if (unmarked != kStatusOk) {
    // The mark is set again and the window keeps its remembered header, so the user can try the
    // undelete once more.
    header->flags |= RECHDR::kFlagDeleted;
    RECHDR::release(header);
    return ErrorToHResult(unmarked);
  }
  const std::int32_t record = header->recordNumber;
  SetLastDeletedRecord(window, nullptr);
  NoteRecordChange(window, record, header, kRecordRestored);
  // The record's header is read again so the windows can show it.
  header->recordCopy->refresh();
  if (window->window != 0) {
    SendMessage(window->window, kRecordDataChanged, 0, record);
    InvalidateRect(window->window, nullptr, false);
  }
  RECHDR::release(header);
  return S_OK;
}

// ---- Batch Delete ------------------------------------------------------

BatchDeleteCommand::BatchDeleteCommand(FormatFile* formatFile, LFCB* database, Scan* set,
                                       std::int32_t start, std::int32_t count)
    : formatFile_(formatFile), database_(database), set_(set), start_(start), total_(count) {
  if (formatFile_ != nullptr) formatFile_->addRef();
  LFCB::safeAddRef(database_);
  if (set_ != nullptr) Scan::addRef(set_);
  // The callback receives only the slot, so each slot carries the way back to its command.
  for (Slot& slot : ring_) slot.owner = this;
}

BatchDeleteCommand::~BatchDeleteCommand() {
  // Slots go first: freeing them takes away callbacks that point into this object. For slots
  // already free this does nothing harmful.
  for (Slot& slot : ring_) freeSlot(slot);
  delete[] records_;
  if (window_ != nullptr) window_->release();
  if (set_ != nullptr) Scan::release(set_);
  LFCB::safeRelease(database_);
  if (formatFile_ != nullptr) formatFile_->release();
}

void BatchDeleteCommand::setWindowToTell(PerWindow* window) {
  // The new reference is taken before the old one is dropped, so passing the same window again
  // cannot free it.
  if (window != nullptr) window->addRef();
  if (window_ != nullptr) window_->release();
  window_ = window;
}

void BatchDeleteCommand::record(MacroRecorder* recorder) {
  if (recorder == nullptr || recorder->notRecording()) return;
  // The macro gets a loop over DeleteRecord and not the record numbers, so a replay works on the
  // set and position it finds then.
  recorder->appendText(
      "' The following code performs the Batch Delete command:\r\nqvxtempN=Records.Count\r\nfor "
      "qvxtempI=RecordPosition to qvxtempN\r\n  DeleteRecord\r\n  next\r\n' End of Batch Delete");
  recorder->endStatement(0);
}

// Rights and writability are tested again, as the command can be started apart from the handler
// that made it. The return value is COMMAND_PENDING while answers are outstanding, or the final
// status if the first pump finished everything.
HRESULT BatchDeleteCommand::start() {
  if ((RightsOf(formatFile_) & kRightBatchDelete) == 0) return kHresultNoDeleteRight;
  if (!Writable(database_)) return kHresultReadOnly;
  if (total_ <= 0) return S_OK;
  records_ = new (std::nothrow) std::uint32_t[static_cast<std::size_t>(total_)];
  if (records_ == nullptr) return E_OUTOFMEMORY;
  // The numbers are copied before the first mark, so a set that changes as records vanish does not
  // shift which records are deleted.
  const Status read =
      Scan::getRecordNumbers(set_, start_, static_cast<std::uint32_t>(total_), records_);
  if (read != kStatusOk) return ErrorToHResult(read);
  // Must come before pump(), which does nothing unless the command is pending.
  setStatus(COMMAND_PENDING);
  // Completion inside pump() may drop the last outside reference, and the status is still read
  // afterwards.
  AddRef();
  pump();
  const HRESULT now = storedStatus();
  Release();
  return now;
}

// Records already marked stay deleted; cancelling only stops further ones and drops the checks
// still awaited.
void BatchDeleteCommand::cancel() {
  if (storedStatus() != COMMAND_PENDING) return;
  for (Slot& slot : ring_) freeSlot(slot);
  setStatus(kHresultCancelled);
  complete();
}

void BatchDeleteCommand::statusText(BSTR* out) { statusTextFromString(kTextDeletingRecords, out); }

SharedText* BatchDeleteCommand::description() {
  return descriptionFromString(kTextDeletingRecords);
}

std::uint32_t BatchDeleteCommand::errorText(BSTR* out) {
  const std::uint32_t context = Command::errorText(out);
  const HRESULT now = storedStatus();
  // The count is added only for a real failure. With 9 of 10 deleted, 9 and 10 are formatted into
  // the text, on a new paragraph after the base text if there is one.
  if (out == nullptr || !FAILED(now) || now == kHresultCancelled) return context;
  char part[256];
  std::snprintf(part, sizeof part, LoadUiText(kTextBatchDeletedPart).c_str(),
                static_cast<long>(deleted_), static_cast<long>(total_));
  std::u16string text = *out != nullptr ? std::u16string(*out) : std::u16string();
  if (!text.empty()) text += u"\r\n\r\n";
  text += Utf8ToUtf16(part);
  SysFreeString(*out);
  *out = SysAllocString(text.c_str());
  return context;
}

void BatchDeleteCommand::progress(std::int32_t* done, std::int32_t* total) {
  // Counts records dealt with, including skipped and failed ones; deleted_ counts only those taken
  // as gone.
  if (done != nullptr) *done = finished_;
  if (total != nullptr) *total = total_;
}

void BatchDeleteCommand::onSlotStatus(void* user, std::uint32_t status) {
  auto* slot = static_cast<Slot*>(user);
  // The order of the tests matters: awaited is lowered only for a final status in a waiting phase.
  // One callback serves both waits, first for the fetch and then for the check.
  if (!IsFinal(status) || (slot->phase != Phase::kFetching && slot->phase != Phase::kChecking) ||
      --slot->awaited > 0) {
    return;
  }
  slot->phase = slot->phase == Phase::kFetching ? Phase::kReady : Phase::kChecked;
  BatchDeleteCommand* owner = slot->owner;
  // The pump is already running further up the stack; the flag makes it take another round instead
  // of nesting.
  if (owner->reentry_ > 0) {
    owner->again_ = true;
    return;
  }
  // Never nested in a wait of the link: the pump goes on from the queue.
  if (ModalWaitDepth() > 0) {
    // Keeps the command alive until the posted call has run. If posting fails, the reference is
    // returned and the pump runs here, as otherwise nothing would carry the batch on.
    owner->AddRef();
    if (!PostToFrameThread([owner] {
          owner->pump();
          owner->Release();
        })) {
      owner->Release();
      owner->pump();
    }
    return;
  }
  owner->pump();
}

void BatchDeleteCommand::pump() {
  if (reentry_ > 0) {
    again_ = true;
    return;
  }
  if (storedStatus() != COMMAND_PENDING) return;
  // Held to the end, because end() may lead the owner to let go of the command.
  AddRef();
  ++reentry_;
  bool changed = true;
  while (changed && storedStatus() == COMMAND_PENDING && finished_ < total_) {
    // Cleared before the round, so a status that arrives during it is kept and brings another
    // round.
    again_ = false;
    changed = false;
    pumpRound(&changed);
    changed = changed || again_;
  }
  --reentry_;
  if (storedStatus() == COMMAND_PENDING && finished_ >= total_) end();
  Release();
}

// Three counters chase each other through the ring: finished_ <= marked_ <= started_ <= total_.
// Record i uses slot i % kBatchDeleteSlots, so with a ring of 4, record 4 would have to wait until
// record 0 is finished and its slot free.
void BatchDeleteCommand::pumpRound(bool* changed) {
  while (started_ < total_ && ring_[started_ % kBatchDeleteSlots].phase == Phase::kFree) {
    startSlot(started_++);
    *changed = true;
  }
  // Marked strictly in record order: a record still on its way stops them.
  while (marked_ < started_) {
    Slot& slot = ring_[marked_ % kBatchDeleteSlots];
    if (slot.phase == Phase::kFetching) break;
    markSlot(slot);
    ++marked_;
    *changed = true;
  }
  while (finished_ < marked_) {
    Slot& slot = ring_[finished_ % kBatchDeleteSlots];
    // Finishing also keeps to record order, so one slow check holds back later ones even if they
    // are answered.
    if (slot.phase == Phase::kChecking) break;
    finishSlot(slot);
    ++finished_;
    *changed = true;
  }
}

void BatchDeleteCommand::startSlot(std::int32_t index) {
  Slot& slot = ring_[index % kBatchDeleteSlots];
  slot.record = static_cast<std::int32_t>(records_[index]);
  // Ready is the default, so the early returns below pass the slot on to markSlot, which sorts out
  // missing headers itself.
  slot.phase = Phase::kReady;
  slot.awaited = 0;
  if (records_[index] == Scan::kNoRecord) return;
  slot.header = RECHDR::get(database_, slot.record);
  IRConv* conversation = ConversationOf(slot.header);
  if (conversation == nullptr) return;
  if (!IsFinal(conversation->status())) {
    // Set before the callback is registered, so a final status reported during registration counts
    // as the answer.
    slot.phase = Phase::kFetching;
    slot.awaited = 1;
  }
  if (IRConv::addCallback(conversation, &slot.node, onSlotStatus, &slot) == nullptr) {
    slot.node = nullptr;
    // No answer can be awaited without a callback; markSlot then goes by whatever status the
    // header has.
    slot.phase = Phase::kReady;
  }
}

void BatchDeleteCommand::markSlot(Slot& slot) {
  RECHDR* header = slot.header;
  if (slot.record < 0) {
    slot.phase = Phase::kChecked;  // past the end of the set: nothing to delete
    return;
  }
  const Status read = header != nullptr && header->recordCopy != nullptr
                          ? header->recordCopy->recordStatus()
                          : kStatusItemMissing;
  if (read == kStatusSlotFree ||
      (header != nullptr && (header->flags & RECHDR::kFlagDeleted) != 0)) {
    slot.phase = Phase::kChecked;  // gone already: nothing to do
    // A record of -1 tells finishSlot to count neither a deletion nor a refusal.
    slot.record = -1;
    return;
  }
  // A null header has been given kStatusItemMissing above, so the first test stops it before the
  // calls that need a header.
  if (read != kStatusOk || RECHDR::isBeingEdited(header) ||
      RECHDR::markDeleted(header, true) != kStatusOk) {
    if (header != nullptr) UnmarkLocally(header);
    TraceLog(1, 0, "Batch Delete: record %d not deleted (%d)", static_cast<int>(slot.record),
             static_cast<int>(read));
    // The batch goes on with the remaining records; the failure is only remembered for the end.
    fail(E_FAIL);
    slot.phase = Phase::kChecked;
    slot.record = -1;
    return;
  }
  NoteRecordDeleted(window_, slot.record, header);
  // Read the header again: the engine may have refused the mark.
  slot.phase = Phase::kChecking;
  slot.awaited = 1;
  // Phase and count are set beforehand, so an answer arriving within this call is not lost.
  header->recordCopy->refresh();
  // No answer will come in these cases, so the slot must not stay in checking, where it would
  // block the batch for good.
  if (slot.node == nullptr || StatusState(header->recordCopy->status()) == kStateFailed) {
    slot.phase = Phase::kChecked;
  }
}

void BatchDeleteCommand::finishSlot(Slot& slot) {
  if (slot.record >= 0 && slot.header != nullptr) {
    // Live and still marked means that the mark did not take: the record is put back. Any other
    // reading counts as deleted.
    if (StillLive(slot.header) && (slot.header->flags & RECHDR::kFlagDeleted) != 0) {
      PutBack(slot.header);
      fail(E_FAIL);
    } else {
      ++deleted_;
    }
  }
  freeSlot(slot);
}

void BatchDeleteCommand::freeSlot(Slot& slot) {
  if (slot.header != nullptr) {
    // The callback is removed while the header is still held, since the conversation is reached
    // through it and the callback points at this slot.
    if (slot.node != nullptr && slot.header->recordCopy != nullptr) {
      slot.header->recordCopy->removeCallback(slot.node);
    }
    RECHDR::release(slot.header);
  }
  slot.header = nullptr;
  slot.node = nullptr;
  slot.phase = Phase::kFree;
  slot.awaited = 0;
  slot.record = -1;
}

void BatchDeleteCommand::fail(HRESULT failure) {
  // The first failure is kept, so later ones do not replace it. One refusal among ten records ends
  // the batch with E_FAIL although the other nine are deleted.
  if (failure_ == S_OK) failure_ = failure;
}

void BatchDeleteCommand::end() {
  // The status must be final before complete() runs, so that whoever it notifies reads the outcome
  // and not COMMAND_PENDING.
  setStatus(failure_);
  complete();
}

}  // namespace norvane::windows
