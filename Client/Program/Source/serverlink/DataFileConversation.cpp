/*
 * Carries one open database's traffic with its server. open splits the address and opens the
 * server, openOnServer builds the conversation and follows the server's status, and the status
 * callback sends the open command once it is due. From then on onMessage takes the replies and
 * notices and turns them into flags, sizes, bitmaps and status words that the accessors read. A
 * pending RSizeConv and its conversation point at each other, and the request's reference keeps
 * the conversation alive until it is answered, replaced or destroyed. Copies of keys and digests
 * are wiped as soon as they have been used.
 */
#include "Client/Program/Source/serverlink/DataFileConversation.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <openssl/crypto.h>

#include "Client/Program/Source/serverlink/SelectionObjects.h"
#include "Client/Program/Source/serverlink/ServerFollow.h"
#include "Client/Program/Source/serverlink/ServerNames.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/storage/shared/BitmapWireForm.h"
#include "Engine/storage/shared/PlatformQueries.h"
#include "Platform/core/Ref.h"

namespace norvane {
namespace {

constexpr std::uint32_t kTraceAdded = 0x1;    // category 0
constexpr std::uint32_t kTraceOpening = 0x1;  // category 32, in the second mask
// An engine notice without a name in the message table: bit 0 of its byte
// at 14 is kept as flag bit 4, and the file size is to be asked again.
constexpr std::uint16_t kNoticeMessage146 = 146;
constexpr Status kStatusNoKey = kStatusKeyNeeded;  // 48

// S_DATAFILE_OPEN's open flags.
constexpr std::uint32_t kOpenReadOnly = 0x1;
constexpr std::uint32_t kOpenNewImages = 0x4;
constexpr std::uint32_t kOpenUnicode = 0x8;
// Two bits: either one alone is enough to set kStateNeedsRebuild.
constexpr std::uint32_t kOpenRebuildWarnings = 0x300;
constexpr std::uint32_t kOpenEngineFlag10 = 0x400;
constexpr std::uint32_t kOpenExtremeRebuild = 0x20000;
// A reply this long has room for 32-bit flags at 14 (14 + 4 = 18); a shorter one carries 16 bits
// there.
constexpr std::uint32_t kShortOpenReplyLength = 18;

// Raised before use, so the first conversation gets serial 1.
std::uint32_t g_openSerial = 0;

// The copy includes the terminator, is null when memory runs out, and must go back through
// PrivateHeapFree.
char* copyText(const char* text) {
  const std::size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(PrivateHeapAlloc(n));
  if (copy != nullptr) {
    std::memcpy(copy, text, n);
  }
  return copy;
}

// The engine sends (character set + 1) mod 4 in bits 5 and 6.
std::uint32_t characterSetOf(std::uint32_t openFlags) {
  if ((openFlags & kOpenUnicode) != 0) {
    return 0;
  }
  // Undoes that coding by lookup: set 1 arrives as (1 + 1) mod 4 = 2, and kSets[2] is 1; set 3
  // arrives as 0, and kSets[0] is 3.
  static constexpr std::uint32_t kSets[4] = {3, 4, 1, 2};
  return kSets[(openFlags >> wire::kDataFileOpenCharacterSetShift) & 3];
}

// Set once by the client at start-up, read on the UI thread.
RebuiltDatabaseSinkFactory g_rebuiltSinkFactory = nullptr;

}  // namespace

// A later change reaches only conversations that have not yet made their sink, since onRebuilt
// keeps the first one it gets.
void SetRebuiltDatabaseSinkFactory(RebuiltDatabaseSinkFactory factory) {
  g_rebuiltSinkFactory = factory;
}

// Non-null pointers must reach the full size of the key and digest members. The two flags record
// which were given, because an all-zero member could not tell.
ROpenDataFile::ROpenDataFile(std::uint16_t openMode, ConversationNumber formatFile,
                             const std::uint8_t* passwordKey, const std::uint8_t* passwordDigest)
    : IRConv(nullptr, "ROpenDataFile"),
      openMode_(openMode),
      formatFile_(formatFile),
      openSerial_(++g_openSerial) {
  if (passwordKey != nullptr) {
    std::memcpy(passwordKey_, passwordKey, sizeof passwordKey_);
    flags_ |= kHasPasswordKey;
  }
  if (passwordDigest != nullptr) {
    std::memcpy(passwordDigest_, passwordDigest, sizeof passwordDigest_);
    flags_ |= kHasPasswordDigest;
  }
  // answerPasswordChallenge passes on only challenge_, so the way back to the conversation has to
  // be stored in it.
  challenge_.conversation = this;
}

// Cannot run while pendingSize_ is set, because the pending request holds a reference on this
// conversation.
ROpenDataFile::~ROpenDataFile() {
  delete rebuiltSink_;
  PrivateHeapFree(path_);
  PrivateHeapFree(displayName_);
  PrivateHeapFree(numericFields_);
  // The callback carries this object as its user pointer and must not fire after it is gone.
  if (server() != nullptr) {
    server()->removeStatusCallback(serverNode_);
  }
  if (addedListener_ != nullptr) {
    addedListener_->release();
  }
  RecordBitmap::release(added_);
  for (TagList& list : tags) {
    if (list.cursor != nullptr) list.cursor->release();
  }
  // A plain memset just before the object dies could be optimised away; OPENSSL_cleanse is not.
  OPENSSL_cleanse(passwordKey_, sizeof passwordKey_);
  OPENSSL_cleanse(passwordDigest_, sizeof passwordDigest_);
  key_.reset();
}

Status ROpenDataFile::open(ROpenDataFile** out, const char* address, std::uint16_t openMode,
                           ConversationNumber formatFile, const std::uint8_t* passwordKey,
                           const DatabaseKey& key, const std::uint8_t* passwordDigest) {
  *out = nullptr;
  char* serverText = nullptr;
  char* path = nullptr;
  const Status split = SplitServerPath(address, &serverText, &path, kDatabaseExtensionData);
  if (split != kStatusOk) {
    return split;
  }
  // The conversation takes a reference of its own; the one open gave ends here.
  Ref<IRServer> server;
  const HRESULT opened = IRServer::open(server.put(), serverText, nullptr, nullptr, nullptr);
  std::free(serverText);
  // A server that could not be reached says why: its code is kept.
  Status status = FAILED(opened) ? StatusOfHResult(opened) : kStatusFailed;
  // A success code without a server falls through with kStatusFailed.
  if (SUCCEEDED(opened) && server) {
    status = openOnServer(out, server.get(), path, openMode, formatFile, passwordKey, key,
                          passwordDigest);
  }
  std::free(path);
  return status;
}

Status ROpenDataFile::openOnServer(ROpenDataFile** out, IRServer* server, const char* path,
                                   std::uint16_t openMode, ConversationNumber formatFile,
                                   const std::uint8_t* passwordKey, const DatabaseKey& key,
                                   const std::uint8_t* passwordDigest) {
  *out = nullptr;
  auto* conversation = new ROpenDataFile(openMode, formatFile, passwordKey, passwordDigest);
  if (conversation == nullptr) {
    return kStatusOutOfMemory;
  }
  // Key and path are set before the server is followed, because the status callback may run during
  // that call and sendOpen reads the path.
  conversation->key_ = key;
  if (!conversation->setPath(path != nullptr ? path : "")) {
    conversation->Release();
    return kStatusOutOfMemory;
  }
  // Called at once with the server's status: a connected server gets the
  // open command now.
  if (!AttachAndFollowServer(conversation, server, &conversation->serverNode_, onServerStatus)) {
    conversation->Release();
    return kStatusOutOfMemory;
  }
  *out = conversation;
  // Success means only that the conversation follows its server. Whether the database opened shows
  // later in the status word.
  return kStatusOk;
}

void ROpenDataFile::onServerStatus(void* user, std::uint32_t status) {
  auto* self = static_cast<ROpenDataFile*>(user);
  if (FollowServerForOpen(self, &self->openSent_, status)) {
    self->sendOpen();
  }
}

// Builds and queues the open command. Each buffer that held key or digest bytes is wiped once the
// next step has its copy.
void ROpenDataFile::sendOpen() {
  // Set before anything is queued, so a server status heard meanwhile already finds the open
  // marked as sent.
  openSent_ = true;
  wire::DataFileOpenCommand command;
  command.mode = openMode_;
  command.formatFileConversation = formatFile_;
  if ((flags_ & kHasPasswordKey) != 0) {
    std::memcpy(command.answer.data(), passwordKey_, command.answer.size());
    // Works on the copy in command.answer; passwordKey_ itself stays as given.
    command.challenge = ScramblePasswordKey(command.answer.data(), server(), false);
  }
  command.name = path();
  if ((flags_ & kHasPasswordDigest) != 0) {
    wire::Digest20 digest;
    std::memcpy(digest.data(), passwordDigest_, digest.size());
    command.folderDigest = digest;
    OPENSSL_cleanse(digest.data(), digest.size());
  }
  std::vector<std::uint8_t> built = wire::BuildDataFileOpenCommand(0, command);
  OPENSSL_cleanse(command.answer.data(), command.answer.size());
  if (command.folderDigest) {
    OPENSSL_cleanse(command.folderDigest->data(), command.folderDigest->size());
  }
  const int queued = sendBlock(wire::C_DATAFILE_OPEN, built.data(), built.size(), 0);
  OPENSSL_cleanse(built.data(), built.size());
  // sendBlock gives 0 when nothing was queued. The status is then 0x603 with no error in its upper
  // half.
  setStatus(queued != 0 ? kStatusOpenSent : kStatusOpenFailed);
}

// Messages with a handler of their own return from the switch; what is left are notices that carry
// a single byte, handled below it.
void ROpenDataFile::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  switch (code) {
    case wire::S_DATAFILE_OPEN:
      onOpenReply(message);
      return;
    case wire::S_FAIL: {
      // An error of 5 gives the status 0x50603. A refusal too short to hold its error is reported
      // as kStatusNotUnderstood.
      const std::uint32_t error =
          message.u16(14).value_or(static_cast<std::uint32_t>(kStatusNotUnderstood));
      setStatus(MakeStatus(error, kPhaseOpen, kStateFailed));
      return;
    }
    case wire::S_RECORDS_ADDED:
      onRecordsAdded(message);
      return;
    case wire::S_NUMERIC_FIELDS:
      onNumericFields(message);
      return;
    case wire::S_FILESIZE:
      onFileSize(message);
      return;
    case wire::S_FILESIZE_CHANGED:
      // Only the flag goes: the old number stays in fileSize_ but is not handed out until the next
      // S_FILESIZE.
      sizeKnown_ = false;
      return;
    case wire::S_NUMBERING_EDIT:
      if (numberingEdit_ != nullptr) {
        numberingEdit_->onNumberingEdit(code, message);
      }
      return;
    case wire::S_IMAGE_FORMAT_UPGRADED:
      flags_ |= kNewImageStorage;
      return;
    case wire::S_PWD_CHALLENGE: {
      const Status result = answerPasswordChallenge(message);
      if (result != kStatusOk) {
        setStatus(FailedStatus(result));
      }
      return;
    }
    case wire::S_PWD_CONFIRM: {
      const Status result = sendEncryptionKey(&message);
      if (result == kStatusConfirmMismatch) {
        FailServerOnConfirmMismatch(server());
      } else if (result != kStatusOk) {
        // An open whose key cannot go out would wait for ever.
        setStatus(FailedStatus(result));
      }
      return;
    }
    case wire::S_GENERATION:
      // The 20 bytes must really be there before the copy, so the message needs at least 34.
      if (!message.has(14, sizeof generation_)) {
        failNotUnderstood();
        return;
      }
      std::memcpy(generation_, message.data() + 14, sizeof generation_);
      return;
    case wire::S_REBUILT:
      onRebuilt(message);
      return;
    default:
      break;
  }
  // The notices of one byte at 14.
  if (code != kNoticeMessage146 && code != wire::S_SEQUENCE_CUSTOM_FRESH &&
      code != wire::S_NEEDS_REBUILDING && code != wire::S_REBUILDING) {
    return;
  }
  const std::optional<std::uint8_t> value = message.u8(14);
  if (!value) {
    failNotUnderstood();
    return;
  }
  if (code == kNoticeMessage146) {
    flags_ = (*value & 1) != 0 ? flags_ | kNotice146 : flags_ & ~kNotice146;
    sizeKnown_ = false;
  } else if (code == wire::S_SEQUENCE_CUSTOM_FRESH) {
    flags_ = (*value & 1) != 0 ? flags_ | kCustomSequenceFresh : flags_ & ~kCustomSequenceFresh;
  } else if (code == wire::S_NEEDS_REBUILDING) {
    // The top bit does not count: 0x80 clears the need for a rebuild, 0x81 sets it.
    stateFlags_ =
        (*value & 0x7F) != 0 ? stateFlags_ | kStateNeedsRebuild : stateFlags_ & ~kStateNeedsRebuild;
  } else {
    rebuildState_ = *value & 0x7F;
  }
}

