#pragma once
// Test support for the orderings: a database whose records hold the given
// field texts, indexed with every queued change applied, and an owner whose
// time slice can be made to end after every term.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Engine/storage/PendingIndexChanges.h"
#include "Engine/storage/RecordIndexing.h"
#include "Engine/storage/RecordIndexingTestSupport.h"
#include "Engine/storage/SelectionOwner.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::testing_support {

// Field number -> words; an empty map is a record without text.
using Card = std::map<uint16_t, std::string>;

// With shortSlices, every question about the slice answers "used up".
class SliceOwner : public SelectionOwner {
 public:
  bool sliceUsedUp() override {
    ++asked;
    return shortSlices;
  }
  bool shortSlices = false;
  int asked = 0;
};

class OrderedRecordsFixture : public RecordFileFixture {
 protected:
  void SetUp() override {
    RecordFileFixture::SetUp();
    owner_.file_ = file_;
    owner_.formatFile_ = &format_;
  }
  void TearDown() override {
    ApplyAllPendingChanges();
    RecordFileFixture::TearDown();
  }
  // Stores the cards at the next slots (from 10), indexed; their numbers.
  std::vector<uint32_t> store(const std::vector<Card>& cards) {
    std::vector<uint32_t> numbers;
    for (const Card& card : cards) {
      RecordFields fields;
      for (const auto& [field, words] : card) fields[field] = FieldText(words);
      if (fields.empty()) fields[60] = FieldText("unindexed");  // a field no test sorts by
      DbRecord* r = storedRecord(nextSlot_, fields);
      EXPECT_EQ(UpdateRecordIndex(r, kIndexReadded, &format_), kStatusOk);
      numbers.push_back(nextSlot_++);
    }
    ApplyAllPendingChanges();
    file_->baseset_.reset();  // rebuilt from the slot table with the new records
    return numbers;
  }
  uint32_t width() const { return file_->header_.values.recordNumberWidth; }
  std::vector<uint32_t> decode(const std::vector<uint8_t>& bytes, uint32_t count) const {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count; ++i)
      out.push_back(getBe(bytes.data() + size_t{i} * width(), static_cast<int>(width())));
    return out;
  }

  SliceOwner owner_;
  uint32_t nextSlot_ = 10;
};

}  // namespace norvane::testing_support
