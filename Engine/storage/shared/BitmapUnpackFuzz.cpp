// Feeds outside bytes to the receiving side of the bitmap wire form: as a
// message whose body length stands at the reply offset, as a bare body, and
// as packed words unpacked in place. Whatever is accepted must pack and
// read back to the same set.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/storage/shared/BitmapWireForm.h"

using namespace norvane;

namespace {

// Small enough that a fuzzing run is not slowed by large bitmaps.
constexpr uint32_t kFuzzWordLimit = uint32_t{1} << 16;

void requireSameRecords(const RecordBitmap& a, const RecordBitmap& b) {
  const uint32_t common = std::min(a.wordCount(), b.wordCount());
  if (common && std::memcmp(a.words(), b.words(), common * sizeof(uint16_t)) != 0) std::abort();
  if (RecordBitmap::countUpTo(&a, RecordBitmap::kNoRecord) !=
      RecordBitmap::countUpTo(&b, RecordBitmap::kNoRecord))
    std::abort();
}

void roundTrip(const RecordBitmap& received) {
  BitmapBodyHeader header;
  const uint32_t length = PackBitmapBody(nullptr, &header, &received);
  std::vector<uint8_t> body(length);
  PackBitmapBody(body.data(), &header, &received);
  RecordBitmap again;
  if (ReadBitmapBody(&again, body.data(), body.size(), kFuzzWordLimit) != kStatusOk) std::abort();
  requireSameRecords(received, again);

  RecordBitmap inPlace;
  if (RecordBitmap::copyFrom(&inPlace, &received) != kStatusOk) return;
  uint16_t leading = 0;
  uint32_t packed = 0;
  if (PackBitmapWords(&inPlace, &leading, &packed) != kStatusOk) return;
  if (UnpackBitmapWords(&inPlace, leading, packed) != kStatusOk) std::abort();
  requireSameRecords(received, inPlace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* body = nullptr;
  uint32_t bodyLength = 0;
  if (LocateBitmapBody(data, size, kBitmapReplyLengthOffset, &body, &bodyLength) == kStatusOk) {
    RecordBitmap b;
    if (ReadBitmapBody(&b, body, bodyLength, kFuzzWordLimit) == kStatusOk) roundTrip(b);
  }

  RecordBitmap direct;
  if (ReadBitmapBody(&direct, data, size, kFuzzWordLimit) == kStatusOk) roundTrip(direct);

  // In place: the first two bytes are L0, the rest the packed words, in a
  // bitmap that holds about twice as many words as were given.
  if (size >= 2) {
    const uint16_t leading = static_cast<uint16_t>(data[0] | (data[1] << 8));
    const uint32_t packed = static_cast<uint32_t>((size - 2) / 2);
    RecordBitmap b;
    if (RecordBitmap::grow(&b, (uint64_t{packed} * 2 + 1) * 16) != kStatusOk) return 0;
    std::memcpy(b.words(), data + 2, size_t{packed} * 2);
    (void)UnpackBitmapWords(&b, leading, packed);  // refusing damaged input is a result too
  }
  return 0;
}
