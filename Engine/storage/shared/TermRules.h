#pragma once
// Index-term rules (a database's collating sequence): how the characters of
// a word become the bytes of its index key, and how a key reads back.
//
// Every character maps to a 16-bit code (CharacterMap.h): 0 deleted, 0x0100
// and 0x0200 the wildcards '?' and '*', 0x0300 ignorable, 0x0400 hyphen,
// 0x0010 to 0x7FFF a key character (primary byte high, secondary byte low or
// 0), 0x8002 a delimiter that ends a term, and 0x8000 + offset a byte
// sequence kept in the pool (expansions such as ß -> SS, ligatures, split
// characters, whose sequence begins with the split mark 0x05).
//
// Rule sets are shared: TermRules::get finds the set with the same identity
// (the SHA-1 digest of its stored bytes, see RulesDigest) and counts uses;
// TermRules::release gives a use back and frees the set at zero.
//
// REQUIRES: all calls on one thread (the list of rule sets is process-wide
// and each set's map fills in lazily). Results of makeKey and keyToText lie
// in per-thread buffers that the next call on the same thread reuses.

#include "Engine/storage/shared/CharacterMap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvane {

inline constexpr uint32_t kRulesNoNumbers = 0x1;       // numbers are indexed as text
inline constexpr uint32_t kRulesCheckWholeTerm = 0x2;  // a number only if the whole term is one
inline constexpr size_t kRulesIdentitySize = 20;
inline constexpr size_t kOlderTableMinimum = 768;  // 384 16-bit words
inline constexpr uint8_t kKeySplitMark = 0x05;
inline constexpr uint32_t kReversePairBit = 0x80000000u;

// SHA-1 over the stored rules bytes, followed by the 512 bytes of the code
// page table (256 16-bit little-endian) unless the bytes are a rules text
// (first 16-bit 0xFFFF) or the table is null.
void RulesDigest(uint8_t out[kRulesIdentitySize], const uint8_t* bytes, size_t length,
                 const char16_t* codePageTable);

struct TermRange;

// Receives each key of a word of record text (TermRules::emitTermKeys): the
// key bytes (at most 64), the caller's pass value, the term number and 1
// for a part of a hyphenated or split word (0 for a whole term). A non-zero
// result stops the word.
using TermKeyCallback = int (*)(void* context, const uint8_t* key, size_t keyLength, int passValue,
                                int termNumber, int partFlag);

// A two-character sequence, or a character above U+FFFF (second 0), with
// the code the rules give it.
struct TermPair {
  char32_t first;
  char32_t second;
  uint16_t code;
};

class TermRules final : public CharacterMap {
 public:
  // The rule set with this 20-byte identity, with one more use; a new empty
  // one (not loaded) when none exists or identity is null. Null when memory
  // runs out.
  static TermRules* get(const uint8_t* identity);
  // The rule set of stored rules (a rules text, or an older table read with
  // the Windows-1252 code page), loaded and shared; null when the rules do
  // not load.
  static TermRules* fromTable(const uint8_t* bytes, size_t length);
  // Built-in rule set 0 to 4 (any other number means 3), loaded and shared.
  static TermRules* builtIn(int number);
  // The set of any stored rules with the byte table of an older table (see
  // RulesDigest), loaded with loadSource the first time and shared; null
  // when the rules do not load.
  static TermRules* fromSource(const uint8_t* bytes, size_t length, const char16_t* codePageTable);
  // Drops one use; at zero the set leaves the list and is freed. Returns
  // the uses left.
  int release();
  // One more use of this very set (shared or not), for a holder that keeps
  // it twice.
  void addUse() { ++uses_; }
  // Marks the set loaded and reads either stored form: 1 on success, 0 on
  // failure. codePageTable serves the older table.
  int load(const uint8_t* bytes, size_t length, const char16_t* codePageTable);
  // load, keeping a copy of an older table of at least 768 bytes first, so
  // that rules saved later are stored as the very table they came from. A
  // shorter older table fails; a rules text keeps no copy.
  bool loadSource(const uint8_t* bytes, size_t length, const char16_t* codePageTable);

