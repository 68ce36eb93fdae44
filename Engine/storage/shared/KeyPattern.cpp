// Matching index keys against search patterns with wildcard bytes.
#include "Engine/storage/shared/TermKeys.h"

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

}  // namespace norvane
