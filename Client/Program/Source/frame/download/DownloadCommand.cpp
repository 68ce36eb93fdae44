/*
 * Moves a database or format file between a local path and the server, sending only what differs.
 * start() opens the local files and a conversation; replies then enter through onDownloadReply and
 * drive two parallel streams, digest checks over the length both files share and the tail beyond
 * it. Once both streams run dry, a download renames its copy into place, while an upload sends an
 * end message and may have to answer password challenges. A second phase, posted to the frame
 * thread, writes the requested macros of a format file. The stored status gates every stage, so
 * the first failure ends the command.
 */
#include "Client/Program/Source/frame/download/DownloadCommand.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/download/DownloadMacros.h"
#include "Client/Program/Source/frame/download/DownloadPrompts.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/MacroListRequests.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Components/qorv3msg/StringIds.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/shared/FileShare.h"
#include "Engine/storage/shared/OsError.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

// Applies to each stream separately: runSmallStage and runTail keep their own counters, so up to
// two digest lists and two tail blocks can be unanswered at once.
constexpr std::uint32_t kMostInFlight = 2;
constexpr std::uint32_t kCopyChunk = 64u << 10;
// The challenge values fall into two pairs. 0 and 1 ask for one half of the master password key, 2
// and 3 for the encryption key; onChallenge refuses anything higher.
constexpr std::uint16_t kChallengeMasterFirstHalf = 0;
constexpr std::uint16_t kChallengeMasterSecondHalf = 1;
constexpr std::uint16_t kChallengeKeyOlder = 2;
constexpr std::uint16_t kChallengeKeyCurrent = 3;
// Upper limit on the bytes of a challenge kept for answering later. A shorter message is kept
// whole.
constexpr std::size_t kChallengeKept = 152;
constexpr HRESULT kHresultServerFormatMissing = hresultFrom(0x80048011u);
constexpr HRESULT kHresultServerDiskFull = hresultFrom(0x80048006u);
constexpr HRESULT kHresultFileBusy = hresultFrom(0x80048036u);
constexpr HRESULT kHresultNoTemporaryFile = hresultFrom(0x8004803Du);
constexpr HRESULT kHresultBadFile = hresultFrom(0x80049F41u);

// Replaceable dialogs. A null member makes interact() fall back to the built-in prompt, so a
// caller may set just some of them.
DownloadPrompts g_prompts;

struct KindTexts {
  std::uint32_t title;
  std::uint32_t progress;
  std::uint32_t success;
};
// Indexed directly by kind_, so the rows must stay in the order of the kind values: download
// database, download format, upload database, upload format.
constexpr KindTexts kKindTexts[] = {
    {IDS_DOWNLOAD_DATABASE_TITLE, IDS_DOWNLOADING_DATABASE, IDS_DOWNLOADED_DATABASE},
    {IDS_DOWNLOAD_FORMAT_TITLE, IDS_DOWNLOADING_FORMAT, IDS_DOWNLOADED_FORMAT},
    {IDS_UPLOAD_DATABASE_TITLE, IDS_UPLOADING_DATABASE, IDS_UPLOADED_DATABASE},
    {IDS_UPLOAD_FORMAT_TITLE, IDS_UPLOADING_FORMAT, IDS_UPLOADED_FORMAT},
};

// Reads errno, so it has to be called before anything else can overwrite it. E_FAIL covers an
// errno that maps to no error, which keeps the result a failure.
HRESULT OsFailure() {
  const OsError error = OsErrorFromErrno(errno);
  return error != kOsErrorNone ? SystemErrorToHResult(error) : E_FAIL;
}

// The low half comes first on the wire. Low 5 and high 1 give 4294967301. An empty result means
// the message ends before all eight bytes.
std::optional<std::uint64_t> U64At(const wire::MessageReader& message, std::size_t offset) {
  const std::optional<std::uint32_t> low = message.u32(offset);
  const std::optional<std::uint32_t> high = message.u32(offset + 4);
  if (!low || !high) return std::nullopt;
  return std::uint64_t{*low} | (std::uint64_t{*high} << 32);
}

}  // namespace

void SetDownloadPrompts(const DownloadPrompts& prompts) { g_prompts = prompts; }

// Both other constructors delegate here. The upload test relies on the upload kinds being numbered
// after the download kinds. References taken on the format file and the database are given back in
// the destructor, and either pointer may be null.
DownloadCommand::DownloadCommand(int kind, FormatFile* formatFile, selection::LFCB* database)
    : kind_(kind),
      isFormat_(kind == kDownloadFormatFile || kind == kUploadFormatFile),
      isUpload_(kind >= kUploadDatabaseFile),
      formatFile_(formatFile),
      database_(database) {
  if (formatFile_ != nullptr) formatFile_->addRef();
  if (database_ != nullptr) database_->addRef();
  setStatus(S_OK);
}

DownloadCommand::DownloadCommand(selection::LFCB* database, bool isUpload)
    : DownloadCommand(isUpload ? kUploadDatabaseFile : kDownloadDatabaseFile, nullptr, database) {}

DownloadCommand::DownloadCommand(FormatFile* formatFile, bool isUpload)
    : DownloadCommand(isUpload ? kUploadFormatFile : kDownloadFormatFile, formatFile, nullptr) {}

// The conversation goes first, so that no reply or status callback reaches an object being torn
// down. closeFiles(false) then deletes a copy that was not renamed, and key material is wiped
// before its memory is returned.
DownloadCommand::~DownloadCommand() {
  releaseConversation();
  closeFiles(false);
  OPENSSL_cleanse(masterPasswordKey_, sizeof masterPasswordKey_);
  OPENSSL_cleanse(encryptionKeyText_.data(), encryptionKeyText_.size());
  if (!challenge_.empty()) OPENSSL_cleanse(challenge_.data(), challenge_.size());
  if (formatFile_ != nullptr) formatFile_->release();
  if (database_ != nullptr) database_->release();
}

