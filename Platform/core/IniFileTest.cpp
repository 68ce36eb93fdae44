/*
 * Checks the profile functions of IniFile.h on real files rather than through the IniFile class.
 * The fixture holds one path, writes raw bytes there, and reads back either those bytes or a value
 * through ReadIniString. The read tests share kSample. The write tests with a single writer
 * compare the whole file byte for byte, so a change to an untouched line shows as well.
 */
#include "Platform/core/IniFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Platform/core/RegistryTestSupport.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

// The last section repeats the first name in another case, so its Log=99 must not be read.
// "NoEquals" reads as a key with an empty value.
constexpr const char* kSample =
    "; settings of the test\n"
    "[Norvane]\n"
    "Log=5\n"
    "  Spaced Key  =  spaced value  \n"
    "Quoted=\"  with blanks  \"\n"
    "Single='x'\n"
    "Empty=\n"
    "Neg=-42\n"
    "Plus=+7\n"
    "Digits=12abc\n"
    "Word=abc\n"
    "Huge=4294967297\n"
    ";Commented=1\n"
    "NoEquals\n"
    "\n"
    "[ Debug ]\n"
    "Security=0\n"
    "[norvane]\n"
    "Log=99\n";

class IniFileTest : public ::testing::Test {
 protected:
  // Only names the file without creating it, which WritingCreatesTheFile relies on.
  void SetUp() override { path_ = testing_env::makeTempFolder("ini") + "/norvane3.ini"; }

  // Binary mode leaves CR LF as given, and the temporary stream closes at the end of the
  // statement, so the bytes are written before the next read.
  void writeFile(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string readFile() {
    std::stringstream text;
    text << std::ifstream(path_, std::ios::binary).rdbuf();
    return text.str();
  }
  std::string read(const char* section, const char* key, const char* defaultText = "dflt") {
    char buffer[256];
    const std::uint32_t length =
        ReadIniString(section, key, defaultText, buffer, sizeof buffer, path_);
    // Built from the returned length, not up to the first zero, so that the zeros between the
    // names of a list survive.
    return std::string(buffer, length);
  }

  std::string path_;
};

TEST_F(IniFileTest, StringReads) {
  writeFile(kSample);
  struct Row {
    const char* section;
    const char* key;
    const char* defaultText;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"Norvane", "Log", "d", "5"},
      {"NORVANE", "log", "d", "5"},                    // case-insensitive; first section wins
      {"Norvane", "spaced key", "d", "spaced value"},  // names and values trimmed
      {"Norvane", "Quoted", "d", "  with blanks  "},   // matching quotes removed
      {"Norvane", "Single", "d", "x"},
      {"Norvane", "Empty", "d", ""},  // present but empty: not the default
      {"Norvane", "NoEquals", "d", ""},
      {"Norvane", "Commented", "d", "d"},        // a comment is no key
      {"Norvane", "Missing", "dflt  ", "dflt"},  // trailing blanks of the default go
      {"Norvane", "Missing", nullptr, ""},
      {"Nowhere", "Log", "d", "d"},
      {"Debug", "Security", "d", "0"},  // section name trimmed
  };
  for (const Row& row : rows) {
    EXPECT_EQ(read(row.section, row.key, row.defaultText), row.expected)
        << row.section << "/" << row.key;
  }
}

TEST_F(IniFileTest, IntegerReads) {
  writeFile(kSample);
  // Huge is 2^32 + 1 and wraps to 1. Empty gives the default here, unlike in StringReads, while
  // Word and Quoted hold text without leading digits and give 0.
  const std::vector<std::pair<const char*, int>> rows = {
      {"Log", 5},  {"Neg", -42},    {"Plus", 7},       {"Digits", 12}, {"Word", 0},
      {"Huge", 1}, {"Empty", 1234}, {"Missing", 1234}, {"Quoted", 0},
  };
  for (const auto& [key, expected] : rows) {
    EXPECT_EQ(ReadIniInt("norvane", key, 1234, path_), expected) << key;
  }
  EXPECT_EQ(ReadIniInt("Norvane", "Log", 3, path_ + ".missing"), 3);
}

