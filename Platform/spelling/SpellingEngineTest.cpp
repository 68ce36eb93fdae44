/*
 * Exercises the spelling engine through its public calls, with lexicon files written to a
 * temporary folder and, in one case, the system's Hunspell dictionaries. The fixture gives each
 * test a new session, and its helpers turn the engine's numbers and packed buffers into plain
 * values that the tests compare. The cases go from refused input through added words, code pages,
 * ignore options and ranking to the limits of the output buffer. The free functions for distance,
 * language names and the lexicon folder are tested without a session.
 */
#include "Platform/spelling/SpellingEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/spelling/SpellingTestDictionaries.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::spelling {
namespace {

class SpellingEngineTest : public ::testing::Test {
 protected:
  // The files are written before any test opens a lexicon, because open() joins its name to
  // folder_. ASSERT_GE ends the test at once if no session could be had, as nothing after it would
  // mean anything.
  void SetUp() override {
    folder_ = testing_env::makeTempFolder("spell");
    testing::WriteTestLexicons(folder_);
    session_ = SSCE_OpenSession();
    ASSERT_GE(session_, 0);
  }
  void TearDown() override { SSCE_CloseSession(session_); }

  std::int16_t open(const std::string& name) {
    return SSCE_OpenLex(session_, (folder_ + "/" + name).c_str(), 0);
  }
  // The sign is checked on its own because kSpellingFailed, -1, has all the dubious bits set: a
  // failed call would otherwise look like an unknown word. buffer is passed only to fill the
  // parameter.
  bool accepts(const char* word) {
    char buffer[81];
    const std::int16_t answer = SSCE_CheckWord(session_, word, buffer, sizeof buffer);
    EXPECT_GE(answer, 0) << word;
    return (answer & kWordDubiousBits) == 0;
  }
  struct Suggestion {
    std::string word;
    int score;
  };
  // Walks the packed list by stepping over each word and its NUL, pairing word i with scores[i].
  // The walk must stop on the empty word, which the last check confirms. Room is made for 20 words
  // of up to 80 characters.
  std::vector<Suggestion> suggest(const char* word) {
    char buffer[20 * 81];
    std::int16_t scores[20] = {};
    const std::int16_t n = SSCE_Suggest(session_, word, 100, buffer, sizeof buffer, scores, 20);
    std::vector<Suggestion> out;
    const char* p = buffer;
    for (int i = 0; i < n && *p != '\0'; ++i, p += std::strlen(p) + 1)
      out.push_back({p, scores[i]});
    EXPECT_EQ(*p, '\0') << "an empty word ends the list";
    return out;
  }

