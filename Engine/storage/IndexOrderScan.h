#pragma once
// The index order of a set of records by one field: walks the field's part
// of the word index in key order, first its number terms, then its words,
// and writes the records whose field begins with each term (ordinal 1),
// each record once. The records the walk does not meet (their field has no
// indexed term) come first in an ascending order and last in a descending
// one, which is the exact reverse of the ascending order.
//
// Runs in time slices: run answers 235 when the owner's slice is used up
// and goes on after the last term it finished when called again. The term
// scan seeks by key at every resumption and applies the field's queued
// index changes first, so index changes between slices do not disturb it.
//
// REQUIRES: the engine's window thread; the owner's file_ is the database.

#include <cstdint>

#include "Engine/storage/FieldTermWalk.h"
#include "Engine/storage/shared/BTreeBlock.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class RecordBitmap;
class SelectionOwner;

class IndexOrderScan {
 public:
  // output holds count records of width bytes; records is I, work a set
  // the scan overwrites (W). Neither set is owned.
  IndexOrderScan(SelectionOwner* owner, uint8_t* output, uint32_t count, uint32_t width,
                 uint16_t field, bool descending, const RecordBitmap* records, RecordBitmap* work);
  ~IndexOrderScan();
  IndexOrderScan(const IndexOrderScan&) = delete;
  IndexOrderScan& operator=(const IndexOrderScan&) = delete;

  // 0 done, 235 call again in the next slice, 255 no memory, or an index
  // status.
  Status run();
  // The records in the output once done.
  uint32_t written() const { return written_; }

 private:
  Status takeTerm(TreeAddress records);
  void put(uint32_t record);
  void finish();

  SelectionOwner* owner_;
  uint8_t* output_;
  uint32_t count_;
  uint32_t width_;
  bool descending_;
  const RecordBitmap* records_;
  RecordBitmap* work_;
  FieldTermWalk walk_;
  bool started_ = false;
  uint32_t written_ = 0;
};

}  // namespace norvane
