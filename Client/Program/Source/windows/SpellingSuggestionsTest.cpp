/*
 * Tests the choice of suggestions on a table of made-up scores, without an engine, and then the
 * way from the engine to a sink and to a menu. The engine tests share a fixture that opens a
 * 0x0809 session before each test and releases it afterwards.
 */
#include "Client/Program/Source/windows/SpellingSuggestions.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/windows/SpellingSession.h"
#include "Client/Program/Source/windows/SpellingTestSupport.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::windows_test {
namespace {

using namespace windows;

// In the capitals row "The" and "Tel" at 89 fall out while "tea" at 89 stays behind the separator;
// in the equal-scores row "Alpha" stays because it ties with the best. With a maximum of 2, three
// candidates may be looked at, but the loop stops once "abd" and "abe" are taken.
TEST(ChooseSuggestions, KeepsThoseNearTheBestScoreBestFirst) {
  const std::u16string separator;
  struct Row {
    const char* name;
    std::u16string word;
    std::vector<ScoredSuggestion> candidates;
    int maximum;
    std::vector<std::u16string> offered;
  } rows[] = {
      {"best 95: threshold 85",
       u"wrod",
       {{u"word", 95}, {u"ward", 86}, {u"wood", 85}, {u"weird", 84}},
       10,
       {u"word", separator, u"ward", u"wood"}},
      {"best 88: threshold 80",
       u"wrod",
       {{u"word", 88}, {u"ward", 80}, {u"weird", 79}},
       10,
       {u"word", separator, u"ward"}},
      {"best 78: nothing", u"wrod", {{u"word", 78}, {u"ward", 78}}, 10, {}},
      {"best 79 is below every threshold", u"wrod", {{u"word", 79}}, 10, {}},
      {"capitals below the best are dropped for a word without capitals",
       u"teh",
       {{u"the", 90}, {u"The", 89}, {u"tech", 90}, {u"ten", 90}, {u"Tel", 89}, {u"tea", 89}},
       10,
       {u"tech", u"ten", u"the", separator, u"tea"}},
      {"a word with capitals keeps them",
       u"Teh",
       {{u"The", 90}, {u"the", 89}},
       10,
       {u"The", separator, u"the"}},
      {"equal best scores sorted ignoring case",
       u"x",
       {{u"beta", 90}, {u"Alpha", 90}, {u"alpha", 90}},
       10,
       {u"Alpha", u"alpha", u"beta"}},
      {"at most maximum",
       u"abc",
       {{u"abd", 90}, {u"abe", 90}, {u"abf", 90}, {u"abg", 90}},
       2,
       {u"abd", u"abe"}},
      {"an empty suggestion ends the list",
       u"abc",
       {{u"abd", 90}, {u"", 90}, {u"abe", 90}},
       10,
       {u"abd"}},
      {"an empty first suggestion gives nothing", u"abc", {{u"", 95}}, 10, {}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(ChooseSuggestions(row.word, row.candidates, row.maximum), row.offered) << row.name;
}

class SpellingSuggestionsTest : public SpellingFolderTest {
 protected:
  void SetUp() override {
    // The base set-up runs first because open needs the lexicon folder. If open fails, the
    // assertion keeps the test body from running.
    SpellingFolderTest::SetUp();
    ui_test::EnsureUiThread();
    session_ = FindSpellingSession(0x0809, 0, nullptr);
    ASSERT_EQ(session_->open(false), 1);
  }
  void TearDown() override {
    // Gives back the use taken in SetUp, so that the session does not stay on the shared list for
    // later tests.
    session_->release();
    SpellingFolderTest::TearDown();
  }
  SpellingSession* session_ = nullptr;
};

TEST_F(SpellingSuggestionsTest, TheMenuOffersTheEnginesBestSuggestionFirst) {
  TestText text("the teh cat");
  MenuHandle menu = CreatePopupMenu();
  AppendMenuW(menu, kMfString, 40118, u"(no suggestions)");
  // Caret 5 lies inside "teh", which covers 4 to 6. Inserting from position 0 pushes the existing
  // item 40118 behind the new ones.
  const int inserted = AddSuggestionsToMenu(text.get(), session_, 5, menu, 0, 12000, 10);
  ASSERT_GE(inserted, 1);
  EXPECT_EQ(GetMenuItemID(menu, 0), 12000);
  MenuItemInfo info;
  info.mask = kMiimString;
  ASSERT_TRUE(GetMenuItemInfoW(menu, 0, true, &info));
  EXPECT_EQ(info.text, u"the");
  EXPECT_EQ(GetMenuItemID(menu, GetMenuItemCount(menu) - 1), 40118) << "inserted before it";
  EXPECT_EQ(AddSuggestionsToMenu(text.get(), session_, 3, menu, 0, 12000, 10) > 0, true)
      << "the word ending at the caret";
  DestroyMenu(menu);
}

TEST_F(SpellingSuggestionsTest, AClosedSessionOrAnEmptyWordGivesNothing) {
  // A sink is a plain function pointer, so the lambda captures nothing and counts through context.
  auto sink = [](void* context, const char16_t*) { ++*static_cast<int*>(context); };
  int calls = 0;
  EXPECT_EQ(BuildSuggestions(session_, sink, &calls, u"", 10), 0);
  SpellingSession* closed = FindSpellingSession(0x0407, 0, nullptr);
  EXPECT_EQ(BuildSuggestions(closed, sink, &calls, u"teh", 10), 0);
  closed->release();
  EXPECT_EQ(calls, 0);
  // The same word gives suggestions with the open session, so the zero for the closed one comes
  // from its state and not from the word.
  EXPECT_GT(BuildSuggestions(session_, sink, &calls, u"teh", 10), 0);
}

}  // namespace
}  // namespace norvane::windows_test
