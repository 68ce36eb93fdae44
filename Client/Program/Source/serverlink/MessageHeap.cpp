/*
 * Takes outgoing and received message blocks from the private heap and gives them back to it.
 */
#include "Client/Program/Source/serverlink/MessageHeap.h"

#include <cstring>
#include <limits>

#include "Client/Program/Source/services/text/PrivateHeap.h"

namespace norvane {

std::uint8_t* MessageAlloc(std::size_t n) {
  // Compares by subtraction because n + 20 could wrap: the largest n plus 20 would come out as 19
  // and give a tiny block.
  if (n > std::numeric_limits<std::size_t>::max() - kMessageSpare) {
    return nullptr;
  }
  return static_cast<std::uint8_t*>(PrivateHeapAlloc(n + kMessageSpare));
}

void MessageFree(std::uint8_t* block) { PrivateHeapFree(block); }

ReceivedMessage* ReceiveAlloc(std::size_t length) {
  // The size field has 32 bits, so a longer message could not be recorded correctly.
  if (length > std::numeric_limits<std::uint32_t>::max()) {
    return nullptr;
  }
  void* block = PrivateHeapAlloc(sizeof(ReceivedMessage) + length);
  if (block == nullptr) {
    return nullptr;
  }
  auto* message = static_cast<ReceivedMessage*>(block);
  message->next = nullptr;
  message->size = static_cast<std::uint32_t>(length);
  return message;
}

ReceivedMessage* ReceiveCopy(const std::uint8_t* message, std::size_t length) {
  ReceivedMessage* block = ReceiveAlloc(length);
  // An empty message never reaches memcpy, so its pointer may be null.
  if (block != nullptr && length != 0) {
    std::memcpy(block->bytes(), message, length);
  }
  return block;
}

void ReceiveFree(ReceivedMessage* block) { PrivateHeapFree(block); }

}  // namespace norvane