  // Key bytes of a term of count characters (code points). Returns the key
  // length, or -1 in strict mode when a character has no key; *out points
  // at the bytes (a per-thread buffer).
  int makeKey(const uint8_t** out, const char32_t* characters, size_t count, bool strict);
  // The characters a key stands for. With a prefix (Windows-1252 text, or
  // UTF-8 after EF BB BF; null for none) the result starts with the prefix
  // and '/' (text keys) or '\' (number keys); *prefixLength receives their
  // count. Returns the number of characters; *out is a per-thread buffer.
  size_t keyToText(const char32_t** out, const uint8_t* key, size_t keyLength, const char* prefix,
                   size_t* prefixLength);
  // The same as UTF-16, terminated by 0 (not counted); the prefix length is
  // counted in UTF-16 units.
  size_t keyToTextUtf16(const char16_t** out, const uint8_t* key, size_t keyLength,
                        const char* prefix, size_t* prefixLength);

  // --- Number terms, search ranges and word keys (NumberKeys.cpp,
  // TermRange.cpp, TermKeys.cpp; see NumberKeys.h and TermKeys.h) ---------
  // 1 when the term is indexed and searched as a number. NONUMBERS answers
  // 0 unless force is set.
  int isNumberTerm(const char32_t* characters, size_t count, bool force);
  // What a character is to the number test: a digit (or, for the test of
  // the first character, a sign), passed over, passed over once a digit
  // came (only when the whole term is checked), or no number.
  enum class NumberClass : uint8_t { kNoNumber, kDigit, kPassed, kPassedAfterDigit };
  // The classes of c for the test of the first character and for the test
  // of the whole term.
  void numberClasses(char32_t c, NumberClass* first, NumberClass* whole);
  // isNumberTerm (force clear) of count characters whose classes
  // classOf(i, whole) gives.
  template <typename ClassOf>
  int numberWordOf(ClassOf classOf, size_t count) {
    if (!checkWholeTerm()) {
      for (size_t i = 0; i < count; ++i) {
        const NumberClass c = classOf(i, false);
        if (c != NumberClass::kPassed) return c == NumberClass::kDigit ? 1 : 0;
      }
      return 0;
    }
    bool digitSeen = false;
    for (size_t i = 0; i < count; ++i) {
      const NumberClass c = classOf(i, true);
      if (c == NumberClass::kDigit) {
        digitSeen = true;
      } else if (c == NumberClass::kNoNumber ||
                 (c == NumberClass::kPassedAfterDigit && !digitSeen)) {
        return 0;
      }
    }
    return digitSeen ? 1 : 0;
  }
  // Turns a search term (a word, a number, a range a:b, a prefix) into the
  // low and high keys of record; returns a status kTermRange* (TermKeys.h).
  int termToKeyRange(uint16_t fieldSelector, int16_t selector2, int16_t selector3,
                     const char16_t* text, size_t count, TermRange* record, uint32_t options);
  // The same for 8-bit text of a code-page kind.
  int termToKeyRange(uint16_t fieldSelector, int16_t selector2, int16_t selector3,
                     const uint8_t* bytes, size_t length, int kind, TermRange* record,
                     uint32_t options);
  // Hands the keys of one word of record text to callback: a number key, or
  // the whole-term key followed by the parts of a hyphenated or split word.
  // Each whole term raises *termNumber by 1 first; parts share it. Returns
  // the first non-zero callback result, else 0.
  int emitTermKeys(TermKeyCallback callback, void* context, const uint8_t* bytes, size_t length,
                   int kind, int passValue, int* termNumber);
  // The same for a word of count characters (the way every word not of
  // plain ASCII takes).
  int emitCharacterKeys(TermKeyCallback callback, void* context, const char32_t* characters,
                        size_t count, int passValue, int* termNumber);