// Can be applied again: the bits the reply speaks for are cleared first, while others, such as
// kHasPasswordKey or kStateMarked, survive. Flags 0x109 give kReadOnly and kUnicode, character set
// 0 and kStateNeedsRebuild.
void ROpenDataFile::onOpenReply(const wire::MessageReader& message) {
  const std::optional<std::uint32_t> total = message.u32(wire::kTotalLengthOffset);
  std::optional<std::uint32_t> openFlags;
  if (total && *total >= kShortOpenReplyLength) {
    openFlags = message.u32(14);
  } else if (const std::optional<std::uint16_t> shortFlags = message.u16(14)) {
    // A short reply cannot report kOpenExtremeRebuild, which lies above bit 15.
    openFlags = *shortFlags;
  }
  if (!openFlags) {
    failNotUnderstood();
    return;
  }
  const std::uint32_t f = *openFlags;
  openFlags_ = f;
  TraceLog(0, kTraceOpening, "S_DATAFILE_OPEN(%s): bReadOnly=0x%X", getName(), f);
  flags_ &= ~(kReadOnly | kNewImageStorage | kUnicode | kSampleDatabase);
  flags_ |= ((f & kOpenReadOnly) != 0 ? kReadOnly : 0) |
            ((f & kOpenNewImages) != 0 ? kNewImageStorage : 0) |
            ((f & kOpenUnicode) != 0 ? kUnicode : 0);
  characterSet_ = characterSetOf(f);
  stateFlags_ &= ~(kStateNeedsRebuild | kStateEngineFlag10 | kStateExtremeRebuild);
  stateFlags_ |= ((f & kOpenRebuildWarnings) != 0 ? kStateNeedsRebuild : 0) |
                 ((f & kOpenEngineFlag10) != 0 ? kStateEngineFlag10 : 0) |
                 ((f & kOpenExtremeRebuild) != 0 ? kStateExtremeRebuild : 0);
  if (inSampleFolder()) {
    flags_ |= kSampleDatabase;
  }
  // Comes last, so whoever hears the status change finds the flags already in place.
  setStatus(kStatusOpened);
}

