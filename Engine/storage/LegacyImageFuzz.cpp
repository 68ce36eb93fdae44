// Fuzz target: an image file of an older database as the engine meets it
// when a client asks for a picture or an embedded object's storage. The
// bytes (after the image-record mark, so the file is never taken for a
// link) become the image file beside a database; the picture at the
// address the first two bytes give is read with its header, blob and first
// tiles, and the lockbytes entry that the third byte names is read. The
// same bytes are also walked as a client's image blob. Nothing may fault or
// hang, and no tile may claim more bytes than the file holds.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/LegacyImage.h"
#include "Engine/storage/LockBytesStore.h"
#include "Engine/storage/shared/ImageContent.h"
#include "Engine/storage/shared/ImageFile.h"

namespace {

using namespace norvane;

void require(bool condition) {
  if (!condition) std::abort();
}

std::string basePath() {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr && *folder != 0 ? folder : "/tmp") + "/legacy-image-fuzz-" +
         std::to_string(::getpid());
}

// The database, created once and kept open; its image file is rewritten
// for every input.
DataFile* database() {
  static DataFile* file = [] {
    DataFile* f = nullptr;
    const std::string path = basePath() + ".fil";
    if (OpenDataFile(&f, path.c_str(), kRoleDatabase, kOpenCreate | (1u << kOpenLayoutShift),
                     nullptr, 0, nullptr, nullptr, kStatusOk) != kStatusOk) {
      std::abort();
    }
    return f;
  }();
  return file;
}

bool writeImageFile(const uint8_t* data, size_t size) {
  std::FILE* out = std::fopen((basePath() + ".fim").c_str(), "wb");
  if (out == nullptr) return false;
  bool written =
      std::fwrite(kLegacyImageMark, 1, sizeof kLegacyImageMark, out) == sizeof kLegacyImageMark;
  written = written && std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && written;
}

void readImage(DataFile* file, uint64_t address, uint64_t fileSize) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(address));
  LegacyImage image;
  if (OpenLegacyImage(&image, file, text) != kStatusOk) return;
  ImageHeader header;
  const bool read = image.readHeader(&header);
  const uint32_t blob = image.blob(nullptr);
  require(blob == 0 || blob == 98 || blob == 231 || blob == 887 || blob == 1020);
  if (!read) return;
  require(image.tileCount_ <= kMaxImageTiles);
  std::vector<uint8_t> bytes;
  for (int32_t t = -1; t < static_cast<int32_t>(image.tileCount_) && t < 64; ++t) {
    uint32_t length = 0;
    if (!image.readTile(t, nullptr, &length, true)) continue;
    require(length <= 2 * fileSize + 1);
    bytes.resize(length);
    require(image.readTile(t, bytes.data(), &length, true));
  }
}

void readLockBytes(DataFile* file, uint8_t entry) {
  char text[8];
  std::snprintf(text, sizeof text, "%X", entry);
  LegacyLockBytes reader;
  if (OpenLegacyLockBytes(&reader, file, text) != kStatusOk) return;
  std::vector<uint8_t> bytes(4096);
  require(LegacyLockBytesRead(&reader, bytes.data(), 0, 4096) <= reader.size());
  CloseLegacyLockBytes(&reader);
}

void walkAsBlob(const uint8_t* data, size_t size) {
  ImageItemWalk walk = WalkImageBytes(data, size);
  ImageItem item;
  while (walk.next(&item)) {
    require(item.dataOffset <= size && item.length <= size - item.dataOffset);
    ImageGeometry geometry;
    if (item.tag == image_item::kHeader && ReadImageGeometry(walk, item, &geometry) == kStatusOk) {
      require(geometry.tileCount <= kMaxImageTiles);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1u << 18)) return 0;
  DataFile* file = database();
  if (!writeImageFile(data, size)) return 0;
  ImageFile* images = ImageFileOf(file);
  if (images == nullptr) return 0;
  (void)CloseImageOs(images);  // reopened with the new length
  const uint64_t fileSize = size + sizeof kLegacyImageMark;
  readImage(file, sizeof kLegacyImageMark + (data[0] | (data[1] << 8)) % size, fileSize);
  readLockBytes(file, data[2]);
  walkAsBlob(data, size);
  return 0;
}
