#include "Engine/storage/TermIndexWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "Engine/storage/WordIndexTestSupport.h"
#include "Engine/storage/shared/BlockFileTestSupport.h"

namespace norvane {
namespace {

using testing_support::Bytes;
using testing_support::EngineLogCapture;
using testing_support::MemoryWordIndex;
using testing_support::RecordKey;
using testing_support::TermKey;

TEST(TermIndexWriter, AFirstWordTermCreatesTheTermTreeAndIsCounted) {
  MemoryWordIndex index;
  NumericFieldState kinds;
  kinds.kinds.assign(10, 0);
  kinds.computed = true;
  index.file.numericFields = &kinds;
  index.file.slotZeroUsed = true;
  TermWatcher watchFive{5}, watchSix{6};
  const std::vector<TermWatcher*> watchers = {&watchFive, &watchSix};
  index.file.termWatchers = &watchers;

  const Bytes term = TermKey(5, "\x30\x31");
  ASSERT_EQ(index.apply(term, {RecordKey(1, 7), RecordKey(2, 9)}), kStatusOk);

  EXPECT_NE(index.file.root->termRoot.offsetByte, kAddressNone);
  EXPECT_EQ(index.file.root->termCount, 1u);
  EXPECT_TRUE(index.file.informationDirty);
  EXPECT_FALSE(index.file.slotZeroUsed);
  EXPECT_TRUE(index.file.slotZeroChanged);
  EXPECT_TRUE(watchFive.added);
  EXPECT_FALSE(watchSix.added);
  EXPECT_EQ(kinds.kinds[5], kFieldKindWordAdded);
  EXPECT_FALSE(kinds.computed);
  EXPECT_EQ(index.recordKeys(term, 4), (std::vector<Bytes>{RecordKey(1, 7), RecordKey(2, 9)}));

  // A number term of the same field adds its own kind bit.
  ASSERT_EQ(index.apply(TermKey(5, "\x82\x11"), {RecordKey(1, 3)}), kStatusOk);
  EXPECT_EQ(kinds.kinds[5], kFieldKindWordAdded | kFieldKindNumberAdded);
  EXPECT_EQ(index.file.root->termCount, 2u);
}

TEST(TermIndexWriter, RemovingTheLastRecordRemovesTheTerm) {
  MemoryWordIndex index;
  NumericFieldState kinds;
  kinds.kinds.assign(10, 0);
  index.file.numericFields = &kinds;
  TermWatcher watch{3};
  const std::vector<TermWatcher*> watchers = {&watch};
  index.file.termWatchers = &watchers;
  const Bytes keep = TermKey(3, "\x20");
  const Bytes gone = TermKey(3, "\x21");
  ASSERT_EQ(index.apply(keep, {RecordKey(1, 1)}), kStatusOk);
  ASSERT_EQ(index.apply(gone, {RecordKey(1, 1), RecordKey(1, 2)}), kStatusOk);
  ASSERT_EQ(index.file.root->termCount, 2u);
  index.file.informationDirty = false;

  ASSERT_EQ(index.apply(gone, {}, {RecordKey(1, 1)}), kStatusOk);
  EXPECT_EQ(index.file.root->termCount, 2u);
  EXPECT_FALSE(watch.removed);
  ASSERT_EQ(index.apply(gone, {}, {RecordKey(1, 2)}), kStatusOk);
  EXPECT_EQ(index.file.root->termCount, 1u);
  EXPECT_TRUE(index.file.informationDirty);
  EXPECT_TRUE(watch.removed);
  EXPECT_EQ(kinds.kinds[3], kFieldKindWordAdded | kFieldKindWordRemoved);
  auto terms = index.terms();
  EXPECT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms.count(keep), 1u);
}

TEST(TermIndexWriter, DeletingAKeyThatIsNotThereIsLoggedAndReported) {
  MemoryWordIndex index;
  const Bytes term = TermKey(1, "\x40");
  ASSERT_EQ(index.apply(term, {RecordKey(1, 5)}), kStatusOk);
  EngineLogCapture log;
  TermIndexWriter writer(index.file);
  ASSERT_EQ(writer.beginTerm(term.data(), static_cast<uint32_t>(term.size()), 4), kStatusOk);
  const Bytes missing = RecordKey(1, 0x020304);
  EXPECT_EQ(DeleteWRN(writer, missing.data()), kStatusAbsent);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "DeleteWRN(04030201): ERROR, code=17");
  EXPECT_EQ(writer.finishTerm(term.data(), static_cast<uint32_t>(term.size())), kStatusOk);
  EXPECT_EQ(index.recordKeys(term, 4), std::vector<Bytes>{RecordKey(1, 5)});
}

TEST(TermIndexWriter, AKeyThatIsThereIsNotAddedTwice) {
  MemoryWordIndex index;
  const Bytes term = TermKey(2, "\x40");
  ASSERT_EQ(index.apply(term, {RecordKey(1, 5), RecordKey(1, 9)}), kStatusOk);
  ASSERT_EQ(index.apply(term, {RecordKey(1, 9)}), kStatusOk);
  EXPECT_EQ(index.recordKeys(term, 4), (std::vector<Bytes>{RecordKey(1, 5), RecordKey(1, 9)}));
}

