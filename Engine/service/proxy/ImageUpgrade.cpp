/*
 * Runs the upgrade in slices: prepare claims the database and copies its record set, each step
 * converts one record from that copy, and finish marks the header once the copy is used up. The
 * work is tied together by end, which lets kStatusOk through as "go on" and does the closing work
 * for other statuses. Saves that arrive between two steps take the separate path at the bottom,
 * which decides by the file's upgrade flag and header flag whether the saved record needs
 * converting.
 */
#include "Engine/service/proxy/ImageUpgrade.h"

#include <iterator>
#include <memory>
#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/ProgressMessage.h"
#include "Engine/service/proxy/DataFileNotices.h"
#include "Engine/service/proxy/NumericFields.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/RecordRights.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ObjectMessages.h"
#include "Engine/storage/Baseset.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/ObjectCopying.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane::engine {
namespace {

// The profile option that lets a client change the formats with an empty
// name (the field definitions), which an upgrade rewrites records for.
constexpr uint32_t kOptionChangeDefinitions = 0x800;
constexpr uint8_t kNewFormVersion = 7;
// Stands apart from the running count of records that step reports.
constexpr uint32_t kProgressFinished = 0xFFFFFFFF;

bool Rebuilding(const DataFile* file) { return (file->fileFlags_ & kFileRebuilding) != 0; }

std::unique_ptr<LongQueuedCommand> CreateUpgrade(Client& client, const TableDescriptor& descriptor,
                                                 MessageBytes message) {
  return std::unique_ptr<LongQueuedCommand>(
      new (std::nothrow) UpgradeImageFormatCommand(&client, &descriptor, std::move(message)));
}

}  // namespace

// The flag is cleared while this command still holds its use of the file, so the release has to
// stay last. A command refused because another upgrade runs has flagSet_ false and leaves that
// upgrade's flag alone.
UpgradeImageFormatCommand::~UpgradeImageFormatCommand() {
  RecordBitmap::release(records_);
  if (formatFile_ != nullptr) FmtFileRelease(formatFile_);
  if (file_ != nullptr && flagSet_) file_->fileFlags_ &= ~kFileImageUpgrade;
  DataFile::release(file_);
}

Status UpgradeImageFormatCommand::prepare() {
  const uint32_t number = wire::MessageReader(message().data(), MessageTotal(message()))
                              .u32(wire::kCommandHeaderSize)
                              .value_or(0);
  const ProxyLFCB* database = FindDataFileConversation(client(), number);
  if (database == nullptr || database->dataFile_ == nullptr || database->formatFile_ == nullptr) {
    return kStatusObjectMissing;
  }
  // The refusals up to here return directly, because end works on file_, which is not set yet.
  if (Rebuilding(database->dataFile_)) return kStatusRebuildRunning;
  file_ = database->dataFile_;
  file_->addRef();
  return end(setUp(*database));
}

Status UpgradeImageFormatCommand::setUp(const ProxyLFCB& database) {
  if ((file_->header_.flags & kHeaderFlagNewForm) != 0) return kStatusNothingToDo;
  if ((file_->fileFlags_ & kFileImageUpgrade) != 0) return kStatusInUse;
  const FmtFileRef* profile = database.formatFile_->profile_.get();
  FmtFile* formatFile = database.formatFile_->formatFile();
  if (profile == nullptr || formatFile == nullptr) return kStatusObjectMissing;
  // Stored as soon as the use is taken, so that the destructor gives it back when the rights check
  // below refuses.
  FmtFileAddRef(formatFile);
  formatFile_ = formatFile;
  if (CheckProfileOption(profile, kOptionChangeDefinitions) != kStatusOk)
    return kStatusRefusedByRights;
  setReporter(std::make_unique<ProgressMessage>(client(), conversation()));
  setProgress(0);
  const Status status = CopyOfBaseset(&file_->baseset_, &records_);
  if (status != kStatusOk) return status;
  position_ = RecordBitmap::kNoRecord;
  // Set last, when nothing in setUp can fail any more. From here on a second command gets
  // kStatusInUse.
  file_->fileFlags_ |= kFileImageUpgrade;
  flagSet_ = true;
  return kStatusOk;
}

