// Feeds received messages of any form to a signed-on server with two
// pending conversations. Each record of the input is one byte choosing the
// number written at offset 10 (0 the first conversation, 1 the second, 2
// the server id, others left as they are), a 16-bit length and that many
// bytes of message.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Client/Program/Source/serverlink/LinkTestSupport.h"

using namespace norvane;
using namespace norvane::linktest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QueueServer* server = QueueServer::create();
  if (server == nullptr) {
    return 0;
  }
  server->signOn();
  RecordingConv* conversations[2] = {new RecordingConv(server), new RecordingConv(server)};
  for (RecordingConv* c : conversations) {
    c->start();
  }
  std::size_t pos = 0;
  while (pos + 3 <= size) {
    const std::uint8_t target = data[pos];
    const std::size_t length = data[pos + 1] | (std::size_t{data[pos + 2]} << 8);
    pos += 3;
    if (length > size - pos) {
      break;
    }
    Message message(data + pos, data + pos + length);
    pos += length;
    if (message.size() >= 14 && target < 3) {
      const std::uint32_t number =
          target == 2 ? server->serverId() : conversations[target]->convId();
      putLe32(message.data() + 10, number);
    }
    server->dispatch(message);
    server->takeSent();
  }
  for (RecordingConv* c : conversations) {
    c->Release();
  }
  server->release();
  return 0;
}
