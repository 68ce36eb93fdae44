#include "Engine/storage/PendingIndexChanges.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/StoredObject.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/HandlePoolTestSupport.h"
#include "Engine/storage/shared/MemHandle.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using testing_support::CreateDatabase;
using testing_support::OpenPlain;

// Every writer call as a line: "begin k", "add k d", "del k d", "end k".
std::vector<std::string> calls;
int failDeleteOf = -1;           // a deletion whose record number is this fails
int failAddOf = -1;              // an addition whose record number is this fails
Status failAddWith = kStatusOk;  // what every addition answers
// What finishTerms answers, and the calls' count with the terms ended before each.
Status failFinishTermsWith = kStatusOk;
std::vector<size_t> finishTermsAfter;

std::string hex(const uint8_t* p, uint32_t n) {
  std::string s;
  char b[3];
  for (uint32_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

class RecordingChangeWriter : public IndexChangeWriter {
 public:
  Status beginTerm(const uint8_t* key, uint32_t keyLength, uint32_t dataLength) override {
    term_ = hex(key, keyLength);
    dataLength_ = dataLength;
    calls.push_back("begin " + term_);
    return kStatusOk;
  }
  Status addRecordKey(const uint8_t* data) override {
    calls.push_back("add " + term_ + " " + hex(data, dataLength_));
    return data[dataLength_ - 1] == failAddOf ? kStatusAbsent : failAddWith;
  }
  Status deleteRecordKey(const uint8_t* data) override {
    calls.push_back("del " + term_ + " " + hex(data, dataLength_));
    return data[dataLength_ - 1] == failDeleteOf ? kStatusAbsent : kStatusOk;
  }
  Status finishTerm() override {
    calls.push_back("end " + term_);
    return kStatusOk;
  }
  Status finishTerms() override {
    finishTermsAfter.push_back(calls.size());
    return failFinishTermsWith;
  }

 private:
  std::string term_;
  uint32_t dataLength_ = 0;
};

class PendingIndexChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetIndexChangeWriterFactory(
        [](DataFile&) { return std::make_unique<RecordingChangeWriter>(); });
    ASSERT_EQ(CreateDatabase(path_, 1, 4), kStatusOk);
    ASSERT_EQ(OpenPlain(&file_, path_), kStatusOk);
    changes_ = PendingIndexChanges::of(file_);
    ASSERT_NE(changes_, nullptr);
    width_ = file_->header_.values.recordNumberWidth;
  }
  void TearDown() override {
    ApplyAllPendingChanges();
    DataFile::release(file_);
    SetIndexChangeWriterFactory({});
    calls.clear();
    failDeleteOf = -1;
    failAddOf = -1;
    failAddWith = kStatusOk;
    failFinishTermsWith = kStatusOk;
    finishTermsAfter.clear();
  }
  // The in-use mark as the file on disk holds it.
  bool inUseMarkOnDisk() const {
    uint8_t byte = 0;
    const int fd = ::open(path_.c_str(), O_RDONLY);
    EXPECT_EQ(::pread(fd, &byte, 1, 508), 1);
    ::close(fd);
    return (byte & kHeaderStatusInUse) != 0;
  }
  // A record-tree key: ordinal 1 and the record number.
  std::vector<uint8_t> recordKey(uint32_t record) const {
    std::vector<uint8_t> d(1 + width_, 0);
    d[0] = 1;
    putBe(d.data() + 1, width_, record);
    return d;
  }
  void queue(const std::string& key, uint32_t record, bool add) {
    std::vector<uint8_t> d = recordKey(record);
    ASSERT_EQ(AddPendingChange(changes_, reinterpret_cast<const uint8_t*>(key.data()),
                               static_cast<uint32_t>(key.size()), d.data(),
                               static_cast<uint32_t>(d.size()), add ? kChangeAdd : 0),
              1);
  }
  std::string line(const char* verb, const std::string& key, uint32_t record) const {
    std::vector<uint8_t> d = recordKey(record);
    return std::string(verb) + " " + hex(reinterpret_cast<const uint8_t*>(key.data()), key.size()) +
           " " + hex(d.data(), d.size());
  }
  std::string term(const char* verb, const std::string& key) const {
    return std::string(verb) + " " + hex(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  }

  testing_support::LogCollector log_;
  std::string path_ = testing_env::makeTempFolder() + "/p.fil";
  DataFile* file_ = nullptr;
  PendingIndexChanges* changes_ = nullptr;
  int width_ = 0;
};

TEST_F(PendingIndexChangesTest, SortedByKeyThenDataWithAdditionBeforeRemoval) {
  queue("b", 7, false);
  queue("ab", 3, true);
  queue("b", 7, true);  // the word added and removed again
  queue("a", 9, true);
  queue("b", 2, true);
  ApplyAllPendingChanges();
  const std::vector<std::string> expected = {
      term("begin", "a"),   line("add", "a", 9), term("end", "a"),   term("begin", "ab"),
      line("add", "ab", 3), term("end", "ab"),   term("begin", "b"), line("add", "b", 2),
      line("add", "b", 7),  line("del", "b", 7), term("end", "b")};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(HasPendingIndexWork(), 0);
}

TEST_F(PendingIndexChangesTest, KeysOrderByEveryBytePastTheirFirstEight) {
  // Byte order throughout: a key before the longer keys it begins, a zero
  // byte before any other, and ties in the first eight bytes decided later.
  const std::vector<std::string> ordered = {"ab",        std::string("ab\0", 3),
                                            "abcdefg",   std::string("abcdefg\0", 8),
                                            "abcdefgh",  std::string("abcdefgh\0z", 10),
                                            "abcdefghA", "abcdefghAB",
                                            "abcdefghZ", "abcdefgi"};
  for (size_t i : {6u, 0u, 9u, 3u, 8u, 1u, 5u, 2u, 7u, 4u})
    queue(ordered[i], static_cast<uint32_t>(40 - i), true);
  queue("abcdefghA", 2, true);  // same key: the data decides
  ApplyAllPendingChanges();
  std::vector<std::string> expected;
  for (const std::string& k : ordered) {
    expected.push_back(term("begin", k));
    if (k == "abcdefghA") expected.push_back(line("add", k, 2));
    expected.push_back(line("add", k, static_cast<uint32_t>(40 - (&k - ordered.data()))));
    expected.push_back(term("end", k));
  }
  EXPECT_EQ(calls, expected);
}

TEST_F(PendingIndexChangesTest, ManyEntriesPerKeyComeOutAsOneStableSortOfTheQueue) {
  // Per key, a run of entries in one of the orders a load makes (records
  // rising or falling, ordinals mixed, a word added and removed again,
  // repeats); the runs are queued interleaved, each in its own order. What
  // is applied must be the queue (newest first) stably sorted by key, data
  // and addition before removal: for record keys, for data of other
  // lengths (one length a key, as a term's record tree has), and for data
  // too long to be ordered by its leading bytes alone; applied all at once
  // from region A and through region B.
  struct Change {
    std::vector<uint8_t> key;
    std::vector<uint8_t> data;
    bool add;
  };
  enum class Shape { kRecordKeys, kShortData, kLongData };
  struct Round {
    const char* name;
    Shape shape;
    bool throughRegionB;
  };
  const Round rounds[] = {{"record keys", Shape::kRecordKeys, false},
                          {"record keys through region B", Shape::kRecordKeys, true},
                          {"data of 1 to 7 bytes", Shape::kShortData, false},
                          {"data of 1 to 7 bytes through region B", Shape::kShortData, true},
                          {"data of up to 12 bytes", Shape::kLongData, false}};
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.name);
    calls.clear();
    std::mt19937 random(44);
    auto data = [&](uint8_t ordinal, uint32_t record, size_t run) {
      std::vector<uint8_t> d(1 + width_, 0);
      d[0] = ordinal;
      putBe(d.data() + 1, width_, record);
      if (round.shape == Shape::kRecordKeys) return d;
      static constexpr size_t kShort[] = {1, 7, 3, 5, 2, 6, 4};
      static constexpr size_t kLong[] = {12, 9, 2, 8, 5, 10, 1};
      // Bytes of a small alphabet: many entries share leading bytes, so
      // that every byte up to the last decides some order, and some repeat.
      static constexpr uint8_t kAlphabet[] = {0, 1, 0x41};
      d.resize(round.shape == Shape::kShortData ? kShort[run] : kLong[run]);
      for (uint8_t& b : d) b = kAlphabet[random() % 3];
      return d;
    };
    struct Run {
      std::string key;
      int count;
      int order;  // 0 records rising, 1 falling, 2 at random
      int ordinals;
    };
    const std::vector<Run> runs = {{"lib", 400, 0, 3},
                                   {std::string("lib\0", 4), 300, 1, 1},
                                   {"python", 250, 2, 5},
                                   {"ab", 120, 1, 1},
                                   {"abcdefghij", 90, 0, 1},
                                   {"x", 12, 2, 2},
                                   {"y", 1, 0, 1}};
    std::vector<std::vector<Change>> perKey;
    for (const Run& run : runs) {
      const size_t runIndex = perKey.size();
      std::vector<Change> changes;
      for (int i = 0; i < run.count; ++i) {
        const uint32_t record = run.order == 0   ? 10u + i
                                : run.order == 1 ? 5000u - i
                                                 : 10u + random() % 60u;
        const uint8_t ordinal = static_cast<uint8_t>(1 + random() % run.ordinals);
        const bool add = random() % 7 != 0;
        std::vector<uint8_t> key(run.key.begin(), run.key.end());
        changes.push_back({key, data(ordinal, record, runIndex), add});
        if (!add) changes.push_back({key, changes.back().data, true});
      }
      perKey.push_back(changes);
    }
    size_t longest = 0;
    for (const auto& c : perKey) longest = std::max(longest, c.size());
    std::vector<Change> queued;
    for (size_t i = 0; i < longest; ++i) {
      for (const auto& c : perKey) {
        if (i < c.size()) queued.push_back(c[i]);
      }
    }
    for (const Change& c : queued) {
      ASSERT_EQ(AddPendingChange(changes_, c.key.data(), static_cast<uint32_t>(c.key.size()),
                                 c.data.data(), static_cast<uint32_t>(c.data.size()),
                                 c.add ? kChangeAdd : 0),
                1);
    }
    if (round.throughRegionB) {
      SortPendingChanges();
      EXPECT_EQ(PendingRegionAUsed(), 0u);
      ApplyPendingChanges(kApplyEverything);
    } else {
      ApplyAllPendingChanges();
    }
    EXPECT_EQ(HasPendingIndexWork(), 0);

    std::vector<Change> expected(queued.rbegin(), queued.rend());
    std::stable_sort(expected.begin(), expected.end(), [](const Change& a, const Change& b) {
      if (a.key != b.key) return a.key < b.key;
      if (a.data != b.data) return a.data < b.data;
      return a.add && !b.add;
    });
    std::vector<std::string> lines;
    for (size_t i = 0; i < expected.size(); ++i) {
      const Change& c = expected[i];
      const std::string k = hex(c.key.data(), static_cast<uint32_t>(c.key.size()));
      if (i == 0 || expected[i - 1].key != c.key) lines.push_back("begin " + k);
      lines.push_back((c.add ? "add " : "del ") + k + " " +
                      hex(c.data.data(), static_cast<uint32_t>(c.data.size())));
      if (i + 1 == expected.size() || expected[i + 1].key != c.key) lines.push_back("end " + k);
    }
    EXPECT_EQ(calls, lines);
  }
}

