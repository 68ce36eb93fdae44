#pragma once
// The LZW variant that codes the tiles and previews of palette pictures.
// A stream starts with one byte N, the largest literal value; then come
// codes packed least significant bit first: 0..N literals, N + 1 clear,
// N + 2 end, N + 3 upwards dictionary entries, at most 12 bits wide. The
// encoder writes through a byte sink; the decoder reads a byte source and
// hands out rows of a length its row sink chooses row by row.
//
// REQUIRES: one encoding and one decoding at a time, each with its own
// object, held by the caller on the UI thread. Not re-entrant.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace norvane {

// A picture layer whose data is damaged (shared with the other picture
// decoders).
inline constexpr int kPictureDecodeFailed = 34;
// The decoder's results besides the damaged status.
inline constexpr int kLzwStreamEnded = 0;
inline constexpr int kLzwRowSinkEnded = 1;

inline constexpr int kLzwMostCodeBits = 12;
inline constexpr std::size_t kLzwDictionarySize = std::size_t{1} << kLzwMostCodeBits;

// The initial code width for largest literal n.
int LzwInitialWidth(int largestLiteral);

class LzwEncoder {
 public:
  // Takes count bytes; non-zero when they were taken.
  using ByteSink = std::function<int(const std::uint8_t* bytes, std::size_t count)>;

  // Starts a stream: the byte N goes to the sink at once (its result is
  // returned), the clear code into the buffer.
  int start(ByteSink sink, int largestLiteral);
  // Codes count values (above N coded as 0); the sink's last result, 0
  // once it failed.
  int encodeBytes(const std::uint8_t* values, std::size_t count);
  // Writes the pending prefix and the end code and hands everything over;
  // the stream's total length, the byte N included. After a sink failure
  // the length still counts what the sink refused.
  std::size_t finish();

 private:
  struct Slot {
    std::uint16_t prefix = 0xFFFF;
    std::uint8_t value = 0;
    std::uint16_t code = 0;
  };
  static constexpr std::size_t kSlots = 6007;
  static constexpr std::size_t kProbeStep = 17;
  static constexpr std::size_t kBufferSize = 266;
  static constexpr std::size_t kFlushAbove = 256;

  void reset();
  void writeCode(int code);
  void flush(bool includePartial);

  ByteSink sink_;
  int largest_ = 0;
  int clear_ = 0;
  int end_ = 0;
  int width_ = 0;
  int nextCode_ = 0;
  int prefix_ = 0;
  bool prefixPending_ = false;
  std::array<Slot, kSlots> slots_{};
  std::array<std::uint8_t, kBufferSize> buffer_{};
  std::size_t bytePos_ = 0;
  int bitPos_ = 0;
  std::size_t produced_ = 0;
  int sinkResult_ = 0;
};

class LzwDecoder {
 public:
  // Fills up to count bytes of the layer's data; fewer, down to 0, at its
  // end.
  using ByteSource = std::function<std::size_t(std::uint8_t* buffer, std::size_t count)>;
  // Takes a full row (or, at the end code, the unfinished one) and returns
  // the next row's length, 0 to end, or -m to end with m as the length the
  // next continued decoding fills.
  using RowSink = std::function<std::int64_t(std::uint8_t* row, std::size_t length)>;

  // firstRowLength > 0 starts a stream from source (its byte N first);
  // 0 continues the stream in progress, rows going on into the same
  // buffer. Returns kLzwRowSinkEnded when the row sink ended the decoding,
  // kLzwStreamEnded at the end code, kPictureDecodeFailed when the data is
  // damaged (a code above the next free one, a dictionary past 12 bits,
  // data ending without the end code) or a row length passes the buffer.
  // Nothing is written outside row.
  int decode(std::span<std::uint8_t> row, std::size_t firstRowLength, const ByteSource& source,
             const RowSink& sink);

 private:
  static constexpr std::size_t kPieceSize = 512;
  static constexpr std::size_t kCarry = 2;
  static constexpr std::int64_t kPieceBits = 8 * kPieceSize;

  int start(std::size_t firstRowLength, const ByteSource& source);
  // The next code, or -1 when the data ended first.
  int readCode(const ByteSource& source);
  // Sets the next row from the sink's answer; false when the sink ended.
  bool takeRowAnswer(std::int64_t answer);
  void resetWidth();

  int largest_ = 0;
  int clear_ = 0;
  int end_ = 0;
  int firstFree_ = 0;
  int nextCode_ = 0;
  int width_ = 0;
  int limit_ = 0;
  int previous_ = 0;
  int firstValue_ = 0;
  bool damagedLength_ = false;
  std::size_t rowPos_ = 0;
  std::size_t rowEnd_ = 0;
  std::size_t rowCapacity_ = 0;
  std::array<std::uint8_t, kLzwDictionarySize> suffix_{};
  std::array<std::uint16_t, kLzwDictionarySize> prefix_{};
  // One string at most: every entry's prefix is an older entry, so a chain
  // is no longer than the dictionary, plus the repeated first value.
  std::array<std::uint8_t, kLzwDictionarySize + 2> stack_{};
  std::size_t stackDepth_ = 0;
  std::array<std::uint8_t, kCarry + kPieceSize + 1> input_{};
  std::int64_t bitPos_ = 0;
  std::int64_t validBits_ = 0;
};

}  // namespace norvane
