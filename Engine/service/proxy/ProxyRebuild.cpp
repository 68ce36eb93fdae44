/*
 * Rewrites a database into a new temporary file, which then takes the old file's place, with
 * record numbers either kept or given afresh. start() checks the request and takes references.
 * Pass 1 walks the old file's slots and copies their records, pass 2 indexes the copies, and
 * finishPass2 carries over what belongs to the whole file and exchanges the two. Both passes work
 * in time slices: kStatusSliceUsedUp means the same run method has to be called again, and the
 * position is kept in the object between calls. The bitmap or number map filled in pass 1 later
 * translates old record numbers for the sequences, the special terms and other conversations.
 */
#include "Engine/service/proxy/ProxyRebuild.h"

#include <cstdio>
#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/SearchProgressMessage.h"
#include "Engine/service/proxy/DataFileNotices.h"
#include "Engine/service/proxy/NumericFields.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyRecordHeader.h"
#include "Engine/service/proxy/SequenceCommands.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RebuildMessages.h"
#include "Engine/storage/Baseset.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/NamedItems.h"
#include "Engine/storage/ObjectCopying.h"
#include "Engine/storage/ObjectReferences.h"
#include "Engine/storage/PasswordTable.h"
#include "Engine/storage/RebuiltFileExchange.h"
#include "Engine/storage/RecordIndexing.h"
#include "Engine/storage/RecordOrdering.h"
#include "Engine/storage/RecordWriter.h"
#include "Engine/storage/SpecialTerms.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Engine/storage/shared/DatabaseFileNames.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/FileOpening.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/PathRoutines.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Engine/storage/shared/SlotWalk.h"

