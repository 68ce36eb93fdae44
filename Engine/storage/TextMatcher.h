#pragma once
// Matching a mask pattern against the stored text of one field. The text
// is read in pieces of at most 200 bytes, converted to UTF-16 from the
// database's character set and normalised with the comparison options, so
// a long field that matches early is not read to its end. Separator bytes
// (2 to 7) and white space read as spaces; a run of spaces gives one, and
// spaces at the start give none.
//
// Pattern units: 1 matches any one character (a surrogate pair counts as
// one), 2 any run of characters, possibly empty; everything else itself.
//
// REQUIRES: the engine's window thread (the normalisation buffers are per
// thread).

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/storage/shared/Status.h"

namespace norvane {

struct MemHandle;

inline constexpr uint32_t kMatcherPieceBytes = 200;
inline constexpr char16_t kPatternAnyOne = 1;
inline constexpr char16_t kPatternAnyRun = 2;

class TextMatcher {
 public:
  // The text: length bytes at offset of a large object, or of memory;
  // charsetKind as CodePageTables.h; options as NormaliseText (without the
  // wildcard bit).
  void start(MemHandle* handle, uint32_t offset, uint32_t length, int charsetKind,
             unsigned options);
  void start(const uint8_t* bytes, uint32_t length, int charsetKind, unsigned options);

  // The next normalised character of the text; 0 at its end. A surrogate
  // pair is given out as two calls.
  char16_t nextChar();

  // The pattern covers the whole text.
  Status matchWhole(const char16_t* pattern, size_t length, bool* matched);
  // The pattern matches from the start of some word onwards; a 2 never
  // takes a space and a 1 never matches one.
  Status matchWords(const char16_t* pattern, size_t length, bool* matched);

  // A read failure of the text (it then ends there); 0 otherwise.
  Status readStatus() const { return readStatus_; }

 private:
  void reset(int charsetKind, unsigned options, uint32_t length);
  bool readPiece();
  // Characters given out so far stay in text_, so that a match can go
  // back; has(i) reads on until text_ holds position i.
  bool has(size_t i);
  size_t charLength(size_t i);
  // The pattern from text position start: to the text's end, or (words)
  // within words up to the pattern's end.
  bool matchAt(size_t start, const char16_t* pattern, size_t length, bool words);

  MemHandle* handle_ = nullptr;
  const uint8_t* bytes_ = nullptr;
  uint32_t offset_ = 0;
  uint32_t left_ = 0;
  int charsetKind_ = 0;
  unsigned options_ = 0;
  std::u16string window_;  // normalised characters not yet given out
  size_t windowPosition_ = 0;
  bool lastWasNonSpace_ = false;
  std::u16string text_;
  Status readStatus_ = kStatusOk;
};

// True for the characters the matchers read as a space.
bool IsMatcherSpace(char16_t c);

}  // namespace norvane
