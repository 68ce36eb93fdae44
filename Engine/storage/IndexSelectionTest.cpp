/*
 * Runs selections against databases created on disk and checks which records land in the output
 * set and which stay in the input set. The fixture writes some terms straight into the word index
 * and leaves others as queued changes, so a search has to bring the two together. Each test fills
 * the index first, builds a search term, and lets a fresh selection run to its end through the
 * shared owner, or through its own recorder when terms are reported instead of moved. The record
 * number width read from the open file shapes the record keys, so it must be read again whenever
 * the database changes.
 */
#include "Engine/storage/IndexSelection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/PendingIndexChanges.h"
#include "Engine/storage/SelectionOwner.h"
#include "Engine/storage/SelectionTestSupport.h"
#include "Engine/storage/TermIndexWriter.h"
#include "Engine/storage/TermMatchScan.h"
#include "Engine/storage/WordIndexQueries.h"
#include "Engine/storage/WordIndexTestSupport.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using testing_support::Bytes;
using testing_support::RecordKey;
using testing_support::RecordsOf;
using testing_support::TermKey;

// A database on disk whose word index holds some terms and whose queue
// holds changes not yet applied: the way the search commands meet it.
class DatabaseTermSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(testing_support::CreateDatabase(path_, 1, 4), kStatusOk);
    ASSERT_EQ(testing_support::OpenPlain(&file_, path_), kStatusOk);
    width_ = file_->header_.values.recordNumberWidth;
    // Ten fields, each flagged as existing, cover the numbers 2 to 8 that the tests use, also when
    // a scan goes over any field.
    format_.definitions_.fieldCount = 10;
    format_.definitions_.attributes.assign(10, format_file_blob::kAttributeExists);
    owner_.file_ = file_;
    owner_.formatFile_ = &format_;
  }
  void TearDown() override {
    // The queue is reached through the open file, so its changes are applied before that file is
    // released.
    ApplyAllPendingChanges();
    DataFile::release(file_);
  }
  // Writes one posting under ordinal 1 directly into the index, past the queue; the commit comes
  // last, after the term is finished.
  void store(uint16_t field, const std::string& term, uint32_t record) {
    DataFileWordIndex bound(file_);
    ASSERT_EQ(bound.attach(), kStatusOk);
    TermIndexWriter writer(bound.index());
    const Bytes key = TermKey(field, term);
    // The last argument is the record key size: one ordinal byte plus the record number, so 3
    // bytes at width 2.
    ASSERT_EQ(writer.beginTerm(key.data(), static_cast<uint32_t>(key.size()), 1 + width_),
              kStatusOk);
    ASSERT_EQ(writer.addRecordKey(RecordKey(1, record, static_cast<int>(width_)).data()),
              kStatusOk);
    ASSERT_EQ(writer.finishTerm(key.data(), static_cast<uint32_t>(key.size())), kStatusOk);
    bound.commit();
  }
  // One term held by many records: keys in ascending order, ordinal first.
  void storeMany(uint16_t field, const std::string& term,
                 const std::vector<std::pair<uint8_t, uint32_t>>& postings) {
    DataFileWordIndex bound(file_);
    ASSERT_EQ(bound.attach(), kStatusOk);
    TermIndexWriter writer(bound.index());
    const Bytes key = TermKey(field, term);
    ASSERT_EQ(writer.beginTerm(key.data(), static_cast<uint32_t>(key.size()), 1 + width_),
              kStatusOk);
    for (const auto& [ordinal, record] : postings) {
      ASSERT_EQ(writer.addRecordKey(RecordKey(ordinal, record, static_cast<int>(width_)).data()),
                kStatusOk);
    }
    ASSERT_EQ(writer.finishTerm(key.data(), static_cast<uint32_t>(key.size())), kStatusOk);
    bound.commit();
  }
  // Leaves the change waiting instead of touching the index; the expected answer is 1 here, not
  // kStatusOk.
  void queue(uint16_t field, const std::string& term, uint32_t record) {
    const Bytes key = TermKey(field, term);
    const Bytes data = RecordKey(1, record, static_cast<int>(width_));
    ASSERT_EQ(AddPendingChange(PendingIndexChanges::of(file_), key.data(),
                               static_cast<uint32_t>(key.size()), data.data(),
                               static_cast<uint32_t>(data.size()), kChangeAdd),
              1);
  }
  // Looks only at the stored index and does not apply the queue, which lets a test tell a waiting
  // term from an applied one.
  bool inIndex(uint16_t field, const std::string& term) {
    DataFileWordIndex bound(file_);
    EXPECT_EQ(bound.attach(), kStatusOk);
    return FieldTermExists(bound.index(), field, reinterpret_cast<const uint8_t*>(term.data()),
                           static_cast<uint32_t>(term.size())) == kStatusOk;
  }
  // Calls perform once and expects it to finish, so a term set too large for one slice would fail
  // here with 235.
  std::vector<uint32_t> select(const SearchTerm& term, RecordBitmap* in = nullptr) {
    RecordBitmap* out = bitmaps_.of({});
    IndexSelection selection(&owner_);
    selection.init(term, in, out);
    EXPECT_EQ(selection.perform(), kStatusOk);
    return RecordsOf(out);
  }
  // The search goes on in a new database of another layout.
  void reopenWithLayout(uint8_t layout) {
    ApplyAllPendingChanges();
    DataFile::release(file_);
    // Cleared so that a failed creation below does not leave TearDown with a pointer that was
    // already released.
    file_ = nullptr;
    // The path grows by one letter per call (s.filw, then s.filww), so every layout gets a file of
    // its own.
    path_ += "w";
    ASSERT_EQ(testing_support::CreateDatabase(path_, layout, 4), kStatusOk);
    ASSERT_EQ(testing_support::OpenPlain(&file_, path_), kStatusOk);
    width_ = file_->header_.values.recordNumberWidth;
    // The owner held the released file until here; no selection may run before this line.
    owner_.file_ = file_;
  }
  static SearchTerm Prefix(uint16_t field, const std::string& text) {
    SearchTerm t;
    t.field = field;
    // For "lib" the pattern is the four bytes 6C 69 62 02.
    const std::string pattern = text + "\x02";
    SetSearchText(t.firstText, pattern.data(), static_cast<uint32_t>(pattern.size()));
    return t;
  }

  std::string path_ = testing_env::makeTempFolder() + "/s.fil";
  DataFile* file_ = nullptr;
  uint32_t width_ = 0;
  // Declared before owner_, which holds its address, and therefore destroyed after it.
  FmtFile format_;
  SelectionOwner owner_;
  testing_support::OwnedBitmaps bitmaps_;
};