HRESULT DownloadCommand::setPath(const char* path) {
  if (path == nullptr) return E_INVALIDARG;
  try {
    path_ = path;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Converts to UTF-8, the form in which path_ is kept, and has its own handler because the
// conversion allocates before the other overload is entered.
HRESULT DownloadCommand::setPath(const char16_t* path) {
  if (path == nullptr) return E_INVALIDARG;
  try {
    return setPath(Utf16ToUtf8(path).c_str());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Stores only the derived key, not the text. Null or empty text counts as no password given, so a
// challenge will lead to a question instead.
void DownloadCommand::setMasterPassword(const char* text) {
  masterPasswordGiven_ = text != nullptr && *text != '\0';
  if (masterPasswordGiven_) PasswordKeyFromText(masterPasswordKey_, text);
}

void DownloadCommand::setEncryptionKey(const char* text) {
  // Wiped before clear(), which only resets the length and would leave the old key's characters in
  // the buffer.
  OPENSSL_cleanse(encryptionKeyText_.data(), encryptionKeyText_.size());
  encryptionKeyText_.clear();
  encryptionKeyGiven_ = text != nullptr && *text != '\0';
  if (encryptionKeyGiven_) encryptionKeyText_ = text;
}

// The conversation that identifies the file to the server: the format's own for a format file, the
// database's otherwise. Null means there is no server link, which start() reports as an error.
IRConv* DownloadCommand::fileConversation() const {
  if (isFormat_) return formatConversation();
  return database_ != nullptr ? database_->conversation : nullptr;
}

RFORMATFILE* DownloadCommand::formatConversation() const {
  return formatFile_ != nullptr ? formatFile_->conversation() : nullptr;
}

// --- start and the local files ---

HRESULT DownloadCommand::start() {
  // Works on a copy because the macro phase clears bits as it goes, while record() still needs the
  // full options_.
  pendingOptions_ = options_;
  phase_ = 0;
  // Without the file option no conversation or local file is opened, and the command goes straight
  // to the macros.
  if ((pendingOptions_ & kDownloadOptionFile) == 0) {
    setStatus(COMMAND_PENDING);
    deferMacroPhase();
    return COMMAND_PENDING;
  }
  IRConv* file = fileConversation();
  if (file == nullptr || file->server() == nullptr) return ErrorToHResult(kStatusNoServer);
  conversation_ = RDownloadConv::create(file->server(), this);
  if (conversation_ == nullptr) return E_OUTOFMEMORY;
  // The files must be open before the start message is built, since that message carries
  // localSize_.
  const HRESULT opened = openFiles();
  if (FAILED(opened)) {
    releaseConversation();
    return opened;
  }
  std::uint32_t flags = 0;
  if (isFormat_) flags |= wire::kDownloadFlagFormatFile;
  if (isUpload_) flags |= wire::kDownloadFlagUpload;
  const std::vector<std::uint8_t> message =
      wire::BuildDownloadStartCommand(0, flags, file->convId(), localSize_);
  if (conversation_->sendBlock(wire::C_DOWNLOAD_START, message.data(), message.size(), 0) == 0) {
    releaseConversation();
    closeFiles(false);
    return ErrorToHResult(kStatusFailed);
  }
  // Marked pending before the callback is attached; onConversationStatus ignores that state, so
  // registration cannot be mistaken for an end.
  conversation_->setStatus(kStatePending);
  setStatus(COMMAND_PENDING);
  if (IRConv::addCallback(conversation_, &callbackNode_, &onConversationStatus, this) == nullptr) {
    releaseConversation();
    closeFiles(false);
    return E_OUTOFMEMORY;
  }
  // Returns the stored value rather than a fixed COMMAND_PENDING, so a status change made while
  // the callback was being attached reaches the caller.
  return storedStatus();
}

// An upload needs the local file to exist. A download treats it as optional, a source of bytes
// that need not be fetched, and also creates the separate copy that receives the result.
HRESULT DownloadCommand::openFiles() {
  if (path_.empty()) return E_INVALIDARG;
  if (isUpload_) {
    local_ = OpenOsFile(path_.c_str(), kOsAccessRead, kOsShareNone, OsCreation::kOpenExisting,
                        kOsFlagSequentialScan);
    if (local_ == nullptr) return OsFailure();
  } else {
    local_ = OpenOsFile(path_.c_str(), kOsAccessRead, kOsShareNone, OsCreation::kOpenExisting,
                        kOsFlagSequentialScan);
    // A missing original is normal for a first download: localSize_ becomes 0 and the whole file
    // arrives as tail. Any other open error stops the command.
    if (local_ == nullptr && errno != ENOENT) return OsFailure();
    copy_ = OpenOsFile(copyPath().c_str(), kOsAccessReadWrite, kOsShareNone,
                       OsCreation::kCreateAlways, 0);
    if (copy_ == nullptr) {
      const HRESULT failed = OsFailure();
      closeFiles(false);
      return failed;
    }
    // Tells closeFiles that there is a file on disk to remove. It stays set until the copy has
    // been renamed or deleted.
    copyMade_ = true;
  }
  localSize_ = local_ != nullptr ? local_->logicalLength_ : 0;
  return S_OK;
}

// Succeeds only if exactly count bytes were read, so a file that ends early is reported as a short
// read. With no local file, just an empty read succeeds.
bool DownloadCommand::readLocal(std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count) {
  if (local_ == nullptr) return count == 0;
  local_->position_ = offset;
  return FileReadAt(local_, buffer, count) == static_cast<std::int64_t>(count);
}

HRESULT DownloadCommand::writeCopy(std::uint64_t offset, const std::uint8_t* data,
                                   std::uint64_t count) {
  if (count == 0) return S_OK;
  copy_->position_ = offset;
  if (FileWriteAt(copy_, data, static_cast<std::uint32_t>(count)) !=
      static_cast<std::int64_t>(count)) {
    // A write that falls short without setting errno is reported as a full disk too.
    return errno == ENOSPC || errno == 0 ? kHresultDownloadDiskFull : OsFailure();
  }
  return S_OK;
}

// Hashes one range of the local file with SHA-1, reading in pieces but holding the whole range in
// memory. runSmallStage uses it for both middle and small pieces.
HRESULT DownloadCommand::digestLocal(std::uint64_t offset, std::uint64_t length,
                                     wire::DownloadDigest* digest) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  for (std::uint64_t done = 0; done < length;) {
    const std::uint32_t n = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(length - done, wire::kDownloadMiddlePiece));
    if (!readLocal(offset + done, bytes.data() + done, n)) return kHresultDownloadShortRead;
    done += n;
  }
  Sha1Digest(digest->data(), bytes.data(), bytes.size());
  return S_OK;
}

// --- replies ---

void DownloadCommand::onConversationStatus(void* user, std::uint32_t status) {
  auto* command = static_cast<DownloadCommand*>(user);
  const std::uint32_t state = StatusState(status);
  if (state == kStatePending || state == kStateIdle) return;
  if (FAILED(command->storedStatus()) || command->completed()) return;
  // fail() and the release below can make others drop their references, so one is held until this
  // function is done with the object.
  command->AddRef();
  if (state == kStateFailed) {
    HRESULT failed = ConvStatusToHResult(status);
    // The server's own code for a missing format is translated into the one this client reports.
    if (failed == kHresultServerFormatMissing) failed = kHresultFormatNotFound;
    command->fail(failed);
  } else if (!command->isUpload_ || !command->endSent_) {
    // A download ends by its own count of what arrived; an upload only
    // once the server has been told the file is whole.
    command->fail(kHresultDownloadProtocol);
  } else {
    if (command->isFormat_) {
      if (RFORMATFILE* format = command->formatConversation()) {
        format->setStateFlags(kFormatUploadedFlags);
      }
    }
    // From here the server has accepted the upload, so the text returns from checking to normal
    // progress and only the macro phase remains.
    command->checking_ = false;
    command->releaseConversation();
    command->deferMacroPhase();
  }
  command->Release();
}

// Each reply runs one handler, then a test for the end of the file phase. Handlers return a
// failure instead of calling fail() themselves, so teardown happens in one place after the handler
// has finished with conversation_ and the message.
void DownloadCommand::onDownloadReply(RDownloadConv*, std::uint16_t code,
                                      const wire::MessageReader& message) {
  if (FAILED(storedStatus()) || phase_ != 0) return;
  AddRef();
  HRESULT result = S_OK;
  switch (code) {
    case wire::S_DOWNLOAD_START:
      result = onStart(message);
      break;
    case wire::S_DOWNLOAD_CHEX16K:
      result = onMiddleDigests(message);
      break;
    case wire::S_DOWNLOAD_CHEX1K:
      // The same code has two layouts: offsets the server wants during an upload, offsets with
      // data during a download.
      result = isUpload_ ? onWantedBlocks(message) : onSmallBlocks(message);
      break;
    case wire::S_DOWNLOAD_GETDATA:
      result = isUpload_ ? kHresultDownloadProtocol : onTailData(message);
      break;
    case wire::S_DOWNLOAD_PUTDATA:
      result = isUpload_ ? onTailAcknowledged() : kHresultDownloadProtocol;
      break;
    case wire::S_PWD_CHALLENGE:
      result = onChallenge(message);
      break;
    case wire::S_PWD_CONFIRM:
      result = onConfirm(message);
      break;
    default:
      break;
  }
  if (FAILED(result)) {
    fail(result);
  } else if (!FAILED(storedStatus()) && phase_ == 0) {
    result = endFilePhaseIfDone();
    if (FAILED(result)) fail(result);
  }
  Release();
}

HRESULT DownloadCommand::send(std::uint16_t code, const std::vector<std::uint8_t>& message) {
  if (conversation_ == nullptr ||
      conversation_->sendBlock(code, message.data(), message.size(), 0) == 0) {
    return ErrorToHResult(kStatusFailed);
  }
  return S_OK;
}

// Bytes the server found equal need no transfer, so they leave the total instead of being added to
// the done count. With a total of 5001 and 5000 equal bytes, 1 remains, which matches the starting
// done count. The total stops at 0 rather than wrapping.
void DownloadCommand::takeEqualBytes(const wire::MessageReader& message) {
  const std::uint64_t equal = U64At(message, wire::kDownloadEqualOffset).value_or(0);
  progressTotal_ = equal < progressTotal_ ? progressTotal_ - equal : 0;
}

HRESULT DownloadCommand::onStart(const wire::MessageReader& message) {
  const std::optional<std::uint32_t> blockSize = message.u32(wire::kDownloadStartBlockOffset);
  const std::optional<std::uint64_t> serverSize = U64At(message, wire::kDownloadStartSizeOffset);
  // A second start reply would reset the sizes and positions under requests already in flight, so
  // it is a protocol error.
  if (started_ || !blockSize || !serverSize) return kHresultDownloadProtocol;
  if (*blockSize == 0 || *blockSize > kDownloadBlockLimit) return kHresultDownloadProtocol;
  // A file's length travels as a signed 64-bit file offset.
  if (*serverSize > static_cast<std::uint64_t>(INT64_MAX)) return kHresultDownloadProtocol;
  started_ = true;
  blockSize_ = *blockSize;
  serverSize_ = *serverSize;
  // Digests cover only this shared length; whatever lies beyond it is tail. With 5000 local and
  // 8000 server bytes, a download compares 5000 and fetches 3000.
  commonLength_ = std::min(localSize_, serverSize_);
  const std::uint64_t target = isUpload_ ? localSize_ : serverSize_;
  // The extra unit, counted as done at once, keeps the total above zero for an empty file, which
  // starts as 1 of 1.
  progressTotal_ = target + 1;
  progressDone_ = 1;
  try {
    // Rounded up to whole middle pieces: 40000 common bytes in 16 KB pieces need room for 3.
    // onMiddleDigests uses this capacity as the limit on what it stores.
    checkItems_.reserve(static_cast<std::size_t>((commonLength_ + wire::kDownloadMiddlePiece - 1) /
                                                 wire::kDownloadMiddlePiece));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return E_OUTOFMEMORY;
  }
  if (isUpload_) {
    // The upload's tail starts where the server's file ends. If the server's file is the longer
    // one, this lies past the local end and runTail sends nothing.
    position_ = serverSize_;
  } else {
    // The copy starts as the original over the common length; the pieces
    // that differ and the tail are written over it.
    std::vector<std::uint8_t> buffer(kCopyChunk);
    for (std::uint64_t done = 0; done < commonLength_;) {
      const std::uint32_t n =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(commonLength_ - done, kCopyChunk));
      if (!readLocal(done, buffer.data(), n)) return kHresultDownloadShortRead;
      const HRESULT written = writeCopy(done, buffer.data(), n);
      if (FAILED(written)) return written;
      done += n;
    }
    // Sets the final size at once, so a lack of disk space can show before the transfer. A server
    // file of 3000 bytes also leaves nothing of a 5000-byte original beyond that length.
    if (OsFile::setLength(copy_, serverSize_) == 0) {
      return errno == ENOSPC ? kHresultDownloadDiskFull : OsFailure();
    }
    position_ = localSize_;
  }
  // Tail requests go out before the local hashing starts, so the link is already busy while
  // sendLargeDigests reads the file.
  HRESULT result = runTail();
  if (FAILED(result)) return result;
  return sendLargeDigests();
}

// Sends one digest per large piece of the common length, the last piece possibly shorter. The
// message goes out even with no digests, because endFilePhaseIfDone waits for the empty list that
// ends the server's answer.
HRESULT DownloadCommand::sendLargeDigests() {
  std::vector<wire::DownloadDigest> digests;
  for (std::uint64_t offset = 0; offset < commonLength_; offset += wire::kDownloadLargePiece) {
    // Hashed in 16 KB reads.
    const std::uint64_t length = std::min(commonLength_ - offset, wire::kDownloadLargePiece);
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(length));
    for (std::uint64_t done = 0; done < length; done += wire::kDownloadMiddlePiece) {
      const std::uint32_t n =
          static_cast<std::uint32_t>(std::min(length - done, wire::kDownloadMiddlePiece));
      if (!readLocal(offset + done, piece.data() + done, n)) return kHresultDownloadShortRead;
    }
    wire::DownloadDigest digest{};
    Sha1Digest(digest.data(), piece.data(), piece.size());
    digests.push_back(digest);
  }
  return send(wire::C_DOWNLOAD_CHEX1M, wire::BuildDownloadChex1MCommand(0, digests));
}

