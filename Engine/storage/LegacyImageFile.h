#pragma once
// The image file as the legacy readers see it (LegacyImage.h,
// LockBytesStore.h): taken once per reader, read at 64-bit positions,
// never written.
//
// REQUIRES: the engine's window thread.

#include <cstdint>

#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;
class OsFile;
struct ImageFile;

inline constexpr uint32_t kLegacyImageLogMask = 1;

// The database's image file with one more use: 0, or 10 when it has none
// (logged "**ERROR**: No image file").
Status AcquireLegacyImageFile(DataFile* file, ImageFile** image);
// The image file's OS file, or null (logged "**ERROR**: No image file
// handle" when log is set).
OsFile* LegacyImageOs(ImageFile* image, bool log);
// Reads up to n bytes at position: the bytes read, or -1 without an OS
// file or on a failed read.
int64_t ReadImageFileAt(ImageFile* image, uint64_t position, void* buffer, uint32_t n);
// Reads exactly n bytes at position.
bool ReadImageFileExactly(ImageFile* image, uint64_t position, void* buffer, uint32_t n);
// The length of the image file; 0 without an OS file.
uint64_t ImageFileLength(ImageFile* image);

}  // namespace norvane
