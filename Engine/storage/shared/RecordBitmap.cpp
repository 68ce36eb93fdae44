/*
 * Keeps a set of record numbers in a heap array of 16-bit words and merges, masks, counts and
 * scans it. Growth ends in growTo, the one place that allocates words, and new words are zeroed
 * there, so the loops can read the full word count. Operations that may have to grow first find
 * the highest record they will write, then grow, and only then change bits, which leaves the sets
 * as they were when memory runs out. Operations on two sets work on the words both have and treat
 * the rest of the shorter one as zeros.
 */
#include "Engine/storage/shared/RecordBitmap.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace norvane {

namespace {

// Set bits of a 64-bit block, by halves, nibbles and bytes: without a
// population-count instruction in the target this is several times faster
// than a call per block.
uint64_t blockBits(uint64_t x) {
  // The sums are made in place: 0xFF becomes 0xAA (2 in each pair), 0x44 (4 in each nibble) and
  // 0x08 (8 in the byte). The multiplication then adds all eight bytes into the top one, where the
  // highest sum, 64, fits.
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return (x * 0x0101010101010101ull) >> 56;
}

// Number of set bits in words[0..count). Empty blocks, most of a sparse
// set, are passed over without counting.
uint32_t countBits(const uint16_t* words, size_t count) {
  uint64_t total = 0;
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint64_t block;
    // The words are only sure to be aligned for 16 bits, so the block is copied out instead of
    // read through a wider pointer. Its byte order has no effect on a count.
    std::memcpy(&block, words + i, sizeof block);
    if (block != 0) total += blockBits(block);
  }
  for (; i < count; ++i) total += blockBits(words[i]);
  return static_cast<uint32_t>(total);
}

// Bits 0..bit of a word.
uint32_t bitsUpTo(unsigned bit) { return (2u << bit) - 1u; }

void setBit(uint16_t* words, uint32_t n) {
  words[n >> 4] = static_cast<uint16_t>(words[n >> 4] | (1u << (n & 15)));
}

void clearBit(uint16_t* words, uint32_t n) {
  words[n >> 4] = static_cast<uint16_t>(words[n >> 4] & ~(1u << (n & 15)));
}

}  // namespace

RecordBitmap::~RecordBitmap() { std::free(words_); }

// The use count is not moved: it counts the holders of an object, not of its words, so the new
// bitmap starts at 1 and the emptied one keeps its own.
RecordBitmap::RecordBitmap(RecordBitmap&& other) noexcept
    : words_(std::exchange(other.words_, nullptr)),
      wordCount_(std::exchange(other.wordCount_, 0)) {}

RecordBitmap& RecordBitmap::operator=(RecordBitmap&& other) noexcept {
  if (this != &other) {
    std::free(words_);
    words_ = std::exchange(other.words_, nullptr);
    wordCount_ = std::exchange(other.wordCount_, 0);
  }
  return *this;
}

RecordBitmap* RecordBitmap::create() { return new (std::nothrow) RecordBitmap; }

RecordBitmap* RecordBitmap::addRef(RecordBitmap* bitmap) {
  if (bitmap) ++bitmap->useCount_;
  return bitmap;
}

// The last use ends in delete, so it may only be dropped on a bitmap that create made, not on a
// local one.
bool RecordBitmap::release(RecordBitmap* bitmap) {
  if (!bitmap) return false;
  if (bitmap->useCount_ > 1) {
    --bitmap->useCount_;
    return false;
  }
  delete bitmap;
  return true;
}

// The loop also steps past a value equal to the need, so 12 words give 18 and 188 give 282. The
// cap keeps the result within the limit that growTo accepts.
uint32_t RecordBitmap::capacityFor(uint64_t neededWords) {
  if (neededWords < 8) return 8;
  uint64_t capacity = 8;
  while (capacity <= neededWords) capacity = ((3 * capacity) >> 2) << 1;
  return static_cast<uint32_t>(std::min<uint64_t>(capacity, kMaxWords));
}

Status RecordBitmap::grow(RecordBitmap* bitmap, uint64_t bits) {
  if (!bitmap) return kStatusOutOfMemory;
  const uint64_t needed = (bits + 15) >> 4;
  if (needed <= bitmap->wordCount_) return kStatusOk;
  if (needed > kMaxWords) return kStatusOutOfMemory;
  return growTo(bitmap, capacityFor(needed));
}

