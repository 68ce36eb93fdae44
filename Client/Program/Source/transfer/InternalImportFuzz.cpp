// Fuzz target: any bytes read as an Internal transfer file into new
// records of a database on a server queue, whose fields 1 to 9 hold text,
// 10 pictures and 11 objects. The first byte chooses the character set;
// the reader must end every record with one of its own results and read
// nothing outside the file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Client/Program/Source/transfer/InternalImportSource.h"
#include "Engine/storage/shared/OsFile.h"
#include "Platform/core/ProcessIdentity.h"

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
  static const std::string path =
      std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
      "/internal-import-fuzz-" + std::to_string(CurrentProcessId()) + ".dmp";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  linktest::QueueServer* server = linktest::CreateSignedOnServer();
  if (server == nullptr) {
    (void)OsRemoveFile(path.c_str());
    return 0;
  }
  ROpenDataFile* file = nullptr;
  if (ROpenDataFile::openOnServer(&file, server, "/fuzz/cards.fil", 0, 0, nullptr, DatabaseKey(),
                                  nullptr) == kStatusOk) {
    auto* database = new selection::LFCB();
    database->conversation = file;
    database->addRef();
    auto* fields = new FuzzFields();
    {
      InternalImportSource source(fields, database);
      if (source.open(path.c_str(), data[0] % 3) == S_OK) {
        for (int i = 0; i < kMostRecords; ++i) {
          selection::RECHDR* record =
              selection::RECHDR::get(database, selection::RECHDR::kNewRecord);
          ImportRecordSlot* slot = ImportRecordSlot::create(nullptr);
          if (record == nullptr || slot == nullptr) std::abort();
          const HRESULT result = source.readRecord(record, slot);
          slot->release();
          selection::RECHDR::release(record);
          if (!KnownResult(result)) std::abort();
          if (result != S_OK && result != COMMAND_PENDING) break;
          (void)server->takeSent();
        }
      }
    }
    fields->release();
    database->release();
  }
  server->release();
  (void)OsRemoveFile(path.c_str());
  return 0;
}
