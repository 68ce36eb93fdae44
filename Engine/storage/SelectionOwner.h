#pragma once
// What a selection strategy (term search, mask selection) needs from the
// command that runs it: the database and its format file, the fields the
// user's profile excludes, the time slice, progress reports and, for term
// lists, the place where matching terms are reported.
//
// The command derives from this class and overrides the hooks it serves;
// the defaults never end a slice and drop every report.
//
// REQUIRES: the engine's window thread.

#include <cstdint>

#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;
class FmtFile;
class FmtFileRef;
class FmtFormat;
struct WordIndexFile;

// Result modes.
inline constexpr int kResultRecords = 0;     // the records of matching terms are wanted
inline constexpr int kResultTerms = 1;       // the matching terms are wanted
inline constexpr int kResultTermCounts = 2;  // ... with their record counts within I

inline constexpr uint32_t kUnlimitedTerms = 0x7FFFFFFF;

class SelectionOwner {
 public:
  virtual ~SelectionOwner() = default;

  // True when the command's time slice is used up.
  virtual bool sliceUsedUp() { return false; }
  // Progress: the key of the index term in hand (after its field prefix),
  // or the number of records examined. The owner paces the reports.
  virtual void progressTerm(const uint8_t* /*key*/, uint32_t /*length*/) {}
  virtual void progressRecords(uint32_t /*examined*/) {}
  // A matching term for the client's term list (result modes 1 and 2).
  virtual void preview(uint16_t /*field*/, const uint8_t* /*key*/, uint32_t /*length*/,
                       uint32_t /*count*/) {}
  // True when the command's conversation was closed or cancelled.
  virtual bool closedOrCancelled() { return false; }

  // A field the profile excludes from searching.
  bool fieldExcluded(int field) const;
  // Defined in the format file (attribute AND 0x90 is 0x80) and within its
  // field count; every field counts as defined without a format file.
  bool fieldDefined(int field) const;
  // The format file's field count; 4,096 without a format file.
  int fieldCount() const;
  // Neither excluded nor undefined.
  bool fieldSearchable(int field) const { return fieldDefined(field) && !fieldExcluded(field); }

  DataFile* file_ = nullptr;            // the database (one use held by the command)
  WordIndexFile* wordIndex_ = nullptr;  // an index to read in place of the file's own
  FmtFile* formatFile_ = nullptr;
  const FmtFileRef* rights_ = nullptr;  // the profile's field rights; null: none excluded
  FmtFormat* format_ = nullptr;         // the format in use; null: every field
  bool utf8Texts_ = false;              // mask texts are UTF-8 (else Windows-1252)
  int resultMode_ = kResultRecords;
  uint32_t termLimit_ = kUnlimitedTerms;  // terms reported before the command pauses
  uint32_t reportedTerms_ = 0;
};

}  // namespace norvane
