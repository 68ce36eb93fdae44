#pragma once
// The two messages that open a session: the client's C_HALLO (client id,
// hello number, name, version, options) and the engine's S_HALLO (banner,
// protocol level, options).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::wire {

// The client sends options 16, or 19 when it can use TLS on remote links.
inline constexpr uint32_t kHelloOptionsLocal = 16;
inline constexpr size_t kHelloNameOffset = 22;

// C_HALLO: 14 hello number, 18 name offset (22), 20 name length A, 22 the
// name and a zero byte, then the version and the options; A + 31 bytes.
std::vector<uint8_t> BuildHelloCommand(uint16_t clientId, uint32_t helloNumber, std::string_view name,
                                       uint32_t version, uint32_t options = kHelloOptionsLocal);

struct HelloReply {
  uint32_t helloNumber = 0;
  std::string banner;
  uint32_t protocolLevel = 0;
  uint32_t options = 0;
};

// S_HALLO: 10 hello number, 14 banner length L, 18 the banner and a zero
// byte, 19 + L level, 23 + L options, 27 + L 0. Older servers end the
// message early: the level is read only when the message reaches L + 23
// bytes and the options only when it reaches L + 27, each else 0. Nothing
// when the message is no S_HALLO or its banner does not fit inside it.
std::optional<HelloReply> ParseHelloReply(const std::vector<uint8_t>& message);

}  // namespace norvane::wire
