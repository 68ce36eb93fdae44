#pragma once
// Test support for record indexing and writing: a database with records
// stored byte by byte, a format file object in memory, and field texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/OrderCache.h"
#include "Engine/storage/PendingIndexChanges.h"
#include "Engine/storage/RecordTestBytes.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Engine/storage/shared/TermRules.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::testing_support {

// "red car" as a field text: each word after an indexed separator (2).
inline std::vector<uint8_t> FieldText(const std::string& words, uint8_t separator = 2) {
  std::vector<uint8_t> out;
  out.push_back(separator);
  for (char c : words) {
    if (c == ' ')
      out.push_back(separator);
    else
      out.push_back(static_cast<uint8_t>(c));
  }
  return out;
}

// The state of the cache's order by the one key (an absent entry reads as
// kOrderNone).
inline int16_t OrderStateOf(const OrderCache& cache, uint16_t key) {
  uint16_t state = 0;
  DiskAddress address;
  cache.lookup(1, &key, &state, &address);
  return state == kOrderAbsentState ? kOrderNone : static_cast<int16_t>(state);
}

class RecordFileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateDatabase(path_, 1, version_), kStatusOk);
    ASSERT_EQ(OpenPlain(&file_, path_), kStatusOk);
    format_.definitions_.fieldCount = 64;
    format_.definitions_.attributes.assign(64, format_file_blob::kAttributeExists | 3);
    format_.rules_ = TermRules::builtIn(3);
  }
  void TearDown() override {
    for (DbRecord* r : open_) RecordRelease(r);
    EXPECT_EQ(RecordListHead(), nullptr);
    format_.rules_->release();
    // Unapplied index changes hold a use of their file: applied, they let
    // it close here, so that no test leaves a file open for the next one.
    ApplyAllPendingChanges();
    DataFile::release(file_);
    EXPECT_EQ(OpenFileListHead(), nullptr);
  }
  DiskAddress storeObject(const std::vector<uint8_t>& bytes) {
    MemHandle object;
    MemHandleInit(&object);
    DiskAddress address;
    EXPECT_EQ(MemHandleCreate(&object, file_, static_cast<uint32_t>(bytes.size()), &address),
              kStatusOk);
    std::vector<uint8_t> copy = bytes;
    EXPECT_EQ(MemHandleReadWrite(&object, 0, copy.data(), static_cast<uint32_t>(copy.size()), 0),
              kStatusOk);
    return address;
  }
  // A record of the stored fields (newer form) at slot, opened.
  DbRecord* storedRecord(uint32_t slot, const RecordFields& fields) {
    EXPECT_EQ(EnsureSlotEntries(*file_, slot), kStatusOk);
    const DiskAddress address = storeObject(ExtendedRecord(fields));
    EXPECT_EQ(SetSlotAddress(*file_, slot, address.offsetByte, address.sector, true), kStatusOk);
    DbRecord* r = RecordOpen(file_, static_cast<int32_t>(slot));
    open_.push_back(r);
    EXPECT_EQ(RecordReadHeader(r), kStatusOk);
    return r;
  }
  static void edit(DbRecord* r, uint16_t field, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(ExpandRecordHeader(r));
    const int32_t i = RecordEditIndex(r, field);
    if (i >= 0)
      (*r->edits_)[static_cast<size_t>(i)].bytes = bytes;
    else
      r->edits_->push_back({field, bytes});
  }
  std::vector<uint8_t> fieldBytes(DbRecord* r, uint16_t field) {
    RecordFieldRef ref;
    if (!RecordGetField(r, field, &ref)) return {};
    std::vector<uint8_t> bytes(ref.length);
    EXPECT_EQ(MemHandleReadWrite(ref.handle, ref.offset, bytes.data(), ref.length, 1), kStatusOk);
    return bytes;
  }
  // The index key the rules give a word.
  std::string keyOf(const std::string& word) {
    std::string key;
    int n = 0;
    format_.rules_->emitTermKeys(
        [](void* c, const uint8_t* k, size_t len, int, int, int) {
          static_cast<std::string*>(c)->assign(reinterpret_cast<const char*>(k), len);
          return 1;
        },
        &key, reinterpret_cast<const uint8_t*>(word.data()), word.size(), 2, 0, &n);
    return key;
  }

  uint8_t version_ = 4;
  std::string path_ = testing_env::makeTempFolder() + "/r.fil";
  DataFile* file_ = nullptr;
  FmtFile format_;
  std::vector<DbRecord*> open_;
};

}  // namespace norvane::testing_support
