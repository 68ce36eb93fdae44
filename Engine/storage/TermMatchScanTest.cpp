#include "Engine/storage/TermMatchScan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/IndexSelection.h"
#include "Engine/storage/SelectionOwner.h"
#include "Engine/storage/SelectionTestSupport.h"
#include "Engine/storage/SpecialTerms.h"
#include "Engine/storage/WordIndexTestSupport.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane {
namespace {

using testing_support::Bytes;
using testing_support::MemoryWordIndex;
using testing_support::RecordKey;
using testing_support::RecordsOf;
using testing_support::TermKey;

const std::string kRun("\x02");
const std::string kOne("\x01");

// An owner whose time slice ends on the n-th test (0: never) and that
// keeps every report.
class TestOwner : public SelectionOwner {
 public:
  bool sliceUsedUp() override {
    ++sliceTests;
    return sliceEvery != 0 && sliceTests % sliceEvery == 0;
  }
  void preview(uint16_t field, const uint8_t* key, uint32_t length, uint32_t count) override {
    previews.push_back({field, std::string(reinterpret_cast<const char*>(key), length), count});
  }
  bool closedOrCancelled() override { return closed; }

  struct Preview {
    uint16_t field;
    std::string key;
    uint32_t count;
    bool operator==(const Preview&) const = default;
  };
  uint32_t sliceEvery = 0;
  uint32_t sliceTests = 0;
  bool closed = false;
  std::vector<Preview> previews;
};

SearchTerm ScanTerm(uint16_t field, const std::string& first, uint32_t flags = 0,
                    const std::string& second = {}) {
  SearchTerm t;
  t.field = field;
  t.flags = flags;
  SetSearchText(t.firstText, first.data(), static_cast<uint32_t>(first.size()));
  SetSearchText(t.secondText, second.data(), static_cast<uint32_t>(second.size()));
  return t;
}

std::string Pattern(std::initializer_list<std::string> parts) {
  std::string s;
  for (const std::string& p : parts) s += p;
  return s;
}

class TermSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    format_.definitions_.fieldCount = 30;
    format_.definitions_.attributes.assign(30, format_file_blob::kAttributeExists);
    owner_.wordIndex_ = &index_.file;
    owner_.formatFile_ = &format_;
  }
  // The term of field with the records (ordinal 1 each, or the ordinals given).
  void add(uint16_t field, const std::string& term, std::vector<uint32_t> records,
           std::vector<uint8_t> ordinals = {}) {
    std::vector<Bytes> keys;
    for (size_t i = 0; i < records.size(); ++i) {
      keys.push_back(RecordKey(ordinals.empty() ? 1 : ordinals[i], records[i], 3));
    }
    ASSERT_EQ(index_.apply(TermKey(field, term), keys), kStatusOk);
  }
  // Every term the scan gives as "field:key", until it ends; slices
  // that end are continued.
  std::vector<std::string> scanAll(const SearchTerm& term, Status* end = nullptr,
                                   int* slices = nullptr) {
    std::vector<std::string> out;
    TermMatchScan* scan = MakeTermMatchScan(&owner_, term);
    EXPECT_NE(scan, nullptr);
    if (slices != nullptr) *slices = 0;
    for (int guard = 0; guard < 1000; ++guard) {
      uint16_t field = 0;
      const uint8_t* key = nullptr;
      uint32_t length = 0;
      TreeAddress records;
      const Status st = NextMatchingTerm(scan, &field, &key, &length, &records);
      if (st == kStatusSliceUsedUp) {
        if (slices != nullptr) ++*slices;
        continue;
      }
      if (st != kStatusOk) {
        if (end != nullptr) *end = st;
        break;
      }
      out.push_back(std::to_string(field) + ":" +
                    std::string(reinterpret_cast<const char*>(key), length));
    }
    FreeTermMatchScan(&scan);
    EXPECT_EQ(scan, nullptr);
    return out;
  }
  RecordBitmap* bitmapOf(std::initializer_list<uint32_t> list) { return bitmaps_.of(list); }

  MemoryWordIndex index_{3};
  FmtFile format_;
  TestOwner owner_;
  testing_support::OwnedBitmaps bitmaps_;
};

