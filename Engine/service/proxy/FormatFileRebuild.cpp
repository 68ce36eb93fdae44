/*
 * Rebuilds a format file as a queued command. prepare() checks the request, flags the format file,
 * creates the temporary file and copies the old contents into it. step() then reads one record per
 * call into the field table; when no record is left, finish() stores the missing parts and
 * exchanges the files. The field table is the shared state: the word index, the records and the
 * old definitions all add to it, and settleFieldTable() turns it into the input for the defaults.
 * A stage that fails just returns its status, since the destructor undoes what the members show as
 * done.
 */
#include "Engine/service/proxy/FormatFileRebuild.h"

#include <algorithm>
#include <memory>
#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/SearchProgressMessage.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyFormat.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RebuildMessages.h"
#include "Engine/storage/Baseset.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/FormatFileCopy.h"
#include "Engine/storage/PasswordTable.h"
#include "Engine/storage/RebuiltFileExchange.h"
#include "Engine/storage/StoredObjects.h"
#include "Engine/storage/WordIndexQueries.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Engine/storage/shared/DatabaseFileNames.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/MemHandle.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/PathRoutines.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane::engine {
namespace {

constexpr uint32_t kRebuildLogMask = 1;
constexpr uint32_t kWindowBytes = 100;
constexpr size_t kObjectNameLength = 33;
constexpr int16_t kMaxWidth = 255;
constexpr int16_t kKnownWidth = 3;  // a defined field whose width is not known
constexpr int16_t kFirstFieldWidth = 10;
constexpr uint8_t kFirstObjectIndexVersion = 7;
constexpr uint32_t kProgressEnd = 0xFFFFFFFF;
constexpr uint8_t kNoticeRebuilding = 1;
constexpr uint8_t kNoticeEnded = 0;
constexpr uint8_t kImageKind = 'H';
constexpr uint8_t kLockBytesKind = 'L';

using format_file_blob::kAttributeExists;
using format_file_blob::kAttributePicture;
using format_file_blob::kFieldKey;

// kFileRebuilding is one of the bits, so a second rebuild of the same format file ends with
// kStatusInUse while the first one runs. The test therefore has to come before prepareRebuild()
// sets that bit itself.
bool RebuildBlocked(const DataFile* file) {
  return (file->fileFlags_ & (kFileReencrypting | kFileRebuilding | kFileRebuildBlocked)) != 0;
}

// Digits and the letters up to V, which makes 32 characters when case is ignored. The kind letters
// 'H' and 'L' are among them, so a whole name passes this one test.
bool ObjectNameByte(uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'V') || (b >= 'a' && b <= 'v');
}

// Called once for each indexed field, with the field table as context. Numbers beyond the table
// are dropped, as they have no entry to mark.
void MarkIndexed(void* context, uint16_t field) {
  auto& table = *static_cast<std::vector<FieldScan>*>(context);
  if (field < table.size()) table[field].flags |= kScanHasTerms;
}

}  // namespace

// Walks the bytes once, splitting them into words, and only ever adds flags, so findings from
// several records pile up in one entry. A field can thus hold kScanImages from one text and
// kScanNotImages from another; settleFieldTable() then does not take it as the key field.
void ExamineObjectNames(const uint8_t* window, size_t length, bool cut, FieldScan* field) {
  constexpr uint32_t kPlain = kScanNotImages | kScanNotLockBytes;
  bool separatorSeen = false;
  bool judged = false;  // the word being read follows a separator
  size_t wordStart = 0;
  bool inWord = false;
  // false when the examination ends.
  auto judge = [&](size_t end) {
    const size_t n = end - wordStart;
    // A judged word of the wrong length settles the matter for both kinds, so the caller stops
    // looking at the rest of the window.
    if (n != kObjectNameLength) {
      field->flags |= kPlain;
      return false;
    }
    if (window[wordStart] == 'H') {
      field->flags |= kScanImages | kScanNotLockBytes;
    } else if (window[wordStart] == 'L') {
      field->flags |= kScanNotImages | kScanLockBytes;
    } else {
      field->flags |= kPlain;
    }
    return true;
  };
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = window[i];
    if (b <= ' ') {
      if (inWord && judged && !judge(i)) return;
      inWord = false;
      separatorSeen = true;
      continue;
    }
    // This applies to the first word too, although that word is otherwise not judged: "a-b" at the
    // start of a text rules out both kinds.
    if (!ObjectNameByte(b)) {
      field->flags |= kPlain;
      return;
    }
    if (!inWord) {
      inWord = true;
      wordStart = i;
      judged = separatorSeen;
    }
  }
  // The last word has no separator after it and is judged here. If the window cut it, its length
  // is unknown: a 33-byte name starting at byte 80 shows only 20 bytes and would wrongly rule out
  // both kinds.
  if (inWord && judged && !cut) judge(length);
}