  std::string folder_;
  std::int16_t session_ = -1;
};

TEST_F(SpellingEngineTest, LexiconsThatCannotBeUsedGiveNegativeNumbers) {
  // Each file fails at a different step: broken.clx names a pair that does not exist, empty.clx
  // has no first line to follow, and words.txt exists but has an ending that no reader takes.
  testing::WriteTestFile(folder_ + "/broken.clx", "nothing-here\n");
  testing::WriteTestFile(folder_ + "/empty.clx", "");
  testing::WriteTestFile(folder_ + "/words.txt", "cat\n");
  for (const char* name : {"missing.tlx", "missing.clx", "broken.clx", "empty.clx", "words.txt"})
    EXPECT_LT(open(name), 0) << name;
  EXPECT_LT(SSCE_OpenLex(session_, nullptr, 0), 0);
  EXPECT_LT(SSCE_CreateLex(session_, "path", 0), 0) << "a lexicon in memory has no path";
  // A number that was once valid must fail after its close, not only one never given out. No
  // session is opened in between, since a new one would take over the freed slot.
  const std::int16_t closed = SSCE_OpenSession();
  SSCE_CloseSession(closed);
  char buffer[81];
  EXPECT_LT(SSCE_CheckWord(closed, "cat", buffer, 81), 0);
  EXPECT_LT(SSCE_CreateLex(closed, nullptr, 0), 0);
  EXPECT_LT(SSCE_SetOption(closed, 1, 1), 0);
  // Lexicon 42 is past the end of the session's list, and session -3 below tests the sign.
  EXPECT_LT(SSCE_AddToLex(session_, 42, "cat", 105, nullptr), 0);
  EXPECT_LT(SSCE_CheckWord(-3, "cat", buffer, 81), 0);
}

TEST_F(SpellingEngineTest, AddedWordsAreAcceptedUntilTheLexiconIsClearedOrClosed) {
  const std::int16_t lexicon = SSCE_CreateLex(session_, nullptr, 0);
  ASSERT_GE(lexicon, 0);
  // Asked before the word is added, so that the later acceptance can only come from SSCE_AddToLex.
  EXPECT_FALSE(accepts("zorblat"));
  EXPECT_EQ(SSCE_AddToLex(session_, lexicon, "zorblat", 105, nullptr), 0);
  EXPECT_TRUE(accepts("zorblat"));
  EXPECT_TRUE(accepts("Zorblat")) << "a capitalised word is known by its lower-case form";
  EXPECT_FALSE(accepts("zorblats"));
  EXPECT_EQ(SSCE_ClearLex(session_, lexicon), 0);
  EXPECT_FALSE(accepts("zorblat"));
  // Added again after the clear, so that the refusal after SSCE_CloseLex is due to the close and
  // not to an already empty lexicon.
  SSCE_AddToLex(session_, lexicon, "zorblat", 105, nullptr);
  EXPECT_EQ(SSCE_CloseLex(session_, lexicon), 0);
  EXPECT_FALSE(accepts("zorblat"));
  EXPECT_LT(SSCE_ClearLex(session_, lexicon), 0) << "a closed lexicon is gone";
}

TEST_F(SpellingEngineTest, WordListsAndDictionariesAreReadInWindows1252) {
  // The file has a byte order mark, CRLF line ends and a blank last line. If the mark or a
  // carriage return stayed in a word, the checks for "café" and "naïve" would fail.
  testing::WriteTestFile(folder_ + "/sc0809.tlx",
                         "\xEF\xBB\xBF"
                         "caf\xC3\xA9\r\nna\xC3\xAFve\r\n\r\n");
  ASSERT_GE(open("sc0809.tlx"), 0);
  ASSERT_GE(open("sp0809.clx"), 0);
  EXPECT_TRUE(accepts("caf\xE9")) << "UTF-8 in the file, Windows-1252 in the call";
  EXPECT_TRUE(accepts("na\xEFve"));
  EXPECT_FALSE(accepts("cafe"));
  EXPECT_TRUE(accepts("colour"));
  EXPECT_TRUE(accepts("colours")) << "the dictionary's affixes apply";
  EXPECT_TRUE(accepts("Cat"));
  EXPECT_TRUE(accepts("co-operate"));
  EXPECT_FALSE(accepts("color"));
  EXPECT_FALSE(accepts("teh"));
}

// Each row pairs a word its option accepts with one it must leave alone: "zorBlat" has its capital
// at index 3, so it is mixed case but not capitalised, and "Zorblat" is the reverse. Switching the
// option off again keeps the rows independent of each other.
TEST_F(SpellingEngineTest, IgnoreOptionsAcceptTheirKindOfWord) {
  ASSERT_GE(open("sp0809.clx"), 0);
  struct Row {
    std::uint32_t option;
    const char* accepted;
    const char* stillDubious;
  } rows[] = {
      {kIgnoreCapitalised, "Zorblat", "zorBlat"},
      {kIgnoreAllCapitals, "ZORBLAT", "Zorblat"},
      {kIgnoreMixedCase, "zorBlat", "Zorblat"},
      {kIgnoreWithDigits, "zorb1at", "zorblat"},
  };
  for (const Row& row : rows) {
    EXPECT_FALSE(accepts(row.accepted)) << row.accepted << " before the option";
    SSCE_SetOption(session_, row.option, 1);
    EXPECT_TRUE(accepts(row.accepted)) << row.option;
    EXPECT_FALSE(accepts(row.stillDubious)) << row.option;
    SSCE_SetOption(session_, row.option, 0);
    EXPECT_FALSE(accepts(row.accepted)) << row.option << " off again";
  }
  // 0x10 lies outside the four ignore bits, so it is stored and "Zorblat" stays unknown.
  EXPECT_EQ(SSCE_SetOption(session_, 0x10, 1), 0) << "other options are kept";
  EXPECT_FALSE(accepts("Zorblat"));
}

TEST_F(SpellingEngineTest, SuggestionsComeBestFirstWithTheirScores) {
  ASSERT_GE(open("sp0809.clx"), 0);
  const std::int16_t lexicon = SSCE_CreateLex(session_, nullptr, 0);
  // "The" and "ten" come from a word lexicon, so the list mixes both sources. "ten" is one
  // substitution from "teh" and ties with "the" at 90; "the" leads because dictionary suggestions
  // are gathered first and the sort is stable.
  SSCE_AddToLex(session_, lexicon, "The", 105, nullptr);
  SSCE_AddToLex(session_, lexicon, "ten", 105, nullptr);
  const std::vector<Suggestion> got = suggest("teh");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].word, "the");
  EXPECT_EQ(got[0].score, 90) << "one transposition";
  bool sawThe = false;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (i > 0) {
      EXPECT_LE(got[i].score, got[i - 1].score) << got[i].word;
    }
    if (got[i].word == "The") {
      sawThe = true;
      EXPECT_EQ(got[i].score, 89) << "one transposition, and the case differs";
    }
    if (got[i].word == "ten") {
      EXPECT_EQ(got[i].score, 90);
    }
  }
  EXPECT_TRUE(sawThe);
}