TEST_F(TermSearchTest, PatternsExactTermsAndDifferencesFindTheirTermsOfOneField) {
  for (const char* w : {"apple", "liberty", "library", "libretto", "lid", "lime"}) add(2, w, {1});
  add(3, "library", {2});
  struct Case {
    const char* name;
    SearchTerm term;
    std::vector<std::string> expected;
  } cases[] = {
      {"prefix", ScanTerm(2, Pattern({"lib", kRun})), {"2:liberty", "2:library", "2:libretto"}},
      {"leading wildcard reads the whole field", ScanTerm(2, Pattern({kRun, "ry"})), {"2:library"}},
      {"leading wildcard",
       ScanTerm(2, Pattern({kRun, "e", kRun})),
       {"2:apple", "2:liberty", "2:libretto", "2:lime"}},
      {"one character", ScanTerm(2, Pattern({"li", kOne, "e"})), {"2:lime"}},
      {"exact", ScanTerm(2, "lid", kSearchExact), {"2:lid"}},
      {"exact absent", ScanTerm(2, "lie", kSearchExact), {}},
      {"no such field", ScanTerm(4, Pattern({"lib", kRun})), {}},
      {"without field: every field",
       ScanTerm(kSearchNoField, Pattern({"lib", kRun})),
       {"2:liberty", "2:library", "2:libretto", "3:library"}},
      {"a field beyond the highest", ScanTerm(4096, Pattern({"lib", kRun})), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(scanAll(c.term), c.expected) << c.name;

  SearchTerm near = ScanTerm(2, "librery");
  near.option1 = 1;
  near.option2 = 3;
  EXPECT_EQ(scanAll(near), (std::vector<std::string>{"2:library"}));
  near.option2 = 4;  // "libr" must match exactly: "liberty" is out of the range
  EXPECT_EQ(scanAll(near), (std::vector<std::string>{"2:library"}));
  near.option1 = 0x7FFFFFFF;  // any number of differences: every term that begins "libr"
  EXPECT_EQ(scanAll(near), (std::vector<std::string>{"2:library", "2:libretto"}));
  near.option1 = 2;
  near.option2 = 0;
  EXPECT_EQ(scanAll(near), (std::vector<std::string>{"2:liberty", "2:library"}));
}

// A prefix pattern (fixed bytes and one any-run byte) is matched without
// the pattern walk where a key starts with the fixed bytes: every key gets
// the verdict the walk gives, secondary bytes, number keys and bytes the
// walk reads as pattern bytes included.
TEST_F(TermSearchTest, PrefixPatternsJudgeEveryKeyAsThePatternWalkDoes) {
  const std::string keys[] = {"",
                              "l",
                              "li",
                              "lia",
                              "lib",
                              "library",
                              "lic",
                              std::string("lib\x85x"),
                              std::string("li\x85"),
                              std::string("libr\x85y"),
                              std::string("lib\x02x"),
                              std::string("lib\x01x"),
                              std::string("lib\0x", 5),
                              std::string("\x90lib"),
                              std::string("lib\xFF")};
  for (const std::string& fixed : {std::string("lib"), std::string()}) {
    const SearchTerm term = ScanTerm(2, fixed + kRun);
    TermMatchScan* scan = MakeTermMatchScan(&owner_, term);
    ASSERT_NE(scan, nullptr);
    EXPECT_TRUE(scan->plainPrefix_);
    for (const std::string& key : keys) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(key.data());
      const auto length = static_cast<uint32_t>(key.size());
      EXPECT_EQ(CompareTermKey(*scan, bytes, length) == 0, TermKeyMatches(term, bytes, length))
          << "prefix '" << fixed << "' key '" << key << "'";
    }
    FreeTermMatchScan(&scan);
  }
  // Other patterns keep the walk.
  for (const std::string& pattern :
       {Pattern({"lib", kRun, kRun}), Pattern({"l", kOne, "b", kRun}), Pattern({"lib"})}) {
    TermMatchScan* scan = MakeTermMatchScan(&owner_, ScanTerm(2, pattern));
    ASSERT_NE(scan, nullptr);
    EXPECT_FALSE(scan->plainPrefix_) << pattern;
    FreeTermMatchScan(&scan);
  }
}

TEST_F(TermSearchTest, RangeOfNumbersStopsAtTheFirstTermAboveIt) {
  testing_support::RulesUse rules;
  for (const char* n : {"5", "10", "15", "20", "25", "30"})
    add(4, testing_support::KeyOf(rules.rules, n), {1});
  const std::string low = testing_support::KeyOf(rules.rules, "10");
  const std::string high = testing_support::KeyOf(rules.rules, "20");
  // A slice that ends on every further key read in one call shows where
  // the scan stops: after 20 it reads 25 and ends without reading on.
  owner_.sliceEvery = 1;
  Status end = kStatusOk;
  int slices = 0;
  EXPECT_EQ(scanAll(ScanTerm(4, low, kSearchRange, high), &end, &slices),
            (std::vector<std::string>{"4:" + low, "4:" + testing_support::KeyOf(rules.rules, "15"),
                                      "4:" + high}));
  EXPECT_EQ(end, kStatusNoFurtherIndexEntry);
  EXPECT_EQ(slices, 0);
  EXPECT_EQ(owner_.sliceTests, 0u);
}

TEST_F(TermSearchTest, WordWithoutWildcardsStopsAtTheFirstLongerTerm) {
  for (uint16_t f : {2, 3}) {
    for (const char* w : {"pyth", "python", "pythona", "pythonb", "pythonc", "pythond", "pythz"})
      add(f, w, {f});
  }
  // A call tests the slice before every key it reads after its first, so
  // the count shows how far the scan reads: in each field "python" and the
  // one key after it, not the four that go on past it.
  owner_.sliceEvery = 0;
  EXPECT_EQ(scanAll(ScanTerm(2, "python")), (std::vector<std::string>{"2:python"}));
  EXPECT_EQ(owner_.sliceTests, 0u);
  owner_.sliceTests = 0;
  EXPECT_EQ(scanAll(ScanTerm(kSearchAnyField, "python")),
            (std::vector<std::string>{"2:python", "3:python"}));
  EXPECT_LE(owner_.sliceTests, 3u);
  // A pattern still reads on past longer keys.
  EXPECT_EQ(scanAll(ScanTerm(2, Pattern({"python", kOne}))),
            (std::vector<std::string>{"2:pythona", "2:pythonb", "2:pythonc", "2:pythond"}));
}

TEST_F(TermSearchTest, AnyFieldVisitsSearchableFieldsOnceInKeyOrder) {
  for (uint16_t f : {1, 2, 3, 5, 26, 0, 27, 29}) add(f, "red", {f});
  add(2, "rose", {40});
  format_.definitions_.attributes[5] |= format_file_blob::kAttributeDeleted;  // no longer defined
  FmtFileRef rights(nullptr);
  std::vector<uint8_t> fieldRights(30, 0);
  fieldRights[3] = 2;  // hidden for the profile
  rights.setRights(1, 0, fieldRights.data(), 30, false);
  owner_.rights_ = &rights;
  EXPECT_EQ(scanAll(ScanTerm(kSearchAnyField, "red", kSearchExact)),
            (std::vector<std::string>{"1:red", "2:red", "26:red", "0:red", "27:red", "29:red"}));
  EXPECT_EQ(scanAll(ScanTerm(kSearchAnyField, Pattern({"r", kRun}))),
            (std::vector<std::string>{"1:red", "2:red", "2:rose", "26:red", "0:red", "27:red",
                                      "29:red"}));
  // A term without field is compared in every field the profile shows,
  // also one the format file no longer defines.
  EXPECT_EQ(
      scanAll(ScanTerm(kSearchNoField, "red", kSearchExact)),
      (std::vector<std::string>{"1:red", "2:red", "5:red", "26:red", "0:red", "27:red", "29:red"}));
  // Fields at or above the format file's count are not searched.
  format_.definitions_.fieldCount = 28;
  EXPECT_EQ(scanAll(ScanTerm(kSearchAnyField, "red", kSearchExact)),
            (std::vector<std::string>{"1:red", "2:red", "26:red", "0:red", "27:red"}));
}

TEST_F(TermSearchTest, TimeSlicesNeverRepeatATermAndSeeTermsAddedBetweenThem) {
  // Every other term matches, so slices can end between two matches.
  std::vector<std::string> all;
  for (int i = 0; i < 40; ++i) {
    const std::string w = std::string("w") + static_cast<char>('a' + i / 10) +
                          static_cast<char>('a' + i % 10) + (i % 2 == 0 ? "e" : "o");
    add(7, w, {static_cast<uint32_t>(i + 1)});
    if (i % 2 == 0) all.push_back("7:" + w);
  }
  const SearchTerm term = ScanTerm(7, Pattern({"w", kRun, "e"}));
  for (uint32_t every : {1u, 2u, 3u, 7u}) {
    owner_.sliceEvery = every;
    owner_.sliceTests = 0;
    int slices = 0;
    EXPECT_EQ(scanAll(term, nullptr, &slices), all) << "slice every " << every << " tests";
    EXPECT_GT(slices, 0);
  }

  // A term stored between two slices behind the last one found is found.
  owner_.sliceEvery = 1;
  TermMatchScan* scan = MakeTermMatchScan(&owner_, term);
  uint16_t field;
  const uint8_t* key;
  uint32_t length;
  TreeAddress records;
  ASSERT_EQ(NextMatchingTerm(scan, &field, &key, &length, &records), kStatusOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key), length), "waae");
  // The slice ends after "wabo" was read; "wabe" is stored behind it and
  // "wabpe" after it: only the latter is found, and right after it "wace".
  ASSERT_EQ(NextMatchingTerm(scan, &field, &key, &length, &records), kStatusSliceUsedUp);
  add(7, "wabe", {98});
  add(7, "wabpe", {99});
  ASSERT_EQ(NextMatchingTerm(scan, &field, &key, &length, &records), kStatusOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key), length), "wabpe");
  ASSERT_EQ(NextMatchingTerm(scan, &field, &key, &length, &records), kStatusOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key), length), "wace");
  FreeTermMatchScan(&scan);
}