// Looks at the path only when there is no server or it is the local engine; a path on a remote
// server says nothing about this machine's folders.
bool ROpenDataFile::inSampleFolder() const {
  return (server() == nullptr || server()->securityLevel() == kSecurityLocalEngine) &&
         path_ != nullptr && IsInSamplesFolder(path_) != 0;
}

void ROpenDataFile::onRecordsAdded(const wire::MessageReader& message) {
  // One batch at a time: the engine sends the next after the
  // acknowledgement, which goes out when the records are taken.
  if (added_ != nullptr) {
    return;
  }
  const std::optional<std::uint32_t> first = message.u32(wire::kRecordsAddedFirstOffset);
  const std::uint8_t* body = nullptr;
  std::uint32_t bodyLength = 0;
  // A malformed batch is dropped without an acknowledgement, and so is one for which memory runs
  // out.
  if (!first || LocateBitmapBody(message.data(), message.size(), wire::kRecordsAddedLengthOffset,
                                 &body, &bodyLength) != kStatusOk) {
    return;
  }
  RecordBitmap* bitmap = RecordBitmap::create();
  if (bitmap == nullptr) {
    return;
  }
  if (ReadBitmapBody(bitmap, body, bodyLength) != kStatusOk) {
    RecordBitmap::release(bitmap);
    return;
  }
  TraceLog(kTraceAdded, 0, "S_RECORDS_ADDED(+%lu), length=%lu", static_cast<unsigned long>(*first),
           static_cast<unsigned long>(bodyLength));
  added_ = bitmap;
  firstAdded_ = *first;
  // Told only after added_ and firstAdded_ are set, because the listener may call takeAddedRecords
  // from inside notify.
  if (addedListener_ != nullptr) {
    addedListener_->notify(0, 0);
  }
}

