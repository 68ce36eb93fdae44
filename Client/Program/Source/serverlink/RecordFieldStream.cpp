/*
 * Presents a field's text as a read-only byte stream in stored form: one leading byte that carries
 * the first cell's mark, then the characters. Read does the work and moves the position, Seek only
 * sets it, and CopyTo is a loop over Read.
 */
#include "Client/Program/Source/serverlink/RecordFieldStream.h"

#include <algorithm>
#include <new>

#include "Client/Program/Source/serverlink/RecordConversation.h"

namespace norvane {
namespace {

constexpr std::size_t kCopyBuffer = 250;

}  // namespace

RecordFieldStream::RecordFieldStream(TextSource* source) : source_(source) {}

RecordFieldStream::~RecordFieldStream() = default;

RecordFieldStream* RecordFieldStream::create(TextSource* source) {
  return source != nullptr ? new (std::nothrow) RecordFieldStream(source) : nullptr;
}

HRESULT RecordFieldStream::Read(void* buffer, ULONG size, ULONG* done) {
  if (done != nullptr) {
    *done = 0;
  }
  if (buffer == nullptr && size > 0) {
    return E_POINTER;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  ULONG put = 0;
  // Position 0 is the leading byte, which the source doesn't hold as a character, so it is derived
  // from the first cell, or from null when the text is empty.
  if (position_ == 0 && size > 0) {
    TextCell first = 0;
    std::int32_t read = 0;
    if (source_->readCells(&first, 0, 1, &read) != kStatusOk) {
      return E_FAIL;
    }
    out[put++] = StoredLeadingByte(read == 1 ? &first : nullptr);
    ++position_;
  }
  const std::uint64_t end = this->size();
  if (put < size && position_ < end) {
    const std::int32_t count = std::int32_t(std::min<std::uint64_t>(size - put, end - position_));
    std::int32_t read = 0;
    // Stream position n is character n - 1. Reading 4 bytes of "nine" from the start gives the
    // leading byte and "nin"; the next read starts at position 4, character 3.
    if (source_->readChars(out + put, nullptr, std::int32_t(position_ - 1), count, &read, 0) !=
        kStatusOk) {
      return E_FAIL;
    }
    put += ULONG(read);
    position_ += std::uint64_t(read);
  }
  if (done != nullptr) {
    *done = put;
  }
  return S_OK;
}

HRESULT RecordFieldStream::Write(const void*, ULONG, ULONG* done) {
  if (done != nullptr) {
    *done = 0;
  }
  return STG_E_INVALIDFUNCTION;
}

HRESULT RecordFieldStream::Seek(std::int64_t move, STREAM_SEEK origin, std::uint64_t* position) {
  std::int64_t base = 0;
  switch (origin) {
    case STREAM_SEEK_SET:
      break;
    case STREAM_SEEK_CUR:
      base = std::int64_t(position_);
      break;
    case STREAM_SEEK_END:
      base = std::int64_t(size());
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  // Both are below 2^32 cells, so a move beyond this range can only be
  // refused or overflow.
  constexpr std::int64_t kReach = std::int64_t(1) << 40;
  // From base 5 a move of -5 reaches 0, while -6 is refused. A position past the end is accepted,
  // and Read then succeeds with no bytes.
  if (move < -base || move > kReach) {
    return STG_E_INVALIDFUNCTION;
  }
  position_ = std::uint64_t(base + move);
  if (position != nullptr) {
    *position = position_;
  }
  return S_OK;
}

HRESULT RecordFieldStream::SetSize(std::uint64_t) { return STG_E_ACCESSDENIED; }

HRESULT RecordFieldStream::CopyTo(IStream* target, std::uint64_t size, std::uint64_t* read,
                                  std::uint64_t* written) {
  if (read != nullptr) {
    *read = 0;
  }
  if (written != nullptr) {
    *written = 0;
  }
  if (target == nullptr) {
    return E_POINTER;
  }
  std::uint8_t buffer[kCopyBuffer];
  while (size > 0) {
    ULONG got = 0;
    HRESULT hr = Read(buffer, ULONG(std::min<std::uint64_t>(size, kCopyBuffer)), &got);
    // At the end of the data Read succeeds with nothing, so asking for more than remains still
    // returns success, and the counts tell how much was copied.
    if (FAILED(hr) || got == 0) {
      return hr;
    }
    size -= got;
    if (read != nullptr) {
      *read += got;
    }
    ULONG put = 0;
    hr = target->Write(buffer, got, &put);
    if (written != nullptr) {
      *written += put;
    }
    if (FAILED(hr)) {
      return hr;
    }
  }
  return S_OK;
}

HRESULT RecordFieldStream::Clone(IStream** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = create(source_.get());
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace norvane