TEST_F(PendingIndexChangesTest, IdleStepsApplyAbout50000BytesEndingAtATermBoundary) {
  // 60 terms of 1,000 bytes: 50 entries of 20 bytes each (key 7, data 3).
  ASSERT_EQ(width_, 2);
  ASSERT_EQ(ChangeEntrySize(7, 3), 20u);
  for (int t = 0; t < 60; ++t) {
    char key[8];
    std::snprintf(key, sizeof key, "tt%05d", t);
    for (int r = 0; r < 50; ++r) queue(key, static_cast<uint32_t>(r + 10), true);
  }
  EXPECT_EQ(PendingRegionAUsed(), 60000u);
  EXPECT_EQ(HasPendingIndexWork(), 1);
  PendingIndexIdleStep();
  EXPECT_EQ(PendingRegionAUsed(), 0u);
  EXPECT_EQ(PendingRegionBOutstanding(), 10000u);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), term("end", "tt00049")), 1);
  EXPECT_EQ(calls.back(), term("end", "tt00049"));  // the next term's first entry stays queued
  EXPECT_EQ(calls.size(), 50u * 52u);
  PendingIndexIdleStep();
  EXPECT_EQ(PendingRegionBOutstanding(), 0u);
  EXPECT_EQ(calls.size(), 60u * 52u);
  EXPECT_EQ(HasPendingIndexWork(), 0);
}

