/*
 * Gives the legacy picture reader counted access to a database's image file and reads bytes at
 * given positions through the underlying OS file.
 */
#include "Engine/storage/LegacyImageFile.h"

#include "Engine/storage/DataFile.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/ImageFile.h"
#include "Engine/storage/shared/OsFile.h"

namespace norvane {

Status AcquireLegacyImageFile(DataFile* file, ImageFile** image) {
  *image = ImageFileOf(file);
  if (*image == nullptr) {
    EngineLogPrintf(kLegacyImageLogMask, 0, "**ERROR**: No image file");
    return kStatusFileNotFound;
  }
  // The use is added only on success, so after a failure the caller holds null and owes no
  // release.
  AddRefImageFile(*image);
  return kStatusOk;
}

OsFile* LegacyImageOs(ImageFile* image, bool log) {
  OsFile* os = image != nullptr ? ImageFileOs(image) : nullptr;
  if (os == nullptr && log)
    EngineLogPrintf(kLegacyImageLogMask, 0, "**ERROR**: No image file handle");
  return os;
}

int64_t ReadImageFileAt(ImageFile* image, uint64_t position, void* buffer, uint32_t n) {
  OsFile* os = LegacyImageOs(image, false);
  if (os == nullptr) return -1;
  // The position is state of the shared OS file, so it is set before each read.
  os->position_ = position;
  return FileReadAt(os, buffer, n);
}

bool ReadImageFileExactly(ImageFile* image, uint64_t position, void* buffer, uint32_t n) {
  // A short read and the -1 of a failed one both differ from n and give false.
  return ReadImageFileAt(image, position, buffer, n) == static_cast<int64_t>(n);
}

uint64_t ImageFileLength(ImageFile* image) {
  OsFile* os = LegacyImageOs(image, false);
  return os != nullptr ? os->logicalLength_ : 0;
}

}  // namespace norvane