// The server answers the large digests with any number of lists of middle pieces, closed by a list
// of zero entries. Small-piece work waits for that closing list.
HRESULT DownloadCommand::onMiddleDigests(const wire::MessageReader& message) {
  const std::optional<std::uint32_t> count = message.u32(wire::kDownloadCountOffset);
  if (!started_ || middleListEnded_ || !count ||
      !message.has(wire::kChex16KEntriesOffset,
                   static_cast<std::uint64_t>(*count) * wire::kDownloadEntryBytes)) {
    return kHresultDownloadProtocol;
  }
  takeEqualBytes(message);
  if (*count == 0) {
    middleListEnded_ = true;
    checkNext_ = 0;
    return runSmallStage();
  }
  const std::uint8_t* entries = message.data() + wire::kChex16KEntriesOffset;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::size_t at = wire::kChex16KEntriesOffset + i * wire::kDownloadEntryBytes;
    // Dereferenced without a test because has() above already covered every entry. The same holds
    // in the other list handlers.
    const std::uint64_t offset = *U64At(message, at);
    // Offsets must lie on a piece boundary inside the common length; later code subtracts them
    // from commonLength_ and would wrap otherwise.
    if (offset >= commonLength_ || offset % wire::kDownloadMiddlePiece != 0) {
      return kHresultDownloadProtocol;
    }
    // Entries beyond the reserved room, such as repeated offsets, are dropped so that a long run
    // of lists cannot make the vector grow.
    if (checkItems_.size() == checkItems_.capacity()) continue;
    CheckItem item{offset, {}};
    // The digest follows the entry's 8-byte offset.
    std::memcpy(item.digest.data(), entries + i * wire::kDownloadEntryBytes + 8,
                wire::kDownloadDigestBytes);
    checkItems_.push_back(item);
  }
  return S_OK;
}