TEST_F(PendingIndexChangesTest,
       ABulkLoadPastTheRegionSizeGrowsTheRegionsAndIsAppliedOnceInTermOrder) {
  // Region B holds the unapplied half of an earlier sort when the load
  // begins, so growing must carry its lists along.
  for (int t = 0; t < 100; ++t) {
    char key[8];
    std::snprintf(key, sizeof key, "tt%05d", t);
    for (int r = 0; r < 50; ++r) queue(key, static_cast<uint32_t>(r + 10), true);
  }
  PendingIndexIdleStep();
  ASSERT_EQ(PendingRegionBOutstanding(), 50000u);
  calls.clear();

  // 700 terms of 100 records, 212 bytes an entry: about 14.2 MB, past the
  // 10 MB of a region, queued in an order no term is kept in.
  constexpr int kTerms = 700;
  constexpr int kRecords = 100;
  auto loadKey = [](int t) {
    char head[8];
    std::snprintf(head, sizeof head, "u%05d", t);
    return std::string(head) + std::string(194, 'x');
  };
  for (int r = 0; r < kRecords; ++r) {
    for (int t = kTerms - 1; t >= 0; --t) queue(loadKey(t), static_cast<uint32_t>(r + 1), true);
  }
  EXPECT_TRUE(calls.empty()) << "a save applied changes while the load was running";
  EXPECT_GT(PendingRegionAUsed(), kChangeRegionBytes);
  EXPECT_EQ(PendingRegionBOutstanding(), 50000u);

  ApplyAllPendingChanges();
  std::vector<std::string> begun;
  for (const std::string& c : calls) {
    if (c.rfind("begin ", 0) == 0) begun.push_back(c);
  }
  std::vector<std::string> expected;
  for (int t = 50; t < 100; ++t) {
    char key[8];
    std::snprintf(key, sizeof key, "tt%05d", t);
    expected.push_back(term("begin", key));
  }
  for (int t = 0; t < kTerms; ++t) expected.push_back(term("begin", loadKey(t)));
  EXPECT_EQ(begun, expected) << "each term once, in term order";
  EXPECT_EQ(calls.size(), 50u * 52u + size_t{kTerms} * (kRecords + 2));
  EXPECT_EQ(calls[50 * 52 + 1], line("add", loadKey(0), 1));
  EXPECT_EQ(PendingRegionAUsed(), 0u);
  EXPECT_EQ(PendingRegionBOutstanding(), 0u);
}

