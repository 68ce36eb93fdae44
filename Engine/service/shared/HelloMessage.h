#pragma once
// The two messages that open a session: the client's C_HALLO (client id,
// hello number, name, version, options) and the engine's S_HALLO (banner,
// protocol level, options).

#include <cstddef>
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
std::vector<uint8_t> BuildHelloCommand(uint16_t clientId, uint32_t helloNumber,
                                       std::string_view name, uint32_t version,
                                       uint32_t options = kHelloOptionsLocal);

// C_HALLO's name offset and length fields.
inline constexpr size_t kHelloNameOffsetField = 18;
inline constexpr size_t kHelloNameLengthField = 20;

// What a C_HALLO carries; fields it does not hold read as 0.
struct HelloCommand {
  uint16_t clientId = 0;
  uint32_t helloNumber = 0;  // offset 14
  uint32_t version = 0;      // after the name and its zero byte
  uint32_t options = 0;      // after the version
  std::string name;          // the client's name, when it lies inside the message
};

// Reads a C_HALLO within its own length (less a trailer), from the name
// offset the message gives at 18: the version only when (offset at 18) +
// A + 5 <= length, the options only when (offset at 18) + A + 9 <= length,
// A being the name's length at 20. A name offset inside the header leaves
// the name, version and options 0.
HelloCommand ParseHelloCommand(const uint8_t* message, size_t size);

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
// S_HALLO in that form, the level and the options always written.
std::vector<uint8_t> BuildHelloReply(const HelloReply& reply, uint16_t clientId = 0);

// The banner as S_HALLO may carry it over a link that is not secured yet:
// its first line (product and build). With the level and the options that
// is all a peer needs to choose TLS; the other lines (the system, the build
// stamp, the program's path) are not for a peer nobody has checked.
std::string PlainLinkBanner(const std::string& banner);

}  // namespace norvane::wire
