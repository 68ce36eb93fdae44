/*
 * Converts attributed cells between UTF-8, code-page bytes and UTF-16, one character at a time.
 * The two cell-to-cell conversions send their output through CellWriter, which either stores or
 * only counts, so measuring and writing run the same path. Both readers of UTF-8 share
 * forEachUtf8Character, whose sink can stop the walk. The UTF-16 conversion reserves its worst
 * case up front and so needs no measuring call.
 */
#include "Client/Program/Source/search/AttributedConversion.h"

#include "Engine/storage/shared/ByteBuffer.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/TextConversion.h"
#include "Engine/storage/shared/Utf8Reading.h"

#include <limits>

namespace norvane {

namespace {

constexpr size_t kMaxUtf8Bytes = 4;
constexpr size_t kCodePageBytesPerByte = 7;  // Utf8ToCodePage's room per input byte
constexpr size_t kUtf8BytesPerByte = 3;

// Writes cells into out (room cells), or only counts them when out is null.
class CellWriter {
 public:
  CellWriter(TextCell* out, size_t room) : out_(out), room_(room) {}
  // False when out has no room left: the conversion stops there.
  bool put(uint8_t character, uint8_t attribute) {
    if (out_ != nullptr) {
      // The check is per cell, not per character: a 3-byte character that meets two free cells
      // leaves its first two bytes there.
      if (written_ == room_) return false;
      out_[written_] = MakeCell(character, attribute);
    }
    ++written_;
    return true;
  }
  size_t written() const { return written_; }

 private:
  TextCell* out_;
  size_t room_;
  size_t written_ = 0;
};

// Hands each character of attributed UTF-8 to sink(c, first cell, cell
// count) until the text ends, a sequence is cut off or broken, or sink
// answers false.
template <class Sink>
void forEachUtf8Character(const TextCell* text, size_t count, Sink sink) {
  size_t at = 0;
  for (;;) {
    // Taken afresh on each pass, so cells of a dropped sequence are not counted into the next
    // character; at - lead is then the length of this sequence alone.
    const size_t lead = at;
    char32_t c = 0;
    const Utf8Step step = ReadUtf8Units(text, count, &at, &c);
    if (step == Utf8Step::kEnd || step == Utf8Step::kBroken) return;
    if (step == Utf8Step::kDropped) continue;
    if (!sink(c, text + lead, at - lead)) return;
  }
}

}  // namespace

size_t AttributedUtf8ToCodePage(TextCell* out, size_t room, const TextCell* text, size_t count) {
  if (text == nullptr) count = 0;
  CellWriter writer(out, room);
  forEachUtf8Character(text, count, [&](char32_t, const TextCell* cells, size_t n) {
    uint8_t sequence[kMaxUtf8Bytes];
    for (size_t i = 0; i < n; ++i) sequence[i] = CellChar(cells[i]);
    // Worst case for one sequence: 4 * 7 = 28 bytes.
    uint8_t bytes[kMaxUtf8Bytes * kCodePageBytesPerByte];
    const size_t made = Utf8ToCodePage(bytes, sequence, n);
    for (size_t i = 0; i < made; ++i) {
      if (!writer.put(bytes[i], CellAttribute(cells[0]))) return false;
    }
    return true;
  });
  return writer.written();
}

size_t AttributedCodePageToUtf8(TextCell* out, size_t room, const TextCell* text, size_t count) {
  if (text == nullptr) count = 0;
  const char16_t* table = BuiltInCodePageTable(kCodePageKindAnsi);
  CellWriter writer(out, room);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = CellChar(text[i]);
    uint8_t bytes[kUtf8BytesPerByte];
    // Converting a single byte per call keeps its output tied to the cell whose attribute it must
    // carry.
    const size_t made = AnsiToUtf8(bytes, &byte, 1, table);
    for (size_t k = 0; k < made; ++k) {
      if (!writer.put(bytes[k], CellAttribute(text[i]))) return writer.written();
    }
  }
  return writer.written();
}

const char16_t* AttributedTextToUtf16(const char16_t** out, const TextCell* text, size_t* count,
                                      int kind, ByteBuffer* buffer) {
  // A result placed here lasts only until the same thread next converts without a buffer of its
  // own.
  thread_local ByteBuffer shared;
  ByteBuffer& target = buffer != nullptr ? *buffer : shared;
  *out = nullptr;
  const size_t cells = text != nullptr ? *count : 0;
  *count = 0;
  // A cell gives at most one unit; only a 4-byte sequence gives two.
  if (cells >= size_t(std::numeric_limits<int32_t>::max()) / sizeof(char16_t)) return nullptr;
  // The extra unit holds the terminator, so empty input still gives a non-null, empty text.
  auto* units =
      reinterpret_cast<char16_t*>(target.reserve(int64_t((cells + 1) * sizeof(char16_t))));
  if (units == nullptr) return nullptr;
  size_t n = 0;
  if (kind == kCodePageKindUtf8) {
    forEachUtf8Character(text, cells, [&](char32_t c, const TextCell*, size_t) {
      if (c >= 0x10000) {
        // U+1F600 less 0x10000 is 0xF600: the top bits 0x3D give 0xD83D, the low ten bits 0x200
        // give 0xDE00.
        units[n++] = char16_t(0xD800 + ((c - 0x10000) >> 10));
        units[n++] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        units[n++] = char16_t(c);
      }
      return true;
    });
  } else {
    if (kind < kCodePageKind437 || kind > kCodePageKindAnsi2) kind = kCodePageKindAnsi;
    const char16_t* table = BuiltInCodePageTable(kind);
    for (size_t i = 0; i < cells; ++i) units[n++] = table[CellChar(text[i])];
  }
  units[n] = 0;
  *count = n;
  *out = units;
  return units;
}

}  // namespace norvane
