#pragma once
// Default field definitions and a default layout for a format file that
// lost its own: made from what a rebuild found in the database's records
// (which fields hold data, how wide their texts are, which are indexed and
// which name stored objects). The FormatFile blob names the fields "**"
// (the extended text, field 0) and X1, X2, ... (the others with data); the
// Format blob lays them out on a grid of 30 by 10 cells, four across, with
// labels "X2: ", "X3: ", ... and the fixed fonts-and-colours item 'A'.
//
// REQUIRES: the engine's window thread (the Store functions).

#include <cstddef>
#include <cstdint>

#include "Engine/storage/shared/Status.h"
#include "Engine/storage/shared/TaggedBlob.h"

namespace norvane {

class DataFile;

// What a scan found of one field. Bits 8 and 32 cancel 4 and 16.
inline constexpr uint32_t kScanHasTerms = 1;  // word terms in the index
inline constexpr uint32_t kScanHasData = 2;
inline constexpr uint32_t kScanImages = 4;  // texts name stored images: a listed field
inline constexpr uint32_t kScanNotImages = 8;
inline constexpr uint32_t kScanLockBytes = 16;  // texts name lockbytes objects: a picture field
inline constexpr uint32_t kScanNotLockBytes = 32;

struct FieldScan {
  uint32_t flags = 0;
  int16_t width = 0;  // in characters
};

inline bool ScanHasData(const FieldScan& f) {
  return (f.flags & (kScanHasTerms | kScanHasData)) != 0;
}
inline bool ScanListed(const FieldScan& f) {
  return (f.flags & (kScanImages | kScanNotImages)) == kScanImages;
}
inline bool ScanPicture(const FieldScan& f) {
  return (f.flags & (kScanLockBytes | kScanNotLockBytes)) == kScanLockBytes;
}

// The fixed 'A' item of a default format (fonts and colours).
extern const uint8_t kDefaultFontSetItem[241];

// The default FormatFile blob for fields 0 to n - 1: 'e', 'i' (only with
// two listed fields or more), 'q' and 'd'. BlobWriter measures or writes.
void WriteDefaultFormatFileBlob(BlobWriter* w, const FieldScan* table, int n, int16_t keyField);
// The default Format blob: 'H', 'I' with one 'F' per field with data, 'A'.
void WriteDefaultFormatBlob(BlobWriter* w, const FieldScan* table, int n);

// Stores the default FormatFile blob as a new item and makes slot 1 point
// to it. The first failure of the item layer is the result.
Status StoreDefaultFormatFileBlob(DataFile& file, const FieldScan* table, int n, int16_t keyField);
// Stores the default Format blob as item 0 of the format with the empty
// name (its entry is made when missing).
Status StoreDefaultFormat(DataFile& file, const FieldScan* table, int n);

}  // namespace norvane
