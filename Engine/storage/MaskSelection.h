#pragma once
// The selection strategy of a mask leaf: the term's text is a pattern
// (with '*' and '?') matched against the stored text of the fields of
// every record of the input set I, not looked up in the word index. Each
// record whose text matches moves from I into the output set O (with no O
// it only leaves I). Runs in time slices and resumes at the record where
// it stopped.
//
// Comparison options follow the term's flags: case is folded unless
// MatchCase (0x2000), punctuation dropped unless MatchPunctuation
// (0x4000), accents removed unless MatchAccents (0x20000); MatchWholeField
// (0x1000) makes the pattern cover the whole field instead of matching
// from the start of any word.
//
// REQUIRES: the engine's window thread.

#include <cstdint>
#include <string>

#include "Engine/storage/SearchTerm.h"
#include "Engine/storage/TextMatcher.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class DbRecord;
class RecordBitmap;
class SelectionOwner;

inline constexpr uint32_t kMaskLogMask = 1;

class MaskSelection {
 public:
  explicit MaskSelection(SelectionOwner* owner);
  virtual ~MaskSelection();
  MaskSelection(const MaskSelection&) = delete;
  MaskSelection& operator=(const MaskSelection&) = delete;

  // Copies the term, takes the sets (the owner keeps them alive) and
  // starts before the first record of I. I must be given: a leaf without
  // an input set passes the database's live records (its baseset).
  void init(const SearchTerm& term, RecordBitmap* in, RecordBitmap* out);
  // One slice: 0 when all of I has been examined, 235 when the time slice
  // ran out (call again: the interrupted record is examined then), 255 no
  // memory, or a status of reading the database.
  virtual Status PerformMaskSelection();

  uint32_t examined() const { return examined_; }
  // The comparison options (NormaliseText bits) of the pattern.
  unsigned patternOptions() const { return options_; }

 private:
  Status matchRecord(DbRecord* record, bool* matched);
  Status matchField(DbRecord* record, uint16_t field, bool* matched);

  SelectionOwner* owner_;
  SearchTerm term_;
  RecordBitmap* in_ = nullptr;
  RecordBitmap* out_ = nullptr;
  uint32_t position_ = 0xFFFFFFFF;
  uint32_t examined_ = 0;
  unsigned options_ = 0;
  bool patternReady_ = false;
  std::u16string pattern_;
  int charsetKind_ = 0;
  DbRecord* current_ = nullptr;
  TextMatcher matcher_;
};

// The comparison options of a term's flags (with the wildcard bit).
unsigned MaskComparisonOptions(uint32_t flags);

}  // namespace norvane
