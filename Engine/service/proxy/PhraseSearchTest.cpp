#include "Engine/service/proxy/PhraseSearch.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Engine/service/shared/SearchMessages.h"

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
    EXPECT_EQ(PhraseMatchesWords(Phrase(c.phrase), Words(c.field)), c.matches) << c.phrase << " in " << c.field;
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

}  // namespace
}  // namespace norvane::engine