// Fills the window of digest lists. Each middle piece is hashed locally: a match is finished, a
// mismatch is split into small pieces whose digests go to the server. Called when the middle lists
// end and again after each answered list, resuming at checkNext_.
HRESULT DownloadCommand::runSmallStage() {
  while (middleListEnded_ && outstandingChecks_ < kMostInFlight &&
         checkNext_ < checkItems_.size()) {
    std::vector<wire::DownloadPieceDigest> entries;
    while (checkNext_ < checkItems_.size() &&
           wire::kDownloadListEntries - entries.size() >= wire::kDownloadSmallPerMiddle) {
      const CheckItem& item = checkItems_[checkNext_++];
      const std::uint64_t length =
          std::min(commonLength_ - item.offset, wire::kDownloadMiddlePiece);
      wire::DownloadDigest local{};
      HRESULT hashed = digestLocal(item.offset, length, &local);
      if (FAILED(hashed)) return hashed;
      if (local == item.digest) {
        // Equal pieces need no data. For a download the copy already holds these bytes from
        // onStart.
        progressTotal_ = length < progressTotal_ ? progressTotal_ - length : 0;
        continue;
      }
      for (std::uint64_t at = item.offset; at < item.offset + length;
           at += wire::kDownloadSmallPiece) {
        wire::DownloadPieceDigest entry;
        entry.offset = at;
        hashed =
            digestLocal(at, std::min(commonLength_ - at, wire::kDownloadSmallPiece), &entry.digest);
        if (FAILED(hashed)) return hashed;
        entries.push_back(entry);
      }
    }
    // Everything examined matched, so no message is sent and no reply may be counted as
    // outstanding.
    if (entries.empty()) continue;
    const HRESULT sent =
        send(wire::C_DOWNLOAD_CHEX1K, wire::BuildDownloadChex1KCommand(0, entries));
    if (FAILED(sent)) return sent;
    ++outstandingChecks_;
    peakChecks_ = std::max(peakChecks_, outstandingChecks_);
  }
  return S_OK;
}

