#include "Engine/storage/shared/BitmapWireForm.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {

namespace {

// The first index in [from, limit) whose word is not w, or limit. The
// words lie 2 bytes each from `bytes` on, and `same` is the form of four
// words w there: eight words are compared at a time, so that the long runs
// of empty words of a sparse set cost little.
template <class Load>
uint64_t RunEndIn(const Load& load, const uint8_t* bytes, const uint8_t (&same)[8], uint64_t from,
                  uint64_t limit, uint16_t w) {
  uint64_t pattern;
  std::memcpy(&pattern, same, sizeof pattern);
  uint64_t i = from;
  for (; i + 8 <= limit; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, bytes + 2 * i, sizeof a);
    std::memcpy(&b, bytes + 2 * i + 8, sizeof b);
    if (((a ^ pattern) | (b ^ pattern)) != 0) break;
  }
  while (i < limit && load(i) == w) ++i;
  return i;
}

// Word sources and sinks: 16-bit words in memory, or little-endian words in
// a byte buffer (a message body, a byte bitmap).
struct MemoryWords {
  const uint16_t* words;
  uint16_t operator()(uint64_t i) const { return words[i]; }
  uint64_t runEnd(uint64_t from, uint64_t limit, uint16_t w) const {
    const uint16_t four[4] = {w, w, w, w};
    uint8_t same[8];
    std::memcpy(same, four, sizeof same);
    return RunEndIn(*this, reinterpret_cast<const uint8_t*>(words), same, from, limit, w);
  }
};

struct ByteWords {
  const uint8_t* bytes;
  uint16_t operator()(uint64_t i) const { return getLe16(bytes + 2 * i); }
  uint64_t runEnd(uint64_t from, uint64_t limit, uint16_t w) const {
    uint8_t same[8];
    for (int k = 0; k < 4; ++k) putLe16(same + 2 * k, w);
    return RunEndIn(*this, bytes, same, from, limit, w);
  }
};

struct StoreMemoryWord {
  uint16_t* words;
  void operator()(uint64_t i, uint16_t w) const { words[i] = w; }
};

struct StoreByteWord {
  uint8_t* bytes;
  void operator()(uint64_t i, uint16_t w) const { putLe16(bytes + 2 * i, w); }
};

// Counts the packed words, and how far the output ever runs ahead of the
// input (what packing in place needs as room in front of the input).
struct MeasuringSink {
  uint64_t position = 0;
  uint64_t maxLead = 0;
  void put(uint16_t) { ++position; }
  void patch(uint64_t, uint16_t) {}
  void stepDone(uint64_t consumed) {
    if (position > consumed) maxLead = std::max(maxLead, position - consumed);
  }
};

// Writes the packed words, never past `capacity` words.
template <class Store>
struct WritingSink {
  Store store;
  uint64_t capacity;
  uint64_t position = 0;
  void put(uint16_t w) {
    if (position < capacity) store(position, w);
    ++position;
  }
  void patch(uint64_t slot, uint16_t w) {
    if (slot < capacity) store(slot, w);
  }
  void stepDone(uint64_t) {}
};

// The encoder. Each step reads all the input words it covers before it
// writes, and keeps the previous word in a local, so that the sink may write
// over input that has been read (packing in place). Returns L0.
template <class Load, class Sink>
uint16_t encodeWords(const Load& input, uint32_t size, Sink& output) {
  // The input and the sink are worked on in copies of their own: a byte
  // store of the output may alias anything, and would otherwise make every
  // word read the sink's position and the input's address from memory
  // again. The caller's sink gets the copy back.
  const Load load = input;
  Sink sink = output;
  if (size <= 2) {
    for (uint32_t i = 0; i < size; ++i) {
      const uint16_t w = load(i);
      sink.put(w);
    }
    output = sink;
    return static_cast<uint16_t>(size);
  }
  uint16_t leading = 0;
  bool inGroup = false;
  uint64_t countSlot = 0;  // position of the current group's L
  uint32_t literals = 0;   // literals counted into L0 or the current L

  auto closeCount = [&] {
    if (inGroup) {
      sink.patch(countSlot, static_cast<uint16_t>(literals));
    } else {
      leading = static_cast<uint16_t>(literals);
    }
  };
  auto startGroup = [&](uint16_t repeats) {
    closeCount();
    sink.put(repeats);
    countSlot = sink.position;
    sink.put(0);
    inGroup = true;
    literals = 0;
  };
  auto literal = [&](uint16_t w) {
    if (literals == kMaxLiteralWords) startGroup(0);
    sink.put(w);
    ++literals;
  };

  uint16_t previous = load(0);
  literal(previous);
  previous = load(1);
  literal(previous);
  sink.stepDone(2);
  bool afterRun = false;
  uint64_t i = 2;
  while (i < size) {
    const uint16_t w = load(i);
    if (!afterRun && w == previous) {
      const uint64_t limit = std::min<uint64_t>(i + kMaxRunWords, size);
      const uint64_t end = load.runEnd(i + 1, limit, w);
      if (end - i >= 2) {
        startGroup(static_cast<uint16_t>(end - i));
        i = end;
        afterRun = true;
        sink.stepDone(i);
        continue;
      }
    }
    // The word after a run is a literal even when it repeats the run's word.
    literal(w);
    previous = w;
    afterRun = false;
    ++i;
    sink.stepDone(i);
  }
  closeCount();
  output = sink;
  return leading;
}

