// The index keys of one word of record text.
#include "Engine/storage/shared/TermKeys.h"

#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextConversion.h"

#include <algorithm>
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

// The key of the whole term into whole (kMaxTermKeyBytes at most), its
// length answered: the marks below 0x10 are left out, and split
// characters of one byte at the end of the word do not count.
size_t wholeTermKey(const uint8_t* key, size_t length, uint8_t* whole) {
  size_t size = 0;
  size_t remembered = kNoPosition;
  bool afterSplitMark = false;
  for (size_t i = 0; i < length;) {
    const uint8_t b = key[i];
    if (b < kKeyFirstCharacter) {
      if (b == kKeySplitMark && size == 0) {
        // A split character that starts the word is left out whole.
        i = splitCharacterEnd(key, length, i);
        continue;
      }
      if (b == kKeySplitMark && remembered == kNoPosition) remembered = size;
      afterSplitMark = b == kKeySplitMark;
      ++i;
      continue;
    }
    if (!afterSplitMark) remembered = kNoPosition;
    afterSplitMark = false;
    if (size == kMaxTermKeyBytes) {
      if (IsSecondaryKeyByte(b)) --size;  // never cut a character in two
      break;
    }
    whole[size++] = b;
    ++i;
  }
  if (remembered != kNoPosition) size = remembered;
  return size;
}

// A copy of count items, on the stack when they are few: every word of a
// saved record passes here, and a heap copy each was a tenth of a load.
template <typename T, size_t kLocal>
class LocalCopy {
 public:
  LocalCopy(const T* items, size_t count) {
    if (count <= kLocal) {
      std::copy(items, items + count, local_);
      data_ = local_;
    } else {
      heap_.assign(items, items + count);
      data_ = heap_.data();
    }
  }
  const T* data() const { return data_; }

 private:
  T local_[kLocal];
  std::vector<T> heap_;
  const T* data_;
};

}  // namespace

int TermRules::emitTermKeys(TermKeyCallback callback, void* context, const uint8_t* bytes,
                            size_t length, int kind, int passValue, int* termNumber) {
  const char32_t* converted = nullptr;
  const size_t count = BytesToCodePoints(&converted, bytes, &length, kind);
  if (count == 0 || converted == nullptr) return 0;
  const LocalCopy<char32_t, 128> characters(converted, count);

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
  const size_t keySize = static_cast<size_t>(madeLength);
  const LocalCopy<uint8_t, 4 * kMaxTermKeyBytes> keyCopy(made, keySize);
  const uint8_t* key = keyCopy.data();
  uint8_t whole[kMaxTermKeyBytes];
  const size_t wholeSize = wholeTermKey(key, keySize, whole);
  if (wholeSize == 0) return 0;
  ++*termNumber;
  int result = callback(context, whole, wholeSize, passValue, *termNumber, 0);
  if (result != 0) return result;

  // The parts between hyphens and split characters, under the same number.
  uint8_t part[kMaxTermKeyBytes];
  size_t partSize = 0;
  bool boundary = false;
  bool partHandedOver = false;
  for (size_t i = 0; i < keySize;) {
    const uint8_t b = key[i];
    if (b == kKeyHyphen || b == kKeySplitMark) {
      boundary = true;
      i = b == kKeySplitMark ? splitCharacterEnd(key, keySize, i) : i + 1;
      continue;
    }
    ++i;
    if (b < kKeyFirstCharacter) continue;
    if (boundary && partSize != 0) {
      result = callback(context, part, partSize, passValue, *termNumber, 1);
      if (result != 0) return result;
      partHandedOver = true;
      partSize = 0;
    }
    // A boundary before the first part (a leading hyphen) splits nothing off.
    boundary = false;
    if (partSize < kMaxTermKeyBytes) part[partSize++] = b;
  }
  if (partHandedOver && partSize != 0) {
    result = callback(context, part, partSize, passValue, *termNumber, 1);
  }
  return result;
}

}  // namespace norvane