// Download side: writes the differing small pieces over the copy, then frees one slot in the
// window and refills it.
HRESULT DownloadCommand::onSmallBlocks(const wire::MessageReader& message) {
  const std::optional<std::uint32_t> count = message.u32(wire::kDownloadCountOffset);
  // A list answers one of ours: never more pieces than a list holds.
  if (outstandingChecks_ == 0 || !count || *count > wire::kDownloadListEntries ||
      !message.has(wire::kChex1KReplyItemsOffset,
                   static_cast<std::uint64_t>(*count) * wire::kDownloadBlockBytes)) {
    return kHresultDownloadProtocol;
  }
  takeEqualBytes(message);
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::size_t at = wire::kChex1KReplyItemsOffset + i * wire::kDownloadBlockBytes;
    const std::uint64_t offset = *U64At(message, at);
    if (offset >= commonLength_ || offset % wire::kDownloadSmallPiece != 0) {
      return kHresultDownloadProtocol;
    }
    // Every block takes a full slot in the message, but for the last piece only the bytes inside
    // the common length are written, so the copy does not grow.
    const std::uint64_t n = std::min(commonLength_ - offset, wire::kDownloadSmallPiece);
    const HRESULT written = writeCopy(offset, message.data() + at + 8, n);
    if (FAILED(written)) return written;
    progressDone_ += n;
  }
  --outstandingChecks_;
  return runSmallStage();
}

// Upload side: the server names the small pieces it lacks and gets their contents from the local
// file.
HRESULT DownloadCommand::onWantedBlocks(const wire::MessageReader& message) {
  const std::optional<std::uint32_t> count = message.u32(wire::kDownloadCountOffset);
  if (outstandingChecks_ == 0 || !count || *count > wire::kDownloadListEntries ||
      !message.has(wire::kChex1KReplyItemsOffset, static_cast<std::uint64_t>(*count) * 8)) {
    return kHresultDownloadProtocol;
  }
  takeEqualBytes(message);
  std::vector<wire::DownloadBlock> blocks;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::uint64_t offset = *U64At(message, wire::kChex1KReplyItemsOffset + i * 8);
    if (offset >= commonLength_ || offset % wire::kDownloadSmallPiece != 0) {
      return kHresultDownloadProtocol;
    }
    wire::DownloadBlock block;
    block.offset = offset;
    block.data.resize(
        static_cast<std::size_t>(std::min(commonLength_ - offset, wire::kDownloadSmallPiece)));
    if (!readLocal(offset, block.data.data(), static_cast<std::uint32_t>(block.data.size()))) {
      return kHresultDownloadShortRead;
    }
    blocks.push_back(std::move(block));
  }
  // The end of an upload travels under this same message code, so a data message is sent here only
  // when it holds at least one block.
  if (!blocks.empty()) {
    const HRESULT sent = send(wire::C_DOWNLOAD_DATA1K, wire::BuildDownloadData1KCommand(0, blocks));
    if (FAILED(sent)) return sent;
  }
  --outstandingChecks_;
  return runSmallStage();
}

// Requests or sends tail blocks until two are in flight or the end is reached. With a block size
// of 1000 and a tail of 2500, two blocks of 1000 go out, and the last 500 follow after the first
// reply. Called again after every tail reply.
HRESULT DownloadCommand::runTail() {
  const std::uint64_t end = isUpload_ ? localSize_ : serverSize_;
  while (outstandingData_ < kMostInFlight && position_ < end) {
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(blockSize_, end - position_));
    HRESULT sent = S_OK;
    if (isUpload_) {
      std::vector<std::uint8_t> data(n);
      if (!readLocal(position_, data.data(), n)) return kHresultDownloadShortRead;
      sent = send(wire::C_DOWNLOAD_PUTDATA,
                  wire::BuildDownloadPutDataCommand(0, position_, data.data(), n));
    } else {
      sent = send(wire::C_DOWNLOAD_GETDATA, wire::BuildDownloadGetDataCommand(0, position_, n));
    }
    if (FAILED(sent)) return sent;
    // Remembered so that a reply can be matched: by offset and count for a download, by order for
    // an upload.
    tailRequests_.push_back(TailRequest{position_, n});
    position_ += n;
    ++outstandingData_;
    peakData_ = std::max(peakData_, outstandingData_);
  }
  return S_OK;
}

// Replies may arrive in a different order from the requests. Each request is erased when matched,
// so a repeated reply finds nothing and fails.
HRESULT DownloadCommand::onTailData(const wire::MessageReader& message) {
  const std::optional<std::uint64_t> offset = U64At(message, wire::kGetDataReplyOffset);
  const std::optional<std::uint32_t> count = message.u32(wire::kGetDataReplyCountOffset);
  if (!offset || !count || !message.has(wire::kGetDataReplyDataOffset, *count)) {
    return kHresultDownloadProtocol;
  }
  // The data must answer one of the requests in flight, byte for byte.
  const auto asked =
      std::find_if(tailRequests_.begin(), tailRequests_.end(), [&](const TailRequest& request) {
        return request.offset == *offset && request.count == *count;
      });
  if (asked == tailRequests_.end()) return kHresultDownloadProtocol;
  tailRequests_.erase(asked);
  const HRESULT written =
      writeCopy(*offset, message.data() + wire::kGetDataReplyDataOffset, *count);
  if (FAILED(written)) return written;
  progressDone_ += *count;
  --outstandingData_;
  return runTail();
}

// The acknowledgement is not read for an offset, so it is taken to answer the oldest block sent.
HRESULT DownloadCommand::onTailAcknowledged() {
  if (tailRequests_.empty()) return kHresultDownloadProtocol;
  progressDone_ += tailRequests_.front().count;
  tailRequests_.erase(tailRequests_.begin());
  --outstandingData_;
  return runTail();
}