Status RecordBitmap::growTo(RecordBitmap* bitmap, uint32_t capacity) {
  if (!bitmap || capacity > kMaxWords) return kStatusOutOfMemory;
  if (capacity <= bitmap->wordCount_) return kStatusOk;
  if (bitmap->words_ == nullptr) {
    // A first block comes zeroed from the allocator: a large one as fresh
    // pages, which a result set's upload then fills without a pass of
    // zeros before it.
    void* made = std::calloc(capacity, sizeof(uint16_t));
    if (!made) return kStatusOutOfMemory;
    bitmap->words_ = static_cast<uint16_t*>(made);
  } else {
    // The result is kept apart until it is known to be non-null: a failed realloc leaves the old
    // block valid, and words_ must go on pointing to it. On success the added words have no
    // defined value, so they are zeroed below.
    void* grown = std::realloc(bitmap->words_, size_t{capacity} * sizeof(uint16_t));
    if (!grown) return kStatusOutOfMemory;
    bitmap->words_ = static_cast<uint16_t*>(grown);
    std::fill(bitmap->words_ + bitmap->wordCount_, bitmap->words_ + capacity, uint16_t{0});
  }
  bitmap->wordCount_ = capacity;
  return kStatusOk;
}

Status RecordBitmap::growToHold(RecordBitmap* bitmap, uint32_t n) {
  if ((n >> 4) < bitmap->wordCount_) return kStatusOk;
  // The sum is made in 64 bits: for n 0xFFFFFFFF a 32-bit sum would wrap to 0 and ask for no room,
  // where this asks for 2^32 bits, exactly kMaxWords words.
  return grow(bitmap, uint64_t{n} + 1);
}

void RecordBitmap::clear(RecordBitmap* bitmap) {
  if (bitmap && bitmap->words_)
    std::fill(bitmap->words_, bitmap->words_ + bitmap->wordCount_, uint16_t{0});
}

uint32_t RecordBitmap::highestRecord(const RecordBitmap* bitmap) {
  if (!bitmap) return kNoRecord;
  // Whole empty blocks of 32 words first (a bitmap grown by doubling may
  // end in thousands of empty words, and every save asks), then of four,
  // then the last block word by word.
  uint32_t end = bitmap->wordCount_;
  while (end >= 32) {
    uint64_t any = 0;
    for (uint32_t k = 0; k < 8; ++k) {
      uint64_t block;
      std::memcpy(&block, bitmap->words_ + end - 32 + 4 * k, sizeof block);
      any |= block;
    }
    if (any != 0) break;
    end -= 32;
  }
  while (end >= 4) {
    uint64_t block;
    std::memcpy(&block, bitmap->words_ + end - 4, sizeof block);
    if (block != 0) break;
    end -= 4;
  }
  // With 38 words and only record 20 set, the first loop drops words 6..37, the second words 2..5,
  // and this one finds bit 4 of word 1: 1 * 16 + 5 - 1 = 20.
  for (uint32_t i = end; i-- > 0;) {
    if (const uint16_t w = bitmap->words_[i])
      return i * 16 + static_cast<uint32_t>(std::bit_width(w)) - 1;
  }
  return kNoRecord;
}

Status RecordBitmap::copyFrom(RecordBitmap* destination, const RecordBitmap* source) {
  if (!destination || destination == source) return kStatusOk;
  if (!source || !source->words_) {
    clear(destination);
    return kStatusOk;
  }
  // The room is sized by the highest record, not by the source's word count. Source words beyond
  // the common ones are therefore zero and need no copy, while the destination's own surplus must
  // be zeroed to drop its old records.
  const uint32_t highest = highestRecord(source);
  if (highest != kNoRecord) {
    if (const Status s = growToHold(destination, highest); s != kStatusOk) return s;
  }
  const uint32_t common = std::min(destination->wordCount_, source->wordCount_);
  if (common) std::memcpy(destination->words_, source->words_, common * sizeof(uint16_t));
  if (destination->words_)
    std::fill(destination->words_ + common, destination->words_ + destination->wordCount_,
              uint16_t{0});
  return kStatusOk;
}

