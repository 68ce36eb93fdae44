#pragma once
// A cheap, limited measure of how far apart two short texts are, used by
// term searches that tolerate differences and by the near-duplicate search.
// The longest run of equal units is matched first; the parts to its left
// and to its right are measured the same way, and what stays unmatched
// counts.
//
// Callers that tolerate n differences pass n + 1 as the limit and treat an
// answer above n as "too far apart". The answer depends on the limit: the
// limit bounds the shifts that are tried, and an answer of limit or more
// only says that the texts are at least that far apart.
//
// Lengths are counts of units (bytes for the paired form); a negative
// length is treated as 0. Pure functions: no state, no heap.

#include <cstdint>

namespace norvane {

// The measure over 16-bit units. Two texts whose lengths differ by limit or
// more give limit; texts without any common unit give the longer length.
// Stack use grows with the number of nested left parts, at most with the
// shorter length.
std::int32_t TextDifference(const char16_t* a, std::int32_t aLength, const char16_t* b,
                            std::int32_t bLength, std::int32_t limit);

// The longest byte text that PairedTextDifference measures; index keys are
// far shorter. Longer texts are answered with the limit (too far apart),
// since their units would not fit the fixed room on the stack.
inline constexpr std::int32_t kPairedTextMaxBytes = 512;

// The measure over index-key bytes: each byte starts a unit as its high
// byte, and a following byte of 0x80 or more becomes the unit's low byte
// (a primary byte with its secondary byte is one character); any other
// byte is a unit of its own with low byte 0.
std::int32_t PairedTextDifference(const std::uint8_t* a, std::int32_t aLength,
                                  const std::uint8_t* b, std::int32_t bLength, std::int32_t limit);

}  // namespace norvane
