// Feeds outside bytes to the readers of the workspace records of format
// files (kind 4) and layouts (kind 12), as a workspace file holds them.
// Whatever a reader accepts must be written again as a record that reads
// back the same, and a format-file record never goes out with a
// credential.

#include <cstdlib>
#include <vector>

#include "Client/Program/Source/formats/FormatWorkspaceRecords.h"

namespace norvane::formats {
namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void fuzzFormatFileRecord(const uint8_t* data, size_t size) {
  FormatFileRecord record;
  if (ReadFormatFileRecord(data, size, &record) != kStatusOk) return;
  const std::vector<uint8_t> bytes = BuildFormatFileRecord(record);
  if (bytes.empty()) return;  // a name too long to be written
  require(bytes[4] == 0 && bytes[5] == 0);
  FormatFileRecord back;
  require(ReadFormatFileRecord(bytes.data(), bytes.size(), &back) == kStatusOk);
  require(back.name == record.name && back.profile == record.profile);
  require(back.credential.empty() && back.savedState == record.savedState);
}

void fuzzFormatRecord(const uint8_t* data, size_t size) {
  FormatRecord record;
  if (ReadFormatRecord(data, size, &record) != kStatusOk) return;
  const std::vector<uint8_t> bytes = BuildFormatRecord(record);
  FormatRecord back;
  require(ReadFormatRecord(bytes.data(), bytes.size(), &back) == kStatusOk);
  require(back.name == record.name && back.formatFileRecord == record.formatFileRecord &&
          back.savedState == record.savedState);
  require(!FormatDumpText(1, back).empty());
}

}  // namespace
}  // namespace norvane::formats

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  norvane::formats::fuzzFormatFileRecord(data, size);
  norvane::formats::fuzzFormatRecord(data, size);
  return 0;
}