FormatFileRebuildCommand::FormatFileRebuildCommand(Client* client,
                                                   const TableDescriptor* descriptor,
                                                   MessageBytes message)
    : LongQueuedCommand(client, descriptor, std::move(message)) {}

// Undoes whatever stage was reached. The notice and the clearing of kFileRebuilding need the
// format file, so both come before its use is given back. A request refused with kStatusInUse
// never set formatFile_, which leaves the flag of the running rebuild alone.
FormatFileRebuildCommand::~FormatFileRebuildCommand() {
  if (started_) NotifyFormatFileRebuilding(formatFile_, kNoticeEnded);
  DataFile::release(database_);
  if (formatFile_ != nullptr && flagged_) formatFile_->file_->fileFlags_ &= ~kFileRebuilding;
  FmtFileRelease(formatFile_);
  FmtFileRelease(definitions_);
  // Still deleteOnClose: dropped without being written out.
  if (newFile_ != nullptr && newFile_->deleteOnClose_) DataFile::suspendFlushing(newFile_);
  DataFile::release(newFile_);
  RecordBitmap::release(records_);
}

// Looks the conversation up by its number on each call instead of keeping a pointer, so step()
// notices when it has gone between two slices.
ProxyFMTFILE* FormatFileRebuildCommand::formatConversation() {
  const uint32_t number = wire::MessageReader(message().data(), MessageTotal(message()))
                              .u32(wire::kFormatFileRebuildFormatOffset)
                              .value_or(0);
  return FindFormatFileConversation(client(), number);
}

Status FormatFileRebuildCommand::prepare() {
  auto progress = std::make_unique<SearchProgressMessage>(client(), conversation());
  // The plain pointer is taken before the move, because the total is known only after
  // prepareRebuild() has loaded the records.
  SearchProgressMessage* reporter = progress.get();
  setReporter(std::move(progress));
  setProgress(0);
  ProxyFMTFILE* conversation = formatConversation();
  if (conversation == nullptr) return kStatusObjectMissing;
  Status status = prepareRebuild(*conversation);
  if (status != kStatusOk) return status;
  // No bitmap means that no scan is needed, and the progress then gets no total.
  if (records_ != nullptr)
    reporter->setTotal(RecordBitmap::countUpTo(records_, RecordBitmap::kNoRecord));
  return kStatusOk;
}