TEST_F(PendingIndexChangesTest, FailedRemovalIsLoggedAndTheRestIsApplied) {
  failDeleteOf = 5;
  queue("w", 5, false);
  queue("w", 6, true);
  queue("x", 1, true);
  ApplyAllPendingChanges();
  EXPECT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[5], line("add", "x", 1));
  EXPECT_EQ(file_->indexErrorCount(), 1u);
  EXPECT_TRUE(DataFile::takeIndexingErrorFlag(file_, true));
  EXPECT_FALSE(log_.all().empty());
}

// A term of additions only reaches the writer in one call: an addition
// that fails among them is logged once, and those after it are applied.
TEST_F(PendingIndexChangesTest, AFailedAdditionAmongATermsAdditionsIsLoggedAndTheRestApplied) {
  failAddOf = 3;
  for (uint32_t r = 1; r <= 5; ++r) queue("w", r, true);
  queue("x", 1, true);
  ApplyAllPendingChanges();
  const std::vector<std::string> expected = {
      term("begin", "w"),  line("add", "w", 1), line("add", "w", 2), line("add", "w", 3),
      line("add", "w", 4), line("add", "w", 5), term("end", "w"),    term("begin", "x"),
      line("add", "x", 1), term("end", "x")};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(file_->indexErrorCount(), 1u);
}

// A change that a failing or full disk lost marks the file as needing a
// rebuild; one refused for another reason is only logged.
TEST_F(PendingIndexChangesTest, ChangesLostToTheDiskMarkTheFileForARebuild) {
  for (const auto& [status, marks] :
       {std::pair{kStatusWriteFailure, true}, std::pair{kStatusDiskFull, true},
        std::pair{kStatusAbsent, false}}) {
    SCOPED_TRACE(status);
    file_->header_.status =
        static_cast<uint8_t>(file_->header_.status & ~kHeaderStatusNeedsRebuild);
    failAddWith = status;
    queue("w", 1, true);
    ApplyAllPendingChanges();
    EXPECT_EQ((file_->header_.status & kHeaderStatusNeedsRebuild) != 0, marks);
  }
  failAddWith = kStatusOk;
  file_->header_.status = static_cast<uint8_t>(file_->header_.status & ~kHeaderStatusNeedsRebuild);
}

// What the writer still holds is stored after its last term; losing it to
// the disk is logged once and marks the file for a rebuild, as a lost term
// does.
TEST_F(PendingIndexChangesTest, WhatTheWriterStillHoldsIsStoredLast) {
  for (const auto& [status, marks] : {std::pair{kStatusOk, false}, std::pair{kStatusDiskFull, true},
                                      std::pair{kStatusWriteFailure, true}}) {
    SCOPED_TRACE(status);
    file_->header_.status =
        static_cast<uint8_t>(file_->header_.status & ~kHeaderStatusNeedsRebuild);
    calls.clear();
    finishTermsAfter.clear();
    failFinishTermsWith = status;
    const uint32_t errorsBefore = file_->indexErrorCount();
    queue("a", 1, true);
    queue("b", 2, true);
    ApplyAllPendingChanges();
    EXPECT_EQ(finishTermsAfter, std::vector<size_t>{calls.size()});
    EXPECT_EQ(calls.back(), term("end", "b"));
    EXPECT_EQ(file_->indexErrorCount() - errorsBefore, status == kStatusOk ? 0u : 1u);
    EXPECT_EQ((file_->header_.status & kHeaderStatusNeedsRebuild) != 0, marks);
  }
  failFinishTermsWith = kStatusOk;
  file_->header_.status = static_cast<uint8_t>(file_->header_.status & ~kHeaderStatusNeedsRebuild);
}

