/*
 * Gathers converted text in a fixed buffer and passes it to a file descriptor. The subclasses turn
 * each kind of text into the file's encoding and hand the bytes to write, which spills through
 * writeOut to systemWrite. The first failure is kept in error_, and from then on write and
 * writeOut do nothing until a file is opened again.
 */
#include "Client/Program/Source/services/files/TextFileWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Engine/storage/shared/OsError.h"
#include "Engine/storage/shared/TextConversion.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

// Goes on after partial writes and interrupted calls. Other failures just end the loop, so the
// caller recognises them by a count lower than the one asked for.
std::int64_t systemWrite(int handle, const void* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(handle, static_cast<const char*>(bytes) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

std::u16string wideOfCodePoints(const char32_t* codePoints, std::size_t count) {
  const char16_t* units = nullptr;
  const std::size_t length = Utf32ToUtf16(&units, codePoints, count);
  return units != nullptr ? std::u16string(units, length) : std::u16string();
}

}  // namespace

// close is not virtual and uses base members alone, so it still works once the derived part is
// gone. Its result is lost here; a caller who needs it calls close first.
TextFileWriter::~TextFileWriter() { close(); }

int TextFileWriter::openAnsiPath(const char* path) {
  close();
  handle_ = CreateDiskFile(path, kOsAccessWrite, kOsShareNone, OsCreation::kCreateAlways, 0);
  error_ = 0;
  // Drops bytes that were buffered while no file was open, as close leaves those in place.
  position_ = 0;
  return handle_ >= 0 ? 0 : static_cast<int>(OsLastError());
}

int TextFileWriter::open(const char16_t* path) {
  return openAnsiPath(
      Utf16ToUtf8(path != nullptr ? std::u16string_view(path) : std::u16string_view()).c_str());
}

void TextFileWriter::writeOut(const void* bytes, std::size_t count) {
  // With nothing to write, a missing file is no error, so flushing an unused writer leaves error_
  // at 0.
  if (count == 0 || error_ != 0) return;
  if (handle_ < 0 || systemWrite(handle_, bytes, count) != static_cast<std::int64_t>(count)) {
    error_ = kTextWriterDiskFull;
  }
}

int TextFileWriter::write(const void* bytes, std::size_t count) {
  if (error_ != 0) return error_;
  const auto* in = static_cast<const unsigned char*>(bytes);
  // With 1000 bytes buffered, a write of 100 copies 24, writes out 1024 and sends the other 76
  // directly. A write that just fills the buffer leaves it full until the next write or flush.
  const std::size_t room = kTextWriterBufferBytes - position_;
  const std::size_t first = count < room ? count : room;
  if (first > 0) std::memcpy(buffer_ + position_, in, first);
  position_ += first;
  if (first < count) {
    // The buffer is full and bytes remain: out with the buffer, and the rest
    // straight to the file.
    writeOut(buffer_, position_);
    position_ = 0;
    writeOut(in + first, count - first);
  }
  return error_;
}

int TextFileWriter::flush() {
  writeOut(buffer_, position_);
  // Emptied even when the write failed; those bytes are not tried again.
  position_ = 0;
  return error_;
}

int TextFileWriter::close() {
  if (handle_ < 0) return 0;
  flush();
  const int closed = ::close(handle_);
  // Marks the file as closed whatever ::close returned, so a second close, or the destructor,
  // finds nothing to do and returns 0.
  handle_ = -1;
  if (closed != 0) return static_cast<int>(OsErrorFromErrno(errno));
  return error_;
}

// Reached through writeWide, where the other two writing methods end as well, so even an empty
// text puts the mark in the file.
void Utf8TextFileWriter::writeMark() {
  if (!markPending_) return;
  markPending_ = false;
  write("\xEF\xBB\xBF", 3);
}

int Utf8TextFileWriter::writeWide(const char16_t* units, std::size_t count) {
  writeMark();
  const std::string bytes = Utf16ToUtf8(std::u16string_view(units, count));
  return write(bytes.data(), bytes.size());
}

int Utf8TextFileWriter::writeCodePoints(const char32_t* codePoints, std::size_t count) {
  const std::u16string units = wideOfCodePoints(codePoints, count);
  return writeWide(units.data(), units.size());
}

int Utf8TextFileWriter::writeAnsi(const char* bytes, std::size_t count) {
  const std::string_view text(bytes, count);
  const std::u16string units =
      text.substr(0, 3) == "\xEF\xBB\xBF" ? Utf8ToUtf16(text.substr(3)) : AnsiToUtf16Text(text);
  return writeWide(units.data(), units.size());
}

int AnsiTextFileWriter::writeAnsi(const char* bytes, std::size_t count) {
  return write(bytes, count);
}

int AnsiTextFileWriter::writeWide(const char16_t* units, std::size_t count) {
  const std::string bytes = Utf16ToAnsiText(std::u16string_view(units, count));
  return write(bytes.data(), bytes.size());
}

int AnsiTextFileWriter::writeCodePoints(const char32_t* codePoints, std::size_t count) {
  const std::u16string units = wideOfCodePoints(codePoints, count);
  return writeWide(units.data(), units.size());
}

}  // namespace norvane
