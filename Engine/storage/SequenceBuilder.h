#pragma once
// The sequence builder: orders every live record of a database by a list
// of sort keys from the word index alone, without reading a record, and
// keeps the result in the database's sequence cache as a tree of record
// numbers in sequence order.
//
// For each sort field in turn it walks the field's index terms in term
// order (number terms, then words) and collects, per word position
// (ordinal 1 to 32), the records still unresolved. The lists refine an
// ordering of the records group by group, ordinal by ordinal: inside every
// group the records without a term at that ordinal come first, then the
// records of each term in ascending term order (descending for a
// descending key); a record alone in its group is placed. Records equal
// under every key come in ascending record order.
//
// Sort keys: bits 0 to 11 the field number, bit value 0x8000 descending.
//
// Use: construct, setSortFields, then run once per time slice until it
// answers something other than 235.
//
// REQUIRES: the engine's window thread; the owner's file_ is the database
// and stays open while the builder lives.

#include <cstdint>
#include <vector>

#include <memory>

#include "Engine/storage/FieldTermWalk.h"
#include "Engine/storage/shared/DiskAddress.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;
class RecordBitmap;
class SelectionOwner;

// Word positions beyond this one do not order records.
inline constexpr uint32_t kMaxSortOrdinal = 32;

class SequenceBuilder {
 public:
  explicit SequenceBuilder(SelectionOwner* owner);
  ~SequenceBuilder();
  SequenceBuilder(const SequenceBuilder&) = delete;
  SequenceBuilder& operator=(const SequenceBuilder&) = delete;

  // 0, or 255 when the list cannot be kept.
  Status setSortFields(uint32_t count, const uint16_t* fields);
  // 0 done (resultRoot() set and stored in the sequence cache under the
  // sort keys), 235 the slice is used up (call again), 255 no memory, or a
  // status of the index or the baseset.
  Status run();

  DiskAddress resultRoot() const { return resultRoot_; }
  const std::vector<uint16_t>& fields() const { return fields_; }

 private:
  // One record list per ordinal: record numbers, bit value 0x80000000 on
  // the first record of each term.
  using RecordList = std::vector<uint32_t>;

  Status initialise();
  Status scanField();
  Status collectTerm(DiskAddress root);
  bool refine(const RecordList& list);
  bool cutGroup(uint32_t start);
  Status output();

  SelectionOwner* owner_;
  DataFile* file_;
  RecordBitmap* records_ = nullptr;  // the records still unresolved
  DiskAddress resultRoot_;
  bool needsInit_ = true;
  uint32_t width_ = 4;
  // The sequence so far as places: the record at each place, the start of
  // the group each place belongs to (a group is a run of places whose
  // records are equal so far), the end of each group by its start, each
  // record's place, and the stamps of one refinement (0: not listed).
  std::vector<uint32_t> order_;
  std::vector<uint32_t> groupStart_;
  std::vector<uint32_t> groupEnd_;
  std::vector<uint32_t> placeOf_;
  std::vector<uint32_t> stamp_;
  uint32_t unresolved_ = 0;
  std::vector<uint16_t> fields_;
  uint32_t fieldIndex_ = 0;
  bool descending_ = false;
  std::unique_ptr<FieldTermWalk> walk_;  // the current field's scan, while it runs
  std::vector<RecordList> lists_;        // by ordinal - 1
  uint32_t ordinalLimit_ = kMaxSortOrdinal;
  bool finished_ = false;
};

}  // namespace norvane
