#pragma once
// A set of record numbers, one bit per record: record n is bit (n AND 15) of
// the 16-bit word n >> 4, which is bit (n AND 7) of byte n >> 3 when the words
// are stored little-endian. Engine and client share this class and its packed
// wire form (BitmapWireForm.h), so both sides agree on every bit.
//
// All operations are static and accept null bitmaps, which count as empty (or
// make the operation do nothing). A bitmap without words is the empty set.
// Every allocated word is initialised; the capacity never shrinks (but orTaking
// leaves a source it takes the words of without words).
//
// REQUIRES: one thread at a time; the use count is a plain integer.

#include <cstddef>
#include <cstdint>

#include "Engine/storage/shared/Status.h"

namespace norvane {

class RecordBitmap {
 public:
  // Highest capacity a bitmap can reach: enough words for record 0xFFFFFFFF.
  static constexpr uint32_t kMaxWords = uint32_t{1} << 28;
  // Record number that means "before the first" (forward scans) or "after
  // the last" (backward scans), and "all records" for countUpTo.
  static constexpr uint32_t kNoRecord = 0xFFFFFFFF;

  RecordBitmap() = default;
  ~RecordBitmap();
  RecordBitmap(const RecordBitmap&) = delete;
  RecordBitmap& operator=(const RecordBitmap&) = delete;
  RecordBitmap(RecordBitmap&& other) noexcept;
  RecordBitmap& operator=(RecordBitmap&& other) noexcept;

  // A shared bitmap with a use count of 1; null when memory runs out.
  static RecordBitmap* create();
  // Adds one use; returns the bitmap (null stays null).
  static RecordBitmap* addRef(RecordBitmap* bitmap);
  // Drops one use; the last use destroys the bitmap. Returns true when it
  // was destroyed.
  static bool release(RecordBitmap* bitmap);

  const uint16_t* words() const { return words_; }
  uint16_t* words() { return words_; }
  uint32_t wordCount() const { return wordCount_; }
  uint32_t useCount() const { return useCount_; }

  // The capacity that growing to `neededWords` words gives: 8 below 8, else
  // the first value of 8, 12, 18, 26, 38, ... (c -> ((3c) >> 2) << 1) above
  // the need, at most kMaxWords.
  static uint32_t capacityFor(uint64_t neededWords);

  // Makes room for `bits` bits. New words are zero. 255 when memory runs out
  // or more than kMaxWords words would be needed; the bitmap is then as it
  // was.
  static Status grow(RecordBitmap* bitmap, uint64_t bits);
  // Makes the capacity at least `words` words, exactly that many when it has
  // to grow (for a size that is known, such as a received bitmap's). New
  // words are zero. 255 as for grow.
  static Status growTo(RecordBitmap* bitmap, uint32_t words);
  // Zeroes every word; keeps the capacity.
  static void clear(RecordBitmap* bitmap);

  // Makes `destination` hold the records of `source` (a null source or one
  // without words clears it). 0 or 255 (nothing written).
  static Status copyFrom(RecordBitmap* destination, const RecordBitmap* source);
  // destination |= source. 0 or 255 (nothing written).
  static Status orWith(RecordBitmap* destination, const RecordBitmap* source);
  // orWith for a source made only to be merged: a destination that holds
  // no record takes the source's words instead of merging them into its
  // own, when the source has no other use and its words reach as far as
  // orWith would leave the destination's. The destination ends with the
  // words and word count orWith gives; a source taken from is left
  // without words. 0 or 255 (nothing written).
  static Status orTaking(RecordBitmap* destination, RecordBitmap* source);
  // destination &= source, or destination &= NOT source with `invert`.
  // A source without words clears the destination unless `invert`.
  static Status andWith(RecordBitmap* destination, const RecordBitmap* source, bool invert);
  // Moves the records of `source` that are also in `mask` into
  // `destination`. 0 or 255 (nothing written).
  static Status moveMasked(RecordBitmap* destination, RecordBitmap* source,
                           const RecordBitmap* mask);

  // Number of records in 0..n inclusive; kNoRecord (or any n beyond the
  // words) counts them all.
  static uint32_t countUpTo(const RecordBitmap* bitmap, uint32_t n);
  static bool isEmpty(const RecordBitmap* bitmap);

  // 1 when record n is set, 0 when it is not or lies beyond the words.
  static int test(const uint16_t* words, uint32_t wordCount, uint32_t n);
  static int test(const RecordBitmap* bitmap, uint32_t n);

  // Sets (*state non-zero) or clears record n and returns its previous state
  // (0 or 1) in *state. Grows only to set; clearing beyond the capacity does
  // nothing. 255 when growing fails or the bitmap is null and a set was
  // asked.
  static Status set(RecordBitmap* bitmap, uint32_t n, int* state);
  // With a source: takes record n out of it and sets it in the destination
  // when it was there. Without a source: sets n in the destination.
  // 0 or 255 (nothing written).
  static Status moveRecord(RecordBitmap* destination, RecordBitmap* source, uint32_t n);
  // For every record i of `source` with i < entryCount and map[i] != 0, sets
  // record map[i] in `destination`. 0 or 255 (nothing written).
  static Status setMapped(RecordBitmap* destination, const RecordBitmap* source,
                          const uint32_t* map, uint32_t entryCount);

  // Smallest record r > *position set in both bitmaps (kNoRecord starts at
  // record 0); writes r to *position. *passed (optional) receives the number
  // of records of `bitmap` in *position + 1 .. r. 0 when found; 30 when
  // there is none, a bitmap is null or the start lies beyond the shorter
  // bitmap.
  static Status nextInMask(const RecordBitmap* bitmap, const RecordBitmap* mask, uint32_t* position,
                           uint32_t* passed);
  // Largest record r < *position set in both (kNoRecord starts at the end);
  // *passed receives the number of records of `bitmap` in r .. *position - 1.
  // 0 when found, 30 otherwise (at once for *position 0).
  static Status prevInMask(const RecordBitmap* bitmap, const RecordBitmap* mask, uint32_t* position,
                           uint32_t* passed);

  // Writes every record number in ascending order as a 32-bit value (host
  // order) at `output`, advancing `stride` bytes per record. The caller
  // sizes the output with countUpTo(bitmap, kNoRecord).
  static void toList(const RecordBitmap* bitmap, void* output, size_t stride);
  // Highest record set, or kNoRecord when there is none.
  static uint32_t highestRecord(const RecordBitmap* bitmap);

 private:
  // Grows to hold record n, unless it already fits.
  static Status growToHold(RecordBitmap* bitmap, uint32_t n);

  uint16_t* words_ = nullptr;
  uint32_t wordCount_ = 0;
  uint32_t useCount_ = 1;
};

}  // namespace norvane
