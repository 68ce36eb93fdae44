// TermRules: terms to key bytes and keys back to text.
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/TermRules.h"

#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace norvane {

namespace {

constexpr char32_t kSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;
constexpr uint8_t kNumberKeyFlag = 0x80;
constexpr uint8_t kNumberPositive = 0x40;
constexpr uint8_t kNumberDigitsMask = 0x3F;
constexpr uint8_t kSecondaryFirst = 0x80;
constexpr uint16_t kFirstKeyCode = 0x10;
// Nibbles of a number key: digits are stored as digit + 2, '*' as 12.
constexpr char kNumberNibbles[] = "%00123456789*%%%";

// A key built in a buffer kept from call to call, its room and fill held
// apart from it: a byte costs a store, not a vector's checks. The room for
// two bytes a character (every code but a pooled one) is taken once, and
// each pooled sequence takes that much again beside its own bytes.
class KeyBuffer {
 public:
  KeyBuffer(std::vector<uint8_t>& bytes, size_t characters)
      : bytes_(bytes), slack_(2 * characters) {
    ensure(slack_);
  }
  void append(const CharacterMap& map, uint16_t code) {
    if (CharacterMap::isPooled(code)) {
      size_t count = 0;
      const uint8_t* pooled = map.pooledBytes(code, &count);
      ensure(count + slack_);
      std::memcpy(data_ + used_, pooled, count);
      used_ += count;
      return;
    }
    data_[used_++] = uint8_t(code >> 8);
    if ((code & 0xFF) != 0) data_[used_++] = uint8_t(code & 0xFF);
  }
  // The key with a 0 after it, and its length.
  const uint8_t* finish(size_t* length) {
    ensure(1);
    data_[used_] = 0;
    *length = used_;
    return data_;
  }

 private:
  void ensure(size_t more) {
    if (used_ + more <= bytes_.size()) return;
    bytes_.resize(std::max<size_t>(2 * bytes_.size(), used_ + more + 64));
    data_ = bytes_.data();
  }

  std::vector<uint8_t>& bytes_;
  size_t slack_;
  uint8_t* data_ = bytes_.data();
  size_t used_ = 0;
};

// A number key written back as a decimal number.
void appendNumberText(std::u32string& text, const uint8_t* key, size_t length) {
  bool allFF = true;
  for (size_t i = 0; i < length; ++i) allFF = allFF && key[i] == 0xFF;
  if (allFF || (length == 1 && key[0] == kNumberKeyFlag)) return;
  const bool negative = (key[0] & kNumberPositive) == 0;
  // A negative key is stored inverted, its first byte included.
  const uint8_t invert = negative ? 0xFF : 0x00;
  const size_t integerDigits = uint8_t(key[0] ^ invert) & kNumberDigitsMask;
  std::string digits;
  for (size_t i = 1; i < length; ++i) {
    const uint8_t b = key[i] ^ invert;
    digits.push_back(kNumberNibbles[b >> 4]);
    digits.push_back(kNumberNibbles[b & 0xF]);
  }
  std::string number = negative ? "-" : "";
  if (integerDigits == 0) {
    number += "0.";
    number += digits;
  } else {
    for (size_t i = 0; i < integerDigits; ++i)
      number.push_back(i < digits.size() ? digits[i] : '0');
    number.push_back('.');
    if (digits.size() > integerDigits) number += digits.substr(integerDigits);
  }
  while (number.back() == '0') number.pop_back();  // stops at the '.'
  if (number.back() == '.') number.pop_back();
  text.append(number.begin(), number.end());
}

void appendPrefix(std::u32string& text, const char* prefix) {
  const size_t length = std::char_traits<char>::length(prefix);
  const auto* bytes = reinterpret_cast<const uint8_t*>(prefix);
  if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    text += TermRules::decodeUtf8(bytes + 3, length - 3);
    return;
  }
  const char16_t* table = BuiltInCodePageTable(kCodePageKindAnsi);
  for (size_t i = 0; i < length; ++i) text.push_back(table[bytes[i]]);
}

}  // namespace

