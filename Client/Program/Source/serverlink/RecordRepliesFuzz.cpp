// Feeds replies and notices of any form to a record of a database on a
// scripted server, with a requester that wants the fields of the first
// byte's bits. Each record of the input is a 16-bit length and that many
// bytes of message, the record's number written at offset 10; after each
// message the requester asks for what is missing and every field is read.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"

using namespace norvane;
using namespace norvane::linktest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QueueServer* server = size >= 1 ? CreateSignedOnServer() : nullptr;
  if (server == nullptr) {
    return 0;
  }
  DatabaseKey key;
  ROpenDataFile* file = nullptr;
  RRecord* record = nullptr;
  if (ROpenDataFile::openOnServer(&file, server, "/fuzz/cards.fil", 0, 0, nullptr, key, nullptr) ==
          kStatusOk &&
      RRecord::open(&record, file, 3) == kStatusOk) {
    RRECREQUEST* requester = nullptr;
    if (record->newRequester(&requester, nullptr) == kStatusOk) {
      for (std::uint16_t field = 0; field < 8; ++field) {
        if ((data[0] >> field & 1) != 0) {
          (void)requester->wantField(field);
        }
      }
      DispatchFuzzRecords(server, record, data, size, 1, [record, requester] {
        (void)requester->requestMissing();
        for (std::uint16_t field = 0; field < 8; ++field) {
          std::int32_t count = 0;
          record->fieldCells(field, &count);
          TextSource* source = nullptr;
          if (record->fieldTextSource(&source, field) == kStatusOk) {
            source->wideLength();
            source->release();
          }
        }
      });
      requester->Release();
    }
    record->Release();
  }
  if (file != nullptr) {
    file->Release();
  }
  server->release();
  return 0;
}