// A scan resumed after a time slice must give what one unbroken scan gives.
// The slice clock here ends the slice after every key read, so every
// resumption point (after a match, after a skipped key, after a jump to a
// field's range or to the next field) is exercised.
TEST_F(TermSearchTest, ScansSlicedAfterEveryKeyFindWhatUnslicedScansFind) {
  const struct {
    uint16_t field;
    std::vector<std::string> words;
  } stored[] = {{1, {"apple", "zeta"}}, {2, {"liberty", "library", "lid", "lime"}},
                {3, {"lad", "lid"}},    {5, {"lid"}},
                {0, {"lid", "lo"}},     {27, {"lid", "lix"}}};
  uint32_t record = 0;
  for (const auto& s : stored) {
    for (const std::string& w : s.words) add(s.field, w, {++record, 100 + record % 3});
  }
  const std::vector<std::string> lidEverywhere = {"2:lid", "3:lid", "5:lid", "0:lid", "27:lid"};
  struct Case {
    const char* name;
    SearchTerm term;
    std::vector<std::string> expected;
  } cases[] = {
      {"exact in one field", ScanTerm(2, "lid", kSearchExact), {"2:lid"}},
      {"exact in every field", ScanTerm(kSearchAnyField, "lid", kSearchExact), lidEverywhere},
      {"exact absent", ScanTerm(kSearchAnyField, "lie", kSearchExact), {}},
      {"prefix in every field",
       ScanTerm(kSearchAnyField, Pattern({"li", kRun})),
       {"2:liberty", "2:library", "2:lid", "2:lime", "3:lid", "5:lid", "0:lid", "27:lid",
        "27:lix"}},
      {"one character",
       ScanTerm(kSearchAnyField, Pattern({"l", kOne, "d"})),
       {"2:lid", "3:lad", "3:lid", "5:lid", "0:lid", "27:lid"}},
      {"leading run",
       ScanTerm(kSearchAnyField, Pattern({kRun, "d"})),
       {"2:lid", "3:lad", "3:lid", "5:lid", "0:lid", "27:lid"}},
      {"range in one field", ScanTerm(2, "library", kSearchRange, "lid"), {"2:library", "2:lid"}},
      {"range in every field",
       ScanTerm(kSearchAnyField, "lid", kSearchRange, "lime"),
       {"2:lid", "2:lime", "3:lid", "5:lid", "0:lid", "27:lid"}},
      {"unique in every field", ScanTerm(kSearchAnyField, "lid", kSearchExact | kSearchUnique),
       lidEverywhere},
  };
  for (const Case& c : cases) {
    owner_.sliceEvery = 0;
    EXPECT_EQ(scanAll(c.term), c.expected) << c.name;
    RecordBitmap* whole = bitmapOf({});
    RecordBitmap* wholeIn = bitmapOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 100, 101, 102});
    IndexSelection unsliced(&owner_);
    unsliced.init(c.term, wholeIn, whole);
    ASSERT_EQ(unsliced.perform(), kStatusOk) << c.name;

    owner_.sliceEvery = 1;
    owner_.sliceTests = 0;
    int slices = 0;
    EXPECT_EQ(scanAll(c.term, nullptr, &slices), c.expected) << c.name << ", sliced";
    RecordBitmap* sliced = bitmapOf({});
    RecordBitmap* slicedIn = bitmapOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 100, 101, 102});
    IndexSelection selection(&owner_);
    selection.init(c.term, slicedIn, sliced);
    Status st;
    for (int guard = 0; (st = selection.perform()) == kStatusSliceUsedUp && guard < 1000; ++guard) {
    }
    ASSERT_EQ(st, kStatusOk) << c.name;
    EXPECT_EQ(RecordsOf(sliced), RecordsOf(whole)) << c.name;
    EXPECT_EQ(RecordsOf(slicedIn), RecordsOf(wholeIn)) << c.name;
  }
}

