#include "Engine/storage/QueuedTerms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Engine/storage/PendingIndexChanges.h"

namespace norvane {
namespace {

struct Change {
  std::vector<uint8_t> data;
  bool add;
  bool carried;
  bool operator==(const Change&) const = default;
};

// A term's changes as the application takes them.
std::vector<Change> changesOf(QueuedTerms& queued, uint32_t term) {
  std::vector<uint64_t> words;
  queued.changesInOrder(term, &words);
  std::vector<Change> out;
  for (uint64_t w : words) {
    uint8_t buffer[kShortChangeData];
    const QueuedChange c = queued.decode(w, buffer);
    out.push_back({std::vector<uint8_t>(c.data, c.data + c.dataLength), c.add, c.carried});
  }
  return out;
}

std::string keyOf(QueuedTerms& queued, uint32_t term) {
  return std::string(reinterpret_cast<const char*>(queued.key(term)), queued.keyLength(term));
}

// What the application must see: per key in byte order, the changes in
// queue order stably sorted by data and an addition before a removal.
void expectApplicationOrder(QueuedTerms& queued,
                            const std::map<std::string, std::vector<Change>>& queuedByKey) {
  std::vector<uint32_t> terms;
  queued.termsInOrder(nullptr, 0, &terms);
  ASSERT_EQ(terms.size(), queuedByKey.size());
  size_t i = 0;
  for (const auto& [key, changes] : queuedByKey) {
    SCOPED_TRACE(key);
    ASSERT_EQ(keyOf(queued, terms[i]), key);
    std::vector<Change> expected = changes;
    std::stable_sort(expected.begin(), expected.end(), [](const Change& a, const Change& b) {
      if (a.data != b.data) return a.data < b.data;
      return a.add && !b.add;
    });
    EXPECT_EQ(changesOf(queued, terms[i]), expected);
    ++i;
  }
}

TEST(QueuedTerms, EachTermsChangesComeOutInApplicationOrderWithTheirFlags) {
  // A frequent term spanning many chunks among thousands of rare ones (the
  // hash table doubles several times while it is queued), with records
  // rising, falling and at random, removals, carried flags, and data of
  // every length the word form holds and of more.
  struct Round {
    const char* name;
    int order;  // 0 rising, 1 falling, 2 at random
    std::vector<size_t> lengths;
  };
  const Round rounds[] = {{"record keys rising", 0, {5}},
                          {"record keys falling", 1, {3}},
                          {"data of 0 to 7 bytes at random", 2, {0, 1, 7, 3, 5, 2, 6, 4}},
                          {"data of up to 40 bytes at random", 2, {12, 8, 40, 7, 1, 9}}};
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.name);
    QueuedTerms queued;
    std::map<std::string, std::vector<Change>> byKey;
    std::mt19937 random(7);
    auto data = [&](uint32_t record, size_t length) {
      // Few distinct bytes, so that data often shares leading bytes.
      std::vector<uint8_t> d(length);
      for (size_t b = 0; b < length; ++b) d[b] = static_cast<uint8_t>((record >> (b % 4)) & 3);
      if (length >= 4) d[length - 1] = static_cast<uint8_t>(record);
      return d;
    };
    for (uint32_t i = 0; i < 3000; ++i) {
      const uint32_t record = round.order == 0   ? i
                              : round.order == 1 ? 100000 - i
                                                 : static_cast<uint32_t>(random() % 500);
      const std::string rare = "r" + std::to_string(i * 7919 % 3001);
      for (const std::string& key : {std::string("common"), rare, std::string("common\0", 7)}) {
        const size_t length = round.lengths[random() % round.lengths.size()];
        const Change c{data(record, length), random() % 5 != 0, random() % 3 == 0};
        const uint8_t flags =
            static_cast<uint8_t>((c.add ? kChangeAdd : 0) | (c.carried ? kChangeCarried : 0));
        ASSERT_TRUE(queued.add(reinterpret_cast<const uint8_t*>(key.data()),
                               static_cast<uint32_t>(key.size()), c.data.data(),
                               static_cast<uint32_t>(c.data.size()), flags));
        byKey[key].push_back(c);
      }
    }
    expectApplicationOrder(queued, byKey);
  }
}

