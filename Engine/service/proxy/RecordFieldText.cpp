/*
 * Turns a field text from a client into the bytes the database stores and sets them as the
 * record's pending value. StoreFieldText() runs the whole path: it narrows two-byte text, converts
 * the result with TextInDatabaseEncoding() into a reused buffer, and hands that buffer to
 * SetPendingField().
 */
#include "Engine/service/proxy/RecordFieldText.h"

#include <new>

#include "Engine/storage/CharsetConversion.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/RecordIndexing.h"
#include "Engine/storage/shared/TextConversion.h"

namespace norvane::engine {
namespace {

constexpr int kUtf8Kind = 0;
constexpr int kWindows1252Kind = 3;
// What a space becomes before its attribute is looked at; the attribute then settles whether 2 or
// 3 is stored.
constexpr uint8_t kIndexedSpace = 3;

bool isSeparator(uint8_t b) { return b >= 2 && b <= 7; }

// Gathers the high bits of all bytes without an early exit. An empty text counts as ASCII.
bool isAscii(const uint8_t* text, size_t length) {
  uint8_t high = 0;
  for (size_t i = 0; i < length; ++i) high |= text[i];
  return (high & 0x80) == 0;
}

}  // namespace

namespace {

// Reads 2 * characters bytes and writes characters bytes; the caller provides the room at out.
void narrowInto(const uint8_t* text, size_t characters, uint8_t* out) {
  for (size_t i = 0; i < characters; ++i) {
    uint8_t b = text[2 * i] == ' ' ? kIndexedSpace : text[2 * i];
    // For {6, 1} the low bits are 1, so 6 | 1 gives 7; for {7, 6} they are 2, so 7 & ~1 gives 6.
    if (isSeparator(b))
      b = (text[2 * i + 1] & 3) == 2 ? static_cast<uint8_t>(b & ~1u) : static_cast<uint8_t>(b | 1u);
    out[i] = b;
  }
}

}  // namespace

std::vector<uint8_t> NarrowTwoByteText(const uint8_t* text, size_t characters) {
  std::vector<uint8_t> out(characters);
  narrowInto(text, characters, out.data());
  return out;
}

// The text must not lie inside *out, because assign() may overwrite or free it while copying.
void TextInDatabaseEncoding(const uint8_t* text, size_t length, bool utf8, int databaseKind,
                            std::vector<uint8_t>* out) {
  const bool databaseUtf8 = databaseKind == kUtf8Kind;
  if (utf8 == databaseUtf8) {
    out->assign(text, text + length);
    if (!utf8 && databaseKind != kWindows1252Kind) {
      // Both sides are 8-bit but of different kinds, so each byte is mapped by itself and the
      // length stays the same. Without a table the bytes remain as they came.
      if (const uint8_t* table = CharsetConversionTable(databaseKind, kWindows1252Kind, true)) {
        for (uint8_t& b : *out) b = table[b];
      }
    }
    return;
  }
  const int textKind = utf8 ? kUtf8Kind : kWindows1252Kind;
  // Most texts are plain ASCII, which reads the same in both encodings.
  if (isAscii(text, length) && AsciiConvertsToItself(textKind, databaseKind)) {
    out->assign(text, text + length);
    return;
  }
  const char16_t* units = nullptr;
  size_t consumed = length;
  const size_t count = BytesToUtf16(&units, text, &consumed, textKind, nullptr);
  const uint8_t* converted = nullptr;
  const size_t bytes =
      units != nullptr ? ConvertFromUtf16(&converted, units, count, databaseKind, nullptr) : 0;
  // Reached when either stage yields no buffer; the result is then an empty text and no status is
  // returned.
  if (converted == nullptr) {
    out->clear();
    return;
  }
  out->assign(converted, converted + bytes);
}

std::vector<uint8_t> TextInDatabaseEncoding(const uint8_t* text, size_t length, bool utf8,
                                            int databaseKind) {
  std::vector<uint8_t> out;
  TextInDatabaseEncoding(text, length, utf8, databaseKind, &out);
  return out;
}

Status StoreFieldText(DbRecord* record, uint16_t field, const uint8_t* text, size_t characters,
                      bool oneByte, bool utf8) {
  // Texts sent two bytes a character are narrowed into room kept from the
  // last; the stored value takes a buffer an earlier record's edits left.
  thread_local std::vector<uint8_t> narrow;
  try {
    if (!oneByte) {
      // The buffer grows but does not shrink, so it may be longer than this text; characters, not
      // its size, gives the length from here on.
      if (narrow.size() < characters) narrow.resize(characters);
      narrowInto(text, characters, narrow.data());
      text = narrow.data();
    }
    std::vector<uint8_t> stored = TakeEditBuffer();
    // After narrowing, one character is one byte; for text that came in the one-byte form,
    // characters is likewise its length in bytes.
    TextInDatabaseEncoding(text, characters, utf8, RecordTextKind(record->file_), &stored);
    return SetPendingField(record, field, std::move(stored)) ? kStatusOk : kStatusOutOfMemory;
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
}

}  // namespace norvane::engine