  uint32_t flags() const { return flags_; }
  bool noNumbers() const { return (flags_ & kRulesNoNumbers) != 0; }
  bool checkWholeTerm() const { return (flags_ & kRulesCheckWholeTerm) != 0; }
  bool loaded() const { return loaded_; }
  int uses() const { return uses_; }
  const uint8_t* identity() const { return identity_; }
  // The older table the set was loaded from (loadSource); empty for a set
  // read from a rules text.
  const std::vector<uint8_t>& keptTable() const { return keptTable_; }

  // The code of a pair entry, or kCodeUnknown when there is none.
  uint16_t pairCode(char32_t first, char32_t second) const;
  bool hasPairs() const { return !pairs_.empty(); }
  const std::vector<TermPair>& pairs() const { return pairs_; }
  // Reverse entry k: the first character listed with code k (a primary
  // alone under its primary byte), or a pair's index with bit 31 set; 0 none.
  uint32_t reverseEntry(size_t index) const {
    return index < reverse_.size() ? reverse_[index] : 0;
  }

  size_t expandCode(uint16_t code, uint8_t* buffer, size_t limit) override;
  uint16_t internSequence(const uint8_t* bytes, size_t count) override;

  // --- Filling, for the readers of the stored forms -----------------------
  void setFlags(uint32_t flags) { flags_ = flags; }
  // Gives a character (second 0, first below U+10000: the map) or a pair
  // (or a character above U+FFFF as (first, 0)) its code and records it in
  // the reverse table. Returns 9 when it already has a code, else 0.
  int giveCode(char32_t first, char32_t second, uint16_t code);
  // The code a character or pair has so far, kCodeUnknown when none.
  uint16_t definedCode(char32_t first, char32_t second) const;
  // Sets reverse entry index (growing the table) unless it is filled.
  void recordReverse(size_t index, uint32_t entry);
  // Sorts the pair table and rewrites reverse entries that name pairs to
  // their sorted index. Called once when reading ends.
  void finishPairs();

  // Code points of UTF-8 bytes; ill-formed sequences are dropped.
  static std::u32string decodeUtf8(const uint8_t* bytes, size_t length);

 private:
  TermRules();
  ~TermRules() override;

  int readOlderTable(const uint8_t* bytes, size_t length, const char16_t* codePageTable);
  // The key of a word whose bytes all lie below 0x80, made from the bytes
  // in one pass into key (room for two bytes a byte): its length, 0 for a
  // word without a key, or -1 for a word to be taken the general way (a
  // byte from 0x80 up, a number, a character the rules give a sequence or
  // pair, or a longer word than a field word).
  int asciiWordKey(const uint8_t* bytes, size_t length, int kind, uint8_t* key);
  int emitKey(TermKeyCallback callback, void* context, const uint8_t* made, size_t keySize,
              bool keyKept, int passValue, int* termNumber);
  size_t findPair(char32_t first, char32_t second) const;  // pairs_.size() when absent
  uint16_t keyCode(const char32_t* characters, size_t count, size_t* position);
  void appendReverse(std::u32string& text, uint16_t code) const;

  // The key bytes of each character below 0x80 as one kind reads it
  // (asciiWordKey), made from the map's codes of its generation: length
  // 0 for a character without a key, kGeneralWay for one to be taken the
  // general way.
  struct AsciiKeys {
    static constexpr uint8_t kGeneralWay = 0xFF;
    uint32_t generation = 0;
    const char16_t* table = nullptr;  // null: the byte is the character
    // Indexed by any byte: those from 0x80 up send a word the general way.
    uint8_t length[0x100];
    uint8_t bytes[0x100][2];
    NumberClass firstClass[0x100];
    NumberClass wholeClass[0x100];
  };
  void makeAsciiKeys(AsciiKeys& keys, int kind);
  AsciiKeys asciiKeys_[5];

  uint32_t flags_ = 0;
  bool loaded_ = false;
  TermRules* next_ = nullptr;
  int uses_ = 1;
  uint8_t identity_[kRulesIdentitySize] = {};
  std::vector<uint32_t> reverse_;
  std::vector<TermPair> pairs_;
  bool pairsSorted_ = true;
  std::vector<uint8_t> keptTable_;
};

}  // namespace norvane
