/*
 * Keeps the open records of data files as counted objects in one linked list and gives access to
 * their headers, fields, extended text and pending edits. RecordOpen only finds or makes the
 * object; RecordReadHeader must then succeed before RecordGetField can find anything. Pending
 * edits belong to the record until they are dropped, when their buffers are kept for the next one.
 * Deleting releases the slot and sets flags, while the storage itself is freed by the last
 * RecordRelease. The list, the spare buffers and the two hooks are plain globals without a lock,
 * so the calls belong on one thread.
 */
#include "Engine/storage/DbRecord.h"

#include <new>

#include "Engine/storage/Baseset.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/StoredObject.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/RecordSlots.h"

namespace norvane {

HeapSlot DbRecord::heapSlot_ = kHeapSlotUnset;

namespace {

// Head of the list of records not yet released, newest first, across all data files.
DbRecord* liveRecords = nullptr;
RecordBasesetFinder basesetFinder;
PictureRefsDropper pictureRefsDropper;

// Builds the record in pool memory with one use and a reference on the file. RecordRelease has to
// undo each part: the file reference, the list entry, the destructor and the pool memory.
DbRecord* newRecord(DataFile* file, int32_t slot, uint16_t flags) {
  void* memory = PoolAlloc(&DbRecord::heapSlot_, sizeof(DbRecord));
  if (memory == nullptr) return nullptr;
  DbRecord* record = new (memory) DbRecord();
  MemHandleInit(&record->header_);
  MemHandleInit(&record->extendedText_);
  record->file_ = file;
  file->addRef();
  record->slot_ = slot;
  record->flags_ = flags;
  record->useCount_ = 1;
  record->next_ = liveRecords;
  liveRecords = record;
  return record;
}

// p points at the link and not at the record, so the head of the list needs no case of its own.
void unlink(DbRecord* record) {
  for (DbRecord** p = &liveRecords; *p != nullptr; p = &(*p)->next_) {
    if (*p == record) {
      *p = record->next_;
      return;
    }
  }
}

void closeHandle(MemHandle* handle) { MemHandleInit(handle); }

// Both are tested because RecordSetSlot can give the record a real slot while kRecordNew is still
// set.
bool isNewRecord(const DbRecord* record) {
  return record->slot_ == kRecordSlotNew || (record->flags_ & kRecordNew) != 0;
}

Baseset* basesetOf(DataFile& file) { return basesetFinder ? basesetFinder(file) : nullptr; }

// Opens the header handle at the record's slot address (a new record has
// none and keeps the handle closed).
Status openHeaderHandle(DbRecord* record) {
  // A record from RecordOpenAt keeps the address it was opened with; looking up the slot would
  // replace it. Once that handle is closed, the slot decides again.
  if ((record->flags_ & kRecordAddressGiven) && record->header_.valid) return kStatusOk;
  closeHandle(&record->header_);
  if (isNewRecord(record)) return kStatusOk;
  DiskAddress address;
  Status status =
      GetSlotAddress(*record->file_, static_cast<uint32_t>(record->slot_), &address, true);
  if (status != kStatusOk) return status;
  if (address.offsetByte == kOffsetNoItem) return kStatusSlotFree;
  return MemHandleOpen(&record->header_, record->file_, address.offsetByte, address.sector);
}

Status parseHeader(DbRecord* record) {
  // A closed handle here means a new record, which starts with no fields.
  if (!record->header_.valid) {
    RecordSetFieldTables(record, 0, false);
    return kStatusOk;
  }
  uint32_t size = 0;
  Status status = MemHandleSize(&record->header_, &size);
  if (status == kStatusOk) {
    status = ParseRecordHeader(&record->header_, &MemHandleObjectReader, size, &record->tables_);
  }
  // Follows the tables even when parsing failed, so that the flag and tables_ agree.
  if (record->tables_.wide)
    record->flags_ |= kRecordWideOffsets;
  else
    record->flags_ &= ~kRecordWideOffsets;
  return status;
}

// Appends {3, bytes of the field} to the picture references, keeping them
// terminated by a 0 byte that the next entry overwrites.
void collectPictureRef(DbRecord* record, uint16_t field) {
  std::vector<uint8_t>& refs = *record->pictureRefs_;
  // Takes off the old end mark before adding: {3, a, b, 0} and a field holding "cd" become {3, a,
  // b, 3, c, d, 0}.
  if (!refs.empty()) refs.pop_back();
  refs.push_back(kPictureRefSeparator);
  RecordFieldRef ref;
  if (field != 0 && RecordGetField(record, field, &ref) && ref.length != 0) {
    const size_t at = refs.size();
    refs.resize(at + ref.length);
    if (MemHandleReadWrite(ref.handle, ref.offset, refs.data() + at, ref.length, 1) != kStatusOk) {
      // Cuts off the room made for the value, so a failed read leaves an entry with no bytes.
      refs.resize(at);
    }
  }
  refs.push_back(0);
}

void collectPictureRefs(FmtFile* formatFile, DbRecord* record) {
  // A record can be deleted, undeleted and deleted again, so an earlier list may still be there.
  delete record->pictureRefs_;
  record->pictureRefs_ = new (std::nothrow) std::vector<uint8_t>();
  if (formatFile == nullptr || record->pictureRefs_ == nullptr) return;
  const FormatFileDefinitions& d = formatFile->definitions_;
  if (!d.hasListedFields() && !d.hasPictureFields()) return;
  using format_file_blob::kAttributeExists;
  using format_file_blob::kAttributePicture;
  using format_file_blob::kFieldKey;
  const uint16_t picture = kAttributeExists | kAttributePicture;
  // Stays below both bounds: with a fieldCount of 5, fields 1 to 4 are looked at.
  for (int f = 1; f <= kHighestPictureField && f < d.fieldCount; ++f) {
    const uint16_t attributes = d.attributes[static_cast<size_t>(f)];
    // The key attribute is enough alone, but the picture attribute counts only together with the
    // one for an existing field.
    if ((attributes & kFieldKey) || (attributes & picture) == picture) {
      collectPictureRef(record, static_cast<uint16_t>(f));
    }
  }
}

// The last use of a deleted record that was not kept frees its storage.
void freeDeletedStorage(DbRecord* record) {
  // True for all but deleted records without kRecordKeepStorage. The header must have been parsed
  // as well, since it leads to the text object.
  if ((record->flags_ & (kRecordDeleted | kRecordKeepStorage)) != kRecordDeleted ||
      !record->headerParsed_)
    return;
  if (pictureRefsDropper && record->pictureRefs_ != nullptr)
    pictureRefsDropper(*record->file_, *record->pictureRefs_);
  // Field 0 is looked up afresh: the deleted flag does not stop it.
  record->flags_ |= kRecordHeaderJustRead;
  // RecordGetField refuses while lastResult_ is an error, and a deleted record that was read again
  // holds kStatusSlotFree, so the result is set aside for the lookup.
  const Status saved = record->lastResult_;
  record->lastResult_ = kStatusOk;
  RecordFieldRef text;
  // The text goes before the header because its address is stored in the header's field 0.
  if (RecordGetField(record, 0, &text)) (void)MemHandleFree(&record->extendedText_);
  record->lastResult_ = saved;
  if (record->header_.valid) (void)MemHandleFree(&record->header_);
}

}  // namespace

void SetRecordBasesetFinder(RecordBasesetFinder finder) { basesetFinder = std::move(finder); }
void SetPictureRefsDropper(PictureRefsDropper dropper) { pictureRefsDropper = std::move(dropper); }
DbRecord* RecordListHead() { return liveRecords; }

// Returns the object already open for this file and slot with one more use, or makes one. Private
// records are passed over and new ones are not shared. Nothing is read, so a free slot shows only
// in RecordReadHeader.
DbRecord* RecordOpen(DataFile* file, int32_t slot) {
  if (file == nullptr) return nullptr;
  if (slot != kRecordSlotNew) {
    for (DbRecord* r = liveRecords; r != nullptr; r = r->next_) {
      if (r->file_ == file && r->slot_ == slot && !(r->flags_ & kRecordPrivate)) {
        ++r->useCount_;
        return r;
      }
    }
  }
  return newRecord(file, slot, slot == kRecordSlotNew ? kRecordNew : 0);
}

DbRecord* RecordOpenAt(DataFile* file, int32_t slot, uint8_t offsetByte, uint32_t sector) {
  if (file == nullptr) return nullptr;
  // kRecordPrivate keeps RecordOpen from handing this object out. kRecordReadAgain is needed
  // because the handle is valid already, and RecordReadHeader would otherwise skip parsing.
  DbRecord* record = newRecord(file, slot, kRecordPrivate | kRecordAddressGiven | kRecordReadAgain);
  if (record == nullptr) return nullptr;
  if (MemHandleOpen(&record->header_, file, offsetByte, sector) != kStatusOk) {
    RecordRelease(record);
    return nullptr;
  }
  return record;
}

// Answers true when the object is gone, also for null, and false while other uses remain.
bool RecordRelease(DbRecord* record) {
  if (record == nullptr) return true;
  if (record->useCount_ > 1) {
    --record->useCount_;
    return false;
  }
  // Comes before the file reference is given back, since freeing the storage works through that
  // file.
  freeDeletedStorage(record);
  DataFile::release(record->file_);
  RecordDropEdits(record);
  unlink(record);
  delete record->pictureRefs_;
  record->~DbRecord();
  PoolFree(&DbRecord::heapSlot_, record);
  return true;
}

Status RecordReadHeader(DbRecord* record) {
  if (record == nullptr) return kStatusNoRecord;
  if (record->flags_ & kRecordDeleted) return record->lastResult_ = kStatusSlotFree;
  // A header that is still open is not read twice; the earlier result stands until
  // kRecordReadAgain asks for more.
  if (!(record->flags_ & kRecordReadAgain) && record->header_.valid) return record->lastResult_;
  // kRecordHeaderJustRead makes the next lookup of field 0 drop the text handle it kept from the
  // earlier header.
  record->flags_ =
      static_cast<uint16_t>((record->flags_ & ~kRecordReadAgain) | kRecordHeaderJustRead);
  if (record->slot_ == kRecordSlotNone) return record->lastResult_ = kStatusNoRecord;
  Status status = openHeaderHandle(record);
  if (status == kStatusOk) status = parseHeader(record);
  record->headerParsed_ = status == kStatusOk;
  if (status != kStatusOk && !isNewRecord(record)) {
    // With the handle closed, the next call tries again and does not return this result as a kept
    // one.
    closeHandle(&record->header_);
    return record->lastResult_ = status;
  }
  // A record whose slot is still kRecordSlotNew goes on counting as new without the flag.
  record->flags_ &= ~kRecordNew;
  return record->lastResult_ = kStatusOk;
}

namespace {

// What dropped edits leave for the next record's: their list and the
// buffers of their values, up to a bound each, so that a value of
// megabytes is not kept.
constexpr size_t kSpareEditBuffers = 64;
// With 64 buffers of at most 16384 bytes, the spare values hold no more than 1 MiB.
constexpr size_t kLargestSpareBuffer = 16384;
std::vector<RecordEdit>* spareEdits = nullptr;
std::vector<std::vector<uint8_t>> spareBuffers;

void giveBackEdits(std::vector<RecordEdit>* edits) {
  for (RecordEdit& edit : *edits) {
    if (spareBuffers.size() == kSpareEditBuffers) break;
    if (edit.bytes.capacity() == 0 || edit.bytes.capacity() > kLargestSpareBuffer) continue;
    if (spareBuffers.capacity() == 0) {
      try {
        // Room for all 64 is made at once, so the push_back below cannot need memory while edits
        // are being dropped.
        spareBuffers.reserve(kSpareEditBuffers);
      } catch (const std::bad_alloc&) {
        break;
      }
    }
    edit.bytes.clear();
    spareBuffers.push_back(std::move(edit.bytes));
  }
  // One spare list is kept and passes to spareEdits; a second one, or one grown beyond the bound,
  // is deleted.
  if (spareEdits == nullptr && edits->capacity() <= kSpareEditBuffers) {
    edits->clear();
    spareEdits = edits;
    return;
  }
  delete edits;
}

}  // namespace

// The buffer has no contents but may have capacity left from an earlier value; the caller owns it.
std::vector<uint8_t> TakeEditBuffer() {
  if (spareBuffers.empty()) return {};
  std::vector<uint8_t> bytes = std::move(spareBuffers.back());
  spareBuffers.pop_back();
  return bytes;
}

// Makes sure the record has an edit list, leaving one that exists as it is. A spare list changes
// owner, so spareEdits is cleared at once and no two records share it.
bool ExpandRecordHeader(DbRecord* record) {
  if (record->edits_ != nullptr) return true;
  if (spareEdits != nullptr) {
    record->edits_ = spareEdits;
    spareEdits = nullptr;
    return true;
  }
  record->edits_ = new (std::nothrow) std::vector<RecordEdit>();
  if (record->edits_ != nullptr) return true;
  EngineLogPrintf(kRecordLogMask, 0, "ExpandRecordHeader(%.4X): failure.",
                  static_cast<unsigned>(record->slot_));
  return false;
}

Status RecordPrepareEdit(DbRecord* record) {
  const Status status = RecordReadHeader(record);
  if (status != kStatusOk) return status;
  return ExpandRecordHeader(record) ? kStatusOk : kStatusOutOfMemory;
}

// The list must not be used after giveBackEdits, which may pass it to another record, so the
// pointer is cleared.
void RecordDropEdits(DbRecord* record) {
  if (record->edits_ != nullptr) giveBackEdits(record->edits_);
  record->edits_ = nullptr;
}

bool RecordSetFieldTables(DbRecord* record, uint32_t n, bool wide) {
  if (!SetFieldTables(&record->tables_, n, wide)) return false;
  if (wide)
    record->flags_ |= kRecordWideOffsets;
  else
    record->flags_ &= ~kRecordWideOffsets;
  return true;
}

uint32_t RecordFieldOffset(const DbRecord* record, uint32_t i) {
  return i < record->tables_.offsets.size() ? record->tables_.offsets[i] : 0;
}

// Finds where a field's bytes are without copying them. Numbered fields lie inside the header
// object, while field 0 holds a descriptor of a separate text object, opened on first use and then
// kept. The handle in out belongs to the record, so it must not outlive it.
bool RecordGetField(DbRecord* record, uint16_t field, RecordFieldRef* out) {
  *out = RecordFieldRef();
  if (record == nullptr || !record->headerParsed_ || record->lastResult_ != kStatusOk) return false;
  const RecordFieldTables& t = record->tables_;
  uint32_t i = 0;
  while (i < t.fieldCount && t.fieldNumbers[i] != field) ++i;
  if (field != 0) {
    // A field ends where the next begins: with offsets 20, 26 and 30, the second field starts at
    // 26 and has 4 bytes. The table therefore needs one offset more than there are fields.
    if (i == t.fieldCount) return false;
    *out = {&record->header_, t.offsets[i], t.offsets[i + 1] - t.offsets[i]};
    return true;
  }
  // The kept text handle is good only until the header is read again, as the new header may name
  // another object.
  if (record->extendedText_.valid && !(record->flags_ & kRecordHeaderJustRead)) {
    *out = {&record->extendedText_, 0, record->extendedTextLength_};
    return record->extendedTextLength_ != 0;
  }
  closeHandle(&record->extendedText_);
  record->flags_ &= ~kRecordHeaderJustRead;
  record->extendedTextLength_ = 0;
  if (i == t.fieldCount) return false;
  const uint32_t entryLength = t.offsets[i + 1] - t.offsets[i];
  // An entry shorter than a descriptor would have it read from the next
  // field's bytes.
  if (entryLength < kTextDescriptorShort) return false;
  // Only an entry of exactly the long size is read as a long descriptor; other sizes use the short
  // form at its start.
  const uint32_t descriptorLength =
      entryLength == kTextDescriptorLong ? kTextDescriptorLong : kTextDescriptorShort;
  uint8_t d[kTextDescriptorLong];
  if (MemHandleReadWrite(&record->header_, t.offsets[i], d, descriptorLength, 1) != kStatusOk)
    return false;
  const uint32_t length = descriptorLength == kTextDescriptorLong
                              ? getLe32(d + kTextDescriptorLength32)
                              : getLe16(d + kTextDescriptorLength16);
  if (length == 0) return false;
  if (MemHandleOpen(&record->extendedText_, record->file_, d[kTextDescriptorOffsetByte],
                    getLe32(d + kTextDescriptorSector)) != kStatusOk) {
    closeHandle(&record->extendedText_);
    return false;
  }
  record->extendedTextLength_ = length;
  *out = {&record->extendedText_, 0, length};
  return true;
}

int32_t RecordEditIndex(const DbRecord* record, uint16_t field) {
  if (record->edits_ == nullptr) return -1;
  for (size_t i = 0; i < record->edits_->size(); ++i) {
    if ((*record->edits_)[i].field == field) return static_cast<int32_t>(i);
  }
  return -1;
}

// Keeps one entry for each field: a second value replaces the first in place. False for
// kNoFieldNumber or when memory runs out.
bool SetPendingField(DbRecord* record, uint16_t field, std::vector<uint8_t> bytes) {
  if (field == kNoFieldNumber || !ExpandRecordHeader(record)) return false;
  const int32_t i = RecordEditIndex(record, field);
  if (i >= 0) {
    (*record->edits_)[static_cast<size_t>(i)].bytes = std::move(bytes);
    return true;
  }
  try {
    record->edits_->push_back({field, std::move(bytes)});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// kRecordLastReadFailed is worked out from lastResult_ on each call and is not kept in flags_
// here.
uint16_t RecordFlags(const DbRecord* record) {
  if (record == nullptr) return kRecordFlagsOfNull;
  return static_cast<uint16_t>(record->flags_ |
                               (record->lastResult_ != kStatusOk ? kRecordLastReadFailed : 0));
}

void RecordSetSlot(DbRecord* record, int32_t slot) { record->slot_ = slot; }

Status MarkRecordDeleted(FmtFile* formatFile, DbRecord* record, int mode) {
  if (record == nullptr) return kStatusNoRecord;
  DataFile& file = *record->file_;
  const uint32_t slot = static_cast<uint32_t>(record->slot_);
  Baseset* baseset = basesetOf(file);
  if (mode == kDeleteRecord) {
    // A record that cannot be read keeps its slot entry, but it still leaves the baseset and is
    // flagged as deleted.
    if (RecordReadHeader(record) == kStatusOk) {
      // Collected while the fields can still be read; the last RecordRelease hands the list to the
      // dropper.
      collectPictureRefs(formatFile, record);
      const Status status = ReleaseSlot(file, slot, false);
      if (status != kStatusOk) return status;
    }
    if (baseset != nullptr) (void)baseset->removeRecord(slot);
    // Clears an earlier wish to keep the storage, so kKeepDeletedRecord has to come after the
    // deletion.
    record->flags_ = static_cast<uint16_t>((record->flags_ | kRecordDeleted) & ~kRecordKeepStorage);
  } else if (mode == kUndeleteRecord) {
    // The address comes from the handle that the deletion left open, so undeleting needs the same
    // record object.
    const DiskAddress& address = record->header_.top;
    EngineLogPrintf(kRecordLogMask, 0, "MarkRecordDeleted: connecting %u to %x:%.2X", slot,
                    address.sector, address.offsetByte);
    const Status status = SetSlotAddress(file, slot, address.offsetByte, address.sector, false);
    if (status != kStatusOk) return status;
    if (baseset != nullptr) (void)baseset->addRecord(slot);
    // Without kRecordReadAgain, a kStatusSlotFree recorded while the record was deleted would be
    // returned again.
    record->flags_ = static_cast<uint16_t>(
        (record->flags_ & ~(kRecordDeleted | kRecordKeepStorage)) | kRecordReadAgain);
  } else if (mode == kKeepDeletedRecord) {
    if (record->flags_ & kRecordDeleted) record->flags_ |= kRecordKeepStorage;
  }
  return kStatusOk;
}

Status RecordWriteEmpty(DataFile* file, uint32_t slot) {
  if (file == nullptr) return kStatusObjectMissing;
  const uint8_t zeros[kCompactShortBits] = {};
  DiskAddress address;
  Status status = StoreNewObject(*file, zeros, sizeof zeros, &address);
  if (status != kStatusOk) return status;
  status = SetSlotAddress(*file, slot, address.offsetByte, address.sector, true);
  // No slot names the new object, so it is freed here or its space would be lost.
  if (status != kStatusOk) (void)FreeObject(*file, address);
  return status;
}

}  // namespace norvane
