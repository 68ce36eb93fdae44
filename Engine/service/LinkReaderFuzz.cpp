// Fuzz target: the engine's link reader takes any bytes a client writes into
// its ring without a fault. The input goes into the client-to-engine ring of
// a real link in this process; the stand-in handler accepts every C_HALLO as
// a client and answers every whole command with a reply as long as itself,
// so that the chunking of replies runs too. Whatever reaches the handler is
// exactly as long as its head says.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Engine/service/LinkConnection.h"
#include "Engine/service/Poller.h"
#include "Engine/service/shared/LinkLayout.h"
#include "Engine/service/shared/MemoryCommunication.h"
#include "Engine/service/shared/Message.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/core/MessageLoop.h"

namespace {

using namespace norvane;
using namespace norvane::engine;

class FuzzHandler : public LinkClientHandler {
 public:
  wire::LengthCheck lengthCheck() override {
    return
        [](uint16_t number, uint32_t length) { return length <= ((number & 2) ? 1u << 16 : 500u); };
  }
  void hello(LinkConnection& link, MessagePtr message) override {
    if (clients.size() >= 4) return;
    clients.push_back(std::make_unique<LinkClient>(getLe16(message->data()), *this));
    link.addClient(clients.back().get());
  }
  void dispatch(LinkClient& client, MessagePtr message) override {
    if (message->size() < wire::kCommandHeaderSize ||
        getLe32(message->data() + wire::kTotalLengthOffset) != message->size()) {
      std::abort();
    }
    MessagePtr reply = NewMessageBuffer(message->size());
    if (!reply || client.link() == nullptr) return;
    putLe16(reply->data() + wire::kClientIdOffset, client.id());
    putLe32(reply->data() + wire::kTotalLengthOffset, static_cast<uint32_t>(reply->size()));
    putLe16(reply->data() + wire::kNumberOffset, 2000);
    client.link()->queue(std::move(reply));
  }
  void detached(LinkClient&) override {}

  std::vector<std::unique_ptr<LinkClient>> clients;
};

void pump(link::MemoryCommunication& client) {
  Msg msg;
  uint8_t sink[4096];
  for (int round = 0; round < 1000; ++round) {
    while (client.read(sink, sizeof sink) > 0) {
    }
    if (!PeekMessage(&msg, 0, 0, 0, kPeekRemove)) break;
    DispatchMessage(&msg);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= link::kEngineRingSize) return 0;
  static Poller poller;
  static bool created = [] {
    std::string error;
    return poller.create(&error);
  }();
  if (!created) return 0;
  FuzzHandler handler;
  {
    link::MemoryCommunication client;
    uint32_t pid, ticks, counter;
    if (client.initClient(&pid, &ticks, &counter) != 0) return 0;
    auto memory = std::make_unique<link::MemoryCommunication>();
    if (memory->initServer(pid, ticks, counter, 4000, link::kEngineRingSize) != 0) return 0;
    if (client.initClient2() != 0) return 0;
    LinkConnection* connection = LinkConnection::create(&handler);
    std::string error;
    if (!connection->attach(&poller, std::move(memory), &error)) {
      connection->destroy();
      return 0;
    }
    if (size > 0) client.write(data, static_cast<int>(size));
    pump(client);
    LinkConnection::closeAll();
    pump(client);
  }
  return 0;
}
