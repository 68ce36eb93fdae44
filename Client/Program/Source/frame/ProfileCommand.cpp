/*
 * Loads a profile through the format file's conversation and applies it once the answer is in. A
 * name or number, and optionally a key, must be set before start, which asks for the load and
 * hooks a callback on the conversation. The callback passes a final state to finish, which checks
 * the password, applies the profile and settles the status. That can happen inside start, where
 * run completes the command, or later, where finish does; cancel ends a load still pending.
 */
#include "Client/Program/Source/frame/ProfileCommand.h"

#include <cstring>
#include <string>

#include "Client/Program/Source/seams/ProfileChangeServices.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Components/qorv3msg/StringIds.h"
#include "Engine/storage/shared/ByteBuffer.h"

namespace norvane {

namespace {
constexpr std::uint32_t kLoadingProfileText = IDS_PRGS_LOADING_PROFILE;
// The engine's code for a profile it does not know.
constexpr HRESULT kHresultEngineNoSuchProfile = hresultFrom(0x80048011u);

}  // namespace

ProfileCommand::ProfileCommand(FormatFile* formatFile, LFCB* database)
    : formatFile_(formatFile), database_(database) {
  setStatus(S_OK);
  if (formatFile_ != nullptr) formatFile_->addRef();
  LFCB::safeAddRef(database_);
}

ProfileCommand::~ProfileCommand() {
  PrivateHeapFree(profileName_);
  WipeKeyBytes(key_, sizeof key_);
  if (conversation_ != nullptr) {
    // The callback holds a raw pointer to this command, so it is removed before the conversation
    // is released.
    if (callbackNode_ != nullptr) conversation_->removeCallback(callbackNode_);
    conversation_->Release();
  }
  if (formatFile_ != nullptr) formatFile_->release();
  LFCB::safeRelease(database_);
}

HRESULT ProfileCommand::setProfileName(const char* name) {
  if (name == nullptr) return E_POINTER;
  const std::size_t size = std::strlen(name) + 1;
  // The copy is made before the old name is freed, so a failed allocation keeps the old choice and
  // the current name may itself be passed in.
  auto* copy = static_cast<char*>(PrivateHeapAlloc(size));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, name, size);
  PrivateHeapFree(profileName_);
  profileName_ = copy;
  profileNumber_ = -1;
  return S_OK;
}

HRESULT ProfileCommand::setProfileNumber(std::int32_t number) {
  PrivateHeapFree(profileName_);
  profileName_ = nullptr;
  profileNumber_ = number;
  return S_OK;
}

HRESULT ProfileCommand::setPassword(const char* text) {
  PasswordKeyFromText(key_, text);
  keyGiven_ = true;
  return S_OK;
}

HRESULT ProfileCommand::setKey(const std::uint8_t key[16]) {
  std::memcpy(key_, key, sizeof key_);
  keyGiven_ = true;
  return S_OK;
}

HRESULT ProfileCommand::start() {
  // A number of -1 means no choice, so without a name there is nothing to load.
  if (profileName_ == nullptr && profileNumber_ == -1) return E_UNEXPECTED;
  RFORMATFILE* file = formatFile_ != nullptr ? formatFile_->conversation() : nullptr;
  if (file == nullptr) return E_POINTER;
  const Status asked = file->loadProfile(&conversation_, static_cast<std::int16_t>(profileNumber_),
                                         profileName_, keyGiven_ ? key_ : nullptr);
  if (asked != kStatusOk) {
    setStatus(ErrorToHResult(asked));
    return storedStatus();
  }
  // Success without a conversation leaves nothing to wait for: the command ends with S_OK, and
  // neither applyProfile nor the notification runs.
  if (conversation_ == nullptr) {
    setStatus(S_OK);
    return S_OK;
  }
  // Pending must be stored before the callback is added, because finish ignores a report that
  // arrives in any other status.
  setStatus(COMMAND_PENDING);
  // The callback hears the current status at once: a load answered from
  // the client settles the status here, and run completes the command.
  starting_ = true;
  IRConv::addCallback(conversation_, &callbackNode_, &ProfileCommand::onConversationStatus, this);
  starting_ = false;
  return storedStatus();
}

