#include "Engine/service/proxy/ProxyRecordHeader.h"
#include "Engine/service/proxy/RecordRights.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyRebuild.h"
#include "Engine/service/proxy/RecordText.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/MemHandle.h"

namespace norvane::engine {
namespace {

constexpr uint32_t kLogMaskErrors = 1;
constexpr uint32_t kLogMaskRecordData = 20;
// The texts' room taken with a data reply: enough for most records whole,
// and small enough for a block the allocator keeps at hand (a larger first
// block costs more to take and give back than a longer record's growing).
constexpr size_t kRecordTextRoom = 768;

ProxyRECHDR* recordHeaders = nullptr;

void unlinkRecordHeader(ProxyRECHDR* conversation) {
  for (ProxyRECHDR** link = &recordHeaders; *link != nullptr; link = &(*link)->nextRecordHeader_) {
    if (*link == conversation) {
      *link = conversation->nextRecordHeader_;
      conversation->nextRecordHeader_ = nullptr;
      return;
    }
  }
}

bool hiddenField(const FmtFileRef* hidden, uint16_t field) {
  return hidden != nullptr && hidden->fieldHidden(field);
}

// The process-wide working buffer of SendRecordData for a field's stored
// bytes; it only grows.
std::vector<uint8_t>& recordFieldBuffer() {
  static std::vector<uint8_t>* buffer = new std::vector<uint8_t>();
  return *buffer;
}

// The process-wide buffer of the stored bytes of all a record's fields,
// read at once for a reply with all of them; it only grows.
std::vector<uint8_t>& recordAreaBuffer() {
  static std::vector<uint8_t>* buffer = new std::vector<uint8_t>();
  return *buffer;
}

// The stored bytes of a field into out; a part that cannot be read comes
// out as "?" bytes.
void readFieldBytes(const RecordFieldRef& ref, std::vector<uint8_t>* out) {
  out->resize(ref.length);
  if (ref.length == 0) return;
  if (MemHandleReadWrite(ref.handle, ref.offset, out->data(), ref.length, 1) != kStatusOk) {
    std::memset(out->data(), '?', out->size());
  }
}

RecordTextForm textFormOf(DataFile* file, bool utf8) {
  RecordTextForm form;
  form.clientWantsUtf8 = utf8;
  form.databaseUtf8 = file != nullptr && file->header_.utf8Mark;
  form.databaseKind = DataFileType(file);
  return form;
}

}  // namespace

ProxyRECHDR::ProxyRECHDR(Client* client, uint32_t number)
    : ConvObject(kConvTypeRecordHeader, client, number) {}

ProxyRECHDR::~ProxyRECHDR() {
  StopRecordEdit(*this);
  unlinkRecordHeader(this);
  RecordRelease(recordObject_);
  DataFile::release(dataFile_);
}

ProxyRECHDR* FirstRecordHeader() { return recordHeaders; }

ProxyRECHDR* FindRecordHeaderConversation(const Client* client, uint32_t number) {
  ConvObject* o = FindConversationObject(client, number);
  if (o == nullptr || !o->isOpen() || o->type() != kConvTypeRecordHeader) return nullptr;
  return static_cast<ProxyRECHDR*>(o);
}

bool ProxyRECHDR::open(CommandEntry& entry) {
  const std::optional<wire::RecordHeaderCommand> request =
      wire::ParseRecordHeaderCommand(entry.message());
  ProxyLFCB* database =
      request ? FindDataFileConversation(client(), request->dataFileConversation) : nullptr;
  if (database == nullptr || database->formatFile_ == nullptr || database->dataFile_ == nullptr ||
      database->formatFile_->profile_ == nullptr) {
    SendFail(client(), number(), kStatusObjectMissing);
    return false;
  }
  DataFile* file = database->dataFile_;
  if (request->record == wire::kNewRecordNumber && (file->fileFlags_ & kFileRebuilding) != 0) {
    SendFail(client(), number(), kStatusRebuildRunning);
    return false;
  }
  DbRecord* record = RecordOpen(file, static_cast<int32_t>(request->record));
  if (record == nullptr) {
    ClientLog(client()->logTag(), kLogMaskErrors, 0, "**ERROR**: Cannot create record header");
    SendFail(client(), number(), kStatusOutOfMemory);
    return false;
  }
  recordObject_ = record;
  file->addRef();
  dataFile_ = file;
  database_ = database;
  hidden_ = database->formatFile_->profile_;
  record_ = request->record;
  nextRecordHeader_ = recordHeaders;
  recordHeaders = this;
  if (!isFinishedAtAll()) {
    const bool force = client()->version() >= kRecordReasonClientVersion;
    const Status status = SendRecordHeader(client(), number(), hidden_.get(), recordObject_, force);
    if (status != kStatusOk) {
      if (status != kStatusSlotFree) {
        ClientLog(client()->logTag(), kLogMaskErrors, 0,
                  "**ERROR**: corrupt record header or not enough memory (code %d)",
                  StatusCode(status));
      }
      SendFail(client(), number(), status);
      return false;
    }
  }
  return true;
}

void ProxyRECHDR::refresh() {
  if (isFinishedAtAll()) return;
  // A refresh is not asked for: a header that cannot be sent now is sent
  // with the next request for it.
  (void)SendRecordHeader(client(), number(), hidden_.get(), recordObject_, true);
}

void ProxyRECHDR::sendFields(CommandEntry& entry, bool all) {
  const MessageBytes& message = entry.message();
  const bool utf8 = (getLe16(message.data() + wire::kFlagsOffset) & wire::kFlagUtf8) != 0;
  if (all) {
    SendRecordData(*this, nullptr, 0, utf8);
    return;
  }
  const std::optional<std::vector<uint16_t>> fields =
      wire::ParseRecordDataFields(message.data(), MessageTotal(message));
  if (!fields) {
    // A count that reaches beyond the message: nothing of it is read.
    ClientLog(client()->logTag(), kLogMaskErrors, 0,
              "%d C_RECORD_DATA_FIELDS: ERROR: field list beyond the message",
              static_cast<int32_t>(number()));
    return;
  }
  SendRecordData(*this, fields->data(), fields->size(), utf8);
}

bool ProxyRECHDR::onDataFileReplaced(DataFile* newFile, int32_t renumbered, ConvObject* rebuild) {
  // The rebuilt file holds the records now; the old storage must outlive
  // the record object, which the conversation lets go of.
  // The old file goes with the rebuild whether or not its record could be marked.
  if (recordObject_ != nullptr) (void)MarkRecordDeleted(nullptr, recordObject_, kKeepDeletedRecord);
  RecordRelease(recordObject_);
  recordObject_ = nullptr;
  if (renumbered != 0) {
    SendFail(client(), number(), kStatusDatabaseReplaced);
    return true;
  }
  // A record the rebuild dropped is 0xFFFFFFFF: it reads as no record.
  record_ = TranslateRecordNumber(rebuild, record_);
  if (record_ != wire::kAnyRecordNumber)
    recordObject_ = RecordOpen(newFile, static_cast<int32_t>(record_));
  if (newFile != nullptr) newFile->addRef();
  DataFile::release(dataFile_);
  dataFile_ = newFile;
  return true;
}

void ForgetDataFileConversation(const ProxyLFCB* database) {
  for (ProxyRECHDR* r = recordHeaders; r != nullptr; r = r->nextRecordHeader_) {
    if (r->database_ == database) r->database_ = nullptr;
  }
}

Status SendRecordHeader(Client* client, uint32_t conversation, const FmtFileRef* hidden,
                        DbRecord* record, bool force) {
  const Status status = RecordReadHeader(record);
  if (status != kStatusOk && !force) return status;
  wire::RecordHeaderReply reply;
  reply.conversation = conversation;
  if (status == kStatusOk) {
    const RecordFieldTables& t = record->tables_;
    reply.fields.reserve(t.fieldCount);
    for (uint32_t i = 0; i < t.fieldCount; ++i) {
      if (!hiddenField(hidden, t.fieldNumbers[i])) reply.fields.push_back(t.fieldNumbers[i]);
    }
  } else {
    reply.reason =
        status == kStatusSlotFree ? wire::kRecordUnreadableSlotFree : wire::kRecordUnreadableOther;
  }
  return SendBuilt(client, wire::BuildRecordHeaderReply(reply)) ? kStatusOk : kStatusOutOfMemory;
}

void SendRecordData(ProxyRECHDR& conversation, const uint16_t* fields, size_t count, bool utf8) {
  if (conversation.isFinishedAtAll()) return;
  std::vector<uint8_t>& field = recordFieldBuffer();
  std::vector<uint8_t>& area = recordAreaBuffer();
  DbRecord* record = conversation.recordObject_;
  const RecordTextForm form = textFormOf(conversation.dataFile_, utf8);
  const FmtFileRef* hidden = conversation.hidden_.get();
  // The bytes [areaStart, areaEnd) of the record's item, when they are held.
  uint32_t areaStart = 0;
  uint32_t areaEnd = 0;
  if (RecordReadHeader(record) == kStatusOk) {
    const RecordFieldTables& t = record->tables_;
    const bool all = fields == nullptr;
    if (all) {
      fields = t.fieldNumbers.data();
      count = t.fieldCount;
    }
    // The reply names its text area by a 16-bit offset behind the entries;
    // fields beyond what that offset can reach are left out.
    if (count > wire::kRecordDataEntryLimit) count = wire::kRecordDataEntryLimit;
    // All fields' bytes lie one after another behind the header: they are
    // read in one go rather than with a walk of the item for each. Where
    // that read fails, each field is read on its own, as it comes.
    if (all && count > 0 && t.offsets[count] > t.offsets[0]) {
      area.resize(t.offsets[count] - t.offsets[0]);
      if (MemHandleReadWrite(&record->header_, t.offsets[0], area.data(),
                             static_cast<uint32_t>(area.size()), 1) == kStatusOk) {
        areaStart = t.offsets[0];
        areaEnd = t.offsets[count];
      }
    }
  } else {
    count = 0;
  }
  // Each text is converted straight into its place behind the entries.
  std::vector<uint8_t> reply =
      wire::StartRecordDataReply(conversation.number(), count, kRecordTextRoom);
  const size_t textStart = reply.size();
  for (size_t i = 0; i < count; ++i) {
    const size_t before = reply.size();
    RecordFieldRef ref;
    if (!hiddenField(hidden, fields[i]) && RecordGetField(record, fields[i], &ref)) {
      if (ref.handle == &record->header_ && ref.offset >= areaStart && ref.offset <= areaEnd &&
          ref.length <= areaEnd - ref.offset && areaEnd > areaStart) {
        AppendRecordText(form, area.data() + (ref.offset - areaStart), ref.length, &reply);
      } else {
        readFieldBytes(ref, &field);
        AppendRecordText(form, field.data(), field.size(), &reply);
      }
    }
    wire::SetRecordDataEntry(&reply, i, fields[i], static_cast<uint32_t>(reply.size() - before));
  }
  wire::FinishRecordDataReply(&reply);
  ClientLog(conversation.client()->logTag(), kLogMaskRecordData, 0,
            "S_RECORD_DATA: %d bytes of record data",
            static_cast<int32_t>(reply.size() - textStart));
  SendBuilt(conversation.client(), std::move(reply));
}

void BroadcastRecordChanged(DataFile* file, const Client* changingClient, uint32_t record) {
  for (ProxyRECHDR* r = recordHeaders; r != nullptr; r = r->nextRecordHeader_) {
    if (!r->isOpen() || r->isFinishedAtAll() || r->dataFile_ != file ||
        r->client() == changingClient)
      continue;
    if (record != wire::kAnyRecordNumber && r->record_ != record) continue;
    SendBuilt(r->client(), wire::BuildNoticeReply(wire::S_RECORD_CHANGED, r->number()));
  }
}

}  // namespace norvane::engine
