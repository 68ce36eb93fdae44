/*
 * Checks MaskSelection on records stored in a test file: which texts a wildcard pattern matches,
 * which records can be read, and how the work resumes after an interruption. Each test stores
 * records, puts their slots in an input bitmap, calls init with a term and runs the selection to
 * its end. The result is read from the bitmaps: a matching record moves from input to output, and
 * one that does not match stays in the input.
 */
#include "Engine/storage/MaskSelection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/RecordIndexingTestSupport.h"
#include "Engine/storage/SelectionOwner.h"
#include "Engine/storage/SelectionTestSupport.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/HandlePoolTestSupport.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane {
namespace {

using testing_support::FieldText;
using testing_support::RecordsOf;

// An owner whose time slice runs out in a fixed rhythm, so that interruptions do not depend on a
// clock. With sliceEvery 3, calls 3, 6 and 9 report a used-up slice. With 0 the short circuit
// avoids the division, leaves tests uncounted, and no slice ends.
class SlicingOwner : public SelectionOwner {
 public:
  bool sliceUsedUp() override { return sliceEvery != 0 && ++tests % sliceEvery == 0; }
  uint32_t sliceEvery = 0;
  uint32_t tests = 0;
};

SearchTerm MaskTerm(uint16_t field, const std::string& pattern, uint32_t flags = 0) {
  SearchTerm t;
  t.flags = kSearchMask | flags;
  t.field = field;
  SetSearchText(t.firstText, pattern.data(), static_cast<uint32_t>(pattern.size()));
  return t;
}

// Ties the owner to the file and format of the record fixture before the test body runs. The test
// framework builds a new fixture for each test, so the log, the slice count and the owner's
// settings start fresh.
class MaskSelectionTest : public testing_support::RecordFileFixture {
 protected:
  void SetUp() override {
    RecordFileFixture::SetUp();
    log_.clear();  // only the selection's lines
    owner_.file_ = file_;
    owner_.formatFile_ = &format_;
  }
  void TearDown() override { RecordFileFixture::TearDown(); }
  // A record at slot with field 3 (and further fields) holding the bytes.
  void store(uint32_t slot, const testing_support::RecordFields& fields) {
    storedRecord(slot, fields);
  }
  RecordBitmap* bitmapOf(std::initializer_list<uint32_t> list) { return bitmaps_.of(list); }
  // Repeats the call until it ends with something other than a used-up slice. There is no init in
  // between, so the selection has to keep its own place.
  Status run(MaskSelection& selection) {
    Status st;
    while ((st = selection.PerformMaskSelection()) == kStatusSliceUsedUp) ++slices_;
    return st;
  }

