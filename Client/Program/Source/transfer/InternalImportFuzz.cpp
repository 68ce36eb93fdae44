// Fuzz target: any bytes read as an Internal transfer file into new
// records of a database on a server queue, whose fields 1 to 9 hold text,
// 10 pictures and 11 objects. The first byte chooses the character set;
// the reader must end every record with one of its own results and read
// nothing outside the file.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/transfer/ImportFuzzSupport.h"
#include "Client/Program/Source/transfer/InternalImportSource.h"

using namespace norvane;

namespace {

constexpr int kMostRecords = 64;

class FuzzFields final : public FormatFile {
 public:
  int getFieldCount() override { return 12; }
  std::uint16_t fieldAttributes(int field) override {
    if (field == 10) return 0x480;
    if (field == 11) return 0xa0;
    return field == 0 ? 0 : static_cast<std::uint16_t>(0x80 | (field & 3));
  }
  int pictureField() override { return 10; }
};

bool KnownResult(HRESULT result) {
  return result == S_OK || result == COMMAND_PENDING || result == kImportNoMoreRecords ||
         result == kHresultImportInvalid || result == kHresultImportTruncated ||
         result == E_OUTOFMEMORY;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  importfuzz::WithQueueDatabase(
      "internal-import-fuzz.dmp", data + 1, size - 1,
      [&](const std::string& path, selection::LFCB* database, linktest::QueueServer* server) {
        auto* fields = new FuzzFields();
        {
          InternalImportSource source(fields, database);
          if (source.open(path.c_str(), data[0] % 3) == S_OK) {
            importfuzz::ReadRecords(&source, server, kMostRecords, KnownResult);
          }
        }
        fields->release();
      });
  return 0;
}
