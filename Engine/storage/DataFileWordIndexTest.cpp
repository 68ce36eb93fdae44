/*
 * Runs bindings, the sequence cache and automatic numbers against real database files. The fixture
 * creates and opens a database for each test, and reopen() flushes, releases and opens it again,
 * so that what is read afterwards comes from the stored form. Terms go in through TermIndexWriter
 * and are looked for with TermUsedByOtherRecord, where kStatusOk means that a matching record was
 * found. The sequence cache tests compare entries before and after storing, and the last test
 * moves a sequence between a format file and the cache.
 */
#include "Engine/storage/DataFileWordIndex.h"

#include <gtest/gtest.h>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/SpecialTerms.h"
#include "Engine/storage/TermIndexWriter.h"
#include "Engine/storage/WordIndexQueries.h"
#include "Engine/storage/WordIndexTestSupport.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Engine/storage/shared/TermRules.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using testing_support::CreateDatabase;
using testing_support::OpenPlain;
using testing_support::RecordKey;
using testing_support::TermKey;

class DataFileWordIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateDatabase(path_, 1, 4), kStatusOk);
    ASSERT_EQ(OpenPlain(&file_, path_), kStatusOk);
  }
  void TearDown() override {
    DataFile::release(file_);
    rules_->release();
  }
  // Replaces file_, so a binding made before this call must not be used after it: its pointers
  // lead into the released object.
  void reopen() {
    ASSERT_EQ(DataFile::flush(file_), kStatusOk);
    DataFile::release(file_);
    ASSERT_EQ(OpenPlain(&file_, path_), kStatusOk);
  }
  std::string path_ = testing_env::makeTempFolder() + "/w.fil";
  DataFile* file_ = nullptr;
  TermRules* rules_ = TermRules::builtIn(3);
};

TEST_F(DataFileWordIndexTest, TermsCountsAndKeptListsSurviveReopening) {
  const uint32_t width = file_->header_.values.recordNumberWidth;
  {
    DataFileWordIndex bound(file_);
    ASSERT_EQ(bound.attach(), kStatusOk);
    // A new database has no term tree yet, which shows as offset byte 0 in the root.
    EXPECT_EQ(bound.index().root->termRoot.offsetByte, 0);
    TermIndexWriter writer(bound.index());
    for (const char* t : {"\x21", "\x22", "\x23"}) {
      const auto term = TermKey(4, t);
      // The last argument is the length of a record key, one byte more than the record number's
      // width.
      ASSERT_EQ(writer.beginTerm(term.data(), static_cast<uint32_t>(term.size()), 1 + width),
                kStatusOk);
      for (uint32_t r = 1; r <= 200; ++r) {
        ASSERT_EQ(writer.addRecordKey(RecordKey(1, r, static_cast<int>(width)).data()), kStatusOk);
      }
      ASSERT_EQ(writer.finishTerm(term.data(), static_cast<uint32_t>(term.size())), kStatusOk);
    }
    RecordBitmap* kept = RecordBitmap::create();
    int state = 1;
    EXPECT_EQ(RecordBitmap::set(kept, 7, &state), kStatusOk);
    ASSERT_EQ(StoreKeptList(bound.index(), rules_, kept, reinterpret_cast<const uint8_t*>("mine"),
                            4, false, false),
              kStatusOk);
    RecordBitmap::release(kept);
    // Without commit the file's infoDirty_ would not learn of the new root and count before the
    // flush in reopen().
    bound.commit();
  }
  reopen();
  DataFileWordIndex bound(file_);
  ASSERT_EQ(bound.attach(), kStatusOk);
  // Three terms with 200 records each and one kept list give 3: neither the records nor the kept
  // list are counted.
  EXPECT_EQ(bound.index().root->termCount, 3u);
  EXPECT_FALSE(file_->header_.slotZeroUsed);
  for (const char* t : {"\x21", "\x22", "\x23"}) {
    const auto term = TermKey(4, t);
    // Record 5 is itself in each list, so the answer has to come from one of the other 199
    // records.
    EXPECT_EQ(
        TermUsedByOtherRecord(bound.index(), term.data(), static_cast<uint32_t>(term.size()), 5),
        kStatusOk);
  }
  EXPECT_EQ(FieldHoldsNumbersOnly(bound.index(), 4), 0);
  uint8_t key[kMaxSpecialTermKey];
  uint32_t keyLength = 0;
  ASSERT_EQ(
      KeptListKey(rules_, reinterpret_cast<const uint8_t*>("mine"), 4, false, key, &keyLength),
      kStatusOk);
  // kAnyRecord excludes no record, so this asks only whether the kept list's entry is there.
  EXPECT_EQ(TermUsedByOtherRecord(bound.index(), key, keyLength, kAnyRecord), kStatusOk);
}