  testing_support::LogCollector log_;
  SlicingOwner owner_;
  testing_support::OwnedBitmaps bitmaps_;
  int slices_ = 0;
};

// Each case has its own slot, counted from 10 in table order, so both loops over the cases must
// keep the same order. Cases about separators and blanks list the field's bytes directly instead
// of using FieldText.
TEST_F(MaskSelectionTest, PatternsMatchWholeFieldsOrWordStarts) {
  struct Case {
    const char* name;
    std::vector<uint8_t> text;
    const char* pattern;
    uint32_t flags;
    bool expected;
  } cases[] = {
      {"whole field, case folded", FieldText("Red car"), "red*", kSearchWholeField, true},
      {"whole field must start the text", FieldText("A red car"), "red*", kSearchWholeField, false},
      {"any word start", FieldText("A red car"), "red*", 0, true},
      {"whole field: pattern ends before the text", FieldText("red car"), "red", kSearchWholeField,
       false},
      {"whole field: leading run", FieldText("red car"), "*car", kSearchWholeField, true},
      {"runs of separators are one space",
       {2, 'r', 'e', 'd', 2, 2, 6, 'c', 'a', 'r'},
       "red car",
       kSearchWholeField,
       true},
      {"one character", FieldText("red"), "r?d", 0, true},
      {"one character, later word", FieldText("a rod"), "r?d", 0, true},
      {"one character never takes a space", FieldText("r d"), "r?d", 0, false},
      {"a run never takes a space", FieldText("cat rar"), "c*r", 0, false},
      {"a run inside a word", FieldText("cellar door"), "c*r", 0, true},
      {"not from the middle of a word", FieldText("scarlet"), "car", 0, false},
      {"punctuation dropped on both sides", FieldText("e-mail"), "email", 0, true},
      {"punctuation kept", FieldText("e-mail"), "email", kSearchMatchPunctuation, false},
      {"punctuation kept, matching", FieldText("e-mail"), "e-mail", kSearchMatchPunctuation, true},
      {"case kept", FieldText("Red car"), "red", kSearchMatchCase, false},
      {"accents removed", FieldText("caf\xE9"), "cafe", 0, true},
      {"accents kept", FieldText("caf\xE9"), "cafe", kSearchMatchAccents, false},
      {"only a run matches a field of blanks", {2, 2, 2, 2}, "*", 0, true},
      {"only a run, whole field of blanks", {2, 2, 2}, "**", kSearchWholeField, true},
      {"a field of one byte is not held", {2}, "*", 0, false},
      {"a star in the text is an ordinary character", FieldText("a*b"), "a?b",
       kSearchMatchPunctuation, true},
  };
  uint32_t slot = 10;
  for (const Case& c : cases) store(slot++, {{3, c.text}});
  slot = 10;
  // One selection serves all the cases, so init must leave nothing over from the previous term.
  MaskSelection selection(&owner_);
  for (const Case& c : cases) {
    RecordBitmap* in = bitmapOf({slot});
    RecordBitmap* out = bitmapOf({});
    selection.init(MaskTerm(3, c.pattern, c.flags), in, out);
    EXPECT_EQ(run(selection), kStatusOk) << c.name;
    // A match has to set the bit in out and clear it in in; without a match neither bitmap
    // changes.
    EXPECT_EQ(RecordBitmap::test(out, slot), c.expected ? 1 : 0) << c.name;
    EXPECT_EQ(RecordBitmap::test(in, slot), c.expected ? 0 : 1) << c.name;
    ++slot;
  }
}

// Field 5 is excluded through its entry in fieldRights, so the green text of slot 11 does not
// count. Slot 10 fails on blue in field 2 and then matches on green in field 4. Slot 12 has no
// matching field.
TEST_F(MaskSelectionTest, AnyFieldSkipsExcludedFieldsAndTheFirstMatchDecides) {
  store(10, {{2, FieldText("blue")}, {4, FieldText("green")}});
  store(11, {{5, FieldText("green")}});
  store(12, {{2, FieldText("red")}});
  FmtFileRef rights(nullptr);
  std::vector<uint8_t> fieldRights(64, 0);
  fieldRights[5] = 2;
  rights.setRights(1, 0, fieldRights.data(), 64, false);
  owner_.rights_ = &rights;
  RecordBitmap* in = bitmapOf({10, 11, 12});
  RecordBitmap* out = bitmapOf({});
  MaskSelection selection(&owner_);
  selection.init(MaskTerm(kSearchAnyField, "gr*"), in, out);
  EXPECT_EQ(run(selection), kStatusOk);
  EXPECT_EQ(RecordsOf(out), (std::vector<uint32_t>{10}));
  EXPECT_EQ(RecordsOf(in), (std::vector<uint32_t>{11, 12}));
}

// The slots cover four outcomes: 10 matches, 12 is readable but does not match, 11 is free and 900
// is out of range. Without an output bitmap only 12 is left in the input; with one, 11 and 900
// stay there too. Of these, only 900 writes a log line.
TEST_F(MaskSelectionTest, UnreadableRecordsLeaveIOnlyWithoutO) {
  store(10, {{3, FieldText("red")}});
  store(12, {{3, FieldText("blue")}});
  // Slot 11 lies between two records and is free; slot 900 is beyond the
  // slots of the file.
  MaskSelection selection(&owner_);
  RecordBitmap* in = bitmapOf({10, 11, 12, 900});
  selection.init(MaskTerm(3, "red"), in, nullptr);
  EXPECT_EQ(run(selection), kStatusOk);
  EXPECT_EQ(RecordsOf(in), (std::vector<uint32_t>{12}));
  EXPECT_EQ(log_.all(), (std::vector<std::string>{"PerformMaskSelection: slot 900 invalid."}));

  log_.clear();
  in = bitmapOf({10, 11, 12, 900});
  RecordBitmap* out = bitmapOf({});
  selection.init(MaskTerm(3, "red"), in, out);
  EXPECT_EQ(run(selection), kStatusOk);
  EXPECT_EQ(RecordsOf(out), (std::vector<uint32_t>{10}));
  EXPECT_EQ(RecordsOf(in), (std::vector<uint32_t>{11, 12, 900}));
  EXPECT_EQ(log_.all().size(), 1u);

  // A record already in O leaves I without being opened (no log line).
  log_.clear();
  in = bitmapOf({900});
  out = bitmapOf({900});
  selection.init(MaskTerm(3, "red"), in, out);
  EXPECT_EQ(run(selection), kStatusOk);
  EXPECT_TRUE(RecordBitmap::isEmpty(in));
  EXPECT_TRUE(log_.all().empty());
}

// Slots 12, 15, 18, 21, 24 and 27 are red, so six of the 20 records move to out and 14 stay in the
// input.
TEST_F(MaskSelectionTest, ASliceThatEndsExaminesTheInterruptedRecordAgain) {
  std::vector<uint32_t> expected;
  RecordBitmap* in = bitmapOf({});
  for (uint32_t slot = 10; slot < 30; ++slot) {
    const bool red = slot % 3 == 0;
    store(slot, {{3, FieldText(red ? "red apple" : "green pear")}});
    if (red) expected.push_back(slot);
    int state = 1;
    EXPECT_EQ(RecordBitmap::set(in, slot, &state), kStatusOk);
  }
  owner_.sliceEvery = 3;
  RecordBitmap* out = bitmapOf({});
  MaskSelection selection(&owner_);
  selection.init(MaskTerm(3, "app*"), in, out);
  EXPECT_EQ(run(selection), kStatusOk);
  EXPECT_GT(slices_, 5);
  EXPECT_EQ(RecordsOf(out), expected);
  // A record interrupted by the end of a slice is counted once, although it is taken up again.
  EXPECT_EQ(selection.examined(), 20u);
  EXPECT_EQ(RecordBitmap::countUpTo(in, RecordBitmap::kNoRecord), 20u - expected.size());
}

}  // namespace
}  // namespace norvane
