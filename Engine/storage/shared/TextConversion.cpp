/*
 * Converts text between 8-bit code pages, UTF-8, UTF-16 and UTF-32. Readers turn the input into
 * code points one at a time, and each is stored as units or handed to a ByteWriter through putUtf8
 * or putCodePage. Functions with an out pointer return memory of a per-thread buffer or of the
 * buffer the caller passed, so the result lasts until that buffer is used again. Writing a code
 * page goes through a CodePageMap guarded by its own mutex: it must be locked, then filled from
 * its table, before a code is computed.
 */
#include "Engine/storage/shared/TextConversion.h"

#include "Engine/storage/shared/CodePageMap.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/Utf8Reading.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>

namespace norvane {

namespace {

constexpr size_t kCodePageBytesPerUnit = 7;
// Three bytes a unit are enough for UTF-8: a single unit needs at most three, and a surrogate pair
// four for its two units.
constexpr size_t kUtf8BytesPerUnit = 3;

bool hasUtf8Mark(const uint8_t* bytes, size_t length) {
  return length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
}

// Room for count items of T in buffer; null when it cannot be had.
template <class T>
T* reserveItems(ByteBuffer& buffer, size_t count) {
  constexpr size_t kLimit = size_t(std::numeric_limits<int32_t>::max()) / sizeof(T);
  if (count > kLimit) return nullptr;
  return reinterpret_cast<T*>(buffer.reserve(int64_t(count * sizeof(T))));
}

// Writes bytes into a caller's block of fixed size, or into a ByteBuffer
// that grows as needed. A write that finds no room is left out.
class ByteWriter {
 public:
  ByteWriter(uint8_t* fixed, size_t limit) : data_(fixed), limit_(limit) {}
  ByteWriter(ByteBuffer& growable, size_t initial) : growable_(&growable) {
    data_ = reserveItems<uint8_t>(growable, initial + 1);
    limit_ = data_ != nullptr ? initial : 0;
  }

  bool ok() const { return data_ != nullptr; }
  size_t size() const { return size_; }
  uint8_t* data() { return data_; }

  void put(uint8_t b) {
    if (size_ == limit_ && !grow()) return;
    data_[size_++] = b;
  }
  // A NUL after the bytes, not counted (growable buffers only).
  void terminate() {
    if (growable_ != nullptr && data_ != nullptr) data_[size_] = 0;
  }

 private:
  bool grow() {
    if (growable_ == nullptr || data_ == nullptr) return false;
    // Keeps one byte beyond limit_ for the terminator.
    uint8_t* block = reserveItems<uint8_t>(*growable_, 2 * limit_ + 2);
    if (block == nullptr) {
      // With data_ null and both sizes 0, each later put comes back here and is refused, and ok()
      // tells the caller that the text was lost.
      data_ = nullptr;
      size_ = limit_ = 0;
      return false;
    }
    data_ = block;
    limit_ = 2 * limit_ + 1;
    return true;
  }