TEST_F(TermSearchTest, ReadyTermsAreLookedUpAndOverlongEntriesRefused) {
  add(2, "lid", {1});
  add(2, "lime", {2});
  auto entry = [](uint16_t field, const std::string& key) {
    uint8_t prefix[2];
    EncodeFieldPrefix(prefix, field);
    Bytes e = {static_cast<uint8_t>(key.size() + 2), 0, prefix[0], prefix[1]};
    e.insert(e.end(), key.begin(), key.end());
    return e;
  };
  auto scanList = [&](const Bytes& list, Status* end) {
    SearchTerm t = ScanTerm(2, "");
    t.readyTerms = list.data();
    t.readyTermsLength = static_cast<uint32_t>(list.size());
    return scanAll(t, end);
  };
  Bytes list;
  for (const char* k : {"lid", "lie", "lime"}) {
    const Bytes e = entry(2, k);
    list.insert(list.end(), e.begin(), e.end());
  }
  Status end = kStatusOk;
  EXPECT_EQ(scanList(list, &end), (std::vector<std::string>{"2:lid", "2:lime"}));
  EXPECT_EQ(end, kStatusNoFurtherIndexEntry);

  Bytes overlong = list;
  const Bytes big = entry(2, std::string(65, 'a'));  // 67 bytes with its prefix
  overlong.insert(overlong.begin(), big.begin(), big.end());
  EXPECT_EQ(scanList(overlong, &end), std::vector<std::string>{});
  EXPECT_EQ(end, kStatusDamagedFormat);

  Bytes cut = list;
  cut.resize(cut.size() - 2);  // the last entry runs past the list
  EXPECT_EQ(scanList(cut, &end), (std::vector<std::string>{"2:lid"}));
  EXPECT_EQ(end, kStatusDamagedFormat);
}

