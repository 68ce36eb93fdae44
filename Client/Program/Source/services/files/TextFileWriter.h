#pragma once
// Text files written through a small buffer that converts to the file's
// encoding. A writer remembers the first short write as the disk-full code
// 112 and then refuses every later write, so that its caller learns of a
// full disk from the next write or at the close. One thread per writer.

#include <cstddef>
#include <cstdint>

namespace norvane {

inline constexpr int kTextWriterDiskFull = 112;
inline constexpr std::size_t kTextWriterBufferBytes = 1024;

class TextFileWriter {
 public:
  TextFileWriter() = default;
  virtual ~TextFileWriter();
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;

  virtual int writeCodePoints(const char32_t* codePoints, std::size_t count) = 0;
  virtual int writeWide(const char16_t* units, std::size_t count) = 0;
  virtual int writeAnsi(const char* bytes, std::size_t count) = 0;

  // Creates the file (replacing one of that name), unshared; 0 or the
  // system error. The path is UTF-16, or the system's 8-bit path.
  int open(const char16_t* path);
  int openAnsiPath(const char* path);
  // Buffers the bytes; a full buffer is written out and what remains goes
  // to the file in one write. Returns the writer's error.
  int write(const void* bytes, std::size_t count);
  // Writes out the buffer and empties it.
  int flush();
  // Flushes and closes; 0 or the system error of the close (or the
  // writer's error).
  int close();

  int error() const { return error_; }
  std::size_t buffered() const { return position_; }

 private:
  void writeOut(const void* bytes, std::size_t count);

  int error_ = 0;
  unsigned char buffer_[kTextWriterBufferBytes] = {};
  std::size_t position_ = 0;
  int handle_ = -1;
};

// UTF-8, with the byte-order mark EF BB BF before the first text when asked
// for. 8-bit text is read as Windows-1252 (or as UTF-8 after its own mark).
class Utf8TextFileWriter final : public TextFileWriter {
 public:
  explicit Utf8TextFileWriter(bool markPending) : markPending_(markPending) {}
  int writeCodePoints(const char32_t* codePoints, std::size_t count) override;
  int writeWide(const char16_t* units, std::size_t count) override;
  int writeAnsi(const char* bytes, std::size_t count) override;

 private:
  void writeMark();
  bool markPending_;
};

// The ANSI code page (Windows-1252): 8-bit text unchanged.
class AnsiTextFileWriter final : public TextFileWriter {
 public:
  int writeCodePoints(const char32_t* codePoints, std::size_t count) override;
  int writeWide(const char16_t* units, std::size_t count) override;
  int writeAnsi(const char* bytes, std::size_t count) override;
};

}  // namespace norvane
