#pragma once
// Streams of bytes (IStream) and a stream over memory that grows as it is
// written. Positions and sizes are 64-bit; a read past the end gives fewer
// bytes and S_OK, as callers check the count they got.

#include <cstdint>
#include <vector>

#include "Platform/com/ComInterfaces.h"

inline constexpr IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
inline constexpr IID IID_IStream = {
    0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

enum STREAM_SEEK : DWORD {
  STREAM_SEEK_SET = 0,
  STREAM_SEEK_CUR = 1,
  STREAM_SEEK_END = 2,
};

inline constexpr HRESULT STG_E_INVALIDFUNCTION = hresultFrom(0x80030001u);
inline constexpr HRESULT STG_E_ACCESSDENIED = hresultFrom(0x80030005u);
inline constexpr HRESULT STG_E_MEDIUMFULL = hresultFrom(0x80030070u);

struct IStream : IUnknown {
  // *done (may be null) receives the bytes read; fewer than asked at the end.
  virtual HRESULT Read(void* buffer, ULONG size, ULONG* done) = 0;
  virtual HRESULT Write(const void* buffer, ULONG size, ULONG* done) = 0;
  // Moves to origin + move; STG_E_INVALIDFUNCTION for a position before 0.
  // *position (may be null) receives the new position.
  virtual HRESULT Seek(std::int64_t move, STREAM_SEEK origin, std::uint64_t* position) = 0;
  virtual HRESULT SetSize(std::uint64_t size) = 0;
  // Reads up to `size` bytes from here and writes them to target; *read and
  // *written (may be null) receive the counts.
  virtual HRESULT CopyTo(IStream* target, std::uint64_t size, std::uint64_t* read,
                         std::uint64_t* written) = 0;

 protected:
  ~IStream() = default;
};

// A new stream at position 0 over `bytes` (taken over; empty for a new
// stream), freed with the stream. E_POINTER for a null out, E_OUTOFMEMORY.
[[nodiscard]] HRESULT CreateMemoryStream(std::vector<std::uint8_t> bytes, IStream** stream);

// The bytes from the stream's position to its end; the position is left at
// the end.
[[nodiscard]] HRESULT ReadStreamToEnd(IStream* stream, std::vector<std::uint8_t>* bytes);

// How many bytes follow the stream's position; the position is left where
// it was.
[[nodiscard]] HRESULT StreamBytesLeft(IStream* stream, std::uint64_t* left);

// The stream's whole size (what a stream's Stat reports); the position is
// left where it was.
[[nodiscard]] HRESULT StreamTotalSize(IStream* stream, std::uint64_t* size);
