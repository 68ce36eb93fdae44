/*
 * Rewrites an open database under a new cipher, or under none, while it stays in use. The start
 * checks the client's rights, claims the database with kFileReencrypting and, when it is
 * enciphered, demands proof of the present key before anything is copied. Each step then copies
 * for one time slice into a sibling file, while the mirror fields of the DataFile carry changes to
 * the part already copied into that sibling. When all is copied, the cipher header is rewritten,
 * the copy takes the database's place and the old contents are wiped. Success, failure and
 * destruction all go through discardCopy and setDataFile(nullptr), which undo the mirror and the
 * claim.
 */
#include "Engine/service/proxy/ProxyEncryption.h"

#include <openssl/crypto.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/SearchProgressMessage.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyProfile.h"
#include "Engine/service/shared/EncryptionMessages.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/PasswordExchange.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/CipherKey.h"
#include "Engine/storage/shared/DatabaseFileNames.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/FileOpening.h"
#include "Engine/storage/shared/OsError.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/PathRoutines.h"

namespace norvane::engine {
namespace {

constexpr uint32_t kCopyBytes = 65536;
constexpr uint32_t kSector = 256;
constexpr uint32_t kProgressDone = 0xFFFFFFFF;
// Any fixed pair makes a challenge; the client only echoes it.
constexpr uint32_t kChallengeMultiplier = 2654435761u;
constexpr uint32_t kChallengeMask = 0x5A17C3E9u;

// Reads the last system error, so it must be called straight after the write that failed.
Status WriteStatus() {
  return OsLastError() == kOsErrorDiskFull ? kStatusDiskFull : kStatusWriteFailure;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(SkipUtf8Mark(path.c_str()), &st) == 0;
}

std::string SiblingName(const std::string& path, const char* extension) {
  std::string name = GetActualFileName(path);
  SetExtension(name, extension, false);
  return name;
}

}  // namespace

ProxyENCRYPTION::ProxyENCRYPTION(Client* client, uint32_t number)
    : ConvObject(kConvTypeEncryption, client, number) {}

ProxyENCRYPTION::~ProxyENCRYPTION() {
  // The copy goes first: discardCopy unhooks it from database_, which the next line clears.
  discardCopy();
  setDataFile(nullptr);
  WipeKeyBytes(expectedAnswer_, sizeof expectedAnswer_);
}

// Claims a database for this run, or with null gives the claim up. False means another run has it;
// the claim held before is then untouched, because the test comes before the release.
bool ProxyENCRYPTION::setDataFile(DataFile* file) {
  if (file == database_) return true;
  if (file != nullptr && (file->fileFlags_ & kFileReencrypting) != 0) return false;
  if (database_ != nullptr) {
    // The mirror fields are reset before the release, after which the file may no longer be
    // touched through this pointer.
    if (copy_ != nullptr && database_->mirrorFile_ == copy_) database_->mirrorFile_ = nullptr;
    database_->mirrorCipher_ = nullptr;
    database_->mirrorLimit_ = 0;
    database_->fileFlags_ &= ~kFileReencrypting;
    DataFile::release(database_);
    database_ = nullptr;
  }
  if (file != nullptr) {
    file->fileFlags_ |= kFileReencrypting;
    // A use of its own keeps the file open even if the client's data-file conversation ends during
    // the run.
    file->addRef();
    database_ = file;
  }
  return true;
}

bool ProxyENCRYPTION::start(CommandEntry& entry) {
  const std::optional<uint32_t> dataNumber = wire::ParseStartEncryptionCommand(entry.message());
  ProxyLFCB* lfcb = dataNumber ? FindDataFileConversation(client(), *dataNumber) : nullptr;
  DataFile* file = lfcb != nullptr ? lfcb->dataFile_ : nullptr;
  Status status = kStatusOk;
  // The first test that applies gives the status. setDataFile comes last because it changes the
  // file: a client without rights never marks it as being re-encrypted.
  if (file == nullptr) {
    status = kStatusObjectMissing;
  } else if ((file->fileFlags_ & kFileReencrypting) != 0) {
    status = kStatusInUse;
  } else if ((file->fileFlags_ & kFileRebuilding) != 0) {
    status = kStatusRebuildRunning;
  } else if (lfcb->formatFile_ == nullptr || !IsAdministrator(lfcb->formatFile_->profile_.get())) {
    // Without a linked format file no profile vouches for the client.
    status = kStatusRefusedByRights;
  } else if (!setDataFile(file)) {
    status = kStatusInUse;
  }
  progress_.reset(new (std::nothrow) SearchProgressMessage(client(), number()));
  // A failure from here on leaves the claim in place; the destructor gives it back.
  if (status == kStatusOk && progress_ == nullptr) status = kStatusOutOfMemory;
  if (status == kStatusOk) {
    // A database without a cipher has no key to prove, so the client may go on at once.
    if (file->currentCipher_ == nullptr) {
      answerProven_ = true;
      sendStart();
    } else if (!sendChallenge()) {
      status = kStatusOutOfMemory;
    }
  }
  if (status != kStatusOk) {
    SendFail(client(), number(), status);
    return false;
  }
  return true;
}

// Computes the expected answer from the key check block in the file and the challenge, and keeps
// it in expectedAnswer_ for checkResponse. The key itself is not needed here.
bool ProxyENCRYPTION::sendChallenge() {
  int mode = 0;
  uint8_t keyCheck[kKeyCheckBlockBytes];
  if (ReadCipherHeader(*database_, &mode, keyCheck) != kStatusOk) return false;
  const uint32_t challenge =
      static_cast<uint32_t>(std::time(nullptr)) * kChallengeMultiplier ^ kChallengeMask;
  wire::PwdChallengeReply reply;
  reply.conversation = number();
  reply.keyState = static_cast<uint16_t>(mode);
  reply.challenge.resize(4);
  putLe32(reply.challenge.data(), challenge);
  const Status proof = KeyProofAnswer(expectedAnswer_, keyCheck, reply.challenge.data());
  WipeKeyBytes(keyCheck, sizeof keyCheck);
  const std::optional<std::vector<uint8_t>> bytes = wire::BuildPwdChallengeReply(reply);
  return proof == kStatusOk && bytes && SendCopy(client(), bytes->data(), bytes->size());
}

void ProxyENCRYPTION::sendStart() {
  uint8_t flags = 0;
  if (database_->currentCipher_ != nullptr) flags |= wire::kEncryptionNowEnciphered;
  // The same condition as in setUpCopy, which refuses the AES kind for layout 0.
  if (database_->header_.layout != 0) flags |= wire::kEncryptionAesPossible;
  std::vector<uint8_t> reply = wire::BuildStartEncryptionReply(number(), flags);
  if (!SendBuilt(client(), std::move(reply))) endWith(kStatusOutOfMemory);
}

void ProxyENCRYPTION::checkResponse(CommandEntry& entry) {
  // An answer counts once: after a right one the run is proven, after a wrong one it has ended,
  // and later answers are ignored in both cases.
  if (ended_ || answerProven_) return;
  const std::optional<wire::PwdResponseCommand> answer =
      wire::ParsePwdResponseCommand(entry.message());
  static_assert(sizeof answer->proof == sizeof expectedAnswer_);
  // CRYPTO_memcmp takes the same time wherever the bytes differ, so the timing does not tell how
  // much of an answer was right.
  if (answer && CRYPTO_memcmp(answer->proof.data(), expectedAnswer_, sizeof expectedAnswer_) == 0) {
    answerProven_ = true;
    sendStart();
    return;
  }
  endWith(kStatusKeyNeeded);
}

// False means that the time slice ran out and the step must run again; position_ keeps the place.
// True means that the run is over, by success or by failure.
bool ProxyENCRYPTION::reencryptStep(CommandEntry& entry) {
  if (ended_) return true;
  if (!answerProven_) {
    endWith(kStatusKeyNeeded);
    return true;
  }
  const Status status = copySlice(entry.message());
  if (status == kStatusSliceUsedUp) return false;
  if (status != kStatusOk) endWith(status);
  return true;
}

Status ProxyENCRYPTION::copySlice(const std::vector<uint8_t>& message) {
  DataFile* f = database_;
  if (f->readOnly()) return kStatusReadOnly;
  // Everything the file holds in memory goes to disk first (information
  // item, baseset, header, map depth, cached sectors), so that the copy,
  // read from disk, misses nothing; what lands below the copied part is
  // mirrored, what lands above is copied later.
  Status status = DataFile::flush(f);
  if (status != kStatusOk) return status;
  // A change that could not be mirrored is missing from the copy, so the run cannot go on.
  if (f->mirrorStatus_ != kStatusOk) return f->mirrorStatus_;
  // Read anew in each slice, because the database can grow between slices.
  uint64_t length = 0;
  if (FileLength(*f, &length) != kStatusOk) return kStatusReadFailure;
  progress_->setTotal(static_cast<uint32_t>(length / 1024));
  if (!started_) {
    status = setUpCopy(message, length);
    if (status != kStatusOk) return status;
  }
  // A copy with enough physical room only gets its logical length set; otherwise it is grown, and
  // a failure to grow is reported as a full disk.
  if (length <= copy_->physicalLength_) {
    copy_->logicalLength_ = length;
  } else if (GrowFile(copy_, length) != 0) {
    return kStatusDiskFull;
  }
  while (position_ < length) {
    if (TimeSliceExpired(client())) {
      // Tells the file how many sectors are copied before control goes back. At position 131072
      // the limit is 512 sectors and the progress shows 128 of the 1024-byte units.
      f->mirrorLimit_ = static_cast<uint32_t>(position_ / kSector);
      progress_->report(static_cast<uint32_t>(position_ / 1024));
      return kStatusSliceUsedUp;
    }
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kCopyBytes, length - position_));
    // Rounds up to whole sectors. With a length of 70000 the second block starts at 65536, n is
    // 4464 and 18 sectors (4608 bytes) are read, so up to 144 bytes may lie beyond the end.
    const uint32_t sectors = (n + kSector - 1) / kSector;
    uint32_t beyond = 0;
    status = ReadSectors(*f, static_cast<uint32_t>(position_ / kSector), buffer_.data(), sectors,
                         &beyond);
    // Only a file whose length is no whole number of sectors ends inside
    // the last one read.
    if (status == kStatusReadBeyondEnd && beyond <= sectors * kSector - n) status = kStatusOk;
    if (status != kStatusOk) return status;
    // Enciphers in place and only the n bytes that belong to the file. Without a new cipher the
    // buffer is written as it was read.
    if (newCipher_ != nullptr) {
      status = EncryptFileRange(*newCipher_, buffer_.data(), n, static_cast<int64_t>(position_));
      if (status != kStatusOk) return status;
    }
    copy_->position_ = position_;
    if (FileWriteAt(copy_, buffer_.data(), n) != n) return WriteStatus();
    position_ += n;
  }
  // Reached in the same step as the last block, with no return to the client's other work in
  // between, so no change can slip in after the copy.
  return swapIn(message);
}

