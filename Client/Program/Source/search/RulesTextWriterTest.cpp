#include "Client/Program/Source/search/RulesTextWriter.h"

#include "Client/Program/Source/search/ClientTermRules.h"
#include "Client/Program/Source/search/TermRulesTestSupport.h"
#include "Client/Program/Source/services/text/WideTextBuffer.h"
#include "Engine/storage/shared/RuleSetUse.h"
#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace norvane {
namespace {

using Bytes = KeyBytes;
using Use = RuleSetUse;

std::u32string textOfKey(TermRules* rules, const Bytes& key) {
  const char32_t* text = nullptr;
  const size_t count = rules->keyToText(&text, key.data(), key.size(), nullptr, nullptr);
  return std::u32string(text, count);
}

Bytes utf8Of(const std::u16string& text) {
  const uint8_t* bytes = nullptr;
  const size_t n = ConvertFromUtf16(&bytes, text.data(), text.size(), 0, nullptr);
  return Bytes(bytes, bytes + n);
}

std::u16string written(TermRules* rules, int plain) {
  WideTextBuffer text;
  const int length = WriteTermRulesText(rules, &text, plain);
  EXPECT_EQ(length, text.length());
  return std::u16string(text.text(), size_t(text.length()));
}

Bytes storedText(const std::string& utf8) {
  Bytes bytes = {0xFF, 0xFF};
  bytes.insert(bytes.end(), utf8.begin(), utf8.end());
  return bytes;
}

TEST(WriteTermRulesText, WritesHeadsFollowingClassesPairsAndEquivalences) {
  const Bytes source =
      storedText("NONUMBERS\r\nSKIP #\r\n65: A a\r\nB b\r\n65-1: 00C0\r\nch\r\n==00DF A B");
  Use rules(TermRules::get(nullptr));
  ASSERT_TRUE(rules->loadSource(source.data(), source.size(), nullptr));
  EXPECT_EQ(written(rules.rules, 1),
            u"NONUMBERS\r\n\r\n"
            u"SKIP #\r\n"
            u"65: A a\r\n"
            u"65-1: 00C0\r\n"
            u" ch\r\n"
            u"66: B b\r\n"
            u"==00DF A B\r\n");
  EXPECT_EQ(written(rules.rules, 0),
            u"NONUMBERS\r\n\r\n"
            u"SKIP\t #\r\n"
            u"65:\t A a\r\n"
            u"65-1:\t 00C0(\u00C0)\r\n"
            u" ch\r\n"
            u"66:\t B b\r\n"
            u"==00DF(\u00DF) A B\r\n");
}

// Rules that use every form the writer has: flags, each keyword, split
// characters, pairs that cannot stand side by side, a character above
// U+FFFF and equivalences.
const char kEveryForm[] =
    "NONUMBERS\r\nCHECKWHOLETERM\r\n"
    "SKIP # 00A2\r\n"
    "HYPHEN -\r\n"
    "DELETE '\r\n"
    "SPLIT / 00B7\r\n"
    "16: 0\r\n"
    "1\r\n"
    "47: / 00B7\r\n"
    "65: A a\r\n"
    "65-1: 00C0 00E0\r\n"
    " ch Ch CH\r\n"
    "66: B b 1F600\r\n"
    "83: S s\r\n"
    "90: 003D-003D 002F-002A 002F-002F 0031-0061 0061-003A 003E-0061 003B-003B\r\n"
    "==00DF S S\r\n"
    "==1F601 A - B";

struct Source {
  const char* name;
  Bytes bytes;
  const char16_t* byteTable;
};

std::vector<Source> sources() {
  std::vector<Source> all;
  const char* names[] = {"set0", "set1", "set2", "set3", "set4"};
  for (int set = 0; set <= 4; ++set) {
    const TermRulesSource s = SelectTermRulesSource(set, false);
    all.push_back({names[set], Bytes(s.bytes, s.bytes + s.length), s.byteTable});
  }
  const TermRulesSource d = SelectTermRulesSource(1, true);
  all.push_back({"defaultText", Bytes(d.bytes, d.bytes + d.length), d.byteTable});
  all.push_back({"everyForm", storedText(kEveryForm), nullptr});
  return all;
}

void PrintTo(const Source& source, std::ostream* out) { *out << source.name; }

class RulesTextRoundTrip : public ::testing::TestWithParam<Source> {};

// What the text gives back is compared with what the set gave: every
// character's key, the text that key reads back as and whether the
// character lets a term count as a number.
void expectSameKeys(TermRules* original, TermRules* again, const char* form) {
  EXPECT_EQ(again->flags(), original->flags()) << form;
  int differences = 0;
  for (char32_t c = 0x20; c <= 0xFFFE && differences < 5; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::u32string term(1, c);
    const Bytes key = KeyOfTerm(original, term);
    // The wildcard classes are not written: only '?' and '*' keep their
    // wildcard bytes, by themselves (an older table's '+' or a character
    // made of its '?' does not).
    const bool wildcard =
        std::any_of(key.begin(), key.end(), [](uint8_t b) { return b == 1 || b == 2; });
    if (wildcard && c != U'?' && c != U'*') continue;
    const Bytes keyAgain = KeyOfTerm(again, term);
    // Whether the character lets a term count as a number.
    const std::u32string numbers[] = {U"12" + term, term + U"12"};
    bool numbersAgree = true;
    for (const std::u32string& number : numbers) {
      numbersAgree = numbersAgree && again->isNumberTerm(number.data(), number.size(), true) ==
                                         original->isNumberTerm(number.data(), number.size(), true);
    }
    if (keyAgain != key || textOfKey(again, key) != textOfKey(original, key) || !numbersAgree) {
      ++differences;
      ADD_FAILURE() << form << ": U+" << std::hex << unsigned(c);
    }
  }
  for (const TermPair& pair : original->pairs()) {
    std::u32string term(1, pair.first);
    if (pair.second != 0) term.push_back(pair.second);
    EXPECT_EQ(KeyOfTerm(again, term), KeyOfTerm(original, term))
        << form << std::hex << unsigned(pair.first);
  }
}

TEST_P(RulesTextRoundTrip, ReadingTheTextAgainGivesEveryCharacterItsKey) {
  const Source& source = GetParam();
  Use original(TermRules::get(nullptr));
  ASSERT_TRUE(original->loadSource(source.bytes.data(), source.bytes.size(), source.byteTable));

  // The plain form as a format stores it: FF FF and UTF-8.
  Bytes stored = {0xFF, 0xFF};
  const Bytes plain = utf8Of(written(original.rules, 1));
  stored.insert(stored.end(), plain.begin(), plain.end());
  Use fromPlain(TermRules::get(nullptr));
  ASSERT_TRUE(fromPlain->loadSource(stored.data(), stored.size(), nullptr))
      << std::string(plain.begin(), plain.end());
  expectSameKeys(original.rules, fromPlain.rules, "plain");

  // The full form as the rules file holds it: UTF-8 after its mark.
  Bytes file = {0xEF, 0xBB, 0xBF};
  const Bytes full = utf8Of(written(original.rules, 0));
  file.insert(file.end(), full.begin(), full.end());
  TermRules* fromFull = nullptr;
  int line = 0;
  const char16_t* word = nullptr;
  ASSERT_EQ(CreateTermRulesFromText(&fromFull, file.data(), file.size(), &line, &word), 0)
      << "line " << line << "\n"
      << std::string(full.begin(), full.end());
  Use fullUse(fromFull);
  expectSameKeys(original.rules, fromFull, "full");
}

INSTANTIATE_TEST_SUITE_P(, RulesTextRoundTrip, ::testing::ValuesIn(sources()),
                         [](const auto& info) { return std::string(info.param.name); });

// Texts found by fuzzing: whatever the reader takes, it takes again as the
// writer writes it back in either form, with every character's key.
TEST(WriteTermRulesText, WhatTheReaderTakesItTakesAgainWhenWritten) {
  const std::string found[] = {
      // ">>" alone, then class lines counted on into the keywords' codes.
      std::string(">>\n\xD2\x00\na\n\n\n\n\n\n\n\n\nJ\n\n\x80"
                  "b\r\n\x00\x00\x00\xFF=\x03\x00\x00\x00==\x03\x00\x00=X\n=\xAF",
                  42),
      // A split character alone in a class of primary byte 0.
      std::string("\x9E\x7F\r\nS>\0P # 00A2\r\nSPLIT /\r\n47\0\0\0\0\0\0\0\n\xAF", 37),
  };
  for (const std::string& text : found) {
    TermRules* rules = nullptr;
    const Bytes bytes(text.begin(), text.end());
    if (CreateTermRulesFromText(&rules, bytes.data(), bytes.size(), nullptr, nullptr) != 0) {
      continue;
    }
    Use original(rules);
    for (int plain = 0; plain <= 1; ++plain) {
      const std::u16string again = written(rules, plain);
      Bytes file = {0xEF, 0xBB, 0xBF};
      const Bytes utf8 = utf8Of(again);
      file.insert(file.end(), utf8.begin(), utf8.end());
      TermRules* reread = nullptr;
      EXPECT_EQ(CreateTermRulesFromText(&reread, file.data(), file.size(), nullptr, nullptr), 0)
          << std::string(utf8.begin(), utf8.end());
      if (reread == nullptr) continue;
      Use rereadUse(reread);
      expectSameKeys(rules, reread, plain == 1 ? "plain" : "full");
    }
  }
}

TEST(WriteTermRulesFile, WritesTheFullFormAsUtf8AndReportsFileErrors) {
  Use rules(CreateTermRules(2, true));
  ASSERT_NE(rules.rules, nullptr);
  const char* folder = std::getenv("TMPDIR");
  const std::string path = std::string(folder != nullptr ? folder : "/tmp") + "/rules.txt";
  const std::u16string widePath(path.begin(), path.end());
  ASSERT_EQ(WriteTermRulesFile(rules.rules, widePath.c_str()), S_OK);

  std::ifstream in(path, std::ios::binary);
  const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Bytes expected = {0xEF, 0xBB, 0xBF};
  const Bytes full = utf8Of(written(rules.rules, 0));
  expected.insert(expected.end(), full.begin(), full.end());
  EXPECT_EQ(bytes, expected);
  std::remove(path.c_str());

  const std::u16string missing = u"/nonexistent-folder/rules.txt";
  const HRESULT failed = WriteTermRulesFile(rules.rules, missing.c_str());
  EXPECT_TRUE(FAILED(failed));
  EXPECT_EQ(uint32_t(failed) & 0xFFFF0000u, 0x80070000u);
}

}  // namespace
}  // namespace norvane