TEST_F(IniFileTest, ListsOfSectionsAndKeys) {
  writeFile(kSample);
  // 7 + 1 + 5 + 1 = 14 bytes: the length counts the zero after each name but not the one that
  // closes the list. The later "[norvane]" adds no second entry.
  EXPECT_EQ(read(nullptr, nullptr), std::string("Norvane\0Debug\0", 14));
  EXPECT_EQ(ReadIniSectionNames(path_), (std::vector<std::string>{"Norvane", "Debug"}));
  EXPECT_EQ(read("debug", nullptr), std::string("Security\0", 9));
  EXPECT_EQ(read("Nowhere", nullptr), "");

  // A list that does not fit is cut and ends in two zeros.
  char small[6];
  EXPECT_EQ(ReadIniString(nullptr, nullptr, "", small, sizeof small, path_), 4u);
  EXPECT_EQ(std::string(small, 6), std::string("Norv\0\0", 6));
  // A text that does not fit is cut to size - 1.
  EXPECT_EQ(ReadIniString("Norvane", "Spaced Key", "", small, sizeof small, path_), 5u);
  EXPECT_STREQ(small, "space");
}

TEST_F(IniFileTest, WritesKeepTheRestOfTheFile) {
  writeFile("; head\r\n[A]\r\nk=1\r\n\r\n[B]\r\nx=2\r\n");
  ASSERT_TRUE(WriteIniString("a", "K", "10", path_));     // existing key, any case
  ASSERT_TRUE(WriteIniString("A", "new", "n", path_));    // new key after the section's last line
  ASSERT_TRUE(WriteIniString("C", "k", "3", path_));      // new section at the end
  ASSERT_TRUE(WriteIniString("B", "x", nullptr, path_));  // null value deletes the key
  ASSERT_TRUE(WriteIniString("B", "gone", nullptr, path_));  // deleting what is missing is fine
  // The new key lands before the blank line that ends [A], so the gap between the sections stays,
  // and [B] keeps its header after losing its only key. Added lines take the file's CR LF ends
  // too.
  EXPECT_EQ(readFile(), "; head\r\n[A]\r\nk=10\r\nnew=n\r\n\r\n[B]\r\n[C]\r\nk=3\r\n");
  ASSERT_TRUE(WriteIniString("b", nullptr, nullptr, path_));  // null key deletes the section
  EXPECT_EQ(readFile(), "; head\r\n[A]\r\nk=10\r\nnew=n\r\n\r\n[C]\r\nk=3\r\n");
  EXPECT_EQ(ReadIniInt("c", "K", 0, path_), 3);
}

TEST_F(IniFileTest, WritingCreatesTheFile) {
  ASSERT_TRUE(WriteIniString("Norvane", "Log", "1", path_));
  // With no first line to take the line ends from, a new file gets LF.
  EXPECT_EQ(readFile(), "[Norvane]\nLog=1\n");
}

TEST_F(IniFileTest, WritesThatWouldChangeTheLinesAreRefused) {
  writeFile("[A]\nk=1\n");
  struct Row {
    const char* section;
    const char* key;
    const char* value;
  };
  const std::vector<Row> rows = {
      {nullptr, "k", "v"}, {"A", "k", "1\n[B]"}, {"A", "k=x", "v"}, {"A", "", "v"},
      {"A]", "k", "v"},    {"A\r\n", "k", "v"},  {"A", "[B]", "v"}, {"A", ";c", "v"},
  };
  for (const Row& row : rows) {
    EXPECT_FALSE(WriteIniString(row.section, row.key, row.value, path_))
        << (row.section ? row.section : "(null)") << "/" << row.key;
  }
  EXPECT_EQ(readFile(), "[A]\nk=1\n");
}

TEST_F(IniFileTest, ConcurrentWritersLoseNothing) {
  constexpr int kWriters = 4;
  constexpr int kKeysEach = 50;
  // Each write replaces the whole file, so a writer working from a stale read would drop another's
  // key. Every id has its own key names, so all 4 * 50 = 200 keys must survive.
  ASSERT_EQ(registry::testing_support::RunInChildren(
                kWriters,
                [&](int id) {
                  for (int i = 0; i < kKeysEach; ++i) {
                    const std::string key = "k" + std::to_string(id) + "-" + std::to_string(i);
                    if (!WriteIniString("S", key.c_str(), std::to_string(i).c_str(), path_))
                      return false;
                  }
                  return true;
                }),
            0);
  for (int id = 0; id < kWriters; ++id) {
    for (int i = 0; i < kKeysEach; ++i) {
      const std::string key = "k" + std::to_string(id) + "-" + std::to_string(i);
      // The default -1 is none of the written values 0 to 49, so a lost key cannot pass as a
      // stored one.
      EXPECT_EQ(ReadIniInt("S", key.c_str(), -1, path_), i) << key;
    }
  }
}

}  // namespace
}  // namespace norvane
