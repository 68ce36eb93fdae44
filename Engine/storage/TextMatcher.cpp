#include "Engine/storage/TextMatcher.h"

#include <algorithm>

#include "Engine/storage/shared/MemHandle.h"
#include "Engine/storage/shared/TextConversion.h"
#include "Engine/storage/shared/TextNormalisation.h"

namespace norvane {

namespace {
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// The position after a row of runs (consecutive 2s count as one).
size_t SkipRuns(const char16_t* pattern, size_t length, size_t pi) {
  while (pi < length && pattern[pi] == kPatternAnyRun) ++pi;
  return pi;
}
}  // namespace

bool IsMatcherSpace(char16_t c) {
  return c == u' ' || (c >= 2 && c <= 7) || c == u'\t' || c == u'\n' || c == u'\r';
}

void TextMatcher::reset(int charsetKind, unsigned options, uint32_t length) {
  left_ = length;
  charsetKind_ = charsetKind;
  options_ = options;
  window_.clear();
  windowPosition_ = 0;
  lastWasNonSpace_ = false;
  text_.clear();
  readStatus_ = kStatusOk;
}

void TextMatcher::start(MemHandle* handle, uint32_t offset, uint32_t length, int charsetKind,
                        unsigned options) {
  reset(charsetKind, options, length);
  handle_ = handle;
  bytes_ = nullptr;
  offset_ = offset;
}

void TextMatcher::start(const uint8_t* bytes, uint32_t length, int charsetKind, unsigned options) {
  reset(charsetKind, options, length);
  handle_ = nullptr;
  bytes_ = bytes;
  offset_ = 0;
}

// Reads, converts and normalises the next piece into the window. False at
// the end of the text or on a read failure.
bool TextMatcher::readPiece() {
  while (left_ > 0) {
    uint8_t piece[kMatcherPieceBytes];
    const uint32_t n = std::min(left_, kMatcherPieceBytes);
    if (handle_ != nullptr) {
      const Status st = MemHandleReadWrite(handle_, offset_, piece, n, 1);
      if (st != kStatusOk) {
        readStatus_ = st;
        left_ = 0;
        return false;
      }
    } else {
      std::copy(bytes_ + offset_, bytes_ + offset_ + n, piece);
    }
    size_t consumed = n;
    const char16_t* units = nullptr;
    const size_t count = BytesToUtf16(&units, piece, &consumed, charsetKind_, nullptr);
    // A character cut at the end of the piece is read with the next one;
    // a piece that gives no whole character is passed over.
    if (consumed == 0 || n == left_) consumed = n;
    offset_ += static_cast<uint32_t>(consumed);
    left_ -= static_cast<uint32_t>(consumed);
    std::u16string converted(units != nullptr ? units : u"", units != nullptr ? count : 0);
    const char16_t* normalised = nullptr;
    const size_t m = converted.empty()
                         ? 0
                         : NormaliseText(&normalised, converted.data(), converted.size(), options_);
    if (m == 0 || normalised == nullptr) continue;
    window_.assign(normalised, m);
    windowPosition_ = 0;
    return true;
  }
  return false;
}

char16_t TextMatcher::nextChar() {
  for (;;) {
    if (windowPosition_ >= window_.size() && !readPiece()) return 0;
    const char16_t c = window_[windowPosition_++];
    if (IsMatcherSpace(c)) {
      if (!lastWasNonSpace_) continue;
      lastWasNonSpace_ = false;
      return u' ';
    }
    if (c == 0) continue;
    lastWasNonSpace_ = true;
    return c;
  }
}

bool TextMatcher::has(size_t i) {
  while (text_.size() <= i) {
    const char16_t c = nextChar();
    if (c == 0) return false;
    text_.push_back(c);
  }
  return true;
}

size_t TextMatcher::charLength(size_t i) {
  if (IsHighSurrogate(text_[i]) && has(i + 1) && IsLowSurrogate(text_[i + 1])) return 2;
  return 1;
}

bool TextMatcher::matchAt(size_t start, const char16_t* pattern, size_t length, bool words) {
  size_t ti = start;
  size_t pi = 0;
  // The last run met: on a mismatch it takes one more character of the
  // text and matching goes on after it.
  bool runSeen = false;
  size_t runPattern = 0;
  size_t runText = 0;
  for (;;) {
    if (pi < length && pattern[pi] == kPatternAnyRun) {
      pi = SkipRuns(pattern, length, pi);
      runSeen = true;
      runPattern = pi;
      runText = ti;
      continue;
    }
    // In a word the rest of the text does not matter.
    if (words && pi == length) return true;
    // The text has ended: only runs may be left of the pattern.
    if (!has(ti)) return SkipRuns(pattern, length, pi) == length;
    const char16_t c = text_[ti];
    if (pi < length && pattern[pi] == kPatternAnyOne && !(words && IsMatcherSpace(c))) {
      ti += charLength(ti);
      ++pi;
      continue;
    }
    if (pi < length && pattern[pi] == c) {
      ++ti;
      ++pi;
      continue;
    }
    // A mismatch, or the pattern ended before the text.
    if (!runSeen) return false;
    if (words && (!has(runText) || IsMatcherSpace(text_[runText]))) return false;
    runText += charLength(runText);
    ti = runText;
    pi = runPattern;
  }
}

Status TextMatcher::matchWhole(const char16_t* pattern, size_t length, bool* matched) {
  *matched = matchAt(0, pattern, length, false);
  return kStatusOk;
}

Status TextMatcher::matchWords(const char16_t* pattern, size_t length, bool* matched) {
  *matched = false;
  size_t wordStart = 0;
  for (;;) {
    if (matchAt(wordStart, pattern, length, true)) {
      *matched = true;
      return kStatusOk;
    }
    // Start again with the whole pattern at the next word.
    size_t i = wordStart;
    while (has(i) && !IsMatcherSpace(text_[i])) ++i;
    while (has(i) && IsMatcherSpace(text_[i])) ++i;
    if (!has(i)) return kStatusOk;
    wordStart = i;
  }
}

}  // namespace norvane