// A null visitor still discards the batch and acknowledges it.
Status ROpenDataFile::takeAddedRecords(NotifySink2* visitor) {
  if (added_ == nullptr) {
    return kStatusNothingToDo;
  }
  RecordBitmap* bitmap = added_;
  // Detached before the visits, so a visitor that calls back in gets kStatusNothingToDo instead of
  // the same batch.
  added_ = nullptr;
  std::uint32_t position = RecordBitmap::kNoRecord;
  while (RecordBitmap::nextInMask(bitmap, bitmap, &position, nullptr) == kStatusOk) {
    if (visitor != nullptr) {
      // The bitmap counts from the batch's first record: with firstAdded_ 100, positions 0 and 3
      // are records 100 and 103.
      visitor->notify(static_cast<int>(position + firstAdded_), 0);
    }
  }
  RecordBitmap::release(bitmap);
  // Sent only after the batch is forgotten; onRecordsAdded would drop a new one while added_ is
  // still set.
  sendEmpty(wire::C_RECORDS_ADDED_ACK);
  return kStatusOk;
}

void ROpenDataFile::setAddedRecordsListener(NotifySink2* listener) {
  // Referenced before the old one is released, so setting the same listener again cannot destroy
  // it.
  if (listener != nullptr) {
    listener->addRef();
  }
  if (addedListener_ != nullptr) {
    addedListener_->release();
  }
  addedListener_ = listener;
}

