/*
 * Turns a record's edits into save commands and runs its edit lock. A save gathers field entries
 * from the record, sends them through a new RRECSAVE and ends when the reply reaches that request.
 * The lock works the other way: the record itself sends the command and receives the reply, then
 * passes it to the RecordEditRequest, which reports the outcome back and sets its own status. The
 * record's editRequest_ and editState_ tie the two together, and destroying the request resets
 * both.
 */
#include "Client/Program/Source/serverlink/RecordSave.h"

#include <cstring>
#include <optional>
#include <vector>

#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RecordSaveMessages.h"

namespace norvane {
namespace {

// A message too short to hold the code counts as not understood. Only the low 16 bits are kept, as
// FailedStatus puts the error above the state.
Status FailureAt14(const wire::MessageReader& message) {
  return static_cast<Status>(
      message.u32(14).value_or(static_cast<std::uint32_t>(kStatusNotUnderstood)) & 0xFFFF);
}

// The separator cell before a field's text: its attribute is that of the
// first text cell; 4 when that cell is marked, else 5. An empty text is
// the single cell (5, 2).
TextCell LeadingCell(const TextCell* cells, std::int32_t count) {
  if (count == 0) {
    return MakeCell(5, 2);
  }
  const std::uint8_t attribute = CellAttribute(cells[0]);
  // Attribute 6 has low bits 2 and gives a 4, attribute 1 gives a 5; both keep the attribute
  // itself.
  return MakeCell((attribute & 3) == 2 ? 4 : 5, attribute);
}

// A save entry: the leading cell, then the cells, two bytes each.
wire::RecordSaveEntry SaveEntry(std::uint16_t field, const TextCell* cells, std::int32_t count) {
  wire::RecordSaveEntry entry;
  entry.field = field;
  // Counts cells, not bytes, and includes the leading one: three text cells make 4 characters and
  // 8 bytes.
  entry.characters = static_cast<std::uint32_t>(count) + 1;
  entry.text.reserve(2 * entry.characters);
  const TextCell leading = LeadingCell(cells, count);
  entry.text.push_back(CellChar(leading));
  entry.text.push_back(CellAttribute(leading));
  for (std::int32_t i = 0; i < count; ++i) {
    entry.text.push_back(CellChar(cells[i]));
    entry.text.push_back(CellAttribute(cells[i]));
  }
  return entry;
}

}  // namespace

RRECSAVE::RRECSAVE(IRServer* server, RecordSaveListener* listener)
    : IRConv(server, "RRECSAVE"), listener_(listener) {}

RRECSAVE::~RRECSAVE() = default;

void RRECSAVE::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (code == wire::S_FINAL_RECORD_SAVE) {
    const std::optional<std::uint32_t> result = message.u32(14);
    const std::optional<std::uint32_t> record = message.u32(18);
    // The record number is required only on success; a refusal may end after the result.
    if (!result || (*result == 0 && !record)) {
      failNotUnderstood();
      return;
    }
    if (*result != 0) {
      setStatus(FailedStatus(static_cast<Status>(*result & 0xFFFF)));
      return;
    }
    if (listener_) {
      // The listener hears the number before the status changes, so code waiting for the status
      // finds it already delivered.
      listener_->recordSaved(static_cast<std::int32_t>(*record));
    }
    setStatus(kStateDone);
  } else if (code == wire::S_FAIL) {
    setStatus(FailedStatus(FailureAt14(message)));
  }
}

RecordEditRequest::RecordEditRequest(IRServer* server, RRecord* record)
    : IRConv(server, "RecordEditRequest"), record_(record) {}

RecordEditRequest::~RecordEditRequest() {
  // A detached request has no record left to give the lock back to.
  if (record_ != nullptr) {
    record_->giveBackEdit(this);
  }
  PrivateHeapFree(refusalText_);
}

