#pragma once
// The client's owned UTF-16 text and the conversions around it.
//
// Decided once for the whole client:
// - UTF-16 text is char16_t (wchar_t is 32 bits on this system and is not
//   used for text). 8-bit "ANSI" text is Windows-1252, or UTF-8 after the
//   mark EF BB BF.
// - Wide text is formatted by FormatWide (WideFormat.h), a small printf over
//   char16_t; no wide C library formatter is used.
// - Allocations whose failure a caller tests go through the private heap
//   (PrivateHeap.h), which never throws and returns zero-filled blocks; the
//   global operator new stays the standard one.
//
// Not thread-aware: an object belongs to the thread that uses it.

#include <cstddef>
#include <cstdint>

namespace norvane {

class SimpleWString {
 public:
  // The status of an assignment that could not allocate (E_OUTOFMEMORY).
  static constexpr std::int32_t kOutOfMemory = static_cast<std::int32_t>(0x8007000EU);

  SimpleWString() = default;
  explicit SimpleWString(const char* ansiText);
  SimpleWString(const char16_t* text);  // NOLINT: implicit like a C text
  SimpleWString(const SimpleWString& other);
  SimpleWString& operator=(const SimpleWString& other);
  SimpleWString& operator=(const char16_t* text);
  ~SimpleWString();

  // Deep copy. Status becomes 0; null or empty gives the shared empty text
  // and frees an owned one. When the copy cannot be allocated the old text
  // stays and status becomes kOutOfMemory.
  void assign(const char16_t* text);
  void assign(const SimpleWString& other);
  // The same for 8-bit ANSI text.
  void assignAnsi(const char* ansiText);
  // Appends text; when the block cannot be allocated nothing changes and
  // status is not touched.
  void append(const char16_t* text);
  // Overwrites an owned text with zeros (a password must not survive in
  // freed memory); frees nothing.
  void wipe();

  const char16_t* text() const { return text_; }
  std::int32_t status() const { return status_; }
  bool owned() const { return owned_ != 0; }
  bool empty() const { return text_[0] == u'\0'; }

  // The one shared, read-only empty text.
  static const char16_t* emptyText();

 private:
  void release();
  void take(char16_t* block);

  std::int32_t status_ = 0;
  char16_t* text_ = const_cast<char16_t*>(emptyText());
  std::uint32_t owned_ = 0;
};

// The length of zero-terminated UTF-16 text in units; 0 for null.
std::size_t WideLength(const char16_t* text);

// A new zero-terminated UTF-16 copy of ANSI text in a block of the C heap
// (free it with free()); null when out of memory. Null text gives null.
char16_t* AnsiToWideAlloc(const char* ansiText);

}  // namespace norvane
