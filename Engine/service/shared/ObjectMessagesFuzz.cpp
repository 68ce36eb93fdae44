// Fuzz target: the readers of the image and lockbytes messages that a peer
// sends take any message without a fault, and the bytes they hand on lie
// inside it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/service/shared/ObjectMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvane::wire;
  const std::vector<uint8_t> message(data, data + size);

  (void)ParseObjectOpenCommand(data, size);
  (void)ParseImageGetHeaderCommand(data, size);
  (void)ParseImageGetTileCommand(data, size);
  (void)ParseImageCreateCommand(data, size);
  (void)ParseLockBytesCreateCommand(data, size);
  (void)ParseLockBytesReadCommand(data, size);
  (void)ParseImageOpenReply(message);
  (void)ParseImageTileReply(message);
  (void)ParseImageCreateReply(message);
  (void)ParseLockBytesOpenReply(message);
  (void)ParseLockBytesSaveReply(message);
  if (const std::optional<ImageTileCommand> tile = ParseImageTileCommand(data, size)) {
    if (tile->bytes < data || tile->bytes + tile->length > data + size) std::abort();
  }
  if (const std::optional<LockBytesWriteCommand> write = ParseLockBytesWriteCommand(data, size)) {
    if (write->runs.middle.size() > size) std::abort();
  }
  if (const std::optional<ByteRuns> read = ParseLockBytesReadReply(message)) {
    if (read->middle.size() > size) std::abort();
  }
  return 0;
}