Status RecordBitmap::orWith(RecordBitmap* destination, const RecordBitmap* source) {
  if (!destination || !source || destination == source || !source->words_) return kStatusOk;
  const uint32_t highest = highestRecord(source);
  if (highest == kNoRecord) return kStatusOk;
  if (const Status s = growToHold(destination, highest); s != kStatusOk) return s;
  uint16_t* d = destination->words_;
  const uint16_t* src = source->words_;
  const uint32_t common = std::min(destination->wordCount_, source->wordCount_);
  for (uint32_t i = 0; i < common; ++i) d[i] = static_cast<uint16_t>(d[i] | src[i]);
  return kStatusOk;
}

Status RecordBitmap::orTaking(RecordBitmap* destination, RecordBitmap* source) {
  if (destination && source && destination != source && source->words_ && source->useCount_ == 1 &&
      highestRecord(destination) == kNoRecord) {
    const uint32_t highest = highestRecord(source);
    if (highest == kNoRecord) return kStatusOk;
    // The word count orWith leaves: the destination's own, or the growth
    // that holds the highest record. Every word after the highest one is
    // zero in the source as in the destination.
    const uint32_t own = destination->wordCount_;
    const uint32_t words = (highest >> 4) < own ? own : capacityFor(uint64_t{highest >> 4} + 1);
    // A source shorter than that count cannot be taken as it is: record 300 in 20 words needs
    // capacityFor(19) = 26, so its records go through orWith instead.
    if (words <= source->wordCount_) {
      std::free(destination->words_);
      destination->words_ = std::exchange(source->words_, nullptr);
      // The block may be longer than this count, for instance 948 words allocated and 8 counted.
      // The words past the count are zero, and a later growTo reallocates the block and zeroes
      // from the count on.
      destination->wordCount_ = words;
      source->wordCount_ = 0;
      return kStatusOk;
    }
  }
  return orWith(destination, source);
}

Status RecordBitmap::andWith(RecordBitmap* destination, const RecordBitmap* source, bool invert) {
  if (!destination || !source) return kStatusOk;
  if (!source->words_) {
    if (!invert) clear(destination);
    return kStatusOk;
  }
  if (!destination->words_) return kStatusOk;
  uint16_t* d = destination->words_;
  const uint16_t* src = source->words_;
  const uint32_t common = std::min(destination->wordCount_, source->wordCount_);
  if (invert) {
    for (uint32_t i = 0; i < common; ++i) d[i] = static_cast<uint16_t>(d[i] & ~src[i]);
  } else {
    for (uint32_t i = 0; i < common; ++i) d[i] = static_cast<uint16_t>(d[i] & src[i]);
    // Words the source lacks count as zeros, so a plain AND clears the destination's surplus,
    // while AND NOT removes nothing there.
    std::fill(d + common, d + destination->wordCount_, uint16_t{0});
  }
  return kStatusOk;
}

Status RecordBitmap::moveMasked(RecordBitmap* destination, RecordBitmap* source,
                                const RecordBitmap* mask) {
  if (!destination || !source || !mask || !source->words_ || !mask->words_) return kStatusOk;
  const uint32_t common = std::min(source->wordCount_, mask->wordCount_);
  // The highest record in both sets decides the growth, which comes before the source is touched,
  // so a failure loses no record.
  uint32_t highest = kNoRecord;
  for (uint32_t i = common; i-- > 0;) {
    if (const uint32_t both = source->words_[i] & mask->words_[i]) {
      highest = i * 16 + static_cast<uint32_t>(std::bit_width(both)) - 1;
      break;
    }
  }
  if (highest == kNoRecord) return kStatusOk;
  if (const Status s = growToHold(destination, highest); s != kStatusOk) return s;
  // The destination now reaches the highest record to move, so every moved
  // record lies in the words all three have.
  uint16_t* d = destination->words_;
  uint16_t* src = source->words_;
  const uint16_t* m = mask->words_;
  const uint32_t all = std::min(common, destination->wordCount_);
  for (uint32_t i = 0; i < all; ++i) {
    d[i] = static_cast<uint16_t>(d[i] | (src[i] & m[i]));
    src[i] = static_cast<uint16_t>(src[i] & ~m[i]);
  }
  return kStatusOk;
}

