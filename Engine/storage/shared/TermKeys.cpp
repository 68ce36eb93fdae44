// The index keys of one word of record text.
#include "Engine/storage/shared/TermKeys.h"

#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextConversion.h"

#include <algorithm>
#include <cstring>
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

// Room for count items, on the stack when they are few: every word of a
// saved record passes here, and a heap copy each was a tenth of a load.
template <typename T, size_t kLocal>
class LocalRoom {
 public:
  LocalRoom() = default;
  LocalRoom(const T* items, size_t count) { std::copy(items, items + count, room(count)); }
  T* room(size_t count) {
    if (count <= kLocal) return data_ = local_;
    heap_.resize(count);
    return data_ = heap_.data();
  }
  const T* data() const { return data_; }

 private:
  T local_[kLocal];
  std::vector<T> heap_;
  T* data_ = local_;
};

// The characters of a word of record text. A word whose bytes all lie
// below 0x80 (nearly every word) has one character a byte, in UTF-8 and in
// every code page, and no UTF-8 mark can start it: those are read here
// without the general conversion.
class WordCharacters {
 public:
  WordCharacters(const uint8_t* bytes, size_t length, int kind) {
    if (belowHalf(bytes, length)) {
      char32_t* out = characters_.room(length);
      if (kind == kCodePageKindUtf8) {
        std::copy(bytes, bytes + length, out);
      } else {
        const char16_t* table =
            BuiltInCodePageTable(std::clamp(kind, kCodePageKind437, kCodePageKindAnsi2));
        for (size_t i = 0; i < length; ++i) out[i] = table[bytes[i]];
      }
      count_ = length;
      return;
    }
    const char32_t* converted = nullptr;
    const size_t count = BytesToCodePoints(&converted, bytes, &length, kind);
    if (count == 0 || converted == nullptr) return;
    std::copy(converted, converted + count, characters_.room(count));
    count_ = count;
  }
  const char32_t* data() const { return characters_.data(); }
  size_t size() const { return count_; }

 private:
  static bool belowHalf(const uint8_t* bytes, size_t length) {
    uint8_t all = 0;
    for (size_t i = 0; i < length; ++i) all |= bytes[i];
    return all < 0x80;
  }

  LocalRoom<char32_t, 128> characters_;
  size_t count_ = 0;
};

enum class KeyMarks { kNone, kHyphens, kOthers };

// Which marks (bytes below 0x10) a key holds: none, only hyphens, or
// others (split marks, wildcards).
// Whether a key holds a byte below 0x10 (a mark), eight bytes at a time in
// words that may overlap: such a byte has its four high bits clear (the
// zero-byte test on the high nibbles). Every key of every saved word is
// looked at here.
bool HasKeyMark(const uint8_t* key, size_t length) {
  static_assert(kKeyFirstCharacter == 0x10);
  auto marked = [](uint64_t word) {
    constexpr uint64_t kLow = 0x0101010101010101;
    constexpr uint64_t kHigh = 0x8080808080808080;
    const uint64_t high = (word >> 4) & 0x0F0F0F0F0F0F0F0F;
    return ((high - kLow) & ~high & kHigh) != 0;
  };
  if (length >= 8) {
    uint64_t word;
    for (size_t at = 0; at + 8 < length; at += 8) {
      std::memcpy(&word, key + at, sizeof word);
      if (marked(word)) return true;
    }
    std::memcpy(&word, key + length - 8, sizeof word);
    return marked(word);
  }
  if (length >= 4) {
    uint32_t first;
    uint32_t last;
    std::memcpy(&first, key, sizeof first);
    std::memcpy(&last, key + length - 4, sizeof last);
    return marked(uint64_t{first} | uint64_t{last} << 32);
  }
  for (size_t i = 0; i < length; ++i) {
    if (key[i] < kKeyFirstCharacter) return true;
  }
  return false;
}

KeyMarks FindKeyMarks(const uint8_t* key, size_t length) {
  if (!HasKeyMark(key, length)) return KeyMarks::kNone;
  for (size_t i = 0; i < length; ++i) {
    if (key[i] < kKeyFirstCharacter && key[i] != kKeyHyphen) return KeyMarks::kOthers;
  }
  return KeyMarks::kHyphens;
}

