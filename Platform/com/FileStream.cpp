/*
 * Implements a write-only stream straight over a file descriptor, with no buffer of its own. The
 * position lives in the descriptor, so a write continues where the last write or seek left off. A
 * negative descriptor marks the stream as closed, and writing, seeking, sizing and closing check
 * for it first. System failures become HRESULTs through errno.
 */
#include "Platform/com/FileStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/core/SystemError.h"

namespace norvane {
namespace {

// Puts the translated error code in the low 16 bits under 0x8007, so a code of 5 gives 0x80070005.
// Call it right after the failing system call, before anything else can change errno.
HRESULT LastErrorResult() {
  const platform::SystemError code = platform::systemErrorFromErrno(errno);
  return hresultFrom(0x80070000u | (code & 0xFFFFu));
}

}  // namespace

FileStream::~FileStream() {
  // A close error is lost here; call close() first to learn of it.
  if (descriptor_ >= 0) ::close(descriptor_);
}

HRESULT FileStream::Read(void*, ULONG, ULONG* done) {
  if (done != nullptr) *done = 0;
  return E_NOTIMPL;
}

HRESULT FileStream::Write(const void* buffer, ULONG size, ULONG* done) {
  if (done != nullptr) *done = 0;
  if (descriptor_ < 0) return E_UNEXPECTED;
  if (buffer == nullptr && size > 0) return E_POINTER;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  ULONG written = 0;
  while (written < size) {
    const ssize_t n = ::write(descriptor_, bytes + written, size - written);
    // A signal interrupted the call before any byte was written, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != ENOSPC) {
      if (done != nullptr) *done = written;
      return LastErrorResult();
    }
    // A full disk or a write of 0 bytes ends the loop. The bytes that did fit stay in the file and
    // are counted in done.
    if (n <= 0) break;
    written += static_cast<ULONG>(n);
  }
  if (done != nullptr) *done = written;
  return written < size ? kStreamDiskFull : S_OK;
}

HRESULT FileStream::Seek(std::int64_t move, STREAM_SEEK origin, std::uint64_t* position) {
  if (descriptor_ < 0) return E_UNEXPECTED;
  int whence = SEEK_SET;
  switch (origin) {
    case STREAM_SEEK_SET:
      break;
    case STREAM_SEEK_CUR:
      whence = SEEK_CUR;
      break;
    case STREAM_SEEK_END:
      whence = SEEK_END;
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  const off_t at = ::lseek(descriptor_, static_cast<off_t>(move), whence);
  if (at < 0) return errno == EINVAL ? STG_E_INVALIDFUNCTION : LastErrorResult();
  if (position != nullptr) *position = static_cast<std::uint64_t>(at);
  return S_OK;
}

HRESULT FileStream::SetSize(std::uint64_t size) {
  if (descriptor_ < 0) return E_UNEXPECTED;
  // off_t is signed, so a larger size would turn negative in the cast below.
  if (size > static_cast<std::uint64_t>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
  return ::ftruncate(descriptor_, static_cast<off_t>(size)) == 0 ? S_OK : LastErrorResult();
}

HRESULT FileStream::CopyTo(IStream*, std::uint64_t, std::uint64_t* read, std::uint64_t* written) {
  if (read != nullptr) *read = 0;
  if (written != nullptr) *written = 0;
  return E_NOTIMPL;
}

HRESULT FileStream::close() {
  if (descriptor_ < 0) return E_UNEXPECTED;
  const int result = ::close(descriptor_);
  // Cleared even when closing failed, so that neither a second close() nor the destructor closes
  // the number again, which might by then belong to another file.
  descriptor_ = -1;
  return result == 0 ? S_OK : LastErrorResult();
}

}  // namespace norvane