uint32_t RecordBitmap::countUpTo(const RecordBitmap* bitmap, uint32_t n) {
  if (!bitmap || !bitmap->words_) return 0;
  const uint32_t lastWord = n >> 4;
  if (lastWord >= bitmap->wordCount_) return countBits(bitmap->words_, bitmap->wordCount_);
  return countBits(bitmap->words_, lastWord) +
         static_cast<uint32_t>(std::popcount(bitmap->words_[lastWord] & bitsUpTo(n & 15)));
}

bool RecordBitmap::isEmpty(const RecordBitmap* bitmap) { return countUpTo(bitmap, kNoRecord) == 0; }

int RecordBitmap::test(const uint16_t* words, uint32_t wordCount, uint32_t n) {
  if (!words || (n >> 4) >= wordCount) return 0;
  return (words[n >> 4] >> (n & 15)) & 1;
}

int RecordBitmap::test(const RecordBitmap* bitmap, uint32_t n) {
  return bitmap ? test(bitmap->words_, bitmap->wordCount_, n) : 0;
}

Status RecordBitmap::set(RecordBitmap* bitmap, uint32_t n, int* state) {
  // *state carries the wish in and the old value out, so it is read before it is overwritten. A
  // null bitmap gives previous 0, which keeps the clearing branch away from its words.
  const bool wanted = *state != 0;
  const int previous = test(bitmap, n);
  *state = previous;
  if (!wanted) {
    if (previous) clearBit(bitmap->words_, n);
    return kStatusOk;
  }
  if (!bitmap) return kStatusOutOfMemory;
  if (const Status s = growToHold(bitmap, n); s != kStatusOk) return s;
  setBit(bitmap->words_, n);
  return kStatusOk;
}

Status RecordBitmap::moveRecord(RecordBitmap* destination, RecordBitmap* source, uint32_t n) {
  if (source && !test(source, n)) return kStatusOk;
  if (destination) {
    // Growing can fail, so it comes before either set is changed, and the record then stays in the
    // source. With a null destination the record is only removed.
    if (const Status s = growToHold(destination, n); s != kStatusOk) return s;
    setBit(destination->words_, n);
  }
  if (source) clearBit(source->words_, n);
  return kStatusOk;
}

Status RecordBitmap::setMapped(RecordBitmap* destination, const RecordBitmap* source,
                               const uint32_t* map, uint32_t entryCount) {
  if (!destination || !source || !source->words_ || !map) return kStatusOk;
  // The map is expected to rise, but the growth covers its largest entry so
  // that a map that does not rise cannot set a record beyond the words.
  uint32_t largest = 0;
  for (uint32_t i = 0; i < entryCount; ++i) largest = std::max(largest, map[i]);
  if (largest == 0) return kStatusOk;
  if (const Status s = growToHold(destination, largest); s != kStatusOk) return s;
  // Rounded up, so 6 entries still visit word 0 and 17 entries words 0 and 1. The check inside
  // then stops at the first record without an entry, as the bits come in ascending order.
  const uint64_t endWord = std::min<uint64_t>(source->wordCount_, (uint64_t{entryCount} + 15) >> 4);
  for (uint64_t w = 0; w < endWord; ++w) {
    for (uint32_t bits = source->words_[w]; bits; bits &= bits - 1) {
      const uint64_t record = w * 16 + static_cast<uint64_t>(std::countr_zero(bits));
      if (record >= entryCount) break;
      if (const uint32_t target = map[record]) setBit(destination->words_, target);
    }
  }
  return kStatusOk;
}

