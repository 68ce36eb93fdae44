// Fuzz target: the engine's reader of a client's C_HALLO takes any message
// without a fault, and the name it hands on lies inside the message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Engine/service/HelloExchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const norvane::engine::MessageBytes message(data, data + size);
  const norvane::engine::HelloRequest hello = norvane::engine::ParseHello(message);
  if (hello.name.size() > size) std::abort();
  return 0;
}
