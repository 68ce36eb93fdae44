/*
 * Turns base64 text into a file and a file into base64 text. Writing decodes the whole text into
 * one heap buffer, puts the bytes into a temporary file in the target's folder and gives that the
 * target's name as the last step, so the name never stands for a half-written file. Reading
 * allocates the result at its exact final length and uses the same memory to hold the file's bytes
 * while encoding them. Failures travel as HRESULTs made from the system error, which has to be
 * fetched before another call replaces it.
 */
#include "Client/Program/Source/services/files/Base64Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/storage/shared/OsError.h"
#include "Engine/storage/shared/WebEncoding.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

constexpr std::uint32_t kGroupsPerLine = 19;  // 76 characters
constexpr int kTemporaryNameTries = 16;

HRESULT lastSystemError() { return SystemErrorToHResult(OsLastError()); }
HRESULT errnoHresult(int error) { return SystemErrorToHResult(OsErrorFromErrno(error)); }

// Decodes into buffer (room for length / 4 x 3 + 4 bytes); returns the count.
std::size_t decode(const char16_t* text, std::size_t length, std::uint8_t* buffer) {
  std::size_t written = 0;
  std::uint32_t bits = 0;
  int collected = 0;
  for (std::size_t i = 0; i < length; ++i) {
    // Larger code units are ruled out before the cast, which would otherwise turn 0x0141 into
    // 0x41, the letter 'A'.
    const int value = text[i] <= 255 ? Base64DigitValue(static_cast<unsigned char>(text[i])) : -1;
    if (value < 0) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    if (++collected == 4) {
      buffer[written++] = static_cast<std::uint8_t>(bits >> 16);
      buffer[written++] = static_cast<std::uint8_t>(bits >> 8);
      buffer[written++] = static_cast<std::uint8_t>(bits);
      collected = 0;
      bits = 0;
    }
  }
  // Fill characters were skipped above, so the count of left-over digits alone decides the last
  // bytes: three digits hold 18 bits, of which the top 16 are two bytes; two hold 12, of which the
  // top 8 are one.
  if (collected == 3) {
    buffer[written++] = static_cast<std::uint8_t>(bits >> 10);
    buffer[written++] = static_cast<std::uint8_t>(bits >> 2);
  } else if (collected == 2) {
    buffer[written++] = static_cast<std::uint8_t>(bits >> 4);
  } else if (collected == 1) {
    buffer[written++] = static_cast<std::uint8_t>(bits << 2);
  }
  return written;
}

// A new file beside target, created exclusively with the mode a created
// file would get; its name in *name. -1 with the OS error set.
int createBeside(const std::string& target, std::string* name) {
  static std::uint32_t serial = 0;
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    *name = target + ".~" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // A taken name is the one error worth another try with the next serial; anything else ends the
    // search at once.
    if (fd >= 0 || errno != EEXIST) {
      if (fd < 0) SetOsLastErrorFromErrno();
      return fd;
    }
  }
  SetOsLastError(kOsErrorFileExists);
  return -1;
}

// Writes all bytes; the HRESULT of a failure (a short write: disk full).
HRESULT writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return errno == EFBIG || errno == ENOSPC ? SystemErrorToHResult(kOsErrorDiskFull)
                                               : errnoHresult(errno);
    if (n == 0) return SystemErrorToHResult(kOsErrorDiskFull);
    done += static_cast<std::size_t>(n);
  }
  return S_OK;
}

HRESULT writeFileSafely(const std::string& path, const std::uint8_t* bytes, std::size_t count,
                        bool replace) {
  // An early refusal that saves writing the bytes; the rename below decides again, as the file may
  // appear in between.
  if (!replace && ::access(path.c_str(), F_OK) == 0)
    return SystemErrorToHResult(kOsErrorFileExists);
  std::string temporary;
  const int fd = createBeside(path, &temporary);
  if (fd < 0) return lastSystemError();
  // A replaced file keeps its permissions, as it would if written in place.
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) ::fchmod(fd, existing.st_mode & 07777);
  HRESULT result = writeAll(fd, bytes, count);
  // The data must be on disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (SUCCEEDED(result) && ::fsync(fd) != 0) result = errnoHresult(errno);
  // close can report a late write error, but it must not cover up an earlier one.
  if (::close(fd) != 0 && SUCCEEDED(result)) result = errnoHresult(errno);
  if (SUCCEEDED(result)) {
    // Without replace the name is taken only when it is still free.
    const int renamed = replace ? ::rename(temporary.c_str(), path.c_str())
                                : RenameNoReplace(temporary.c_str(), path.c_str());
    if (renamed != 0) result = errnoHresult(errno);
  }
  if (FAILED(result)) ::unlink(temporary.c_str());
  return result;
}

}  // namespace