TEST_F(SpellingEngineTest, SuggestionsNeverRunPastTheBuffer) {
  ASSERT_GE(open("sp0809.clx"), 0);
  // The sizes lie around the fit of three-letter words: one takes 3 + 1 + 1 = 5 bytes, so 4 is
  // just too small, and two take 4 + 4 + 1 = 9.
  for (std::int32_t size : {1, 2, 4, 5, 9}) {
    // Eight marker bytes follow the size the engine is told, so a write past the end shows up as a
    // changed '#'.
    std::vector<char> buffer(static_cast<std::size_t>(size) + 8, '#');
    std::int16_t scores[4] = {-7, -7, -7, -7};
    const std::int16_t n = SSCE_Suggest(session_, "cta", 100, buffer.data(), size, scores, 2);
    EXPECT_GE(n, 0) << size;
    EXPECT_LE(n, 2);
    for (std::size_t i = static_cast<std::size_t>(size); i < buffer.size(); ++i)
      EXPECT_EQ(buffer[i], '#') << "byte " << i << " of a buffer of " << size;
    // With a count of 2, the third score must keep its starting value.
    EXPECT_EQ(scores[2], -7);
    // The words given and the empty word that ends them fit.
    std::size_t used = 0;
    for (int i = 0; i < n; ++i) used += std::strlen(buffer.data() + used) + 1;
    EXPECT_EQ(buffer[used], '\0');
  }
}

// The system's dictionaries, which the project's installer puts in place.
TEST_F(SpellingEngineTest, TheSystemsEnglishDictionariesTellColourFromColor) {
  struct Row {
    const char* dictionary;
    const char* accepted;
    const char* dubious;
  } rows[] = {{"/usr/share/hunspell/en_GB", "colour", "color"},
              {"/usr/share/hunspell/en_US", "color", "colour"}};
  for (const Row& row : rows) {
    // A new session for each row, because all open lexicons take part in a check: the British
    // dictionary left open would accept "colour" in the American row. TearDown closes the last
    // one.
    SSCE_CloseSession(session_);
    session_ = SSCE_OpenSession();
    // The line starts with '/', so it is used as it stands and not joined to folder_.
    testing::WriteTestFile(folder_ + "/system.clx", std::string(row.dictionary) + "\n");
    ASSERT_GE(open("system.clx"), 0) << row.dictionary;
    EXPECT_TRUE(accepts(row.accepted)) << row.dictionary;
    EXPECT_FALSE(accepts(row.dubious)) << row.dictionary;
  }
}

// The rows cover an empty word, two separate swaps ("abcd" to "badc" is 2) and a case difference
// that counts as an edit only when case matters. "caf\xE9" against "CAF\xC9" shows that letters
// beyond ASCII are lowered too.
TEST(WordDistance, CountsEditsWithTranspositionsAsOne) {
  struct Row {
    const char* a;
    const char* b;
    bool ignoreCase;
    int distance;
  } rows[] = {
      {"teh", "the", false, 1},   {"teh", "The", true, 1},         {"teh", "The", false, 2},
      {"cat", "cat", false, 0},   {"", "abc", false, 3},           {"colour", "color", false, 1},
      {"abcd", "badc", false, 2}, {"caf\xE9", "CAF\xC9", true, 0}, {"kitten", "sitting", false, 3},
  };
  for (const Row& row : rows)
    EXPECT_EQ(WordDistance(row.a, row.b, row.ignoreCase), row.distance) << row.a << " " << row.b;
}

TEST(LanguageNameOf, GivesEnglishNamesOfLanguageIdentifiers) {
  EXPECT_EQ(LanguageNameOf(0x0809), u"English (United Kingdom)");
  EXPECT_EQ(LanguageNameOf(0x0409), u"English (United States)");
  EXPECT_EQ(LanguageNameOf(0x0407), u"German (Germany)");
  EXPECT_EQ(LanguageNameOf(0x10809), u"English (United Kingdom)")
      << "the high word is not looked at";
  // An identifier without a locale gives an empty name rather than a made-up one.
  EXPECT_TRUE(LanguageNameOf(0x00FF).empty());
}

TEST(SpellingLexiconFolder, IsTheProgramsFolderUnlessATestSetsOne) {
  const std::string own = SpellingLexiconFolder();
  EXPECT_EQ(own, testing_env::builtProgram("Platform/spelling"));
  SetSpellingLexiconFolder("/somewhere");
  EXPECT_EQ(SpellingLexiconFolder(), "/somewhere");
  // The folder is shared by the whole process, so the empty text also puts it back for tests that
  // run later.
  SetSpellingLexiconFolder("");
  EXPECT_EQ(SpellingLexiconFolder(), own);
}

}  // namespace
}  // namespace norvane::spelling
