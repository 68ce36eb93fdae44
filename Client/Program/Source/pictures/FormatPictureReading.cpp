/*
 * Turns serialized layout pictures into packed bitmaps and back, with a temporary RIMAGE doing the
 * decoding or coding. The picture is released before the result is returned, so the caller
 * receives an independent global block.
 */
#include "Client/Program/Source/pictures/FormatPictureReading.h"

#include "Client/Program/Source/formats/FormatPicture.h"
#include "Client/Program/Source/pictures/RImage.h"

namespace norvane {

HGLOBAL ReadFormatPicture(const std::uint8_t* serialized, std::size_t size) {
  RIMAGE* picture = RIMAGE::create("Format");
  if (picture == nullptr) return nullptr;
  const HGLOBAL dib =
      picture->readSerialized(serialized, size) == kStatusOk ? picture->makeDib(-4) : nullptr;
  picture->release();
  return dib;
}

HGLOBAL WriteFormatPicture(const std::uint8_t* packedDib, std::size_t size) {
  if (!PackedDibCoversRows(packedDib, size)) return nullptr;
  const HGLOBAL copy = GlobalFromBytes(packedDib, size);
  if (copy == nullptr) return nullptr;
  RIMAGE* picture = RIMAGE::create("Format");
  if (picture == nullptr) {
    // The copy is freed here only because no picture exists to take it; after setDib it belongs to
    // the picture.
    GlobalFree(copy);
    return nullptr;
  }
  picture->setDib(copy);
  HGLOBAL serialized = nullptr;
  // Only a result of 1 means that the bitmap was coded; otherwise null is returned.
  if (picture->applyChanges() == 1) {
    const std::size_t length = picture->headerBlobSize(true);
    serialized = GlobalAlloc(GMEM_MOVEABLE, length);
    if (serialized != nullptr) {
      std::uint8_t digest[RIMAGE::kDigestBytes];
      // The call fills in a digest that is not needed here. The flag must match the one given to
      // headerBlobSize, or the block would have the wrong size.
      picture->writeHeaderBlob(digest, static_cast<std::uint8_t*>(GlobalLock(serialized)), true);
      GlobalUnlock(serialized);
    }
  }
  picture->release();
  return serialized;
}

void InstallFormatPictureReader() {
  InstallStoredPictureReader(&ReadFormatPicture);
  InstallStoredPictureWriter(&WriteFormatPicture);
}

}  // namespace norvane
