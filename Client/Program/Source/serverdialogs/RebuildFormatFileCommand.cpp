/*
 * Asks for confirmation in a dialog and, on OK, hands back a command that rebuilds a format file
 * through an engine request. start() opens the request and hooks a callback, which stores a
 * failure, stores success, or flags a result message when the sink can interact. While that flag
 * is set status() does not report success; interact() shows the message and clears it. The request
 * is kept after it is done because interact() still asks it whether fields were guessed.
 */
#include "Client/Program/Source/serverdialogs/RebuildWizard.h"

#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/RebuildRequests.h"
#include "Client/Program/Source/services/commands/CommandOperation.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {
namespace {

constexpr std::uint32_t kDialogRebuildFormatFile = 28868;
constexpr std::uint32_t kHelpRebuildFormatFile = 27280;
constexpr std::uint32_t kCaptionRebuildFormatFile = IDS_REBUILD_FORMAT_FILE;
constexpr std::uint32_t kTextFormatFileRebuilt = IDS_FORMAT_FILE_REBUILT;
constexpr std::uint32_t kTextRebuildingFormatFile = IDS_REBUILDING_FORMAT_FILE;
constexpr std::uint32_t kTextFieldsGuessed = IDS_FORMAT_FILE_FIELDS_GUESSED;

// Dialog 28868: OK ends it with 1, Cancel with 0.
intptr_t ConfirmProc(WindowHandle dialog, std::uint32_t message, WParam wParam, LParam) {
  if (message == kMsgInitDialog) return 1;
  if (message == kMsgCommand && (LowWord(wParam) == kIdOk || LowWord(wParam) == kIdCancel)) {
    EndDialog(dialog, LowWord(wParam) == kIdOk ? 1 : 0);
    return 1;
  }
  return 0;
}

}  // namespace

RebuildFormatFileCommand::RebuildFormatFileCommand(RFORMATFILE* formatFile, ROpenDataFile* database)
    : formatFile_(formatFile), database_(database) {
  if (formatFile_ != nullptr) formatFile_->addRef();
  if (database_ != nullptr) database_->addRef();
}

RebuildFormatFileCommand::~RebuildFormatFileCommand() {
  // The callback holds a bare pointer to this object, so the request and its callback node are
  // given up before the rest goes.
  releaseRequest();
  if (formatFile_ != nullptr) formatFile_->Release();
  if (database_ != nullptr) database_->Release();
}

void RebuildFormatFileCommand::releaseRequest() {
  IRConv::releaseWithCallback(request_, requestNode_);
  request_ = nullptr;
  requestNode_ = nullptr;
}

HRESULT RebuildFormatFileCommand::start() {
  // The constructor and the dialog both accept a null format file, so this is the first place that
  // refuses it.
  if (formatFile_ == nullptr) {
    setStatus(E_POINTER);
    return E_POINTER;
  }
  const HRESULT started = RRebuildFormatFile::start(formatFile_, &request_, database_, &status_);
  setStatus(started);
  // Only a pending start has an outcome still to listen for; any other result is already the
  // stored status.
  if (started == COMMAND_PENDING) {
    IRConv::addCallback(request_, &requestNode_, &onRequestStatus, this);
  }
  return status();
}

void RebuildFormatFileCommand::onRequestStatus(void* user, std::uint32_t status) {
  auto* command = static_cast<RebuildFormatFileCommand*>(user);
  if (StatusState(status) == kStateDone) {
    if (command->sinkCanInteract()) {
      // The stored status stays COMMAND_PENDING until interact() sets it to 0. The flag must be
      // set before complete(), so that a sink asking at once sees the message is still owed.
      command->resultMessageNeeded_ = true;
    } else {
      command->setStatus(0);
    }
    command->complete();
  } else if (StatusState(status) == kStateFailed) {
    command->setStatus(ConvStatusToHResult(status));
    command->complete();
  }
}

void RebuildFormatFileCommand::interact(WindowHandle owner) {
  const bool guessed = request_ != nullptr && request_->guessedObjectFields();
  MessageBoxRes(owner, guessed ? kTextFieldsGuessed : kTextFormatFileRebuilt,
                kCaptionRebuildFormatFile, kMbOk | kMbIconAsterisk);
  resultMessageNeeded_ = false;
  setStatus(0);
}

HRESULT RebuildFormatFileCommand::status() {
  const HRESULT stored = storedStatus();
  // A stored failure wins over an owed message, so a cancel that comes after the engine has
  // finished still reads as cancelled.
  if (stored < 0) return stored;
  if (interactionDepth() > 0 || resultMessageNeeded_) {
    return sinkCanInteract() ? COMMAND_PENDING : kHresultNeedsUserInput;
  }
  return stored;
}

void RebuildFormatFileCommand::cancel() {
  // Only a request still at work is given up here; a finished one stays until the destructor.
  if (request_ != nullptr && StatusState(request_->status()) == kStatePending) releaseRequest();
  setStatus(kHresultCancelled);
  complete();
}

void RebuildFormatFileCommand::statusText(BSTR* out) {
  statusTextFromString(kTextRebuildingFormatFile, out);
}

void RebuildFormatFileCommand::progress(std::int32_t* done, std::int32_t* total) {
  status_.get(done, total);
}

HRESULT StartFormatFileRebuild(WindowHandle parent, RFORMATFILE* formatFile,
                               ROpenDataFile* database, Command** out) {
  *out = nullptr;
  auto* command = new RebuildFormatFileCommand(formatFile, database);
  if (command == nullptr) return E_OUTOFMEMORY;
  auto* operation = new CommandOperation(command);
  // Drops the creation reference. From here the command lives through the operation, so releasing
  // the operation after Cancel lets go of both.
  command->Release();
  if (operation == nullptr) return E_OUTOFMEMORY;
  PushHelpContext(kHelpRebuildFormatFile);
  const intptr_t answer = UiDialogBox(kDialogRebuildFormatFile, parent, &ConfirmProc, 0);
  PopHelpContext();
  if (answer != 1) {
    operation->Release();
    return 1;
  }
  *out = operation;
  return 0;
}

}  // namespace norvane