// The pieces of a key between its hyphens, empty ones left out.
class HyphenPieces {
 public:
  HyphenPieces(const uint8_t* key, size_t length) : at_(key), end_(key + length) {}
  // The next piece; false after the last.
  bool next(const uint8_t** piece, size_t* length) {
    while (at_ < end_) {
      const void* hyphen = std::memchr(at_, kKeyHyphen, static_cast<size_t>(end_ - at_));
      const uint8_t* stop = hyphen != nullptr ? static_cast<const uint8_t*>(hyphen) : end_;
      *piece = at_;
      *length = static_cast<size_t>(stop - at_);
      at_ = stop < end_ ? stop + 1 : end_;
      if (*length != 0) return true;
    }
    return false;
  }

 private:
  const uint8_t* at_;
  const uint8_t* end_;
};

// The whole term of a key whose only marks are hyphens: its pieces joined
// and cut as wholeTermKey cuts them. Returns the length.
size_t joinHyphenPieces(const uint8_t* key, size_t length, uint8_t* whole) {
  HyphenPieces pieces(key, length);
  const uint8_t* piece = nullptr;
  size_t size = 0;
  size_t count = 0;
  while (pieces.next(&piece, &count)) {
    const size_t room = kMaxTermKeyBytes - size;
    if (count > room) {
      std::memcpy(whole + size, piece, room);
      size += room;
      if (IsSecondaryKeyByte(piece[room])) --size;  // never cut a character in two
      break;
    }
    std::memcpy(whole + size, piece, count);
    size += count;
  }
  return size;
}

// When there are two pieces or more, each piece (cut at 64 bytes) of a key
// whose only marks are hyphens, under the whole term's number.
int emitHyphenPieces(TermKeyCallback callback, void* context, const uint8_t* key, size_t keySize,
                     int passValue, int termNumber) {
  int result = 0;
  HyphenPieces pieces(key, keySize);
  const uint8_t* first = nullptr;
  size_t firstSize = 0;
  if (!pieces.next(&first, &firstSize)) return 0;
  const uint8_t* piece = nullptr;
  size_t pieceSize = 0;
  bool handedFirst = false;
  while (pieces.next(&piece, &pieceSize)) {
    if (!handedFirst) {
      result =
          callback(context, first, std::min(firstSize, kMaxTermKeyBytes), passValue, termNumber, 1);
      if (result != 0) return result;
      handedFirst = true;
    }
    result =
        callback(context, piece, std::min(pieceSize, kMaxTermKeyBytes), passValue, termNumber, 1);
    if (result != 0) return result;
  }
  return 0;
}

}  // namespace

// Inlined in emitTermKeys, its only caller: every word of every saved
// record passes here.
__attribute__((always_inline)) inline int TermRules::asciiWordKey(const uint8_t* bytes,
                                                                  size_t length, int kind,
                                                                  uint8_t* key) {
  if (length > kMaxTermKeyBytes || hasPairs()) return -1;
  // As WordCharacters reads them: one character a byte, the byte itself
  // in UTF-8 and the code page's character otherwise.
  const int slot = kind == kCodePageKindUtf8
                       ? kCodePageKindUtf8
                       : std::clamp(kind, kCodePageKind437, kCodePageKindAnsi2);
  AsciiKeys& keys = asciiKeys_[slot];
  if (keys.generation != mapGeneration()) makeAsciiKeys(keys, slot);
  // A byte from 0x80 up is no number's and has no key here: whatever the
  // number test answers, the word goes the general way.
  if (!noNumbers() && numberWordOf(
                          [&keys, bytes](size_t i, bool whole) {
                            return whole ? keys.wholeClass[bytes[i]] : keys.firstClass[bytes[i]];
                          },
                          length)) {
    return -1;
  }
  // makeKey without pairs, a pooled code sending the word the general way,
  // from the characters' key bytes made once.
  size_t used = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = bytes[i];
    const uint8_t n = keys.length[b];
    if (n == AsciiKeys::kGeneralWay) return -1;
    std::memcpy(key + used, keys.bytes[b], 2);  // one move for both
    used += n;
  }
  return static_cast<int>(used);
}

