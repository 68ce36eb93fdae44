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

// Words are scanned eight bytes at a time: every separator kind at every
// place of a block, next to bytes 0, 1 and 8 and high bytes that a block's
// test must not take for separators, gives the words of the general walk.
TEST(EditWordReader, SeparatorsAnywhereInAnEightByteBlock) {
  for (size_t before = 0; before < 20; ++before) {
    for (uint8_t separator = 2; separator <= 7; ++separator) {
      for (uint8_t neighbour : {uint8_t{0}, uint8_t{1}, uint8_t{8}, uint8_t{0xF8}, uint8_t{'q'}}) {
        std::vector<uint8_t> bytes(before, 'a');
        bytes.push_back(neighbour);
        bytes.push_back(separator);
        bytes.insert(bytes.end(), {'b', 'c', neighbour, 'd', 'e', 'f', 'g', 'h', 'i', 'j'});
        bytes.push_back(2);
        bytes.insert(bytes.end(), before, 'k');
        EXPECT_EQ(indexed(bytes), byWalk(bytes))
            << before << " " << int(separator) << " " << int(neighbour);
        EXPECT_FALSE(indexed(bytes).empty());
      }
    }
  }
}

}  // namespace
}  // namespace norvane
