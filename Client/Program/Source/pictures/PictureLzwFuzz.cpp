// Fuzz target: any bytes decoded as a picture layer (the first byte picks
// the row length) end as a stream, a sink's end or damage, without writing
// outside the row; the same bytes coded and decoded come back, values above
// the largest literal as 0.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Client/Program/Source/pictures/PictureLzw.h"

namespace {

struct Source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::size_t operator()(std::uint8_t* buffer, std::size_t count) {
    const std::size_t n = count < size - at ? count : size - at;
    if (n != 0) std::memcpy(buffer, data + at, n);
    at += n;
    return n;
  }
};

// Decodes into rows of rowLength held in a block of exactly that size.
int DecodeRows(const std::uint8_t* data, std::size_t size, std::size_t rowLength,
               std::vector<std::uint8_t>* out) {
  auto row = std::make_unique<std::uint8_t[]>(rowLength);
  Source source{data, size};
  norvane::LzwDecoder decoder;
  return decoder.decode(std::span(row.get(), rowLength), rowLength, std::ref(source),
                        [&](std::uint8_t* r, std::size_t length) -> std::int64_t {
                          if (length > rowLength) std::abort();
                          out->insert(out->end(), r, r + length);
                          return static_cast<std::int64_t>(rowLength);
                        });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t rowLength = std::size_t{data[0]} + 1;
  std::vector<std::uint8_t> decoded;
  const int result = DecodeRows(data + 1, size - 1, rowLength, &decoded);
  if (result != norvane::kLzwStreamEnded && result != norvane::kPictureDecodeFailed) std::abort();

  // Round trip, with the second byte as the largest literal.
  const int largest = size > 1 ? data[1] : 0;
  std::vector<std::uint8_t> coded;
  norvane::LzwEncoder encoder;
  encoder.start(
      [&](const std::uint8_t* bytes, std::size_t count) {
        coded.insert(coded.end(), bytes, bytes + count);
        return 1;
      },
      largest);
  encoder.encodeBytes(data, size);
  if (encoder.finish() != coded.size()) std::abort();
  std::vector<std::uint8_t> back;
  if (DecodeRows(coded.data(), coded.size(), rowLength, &back) != norvane::kLzwStreamEnded)
    std::abort();
  if (back.size() != size) std::abort();
  for (std::size_t i = 0; i < size; ++i) {
    if (back[i] != (data[i] > largest ? 0 : data[i])) std::abort();
  }
  return 0;
}
