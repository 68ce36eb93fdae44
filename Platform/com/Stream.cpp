/*
 * Keeps a byte vector and a 64-bit position behind IStream, and offers helpers that work through
 * that interface on streams of other kinds too. Read, Write and CopyTo start at the shared
 * position and advance it; Seek sets it freely, even beyond the last byte, where reads give
 * nothing and a write fills the gap. Growth is capped at kMaxMemoryStream. The size helpers learn
 * a size by seeking to the end and back, so they move the position for a moment.
 */
#include "Platform/com/Stream.h"

#include "Platform/com/ComObject.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Memory streams never hold more than this, so that sizes fit the 32-bit
// counts of Read and Write's callers' arithmetic and a damaged size asked
// by SetSize cannot exhaust memory.
constexpr std::uint64_t kMaxMemoryStream = std::uint64_t{1} << 31;

class MemoryStream final : public SingleInterfaceObject<IStream> {
 public:
  explicit MemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // The count is the smaller of size and what is left: with 5 bytes, position 3 and size 8, n is
  // 2. A position at or past the end leaves 0, and that is still S_OK.
  HRESULT Read(void* buffer, ULONG size, ULONG* done) override {
    if (done != nullptr) *done = 0;
    if (buffer == nullptr && size > 0) return E_POINTER;
    std::uint64_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    ULONG n = static_cast<ULONG>(std::min<std::uint64_t>(size, available));
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    if (done != nullptr) *done = n;
    return S_OK;
  }

  HRESULT Write(const void* buffer, ULONG size, ULONG* done) override {
    if (done != nullptr) *done = 0;
    if (buffer == nullptr && size > 0) return E_POINTER;
    std::uint64_t end = position_ + size;
    if (end > kMaxMemoryStream) return STG_E_MEDIUMFULL;
    try {
      // Growing fills new bytes with zeros, so writing 2 bytes at position 10 of a 4-byte stream
      // gives 12 bytes with 4 to 9 zero. If the allocation fails, neither contents nor position
      // have changed.
      if (end > bytes_.size()) bytes_.resize(end);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (size > 0) std::memcpy(bytes_.data() + position_, buffer, size);
    position_ = end;
    if (done != nullptr) *done = size;
    return S_OK;
  }

  HRESULT Seek(std::int64_t move, STREAM_SEEK origin, std::uint64_t* position) override {
    std::int64_t base;
    switch (origin) {
      case STREAM_SEEK_SET:
        base = 0;
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<std::int64_t>(position_);
        break;
      case STREAM_SEEK_END:
        base = static_cast<std::int64_t>(bytes_.size());
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    // The base is below kMaxMemoryStream, so with move bounded the sum
    // cannot overflow.
    if (move < -base || move > static_cast<std::int64_t>(kMaxMemoryStream)) {
      return STG_E_INVALIDFUNCTION;
    }
    position_ = static_cast<std::uint64_t>(base + move);
    if (position != nullptr) *position = position_;
    return S_OK;
  }

  HRESULT SetSize(std::uint64_t size) override {
    if (size > kMaxMemoryStream) return STG_E_MEDIUMFULL;
    try {
      // Shortens the stream or extends it with zeros; the position stays put and may then lie past
      // the end.
      bytes_.resize(size);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT CopyTo(IStream* target, std::uint64_t size, std::uint64_t* read,
                 std::uint64_t* written) override {
    if (read != nullptr) *read = 0;
    if (written != nullptr) *written = 0;
    if (target == nullptr) return E_POINTER;
    std::uint64_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    // The available bytes never exceed the 2^31 cap, so the narrowing holds even for a huge size.
    ULONG n = static_cast<ULONG>(std::min<std::uint64_t>(size, available));
    ULONG put = 0;
    HRESULT hr = target->Write(bytes_.data() + position_, n, &put);
    // The position advances by the bytes offered, not by those the target took, so *read and
    // *written can differ when the target fails.
    position_ += n;
    if (read != nullptr) *read = n;
    if (written != nullptr) *written = put;
    return hr;
  }

 private:
  bool answers(const IID& iid) const override {
    // IStream declares Read and Write first, as ISequentialStream does, so one object can answer
    // for both.
    return iid == IID_IStream || iid == IID_ISequentialStream;
  }

  std::vector<std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
};

}  // namespace

HRESULT CreateMemoryStream(std::vector<std::uint8_t> bytes, IStream** stream) {
  if (stream == nullptr) return E_POINTER;
  *stream = nullptr;
  if (bytes.size() > kMaxMemoryStream) return STG_E_MEDIUMFULL;
  auto* created = new (std::nothrow) MemoryStream(std::move(bytes));
  if (created == nullptr) return E_OUTOFMEMORY;
  *stream = created;
  return S_OK;
}

HRESULT ReadStreamToEnd(IStream* stream, std::vector<std::uint8_t>* bytes) {
  if (stream == nullptr || bytes == nullptr) return E_POINTER;
  bytes->clear();
  std::uint8_t chunk[16384];
  for (;;) {
    ULONG got = 0;
    HRESULT hr = stream->Read(chunk, sizeof chunk, &got);
    if (FAILED(hr)) return hr;
    // Only a read of nothing ends the loop, because a stream may return short chunks before its
    // end. 20000 bytes can arrive as 16384, 3616 and 0. After a failure the bytes gathered so far
    // stay in *bytes.
    if (got == 0) return S_OK;
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
}

HRESULT StreamBytesLeft(IStream* stream, std::uint64_t* left) {
  if (stream == nullptr || left == nullptr) return E_POINTER;
  std::uint64_t position = 0;
  std::uint64_t end = 0;
  // The position must be taken before the move to the end, or it could not be restored. *left is
  // written only once every seek has succeeded.
  HRESULT hr = stream->Seek(0, STREAM_SEEK_CUR, &position);
  if (SUCCEEDED(hr)) hr = stream->Seek(0, STREAM_SEEK_END, &end);
  if (FAILED(hr)) return hr;
  hr = stream->Seek(static_cast<std::int64_t>(position), STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  *left = end > position ? end - position : 0;
  return S_OK;
}

HRESULT StreamTotalSize(IStream* stream, std::uint64_t* size) {
  if (stream == nullptr || size == nullptr) return E_POINTER;
  std::uint64_t position = 0;
  HRESULT hr = stream->Seek(0, STREAM_SEEK_CUR, &position);
  // The end position is the size, and it goes straight into *size, so *size may be set even when
  // the seek back fails.
  if (SUCCEEDED(hr)) hr = stream->Seek(0, STREAM_SEEK_END, size);
  if (FAILED(hr)) return hr;
  return stream->Seek(static_cast<std::int64_t>(position), STREAM_SEEK_SET, nullptr);
}