void RecordEditRequest::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (code != wire::S_RECORD_EDIT_START) {
    return;
  }
  const std::optional<std::uint32_t> result = message.u32(14);
  if (!result) {
    failNotUnderstood();
    return;
  }
  if (*result == 0) {
    // The record's state changes before the status does, so a waiter that wakes on done sees the
    // lock as granted.
    if (record_ != nullptr) {
      record_->editGranted();
    }
    setStatus(kStateDone);
    return;
  }
  if (*result == static_cast<uint32_t>(kStatusInUse)) {
    // Parsing or allocation may fail here without changing the outcome: the refusal still goes
    // through below, only without a text.
    const std::optional<wire::RecordEditStartReply> reply = wire::ParseRecordEditStartReply(
        std::vector<std::uint8_t>(message.data(), message.data() + message.size()));
    if (reply && refusalText_ == nullptr) {
      refusalText_ = static_cast<char*>(PrivateHeapAlloc(reply->holder.size() + 1));
      if (refusalText_ != nullptr) {
        std::memcpy(refusalText_, reply->holder.c_str(), reply->holder.size() + 1);
      }
    }
  }
  if (record_ != nullptr) {
    record_->editRefused();
  }
  setStatus(FailedStatus(static_cast<Status>(*result & 0xFFFF)));
}

// ---- the record's side

HRESULT RRecord::requestEdit(RecordEditRequest** out) {
  *out = nullptr;
  // A second caller shares the live request with a reference of its own, so a granted lock is held
  // until the last one is released. After a refusal further calls fail until the refused request
  // is destroyed, which resets the state.
  if (editRequest_ != nullptr) {
    if (editState_ == kEditAsked || editState_ == kEditGranted) {
      editRequest_->addRef();
      *out = editRequest_;
      return editState_ == kEditAsked ? COMMAND_PENDING : S_OK;
    }
    return E_FAIL;
  }
  if (editState_ == kEditNone) {
    if (sendEmpty(wire::C_RECORD_EDIT_START) == 0) {
      return ErrorToHResult(kStatusFailed);
    }
    editState_ = kEditAsked;
  }
  auto* request = new RecordEditRequest(server(), this);
  if (request == nullptr) {
    return E_OUTOFMEMORY;
  }
  // No extra reference is taken: the one from creation goes to the caller, and giveBackEdit clears
  // this pointer when the request dies.
  editRequest_ = request;
  request->setStatus(kStatePending);
  *out = request;
  return COMMAND_PENDING;
}

void RRecord::editGranted() {
  editState_ = kEditGranted;
  recordFlags_ |= kFlagEditGranted;
}

void RRecord::editRefused() { editState_ = kEditRefused; }

// Called from the request's destructor; a request that is not the current one changes nothing. If
// the answer is still outstanding no stop is sent here, and onEditStartReply returns the lock when
// a grant arrives with no request waiting.
void RRecord::giveBackEdit(RecordEditRequest* request) {
  if (editRequest_ != request) {
    return;
  }
  editRequest_ = nullptr;
  if (editState_ == kEditGranted) {
    sendEmpty(wire::C_RECORD_EDIT_STOP);
  }
  editState_ = kEditNone;
  recordFlags_ &= ~kFlagEditGranted;
}

void RRecord::onEditStartReply(const wire::MessageReader& message) {
  if (editRequest_ != nullptr) {
    editRequest_->onMessage(wire::S_RECORD_EDIT_START, message);
    return;
  }
  // No edit request is waiting for it: give the lock back at once.
  if (message.u32(14).value_or(1) == 0) {
    sendEmpty(wire::C_RECORD_EDIT_STOP);
  }
  editState_ = kEditNone;
}

// Success means only that the command was queued; no reply is awaited here.
Status RRecord::markDeleted(std::uint16_t value) {
  const std::vector<std::uint8_t> built = wire::BuildRecordMarkDeletedCommand(0, value != 0);
  return sendBlock(wire::C_RECORD_MARK_DELETED, built.data(), built.size(), 0) != 0
             ? kStatusOk
             : kStatusNotQueued;
}

// Sends changed fields only, like saveChanged, but goes out even when there are none.
Status RRecord::save(RRECSAVE** out, IRConv* dataFile, RecordSaveListener* listener, IRConv* second,
                     std::int32_t recordNumber) {
  return sendSave(out, dataFile, listener, second, recordNumber, SaveKind::kWhole);
}