// Runs after every handled reply. The file is whole only when the middle lists have ended, every
// stored item was examined, nothing is in flight in either stream and position_ has reached the
// end.
HRESULT DownloadCommand::endFilePhaseIfDone() {
  if (!started_ || !middleListEnded_ || checkNext_ < checkItems_.size() ||
      outstandingChecks_ != 0 || outstandingData_ != 0) {
    return S_OK;
  }
  if (position_ < (isUpload_ ? localSize_ : serverSize_)) return S_OK;
  if (!isUpload_) {
    const HRESULT finished = finishDownloadedFile();
    if (FAILED(finished)) return finished;
    releaseConversation();
    deferMacroPhase();
    return S_OK;
  }
  // Later replies, such as challenges, pass through here as well; the end message must go out once
  // only.
  if (endSent_) return S_OK;
  endSent_ = true;
  // Changes the progress text to the checking one while the server examines the upload.
  checking_ = true;
  return send(wire::C_DOWNLOAD_DATA1K, wire::BuildUploadEndCommand(0));
}

HRESULT DownloadCommand::finishDownloadedFile() {
  // The whole file is in the copy: on disk first, then under the chosen
  // name, so that no moment leaves a partial file there.
  if (OsFile::flush(copy_) != 0) return OsFailure();
  const int closed = OsFile::close(copy_);
  // Cleared before the result is tested, so that closeFiles does not close the same handle again
  // after a failure.
  copy_ = nullptr;
  if (closed != 0) return OsFailure();
  // The original was opened without sharing, so it is closed before the rename takes over its
  // name.
  if (local_ != nullptr) {
    (void)OsFile::close(local_);
    local_ = nullptr;
  }
  if (OsRenameFile(copyPath().c_str(), path_.c_str()) != 0) return OsFailure();
  // The copy no longer exists under its own name, so closeFiles has nothing to remove. If the
  // rename fails the flag stays set, and fail() deletes the copy.
  copyMade_ = false;
  return S_OK;
}

// --- the server's check of an upload ---

HRESULT DownloadCommand::onChallenge(const wire::MessageReader& message) {
  const std::optional<std::uint16_t> value = message.u16(14);
  if (!value) return kHresultDownloadProtocol;
  if (*value > kChallengeKeyCurrent) return kHresultDownloadInvalidPassword;
  // Copied because interact() may answer long after this message is gone.
  challenge_.assign(message.data(),
                    message.data() + std::min<std::size_t>(message.size(), kChallengeKept));
  challengeValue_ = *value;
  if (*value <= kChallengeMasterSecondHalf) {
    if (masterPasswordGiven_) {
      masterPasswordGiven_ = false;
      return answerMasterPassword(masterPasswordKey_);
    }
    askMasterPassword_ = true;
  } else {
    if (encryptionKeyGiven_) {
      encryptionKeyGiven_ = false;
      return answerEncryptionKey(encryptionKeyText_);
    }
    askEncryptionKey_ = true;
  }
  // The sink hears that a question is due.
  complete();
  return S_OK;
}

HRESULT DownloadCommand::answerMasterPassword(const std::uint8_t key[kPasswordKeyBytes]) {
  if (challengeValue_ > kChallengeMasterSecondHalf) return ErrorToHResult(kStatusRefusedByRights);
  // Each challenge covers 8 bytes of the key: value 0 takes bytes 0 to 7, value 1 takes bytes 8 to
  // 15.
  const std::uint8_t* half = challengeValue_ == kChallengeMasterFirstHalf ? key : key + 8;
  const wire::MessageReader challenge(challenge_);
  const Status answered =
      AnswerPasswordChallenge(&conversation_->challengeOwner(), challenge, half, 8);
  // A confirm that follows a master password must not make onConfirm send an encryption key.
  keyAnswered_ = false;
  return answered == kStatusOk ? S_OK : ErrorToHResult(answered);
}

HRESULT DownloadCommand::answerEncryptionKey(const std::string& keyText) {
  ++keyAttempts_;
  if (!uploadedKey_.setFromText(keyText)) return E_OUTOFMEMORY;
  if (challengeValue_ != kChallengeKeyOlder && challengeValue_ != kChallengeKeyCurrent) {
    return kHresultDownloadEncrypted;
  }
  // Dropping bit 1 turns the challenge value into the cipher selector: 2 becomes 0 and 3 becomes
  // 1.
  const std::uint32_t cipher = challengeValue_ & ~0x2u;
  uploadedKey_.setSelector(cipher);
  const wire::MessageReader challenge(challenge_);
  const Status answered =
      AnswerPasswordChallenge(&conversation_->challengeOwner(), challenge,
                              uploadedKey_.keySet(cipher).check, DatabaseKey::kCheckBytes);
  // Lets onConfirm send the key itself once the server has confirmed this answer.
  keyAnswered_ = answered == kStatusOk;
  return answered == kStatusOk ? S_OK : ErrorToHResult(answered);
}

// The server's confirm has to pass before anything more is sent. Only a database upload whose last
// answer was an encryption key goes on to send that key.
HRESULT DownloadCommand::onConfirm(const wire::MessageReader& message) {
  const Status check = CheckPasswordConfirm(conversation_->challengeOwner(), message);
  if (check != kStatusOk) return ServerErrorToHResult(check);
  if (isFormat_ || !keyAnswered_) return S_OK;
  // Cleared before sending, so a second confirm does not send the key again.
  keyAnswered_ = false;
  // The key itself crosses the link: never in the clear to a remote
  // server unless the user allowed insecure connections.
  if (IsPlainRemoteLink(conversation_->server()) && !InsecureConnectionsAllowed()) {
    return ServerErrorToHResult(StatusCode(kStatusLinkNotSecure));
  }
  const std::uint32_t cipher = uploadedKey_.selector();
  std::vector<std::uint8_t> built =
      wire::BuildEncryptionKeyCommand(0, 0, uploadedKey_.keySet(cipher).key, wire::kUploadKeyBytes);
  const int queued =
      conversation_->sendBlock(wire::C_ENCRYPTION_KEY, built.data(), built.size(), 0);
  // The message holds the raw key, so the buffer is wiped whether or not it was queued.
  OPENSSL_cleanse(built.data(), built.size());
  return queued != 0 ? S_OK : ErrorToHResult(kStatusNotQueued);
}

// --- interaction and status ---