// Rounds of random changes, each round one writer over every term in
// ascending order with adds and deletes in ascending key order, checked
// against a model. The trees grow to several levels, so keys are batched
// before bounds, at block ends and at the tree's end.
// A writer that gathers the appends of an index without terms stores them
// in runs: what is still gathered is neither in the tree nor counted, and
// once stored (appendGathered, or the writer's end) the index holds every
// term with its record keys, as a writer of one term at a time leaves it,
// and takes further changes.
TEST(TermIndexWriter, GatheredAppendsOfAFirstLoadAreStoredInRuns) {
  std::vector<Bytes> termKeys;
  for (uint16_t field = 0; field < 4; ++field) {
    for (int t = 0; t < 150; ++t) {
      const char bytes[] = {char(0x20 + t / 40), char(0x20 + t % 40), char(0x30 + t % 7)};
      termKeys.push_back(TermKey(field, std::string(bytes, 1 + t % 3)));
    }
  }
  std::sort(termKeys.begin(), termKeys.end());
  termKeys.erase(std::unique(termKeys.begin(), termKeys.end()), termKeys.end());
  auto recordKeysOf = [](size_t t) {
    std::vector<Bytes> keys;
    for (uint32_t r = 0; r <= t % 5; ++r) keys.push_back(RecordKey(1, 10 * r + t));
    return keys;
  };
  auto load = [&](MemoryWordIndex& index, bool gather, bool storeExplicitly) {
    TermWatcher watch{2};
    const std::vector<TermWatcher*> watchers = {&watch};
    index.file.termWatchers = &watchers;
    {
      TermIndexWriter writer(index.file, gather);
      for (size_t t = 0; t < termKeys.size(); ++t) {
        const Bytes& term = termKeys[t];
        ASSERT_EQ(writer.beginTerm(term.data(), static_cast<uint32_t>(term.size()), 4), kStatusOk);
        for (const Bytes& key : recordKeysOf(t))
          ASSERT_EQ(writer.addRecordKey(key.data()), kStatusOk);
        ASSERT_EQ(writer.finishTerm(term.data(), static_cast<uint32_t>(term.size())), kStatusOk);
      }
      if (gather) {
        // The last run is still gathered.
        EXPECT_LT(index.file.root->termCount, termKeys.size());
        EXPECT_LT(index.terms().size(), termKeys.size());
      }
      if (storeExplicitly) {
        EXPECT_EQ(writer.appendGathered(), kStatusOk);
        EXPECT_EQ(index.file.root->termCount, termKeys.size());
      }
    }
    EXPECT_TRUE(watch.added);
    index.file.termWatchers = nullptr;
  };
  MemoryWordIndex single, gathered, gatheredAtEnd;
  load(single, false, false);
  load(gathered, true, true);
  load(gatheredAtEnd, true, false);
  for (MemoryWordIndex* index : {&single, &gathered, &gatheredAtEnd}) {
    EXPECT_EQ(index->file.root->termCount, termKeys.size());
    const auto terms = index->terms();
    ASSERT_EQ(terms.size(), termKeys.size());
    for (size_t t = 0; t < termKeys.size(); t += 7)
      EXPECT_EQ(index->recordKeys(termKeys[t], 4), recordKeysOf(t)) << t;
  }

  // The tree the runs built takes an existing term's change and a new term.
  ASSERT_EQ(gathered.apply(termKeys[100], {RecordKey(2, 1)}), kStatusOk);
  const Bytes added = TermKey(1, "\x7A");
  ASSERT_EQ(gathered.apply(added, {RecordKey(1, 5)}), kStatusOk);
  std::vector<Bytes> expected = recordKeysOf(100);
  expected.push_back(RecordKey(2, 1));
  EXPECT_EQ(gathered.recordKeys(termKeys[100], 4), expected);
  EXPECT_EQ(gathered.recordKeys(added, 4), std::vector<Bytes>{RecordKey(1, 5)});
  EXPECT_EQ(gathered.file.root->termCount, termKeys.size() + 1);
}

