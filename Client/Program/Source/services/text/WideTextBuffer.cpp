/*
 * Builds UTF-16 text in one growing byte block, with length_ marking the end in units. Text enters
 * through append or appendAnsiChars, which ask reserveMore for room, write at length_ and then
 * advance it. Formatted and resource texts are first made in a stack array, and the line and
 * literal builders are chains of smaller appends. Nothing here sets ok_ back to 1, so a chain can
 * ignore single results and report ok_ at its end.
 */
#include "Client/Program/Source/services/text/WideTextBuffer.h"

#include "Client/Program/Source/services/text/StoredText.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/text/WideFormat.h"

#include <cstdarg>
#include <cstring>
#include <limits>

namespace norvane {

namespace {

constexpr int kResourceStringUnits = 512;
constexpr size_t kFormatUnits = 1000;
// The largest length is 2147483647 / 2 - 1 = 1073741822 units, whose 2147483644 bytes still fit a
// signed 32-bit count.
constexpr std::int64_t kMaxUnits = std::numeric_limits<std::int32_t>::max() / 2 - 1;

std::int64_t wideLength(const char16_t* text) {
  std::int64_t n = 0;
  if (text != nullptr) {
    while (text[n] != 0) ++n;
  }
  return n;
}

}  // namespace

char16_t* WideTextBuffer::reserveMore(std::int64_t count) {
  const std::int64_t total = static_cast<std::int64_t>(length_) + count;
  // A refusal here clears ok_ but keeps the text built so far, unlike a failed growth below.
  if (count < 0 || total > kMaxUnits) {
    ok_ = 0;
    return nullptr;
  }
  // The size is the whole text in bytes, not just the addition, and the result is the start of the
  // block. An empty total asks for 1 byte because a null result counts as failure.
  auto* units = reinterpret_cast<char16_t*>(buffer_.reserve(total > 0 ? 2 * total : 1));
  if (units == nullptr) {
    length_ = 0;  // the failed growth freed the old block
    ok_ = 0;
  }
  return units;
}

// units must not point into this buffer, since growing can free the old block before the copy.
int WideTextBuffer::append(const char16_t* units, std::int64_t count) {
  if (units == nullptr) count = 0;
  char16_t* text = reserveMore(count);
  if (text == nullptr) return 0;
  if (count > 0) std::memcpy(text + length_, units, static_cast<size_t>(count) * sizeof(char16_t));
  length_ += static_cast<std::int32_t>(count);
  return 1;
}

int WideTextBuffer::appendString(const char16_t* text) { return append(text, wideLength(text)); }

int WideTextBuffer::appendNewLine() { return append(u"\r\n", 2); }

int WideTextBuffer::appendLine(const char16_t* text) {
  const int appended = appendString(text);
  // The line end is tried even when the text failed; the result is 1 only if both worked.
  return appendNewLine() && appended;
}

int WideTextBuffer::appendAnsi(const char* text) {
  return appendAnsiChars(text, text != nullptr ? static_cast<std::int64_t>(std::strlen(text)) : 0);
}

int WideTextBuffer::appendAnsiChars(const char* text, std::int64_t count) {
  if (text == nullptr) count = 0;
  // Each byte becomes exactly one unit, so count serves for both.
  char16_t* units = reserveMore(count);
  if (units == nullptr) return 0;
  if (count > 0)
    AnsiBytesToWide(reinterpret_cast<const std::uint8_t*>(text), units + length_, count);
  length_ += static_cast<std::int32_t>(count);
  return 1;
}

int WideTextBuffer::appendAnsiLine(const char* text) {
  const int appended = appendAnsi(text);
  return appendNewLine() && appended;
}

int WideTextBuffer::appendResourceString(std::uint32_t id) {
  if (id == 0) return 1;
  char16_t text[kResourceStringUnits + 1];
  const int n = LoadInstalledUiStringW(id, text, kResourceStringUnits + 1);
  return append(text, n);
}

int WideTextBuffer::appendResourceLine(std::uint32_t id) {
  const int appended = appendResourceString(id);
  return appendNewLine() && appended;
}

int WideTextBuffer::appendNumber(std::int32_t number) { return appendFormat(u"%d", number); }

int WideTextBuffer::appendFormat(const char16_t* format, ...) {
  char16_t work[kFormatUnits + 1];
  va_list args;
  va_start(args, format);
  const std::size_t n = FormatWideV(work, kFormatUnits + 1, format, args);
  va_end(args);
  // FormatWideV returns the full length even when it cuts, so 1000 units pass and 1001 are
  // refused.
  if (n > kFormatUnits) return 0;  // cut: the whole text did not fit
  return append(work, static_cast<int>(n));
}

int WideTextBuffer::appendCodePoint(std::uint32_t codePoint) {
  // For 0x1F600 the offset 0xF600 shifted right by 10 is 0x3D, giving 0xD83D; the low ten bits are
  // 0x200, giving 0xDE00.
  if (codePoint > 0xFFFF) {
    const char16_t pair[2] = {char16_t(0xD800 + ((codePoint - 0x10000) >> 10)),
                              char16_t(0xDC00 + (codePoint & 0x3FF))};
    return append(pair, 2);
  }
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 1;
  const char16_t unit = char16_t(codePoint);
  return append(&unit, 1);
}

int WideTextBuffer::appendVBScriptLiteralString(const char16_t* text) {
  return appendVBScriptLiteral(text, wideLength(text));
}

// The platform is never of the Windows 9x family here, so units from
// U+0100 up stay inside quoted runs.
int WideTextBuffer::appendVBScriptLiteral(const char16_t* text, std::int64_t count) {
  if (text == nullptr || count <= 0) {
    append(u"\"\"", 2);
    return ok_;
  }
  // inQuote means a quoted run is open; anyPart means something was written, so the next part
  // needs a joining " & ".
  bool inQuote = false;
  bool anyPart = false;
  // For a, CR, LF, b: the a opens a run, CR closes it and writes vbCrLf while skipping LF, and b
  // opens a second run that is closed after the loop.
  for (std::int64_t i = 0; i < count; ++i) {
    const char16_t u = text[i];
    const bool special = u == 0x00A0 || u == u'\r' || u == u'\n';
    // Dropping a control character leaves the run open, so a, tab, b gives one literal "ab".
    if (!special && u < 0x20) continue;  // other control characters are dropped
    if (!special) {
      if (!inQuote) {
        append(anyPart ? u" & \"" : u"\"", anyPart ? 4 : 1);
        inQuote = anyPart = true;
      }
      // This is the extra quote; the next append writes the character itself.
      if (u == u'"') append(u"\"", 1);
      append(&u, 1);
      continue;
    }
    if (inQuote) append(u"\"", 1);
    inQuote = false;
    if (anyPart) append(u" & ", 3);
    anyPart = true;
    // The bound is tested first because text need not be zero-terminated.
    if (u == u'\r' && i + 1 < count && text[i + 1] == u'\n') {
      append(u"vbCrLf", 6);
      ++i;
    } else if (u == u'\r') {
      append(u"vbCr", 4);
    } else {
      appendFormat(u"ChrW(%d)", static_cast<int>(u));
    }
  }
  if (inQuote) append(u"\"", 1);
  // Text made only of dropped characters must still yield a valid expression.
  if (!anyPart) append(u"\"\"", 2);
  return ok_;
}

}  // namespace norvane
