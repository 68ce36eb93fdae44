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

void InstallFormatPictureReader() { InstallStoredPictureReader(&ReadFormatPicture); }

}  // namespace norvane
