#pragma once
// The text of a record's field as a client asks for it: UTF-8 or 8-bit
// (Windows-1252), from a database that keeps UTF-8 or 8-bit text of one
// code-page kind (1 code page 437, 2 code page 850, 3 and 4 Windows-1252).
//
//   client wants  database keeps      conversion
//   UTF-8         8-bit               through the kind's table (kinds 1 and 2
//                                     their own, any other Windows-1252)
//   UTF-8         UTF-8               copied
//   8-bit         UTF-8               to Windows-1252, best-fit or "?"
//   8-bit         8-bit, kind 3       copied
//   8-bit         8-bit, other kind   byte by byte to kind 3

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvane::engine {

struct RecordTextForm {
  bool clientWantsUtf8 = false;
  bool databaseUtf8 = false;
  int databaseKind = 3;
};

// Appends the converted bytes to out; returns how many were appended.
size_t AppendRecordText(const RecordTextForm& form, const uint8_t* bytes, size_t length,
                        std::vector<uint8_t>* out);

}  // namespace norvane::engine