TEST_F(TermSearchTest, UniqueSearchKeepsOnlyARecordAloneUnderItsTerm) {
  add(2, "alone", {5});
  add(2, "shared", {6, 10});
  add(2, "twice", {7, 7}, {1, 2});  // one record, two ordinals
  add(2, "within", {8, 9});         // 9 lies outside I
  const SearchTerm term = ScanTerm(2, Pattern({kRun}), kSearchUnique);
  RecordBitmap* in = bitmapOf({5, 6, 7, 8, 10});
  RecordBitmap* out = bitmapOf({});
  IndexSelection selection(&owner_);
  selection.init(term, in, out);
  EXPECT_EQ(selection.perform(), kStatusOk);
  EXPECT_EQ(RecordsOf(out), (std::vector<uint32_t>{5, 8}));
  EXPECT_EQ(RecordsOf(in), (std::vector<uint32_t>{6, 7, 10}));

  // Without unique every record of a matching term leaves I.
  RecordBitmap* all = bitmapOf({});
  selection.init(ScanTerm(2, Pattern({kRun})), nullptr, all);
  EXPECT_EQ(selection.perform(), kStatusOk);
  EXPECT_EQ(RecordsOf(all), (std::vector<uint32_t>{5, 6, 7, 8, 9, 10}));
}

