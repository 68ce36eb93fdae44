#include "Client/Program/Source/pictures/PictureLzw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace norvane {
namespace {

std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& values, int largest) {
  std::vector<std::uint8_t> out;
  LzwEncoder encoder;
  encoder.start(
      [&](const std::uint8_t* bytes, std::size_t count) {
        out.insert(out.end(), bytes, bytes + count);
        return 1;
      },
      largest);
  encoder.encodeBytes(values.data(), values.size());
  const std::size_t produced = encoder.finish();
  EXPECT_EQ(produced, out.size());
  return out;
}

// A byte source over a stream.
struct Stream {
  std::vector<std::uint8_t> bytes;
  std::size_t at = 0;
  LzwDecoder::ByteSource source() {
    return [this](std::uint8_t* buffer, std::size_t count) {
      const std::size_t n = std::min(count, bytes.size() - at);
      if (n != 0) std::memcpy(buffer, bytes.data() + at, n);  // an empty stream has no data()
      at += n;
      return n;
    };
  }
};

// Codes of a stream written by hand, least significant bit first, each at
// its own width.
std::vector<std::uint8_t> PackCodes(int largest, const std::vector<std::pair<int, int>>& codes) {
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(largest)};
  std::uint64_t bits = 0;
  int held = 0;
  for (auto [code, width] : codes) {
    bits |= static_cast<std::uint64_t>(code) << held;
    held += width;
    while (held >= 8) {
      out.push_back(static_cast<std::uint8_t>(bits));
      bits >>= 8;
      held -= 8;
    }
  }
  if (held > 0) out.push_back(static_cast<std::uint8_t>(bits));
  return out;
}

struct Decoded {
  int result = -1;
  std::vector<std::vector<std::uint8_t>> rows;
};

// Decodes into rows of rowLength; the sink answers 0 after maxRows rows.
Decoded Decode(std::vector<std::uint8_t> bytes, std::size_t rowLength,
               std::size_t maxRows = 1u << 30) {
  Stream s;
  s.bytes = std::move(bytes);
  Decoded decoded;
  std::vector<std::uint8_t> row(rowLength + 16, 0xEE);
  LzwDecoder decoder;
  decoded.result = decoder.decode(
      std::span(row.data(), rowLength), rowLength, s.source(),
      [&](std::uint8_t* r, std::size_t length) -> std::int64_t {
        decoded.rows.emplace_back(r, r + length);
        return decoded.rows.size() < maxRows ? static_cast<std::int64_t>(rowLength) : 0;
      });
  // Nothing past the row.
  for (std::size_t i = rowLength; i < row.size(); ++i) EXPECT_EQ(row[i], 0xEE);
  return decoded;
}

std::vector<std::uint8_t> Joined(const Decoded& d) {
  std::vector<std::uint8_t> all;
  for (const auto& r : d.rows) all.insert(all.end(), r.begin(), r.end());
  return all;
}

TEST(PictureLzw, InitialWidths) {
  for (auto [largest, width] : {std::pair{0, 2}, std::pair{1, 3}, std::pair{4, 3}, std::pair{5, 4},
                                std::pair{15, 5}, std::pair{255, 9}}) {
    EXPECT_EQ(LzwInitialWidth(largest), width) << largest;
  }
}

