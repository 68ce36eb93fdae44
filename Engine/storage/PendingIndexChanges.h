#pragma once
// Index changes waiting to be applied to the word index of a database.
// Saving a record queues one change per term and record key, grouped by
// term as it is queued (QueuedTerms.h); the queue is applied later in term
// order per file, so that one pass of the term writer takes all changes of
// a term: a little at a time while the engine is idle, all of it when
// region A runs full or when the engine ends, and for one term prefix right
// before a search reads it. Region A is the room the new changes are
// counted against, in the bytes their entries take; saves that would run
// past the regions' room first grow both regions (to LargestChangeRegion()
// each), so that a bulk load is applied once, in term order, straight from
// its terms, when it is over. The applications a little at a time first
// copy the terms' changes, in order, into region B as entries.
//
// Change entry, in region B of one arena, 4-byte aligned:
//     0      4  arena offset of the next entry of the same list
//     4      1  K: key length (a term key)
//     5      1  bits 0-5 D: data length; bit 7 add (else remove); bit 6
//               carried unchanged
//     6      K  the term key
//     6+K    D  the record-tree key: ordinal byte, record number
// An entry takes (K + D + 10) & ~3 bytes.
//
// Saved changes (read when a database is opened, then cleared): record
// slot 8 holds a 7-byte item {0, 0, offset byte, 32-bit sector} naming a
// large object of entries {K, D | flags in bits 6-7, key, data}; a K of 0
// or the object's end ends it.
//
// REQUIRES: the engine's window thread; the arena and the chain are global
// and unguarded. Applications never run inside one another.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "Engine/storage/QueuedTerms.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;
struct WordIndexFile;

inline constexpr uint32_t kChangeRegionBytes = 10485760;
// A bulk load's regions grow, doubling, to at most this each, and to no
// more than the room a 16th of the machine's memory gives, but at least to
// kLeastLargestChangeRegion. A bulk load of about 800,000 package records
// fills the largest.
inline constexpr uint32_t kMostChangeRegionBytes = 64 * kChangeRegionBytes;
inline constexpr uint32_t kLeastLargestChangeRegion = 8 * kChangeRegionBytes;
uint32_t LargestChangeRegion();
inline constexpr uint32_t kNoChangeEntry = 0xFFFFFFFF;
inline constexpr uint32_t kChangeLinkOffset = 0;
inline constexpr uint32_t kChangeKeyLengthOffset = 4;
inline constexpr uint32_t kChangeFlagsOffset = 5;
inline constexpr uint32_t kChangeKeyOffset = 6;
inline constexpr uint8_t kChangeAdd = 0x80;
inline constexpr uint8_t kChangeCarried = 0x40;
inline constexpr uint8_t kChangeDataMask = 0x3F;
inline constexpr uint32_t kChangeSizeSlack = 10;
inline constexpr uint32_t kChangeAlignMask = 3;

inline constexpr int32_t kApplyEverything = 0x7FFFFFFF;
inline constexpr int32_t kIdleStepBudget = 50000;
inline constexpr int32_t kLeastRelief = 25000;

// Saved changes.
inline constexpr uint32_t kSavedChangesSlotItemBytes = 7;
inline constexpr uint32_t kSavedChangesOffsetByte = 2;
inline constexpr uint32_t kSavedChangesSector = 3;
inline constexpr uint32_t kSavedEntryHead = 2;
inline constexpr uint32_t kSavedMaxKeyBytes = 66;  // the longest term key
inline constexpr uint32_t kSavedReadPiece = 1000;
inline constexpr uint32_t kSavedRefillBelow = 300;

inline uint32_t ChangeEntrySize(uint32_t keyLength, uint32_t dataLength) {
  return (keyLength + dataLength + kChangeSizeSlack) & ~kChangeAlignMask;
}

// The word index's term writer as the application uses it: one per file
// and application; every call gives 0 or a status that is logged.
class IndexChangeWriter {
 public:
  virtual ~IndexChangeWriter() = default;
  // Before an application's first term: at most how many terms it brings
  // and their key bytes, so that a writer that keeps them may take its room
  // at once instead of growing it.
  virtual void expectTerms(size_t terms, size_t keyBytes) {
    (void)terms;
    (void)keyBytes;
  }
  virtual Status beginTerm(const uint8_t* key, uint32_t keyLength, uint32_t dataLength) = 0;
  virtual Status addRecordKey(const uint8_t* data) = 0;
  // Adds count record keys of dataLength bytes each (the length beginTerm
  // named), lying one after another in order; *added is the keys added
  // before a failure. The default adds them one at a time.
  virtual Status addRecordKeys(const uint8_t* keys, size_t count, uint32_t dataLength,
                               size_t* added) {
    for (*added = 0; *added < count; ++*added) {
      const Status status = addRecordKey(keys + *added * dataLength);
      if (status != kStatusOk) return status;
    }
    return kStatusOk;
  }
  virtual Status deleteRecordKey(const uint8_t* data) = 0;
  virtual Status finishTerm() = 0;
  // After the last term of an application: stores what the writer still
  // holds (new terms it appends in runs).
  virtual Status finishTerms() { return kStatusOk; }
};
// Makes the writer for a file. The default is the file's own word index
// (MakeDataFileIndexChangeWriter); an empty factory restores it. When the
// factory gives null, every term counts as failing to begin.
using IndexChangeWriterFactory = std::function<std::unique_ptr<IndexChangeWriter>(DataFile& file)>;
void SetIndexChangeWriterFactory(IndexChangeWriterFactory factory);
// The writer over the database's word index, bound to the file for one
// application; the changed term-tree root and term count go into the
// file's information item when the writer ends.
std::unique_ptr<IndexChangeWriter> MakeDataFileIndexChangeWriter(DataFile& file);
// The word index's own term writer over index, as an IndexChangeWriter
// (removals through DeleteWRN). Null when no memory is left.
std::unique_ptr<IndexChangeWriter> MakeTermIndexChangeWriter(WordIndexFile& index);

