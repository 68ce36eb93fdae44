/*
 * Turns a set of records, given as a bitmap, into a list of fixed-width record numbers in a wanted
 * order. BuildSequenceStep picks the way on its first call: sets of none or one are answered at
 * once, the custom sequence is read from a stored tree, small sets may be sorted by the first term
 * of the field, and the rest go to an index scan. Only the scan is kept in the request, so that
 * later calls can carry it on. The writers at the end put a bitmap's records straight into the
 * output, from its front or its back.
 */
#include "Engine/storage/RecordOrdering.h"

#include <cstring>
#include <new>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/IndexOrderScan.h"
#include "Engine/storage/RecordIndexing.h"
#include "Engine/storage/SelectionOwner.h"
#include "Engine/storage/shared/IndexCursor.h"
#include "Engine/storage/shared/ListMergeSort.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextRoutines.h"

namespace norvane {

namespace {

// Below the first limit the text sort is taken whatever the database's size; below the second only
// while the square of the record count is less than the number of live records.
constexpr uint32_t kTextSortBelow = 10;
constexpr uint32_t kTextSortSquaredBelow = 200;
// Number terms start with a byte of 0x80 or more, words below it; the text
// sort flips that bit so that numbers sort first, as the index order
// walks them first.
constexpr uint8_t kNumberTermBit = 0x80;

uint32_t RecordWidthOf(const DataFile* file) { return file->header_.values.recordNumberWidth; }

// One record in the text sort. An empty key with hasKey set differs from no key: it sorts after
// the records without a term. The nodes are chained by pointers into a vector, which therefore
// must not grow once linking has begun.
struct SortNode {
  SortNode* next = nullptr;
  uint32_t record = 0;
  uint32_t keyLength = 0;
  bool hasKey = false;
  uint8_t key[kSortKeyBytes] = {};
};

// Tells the list merge sort how to follow and change the links of SortNode.
struct SortLinks {
  static SortNode* none() { return nullptr; }
  static SortNode* next(SortNode* n) { return n->next; }
  static void setNext(SortNode* n, SortNode* next) { n->next = next; }
};

// The records without a term first, then the keys by unsigned bytes (the
// shorter first when one begins the other), ties by record number. > 0
// when a belongs after b.
int CompareSortNodes(const SortNode* a, const SortNode* b) {
  if (a->hasKey != b->hasKey) return a->hasKey ? 1 : -1;
  if (a->hasKey) {
    const uint32_t n = a->keyLength < b->keyLength ? a->keyLength : b->keyLength;
    const int c = std::memcmp(a->key, b->key, n);
    if (c != 0) return c;
    if (a->keyLength != b->keyLength) return a->keyLength < b->keyLength ? -1 : 1;
  }
  // The record number settles equal keys, so the order is total and the descending list, its exact
  // reverse, has the higher record first among equals.
  if (a->record == b->record) return 0;
  return a->record < b->record ? -1 : 1;
}

// Takes the first whole term of the field into the node and stops the walk.
int CaptureFirstTerm(void* context, const uint8_t* key, size_t keyLength, int, int, int partFlag) {
  // Leaves the node untouched and does not return the stopping status, so that a whole term coming
  // later can still be taken.
  if (partFlag != 0) return 0;
  auto* node = static_cast<SortNode*>(context);
  // The cut keeps the copy within the node's key array. Terms that agree in the bytes kept count
  // as equal and fall back to the record number.
  const int32_t kept =
      TruncateDbcs(reinterpret_cast<const char*>(key), static_cast<int32_t>(keyLength),
                   static_cast<int32_t>(kSortKeyBytes));
  node->keyLength = kept > 0 ? static_cast<uint32_t>(kept) : 0;
  std::memcpy(node->key, key, node->keyLength);
  // For example a number term starting with 0x85 becomes 0x05 and a word starting with 'a' (0x61)
  // becomes 0xE1, so unsigned comparison puts the number first.
  if (node->keyLength > 0) node->key[0] ^= kNumberTermBit;
  node->hasKey = true;
  return StatusCode(kStatusNothingToDo);  // stops the walk, which returns it
}

// The text sort cuts words with the format file's rules (the caller holds
// the format file for the whole call), else with the built-in set of the
// database's character set, held for the call.
Status RunTextSort(SequenceRequest* r) {
  // Only rules obtained here are released; those of the format file are borrowed. If no rules can
  // be had, the null goes on to TextSortSequence, which answers kStatusOutOfMemory.
  TermRules* own = nullptr;
  TermRules* rules = r->formatFile != nullptr ? r->formatFile->rules_ : nullptr;
  if (rules == nullptr)
    rules = own = TermRules::builtIn(r->file->header_.utf8Mark ? 0 : r->file->header_.charset);
  const Status status = TextSortSequence(r->file, r->output, r->outputBytes, r->field,
                                         r->descending, r->records, rules, &r->written);
  if (own != nullptr) own->release();
  return status;
}

}  // namespace

SequenceRequest::SequenceRequest() = default;
SequenceRequest::~SequenceRequest() = default;

// With 9 records the answer is always true; with 100 it is true only above 10000 live records;
// from 200 on it is always false.
bool PrefersTextSort(uint32_t n, uint32_t liveCount) {
  return n < kTextSortBelow || (n < kTextSortSquaredBelow && uint64_t{n} * n < liveCount);
}

// The first call chooses the way and may finish the work; later calls only run the stored scan
// again. After a first call that finished without making a scan, the caller must not call again,
// since a missing scan is reported as kStatusOutOfMemory.
Status BuildSequenceStep(SequenceRequest* r) {
  const uint32_t width = RecordWidthOf(r->file);
  if (r->firstCall) {
    r->firstCall = false;
    r->written = 0;
    r->count = RecordBitmap::countUpTo(r->records, RecordBitmap::kNoRecord);
    // Checked before any way is chosen, with a 64-bit product: 1000 records of width 3 need 3000
    // bytes.
    if (uint64_t{r->count} * width > r->outputBytes) return kStatusObjectTooLarge;
    if (r->count == 0) return kStatusOk;
    if (r->count == 1) {
      r->written = WriteRecordsAscending(r->output, r->outputBytes, width, r->records, 0);
      return kStatusOk;
    }
    if (r->field == kCustomSequenceField) {
      return CustomSequenceOrder(r->file, r->output, r->outputBytes, r->records, r->scratch,
                                 r->owner, &r->written);
    }
    if (r->allowTextSort) {
      // The live count is read from the base set, so that has to be loaded first.
      const Status loaded = r->file->baseset_.ensureLoaded();
      if (loaded != kStatusOk) return loaded;
      r->textSortChosen = PrefersTextSort(r->count, r->file->baseset_.liveCount());
    }
    if (r->textSortChosen) return RunTextSort(r);
    // The scan is handed the owner, so its file is set beforehand. This way needs an owner, while
    // the tree walk below also accepts null.
    r->owner->file_ = r->file;
    r->scan.reset(new (std::nothrow) IndexOrderScan(r->owner, r->output, r->count, width, r->field,
                                                    r->descending, r->records, r->scratch));
  }
  if (r->scan == nullptr) return kStatusOutOfMemory;
  const Status status = r->scan->run();
  if (status == kStatusOk) r->written = r->scan->written();
  return status;
}

// Opens each record in turn, takes the first whole term of the field as its key, sorts the nodes
// as a linked list and writes the numbers. The count in written stays 0 on every failure, even if
// some output bytes have already been changed.
Status TextSortSequence(DataFile* file, uint8_t* output, uint32_t outputBytes, uint16_t field,
                        bool descending, const RecordBitmap* records, TermRules* rules,
                        uint32_t* written) {
  *written = 0;
  if (rules == nullptr) return kStatusOutOfMemory;
  const uint32_t width = RecordWidthOf(file);
  const int kind = RecordTextKind(file);
  std::vector<SortNode> nodes;
  try {
    // Sized once for the whole set, so the pointers held by tail and the links stay valid.
    nodes.resize(RecordBitmap::countUpTo(records, RecordBitmap::kNoRecord));
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  SortNode* head = nullptr;
  SortNode** tail = &head;
  size_t used = 0;
  uint32_t position = RecordBitmap::kNoRecord;
  while (used < nodes.size() &&
         RecordBitmap::nextInMask(records, records, &position, nullptr) == kStatusOk) {
    DbRecord* record = RecordOpen(file, static_cast<int32_t>(position));
    if (record == nullptr) return kStatusOutOfMemory;
    Status status = RecordReadHeader(record);
    SortNode* node = &nodes[used];
    if (status == kStatusOk) {
      node->record = position;
      status = WalkRecordTerms(kIndexDeleted, record, true, field, &CaptureFirstTerm, node,
                               &CaptureFirstTerm, node, rules, kind, nullptr);
      // This status is the one CaptureFirstTerm stops the walk with, so it means a key was found.
      // A field without a whole term leaves hasKey false, and the record is still listed.
      if (status == kStatusNothingToDo) status = kStatusOk;
    }
    // Released before the status is looked at, so that no way out of the loop keeps the record
    // open.
    RecordRelease(record);
    // A record whose slot is free is left out of the result; used does not move, so the next
    // record takes the same node.
    if (status == kStatusSlotFree) continue;
    if (status != kStatusOk) return status;
    ++used;
    *tail = node;
    tail = &node->next;
  }
  head = ListMergeSortBy<SortNode*, SortLinks>(
      head, [](const SortNode* a, const SortNode* b) { return CompareSortNodes(a, b); });
  // Descending is the exact reverse of the ascending list.
  uint32_t index = 0;
  for (const SortNode* n = head; n != nullptr; n = n->next, ++index) {
    // With three records, descending puts index 0 at place 2 and index 2 at place 0. It thus
    // starts at the highest place, and an output that is too small is noticed before anything is
    // written.
    const uint32_t place = descending ? static_cast<uint32_t>(used) - 1 - index : index;
    if (uint64_t{place + 1} * width > outputBytes) return kStatusObjectTooLarge;
    PutKeyNumber(static_cast<int>(width), output + size_t{place} * width, n->record);
  }
  *written = static_cast<uint32_t>(used);
  return kStatusOk;
}

// Writes the wanted records in the order of the tree's keys, then those the tree does not name in
// ascending order. For records 2, 5 and 9 and tree keys 9, 4, 5 the output is 9, 5, 2. The scratch
// bitmap holds the records still to be written, and its former contents are lost.
Status TreeSequenceOrder(DataFile* file, uint8_t* output, uint32_t outputBytes,
                         const RecordBitmap* records, RecordBitmap* scratch, SelectionOwner* owner,
                         DiskAddress root, uint32_t* written) {
  *written = 0;
  if (RecordBitmap::copyFrom(scratch, records) != kStatusOk) return kStatusOutOfMemory;
  const uint32_t width = RecordWidthOf(file);
  uint32_t count = 0;
  // Without a tree the walk is skipped and the whole set comes out ascending.
  if (root.offsetByte != kAddressNone) {
    DataFileWordIndex bound(file);
    Status st = bound.attach();
    if (st != kStatusOk) return st;
    bool tooSmall = false;
    st = WalkTreeKeys(bound.index().items, root, width, [&](const uint8_t* key) {
      const uint32_t record = KeyNumberAt(static_cast<int>(width), key);
      // Passes over keys outside the wanted set and also repeated keys, as the bit is cleared when
      // a record is first written.
      if (RecordBitmap::test(scratch, record) == 0) return true;
      int state = 0;
      (void)RecordBitmap::set(scratch, record, &state);  // clearing a bit cannot fail
      if (uint64_t{count + 1} * width > outputBytes) {
        // The callback can only say whether to go on, so the reason for stopping is kept in this
        // flag and turned into a status after the walk.
        tooSmall = true;
        return false;
      }
      PutKeyNumber(static_cast<int>(width), output + size_t{count} * width, record);
      ++count;
      if (owner != nullptr) owner->progressRecords(count);
      return true;
    });
    if (st != kStatusOk) return st;
    if (tooSmall) return kStatusObjectTooLarge;
  }
  // The check in the walk keeps count * width within outputBytes, so the remaining size cannot
  // wrap below zero.
  const uint32_t rest = WriteRecordsAscending(output + size_t{count} * width,
                                              outputBytes - count * width, width, scratch, 0);
  *written = count + rest;
  return kStatusOk;
}

// The custom sequence is the tree order with the root address held in the file's order cache.
Status CustomSequenceOrder(DataFile* file, uint8_t* output, uint32_t outputBytes,
                           const RecordBitmap* records, RecordBitmap* scratch,
                           SelectionOwner* owner, uint32_t* written) {
  return TreeSequenceOrder(file, output, outputBytes, records, scratch, owner,
                           file->orderCache_.customAddress(), written);
}

// Fills places from the front. Order 0 takes the records from the lowest up, any other value from
// the highest down. A full output ends the writing without an error, so the returned count is the
// only sign of it: 10 bytes at width 3 hold three numbers.
uint32_t WriteRecordsAscending(uint8_t* output, uint32_t outputBytes, uint32_t width,
                               const RecordBitmap* bitmap, int order) {
  uint32_t count = 0;
  uint32_t position = RecordBitmap::kNoRecord;
  for (;;) {
    const Status next = order == 0 ? RecordBitmap::nextInMask(bitmap, bitmap, &position, nullptr)
                                   : RecordBitmap::prevInMask(bitmap, bitmap, &position, nullptr);
    if (next != kStatusOk || uint64_t{count + 1} * width > outputBytes) return count;
    PutKeyNumber(static_cast<int>(width), output + size_t{count} * width, position);
    ++count;
  }
}

// Fills places from the back of the output. With room for five numbers, records 2 and 5 in order 0
// go to places 4 and 3, and places 0 to 2 stay untouched; the list starts at the front only when
// the output is exactly as large as needed.
uint32_t WriteRecordsDescending(uint8_t* output, uint32_t outputBytes, uint32_t width,
                                const RecordBitmap* bitmap, int order) {
  uint32_t count = 0;
  uint32_t position = RecordBitmap::kNoRecord;
  // A width of 0 gives no places, which avoids the division and ends the loop before anything is
  // written.
  const uint32_t places = width == 0 ? 0 : outputBytes / width;
  for (;;) {
    const Status next = order == 0 ? RecordBitmap::nextInMask(bitmap, bitmap, &position, nullptr)
                                   : RecordBitmap::prevInMask(bitmap, bitmap, &position, nullptr);
    if (next != kStatusOk || count >= places) return count;
    ++count;
    PutKeyNumber(static_cast<int>(width), output + size_t{places - count} * width, position);
  }
}

}  // namespace norvane
