#pragma once
// The shared in-memory object of one record of a database: one per
// (file, record slot), counted, read once for all its users. It reads the
// record item's header in either stored form (RecordLayout.h), finds a
// field's bytes, follows field 0 to the extended text, and deletes,
// undeletes and keeps records. A deleted record's items are freed when its
// last use ends, unless it was kept; undeleting before then reconnects the
// slot to the same item.
//
// REQUIRES: the engine's window thread. The list of live record objects
// and the class's heap are global and unguarded.

#include <cstdint>
#include <functional>
#include <vector>

#include "Engine/storage/RecordLayout.h"
#include "Engine/storage/shared/MemHandle.h"
#include "Engine/storage/shared/PoolAlloc.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;
class FmtFile;
class Baseset;

// flags_ bits.
inline constexpr uint16_t kRecordDeleted = 0x1;
inline constexpr uint16_t kRecordReadAgain = 0x2;
inline constexpr uint16_t kRecordHeaderJustRead = 0x4;
inline constexpr uint16_t kRecordMustWrite = 0x20;
inline constexpr uint16_t kRecordPrivate = 0x40;
inline constexpr uint16_t kRecordNew = 0x80;
inline constexpr uint16_t kRecordAddressGiven = 0x100;
inline constexpr uint16_t kRecordLastReadFailed = 0x200;  // only in RecordFlags()
inline constexpr uint16_t kRecordKeepStorage = 0x400;
inline constexpr uint16_t kRecordWideOffsets = 0x2000;
inline constexpr uint16_t kRecordFlagsOfNull = 513;

inline constexpr int32_t kRecordSlotNew = -2;
inline constexpr int32_t kRecordSlotNone = -1;

// MarkRecordDeleted modes.
inline constexpr int kUndeleteRecord = 0;
inline constexpr int kDeleteRecord = 1;
inline constexpr int kKeepDeletedRecord = 2;

// The byte before each picture-field value in pictureRefs_.
inline constexpr uint8_t kPictureRefSeparator = 3;
inline constexpr int kHighestPictureField = 4095;

inline constexpr uint32_t kRecordLogMask = 1;

// One field value waiting to be written; the list ends with field 65535.
struct RecordEdit {
  uint16_t field = kNoFieldNumber;
  std::vector<uint8_t> bytes;
};

class DbRecord {
 public:
  std::vector<uint8_t>* pictureRefs_ = nullptr;  // collected at deletion
  DataFile* file_ = nullptr;                     // one use held
  uint16_t flags_ = 0;
  uint32_t editing_ = 0;  // bit value 1 while a conversation edits the record
  int32_t slot_ = kRecordSlotNone;
  std::vector<RecordEdit>* edits_ = nullptr;
  MemHandle header_;
  MemHandle extendedText_;
  uint32_t extendedTextLength_ = 0;
  Status lastResult_ = kStatusOk;
  // The header was parsed successfully, as the last use's freeing needs to
  // know even after reads of the deleted record have answered 23.
  bool headerParsed_ = false;
  RecordFieldTables tables_;
  DbRecord* next_ = nullptr;
  uint32_t useCount_ = 0;

  static HeapSlot heapSlot_;
};

// Where a field's bytes are.
struct RecordFieldRef {
  MemHandle* handle = nullptr;
  uint32_t offset = 0;
  uint32_t length = 0;
};

// The record's set of live records (the file's baseset), looked up through
// this hook; without one, deletion leaves no baseset to update.
using RecordBasesetFinder = std::function<Baseset*(DataFile& file)>;
void SetRecordBasesetFinder(RecordBasesetFinder finder);
// Drops one image-store reference for each picture value in refs (a
// sequence of {3, bytes} ended by 0) when a deleted record's storage is
// freed.
using PictureRefsDropper = std::function<void(DataFile& file, const std::vector<uint8_t>& refs)>;
void SetPictureRefsDropper(PictureRefsDropper dropper);

// The shared object for (file, slot) with one more use, or a new one; slot
// -2 always makes a new record. Null when no memory is left.
DbRecord* RecordOpen(DataFile* file, int32_t slot);
// A private object (never shared) with its header handle opened at the
// address, for the slot repair of a rebuild; null when it cannot be opened.
DbRecord* RecordOpenAt(DataFile* file, int32_t slot, uint8_t offsetByte, uint32_t sector);
// One use less; at zero the object ends. True when it ended (also for null).
bool RecordRelease(DbRecord* record);
// 0; 23 a free slot or a deleted record; 44 no record; 46 an older-form
// record too long; 34 a damaged newer-form header (refused on every read);
// 255 no memory; disk errors. A failed read of an existing record closes
// its header handle.
Status RecordReadHeader(DbRecord* record);
bool ExpandRecordHeader(DbRecord* record);
Status RecordPrepareEdit(DbRecord* record);
void RecordDropEdits(DbRecord* record);
bool RecordSetFieldTables(DbRecord* record, uint32_t n, bool wide);
uint32_t RecordFieldOffset(const DbRecord* record, uint32_t i);
// False for a record whose header was not read or an absent field. Field
// 0 answers the extended text.
bool RecordGetField(DbRecord* record, uint16_t field, RecordFieldRef* out);
int32_t RecordEditIndex(const DbRecord* record, uint16_t field);
// Makes bytes the field's pending value, replacing an earlier one (the
// record owns it from here). False for field 0xFFFF or when no memory is
// left.
bool SetPendingField(DbRecord* record, uint16_t field, std::vector<uint8_t> bytes);
// An empty buffer for a pending value, with the room of one a record's
// dropped edits gave back when there is one (a save of many records then
// takes no fresh memory for its values).
std::vector<uint8_t> TakeEditBuffer();
uint16_t RecordFlags(const DbRecord* record);
void RecordSetSlot(DbRecord* record, int32_t slot);
// Mode 0 undelete, 1 delete, 2 keep a deleted record's storage.
Status MarkRecordDeleted(FmtFile* formatFile, DbRecord* record, int mode);
// Extended-text status × 256 + header status: 1 damaged, 2 none (or an
// empty address), 3 sizes agree, 4 within the same 255-byte step.
int RecordCheckItem(DataFile* file, uint8_t offsetByte, uint32_t sector);
// A new item of four zero bytes (a record with no fields) for the slot.
Status RecordWriteEmpty(DataFile* file, uint32_t slot);

// The live record objects, newest first.
DbRecord* RecordListHead();

}  // namespace norvane