TEST(PictureLzw, LayerOfZerosCodesValuesAboveNAsZero) {
  // N = 0: width 2, clear 1, end 2; 7 is above N and codes as 0.
  const std::vector<std::uint8_t> stream = Encode({0, 7, 0}, 0);
  ASSERT_GE(stream.size(), 2u);
  EXPECT_EQ(stream[0], 0);
  EXPECT_EQ(stream[1] & 3, 1);  // the clear code first, 2 bits wide
  const Decoded d = Decode(stream, 3);
  EXPECT_EQ(d.result, kLzwStreamEnded);
  ASSERT_GE(d.rows.size(), 1u);
  EXPECT_EQ(d.rows[0], (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST(PictureLzw, RoundTripsPastAFullDictionary) {
  // Pseudo-random bytes make more than 4,096 distinct strings, so the
  // encoder clears and both sides start over, several times.
  std::vector<std::uint8_t> values(60000);
  std::uint32_t seed = 12345;
  for (auto& v : values) {
    seed = seed * 1103515245 + 12345;
    v = static_cast<std::uint8_t>(seed >> 16);
  }
  for (std::size_t i = 20000; i < 30000; ++i)
    values[i] = static_cast<std::uint8_t>(i % 7);  // long strings
  for (int largest : {255, 15}) {
    SCOPED_TRACE(largest);
    std::vector<std::uint8_t> expected = values;
    for (auto& v : expected) v = v > largest ? 0 : v;
    const Decoded d = Decode(Encode(values, largest), 100);
    EXPECT_EQ(d.result, kLzwStreamEnded);
    EXPECT_EQ(Joined(d), expected);
    // The last, full rows and then the (empty) unfinished one at the end code.
    EXPECT_EQ(d.rows.back().size(), 0u);
  }
}

TEST(PictureLzw, ClearCodeFollowsTheCodeThatPassed4093) {
  // N = 255: after 4,094 - 257 entries the encoder writes the next value
  // and a clear at 12 bits. Count the codes up to the first clear.
  std::vector<std::uint8_t> values;
  for (int a = 0; a < 256 && values.size() < 20000; ++a) {
    for (int b = 0; b < 256 && values.size() < 20000; b += 3) {
      values.push_back(static_cast<std::uint8_t>(a));
      values.push_back(static_cast<std::uint8_t>(b));
    }
  }
  const std::vector<std::uint8_t> stream = Encode(values, 255);
  // Read codes back at the widths both sides use.
  std::size_t bit = 8;
  int width = 9, next = 257, codes = 0, clearAt = -1;
  auto readCode = [&]() {
    int code = 0;
    for (int i = 0; i < width; ++i, ++bit) code |= ((stream[bit / 8] >> (bit % 8)) & 1) << i;
    return code;
  };
  EXPECT_EQ(readCode(), 256);  // the opening clear
  while (clearAt < 0) {
    const int code = readCode();
    ++codes;
    if (code == 256) {
      clearAt = codes;
      break;
    }
    ASSERT_NE(code, 257);
    ++next;
    if (next == 1 << width) ++width;
    ASSERT_LE(width, 12);
  }
  // Codes 1 .. 3837 took the next code from 257 to 4,094; then v; then clear.
  EXPECT_EQ(clearAt, 4094 - 257 + 2);
  EXPECT_EQ(width, 12);
}

TEST(PictureLzw, KwkwkCodeDecodesToPreviousStringPlusItsFirstValue) {
  // N = 3 (width 3): clear, 1, then code 6, the decoder's next code: "1" + "1".
  const Decoded d = Decode(PackCodes(3, {{4, 3}, {1, 3}, {6, 3}, {5, 3}}), 8);
  EXPECT_EQ(d.result, kLzwStreamEnded);
  ASSERT_EQ(d.rows.size(), 1u);
  EXPECT_EQ(d.rows[0], (std::vector<std::uint8_t>{1, 1, 1}));
  // The encoder writes the same for 1, 1, 1.
  EXPECT_EQ(Encode({1, 1, 1}, 3), PackCodes(3, {{4, 3}, {1, 3}, {6, 3}, {5, 3}}));
}

TEST(PictureLzw, EndCodeMidRowHandsThePartialRow) {
  const Decoded d = Decode(Encode({1, 2, 3, 4, 5}, 15), 4);
  EXPECT_EQ(d.result, kLzwStreamEnded);
  ASSERT_EQ(d.rows.size(), 2u);
  EXPECT_EQ(d.rows[0], (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(d.rows[1], (std::vector<std::uint8_t>{5}));
}

TEST(PictureLzw, SinkEndingAfterTheLastRowStopsBeforeTheEndCode) {
  std::vector<std::uint8_t> values(64);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>(i % 16);
  // A decoder that read on would meet the end code and hand a fifth,
  // empty row.
  const Decoded d = Decode(Encode(values, 15), 16, 4);
  EXPECT_EQ(d.result, kLzwRowSinkEnded);
  EXPECT_EQ(d.rows.size(), 4u);
  EXPECT_EQ(Joined(d), values);
}

TEST(PictureLzw, ContinuingFillsTheLengthTheSinkLeft) {
  const std::vector<std::uint8_t> values{1, 2, 3, 4, 5, 6, 7};
  Stream s;
  s.bytes = Encode(values, 15);
  std::vector<std::uint8_t> row(8);
  std::vector<std::vector<std::uint8_t>> rows;
  LzwDecoder decoder;
  auto sink = [&](std::uint8_t* r, std::size_t length) -> std::int64_t {
    rows.emplace_back(r, r + length);
    return rows.size() == 1 ? -5 : 0;
  };
  EXPECT_EQ(decoder.decode(row, 2, s.source(), sink), kLzwRowSinkEnded);
  EXPECT_EQ(decoder.decode(row, 0, s.source(), sink), kLzwRowSinkEnded);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (std::vector<std::uint8_t>{3, 4, 5, 6, 7}));
}

TEST(PictureLzw, DamagedStreamsEndAsDamagedWithoutWritingPastTheRow) {
  const struct {
    const char* damage;
    std::vector<std::uint8_t> stream;
  } cases[] = {
      {"code above the next free code", PackCodes(3, {{4, 3}, {1, 3}, {7, 3}, {5, 3}})},
      {"code beyond the first free one right after a clear",
       PackCodes(3, {{4, 3}, {7, 3}, {5, 3}})},
      {"data ends without an end code", PackCodes(3, {{4, 3}, {1, 3}, {2, 3}})},
      {"no byte N", {}},
      // A dictionary that fills to 4,096 entries without a clear.
      {"dictionary past 12 bits",
       [] {
         std::vector<std::pair<int, int>> codes{{256, 9}};
         int next = 257, width = 9;
         for (int i = 0; i < 5000; ++i) {
           codes.push_back({i % 256, width});
           if (i > 0 && ++next == 1 << width) ++width;
         }
         return PackCodes(255, codes);
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    const Decoded d = Decode(c.stream, 4);
    EXPECT_EQ(d.result, kPictureDecodeFailed);
  }
}

TEST(PictureLzw, LongestStringsFitTheStack) {
  // One value repeated makes strings one longer each time: the longest
  // ones pass the old 1,449-byte stack.
  const std::vector<std::uint8_t> values(3000 * 3001 / 2 / 2, 9);
  const Decoded d = Decode(Encode(values, 15), 4096);
  EXPECT_EQ(d.result, kLzwStreamEnded);
  EXPECT_EQ(Joined(d), values);
}

TEST(PictureLzw, FailingSinkStopsOutputButTheLengthKeepsCounting) {
  std::vector<std::uint8_t> values(5000);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>(i * 7);
  const std::size_t full = Encode(values, 255).size();
  LzwEncoder encoder;
  int calls = 0;
  std::size_t taken = 0;
  EXPECT_EQ(encoder.start(
                [&](const std::uint8_t*, std::size_t count) {
                  ++calls;
                  if (calls > 2) return 0;
                  taken += count;
                  return 1;
                },
                255),
            1);
  EXPECT_EQ(encoder.encodeBytes(values.data(), values.size()), 0);
  EXPECT_EQ(encoder.finish(), full);
  EXPECT_EQ(calls, 3);
  EXPECT_LT(taken, full);
}

}  // namespace
}  // namespace norvane
