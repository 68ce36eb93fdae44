#include "Engine/storage/shared/TextDifference.h"

#include <algorithm>
#include <cstdint>

namespace norvane {
namespace {

struct Run {
  std::int64_t length = 0;
  std::int64_t start = 0;  // in the first sequence of the alignment
};

// The longest run of equal positions of s and l walked side by side over
// count units, when it is longer than atLeast; otherwise a run of length 0.
// The earliest of equally long runs wins. The walk stops once the units
// still to read cannot make a run longer than the best one.
Run LongestRunOnAlignment(const char16_t* s, const char16_t* l, std::int64_t count,
                          std::int64_t atLeast) {
  Run best;
  std::int64_t bestLength = atLeast;
  std::int64_t current = 0;
  for (std::int64_t k = 0; k < count; ++k) {
    if (s[k] == l[k]) {
      ++current;
      if (current > bestLength) {
        bestLength = current;
        best.length = current;
        best.start = k + 1 - current;
      }
    } else {
      current = 0;
      if (count - k - 1 <= bestLength) break;
    }
  }
  return best;
}

struct Match {
  std::int64_t length = 0;
  std::int64_t startInShort = 0;
  std::int64_t startInLong = 0;
};

// The best common run of the shorter text s against the longer text l, with
// the shifts bounded by the limit until a first run is found.
Match BestCommonRun(const char16_t* s, std::int64_t sLength, const char16_t* l,
                    std::int64_t lLength, std::int64_t limit) {
  Match best;
  // S from its start against L shifted by j.
  std::int64_t bound = std::min(lLength, (lLength - sLength + limit) / 2 + 1);
  for (std::int64_t j = 0; j < bound; ++j) {
    Run run = LongestRunOnAlignment(s, l + j, std::min(sLength, lLength - j), best.length);
    if (run.length > best.length) {
      best = {run.length, run.start, run.start + j};
      bound = lLength - run.length;
      if (run.length == sLength) return best;
    }
  }
  // S shifted by i against L from its start.
  bound = std::min(sLength - best.length, (sLength - lLength + limit) / 2 + 1);
  for (std::int64_t i = 1; i < bound; ++i) {
    Run run = LongestRunOnAlignment(s + i, l, std::min(sLength - i, lLength), best.length);
    if (run.length > best.length) {
      best = {run.length, run.start + i, run.start};
      bound = sLength - run.length;
    }
  }
  return best;
}

// The left part is measured by recursion, the right part by the loop: the
// right part's limit is what the left part left over.
std::int64_t Measure(const char16_t* a, std::int64_t aLength, const char16_t* b,
                     std::int64_t bLength, std::int64_t limit) {
  std::int64_t counted = 0;
  for (;;) {
    if (aLength - bLength >= limit || bLength - aLength >= limit) return counted + limit;
    const bool aIsShort = aLength <= bLength;
    const char16_t* s = aIsShort ? a : b;
    const char16_t* l = aIsShort ? b : a;
    const std::int64_t sLength = aIsShort ? aLength : bLength;
    const std::int64_t lLength = aIsShort ? bLength : aLength;
    Match match;
    if (sLength > 0) match = BestCommonRun(s, sLength, l, lLength, limit);
    if (match.length == 0) return counted + std::max(aLength, bLength);

    const std::int64_t p = aIsShort ? match.startInShort : match.startInLong;
    const std::int64_t q = aIsShort ? match.startInLong : match.startInShort;
    const std::int64_t left = (p == 0 && q == 0) ? 0 : Measure(a, p, b, q, limit);
    counted += left;
    const std::int64_t rightOfA = p + match.length;
    const std::int64_t rightOfB = q + match.length;
    if (rightOfA == aLength && rightOfB == bLength) return counted;
    a += rightOfA;
    aLength -= rightOfA;
    b += rightOfB;
    bLength -= rightOfB;
    limit -= left;
  }
}

// Pairs the bytes of one text into units; returns the number of units.
std::int32_t PairBytes(const std::uint8_t* bytes, std::int32_t length, char16_t* units) {
  std::int32_t count = 0;
  for (std::int32_t k = 0; k < length; ++k) {
    unsigned unit = static_cast<unsigned>(bytes[k]) << 8;
    if (k + 1 < length && bytes[k + 1] >= 0x80) unit |= bytes[++k];
    units[count++] = static_cast<char16_t>(unit);
  }
  return count;
}

}  // namespace

std::int32_t TextDifference(const char16_t* a, std::int32_t aLength, const char16_t* b,
                            std::int32_t bLength, std::int32_t limit) {
  // 64-bit inside, since length differences and bounds can pass 32 bits;
  // the sum of the parts can exceed either length, so it is capped.
  const std::int64_t count = Measure(a, std::max(aLength, 0), b, std::max(bLength, 0), limit);
  return static_cast<std::int32_t>(std::min<std::int64_t>(count, INT32_MAX));
}

std::int32_t PairedTextDifference(const std::uint8_t* a, std::int32_t aLength,
                                  const std::uint8_t* b, std::int32_t bLength, std::int32_t limit) {
  aLength = std::max(aLength, 0);
  bLength = std::max(bLength, 0);
  if (aLength > kPairedTextMaxBytes || bLength > kPairedTextMaxBytes) return limit;
  char16_t aUnits[kPairedTextMaxBytes];
  char16_t bUnits[kPairedTextMaxBytes];
  const std::int32_t aCount = PairBytes(a, aLength, aUnits);
  const std::int32_t bCount = PairBytes(b, bLength, bUnits);
  return TextDifference(aUnits, aCount, bUnits, bCount, limit);
}

}  // namespace norvane
