/*
 * Walks the records of a database one per step, and either adjusts each record's index entries or
 * rewrites the record for a purge. prepareWalk() takes references to the data file and the format
 * file and a copy of the record set; walkStep() then handles the next record of that copy until
 * none is left. prepare() and step() pass through end() on every status but kStatusOk, so the
 * normal finish and a failure close the walk alike. The destructor calls end() as well, which
 * covers a walk dropped between two steps.
 */
#include "Engine/service/proxy/IndexWalk.h"

#include <iterator>
#include <memory>
#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/ProgressMessage.h"
#include "Engine/service/proxy/NumericFields.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyRecordHeader.h"
#include "Engine/service/proxy/RecordRights.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RebuildMessages.h"
#include "Engine/storage/Baseset.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/RecordIndexing.h"
#include "Engine/storage/RecordWriter.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane::engine {
namespace {

// The profile option that lets a client change the design of the database.
constexpr uint32_t kOptionChangeDesign = 0x800;
constexpr uint32_t kProgressFinished = 0xFFFFFFFF;

bool Rebuilding(const DataFile* file) { return (file->fileFlags_ & kFileRebuilding) != 0; }

// Another format-file conversation of the same format file runs a purge.
bool PurgeRunsOn(const DataFile* formatData) {
  bool runs = false;
  ForEachConversation([&](ConvObject& o) {
    // No conversation is left out, so a purge already marked on the requesting conversation counts
    // too.
    if (o.type() != kConvTypeFormatFile || !o.isOpen()) return;
    const auto& format = static_cast<const ProxyFMTFILE&>(o);
    if (format.dataFile() == formatData && (format.fmtState_ & kFmtStatePurging) != 0) runs = true;
  });
  return runs;
}

std::unique_ptr<LongQueuedCommand> CreateWalk(Client& client, const TableDescriptor& descriptor,
                                              MessageBytes message) {
  return std::unique_ptr<LongQueuedCommand>(
      new (std::nothrow) IndexWalkCommand(&client, &descriptor, std::move(message)));
}

}  // namespace

IndexWalkCommand::IndexWalkCommand(Client* client, const TableDescriptor* descriptor,
                                   MessageBytes message)
    : LongQueuedCommand(client, descriptor, std::move(message)) {}

IndexWalkCommand::~IndexWalkCommand() {
  // This must come before the releases, because end() still uses formatFile_ and file_.
  end();
  RecordBitmap::release(records_);
  if (formatFile_ != nullptr) FmtFileRelease(formatFile_);
  DataFile::release(file_);
}

void IndexWalkCommand::end() {
  if (walkEnded_) return;
  // Set before the work starts, so that the destructor's call finds the walk ended and does
  // nothing a second time.
  walkEnded_ = true;
  if (purgeMarked_) {
    // The conversation is looked up by number and not kept as a pointer, since it may have been
    // closed between two steps.
    if (ProxyFMTFILE* format = FindFormatFileConversation(client(), formatConversation_)) {
      format->fmtState_ &= ~kFmtStatePurging;
    }
    // A purge cut short keeps the definitions, because records it has not reached may still hold
    // such fields.
    if (finished_) purgeFormatFile();
    // Balances the busy() of prepareWalk(), which is called just where purgeMarked_ is set.
    client()->idle();
  }
  // Null when prepareWalk() was refused before it took the data file; there is nothing to send
  // then.
  if (file_ != nullptr) UpdateNumericFields(file_);
}

Status IndexWalkCommand::prepare() {
  const Status status = prepareWalk();
  if (status != kStatusOk) end();
  return status;
}

Status IndexWalkCommand::step() {
  const Status status = walkStep();
  if (status != kStatusOk) end();
  return status;
}

bool IndexWalkCommand::purges() const { return number() == wire::C_PURGE_DELETED_FIELDS; }

