#pragma once
// Walks the index terms of one field in the order records are sorted by:
// the number terms first (their first key byte after the field prefix is
// 0x80 or more), then the words, each in key order. A walk resumes by key
// after a used-up time slice, so that the index may change in between;
// the field's queued index changes are applied before it is read. A slice
// gives at least one term, then ends between terms when it is used up.
//
// REQUIRES: the engine's window thread; the owner's file_ is the database.

#include <cstdint>

#include "Engine/storage/shared/BTreeBlock.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class SelectionOwner;
struct TermMatchScan;
struct WordIndexFile;

class FieldTermWalk {
 public:
  FieldTermWalk(SelectionOwner* owner, uint16_t field);
  ~FieldTermWalk();
  FieldTermWalk(const FieldTermWalk&) = delete;
  FieldTermWalk& operator=(const FieldTermWalk&) = delete;

  // The next term: 0 with the root of its record tree (keys {ordinal byte,
  // record number big-endian}), 14 when the field has no more, 235 when
  // the slice is used up (call again), 255 no memory, or an index status.
  Status next(TreeAddress* records);
  // The index being read; valid after a call of next answered 0.
  WordIndexFile* index() const;

 private:
  Status startPhase();

  SelectionOwner* owner_;
  uint16_t field_;
  int phase_ = 0;  // 0 numbers, 1 words, 2 done
  TermMatchScan* scan_ = nullptr;
  bool gaveTerm_ = false;  // a term was given in this slice
};

}  // namespace norvane