// Keys of every length up to 32 bytes, each differing from a base key of
// its length in one byte only (at every place, low and high values), are
// terms of their own, listed in byte order, each with its own change: keys
// that share their first 8, 16 or 24 bytes are ordered by the bytes after.
TEST(QueuedTerms, KeysDifferingInAnyOneByteAreTermsOfTheirOwn) {
  QueuedTerms queued;
  std::map<std::string, std::vector<Change>> byKey;
  uint32_t n = 0;
  for (size_t length = 1; length <= 32; ++length) {
    const std::string base(length, 'k');
    std::vector<std::string> keys = {base};
    for (size_t at = 0; at < length; ++at) {
      for (const char value : {'\0', 'l', '\xFF'}) {
        std::string key = base;
        key[at] = value;
        keys.push_back(key);
      }
    }
    for (const std::string& key : keys) {
      const Change c{{static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}, true, false};
      ++n;
      ASSERT_TRUE(queued.add(reinterpret_cast<const uint8_t*>(key.data()),
                             static_cast<uint32_t>(key.size()), c.data.data(), 2, kChangeAdd));
      byKey[key].push_back(c);
    }
  }
  expectApplicationOrder(queued, byKey);
}

// A key given in two pieces (a field prefix and a word's key) is the term
// of the same key given whole, wherever it is cut: keys of 1 to 255 bytes,
// cut at either end, inside the first eight bytes and after them.
TEST(QueuedTerms, AKeyGivenInTwoPiecesIsTheTermOfTheKeyGivenWhole) {
  QueuedTerms queued;
  std::map<std::string, std::vector<Change>> byKey;
  uint32_t n = 0;
  for (const size_t length : {size_t{1}, size_t{2}, size_t{7}, size_t{8}, size_t{9}, size_t{16},
                              size_t{17}, size_t{66}, size_t{255}}) {
    std::string key(length, 'a');
    for (size_t i = 0; i < length; ++i) key[i] = static_cast<char>('a' + (i * 7 + length) % 26);
    const auto* bytes = reinterpret_cast<const uint8_t*>(key.data());
    const auto whole = static_cast<uint32_t>(length);
    for (const uint32_t cut : {0u, 1u, 2u, 8u, 9u, whole - 1, whole}) {
      if (cut > whole) continue;
      const Change c{{static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}, true, false};
      ++n;
      ASSERT_TRUE(queued.add(bytes, cut, bytes + cut, whole - cut, c.data.data(), 2, kChangeAdd));
      byKey[key].push_back(c);
    }
    const Change c{{static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}, true, false};
    ++n;
    ASSERT_TRUE(queued.add(bytes, whole, c.data.data(), 2, kChangeAdd));
    byKey[key].push_back(c);
  }
  expectApplicationOrder(queued, byKey);
}

// A change made into its word once (shortChange) and given each term's
// first data byte is the change add makes of the same data and flags: every
// short data length, both kinds and the carried mark, first bytes at both
// ends and between.
TEST(QueuedTerms, AChangeMadeIntoItsWordOnceIsTheChangeAddMakes) {
  QueuedTerms byData;
  QueuedTerms byWord;
  const uint8_t key[] = {0x00, 0x01, 'w', 'o', 'r', 'd'};
  const uint8_t other[kShortChangeData] = {0x5A, 0x00, 0xFF, 0x10, 0x01, 0x80, 0x7F};
  for (uint32_t length = 1; length <= kShortChangeData; ++length) {
    for (const uint8_t flags : {uint8_t{kChangeAdd}, uint8_t{0},
                                uint8_t{kChangeAdd | kChangeCarried}, uint8_t{kChangeCarried}}) {
      const uint64_t word = QueuedTerms::shortChange(other, length, flags);
      for (const uint8_t first : {uint8_t{0x00}, uint8_t{0x41}, uint8_t{0xFE}, uint8_t{0xFF}}) {
        uint8_t data[kShortChangeData];
        std::copy(other, other + length, data);
        data[0] = first;
        ASSERT_TRUE(byData.add(key, 2, key + 2, 4, data, length, flags));
        ASSERT_TRUE(
            byWord.addShort(key, 2, key + 2, 4, QueuedTerms::withFirstDataByte(word, first)));
      }
    }
  }
  std::vector<uint32_t> dataTerms;
  std::vector<uint32_t> wordTerms;
  byData.termsInOrder(nullptr, 0, &dataTerms);
  byWord.termsInOrder(nullptr, 0, &wordTerms);
  ASSERT_EQ(dataTerms.size(), 1u);
  ASSERT_EQ(wordTerms.size(), 1u);
  EXPECT_EQ(keyOf(byWord, wordTerms[0]), keyOf(byData, dataTerms[0]));
  EXPECT_EQ(changesOf(byWord, wordTerms[0]), changesOf(byData, dataTerms[0]));
  EXPECT_EQ(changesOf(byWord, wordTerms[0]).size(), size_t{kShortChangeData} * 4 * 4);
}

