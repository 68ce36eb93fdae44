/*
 * Supplies the fallback rules for message lengths and names, and the default hand-over of borrowed
 * bytes to a handler.
 */
#include "Engine/service/LinkClient.h"

#include "Engine/service/shared/MessageNumbers.h"

namespace norvane::engine {

bool DefaultLengthCheck(uint16_t, uint32_t length) { return length <= kUnknownMessageLimit; }

std::string DefaultMessageName(uint16_t number) {
  switch (number) {
    case wire::C_CHUNK_1:
      return "C_CHUNK_1";
    case wire::S_CHUNK_1:
      return "S_CHUNK_1";
    case wire::C_CHUNK_N:
      return "C_CHUNK_N";
    case wire::S_CHUNK_N:
      return "S_CHUNK_N";
    case wire::C_CHUNK_CANCEL:
      return "C_CHUNK_CANCEL";
    case wire::C_HALLO:
      return "C_HALLO";
    default:
      return "[" + std::to_string(number) + "]";
  }
}

bool LinkClientHandler::dispatchBytes(LinkClient& client, const uint8_t* bytes, size_t size) {
  // The bytes belong to the caller, so dispatch gets a buffer of its own that can outlive this
  // call.
  MessagePtr message = NewMessageBuffer(bytes, size);
  if (!message) return false;
  dispatch(client, std::move(message));
  return true;
}

// The length rule is fetched once here, so chunks_ keeps using the rule the handler gave at
// construction.
LinkClient::LinkClient(uint16_t id, LinkClientHandler& handler)
    : id_(id), chunks_(handler.lengthCheck()) {}

}  // namespace norvane::engine