// Two bindings of one file share its root: what one writes, the other finds
// at once, and the file's own root is the one the writer left.
TEST_F(DataFileWordIndexTest, BindingsOfOneFileShareItsTermTreeRoot) {
  const int width = file_->header_.values.recordNumberWidth;
  DataFileWordIndex writerBinding(file_);
  DataFileWordIndex readerBinding(file_);
  ASSERT_EQ(writerBinding.attach(), kStatusOk);
  ASSERT_EQ(readerBinding.attach(), kStatusOk);
  const auto term = TermKey(3, "\x41");
  {
    TermIndexWriter writer(writerBinding.index());
    ASSERT_EQ(writer.beginTerm(term.data(), static_cast<uint32_t>(term.size()), 1 + width),
              kStatusOk);
    ASSERT_EQ(writer.addRecordKey(RecordKey(1, 9, width).data()), kStatusOk);
    ASSERT_EQ(writer.finishTerm(term.data(), static_cast<uint32_t>(term.size())), kStatusOk);
  }
  // The reader was attached before the write and not again since; it sees the count because both
  // bindings point at the file's wordIndexRoot_.
  EXPECT_EQ(readerBinding.index().root->termCount, 1u);
  EXPECT_EQ(TermUsedByOtherRecord(readerBinding.index(), term.data(),
                                  static_cast<uint32_t>(term.size()), kAnyRecord),
            kStatusOk);
  EXPECT_NE(file_->wordIndexRoot_.termRoot.offsetByte, 0);
  // The root has already changed in memory, but the file counts as changed only once the writing
  // binding commits.
  EXPECT_FALSE(file_->infoDirty_);
  writerBinding.commit();
  EXPECT_TRUE(file_->infoDirty_);
}

// A term whose record tree moves gets its entry rewritten in place inside
// the cache's write bracket, for word terms and kept lists alike.
TEST_F(DataFileWordIndexTest, MovedRecordTreesAreRewrittenInPlace) {
  const int width = file_->header_.values.recordNumberWidth;
  DataFileWordIndex bound(file_);
  ASSERT_EQ(bound.attach(), kStatusOk);
  // A neighbour of the term that is rewritten. It is looked up again after reopening, to show that
  // the rewriting left the entry beside it whole.
  const auto first = TermKey(2, "\x30");
  const auto term = TermKey(2, "\x31");
  // Each call uses a writer of its own, so a later call for the same term has to find and extend
  // the tree an earlier one left.
  auto add = [&](const std::vector<uint8_t>& key, uint32_t from, uint32_t to) {
    TermIndexWriter writer(bound.index());
    ASSERT_EQ(writer.beginTerm(key.data(), static_cast<uint32_t>(key.size()), 1 + width),
              kStatusOk);
    for (uint32_t r = from; r <= to; ++r)
      ASSERT_EQ(writer.addRecordKey(RecordKey(1, r, width).data()), kStatusOk);
    ASSERT_EQ(writer.finishTerm(key.data(), static_cast<uint32_t>(key.size())), kStatusOk);
  };
  add(first, 1, 1);
  add(term, 1, 1);  // one key: the tree lives in its address
  // With 300 keys the tree no longer fits in its address, so it moves out and the term's entry has
  // to follow.
  add(term, 2, 300);
  add(term, 301, 302);
  // The term was written three times but counts once: first and term make 2.
  EXPECT_EQ(bound.index().root->termCount, 2u);
  EXPECT_EQ(
      TermUsedByOtherRecord(bound.index(), term.data(), static_cast<uint32_t>(term.size()), 1),
      kStatusOk);

  RecordBitmap* one = RecordBitmap::create();
  RecordBitmap* many = RecordBitmap::create();
  int state = 1;
  EXPECT_EQ(RecordBitmap::set(one, 3, &state), kStatusOk);
  for (uint32_t r = 1; r < 500; ++r) {
    state = 1;  // set answers the previous state in it
    EXPECT_EQ(RecordBitmap::set(many, r, &state), kStatusOk);
  }
  const auto* name = reinterpret_cast<const uint8_t*>("set");
  ASSERT_EQ(StoreKeptList(bound.index(), rules_, one, name, 3, false, false), kStatusOk);
  // The same name again, now with 499 records in place of one, so the stored list has to grow
  // under its existing key.
  ASSERT_EQ(StoreKeptList(bound.index(), rules_, many, name, 3, false, false), kStatusOk);
  uint8_t key[kMaxSpecialTermKey];
  uint32_t keyLength = 0;
  ASSERT_EQ(KeptListKey(rules_, name, 3, false, key, &keyLength), kStatusOk);
  EXPECT_EQ(TermUsedByOtherRecord(bound.index(), key, keyLength, kAnyRecord), kStatusOk);
  RecordBitmap::release(one);
  RecordBitmap::release(many);
  bound.commit();
  reopen();
  DataFileWordIndex again(file_);
  ASSERT_EQ(again.attach(), kStatusOk);
  // Still 2, although the kept list was stored twice between the two checks.
  EXPECT_EQ(again.index().root->termCount, 2u);
  EXPECT_EQ(TermUsedByOtherRecord(again.index(), first.data(), static_cast<uint32_t>(first.size()),
                                  kAnyRecord),
            kStatusOk);
  EXPECT_EQ(TermUsedByOtherRecord(again.index(), key, keyLength, kAnyRecord), kStatusOk);
  // Excludes record 302, the last one added, so the answer rests on the records from 1 to 301.
  EXPECT_EQ(
      TermUsedByOtherRecord(again.index(), term.data(), static_cast<uint32_t>(term.size()), 302),
      kStatusOk);
}