Status ProxyENCRYPTION::setUpCopy(const std::vector<uint8_t>& message, uint64_t /*length*/) {
  DataFile* f = database_;
  progress_->report(0);
  try {
    copyName_ = SiblingName(f->path_, "tmp");
    buffer_.resize(kCopyBytes);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  // A message too short to hold the kind gives 0xFFFF, which becomes -1 as a signed number.
  const int16_t kind = static_cast<int16_t>(
      wire::MessageReader(message).u16(wire::kEncryptionKeyKindOffset).value_or(0xFFFF));
  // Any other kind leaves newCipher_ null, and the copy is then written without a cipher.
  if (kind == kCipherKindOld || kind == kCipherKindAes) {
    if (kind == kCipherKindAes && f->header_.layout == 0) return kStatusBadHeader;
    // Both ciphers are members, so newCipher_ stays valid across the slices that follow.
    DatabaseCipher& cipher =
        kind == kCipherKindOld ? static_cast<DatabaseCipher&>(oldCipher_) : aesCipher_;
    std::optional<std::vector<uint8_t>> key =
        wire::ParseEncryptionKey(message, KeyLengthOfKind(kind));
    if (!key) return kStatusKeyNeeded;
    const Status keyed = cipher.setKey(key->data(), key->size());
    WipeKeyBytes(key->data(), static_cast<int64_t>(key->size()));
    if (keyed != kStatusOk) return keyed;
    newCipher_ = &cipher;
  }
  // Opened only after the key was accepted, and started_ is set only after that. A run that fails
  // earlier therefore makes discardCopy leave a file of that name alone.
  copy_ = OpenOsFileReadWrite(copyName_.c_str(), false);
  if (copy_ == nullptr) return kStatusCopyNotOpened;
  started_ = true;
  f->mirrorFile_ = copy_;
  f->mirrorCipher_ = newCipher_;
  // Nothing is copied yet, so no sector is below the limit.
  f->mirrorLimit_ = 0;
  f->mirrorStatus_ = kStatusOk;
  return kStatusOk;
}

Status ProxyENCRYPTION::swapIn(const std::vector<uint8_t>& /*message*/) {
  DataFile* f = database_;
  // The mirror is unhooked before the exchange, and its status is tested once more, since a change
  // lost up to now would be missing from the new database.
  f->mirrorFile_ = nullptr;
  f->mirrorCipher_ = nullptr;
  f->mirrorLimit_ = 0;
  if (f->mirrorStatus_ != kStatusOk) return f->mirrorStatus_;
  const int kind = newCipher_ != nullptr ? newCipher_->kind() : kCipherModeNone;
  // Stays all zero when the database is left without a cipher.
  uint8_t check[kKeyCheckBlockBytes] = {};
  if (newCipher_ != nullptr) {
    const Status status = KeyCheckForKind(check, kind, newCipher_->key(), newCipher_->keyLength());
    if (status != kStatusOk) return status;
  }
  uint8_t header[kSector];
  // The cipher fields lie in the second sector, bytes 256 to 511. It is read back from the copy so
  // that its other fields are kept.
  copy_->position_ = kSector;
  if (FileReadAt(copy_, header, kSector) != kSector) return kStatusReadBeyondEnd;
  if (!SetCipherHeaderFields(header, kind, check)) return kStatusBadHeader;
  copy_->position_ = kSector;
  if (FileWriteAt(copy_, header, kSector) != kSector) return WriteStatus();
  CBDiscardFile(f);
  // Gets the address of copy_ because it may change it. If it fails, copyName_ still names the
  // "tmp" file, which discardCopy then finds by that name.
  const Status status = DataFile::replaceByRebuilt(
      f, &copy_, kind, newCipher_ != nullptr ? newCipher_->key() : nullptr);
  if (status != kStatusOk) return status;
  SetCipherMode(*f, kind);
  f->header_.headerDirty = true;
  // From here discardCopy works on the "bak" name, so it wipes the old contents and not the
  // database now in use.
  copyName_ = SiblingName(f->path_, "bak");
  progress_->report(kProgressDone);
  // The old contents never outlive the exchange.
  discardCopy();
  ended_ = true;
  // Gives up this run's use, so f must not be used after this line.
  setDataFile(nullptr);
  SendEnd(client(), number());
  return kStatusOk;
}

// Ends a run that failed; the later steps and answers then return at once because ended_ is set.
// The mirror is unhooked before the copy is wiped, so that no change is written to a file being
// removed.
void ProxyENCRYPTION::endWith(Status status) {
  ended_ = true;
  if (database_ != nullptr && database_->mirrorFile_ == copy_) {
    database_->mirrorFile_ = nullptr;
    database_->mirrorCipher_ = nullptr;
  }
  discardCopy();
  // The database is free for the next encryption at once, not only when
  // the queue deletes this conversation.
  setDataFile(nullptr);
  SendFail(client(), number(), status);
}

void ProxyENCRYPTION::discardCopy() {
  if (database_ != nullptr && copy_ != nullptr && database_->mirrorFile_ == copy_)
    database_->mirrorFile_ = nullptr;
  // A swap that failed closed the copy but left it under its name.
  if (copy_ == nullptr && started_ && !copyName_.empty() && FileExists(copyName_)) {
    copy_ = OpenOsFileExisting(copyName_.c_str());
  }
  // The contents are overwritten before the name is removed, since removal alone would leave them
  // on the disk.
  if (copy_ != nullptr) {
    if (buffer_.size() < kCopyBytes) buffer_.resize(kCopyBytes);
    (void)OsFile::wipe(copy_, buffer_.data(), kCopyBytes);
    copy_ = nullptr;
    (void)OsRemoveFile(copyName_.c_str());
  }
  // With the name empty and copy_ null a second call does nothing, as when the destructor runs
  // after endWith.
  copyName_.clear();
}

ProxyENCRYPTION* FindEncryptionConversation(const Client* client, uint32_t number) {
  ConvObject* o = FindConversationObject(client, number);
  // The type test is what makes the cast below valid, since the number alone could belong to
  // another kind of conversation.
  if (o == nullptr || !o->isOpen() || o->type() != kConvTypeEncryption) return nullptr;
  return static_cast<ProxyENCRYPTION*>(o);
}

namespace {

ConvObject* CreateEncryption(Client& client, uint32_t number) {
  return new (std::nothrow) ProxyENCRYPTION(&client, number);
}
bool StartRun(ConvObject& c, CommandEntry& entry) {
  return static_cast<ProxyENCRYPTION&>(c).start(entry);
}
bool ResponseRun(ConvObject& c, CommandEntry& entry) {
  static_cast<ProxyENCRYPTION&>(c).checkResponse(entry);
  // True for a wrong answer too: checkResponse has then already sent S_FAIL through endWith.
  return true;
}

}  // namespace

void RegisterEncryptionCommands() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // C_START_ENCRYPTION creates the conversation and runs start on it; C_PWD_RESPONSE goes to one
  // that exists. The lengths given are checked against the message by the command table, not by
  // the run functions.
  const CommandRow rows[] = {
      OpeningConversationRow(wire::C_START_ENCRYPTION, "C_START_ENCRYPTION", kConvTypeEncryption,
                             CreateEncryption, StartRun, wire::kStartEncryptionCommandLength),
      OnOwnConversationRow(wire::C_PWD_RESPONSE, "C_PWD_RESPONSE", kConvTypeEncryption, ResponseRun,
                           wire::kPwdResponseMinLength),
  };
  RegisterCommandRows(rows, std::size(rows));
}

}  // namespace norvane::engine