bool DownloadCommand::needsInteraction() {
  return askMasterPassword_ || askEncryptionKey_ ||
         (storedStatus() == S_OK && !reported_ && mayAsk());
}

// Differs from the stored status while the user is needed: success still reads as COMMAND_PENDING
// until interact() has reported it, and an open question that may not be asked becomes
// kHresultNeedsUserInput.
HRESULT DownloadCommand::status() {
  const HRESULT stored = storedStatus();
  if (FAILED(stored)) return stored;
  if (askMasterPassword_ || askEncryptionKey_ || (stored == S_OK && !reported_ && mayAsk())) {
    return mayAsk() ? COMMAND_PENDING : kHresultNeedsUserInput;
  }
  return stored;
}

// Handles one matter per call: the master password, then the encryption key, then the success
// message. Any prompt result other than 1 cancels the whole transfer.
void DownloadCommand::interact(WindowHandle owner) {
  if (FAILED(storedStatus())) return;
  if (askMasterPassword_) {
    std::uint8_t key[kPasswordKeyBytes] = {};
    // Tells the prompt that a password was already entered through it during this command.
    const bool again = passwordAttempts_ > 0;
    const int answer = g_prompts.masterPassword != nullptr
                           ? g_prompts.masterPassword(owner, isFormat_, again, key)
                           : AskUploadMasterPassword(owner, isFormat_, again, key);
    if (answer != 1) {
      cancel();
      return;
    }
    ++passwordAttempts_;
    // Cleared before answering, so that a new challenge can raise the question again.
    askMasterPassword_ = false;
    const HRESULT answered = answerMasterPassword(key);
    OPENSSL_cleanse(key, sizeof key);
    if (FAILED(answered)) fail(answered);
    return;
  }
  if (askEncryptionKey_) {
    std::string keyText;
    const int answer = g_prompts.encryptionKey != nullptr ? g_prompts.encryptionKey(owner, &keyText)
                                                          : AskUploadEncryptionKey(owner, &keyText);
    if (answer != 1) {
      cancel();
      return;
    }
    askEncryptionKey_ = false;
    const HRESULT answered = answerEncryptionKey(keyText);
    OPENSSL_cleanse(keyText.data(), keyText.size());
    if (FAILED(answered)) fail(answered);
    return;
  }
  if (storedStatus() != S_OK || reported_) return;
  closeFiles(true);
  // Set before the message appears, so status() already returns plain success while the message is
  // open.
  reported_ = true;
  const std::u16string text = TransferText(kKindTexts[kind_].success);
  const std::u16string caption = TransferText(kKindTexts[kind_].title);
  if (g_prompts.message != nullptr) {
    g_prompts.message(owner, text, caption);
  } else {
    ShowTransferMessage(owner, text, caption);
  }
}

void DownloadCommand::cancel() {
  if (FAILED(storedStatus()) || completed()) return;
  askMasterPassword_ = false;
  askEncryptionKey_ = false;
  fail(kHresultCancelled);
}

// Only the first failure counts. The status is stored before the teardown, so callbacks that
// arrive during it see a failed command and return. The sink is told last, when the conversation
// and files are gone.
void DownloadCommand::fail(HRESULT status) {
  if (FAILED(storedStatus())) return;
  askMasterPassword_ = false;
  askEncryptionKey_ = false;
  setStatus(status);
  releaseConversation();
  closeFiles(false);
  complete();
}

void DownloadCommand::finish(HRESULT status) {
  setStatus(status);
  complete();
}

// Drops the macro list request and the transfer conversation, whichever exist, and may be called
// repeatedly.
void DownloadCommand::releaseConversation() {
  if (macroList_ != nullptr) {
    IRConv::releaseWithCallback(macroList_, macroListNode_);
    macroList_ = nullptr;
    macroListNode_ = nullptr;
  }
  if (conversation_ == nullptr) return;
  // Detached first so that no more replies come in, and the field is cleared before the release,
  // so a nested call finds nothing left to do.
  conversation_->detach();
  RDownloadConv* conversation = conversation_;
  conversation_ = nullptr;
  IRConv::releaseWithCallback(conversation, callbackNode_);
  callbackNode_ = nullptr;
}

// Closes both files and, unless keepCopy is set, deletes an unrenamed copy. It can be called at
// any stage, since each part is skipped when already done.
void DownloadCommand::closeFiles(bool keepCopy) {
  if (local_ != nullptr) {
    (void)OsFile::close(local_);
    local_ = nullptr;
  }
  if (copy_ != nullptr) {
    (void)OsFile::close(copy_);
    copy_ = nullptr;
  }
  if (copyMade_ && !keepCopy) {
    (void)OsRemoveFile(copyPath().c_str());
    copyMade_ = false;
  }
}

void DownloadCommand::statusText(BSTR* out) {
  *out = nullptr;
  const std::u16string text =
      TransferText(checking_ ? IDS_CHECKING_UPLOAD : kKindTexts[kind_].progress);
  *out = SysAllocString(text.c_str());
}

SharedText* DownloadCommand::description() {
  return descriptionFromString(checking_ ? IDS_CHECKING_UPLOAD : kKindTexts[kind_].progress);
}

void DownloadCommand::progress(std::int32_t* done, std::int32_t* total) {
  std::uint64_t position = phase_ == 0 ? progressDone_ : 0;
  std::uint64_t maximum = phase_ == 0 ? progressTotal_ : 0;
  // Both numbers are shifted together to fit a signed 32-bit value and keep their ratio. 3 GB of 8
  // GB becomes 12582912 of 33554432 after one shift. In the macro phase both are 0.
  while (position > 0x7FFFFFFF || maximum > 0x7FFFFFFF) {
    position >>= 8;
    maximum >>= 8;
  }
  if (done != nullptr) *done = static_cast<std::int32_t>(position);
  if (total != nullptr) *total = static_cast<std::int32_t>(maximum);
}

