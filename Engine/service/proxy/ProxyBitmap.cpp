#include "Engine/service/proxy/ProxyBitmap.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/proxy/DataFileNotices.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/Baseset.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/shared/BitmapWireForm.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane::engine {
namespace {

constexpr uint32_t kLogMaskBitmapSent = 20;
constexpr uint32_t kLogMaskCopies = 12;
// Packing room SendBitmap keeps for the next send: the sets of two million
// records.
constexpr size_t kKeptPackingBytes = 1u << 18;
// A packed set may need far more than a plain command: up to the largest
// message of the link.
constexpr uint32_t kMaxBitmapDataLength = 16u << 20;

uint32_t WordAt(const CommandEntry& entry, size_t offset) {
  const MessageBytes& message = entry.message();
  return offset + 4 <= MessageTotal(message) ? getLe32(message.data() + offset) : 0;
}

// A new bitmap holding a copy of source: 0, 255 when it cannot be made, or
// the copy's status.
Status CopyBitmap(const RecordBitmap* source, RecordBitmap** copy) {
  *copy = RecordBitmap::create();
  if (*copy == nullptr) return kStatusOutOfMemory;
  const Status status = RecordBitmap::copyFrom(*copy, source);
  if (status != kStatusOk) {
    RecordBitmap::release(*copy);
    *copy = nullptr;
  }
  return status;
}

// The copies' log line "NAME(destination:=source)" and their source, the
// bitmap conversation at offset 18; null (the lookup logs it) when missing.
const ProxyBITMAP* CopySource(const ConvObject& destination, const CommandEntry& entry,
                              uint16_t command) {
  const uint32_t sourceNumber = WordAt(entry, wire::kBitmapDataFileOffset);
  ClientLog(destination.client()->logTag(), kLogMaskCopies, 0, "%s(%d:=%d)",
            wire::MessageName(command), static_cast<int32_t>(destination.number()),
            static_cast<int32_t>(sourceNumber));
  ConvObject* found =
      FindConversation(destination.client(), sourceNumber, kConvTypeBitmap, command);
  return static_cast<const ProxyBITMAP*>(found);
}

}  // namespace

ProxyBITMAP::ProxyBITMAP(Client* client, uint32_t number)
    : ConvObject(kConvTypeBitmap, client, number) {}

ProxyBITMAP::~ProxyBITMAP() {
  RecordBitmap::release(bitmap_);
  DataFile::release(dataFile_);
}

void ProxyBITMAP::keepBitmap(RecordBitmap* bitmap) {
  RecordBitmap::release(bitmap_);
  bitmap_ = bitmap;
}

void ProxyBITMAP::attachDataFile(DataFile* file) {
  if (file != nullptr) file->addRef();
  DataFile::release(dataFile_);
  dataFile_ = file;
}

bool ProxyBITMAP::openBaseset(CommandEntry& entry) {
  ProxyLFCB* database =
      FindDataFileConversation(client(), WordAt(entry, wire::kBitmapDataFileOffset));
  DataFile* file = database != nullptr ? database->dataFile_ : nullptr;
  if (file == nullptr) {
    SendFail(client(), number(), kStatusObjectMissing);
    return false;
  }
  RecordBitmap* copy = RecordBitmap::create();
  if (copy == nullptr) {
    SendFail(client(), number(), kStatusOutOfMemory);
    return false;
  }
  const Status status = BasesetLoad(&file->baseset_, copy);
  if (status != kStatusOk) {
    RecordBitmap::release(copy);
    SendFail(client(), number(), status);
    return false;
  }
  if (!isFinishedAtAll()) {
    const Status sent = SendBitmap(client(), number(), copy, false, wire::S_BITMAP_DATA,
                                   RequestTrailer(entry.message()));
    if (sent != kStatusOk) {
      RecordBitmap::release(copy);
      SendFail(client(), number(), sent);
      return false;
    }
  }
  // Records added from here on are told by S_RECORDS_ADDED.
  HighestRecordNumber(file, &database->highestTold_);
  keepBitmap(copy);
  attachDataFile(file);
  return true;
}

