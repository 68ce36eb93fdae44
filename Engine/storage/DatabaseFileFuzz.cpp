// Fuzz target: a damaged or planted database file as the engine meets it
// when it opens one. The bytes become the file; it is opened, and then the
// readers that follow from its header are run: the file header and layout,
// the record slots and record items (with their item chains), the
// baseset, the word index's term tree and the saved pending index changes.
// None may fault, whatever the file holds.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/PendingIndexChanges.h"
#include "Engine/storage/WordIndexFile.h"
#include "Engine/storage/shared/IndexCursor.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace {

const std::string& FilePath() {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr && *folder != 0 ? folder : "/tmp") + "/database-fuzz-" +
           std::to_string(::getpid()) + ".fil";
  }();
  return path;
}

bool WriteFile(const uint8_t* data, size_t size) {
  std::FILE* out = std::fopen(FilePath().c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && written;
}

void ReadTerms(norvane::DataFile* file) {
  using namespace norvane;
  DataFileWordIndex bound(file);
  if (bound.attach() != kStatusOk) return;
  WordIndexFile& index = bound.index();
  IndexCursor cursor(index.items, kCursorBorrowed);
  cursor.root_ = index.root->termRoot;
  cursor.dataLength_ = index.addressWidth();
  const uint8_t* key = nullptr;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  for (int n = 0; n < 512 && cursor.step(&key, &length, &data, nullptr, 1, nullptr) == kStatusOk;
       ++n) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvane;
  if (size > (1u << 18) || !WriteFile(data, size)) return 0;
  DataFile* file = nullptr;
  if (OpenDataFile(&file, FilePath().c_str(), kRoleDatabase, kOpenNoKeyCheck, nullptr, 0, nullptr,
                   nullptr, kStatusFileNotFound) == kStatusOk) {
    for (int32_t slot = 1; slot <= 16; ++slot) {
      DbRecord* record = RecordOpen(file, slot);
      if (record == nullptr) continue;
      (void)RecordReadHeader(record);
      RecordRelease(record);
    }
    RecordBitmap* live = RecordBitmap::create();
    if (live != nullptr) {
      (void)BasesetLoad(&file->baseset_, live);
      RecordBitmap::release(live);
    }
    ReadTerms(file);
    if (PendingIndexChanges* changes = PendingIndexChanges::of(file))
      (void)LoadSavedChanges(changes);
    DataFile::release(file);
  }
  ::unlink(FilePath().c_str());
  return 0;
}
