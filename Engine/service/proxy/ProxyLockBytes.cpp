/*
 * Answers the client commands that open, create, read, write and save a byte array. Rows
 * registered at the end lead each command to a small adapter and from there to a run method, which
 * parses the message, calls the storage-side methods and sends the answer. The flag legacyForm_,
 * set on opening or creating, decides whether those methods work on the legacy reader or on the
 * store. Writes get no answer, so the first failure is kept in the object and decides what the
 * save does.
 */
#include "Engine/service/proxy/ProxyLockBytes.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <vector>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ObjectMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/TextRoutines.h"

namespace norvane::engine {
namespace {

// Opening, creating and saving log under 44 (4 + 8 + 32), reads and writes under 36 (4 + 32); bit
// 8 alone tells them apart.
constexpr uint32_t kLogMaskOpening = 4 | 8 | 32;
constexpr uint32_t kLogMaskTransfer = 4 | 32;

// Points at the start of the whole message, so the wire offsets used with it count from the
// message's first byte, not from the command's own fields.
const uint8_t* BytesOf(CommandEntry& entry) { return entry.message().data(); }
size_t TotalOf(CommandEntry& entry) { return MessageTotal(entry.message()); }

}  // namespace

DataFile* DataFileOfConversation(Client* client, uint32_t number, uint32_t logMask) {
  const ProxyLFCB* database = FindDataFileConversation(client, number);
  // A conversation that exists but holds no data file is treated like an unknown number, so
  // callers have one null to test.
  if (database != nullptr && database->dataFile_ != nullptr) return database->dataFile_;
  ClientLog(client->logTag(), logMask, 0, "**ERROR**: Invalid LFCB handle");
  return nullptr;
}

ProxyLOCKBYTES::ProxyLOCKBYTES(Client* client, uint32_t number)
    : ConvObject(kConvTypeLockBytes, client, number) {}

ProxyLOCKBYTES::~ProxyLOCKBYTES() {
  // Both calls run whatever legacyForm_ says, also after a failed open, so each has to cope with a
  // side that was never opened.
  StoredObject::release(store_);
  CloseLegacyLockBytes(&legacy_);
}

Status ProxyLOCKBYTES::open(DataFile* file, const char* address) {
  // The legacy way needs both conditions: the database lacks the new-form flag and the address
  // does not begin with the kind letter. An "L" name therefore goes to the store even in an old
  // database, and a legacy number in a new-form database goes there too. An empty address counts
  // as legacy in an old database, because its first byte is the terminator.
  if ((file->header_.flags & kHeaderFlagNewForm) == 0 && address[0] != kObjectKindLockBytes) {
    legacyForm_ = true;
    return OpenLegacyLockBytes(&legacy_, file, address);
  }
  legacyForm_ = false;
  return OpenStoredLockBytes(&store_, file, address);
}

// Answers 0 when there is no store, which makes runRead send an empty run instead of reading.
uint64_t ProxyLOCKBYTES::size() const {
  if (legacyForm_) return legacy_.size();
  return store_ != nullptr ? store_->size_ : 0;
}

// Returns the number of bytes really read, which may be less than asked. The range is not checked
// here; runRead passes a length already cut to what size() leaves after the position.
uint32_t ProxyLOCKBYTES::readAt(uint8_t* buffer, uint64_t position, uint32_t length) {
  if (legacyForm_) return LegacyLockBytesRead(&legacy_, buffer, position, length);
  return store_ != nullptr ? store_->read(buffer, position, length) : 0;
}

// A legacy source is refused because a new version is built on the source's store, and a legacy
// object has none. Without a source, or with one whose store is null, the new object is created
// with no base.
Status ProxyLOCKBYTES::create(DataFile* file, uint64_t size, ProxyLOCKBYTES* source) {
  if (source != nullptr && source->legacyForm_) return kStatusReadOnly;
  legacyForm_ = false;
  return CreateLockBytesStore(&store_, file, size, source != nullptr ? source->store_ : nullptr);
}

// Writes a copies of lead, then m bytes, then b copies of trail, starting at p. The position is
// compared with the size first, so that the subtraction after it cannot wrap below zero. With size
// 100 and p 90, a 4, m 3 and b 3 make 10 and just fit; with b 4 the sum is 11 and nothing is
// written.
Status ProxyLOCKBYTES::writeRuns(uint64_t p, uint32_t a, uint8_t lead, uint32_t b, uint8_t trail,
                                 uint32_t m, const uint8_t* bytes) {
  if (legacyForm_) return kStatusReadOnly;
  if (store_ == nullptr) return kStatusOk;
  // 64-bit: a run's counts come from the client and may sum past 2^32.
  if (p > store_->size_ || uint64_t{a} + m + b > store_->size_ - p)
    return kStatusOffsetBeyondObject;
  return store_->writeRuns(p, a, lead, b, trail, m, bytes);
}

Status ProxyLOCKBYTES::commit(bool asNew) {
  if (legacyForm_) return kStatusReadOnly;
  return store_ != nullptr ? store_->commit(asNew) : kStatusOk;
}

bool ProxyLOCKBYTES::address(char out[kObjectNameBytes]) const {
  if (legacyForm_ || store_ == nullptr) {
    // The text is emptied before the false answer because runSave ignores the result and sends the
    // buffer as it stands.
    out[0] = '\0';
    return false;
  }
  return StoredObjectName(store_, out);
}

bool ProxyLOCKBYTES::runOpen(CommandEntry& entry) {
  const std::optional<wire::ObjectOpenCommand> request =
      wire::ParseObjectOpenCommand(BytesOf(entry), TotalOf(entry));
  // Logged before anything is checked, so that refused openings show up too; an address that could
  // not be parsed is logged as empty text.
  ClientLog(client()->logTag(), kLogMaskOpening, 0, "C_LOCKBYTES_OPEN(%X,%d): address=%s",
            static_cast<unsigned>(client()->id()), static_cast<int32_t>(number()),
            request ? request->address.c_str() : "");
  // The database number is read straight from its fixed place, not from the parsed request, so a
  // missing database is reported as such even when the address is malformed. This relies on the
  // row's minimum length to guarantee that the field is there.
  DataFile* file = DataFileOfConversation(
      client(), getLe32(BytesOf(entry) + wire::kObjectOpenDataFileOffset), kLogMaskOpening);
  if (file == nullptr) {
    SendFail(client(), number(), kStatusObjectMissing);
    return false;
  }
  // An address without its terminator inside its field is no address.
  const Status status = request ? open(file, request->address.c_str()) : kStatusAbsent;
  if (status != kStatusOk) {
    SendFail(client(), number(), status);
    return false;
  }
  // Set only once the object is open, and before the reply. A conversation that is already
  // finished gets no reply, but still counts as opened and answers true.
  setFlags(kConvOpen);
  if (!isFinishedAtAll()) {
    std::vector<uint8_t> reply = wire::BuildLockBytesOpenReply(number(), size());
    SendBuilt(client(), std::move(reply));
  }
  return true;
}

bool ProxyLOCKBYTES::runCreate(CommandEntry& entry) {
  const std::optional<wire::LockBytesCreateCommand> request =
      wire::ParseLockBytesCreateCommand(BytesOf(entry), TotalOf(entry));
  if (!request) return false;  // the row's minimum length makes this unreachable
  ClientLog(client()->logTag(), kLogMaskOpening, 0, "C_LOCKBYTES_CREATE(%X,%d): size=%d",
            static_cast<unsigned>(client()->id()), static_cast<int32_t>(number()),
            static_cast<int32_t>(request->size));
  ProxyLOCKBYTES* source = nullptr;
  // Source number 0 means a new object without a base. The source is looked up before the
  // database, so when both are wrong the client hears kStatusAbsent.
  if (request->source != 0) {
    // The cast holds because the lookup asks for conversations of type kConvTypeLockBytes only.
    source = static_cast<ProxyLOCKBYTES*>(
        FindConversation(client(), request->source, kConvTypeLockBytes, 0));
    if (source == nullptr) {
      SendFail(client(), number(), kStatusAbsent);
      return false;
    }
  }
  DataFile* file = DataFileOfConversation(client(), request->dataFile, kLogMaskOpening);
  if (file == nullptr) {
    SendFail(client(), number(), kStatusObjectMissing);
    return false;
  }
  const Status status = create(file, request->size, source);
  if (status != kStatusOk) {
    SendFail(client(), number(), status);
    return false;
  }
  setFlags(kConvOpen);
  if (!isFinishedAtAll()) {
    std::vector<uint8_t> reply = wire::BuildLockBytesCreateReply(number());
    SendBuilt(client(), std::move(reply));
  }
  return true;
}

// Builds the reply in one buffer: room for the fixed fields and the data is allocated, the bytes
// are read straight into their final place, repeated bytes at both ends are taken out as counts,
// and the buffer is cut to what remains. The fixed fields are filled in last.
void ProxyLOCKBYTES::runRead(CommandEntry& entry) {
  const std::optional<wire::LockBytesReadCommand> request =
      wire::ParseLockBytesReadCommand(BytesOf(entry), TotalOf(entry));
  if (!request) return;
  ClientLog(client()->logTag(), kLogMaskTransfer, 0, "C_LOCKBYTES_READ(%X,%X@%X)",
            static_cast<unsigned>(number()), static_cast<unsigned>(request->position),
            request->length);
  if (isFinishedAtAll()) return;
  // The client's length is only a wish: what is allocated is bounded by
  // the object and by one reply's limit.
  const uint64_t objectSize = size();
  // The comparison keeps the unsigned subtraction from wrapping. For an object of 10 bytes, a read
  // of 100 at position 8 leaves 2 available and room 2; a read at position 12 leaves 0, and an
  // empty reply is still sent.
  const uint64_t available = request->position < objectSize ? objectSize - request->position : 0;
  const uint32_t room =
      static_cast<uint32_t>(std::min<uint64_t>({request->length, available, kLockBytesReadLimit}));
  std::vector<uint8_t> reply;
  try {
    reply.resize(wire::kLockBytesReadMiddleOffset + room);
  } catch (const std::bad_alloc&) {
    return;
  }
  uint8_t* data = reply.data() + wire::kLockBytesReadMiddleOffset;
  // The count is capped at room again, so that a larger answer from the reader could never make
  // the next step look past the buffer. After a short read only the first n bytes are used.
  const uint32_t n = room != 0 ? std::min(readAt(data, request->position, room), room) : 0;
  wire::ByteRuns runs;
  runs.position = request->position;
  int32_t lead = 0;
  int32_t trail = 0;
  int32_t m = 0;
  // The m bytes that remain must stand at the start of data afterwards, since the resize below
  // keeps just the first m bytes behind the fixed fields.
  StripRepeatedEdges(data, static_cast<int32_t>(n), lead, runs.leadByte, trail, runs.trailByte, m);
  runs.lead = static_cast<uint32_t>(lead);
  runs.trail = static_cast<uint32_t>(trail);
  reply.resize(wire::kLockBytesReadMiddleOffset + static_cast<size_t>(m));
  putLe16(reply.data() + wire::kNumberOffset, wire::S_LOCKBYTES_READ);
  // Written after the cut, because the length field must give the final size, fixed fields and
  // middle together, and not the room first allocated.
  putLe32(reply.data() + wire::kTotalLengthOffset, static_cast<uint32_t>(reply.size()));
  putLe32(reply.data() + wire::kReplyConversationOffset, number());
  wire::SetLockBytesReadReplyFields(reply.data(), runs, static_cast<uint32_t>(m));
  SendCopy(client(), reply.data(), reply.size());
}

void ProxyLOCKBYTES::runWrite(CommandEntry& entry) {
  const uint8_t* message = BytesOf(entry);
  const size_t total = TotalOf(entry);
  const std::optional<wire::LockBytesWriteCommand> request =
      wire::ParseLockBytesWriteCommand(message, total);
  ClientLog(client()->logTag(), kLogMaskTransfer, 0, "C_LOCKBYTES_WRITE(%X,%X@X)",
            static_cast<unsigned>(number()),
            request ? static_cast<unsigned>(request->runs.position) : 0u);
  // A write whose bytes do not lie inside its message writes nothing.
  Status status = kStatusDamagedFormat;
  if (request) {
    const wire::ByteRuns& r = request->runs;
    status = writeRuns(r.position, r.lead, r.leadByte, r.trail, r.trailByte,
                       static_cast<uint32_t>(r.middle.size()), r.middle.data());
  }
  // Only the first failure is kept, so a later good write cannot hide it. Later writes are still
  // carried out, but runSave will not commit them.
  if (status != kStatusOk && writeFailure_ == kStatusOk) writeFailure_ = status;
}

void ProxyLOCKBYTES::runSave(CommandEntry& entry) {
  ClientLog(client()->logTag(), kLogMaskOpening, 0, "C_LOCKBYTES_SAVE(%X)",
            static_cast<unsigned>(number()));
  // The option bits are read at byte 18. A message too short to hold them counts as options 0, an
  // ordinary save that is not "as new".
  const uint32_t options = wire::MessageReader(BytesOf(entry), TotalOf(entry)).u32(18).value_or(0);
  // A version some of whose writes were lost is never committed as if whole.
  Status status = writeFailure_;
  if (status == kStatusOk) status = commit((options & wire::kLockBytesSaveAsNew) != 0);
  if (status != kStatusOk) {
    SendFail(client(), number(), status);
    return;
  }
  char name[kObjectNameBytes];
  // The result is not needed: an object without a name leaves an empty text, and the reply then
  // carries that.
  address(name);
  // Tested only after the commit, so a finished conversation still gets its version saved and
  // merely loses the reply.
  if (isFinishedAtAll()) return;
  std::vector<uint8_t> reply = wire::BuildLockBytesSaveReply(number(), name);
  SendBuilt(client(), std::move(reply));
}

namespace {

// Out of memory gives null here instead of an exception, so whoever calls this through the row has
// to test the result.
ConvObject* CreateLockBytes(Client& client, uint32_t number) {
  return new (std::nothrow) ProxyLOCKBYTES(&client, number);
}
// The cast relies on the rows below, which tie these adapters to conversations of type
// kConvTypeLockBytes.
ProxyLOCKBYTES& Of(ConvObject& c) { return static_cast<ProxyLOCKBYTES&>(c); }
bool OpenRun(ConvObject& c, CommandEntry& entry) { return Of(c).runOpen(entry); }
bool CreateRun(ConvObject& c, CommandEntry& entry) { return Of(c).runCreate(entry); }
bool ReadRun(ConvObject& c, CommandEntry& entry) {
  Of(c).runRead(entry);
  return true;
}
bool WriteRun(ConvObject& c, CommandEntry& entry) {
  Of(c).runWrite(entry);
  return true;
}
// Answers true even when the save failed; the client has learned of that from the S_FAIL sent in
// runSave.
bool SaveRun(ConvObject& c, CommandEntry& entry) {
  Of(c).runSave(entry);
  return true;
}

}  // namespace

void RegisterLockBytesCommands() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // Built apart from the other rows because its refers bits must be extended before it is copied
  // into the array.
  CommandRow create =
      OpeningConversationRow(wire::C_LOCKBYTES_CREATE, "C_LOCKBYTES_CREATE", kConvTypeLockBytes,
                             CreateLockBytes, CreateRun, wire::kLockBytesCreateLength);
  // It reads the source conversation too, and goes when that one goes.
  create.refers |= kRefers22;
  // The write and save rows give no minimum length, so their bodies have to handle short messages
  // themselves: runWrite records a failed parse as a damaged write, and runSave falls back to
  // options 0.
  const CommandRow rows[] = {
      OpeningConversationRow(wire::C_LOCKBYTES_OPEN, "C_LOCKBYTES_OPEN", kConvTypeLockBytes,
                             CreateLockBytes, OpenRun, wire::kObjectOpenAddressOffset),
      create,
      OnOwnConversationRow(wire::C_LOCKBYTES_READ, "C_LOCKBYTES_READ", kConvTypeLockBytes, ReadRun,
                           wire::kLockBytesReadLength),
      OnOwnConversationRow(wire::C_LOCKBYTES_WRITE, "C_LOCKBYTES_WRITE", kConvTypeLockBytes,
                           WriteRun),
      OnOwnConversationRow(wire::C_LOCKBYTES_SAVE, "C_LOCKBYTES_SAVE", kConvTypeLockBytes, SaveRun),
  };
  RegisterCommandRows(rows, std::size(rows));
}

}  // namespace norvane::engine