Status FormatFileRebuildCommand::prepareRebuild(ProxyFMTFILE& conversation) {
  // Only a conversation without a current profile, number 0 or below, may rebuild the format file.
  if (conversation.profile_ != nullptr && conversation.profile_->profile() > 0)
    return kStatusRefusedByRights;
  const uint32_t databaseNumber = wire::MessageReader(message().data(), MessageTotal(message()))
                                      .u32(wire::kFormatFileRebuildDatabaseOffset)
                                      .value_or(0);
  if (databaseNumber != 0) {
    ProxyLFCB* database = FindDataFileConversation(client(), databaseNumber);
    if (database == nullptr || database->dataFile_ == nullptr) return kStatusObjectMissing;
    database_ = database->dataFile_;
    database_->addRef();
  }
  FmtFile* formatFile = conversation.formatFile();
  if (formatFile == nullptr) return kStatusObjectMissing;
  if (RebuildBlocked(formatFile->file_)) return kStatusInUse;
  formatFile_ = formatFile;
  FmtFileAddRef(formatFile_);
  // From here on the destructor has to clear the bit, which flagged_ records. Every later return
  // may therefore leave without clean-up of its own.
  formatFile_->file_->fileFlags_ |= kFileRebuilding;
  flagged_ = true;
  try {
    table_.assign(kScannedFieldCount, FieldScan{});
    temporaryPath_ = GetActualFileName(formatFile_->file_->path_);
    SetExtension(temporaryPath_, "tmp", false);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  // Field 0 is ruled out for both kinds before any record is read. scanField() then only measures
  // its width, and the scan can never make it the key field.
  table_[0].flags = kScanNotImages | kScanNotLockBytes;
  (void)OsRemoveFile(temporaryPath_.c_str());
  Status status = CreateFormatFileForRebuild(&newFile_, temporaryPath_.c_str());
  if (status != kStatusOk) return status;
  // Stays set until finish() has exchanged the files; while it is set, the destructor drops the
  // new file without writing it out.
  newFile_->deleteOnClose_ = true;
  NotifyFormatFileRebuilding(formatFile_, kNoticeRebuilding);
  started_ = true;
  status = ReadFileHeader(*newFile_);
  if (status != kStatusOk) return status;
  DataFile* old = formatFile_->file_;
  DataFile* source = database_;
  // An old file that is itself marked for deletion is not copied. The character set then comes
  // from the database, if one was named, and otherwise stays as created.
  if (!old->deleteOnClose_) {
    status = CopyFormatFile(newFile_, old);
    if (status != kStatusOk) return status;
    source = old;
  }
  if (source != nullptr) {
    FileHeaderCopy& h = newFile_->header_;
    h.flags |= kHeaderFlagCharsetValid;
    h.charset = source->header_.charset;
    h.utf8Mark = source->header_.utf8Mark;
    h.headerDirty = true;
  }
  status = WriteFileHeader(newFile_);
  if (!succeeded(status)) return status;
  uint8_t digest[kPasswordDigestBytes];
  // A digest that came over with the copy is kept. Failing that, the database's digest is written,
  // or null when there is no database or it has none.
  if (ReadPasswordDigest(newFile_, digest) != kStatusOk) {
    const bool found = database_ != nullptr && ReadPasswordDigest(database_, digest) == kStatusOk;
    status = WritePasswordDigest(newFile_, found ? digest : nullptr);
  } else {
    status = kStatusOk;
  }
  // Wiped before the status is looked at, so the digest does not stay on the stack on the failure
  // path either.
  WipeKeyBytes(digest, sizeof digest);
  if (status != kStatusOk) return status;
  // With both parts carried over there is nothing to derive from records, and the first step()
  // goes straight to finish().
  if (HasFormatFileBlob(newFile_) && HasUnnamedFormat(newFile_)) {
    scanDone_ = true;
    return kStatusOk;
  }
  // Without a database there are no records to look at: the defaults are
  // those of an empty field table.
  if (database_ == nullptr) {
    scanDone_ = true;
    return kStatusOk;
  }
  return prepareScan();
}

Status FormatFileRebuildCommand::prepareScan() {
  lockBytesStored_ = HasStoredObjectKind(database_, kLockBytesKind);
  imagesStored_ = HasStoredObjectKind(database_, kImageKind);
  // This becomes the 1 or 0 in the final reply. A database with a header version below 7 gives 1
  // even when neither kind of key was found.
  scanResult_ =
      lockBytesStored_ || imagesStored_ || database_->header_.version < kFirstObjectIndexVersion;
  {
    DataFileWordIndex index(database_);
    // An index that cannot be attached does not stop the rebuild; the fields just stay without
    // kScanHasTerms.
    if (index.attach() == kStatusOk) ForEachIndexedField(index.index(), MarkIndexed, &table_);
  }
  records_ = RecordBitmap::create();
  if (records_ == nullptr) return kStatusOutOfMemory;
  (void)BasesetLoad(&database_->baseset_, records_);
  cursor_ = RecordBitmap::kNoRecord;
  scanned_ = 0;
  return kStatusOk;
}

// Handles one record per call and returns kStatusOk to be called again. The call that finds no
// further record also runs finish(), and kStatusNothingToDo ends the command after the reply.
Status FormatFileRebuildCommand::step() {
  if (formatConversation() == nullptr) return kStatusObjectMissing;
  if (!scanDone_) {
    uint32_t next = cursor_;
    if (RecordBitmap::nextInMask(records_, records_, &next, nullptr) == kStatusOk) {
      cursor_ = next;
      scanRecord(next);
      setProgress(++scanned_);
      return kStatusOk;
    }
    scanDone_ = true;
    setProgress(kProgressEnd);
    reportProgress();
    RecordBitmap::release(records_);
    // Set to null because the destructor releases this member as well.
    records_ = nullptr;
  }
  const Status status = finish();
  if (status != kStatusOk) return status;
  ClientLog(client()->logTag(), kRebuildLogMask, 0, "S_REBUILDFRM(%d)",
            static_cast<int32_t>(conversation()));
  SendBuilt(client(), wire::BuildFormatFileRebuildReply({conversation(), scanResult_ ? 1u : 0u}));
  markFinalReplySent();
  return kStatusNothingToDo;
}

// A record that cannot be opened or read is passed over, so damage to single records does not end
// the rebuild.
void FormatFileRebuildCommand::scanRecord(uint32_t number) {
  DbRecord* record = RecordOpen(database_, static_cast<int32_t>(number));
  if (record == nullptr) return;
  if (RecordReadHeader(record) != kStatusOk) {
    RecordRelease(record);
    return;
  }
  // The extended text is field 0 when the header does not list it.
  const std::vector<uint16_t>& fields = record->tables_.fieldNumbers;
  const uint32_t count =
      std::min<uint32_t>(record->tables_.fieldCount, static_cast<uint32_t>(fields.size()));
  if (record->extendedTextLength_ > 0 &&
      std::find(fields.begin(), fields.begin() + count, 0) == fields.begin() + count) {
    scanField(record, 0);
  }
  for (uint32_t i = 0; i < count; ++i) {
    // table_ has kScannedFieldCount entries; a higher field number would index past its end.
    if (fields[i] < kScannedFieldCount) scanField(record, fields[i]);
  }
  RecordRelease(record);
}

void FormatFileRebuildCommand::scanField(DbRecord* record, uint16_t field) {
  FieldScan& f = table_[field];
  f.flags |= kScanHasData;
  // A text is examined for a kind only while the database stores objects of that kind and no
  // earlier text has ruled it out. Once neither is open and the width has reached 255, the field's
  // text is not fetched any more.
  const bool examine = (imagesStored_ && (f.flags & kScanNotImages) == 0) ||
                       (lockBytesStored_ && (f.flags & kScanNotLockBytes) == 0);
  if (!examine && f.width >= kMaxWidth) return;
  RecordFieldRef ref;
  if (!RecordGetField(record, field, &ref)) return;
  // The length counts one byte more than the width: 11 gives 10, and 300 gives 299, capped to 255.
  // The 64-bit type lets a length of 0 become -1, which does not raise the width, instead of
  // wrapping round.
  const int64_t width = std::min<int64_t>(int64_t{ref.length} - 1, kMaxWidth);
  if (width > f.width) f.width = static_cast<int16_t>(width);
  if (!examine) return;
  uint8_t window[kWindowBytes];
  const uint32_t n = std::min(ref.length, kWindowBytes);
  if (MemHandleReadWrite(ref.handle, ref.offset, window, n, 1) != kStatusOk) return;
  ExamineObjectNames(window, n, n < ref.length, &f);
}

// The field table the defaults are made from: the old definitions when
// their blob was carried over, else what the scan found.
void FormatFileRebuildCommand::settleFieldTable(int* highest, int16_t* keyField) {
  if (HasFormatFileBlob(newFile_)) {
    const FormatFileDefinitions& d = formatFile_->definitions_;
    for (int f = 0; f < kScannedFieldCount; ++f) {
      FieldScan& e = table_[f];
      const uint16_t attribute = d.fieldInTable(f) ? d.attributes[f] : 0;
      if ((attribute & kAttributeExists) == 0) {
        // A field the old definitions do not have loses its marks from the index and the scan, so
        // the default format is not built from fields that are undefined.
        e.flags &= ~(kScanHasTerms | kScanHasData);
        continue;
      }
      e.flags |= kScanHasData;
      if (e.width == 0) e.width = kKnownWidth;
      if ((attribute & kFieldKey) != 0) {
        e.flags |= kScanImages | kScanNotLockBytes;
      } else if ((attribute & kAttributePicture) != 0) {
        e.flags |= kScanNotImages | kScanLockBytes;
      }
    }
    *highest = d.fieldCount - 1;
    *keyField = d.keyField;
    return;
  }
  *highest = -1;
  *keyField = -1;
  for (int f = 0; f < kScannedFieldCount; ++f) {
    if (ScanHasData(table_[f])) *highest = f;
    // The first field with image names and no text against them wins. A field carrying both flags
    // fails the comparison.
    if (*keyField < 0 && (table_[f].flags & (kScanImages | kScanNotImages)) == kScanImages) {
      *keyField = static_cast<int16_t>(f);
    }
  }
}

Status FormatFileRebuildCommand::finish() {
  int highest = -1;
  int16_t keyField = -1;
  settleFieldTable(&highest, &keyField);
  // When no field above 0 has data, field 1 is made up with width 10, so the defaults get at least
  // the two entries 0 and 1.
  if (highest < 1) {
    table_[1].flags |= kScanHasData;
    table_[1].width = kFirstFieldWidth;
    highest = 1;
  }
  Status status = kStatusOk;
  // Only what is missing is stored, so a blob or format carried over is kept. The definitions are
  // then loaded from the new file before the exchange, and a failure up to there leaves the old
  // file in its place.
  if (!HasFormatFileBlob(newFile_))
    status = StoreDefaultFormatFileBlob(*newFile_, table_.data(), highest + 1, keyField);
  if (status == kStatusOk && !HasUnnamedFormat(newFile_))
    status = StoreDefaultFormat(*newFile_, table_.data(), highest + 1);
  if (status == kStatusOk) status = FmtFileCreate(&definitions_, newFile_);
  if (status == kStatusOk)
    status = ExchangeRebuiltFile(formatFile_->file_, newFile_, temporaryPath_, "fmt.old");
  if (status != kStatusOk) return status;
  // The new file now bears the format file's name; with the mark still set the destructor would
  // treat it as an abandoned one.
  newFile_->deleteOnClose_ = false;
  NotifyFormatFileRebuilt(formatFile_, kNoticeRebuilding);
  // Keeps the destructor from sending the notice of a rebuild without result after the one that
  // tells of success.
  started_ = false;
  NotifyFormatFileReplaced(formatFile_->file_, definitions_);
  return kStatusOk;
}

namespace {

std::unique_ptr<LongQueuedCommand> CreateFormatFileRebuild(Client& client,
                                                           const TableDescriptor& descriptor,
                                                           MessageBytes message) {
  // Without memory the pointer is null; nothing is thrown.
  return std::unique_ptr<LongQueuedCommand>(
      new (std::nothrow) FormatFileRebuildCommand(&client, &descriptor, std::move(message)));
}

}  // namespace

void RegisterFormatFileRebuildCommand() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // The numbers at 18 and 22 are read as 0 when the message ends before
  // them, which no conversation has.
  const CommandRow row =
      LongCommandRow(wire::C_REBUILDFRM, "C_REBUILDFRM", 18, kHoldsParent | kActsForOwn,
                     kRefersOwn | kRefersBody | kRefers22, CreateFormatFileRebuild);
  RegisterCommandRows(&row, 1);
}

}  // namespace norvane::engine
