/*
 * Runs spelling sessions against lexicon files in a test folder: opening and its failure, sharing
 * and release, word checks, the ignore-all list, the ignore options and file naming. Sessions are
 * shared through a process-wide list, so the tests hand back their uses through Held; one left
 * over would be found again, perhaps already open, by a later test asking for the same language,
 * variant and word list.
 */
#include "Client/Program/Source/windows/SpellingSession.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/windows/SpellingTestSupport.h"

namespace norvane::windows_test {
namespace {

using windows::FindSpellingSession;
using windows::IgnoreAllWords;
using windows::SpellingSession;

// Releases a session at the end of a test.
struct Held {
  explicit Held(SpellingSession* s) : session(s) {}
  ~Held() {
    // A test that releases by hand sets the pointer to null, so that the same use is not given
    // back twice.
    if (session != nullptr) session->release();
  }
  SpellingSession* session;
};

int check(SpellingSession* session, std::u32string_view word) {
  return session->checkWord(word.data(), static_cast<std::int32_t>(word.size()));
}

class SpellingSessionTest : public SpellingFolderTest {};

TEST_F(SpellingSessionTest, OpensTheLanguagesLexiconFilesAndNeedsAMainOne) {
  uitest::RecordingBoxes boxes;
  Held uk(FindSpellingSession(0x0809, 0, nullptr));
  ASSERT_NE(uk.session, nullptr);
  EXPECT_FALSE(uk.session->isOpen()) << "made closed";
  EXPECT_EQ(uk.session->open(false), 1) << "only sp0809.clx is there";
  // This session and the 0x0409 one below give opposite answers to the same two words, so each
  // reads its own language's lexicon.
  EXPECT_EQ(check(uk.session, U"colour"), 0);
  EXPECT_EQ(check(uk.session, U"color"), 1);
  Held us(FindSpellingSession(0x0409, 0, nullptr));
  EXPECT_EQ(us.session->open(false), 1);
  EXPECT_EQ(check(us.session, U"colour"), 1);
  EXPECT_EQ(check(us.session, U"color"), 0);
  EXPECT_TRUE(boxes.boxes().empty());

  // The supplementary word lists and the medical lexicon take part.
  spelling::testing::WriteTestFile(folder_ + "/sc0809.tlx", "zorblat\n");
  spelling::testing::WriteTestFile(folder_ + "/sp0809.tlx", "quux\n");
  spelling::testing::WriteTestFile(folder_ + "/sm0809.tlx", "femur\n");
  // Variant 1 makes a separate session, so its open reads the folder with the new files; uk is
  // already open and would not look again.
  Held medical(FindSpellingSession(0x0809, 1, nullptr));
  ASSERT_NE(medical.session, uk.session);
  ASSERT_EQ(medical.session->open(false), 1);
  for (const char32_t* word : {U"zorblat", U"quux", U"femur", U"colour"})
    EXPECT_EQ(check(medical.session, word), 0);
  // 4 & 3 is 0, which matches the variant uk was made with.
  Held plain(FindSpellingSession(0x0809, 4, nullptr));
  EXPECT_EQ(plain.session, uk.session) << "only the variant's low two bits count";
}

TEST_F(SpellingSessionTest, WithoutAMainLexiconTheMessageShowsOnceUntilForced) {
  uitest::LibraryStrings strings;
  uitest::RecordingBoxes boxes;
  Held german(FindSpellingSession(0x0407, 0, nullptr));
  EXPECT_EQ(german.session->open(false), 0);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_NE(boxes.boxes()[0].textW.find(u"0407 - German (Germany)"), std::u16string::npos);
  EXPECT_FALSE(german.session->isOpen());
  EXPECT_EQ(check(german.session, U"xqzzy"), 0) << "a closed session finds nothing dubious";
  EXPECT_EQ(german.session->open(false), 0);
  EXPECT_EQ(boxes.boxes().size(), 1u) << "not tried again";
  spelling::testing::WriteTestFile(folder_ + "/sp0407.clx", "uk\n");
  // Force passes over the remembered failure, and the file just written now serves as the main
  // lexicon, so no second box appears.
  EXPECT_EQ(german.session->open(true), 1) << "a forced open tries again";
  EXPECT_EQ(boxes.boxes().size(), 1u);
}

TEST_F(SpellingSessionTest, WindowsWithTheSameSettingsShareASession) {
  Held a(FindSpellingSession(0x0809, 0, nullptr));
  Held b(FindSpellingSession(0x0809, 0, nullptr));
  EXPECT_EQ(a.session, b.session);
  windows::SpellingWordList userWords;
  // userWords is declared before c, so it is destroyed after the session that points to it.
  Held c(FindSpellingSession(0x0809, 0, &userWords));
  Held d(FindSpellingSession(0x0409, 0, nullptr));
  EXPECT_NE(c.session, a.session) << "another user dictionary";
  EXPECT_NE(d.session, a.session);
  // a and b hold one session with two uses; this drops the count to 1, and b's release below ends
  // it.
  a.session->release();
  a.session = nullptr;
  ASSERT_EQ(b.session->open(false), 1) << "the other window's use keeps it";
  b.session->release();
  b.session = nullptr;
  Held again(FindSpellingSession(0x0809, 0, nullptr));
  EXPECT_FALSE(again.session->isOpen()) << "the last release destroyed the old one";
}

TEST_F(SpellingSessionTest, TheProductsNameAndOneLetterWordsAreNeverDubious) {
  Held s(FindSpellingSession(0x0809, 0, nullptr));
  ASSERT_EQ(s.session->open(false), 1);
  // "Norvanees" has the accepted ending "es", while "Norvanes" leaves "s" and goes to the engine.
  // U+00E9 is one byte in Windows-1252 and so passes as a single letter; the emoji must still
  // leave at least one byte after "q", or the answer would be 0.
  struct Row {
    const char32_t* word;
    int dubious;
  } rows[] = {{U"Norvane", 0}, {U"Norvane's", 0}, {U"Norvanees", 0}, {U"Norvanes", 1},
              {U"norvane", 1}, {U"x", 0},         {U"\u00e9", 0},    {U"q\U0001F600", 1},
              {U"the", 0},     {U"teh", 1}};
  for (const Row& row : rows) EXPECT_EQ(check(s.session, row.word), row.dubious);
}

TEST_F(SpellingSessionTest, IgnoreAllWordsFollowTheListWholeOrAppended) {
  SpellingWordListGuard guard;
  Held s(FindSpellingSession(0x0809, 0, nullptr));
  ASSERT_EQ(s.session->open(false), 1);
  IgnoreAllWords().replace(u"zorblat\r\ncaf\u00e9");
  s.session->syncLexicons();
  EXPECT_EQ(check(s.session, U"zorblat"), 0);
  EXPECT_EQ(check(s.session, U"caf\u00e9"), 0) << "lexicon words go in Windows-1252 too";
  IgnoreAllWords().append(u"quux");
  // append keeps the version, so only the tail, CR LF and "quux", goes to the engine; "zorblat" is
  // still there from the first sync.
  s.session->syncLexicons();
  EXPECT_EQ(check(s.session, U"quux"), 0);
  EXPECT_EQ(check(s.session, U"zorblat"), 0);
  IgnoreAllWords().replace(u"quux");
  s.session->syncLexicons();
  EXPECT_EQ(check(s.session, U"zorblat"), 1) << "a replaced list is loaded again whole";
  EXPECT_EQ(check(s.session, U"quux"), 0);
  s.session->ignoreAllLink().addWord(u"blorp");
  EXPECT_EQ(check(s.session, U"blorp"), 0) << "a word added through the link counts at once";
  EXPECT_NE(IgnoreAllWords().text().find(u"blorp"), std::u16string::npos);
}

TEST_F(SpellingSessionTest, IgnoreOptionsApplyToAnOpenSession) {
  Held s(FindSpellingSession(0x0809, 0, nullptr));
  ASSERT_EQ(s.session->open(false), 1);
  EXPECT_EQ(check(s.session, U"Zorblat"), 1);
  s.session->setIgnoreOptions(spelling::kIgnoreCapitalised);
  EXPECT_EQ(check(s.session, U"Zorblat"), 0);
  // The new bits replace the old ones: the capitalised option is switched off again, so "Zorblat"
  // is dubious once more, while the digit in "zorb1at" lets that word pass.
  s.session->setIgnoreOptions(spelling::kIgnoreWithDigits);
  EXPECT_EQ(check(s.session, U"Zorblat"), 1);
  EXPECT_EQ(check(s.session, U"zorb1at"), 0);
}

TEST(LexiconFilePath, NamesTheLanguageInFourLowerCaseHexDigitsOrMore) {
  // There is no fixture here, so the test sets the shared folder itself before asking for paths.
  spelling::SetSpellingLexiconFolder("/lex");
  EXPECT_EQ(windows::LexiconFilePath("sp", 0x0809, ".clx"), "/lex/sp0809.clx");
  EXPECT_EQ(windows::LexiconFilePath("sc", 0x0C0C, ".tlx"), "/lex/sc0c0c.tlx");
  EXPECT_EQ(windows::LexiconFilePath("sp", 0x10809, ".clx"), "/lex/sp10809.clx");
  spelling::SetSpellingLexiconFolder("");
}

}  // namespace
}  // namespace norvane::windows_test
