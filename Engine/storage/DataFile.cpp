/*
 * Opens, shares, flushes and closes data files on top of the block file and page cache routines.
 * OpenDataFile returns an object that is already open with one more use, or makes one, opens or
 * creates its file and checks key and character set; release gives a use back, and the last one
 * flushes and destroys. Unsaved state gathers in the object (information item, baseset, order
 * cache, header, map depth) until flush stores it and writeInOrder sends the cached sectors out,
 * the leading ones last. The remaining flush functions differ in how far they sync and whether
 * they report failure.
 */
#include "Engine/storage/DataFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/PendingIndexChanges.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/DatabaseFileNames.h"
#include "Engine/storage/shared/DatabaseKeyCheck.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/FileExchange.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/FileOpening.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/PathRoutines.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Engine/storage/shared/SlotItems.h"

namespace norvane {

HeapSlot DataFile::heapSlot_ = kHeapSlotUnset;

namespace {

// Source of openNumber_. It is incremented before use, so the first object gets 1, and a number is
// spent even when the key check then refuses the file.
uint32_t openCounter = 0;

constexpr uint8_t kCharsetCreated = 3;
constexpr uint8_t kLowestCharset = 1;
constexpr uint8_t kHighestCharset = 4;
constexpr uint32_t kLogErrors = 1;

// A save step that finds no change answers kStatusNothingToDo, which flush must not take for a
// failure.
bool isNothingToDo(Status status) { return status == kStatusOk || status == kStatusNothingToDo; }

// Slot 1 of a format file holds its FormatFile blob, so a format file's
// baseset is never stored, whatever its state.
bool storesBaseset(const DataFile& file) { return file.role_ != kRoleFormatFile; }
bool basesetPending(const DataFile& file) { return storesBaseset(file) && file.baseset_.dirty(); }

// The object is built in place in pool memory, so it must go back through freeDataFile, never
// through delete. Null means the pool had no memory.
DataFile* newDataFile() {
  void* memory = PoolAlloc(&DataFile::heapSlot_, sizeof(DataFile));
  if (memory == nullptr) return nullptr;
  return new (memory) DataFile();
}

void freeDataFile(DataFile* file) {
  file->~DataFile();
  PoolFree(&DataFile::heapSlot_, file);
}

// The file from offset 0 as stored, as far as the key check uses it.
std::vector<uint8_t> storedLeadingBytes(DataFile& file) {
  std::vector<uint8_t> bytes;
  OsFile* os = nullptr;
  if (GetOsFile(file, &os) != kStatusOk) return bytes;
  bytes.resize(kKeyCheckFileBytes);
  os->position_ = 0;
  int64_t n = FileReadAt(os, bytes.data(), static_cast<uint32_t>(bytes.size()));
  // A result of zero or less leaves no bytes and a short read is cut to what arrived, so the key
  // check gets the true length.
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

// Reads the header (18 also for a file too short to hold one), admits an
// encrypted file only with the right key and checks the character set.
Status checkKey(DataFile& file, const uint8_t* key, size_t keyLength, int* keyKind,
                uint8_t* keyCheck) {
  Status status = LoadHeaderAndLayout(file);
  if (status == kStatusReadBeyondEnd) status = kStatusBadHeader;
  if (status != kStatusOk) return status;
  if (file.header_.flags & kHeaderFlagEncrypted) {
    int kind = 0;
    uint8_t stored[kKeyCheckBlockBytes];
    status = ReadCipherHeader(file, &kind, stored);
    if (status != kStatusOk) return status;
    const std::vector<uint8_t> bytes = storedLeadingBytes(file);
    status = CheckDatabaseKey(kind, stored, key, key != nullptr ? keyLength : 0, bytes.data(),
                              bytes.size());
    // The caller gets the cipher kind and check block only with kStatusKeyNeeded, and only when it
    // passed both pointers; otherwise its variables stay untouched.
    if (status == kStatusKeyNeeded && keyKind != nullptr && keyCheck != nullptr) {
      *keyKind = kind;
      std::memcpy(keyCheck, stored, kKeyCheckBlockBytes);
    }
    if (status != kStatusOk) return status;
    // Selected only once the key has passed. Until then the file has no cipher from this check.
    DataFile::selectCipher(&file, kind, key);
  }
  const uint8_t charset = file.header_.charset;
  if (charset < kLowestCharset || charset > kHighestCharset) return kStatusCharsetRefused;
  return kStatusOk;
}

// The rules for an object that is open already.
Status admitFound(DataFile& found, uint32_t nReqType, const uint8_t* key, size_t keyLength,
                  int* keyKind, uint8_t* keyCheck) {
  if ((found.openFlags_ & kOpenReadOnly) && !(nReqType & kOpenReadOnly)) {
    // Reopened for writing; it may again end read-only.
    (void)ReleaseOsFile(found);
    // Both read-only marks are cleared before the reopening, not after, so that a mark set by that
    // attempt survives.
    found.openFlags_ &= ~kOpenReadOnly;
    found.actuallyReadOnly_ = false;
    (void)CFixOpenP(found);
  }
  // kFileKeyNotVerified stays as it is here, so a later opening without this flag still goes
  // through the full check.
  if (nReqType & kOpenNoKeyCheck) return kStatusOk;
  // The first opening skipped the key check, so it is made up for now. The flag goes only on
  // success; a refused caller leaves the file unverified for the next one.
  if (found.fileFlags_ & kFileKeyNotVerified) {
    Status status = checkKey(found, key, keyLength, keyKind, keyCheck);
    if (status != kStatusOk) return status;
    found.fileFlags_ &= ~kFileKeyNotVerified;
    return kStatusOk;
  }
  if (!(found.header_.flags & kHeaderFlagEncrypted)) return kStatusOk;
  // The key is compared with the one the cipher in memory holds, without reading the file again.
  // No key, a wrong length or no selected cipher all fall through to the refusal.
  if (key != nullptr && found.currentCipher_ != nullptr &&
      keyLength == found.currentCipher_->keyLength() &&
      found.currentCipher_->holdsKey(key, keyLength)) {
    return kStatusOk;
  }
  if (keyKind != nullptr && keyCheck != nullptr) {
    int kind = 0;
    uint8_t stored[kKeyCheckBlockBytes];
    // A failed read leaves the caller's variables unset, yet the answer is still kStatusKeyNeeded.
    if (ReadCipherHeader(found, &kind, stored) == kStatusOk) {
      *keyKind = kind;
      std::memcpy(keyCheck, stored, kKeyCheckBlockBytes);
    }
  }
  return kStatusKeyNeeded;
}

// Creates the missing file and gives it its first sectors and the reserved
// slots of its format version. The file is made without a name and named
// only once all of that is on disk, so that a crash never leaves the name
// on a file whose header does not read.
Status createFile(DataFile& file, const char* name, int32_t role, uint32_t nReqType) {
  Status status = CreateUnnamedBlockFile(file, name);
  if (status != kStatusOk) return status;
  // Must be set before the flush further down, which uses the role to decide whether the
  // information item and the baseset are stored.
  file.role_ = role;
  // The layout number travels inside the request bits: nReqType with 1 << kOpenLayoutShift gives
  // layout 1.
  const uint8_t layout = static_cast<uint8_t>((nReqType & kOpenLayoutMask) >> kOpenLayoutShift);
  status = FormatNewFile(file, layout, kCharsetCreated);
  if (status != kStatusOk) return status;
  status = EnsureSlotEntries(file, FirstRecordSlot(file.header_.version) - 1);
  const bool named = (nReqType & kOpenNamedByCaller) == 0;
  // With kOpenNamedByCaller neither this write nor the naming happens here; the file is returned
  // still nameless and both are left to the caller.
  if (status == kStatusOk && named) status = DataFile::writeBeforeNaming(&file);
  if (status == kStatusOk && named) status = NameCreatedBlockFile(file, true);
  if (status != kStatusOk) return status;
  file.fileFlags_ |= kFileCreatedByOpening;
  return kStatusOk;
}

}  // namespace

DataFile::DataFile() = default;

DataFile::~DataFile() { currentCipher_ = nullptr; }

// flushFailed_ is needed beside the dirty marks: saveInfo clears infoDirty_ before it writes, so
// after a failed write the marks alone would report nothing unsaved.
bool DataFile::hasUnsavedState() {
  return flushFailed_ || infoDirty_ || basesetPending(*this) || BlockFile::hasUnsavedState();
}

void DataFile::flushAllToDisk() {
  for (PooledBlockFile* f = OpenFileListHead(); f != nullptr; f = f->next_) {
    // The list holds every pooled block file; those that are not DataFiles give null and are
    // skipped.
    if (auto* file = dynamic_cast<DataFile*>(f)) flushToDisk(file);
  }
}

int DataFile::pendingIndexState() { return PendingIndexStateOf(this); }

// Forgets whatever was read from the file's contents, including changes not yet saved. With
// infoLoaded_ false, the next loadInfo reads the information item again.
void DataFile::resetBlockState() {
  PooledBlockFile::resetBlockState();
  infoLoaded_ = false;
  infoDirty_ = false;
  wordIndexRoot_ = WordIndexRoot{};
  cacheAddress_ = DiskAddress{};
  baseset_.reset();
}

void DataFile::adoptCipherFrom(BlockFile& source) {
  // A source without a key leaves this file's own cipher selection as it was, rather than clearing
  // it.
  if (source.currentCipher_ == nullptr || !source.currentCipher_->hasKey()) return;
  selectCipher(this, source.currentCipher_->kind(), source.currentCipher_->key());
}

// Gives back one use. With useCount_ at 3, two calls only count down and the third destroys the
// object, after which the pointer is dead.
void DataFile::release(DataFile* file) {
  if (file == nullptr) return;
  if (file->useCount_ > 1) {
    --file->useCount_;
    return;
  }
  file->useCount_ = 0;
  destroy(file);
}

void DataFile::destroy(DataFile* file) {
  if (file == nullptr) return;
  Status status = flush(file);
  // The caller gets no status, so a failed flush is only logged. A file that is deleted on closing
  // has nothing to lose and stays silent.
  if (status != kStatusOk && !file->deleteOnClose_) {
    EngineLogPrintf(kLogErrors, 0,
                    "DataFile::destroy(\"%s\"): flush failed with %d; left marked in use",
                    file->path_.c_str(), StatusCode(status));
  }
  // Comes after the flush, which still needs the cached sectors, and before the object is freed,
  // so that the cache keeps none for a dead file.
  CBDiscardFile(file);
  (void)CloseBlockFile(*file);
  ReleaseImageFile(file->imageFile_);
  file->imageFile_ = nullptr;
  freeDataFile(file);
}

// Puts the rebuilt .tmp file in the database's place, keeps the old one as .bak and reopens this
// same object on the result, so its users keep their pointer. On success *tempFile is the opened
// backup instead of the rebuilt copy. If the exchange fails, the object stays without an open
// system file and *tempFile is null.
Status DataFile::replaceByRebuilt(DataFile* file, OsFile** tempFile, int cipherKind,
                                  const uint8_t* key) {
  std::string onDisk;
  try {
    // Taken before the exchange, while the path still leads to the old file; path_ gets this name
    // once the new file is in place.
    onDisk = GetActualFileName(file->path_);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  if (*tempFile != nullptr) (void)OsFile::close(*tempFile);
  *tempFile = nullptr;
  std::string backup = file->path_;
  std::string rebuilt = file->path_;
  SetExtension(backup, "bak", false);
  SetExtension(rebuilt, "tmp", false);
  // The rebuilt copy's sectors are not this file's: nothing cached may stay.
  CBDiscardFile(file);
  (void)ReleaseOsFile(*file);
  const Status exchanged = ExchangeFiles(file->path_, rebuilt, backup);
  if (exchanged != kStatusOk) return exchanged;
  file->path_ = onDisk;
  // The rebuilt file may have another cipher or key, so the old selection must be replaced before
  // the file is opened and read.
  selectCipher(file, cipherKind, key);
  Status status = OpenBlockFile(*file, file->path_, file->role_, file->openFlags_);
  if (status != kStatusOk) return status;
  *tempFile = OpenOsFileExisting(backup.c_str());
  return kStatusOk;
}

ImageFile* ImageFileOf(DataFile* file) {
  if (file == nullptr) return nullptr;
  // The image file is opened on first demand. A failure is remembered in kFileFlags2NoImageFile,
  // so later calls return null without trying again.
  if (file->imageFile_ == nullptr && !(file->fileFlags2_ & kFileFlags2NoImageFile)) {
    file->imageFile_ = ZorvOpenOrCreateFIM(file->path_);
    if (file->imageFile_ == nullptr) file->fileFlags2_ |= kFileFlags2NoImageFile;
  }
  return file->imageFile_;
}

Status DataFile::flush(DataFile* file, bool durable) {
  if (file == nullptr) return kStatusOk;
  Status first = kStatusOk;
  // Remembers the first real failure but lets the later steps run, so one bad step does not keep
  // the others from being tried.
  auto step = [&first](Status status) {
    if (!isNothingToDo(status) && first == kStatusOk) first = status;
  };
  // The cache goes first: storing it moves its address into the
  // information item that saveInfo writes.
  if (file->orderCache_.dirty_ && !file->readOnly())
    step(StoreOrderCache(file, &file->orderCache_));
  step(saveInfo(file));
  if (storesBaseset(*file)) step(file->baseset_.save());
  step(WriteFileHeader(file));
  step(WriteMapDepth(file));
  // Last, because it sends out the sectors that the steps above have filled.
  step(writeInOrder(file, durable));
  // Set on every flush, so a later one that succeeds clears the mark of an earlier failure.
  file->flushFailed_ = first != kStatusOk;
  return first;
}

Status DataFile::writeInOrder(DataFile* file, bool durable) {
  // What the header and the map's root point to goes first: a process or
  // machine that stops in between leaves the old header, which points only
  // to sectors written before it.
  // Sectors evicted since the last flush count as written before it too.
  const Status rest = CBFlushFrom(file, kFirstOrdinarySector);
  if (!isNothingToDo(rest) && rest != kStatusOk) return rest;  // the header waits
  // The ordinary sectors are out by now, so what is still dirty lies before kFirstOrdinarySector.
  // The sync keeps the system from storing those first; with nothing left to write after it there
  // is no order to protect, and it is saved.
  if (durable && file->writtenSinceFlush_ && CBHasDirty(file) && file->osFile_ != nullptr &&
      OsFile::syncData(file->osFile_) != 0) {
    return kStatusWriteFailure;
  }
  const Status header = CBFlush(file);
  // Only a real failure of the header write replaces the first result. The answer can therefore be
  // kStatusNothingToDo although leading sectors were written, which flush counts as success.
  return isNothingToDo(header) ? rest : header;
}

// Writes at most the given number of ordinary sectors, so the work can be spread over several
// calls. True means no more are waiting; the leading sectors and the object's unsaved fields still
// need a flush.
bool DataFile::flushSlice(DataFile* file, uint32_t sectors) {
  if (file == nullptr || file->readOnly()) return true;
  bool more = false;
  (void)CBFlushFrom(file, kFirstOrdinarySector, sectors, &more);
  return !more;
}

bool DataFile::needsFlush(DataFile* file) {
  // Suspension only silences this question; flush and flushToDisk do not look at the flag.
  if (file == nullptr || (file->fileFlags_ & kFileFlushSuspended)) return false;
  const FileHeaderCopy& h = file->header_;
  // The order cache counts under the same condition as in flush. A dirty cache of a read-only file
  // is never stored and would otherwise ask for a flush forever.
  return file->infoDirty_ || (file->orderCache_.dirty_ && !file->readOnly()) ||
         basesetPending(*file) || h.headerDirty || h.slotZeroChanged || h.mapDepthDirty ||
         CBHasDirty(file);
}

void DataFile::markRecordWritten(DataFile* file) {
  file->fileFlags_ |= kFileRecordWritten;
  recordsWrittenSeen_ = true;
}

// True means that a flush was run, not that it succeeded; a failure shows only in flushFailed_.
// The mark set by markRecordWritten is used up either way.
bool DataFile::flushIfWritten(DataFile* file, bool syncToDisk) {
  if (file == nullptr || !(file->fileFlags_ & kFileRecordWritten)) return false;
  flushToDisk(file, syncToDisk);
  file->fileFlags_ &= ~kFileRecordWritten;
  return true;
}

// Reports no status, unlike writeThrough; callers that must know whether the data arrived need
// that one.
void DataFile::flushToDisk(DataFile* file, bool syncToDisk) {
  if (file == nullptr) return;
  (void)flush(file, syncToDisk);
  if (syncToDisk && file->osFile_ != nullptr) (void)OsFile::flush(file->osFile_);
  FlushIdle(*file);
}

Status DataFile::writeThrough(DataFile* file) {
  if (file == nullptr) return kStatusOk;
  Status status = flush(file, true);
  // A durable flush syncs before the header is written, so this second sync is the one that covers
  // the header. It is skipped after a failed flush, whose status is returned instead.
  if (status == kStatusOk && file->osFile_ != nullptr && OsFile::syncData(file->osFile_) != 0) {
    status = kStatusWriteFailure;
  }
  FlushIdle(*file);
  return status;
}

Status DataFile::writeBeforeNaming(DataFile* file) {
  if (file == nullptr) return kStatusOk;
  // Nobody can find a nameless file after a crash, so its sectors need no sync between them and
  // the header. A file that already has its name gets the full writeThrough.
  if (!file->nameless_) return writeThrough(file);
  const Status status = flush(file, false);
  FlushIdle(*file);
  return status;
}

void DataFile::suspendFlushing(DataFile* file) {
  if (file != nullptr) file->fileFlags_ |= kFileFlushSuspended;
}

bool DataFile::takeIndexingErrorFlag(DataFile* file, bool clear) {
  if (file == nullptr) return false;
  // Read before the clearing, so the caller learns the state it has just reset.
  const bool set = (file->fileFlags2_ & kIndexingErrorFlag) != 0;
  if (clear) file->fileFlags2_ &= ~kIndexingErrorFlag;
  return set;
}

uint32_t DataFile::warningBits(DataFile* file) {
  if (file == nullptr || LoadHeaderAndLayout(*file) != kStatusOk) return 0;
  // The rebuild bit is passed on unchanged: it has the same value in the header status and in the
  // warnings.
  uint32_t bits = file->header_.status & kHeaderStatusNeedsRebuild;
  if (file->inUseAtOpen_ != 0 || (file->header_.status & kHeaderStatusInUse))
    bits |= kWarningWasInUse;
  DiskAddress saved;
  // An address whose offsetByte is 0 means an empty slot, here and in the other address tests of
  // this file.
  if (GetSlotAddress(*file, kSlotPendingChanges, &saved, true) == kStatusOk &&
      saved.offsetByte != 0) {
    bits |= kWarningSavedChanges;
  }
  return bits;
}

// True when the sequence cache slot holds an address although the header does not mark slot zero
// as used. A header or slot that cannot be read gives false.
bool DataFile::slotZeroUnmarked(DataFile* file) {
  if (file == nullptr || LoadHeaderAndLayout(*file) != kStatusOk || file->header_.slotZeroUsed)
    return false;
  DiskAddress address;
  if (GetSlotAddress(*file, kSlotSequenceCache, &address, true) != kStatusOk) return false;
  return address.offsetByte != 0;
}

void DataFile::selectCipher(DataFile* file, int kind, const uint8_t* key) {
  // Cleared first, so an unknown kind, a null key or a refused key ends with no cipher, and
  // encryptRange and decryptRange then pass data through unchanged. The pointer leads to a member
  // of the same file and owns nothing. The key must have the full length of its kind, since no
  // length is passed in.
  file->currentCipher_ = nullptr;
  DatabaseCipher* cipher = nullptr;
  if (kind == kCipherKindOld) cipher = &file->oldCipher_;
  if (kind == kCipherKindAes) cipher = &file->aesCipher_;
  if (cipher == nullptr || key == nullptr) return;
  if (cipher->setKey(key, KeyLengthOfKind(kind)) == kStatusOk) file->currentCipher_ = cipher;
}

namespace {

// The part of a range at offsets from plainLimit on, whole units.
bool cipheredPart(uint8_t*& data, uint32_t& length, uint64_t& fileOffset, uint64_t plainLimit) {
  // Moves the arguments past the plain part. A range at offset 100 with length 50 and plainLimit
  // 120 skips 20 bytes and becomes offset 120, length 30; with plainLimit 150 nothing is left and
  // the answer is false.
  if (fileOffset < plainLimit) {
    const uint64_t skip = plainLimit - fileOffset;
    if (skip >= length) return false;
    data += skip;
    length -= static_cast<uint32_t>(skip);
    fileOffset = plainLimit;
  }
  return true;
}

}  // namespace

Status DataFile::encryptRange(DatabaseCipher* cipher, uint8_t* data, uint32_t length,
                              uint64_t fileOffset, uint64_t plainLimit) {
  if (cipher == nullptr || !cipheredPart(data, length, fileOffset, plainLimit)) return kStatusOk;
  return EncryptFileRange(*cipher, data, length, static_cast<int64_t>(fileOffset));
}

Status DataFile::decryptRange(DatabaseCipher* cipher, uint8_t* data, uint32_t length,
                              uint64_t fileOffset, uint64_t plainLimit) {
  if (cipher == nullptr || !cipheredPart(data, length, fileOffset, plainLimit)) return kStatusOk;
  return DecryptFileRange(*cipher, data, length, static_cast<int64_t>(fileOffset));
}

int DataFile::measureLength(DataFile* file) {
  uint64_t length = 0;
  if (file == nullptr || FileLength(*file, &length) != kStatusOk) return -1;
  // Rounds up, so a partly filled last sector counts: two full sectors and one byte give 3. On
  // failure the old count is kept.
  file->sectorCount_ = static_cast<uint32_t>((length + kSectorBytes - 1) / kSectorBytes);
  file->sectorCountValid_ = true;
  return 0;
}

Status DataFile::loadInfo(DataFile* file) {
  if (file->infoLoaded_ || file->role_ == kRoleFormatFile) return kStatusOk;
  Status status = LoadHeaderAndLayout(*file);
  if (status != kStatusOk) return status;
  uint8_t* item = nullptr;
  uint32_t length = 0;
  // Emptied before the read, so a missing or short item means no word index and no cache address
  // rather than leftovers.
  file->wordIndexRoot_ = WordIndexRoot{};
  file->cacheAddress_ = DiskAddress{};
  status = ReadSlotItem(*file, kSlotInformation, &item, &length);
  const uint32_t width = file->header_.values.diskAddressWidth;
  if (status == kStatusOk && length >= kInfoTermCount + 4) {
    UnpackDiskAddress(width, item + kInfoWordIndexRoot, &file->wordIndexRoot_.termRoot);
    file->wordIndexRoot_.termCount = getLe32(item + kInfoTermCount);
  }
  if (status == kStatusOk && length >= kInfoBytesWithCache) {
    UnpackDiskAddress(width, item + kInfoCacheAddress, &file->cacheAddress_);
  }
  // Set even when the item was missing or unreadable; it is not tried again until resetBlockState.
  file->infoLoaded_ = true;
  return kStatusOk;
}

namespace {

// Five bytes, the offset first and then the sector in little-endian order: offsetByte 3 and sector
// 0x0102 give 03 02 01 00 00.
void putAddress5(uint8_t* out, const DiskAddress& address) {
  out[0] = address.offsetByte;
  putLe32(out + 1, address.sector);
}

}  // namespace

// Writes the root and cache address as they stand in the object, so they must have been loaded or
// set before infoDirty_ is raised.
Status DataFile::saveInfo(DataFile* file) {
  if (file->role_ == kRoleFormatFile) return kStatusOk;
  if (!file->infoDirty_) return kStatusNothingToDo;
  Status status = LoadHeaderAndLayout(*file);
  if (status != kStatusOk) return status;
  uint8_t* old = nullptr;
  uint32_t oldLength = 0;
  uint16_t first = 0;
  if (ReadSlotItem(*file, kSlotInformation, &old, &oldLength) == kStatusOk && oldLength >= 2) {
    first = getLe16(old + kInfoFirst);
  }
  // The first field is carried over from the stored item; the default serves when there is no item
  // or it holds 0.
  if (first == 0) first = kInfoDefaultFirst;

  uint8_t item[kInfoBytesWithCache] = {};
  putLe16(item + kInfoFirst, first);
  putAddress5(item + kInfoWordIndexRoot, file->wordIndexRoot_.termRoot);
  putLe32(item + kInfoTermCount, file->wordIndexRoot_.termCount);
  item[kInfoReserved] = 0;
  uint32_t length = kInfoBytes;
  // Without a cache address the shorter form is written, and loadInfo tells the two apart by
  // length.
  if (file->cacheAddress_.offsetByte != 0) {
    putAddress5(item + kInfoCacheAddress, file->cacheAddress_);
    length = kInfoBytesWithCache;
  }
  file->infoDirty_ = false;
  return WriteSlotItem(*file, kSlotInformation, item, length);
}

DataFile* DataFile::findOpen(const std::string& path) {
  // A path that is open as another kind of block file also gives null.
  return dynamic_cast<DataFile*>(FindOpenBlockFile(path));
}

Status OpenDataFile(DataFile** file, const char* name, int32_t role, uint32_t nReqType,
                    const uint8_t* key, size_t keyLength, int* keyKind, uint8_t* keyCheck,
                    Status missingResult) {
  *file = nullptr;
  if (name == nullptr || *name == 0) return kStatusFileNotFound;
  // The name is looked up as given, so it should be normalised already; OpenDataFileByName does
  // that, which lets different spellings reach the same object.
  if (DataFile* found = DataFile::findOpen(name)) {
    EngineLogPrintf(kDataFileLogMask, 0, "OpenDataFile: name=\"%s\", nReqType=%d: found as %04X",
                    name, static_cast<int>(nReqType), found->openNumber_);
    Status status = admitFound(*found, nReqType, key, keyLength, keyKind, keyCheck);
    if (status != kStatusOk) return status;
    found->addRef();
    *file = found;
    return kStatusOk;
  }

  DataFile* f = newDataFile();
  if (f == nullptr) return kStatusOutOfMemory;
  CBDiscardFile(f);
  Status status = OpenBlockFile(*f, name, role, nReqType & ~kOpenNotForLowLevel);
  if (nReqType & kOpenCreate) {
    if (status == kStatusOk && (nReqType & kOpenExclusive)) {
      status = kStatusExistsExclusive;
    } else if (status == kStatusFileNotFound) {
      // A missingResult other than kStatusOk is returned in place of creating the file.
      status = missingResult != kStatusOk ? missingResult : createFile(*f, name, role, nReqType);
    }
  }
  if (status == kStatusOk) {
    f->openNumber_ = ++openCounter;
    if (nReqType & kOpenNoKeyCheck) {
      // Recorded so that admitFound makes up for the check when someone opens the file with a key.
      f->fileFlags_ |= kFileKeyNotVerified;
    } else {
      status = checkKey(*f, key, keyLength, keyKind, keyCheck);
    }
  }
  if (status != kStatusOk) {
    // No trace: nothing written to a file that was found, a created one deleted.
    CBDiscardFile(f);
    (void)CloseBlockFile(*f);
    freeDataFile(f);
    return status;
  }
  f->useCount_ = 1;
  *file = f;
  return kStatusOk;
}

Status OpenDataFileByName(DataFile** file, const char* name, int32_t role, uint32_t nReqType,
                          const uint8_t* key, size_t keyLength, int* keyKind, uint8_t* keyCheck,
                          Status missingResult) {
  // A null name becomes an empty path, which OpenDataFile answers with kStatusFileNotFound.
  std::string path = name != nullptr ? name : "";
  NormalisePath(path);
  return OpenDataFile(file, path.c_str(), role, nReqType, key, keyLength, keyKind, keyCheck,
                      missingResult);
}

uint8_t DataFileType(const DataFile* file) {
  return file != nullptr ? file->header_.charset : kCharsetDefault;
}

bool IsDatabaseReadOnly(const char* name) {
  std::string path = name != nullptr ? name : "";
  if (SetExtension(path, kExtensionDatabase, false) == 0) return false;
  if (DataFile* found = DataFile::findOpen(path)) return found->readOnly();
  // The probe asks for write access and sees whether the opening fell back to read-only. It is
  // never counted or handed out, so it is freed directly, without the flush of release. A file
  // that does not open gives false.
  DataFile* probe = newDataFile();
  if (probe == nullptr) return false;
  const bool readOnly =
      OpenBlockFile(*probe, path, kRoleDatabase, 0) == kStatusOk && probe->actuallyReadOnly_;
  (void)ReleaseOsFile(*probe);
  freeDataFile(probe);
  return readOnly;
}

}  // namespace norvane
