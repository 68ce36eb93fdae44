#include "Engine/service/proxy/PhraseSearch.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/service/shared/SearchMessages.h"
#include "Engine/storage/RecordIndexing.h"
#include "Engine/storage/RecordIndexingTestSupport.h"
#include "Engine/storage/SelectionTestSupport.h"
#include "Engine/storage/WordIndexTestSupport.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane::engine {
namespace {

// Terms written as the user writes them: words, "*", "..", "..N".
std::vector<SearchTerm> Phrase(const std::string& text) {
  std::vector<SearchTerm> terms;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    SearchTerm term;
    if (!ReadGapText(word, &term)) term.key = word;
    terms.push_back(term);
  }
  return terms;
}

std::vector<std::vector<std::string>> Words(const std::string& text) {
  std::vector<std::vector<std::string>> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back({word});
  return words;
}

TEST(PhraseMatch, WordsAndGapsMustStandInOrderAtTheirDistances) {
  struct Case {
    const char* phrase;
    const char* field;
    bool matches;
  } const cases[] = {
      {"a b", "a b", true},
      {"a b", "x a b y", true},
      {"a b", "b a", false},
      {"a b", "a x b", false},
      {"a * b", "a x b", true},
      {"a * b", "a b", false},
      {"a * b", "a x y b", false},
      {"a .. b", "a b", true},
      {"a .. b", "a x y z b", true},
      {"a .. b", "b x a", false},
      {"a ..1 b", "a x b", true},
      {"a ..1 b", "a x y b", false},
      {"a ..2 b", "a x y b", true},
      {"* a", "a b", false},
      {"* a", "x a", true},
      {"a b", "a a b", true},  // a later start still matches
      {"a * b * c", "a x b y c", true},
      {"a * b * c", "a x b c", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PhraseMatchesWords(Phrase(c.phrase), Words(c.field)), c.matches)
        << c.phrase << " in " << c.field;
  }
}

TEST(PhraseMatch, AWordMatchesThroughAnyOfItsKeys) {
  // A compound word gives its whole key and its parts at one position.
  std::vector<std::vector<std::string>> words = {{"ice-cream", "ice", "cream"}, {"cone"}};
  EXPECT_TRUE(PhraseMatchesWords(Phrase("cream cone"), words));
  EXPECT_FALSE(PhraseMatchesWords(Phrase("ice * cone"), words));
}

TEST(PositionSetTest, UnboundedGapsReachEveryLaterPosition) {
  PositionSet set(6);
  set.set(1);
  set.takeGap(0, kTermUnbounded);
  for (size_t p = 0; p < 6; ++p) EXPECT_EQ(set.test(p), p >= 1) << p;
  PositionSet bounded(6);
  bounded.set(1);
  bounded.takeGap(1, 2);
  for (size_t p = 0; p < 6; ++p) EXPECT_EQ(bounded.test(p), p == 2 || p == 3) << p;
}

// Records on disk with their words in a word index in memory, and a phrase
// search run over them with and without a slice that ends at every test.
class PhraseSearchRun : public testing_support::RecordFileFixture {
 protected:
  void store(uint32_t record, uint16_t field, const std::string& text) {
    store(record, {{field, testing_support::FieldText(text)}});
  }
  void store(uint32_t record, const testing_support::RecordFields& fields) {
    DbRecord* r = storedRecord(record, fields);
    EXPECT_EQ(WalkRecordTerms(kIndexDeleted, r, true, kAllFields, &CollectPosting, &postings_,
                              &CollectPosting, &postings_, format_.rules_, 2, &format_),
              kStatusOk);
    for (auto& [key, records] : postings_.byKey) {
      for (const auto& [ordinal, number] : records) {
        ASSERT_EQ(index_.apply(key, {testing_support::RecordKey(ordinal, number, 3)}), kStatusOk);
      }
    }
    postings_.byKey.clear();
    postings_.record = 0;
    last_ = record;
  }
  // The records the phrase moves out of a set of every stored record.
  std::vector<uint32_t> search(const std::string& phrase, uint16_t field, bool sliceAtEveryTest,
                               int* calls) {
    RecordBitmap* in = RecordBitmap::create();
    RecordBitmap* out = RecordBitmap::create();
    for (uint32_t r = 1; r <= last_; ++r) {
      int state = 1;
      EXPECT_EQ(RecordBitmap::set(in, r, &state), kStatusOk);
    }
    run(phrase, field, in, out, sliceAtEveryTest, calls);
    std::vector<uint32_t> found = testing_support::RecordsOf(out);
    RecordBitmap::release(in);
    RecordBitmap::release(out);
    return found;
  }
  // Runs the phrase over the sets (either may be null) to its end; the
  // candidates it examined.
  uint32_t run(const std::string& phrase, uint16_t field, RecordBitmap* in, RecordBitmap* out,
               bool sliceAtEveryTest, int* calls) {
    std::vector<SearchTerm> terms = Phrase(phrase);
    for (SearchTerm& t : terms) {
      t.field = field;
      if (!t.isGap()) t.key = keyOf(t.key);
    }
    PhraseSearch search;
    search.start(terms.data(), static_cast<uint32_t>(terms.size()), in, out);
    PhraseContext context;
    context.file = file_;
    context.index = &index_.file;
    context.rules = format_.rules_;
    context.kind = 2;
    context.formatFile = &format_;
    if (sliceAtEveryTest) context.sliceUsedUp = [] { return true; };
    Status st;
    *calls = 0;
    do {
      st = search.step(context);
      ++*calls;
    } while (st == kStatusSliceUsedUp && *calls < 1000);
    EXPECT_EQ(st, kStatusOk) << phrase;
    return search.examined();
  }

