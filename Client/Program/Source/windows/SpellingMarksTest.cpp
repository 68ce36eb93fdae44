/*
 * Tests how text is cut into words and how the marks of its cells change as words are checked,
 * ignored and cleared. The scanner tests need no spelling session: a callback gathers the words,
 * which are compared with their cell offsets. The marking tests open a session for each test and
 * compare the whole mark array as a string with one digit per cell, so a mark on a neighbouring
 * word or separator shows up too.
 */
#include "Client/Program/Source/windows/SpellingMarks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Program/Source/windows/SpellingSession.h"
#include "Client/Program/Source/windows/SpellingTestSupport.h"

namespace norvane::windows_test {
namespace {

using namespace windows;

// The defaulted comparison takes in the offsets as well as the text, so a word found at the wrong
// cells fails.
struct Word {
  std::u32string text;
  std::int32_t start, end;
  bool operator==(const Word&) const = default;
};

// Copies the code points, because the scanner's buffer lasts only as long as the scan. Answering 1
// lets it go on to the next word.
int collect(void* context, char32_t* first, char32_t* end, std::int32_t start, std::int32_t stop) {
  static_cast<std::vector<Word>*>(context)->push_back({std::u32string(first, end), start, stop});
  return 1;
}

// The scan of a whole text of one segment.
int scan(const std::string& bytes, std::vector<Word>* words, bool utf8 = false) {
  TestText text(bytes, utf8);
  return ScanWords(text.get(), words, 0, text.get()->length(), &collect);
}

TEST(ScanWords, CutsSegmentsIntoTheWordsThatAreChecked) {
  struct Row {
    const char* name;
    std::string segment;
    std::vector<Word> words;
  } rows[] = {
      {"a number first is not checked", "2nd", {}},
      {"a word", "edition", {{U"edition", 0, 7}}},
      {"capitals and digits only", "B52", {}},
      {"a letter makes it a word", "B52s", {{U"B52s", 0, 4}}},
      {"capitals alone are checked", "ABC", {{U"ABC", 0, 3}}},
      {"the apostrophe stays inside", "it's", {{U"it's", 0, 4}}},
      {"the right quotation mark too", "it\x92s", {{U"it\u2019s", 0, 4}}},
      {"the hyphen stays inside", "co-operate", {{U"co-operate", 0, 10}}},
      {"a slash cuts", "black/white", {{U"black", 0, 5}, {U"white", 6, 11}}},
      {"a full stop at the end is not part", "black/white.", {{U"black", 0, 5}, {U"white", 6, 11}}},
      {"a later full stop makes an address", "black/white.com", {}},
      {"a full stop after four letters", "abcd.efgh", {}},
      {"an at sign", "me@example", {}},
      {"abbreviations", "e.g.", {{U"e", 0, 1}, {U"g", 2, 3}}},
      {"capital abbreviations", "U.S.A.", {{U"U", 0, 1}, {U"S", 2, 3}, {U"A", 4, 5}}},
      {"leading punctuation is passed over", "(teh)", {{U"teh", 1, 4}}},
      {"only punctuation", "--", {}},
  };
  for (const Row& row : rows) {
    std::vector<Word> words;
    const int answer = scan(row.segment, &words);
    // The answer is 1 both for words that were cut and for a segment that is not to be checked;
    // only the list of words tells the two apart.
    EXPECT_EQ(answer, 1) << row.name;
    EXPECT_EQ(words, row.words) << row.name;
  }
}

TEST(ScanWords, ReadsUtf8CellsAsCodePointsWithTheirCellOffsets) {
  std::vector<Word> words;
  // Each accented letter takes two cells but is one code point, so the first word ends at 5 and
  // the second, after the slash, runs from 6 to 12.
  EXPECT_EQ(scan("caf\xC3\xA9/na\xC3\xAFve", &words, true), 1);
  EXPECT_EQ(words, (std::vector<Word>{{U"caf\u00e9", 0, 5}, {U"na\u00efve", 6, 12}}));
  words.clear();
  // A stray continuation byte is passed over; a broken sequence ends the text.
  EXPECT_EQ(scan("ab\x80"
                 "cd\xC3"
                 "e",
                 &words, true),
            1);
  // The stray byte at cell 2 splits nothing but still counts in the offsets, so four letters span
  // five cells.
  EXPECT_EQ(words, (std::vector<Word>{{U"abcd", 0, 5}}));
  words.clear();
  // The two bytes would decode to 0x2F, a slash, which would cut the text into two words.
  EXPECT_EQ(scan("x\xC0\xAFy", &words, true), 1) << "an overlong form is passed over";
  EXPECT_EQ(words, (std::vector<Word>{{U"xy", 0, 4}}));
}

TEST(ScanWords, LongSegmentsAreNotCheckedAndNeverOverrunTheScanner) {
  std::vector<Word> words;
  EXPECT_EQ(scan(std::string(80, 'a'), &words), 1);
  EXPECT_EQ(words.size(), 1u) << "80 letters are a word";
  words.clear();
  EXPECT_EQ(scan(std::string(81, 'a'), &words), 1);
  EXPECT_TRUE(words.empty()) << "81 letters are too long";
  words.clear();
  // A short word followed by more punctuation than the scanner has room for.
  EXPECT_EQ(scan("teh" + std::string(400, '!'), &words), 1);
  EXPECT_TRUE(words.empty());
  words.clear();
  // The room of 81 code points is used up before leading punctuation is dropped, so the word
  // behind it is never reached.
  EXPECT_EQ(scan(std::string(300, '(') + "teh", &words), 1);
  EXPECT_TRUE(words.empty());
}

TEST(ScanWords, TheCallbackCanStopTheScan) {
  TestText text("one/two/three");
  auto stop = [](void* context, char32_t*, char32_t*, std::int32_t, std::int32_t) {
    return ++*static_cast<int*>(context) == 2 ? 2 : 1;
  };
  int calls = 0;
  // The second word's answer of 2 ends the scan and becomes its result; "three" is never handed
  // over.
  EXPECT_EQ(ScanWords(text.get(), &calls, 0, 13, stop), 2);
  EXPECT_EQ(calls, 2);
  auto none = [](void*, char32_t*, char32_t*, std::int32_t, std::int32_t) { return 0; };
  EXPECT_EQ(ScanWords(text.get(), nullptr, 0, 13, none), 0);
  EXPECT_EQ(ScanWords(text.get(), nullptr, 13, 5, none), 0) << "an empty range";
}

// The guard is a member, so it is built before SetUp opens the session and destroyed after
// TearDown has released it.
class SpellingMarksTest : public SpellingFolderTest {
 protected:
  void SetUp() override {
    SpellingFolderTest::SetUp();
    session_ = FindSpellingSession(0x0809, 0, nullptr);
    ASSERT_EQ(session_->open(false), 1);
  }
  void TearDown() override {
    session_->release();
    SpellingFolderTest::TearDown();
  }
  SpellingWordListGuard guard_;
  SpellingSession* session_ = nullptr;
};

TEST_F(SpellingMarksTest, CheckingMarksDubiousWordsAndOnlyUncheckedSegments) {
  TestText text("teh cat x 2nd colour/colr");
  CheckTextRange(text.get(), session_, 0, text.get()->length());
  // A segment is first marked checked as a whole, then its dubious words are overwritten with 2.
  // So the slash at cell 20 has 1, as do the single letter and the number, which never reach the
  // engine; separators stay 0.
  EXPECT_EQ(text.marks(), "2220111010111011111112222");
  // Text drawn again is checked only where marks are 0: a segment whose
  // cells are all marked is not given to the engine again.
  std::fill(text.get()->marks(), text.get()->marks() + 3, kSpellingChecked);
  CheckTextRange(text.get(), session_, 0, text.get()->length());
  EXPECT_EQ(text.marks().substr(0, 3), "111");
  // One cell not checked brings its whole segment back.
  text.get()->marks()[1] = kSpellingNotChecked;
  // The check starts at cell 1, walks back to cell 0 and on to the space, and marks all three
  // cells anew.
  CheckTextRange(text.get(), session_, 0, text.get()->length());
  EXPECT_EQ(text.marks().substr(0, 3), "222");
}

TEST_F(SpellingMarksTest, ARangeIsCutToItsStartAndTheText) {
  TestText text("cat cat teh");
  CheckTextRange(text.get(), session_, 2, 4);
  // The range covers cells 2 to 5. Its first piece is a lone "t", too short to look up and so just
  // marked checked; the second is "ca", which is dubious.
  EXPECT_EQ(text.marks(), "00102200000") << "segments begin and end no further than the range";
  CheckTextRange(text.get(), session_, 8, 100);
  EXPECT_EQ(text.marks(), "00102200222");
  // A start at the text's end and a missing session both return before a mark is touched.
  CheckTextRange(text.get(), session_, 11, 5);
  CheckTextRange(text.get(), nullptr, 0, 11);
  EXPECT_EQ(text.marks(), "00102200222");
}

TEST_F(SpellingMarksTest, FindsTheWordAtAPosition) {
  TestText text("the black/white cat");
  struct Row {
    std::int32_t position;
    bool found;
    std::int32_t start, end;
  } rows[] = {{0, true, 0, 3}, {3, true, 0, 3},    {4, true, 4, 9},
              {9, true, 4, 9}, {10, true, 10, 15}, {19, true, 16, 19}};
  // A position just after a word still finds it: 3 gives "the" and 9, on the slash, gives "black",
  // while 10 gives "white".
  for (const Row& row : rows) {
    std::int32_t start = -1, end = -1;
    EXPECT_EQ(FindWordAt(text.get(), row.position, &start, &end), row.found) << row.position;
    EXPECT_EQ(start, row.start) << row.position;
    EXPECT_EQ(end, row.end) << row.position;
  }
  TestText number("x 2nd");
  std::int32_t start = -1, end = -1;
  // The segment "2nd" begins with a digit, so the scan hands over no word and there is nothing to
  // find.
  EXPECT_FALSE(FindWordAt(number.get(), 3, &start, &end));
  EXPECT_EQ(GetWordText(text.get(), 12, &start, &end), u"white");
}

TEST_F(SpellingMarksTest, IgnoreMarksOneWordAndIgnoreAllChecksTheTextAgain) {
  TestText text("teh colr teh");
  CheckTextRange(text.get(), session_, 0, 12);
  ASSERT_EQ(text.marks(), "222022220222");
  EXPECT_EQ(IgnoreWord(text.get(), 1), 1);
  EXPECT_EQ(text.marks(), "333022220222");
  // The word at 10 is the second "teh", but the dubious marks of "colr" are cleared too; the
  // ignored marks of 3 stay.
  EXPECT_EQ(IgnoreWordAll(text.get(), session_, 10), 1);
  EXPECT_EQ(text.marks(), "333000000000") << "the dubious marks are cleared to be checked again";
  CheckTextRange(text.get(), session_, 0, 12);
  // The first word keeps 3 because only cells marked 0 start a check; "colr" is looked up again
  // and is still dubious.
  EXPECT_EQ(text.marks(), "333022220111") << "teh is ignored everywhere now";
  EXPECT_EQ(ClearWordMarks(text.get(), 5), 1);
  EXPECT_EQ(text.marks(), "333000000111");
}

}  // namespace
}  // namespace norvane::windows_test