TEST_F(PendingIndexChangesTest, WithoutAWriterEveryTermIsLoggedAndDropped) {
  SetIndexChangeWriterFactory([](DataFile&) { return std::unique_ptr<IndexChangeWriter>(); });
  queue("a", 1, true);
  queue("a", 2, true);
  queue("b", 1, true);
  ApplyAllPendingChanges();
  EXPECT_EQ(file_->indexErrorCount(), 2u);
  EXPECT_EQ(HasPendingIndexWork(), 0);
}

TEST_F(PendingIndexChangesTest, ChangesOfARebuiltFileAreDropped) {
  queue("a", 1, true);
  changes_->hold_ = true;
  ApplyAllPendingChanges();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(HasPendingIndexWork(), 0);
}

TEST_F(PendingIndexChangesTest, PrefixApplicationTakesOnlyThatFieldsChangesFromBothLists) {
  const std::string five =
                        "\x05"
                        "abc",
                    fiveToo =
                        "\x05"
                        "z",
                    six =
                        "\x06"
                        "abc";
  queue(five, 1, true);
  queue(six, 1, true);
  SortPendingChanges();  // these now wait in region B
  queue(fiveToo, 2, true);
  queue(six, 2, true);
  const uint8_t prefix[] = {0x80, 0x05};  // the placeholder form of a one-byte prefix
  ApplyChangesForPrefix(changes_, prefix, 2);
  const std::vector<std::string> expected = {term("begin", five),     line("add", five, 1),
                                             term("end", five),       term("begin", fiveToo),
                                             line("add", fiveToo, 2), term("end", fiveToo)};
  EXPECT_EQ(calls, expected);
  calls.clear();
  ApplyAllPendingChanges();
  const std::vector<std::string> rest = {term("begin", six), line("add", six, 1), term("end", six),
                                         term("begin", six), line("add", six, 2), term("end", six)};
  EXPECT_EQ(calls, rest);
}

TEST_F(PendingIndexChangesTest, QueuedChangesKeepTheFileOpenUntilApplied) {
  queue("a", 1, true);
  const uint32_t uses = file_->useCount_;
  EXPECT_EQ(uses, 2u);
  ApplyAllPendingChanges();
  EXPECT_EQ(file_->useCount_, 1u);
}

// Saved changes: an object of entries named by slot 8.
class SavedChangesTest : public PendingIndexChangesTest {
 protected:
  void save(const std::vector<uint8_t>& entries) {
    DiskAddress address;
    ASSERT_EQ(
        StoreNewObject(*file_, entries.data(), static_cast<uint32_t>(entries.size()), &address),
        kStatusOk);
    uint8_t slot[kSavedChangesSlotItemBytes] = {0, 0, address.offsetByte};
    putLe32(slot + kSavedChangesSector, address.sector);
    ASSERT_EQ(WriteSlotItem(*file_, kSlotPendingChanges, slot, sizeof slot), kStatusOk);
  }
  void entry(std::vector<uint8_t>* out, const std::string& key, uint32_t record, uint8_t flags,
             int dataLength = -1) {
    std::vector<uint8_t> d = recordKey(record);
    out->push_back(static_cast<uint8_t>(key.size()));
    out->push_back(static_cast<uint8_t>((dataLength < 0 ? d.size() : size_t(dataLength)) | flags));
    out->insert(out->end(), key.begin(), key.end());
    out->insert(out->end(), d.begin(), d.end());
  }
};

TEST_F(SavedChangesTest, LoadedIntoTheQueueAndSlotCleared) {
  std::vector<uint8_t> entries;
  // Enough entries that the reading refills its 1,000-byte piece.
  for (uint32_t r = 0; r < 120; ++r) entry(&entries, "term" + std::to_string(r % 7), r, kChangeAdd);
  entry(&entries, "term1", 4, 0);
  entries.push_back(0);  // the end
  entries.push_back(9);  // ... after which nothing is read
  save(entries);
  EXPECT_EQ(HasSavedChanges(changes_), 1);
  EXPECT_EQ(LoadSavedChanges(changes_), kStatusOk);
  EXPECT_EQ(HasSavedChanges(changes_), 0);
  EXPECT_EQ(LoadSavedChanges(changes_), kStatusNothingToDo);
  ApplyAllPendingChanges();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.rfind("add", 0) == 0; }),
            120);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), line("del", "term1", 4)), 1);
}

TEST_F(SavedChangesTest, SavedChangesAndThoseQueuedAfterThemApplyAsOneRunOfEachTerm) {
  std::vector<uint8_t> entries;
  entry(&entries, "pear", 8, kChangeAdd);
  entry(&entries, "apple", 5, kChangeAdd | kChangeCarried);
  entry(&entries, "pear", 3, 0);
  entries.push_back(0);
  save(entries);
  ASSERT_EQ(LoadSavedChanges(changes_), kStatusOk);
  queue("pear", 3, true);
  queue("apple", 1, true);
  for (const bool throughRegionB : {false, true}) {
    SCOPED_TRACE(throughRegionB ? "through region B" : "at once");
    if (throughRegionB) {
      ASSERT_EQ(LoadSavedChanges(changes_), kStatusNothingToDo);
      save(entries);
      ASSERT_EQ(LoadSavedChanges(changes_), kStatusOk);
      queue("pear", 3, true);
      queue("apple", 1, true);
      SortPendingChanges();
    }
    ApplyAllPendingChanges();
    const std::vector<std::string> expected = {
        term("begin", "apple"), line("add", "apple", 1), line("add", "apple", 5),
        term("end", "apple"),   term("begin", "pear"),   line("add", "pear", 3),
        line("del", "pear", 3), line("add", "pear", 8),  term("end", "pear")};
    EXPECT_EQ(calls, expected);
    calls.clear();
  }
}

