#pragma once
// Test support for the selection strategies: record sets made from lists
// and read back as lists.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane::testing_support {

// The records of a set in ascending order.
inline std::vector<uint32_t> RecordsOf(const RecordBitmap* bitmap) {
  std::vector<uint32_t> out(RecordBitmap::countUpTo(bitmap, RecordBitmap::kNoRecord));
  RecordBitmap::toList(bitmap, out.data(), sizeof(uint32_t));
  return out;
}

// Sets made for one test, released with it.
class OwnedBitmaps {
 public:
  OwnedBitmaps() = default;
  OwnedBitmaps(const OwnedBitmaps&) = delete;
  OwnedBitmaps& operator=(const OwnedBitmaps&) = delete;
  ~OwnedBitmaps() {
    for (RecordBitmap* b : bitmaps_) RecordBitmap::release(b);
  }
  RecordBitmap* of(std::initializer_list<uint32_t> records) {
    RecordBitmap* b = RecordBitmap::create();
    for (uint32_t r : records) {
      int state = 1;
      EXPECT_EQ(RecordBitmap::set(b, r, &state), kStatusOk);
    }
    bitmaps_.push_back(b);
    return b;
  }

 private:
  std::vector<RecordBitmap*> bitmaps_;
};

}  // namespace norvane::testing_support