// Checks that P packed words hold together and counts the words they
// describe. A repeat count that is the last word ends the stream.
template <class Load>
bool scanPacked(const Load& load, uint64_t packedWords, uint16_t leading, uint64_t* described) {
  if (leading > packedWords) return false;
  // A group must repeat a word written before it.
  if (leading == 0 && packedWords > 0) return false;
  uint64_t in = leading;
  uint64_t out = leading;
  while (in < packedWords) {
    const uint16_t repeats = load(in++);
    if (in == packedWords) break;
    const uint16_t literals = load(in++);
    if (literals > packedWords - in) return false;
    out += uint64_t{repeats} + literals;
    in += literals;
  }
  *described = out;
  return true;
}

// Unpacks a stream that scanPacked accepted into out[0..limit); words the
// stream describes beyond the limit are cut. Returns the words written.
template <class Load>
uint64_t decodePacked(const Load& load, uint64_t packedWords, uint16_t leading, uint16_t* out,
                      uint64_t limit) {
  uint64_t in = 0;
  uint64_t pos = 0;
  auto copyLiterals = [&](uint64_t count) {
    const uint64_t n = std::min(count, limit - pos);
    for (uint64_t k = 0; k < n; ++k) out[pos + k] = load(in + k);
    pos += n;
    in += count;
  };
  copyLiterals(leading);
  while (in < packedWords && pos < limit) {
    const uint16_t repeats = load(in++);
    if (in == packedWords) break;
    const uint16_t literals = load(in++);
    const uint64_t n = std::min<uint64_t>(repeats, limit - pos);
    std::fill(out + pos, out + pos + n, out[pos - 1]);
    pos += n;
    copyLiterals(literals);
  }
  return pos;
}

template <class Load>
uint32_t packBody(uint8_t* destination, BitmapBodyHeader* header, const Load& load, uint32_t size) {
  if (!destination) {
    MeasuringSink sink;
    header->sizeWords = size;
    header->leadingLiterals = encodeWords(load, size, sink);
    header->packedWords = static_cast<uint32_t>(sink.position);
    return static_cast<uint32_t>(kBitmapBodyHeadSize + 2 * sink.position);
  }
  putLe32(destination + kBitmapBodySizeOffset, header->sizeWords);
  putLe16(destination + kBitmapBodyLeadingOffset, header->leadingLiterals);
  WritingSink<StoreByteWord> sink{StoreByteWord{destination + kBitmapBodyWordsOffset},
                                  header->packedWords};
  encodeWords(load, std::min(size, header->sizeWords), sink);
  return 0;
}

}  // namespace

uint32_t BitmapWordLimit(int recordNumberWidth, uint32_t memoryCapWords) {
  const int width = (recordNumberWidth == 2 || recordNumberWidth == 3) ? recordNumberWidth : 4;
  const uint64_t needed = (uint64_t{1} << (8 * width)) >> 4;
  return std::min(RecordBitmap::capacityFor(needed), memoryCapWords);
}

uint64_t MaxPackedWords(uint32_t sizeWords) {
  return uint64_t{sizeWords} + 2 * (uint64_t{sizeWords} / kMaxLiteralWords);
}

Status PackBitmapWords(RecordBitmap* bitmap, uint16_t* leadingLiterals, uint32_t* packedWords) {
  *leadingLiterals = 0;
  *packedWords = 0;
  if (!bitmap || !bitmap->words()) return kStatusOk;
  const uint32_t size = bitmap->wordCount();
  // Only a split literal stretch makes the output run ahead of the input;
  // then the input is moved up by the greatest lead before packing.
  uint64_t lead = 0;
  if (size > kMaxLiteralWords) {
    MeasuringSink measure;
    encodeWords(MemoryWords{bitmap->words()}, size, measure);
    lead = measure.maxLead;
  }
  if (lead) {
    if (uint64_t{size} + lead > RecordBitmap::kMaxWords) return kStatusOutOfMemory;
    const Status s = RecordBitmap::growTo(bitmap, static_cast<uint32_t>(size + lead));
    if (s != kStatusOk) return s;
    std::memmove(bitmap->words() + lead, bitmap->words(), size_t{size} * sizeof(uint16_t));
  }
  WritingSink<StoreMemoryWord> sink{StoreMemoryWord{bitmap->words()}, bitmap->wordCount()};
  *leadingLiterals = encodeWords(MemoryWords{bitmap->words() + lead}, size, sink);
  *packedWords = static_cast<uint32_t>(sink.position);
  return kStatusOk;
}

