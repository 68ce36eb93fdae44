#pragma once
// Conversion tables between the single-byte character sets of stored text
// (DataFileType 1 code page 437, 2 code page 850, 3 Windows-1252, 4 7-bit
// ASCII): one 256-byte table for every ordered pair of different sets
// whose source is not 4 (7-bit text needs none). Each character maps to the
// same character of the target set, or its base letter without diacritics,
// or "?"; towards 4 every byte above 126 and every control byte other than
// 1 to 4 that has no 7-bit form becomes "?". Control bytes otherwise map to
// themselves.
//
// Tables are built on first use. REQUIRES: the engine's window thread.

#include <cstdint>

namespace norvane {

// The table for converting from `from` to `to`; for equal sets or source 4
// the identity table, or null with onlyIfNeeded; null when either set lies
// outside 1 to 4.
const uint8_t* CharsetConversionTable(int to, int from, bool onlyIfNeeded);

}  // namespace norvane
