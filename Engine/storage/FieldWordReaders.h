#pragma once
// Readers of the words of a field text for indexing. A field text is a
// sequence of words, each preceded by one separator byte from 2 to 7 (2/3
// after a space or at the start, 4/5 after a line break, 6/7 after a tab);
// an even separator marks the word as indexed, an odd one as not indexed.
// Only the first 64 bytes of a word count; the rest is skipped.
//
// StoredWordReader reads a field of a record item through a 1,000-byte
// window and can rewrite the separator of the word just read;
// EditWordReader reads a field's pending value from the record's edits.
//
// REQUIRES: the engine's window thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/storage/shared/MemHandle.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

inline constexpr uint32_t kMaxIndexedWordBytes = 64;
inline constexpr uint32_t kStoredWordWindow = 1000;
// The window is refilled from a separator when fewer bytes follow it.
inline constexpr uint32_t kStoredWordLookahead = 66;
inline constexpr uint8_t kFirstSeparator = 2;
inline constexpr uint8_t kLastSeparator = 7;
inline constexpr uint8_t kSpaceSeparator = 2;

inline bool IsSeparatorByte(uint8_t b) { return b >= kFirstSeparator && b <= kLastSeparator; }
inline bool IsIndexedSeparator(uint8_t b) { return (b & 1) == 0; }

// One word as read: at most 64 bytes and the separator before it.
struct FieldWord {
  uint8_t bytes[kMaxIndexedWordBytes] = {};
  uint32_t length = 0;  // 0: the field is exhausted
  uint8_t separator = kSpaceSeparator;
};

class StoredWordReader {
 public:
  // Starts on length bytes at offset of the object; a null handle (or
  // off) makes a reader that returns nothing.
  void start(MemHandle* handle, uint32_t offset, uint32_t length);
  void switchOff() {
    length_ = 0;
    position_ = 0;
  }
  // The next word with any separator. A failing read ends the field and
  // is kept in status().
  bool nextWord(FieldWord* word);
  // The next word whose separator is even.
  bool nextIndexedWord(FieldWord* word);
  // Rewrites the separator of the word just read as even (indexed) or odd,
  // keeping its kind.
  Status markWord(bool indexed);
  Status status() const { return status_; }

 private:
  // Inline for a byte in the window: every byte of every indexed word
  // passes here.
  bool byteAt(uint32_t position, uint8_t* out) {
    if (position < length_ && position - windowStart_ < windowLength_) {
      *out = window_[position - windowStart_];
      return true;
    }
    return byteOutsideWindow(position, out);
  }
  bool byteOutsideWindow(uint32_t position, uint8_t* out);
  // The bytes from position on that lie in the window (filled from there
  // when position is outside it), *count of them; null when none can be
  // read.
  const uint8_t* runAt(uint32_t position, uint32_t* count) {
    if (position < length_ && position - windowStart_ < windowLength_) {
      *count = windowLength_ - (position - windowStart_);
      return window_ + (position - windowStart_);
    }
    return runOutsideWindow(position, count);
  }
  const uint8_t* runOutsideWindow(uint32_t position, uint32_t* count);
  void fill(uint32_t position);

  MemHandle* handle_ = nullptr;
  uint32_t offset_ = 0;
  uint32_t length_ = 0;
  uint32_t position_ = 0;
  uint32_t separatorAt_ = 0;
  bool hasSeparator_ = false;
  uint8_t lastSeparator_ = kSpaceSeparator;
  // Only the bytes fill read are looked at: a reader made for every field
  // of every record indexed does not clear them.
  uint8_t window_[kStoredWordWindow];
  uint32_t windowStart_ = 0;
  uint32_t windowLength_ = 0;
  Status status_ = kStatusOk;
};

class EditWordReader {
 public:
  // The reader keeps the parity of the last separator it saw across
  // fields, so a text that does not begin with a separator is read with it.
  void start(const std::vector<uint8_t>* bytes);
  bool nextWord(FieldWord* word);
  bool nextIndexedWord(FieldWord* word);

 private:
  const std::vector<uint8_t>* bytes_ = nullptr;
  size_t position_ = 0;
  uint8_t lastSeparator_ = kSpaceSeparator;
};

}  // namespace norvane