void ROpenDataFile::onNumericFields(const wire::MessageReader& message) {
  const std::optional<std::uint16_t> count = message.u16(wire::kNumericFieldsCountOffset);
  // Rounded up to whole bytes: 10 fields need (10 + 7) / 8 = 2.
  const std::size_t bytes = count ? (std::size_t{*count} + 7) / 8 : 0;
  if (!count || !message.has(wire::kNumericFieldsBitsOffset, bytes)) {
    failNotUnderstood();
    return;
  }
  // A buffer that is large enough is reused, so numericFieldBytes_ is its capacity and not the
  // length in use. The count is zeroed with the buffer, which leaves isNumericField answering 0 if
  // the new allocation fails.
  if (numericFields_ != nullptr && numericFieldBytes_ < bytes) {
    PrivateHeapFree(numericFields_);
    numericFields_ = nullptr;
    numericFieldCount_ = 0;
    numericFieldBytes_ = 0;
  }
  if (numericFields_ == nullptr) {
    // At least one byte, so a database without fields does not ask the heap for a block of size 0.
    numericFields_ = static_cast<std::uint8_t*>(PrivateHeapAlloc(bytes > 0 ? bytes : 1));
    if (numericFields_ == nullptr) {
      return;  // dropped without answer
    }
    numericFieldBytes_ = bytes;
  }
  std::memcpy(numericFields_, message.data() + wire::kNumericFieldsBitsOffset, bytes);
  numericFieldCount_ = *count;
  sendEmpty(wire::C_NUMERIC_FIELDS_ACK);
}

int ROpenDataFile::isNumericField(std::uint32_t field) const {
  // The count also keeps stale bits of an earlier, longer bitmap out of reach.
  if (numericFields_ == nullptr || field >= numericFieldCount_) {
    return 0;
  }
  // Field 10 is bit 2 of byte 1.
  return (numericFields_[field >> 3] >> (field & 7)) & 1;
}

