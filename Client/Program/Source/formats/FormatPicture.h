#pragma once
// The picture of a layout's picture and button items: a packed DIB, a
// stored picture behind the 44-byte picture marker, or a plain bitmap.
// Packed bitmaps that fail the coder's header check, or whose bytes do not
// cover their header, colour table and rows, are replaced by a 1 x 1
// placeholder. A stored picture is kept as its raw data, written back as
// it came, and drawn as the packed bitmap the picture layer makes of it
// (InstallStoredPictureReader); nothing when it cannot. Every handle
// is registered with the handle tracker and released through it.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>

#include "Platform/core/GlobalMemory.h"
#include "Platform/ui/GdiObjects.h"

namespace norvane {

inline constexpr size_t kPictureMarkerSize = 44;
// The marker before a stored picture, and the placeholder bitmap.
const uint8_t* PictureMarker();
const uint8_t* PlaceholderDib();

// The coder's header check: 0 when a DIB with this header can be coded, 1
// when the header is missing or its size is not 40, 108 or 124, its planes
// not 1, its bit count above 32, or its width or height outside
// 1 .. 1,000,000.
int CheckCodableDib(const uint8_t* header, size_t size);
inline bool IsInvalidDibHeader(const uint8_t* header, size_t size) {
  return CheckCodableDib(header, size) != 0;
}
// True when size bytes hold the header, colour table and rows the packed
// DIB's header claims.
bool PackedDibCoversRows(const uint8_t* packed, size_t size);

// Makes the packed bitmap of the serialized picture that follows the
// marker (automatic depth), handed over; null when it cannot. The picture
// layer installs it.
using StoredPictureReader = HGLOBAL (*)(const uint8_t* serialized, size_t size);
void InstallStoredPictureReader(StoredPictureReader reader);
// The serialized picture (coded as new pictures are for storage) of a
// packed bitmap, handed over; null when it cannot be coded. The picture
// layer installs it.
using StoredPictureWriter = HGLOBAL (*)(const uint8_t* packedDib, size_t size);
void InstallStoredPictureWriter(StoredPictureWriter writer);

// The colours a device bitmap of 4 or 8 bits per pixel shows, as a display
// of that depth gives them: the sixteen of a 4-bit display; for 8 bits the
// twenty fixed colours at both ends (0-9, 246-255) with a 6 x 6 x 6 colour
// cube (10-225) and a grey ramp (226-245) between. Null for other depths.
const ColorRef* DeviceColourTable(int bitsPixel, int* count);
// The plain bitmap of a 'G' block's body (the 24-byte bitmap description,
// then its rows of widthBytes, top row first): 1, 24 or 32 bits per pixel
// as they are, 4 and 8 bits indexing DeviceColourTable. 0 for another depth,
// more than one plane, a damaged description or too few bits.
GdiHandle CreateOldBitmap(const uint8_t* body, size_t size);

class FormatPicture {
 public:
  // An empty holder with count 1.
  static FormatPicture* create();
  // A copy of other's picture, raw data and flags.
  static FormatPicture* copy(const FormatPicture& other);
  void addRef() { ++refCount_; }
  static void release(FormatPicture* picture);

  // Takes the block over: a stored picture behind the marker, else a
  // packed bitmap (the placeholder when it fails the checks).
  void setData(HGLOBAL data);
  // Takes a plain bitmap over (the old one released).
  void setBitmap(GdiHandle bitmap);

  // A stored picture that has no raw data yet (its bitmap came without
  // one) gets the marker and the serialized picture of its packed bitmap
  // as raw data. True when the picture has raw data then.
  bool makeStoredData();
  // The block of a layout blob: 'g' (raw data of a stored picture, else the
  // packed bitmap, also for a stored picture whose raw data could not be
  // made) or 'G' (a plain bitmap); out (may be null: only sized) receives
  // the 5-byte header and body. Returns the block's length.
  size_t writeBlock(uint8_t* out) const;
  // Puts the packed bitmap on the opened and emptied clipboard as CF_DIB,
  // or a plain bitmap as CF_BITMAP; false when there is neither.
  bool copyToClipboard() const;

  bool isStoredPicture() const { return deviceIndependent_ && storedPicture_; }
  bool isDeviceIndependent() const { return deviceIndependent_; }
  void setStoredFlag(bool stored) { storedPicture_ = stored; }
  // The form drawn (null: nothing to draw) and the raw stored data.
  HGLOBAL packedDib() const { return packed_; }
  HGLOBAL rawData() const { return raw_; }
  GdiHandle bitmap() const { return bitmap_; }

 private:
  void releaseData();

  int32_t refCount_ = 1;
  bool deviceIndependent_ = false;
  bool storedPicture_ = true;
  HGLOBAL raw_ = nullptr;
  HGLOBAL packed_ = nullptr;
  GdiHandle bitmap_ = 0;
};

}  // namespace norvane