Status RecordBitmap::nextInMask(const RecordBitmap* bitmap, const RecordBitmap* mask,
                                uint32_t* position, uint32_t* passed) {
  if (passed) *passed = 0;
  if (!bitmap || !mask || !position) return kStatusNoFurtherRecord;
  const uint64_t start = *position == kNoRecord ? 0 : uint64_t{*position} + 1;
  const uint64_t rangeWords = std::min(bitmap->wordCount_, mask->wordCount_);
  uint64_t w = start >> 4;
  if (w >= rangeWords) return kStatusNoFurtherRecord;
  uint32_t count = 0;
  // Drops the records before the start, in the first word only: from position 18 the scan starts
  // at record 19, bit 3 of word 1, with mask 0xFFFF << 3. Mask bits above 15 do no harm, as a word
  // has none there.
  uint32_t firstWordMask = 0xFFFFu << (start & 15);
  for (; w < rangeWords; ++w) {
    const uint32_t bits = bitmap->words_[w] & firstWordMask;
    firstWordMask = 0xFFFF;
    if (!bits) continue;
    if (const uint32_t hits = bits & mask->words_[w]) {
      const unsigned bit = static_cast<unsigned>(std::countr_zero(hits));
      count += static_cast<uint32_t>(std::popcount(bits & bitsUpTo(bit)));
      *position = static_cast<uint32_t>(w * 16 + bit);
      if (passed) *passed = count;
      return kStatusOk;
    }
    count += static_cast<uint32_t>(std::popcount(bits));
  }
  if (passed) *passed = count;
  return kStatusNoFurtherRecord;
}

Status RecordBitmap::prevInMask(const RecordBitmap* bitmap, const RecordBitmap* mask,
                                uint32_t* position, uint32_t* passed) {
  if (passed) *passed = 0;
  if (!bitmap || !mask || !position || *position == 0) return kStatusNoFurtherRecord;
  // With a counter the whole bitmap is walked, so that records beyond the
  // mask are counted too; without one only the words both bitmaps have.
  const uint64_t rangeWords =
      passed ? bitmap->wordCount_ : std::min(bitmap->wordCount_, mask->wordCount_);
  if (rangeWords == 0) return kStatusNoFurtherRecord;
  const uint64_t lastInRange = rangeWords * 16 - 1;
  // Position 40 starts at record 39, bit 7 of word 2, so the first mask is 0xFF and record 40
  // itself (bit 8) is left out. A position beyond the words is pulled back to their last bit.
  const uint64_t last =
      *position == kNoRecord ? lastInRange : std::min<uint64_t>(*position - 1, lastInRange);
  uint32_t count = 0;
  uint32_t firstWordMask = bitsUpTo(last & 15);
  for (uint64_t w = (last >> 4) + 1; w-- > 0;) {
    const uint32_t bits = bitmap->words_[w] & firstWordMask;
    firstWordMask = 0xFFFF;
    if (!bits) continue;
    // Beyond the mask's words nothing can be hit, but the bitmap's records there still go into the
    // count.
    const uint32_t hits = w < mask->wordCount_ ? bits & mask->words_[w] : 0;
    if (hits) {
      const unsigned bit = static_cast<unsigned>(std::bit_width(hits)) - 1;
      count += static_cast<uint32_t>(std::popcount(bits >> bit));
      *position = static_cast<uint32_t>(w * 16 + bit);
      if (passed) *passed = count;
      return kStatusOk;
    }
    count += static_cast<uint32_t>(std::popcount(bits));
  }
  if (passed) *passed = count;
  return kStatusNoFurtherRecord;
}

void RecordBitmap::toList(const RecordBitmap* bitmap, void* output, size_t stride) {
  if (!bitmap || !output) return;
  auto* out = static_cast<unsigned char*>(output);
  const uint16_t* words = bitmap->words_;
  const uint64_t count = bitmap->wordCount_;
  // Copied with memcpy because the stride may leave the output unaligned for 32 bits. Each step
  // removes the lowest set bit, so the numbers come out in ascending order.
  auto put = [&](uint64_t firstWord, uint64_t bits) {
    for (; bits != 0; bits &= bits - 1) {
      const uint32_t record =
          static_cast<uint32_t>(firstWord * 16) + static_cast<uint32_t>(std::countr_zero(bits));
      std::memcpy(out, &record, sizeof record);
      out += stride;
    }
  };
  uint64_t w = 0;
  // Only a little-endian host loads word w into the lowest 16 bits of the block, which makes its
  // bit 16 record (w + 1) * 16. Elsewhere the loop below takes all words singly.
  if constexpr (std::endian::native == std::endian::little) {
    // Four words at a time: the empty blocks of a sparse set (a search's
    // few records among many) cost one test each.
    for (; w + 4 <= count; w += 4) {
      uint64_t block;
      std::memcpy(&block, words + w, sizeof block);
      if (block != 0) put(w, block);
    }
  }
  for (; w < count; ++w) put(w, words[w]);
}

}  // namespace norvane