  struct Postings {
    uint32_t record = 0;
    std::map<testing_support::Bytes, std::vector<std::pair<uint8_t, uint32_t>>> byKey;
  };
  // Keeps the ordinal byte as the index stores it: a part under 128, a
  // whole word from the 128th on under 127.
  static int CollectPosting(void* c, const uint8_t* key, size_t length, int field, int ordinal,
                            int part) {
    auto* p = static_cast<Postings*>(c);
    testing_support::Bytes term = testing_support::TermKey(static_cast<uint16_t>(field), "");
    term.insert(term.end(), key, key + length);
    const uint8_t stored = part != 0 ? 128 : ordinal >= 128 ? 127 : static_cast<uint8_t>(ordinal);
    p->byKey[term].push_back({stored, p->record});
    return 0;  // go on
  }

  // Eight records of red and other cars in fields 5 and 6.
  void storeCars() {
    const std::pair<uint16_t, const char*> records[] = {
        {5, "red car fast"}, {5, "car red"}, {5, "red big car"},   {5, "red car"},
        {5, "blue"},         {6, "red car"}, {6, "red small car"}, {5, "a red car"}};
    uint32_t number = 0;
    for (const auto& [field, text] : records) {
      postings_.record = ++number;
      store(number, field, text);
    }
  }

  // Closes the stored records, as a search meets records nobody has open.
  void closeRecords() {
    for (DbRecord* r : open_) RecordRelease(r);
    open_.clear();
  }

  testing_support::MemoryWordIndex index_{3};
  Postings postings_;
  uint32_t last_ = 0;
};

TEST_F(PhraseSearchRun, ASliceAtEveryCandidateFindsWhatOneUnbrokenRunFinds) {
  storeCars();
  const struct {
    const char* phrase;
    uint16_t field;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"red car", 5, {1, 4, 8}},
      {"red car", kTermAnyIndexedField, {1, 4, 6, 8}},
      {"red * car", kTermAnyIndexedField, {3, 7}},
      {"red .. car", 5, {1, 3, 4, 8}},
      {"car red", 5, {2}},
  };
  for (const auto& c : cases) {
    int unbroken = 0;
    int sliced = 0;
    EXPECT_EQ(search(c.phrase, c.field, false, &unbroken), c.expected) << c.phrase;
    EXPECT_EQ(search(c.phrase, c.field, true, &sliced), c.expected) << c.phrase << ", sliced";
    EXPECT_EQ(unbroken, 1) << c.phrase;
    EXPECT_GT(sliced, static_cast<int>(c.expected.size())) << c.phrase;
  }
}

// Only records of the input set, or of every record without one, that are
// not in the output set yet are candidates: each found leaves the input
// set, and one found before is neither examined nor taken out of it again.
TEST_F(PhraseSearchRun, CandidatesAreTheInputSetsRecordsNotFoundYet) {
  storeCars();  // "red car" stands in field 5 of records 1, 4 and 8
  const struct {
    const char* name;
    bool inputSet;
    std::vector<uint32_t> in;
    std::vector<uint32_t> out;
    std::vector<uint32_t> found;
    std::vector<uint32_t> inLeft;
    uint32_t examined;
  } cases[] = {
      {"every record", true, {1, 2, 3, 4, 5, 6, 7, 8}, {}, {1, 4, 8}, {2, 3, 5, 6, 7}, 3},
      {"part of the records", true, {2, 3, 4, 6}, {}, {4}, {2, 3, 6}, 1},
      {"one found before", true, {1, 2, 3, 4, 8}, {4}, {1, 4, 8}, {2, 3, 4}, 2},
      {"no input set", false, {}, {}, {1, 4, 8}, {}, 3},
      {"no input set, one found before", false, {}, {1}, {1, 4, 8}, {}, 2},
  };
  const auto setOf = [](const std::vector<uint32_t>& records) {
    RecordBitmap* set = RecordBitmap::create();
    for (const uint32_t r : records) {
      int state = 1;
      EXPECT_EQ(RecordBitmap::set(set, r, &state), kStatusOk);
    }
    return set;
  };
  for (const auto& c : cases) {
    RecordBitmap* in = c.inputSet ? setOf(c.in) : nullptr;
    RecordBitmap* out = setOf(c.out);
    int calls = 0;
    EXPECT_EQ(run("red car", 5, in, out, false, &calls), c.examined) << c.name;
    EXPECT_EQ(testing_support::RecordsOf(out), c.found) << c.name;
    if (in != nullptr) {
      EXPECT_EQ(testing_support::RecordsOf(in), c.inLeft) << c.name;
    }
    RecordBitmap::release(in);
    RecordBitmap::release(out);
  }
}