HRESULT WriteFileFromBase64(const char16_t* fileName, const char16_t* text, bool replace) {
  if (fileName == nullptr) return E_POINTER;
  std::size_t length = 0;
  if (text != nullptr) {
    while (text[length] != 0) ++length;
  }
  // Four digits give three bytes and the up to three left over at most two, so the 4 extra cover
  // the rest and keep the size above zero for an empty text.
  auto* buffer = static_cast<std::uint8_t*>(PrivateHeapAlloc(length / 4 * 3 + 4));
  if (buffer == nullptr) return E_OUTOFMEMORY;
  const std::size_t count = decode(text, length, buffer);
  const HRESULT result = writeFileSafely(Utf16ToUtf8(fileName), buffer, count, replace);
  PrivateHeapFree(buffer);
  return result;
}

HRESULT ReadFileIntoBase64(const char16_t* fileName, std::uint32_t mode, BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  mode &= 3;
  if (mode == 3) return E_INVALIDARG;
  if (fileName == nullptr) return E_POINTER;
  const int fd = CreateDiskFile(Utf16ToUtf8(fileName).c_str(), kOsAccessRead, kOsShareRead,
                                OsCreation::kOpenExisting, kOsFlagSequentialScan);
  if (fd < 0) return lastSystemError();
  struct stat status {};
  HRESULT result = ::fstat(fd, &status) == 0 ? S_OK : errnoHresult(errno);
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (SUCCEEDED(result) && size >= 0x100000000ull) result = E_OUTOFMEMORY;
  if (SUCCEEDED(result)) {
    // 58 bytes make 20 groups and, as no break follows the last line, 19 / 19 = 1 break; with CR
    // LF that is 80 + 2 characters. 57 bytes make 19 groups and no break.
    const std::uint64_t groups = (size + 2) / 3;
    const std::uint64_t breaks = groups > 0 ? (groups - 1) / kGroupsPerLine : 0;
    const std::uint64_t breakChars =
        mode == kBase64BreakCrLf ? 2 : (mode == kBase64BreakLf ? 1 : 0);
    const std::uint64_t characters = groups * 4 + breaks * breakChars;
    // This bound is reached long before 4 GB: without breaks, at about 1.6 billion bytes of file.
    BSTR out = characters <= 0x7FFFFFFFu ? SysAllocStringLen(nullptr, static_cast<UINT>(characters))
                                         : nullptr;
    if (out == nullptr) result = E_OUTOFMEMORY;
    if (out != nullptr && size > 0) {
      // The file goes to the end of the result's own buffer and is encoded
      // from the front: each group's characters end before the bytes not yet
      // read (8 bytes written per 3 read, with 5 bytes a group to spare).
      auto* area = reinterpret_cast<unsigned char*>(out);
      // For 58 bytes and 82 characters the area is 164 bytes long and the file starts at byte 106.
      const std::uint64_t start = characters * 2 - size;
      int status2 = 0;
      if (ReadFileBytes(fd, area + start, static_cast<std::uint32_t>(size), &status2) != size) {
        result = lastSystemError();
        // A short read may leave no system error behind, and success must not be reported for it.
        if (SUCCEEDED(result)) result = E_FAIL;
      } else {
        std::uint64_t at = 0;
        for (std::uint64_t g = 0; g < groups; ++g) {
          std::uint8_t group[3] = {};
          const std::uint64_t left = size - g * 3;
          const int take = left >= 3 ? 3 : static_cast<int>(left);
          // Copied out first, because the group's own characters may land on its bytes: in the
          // 58-byte case the last byte is read from place 163, which the final character then
          // overwrites. A short group keeps zeros in the rest.
          std::memcpy(group, area + start + g * 3, static_cast<std::size_t>(take));
          // The break goes in front of a new line's first group, so the text never ends in one.
          if (g > 0 && g % kGroupsPerLine == 0) {
            if (mode == kBase64BreakCrLf) out[at++] = u'\r';
            if (mode != kBase64NoBreaks) out[at++] = u'\n';
          }
          char characters4[4];
          Base64EncodeGroup(group, take, characters4);
          for (char c : characters4) out[at++] = static_cast<char16_t>(c);
        }
      }
    }
    if (FAILED(result)) {
      SysFreeString(out);
    } else {
      *text = out;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace norvane
