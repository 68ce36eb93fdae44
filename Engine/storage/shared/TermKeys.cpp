// The index keys of one word of record text.
#include "Engine/storage/shared/TermKeys.h"

#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextConversion.h"

#include <string>
#include <vector>

namespace norvane {

namespace {

constexpr size_t kNoPosition = size_t(-1);

// Bytes of the split character after a split mark at key[at]: its primary
// and, when one follows, its secondary.
size_t splitCharacterEnd(const uint8_t* key, size_t length, size_t at) {
  size_t end = at + 1;
  if (end < length) ++end;
  if (end < length && IsSecondaryKeyByte(key[end])) ++end;
  return end;
}

// The key of the whole term: the marks below 0x10 are left out, and split
// characters of one byte at the end of the word do not count.
std::vector<uint8_t> wholeTermKey(const uint8_t* key, size_t length) {
  std::vector<uint8_t> whole;
  size_t remembered = kNoPosition;
  bool afterSplitMark = false;
  for (size_t i = 0; i < length;) {
    const uint8_t b = key[i];
    if (b < kKeyFirstCharacter) {
      if (b == kKeySplitMark && whole.empty()) {
        // A split character that starts the word is left out whole.
        i = splitCharacterEnd(key, length, i);
        continue;
      }
      if (b == kKeySplitMark && remembered == kNoPosition) remembered = whole.size();
      afterSplitMark = b == kKeySplitMark;
      ++i;
      continue;
    }
    if (!afterSplitMark) remembered = kNoPosition;
    afterSplitMark = false;
    if (whole.size() == kMaxTermKeyBytes) {
      if (IsSecondaryKeyByte(b)) whole.pop_back();  // never cut a character in two
      break;
    }
    whole.push_back(b);
    ++i;
  }
  if (remembered != kNoPosition) whole.resize(remembered);
  return whole;
}

}  // namespace

int TermRules::emitTermKeys(TermKeyCallback callback, void* context, const uint8_t* bytes,
                            size_t length, int kind, int passValue, int* termNumber) {
  const char32_t* converted = nullptr;
  const size_t count = BytesToCodePoints(&converted, bytes, &length, kind);
  if (count == 0 || converted == nullptr) return 0;
  const std::u32string characters(converted, count);

  if (isNumberTerm(characters.data(), count, false)) {
    uint8_t key[kMaxTermKeyBytes + 1];
    const size_t keyLength =
        NormaliseNumber(key, sizeof key, characters.data(), count, false, kNumberKeyPlain);
    if (keyLength == 0) return 0;
    ++*termNumber;
    return callback(context, key, keyLength, passValue, *termNumber, 0);
  }

  const uint8_t* made = nullptr;
  const int madeLength = makeKey(&made, characters.data(), count, false);
  if (madeLength <= 0) return 0;
  // makeKey's buffer is reused by the next call (a callback may make keys).
  const std::vector<uint8_t> key(made, made + madeLength);
  const std::vector<uint8_t> whole = wholeTermKey(key.data(), key.size());
  if (whole.empty()) return 0;
  ++*termNumber;
  int result = callback(context, whole.data(), whole.size(), passValue, *termNumber, 0);
  if (result != 0) return result;

  // The parts between hyphens and split characters, under the same number.
  std::vector<uint8_t> part;
  bool boundary = false;
  bool partHandedOver = false;
  for (size_t i = 0; i < key.size();) {
    const uint8_t b = key[i];
    if (b == kKeyHyphen || b == kKeySplitMark) {
      boundary = true;
      i = b == kKeySplitMark ? splitCharacterEnd(key.data(), key.size(), i) : i + 1;
      continue;
    }
    ++i;
    if (b < kKeyFirstCharacter) continue;
    if (boundary && !part.empty()) {
      result = callback(context, part.data(), part.size(), passValue, *termNumber, 1);
      if (result != 0) return result;
      partHandedOver = true;
      part.clear();
    }
    // A boundary before the first part (a leading hyphen) splits nothing off.
    boundary = false;
    if (part.size() < kMaxTermKeyBytes) part.push_back(b);
  }
  if (partHandedOver && !part.empty()) {
    result = callback(context, part.data(), part.size(), passValue, *termNumber, 1);
  }
  return result;
}

}  // namespace norvane
