#pragma once
// TransferFileReader: the buffered reader under every file import. It
// finds the file's encoding from its first bytes (UTF-16 of either byte
// order, with or without a mark, and the UTF-8 mark), hands out UTF-16
// files as UTF-8, translates the DOS character sets (code pages 437 and
// 850) byte by byte to Windows-1252, and for text imports ends the data at
// the first Ctrl-Z. The Internal transfer format opens it with
// kOptionInternal: only a leading UTF-8 mark is skipped, every other byte
// is data.
//
// Positions and sizes are 64-bit; the reader never reads beyond the size
// it recorded at open (in UTF-16 units for a UTF-16 file).
//
// REQUIRES: one thread at a time.

#include <cstdint>
#include <memory>

#include "Platform/com/HResult.h"

namespace norvane {

class TransferFileReader {
 public:
  // Character-set options of a file import.
  static constexpr int kOptionInternal = -1;
  static constexpr int kOptionWindows = 0;
  static constexpr int kOptionDos437 = 1;
  static constexpr int kOptionDos850 = 2;
  // UTF-16 modes.
  static constexpr int kNotUtf16 = 0;
  static constexpr int kUtf16Little = 1;
  static constexpr int kUtf16Big = 2;

  static constexpr std::uint32_t kBufferBytes = 1024;

  TransferFileReader() = default;
  ~TransferFileReader();
  TransferFileReader(const TransferFileReader&) = delete;
  TransferFileReader& operator=(const TransferFileReader&) = delete;

  // Closes any open file and opens path (a disk file that must exist):
  // S_OK, E_OUTOFMEMORY, or the HRESULT of the system's error.
  [[nodiscard]] HRESULT open(const char* path, int option);
  void close();
  bool isOpen() const { return file_ >= 0; }

  // The next byte; 0 with atEnd() true once the data has ended.
  std::uint8_t readByte() {
    if (current_ == end_ && !fill()) return 0;
    return *current_++;
  }
  bool atEnd() const { return endOfData_ && current_ == end_; }
  // Moves on n bytes, never past the size.
  void skip(std::uint64_t n);
  // Copies up to n bytes into buffer; the count copied (less at the end).
  std::uint64_t read(std::uint8_t* buffer, std::uint64_t n);
  // Back to the first data byte.
  void rewind();
  // Bytes that the data still holds after the current one (units for a
  // UTF-16 file).
  std::uint64_t remaining() const;
  // (bytes consumed, size), halved together until each is at most
  // 0x7ffffffe.
  void progress(std::int32_t* done, std::int32_t* total) const;

  int utf16Mode() const { return utf16_; }
  // The bytes handed out are UTF-8 (a UTF-16 file or a UTF-8 mark).
  bool textIsUtf8() const { return textIsUtf8_; }
  int option() const { return option_; }
  std::uint64_t size() const { return size_; }

 private:
  // Reads the next block into the buffer; false (end of data) when none.
  bool fill();
  std::uint32_t readUtf16Block(std::uint64_t units);
  void translate(std::uint8_t* from, std::uint8_t* to) const;
  void resetBuffer();

  int file_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t delivered_ = 0;
  std::uint64_t dataStart_ = 0;
  int utf16_ = kNotUtf16;
  bool textIsUtf8_ = false;
  int option_ = kOptionWindows;
  const std::uint8_t* table_ = nullptr;
  // UTF-16 to UTF-8 gives at most three bytes a unit.
  std::uint8_t buffer_[kBufferBytes * 3] = {};
  std::unique_ptr<std::uint8_t[]> raw_;
  char16_t pendingHigh_ = 0;
  std::uint8_t* current_ = buffer_;
  std::uint8_t* end_ = buffer_;
  bool endOfData_ = false;
};

// The table that turns code page 437 (option 1) or 850 (option 2) into
// Windows-1252; null for any other option.
const std::uint8_t* DosToWindowsTable(int option);

}  // namespace norvane
