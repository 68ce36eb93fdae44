#pragma once
// The import fuzz targets' frame: the input written to a file of this
// process, a database open on an in-process server queue, and the records
// read from a source one by one until it stops.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Engine/storage/shared/OsFile.h"
#include "Platform/core/ProcessIdentity.h"

namespace norvane::importfuzz {

// Writes the bytes to a file named after the stem, opens the queue's
// database and calls body(path, database, server); removes the file.
template <typename Body>
void WithQueueDatabase(const char* stem, const std::uint8_t* bytes, std::size_t size, Body body) {
  const std::string path =
      std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") + "/" + stem +
      "-" + std::to_string(CurrentProcessId());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  }
  linktest::QueueServer* server = linktest::CreateSignedOnServer();
  if (server != nullptr) {
    ROpenDataFile* file = nullptr;
    if (ROpenDataFile::openOnServer(&file, server, "/fuzz/cards.fil", 0, 0, nullptr, DatabaseKey(),
                                    nullptr) == kStatusOk) {
      auto* database = new selection::LFCB();
      database->conversation = file;
      database->addRef();
      body(path, database, server);
      database->release();
    }
    server->release();
  }
  (void)OsRemoveFile(path.c_str());
}

// Reads at most `most` records while the source gives S_OK (or leaves one
// waiting); aborts on a result that known() refuses.
template <typename Known>
void ReadRecords(ImportSource* source, linktest::QueueServer* server, int most, Known known) {
  for (int i = 0; i < most; ++i) {
    selection::RECHDR* record =
        selection::RECHDR::get(source->database(), selection::RECHDR::kNewRecord);
    ImportRecordSlot* slot = ImportRecordSlot::create(nullptr);
    if (record == nullptr || slot == nullptr) std::abort();
    const HRESULT result = source->readRecord(record, slot);
    slot->release();
    selection::RECHDR::release(record);
    if (!known(result)) std::abort();
    if (result != S_OK && result != COMMAND_PENDING) break;
    (void)server->takeSent();
  }
}

}  // namespace norvane::importfuzz
