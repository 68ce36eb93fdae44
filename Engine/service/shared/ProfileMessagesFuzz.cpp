// Fuzz target: the readers of the profile and encryption bodies that a peer
// sends take any message without a fault, and every length they hand on
// lies inside the message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/service/shared/EncryptionMessages.h"
#include "Engine/service/shared/PasswordExchange.h"
#include "Engine/service/shared/ProfileMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvane::wire;
  const std::vector<uint8_t> message(data, data + size);
  for (const uint32_t fieldLimit : {0u, 3u, 4095u}) {
    if (auto save = ParseProfileSaveCommand(message, fieldLimit)) {
      if (save->fieldRights.size() > fieldLimit || save->formatList.size() > size ||
          save->name.size() > 255) {
        std::abort();
      }
      (void)ParseFormatList(save->formatList);
    }
  }
  (void)ParseProfileLoadCommand(message);
  (void)ParseProfileReply(message);
  if (auto got = ParseProfileGetReply(message)) {
    size_t total = 0;
    for (const std::vector<uint8_t>& item : got->items) total += item.size();
    if (total > size) std::abort();
    (void)ParseFormatList(got->items[2]);
  }
  (void)ParseProfileListReply(message);
  (void)ProfileListAsksListedOnly(message);
  (void)ParseProfileGetCommand(message);
  (void)ParseProfileDeleteCommand(message);
  (void)ParseStartEncryptionCommand(message);
  (void)ParseStartEncryptionReply(message);
  (void)ParsePwdResponseCommand(message);
  return 0;
}
