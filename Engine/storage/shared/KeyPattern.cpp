// Matching index keys against search patterns with wildcard bytes.
#include "Engine/storage/shared/TermKeys.h"

#include <algorithm>
#include <vector>

namespace norvane {

namespace {

// The pattern's bytes, with its end (and anything after it) read as NUL.
class PatternBytes {
 public:
  PatternBytes(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}
  uint8_t at(size_t i) const { return i < length_ ? bytes_[i] : 0; }
  // True at the end (the NUL) and beyond.
  bool atEnd(size_t i) const { return i >= length_; }

 private:
  const uint8_t* bytes_;
  size_t length_;
};

}  // namespace

int MatchKeyPattern(const uint8_t* pattern, size_t patternLength, const uint8_t* key,
                    size_t keyLength) {
  if (keyLength > 0 && key[0] >= kKeySecondaryFirst) return 1;  // a number key
  const PatternBytes p(pattern, pattern != nullptr ? patternLength : 0);
  // A character: one byte, two when a secondary byte follows.
  const auto characterLength = [&](size_t at) {
    return at + 1 < keyLength && key[at + 1] >= kKeySecondaryFirst ? size_t(2) : size_t(1);
  };
  size_t k = 0;          // next key byte
  size_t q = 0;          // next pattern byte
  bool runSeen = false;  // a 0x02 was met: mismatches backtrack to it
  // A 0x01 was met: a key byte beyond it may be smaller or larger than in
  // some matching key, so a mismatch there cannot end a walk in key order.
  bool oneSeen = false;
  size_t runPattern = 0;
  size_t runKey = 0;
  while (k < keyLength) {
    size_t kAt = k++;
    size_t qAt = q++;
    uint8_t kb = key[kAt];
    uint8_t pb = p.at(qAt);
    if (kb == pb) continue;
    const bool wildcardBefore =
        qAt > 0 && (p.at(qAt - 1) == kKeyAnyOne || p.at(qAt - 1) == kKeyAnyRun);
    if ((kb >= kKeySecondaryFirst || pb >= kKeySecondaryFirst) && kAt > 0 && qAt > 0 &&
        !wildcardBefore) {
      // The characters differ in their secondary bytes: judge them from
      // their primaries. In well-formed keys and patterns the byte before a
      // secondary is a primary; a wildcard there means damaged bytes, and
      // stepping back onto it could walk in a circle for ever.
      k = kAt--;
      q = qAt--;
      kb = key[kAt];
      pb = p.at(qAt);
    }
    if (pb == kKeyAnyOne) {
      oneSeen = true;
      k = kAt + characterLength(kAt);
      q = qAt + 1;
      continue;
    }
    if (pb == kKeyAnyRun) {
      k = kAt;  // the run may be empty: this key byte is not consumed
      q = qAt + 1;
      runSeen = true;
      runPattern = q;
      runKey = k;
      continue;
    }
    if (runSeen) {
      runKey += characterLength(runKey);
      k = runKey;
      q = runPattern;
      continue;
    }
    if (p.atEnd(qAt)) return 2;  // the key goes on after the whole pattern
    if (oneSeen) return 2;
    if (kb < pb) return -1;
    if (kb > pb) return 1;
    // Equal primaries: the secondary bytes that follow decide.
    if (kAt + 1 >= keyLength || key[kAt + 1] < p.at(qAt + 1)) return -1;
    return 1;
  }
  while (!p.atEnd(q) && p.at(q) == kKeyAnyRun) ++q;
  return p.atEnd(q) ? 0 : 2;
}

int WildcardCompare(const uint8_t* key, size_t keyLength, const uint8_t* pattern,
                    size_t patternLength) {
  if (patternLength > 0 && pattern[0] == 0x80) {
    ++pattern;
    --patternLength;
  }
  return MatchKeyPattern(pattern, patternLength, key, keyLength);
}

uint32_t FuzzyDistance(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength,
                       uint32_t bound) {
  if (bound == 0) return 0;
  const size_t apart = aLength > bLength ? aLength - bLength : bLength - aLength;
  if (apart >= bound) return bound;
  // One row of the distance table at a time; a row whose every entry has
  // reached the bound means the distance has too.
  std::vector<uint32_t> row(bLength + 1);
  for (size_t j = 0; j <= bLength; ++j) row[j] = static_cast<uint32_t>(std::min<size_t>(j, bound));
  for (size_t i = 1; i <= aLength; ++i) {
    uint32_t diagonal = row[0];
    row[0] = static_cast<uint32_t>(std::min<size_t>(i, bound));
    uint32_t least = row[0];
    for (size_t j = 1; j <= bLength; ++j) {
      const uint32_t above = row[j];
      const uint32_t replace = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({replace, above + 1, row[j - 1] + 1, bound});
      diagonal = above;
      least = std::min(least, row[j]);
    }
    if (least >= bound) return bound;
  }
  return row[bLength];
}

}  // namespace norvane
