// Taking a record for editing and giving it up (C_RECORD_EDIT_START,
// C_RECORD_EDIT_STOP), and deleting and undeleting it
// (C_RECORD_MARK_DELETED), on a record-header conversation. A record is
// edited through at most one data-file conversation of all clients on its
// DataFile: the one whose edit list holds its number.

#include <chrono>
#include <iterator>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/EngineSettings.h"
#include "Engine/service/proxy/ImageUpgrade.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyRecordHeader.h"
#include "Engine/service/proxy/RecordRights.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RecordSaveMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/RecordIndexing.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::engine {
namespace {

// Handles the edit and delete commands of a record-header conversation. An edit leaves its trace
// in three places: the conversation's editing_ bit, the same bit on the record object, and the
// record number in the edit list of the client's data-file conversation. Starting an edit enters
// the number in the list before looking for another editor, and sets the two bits only when none
// is found. Stopping clears both bits, then the list entry. Deleting is refused while the record's
// bit or a list entry shows an edit, and a successful change is broadcast to the other clients
// viewing the record.
constexpr uint32_t kEditLogMask = 20;

// This client's data-file conversation on the record's DataFile: the one
// the record was opened through while it lives, else any other.
ProxyLFCB* OwnDataFileConversation(const ProxyRECHDR& header) {
  // ForgetDataFileConversation nulls database_ when that conversation ends. Comparing the files
  // keeps the rights and the edit list tied to the file this record is on.
  if (header.database_ != nullptr && header.database_->dataFile_ == header.dataFile_)
    return header.database_;
  ProxyLFCB* found = nullptr;
  // The walk is not cut short, so the null test on found keeps the first match. The cast is valid
  // only after the type test before it.
  ForEachConversation([&](ConvObject& o) {
    if (found == nullptr && o.client() == header.client() && o.type() == kConvTypeDataFile &&
        o.isOpen() && static_cast<ProxyLFCB&>(o).dataFile_ == header.dataFile_) {
      found = &static_cast<ProxyLFCB&>(o);
    }
  });
  return found;
}

bool RebuildRuns(const DataFile* file) {
  return file != nullptr && (file->fileFlags_ & kFileRebuilding) != 0;
}

// A free slot counts as deleted even without the flag. Any other read failure counts as not
// deleted, and for the new record number the flag alone decides.
bool RecordDeleted(DbRecord* record, uint32_t number) {
  if ((record->flags_ & kRecordDeleted) != 0) return true;
  return number != wire::kNewRecordNumber && RecordReadHeader(record) == kStatusSlotFree;
}

// The engine setting "EditDelay" of section "Test" lengthens the window
// between taking the number and looking for another editor.
void EditDelay() {
  const int32_t ms = GetSettingInt("Test", "EditDelay", 0);
  if (ms <= 0) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Spins on the calling thread, so with a setting of 50 no other command runs there for 50 ms.
  while (std::chrono::steady_clock::now() < until) {
  }
}

void SendEditStart(ProxyRECHDR& header, Status status, const std::string& holder) {
  ClientLog(header.client()->logTag(), kEditLogMask, 0, "S_RECORD_EDIT_START(%d)=%d",
            static_cast<int32_t>(header.number()), StatusCode(status));
  std::vector<uint8_t> reply =
      wire::BuildRecordEditStartReply({header.number(), static_cast<uint32_t>(status), holder});
  SendBuilt(header.client(), std::move(reply));
}

// Each outcome, refusals included, ends in the one reply at the bottom; holder stays empty unless
// another editor was found. The rebuild is tested first, so it is reported even when the record is
// gone too.
void StartRecordEdit(ProxyRECHDR& header) {
  std::string holder;
  Status status = kStatusOk;
  ProxyLFCB* database = OwnDataFileConversation(header);
  if (RebuildRuns(header.dataFile_)) {
    status = kStatusRebuildRunning;
  } else if (header.recordObject_ == nullptr ||
             RecordDeleted(header.recordObject_, header.record_)) {
    status = kStatusSlotFree;
  } else if (database == nullptr) {
    // Without a data-file conversation there is neither a profile to check nor an edit list to
    // enter.
    status = kStatusBadRequest;
  } else if ((header.editing_ & kRecordHeaderEditing) != 0) {
    status = kStatusOk;  // already taken through this conversation
  } else {
    const bool adds = header.record_ == wire::kNewRecordNumber;
    status =
        CheckRecordRight(LinkedProfile(*database), adds ? RecordRight::kAdd : RecordRight::kChange);
    // The number is entered before the search for another editor. A failed add leaves nothing to
    // undo.
    if (status == kStatusOk && !database->edits_.add(header.record_)) status = kStatusOutOfMemory;
    if (status == kStatusOk) {
      EditDelay();
      // Passing database leaves this client's own fresh entry out of the search.
      if (const ProxyLFCB* other = OtherEditor(header.dataFile_, header.record_, database)) {
        // A refused claim must leave the list again, or it would block later editors of the
        // record.
        database->edits_.remove(header.record_);
        status = kStatusInUse;
        holder = HolderName(*other);
      } else {
        // The bit on the record object is what MarkDeleted tests. busy() is paired with idle() in
        // StopRecordEdit, and a repeated start never gets here, so it is not counted twice.
        header.editing_ |= kRecordHeaderEditing;
        header.recordObject_->editing_ |= kRecordHeaderEditing;
        header.client()->busy();
      }
    }
  }
  SendEditStart(header, status, holder);
}

// Refusals return silently: no reply is sent to the client from here.
void MarkDeleted(ProxyRECHDR& header, bool deleting) {
  DbRecord* record = header.recordObject_;
  ProxyLFCB* database = OwnDataFileConversation(header);
  // Without the data-file conversation no rights are known: nothing is done.
  if (database == nullptr || record == nullptr || RebuildRuns(header.dataFile_) ||
      CheckRecordRight(LinkedProfile(*database), RecordRight::kDelete) != kStatusOk ||
      header.record_ == wire::kNewRecordNumber) {
    return;
  }
  FmtFile* format = header.hidden_ ? header.hidden_->formatFile() : nullptr;
  const bool deleted = RecordDeleted(record, header.record_);
  if (deleting) {
    // Passing nullptr excludes no conversation, so the client's own edit blocks the deletion as
    // well.
    const bool edited = (record->editing_ & kRecordHeaderEditing) != 0 ||
                        OtherEditor(header.dataFile_, header.record_, nullptr) != nullptr;
    if (deleted || edited) return;
    (void)UpdateRecordIndex(record, kIndexDeleted, format);
    if (MarkRecordDeleted(format, record, kDeleteRecord) != kStatusOk) return;
  } else {
    if (!deleted) return;
    // The record is restored before it is indexed again, so a failure here leaves the index
    // untouched and sends no broadcast.
    if (MarkRecordDeleted(format, record, kUndeleteRecord) != kStatusOk) return;
    (void)UpdateRecordIndex(record, kIndexReadded, format);
    const ProxyFMTFILE* formats = database->formatFile_;
    UpgradeSavedRecordPictures(*database, formats != nullptr ? formats->formatFile() : nullptr,
                               header.record_);
  }
  // Reached only after the mark succeeded. Deleting record 12 notifies the other clients' open
  // conversations on record 12 of this file.
  BroadcastRecordChanged(header.dataFile_, header.client(), header.record_);
}

bool EditStartRun(ConvObject& conversation, CommandEntry& /*entry*/) {
  StartRecordEdit(static_cast<ProxyRECHDR&>(conversation));
  return true;
}

bool EditStopRun(ConvObject& conversation, CommandEntry& /*entry*/) {
  StopRecordEdit(static_cast<ProxyRECHDR&>(conversation));
  return true;
}

// The mark is a 16-bit little-endian value: bytes 01 00 delete, 00 00 undelete. The row's minimum
// length, kMarkDeletedLength, covers the read.
bool MarkDeletedRun(ConvObject& conversation, CommandEntry& entry) {
  const MessageBytes& message = entry.message();
  MarkDeleted(static_cast<ProxyRECHDR&>(conversation),
              getLe16(message.data() + wire::kMarkDeletedMarkOffset) != 0);
  return true;
}

CommandRow EditRow(uint16_t number, const char* name, uint32_t minLength, ConversationRunFn run) {
  CommandRow row = OnOwnConversationRow(number, name, kConvTypeRecordHeader, run, minLength);
  row.logMask = kEditLogMask;
  return row;
}

}  // namespace

