#include "Engine/storage/FieldWordReaders.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace norvane {

namespace {

// Reads one word from *position on: the separator (or, for bytes that do
// not begin with one, the last separator seen) and the bytes up to the
// next separator, keeping the first 64. span(p, &n) gives the bytes from p
// that lie together, n of them (at least one), or null where none can be
// read: a word is scanned a run at a time, not a byte at a time.
template <typename Span>
bool readWord(Span span, uint32_t end, uint32_t* position, uint8_t* lastSeparator, FieldWord* word,
              uint32_t* separatorAt, bool* hasSeparator) {
  word->length = 0;
  if (*position >= end) return false;
  uint32_t n = 0;
  const uint8_t* run = span(*position, &n);
  if (run == nullptr) return false;
  *hasSeparator = IsSeparatorByte(run[0]);
  if (*hasSeparator) {
    *lastSeparator = run[0];
    *separatorAt = *position;
    ++*position;
  }
  word->separator = *lastSeparator;
  while (*position < end) {
    run = span(*position, &n);
    if (run == nullptr) break;
    uint32_t i = 0;
    while (i < n && !IsSeparatorByte(run[i])) ++i;
    const uint32_t kept = std::min(i, kMaxIndexedWordBytes - word->length);
    std::memcpy(word->bytes + word->length, run, kept);
    word->length += kept;
    *position += i;
    if (i < n) break;
  }
  return true;
}

// The first position from `from` on, below end, that holds a separator
// byte (2 to 7), or end: eight bytes at a time while they lie within the
// field, since every byte of every saved word passes here.
size_t separatorFrom(const uint8_t* data, size_t from, size_t end) {
  constexpr uint64_t kLow = 0x0101010101010101;
  constexpr uint64_t kHigh = 0x8080808080808080;
  size_t at = from;
  while (at + 8 <= end) {
    uint64_t word;
    std::memcpy(&word, data + at, sizeof word);
    // A byte below 8 has its five high bits clear: (byte & 0xF8) is zero
    // there (the zero-byte test, whose lowest mark is the first such byte
    // in memory order; a byte of 0 or 1 is passed over).
    const uint64_t high = word & 0xF8F8F8F8F8F8F8F8;
    const uint64_t marks = (high - kLow) & ~high & kHigh;
    if (marks == 0) {
      at += 8;
      continue;
    }
    static_assert(std::endian::native == std::endian::little);
    at += static_cast<size_t>(std::countr_zero(marks)) / 8;
    if (IsSeparatorByte(data[at])) return at;
    ++at;
  }
  while (at < end && !IsSeparatorByte(data[at])) ++at;
  return at;
}

// Skips words after odd separators and empty words.
template <typename Reader>
bool nextIndexed(Reader& reader, FieldWord* word) {
  while (reader.nextWord(word)) {
    if (IsIndexedSeparator(word->separator) && word->length != 0) return true;
  }
  word->length = 0;
  return false;
}

}  // namespace

void StoredWordReader::start(MemHandle* handle, uint32_t offset, uint32_t length) {
  handle_ = handle;
  offset_ = offset;
  length_ = handle != nullptr ? length : 0;
  position_ = 0;
  hasSeparator_ = false;
  windowStart_ = 0;
  windowLength_ = 0;
  status_ = kStatusOk;
}

void StoredWordReader::fill(uint32_t position) {
  windowStart_ = position;
  windowLength_ = std::min(kStoredWordWindow, length_ - position);
  status_ = MemHandleReadWrite(handle_, offset_ + position, window_, windowLength_, 1);
  if (status_ != kStatusOk) {
    windowLength_ = 0;
    length_ = position;  // the field ends where reading failed
  }
}

bool StoredWordReader::byteOutsideWindow(uint32_t position, uint8_t* out) {
  uint32_t n = 0;
  const uint8_t* run = runOutsideWindow(position, &n);
  if (run == nullptr) return false;
  *out = run[0];
  return true;
}

