#pragma once
// Putting a set of records in order: by the first term of one field,
// ascending or descending, or in the database's custom sequence. The
// record numbers are written big-endian in the file's record-number width
// into an output area that the caller sized for every record of the set.
//
// Two ways order by a field, and both give the same order:
//   - the text sort reads each record and sorts by its field's first term
//     (cheap for a few records);
//   - the index order walks the field's part of the word index in key order
//     and writes the records of each term (cheap for many records).
// Ascending: the records whose field has no indexed term first, then by
// first term with number terms before words, ties in ascending record
// order. Descending is the exact reverse of that list.
//
// Use: fill a SequenceRequest, then call BuildSequenceStep once per time
// slice until it answers something other than 235.
//
// REQUIRES: the engine's window thread.

#include <cstdint>
#include <memory>

#include "Engine/storage/shared/BTreeBlock.h"
#include "Engine/storage/shared/DiskAddress.h"
#include "Engine/storage/shared/RecordKeyRuns.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;
class FmtFile;
class IndexOrderScan;
class RecordBitmap;
class SelectionOwner;
class TermRules;
class TreeItemStore;

// The field number that asks for the custom sequence.
inline constexpr uint16_t kCustomSequenceField = 0xFFFF;
// The longest first-term key the text sort compares.
inline constexpr uint32_t kSortKeyBytes = 64;

struct SequenceRequest {
  SequenceRequest();
  ~SequenceRequest();
  SequenceRequest(const SequenceRequest&) = delete;
  SequenceRequest& operator=(const SequenceRequest&) = delete;

  DataFile* file = nullptr;         // not counted: the caller holds a use
  SelectionOwner* owner = nullptr;  // time slice and progress; required
  RecordBitmap* records = nullptr;  // the set I (left as it is)
  RecordBitmap* scratch = nullptr;  // a work set the ordering may overwrite
  FmtFile* formatFile = nullptr;    // its term rules serve the text sort; may be null
  bool allowTextSort = true;
  uint16_t field = kCustomSequenceField;
  bool descending = false;
  uint8_t* output = nullptr;  // outputBytes bytes
  uint32_t outputBytes = 0;

  // Filled by the ordering.
  bool firstCall = true;
  bool textSortChosen = false;
  uint32_t count = 0;    // records in I
  uint32_t written = 0;  // records written into the output when done
  std::unique_ptr<IndexOrderScan> scan;
};

// 0 done (request->written records in the output), 235 continue in the
// next slice, 255 no memory, 29 an output area too small for the set, or a
// status of the index or of a record read.
Status BuildSequenceStep(SequenceRequest* request);

// The strategy choice for n records of a database of liveCount records:
// the text sort below 10 records, or below 200 when n x n is below the
// live count.
bool PrefersTextSort(uint32_t n, uint32_t liveCount);

// Reads every record of I and orders it by its field's first term; runs to
// the end. *written receives the number of records written (a free slot
// in I is left out). 0, 255 (no memory, no rules) or the failing status of
// a record read. REQUIRES: outputBytes holds every record of I.
Status TextSortSequence(DataFile* file, uint8_t* output, uint32_t outputBytes, uint16_t field,
                        bool descending, const RecordBitmap* records, TermRules* rules,
                        uint32_t* written);

// Writes the records of I in the order of the tree of record numbers at
// root (an ordered list, keys in the file's record width), each record
// once; the records of I the tree does not hold follow in ascending order.
// scratch is overwritten. 0, 255 or an index status.
Status TreeSequenceOrder(DataFile* file, uint8_t* output, uint32_t outputBytes,
                         const RecordBitmap* records, RecordBitmap* scratch, SelectionOwner* owner,
                         DiskAddress root, uint32_t* written);
// The same in the order of the database's custom sequence (its tree in the
// sequence cache).
Status CustomSequenceOrder(DataFile* file, uint8_t* output, uint32_t outputBytes,
                           const RecordBitmap* records, RecordBitmap* scratch,
                           SelectionOwner* owner, uint32_t* written);

// Every record of the bitmap big-endian in width bytes, in ascending order
// (order 0) or descending order (1): WriteRecordsAscending fills the output
// forwards from its start, WriteRecordsDescending backwards from its end
// (outputBytes). Records that do not fit are left out. The number written.
uint32_t WriteRecordsAscending(uint8_t* output, uint32_t outputBytes, uint32_t width,
                               const RecordBitmap* bitmap, int order);
uint32_t WriteRecordsDescending(uint8_t* output, uint32_t outputBytes, uint32_t width,
                                const RecordBitmap* bitmap, int order);

// Copies a tree of record numbers (an ordered list) of source into a new
// tree of destination, in the destination's record width: with a keep set
// only its records, with a record map each record r becomes map[r]
// (records at or beyond mapCount, or mapped to 0, are dropped). *newRoot
// receives the new tree (empty for an empty copy). 0, 255 or an index
// status.
Status CopyRecordTree(DataFile* destination, DataFile* source, DiskAddress sourceRoot,
                      DiskAddress* newRoot, const RecordBitmap* keep, const uint32_t* map,
                      uint32_t mapCount);

// Frees a tree of record numbers of the file (the sequence cache's trees).
Status FreeRecordTree(DataFile* file, DiskAddress root);
// Lets the file's sequence cache free the trees it drops.
void BindOrderTreeFreer(DataFile* file);

}  // namespace norvane
