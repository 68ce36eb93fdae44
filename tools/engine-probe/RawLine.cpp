/*
 * Turns one typed line into bytes to send, a wait or an error text, and prints a message from the
 * engine as one line. ParseRawLine drops the comment, then decides between a blank line, a wait,
 * which goes on to parseWait, and hexadecimal bytes. Faults are returned inside the RawLine, and
 * no state is kept between lines.
 */
#include "tools/engine-probe/RawLine.h"

#include <cstdio>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::probe {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Gives -1 for anything that is no hex digit; ParseRawLine tests a whole run for this before it
// combines digits.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string describeCharacter(char c) {
  char text[16];
  if (c > ' ' && c < 127) {
    std::snprintf(text, sizeof text, "'%c'", c);
  } else {
    // The cast keeps a character above 127 at two digits where char is signed: 0xe9, not
    // 0xffffffe9.
    std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned char>(c));
  }
  return text;
}

RawLine malformed(std::string error) {
  RawLine line;
  line.kind = RawLineKind::kMalformed;
  line.error = std::move(error);
  return line;
}

// "wait MS" with MS a decimal count of milliseconds that fits 32 bits.
RawLine parseWait(std::string_view rest) {
  size_t i = 0;
  while (i < rest.size() && isBlank(rest[i])) ++i;
  if (i == rest.size()) return malformed("wait without a time");
  uint64_t ms = 0;
  for (; i < rest.size() && !isBlank(rest[i]); ++i) {
    if (rest[i] < '0' || rest[i] > '9') return malformed("wait time is no decimal number");
    ms = ms * 10 + static_cast<uint64_t>(rest[i] - '0');
    // Tested after each digit, so ms stays far below the 64-bit limit however long the number is.
    if (ms > UINT32_MAX) return malformed("wait time too large");
  }
  while (i < rest.size() && isBlank(rest[i])) ++i;
  if (i != rest.size()) return malformed("text after the wait time");
  RawLine line;
  line.kind = RawLineKind::kWait;
  line.waitMs = static_cast<uint32_t>(ms);
  return line;
}

}  // namespace

RawLine ParseRawLine(std::string_view text) {
  // Without a '#', find gives npos and substr keeps the whole line.
  text = text.substr(0, text.find('#'));
  size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  if (start == text.size()) return {};
  constexpr std::string_view kWait = "wait";
  // The word must stand alone: "waiting" is read as bytes and fails at its 'w'.
  if (text.substr(start, kWait.size()) == kWait &&
      (start + kWait.size() == text.size() || isBlank(text[start + kWait.size()]))) {
    return parseWait(text.substr(start + kWait.size()));
  }
  RawLine line;
  line.kind = RawLineKind::kMessage;
  line.bytes.reserve(text.size() / 2);
  size_t i = start;
  while (i < text.size()) {
    if (isBlank(text[i])) {
      ++i;
      continue;
    }
    // One run of digits between blanks: whole bytes only.
    const size_t runStart = i;
    for (; i < text.size() && !isBlank(text[i]); ++i) {
      if (hexValue(text[i]) < 0) {
        return malformed("bad character " + describeCharacter(text[i]) + " at column " +
                         std::to_string(i + 1));
      }
    }
    // Pairs never reach across a blank, so "0 1" is an error and not the byte 01.
    if ((i - runStart) % 2 != 0) {
      return malformed("odd number of hex digits at column " + std::to_string(runStart + 1));
    }
    for (size_t j = runStart; j < i; j += 2) {
      line.bytes.push_back(static_cast<uint8_t>(hexValue(text[j]) * 16 + hexValue(text[j + 1])));
    }
  }
  return line;
}

std::string FormatReplyLine(const std::vector<uint8_t>& message) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string line = "< ";
  // A message too short to hold a number gets "? ?" in place of number and name, and its bytes are
  // still shown.
  if (message.size() >= wire::kNumberOffset + 2) {
    const uint16_t number = getLe16(message.data() + wire::kNumberOffset);
    line += std::to_string(number);
    line += ' ';
    line += wire::MessageName(number);
  } else {
    line += "? ?";
  }
  line += ' ';
  for (uint8_t b : message) {
    line += kDigits[b >> 4];
    line += kDigits[b & 15];
  }
  return line;
}

}  // namespace norvane::probe
