// Feeds replies and notices of any form to a data-file conversation whose
// open is pending on the local engine. The first byte chooses whether the
// conversation holds a database key (bit 0) and a password key (bit 1);
// then each record is a 16-bit length and that many bytes of message, the
// conversation's number written at offset 10. Added records are taken
// after every message, so that a later batch is read too.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"

using namespace norvane;
using namespace norvane::linktest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QueueServer* server = size >= 1 ? CreateSignedOnServer() : nullptr;
  if (server == nullptr) {
    return 0;
  }
  DatabaseKey key;
  if ((data[0] & 1) != 0) {
    key.setFromText("fuzzing key text");
  }
  std::uint8_t password[kPasswordKeyBytes];
  PasswordKeyFromText(password, "fuzz");
  ROpenDataFile* file = nullptr;
  if (ROpenDataFile::openOnServer(&file, server, "/fuzz/cards.fil", 0, 0,
                                  (data[0] & 2) != 0 ? password : nullptr, key,
                                  nullptr) == kStatusOk) {
    DispatchFuzzRecords(server, file, data, size, 1, [file, size] {
      (void)file->takeAddedRecords(nullptr);
      file->isNumericField(static_cast<std::uint32_t>(size & 0xFF));
    });
    file->Release();
  }
  server->release();
  return 0;
}