Status UnpackBitmapWords(RecordBitmap* bitmap, uint16_t leadingLiterals, uint32_t packedWords) {
  if (!bitmap) return kStatusOk;
  const uint32_t capacity = bitmap->wordCount();
  uint64_t described = 0;
  if (packedWords > capacity ||
      !scanPacked(MemoryWords{bitmap->words()}, packedWords, leadingLiterals, &described)) {
    RecordBitmap::clear(bitmap);
    return kStatusOutOfMemory;
  }
  if (packedWords == 0) {
    RecordBitmap::clear(bitmap);
    return kStatusOk;
  }
  // Empty groups write less than they occupy, so the output could overtake
  // the input if both shared the array: unpack from a copy.
  std::unique_ptr<uint16_t[]> packed(new (std::nothrow) uint16_t[packedWords]);
  if (!packed) {
    RecordBitmap::clear(bitmap);
    return kStatusOutOfMemory;
  }
  std::memcpy(packed.get(), bitmap->words(), size_t{packedWords} * sizeof(uint16_t));
  const uint64_t written = decodePacked(MemoryWords{packed.get()}, packedWords, leadingLiterals,
                                        bitmap->words(), capacity);
  std::fill(bitmap->words() + written, bitmap->words() + capacity, uint16_t{0});
  return kStatusOk;
}

uint32_t PackBitmapBody(uint8_t* destination, BitmapBodyHeader* header,
                        const RecordBitmap* bitmap) {
  const uint32_t size = (bitmap && bitmap->words()) ? bitmap->wordCount() : 0;
  return packBody(destination, header, MemoryWords{size ? bitmap->words() : nullptr}, size);
}

uint64_t MaxBitmapBodyBytes(uint32_t sizeWords) {
  return kBitmapBodyHeadSize + 2 * MaxPackedWords(sizeWords);
}

uint32_t PackBitmapBodyOnce(uint8_t* destination, const RecordBitmap* bitmap) {
  const uint32_t size = (bitmap && bitmap->words()) ? bitmap->wordCount() : 0;
  WritingSink<StoreByteWord> sink{StoreByteWord{destination + kBitmapBodyWordsOffset},
                                  MaxPackedWords(size)};
  const uint16_t leading = encodeWords(MemoryWords{size ? bitmap->words() : nullptr}, size, sink);
  putLe32(destination + kBitmapBodySizeOffset, size);
  putLe16(destination + kBitmapBodyLeadingOffset, leading);
  return static_cast<uint32_t>(kBitmapBodyHeadSize + 2 * sink.position);
}

uint32_t PackByteBitmapBody(uint8_t* destination, BitmapBodyHeader* header, const uint8_t* bytes,
                            uint32_t byteCount) {
  const uint32_t size = bytes ? byteCount >> 1 : 0;
  return packBody(destination, header, ByteWords{bytes}, size);
}

Status ReadBitmapBody(RecordBitmap* bitmap, const uint8_t* body, size_t bodyLength,
                      uint32_t maxWords) {
  if (!bitmap) return kStatusOk;
  RecordBitmap::clear(bitmap);
  if (bodyLength < kBitmapBodyHeadSize) return kStatusOk;
  if (!body) return kStatusOutOfMemory;
  const uint32_t size = getLe32(body + kBitmapBodySizeOffset);
  const uint16_t leading = getLe16(body + kBitmapBodyLeadingOffset);
  const uint64_t packedWords = (uint64_t{bodyLength} - kBitmapBodyHeadSize) >> 1;
  const ByteWords packed{body + kBitmapBodyWordsOffset};
  uint64_t described = 0;
  if (size > maxWords || packedWords > MaxPackedWords(size) ||
      !scanPacked(packed, packedWords, leading, &described) || described > size)
    return kStatusOutOfMemory;
  // Exactly S words (at least 8): growing by the series here would make a
  // bitmap larger each time it is received and sent on, until a receiver
  // refused it.
  if (const Status s = RecordBitmap::growTo(bitmap, std::max<uint32_t>(size, 8)); s != kStatusOk)
    return s;
  decodePacked(packed, packedWords, leading, bitmap->words(), size);
  return kStatusOk;
}

Status LocateBitmapBody(const uint8_t* message, size_t messageLength, size_t lengthOffset,
                        const uint8_t** body, uint32_t* bodyLength) {
  *body = nullptr;
  *bodyLength = 0;
  const uint64_t bodyOffset = uint64_t{lengthOffset} + 4;
  if (!message || bodyOffset > messageLength) return kStatusOutOfMemory;
  const uint32_t length = getLe32(message + lengthOffset);
  if (length > messageLength - bodyOffset) return kStatusOutOfMemory;
  *body = message + bodyOffset;
  *bodyLength = length;
  return kStatusOk;
}

}  // namespace norvane