// Called after each application of a file's changes, so that those who
// watch its terms can tell their clients; null: nobody is told.
using IndexChangesAppliedHook = void (*)(DataFile* file);
void SetIndexChangesAppliedHook(IndexChangesAppliedHook hook);

// One list of entries; while it holds any it holds one use of the file.
struct ChangeList {
  uint32_t first = kNoChangeEntry;
  uint32_t bytes = 0;
  bool holdsFileUse = false;
};

class PendingIndexChanges {
 public:
  // Empty lists, linked at the head of the chain.
  explicit PendingIndexChanges(DataFile* file);
  // Unlinked from the chain; the lists' file uses are dropped.
  ~PendingIndexChanges();
  PendingIndexChanges(const PendingIndexChanges&) = delete;
  PendingIndexChanges& operator=(const PendingIndexChanges&) = delete;

  // The object of an open file, made on first use (null when no memory is
  // left). Objects of files that have been closed, whose lists are empty,
  // are ended on the way.
  static PendingIndexChanges* of(DataFile* file);
  static PendingIndexChanges* chainHead();

  // The new changes, grouped by term in queued_; newList_ only counts
  // them (its first is kNoChangeEntry while there are none).
  ChangeList newList_;
  QueuedTerms queued_;
  ChangeList sortedList_;
  DataFile* file_;
  uint32_t fileOpenNumber_;
  bool hold_ = false;     // the file is being rebuilt: its changes are dropped
  bool loading_ = false;  // saved changes are being loaded
  PendingIndexChanges* next_ = nullptr;
};

// 1 when changes of the file are queued (in either list), else 0. The
// in-use mark stays set while they are, since the word index on disk does
// not yet hold them.
int PendingIndexStateOf(const DataFile* file);

// Queues one change; flag: kChangeAdd or 0, kChangeCarried kept. 1 when
// queued, 0 for a key of 0 or above 255 bytes, data above 63 bytes, or no
// arena memory.
int AddPendingChange(PendingIndexChanges* changes, const uint8_t* key, uint32_t keyLength,
                     const uint8_t* data, uint32_t dataLength, uint8_t flag);
// The same for a key given in two pieces, head then rest (a field prefix
// and a word's key), put together only where the change is staged.
int AddPendingChange(PendingIndexChanges* changes, const uint8_t* head, uint32_t headLength,
                     const uint8_t* rest, uint32_t restLength, const uint8_t* data,
                     uint32_t dataLength, uint8_t flag);
// The same for a change whose data of dataLength bytes (kShortChangeData at
// most) is already made into its word with its flag (QueuedTerms::shortChange).
int AddPendingShortChange(PendingIndexChanges* changes, const uint8_t* head, uint32_t headLength,
                          const uint8_t* rest, uint32_t restLength, uint32_t dataLength,
                          uint64_t change);
// Applies sorted changes file after file along the chain until budget
// entry bytes are taken (completing the term in hand).
void ApplyPendingChanges(int32_t budget);
// Moves every file's new entries, sorted, into region B (applying first
// whatever region B still holds).
void SortPendingChanges();
// One step of the idle poll: flush one file with records written, or
// sort when region B is empty and apply kIdleStepBudget bytes.
void PendingIndexIdleStep();
// The sectors one slice of a flush made while work goes on writes (1 MB).
inline constexpr uint32_t kBusyFlushSliceSectors = 4096;
// One slice of flushing the databases with records written since their
// last flush, while clients keep working: a slice of one database's dirty
// sectors, or, when none is left, the end of its flush (synced data, then
// the header). True once no such database is left. Queued index changes
// are left queued.
bool BusyFlushStep();
// True when an open database has records written since its last flush.
bool WrittenDatabasePending();
// Everything: apply, sort, apply again.
void ApplyAllPendingChanges();
// 1 when either region holds entries or an open database has records
// written since its last flush; else 0.
int HasPendingIndexWork();
// Applies at once every queued change of this file whose key begins with
// the prefix (a 2-byte prefix beginning 0x80 stands for its second byte).
void ApplyChangesForPrefix(PendingIndexChanges* changes, const uint8_t* prefix,
                           uint32_t prefixLength);
// ApplyChangesForPrefix with the field's term prefix.
void ApplyChangesForField(PendingIndexChanges* changes, uint16_t field);
// Takes the saved changes of slot 8 into the queue, frees them and empties
// slot 8: 600 none, 4 read-only file (slot 8 unchanged), else 0 or the
// status of the failing step. Entries are taken only with a key of 1 to 66
// bytes and data of the record-number width + 1 inside the object; the
// first other entry is logged and it and the rest are skipped.
Status LoadSavedChanges(PendingIndexChanges* changes);
// 1 when slot 8 names a saved-changes object.
int HasSavedChanges(PendingIndexChanges* changes);

// Arena counts, for the poller's view and for tests.
uint32_t PendingRegionAUsed();
uint32_t PendingRegionBOutstanding();

}  // namespace norvane
