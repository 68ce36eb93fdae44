/*
 * Turns UTF-8, held as bytes or as the low bytes of 16-bit cells, into code points or UTF-16,
 * leaving the reading of a sequence to ReadUtf8Units and ReadUtf8. The two single-character
 * decoders and Utf8UnitsToWide share decodeOne, which skips stray continuation bytes and makes an
 * ill-formed value U+FFFD. Utf8ToWideKeepAttributes calls ReadUtf8 itself, gives such values no
 * unit, and stops in front of a broken sequence where decodeOne moves to the end.
 */
#include "Client/Program/Source/services/text/Utf8Decoding.h"

#include "Engine/storage/shared/Utf8Reading.h"

namespace norvane {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// kNothing means the input ran out and kBroken that a sequence was cut short or malformed; both
// end the loop in Utf8UnitsToWide.
enum class Decoded { kCharacter, kNothing, kBroken };

// One sequence at units[*at], stray continuation bytes before it skipped.
template <class Unit>
Decoded decodeOne(const Unit* units, size_t count, size_t* at, char32_t* c) {
  *c = 0;
  while (*at < count && isContinuation(std::uint8_t(units[*at]))) ++*at;
  switch (ReadUtf8Units(units, count, at, c)) {
    case Utf8Step::kCharacter:
      return Decoded::kCharacter;
    case Utf8Step::kDropped:  // only ill-formed values reach here
      *c = kReplacement;
      return Decoded::kCharacter;
    case Utf8Step::kBroken:
      *at = count;
      return Decoded::kBroken;
    case Utf8Step::kEnd:
      break;
  }
  return Decoded::kNothing;
}

template <class Unit>
int decodeChar(char32_t* codePoint, const Unit* position, const Unit* end) {
  if (position == nullptr || end <= position) {
    *codePoint = 0;
    return 0;
  }
  size_t at = 0;
  decodeOne(position, static_cast<size_t>(end - position), &at, codePoint);
  return static_cast<int>(at);
}

}  // namespace

int DecodeUtf8Char(char32_t* codePoint, const std::uint8_t* position, const std::uint8_t* end) {
  return decodeChar(codePoint, position, end);
}

int DecodeUtf8Unit(char32_t* codePoint, const std::uint16_t* position, const std::uint16_t* end) {
  return decodeChar(codePoint, position, end);
}

int Utf8UnitsToWide(const std::uint16_t* units, std::int32_t count, char16_t* wide,
                    std::uint8_t* attributes, std::int32_t skip, std::int32_t limit,
                    std::int32_t* produced) {
  std::int64_t made = 0;
  std::int32_t written = 0;
  auto emit = [&](char16_t unit, std::uint8_t attribute) {
    // made goes up for each unit, skipped or over the limit too, because *produced is worked out
    // from it. With 5 units, skip 1 and limit 2, made ends at 5, written at 2 and *produced is 4.
    if (made++ < skip || written >= limit) return;
    if (wide != nullptr) wide[written] = unit;
    if (attributes != nullptr) attributes[written] = attribute;
    ++written;
  };
  const size_t n = units != nullptr && count > 0 ? static_cast<size_t>(count) : 0;
  size_t at = 0;
  while (at < n) {
    // Read before decodeOne moves at, so when stray continuation bytes are skipped, the first
    // stray cell's attribute is the one used.
    const std::uint8_t attribute = std::uint8_t(units[at] >> 8);
    char32_t c = 0;
    if (decodeOne(units, n, &at, &c) != Decoded::kCharacter) break;
    if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give D83D; its low ten bits 0x200
      // give DE00. The low half needs no subtraction, as 0x10000 has no bits there.
      emit(char16_t(0xD800 + ((c - 0x10000) >> 10)), attribute);
      emit(char16_t(0xDC00 + (c & 0x3FF)), attribute);
    } else {
      emit(char16_t(c), attribute);
    }
  }
  if (produced != nullptr) *produced = made > skip ? static_cast<std::int32_t>(made - skip) : 0;
  return 0;
}

std::int32_t Utf8ToWideKeepAttributes(char16_t* wide, const std::uint8_t* bytes,
                                      std::uint8_t* attributes, std::int32_t* length) {
  const size_t n = bytes != nullptr && *length > 0 ? static_cast<size_t>(*length) : 0;
  size_t at = 0;
  std::int32_t j = 0;
  for (;;) {
    const size_t lead = at;
    char32_t c = 0;
    const Utf8Step step = ReadUtf8(bytes, n, &at, &c);
    // A broken sequence leaves at on its first byte, so 41 E2 82 gives one unit and *length 1, and
    // the caller still has E2 82.
    if (step == Utf8Step::kEnd || step == Utf8Step::kBroken) break;
    if (step == Utf8Step::kDropped) continue;
    // j never passes lead, so the lead byte's attribute is still in place.
    const std::uint8_t attribute = attributes != nullptr ? attributes[lead] : 0;
    if (c >= 0x10000) {
      wide[j] = char16_t(0xD800 + ((c - 0x10000) >> 10));
      wide[j + 1] = char16_t(0xDC00 + (c & 0x3FF));
      // Writing j + 1 overwrites no attribute still needed: a pair comes from four bytes, so that
      // slot lies at or before this sequence's second byte.
      if (attributes != nullptr) attributes[j] = attributes[j + 1] = attribute;
      j += 2;
    } else {
      wide[j] = char16_t(c);
      if (attributes != nullptr) attributes[j] = attribute;
      ++j;
    }
  }
  *length = static_cast<std::int32_t>(at);
  return j;
}

}  // namespace norvane
