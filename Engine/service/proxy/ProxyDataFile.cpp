/*
 * Opens a database file for one client conversation and answers the requests about it that need
 * the open file. The open may take two steps: when the file needs a key, the conversation keeps
 * its request and waits, and reopenWithKey tries again with the same path and mode. Both ways end
 * in finishOpen, which prepares a database just created or demands the password of an existing
 * one. Then attach takes over the open's use of the file, and the notices go out before the reply.
 * ProxyDATABASE uses the preparation, the password check, attach, the notices and the flags for
 * its own database half.
 */
#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/proxy/ImageUpgrade.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyRecordHeader.h"
#include "Engine/service/proxy/RecordRights.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/PasswordTable.h"
#include "Engine/storage/PendingIndexChanges.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Engine/storage/shared/DatabaseFileNames.h"
#include "Engine/storage/shared/FileOpening.h"
#include "Engine/storage/shared/PlatformQueries.h"
#include "Engine/storage/shared/RecordSlots.h"

namespace norvane::engine {
namespace {

constexpr int kKindDatabase = 0;
constexpr uint8_t kHeaderFlagUpgraded = 128;
constexpr uint8_t kNewDatabaseVersion = 7;
constexpr uint32_t kCreateLayout4Exclusive = (4u << kOpenLayoutShift) | kOpenExclusive;

}  // namespace

ProxyLFCB::ProxyLFCB(Client* client, uint32_t number, bool unlisted)
    : ConvObject(kConvTypeDataFile, client, number, unlisted) {}

ProxyLFCB::~ProxyLFCB() {
  // The edits are stopped while the file is still held; its use is given back only further down.
  StopRecordEditsThrough(*this);
  ForgetDataFileConversation(this);
  // The linked format conversation holds a plain pointer to this one, which would dangle if it
  // stayed set.
  if (formatFile_ != nullptr) formatFile_->database_ = nullptr;
  // The edits and the reservation this conversation held end with it.
  for (uint32_t i = edits_.heldCount(); i > 0; --i) client()->idle();
  DataFile::release(dataFile_);
  WipeKeyBytes(keyCheck_, sizeof keyCheck_);
}

bool ProxyLFCB::open(CommandEntry& entry) {
  // Kept as a member because finishOpen parses it again, which may be only after the key has
  // arrived in a later message.
  request_ = entry.message();
  const std::optional<wire::DataFileOpenCommand> request = wire::ParseDataFileOpenCommand(request_);
  if (!request ||
      MakeFileName(request->name.data(), request->name.size(), kKindDatabase, path_) != kStatusOk ||
      path_.empty()) {
    SendFail(client(), number(), kStatusFileNotFound);
    return false;
  }
  // Only these two bits are taken from the client. Layout and exclusive use are added below, so a
  // client cannot set them through its mode.
  openMode_ = request->mode & (wire::kOpenReadOnly | wire::kOpenCreate);
  // Runs before the create check, so a request to create a file in the samples folder fails with
  // kStatusCannotCreate.
  if (IsInSamplesFolder(path_.c_str())) openMode_ |= wire::kOpenReadOnly;
  if ((openMode_ & wire::kOpenCreate) != 0) {
    if ((openMode_ & wire::kOpenReadOnly) != 0) {
      SendFail(client(), number(), kStatusCannotCreate);
      return false;
    }
    openMode_ |= kCreateLayout4Exclusive;
  }
  DataFile* opened = nullptr;
  const Status status = OpenDataFileByName(&opened, path_.c_str(), kRoleDatabase, openMode_,
                                           nullptr, 0, &keyState_, keyCheck_, kStatusOk);
  // Not a failure: the result is true although the conversation is not marked open yet. path_,
  // openMode_ and keyState_ stay in place for reopenWithKey, which derives the expected key length
  // from keyState_.
  if (status == kStatusKeyNeeded) {
    wire::PwdChallengeReply challenge;
    challenge.conversation = number();
    challenge.keyState = static_cast<uint16_t>(keyState_);
    const std::optional<std::vector<uint8_t>> reply = wire::BuildPwdChallengeReply(challenge);
    waitingForKey_ = true;
    if (reply) SendCopy(client(), reply->data(), reply->size());
    return true;
  }
  if (status != kStatusOk) {
    SendFail(client(), number(), status);
    return false;
  }
  const Status finished = finishOpen(opened);
  if (finished != kStatusOk) {
    SendFail(client(), number(), finished);
    return false;
  }
  return true;
}

// Does nothing unless open left the conversation waiting. A missing, empty or refused key is
// answered with S_FAIL but leaves waitingForKey_ set, so the client can send another one.
void ProxyLFCB::reopenWithKey(CommandEntry& entry) {
  if (!waitingForKey_) return;
  std::optional<std::vector<uint8_t>> key =
      wire::ParseEncryptionKey(entry.message(), wire::EncryptionKeyLength(keyState_));
  Status status = kStatusKeyNeeded;
  DataFile* opened = nullptr;
  if (key && !key->empty()) {
    status = OpenDataFileByName(&opened, path_.c_str(), kRoleDatabase, openMode_, key->data(),
                                key->size(), &keyState_, keyCheck_, kStatusOk);
    // The key is wiped whether or not the file opened with it.
    WipeKeyBytes(key->data(), static_cast<int64_t>(key->size()));
  }
  if (status == kStatusOk) {
    // The wait ends as soon as the key has opened the file. If finishOpen then fails, a further
    // key message is ignored.
    waitingForKey_ = false;
    status = finishOpen(opened);
  }
  if (status != kStatusOk) SendFail(client(), number(), status);
}

Status PrepareNewDatabase(DataFile* file, uint8_t version, bool headerFlag128, DataFile* formatData,
                          bool* digestCopied) {
  // From here on the file no longer counts as just created, so a caller must test this flag before
  // the call.
  file->fileFlags_ &= ~kFileCreatedByOpening;
  file->header_.version = version;
  if (headerFlag128) file->header_.flags |= kHeaderFlagUpgraded;
  file->header_.headerDirty = true;
  // User records start after the reserved slots of the new version: the
  // creation made those of the first version's already, so counting on
  // from there would put the first record past slot 10.
  const Status status = EnsureSlotEntries(*file, FirstRecordSlot(version) - 1);
  if (status != kStatusOk) return status;
  uint8_t digest[kPasswordDigestBytes];
  *digestCopied = formatData != nullptr && ReadPasswordDigest(formatData, digest) == kStatusOk &&
                  WritePasswordDigest(file, digest) == kStatusOk;
  // Wiped on both outcomes, since the digest may have been read even when writing it failed.
  WipeKeyBytes(digest, sizeof digest);
  // A digest that could not be copied is not an error in itself. Only failing to write the
  // no-password digest as well stops the preparation.
  if (!*digestCopied) {
    const Status cleared = WritePasswordDigest(file, nullptr);
    if (cleared != kStatusOk) return cleared;
  }
  // Every new database is a copy of its own, whoever gave it its password:
  // a database made again at the same path must not pass for the old one.
  return DataFile::newGeneration(file) ? kStatusOk : kStatusWriteFailure;
}

bool AdmitExistingDatabase(DataFile* file, DataFile* formatData, uint32_t challenge,
                           const uint8_t* answer) {
  // The tests run in this order and the first success admits. A challenge of 0 skips the last one,
  // so answer may be null then, as finishOpen passes it when the request does not parse.
  return (formatData != nullptr && SamePassword(file, formatData)) ||
         CheckDatabasePassword(file, nullptr, 0) ||
         (challenge != 0 && CheckDatabasePassword(file, answer, challenge));
}

// Owns the use in opened until attach takes it: each failure return before that releases it, and
// nothing after may.
Status ProxyLFCB::finishOpen(DataFile* opened) {
  const std::optional<wire::DataFileOpenCommand> request = wire::ParseDataFileOpenCommand(request_);
  // Without a format-file conversation formatData stays null. A new database then gets the
  // no-password digest, and an existing one must be admitted by one of the other two tests.
  ProxyFMTFILE* formatConversation =
      request ? FindFormatFileConversation(client(), request->formatFileConversation) : nullptr;
  DataFile* formatData = formatConversation != nullptr ? formatConversation->dataFile() : nullptr;
  if ((opened->fileFlags_ & kFileCreatedByOpening) != 0) {
    bool digestCopied = false;
    Status status =
        PrepareNewDatabase(opened, kNewDatabaseVersion, true, formatData, &digestCopied);
    // On disk before the creation is acknowledged.
    if (status == kStatusOk) status = DataFile::writeThrough(opened);
    if (status != kStatusOk) {
      DataFile::release(opened);
      return status;
    }
  } else if (!AdmitExistingDatabase(opened, formatData, request ? request->challenge : 0,
                                    request ? request->answer.data() : nullptr)) {
    DataFile::release(opened);
    return kStatusRefusedByRights;
  }
  attach(opened);
  const uint32_t flags = openReplyFlags();
  ClientLog(
      client()->logTag(), 1, 0, "S_DATAFILE_OPEN(%s): bReadOnly=0x%X, ActualRO=%d, ReqMode=0x%X",
      request ? request->name.c_str() : "", flags, opened->actuallyReadOnly_ ? 1 : 0, openMode_);
  // The result is still OK here, because the use already belongs to the conversation and its
  // destructor gives it back.
  if (isFinishedAtAll()) return kStatusOk;
  sendOpenNotices();
  std::vector<uint8_t> reply = wire::BuildDataFileOpenReply(number(), flags);
  SendBuilt(client(), std::move(reply));
  return kStatusOk;
}

// Whoever calls this gives up the use in opened. A file held before is released first, so the
// conversation holds one use at a time.
void ProxyLFCB::attach(DataFile* opened) {
  DataFile::release(dataFile_);
  dataFile_ = opened;
  setFlags(kConvOpen);
  if ((opened->header_.flags & kHeaderFlagUpgraded) != 0) pending_[0] |= kPendingOpenedInNewForm;
  // Saved index changes are loaded only for a file that can be written. A failed load is logged
  // and does not undo the open.
  if (!opened->readOnly()) {
    PendingIndexChanges* changes = PendingIndexChanges::of(opened);
    const Status loaded = changes != nullptr ? LoadSavedChanges(changes) : kStatusNothingToDo;
    // The database opens without them: the saved changes stay in slot 8
    // for the next open, unless the failing step had emptied it.
    if (!succeeded(loaded)) {
      ClientLog(client()->logTag(), 1, 0, "LoadSavedChanges(%s)=%d", opened->path_.c_str(),
                StatusCode(loaded));
    }
  }
}

void ProxyLFCB::sendOpenNotices() {
  // The value sent is remembered in customFreshSent_: 1 when slot zero is unmarked, otherwise 0.
  customFreshSent_ = DataFile::slotZeroUnmarked(dataFile_) ? 1 : 0;
  std::vector<uint8_t> fresh = wire::BuildSequenceCustomFreshReply(number(), customFreshSent_);
  SendBuilt(client(), std::move(fresh));
  wire::Digest20 generation{};
  if (DataFile::readGeneration(dataFile_, generation.data())) {
    std::vector<uint8_t> reply = wire::BuildGenerationReply(number(), generation);
    SendBuilt(client(), std::move(reply));
  }
}

void ProxyLFCB::getFileSize(CommandEntry& /*entry*/) {
  uint64_t size = 0;
  if (dataFile_ == nullptr || FileLength(*dataFile_, &size) != kStatusOk) return;
  std::vector<uint8_t> reply = wire::BuildFileSizeReply(number(), size);
  // The watch starts only when the reply was sent. The bit in pending_ belongs to this
  // conversation and sizeWatched_ to the file, so several conversations can wait on one file; both
  // must be set for NotifyFileSizeChanged.
  if (!SendBuilt(client(), std::move(reply))) return;
  pending_[0] |= kPendingFileSizeAsked;
  dataFile_->sizeWatched_ = true;
}

uint32_t ProxyLFCB::openReplyFlags() const {
  const FileHeaderCopy& header = dataFile_->header_;
  uint32_t flags = 0;
  // A writable file is still reported as read-only when the request or the samples folder made the
  // mode read-only.
  if (dataFile_->readOnly() || (openMode_ & wire::kOpenReadOnly) != 0)
    flags |= wire::kDataFileOpenReadOnly;
  if ((header.flags & kHeaderFlagUpgraded) != 0) flags |= wire::kDataFileOpenHeaderFlag128;
  if (header.utf8Mark) flags |= wire::kDataFileOpenUtf8;
  // Shifts the stored charset by one, wrapping at four: 0 is sent as 1, 2 as 3, and 3 as 0.
  flags |= ((header.charset + 1u) % 4u) << wire::kDataFileOpenCharacterSetShift;
  flags |= DataFile::warningBits(dataFile_) << wire::kDataFileOpenWarningShift;
  // Databases created here get version 7 and those created by ProxyDATABASE version 4, so neither
  // kind is reported as old.
  if (header.version < 4) flags |= wire::kDataFileOpenOldVersion;
  return flags;
}

}  // namespace norvane::engine
