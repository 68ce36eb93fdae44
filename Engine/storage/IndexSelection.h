#pragma once
// The selection strategy of a single-word leaf: the records of every index
// term that matches the leaf's search term move from the input set I into
// the output set O, or (result modes 1 and 2) the matching terms are
// reported to the owner for the client's term list. Runs in time slices:
// perform returns 235 when the owner's slice is used up and continues
// after the last term it finished when called again.
//
// Use: IndexSelection sel(&owner); sel.init(term, I, O); then
// sel.perform() until it returns something other than 235. The object
// keeps the scan's position between calls (the last term finished, by
// key), so the index may change in between.
//
// A prefix term such as lib* is a pattern: firstText holds the index key
// bytes of "lib" followed by the any-run byte 2 (the rules' key of the
// word, TermRules), field a field number or 0xFFFE for every field the
// profile may search; flags 0. Exact terms set 0x20, ranges 0x40 with the
// upper bound as secondText.
//
// REQUIRES: the engine's window thread.

#include <cstdint>

#include "Engine/storage/SearchTerm.h"
#include "Engine/storage/shared/BTreeBlock.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;
class RecordBitmap;
class SelectionOwner;
struct TermMatchScan;
struct WordIndexFile;

inline constexpr uint32_t kTermsBetweenSliceTests = 50;

// Moves the records of one term's record tree (root) from I into O; with
// no I they are set in O. Keys are skip ordinal bytes and a record number
// of width bytes (big-endian). With unique only a term held by a single
// record (within I, when I is given) moves that record; a record under two
// ordinals counts twice. 0 (also when both sets are null), 255 when a set
// cannot grow, or an index status.
Status CollectTermRecords(RecordBitmap* out, RecordBitmap* in, WordIndexFile& index,
                          TreeAddress root, uint32_t width, uint32_t skip, bool unique);

class IndexSelection {
 public:
  explicit IndexSelection(SelectionOwner* owner);
  virtual ~IndexSelection();
  IndexSelection(const IndexSelection&) = delete;
  IndexSelection& operator=(const IndexSelection&) = delete;

  // Copies the term and takes the sets (no uses are taken; the owner keeps
  // them alive); drops any scan of an earlier leaf. I may be null (the
  // whole database); O may be null only in result modes 1 and 2.
  void init(const SearchTerm& term, RecordBitmap* in, RecordBitmap* out);
  // One slice: 0 done, 235 the slice is used up (call again), 234 the
  // owner's term limit was reached (call again to go on with the next
  // term), 249 the owner's conversation was closed or cancelled, 255 no
  // memory, 34 a damaged ready-term list, or an index status.
  virtual Status perform();

 private:
  Status takeTerm(uint16_t field, const uint8_t* key, uint32_t keyLength, TreeAddress records);
  Status reportTerm(uint16_t field, const uint8_t* key, uint32_t keyLength, TreeAddress records);

  SelectionOwner* owner_;
  SearchTerm term_;
  RecordBitmap* in_ = nullptr;
  RecordBitmap* out_ = nullptr;
  TermMatchScan* scan_ = nullptr;
  uint32_t termsSinceTest_ = 0;
};

}  // namespace norvane