bool ProxyBITMAP::openFromData(CommandEntry& entry) {
  const MessageBytes& message = entry.message();
  const uint8_t* body = nullptr;
  uint32_t bodyLength = 0;
  // The length field is the client's: a body that does not fit inside the
  // message is refused before anything is read or allocated.
  if (LocateBitmapBody(message.data(), MessageTotal(message), kBitmapRequestLengthOffset, &body,
                       &bodyLength) != kStatusOk) {
    SendFail(client(), number(), kStatusObjectMissing);
    return false;
  }
  RecordBitmap* bitmap = RecordBitmap::create();
  if (bitmap == nullptr) {
    SendFail(client(), number(), kStatusOutOfMemory);
    return false;
  }
  const Status status = ReadBitmapBody(bitmap, body, bodyLength);
  if (status != kStatusOk) {
    RecordBitmap::release(bitmap);
    SendFail(client(), number(), status);
    return false;
  }
  keepBitmap(bitmap);
  const uint32_t databaseNumber = WordAt(entry, wire::kBitmapDataBodyOffset + size_t{bodyLength});
  if (databaseNumber != 0) {
    if (const ProxyLFCB* database = FindDataFileConversation(client(), databaseNumber)) {
      attachDataFile(database->dataFile_);
    }
  }
  SendStatus(client(), number(), kStatusOk);
  return true;
}

bool ProxyBITMAP::openCopy(CommandEntry& entry) {
  const ProxyBITMAP* source = CopySource(*this, entry, wire::C_BITMAP_NEWCOPY);
  if (source == nullptr) return false;
  RecordBitmap* copy = nullptr;
  const Status status = CopyBitmap(source->bitmap(), &copy);
  if (status != kStatusOk) {
    SendFail(client(), number(), status);
    return false;
  }
  keepBitmap(copy);
  attachDataFile(source->dataFile());
  SendStatus(client(), number(), kStatusOk);
  return true;
}

void ProxyBITMAP::copyFrom(CommandEntry& entry) {
  const ProxyBITMAP* source = CopySource(*this, entry, wire::C_BITMAP_OLDCOPY);
  if (source == nullptr) return;
  RecordBitmap* copy = nullptr;
  const Status status = CopyBitmap(source->bitmap(), &copy);
  if (status == kStatusOk) {
    keepBitmap(copy);
    attachDataFile(source->dataFile());
  }
  SendStatus(client(), number(), status);
}

ProxyBITMAP* FindBitmapConversation(const Client* client, uint32_t number) {
  ConvObject* o = FindConversationObject(client, number);
  if (o == nullptr || !o->isOpen() || o->type() != kConvTypeBitmap) return nullptr;
  return static_cast<ProxyBITMAP*>(o);
}

Status SendBitmap(Client* client, uint32_t conversation, RecordBitmap* bitmap, bool consume,
                  uint16_t number, const uint8_t* cacheKey) {
  if (bitmap == nullptr) return kStatusObjectMissing;
  // Packing reads the bitmap and writes only into the message, so the
  // caller's bitmap needs no private copy. It packs in one pass into room
  // kept from one send to the next (the main thread's only), so that a
  // send neither measures the set first nor allocates room for its whole
  // size; room beyond kKeptPackingBytes is given back after the send. The
  // room is not zeroed: packing writes every byte of the body it returns.
  static std::unique_ptr<uint8_t[]> packing;
  static uint64_t packingBytes = 0;
  Status status = kStatusOk;
  try {
    const uint32_t words = bitmap->words() != nullptr ? bitmap->wordCount() : 0;
    const uint64_t most = MaxBitmapBodyBytes(words);
    if (packingBytes < most) {
      packing.reset();
      packingBytes = 0;
      packing = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(most));
      packingBytes = most;
    }
    const uint32_t bodyLength = PackBitmapBodyOnce(packing.get(), bitmap);
    std::vector<uint8_t> reply =
        wire::BuildBitmapDataReply(number, conversation, packing.get(), bodyLength);
    if (packingBytes > kKeptPackingBytes) {
      packing.reset();
      packingBytes = 0;
    }
    if (!SendBuilt(client, std::move(reply), cacheKey)) {
      status = kStatusOutOfMemory;
    } else if (LowLogMaskEnabled(kLogMaskBitmapSent)) {
      // Counting the records reads the whole set: only for a line written.
      ClientLog(client != nullptr ? client->logTag() : "", kLogMaskBitmapSent, 0,
                "%s(%d): %d records in %d bytes", wire::MessageName(number),
                static_cast<int32_t>(conversation),
                static_cast<int32_t>(RecordBitmap::countUpTo(bitmap, RecordBitmap::kNoRecord)),
                static_cast<int32_t>(bodyLength));
    }
  } catch (const std::bad_alloc&) {
    status = kStatusOutOfMemory;
  }
  if (consume) RecordBitmap::release(bitmap);
  return status;
}