Status UpgradeImageFormatCommand::step() {
  // Other work can run between two steps, so a rebuild is checked for again and not only in
  // prepare.
  if (Rebuilding(file_)) return end(kStatusRebuildRunning);
  // Reading the header each time also means that finish changes and writes the flags just read,
  // not those seen in prepare.
  Status status = ReadFileHeader(*file_);
  if (status != kStatusOk) return end(status);
  // Another client's upgrade may have finished meanwhile.
  if ((file_->header_.flags & kHeaderFlagNewForm) != 0) return end(kStatusNothingToDo);
  // With neither kind of field in the format file no record is visited, and the header is marked
  // at once.
  if (!formatFile_->hasListedFields() && !formatFile_->hasPictureFields()) return end(finish());
  // The same bitmap serves as set and mask, so the walk covers the whole copy. It starts from
  // kNoRecord, and position_ moves on only when a record was found.
  uint32_t next = position_;
  if (RecordBitmap::nextInMask(records_, records_, &next, nullptr) != kStatusOk)
    return end(finish());
  position_ = next;
  DbRecord* record = RecordOpen(file_, static_cast<int32_t>(next));
  if (record == nullptr) return end(kStatusOutOfMemory);
  status = UpgradeRecordObjects(formatFile_, file_, record);
  // Released before the status is looked at, so a failed conversion does not keep the record open.
  RecordRelease(record);
  if (!succeeded(status)) return end(status);
  // An indexing error ends the upgrade even though the record itself was converted; the header
  // then stays unmarked.
  if (DataFile::takeIndexingErrorFlag(file_, true)) return end(kStatusIndexingErrorLogged);
  setProgress(++done_);
  return kStatusOk;
}

Status UpgradeImageFormatCommand::finish() {
  file_->header_.flags |= kHeaderFlagNewForm;
  // The version is only ever raised: 5 becomes 7, while 8 stays 8.
  if (file_->header_.version < kNewFormVersion) file_->header_.version = kNewFormVersion;
  file_->header_.headerDirty = true;
  Status status = WriteFileHeader(file_);
  if (status != kStatusOk) return status;
  // The conversations are told only after the header is written and flushed, so a failure here
  // ends the command without the notice.
  status = DataFile::flush(file_);
  if (status != kStatusOk) return status;
  NotifyImageFormatUpgraded(file_);
  setProgress(kProgressFinished);
  reportProgress();
  // Success is also reported as kStatusNothingToDo, since kStatusOk would mean that more steps are
  // due.
  return kStatusNothingToDo;
}

Status UpgradeImageFormatCommand::end(Status status) {
  if (status == kStatusOk) return status;
  (void)DataFile::flush(file_);
  UpdateNumericFields(file_);
  return status;
}

bool PicturesNeedUpgrade(const ProxyLFCB& database) {
  // A conversation that opened the database in the new form is left out even if the header flag is
  // set.
  if ((database.pending_[0] & kPendingOpenedInNewForm) != 0 || database.dataFile_ == nullptr)
    return false;
  const DataFile* file = database.dataFile_;
  // The two flags leave no gap: finish sets the header flag before the destructor clears the
  // upgrade flag.
  return (file->fileFlags_ & kFileImageUpgrade) != 0 ||
         (file->header_.flags & kHeaderFlagNewForm) != 0;
}

void UpgradeSavedRecordPictures(const ProxyLFCB& database, FmtFile* formatFile, uint32_t record) {
  if (formatFile == nullptr || !PicturesNeedUpgrade(database)) return;
  DbRecord* opened = RecordOpen(database.dataFile_, static_cast<int32_t>(record));
  if (opened == nullptr) return;
  (void)UpgradeRecordObjects(formatFile, database.dataFile_, opened);
  RecordRelease(opened);
}

void RegisterImageUpgradeCommands() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  const CommandRow rows[] = {
      LongCommandRow(wire::C_UPGRADE_IMAGE_FORMAT, "C_UPGRADE_IMAGE_FORMAT",
                     wire::kUpgradeImageFormatLength, kActsForOwn, kRefersOwn | kRefersBody,
                     CreateUpgrade),
  };
  RegisterCommandRows(rows, std::size(rows));
}

}  // namespace norvane::engine
