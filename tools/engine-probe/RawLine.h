#pragma once
// One input line of `engine-probe raw`, and one output line.
//
// An input line holds one whole command message as hexadecimal bytes, head
// and body as they go on the wire. Blanks may stand between bytes (not
// inside one); `#` starts a comment that runs to the end of the line. A line
// "wait MS" asks for MS milliseconds of waiting for replies. The bytes are
// taken as they are: nothing in them is checked or mended, so that the
// engine's handling of bad messages can be tested.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::probe {

enum class RawLineKind {
  kBlank,      // nothing but blanks and a comment
  kMessage,    // bytes to send
  kWait,       // waitMs of waiting
  kMalformed,  // error says what is wrong
};

struct RawLine {
  RawLineKind kind = RawLineKind::kBlank;
  std::vector<uint8_t> bytes;
  uint32_t waitMs = 0;
  std::string error;
};

RawLine ParseRawLine(std::string_view text);

// A message the engine sent, as "< NUMBER NAME HEX": its message number in
// decimal, the number's name, and all of its bytes in hexadecimal.
std::string FormatReplyLine(const std::vector<uint8_t>& message);

}  // namespace norvane::probe