void ROpenDataFile::onFileSize(const wire::MessageReader& message) {
  const std::optional<std::uint32_t> low = message.u32(14);
  if (!low) {
    failNotUnderstood();
    return;
  }
  // The subtraction cannot wrap: the low half was read at 14, so the message has at least 18
  // bytes. From 22 bytes on there is a high half too; high 1 with low 0 means 4294967296.
  const std::uint32_t high = message.size() - 14 >= 8 ? *message.u32(18) : 0;
  sizeKnown_ = true;
  fileSize_ = (std::uint64_t{high} << 32) | *low;
  if (RSizeConv* pending = pendingSize_) {
    pendingSize_ = nullptr;
    // Unlinked on both sides, so the request's destructor neither clears pendingSize_ nor drops
    // the reference that is released here.
    pending->dataFile_ = nullptr;
    if (pending->listener_ != nullptr) {
      pending->listener_->notify(static_cast<int>(*low), static_cast<int>(high));
    }
    // The request's reference on this conversation goes last: a
    // callback may release the request.
    pending->setStatus(kStateDone);
    Release();
  }
}

Status ROpenDataFile::requestFileSize(RSizeConv** out, NotifySink2* listener) {
  *out = nullptr;
  if (sizeKnown_) {
    if (listener != nullptr) {
      // The halves travel as int: a low half of 0x80000000 or more arrives negative, and the
      // listener must read it as unsigned.
      listener->notify(static_cast<int>(fileSize_ & 0xFFFFFFFF), static_cast<int>(fileSize_ >> 32));
    }
    return kStatusOk;
  }
  auto* request = new RSizeConv(this, listener);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  if (sendEmpty(wire::C_FILESIZE_GET) == 0) {
    // The destructor gives back the references on this conversation and the listener. An earlier
    // pending request stays in place.
    request->Release();
    return kStatusNotQueued;
  }
  if (RSizeConv* earlier = pendingSize_) {
    // One answer serves one request: the earlier one is not answered.
    pendingSize_ = nullptr;
    earlier->dataFile_ = nullptr;
    earlier->setStatus(FailedStatus(kStatusFailed));
    // Drops the earlier request's reference. The new request already holds its own, so this cannot
    // be the last.
    Release();
  }
  pendingSize_ = request;
  request->setStatus(kStatePending);
  *out = request;
  return kStatusOk;
}

RSizeConv::RSizeConv(ROpenDataFile* dataFile, NotifySink2* listener)
    : IRConv(nullptr, "RSizeConv"), dataFile_(dataFile), listener_(listener) {
  // The caller may let go of the conversation while the size is outstanding; this reference keeps
  // it until the answer.
  dataFile_->addRef();
  if (listener_ != nullptr) {
    listener_->addRef();
  }
}

RSizeConv::~RSizeConv() {
  // Still set only if no answer came and no later request took over.
  if (dataFile_ != nullptr) {
    // A request that could not be sent was never made the pending one, and must not unhook another
    // that is.
    if (dataFile_->pendingSize_ == this) {
      dataFile_->pendingSize_ = nullptr;
    }
    dataFile_->Release();
  }
  if (listener_ != nullptr) {
    listener_->release();
  }
}

Status ROpenDataFile::sendKeep(IRConv* other, const char* name, std::uint32_t flag) {
  // A null name is sent as an empty one with length 0.
  const char* text = name != nullptr ? name : "";
  const std::vector<std::uint8_t> built = wire::MessageWriter::command(wire::C_KEEP, 0)
                                              .u32(other != nullptr ? other->convId() : 0)
                                              .u32(flag)
                                              .u32(static_cast<std::uint32_t>(std::strlen(text)))
                                              .cString(text)
                                              .finish();
  return sendBlock(wire::C_KEEP, built.data(), built.size(), 0) != 0 ? kStatusOk : kStatusNotQueued;
}