TEST_F(DatabaseTermSearchTest, AFieldsQueuedChangesAreAppliedBeforeItIsRead) {
  store(5, "library", 1);
  queue(5, "libretto", 2);
  queue(6, "liberty", 3);
  // Record 1 comes from the index and record 2 from the queue; only the changes of field 5 are
  // applied, as the two checks below show.
  EXPECT_EQ(select(Prefix(5, "lib")), (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(inIndex(5, "libretto"));
  EXPECT_FALSE(inIndex(6, "liberty"));  // still queued
  EXPECT_EQ(select(Prefix(6, "lib")), (std::vector<uint32_t>{3}));
}

TEST_F(DatabaseTermSearchTest, AnyFieldScanAppliesTheQueuedChangesOfEveryFieldItReads) {
  store(2, "lid", 1);
  queue(3, "lime", 2);
  queue(8, "link", 3);
  // Queued in a field the scan reads, but "lynx" does not match li*, so record 4 must stay in the
  // input set together with record 5, which no term holds.
  queue(8, "lynx", 4);
  RecordBitmap* in = bitmaps_.of({1, 2, 3, 4, 5});
  EXPECT_EQ(select(Prefix(kSearchAnyField, "li"), in), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(RecordsOf(in), (std::vector<uint32_t>{4, 5}));
}

// A term whose records fill a tree of several levels: every record moves
// once, whether it stands in a leaf or in an interior block, and under
// several ordinals; with an input set only its records move and leave it.
TEST_F(DatabaseTermSearchTest, ATermOfManyRecordsMovesEachOfThemOnce) {
  std::vector<std::pair<uint8_t, uint32_t>> postings;
  std::vector<uint32_t> all;
  for (uint8_t ordinal = 1; ordinal <= 3; ++ordinal) {
    // Gives 3000, 2000 and 1500 postings for the three ordinals, 6500 in all for 4000 different
    // records; record 11 stands under all three.
    for (uint32_t record = ordinal; record <= 6000; record += ordinal + 1)
      postings.emplace_back(ordinal, record);
  }
  for (const auto& posting : postings) all.push_back(posting.second);
  // The postings are grouped by ordinal, so their records must be sorted and freed of duplicates
  // before the comparison, and also for the binary search below.
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  storeMany(4, "many", postings);
  SearchTerm term;
  term.field = 4;
  term.flags = kSearchExact;
  SetSearchText(term.firstText, "many", 4);
  EXPECT_EQ(select(term), all);

  RecordBitmap* in = bitmaps_.of({});
  std::vector<uint32_t> inside, moved, kept;
  // Takes 1, 6, 11 and so on: 1 and 11 belong to the term and must move, while 6 and everything
  // above 6000 must stay.
  for (uint32_t record = 1; record <= 7000; record += 5) inside.push_back(record);
  for (const uint32_t record : inside) {
    int state = 1;
    ASSERT_EQ(RecordBitmap::set(in, record, &state), kStatusOk);
    (std::binary_search(all.begin(), all.end(), record) ? moved : kept).push_back(record);
  }
  EXPECT_EQ(select(term, in), moved);
  EXPECT_EQ(RecordsOf(in), kept);
}

// Every record of a term under one ordinal moves, however many leaves hold
// them and whichever bytes of the record number they use, in each record
// number width (layouts 1, 3 and 5).
TEST_F(DatabaseTermSearchTest, EveryRecordUnderOneOrdinalMovesInEachRecordWidth) {
  for (const uint8_t layout : {1, 3, 5}) {
    reopenWithLayout(layout);
    // 65000 still fits two bytes, while 9000001 is 0x895441 and so brings the third byte of the
    // record number into use.
    const uint32_t top = width_ == 2 ? 65000 : 9000001;
    std::vector<uint32_t> all;
    for (uint32_t record = 1; record <= 1501; ++record) all.push_back(record);
    // After the dense run to 1501 come 301 widely spaced records: the step is 211 for the lower
    // top and 29994 for the higher one.
    for (uint32_t record = 1601; record <= top; record += (top - 1601) / 300) all.push_back(record);
    std::vector<std::pair<uint8_t, uint32_t>> postings;
    // The records are already ascending and share ordinal 0, which gives the key order that
    // storeMany needs.
    for (const uint32_t record : all) postings.emplace_back(0, record);
    storeMany(4, "one", postings);
    SearchTerm term;
    term.field = 4;
    term.flags = kSearchExact;
    SetSearchText(term.firstText, "one", 3);
    EXPECT_EQ(select(term), all) << "width " << width_;
  }
}

TEST_F(DatabaseTermSearchTest, ReportedKeysAreCutTo64Bytes) {
  // A term of 65 key bytes after a one-byte prefix: a ready-term entry of
  // 66 bytes, the longest accepted.
  const std::string longTerm(65, 'a');
  store(2, longTerm, 1);
  // The entry length 66 stands low byte first, followed by the 66 key bytes and two closing zero
  // bytes, 70 bytes altogether.
  Bytes list = {66, 0};
  const Bytes key = TermKey(2, longTerm);
  list.insert(list.end(), key.begin(), key.end());
  list.insert(list.end(), {0, 0});
  struct Recorder : SelectionOwner {
    void preview(uint16_t field, const uint8_t* k, uint32_t length, uint32_t) override {
      // Copies the key bytes, so the check after perform does not depend on how long the selection
      // keeps its buffer.
      shown.push_back(std::to_string(field) + ":" +
                      std::string(reinterpret_cast<const char*>(k), length));
    }
    std::vector<std::string> shown;
  } owner;
  owner.file_ = file_;
  owner.formatFile_ = &format_;
  // In this mode terms are reported and no records move, which is why init can be given two null
  // sets.
  owner.resultMode_ = kResultTerms;
  SearchTerm term;
  term.field = 2;
  term.readyTerms = list.data();
  term.readyTermsLength = static_cast<uint32_t>(list.size());
  IndexSelection selection(&owner);
  selection.init(term, nullptr, nullptr);
  EXPECT_EQ(selection.perform(), kStatusOk);
  // The one-byte prefix is not shown, and the 65 letters are cut to 64.
  EXPECT_EQ(owner.shown, (std::vector<std::string>{"2:" + std::string(64, 'a')}));
}

}  // namespace
}  // namespace norvane
