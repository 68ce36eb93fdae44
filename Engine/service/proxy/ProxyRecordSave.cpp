// C_RECORD_SAVE: the whole changed field texts of one record, stored,
// numbered, indexed and written, answered by S_FINAL_RECORD_SAVE.
//
// The body is checked whole before the record is touched, and the
// profile's right and the edit locks of other clients are tested at the
// write itself, so a client that skipped C_RECORD_EDIT_START gains nothing.
// Cells of fields the format file does not define are purged by the
// write, so that a client whose definitions changed under it keeps the
// rest of its save.

#include <cstdio>
#include <new>
#include <optional>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/proxy/DataFileNotices.h"
#include "Engine/service/proxy/ImageUpgrade.h"
#include "Engine/service/proxy/NumericFields.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/RecordFieldText.h"
#include "Engine/service/proxy/RecordRights.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RecordSaveMessages.h"
#include "Engine/storage/AutomaticNumbers.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/OrderCache.h"
#include "Engine/storage/RecordIndexing.h"
#include "Engine/storage/RecordWriter.h"
#include "Engine/storage/shared/BlobItemLayouts.h"

namespace norvane::engine {
namespace {

constexpr uint32_t kSaveLogMask = 20;

// The record's conversion and storing of the entries the profile may write.
Status StoreEntries(DbRecord* record, const wire::RecordSaveCommand& save,
                    const std::vector<wire::RecordSaveTextEntry>& entries,
                    const FmtFileRef& profile) {
  const bool oneByte = (save.flags & wire::kSaveOneBytePerCharacter) != 0;
  const bool utf8 = (save.flags & wire::kFlagUtf8) != 0;
  // Room for every entry at once, instead of growing as they come (without
  // it, each edit's own store still answers a lack of memory).
  if (record->edits_ != nullptr) {
    try {
      record->edits_->reserve(record->edits_->size() + entries.size());
    } catch (const std::bad_alloc&) {
    }
  }
  for (const wire::RecordSaveTextEntry& e : entries) {
    if (profile.fieldHidden(e.field) || profile.fieldProtected(e.field)) continue;
    const Status status = StoreFieldText(record, e.field, e.text, e.characters, oneByte, utf8);
    if (status != kStatusOk) return status;
  }
  return kStatusOk;
}

Status AssignNumbers(DbRecord* record, FmtFile* format, const FmtFileRef& profile, bool all) {
  DatabaseAutomaticNumbers numbers(format->rules_, record->file_, [&profile](uint16_t field) {
    return !profile.fieldHidden(field) && !profile.fieldProtected(field);
  });
  return AssignAutomaticNumbers(record, format, all, numbers);
}

// A new record, or a copy of an existing one (record holds the edits):
// written under a newly allocated number, then indexed from the edits and
// stored fields the write took, as stored there.
Status WriteUnderNewNumber(DbRecord* record, FmtFile* format, uint32_t* number) {
  DataFile* file = record->file_;
  Status status = file->baseset_.addNewRecord(number);
  if (status != kStatusOk) return status;
  status = WriteRecord(record, *number, format, false);
  if (status != kStatusOk) {
    (void)file->baseset_.removeRecord(*number);
    return status;
  }
  status = IndexRecordAsWritten(record, *number, format);
  return succeeded(status) ? kStatusOk : status;
}

// The index changes are worked out from the stored and the edited texts
// before the write, but queued only once the write succeeded, so that a
// failed write leaves the index agreeing with the text still stored.
Status WriteInPlace(DbRecord* record, FmtFile* format) {
  HeldIndexChanges held;
  Status status = UpdateRecordIndexHeld(record, kIndexSave, format, &held);
  if (!succeeded(status)) return status;
  status = WriteRecord(record, 0, format, false);
  if (status == kStatusOk) QueueHeldIndexChanges(record->file_, held);
  return status;
}

struct SaveOutcome {
  Status status = kStatusOk;
  uint32_t record = 0;
  bool added = false;
};

SaveOutcome SaveRecord(ProxyLFCB& database, ProxyFMTFILE& formatConversation,
                       const wire::RecordSaveCommand& save,
                       const std::vector<wire::RecordSaveTextEntry>& entries) {
  SaveOutcome out;
  out.record = save.record;
  DataFile* file = database.dataFile_;
  FmtFile* format = formatConversation.formatFile();
  const FmtFileRef& profile = *formatConversation.profile_;
  const bool makesNew = save.record == wire::kNewRecordNumber || save.saveAsNew != 0;
  if ((file->fileFlags_ & kFileRebuilding) != 0) {
    out.status = kStatusRebuildRunning;
    return out;
  }
  out.status = CheckRecordRight(&profile, makesNew ? RecordRight::kAdd : RecordRight::kChange);
  if (out.status != kStatusOk) return out;
  if (save.record != wire::kNewRecordNumber &&
      OtherEditor(file, save.record, &database) != nullptr) {
    out.status = kStatusInUse;
    return out;
  }
  const int32_t slot =
      save.record == wire::kNewRecordNumber ? kRecordSlotNew : static_cast<int32_t>(save.record);
  DbRecord* record = RecordOpen(file, slot);
  if (record == nullptr) {
    out.status = kStatusOutOfMemory;
    return out;
  }
  out.status = RecordPrepareEdit(record);
  if (out.status == kStatusOk) out.status = StoreEntries(record, save, entries, profile);
  if (out.status == kStatusOk)
    out.status = AssignNumbers(record, format, profile, save.saveAsNew != 0);
  if (out.status == kStatusOk && makesNew) {
    out.status = WriteUnderNewNumber(record, format, &out.record);
    out.added = out.status == kStatusOk;
  } else if (out.status == kStatusOk) {
    out.status = WriteInPlace(record, format);
  }
  // A copy leaves the record as stored; a failed save leaves nothing
  // pending on the shared object.
  RecordDropEdits(record);
  RecordRelease(record);
  if (out.status != kStatusOk) out.record = save.record;
  return out;
}

// What a stored record changes beyond itself: the numeric-field bits, and
// the cached orders over the fields the save's indexing marked, which go
// stale; the clients that asked hear when the custom sequence changed.
void AfterSave(DataFile* file) {
  UpdateNumericFields(file);
  OrderCache& cache = file->orderCache_;
  if (!cache.customKeys().empty()) cache.invalidateChanged();
  if (cache.customChanged_) NotifyCustomSequenceChanged(file);
}

void SendSaveReply(Client* client, uint32_t conversation, Status status, uint32_t record) {
  ClientLog(client->logTag(), kSaveLogMask, 0, "S_FINAL_RECORD_SAVE(%d)=%d",
            static_cast<int32_t>(conversation), StatusCode(status));
  std::vector<uint8_t> reply =
      wire::BuildRecordSaveReply({conversation, static_cast<uint32_t>(status), record});
  SendBuilt(client, std::move(reply));
}

bool RecordSaveRun(CommandEntry& entry) {
  Client* client = entry.client();
  const std::vector<uint8_t>& message = entry.message();
  const std::optional<wire::RecordSaveCommand> head = wire::ParseRecordSaveHead(message);
  if (!head) return true;  // the row's minimum length makes this unreachable
  ProxyLFCB* database = FindDataFileConversation(client, head->dataFileConversation);
  if (database == nullptr || database->dataFile_ == nullptr) {
    SendFail(client, head->replyConversation, kStatusConversationNotOpen);
    return true;
  }
  // The entries' texts are read where they lie in the message; their list
  // takes the room a save before left (a save within the save, were there
  // one, would find it empty and take its own).
  static std::vector<wire::RecordSaveTextEntry> spareEntries;
  std::vector<wire::RecordSaveTextEntry> entries = std::move(spareEntries);
  struct GiveBack {
    std::vector<wire::RecordSaveTextEntry>& entries;
    ~GiveBack() {
      entries.clear();
      spareEntries = std::move(entries);
    }
  } giveBack{entries};
  wire::RecordSaveCommand save;
  Status status =
      wire::ParseRecordSaveCommandInPlace(message.data(), MessageTotal(message), &save, &entries);
  if (status != kStatusOk) {
    SendSaveReply(client, head->replyConversation, status, head->record);
    return true;
  }
  ProxyFMTFILE* formatConversation =
      FindFormatFileConversation(client, save.formatFileConversation);
  if (formatConversation == nullptr || formatConversation->formatFile() == nullptr ||
      !formatConversation->profile_) {
    SendSaveReply(client, save.replyConversation, kStatusObjectMissing, save.record);
    return true;
  }
  const SaveOutcome outcome = SaveRecord(*database, *formatConversation, save, entries);
  if (outcome.added) OnRecordAdded(*database, outcome.record);
  if (outcome.status == kStatusOk && !outcome.added) OnRecordChanged(*database, outcome.record);
  if (outcome.status == kStatusOk) {
    AfterSave(database->dataFile_);
    UpgradeSavedRecordPictures(*database, formatConversation->formatFile(), outcome.record);
  }
  SendSaveReply(client, save.replyConversation, outcome.status, outcome.record);
  return true;
}

}  // namespace

void RegisterRecordSaveCommands() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  CommandRow save;
  save.number = wire::C_RECORD_SAVE;
  save.name = "C_RECORD_SAVE";
  save.minLength = wire::kSaveEntriesOffset;  // the entries and texts are checked by the handler
  save.kind = EntryKind::kServer;
  save.refers = kRefersBody | kRefers22;
  save.holds = kHoldsParent;  // reads the data-file conversation
  save.serverRun = RecordSaveRun;
  save.logMask = kSaveLogMask;
  RegisterCommandRows(&save, 1);
  RegisterNumberingCommands();
  RegisterRecordEditCommands();
}

}  // namespace norvane::engine