// The result is at 14 and the new generation at 16; only the low seven bits of the result count,
// so 0x85 is handled as 5.
void ROpenDataFile::onRebuilt(const wire::MessageReader& message) {
  const std::optional<std::uint8_t> result = message.u8(14);
  if (!result || !message.has(16, sizeof generation_)) {
    failNotUnderstood();
    return;
  }
  rebuildState_ = 0;
  std::memcpy(generation_, message.data() + 16, sizeof generation_);
  // kStateExtremeRebuild and kStateMarked are left as they were.
  stateFlags_ &= ~(kStateNeedsRebuild | kStateEngineFlag10);
  switch (*result & 0x7F) {
    case 2:
    case 6:
      flags_ |= kSuperseded;
      break;
    case 5:
      flags_ |= kUnicode;
      break;
    default:
      break;
  }
  const std::uint8_t outcome = *result & 0x7F;
  if (outcome != 1 && outcome != 5) return;
  // Made on the first report that needs it and kept for later ones; without a factory nothing is
  // refreshed.
  if (rebuiltSink_ == nullptr && g_rebuiltSinkFactory != nullptr) {
    rebuiltSink_ = g_rebuiltSinkFactory(this);
  }
  if (rebuiltSink_ != nullptr) rebuiltSink_->refresh();
}

const char* ROpenDataFile::getName() {
  if (displayName_ != nullptr) {
    return displayName_;
  }
  // Without a buffer linkUrl only gives the length; the second call below writes the text. A
  // 20-character address and an 8-character path take 20 + 1 + 8 + 1 = 30 bytes.
  const std::size_t urlLength = server() != nullptr ? server()->linkUrl(nullptr) : 0;
  const std::size_t pathLength = std::strlen(path());
  const bool separator = urlLength != 0 && pathLength != 0;
  auto* name =
      static_cast<char*>(PrivateHeapAlloc(urlLength + (separator ? 1 : 0) + pathLength + 1));
  if (name == nullptr) {
    // Nothing is stored on failure, so the next call tries again.
    return "";
  }
  if (urlLength != 0) {
    server()->linkUrl(name);
  }
  if (separator) {
    name[urlLength] = '/';
  }
  // Copies the path's terminator too, which also ends the name when the path is empty.
  std::memcpy(name + urlLength + (separator ? 1 : 0), path(), pathLength + 1);
  displayName_ = name;
  return displayName_;
}

bool ROpenDataFile::setPath(const char* text) {
  // The old path is freed before the copy is made, so text must not be this conversation's own
  // path().
  PrivateHeapFree(path_);
  path_ = copyText(text);
  return path_ != nullptr;
}

// Any status but 0 is turned by onMessage into the conversation's failed status.
Status ROpenDataFile::answerPasswordChallenge(const wire::MessageReader& challenge) {
  if (!key_.isSet()) {
    return kStatusNoKey;
  }
  const std::optional<std::uint16_t> selector = challenge.u16(14);
  if (!selector) {
    return kStatusNotUnderstood;
  }
  // DatabaseKey is asked only for key sets 0 and 1.
  if (*selector > 1) {
    return kStatusRefusedByRights;
  }
  // Remembered because sendEncryptionKey picks the key set by it, for a remote server only when a
  // later message confirms.
  key_.setSelector(*selector);
  if (serverSecurityLevel() == kSecurityLocalEngine) {
    return sendEncryptionKey(nullptr);
  }
  return AnswerPasswordChallenge(&challenge_, challenge, key_.keySet(*selector).check,
                                 DatabaseKey::kCheckBytes);
}

// A null confirmation means there is none to check, as on the local engine. Both checks come
// before the key is put into any message.
Status ROpenDataFile::sendEncryptionKey(const wire::MessageReader* confirmation) {
  if (confirmation != nullptr && CheckPasswordConfirm(challenge_, *confirmation) != kStatusOk) {
    return kStatusConfirmMismatch;
  }
  if (IsPlainRemoteLink(server()) && !InsecureConnectionsAllowed()) {
    return kStatusLinkNotSecure;
  }
  const std::uint32_t kind = key_.selector();
  std::vector<std::uint8_t> built =
      wire::BuildEncryptionKeyCommand(0, static_cast<std::int16_t>(kind), key_.keySet(kind).key,
                                      wire::EncryptionKeyLength(static_cast<std::int32_t>(kind)));
  const int queued = sendBlock(wire::C_ENCRYPTION_KEY, built.data(), built.size(), 0);
  // The built command holds the key itself, so it is wiped whether or not it was queued.
  OPENSSL_cleanse(built.data(), built.size());
  return queued != 0 ? kStatusOk : kStatusFailed;
}

}  // namespace norvane