TEST_F(SavedChangesTest, ReadOnlyFileKeepsThemAndAnswers4) {
  std::vector<uint8_t> entries;
  entry(&entries, "k", 1, kChangeAdd);
  save(entries);
  ASSERT_EQ(DataFile::flush(file_), kStatusOk);
  DataFile::release(file_);
  ASSERT_EQ(OpenDataFile(&file_, path_.c_str(), kRoleDatabase, kOpenReadOnly, nullptr, 0, nullptr,
                         nullptr, kStatusOk),
            kStatusOk);
  changes_ = PendingIndexChanges::of(file_);
  EXPECT_EQ(LoadSavedChanges(changes_), kStatusReadOnly);
  EXPECT_EQ(HasSavedChanges(changes_), 1);
  EXPECT_EQ(HasPendingIndexWork(), 0);
}

TEST_F(SavedChangesTest, EntriesOfWrongKeyOrDataLengthAreLoggedAndSkippedWithTheRest) {
  struct Case {
    const char* name;
    uint32_t keyLength;
    int dataLength;  // -1: the right one; else that much beside the right one
  };
  const Case cases[] = {{"key of 67 bytes", 67, -1},
                        {"data one byte short", 3, -2},
                        {"data one byte long", 3, 0},
                        {"entry past the object's end", 60, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    log_.clear();
    std::vector<uint8_t> entries;
    entry(&entries, "good", 1, kChangeAdd);
    entry(&entries, std::string(c.keyLength, 'k'), 2, kChangeAdd,
          c.dataLength == -1 ? -1 : width_ + 1 + (c.dataLength == -2 ? -1 : 1));
    entry(&entries, "late", 3, kChangeAdd);
    if (std::string(c.name) == "entry past the object's end") entries.resize(entries.size() - 12);
    save(entries);
    EXPECT_EQ(LoadSavedChanges(changes_), kStatusOk);
    EXPECT_EQ(HasSavedChanges(changes_), 0);
    ApplyAllPendingChanges();
    const std::vector<std::string> expected = {term("begin", "good"), line("add", "good", 1),
                                               term("end", "good")};
    EXPECT_EQ(calls, expected);
    std::vector<std::string> damaged;
    for (const std::string& l : log_.all()) {
      if (l.find("LoadSavedChanges") != std::string::npos) damaged.push_back(l);
    }
    ASSERT_EQ(damaged.size(), 1u);
    const std::string at = "damaged entry at " + std::to_string(2 + 4 + 1 + width_);
    EXPECT_NE(damaged[0].find(at), std::string::npos) << damaged[0];
  }
}

}  // namespace
}  // namespace norvane

#include "Engine/storage/WordIndexTestSupport.h"

