// Fuzz target: the link's readers of outside bytes (message heads, chunked
// commands and chunked replies) take any sequence of messages without a
// fault, and whatever they put together is exactly as long as it claims.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageChunks.h"
#include "Engine/storage/shared/ByteOrder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvane::wire;
  CommandChunkAssembler commands([](uint16_t, uint32_t length) { return length <= (1u << 20); },
                                 ChunkLimits{4, 1u << 22});
  ReplyChunkAssembler replies(ChunkLimits{4, 1u << 22});
  // The input is a series of messages, each taking the length its head says
  // (cut at the end of the input).
  size_t offset = 0;
  while (offset + kHeadSize <= size) {
    auto head = parseHead(data + offset, size - offset);
    size_t length = head->totalLength;
    if (length < kHeadSize) length = kHeadSize;
    if (length > size - offset) length = size - offset;
    std::vector<uint8_t> message(data + offset, data + offset + length);
    std::vector<uint8_t> whole;
    ChunkResult result = isCommandNumber(head->number)
                             ? commands.accept(message.data(), message.size(), &whole)
                             : replies.accept(message.data(), message.size(), &whole);
    if (result == ChunkResult::kComplete &&
        (whole.size() < kHeadSize ||
         norvane::getLe32(whole.data() + kTotalLengthOffset) != whole.size())) {
      std::abort();
    }
    MessageReader reader(message);
    (void)reader.cString(kCommandHeaderSize);
    offset += length;
  }
  return 0;
}
