/*
 * Small helpers over C strings and counted byte buffers, independent of each other except that the
 * two line-end routines share one rule for a bare LF. They keep no state and allocate nothing
 * themselves; output goes to buffers the caller owns. The string helpers accept null, while the
 * line-end and stripping routines need a valid buffer whenever the count is above 0.
 */
#include "Engine/storage/shared/TextRoutines.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace norvane {

namespace {
constexpr std::int32_t kMinimumRun = 5;
}

std::int32_t CountChar(const char* text, char c) {
  if (text == nullptr || c == '\0') return 0;
  std::int32_t count = 0;
  for (const char* p = text; *p != '\0'; ++p) count += *p == c ? 1 : 0;
  return count;
}

const char* FindLastOfTwo(const char* text, char a, char b) {
  if (text == nullptr) return nullptr;
  // Stepping back before the read starts at the last character and lets the loop end at text
  // without going below it.
  for (const char* p = text + std::strlen(text); p != text;) {
    --p;
    if (*p == a || *p == b) return p;
  }
  return nullptr;
}

char* FindLastOfTwo(char* text, char a, char b) {
  return const_cast<char*>(FindLastOfTwo(static_cast<const char*>(text), a, b));
}

std::int32_t FormatBounded(char* buffer, std::int32_t size, const char* format, ...) {
  if (size < 1 || buffer == nullptr) return 0;
  va_list args;
  va_start(args, format);
  const int needed =
      format != nullptr ? std::vsnprintf(buffer, static_cast<std::size_t>(size), format, args) : -1;
  va_end(args);
  if (needed < 0) {
    // The buffer's contents are unknown after a failure; give a text
    // that matches the result rather than size-1 undefined bytes.
    buffer[0] = '\0';
    return 0;
  }
  // A text of exactly size characters is cut too, because the terminator needs a byte: "12345678"
  // with size 8 gives 7.
  if (needed >= size) {
    buffer[size - 1] = '\0';
    return size - 1;
  }
  return needed;
}

std::int32_t TruncateDbcs(const char* text, std::int32_t length, std::int32_t limit) {
  if (length <= limit) return length > 0 ? length : 0;
  if (text == nullptr) return 0;
  // Below 0 the result is 0 in any case; stopping there keeps every read
  // at text[position - 1] inside the text.
  if (limit < 0) limit = 0;
  std::int32_t position = length;
  // With the bytes a b 82 A0, length 4 and limit 3, the A0 before position 4 moves it by 2 and the
  // result is 2. A step from position 1 can reach -1, which the return turns into 0.
  while (position > limit) {
    const auto before = static_cast<unsigned char>(text[position - 1]);
    position -= (before >= 0x80 && before <= 0xFE) ? 2 : 1;
  }
  return position > 0 ? position : 0;
}

std::int32_t CountBareLf(const char* bytes, std::int32_t n) {
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) ++count;
  }
  return count;
}

// Looks back at the input, not the output, so it agrees with CountBareLf. The buffers must not
// overlap, since writing runs ahead of reading after the first added CR.
std::int32_t LfToCrLf(char* out, const char* bytes, std::int32_t n) {
  std::int32_t written = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out[written++] = '\r';
    out[written++] = bytes[i];
  }
  return written;
}

void StripRepeatedEdges(std::uint8_t* buffer, std::int32_t n, std::int32_t& leadCount,
                        std::uint8_t& leadByte, std::int32_t& trailCount, std::uint8_t& trailByte,
                        std::int32_t& remaining) {
  leadCount = 0;
  leadByte = 0;
  trailCount = 0;
  trailByte = 0;
  remaining = n > 0 ? n : 0;

  // The leading run goes first and the trailing test sees only what is left. "AAAAAxyzBBBB" loses
  // five A, and the four B stay for being under the minimum.
  if (remaining > 1 && buffer[0] == buffer[1]) {
    std::int32_t run = 2;
    while (run < remaining && buffer[run] == buffer[0]) ++run;
    if (run >= kMinimumRun) {
      leadByte = buffer[0];
      leadCount = run;
      remaining -= run;
      std::memmove(buffer, buffer + run, static_cast<std::size_t>(remaining));
    }
  }
  if (remaining > 1 && buffer[remaining - 1] == buffer[remaining - 2]) {
    const std::uint8_t last = buffer[remaining - 1];
    std::int32_t run = 2;
    while (run < remaining && buffer[remaining - 1 - run] == last) ++run;
    if (run >= kMinimumRun) {
      trailByte = last;
      trailCount = run;
      // Only the count shrinks here; the stripped bytes remain in the buffer behind it.
      remaining -= run;
    }
  }
}

}  // namespace norvane