TEST_F(TermSearchTest, SelectionMovesRecordsAcrossSlicesOnce) {
  for (uint32_t i = 0; i < 120; ++i) {
    add(2, std::string("t") + static_cast<char>('a' + i / 26) + static_cast<char>('a' + i % 26),
        {i + 1, 500});
  }
  owner_.sliceEvery = 1;  // tested every 50 terms
  RecordBitmap* in = bitmapOf({3, 60, 119, 500, 600});
  RecordBitmap* out = bitmapOf({});
  IndexSelection selection(&owner_);
  selection.init(ScanTerm(2, Pattern({"t", kRun})), in, out);
  Status st;
  int slices = 0;
  while ((st = selection.perform()) == kStatusSliceUsedUp) ++slices;
  EXPECT_EQ(st, kStatusOk);
  EXPECT_EQ(slices, 2);
  EXPECT_EQ(RecordsOf(out), (std::vector<uint32_t>{3, 60, 119, 500}));
  EXPECT_EQ(RecordsOf(in), (std::vector<uint32_t>{600}));
}

// A word in several fields of one record, in an index of many terms a
// field (several levels of blocks, each field's terms in blocks of their
// own): the any-field scan gives it in every field that holds it, once
// each in key order, next to words that differ only after it or before
// it, and the selection sets the record once.
TEST_F(TermSearchTest, AWordInSeveralFieldsOfALargeIndexIsFoundInEachOfThem) {
  for (uint16_t f = 1; f <= 8; ++f) {
    for (uint32_t i = 0; i < 150; ++i) {
      add(f, std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i), {i + 1});
    }
  }
  for (uint16_t f : {1, 4, 5, 8}) add(f, "tetris", {7000});
  add(2, "tetrisx", {7001});
  add(3, "tetri", {7002});
  add(6, "tetrix", {7003});
  const std::vector<std::string> found = scanAll(ScanTerm(kSearchAnyField, "tetris"));
  EXPECT_EQ(found, (std::vector<std::string>{"1:tetris", "4:tetris", "5:tetris", "8:tetris"}));
  RecordBitmap* out = bitmapOf({});
  IndexSelection selection(&owner_);
  selection.init(ScanTerm(kSearchAnyField, "tetris"), nullptr, out);
  EXPECT_EQ(selection.perform(), kStatusOk);
  EXPECT_EQ(RecordsOf(out), (std::vector<uint32_t>{7000}));
  // Words of no field, and one past the last field's terms.
  EXPECT_TRUE(scanAll(ScanTerm(kSearchAnyField, "tetrit")).empty());
  EXPECT_TRUE(scanAll(ScanTerm(kSearchAnyField, "0")).empty());
  EXPECT_EQ(scanAll(ScanTerm(kSearchAnyField, "z999")).size(), 0u);
  EXPECT_EQ(scanAll(ScanTerm(kSearchAnyField, "z25")),
            (std::vector<std::string>{"1:z25", "2:z25", "3:z25", "4:z25", "5:z25", "6:z25", "7:z25",
                                      "8:z25"}));
}

