#include "Engine/storage/shared/CharacterMap.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <cstring>
#include <iterator>

namespace norvane {

namespace {

constexpr char32_t kFractionSlash = 0x2044;

// One of ICU's normaliser instances, or null when ICU cannot supply it.
const UNormalizer2* instanceOrNull(const UNormalizer2* (*getInstance)(UErrorCode*)) {
  UErrorCode error = U_ZERO_ERROR;
  const UNormalizer2* form = getInstance(&error);
  return U_SUCCESS(error) ? form : nullptr;
}

const UNormalizer2* nfkdForm() {
  static const UNormalizer2* form = instanceOrNull(unorm2_getNFKDInstance);
  return form;
}

const UNormalizer2* nfcForm() {
  static const UNormalizer2* form = instanceOrNull(unorm2_getNFCInstance);
  return form;
}

bool isMark(char32_t c) {
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// What a character that neither the rules nor its decomposition name gets.
uint16_t unnamedCode(char32_t c) { return isMark(c) ? kCodeDeleted : kCodeDelimiter; }

// Normalises count code points into at most maxUnits UTF-16 units (never
// splitting a pair) and returns the result's code points in out; 0 when
// ICU fails.
size_t normalise(const UNormalizer2* form, const char32_t* text, size_t count, char32_t* out,
                 size_t maxUnits) {
  if (form == nullptr) return 0;
  UChar source[2 * CharacterMap::kMaxNfkdUnits];
  int32_t sourceLength = 0;
  for (size_t i = 0; i < count && sourceLength + 2 <= int32_t(std::size(source)); ++i) {
    U16_APPEND_UNSAFE(source, sourceLength, static_cast<UChar32>(text[i]));
  }
  UChar result[64];
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = unorm2_normalize(form, source, sourceLength, result, 64, &error);
  if (U_FAILURE(error)) return 0;
  if (length > int32_t(maxUnits)) {
    length = int32_t(maxUnits);
    if (U16_IS_LEAD(result[length - 1])) --length;
  }
  size_t points = 0;
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(result, i, length, c);
    out[points++] = static_cast<char32_t>(c);
  }
  return points;
}

// True when the canonical composition of the count code points is one
// character, which goes to composed.
bool composesToOne(const char32_t* text, size_t count, char32_t* composed) {
  char32_t out[CharacterMap::kMaxNfkdUnits];
  if (normalise(nfcForm(), text, count, out, CharacterMap::kMaxNfkdUnits) != 1) return false;
  *composed = out[0];
  return true;
}

}  // namespace

CharacterMap::CharacterMap() {
  map_.fill(kCodeUnknown);
  for (char32_t c = 0xD800; c <= 0xDFFF; ++c) map_[c] = kCodeDelimiter;
}

CharacterMap::~CharacterMap() = default;

uint16_t CharacterMap::workOut(char32_t c, int depth) {
  const bool inMap = c < 0x10000;
  if (inMap) {
    if (map_[c] != kCodeUnknown) return map_[c];
    map_[c] = kCodeComputing;
  }
  const uint16_t code = codeFromNfkd(c, depth);
  // While probing, nothing may change: the entry goes back to "not computed".
  if (inMap) map_[c] = probing_ ? kCodeUnknown : code;
  return code;
}

uint16_t CharacterMap::nestedCode(char32_t d, char32_t owner, int depth) {
  if (d < 0x10000) {
    const uint16_t code = map_[d];
    if (code == kCodeComputing) return unnamedCode(owner);
    if (code != kCodeUnknown) return code;
  }
  if (depth + 1 >= kMaxNesting) return unnamedCode(owner);
  return workOut(d, depth + 1);
}

uint16_t CharacterMap::codeFromNfkd(char32_t c, int depth) {
  const char32_t source = c == kFractionSlash ? U'/' : c;
  char32_t form[kMaxNfkdUnits];
  size_t count = normalise(nfkdForm(), &source, 1, form, kMaxNfkdUnits);
  if (count == 0) {  // ICU failed: the character stands for itself
    form[0] = source;
    count = 1;
  }
  for (;;) {
    if (count == 0) return kCodeDelimiter;
    if (count == 1) {
      char32_t d = form[0];
      if (d == c) {
        if (c >= 0x80 && u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER) {
          d = U'0' + char32_t(u_charDigitValue(static_cast<UChar32>(c)));
        } else if (c == 0x0141) {
          d = U'L';
        } else if (c == 0x0142) {
          d = U'l';
        }
        if (d == c) return unnamedCode(c);
      }
      return nestedCode(d, c, depth);
    }
    // The longest leading part (all but the last character at most) that
    // composes to one character X; X and the rest give the bytes.
    size_t lead = count - 1;
    char32_t composed = 0;
    while (lead > 0 && !composesToOne(form, lead, &composed)) --lead;
    if (lead == 0) {
      --count;
      continue;
    }
    uint8_t bytes[kMaxExpansionBytes + 1] = {};
    size_t length = expandCode(nestedCode(composed, c, depth), bytes, kMaxExpansionBytes);
    for (size_t i = lead; i < count; ++i) {
      length +=
          expandCode(nestedCode(form[i], c, depth), bytes + length, kMaxExpansionBytes - length);
    }
    return internSequence(bytes, length);
  }
}

int CharacterMap::isNonDefault(char32_t c) {
  if (c >= 0x10000) return 0;
  const uint16_t named = map_[c];
  if (named == kCodeUnknown || named == kCodeComputing) return 0;
  probing_ = true;
  map_[c] = kCodeComputing;
  uint16_t worked = codeFromNfkd(c, 0);
  map_[c] = named;
  probing_ = false;
  if (worked == kCodeUnknown) return 1;
  if (worked == kCodeDelimiter && u_charType(static_cast<UChar32>(c)) == U_CURRENCY_SYMBOL) {
    worked = kCodeIgnorable;
  }
  return worked != named ? 1 : 0;
}

const uint8_t* CharacterMap::pooledBytes(uint16_t code, size_t* count) const {
  const size_t offset = size_t(code) - kCodeUnknown;
  *count = pool_[offset];
  return &pool_[offset + 1];
}

size_t CharacterMap::copyPooledBytes(uint16_t code, uint8_t* buffer, size_t limit) const {
  size_t count = 0;
  const uint8_t* stored = pooledBytes(code, &count);
  if (count > limit) return 0;
  // The buffer may be the scratch entry's own bytes.
  std::memmove(buffer, stored, count);
  return count;
}

uint16_t CharacterMap::poolSequence(const uint8_t* bytes, size_t count) {
  if (count > kMaxSequence) return kCodeDelimiter;
  for (size_t offset = kPoolFirstEntry; offset < poolEnd_; offset += 1 + pool_[offset]) {
    if (pool_[offset] == count && std::memcmp(&pool_[offset + 1], bytes, count) == 0) {
      return uint16_t(kCodeUnknown + offset);
    }
  }
  if (!probing_ && poolEnd_ + 1 + count <= kPoolSize) {
    const size_t offset = poolEnd_;
    pool_[offset] = uint8_t(count);
    std::memcpy(&pool_[offset + 1], bytes, count);
    poolEnd_ += 1 + count;
    return uint16_t(kCodeUnknown + offset);
  }
  pool_[0] = uint8_t(count);
  std::memmove(&pool_[1], bytes, count);
  return kCodeUnknown;
}

}  // namespace norvane