void TermRules::makeAsciiKeys(AsciiKeys& keys, int kind) {
  keys.table = kind == kCodePageKindUtf8 ? nullptr : BuiltInCodePageTable(kind);
  for (uint32_t b = 0x80; b < 0x100; ++b) {
    keys.length[b] = AsciiKeys::kGeneralWay;
    keys.bytes[b][0] = keys.bytes[b][1] = 0;
    keys.firstClass[b] = keys.wholeClass[b] = NumberClass::kNoNumber;
  }
  for (uint32_t b = 0; b < 0x80; ++b) {
    const char32_t c = keys.table != nullptr ? char32_t{keys.table[b]} : char32_t{b};
    numberClasses(c, &keys.firstClass[b], &keys.wholeClass[b]);
    uint16_t code = computeCode(c);
    keys.length[b] = 0;
    keys.bytes[b][0] = keys.bytes[b][1] = 0;
    if (code == kCodeDeleted || code == kCodeDelimiter) {
      if (c == U'*') {
        code = kCodeWildcardAny;
      } else if (c == U'?') {
        code = kCodeWildcardOne;
      } else {
        continue;
      }
    }
    if (CharacterMap::isPooled(code)) {
      keys.length[b] = AsciiKeys::kGeneralWay;
      continue;
    }
    keys.bytes[b][0] = uint8_t(code >> 8);
    keys.length[b] = 1;
    if ((code & 0xFF) != 0) {
      keys.bytes[b][1] = uint8_t(code & 0xFF);
      keys.length[b] = 2;
    }
  }
  keys.generation = mapGeneration();
}

int TermRules::emitTermKeys(TermKeyCallback callback, void* context, const uint8_t* bytes,
                            size_t length, int kind, int passValue, int* termNumber) {
  // Nearly every word of record text is a plain word of ASCII: its key is
  // made from its bytes, without a copy of its characters.
  uint8_t asciiKey[2 * kMaxTermKeyBytes];
  const int asciiLength = asciiWordKey(bytes, length, kind, asciiKey);
  if (asciiLength == 0) return 0;
  if (asciiLength > 0) {
    return emitKey(callback, context, asciiKey, static_cast<size_t>(asciiLength), true, passValue,
                   termNumber);
  }

  const WordCharacters characters(bytes, length, kind);
  return emitCharacterKeys(callback, context, characters.data(), characters.size(), passValue,
                           termNumber);
}

int TermRules::emitCharacterKeys(TermKeyCallback callback, void* context,
                                 const char32_t* characters, size_t count, int passValue,
                                 int* termNumber) {
  if (count == 0) return 0;

  if (isNumberTerm(characters, count, false)) {
    uint8_t key[kMaxTermKeyBytes + 1];
    const size_t keyLength =
        NormaliseNumber(key, sizeof key, characters, count, false, kNumberKeyPlain);
    if (keyLength == 0) return 0;
    ++*termNumber;
    return callback(context, key, keyLength, passValue, *termNumber, 0);
  }

  const uint8_t* made = nullptr;
  const int madeLength = makeKey(&made, characters, count, false);
  if (madeLength <= 0) return 0;
  return emitKey(callback, context, made, static_cast<size_t>(madeLength), false, passValue,
                 termNumber);
}

// The whole term of a key and its parts; made is copied first unless the
// caller keeps it (makeKey's buffer is reused by the next call, and a
// callback may make keys). Inlined in both callers, so that each keeps
// only the copy it needs: every word of every saved record passes here.
__attribute__((always_inline)) inline int TermRules::emitKey(TermKeyCallback callback,
                                                             void* context, const uint8_t* made,
                                                             size_t keySize, bool keyKept,
                                                             int passValue, int* termNumber) {
  const KeyMarks marks = FindKeyMarks(made, keySize);
  if (marks == KeyMarks::kNone) {
    // No hyphen, split character or other mark: the whole term is the key
    // itself, cut as wholeTermKey cuts it, and there are no parts.
    size_t wholeSize = std::min(keySize, kMaxTermKeyBytes);
    if (keySize > kMaxTermKeyBytes && IsSecondaryKeyByte(made[kMaxTermKeyBytes])) --wholeSize;
    ++*termNumber;
    if (keyKept) return callback(context, made, wholeSize, passValue, *termNumber, 0);
    uint8_t whole[kMaxTermKeyBytes];
    std::memcpy(whole, made, wholeSize);
    return callback(context, whole, wholeSize, passValue, *termNumber, 0);
  }
  LocalRoom<uint8_t, 4 * kMaxTermKeyBytes> keyCopy;
  if (!keyKept) std::copy(made, made + keySize, keyCopy.room(keySize));
  const uint8_t* key = keyKept ? made : keyCopy.data();
  uint8_t whole[kMaxTermKeyBytes];
  const size_t wholeSize = marks == KeyMarks::kHyphens ? joinHyphenPieces(key, keySize, whole)
                                                       : wholeTermKey(key, keySize, whole);
  if (wholeSize == 0) return 0;
  ++*termNumber;
  int result = callback(context, whole, wholeSize, passValue, *termNumber, 0);
  if (result != 0) return result;
  if (marks == KeyMarks::kHyphens) {
    return emitHyphenPieces(callback, context, key, keySize, passValue, *termNumber);
  }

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
