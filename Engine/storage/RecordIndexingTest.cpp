/*
 * Checks how the words of a record's fields become index changes, at two levels. One group of
 * tests calls the walks directly with the Collector callbacks and compares the reported terms, in
 * order, with their field and ordinal. The other lets the update functions fill the change queue
 * and then applies it through a RecordingWriter, which logs the steps as text instead of changing
 * an index. The fixture supplies the data file, the format file and the records. The writer
 * factory is set through a free function, not the fixture, so the tests that install one hand back
 * an empty one at their end.
 */
#include "Engine/storage/RecordIndexing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Engine/storage/FieldWordReaders.h"
#include "Engine/storage/PendingIndexChanges.h"
#include "Engine/storage/RecordIndexingTestSupport.h"
#include "Engine/storage/RecordWriter.h"
#include "Engine/storage/shared/BTreeBlock.h"

namespace norvane {
namespace {

using testing_support::FieldText;
using Term = std::tuple<char, std::string, int, int>;  // '+' or '-', key, field, ordinal

// Receives the terms of a walk. The callbacks are static and get the collector through the context
// pointer; additions and removals go into one list, so the order in which the walk mixes them can
// be checked. Terms with a non-zero part flag are dropped, which leaves whole words in the
// expectations.
struct Collector {
  std::vector<Term> terms;
  static int add(void* c, const uint8_t* k, size_t n, int field, int ordinal, int part) {
    if (part == 0)
      static_cast<Collector*>(c)->terms.emplace_back('+', std::string(k, k + n), field, ordinal);
    return 0;
  }
  static int remove(void* c, const uint8_t* k, size_t n, int field, int ordinal, int part) {
    if (part == 0)
      static_cast<Collector*>(c)->terms.emplace_back('-', std::string(k, k + n), field, ordinal);
    return 0;
  }
};

class RecordIndexingTest : public testing_support::RecordFileFixture {
 protected:
  // Passes one collector in both roles and returns what it gathered. A walk that reports no term
  // still has to return kStatusOk, as the "unchanged" case shows. The status check does not stop
  // the test, so a failing walk also shows the terms it reached.
  std::vector<Term> walk(int mode, DbRecord* r, bool readStored = true, FmtFile* format = nullptr) {
    Collector c;
    EXPECT_EQ(
        WalkRecordTerms(mode, r, readStored, kAllFields, &Collector::add, &c, &Collector::remove,
                        &c, format_.rules_, 2, format != nullptr ? format : &format_),
        kStatusOk);
    return c.terms;
  }
  // Expected words go through keyOf because the callbacks are given index keys, not the text as
  // typed.
  Term add(const char* w, int field, int ordinal) { return {'+', keyOf(w), field, ordinal}; }
  Term remove(const char* w, int field, int ordinal) { return {'-', keyOf(w), field, ordinal}; }
};

// Words are matched by position, not by content. For "car" edited to "red car", position 1 holds
// car against red, giving a removal and an addition with ordinal 1; position 2 has no stored word,
// so car is added again with ordinal 2. At one position the removal is reported before the
// addition.
TEST_F(RecordIndexingTest, EditsAreComparedWordByWordWithTheirOrdinals) {
  struct Case {
    const char* name;
    const char* stored;
    const char* edited;
    std::vector<std::tuple<char, const char*, int>> expected;
  };
  const Case cases[] = {
      {"changed last word", "red car", "red bus", {{'-', "car", 2}, {'+', "bus", 2}}},
      {"word inserted first",
       "car",
       "red car",
       {{'-', "car", 1}, {'+', "red", 1}, {'+', "car", 2}}},
      {"word appended", "red", "red car", {{'+', "car", 2}}},
      {"word dropped", "red car", "red", {{'-', "car", 2}}},
      {"unchanged", "red car", "red car", {}},
  };
  uint32_t slot = 20;
  for (const Case& c : cases) {
    DbRecord* r = storedRecord(slot++, {{5, FieldText(c.stored)}});
    edit(r, 5, FieldText(c.edited));
    std::vector<Term> expected;
    for (const auto& [sign, word, ordinal] : c.expected) {
      expected.emplace_back(sign, keyOf(word), 5, ordinal);
    }
    EXPECT_EQ(walk(kIndexSave, r), expected) << c.name;
  }
}

TEST_F(RecordIndexingTest, ModesChooseWhichTextIsRead) {
  // Field 3 holds an odd (not indexed) word; field 7 has an edit.
  std::vector<uint8_t> mixed = FieldText("blue");
  // The 3 stands where a separator would and marks the word after it as not indexed, so "hidden"
  // must not turn up in a walk of this field.
  mixed.push_back(3);
  for (char ch : std::string("hidden")) mixed.push_back(static_cast<uint8_t>(ch));
  DbRecord* r = storedRecord(30, {{3, mixed}, {7, FieldText("old")}});
  edit(r, 7, FieldText("new"));
  // Deletion: unedited fields' stored words are removed, edits are read.
  EXPECT_EQ(walk(kIndexDeleted, r), (std::vector<Term>{remove("blue", 3, 1), add("new", 7, 1)}));
  // A new record reads no stored text.
  EXPECT_EQ(walk(kIndexNewRecord, r, false), (std::vector<Term>{add("new", 7, 1)}));
  // A save reads the stored text of edited fields only.
  EXPECT_EQ(walk(kIndexSave, r), (std::vector<Term>{remove("old", 7, 1), add("new", 7, 1)}));
}

TEST_F(RecordIndexingTest, ASaveRemovesTheTermsOfFieldsNoLongerDefined) {
  // The record has no edits, so the first save walk reports nothing. Once field 9 counts as
  // undefined, the same walk removes "gone" while "kept" in field 2 stays untouched.
  DbRecord* r = storedRecord(40, {{2, FieldText("kept")}, {9, FieldText("gone")}});
  EXPECT_FALSE(HasUndefinedFieldData(r, &format_, false));
  EXPECT_EQ(walk(kIndexSave, r), std::vector<Term>{});
  format_.definitions_.attributes[9] |= format_file_blob::kAttributeDeleted;
  EXPECT_TRUE(HasUndefinedFieldData(r, &format_, false));
  EXPECT_EQ(walk(kIndexSave, r), (std::vector<Term>{remove("gone", 9, 1)}));
}

TEST_F(RecordIndexingTest, AWordCountsWithItsFirst64Bytes) {
  // The 36 bytes past the first 64 are skipped rather than read as another word: "tail" must come
  // out with ordinal 2, not 3.
  const std::string longWord(100, 'q');
  DbRecord* r = storedRecord(41, {{4, FieldText(longWord + " tail")}});
  const std::vector<Term> terms = walk(kIndexDeleted, r);
  EXPECT_EQ(terms,
            (std::vector<Term>{remove(std::string(64, 'q').c_str(), 4, 1), remove("tail", 4, 2)}));
}

TEST_F(RecordIndexingTest, TheStoredReaderCrossesItsWindowWithoutLosingWords) {
  std::string text;
  // Words w0 to w399 with their 399 spaces make 1,889 bytes. Numbering starts at w0, so each
  // ordinal is one above the number in the word: w250 has 251.
  for (int i = 0; i < 400; ++i) text += (i ? " w" : "w") + std::to_string(i);
  DbRecord* r = storedRecord(42, {{1, FieldText(text)}});
  const std::vector<Term> terms = walk(kIndexDeleted, r);
  ASSERT_EQ(terms.size(), 400u);
  // The callbacks get the ordinal as an int, so 400 arrives whole; the cap for the one-byte
  // ordinal belongs to the record-tree data, not to the walk.
  EXPECT_EQ(terms[399], remove("w399", 1, 400));
  EXPECT_EQ(terms[250], remove("w250", 1, 251));

  // Words longer than the window, and one that starts just before its end:
  // each keeps its first 64 bytes and the words after them are still read.
  const std::string longer(1500, 'x');
  // The lengths decide where a word falls in the reader's window. Within the whole text the z word
  // starts at offset 2,432 (1,500 + 1 + 930 + 1), so changing either length moves it away from the
  // window's end and the case is no longer tested.
  const std::string straddling = std::string(930, 'y') + " " + std::string(100, 'z');
  DbRecord* l =
      storedRecord(43, {{2, FieldText(longer + " " + straddling + " " + longer + " end")}});
  EXPECT_EQ(walk(kIndexDeleted, l),
            (std::vector<Term>{remove(std::string(64, 'x').c_str(), 2, 1),
                               remove(std::string(64, 'y').c_str(), 2, 2),
                               remove(std::string(64, 'z').c_str(), 2, 3),
                               remove(std::string(64, 'x').c_str(), 2, 4), remove("end", 2, 5)}));
}

TEST_F(RecordIndexingTest, AdjustingToTheIndexingModeRemarksTheWords) {
  // The three calls below work on the same record and build on each other: each starts from the
  // separators the one before left in the field.
  DbRecord* r = storedRecord(43, {{6, FieldText("alpha beta")}});
  format_.definitions_.attributes[6] = format_file_blob::kAttributeExists | kIndexNoWords;
  Collector off;
  ASSERT_EQ(AdjustRecordIndexing(r, true, &Collector::add, &off, &Collector::remove, &off,
                                 format_.rules_, 2, &format_),
            kStatusOk);
  EXPECT_EQ(off.terms, (std::vector<Term>{remove("alpha", 6, 1), remove("beta", 6, 2)}));
  // The words themselves stay in the record; their separators become 3. That mark is what lets the
  // next call find nothing to handle and return kStatusNothingToDo.
  EXPECT_EQ(fieldBytes(r, 6), FieldText("alpha beta", 3));
  // Nothing left to do in mode 0.
  Collector none;
  EXPECT_EQ(AdjustRecordIndexing(r, true, &Collector::add, &none, &Collector::remove, &none,
                                 format_.rules_, 2, &format_),
            kStatusNothingToDo);
  // Back to all words: every word is added with ordinals from 1.
  format_.definitions_.attributes[6] = format_file_blob::kAttributeExists | kIndexAllWords;
  Collector on;
  ASSERT_EQ(AdjustRecordIndexing(r, true, &Collector::add, &on, &Collector::remove, &on,
                                 format_.rules_, 2, &format_),
            kStatusOk);
  EXPECT_EQ(on.terms, (std::vector<Term>{add("alpha", 6, 1), add("beta", 6, 2)}));
  EXPECT_EQ(fieldBytes(r, 6), FieldText("alpha beta"));
}

// Records what the change queue applies.
struct RecordingWriter : IndexChangeWriter {
  // The log is borrowed, not owned, and has to outlive the writer. The width is the file's record
  // number width, needed to read the number back from the data.
  RecordingWriter(std::vector<std::string>* log, int width) : log_(log), width_(width) {}
  // Keeps the term, since the add and delete calls that follow pass the record-tree data alone.
  Status beginTerm(const uint8_t* key, uint32_t n, uint32_t) override {
    term_.assign(key, key + n);
    return kStatusOk;
  }
  Status addRecordKey(const uint8_t* data) override { return note('+', data); }
  Status deleteRecordKey(const uint8_t* data) override { return note('-', data); }
  Status finishTerm() override { return kStatusOk; }
  // Formats one step as sign, term, ordinal and record number. Data with ordinal byte 2 and record
  // number 44 under an added term ends in "/2/44".
  Status note(char sign, const uint8_t* data) {
    log_->push_back(sign + term_ + "/" + std::to_string(data[0]) + "/" +
                    std::to_string(KeyNumberAt(width_, data + 1)));
    return kStatusOk;
  }
  std::vector<std::string>* log_;
  int width_;
  std::string term_;
};

// Every application of index changes from now on writes its steps into
// *log.
void recordApplicationsInto(std::vector<std::string>* log, int width) {
  // The factory holds the bare log pointer, so the log must live until another factory, or an
  // empty one, is set. Each writer it makes appends to the same log.
  SetIndexChangeWriterFactory(
      [log, width](DataFile&) { return std::make_unique<RecordingWriter>(log, width); });
}

TEST_F(RecordIndexingTest, UpdateQueuesChangesWithFieldPrefixAndRecordNumber) {
  std::vector<std::string> log;
  recordApplicationsInto(&log, file_->header_.values.recordNumberWidth);
  DbRecord* r = storedRecord(44, {{5, FieldText("red car")}});
  edit(r, 5, FieldText("red bus"));
  ASSERT_EQ(UpdateRecordIndex(r, kIndexSave, &format_), kStatusOk);
  EXPECT_FALSE(IsRecordIndexingInProgress(file_));
  ApplyAllPendingChanges();
  const std::string prefix(1, '\x05');
  // The walk reports the removal of car before the addition of bus, yet the log has bus first: the
  // expectation follows the order of application, not that of queueing.
  EXPECT_EQ(log, (std::vector<std::string>{"+" + prefix + keyOf("bus") + "/2/44",
                                           "-" + prefix + keyOf("car") + "/2/44"}));
  // Undeleting adds the stored words; deleting removes them.
  log.clear();
  DbRecord* other = storedRecord(45, {{30, FieldText("van")}});
  ASSERT_EQ(UpdateRecordIndex(other, kIndexReadded, &format_), kStatusOk);
  // Applied before the deletion is queued, so the addition and the removal of the same term for
  // record 45 belong to separate applications and both appear in the log.
  ApplyAllPendingChanges();
  ASSERT_EQ(UpdateRecordIndex(other, kIndexDeleted, &format_), kStatusOk);
  ApplyAllPendingChanges();
  SetIndexChangeWriterFactory({});
  const std::string prefix31(1, '\x1F');  // field 30 is held as 31
  EXPECT_EQ(log, (std::vector<std::string>{"+" + prefix31 + keyOf("van") + "/1/45",
                                           "-" + prefix31 + keyOf("van") + "/1/45"}));
}

TEST_F(RecordIndexingTest, HeldChangesReachTheQueueOnlyWhenQueued) {
  std::vector<std::string> log;
  recordApplicationsInto(&log, file_->header_.values.recordNumberWidth);
  DbRecord* r = storedRecord(46, {{5, FieldText("red car")}});
  edit(r, 5, FieldText("red bus"));
  HeldIndexChanges held;
  ASSERT_EQ(UpdateRecordIndexHeld(r, kIndexSave, &format_, &held), kStatusOk);
  EXPECT_EQ(held.size(), 2u);
  // A write that failed: the held changes are dropped and nothing applies.
  ApplyAllPendingChanges();
  EXPECT_EQ(log, std::vector<std::string>{});
  // The call gets just the file and the entries, so each entry must already carry its prefixed
  // term, ordinal, record number and sign. The log below therefore matches that of a direct
  // update, apart from the record number.
  QueueHeldIndexChanges(file_, held);
  ApplyAllPendingChanges();
  SetIndexChangeWriterFactory({});
  const std::string prefix(1, '\x05');
  EXPECT_EQ(log, (std::vector<std::string>{"+" + prefix + keyOf("bus") + "/2/46",
                                           "-" + prefix + keyOf("car") + "/2/46"}));
}

TEST_F(RecordIndexingTest, ARecordIsIndexedAsWrittenWithoutReadingItBack) {
  // Each record is written under a new number and its terms queued twice:
  // from the record and its edits, and from the written record read back.
  // Field 9 is not defined: the writer leaves it out. A one-byte value is
  // stored as empty.
  format_.definitions_.attributes[9] |= format_file_blob::kAttributeDeleted;
  std::vector<uint8_t> twoKinds = FieldText("seen");
  twoKinds.push_back(3);
  for (char ch : std::string("unseen")) twoKinds.push_back(static_cast<uint8_t>(ch));
  twoKinds.push_back(2);
  twoKinds.push_back(2);  // trailing separators, which the writer drops
  struct Case {
    const char* name;
    testing_support::RecordFields stored;  // empty: a new record
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> edits;
  };
  // The field 4 text in the second case is needed: the one-byte values give no terms, and the
  // check for a non-empty result would fail without it. The third case mixes a replaced, a kept,
  // an undefined and an added field.
  const std::vector<Case> cases = {
      {"new record",
       {},
       {{1, FieldText("red car")},
        {5, twoKinds},
        {9, FieldText("purged")},
        {30, FieldText("van")}}},
      {"one-byte values", {}, {{2, {'x'}}, {3, {2}}, {4, FieldText("kept")}}},
      {"copy of a stored record",
       {{1, FieldText("old words")}, {6, FieldText("stays here")}, {9, FieldText("gone")}},
       {{1, FieldText("new words")}, {7, FieldText("added")}}},
  };
  std::vector<std::string> log;
  recordApplicationsInto(&log, file_->header_.values.recordNumberWidth);
  uint32_t slot = 60;
  for (const Case& c : cases) {
    DbRecord* r = nullptr;
    if (c.stored.empty()) {
      r = RecordOpen(file_, kRecordSlotNew);
      open_.push_back(r);
      ASSERT_EQ(RecordPrepareEdit(r), kStatusOk);
    } else {
      r = storedRecord(slot++, c.stored);
    }
    for (const auto& [field, bytes] : c.edits) edit(r, field, bytes);
    // Differs from the slot the record came from. The first two cases are written as 60 and 61;
    // the third is stored in 62 and written as 63.
    const uint32_t number = slot++;
    ASSERT_EQ(EnsureSlotEntries(*file_, number), kStatusOk);
    ASSERT_EQ(WriteRecord(r, number, &format_, false), kStatusOk) << c.name;
    log.clear();
    // Has to follow WriteRecord with the same number and format file, as it relies on the edits
    // and stored fields that the write left in the record.
    ASSERT_EQ(IndexRecordAsWritten(r, number, &format_), kStatusOk) << c.name;
    ApplyAllPendingChanges();
    const std::vector<std::string> asWritten = log;
    log.clear();
    DbRecord* written = RecordOpen(file_, static_cast<int32_t>(number));
    ASSERT_NE(written, nullptr);
    // The written record has no edits, so this mode adds the terms of its stored text. That gives
    // the reference list, which must match in order, ordinals and record number.
    ASSERT_EQ(UpdateRecordIndex(written, kIndexReadded, &format_), kStatusOk) << c.name;
    RecordRelease(written);
    ApplyAllPendingChanges();
    // Two empty logs would also compare equal, so this makes sure that terms were queued at all.
    EXPECT_FALSE(asWritten.empty()) << c.name;
    EXPECT_EQ(asWritten, log) << c.name;
  }
  SetIndexChangeWriterFactory({});
}

}  // namespace
}  // namespace norvane