// Records nobody has open are found from the index's positions where they
// are exact; the rest are read, and both must find what the text holds.
TEST_F(PhraseSearchRun, PositionsFindWhatTheRecordTextHolds) {
  std::string filler;
  for (int i = 0; i < 125; ++i) filler += "w ";
  const std::pair<uint16_t, std::string> records[] = {
      {5, "red red red car"},           // 1: a repeated word
      {5, "red car red"},               // 2
      {5, "car red car"},               // 3
      {5, "x red"},                     // 4: the phrase across two fields
      {5, filler + "red car"},          // 5: car is the 127th word
      {5, filler + "red bus w w car"},  // 6: car stands after the 127th word
      {5, "car w"},                     // 7: the first word of the field
  };
  uint32_t number = 0;
  for (const auto& [field, text] : records) {
    postings_.record = ++number;
    if (number == 4) {
      store(number,
            {{field, testing_support::FieldText(text)}, {6, testing_support::FieldText("car y")}});
    } else {
      store(number, field, text);
    }
  }
  closeRecords();
  const struct {
    const char* phrase;
    uint16_t field;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"red red car", 5, {1}},
      {"red car", 5, {1, 2, 3, 5}},
      {"red car", kTermAnyIndexedField, {1, 2, 3, 5}},
      {"car red", 5, {2, 3}},
      {"red .. car", 5, {1, 2, 3, 5, 6}},
      {"* car", 5, {1, 2, 3, 5, 6}},
      {"* w", 5, {5, 6, 7}},
  };
  for (const auto& c : cases) {
    int calls = 0;
    EXPECT_EQ(search(c.phrase, c.field, false, &calls), c.expected) << c.phrase;
    EXPECT_EQ(search(c.phrase, c.field, true, &calls), c.expected) << c.phrase << ", sliced";
  }
}

// A phrase whose words have many postings over record numbers of three
// bytes finds from the positions exactly the records where the words stand
// next to each other, as few postings do (the postings are grouped by
// record differently when there are many).
TEST_F(PhraseSearchRun, ManyPostingsOverWideRecordNumbersAreMatchedPerRecord) {
  std::map<uint8_t, std::vector<uint32_t>> red, car;  // ordinal -> records
  std::vector<uint32_t> expected;
  for (uint32_t i = 0; i < 300; ++i) {
    const uint32_t record = 1 + 233 * i;  // up to 69,668: above two bytes
    const auto at = static_cast<uint8_t>(i % 100);
    red[at].push_back(record);
    if (i % 3 == 0) {
      car[static_cast<uint8_t>(at + 2)].push_back(record);  // a word between them
    } else {
      car[static_cast<uint8_t>(at + 1)].push_back(record);
      expected.push_back(record);
    }
    if (i % 5 == 0) car[static_cast<uint8_t>(at + 40)].push_back(record);  // a far one too
  }
  const auto apply = [this](const std::string& word,
                            const std::map<uint8_t, std::vector<uint32_t>>& postings) {
    std::vector<testing_support::Bytes> keys;
    for (const auto& [ordinal, records] : postings) {
      for (const uint32_t record : records)
        keys.push_back(testing_support::RecordKey(ordinal, record));
    }
    const std::string key = keyOf(word);
    ASSERT_EQ(index_.apply(testing_support::TermKey(5, key), keys), kStatusOk);
  };
  apply("red", red);
  apply("car", car);
  last_ = 70000;
  int calls = 0;
  EXPECT_EQ(search("red car", 5, false, &calls), expected);
  EXPECT_EQ(search("red car", 5, true, &calls), expected);
}

// An open record may hold edits the index does not show yet: its text is
// what the phrase is matched against.
TEST_F(PhraseSearchRun, AnOpenRecordIsMatchedAgainstItsEdits) {
  postings_.record = 1;
  store(1, 5, "red car");
  postings_.record = 2;
  store(2, 5, "red car");
  DbRecord* edited = open_.front();
  edit(edited, 5, testing_support::FieldText("red bus"));
  int calls = 0;
  EXPECT_EQ(search("red car", 5, false, &calls), std::vector<uint32_t>{2});
}

}  // namespace
}  // namespace norvane::engine