Status IndexWalkCommand::prepareWalk() {
  const uint32_t dataNumber = wire::MessageReader(message().data(), MessageTotal(message()))
                                  .u32(wire::kRebuildParentOffset)
                                  .value_or(0);
  ProxyLFCB* database = FindDataFileConversation(client(), dataNumber);
  if (database == nullptr || database->dataFile_ == nullptr || database->formatFile_ == nullptr ||
      database->formatFile_->formatFile() == nullptr) {
    return kStatusObjectMissing;
  }
  // Up to here nothing is held. From the addRef() below on, a return needs no release of its own,
  // because the destructor gives the references back.
  if (Rebuilding(database->dataFile_)) return kStatusRebuildRunning;
  file_ = database->dataFile_;
  file_->addRef();
  ProxyFMTFILE& format = *database->formatFile_;
  formatConversation_ = format.number();
  formatFile_ = format.formatFile();
  FmtFileAddRef(formatFile_);
  if (CheckProfileOption(format.profile_.get(), kOptionChangeDesign) != kStatusOk)
    return kStatusRefusedByRights;
  if (purges()) {
    // Has to be asked before the mark is set, or the walk would find its own mark and refuse
    // itself.
    if (PurgeRunsOn(format.dataFile())) return kStatusInUse;
    format.fmtState_ |= kFmtStatePurging;
    purgeMarked_ = true;
    client()->busy();
  }
  setReporter(std::make_unique<ProgressMessage>(client(), conversation()));
  setProgress(0);
  const Status status = CopyOfBaseset(&file_->baseset_, &records_);
  if (status != kStatusOk) return status;
  // Starts the search before the first record; walkStep() then continues from the last record
  // handled.
  position_ = RecordBitmap::kNoRecord;
  done_ = 0;
  return kStatusOk;
}

Status IndexWalkCommand::walkStep() {
  // Asked again at every step, as a rebuild may begin between two steps.
  if (Rebuilding(file_)) return kStatusRebuildRunning;
  uint32_t next = position_;
  if (RecordBitmap::nextInMask(records_, records_, &next, nullptr) != kStatusOk) {
    // Must be set before the return: kStatusNothingToDo makes step() call end(), which reads it to
    // decide whether the deleted definitions go.
    finished_ = true;
    setProgress(kProgressFinished);
    reportProgress();
    return kStatusNothingToDo;
  }
  if (OtherEditor(file_, next, nullptr) == nullptr) {
    const Status status = visit(next);
    if (!succeeded(status)) return status;
  }
  if (DataFile::takeIndexingErrorFlag(file_, false)) return kStatusIndexingErrorLogged;
  // Skipped records count as well: with records 5, 8 and 9 and another client editing 8, done_
  // still reaches 3. After a failed visit neither done_ nor position_ moves.
  ++done_;
  position_ = next;
  setProgress(done_);
  return kStatusOk;
}

Status IndexWalkCommand::visit(uint32_t record) {
  DbRecord* opened = RecordOpen(file_, static_cast<int32_t>(record));
  if (opened == nullptr) return kStatusOutOfMemory;
  Status status = kStatusOk;
  (void)RecordReadHeader(opened);
  if ((RecordFlags(opened) & (kRecordDeleted | kRecordLastReadFailed)) == 0) {
    if (purges()) {
      status = UpdateRecordIndex(opened, kIndexSave, formatFile_);
      if (succeeded(status)) status = WriteRecord(opened, 0, formatFile_, false);
    } else {
      status = UpdateRecordIndex(opened, kIndexAdjust, formatFile_);
      // Stricter than the succeeded() test in walkStep(): a status that passes there without being
      // kStatusOk lets the walk go on, but marks nothing as written and tells no other client.
      if (status == kStatusOk) {
        DataFile::markRecordWritten(file_);
        BroadcastRecordChanged(file_, client(), record);
      }
    }
  }
  RecordRelease(opened);
  return status;
}

// Every record is rewritten without them: the deleted field definitions go.
void IndexWalkCommand::purgeFormatFile() {
  if (PurgeDeletedFieldDefinitions(formatFile_) != kStatusOk) return;
  ProxyFMTFILE* format = FindFormatFileConversation(client(), formatConversation_);
  FmtFile* reloaded = nullptr;
  if (format == nullptr || format->profile_ == nullptr ||
      ReloadFormatFile(formatFile_, &reloaded) != kStatusOk)
    return;
  // The profile is pointed at the reloaded format file before this method gives its own reference
  // back. formatFile_ keeps naming the earlier one, which the destructor releases.
  format->profile_->setFormatFile(reloaded);
  FmtFileRelease(reloaded);
  // The linked data-file conversation is attached anew, so that it too works with the reloaded
  // format file.
  if (format->database_ != nullptr && format->database_->dataFile_ != nullptr) {
    AttachFormatFile(*format, *format->database_);
  }
}

void RegisterIndexWalkCommands() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // Both commands share CreateWalk; the object tells them apart later by its command number, in
  // purges().
  const CommandRow rows[] = {
      LongCommandRow(wire::C_ADJUST_INDEXING, "C_ADJUST_INDEXING", wire::kRebuildCommandLength,
                     kActsForOwn, kRefersOwn | kRefersBody, CreateWalk),
      LongCommandRow(wire::C_PURGE_DELETED_FIELDS, "C_PURGE_DELETED_FIELDS",
                     wire::kRebuildCommandLength, kActsForOwn, kRefersOwn | kRefersBody,
                     CreateWalk),
  };
  RegisterCommandRows(rows, std::size(rows));
}

}  // namespace norvane::engine