void StopRecordEdit(ProxyRECHDR& header) {
  // The destructor calls this too, so it must do nothing when no edit is held or it was already
  // stopped.
  if ((header.editing_ & kRecordHeaderEditing) == 0 || header.recordObject_ == nullptr) return;
  header.editing_ &= ~kRecordHeaderEditing;
  header.recordObject_->editing_ &= ~kRecordHeaderEditing;
  // A data-file conversation that ended first took its edit list and its
  // open edits with it; the shared record must not stay marked edited.
  ProxyLFCB* database = OwnDataFileConversation(header);
  if (database == nullptr || !database->edits_.remove(header.record_)) return;
  header.client()->idle();
}

// Must run while the headers still point at database; once ForgetDataFileConversation has nulled
// database_, nothing matches. StopRecordEdit does not unlink the header, so the walk can go on.
void StopRecordEditsThrough(const ProxyLFCB& database) {
  for (ProxyRECHDR* h = FirstRecordHeader(); h != nullptr; h = h->nextRecordHeader_) {
    if (h->database_ == &database) StopRecordEdit(*h);
  }
}

void RegisterRecordEditCommands() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  CommandRow markDeleted = EditRow(wire::C_RECORD_MARK_DELETED, "C_RECORD_MARK_DELETED",
                                   wire::kMarkDeletedLength, MarkDeletedRun);
  markDeleted.holds = kHoldsTarget;  // a change of the record: see OnOwnWriteRow
  const CommandRow rows[] = {
      EditRow(wire::C_RECORD_EDIT_START, "C_RECORD_EDIT_START", wire::kCommandHeaderSize,
              EditStartRun),
      EditRow(wire::C_RECORD_EDIT_STOP, "C_RECORD_EDIT_STOP", wire::kCommandHeaderSize,
              EditStopRun),
      markDeleted,
  };
  RegisterCommandRows(rows, std::size(rows));
}

}  // namespace norvane::engine
