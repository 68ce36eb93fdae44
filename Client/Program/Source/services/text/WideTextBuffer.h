#pragma once
// A UTF-16 text built piece by piece: reports, generated macro source,
// HTML and clipboard texts. The text is not kept zero-terminated. The
// first append that fails for want of memory clears ok() for good (later
// appends still try), so a caller may build the whole text and test ok()
// once. A failed growth loses the text built so far (the buffer is freed,
// as ByteBuffer::reserve frees it), and length() becomes 0.
// Not thread-aware: an object belongs to the thread that uses it.

#include "Engine/storage/shared/ByteBuffer.h"

#include <cstdint>

namespace norvane {

class WideTextBuffer {
 public:
  WideTextBuffer() = default;
  WideTextBuffer(const WideTextBuffer&) = delete;
  WideTextBuffer& operator=(const WideTextBuffer&) = delete;

  // Each returns 1, or 0 when memory ran out.
  int append(const char16_t* units, std::int64_t count);
  int appendString(const char16_t* text);
  int appendNewLine();
  int appendLine(const char16_t* text);
  // 8-bit text through the Windows-1252 table, byte by byte (a UTF-8 mark
  // is not looked at).
  int appendAnsi(const char* text);
  int appendAnsiChars(const char* text, std::int64_t count);
  int appendAnsiLine(const char* text);
  // The user-interface string of the id (at most 512 characters); id 0
  // appends nothing.
  int appendResourceString(std::uint32_t id);
  int appendResourceLine(std::uint32_t id);
  int appendNumber(std::int32_t number);
  // printf-style into a work area of 1,000 characters; a result that does
  // not fit, or a broken format, appends nothing and leaves ok() alone.
  int appendFormat(const char16_t* format, ...);
  // Above U+FFFF a surrogate pair; a surrogate value appends nothing (1).
  int appendCodePoint(std::uint32_t codePoint);

  // Appends a VBScript expression that evaluates to the text: quoted runs
  // (quotes doubled), vbCrLf, vbCr and ChrW(n) for U+00A0 and LF, joined
  // by " & "; other control characters are dropped. Returns ok().
  int appendVBScriptLiteralString(const char16_t* text);
  int appendVBScriptLiteral(const char16_t* text, std::int64_t count);

  const char16_t* text() const { return reinterpret_cast<const char16_t*>(buffer_.data()); }
  std::int32_t length() const { return length_; }
  int ok() const { return ok_; }
  // Forgets the text, keeping the block (ok() is kept as well).
  void clear() { length_ = 0; }

 private:
  // Room for length_ + count units; null (ok cleared) when it cannot be had.
  char16_t* reserveMore(std::int64_t count);

  ByteBuffer buffer_;
  std::int32_t length_ = 0;
  std::int32_t ok_ = 1;
};

}  // namespace norvane
