/*
 * Asks a record for its edit lock and turns the engine's later answer into a command result. start
 * begins the edit and registers onEditStatus on the request; finish maps the final status, and
 * cancel ends a wait early. A failure or a cancel drops the request and ends the record's edit,
 * while a grant leaves the edit with the record, even after the command is gone.
 */
#include "Client/Program/Source/frame/requests/EditPermissionCommand.h"

#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/RecordSave.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"

namespace norvane {
namespace {

// The engine's refusal of an edit lock that another client holds.
constexpr std::uint32_t kEngineRecordInUse = 54;

std::u16string LoadedText(std::uint32_t id) {
  char16_t text[512];
  const int length = LoadInstalledUiStringW(id, text, 512);
  return std::u16string(text, static_cast<std::size_t>(length > 0 ? length : 0));
}

}  // namespace

EditPermissionCommand::EditPermissionCommand(selection::RECHDR* record) : record_(record) {
  selection::RECHDR::addRef(record_);
}

EditPermissionCommand::~EditPermissionCommand() {
  // The callback carries this, so it has to be removed before the object goes. The record's edit
  // is not ended here.
  forgetRequest();
  selection::RECHDR::release(record_);
}

HRESULT EditPermissionCommand::start() {
  if (record_ == nullptr || record_->recordNumber == selection::RECHDR::kNullRecord) {
    return kHresultNoRecord;
  }
  RecordEditRequest* request = nullptr;
  const HRESULT asked = selection::RECHDR::beginEdit(record_, &request);
  // Any other answer is passed on as it is, with no request kept.
  if (asked != COMMAND_PENDING) return asked;
  request_ = request;
  request_->addRef();
  // Set before the callback is added, since finish ignores a status while the command is not
  // pending.
  setStatus(COMMAND_PENDING);
  // A request that has already ended is heard at once: run completes then.
  starting_ = true;
  IRConv::addCallback(request_, &node_, &EditPermissionCommand::onEditStatus, this);
  starting_ = false;
  // Still pending, or the result that finish stored during addCallback.
  return storedStatus();
}

void EditPermissionCommand::onEditStatus(void* user, std::uint32_t status) {
  // Statuses in between are ignored; only the two final states end the wait.
  const std::uint32_t state = StatusState(status);
  if (state == kStateDone || state == kStateFailed) {
    static_cast<EditPermissionCommand*>(user)->finish(status);
  }
}

void EditPermissionCommand::finish(std::uint32_t status) {
  if (completed() || storedStatus() != COMMAND_PENDING) return;
  HRESULT result = S_OK;
  if (StatusState(status) == kStateFailed) {
    if (StatusError(status) == kEngineRecordInUse) {
      BSTR text = nullptr;
      (void)selection::RECHDR::editMessage(record_, &text);
      holder_ = text != nullptr ? std::u16string(text, SysStringLen(text)) : std::u16string();
      SysFreeString(text);
      result = kHresultInUse;
    } else {
      result = ConvStatusToHResult(status);
    }
    forgetRequest();
    selection::RECHDR::endEdit(record_);
  }
  setStatus(result);
  // While start is still running, the result goes out through its return value instead.
  if (!starting_) complete();
}

void EditPermissionCommand::forgetRequest() {
  if (request_ == nullptr) return;
  request_->removeCallback(node_);
  node_ = nullptr;
  // request_ is cleared before the Release, so a call coming back in finds nothing left to forget.
  IRConv* request = request_;
  request_ = nullptr;
  request->Release();
}

void EditPermissionCommand::cancel() {
  if (request_ == nullptr || storedStatus() != COMMAND_PENDING) return;
  forgetRequest();
  selection::RECHDR::endEdit(record_);
  setStatus(kHresultCancelled);
  complete();
}

SharedText* EditPermissionCommand::description() {
  return descriptionFromString(kTextRequestingEditPermission);
}

std::uint32_t EditPermissionCommand::errorText(BSTR* out) {
  // Only the refusal by another client is worded here; other results get the base class's text.
  if (storedStatus() != kHresultInUse) return Command::errorText(out);
  if (out != nullptr) {
    const std::u16string text = EditRefusalText(holder_);
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  return 0;
}

std::u16string EditRefusalText(const std::u16string& holder) {
  if (holder.empty()) return LoadedText(kTextRecordEditedElsewhere);
  std::u16string text = LoadedText(kTextRecordEditedBy);
  const std::size_t at = text.find(u"%s");
  // Replaced as plain text, not used as a format, so a % in the holder's name does no harm. With
  // "Ann", by "%s" becomes by "Ann".
  if (at != std::u16string::npos) text.replace(at, 2, holder);
  return text;
}

}  // namespace norvane
