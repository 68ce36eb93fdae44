/*
 * Runs a record save in two stages, each moved on by conversation callbacks. start() obtains the
 * storage requests and watches them, examineRequests() waits until they are done, and sendRecord()
 * then writes the object references and sends the record. saveEnded() turns the outcome into the
 * command's status and, on success, settles the record's edit state. starting_ is raised while
 * callbacks are being registered, so an answer that comes at once sets the status without also
 * calling complete().
 */
#include "Client/Program/Source/frame/requests/SaveRecordCommand.h"

#include "Client/Program/Source/frame/requests/RecordEdit.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/RecordSave.h"

namespace norvane {

// The save request's listener. The request may hold it after the command
// has gone: the command detaches it then.
class SaveRecordCommand::ProgressSink final : public RecordSaveListener {
 public:
  explicit ProgressSink(SaveRecordCommand* owner) : owner_(owner) {}
  void recordSaved(std::int64_t recordNumber) override {
    // The engine's 64-bit number is narrowed to the 32 bits that record numbers have here, and the
    // target's answer is dropped.
    if (owner_ != nullptr) (void)owner_->progress(static_cast<std::int32_t>(recordNumber), 0);
  }
  void detach() { owner_ = nullptr; }

 private:
  SaveRecordCommand* owner_;
};

SaveRecordCommand::SaveRecordCommand(FormatFile* formatFile, selection::RECHDR* record,
                                     SaveProgressTarget* target, int mode)
    : formatFile_(formatFile),
      record_(record),
      mode_(mode),
      target_(target),
      recordNumber_(record != nullptr ? record->recordNumber : selection::RECHDR::kNullRecord) {
  if (formatFile_ != nullptr) formatFile_->addRef();
  selection::RECHDR::addRef(record_);
}

// The callbacks carry this object as their user pointer, so they are removed before anything else
// goes. The sink is detached next, since the save request may still hold it, and the record and
// format file are released last.
SaveRecordCommand::~SaveRecordCommand() {
  releaseSave();
  releaseRequests();
  if (sink_ != nullptr) {
    sink_->detach();
    sink_->release();
  }
  selection::RECHDR::release(record_);
  if (formatFile_ != nullptr) formatFile_->release();
}

HRESULT SaveRecordCommand::start() {
  const int started = Pictures().startFieldObjectStorage(formatFile_, record_, &requests_);
  if (started != 0) return ErrorToHResult(Status{started});
  setStatus(COMMAND_PENDING);
  // Each callback is heard once at once; the requests are examined once
  // they all have theirs.
  starting_ = true;
  // Registration writes each node through a pointer into this vector, so it gets its full size
  // first.
  requestNodes_.assign(requests_.size(), nullptr);
  for (std::size_t i = 0; i < requests_.size(); ++i) {
    if (requests_[i].request != nullptr) {
      IRConv::addCallback(requests_[i].request, &requestNodes_[i],
                          &SaveRecordCommand::onRequestStatus, this);
    }
  }
  // This call makes up for the callbacks ignored while starting_ was set. With an empty list it
  // finds nothing to wait for and sends the record at once.
  examineRequests();
  starting_ = false;
  return storedStatus();
}

void SaveRecordCommand::onRequestStatus(void* user, std::uint32_t status) {
  auto* self = static_cast<SaveRecordCommand*>(user);
  const std::uint32_t state = StatusState(status);
  if (self->starting_ || (state != kStateDone && state != kStateFailed)) return;
  self->examineRequests();
}

void SaveRecordCommand::examineRequests() {
  // Once a failure is stored or the send has begun, later storage callbacks change nothing, so the
  // record is sent at most once.
  if (storedStatus() != COMMAND_PENDING || secondStage_) return;
  for (const FieldObjectStorage& entry : requests_) {
    if (entry.request == nullptr) continue;
    const std::uint32_t status = entry.request->status();
    const std::uint32_t state = StatusState(status);
    if (state == kStateFailed) {
      setStatus(ConvStatusToHResult(status));
      if (!starting_) complete();
      return;
    }
    // One unfinished request ends the pass: with request 1 done and request 0 pending nothing is
    // sent, and request 0's own callback brings the next look.
    if (state != kStateDone) return;
  }
  // Set before the send, so that a callback arriving during it cannot start a second one.
  secondStage_ = true;
  setStatus(sendRecord());
  if (storedStatus() != COMMAND_PENDING && !starting_) complete();
}

HRESULT SaveRecordCommand::sendRecord() {
  RecordEdit edit(record_);
  if (!edit.available()) return E_FAIL;
  // The references can be written only now that the objects are stored, and must be in the record
  // before add or update gathers its edit data.
  const int written = Pictures().writeFieldObjectReferences(formatFile_, record_);
  if (written != 0) return ErrorToHResult(Status{written});
  if (sink_ == nullptr) sink_ = new ProgressSink(this);
  if (sink_ == nullptr) return E_OUTOFMEMORY;
  IRConv* database = record_->database != nullptr ? record_->database->conversation : nullptr;
  IRConv* second = formatFile_ != nullptr ? formatFile_->conversation() : nullptr;
  const Status sent = mode_ == kModeAdd
                          ? edit.add(&save_, database, sink_, second)
                          : edit.update(&save_, record_->recordNumber, database, sink_, second);
  if (sent != kStatusOk) return ErrorToHResult(sent);
  // Success without a request leaves no reply to wait for, so the save ends here as done.
  if (save_ == nullptr) {
    saveEnded(kStateDone);
    return storedStatus();
  }
  setStatus(COMMAND_PENDING);
  // The old value is put back instead of false because this can run inside start(), which still
  // needs the flag set when it gets control back.
  const bool wasStarting = starting_;
  starting_ = true;
  IRConv::addCallback(save_, &saveNode_, &SaveRecordCommand::onSaveStatus, this);
  starting_ = wasStarting;
  return storedStatus();
}

void SaveRecordCommand::onSaveStatus(void* user, std::uint32_t status) {
  auto* self = static_cast<SaveRecordCommand*>(user);
  const std::uint32_t state = StatusState(status);
  if (state != kStateDone && state != kStateFailed) return;
  if (self->storedStatus() != COMMAND_PENDING || self->completed()) return;
  self->saveEnded(status);
  if (!self->starting_) self->complete();
}

void SaveRecordCommand::saveEnded(std::uint32_t status) {
  if (StatusState(status) != kStateDone) {
    setStatus(ConvStatusToHResult(status));
    return;
  }
  setStatus(S_OK);
  // Only an update ends the record's edit here. A failed save has returned above, so its edit and
  // edit data stay for another try.
  if (mode_ == kModeUpdate) selection::RECHDR::endEdit(record_);
  (void)Pictures().endFieldObjectEdits(formatFile_, record_, false);
  (void)Pictures().refreshImageStripIfShowing(formatFile_, record_, 0);
  RecordEdit(record_).reset(formatFile_);
  // By now progress() has replaced the initial number with the one the engine reported, if it
  // reported one.
  if (mode_ == kModeAdd) Automation().notifyRecordAdded(recordNumber_, record_->database);
}

std::int32_t SaveRecordCommand::progress(std::int32_t recordNumber, std::int32_t extra) {
  recordNumber_ = recordNumber;
  return target_ != nullptr ? target_->progress(recordNumber, extra) : recordNumber;
}

void SaveRecordCommand::cancel() {
  // Before the send there is no save_, so the call does nothing, and a finished command keeps its
  // status.
  if (save_ == nullptr || storedStatus() != COMMAND_PENDING) return;
  releaseSave();
  setStatus(kHresultCancelled);
  complete();
}

SharedText* SaveRecordCommand::description() {
  return descriptionFromString(kTextSavingRecordCommand);
}

void SaveRecordCommand::releaseSave() {
  if (save_ == nullptr) return;
  IRConv* save = save_;
  // The member is cleared before the calls below, so a nested release finds nothing to do. With
  // the callback removed, a late reply no longer reaches the command.
  save_ = nullptr;
  save->removeCallback(saveNode_);
  saveNode_ = nullptr;
  save->Release();
}

void SaveRecordCommand::releaseRequests() {
  for (std::size_t i = 0; i < requests_.size(); ++i) {
    IRConv* request = requests_[i].request;
    if (request == nullptr) continue;
    // The node list is still empty if starting the storage failed after some requests were listed,
    // hence the bounds check.
    if (i < requestNodes_.size() && requestNodes_[i] != nullptr) {
      request->removeCallback(requestNodes_[i]);
    }
    request->Release();
  }
  requests_.clear();
  requestNodes_.clear();
}

}  // namespace norvane