const uint8_t* StoredWordReader::runOutsideWindow(uint32_t position, uint32_t* count) {
  if (position >= length_) return nullptr;
  if (position < windowStart_ || position >= windowStart_ + windowLength_) fill(position);
  if (position >= windowStart_ + windowLength_) return nullptr;
  *count = windowStart_ + windowLength_ - position;
  return window_ + (position - windowStart_);
}

bool StoredWordReader::nextWord(FieldWord* word) {
  // A word starts at a separator: make sure its first bytes lie in the
  // window, so a word is read in one piece.
  const uint32_t follow =
      windowStart_ + windowLength_ - std::min(position_, windowStart_ + windowLength_);
  if (position_ < length_ && (position_ < windowStart_ || follow < kStoredWordLookahead) &&
      windowStart_ + windowLength_ < length_) {
    fill(position_);
  }
  auto span = [this](uint32_t p, uint32_t* n) { return runAt(p, n); };
  const bool found =
      readWord(span, length_, &position_, &lastSeparator_, word, &separatorAt_, &hasSeparator_);
  return found && (word->length != 0 || hasSeparator_);
}

bool StoredWordReader::nextIndexedWord(FieldWord* word) { return nextIndexed(*this, word); }

Status StoredWordReader::markWord(bool indexed) {
  if (!hasSeparator_ || handle_ == nullptr) return kStatusOk;
  uint8_t b = 0;
  if (!byteAt(separatorAt_, &b)) return status_;
  uint8_t marked = static_cast<uint8_t>(indexed ? (b & ~1u) : (b | 1u));
  if (marked == b) return kStatusOk;
  const Status status = MemHandleReadWrite(handle_, offset_ + separatorAt_, &marked, 1, 0);
  if (status != kStatusOk) return status;
  if (separatorAt_ >= windowStart_ && separatorAt_ < windowStart_ + windowLength_) {
    window_[separatorAt_ - windowStart_] = marked;
  }
  lastSeparator_ = marked;
  return kStatusOk;
}

void EditWordReader::start(const std::vector<uint8_t>* bytes) {
  bytes_ = bytes;
  position_ = 0;
}

bool EditWordReader::nextWord(FieldWord* word) {
  word->length = 0;
  if (bytes_ == nullptr) return false;
  const std::vector<uint8_t>& bytes = *bytes_;
  uint32_t position = static_cast<uint32_t>(position_);
  uint32_t separatorAt = 0;
  bool hasSeparator = false;
  const uint32_t end = static_cast<uint32_t>(std::min<size_t>(bytes.size(), UINT32_MAX));
  auto span = [&bytes, end](uint32_t p, uint32_t* n) {
    *n = end - p;
    return bytes.data() + p;
  };
  const bool found =
      readWord(span, end, &position, &lastSeparator_, word, &separatorAt, &hasSeparator);
  position_ = position;
  return found && (word->length != 0 || hasSeparator);
}

bool EditWordReader::nextIndexedWord(FieldWord* word) {
  // nextIndexed over nextWord, in one pass over the bytes: every word of
  // every saved field passes here.
  word->length = 0;
  if (bytes_ == nullptr) return false;
  const uint8_t* data = bytes_->data();
  const size_t end = bytes_->size();
  size_t position = position_;
  while (position < end) {
    if (IsSeparatorByte(data[position])) lastSeparator_ = data[position++];
    const size_t start = position;
    position = separatorFrom(data, position, end);
    if (position > start && IsIndexedSeparator(lastSeparator_)) {
      const size_t kept = std::min<size_t>(position - start, kMaxIndexedWordBytes);
      std::memcpy(word->bytes, data + start, kept);
      word->length = static_cast<uint32_t>(kept);
      word->separator = lastSeparator_;
      position_ = position;
      return true;
    }
  }
  position_ = position;
  word->separator = lastSeparator_;
  return false;
}

}  // namespace norvane