// A selection resumed after a used-up slice seeks where it stopped: terms
// stored in between (enough to split the blocks its scan stood in) are
// found when they lie ahead and not when they lie behind, and no term is
// taken twice or missed.
TEST_F(TermSearchTest, ASelectionResumedAfterTheIndexChangedSeeksAgain) {
  for (uint32_t i = 0; i < 120; ++i) {
    add(2, std::string("t") + static_cast<char>('a' + i / 26) + static_cast<char>('a' + i % 26),
        {i + 1});
  }
  owner_.sliceEvery = 1;  // tested every 50 terms
  RecordBitmap* out = bitmapOf({});
  IndexSelection selection(&owner_);
  selection.init(ScanTerm(2, Pattern({"t", kRun})), nullptr, out);
  ASSERT_EQ(selection.perform(), kStatusSliceUsedUp);
  // The first slice took the terms up to "tbx" (the 50th): some are
  // stored behind it, many right after it and at the end.
  for (uint32_t i = 0; i < 60; ++i) {
    add(2, "tba" + std::to_string(i), {1000 + i});
    add(2, "tbx" + std::to_string(i), {2000 + i});
  }
  Status st;
  while ((st = selection.perform()) == kStatusSliceUsedUp) {
  }
  EXPECT_EQ(st, kStatusOk);
  std::vector<uint32_t> expected;
  for (uint32_t i = 1; i <= 120; ++i) expected.push_back(i);
  for (uint32_t i = 0; i < 60; ++i) expected.push_back(2000 + i);
  EXPECT_EQ(RecordsOf(out), expected);
}

TEST_F(TermSearchTest, TermListsReportCountsWithinIAndPauseAtTheLimit) {
  add(2, "lid", {1, 2});
  add(2, "lime", {3});
  add(2, "link", {4});
  const SearchTerm term = ScanTerm(2, Pattern({"li", kRun}));
  RecordBitmap* in = bitmapOf({1, 2, 4});
  RecordBitmap* work = bitmapOf({});
  IndexSelection selection(&owner_);

  owner_.resultMode_ = kResultTermCounts;
  selection.init(term, in, work);
  EXPECT_EQ(selection.perform(), kStatusOk);
  using P = TestOwner::Preview;
  EXPECT_EQ(owner_.previews, (std::vector<P>{{2, "lid", 2}, {2, "link", 1}}));
  EXPECT_EQ(RecordsOf(in), (std::vector<uint32_t>{1, 2, 4}));  // I is kept whole

  owner_.previews.clear();
  owner_.reportedTerms_ = 0;
  owner_.resultMode_ = kResultTerms;
  owner_.termLimit_ = 2;
  selection.init(term, in, nullptr);
  EXPECT_EQ(selection.perform(), kStatusTermListLimit);
  EXPECT_EQ(owner_.previews, (std::vector<P>{{2, "lid", 0}, {2, "lime", 0}}));
  owner_.termLimit_ = kUnlimitedTerms;
  EXPECT_EQ(selection.perform(), kStatusOk);
  EXPECT_EQ(owner_.previews.back(), (P{2, "link", 0}));

  owner_.closed = true;
  selection.init(term, in, nullptr);
  EXPECT_EQ(selection.perform(), kStatusCancelled);
}

TEST_F(TermSearchTest, SpecialTermsAreFoundOnlyWithTheirFlag) {
  add(2, "mine", {1});
  RecordBitmap* kept = bitmapOf({7, 9});
  const uint8_t key[] = {0x00, 'm', 'i', 'n', 'e'};
  ASSERT_EQ(SetTermRecords(index_.file, kept, key, sizeof key, 3, false, nullptr), kStatusOk);
  EXPECT_EQ(scanAll(ScanTerm(0, "mine", kSearchSpecial | kSearchExact)),
            (std::vector<std::string>{"65535:mine"}));
  EXPECT_EQ(scanAll(ScanTerm(2, "mine", kSearchExact)), (std::vector<std::string>{"2:mine"}));
  RecordBitmap* out = bitmapOf({});
  IndexSelection selection(&owner_);
  selection.init(ScanTerm(0, "mine", kSearchSpecial | kSearchExact), nullptr, out);
  EXPECT_EQ(selection.perform(), kStatusOk);
  EXPECT_EQ(RecordsOf(out), (std::vector<uint32_t>{7, 9}));
}

}  // namespace
}  // namespace norvane