namespace norvane::engine {
namespace {

constexpr uint32_t kRebuildLogMask = 1;
// Create, fail when the file exists, layout 4.
constexpr uint32_t kNewFileRequest = kOpenCreate | kOpenExclusive | (4u << kOpenLayoutShift);
// The same layout as the 4 shifted into kNewFileRequest; the two have to change together.
constexpr uint8_t kNewFileLayout = 4;
constexpr uint8_t kNewFileVersion = 7;
constexpr uint8_t kNewFileFlags = kHeaderFlagNewForm | kHeaderFlagCharsetValid;
constexpr uint32_t kLastReservedSlot = 9;
// All bits set, so adding 1 gives 0; finishPass2 relies on this when no record was mapped.
constexpr uint32_t kNoRecordNumber = 0xFFFFFFFF;
constexpr uint32_t kNewRecordNumber = 0xFFFFFFFE;
// RecordCheckItem's header and extended-text statuses.
constexpr int kCheckNone = 2;
// syncSlot counts this status as intact and the next one as repaired; a header status other than
// these and kCheckNone means damaged.
constexpr int kCheckSizesAgree = 3;
constexpr int kCheckWithinStep = 4;
// Notice statuses of S_REBUILDING and S_REBUILT.
constexpr uint8_t kNoticeKeepsNumbers = 1;
constexpr uint8_t kNoticeRenumbers = 2;
// Added to one of the two above: a renumbered file marked as UTF-8 is announced with 2 | 4 = 6.
constexpr uint8_t kNoticeUtf8 = 4;
// The rebuild progress's "a": the field number of the report is -a.
constexpr int32_t kPass1Progress = 1;
constexpr int32_t kPass2Progress = 2;

// One of these flags is enough to refuse a rebuild. A rebuild already running is left out, because
// start() answers it with a status of its own.
bool RebuildBlocked(const DataFile* file) {
  return (file->fileFlags_ & (kFileReencrypting | kFileRebuildBlocked | kFileImageUpgrade)) != 0;
}

// The tree copier of the sequence cache: the rebuild's keep set or map.
struct TreeTranslation {
  DataFile* destination;
  DataFile* source;
  // Set when numbers are kept, while map is set when they change. A renumbering that copied no
  // record leaves both null, with mapCount 0.
  const RecordBitmap* keep;
  const uint32_t* map;
  uint32_t mapCount;
};

// Has the form that the order cache's copyFrom calls for each tree; context must point to a
// TreeTranslation that lives until copyFrom returns.
Status CopyOrderTree(void* context, DiskAddress tree, DiskAddress* copy) {
  const TreeTranslation& t = *static_cast<const TreeTranslation*>(context);
  return CopyRecordTree(t.destination, t.source, tree, copy, t.keep, t.map, t.mapCount);
}

}  // namespace

ProxyREBUILD::ProxyREBUILD(Client* client, uint32_t number)
    : ConvObject(kConvTypeRebuild, client, number) {}

// Also serves a rebuild that ends early, so each step has to cope with members that were never
// set. The walk refers to the database and goes before the database's reference is given back.
ProxyREBUILD::~ProxyREBUILD() {
  if (database_ != nullptr) database_->fileFlags_ &= ~(kFileRebuilding | kFileRebuildRenumbers);
  walk_.reset();
  if (newFile_ != nullptr && (state_ & kRebuildNewFileExists) != 0) {
    // Still deleteOnClose: dropped without being written out.
    DataFile::suspendFlushing(newFile_);
  }
  if (formatFile_ != nullptr) FmtFileRelease(formatFile_);
  DataFile::release(newFile_);
  RecordBitmap::release(copied_);
  RecordBitmap::release(pass2Records_);
  // Still set only when the rebuild was announced but not finished, since finishPass2 clears it
  // after S_REBUILT. The notice needs the database, so its reference is released last.
  if ((state_ & kRebuildRebuildingSent) != 0 && database_ != nullptr)
    NotifyRebuilding(database_, 0);
  DataFile::release(database_);
}

// Answers either S_REBUILDFIL_START or a failure. The checks run in order and the first that fails
// decides the status; a refused request leaves no reference taken.
bool ProxyREBUILD::start(CommandEntry& entry) {
  const std::optional<wire::RebuildCommand> request = wire::ParseRebuildCommand(
      entry.message().data(), MessageTotal(entry.message()), wire::C_REBUILDFIL_START);
  ProxyLFCB* lfcb = request ? FindDataFileConversation(client(), request->parent) : nullptr;
  DataFile* file = lfcb != nullptr ? lfcb->dataFile_ : nullptr;
  Status status = kStatusOk;
  if (file == nullptr || lfcb->formatFile_ == nullptr ||
      lfcb->formatFile_->formatFile() == nullptr) {
    // Also the answer to a request that could not be parsed, since lfcb and file are then null.
    status = kStatusObjectMissing;
  } else if (RebuildBlocked(file)) {
    status = kStatusInUse;
  } else if ((file->fileFlags_ & kFileRebuilding) != 0) {
    status = kStatusRebuildRunning;
  } else if (lfcb->formatFile_->profile_ == nullptr || lfcb->formatFile_->profile_->profile() > 0) {
    // Profile 0, or none (-1): the administrator.
    status = kStatusRefusedByRights;
  }
  // Allocated before any reference is taken, so running out of memory here leaves nothing to undo.
  if (status == kStatusOk) {
    progress_.reset(new (std::nothrow) SearchProgressMessage(client(), number()));
    if (progress_ == nullptr) status = kStatusOutOfMemory;
  }
  if (status != kStatusOk) {
    SendFail(client(), number(), status);
    return false;
  }
  // The rebuild holds its own references to both files, so they do not depend on the format-file
  // conversation staying open; the destructor gives them back.
  file->addRef();
  database_ = file;
  formatFile_ = lfcb->formatFile_->formatFile();
  FmtFileAddRef(formatFile_);
  setFlags(kConvOpen | kConvKept);
  ClientLog(client()->logTag(), kRebuildLogMask, 0, "S_REBUILDFIL_START(%d)",
            static_cast<int32_t>(number()));
  SendBuilt(client(), wire::MessageWriter::reply(wire::S_REBUILDFIL_START, number()).finish());
  return true;
}

// Turns the request's options into state bits, creates the new file and prepares the walk. The
// bits come first because createNewFile already reads them. The other conversations are told only
// when nothing can fail any more.
Status ProxyREBUILD::beginPass1(uint32_t options) {
  if ((options & wire::kRebuildRenumber) != 0) state_ |= kRebuildRenumber;
  if ((options & wire::kRebuildKeepDamaged) != 0) state_ |= kRebuildKeepDamaged;
  if ((options & wire::kRebuildMarkUtf8) != 0) state_ |= kRebuildMarkUtf8;
  if ((options & wire::kRebuildEndEngine) != 0) state_ |= kRebuildEndEngineAsked;
  state_ &= ~kRebuildPass1NotStarted;
  Status status = createNewFile();
  if (status != kStatusOk) return status;
  // createNewFile has just read the database's header again, so the version used here is current.
  const uint32_t first = FirstRecordSlot(database_->header_.version);
  walk_.reset(new (std::nothrow) SlotWalk(
      *database_,
      [this](uint32_t slot, uint8_t offsetByte, uint32_t sector) {
        return syncSlot(slot, offsetByte, sector);
      },
      first));
  if (walk_ == nullptr) return kStatusOutOfMemory;
  figures_.pendingPlaceholders = 0;
  // No record is mapped yet; translate() then answers kNoRecordNumber for every ordinary number of
  // a renumbering rebuild.
  highestMapped_ = kNoRecordNumber;
  lastNewRecord_ = kNoRecordNumber;
  const bool renumber = (state_ & kRebuildRenumber) != 0;
  NotifyRebuilding(database_, renumber ? kNoticeRenumbers : kNoticeKeepsNumbers);
  // From here on the destructor has to take the announcement back and drop the new file, unless
  // finishPass2 clears these bits.
  state_ |= kRebuildRebuildingSent | kRebuildNewFileExists;
  database_->fileFlags_ |= kFileRebuilding;
  if (renumber) {
    database_->fileFlags_ |= kFileRebuildRenumbers;
  } else {
    database_->fileFlags_ &= ~kFileRebuildRenumbers;
  }
  return kStatusOk;
}

Status ProxyREBUILD::createNewFile() {
  // Only a rebuild that keeps its numbers needs the set of copied records; a renumbering one uses
  // renumberMap_ instead.
  if ((state_ & kRebuildRenumber) == 0) {
    copied_ = RecordBitmap::create();
    if (copied_ == nullptr) return kStatusOutOfMemory;
  }
  try {
    temporaryPath_ = GetActualFileName(database_->path_);
    SetExtension(temporaryPath_, "tmp", false);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  (void)OsRemoveFile(temporaryPath_.c_str());
  // Refreshes the header copy from which the character set, UTF-8 mark and status are taken below.
  Status status = ReadFileHeader(*database_);
  if (status != kStatusOk) return status;
  status = OpenDataFileByName(&newFile_, temporaryPath_.c_str(), kRoleDatabase, kNewFileRequest,
                              nullptr, 0, nullptr, nullptr, kStatusOk);
  if (status != kStatusOk) return status;
  // Set as soon as the file exists, so that a rebuild that fails or is given up leaves no
  // temporary file. finishPass2 clears it after the exchange.
  newFile_->deleteOnClose_ = true;
  newFile_->fileFlags_ &= ~kFileCreatedByOpening;
  const FileHeaderCopy& old = database_->header_;
  status = FormatNewFile(*newFile_, kNewFileLayout, old.charset);
  if (status != kStatusOk) return status;
  FileHeaderCopy& h = newFile_->header_;
  h.version = kNewFileVersion;
  h.flags = kNewFileFlags;
  h.charset = old.charset;
  h.utf8Mark = old.utf8Mark || (state_ & kRebuildMarkUtf8) != 0;
  // The other status bits carry over; these two describe the old file, not the fresh copy.
  h.status = static_cast<uint8_t>(old.status & ~(kHeaderStatusNeedsRebuild | kHeaderStatusInUse));
  h.headerDirty = true;
  h.slotZeroUsed = false;
  h.slotZeroChanged = true;
  status = WriteFileHeader(newFile_);
  if (!succeeded(status)) return status;
  status = CopyCipherSettings(*newFile_, *database_);
  if (status != kStatusOk) return status;
  // Makes sure that the slot entries up to 9 exist before the first record asks for a number.
  status = EnsureSlotEntries(*newFile_, kLastReservedSlot);
  if (status != kStatusOk) return status;
  status = copyPassword();
  if (status != kStatusOk) return status;
  // Without such fields copyRecord skips the search for objects in each record.
  if (formatFile_->hasListedFields() || formatFile_->hasPictureFields())
    state_ |= kRebuildCarryObjects;
  return kStatusOk;
}

// Takes the database's password digest, or the format file's when the database yields none. With
// neither, a null digest is written. The local copy is wiped whatever the outcome.
Status ProxyREBUILD::copyPassword() {
  uint8_t digest[kPasswordDigestBytes];
  bool found = ReadPasswordDigest(database_, digest) == kStatusOk;
  if (!found) found = ReadPasswordDigest(formatFile_->file_, digest) == kStatusOk;
  const Status status = WritePasswordDigest(newFile_, found ? digest : nullptr);
  WipeKeyBytes(digest, sizeof digest);
  return status;
}

// Runs one slice of the walk. The callback can only answer go on or stop, so its error comes back
// through stoppingError, which has to be cleared before each run.
Status ProxyREBUILD::runPass1() {
  (void)DataFile::measureLength(database_);
  figures_.stoppingError = kStatusOk;
  const Status walked = walk_->run();
  if (walked != kStatusOk) return walked;
  if (figures_.stoppingError != kStatusOk) return figures_.stoppingError;
  // Stopped without an error: the time was used up, and the same walk_ is run again in the next
  // slice.
  if (!walk_->finished() && walk_->stopped()) return kStatusSliceUsedUp;
  pass1Complete_ = true;
  return kStatusOk;
}

// Called by the walk for each slot. It classifies the record, gives it a number and copies it,
// then returns 1 to go on or 0 to stop on an error or at the end of the time slice.
int ProxyREBUILD::syncSlot(uint32_t slot, uint8_t offsetByte, uint32_t sector) {
  Status e = kStatusOk;
  const bool renumber = (state_ & kRebuildRenumber) != 0;
  const int h = RecordCheckItem(database_, offsetByte, sector);
  // RecordCheckItem packs two statuses: the low byte is the header's, the next byte the extended
  // text's. A result of 0x0403 means an intact header with extended text in need of repair.
  const int headerStatus = h & 255;
  const int extendedStatus = (h >> 8) & 255;
  if (headerStatus != kCheckNone) {
    bool damaged = headerStatus != kCheckSizesAgree && headerStatus != kCheckWithinStep;
    bool repaired = headerStatus == kCheckWithinStep;
    bool dropExtendedText = false;
    // Trouble in the extended text alone never makes a record damaged. It counts as repaired, and
    // the text is dropped unless its status is kCheckWithinStep.
    if (!damaged && extendedStatus != kCheckNone && extendedStatus != kCheckSizesAgree) {
      repaired = true;
      dropExtendedText = extendedStatus != kCheckWithinStep;
    }
    if (damaged) {
      ++figures_.damaged;
    } else if (repaired) {
      ++figures_.repaired;
    } else {
      ++figures_.intact;
    }
    if (damaged && (state_ & kRebuildKeepDamaged) == 0) {
      // A record left out still uses up its old number, so it counts like an empty slot. A
      // renumbering rebuild simply closes the gap.
      if (!renumber) ++figures_.pendingPlaceholders;
    } else {
      uint32_t record = 0;
      e = settleNumbers(slot, &record);
      if (e == kStatusOk) {
        // A damaged record that is to be kept gets an empty record, which holds its number in the
        // new file.
        e = damaged ? RecordWriteEmpty(newFile_, record)
                    : copyRecord(slot, offsetByte, sector, record, dropExtendedText);
      }
    }
  } else if (!renumber) {
    ++figures_.pendingPlaceholders;
  }
  // Tested after the slot has been dealt with, so even a very short slice finishes the slot it was
  // called for.
  const bool expired = TimeSliceExpired(client());
  // Progress goes out when the pacer says it is due, and also whenever the walk is about to stop.
  if (e == kStatusOk && !expired && !ProgressDue(progress_->pacer())) return 1;
  figures_.stoppingError = e;
  reportPass1(slot);
  return e == kStatusOk && !expired ? 1 : 0;
}

// Gives the record its number in the new file; without renumbering the
// empty slots before it are taken as placeholders and freed again, so
// that the record keeps its old number.
Status ProxyREBUILD::settleNumbers(uint32_t slot, uint32_t* record) {
  const bool renumber = (state_ & kRebuildRenumber) != 0;
  Baseset& baseset = newFile_->baseset_;
  Status status = baseset.ensureLoaded();
  // If slot 10 was copied last and 11 and 12 are empty, two placeholders take 11 and 12 and the
  // record in slot 13 gets 13. Empty slots after the last record never get placeholders, as no
  // record follows to ask for them.
  for (uint32_t i = 0; status == kStatusOk && !renumber && i < figures_.pendingPlaceholders; ++i) {
    uint32_t placeholder = 0;
    status = baseset.addNewRecord(&placeholder);
  }
  if (status != kStatusOk) return status;
  uint32_t n = 0;
  status = baseset.addNewRecord(&n);
  if (status != kStatusOk) return status;
  if (!renumber) {
    // Numbers that are not handed out in an unbroken row would break the references to this
    // record, so a mismatch is logged, the placeholders are freed and the pass ends with an error.
    if (n != slot) {
      ClientLog(client()->logTag(), kRebuildLogMask, 0,
                "SlotSync: vLastPass1=%d, nAddEmpty=%d, v=%d, but vNew=%d",
                static_cast<int32_t>(lastNewRecord_),
                static_cast<int32_t>(figures_.pendingPlaceholders), static_cast<int32_t>(slot),
                static_cast<int32_t>(n));
    }
    // Freed only now, so that they were still taken when the record got its number. In the example
    // above, 12 goes first and then 11.
    for (uint32_t i = 0; i < figures_.pendingPlaceholders; ++i) {
      (void)baseset.removeRecord(n - i - 1);
      (void)ReleaseSlot(*newFile_, n - i - 1, false);
    }
    figures_.pendingPlaceholders = 0;
    if (n != slot) return kStatusRecordLostNumber;
  }
  lastNewRecord_ = n;
  if (renumber) {
    try {
      // Slots that were passed over are filled with 0, which translate() reads as no record. Slots
      // have to arrive in rising order, because a lower one would cut the map short.
      renumberMap_.resize(static_cast<size_t>(slot) + 1, 0);
    } catch (const std::bad_alloc&) {
      return kStatusOutOfMemory;
    }
    renumberMap_[slot] = n;
    highestMapped_ = slot;
  } else {
    // The bit marks the number as carried over; translate() and the copying of the sequences and
    // special terms go by it.
    int state = 1;
    status = RecordBitmap::set(copied_, n, &state);
    if (status != kStatusOk) return status;
  }
  *record = n;
  return kStatusOk;
}

// Copies one record under its new number. Objects it names are carried over first, so that they
// exist in the new file when the copy refers to them.
Status ProxyREBUILD::copyRecord(uint32_t slot, uint8_t offsetByte, uint32_t sector, uint32_t record,
                                bool dropExtendedText) {
  DbRecord* old = RecordOpenAt(database_, static_cast<int32_t>(slot), offsetByte, sector);
  if (old == nullptr) return kStatusOutOfMemory;
  (void)RecordReadHeader(old);
  Status status = kStatusOk;
  objectReferences_.clear();
  if ((state_ & kRebuildCarryObjects) != 0) {
    status = CarryRecordObjects(formatFile_, database_, newFile_, old, &objectReferences_,
                                &figures_.missingObjects);
  }
  if (status == kStatusOk)
    status = WriteRecordCopy(old, record, formatFile_, newFile_, dropExtendedText);
  // Writing the copy counted the references it names; the ones the copies
  // of the objects were made with are given back (an object no record
  // names goes with them).
  if (!objectReferences_.empty()) {
    // The list is passed without a length; the 0 ends it.
    objectReferences_.push_back(0);
    (void)ReleaseTextReferences(newFile_, objectReferences_.data());
    objectReferences_.clear();
  }
  RecordRelease(old);
  return status;
}

// Sends the slot reached, the highest entry as the total and the number of intact records as text.
// The total is 0 once the slot lies beyond the highest entry.
void ProxyREBUILD::reportPass1(uint32_t slot) {
  const uint32_t highest = database_->header_.highestEntry;
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(figures_.intact));
  progress_->reportText(kPass1Progress, slot, slot <= highest ? highest : 0, text, length);
}

void ProxyREBUILD::reportPass2(uint32_t value, uint32_t total) {
  progress_->reportText(kPass2Progress, value, total, nullptr, 0);
}

// Works from a copy of the new file's record set, so the total and the order stay fixed over all
// slices.
Status ProxyREBUILD::beginPass2() {
  state_ |= kRebuildPass2Started;
  const Status status = CopyOfBaseset(&newFile_->baseset_, &pass2Records_);
  if (status != kStatusOk) return status;
  // The limit is the largest possible number, so all records are counted.
  pass2Total_ = RecordBitmap::countUpTo(pass2Records_, kNoRecordNumber);
  pass2Done_ = 0;
  pass2Cursor_ = RecordBitmap::kNoRecord;
  reportPass2(0, pass2Total_);
  return kStatusOk;
}

// Indexes the copied records one by one. When time runs out right after the last record, it still
// answers kStatusSliceUsedUp, and the next call finds nothing left and reports success.
Status ProxyREBUILD::runPass2() {
  for (;;) {
    uint32_t next = pass2Cursor_;
    if (RecordBitmap::nextInMask(pass2Records_, pass2Records_, &next, nullptr) != kStatusOk)
      return kStatusOk;
    // Moved on before the record is handled, so the next slice starts with the record after it.
    pass2Cursor_ = next;
    DbRecord* record = RecordOpen(newFile_, static_cast<int32_t>(next));
    if (record == nullptr) {
      EngineLogPrintf(kRebuildLogMask, 0, "ProxyREBUILD::processSlotPass2: out of memory.");
      reportPass2(pass2Done_, pass2Total_);
      return kStatusOutOfMemory;
    }
    Status status = UpdateRecordIndex(record, kIndexRebuild | kIndexReadded, formatFile_);
    RecordRelease(record);
    // A record with nothing to index is no failure and counts as done.
    if (status == kStatusNothingToDo) status = kStatusOk;
    ++pass2Done_;
    const bool expired = TimeSliceExpired(client());
    if (status != kStatusOk || expired) {
      reportPass2(pass2Done_, pass2Total_);
      if (status != kStatusOk) return status;
      return kStatusSliceUsedUp;
    }
    if (ProgressDue(progress_->pacer())) reportPass2(pass2Done_, pass2Total_);
  }
}

// Completes the new file and puts it in place of the old one. Whatever has to be in the new file
// is written before exchangeFiles; the notices follow it.
Status ProxyREBUILD::finishPass2() {
  reportPass2(0, 0);
  const bool renumber = (state_ & kRebuildRenumber) != 0;
  const uint32_t* map = renumber && !renumberMap_.empty() ? renumberMap_.data() : nullptr;
  // With no record mapped, highestMapped_ is 0xFFFFFFFF and the sum wraps to 0, which fits the
  // null map. If slot 13 is the highest mapped, the count is 14.
  const uint32_t mapCount = renumber ? highestMapped_ + 1 : 0;
  const RecordBitmap* keep = renumber ? nullptr : copied_;
  {
    DataFileWordIndex source(database_);
    DataFileWordIndex destination(newFile_);
    Status status = source.attach();
    if (status == kStatusOk) status = destination.attach();
    if (status == kStatusOk)
      status = CopySpecialTerms(destination.index(), source.index(), keep, map, mapCount);
    if (status != kStatusOk) return status;
    // Reached only when the terms were copied; the earlier return leaves the destination
    // uncommitted.
    destination.commit();
  }
  EnsureOrderCacheLoaded(database_);
  TreeTranslation translation{newFile_, database_, keep, map, mapCount};
  newFile_->orderCache_.copyFrom(database_->orderCache_, CopyOrderTree, &translation);
  // The cache was filled in memory and not read from the new file, so it is marked both changed
  // and loaded.
  newFile_->orderCache_.dirty_ = true;
  newFile_->orderCacheLoaded_ = true;
  NotifyCustomSequenceChanged(database_);
  // Copied a second time, so that the new file has the digest as it stands now and not as it was
  // before pass 1.
  Status status = copyPassword();
  if (status != kStatusOk) return status;
  status = DbCopyNamedItems(newFile_, database_);
  if (status != kStatusOk) return status;
  // Renumbering always needs a new generation. With numbers kept, one is made only if the new file
  // has none that can be read.
  if (renumber || !DataFile::readGeneration(newFile_, nullptr)) {
    if (!DataFile::newGeneration(newFile_)) return kStatusWriteFailure;
  }
  const uint8_t one = '1';
  if (!DbWriteProfileBinary(newFile_, "Properties", "ImageCounts", &one, 1))
    return kStatusWriteFailure;
  status = exchangeFiles();
  if (status != kStatusOk) return status;
  // The file now bears the database's name and must outlive its closing. An error before this
  // point still leaves it to be deleted.
  newFile_->deleteOnClose_ = false;
  state_ &= ~kRebuildNewFileExists;
  const uint8_t notice = static_cast<uint8_t>((renumber ? kNoticeRenumbers : kNoticeKeepsNumbers) |
                                              (newFile_->header_.utf8Mark ? kNoticeUtf8 : 0));
  // The conversations hear the new file's generation: a renumbered file has
  // a new one, which their cached record numbers must not outlive.
  NotifyRebuilt(database_, notice, newFile_);
  // Keeps the destructor from sending the notice for a rebuild that was broken off.
  state_ &= ~(kRebuildRebuildingSent | kRebuildNewFileExists);
  BroadcastRecordChanged(database_, nullptr, kNoRecordNumber);
  // Read before the old file is replaced, and used for the last notice below.
  const bool oldHadOlderRecords = (database_->header_.flags & kHeaderFlagNewForm) == 0;
  ReplaceDataFile(database_, newFile_, renumber ? -1 : 0, this);
  database_->fileFlags_ &= ~(kFileRebuilding | kFileRebuildRenumbers);
  // A negative field count becomes 0; cast directly, -1 would turn into 65535.
  GrowNumericFields(newFile_, static_cast<uint16_t>(
                                  formatFile_->fieldCount() > 0 ? formatFile_->fieldCount() : 0));
  NotifyCustomSequenceFresh(newFile_);
  NotifyFileSizeChanged(newFile_);
  if (oldHadOlderRecords) NotifyImageFormatUpgraded(newFile_);
  return kStatusOk;
}

// The new file takes the database's name, the old one the backup name.
Status ProxyREBUILD::exchangeFiles() {
  return ExchangeRebuiltFile(database_, newFile_, temporaryPath_, "fil.old");
}

// Gives the new number of an old record, or kNoRecordNumber when it was not carried over. The two
// special numbers come back unchanged. If slot 13 became 11 and slot 12 was empty, 13 gives 11 and
// 12 gives kNoRecordNumber.
uint32_t ProxyREBUILD::translate(uint32_t record) const {
  if (record == kNoRecordNumber || record == kNewRecordNumber) return record;
  if ((state_ & kRebuildRenumber) != 0) {
    if (highestMapped_ == kNoRecordNumber || record > highestMapped_) return kNoRecordNumber;
    const uint32_t n = renumberMap_[record];
    return n != 0 ? n : kNoRecordNumber;
  }
  return RecordBitmap::test(copied_, record) > 0 ? record : kNoRecordNumber;
}

// Lets callers pass whatever conversation they have: with null or one that is not a rebuild, the
// number stays as it is.
uint32_t TranslateRecordNumber(const ConvObject* rebuild, uint32_t record) {
  if (rebuild == nullptr || rebuild->type() != kConvTypeRebuild) return record;
  return static_cast<const ProxyREBUILD*>(rebuild)->translate(record);
}

}  // namespace norvane::engine
