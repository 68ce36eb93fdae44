// Feeds replies of any form to a format-file conversation whose open is
// pending. The first byte chooses the open-reply cache it starts with (bit
// 0: the first record's bytes as a body read from a workspace file, bit 1:
// held plain); then each record is a 16-bit length and that many bytes of
// message, the conversation's number written at offset 10.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"

using namespace norvane;
using namespace norvane::linktest;

namespace {

class CountingSink : public ServerSink {
 public:
  int receive(const void* data, std::size_t length) override {
    return length != 0 && static_cast<const std::uint8_t*>(data)[0] == 0xFF ? 33 : 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QueueServer* server = size >= 1 ? CreateSignedOnServer() : nullptr;
  if (server == nullptr) {
    return 0;
  }
  const std::uint8_t mode = data[0];
  std::size_t pos = 1;
  MessageCache cache;
  if ((mode & 3) != 0 && pos + 2 <= size) {
    const std::size_t length = data[pos] | (std::size_t{data[pos + 1]} << 8);
    if (length <= size - pos - 2) {
      cache.set(data + pos + 2, static_cast<std::uint32_t>(length), (mode & 2) == 0);
      cache.setIdentifier(std::vector<std::uint8_t>(20, 1).data());
      pos += 2 + length;
    }
  }
  auto* sink = new CountingSink();
  RFORMATFILE* file = nullptr;
  if (sink != nullptr && RFORMATFILE::openOnServer(&file, server, "/fuzz/cards.fmt", nullptr, 0,
                                                   false, sink, &cache) == S_OK) {
    DispatchFuzzRecords(server, file, data, size, pos);
    file->Release();
  }
  if (sink != nullptr) {
    sink->release();
  }
  server->release();
  return 0;
}