// The code of the character (or pair) at *position, which moves past it.
uint16_t TermRules::keyCode(const char32_t* characters, size_t count, size_t* position) {
  const char32_t c = characters[*position];
  if (hasPairs() && *position + 1 < count) {
    const uint16_t code = pairCode(c, characters[*position + 1]);
    if (code != kCodeUnknown) {
      *position += 2;
      return code;
    }
  }
  ++*position;
  if (c >= 0x10000 && hasPairs()) {
    // Rules name characters above U+FFFF in the pair table, as (c, 0).
    const uint16_t code = pairCode(c, 0);
    if (code != kCodeUnknown) return code;
  }
  return computeCode(c);
}

int TermRules::makeKey(const uint8_t** out, const char32_t* characters, size_t count, bool strict) {
  thread_local std::vector<uint8_t> keyBytes;
  KeyBuffer key(keyBytes, count);
  int result = 0;
  // Without pairs every character has the map's code (keyCode's answer,
  // without the call).
  const bool pairs = hasPairs();
  for (size_t position = 0; position < count;) {
    const char32_t c = characters[position];
    uint16_t code = pairs ? keyCode(characters, count, &position) : (++position, computeCode(c));
    if (code == kCodeDeleted || code == kCodeDelimiter) {
      if (c == U'*') {
        code = kCodeWildcardAny;
      } else if (c == U'?') {
        code = kCodeWildcardOne;
      } else if (strict) {
        result = -1;
        break;
      } else {
        continue;
      }
    }
    key.append(*this, code);
  }
  // The buffer grows as needed: an expansion may give up to 50 bytes.
  size_t length = 0;
  *out = key.finish(&length);
  return result < 0 ? result : int(length);
}

void TermRules::appendReverse(std::u32string& text, uint16_t code) const {
  const uint32_t entry = reverseEntry(code);
  if (entry == 0) return;
  if ((entry & kReversePairBit) == 0) {
    text.push_back(entry);
    return;
  }
  const size_t index = entry & ~kReversePairBit;
  if (index >= pairs_.size()) return;
  text.push_back(pairs_[index].first);
  if (pairs_[index].second != 0) text.push_back(pairs_[index].second);
}

size_t TermRules::keyToText(const char32_t** out, const uint8_t* key, size_t keyLength,
                            const char* prefix, size_t* prefixLength) {
  thread_local std::u32string text;
  text.clear();
  const bool numberKey = keyLength > 0 && key[0] >= kNumberKeyFlag;
  if (prefix != nullptr) {
    appendPrefix(text, prefix);
    text.push_back(numberKey ? U'\\' : U'/');
  }
  const size_t prefixCount = text.size();
  if (prefixLength != nullptr) *prefixLength = prefixCount;
  if (numberKey) {
    appendNumberText(text, key, keyLength);
  } else {
    for (size_t i = 0; i < keyLength;) {
      const uint8_t b = key[i];
      if (b >= kSecondaryFirst) {  // a secondary byte on its own
        ++i;
        continue;
      }
      uint16_t code = b;
      if (i + 1 < keyLength && key[i + 1] >= kSecondaryFirst) {
        code = uint16_t((b << 8) | key[i + 1]);
        i += 2;
      } else {
        ++i;
      }
      if (code == (kCodeWildcardAny >> 8)) {
        text.push_back(U'*');
      } else if (code == (kCodeWildcardOne >> 8)) {
        text.push_back(U'?');
      } else if (code >= kFirstKeyCode) {
        appendReverse(text, code);
      }
    }
  }
  if (text.size() > prefixCount && text.back() == kSigma) text.back() = kFinalSigma;
  *out = text.c_str();
  return text.size();
}

size_t TermRules::keyToTextUtf16(const char16_t** out, const uint8_t* key, size_t keyLength,
                                 const char* prefix, size_t* prefixLength) {
  thread_local std::u16string units;
  units.clear();
  const char32_t* text = nullptr;
  size_t prefixCount = 0;
  const size_t count = keyToText(&text, key, keyLength, prefix, &prefixCount);
  for (size_t i = 0; i < count; ++i) {
    if (i == prefixCount && prefixLength != nullptr) *prefixLength = units.size();
    const char32_t c = text[i];
    if (c >= 0x10000) {
      units.push_back(U16_LEAD(c));
      units.push_back(U16_TRAIL(c));
    } else {
      units.push_back(char16_t(c));
    }
  }
  if (prefixCount == count && prefixLength != nullptr) *prefixLength = units.size();
  *out = units.c_str();
  return units.size();
}

}  // namespace norvane