Status RRecord::saveAsNew(RRECSAVE** out, IRConv* dataFile, RecordSaveListener* listener,
                          IRConv* second) {
  return sendSave(out, dataFile, listener, second, kNewRecord, SaveKind::kAsNew);
}

// With nothing changed this returns kStatusOk and leaves *out null, so callers must check the
// pointer before waiting on it.
Status RRecord::saveChanged(RRECSAVE** out, IRConv* dataFile, std::int32_t recordNumber,
                            IRConv* second) {
  return sendSave(out, dataFile, nullptr, second, recordNumber, SaveKind::kChanged);
}

// An edited value is taken from its cells, even if it is now empty. Unedited fields are skipped,
// unless copyAll is set and they hold data; those are read through a text source. On failure the
// list may be partly filled, and sendSave then drops it.
Status RRecord::collectSaveEntries(bool copyAll, std::vector<wire::RecordSaveEntry>* entries) {
  for (FieldEntry& entry : entries_) {
    if (entry.value != nullptr && entry.value->untouched() == 0) {
      // Normalizing may alter the value, so it comes before the cells and length are read.
      entry.value->normalize(1);
      entries->push_back(SaveEntry(entry.field, entry.value->cells(), entry.value->length()));
      continue;
    }
    if (!copyAll || entry.length <= 1) {
      continue;
    }
    // A copy carries every field with data; one that cannot be read
    // fails the save rather than storing filler in its place.
    TextSource* source = nullptr;
    if (fieldTextSource(&source, entry.field) != kStatusOk || source == nullptr) {
      return kStatusOutOfMemory;
    }
    const std::int32_t count = source->length();
    std::vector<TextCell> cells(static_cast<std::size_t>(count > 0 ? count : 0));
    std::int32_t delivered = 0;
    const Status read =
        count > 0 ? source->readCells(cells.data(), 0, count, &delivered) : kStatusOk;
    source->release();
    // A short read also fails: 5 cells delivered out of 8 would leave three filler cells in the
    // copy.
    if (read != kStatusOk || delivered != count) {
      return kStatusOutOfMemory;
    }
    entries->push_back(SaveEntry(entry.field, cells.data(), count));
  }
  return kStatusOk;
}

Status RRecord::sendSave(RRECSAVE** out, IRConv* dataFile, RecordSaveListener* listener,
                         IRConv* second, std::int32_t recordNumber, SaveKind kind) {
  *out = nullptr;
  // Both conversations are required because their ids go into the command.
  if (second == nullptr || dataFile == nullptr) {
    return kStatusObjectMissing;
  }
  wire::RecordSaveCommand command;
  // Entries are gathered before the request is created, so a field that cannot be read leaves
  // nothing to undo.
  const Status collected = collectSaveEntries(kind == SaveKind::kAsNew, &command.entries);
  if (collected != kStatusOk) {
    return collected;
  }
  if (command.entries.empty() && kind == SaveKind::kChanged) {
    return kStatusOk;
  }
  auto* request = new RRECSAVE(server(), listener);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  command.dataFileConversation = dataFile->convId();
  command.formatFileConversation = second->convId();
  command.record = static_cast<std::uint32_t>(recordNumber);
  // The engine stores a copy under a new number when this is set, so an
  // ordinary save of an existing record sends 0.
  command.saveAsNew = kind == SaveKind::kAsNew ? 1 : 0;
  const std::uint16_t flags = isUnicode() ? wire::kFlagUtf8 : 0;
  const std::vector<std::uint8_t> built = wire::BuildRecordSaveCommand(command);
  // When sending fails the new request is released and *out stays null. It becomes pending and
  // goes to the caller only once the command is queued.
  if (request->sendBlock(wire::C_RECORD_SAVE, built.data(), built.size(), flags) == 0) {
    request->Release();
    return kStatusFailed;
  }
  request->setStatus(kStatePending);
  *out = request;
  return kStatusOk;
}

}  // namespace norvane
