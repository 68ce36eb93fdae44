#include "Engine/storage/FieldWordReaders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane {
namespace {

using Words = std::vector<std::pair<std::string, uint8_t>>;  // bytes, separator

// The indexed words of an edit as the general walk finds them: every word
// nextWord reads, kept when its separator is even and it has bytes.
Words byWalk(const std::vector<uint8_t>& bytes) {
  EditWordReader reader;
  reader.start(&bytes);
  Words words;
  FieldWord word;
  while (reader.nextWord(&word)) {
    if (IsIndexedSeparator(word.separator) && word.length != 0)
      words.emplace_back(std::string(word.bytes, word.bytes + word.length), word.separator);
  }
  return words;
}

Words indexed(const std::vector<uint8_t>& bytes) {
  EditWordReader reader;
  reader.start(&bytes);
  Words words;
  FieldWord word;
  while (reader.nextIndexedWord(&word))
    words.emplace_back(std::string(word.bytes, word.bytes + word.length), word.separator);
  EXPECT_EQ(word.length, 0u);
  EXPECT_FALSE(reader.nextIndexedWord(&word));
  return words;
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(EditWordReader, IndexedWordsAreThoseOfTheGeneralWalk) {
  const std::string longWord(70, 'w');
  const struct {
    const char* name;
    std::string text;
    Words expected;
  } cases[] = {
      {"plain",
       "\x02red\x02"
       "car",
       {{"red", 2}, {"car", 2}}},
      {"no separator first",
       "red\x04"
       "car",
       {{"red", 2}, {"car", 4}}},
      {"odd separators",
       "\x03hidden\x02seen\x05"
       "also\x06tab",
       {{"seen", 2}, {"tab", 6}}},
      {"a word after an odd separator keeps it",
       "\x03"
       "a\x02\x03"
       "b",
       {}},
      {"empty words",
       "\x02\x02\x04"
       "x\x02\x02",
       {{"x", 4}}},
      {"only separators", "\x02\x03\x04", {}},
      {"empty", "", {}},
      {"a long word keeps 64 bytes",
       "\x02" + longWord + "\x02z",
       {{longWord.substr(0, 64), 2}, {"z", 2}}},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = bytesOf(c.text);
    EXPECT_EQ(indexed(bytes), c.expected) << c.name;
    EXPECT_EQ(indexed(bytes), byWalk(bytes)) << c.name;
  }
}

}  // namespace
}  // namespace norvane