// A term's changes that are all additions of one data length come packed,
// data after data in their order; a removal, data of another length or
// data kept aside leaves them to be taken one at a time.
TEST(QueuedTerms, OnlyAdditionsOfOneLengthArePacked) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::vector<uint8_t>, bool>> changes;  // data, addition
    bool packed;
  };
  const Row rows[] = {
      {"five-byte keys",
       {{{1, 0, 0, 0, 9}, true}, {{1, 0, 0, 1, 2}, true}, {{2, 7, 7, 7, 7}, true}},
       true},
      {"one byte", {{{3}, true}, {{4}, true}}, true},
      {"seven bytes", {{{1, 2, 3, 4, 5, 6, 7}, true}}, true},
      {"a removal", {{{1, 0, 0, 0, 9}, true}, {{1, 0, 0, 1, 2}, false}}, false},
      {"lengths differ", {{{1, 0, 0, 9}, true}, {{1, 0, 0, 0, 9}, true}}, false},
      {"data kept aside", {{std::vector<uint8_t>(9, 1), true}}, false},
      {"no data", {{{}, true}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QueuedTerms queued;
    std::vector<uint8_t> expected;
    for (const auto& [data, add] : row.changes) {
      ASSERT_TRUE(queued.add(reinterpret_cast<const uint8_t*>("t"), 1, data.data(),
                             static_cast<uint32_t>(data.size()), add ? kChangeAdd : 0));
      expected.insert(expected.end(), data.begin(), data.end());
    }
    std::vector<uint32_t> terms;
    queued.termsInOrder(nullptr, 0, &terms);
    ASSERT_EQ(terms.size(), 1u);
    std::vector<uint64_t> words;
    queued.changesInOrder(terms[0], &words);
    std::vector<uint8_t> keys(3, 0xEE);
    uint32_t length = 0;
    ASSERT_EQ(QueuedTerms::packAdditions(words, &keys, &length), row.packed);
    if (!row.packed) continue;
    EXPECT_EQ(length, row.changes[0].first.size());
    EXPECT_EQ(std::vector<uint8_t>(keys.begin(), keys.begin() + expected.size()), expected);
  }
}

TEST(QueuedTerms, ADroppedTermIsNoLongerListedAndStartsAgainWithItsNextChange) {
  QueuedTerms queued;
  auto add = [&](const std::string& key, uint8_t record) {
    const uint8_t d[] = {1, 0, record};
    ASSERT_TRUE(queued.add(reinterpret_cast<const uint8_t*>(key.data()),
                           static_cast<uint32_t>(key.size()), d, sizeof d, kChangeAdd));
  };
  add("\x05"
      "apple",
      3);
  add("\x05"
      "apple",
      1);
  add("\x06"
      "apple",
      2);
  add("\x05"
      "ant",
      4);
  std::vector<uint32_t> five;
  const uint8_t prefix = 5;
  queued.termsInOrder(&prefix, 1, &five);
  ASSERT_EQ(five.size(), 2u);
  EXPECT_EQ(keyOf(queued, five[0]),
            "\x05"
            "ant");
  EXPECT_EQ(keyOf(queued, five[1]),
            "\x05"
            "apple");
  for (uint32_t t : five) queued.drop(t);
  EXPECT_FALSE(queued.empty());  // field 6 is still queued

  add("\x05"
      "apple",
      9);  // after the search that took the term
  std::map<std::string, std::vector<Change>> rest;
  rest
      ["\x05"
       "apple"] = {{{1, 0, 9}, true, false}};
  rest
      ["\x06"
       "apple"] = {{{1, 0, 2}, true, false}};
  expectApplicationOrder(queued, rest);

  std::vector<uint32_t> all;
  queued.termsInOrder(nullptr, 0, &all);
  for (uint32_t t : all) queued.drop(t);
  EXPECT_TRUE(queued.empty());
  queued.clear();
  EXPECT_TRUE(queued.empty());
  add("\x07"
      "x",
      1);
  EXPECT_FALSE(queued.empty());
}

TEST(QueuedTerms, DroppedTermsStartAgainOnceEachAfterTheTableGrows) {
  // Thousands of keys of two fields (short ones, and long ones sharing
  // their first eight bytes); those of field 5 are taken and dropped, then
  // many new keys grow the table several times, each new key queued again
  // later, among them changes of the dropped keys, queued again, and of the
  // kept ones: each key is listed once, a dropped one with only its changes
  // after the drop.
  QueuedTerms queued;
  std::map<std::string, std::vector<Change>> byKey;
  std::mt19937 random(11);
  auto key = [](char field, uint32_t n) {
    return std::string(1, field) +
           (n % 2 == 0 ? std::to_string(n) : "libpackage-" + std::to_string(n));
  };
  auto add = [&](const std::string& k, bool model) {
    const Change c{{1, static_cast<uint8_t>(random()), static_cast<uint8_t>(random())},
                   random() % 4 != 0,
                   false};
    ASSERT_TRUE(queued.add(reinterpret_cast<const uint8_t*>(k.data()),
                           static_cast<uint32_t>(k.size()), c.data.data(), 3,
                           c.add ? kChangeAdd : 0));
    if (model) byKey[k].push_back(c);
  };
  for (uint32_t n = 0; n < 3000; ++n) {
    add(key('\x05', n), false);
    add(key('\x06', n), true);
  }
  std::vector<uint32_t> five;
  const uint8_t prefix = 5;
  queued.termsInOrder(&prefix, 1, &five);
  ASSERT_EQ(five.size(), 3000u);
  for (uint32_t t : five) queued.drop(t);
  for (uint32_t n = 0; n < 20000; ++n) {
    add(key('\x07', n), true);
    add(key('\x07', n / 2), true);  // again, after the table grew under it
    if (n % 4 == 0) add(key('\x05', n % 3000), true);
    if (n % 8 == 0) add(key('\x06', n % 3000), true);
  }
  expectApplicationOrder(queued, byKey);
}

TEST(QueuedTerms, TermsCollectedSideBySideEachGetTheirOwnChangesInQueueOrder) {
  // Terms of 1 to 1,200 changes (chains of one chunk to a dozen) queued
  // interleaved, and collected a hundred at a time, in key order and in
  // the reverse, beside dropped terms (none) and terms queued again after
  // their drop (only the changes since).
  QueuedTerms queued;
  std::map<std::string, std::vector<uint64_t>> dataByKey;
  std::mt19937 random(5);
  auto key = [](uint32_t n) { return "\x05term" + std::to_string(n); };
  auto add = [&](uint32_t n, uint32_t record) {
    const std::string k = key(n);
    const uint8_t d[] = {1, static_cast<uint8_t>(record >> 8), static_cast<uint8_t>(record)};
    ASSERT_TRUE(queued.add(reinterpret_cast<const uint8_t*>(k.data()),
                           static_cast<uint32_t>(k.size()), d, sizeof d, kChangeAdd));
    dataByKey[k].push_back(record);
  };
  constexpr uint32_t kTerms = 150;
  for (uint32_t record = 0; record < 1200; ++record) {
    for (uint32_t n = 0; n < kTerms; ++n) {
      if (record < 1 + (n * n * 7) % 1200 && random() % 2 == 0) add(n, record);
    }
  }
  std::vector<uint32_t> all;
  queued.termsInOrder(nullptr, 0, &all);
  for (uint32_t i = 0; i < all.size(); i += 3) {
    dataByKey.erase(keyOf(queued, all[i]));
    queued.drop(all[i]);
  }
  for (uint32_t n = 0; n < kTerms; n += 6) add(n, 2000 + n);

  std::vector<uint32_t> terms;
  queued.termsInOrder(nullptr, 0, &terms);
  ASSERT_EQ(terms.size(), dataByKey.size());
  for (const bool reversed : {false, true}) {
    if (reversed) std::reverse(terms.begin(), terms.end());
    std::vector<std::vector<uint64_t>> collected(terms.size());
    for (size_t from = 0; from < terms.size(); from += 100) {
      const size_t count = std::min<size_t>(100, terms.size() - from);
      queued.collectChanges(terms.data() + from, count, collected.data() + from);
    }
    for (size_t i = 0; i < terms.size(); ++i) {
      SCOPED_TRACE(keyOf(queued, terms[i]));
      std::vector<uint64_t> records;
      for (const uint64_t w : collected[i]) {
        uint8_t buffer[kShortChangeData];
        const QueuedChange c = queued.decode(w, buffer);
        records.push_back(uint64_t{c.data[1]} << 8 | c.data[2]);
      }
      EXPECT_EQ(records, dataByKey[keyOf(queued, terms[i])]);
    }
  }
}

TEST(QueuedTerms, KeysAndDataOutsideTheQueuesLimitsAreRefused) {
  QueuedTerms queued;
  const std::string longKey(256, 'k');
  const uint8_t d[] = {1, 2};
  EXPECT_FALSE(queued.add(reinterpret_cast<const uint8_t*>(longKey.data()), 256, d, 2, kChangeAdd));
  EXPECT_FALSE(queued.add(d, 0, d, 2, kChangeAdd));
  EXPECT_TRUE(queued.empty());
  EXPECT_TRUE(queued.add(reinterpret_cast<const uint8_t*>(longKey.data()), 255, d, 2, 0));
  EXPECT_FALSE(queued.empty());
}

}  // namespace
}  // namespace norvane
