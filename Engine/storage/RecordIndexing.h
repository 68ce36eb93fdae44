#pragma once
// Record indexing: turns a record's field texts into queued index changes.
// The words of the stored text and of the pending edits are compared field
// by field, position by position; the index-term rules cut each word into
// terms, and every term that enters or leaves the index is queued as a
// pending change (PendingIndexChanges.h) with the record-tree data
// {ordinal byte, record number big-endian in the file's record width}.
// Nothing here touches the index trees.
//
// REQUIRES: the engine's window thread; a walk is not re-entrant.

#include <cstdint>
#include <functional>
#include <vector>

#include "Engine/storage/TermIndexWriter.h"
#include "Engine/storage/shared/Status.h"
#include "Engine/storage/shared/TermRules.h"

namespace norvane {

class DataFile;
class DbRecord;
class FmtFile;
class OrderCache;
class PendingIndexChanges;

// UpdateRecordIndex modes.
inline constexpr int kIndexSave = 0;       // save of an existing record; purge of undefined fields
inline constexpr int kIndexDeleted = 1;    // record deleted
inline constexpr int kIndexReadded = 2;    // undeleted, or saved as a new copy
inline constexpr int kIndexNewRecord = 4;  // new record: no stored text
inline constexpr int kIndexAdjust = 8;     // adjust to the fields' indexing modes
inline constexpr int kIndexRebuild = 16;   // with 2: every field of the record counts
inline constexpr uint16_t kAllFields = 0xFFFF;

// Field attribute bits 0-1: the indexing mode.
inline constexpr uint16_t kIndexingModeMask = 0x3;
inline constexpr uint16_t kIndexNoWords = 0;
inline constexpr uint16_t kIndexAllWords = 3;

// The ordinal byte of ordinals from 128 on (a term part has kOrdinalOfPart).
inline constexpr uint8_t kOrdinalCapped = kMaxWholeTermOrdinal;

// Index changes of one record held back from the file's queue until the
// write they describe has succeeded: {term, record-tree key, add flag}.
struct HeldIndexChange {
  std::vector<uint8_t> term;
  std::vector<uint8_t> data;
  uint8_t flag = 0;
};
using HeldIndexChanges = std::vector<HeldIndexChange>;

// What the queueing callbacks need, built per call.
struct RecordIndexingContext {
  DataFile* file = nullptr;
  PendingIndexChanges* changes = nullptr;
  OrderCache* orderCache = nullptr;  // the file's sequence cache, or null
  uint8_t data[5] = {};              // ordinal byte, record number
  uint32_t dataLength = 0;           // record width + 1
  HeldIndexChanges* held = nullptr;  // when set, changes go here instead of the queue
  // The field prefix of the last field queued, made once for its keys.
  uint32_t prefixField = UINT32_MAX;
  uint32_t prefixLength = 0;
  uint8_t prefix[2] = {};
  // The change words of data (QueuedTerms::shortChange), made with the
  // prefix: a removal's and an addition's. The data stays as it is while
  // terms are queued.
  uint64_t changeWords[2] = {};
};

// The sequence cache of a file, for the terms-changed marks; without a
// finder (or when it gives null) no marks are set.
using OrderCacheFinder = std::function<OrderCache*(DataFile& file)>;
void SetRecordIndexingOrderCacheFinder(OrderCacheFinder finder);

// Builds the context for record (false when the file has no valid record
// width or no change queue can be had).
bool MakeRecordIndexingContext(DbRecord* record, RecordIndexingContext* context);

// Queue the term as an addition or a removal; always 0.
int QueueTermAddition(void* context, const uint8_t* key, size_t keyLength, int field, int ordinal,
                      int partFlag);
int QueueTermRemoval(void* context, const uint8_t* key, size_t keyLength, int field, int ordinal,
                     int partFlag);

// The character set kind of the file's stored text for the rules: 0 when
// the file keeps UTF-8.
int RecordTextKind(const DataFile* file);

// Modes above. 0, 600 nothing in range, the header read's status, a read
// failure of a field text.
Status UpdateRecordIndex(DbRecord* record, int mode, FmtFile* formatFile);
// The same, with the changes kept in *held rather than queued: a save
// whose record write then fails leaves the index as the stored text has it.
Status UpdateRecordIndexHeld(DbRecord* record, int mode, FmtFile* formatFile,
                             HeldIndexChanges* held);
// Queues the additions of the record's terms as WriteRecord(record,
// number, formatFile, false) has just stored them under number: the edits
// and the stored fields they leave, without the fields the format file
// does not define and values of one byte, as a reading of the written
// record would find them, without reading it.
Status IndexRecordAsWritten(DbRecord* record, uint32_t number, FmtFile* formatFile);
// Queues the held changes on the file's queue (once the write succeeded).
void QueueHeldIndexChanges(DataFile* file, const HeldIndexChanges& held);

// The walk behind modes 0, 1, 2 and 4 (mode AND 3); field: one field or
// kAllFields. Sorting and searching call it with mode 1, readStored set,
// one callback for both roles and no format file.
Status WalkRecordTerms(int mode, DbRecord* record, bool readStored, uint16_t field,
                       TermKeyCallback add, void* addContext, TermKeyCallback other,
                       void* otherContext, TermRules* rules, int kind, FmtFile* formatFile);

// Mode 8: 0 when at least one word was handled, else 600.
Status AdjustRecordIndexing(DbRecord* record, bool readStored, TermKeyCallback add,
                            void* addContext, TermKeyCallback other, void* otherContext,
                            TermRules* rules, int kind, FmtFile* formatFile);

// A value longer than 1 byte in a field (from 1, or 0 when asked; below
// 4,096) that the format file does not define. The header must be read.
bool HasUndefinedFieldData(DbRecord* record, FmtFile* formatFile, bool includeFieldZero);
// The highest field number among the stored fields and the edits (at most
// 4,095).
uint16_t HighestFieldNumber(const DbRecord* record);

// The bytes of the record's edit of the field, or null when it has none.
const std::vector<uint8_t>* RecordEditBytes(const DbRecord* record, uint16_t field);

// Set while UpdateRecordIndex works on a record of the file: the change
// queue must not flush the file meanwhile.
bool IsRecordIndexingInProgress(const DataFile* file);

}  // namespace norvane