namespace norvane {
namespace {

// Changes applied through the word index's own writer.
class PendingIntoWordIndexTest : public PendingIndexChangesTest {
 protected:
  void SetUp() override {
    PendingIndexChangesTest::SetUp();
    index_ = std::make_unique<testing_support::MemoryWordIndex>(static_cast<uint32_t>(width_));
    SetIndexChangeWriterFactory(
        [this](DataFile&) { return MakeTermIndexChangeWriter(index_->file); });
  }
  void queueKey(const testing_support::Bytes& term, uint32_t record, bool add) {
    const testing_support::Bytes d = testing_support::RecordKey(1, record, width_);
    ASSERT_EQ(AddPendingChange(changes_, term.data(), static_cast<uint32_t>(term.size()), d.data(),
                               static_cast<uint32_t>(d.size()), add ? kChangeAdd : 0),
              1);
  }
  std::unique_ptr<testing_support::MemoryWordIndex> index_;
};

TEST_F(PendingIntoWordIndexTest, FieldApplicationReachesTheIndexAndAMissingKeyOnlyLogs) {
  using testing_support::RecordKey;
  using testing_support::TermKey;
  const auto five = TermKey(5, "apple"), six = TermKey(6, "apple");
  queueKey(five, 3, true);
  queueKey(five, 1, true);
  queueKey(five, 1, false);  // added and removed again: gone
  queueKey(five, 9, false);  // never there: logged
  queueKey(six, 2, true);
  ApplyChangesForField(changes_, 5);
  const uint32_t keyLength = static_cast<uint32_t>(width_) + 1;
  EXPECT_EQ(index_->recordKeys(five, keyLength),
            std::vector<testing_support::Bytes>{RecordKey(1, 3, width_)});
  EXPECT_TRUE(index_->recordKeys(six, keyLength).empty());  // field 6 still queued
  EXPECT_EQ(file_->indexErrorCount(), 1u);
  ApplyAllPendingChanges();
  EXPECT_EQ(index_->recordKeys(six, keyLength),
            std::vector<testing_support::Bytes>{RecordKey(1, 2, width_)});
}

TEST_F(PendingIntoWordIndexTest,
       ALoadPastTheRegionSizeWithSearchesBetweenEndsWithEachTermsRecordsExactly) {
  // A frequent term queued through the whole load, its records falling,
  // one of them added and removed again within the load; rare terms of
  // keys as long as the index takes fill the queue past a region's 10 MB,
  // so that the regions grow while the frequent term is queued. Searches
  // of its field in between must find every change queued before them.
  using testing_support::RecordKey;
  using testing_support::TermKey;
  const auto common = TermKey(5, "common");
  const uint32_t keyLength = static_cast<uint32_t>(width_) + 1;
  auto rare = [](int t) { return TermKey(6, std::to_string(t) + std::string(58, 'x')); };
  constexpr int kRecords = 1500;
  constexpr int kRareTerms = 100;
  constexpr uint32_t kRemoved = 700;
  std::vector<testing_support::Bytes> expected;
  for (int i = 0; i < kRecords; ++i) {
    const uint32_t record = static_cast<uint32_t>(kRecords - i);
    queueKey(common, record, true);
    if (record == kRemoved) queueKey(common, kRemoved, false);
    if (record != kRemoved) expected.insert(expected.begin(), RecordKey(1, record, width_));
    for (int t = 0; t < kRareTerms; ++t) queueKey(rare(t), record, true);
    if (i == kRecords / 2 || i == kRecords - 1) {
      SCOPED_TRACE(i);
      ApplyChangesForField(changes_, 5);
      EXPECT_EQ(index_->recordKeys(common, keyLength), expected);
      EXPECT_TRUE(index_->recordKeys(rare(0), keyLength).empty());  // field 6 still queued
    }
  }
  EXPECT_GT(PendingRegionAUsed(), kChangeRegionBytes);
  ApplyAllPendingChanges();
  EXPECT_EQ(index_->recordKeys(common, keyLength), expected);
  std::vector<testing_support::Bytes> all;
  for (int i = 1; i <= kRecords; ++i) all.push_back(RecordKey(1, static_cast<uint32_t>(i), width_));
  for (int t : {0, kRareTerms - 1}) EXPECT_EQ(index_->recordKeys(rare(t), keyLength), all);
  EXPECT_EQ(file_->indexErrorCount(), 0u);
  EXPECT_EQ(HasPendingIndexWork(), 0);
}

// Two loads through the word index's writer, each applied at its end: the
// first into an index without terms (its terms and their record trees
// built from their sorted keys), the second into the loaded index, with
// new terms before, amid and past the loaded ones, loaded terms given keys
// amid and past theirs, and removals. Each term then holds exactly the
// keys a model of the two loads holds, and the term count follows.
TEST_F(PendingIntoWordIndexTest, ASecondLoadIntoALoadedIndexEndsWithEachTermsRecordsExactly) {
  using testing_support::Bytes;
  using testing_support::RecordKey;
  using testing_support::TermKey;
  const uint32_t keyLength = static_cast<uint32_t>(width_) + 1;
  std::map<Bytes, std::vector<uint32_t>> model;  // records, ascending
  auto termOf = [](int t) { return TermKey(2, "t" + std::to_string(1000 + 2 * t)); };
  // Load one: term t on every (t + 1)th record, term 0 on all 4,000.
  for (uint32_t record = 1; record <= 4000; ++record) {
    for (int t = 0; t < 40; ++t) {
      if (record % (t + 1) != 0) continue;
      queueKey(termOf(t), record, true);
      model[termOf(t)].push_back(record);
    }
  }
  ApplyAllPendingChanges();
  EXPECT_EQ(index_->file.root->termCount, 40u);
  // Load two: odd records amid the even ones of term 1, records past the
  // end of term 0, removals from term 2, terms between and after.
  for (uint32_t record = 1; record <= 6000; ++record) {
    if (record % 2 == 1 && record < 4000) {
      queueKey(termOf(1), record, true);
      model[termOf(1)].push_back(record);
    }
    if (record > 4000) {
      queueKey(termOf(0), record, true);
      model[termOf(0)].push_back(record);
    }
    if (record % 3 == 0 && record <= 4000 && record % 9 != 0) {
      queueKey(termOf(2), record, false);
      auto& records = model[termOf(2)];
      records.erase(std::find(records.begin(), records.end(), record));
    }
    const Bytes between = TermKey(2, "t" + std::to_string(1001 + 2 * (record % 50)));
    const Bytes after = TermKey(9, "z" + std::to_string(record % 7));
    for (const Bytes& term : {between, after}) {
      if (record % 5 != 0) continue;
      queueKey(term, record, true);
      model[term].push_back(record);
    }
  }
  ApplyAllPendingChanges();
  EXPECT_EQ(file_->indexErrorCount(), 0u);
  EXPECT_EQ(index_->file.root->termCount, model.size());
  for (auto& [term, records] : model) {
    std::sort(records.begin(), records.end());
    std::vector<Bytes> expected;
    for (const uint32_t r : records) expected.push_back(RecordKey(1, r, width_));
    ASSERT_EQ(index_->recordKeys(term, keyLength), expected);
  }
}

}  // namespace
}  // namespace norvane