TEST_F(DataFileWordIndexTest, AutomaticNumbersAreKeptInTheDatabase) {
  std::string n;
  // Each call makes its own binding, so the second number can follow the first only through what
  // is kept in the file.
  ASSERT_EQ(NextAutoNumberOf(rules_, file_, 3, &n), kStatusOk);
  EXPECT_EQ(n, "1");
  ASSERT_EQ(NextAutoNumberOf(rules_, file_, 3, &n), kStatusOk);
  EXPECT_EQ(n, "2");
  // The count goes on at 3 after this, which shows that the last number was stored and not just
  // held in memory.
  reopen();
  ASSERT_EQ(NextAutoNumberOf(rules_, file_, 3, &n), kStatusOk);
  EXPECT_EQ(n, "3");
}

TEST_F(DataFileWordIndexTest, TheSequenceCacheIsStoredWithTheInformationItem) {
  ASSERT_EQ(EnsureSlotEntries(*file_, kSlotSequenceCache), kStatusOk);
  // Gives slot 0 an address by hand, so that its clearing by StoreOrderCache can be seen below.
  ASSERT_EQ(SetSlotAddress(*file_, kSlotSequenceCache, 1, 40, true), kStatusOk);
  OrderCache cache;
  for (uint16_t e = 0; e < 8; ++e) {
    // The keys are all 1 in the first entry and all 8 in the last, so no two sequences are equal
    // and eight entries must remain.
    std::vector<uint16_t> keys(40, static_cast<uint16_t>(e + 1));
    cache.setTree(40, keys.data(), nullptr);
  }
  ASSERT_EQ(StoreOrderCache(file_, &cache), kStatusOk);
  DiskAddress slotZero;
  ASSERT_EQ(GetSlotAddress(*file_, kSlotSequenceCache, &slotZero, true), kStatusOk);
  EXPECT_EQ(slotZero.offsetByte, 0);
  reopen();
  OrderCache loaded;
  ASSERT_EQ(LoadOrderCache(file_, &loaded), kStatusOk);
  EXPECT_EQ(loaded.words_, cache.words_);
  EXPECT_EQ(loaded.entries().size(), 8u);
}

TEST_F(DataFileWordIndexTest, TheFilesOwnCacheIsStoredByItsFlushWhileDirty) {
  const uint16_t keys[] = {3, 0x8000 | 7};
  const DiskAddress tree{1, 33};
  // StoreOrderCache is not called in this test: setting the tree has to make the file need a
  // flush, and the flush in reopen() has to store the cache.
  file_->orderCache_.setTree(2, keys, &tree);
  EXPECT_TRUE(DataFile::needsFlush(file_));
  reopen();
  OrderCache loaded;
  ASSERT_EQ(LoadOrderCache(file_, &loaded), kStatusOk);
  ASSERT_EQ(loaded.entries().size(), 1u);
  // The entry was set with a tree address, so it comes back as current and with that tree's
  // sector.
  EXPECT_EQ(loaded.entries()[0].state, kOrderCurrent);
  EXPECT_EQ(loaded.entries()[0].address.sector, 33u);
}

TEST_F(DataFileWordIndexTest, AFormatFilesDefaultSequenceBecomesTheCustomEntryWithoutAWrite) {
  FmtFile* formatFile = nullptr;
  const std::string fmtPath = testing_env::makeTempFolder() + "/w.fmt";
  ASSERT_EQ(OpenFormatFile(&formatFile, fmtPath.c_str(), kOpenCreate, false), kStatusOk);
  const uint16_t keys[] = {2, 0x8000 | 9};
  ASSERT_EQ(WriteDefaultSequence(formatFile, 2, keys), kStatusOk);
  OrderCache cache;
  ASSERT_EQ(CustomOrderFromFormatFile(file_, formatFile, &cache), kStatusOk);
  EXPECT_EQ(cache.customKeys(), (std::vector<uint16_t>{2, 0x8009}));
  // Slot 0 of this database was given no tree, so the entry has keys but no order to go with them.
  EXPECT_EQ(cache.entries()[0].state, kOrderNone);
  // Taking over the default sequence must not by itself give the next flush a cache to store.
  EXPECT_FALSE(cache.dirty_);

  const uint16_t other[] = {5};
  cache.setCustom(1, other, -2, nullptr);
  ASSERT_EQ(StoreCustomOrderInFormatFile(cache, formatFile), kStatusOk);
  std::vector<uint16_t> stored;
  // One key where there were two: the new sequence replaces the old one and is not added to it.
  EXPECT_EQ(ReadDefaultSequence(formatFile, &stored), 1u);
  EXPECT_EQ(stored, std::vector<uint16_t>{5});
  FmtFileRelease(formatFile);
}

}  // namespace
}  // namespace norvane
