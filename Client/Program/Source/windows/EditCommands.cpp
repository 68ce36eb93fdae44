/*
 * Opens a record for editing in a record window, whether it exists already, is new or is a
 * duplicate. A registered handler turns a command id into a command, which enters edit mode in
 * start() and opens the record only in onSuccess(). What lies between may take time: the inner
 * command of an edit, or the copying of the source record for a duplicate. The flags entered_ and
 * started_ carry the outcome to onFinished(), which leaves edit mode when it was entered but no
 * record was opened. The rest loads the texts, looks for another window editing the same record
 * and empties numbering fields.
 */
#include "Client/Program/Source/windows/EditCommands.h"

#include <new>

#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/services/commands/CommandOperation.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/FieldFunctions.h"
#include "Client/Program/Source/windows/RecordWindowUpdates.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// A load that returns zero or a negative length gives an empty string, so the buffer's content is
// read only when something was written to it.
std::u16string UiText(std::uint32_t id) {
  char16_t text[512];
  const int length = LoadInstalledUiStringW(id, text, 512);
  return std::u16string(text, static_cast<std::size_t>(length > 0 ? length : 0));
}

BSTR NewBstr(const std::u16string& text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Edit record and edit at a double-click: edit mode entered with kind 1,
// then the inner command asks for the lock; once it is held the current
// record is opened. Ending without having started leaves edit mode.
class EditRecordOperation final : public CommandOperation {
 public:
  EditRecordOperation(Command* inner, PerWindow* window, std::uint32_t id)
      : CommandOperation(inner), window_(window), id_(id) {
    // The command can finish long after the call that made it, so it holds the window until its
    // destructor.
    window_->addRef();
  }
  ~EditRecordOperation() override { window_->release(); }

  HRESULT start() override {
    if (window_->inEditMode()) return selection::kHresultRecordBeingEdited;
    if (PerWindow::enterEditMode(window_, kEditRecord) == 0) return E_OUTOFMEMORY;
    // Set only once edit mode was entered here. After either return above it stays false, and
    // onFinished() then leaves alone an edit mode that was already running.
    entered_ = true;
    return CommandOperation::start();
  }
  void onSuccess() override {
    // While a macro is being recorded, an edit at a double-click loads the record the same way as
    // plain Edit record.
    const bool atClick = id_ == kCommandEditAtClick && TheMacroRecorder().notRecording() != 0;
    started_ = PerWindow::loadRecordForEdit(window_, atClick) != 0;
    if (!started_) {
      // Turns the success into a failure; as started_ is still false, onFinished() drops the
      // record copy and leaves edit mode.
      setStatus(E_OUTOFMEMORY);
      return;
    }
    RefreshAfterStart(window_);
    // Tests id_ and not atClick, so a double-click opens the object even while a macro is
    // recorded. The field kind is read only after the record was loaded.
    if (id_ == kCommandEditAtClick && window_->edit.fieldKind == kFieldKindObject) {
      window_->edit.handler->command(window_, kCommandOpenObject);
    }
  }
  void onFinished() override {
    if (started_ || !entered_) return;
    PerWindow::dropRecordCopy(window_);
    PerWindow::leaveEditMode(window_);
  }

  static void RefreshAfterStart(PerWindow* window) {
    if (window->window != 0) InvalidateRect(window->window, nullptr, false);
    PerWindow::refreshEditIndicators(window);
  }

 private:
  PerWindow* window_;
  std::uint32_t id_;
  bool entered_ = false;
  bool started_ = false;
};

// New record and Duplicate record.
class AddRecordCommand final : public Command {
 public:
  // The window's automation object holds the window for the command.
  AddRecordCommand(PerWindow* window, bool duplicate) : window_(window), duplicate_(duplicate) {
    window_->windowObject().AddRef();
  }
  ~AddRecordCommand() override {
    // Must come before the release: the node is removed through record_->recordCopy.
    forgetCallback();
    RECHDR::release(record_);
    window_->windowObject().Release();
  }

  void record(MacroRecorder* recorder) override {
    recorder->recordStatement(duplicate_ ? "DuplicateRecord" : "AddRecord");
  }

  HRESULT start() override {
    if (window_->inEditMode() || window_->newRecord != nullptr) return kHresultAlreadyAdding;
    EndStepBrowseMode(window_);
    if (PerWindow::enterEditMode(window_, kEditNewRecord) == 0) return E_OUTOFMEMORY;
    entered_ = true;
    const std::int32_t current = PerWindow::getCurrentRecordNumber(window_);
    window_->edit.previousRecord = current;
    if (!duplicate_) {
      record_ = RECHDR::get(window_->database, RECHDR::kNewRecord);
      // A new record has nothing to wait for, so the command succeeds at once; only a duplicate
      // goes on below.
      return record_ != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    // Edit mode is already on here, so this and the next failure rely on entered_ to have it left
    // again.
    if (current < 0) return kHresultNoCurrentRecord;
    record_ = RECHDR::newCopy(window_->database, current);
    if (record_ == nullptr || record_->recordCopy == nullptr) return E_OUTOFMEMORY;
    // The status must be pending before the callback is added, because onCopyStatus() ignores
    // calls in any other status. A call that comes while addCallback() still runs sees starting_
    // and only stores its result, which start() then returns; otherwise COMMAND_PENDING is
    // returned and the command completes later.
    setStatus(COMMAND_PENDING);
    starting_ = true;
    IRConv::addCallback(record_->recordCopy, &node_, &AddRecordCommand::onCopyStatus, this);
    starting_ = false;
    return storedStatus();
  }

  void onSuccess() override {
    const formats::FormatFile* file = FormatFileOf(window_);
    if (duplicate_ && file != nullptr)
      ClearNumberingFields(record_->recordCopy, file->validators());
    window_->newRecord = record_;
    // record_, the window's newRecord and edit.recordCopy each own one reference, hence two are
    // added in this method.
    RECHDR::addRef(record_);
    window_->browsePosition = window_->getRecordCount();
    window_->pageFirst = -1;
    RequestUpdate(window_, kUpdateCurrentField);
    // Taken before the old copy is released, so the record survives even if both are the same.
    RECHDR::addRef(record_);
    if (window_->edit.recordCopy != nullptr) RECHDR::release(window_->edit.recordCopy);
    window_->edit.recordCopy = record_;
    started_ = PerWindow::startEditing(window_, false, 1) != 0;
    if (!started_) {
      setStatus(E_FAIL);
      return;
    }
    if (window_->window != 0) InvalidateRect(window_->window, nullptr, false);
    PerWindow::refreshEditIndicators(window_);
  }

  void onFinished() override {
    if (started_ || !entered_) return;
    // The new record goes with edit mode.
    PerWindow::leaveEditMode(window_);
  }

  void cancel() override {
    if (completed()) return;
    // No further copy status can arrive after this. A completion task already posted still runs,
    // finds the command completed and only gives back its reference.
    forgetCallback();
    setStatus(kHresultCancelled);
    complete();
  }

  void statusText(BSTR* out) override {
    if (out != nullptr) *out = NewBstr(UiText(kTextAddingRecord));
  }

 private:
  static void onCopyStatus(void* user, std::uint32_t status) {
    auto* self = static_cast<AddRecordCommand*>(user);
    const std::uint32_t state = StatusState(status);
    if (state != kStateDone && state != kStateFailed) return;
    // Each of the three means that an outcome is already settled or on its way, so a repeated
    // final status is dropped.
    if (self->completed() || self->storedStatus() != COMMAND_PENDING || self->finishing_) return;
    const HRESULT result = ConvStatusToHResult(status);
    if (self->starting_) {
      self->setStatus(result);
      return;
    }
    // The copy ends inside the source record's data dispatch, which still
    // walks its readers: starting to edit, which moves the page off the
    // source, waits until that dispatch has returned.
    self->finishing_ = true;
    // Keeps the command alive until the posted task has run; it is released once, by the task or
    // by the branch for a failed post.
    self->AddRef();
    const bool posted = MessageLoop::postTask(GetCurrentThreadId(), [self, result] {
                          self->finishing_ = false;
                          // The command may have been cancelled between the post and this run.
                          if (!self->completed() && self->storedStatus() == COMMAND_PENDING) {
                            self->setStatus(result);
                            self->complete();
                          }
                          self->Release();
                        }) == kPlatformOk;
    if (!posted) {
      self->finishing_ = false;
      self->setStatus(result);
      self->complete();
      self->Release();
    }
  }
  // Clearing node_ makes a second call harmless, as when cancel() is followed by the destructor.
  void forgetCallback() {
    if (node_ != nullptr && record_ != nullptr && record_->recordCopy != nullptr) {
      record_->recordCopy->removeCallback(node_);
    }
    node_ = nullptr;
  }

  PerWindow* window_;
  bool duplicate_;
  RECHDR* record_ = nullptr;
  ConvCallbackNode* node_ = nullptr;
  bool starting_ = false;
  bool finishing_ = false;
  bool entered_ = false;
  bool started_ = false;
};

}  // namespace

HRESULT EditingCommandHandler::execute(WindowHandle window, std::uint32_t id, Command** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // From here on a failure leaves *out null, as it was cleared first.
  if (!handles(id)) return E_INVALIDARG;
  PerWindow* data = PerWindow::fromWindow(window);
  if (data == nullptr) return E_UNEXPECTED;
  *out = create_(data, id);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

void LoadFieldsCommand::record(MacroRecorder* recorder) { recorder->recordStatement("EditRecord"); }

void LoadFieldsCommand::statusText(BSTR* out) {
  if (out != nullptr) *out = NewBstr(UiText(kTextRequestingEdit));
}

Command* CreateEditRecordCommand(PerWindow* window, std::uint32_t id) {
  // The record is chosen now, when the command is created, not when it starts.
  auto* inner = new LoadFieldsCommand(PerWindow::getCurrentRecord(window));
  if (inner == nullptr) return nullptr;
  auto* operation = new EditRecordOperation(inner, window, id);
  inner->Release();
  return operation;
}

Command* CreateAddRecordCommand(PerWindow* window, bool duplicate) {
  return new AddRecordCommand(window, duplicate);
}

// Returns 1 without a usable current record, 2 after telling the user that another window is
// editing it, and 0 otherwise. Windows match when they hold the same RECHDR pointer, and the
// search ends at the first match, so one message is shown. This window's own edit kind picks the
// wording.
int PerWindow::checkEditedElsewhere(PerWindow* window) {
  RECHDR* record = getCurrentRecord(window);
  if (record == nullptr || RECHDR::isDeletedOrUnavailable(record)) return 1;
  for (PerWindow* other = first(); other != nullptr; other = other->nextPerWindow()) {
    if (other == window || !other->inEditMode() || other->edit.recordCopy != record) continue;
    const bool batch = window->edit.kind == kEditBatch || window->edit.kind == kEditBatchValidation;
    ShowInstalledMessageBoxW(window->window, 0,
                             UiText(batch ? kTextEditedHereInBatch : kTextEditedHere).c_str(),
                             UiText(kTextEditCaption).c_str(), kMbOk | kMbIconExclamation);
    return 2;
  }
  return 0;
}

void RegisterEditCommandHandlers() {
  // Function statics are built on the first call and last until the program ends; the lambda below
  // captures nothing, so it converts to the plain function pointer Create.
  static EditingCommandHandler edit(kCommandEditRecord, kCommandEditAtClick,
                                    &CreateEditRecordCommand);
  static EditingCommandHandler add(
      kCommandNewRecord, kCommandDuplicateRecord, [](PerWindow* window, std::uint32_t id) {
        return CreateAddRecordCommand(window, id == kCommandDuplicateRecord);
      });
}

// Asks the record for a new value in each field with a numbering validator. With such a validator
// on field 2 and another kind on field 3, only field 2 is touched. Null entries are skipped, and a
// field that fails does not stop the rest.
void ClearNumberingFields(RRecord* record, const std::vector<ValidatorDefinition*>& validators) {
  if (record == nullptr) return;
  for (const ValidatorDefinition* v : validators) {
    if (v == nullptr || v->kind() != kValidateAutoNumber) continue;
    AttributedText* emptied = nullptr;
    (void)record->newFieldValue(&emptied, v->field());
  }
}

}  // namespace norvane::windows
