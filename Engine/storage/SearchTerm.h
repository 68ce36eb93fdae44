#pragma once
// One term of a selection as the search strategies read it: what to look
// for (an exact term, a pattern, a range, a term with tolerated
// differences, a named record set or a text mask), in which field, and the
// options that tune the matching.
//
// The texts are key bytes of the index (word terms) or stored text (mask
// terms), at most 64 bytes and zero-terminated.

#include <cstdint>

namespace norvane {

// flags.
inline constexpr uint32_t kSearchMask = 0x1;       // a text mask matched against record text
inline constexpr uint32_t kSearchSpecial = 0x10;   // a special term (named record set)
inline constexpr uint32_t kSearchExact = 0x20;     // exactly the first text
inline constexpr uint32_t kSearchRange = 0x40;     // from the first text to the second
inline constexpr uint32_t kSearchUnique = 0x1000;  // index terms: only records alone under a term
inline constexpr uint32_t kSearchWholeField = 0x1000;  // masks: the pattern covers the whole field
inline constexpr uint32_t kSearchMatchCase = 0x2000;
inline constexpr uint32_t kSearchMatchPunctuation = 0x4000;
inline constexpr uint32_t kSearchAllFields = 0x8000;  // any field, unindexed ones included
inline constexpr uint32_t kSearchMatchAccents = 0x20000;
inline constexpr uint32_t kSearchNumberRange = 0x40000;

// field values beside field numbers.
inline constexpr uint16_t kSearchAnyField = 0xFFFE;
inline constexpr uint16_t kSearchNoField = 0xFFFF;

inline constexpr uint32_t kSearchTextBytes = 64;
// The longest entry of a list of ready terms: a 2-byte field prefix and 64
// key bytes.
inline constexpr uint32_t kReadyTermMaxBytes = 66;

struct SearchTerm {
  uint32_t flags = 0;
  uint16_t field = 0;
  // Index terms: the number of differences allowed (0: exact matching) and
  // the number of leading key bytes that must match exactly.
  int32_t option1 = 0;
  int32_t option2 = 0;
  uint8_t firstText[kSearchTextBytes + 1] = {};
  uint8_t secondText[kSearchTextBytes + 1] = {};
  // Optional ready terms: entries of a 16-bit little-endian length and that
  // many key bytes (field prefix included), ended by a length of 0 or by
  // the end of the readyTermsLength bytes.
  const uint8_t* readyTerms = nullptr;
  uint32_t readyTermsLength = 0;
  // Range and gap terms: the values of the two texts; else both 1.
  int32_t low = 1;
  int32_t high = 1;
};

// Sets a text of a term from up to 64 bytes (longer ones are cut); the
// text ends at its first 0 byte.
void SetSearchText(uint8_t text[kSearchTextBytes + 1], const void* bytes, uint32_t length);
// Bytes of a text up to its terminating 0 (at most 64).
uint32_t SearchTextLength(const uint8_t text[kSearchTextBytes + 1]);

}  // namespace norvane
