#pragma once
// Search terms as key ranges, key copying into them, and key patterns.
// A search term (a word, a number, a range a:b, a prefix with '*') becomes
// a TermRange with a low and a high key (TermRules::termToKeyRange); the
// word index walks the keys between them and tests each with
// MatchKeyPattern. The keys of record text come from
// TermRules::emitTermKeys (TermRules.h).

#include "Engine/storage/shared/NumberKeys.h"

#include <cstddef>
#include <cstdint>

namespace norvane {

// Flags of a TermRange.
inline constexpr uint32_t kTermRangeNumber = 0x20;  // the term is a number
inline constexpr uint32_t kTermRangeRange = 0x40;   // the term is a range or a prefix

// Options of TermRules::termToKeyRange.
inline constexpr uint32_t kTermStrict = 0x1;
inline constexpr uint32_t kTermIsNumber = 0x2;
inline constexpr uint32_t kTermIsText = 0x4;
inline constexpr uint32_t kTermRefuseNumbers = 0x8;
inline constexpr uint32_t kTermRefuseText = 0x10;
inline constexpr uint32_t kTermNoRanges = 0x20;   // ':' is an ordinary character
inline constexpr uint32_t kTermRangeFrom = 0x40;  // a single term: from the term on
inline constexpr uint32_t kTermRangeUpTo = 0x80;  // a single term: up to the term
inline constexpr uint32_t kTermEmptyIsNumber = 0x400;
inline constexpr uint32_t kTermNumberPrefix = 0x800;  // a number ending in '*' is a prefix

// Statuses of TermRules::termToKeyRange.
inline constexpr int kTermRangeOk = 0;
inline constexpr int kTermRangeEmpty = 1;           // empty text, or a kind the options refuse
inline constexpr int kTermRangeNumberSelector = 3;  // a number term with selector 2
inline constexpr int kTermRangeBadNumber = 4;       // a number part that cannot be read
inline constexpr int kTermRangeTextSelector = 5;    // a text range with selector 2
inline constexpr int kTermRangeNoKey = 6;           // strict: no key, or a forbidden mark byte
inline constexpr int kTermRangeMarkExcluded = 7;    // strict: a wildcard where marks are excluded
inline constexpr int kTermRangeSecondColon = 8;     // strict: a second ':'
inline constexpr int kTermRangeKeyTooLong = 9;      // strict: a key longer than 64 bytes

// Bytes of text keys: marks below 0x10, primaries from 0x10 to 0x7F,
// secondaries (following their primary) from 0x80 to 0xFE.
inline constexpr uint8_t kKeyAnyOne = 0x01;
inline constexpr uint8_t kKeyAnyRun = 0x02;
inline constexpr uint8_t kKeyHyphen = 0x04;
inline constexpr uint8_t kKeyFirstCharacter = 0x10;
inline constexpr uint8_t kKeySecondaryFirst = 0x80;
inline constexpr uint8_t kKeySecondaryLast = 0xFE;
inline bool IsSecondaryKeyByte(uint8_t b) {
  return b >= kKeySecondaryFirst && b <= kKeySecondaryLast;
}

inline constexpr uint8_t kTextKeyHigh = 0x7F;  // above every text key
inline constexpr uint8_t kKeyFill = 0xFF;

// The record a search term becomes; cleared before use. Keys are followed
// by a NUL (neither text nor number keys hold the byte 0).
struct TermRange {
  uint32_t flags;
  uint16_t fieldSelector;
  int32_t selector2;  // for number terms it must be 0
  int32_t selector3;
  uint8_t lowKey[kMaxTermKeyBytes + 1];
  uint8_t highKey[kMaxTermKeyBytes + 1];
  uint8_t reserved[6];
};
static_assert(sizeof(TermRange) == 152);

// Length of a key of a TermRange (up to its NUL).
size_t TermRangeKeyLength(const uint8_t key[kMaxTermKeyBytes + 1]);

// Clears record to zero and sets its flags and field selector.
void ClearTermRange(uint16_t fieldSelector, uint32_t flags, TermRange* record);

// Copies key bytes into a key field with room for *outSize bytes; *outSize
// receives the bytes written. The bytes 0 and 3 to 15 are left out (strict:
// 6), the split mark 5 is left out, the wildcard bytes 1 and 2 are copied
// unless excludeMarks (then left out; strict: 7). When the field is full,
// strict mode gives 9; otherwise copying stops without cutting a character
// (a primary byte whose secondary does not fit is taken back). Returns 0
// or the error number.
int FilterFieldText(uint8_t* out, size_t* outSize, const uint8_t* bytes, size_t count,
                    bool excludeMarks, bool strict);

// Compares an index key with a pattern of key bytes that may hold the
// wildcard bytes 1 (one character) and 2 (any run). pattern[patternLength]
// is its end (it is not read). 0: the key matches; -1: the key sorts before
// every key that can match; 1: after every such key (a walk in key order
// can stop; number keys always give 1); 2: no match, but later keys may.
int MatchKeyPattern(const uint8_t* pattern, size_t patternLength, const uint8_t* key,
                    size_t keyLength);

// MatchKeyPattern for a search condition's text as the pattern: a leading
// byte 0x80 of the pattern (the placeholder of a key header) is passed
// over. The same answers: 0 match, -1 before every match, 1 after every
// match, 2 no match but later keys may match.
int WildcardCompare(const uint8_t* key, size_t keyLength, const uint8_t* pattern,
                    size_t patternLength);

// The edit distance (insertions, deletions, replacements of single bytes)
// between a and b, or bound once it reaches bound; bound at once when the
// lengths differ by bound or more. A bound of 0 answers 0.
uint32_t FuzzyDistance(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength,
                       uint32_t bound);

}  // namespace norvane