std::uint32_t DownloadCommand::errorText(BSTR* out) {
  // Uses status() rather than the stored value, so a waiting question counts too. Codes without a
  // text of their own here go to the base class.
  const std::uint32_t bits = static_cast<std::uint32_t>(status());
  std::uint32_t id = 0;
  if (bits == static_cast<std::uint32_t>(kHresultServerDiskFull)) {
    id = isUpload_ ? IDS_UPLOAD_SERVER_DISK_FULL : IDS_DOWNLOAD_SERVER_DISK_FULL;
  } else if (bits == static_cast<std::uint32_t>(kHresultDownloadInvalidPassword)) {
    id = isUpload_ ? IDS_UPLOAD_INVALID_PASSWORD : IDS_DOWNLOAD_INVALID_PASSWORD;
  } else if (bits == static_cast<std::uint32_t>(kHresultFileBusy)) {
    id = IDS_TRANSFER_FILE_BUSY;
  } else if (bits == static_cast<std::uint32_t>(kHresultNoTemporaryFile)) {
    id = IDS_DOWNLOAD_NO_TEMPORARY_FILE;
  } else if (bits == static_cast<std::uint32_t>(kHresultBadFile)) {
    id = isFormat_ ? IDS_UPLOAD_BAD_FORMAT_FILE : IDS_UPLOAD_BAD_DATABASE_FILE;
  }
  if (id == 0) return Command::errorText(out);
  *out = SysAllocString(TransferText(id).c_str());
  return 0;
}

// --- macros ---

void DownloadCommand::record(MacroRecorder* recorder) {
  if (recorder == nullptr || recorder->notRecording()) return;
  recorder->appendText(isUpload_ ? "Database.Upload" : "Database.Download ");
  recorder->appendQuoted(Utf8ToUtf16(path_).c_str());
  recorder->appendText(DownloadOptionsMacroText(isFormat_, options_).c_str());
  recorder->endStatement(0);
  if (isUpload_) {
    recorder->appendText(" ' The above command does not contain a master password\r\n");
    recorder->appendText(" '  or an encryption key. If you need these, you will need\r\n");
    recorder->appendText(" '  to insert them into the macro by hand.\r\n");
  }
}

// Posts the macro phase to the frame thread, so it does not run inside the reply or status handler
// that asked for it. The extra reference keeps the command alive until the posted call has run; if
// posting fails, the phase runs here and the same reference is dropped.
void DownloadCommand::deferMacroPhase() {
  AddRef();
  const bool posted = PostToFrameThread([this] {
    runMacroPhase();
    Release();
  });
  if (posted) return;
  runMacroPhase();
  Release();
}

void DownloadCommand::runMacroPhase() {
  // The command may have been cancelled between posting and running.
  if (FAILED(storedStatus()) || completed()) return;
  phase_ = 1;
  if (!isFormat_) {
    finish(S_OK);
    return;
  }
  // Second entry, after onMacroListStatus: the list asked for last time is ready and is written
  // before the next option is looked at.
  if (macroListArrived_) {
    macroListArrived_ = false;
    const HRESULT written = writeMacros(macroWhich_);
    if (FAILED(written)) {
      fail(written);
      return;
    }
  }
  // Each pass clears one option bit, so the loop ends. With both bits set, the database macros (0)
  // come first and the related ones (1) second.
  for (;;) {
    std::uint32_t which = 0;
    if ((pendingOptions_ & kDownloadOptionDatabaseMacros) != 0) {
      pendingOptions_ &= ~kDownloadOptionDatabaseMacros;
      which = 0;
    } else if ((pendingOptions_ & kDownloadOptionRelatedMacros) != 0) {
      pendingOptions_ &= ~kDownloadOptionRelatedMacros;
      which = 1;
    } else {
      finish(S_OK);
      return;
    }
    RFORMATFILE* format = formatConversation();
    if (format == nullptr) {
      fail(ErrorToHResult(kStatusNoServer));
      return;
    }
    RListMacros* request = nullptr;
    const Status asked = format->requestMacroList(&request, which);
    if (asked != kStatusOk) {
      fail(ErrorToHResult(asked));
      return;
    }
    // A request means the list is still on its way, so the function returns and onMacroListStatus
    // resumes it. No request means the list is already at hand and is written now.
    if (request != nullptr) {
      macroList_ = request;
      macroWhich_ = which;
      if (IRConv::addCallback(request, &macroListNode_, &onMacroListStatus, this) == nullptr) {
        fail(E_OUTOFMEMORY);
      }
      return;
    }
    const HRESULT written = writeMacros(which);
    if (FAILED(written)) {
      fail(written);
      return;
    }
  }
}

// On success it gives up the list request and resumes runMacroPhase through the frame thread; on
// failure, fail() releases the request.
void DownloadCommand::onMacroListStatus(void* user, std::uint32_t status) {
  auto* command = static_cast<DownloadCommand*>(user);
  const std::uint32_t state = StatusState(status);
  if (state == kStatePending || state == kStateIdle) return;
  if (command->macroList_ == nullptr || FAILED(command->storedStatus())) return;
  command->AddRef();
  if (state == kStateFailed) {
    command->fail(ConvStatusToHResult(status));
  } else {
    IRConv* list = command->macroList_;
    ConvCallbackNode* node = command->macroListNode_;
    // The fields are cleared before the release, so releaseConversation cannot release the same
    // request twice.
    command->macroList_ = nullptr;
    command->macroListNode_ = nullptr;
    list->removeCallback(node);
    (void)list->Release();
    command->macroListArrived_ = true;
    command->deferMacroPhase();
  }
  command->Release();
}

// Writes one file per macro, skipping folders. It stops at the first failure and does not undo
// macros written before it.
HRESULT DownloadCommand::writeMacros(std::uint32_t which) {
  RFORMATFILE* format = formatConversation();
  if (format == nullptr) return ErrorToHResult(kStatusNoServer);
  MacroListHolder& list = which == 0 ? format->databaseMacros() : format->groupMacros();
  for (MacroListItem* item = list.firstItem(); item != nullptr; item = item->next()) {
    if (item->isFolder()) continue;
    const HRESULT written = WriteDownloadedMacro(formatFile_, path_, which == 0, item->name());
    if (FAILED(written)) return written;
  }
  return S_OK;
}

}  // namespace norvane