// A new term's keys are gathered and its record tree built when it is
// finished, or when a removal comes: a key given twice stands twice, a
// removal amid the additions takes one copy, and the keys after it still
// arrive. The postings span many blocks, and a later writer adds keys
// amid and past them.
TEST(TermIndexWriter, ANewTermOfManyKeysWithARemovalAmidItsAdditions) {
  MemoryWordIndex index;
  const Bytes term = TermKey(3, "many");
  std::vector<Bytes> expected;
  {
    TermIndexWriter writer(index.file);
    ASSERT_EQ(writer.beginTerm(term.data(), static_cast<uint32_t>(term.size()), 4), kStatusOk);
    for (uint32_t r = 1; r <= 3000; ++r) {
      const Bytes key = RecordKey(1, 2 * r);
      ASSERT_EQ(writer.addRecordKey(key.data()), kStatusOk);
      expected.push_back(key);
      if (r == 1200) {
        ASSERT_EQ(writer.addRecordKey(key.data()), kStatusOk);
        ASSERT_EQ(DeleteWRN(writer, key.data()), kStatusOk);
      }
      if (r == 1800) {
        ASSERT_EQ(writer.addRecordKey(key.data()), kStatusOk);
        expected.push_back(key);
      }
    }
    ASSERT_EQ(writer.finishTerm(term.data(), static_cast<uint32_t>(term.size())), kStatusOk);
  }
  EXPECT_EQ(index.recordKeys(term, 4), expected);
  EXPECT_EQ(index.file.root->termCount, 1u);

  std::vector<Bytes> more;
  for (uint32_t r = 1; r <= 3400; r += 17) more.push_back(RecordKey(1, 2 * r + 1));
  ASSERT_EQ(index.apply(term, more), kStatusOk);
  expected.insert(expected.end(), more.begin(), more.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(index.recordKeys(term, 4), expected);
}

// Terms a gathering writer takes after it stored what it had gathered go
// at the end of the tree it built, and every term is there and counted.
TEST(TermIndexWriter, TermsGatheredAfterAStoreAreAppendedToTheBuiltTree) {
  MemoryWordIndex index;
  std::vector<Bytes> termKeys;
  for (int t = 0; t < 300; ++t) termKeys.push_back(TermKey(1, "w" + std::to_string(1000 + t)));
  {
    TermIndexWriter writer(index.file, true);
    for (size_t t = 0; t < termKeys.size(); ++t) {
      const Bytes& term = termKeys[t];
      const Bytes key = RecordKey(1, static_cast<uint32_t>(t + 1));
      ASSERT_EQ(writer.beginTerm(term.data(), static_cast<uint32_t>(term.size()), 4), kStatusOk);
      ASSERT_EQ(writer.addRecordKey(key.data()), kStatusOk);
      ASSERT_EQ(writer.finishTerm(term.data(), static_cast<uint32_t>(term.size())), kStatusOk);
      if (t == 99) {
        ASSERT_EQ(writer.appendGathered(), kStatusOk);
      }
    }
  }
  EXPECT_EQ(index.file.root->termCount, termKeys.size());
  const auto terms = index.terms();
  ASSERT_EQ(terms.size(), termKeys.size());
  for (size_t t = 0; t < termKeys.size(); t += 13) {
    EXPECT_EQ(index.recordKeys(termKeys[t], 4),
              std::vector<Bytes>{RecordKey(1, static_cast<uint32_t>(t + 1))})
        << t;
  }
}

TEST(TermIndexWriter, RoundsOfChangesMatchAModel) {
  MemoryWordIndex index;
  std::map<Bytes, std::set<Bytes>> model;
  std::mt19937 rng(7);
  std::vector<Bytes> termKeys;
  for (int t = 0; t < 12; ++t)
    termKeys.push_back(TermKey(static_cast<uint16_t>(t % 4), std::string(1, char(0x20 + t))));
  std::sort(termKeys.begin(), termKeys.end());
  for (int round = 0; round < 8; ++round) {
    TermIndexWriter writer(index.file);
    ASSERT_EQ(writer.status(), kStatusOk);
    for (const Bytes& term : termKeys) {
      std::set<Bytes>& keys = model[term];
      // Changes of this term: present keys may go, absent ones come.
      std::map<Bytes, bool> changes;  // key -> add
      const int count = round == 0 ? 600 : static_cast<int>(rng() % 300);
      for (int i = 0; i < count; ++i) {
        const Bytes key = RecordKey(static_cast<uint8_t>(1 + rng() % 3), rng() % 4000);
        changes[key] = keys.count(key) == 0;
      }
      if (round == 5 && term == termKeys[3]) {
        for (const Bytes& k : keys) changes[k] = false;  // the term empties
      }
      ASSERT_EQ(writer.beginTerm(term.data(), static_cast<uint32_t>(term.size()), 4), kStatusOk);
      for (const auto& [key, add] : changes) {
        if (add) {
          ASSERT_EQ(writer.addRecordKey(key.data()), kStatusOk);
          keys.insert(key);
        } else {
          ASSERT_EQ(DeleteWRN(writer, key.data()), kStatusOk);
          keys.erase(key);
        }
      }
      ASSERT_EQ(writer.finishTerm(term.data(), static_cast<uint32_t>(term.size())), kStatusOk);
    }
    uint32_t nonEmpty = 0;
    for (const auto& [term, keys] : model) {
      if (keys.empty()) {
        EXPECT_TRUE(index.recordKeys(term, 4).empty()) << round;
        continue;
      }
      ++nonEmpty;
      const std::vector<Bytes> stored = index.recordKeys(term, 4);
      ASSERT_EQ(stored, std::vector<Bytes>(keys.begin(), keys.end())) << "round " << round;
    }
    EXPECT_EQ(index.file.root->termCount, nonEmpty) << round;
    EXPECT_EQ(index.terms().size(), nonEmpty) << round;
  }
}

}  // namespace
}  // namespace norvane
