#pragma once
// Tests of the selection objects: bitmaps made from and read as lists of
// records, and a temporary local data file of a chosen layout (3: 3-byte
// record numbers, 4-byte addresses, format version 3).

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/services/localfiles/LocalFiles.h"
#include "Client/Program/Source/services/localfiles/LocalFilesTestSupport.h"

namespace norvane::selection::testing_support {

// A bitmap of the records given (one use, the caller's).
inline BMCB* MakeBitmap(const std::vector<uint32_t>& records) {
  BMCB* b = BMCB::create();
  for (uint32_t r : records) {
    int state = 1;
    EXPECT_EQ(BMCB::setBit(b, r, &state), kStatusOk);
  }
  return b;
}

// The packed body of a bitmap of the records.
inline std::vector<std::uint8_t> PackedBody(const std::vector<std::uint32_t>& records) {
  BMCB* bitmap = MakeBitmap(records);
  BitmapBodyHeader header;
  std::vector<std::uint8_t> body(BMCB::packInto(nullptr, &header, bitmap));
  BMCB::packInto(body.data(), &header, bitmap);
  BMCB::release(bitmap);
  return body;
}

// The records of a bitmap in ascending order.
inline std::vector<uint32_t> RecordsOf(const BMCB* b) {
  std::vector<uint32_t> out;
  for (uint32_t r = BMCB::kNoRecord; BMCB::nextInMask(b, b, &r) == kStatusOk;) out.push_back(r);
  return out;
}

class LocalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    norvane::testing_support::WritePrivateIni("");
    file_ = openFile(3);
  }
  void TearDown() override {
    for (LLFCB* f : opened_) DeleteLocalDataFile(f);
  }
  LLFCB* openFile(uint32_t layout) {
    LLFCB* f = nullptr;
    EXPECT_EQ(OpenLocalDataFile(
                  &f, nullptr,
                  kLocalOpenCreate | kLocalOpenTemporary | (layout << kLocalOpenLayoutShift)),
              kStatusOk);
    if (f != nullptr) opened_.push_back(f);
    return f;
  }

  LLFCB* file_ = nullptr;
  std::vector<LLFCB*> opened_;
};

}  // namespace norvane::selection::testing_support