void SendStatus(Client* client, uint32_t conversation, Status status) {
  SendBuilt(client, wire::BuildStatusReply(conversation, static_cast<uint32_t>(status)));
}

namespace {

ConvObject* CreateBitmap(Client& client, uint32_t number) {
  return new (std::nothrow) ProxyBITMAP(&client, number);
}

bool BasesetRun(ConvObject& conversation, CommandEntry& entry) {
  return static_cast<ProxyBITMAP&>(conversation).openBaseset(entry);
}
bool DataRun(ConvObject& conversation, CommandEntry& entry) {
  return static_cast<ProxyBITMAP&>(conversation).openFromData(entry);
}
bool NewCopyRun(ConvObject& conversation, CommandEntry& entry) {
  return static_cast<ProxyBITMAP&>(conversation).openCopy(entry);
}
bool OldCopyRun(ConvObject& conversation, CommandEntry& entry) {
  static_cast<ProxyBITMAP&>(conversation).copyFrom(entry);
  return true;
}

CommandRow BitmapRow(uint16_t number, const char* name, uint32_t minLength, EntryKind kind,
                     uint8_t refers, ConversationRunFn run, uint8_t holds = 0) {
  CommandRow row = ConversationRow(number, name, minLength, kind, kConvTypeBitmap, run, refers);
  row.holds = holds;
  if (kind == EntryKind::kOpens) row.create = CreateBitmap;
  return row;
}

}  // namespace

void RegisterBitmapCommands() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // C_BITMAP_DATA's body length is checked by its handler, which answers a
  // body that does not fit with S_FAIL on the new conversation.
  CommandRow data = BitmapRow(wire::C_BITMAP_DATA, "C_BITMAP_DATA", wire::kBitmapDataBodyOffset,
                              EntryKind::kOpens, 0, DataRun);
  data.maxLength = kMaxBitmapDataLength;
  const CommandRow rows[] = {
      BitmapRow(wire::C_BITMAP_BASESET, "C_BITMAP_BASESET", wire::kBitmapBasesetLength,
                EntryKind::kOpens, kRefersBody, BasesetRun, kHoldsParent),
      BitmapRow(wire::C_BITMAP_NEWCOPY, "C_BITMAP_NEWCOPY", wire::kBitmapBasesetLength,
                EntryKind::kOpens, kRefersBody, NewCopyRun, kHoldsParent),
      // A newer copy into the same destination deletes an older one that
      // has not run and whose result nobody has read.
      BitmapRow(wire::C_BITMAP_OLDCOPY, "C_BITMAP_OLDCOPY", wire::kBitmapBasesetLength,
                EntryKind::kOnOwn, kRefersOwn | kRefersBody, OldCopyRun,
                kSupersedesTarget | kHoldsParent),
      data,
  };
  RegisterCommandRows(rows, std::size(rows));
}

}  // namespace norvane::engine
