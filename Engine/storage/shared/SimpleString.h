#pragma once
// A small owned 8-bit text: never null, empty strings share one static
// empty text and own nothing. Memory comes from operator new/delete.
// Not thread-aware: an object belongs to the thread that uses it.

#include <cstdarg>
#include <cstdint>

namespace norvane {

class SimpleString {
 public:
  // The status after an assignment that could not allocate (E_OUTOFMEMORY).
  static constexpr std::int32_t kOutOfMemory = static_cast<std::int32_t>(0x8007000EU);

  SimpleString() = default;
  SimpleString(const char* text);  // NOLINT: implicit like a C text
  // UTF-16 text converted to the ANSI code page (assignWide).
  explicit SimpleString(const char16_t* text);
  SimpleString(const SimpleString& other);
  SimpleString& operator=(const SimpleString& other);
  SimpleString& operator=(const char* text);
  ~SimpleString();

  // Deep copy of text. Status becomes 0; a null or empty text makes the
  // string empty. When the copy cannot be allocated the old text stays and
  // status becomes kOutOfMemory.
  void assign(const char* text);
  // UTF-16 text converted to the ANSI code page (Windows-1252; a
  // character without a form becomes '?'). Status and failure as assign.
  void assignWide(const char16_t* text);
  // Overwrites an owned text with zero bytes up to its terminator, so that
  // a password held in it does not survive in freed memory. Frees nothing;
  // the shared empty text is left alone.
  void wipe();
  // Appends text; when the block cannot be allocated nothing changes.
  void append(const char* text);
  // printf-style formatting of the whole text into the string; the result
  // always holds the complete text, or is empty when memory ran out.
  void vformat(const char* format, va_list args);
  void format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The decimal text of value ("-9223372036854775808" included).
  void fromInt64(std::int64_t value);

  const char* text() const { return text_; }
  const char* c_str() const { return text_; }
  std::int32_t status() const { return status_; }
  bool owned() const { return owned_ != 0; }
  bool empty() const { return text_[0] == '\0'; }

  // The one shared empty text.
  static const char* emptyText();

 private:
  void release();

  std::int32_t status_ = 0;
  char* text_ = const_cast<char*>(emptyText());
  std::uint32_t owned_ = 0;
};

}  // namespace norvane