#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/WordIndexQueries.h"

namespace norvane {
namespace {

// Queues record 12's addition to field 3's term "pear" for the database's
// own writer.
void QueuePear(PendingIndexChanges* changes, int width) {
  SetIndexChangeWriterFactory({});
  const testing_support::Bytes key = testing_support::TermKey(3, "pear");
  const testing_support::Bytes d = testing_support::RecordKey(1, 12, width);
  ASSERT_EQ(AddPendingChange(changes, key.data(), static_cast<uint32_t>(key.size()), d.data(),
                             static_cast<uint32_t>(d.size()), kChangeAdd),
            1);
}

TEST_F(PendingIndexChangesTest, ByDefaultChangesReachTheDatabasesWordIndexAndStayAfterReopening) {
  QueuePear(changes_, width_);
  ApplyAllPendingChanges();
  DataFile::release(file_);
  ASSERT_EQ(OpenPlain(&file_, path_), kStatusOk);
  DataFileWordIndex bound(file_);
  ASSERT_EQ(bound.attach(), kStatusOk);
  const char pear[] = "pear";
  EXPECT_EQ(FieldTermExists(bound.index(), 3, reinterpret_cast<const uint8_t*>(pear), 4),
            kStatusOk);
  EXPECT_EQ(FieldTermExists(bound.index(), 3, reinterpret_cast<const uint8_t*>("plum"), 4),
            kStatusAbsent);
}

// The mark on disk tells a reader after a crash that the word index may
// lack changes: set while any are queued, cleared once they are applied
// and the file is flushed.
TEST_F(PendingIndexChangesTest, TheInUseMarkStaysOnDiskUntilTheQueuedChangesAreApplied) {
  QueuePear(changes_, width_);
  // A record written: the first idle step flushes the file, the changes
  // still queued.
  file_->header_.headerDirty = true;
  DataFile::markRecordWritten(file_);
  PendingIndexIdleStep();
  EXPECT_FALSE(DataFile::needsFlush(file_));
  EXPECT_TRUE(inUseMarkOnDisk());
  PendingIndexIdleStep();
  EXPECT_EQ(HasPendingIndexWork(), 0);
  EXPECT_FALSE(inUseMarkOnDisk());
}

// Applying everything at once (as the engine does when it ends) leaves a
// file with records written flushed, its mark cleared on disk and nothing
// left for a later look, although the records' flush before the
// application no longer syncs.
TEST_F(PendingIndexChangesTest, ApplyingEverythingLeavesAWrittenFileFlushedAndUnmarked) {
  QueuePear(changes_, width_);
  file_->header_.headerDirty = true;
  DataFile::markRecordWritten(file_);
  ApplyAllPendingChanges();
  EXPECT_EQ(HasPendingIndexWork(), 0);
  EXPECT_FALSE(DataFile::needsFlush(file_));
  EXPECT_FALSE(WrittenDatabasePending());
  EXPECT_FALSE(inUseMarkOnDisk());
}

// The look for written files is skipped while none was marked since a look
// found none: a record written after such a look is still found and
// flushed, and the next look finds nothing again.
TEST_F(PendingIndexChangesTest, ARecordWrittenAfterALookFoundNoneIsStillFlushed) {
  SetIndexChangeWriterFactory({});
  EXPECT_FALSE(WrittenDatabasePending());
  EXPECT_FALSE(WrittenDatabasePending());
  file_->header_.headerDirty = true;
  DataFile::markRecordWritten(file_);
  EXPECT_TRUE(WrittenDatabasePending());
  EXPECT_TRUE(BusyFlushStep());
  EXPECT_FALSE(DataFile::needsFlush(file_));
  EXPECT_FALSE(WrittenDatabasePending());
  DataFile::markRecordWritten(file_);
  PendingIndexIdleStep();
  EXPECT_FALSE(WrittenDatabasePending());
}

}  // namespace
}  // namespace norvane
