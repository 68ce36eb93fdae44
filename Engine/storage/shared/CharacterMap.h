#pragma once
// A map from every UTF-16 character to a 16-bit code, filled lazily from
// the character's compatibility decomposition (NFKD). It is the common base
// of the index-term rules (TermRules) and of the code-page maps of the text
// conversions: both decide how a code turns into bytes (expandCode) and how
// bytes turn back into one code (internSequence).
//
// REQUIRES: one thread at a time per map (the map fills in while it is read).
// The object is large (the map alone is 128 KiB): create it on the heap.

#include <array>
#include <cstddef>
#include <cstdint>

namespace norvane {

// Codes of the character map; see TermRules.h for what each means in a key.
inline constexpr uint16_t kCodeDeleted = 0x0000;
inline constexpr uint16_t kCodeWildcardOne = 0x0100;  // '?'
inline constexpr uint16_t kCodeWildcardAny = 0x0200;  // '*'
inline constexpr uint16_t kCodeIgnorable = 0x0300;
inline constexpr uint16_t kCodeHyphen = 0x0400;
inline constexpr uint16_t kCodeSplitLine = 0x0500;  // rules reader only
inline constexpr uint16_t kCodeUnknown = 0x8000;    // not yet computed; also the scratch entry
inline constexpr uint16_t kCodeComputing = 0x8001;
inline constexpr uint16_t kCodeDelimiter = 0x8002;

class CharacterMap {
 public:
  static constexpr size_t kPoolSize = 4000;
  static constexpr size_t kPoolFirstEntry = 100;  // offsets below are the scratch entry
  static constexpr size_t kMaxSequence = 99;      // longest byte sequence a pool entry holds
  static constexpr size_t kMaxNfkdUnits = 25;
  static constexpr size_t kMaxExpansionBytes = 25;
  static constexpr int kMaxNesting = 10;

  CharacterMap();
  virtual ~CharacterMap();
  CharacterMap(const CharacterMap&) = delete;
  CharacterMap& operator=(const CharacterMap&) = delete;

  // The code of any character: the map's entry, or worked out from its
  // NFKD form and stored (characters above U+FFFF are always worked out).
  uint16_t computeCode(char32_t c) {
    // Inline: every character of every indexed word and converted text asks.
    if (c < 0x10000 && map_[c] != kCodeUnknown) return map_[c];
    return workOut(c, 0);
  }

  // 1 when the map's code of c differs from what its NFKD form alone would
  // give; 0 for characters above U+FFFF or not yet computed. Leaves the map
  // and the pool unchanged.
  int isNonDefault(char32_t c);

  // Raw map access (no working out). c must be below U+10000.
  uint16_t mapCode(char32_t c) const { return map_[c]; }
  void setMapCode(char32_t c, uint16_t code) {
    map_[c] = code;
    ++mapGeneration_;
  }
  // Changes with every code set (setMapCode), for tables kept from the
  // map's codes.
  uint32_t mapGeneration() const { return mapGeneration_; }

  // True for codes that stand for a byte sequence in the pool (including
  // the scratch entry, code 0x8000).
  static bool isPooled(uint16_t code) {
    return code == kCodeUnknown ||
           (code >= kCodeUnknown + kPoolFirstEntry && code < kCodeUnknown + kPoolSize);
  }
  // The bytes of a pooled code; count receives their number.
  const uint8_t* pooledBytes(uint16_t code, size_t* count) const;
  // Copies the bytes of a pooled code into buffer and returns their number;
  // 0 when they would pass limit.
  size_t copyPooledBytes(uint16_t code, uint8_t* buffer, size_t limit) const;

  // Writes the bytes of code into buffer (at most limit bytes) and returns
  // their number; 0 when they would not fit.
  virtual size_t expandCode(uint16_t code, uint8_t* buffer, size_t limit) = 0;
  // Turns count bytes (buffer holds at least one byte) into one code.
  virtual uint16_t internSequence(const uint8_t* bytes, size_t count) = 0;

 protected:
  // The pool entry holding exactly these bytes, added when new. A new entry
  // that does not fit, and any new entry while probing, goes to the scratch
  // entry and gets 0x8000; more than kMaxSequence bytes give 0x8002.
  uint16_t poolSequence(const uint8_t* bytes, size_t count);
  bool probing() const { return probing_; }

 private:
  uint16_t workOut(char32_t c, int depth);
  uint16_t codeFromNfkd(char32_t c, int depth);
  uint16_t nestedCode(char32_t d, char32_t owner, int depth);

  std::array<uint16_t, 0x10000> map_;
  std::array<uint8_t, kPoolSize> pool_{};
  size_t poolEnd_ = kPoolFirstEntry;
  bool probing_ = false;
  uint32_t mapGeneration_ = 1;
};

}  // namespace norvane