  ByteBuffer* growable_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t limit_ = 0;
  size_t size_ = 0;
};

// The next code point of UTF-16 text at *at. Lone and broken surrogates are
// passed over; false at the end or at a high surrogate that is the last
// unit (*at stays on it).
bool nextUtf16(const char16_t* units, size_t count, size_t* at, char32_t* c) {
  while (*at < count) {
    const char16_t u = units[*at];
    if (u < 0xD800 || u > 0xDFFF) {
      ++*at;
      *c = u;
      return true;
    }
    if (u >= 0xDC00) {  // a low surrogate on its own
      ++*at;
      continue;
    }
    // Leaving *at on the unfinished pair lets Utf16ToUtf32 report it as not consumed.
    if (*at + 1 == count) return false;
    // D835 DC00 gives 0x10000 + (0x35 << 10) + 0, which is U+1D400. If the second unit is no low
    // surrogate, only the first is passed over and the second is looked at afresh.
    const char16_t low = units[*at + 1];
    if (low < 0xDC00 || low > 0xDFFF) {  // the high surrogate alone is dropped
      ++*at;
      continue;
    }
    *at += 2;
    *c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00);
    return true;
  }
  return false;
}

// Expects no surrogate values, since they would come out as three-byte sequences; the callers
// filter them beforehand. U+00E9 becomes C3 A9.
void putUtf8(ByteWriter& writer, char32_t c) {
  if (c < 0x80) {
    writer.put(uint8_t(c));
  } else if (c < 0x800) {
    writer.put(uint8_t(0xC0 | (c >> 6)));
    writer.put(uint8_t(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    writer.put(uint8_t(0xE0 | (c >> 12)));
    writer.put(uint8_t(0x80 | ((c >> 6) & 0x3F)));
    writer.put(uint8_t(0x80 | (c & 0x3F)));
  } else {
    writer.put(uint8_t(0xF0 | (c >> 18)));
    writer.put(uint8_t(0x80 | ((c >> 12) & 0x3F)));
    writer.put(uint8_t(0x80 | ((c >> 6) & 0x3F)));
    writer.put(uint8_t(0x80 | (c & 0x3F)));
  }
}

// The bytes of one character in the map's code page. REQUIRES: map locked.
void putCodePage(ByteWriter& writer, CodePageMap& map, char32_t c) {
  const uint16_t code = map.computeCode(c);
  if (code == kCodeDeleted) return;
  if (code < 0x100) {
    writer.put(uint8_t(code));
  } else if (CharacterMap::isPooled(code)) {
    size_t count = 0;
    const uint8_t* bytes = map.pooledBytes(code, &count);
    // A zero byte in a sequence becomes a question mark, so that a sequence never puts a NUL into
    // the output.
    for (size_t i = 0; i < count; ++i) writer.put(bytes[i] != 0 ? bytes[i] : uint8_t('?'));
  } else {
    writer.put('?');
  }
}

// Code points of 8-bit text, handed to sink(c); returns the bytes consumed.
template <class Sink>
size_t readBytes(const uint8_t* bytes, size_t length, int kind, Sink sink) {
  // The mark overrides the kind asked for. The call below passes the UTF-8 kind, so this goes only
  // one level deep.
  if (kind != kCodePageKindUtf8 && hasUtf8Mark(bytes, length)) {
    return readBytes(bytes + 3, length - 3, kCodePageKindUtf8, sink);
  }
  if (kind == kCodePageKindUtf8) {
    size_t at = 0;
    char32_t c = 0;
    for (;;) {
      const Utf8Step step = ReadUtf8(bytes, length, &at, &c);
      if (step == Utf8Step::kEnd || step == Utf8Step::kBroken) return at;
      if (step == Utf8Step::kCharacter) sink(c);
    }
  }
  // Folds other numbers onto a table at either end of the range; readsAsciiAsItself repeats these
  // two lines and must change with them.
  if (kind > kCodePageKindAnsi2) kind = kCodePageKindAnsi2;
  if (kind < kCodePageKind850) kind = kCodePageKind437;
  const char16_t* table = BuiltInCodePageTable(kind);
  for (size_t i = 0; i < length; ++i) sink(char32_t(table[bytes[i]]));
  return length;
}

// Windows-1252 into out, with room for 7 bytes per input item; a null out
// gives that room. read(put) hands each character to put.
template <class Reader>
size_t writeAnsi(uint8_t* out, size_t items, Reader read) {
  if (items > std::numeric_limits<size_t>::max() / kCodePageBytesPerUnit) return 0;
  // A first call with a null out tells the size to allocate for the second.
  if (out == nullptr) return kCodePageBytesPerUnit * items;
  ByteWriter writer(out, kCodePageBytesPerUnit * items);
  CodePageMap& map = CodePageMap::forKind(kCodePageKindAnsi);
  // Held until the last character is written, because putCodePage needs the map locked. The reader
  // must not lock the same map again, as std::mutex is not recursive.
  const std::lock_guard<std::mutex> hold(map.lock());
  map.fillFrom(BuiltInCodePageTable(kCodePageKindAnsi));
  read([&](char32_t c) { putCodePage(writer, map, c); });
  return writer.size();
}

}  // namespace

// length goes in as the bytes offered and comes out as the count readBytes reports, or 0 when
// there is no memory; it must not be null even if bytes is. A byte gives at most one code point,
// so one extra item leaves room for the terminator. Empty input gives a pointer to that
// terminator, not null.
size_t BytesToCodePoints(const char32_t** out, const uint8_t* bytes, size_t* length, int kind) {
  thread_local ByteBuffer buffer;
  *out = nullptr;
  const size_t inLength = bytes != nullptr ? *length : 0;
  *length = 0;
  char32_t* points = reserveItems<char32_t>(buffer, inLength + 1);
  if (points == nullptr) return 0;
  size_t count = 0;
  *length = readBytes(bytes, inLength, kind, [&](char32_t c) { points[count++] = c; });
  points[count] = 0;
  *out = points;
  return count;
}

size_t BytesToUtf16(const char16_t** out, const uint8_t* bytes, size_t* length, int kind,
                    ByteBuffer* buffer) {
  thread_local ByteBuffer shared;
  ByteBuffer& target = buffer != nullptr ? *buffer : shared;
  *out = nullptr;
  const size_t inLength = bytes != nullptr ? *length : 0;
  *length = 0;
  // A byte gives at most one unit; only 4-byte UTF-8 sequences give two.
  char16_t* units = reserveItems<char16_t>(target, inLength + 1);
  if (units == nullptr) return 0;
  size_t count = 0;
  *length = readBytes(bytes, inLength, kind, [&](char32_t c) {
    if (c >= 0x10000) {
      units[count++] = char16_t(0xD800 + ((c - 0x10000) >> 10));
      units[count++] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      units[count++] = char16_t(c);
    }
  });
  units[count] = 0;
  *out = units;
  return count;
}

// count comes back as the units consumed. For 0041 D835 the result is one code point and count is
// 1, so the caller can offer the high surrogate again together with the units that follow.
size_t Utf16ToUtf32(const char32_t** out, const char16_t* units, size_t* count) {
  thread_local ByteBuffer buffer;
  *out = nullptr;
  const size_t inCount = units != nullptr ? *count : 0;
  *count = 0;
  char32_t* points = reserveItems<char32_t>(buffer, inCount + 1);
  if (points == nullptr) return 0;
  size_t at = 0;
  size_t n = 0;
  char32_t c = 0;
  while (nextUtf16(units, inCount, &at, &c)) points[n++] = c;
  points[n] = 0;
  *count = at;
  *out = points;
  return n;
}

size_t Utf32ToUtf16(const char16_t** out, const char32_t* codePoints, size_t count) {
  thread_local ByteBuffer buffer;
  *out = nullptr;
  if (codePoints == nullptr) count = 0;
  // Keeps 2 * count + 1 below from wrapping round.
  if (count > std::numeric_limits<size_t>::max() / 2 - 1) return 0;
  char16_t* units = reserveItems<char16_t>(buffer, 2 * count + 1);
  if (units == nullptr) return 0;
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    const char32_t c = codePoints[i];
    // These values have no UTF-16 form, so they are left out and the result may hold fewer
    // characters than the input.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) continue;
    if (c >= 0x10000) {
      units[n++] = char16_t(0xD800 + ((c - 0x10000) >> 10));
      units[n++] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      units[n++] = char16_t(c);
    }
  }
  *out = units;
  return n;
}

size_t ConvertFromUtf16(const uint8_t** out, const char16_t* units, size_t count, int kind,
                        ByteBuffer* buffer) {
  thread_local ByteBuffer shared;
  ByteBuffer& target = buffer != nullptr ? *buffer : shared;
  // Kinds outside this range are written as UTF-8; writesAsciiAsItself tests the same range and
  // must agree with it.
  if (kind >= kCodePageKind437 && kind <= kCodePageKindAnsi) {
    return CodePageFromUtf16(CodePageMap::forKind(kind), BuiltInCodePageTable(kind), out, units,
                             count, &target);
  }
  *out = nullptr;
  if (units == nullptr) count = 0;
  if (count > std::numeric_limits<size_t>::max() / kUtf8BytesPerUnit) return 0;
  ByteWriter writer(target, kUtf8BytesPerUnit * count);
  if (!writer.ok()) return 0;
  // A high surrogate left at the end is dropped without notice, since no count of consumed units
  // goes back to the caller.
  size_t at = 0;
  char32_t c = 0;
  while (nextUtf16(units, count, &at, &c)) putUtf8(writer, c);
  writer.terminate();
  *out = writer.data();
  return writer.ok() ? writer.size() : 0;
}

namespace {

// readBytes gives every byte below 0x80 of the kind as that character.
bool readsAsciiAsItself(int kind) {
  if (kind == kCodePageKindUtf8) return true;
  if (kind > kCodePageKindAnsi2) kind = kCodePageKindAnsi2;
  if (kind < kCodePageKind850) kind = kCodePageKind437;
  const char16_t* table = BuiltInCodePageTable(kind);
  for (char16_t b = 0; b < 0x80; ++b) {
    if (table[b] != b) return false;
  }
  return true;
}

// ConvertFromUtf16 writes every character below U+0080 as that byte.
bool writesAsciiAsItself(int kind) {
  if (kind < kCodePageKind437 || kind > kCodePageKindAnsi) return true;  // UTF-8
  CodePageMap& map = CodePageMap::forKind(kind);
  const std::lock_guard<std::mutex> hold(map.lock());
  map.fillFrom(BuiltInCodePageTable(kind));
  for (char32_t c = 1; c < 0x80; ++c) {  // NUL is always written as NUL
    if (map.computeCode(c) != c) return false;
  }
  return true;
}

}  // namespace

// Tells whether text below 0x80 passes from one kind to the other unchanged. The answer depends on
// the tables alone, so each pair of known kinds is worked out once and remembered.
bool AsciiConvertsToItself(int from, int to) {
  constexpr int kKinds = kCodePageKindAnsi2 + 1;
  if (from < 0 || from >= kKinds || to < 0 || to >= kKinds)
    return readsAsciiAsItself(from) && writesAsciiAsItself(to);
  // 0 not yet worked out, 1 no, 2 yes.
  static std::atomic<uint8_t> known[kKinds][kKinds] = {};
  std::atomic<uint8_t>& answer = known[from][to];
  if (answer.load(std::memory_order_acquire) == 0) {
    // Two threads may both get here; they work out the same answer, so the second store changes
    // nothing.
    const bool kept = readsAsciiAsItself(from) && writesAsciiAsItself(to);
    answer.store(kept ? 2 : 1, std::memory_order_release);
  }
  return answer.load(std::memory_order_acquire) == 2;
}

size_t CodePageFromUtf16(CodePageMap& map, const char16_t* table, const uint8_t** out,
                         const char16_t* units, size_t count, ByteBuffer* buffer) {
  thread_local ByteBuffer shared;
  ByteBuffer& target = buffer != nullptr ? *buffer : shared;
  *out = nullptr;
  if (units == nullptr) count = 0;
  if (count > std::numeric_limits<size_t>::max() / kCodePageBytesPerUnit) return 0;
  ByteWriter writer(target, kCodePageBytesPerUnit * count);
  if (!writer.ok()) return 0;
  const std::lock_guard<std::mutex> hold(map.lock());
  map.fillFrom(table);
  size_t at = 0;
  char32_t c = 0;
  while (nextUtf16(units, count, &at, &c)) {
    // A NUL is written directly, without asking the map; writesAsciiAsItself counts on this when
    // it starts at 1.
    if (c == 0) {
      writer.put(0);
    } else {
      putCodePage(writer, map, c);
    }
  }
  writer.terminate();
  *out = writer.data();
  // If growth failed part way, the pointer is null and the length 0, never a shortened text.
  return writer.ok() ? writer.size() : 0;
}

// Writes Windows-1252 into the caller's block, without a terminator. Text after a broken step is
// left out, as reading stops there.
size_t Utf8ToCodePage(uint8_t* out, const uint8_t* bytes, size_t length) {
  if (bytes == nullptr) length = 0;
  return writeAnsi(out, length, [&](auto put) {
    size_t at = 0;
    char32_t c = 0;
    for (;;) {
      const Utf8Step step = ReadUtf8(bytes, length, &at, &c);
      if (step == Utf8Step::kEnd || step == Utf8Step::kBroken) return;
      if (step == Utf8Step::kCharacter) put(c);
    }
  });
}

size_t Utf16ToCodePage(uint8_t* out, const char16_t* units, size_t count) {
  if (units == nullptr) count = 0;
  return writeAnsi(out, count, [&](auto put) {
    size_t at = 0;
    char32_t c = 0;
    while (nextUtf16(units, count, &at, &c)) put(c);
  });
}

// The table needs an entry for every byte value that occurs; a null one gives an empty result. An
// entry is a single unit, so 3 bytes for each input byte suffice and the fixed writer drops
// nothing.
size_t AnsiToUtf8(uint8_t* out, const uint8_t* bytes, size_t count, const char16_t* table) {
  if (bytes == nullptr || table == nullptr) count = 0;
  if (count > std::numeric_limits<size_t>::max() / kUtf8BytesPerUnit) return 0;
  if (out == nullptr) return kUtf8BytesPerUnit * count;
  ByteWriter writer(out, kUtf8BytesPerUnit * count);
  for (size_t i = 0; i < count; ++i) {
    const char16_t u = table[bytes[i]];
    if (u >= 0xD800 && u <= 0xDFFF) continue;  // a table entry cannot form a pair
    putUtf8(writer, u);
  }
  return writer.size();
}

}  // namespace norvane
