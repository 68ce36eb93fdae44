// A format file or layout that changed on its server is not changed in
// place (holders read it all the time): it is opened or loaded anew into a
// new object, which its holders take in place of the old one.

#include <cstdint>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatCommands.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Engine/storage/shared/ByteBuffer.h"

namespace norvane::formats {

namespace {

// The open option that creates the file: a reopen never creates one.
constexpr uint32_t kOpenCreates = 0x08;

// The new conversation takes the old one's profile (record and password
// key) and its state bit 0x10, as the server's side of C_SUPERSEDE takes
// the old holder's profile state.
bool takeOverConversationState(RFORMATFILE* old, RFORMATFILE* fresh) {
  if (!fresh->currentProfile().copyFrom(old->currentProfile())) return false;
  int16_t number = 0;
  uint8_t key[16];
  old->getProfileKey(&number, key);
  fresh->setProfileKey(key);
  WipeKeyBytes(key, sizeof key);
  if (old->stateFlags() & RFORMATFILE::kStateDeleteOnClose)
    fresh->setStateFlags(RFORMATFILE::kStateDeleteOnClose);
  return true;
}

}  // namespace

Status FormatFile::reopen(FormatFile** result) {
  *result = nullptr;
  RFORMATFILE* old = conversation_;
  if (!old || !(old->stateFlags() & RFORMATFILE::kStateChanged)) return kStatusNothingToDo;
  old->clearStateFlags(RFORMATFILE::kStateChanged);
  // Both are held through the wait: a window procedure run meanwhile may
  // let this file go.
  addRef();
  old->addRef();
  FormatFile* fresh = old->server() ? create() : nullptr;
  Status status = !old->server() ? kStatusNoServer : fresh ? kStatusOk : kStatusOutOfMemory;
  RFORMATFILE* conversation = nullptr;
  if (status == kStatusOk) {
    // On the same server under the path it knows: the display name names
    // exactly these.
    const int32_t started = fresh->openOnServer(
        old->server(), old->fileName(), nullptr, old->openArgument() & ~kOpenCreates,
        old->openModeFlag(), &old->openReplyCache(), &conversation);
    status = started == COMMAND_PENDING ? kStatusOk
             : started == E_OUTOFMEMORY ? kStatusOutOfMemory
                                        : kStatusFailed;
  }
  if (status == kStatusOk) status = WaitForConversation(conversation, nullptr);
  if (status == kStatusOk && !takeOverConversationState(old, conversation))
    status = kStatusOutOfMemory;
  if (status == kStatusOk) {
    fresh->setFilePath(path_);
    const ProfileRecord& profile = conversation->currentProfile();
    fresh->applyProfileRights(profile_, rights_, profile.fieldFlags, profile.fieldFlagCount);
    status = SendSupersede(conversation, old->convId());
  }
  IRConv::SafeRelease(conversation);  // the file holds its own reference
  if (status == kStatusOk) {
    *result = fresh;
  } else {
    release(fresh);
  }
  old->Release();
  release(this);
  return status;
}

Status Format::reload(Format** result) {
  *result = nullptr;
  if (!request_ || !request_->changed()) return kStatusNothingToDo;
  request_->clearChanged();
  addRef();
  setReloading(true);
  const Status status = LoadFormatOrTemplate(file_, Utf16ToAnsiText(name_).c_str(), result, false);
  setReloading(false);
  release(this);
  return status;
}

}  // namespace norvane::formats
