#pragma once
// The engine log's record of failures met while queued index changes are
// applied to a database's word index. Applying does not stop at a failing
// term or record key; each failure is logged in a fixed form instead, and
// a per-file limit keeps a badly damaged index from flooding the log.
//
// REQUIRES: called on the engine's work thread (the last database named in
// the log is one process-wide value without a lock).

#include <cstdint>

#include "Engine/storage/shared/Status.h"

namespace norvane {

// What the log needs of the database file that failed; the data-file
// object provides it.
class IndexingErrorFile {
 public:
  // The serial number given to the object when it was opened.
  virtual std::uint32_t openNumber() const = 0;
  // The file's name as the "Database" line shows it.
  virtual const char* fileName() const = 0;
  // The number of failures counted on this file (starts at 0).
  virtual std::uint32_t indexErrorCount() const = 0;
  virtual void setIndexErrorCount(std::uint32_t count) = 0;
  // Sets the file's flag kIndexingErrorFlag (fileFlags2).
  virtual void markIndexingError() = 0;

 protected:
  ~IndexingErrorFile() = default;
};

// fileFlags2 bit value: an indexing error happened on this file.
inline constexpr std::uint32_t kIndexingErrorFlag = 0x800;
// Failures counted per file; the one that reaches the limit writes only the
// limit line, so at most kIndexErrorLimit - 1 failures are shown.
inline constexpr std::uint32_t kIndexErrorLimit = 100;
// The engine log mask of these lines (errors, always written).
inline constexpr std::uint32_t kIndexingErrorLogMask = 1;

// Logs one failure. key (with keyLength bytes, field prefix first) is the
// term key (its length and field are logged, not its bytes), or null (or a length of 0 or less)
// when none is known. A recordNumber of -1 is a failure of the term as a whole: adding then says
// that finishing the term failed, otherwise that beginning it failed. Else
// adding tells an added record key from a deleted one, ordinal being the
// key's ordinal within the record. Never fails the caller.
void LogIndexingError(IndexingErrorFile& file, const std::uint8_t* key, std::int32_t keyLength,
                      std::int32_t ordinal, std::int32_t recordNumber, bool adding, Status status);

}  // namespace norvane
