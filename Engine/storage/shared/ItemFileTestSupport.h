#pragma once
// Test support for the item and record-slot tests: a fixture with a block
// file of its own, formatted on request, and the page cache region
// read-only outside write brackets, so that a store that misses its
// bracket faults at once.

#include <gtest/gtest.h>

#include <cstdint>

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/BlockFileTestSupport.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/PageCache.h"

namespace norvane::testing_support {

class FormattedFileTest : public ::testing::Test {
 protected:
  void Format(uint8_t layout) {
    PageCache::setMemoryProtection(true);
    ASSERT_EQ(FormatNewFile(file(), layout, 2), kStatusOk);
  }
  void TearDown() override { PageCache::setMemoryProtection(false); }
  BlockFile& file() { return t_.file(); }
  FileHeaderCopy& header() { return file().header_; }

  TempBlockFile t_;
};

}  // namespace norvane::testing_support