void ProfileCommand::onConversationStatus(void* user, std::uint32_t status) {
  const std::uint32_t state = StatusState(status);
  if (state == kStateDone || state == kStateFailed)
    static_cast<ProfileCommand*>(user)->finish(status);
}

void ProfileCommand::finish(std::uint32_t status) {
  // A repeated final report, or one after the status was settled, is dropped here, so the profile
  // is applied once at most.
  if (completed() || storedStatus() != COMMAND_PENDING) return;
  HRESULT result = ConvStatusToHResult(status);
  if (result == kHresultEngineNoSuchProfile) result = kHresultNoSuchProfile;
  if (result == S_OK) {
    // A load that succeeds can still carry a refused password; applyProfile is then skipped and
    // the command fails.
    if (conversation_->passwordAccepted()) {
      formatFile_->applyProfile(conversation_);
      if (database_ != nullptr) ProfileChanges().notify(database_);
    } else {
      result = kHresultProfileRefused;
    }
  }
  setStatus(result);
  if (!starting_) complete();
}

void ProfileCommand::cancel() {
  if (conversation_ == nullptr || StatusState(conversation_->status()) != kStatePending) return;
  // Releasing the pending conversation cancels it on the server.
  conversation_->removeCallback(callbackNode_);
  // Both fields are emptied before the release, so the destructor does not remove the callback or
  // release the conversation again.
  callbackNode_ = nullptr;
  ProfileConversation* conversation = conversation_;
  conversation_ = nullptr;
  conversation->Release();
  setStatus(kHresultCancelled);
  complete();
}

void ProfileCommand::statusText(BSTR* out) {
  if (out == nullptr) return;
  char16_t text[256];
  LoadInstalledUiStringW(kLoadingProfileText, text, 256);
  std::u16string line = text;
  line += u"...";
  *out = SysAllocStringLen(line.data(), static_cast<UINT>(line.size()));
}

ULONG ProfileCommand::AddRef() {
  const ULONG count = Command::AddRef();
  TraceLog(2, 0, "ProfileCommand::AddRef(%X)=%d", TraceAddress(this), static_cast<int>(count));
  return count;
}

ULONG ProfileCommand::Release() {
  // Read before the release, which may destroy the command.
  const unsigned address = TraceAddress(this);
  const ULONG count = Command::Release();
  TraceLog(2, 0, "ProfileCommand::Release(%X)=%d", address, static_cast<int>(count));
  return count;
}

HRESULT SetDatabaseProfile(FormatFile* formatFile, LFCB* database, const char16_t* name,
                           const char16_t* password, CommandSink* sink, ProfileCommand** out) {
  *out = nullptr;
  if (selection::RECHDR::anyBeingEdited(database)) return kHresultRecordEditedInDatabase;
  auto* command = new ProfileCommand(formatFile, database);
  if (command == nullptr) return E_OUTOFMEMORY;
  // A null name becomes an empty one, which still counts as a name for start, so the call does not
  // end there with E_UNEXPECTED.
  const std::string profile = Utf16ToAnsiText(name != nullptr ? name : u"");
  std::string text = Utf16ToAnsiText(password != nullptr ? password : u"");
  HRESULT result = command->setProfileName(profile.c_str());
  if (SUCCEEDED(result)) result = command->setPassword(text.c_str());
  // The plain-text copy is wiped as soon as it is no longer needed, whether or not the setters
  // succeeded.
  WipeKeyBytes(text.data(), static_cast<std::int64_t>(text.size()));
  command->setSink(sink);
  if (SUCCEEDED(result)) result = command->prerun();
  if (SUCCEEDED(result)) result = command->run();
  // This drops the only reference held here, and *out stays null.
  if (FAILED(result)) {
    command->Release();
    return result;
  }
  *out = command;
  return result;
}

}  // namespace norvane
