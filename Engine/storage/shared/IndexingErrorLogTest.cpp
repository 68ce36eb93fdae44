/*
 * Drives LogIndexingError with a fake data file and compares the exact lines that reach the engine
 * log. The fixture installs a sink that formats each line into one shared list, and takeLines
 * empties that list between steps, so a comparison sees just the lines logged since the previous
 * one. The fake file holds the error count and flag word that the logger changes, and the tests
 * read both directly.
 */
#include "Engine/storage/shared/IndexingErrorLog.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "Engine/storage/shared/EngineLogSink.h"

namespace norvane {
namespace {

std::vector<std::string> g_lines;

// Puts the two masks in decimal before the text, so a low mask of 1 and a high mask of 0 give the
// "1/0 " that opens the expected lines. vsnprintf cuts text beyond 1023 characters.
void CollectLine(std::uint32_t lowMask, std::uint32_t highMask, const char* format, va_list args) {
  if (format == nullptr) return;
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  g_lines.push_back(std::to_string(lowMask) + "/" + std::to_string(highMask) + " " + text);
}

class FakeFile : public IndexingErrorFile {
 public:
  explicit FakeFile(const char* name) : openNumber_(nextOpenNumber_++), name_(name) {}
  std::uint32_t openNumber() const override { return openNumber_; }
  const char* fileName() const override { return name_; }
  std::uint32_t indexErrorCount() const override { return indexErrorCount_; }
  void setIndexErrorCount(std::uint32_t count) override { indexErrorCount_ = count; }
  void markIndexingError() override { fileFlags2_ |= kIndexingErrorFlag; }

  std::uint32_t fileFlags2_ = 0;
  std::uint32_t indexErrorCount_ = 0;

 private:
  // Every file of the test program gets its own number, as opened files do,
  // so no test depends on which file an earlier test logged last.
  static inline std::uint32_t nextOpenNumber_ = 1;
  std::uint32_t openNumber_;
  // Borrowed, not copied: the string must outlive the file, as the literals used here do.
  const char* name_;
};

class IndexingErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list is shared by all tests, so lines that an earlier one left behind must go before the
    // sink is set.
    g_lines.clear();
    SetEngineLogSink(CollectLine);
  }
  void TearDown() override { SetEngineLogSink(nullptr); }

  static std::vector<std::string> takeLines() {
    std::vector<std::string> lines;
    // Swapping with an empty vector hands the lines over and resets the shared list in one step.
    lines.swap(g_lines);
    return lines;
  }
};

// Prefix byte 27 stands for field 0 and leaves two bytes, hence "a term of 2 bytes, field=0" in
// the expected lines.
const std::uint8_t kKey[] = {27, 0x41, 0x42};

TEST_F(IndexingErrorLogTest, NamesTheDatabaseOnlyWhenTheFileChanges) {
  FakeFile first("/data/first.fil");
  FakeFile second("/data/second.fil");

  LogIndexingError(first, kKey, 3, 2, 17, true, kStatusDamagedTreeBlock);
  EXPECT_EQ(takeLines(), (std::vector<std::string>{"1/0 Database = \"/data/first.fil\"",
                                                   "1/0 Indexing a term of 2 bytes, field=0",
                                                   "1/0 Adding 17 #2: error code = 27"}));
  EXPECT_EQ(first.fileFlags2_, kIndexingErrorFlag);
  EXPECT_EQ(first.indexErrorCount_, 1u);

  LogIndexingError(first, kKey, 3, 2, 18, false, kStatusItemMissing);
  EXPECT_EQ(takeLines(), (std::vector<std::string>{"1/0 Indexing a term of 2 bytes, field=0",
                                                   "1/0 Deleting 18 #2: error code = 7"}));

  // The logger remembers just the last open number, so going back to the first file names it
  // again. A null key drops the key line, and with record number -1 the adding argument selects
  // "Closing" over "Opening".
  LogIndexingError(second, nullptr, 0, 0, -1, false, kStatusItemMissing);
  LogIndexingError(first, nullptr, 0, 0, -1, true, kStatusItemMissing);
  EXPECT_EQ(takeLines(), (std::vector<std::string>{
                             "1/0 Database = \"/data/second.fil\"", "1/0 Opening: error code = 7",
                             "1/0 Database = \"/data/first.fil\"", "1/0 Closing: error code = 7"}));
}

TEST_F(IndexingErrorLogTest, HundredthFailureWritesOnlyTheLimitLineAndLaterOnesNothing) {
  FakeFile file("limited.fil");
  // These 99 failures give one "Database" line and then a key line and an operation line each: 1 +
  // 99 * 2 = 199 lines.
  for (int i = 0; i < 99; ++i) LogIndexingError(file, kKey, 3, 1, i, true, kStatusDamagedTreeBlock);
  std::vector<std::string> lines = takeLines();
  ASSERT_EQ(lines.size(), 1u + 99u * 2u);
  EXPECT_EQ(lines.back(), "1/0 Adding 98 #1: error code = 27");

  // Raises the count from 99 to 100, the limit, so the limit line replaces both usual lines.
  LogIndexingError(file, kKey, 3, 1, 99, true, kStatusDamagedTreeBlock);
  EXPECT_EQ(takeLines(),
            (std::vector<std::string>{
                "1/0 Error limit exceeded: any further indexing errors will not be reported."}));

  // Clearing the flag shows that the logger sets it before it checks the limit: a failure that is
  // no longer written still marks the file, while the count stays at 100.
  file.fileFlags2_ = 0;
  LogIndexingError(file, kKey, 3, 1, 100, true, kStatusDamagedTreeBlock);
  EXPECT_TRUE(takeLines().empty());
  EXPECT_EQ(file.fileFlags2_, kIndexingErrorFlag);
  EXPECT_EQ(file.indexErrorCount_, kIndexErrorLimit);
}

TEST_F(IndexingErrorLogTest, KeyLineShowsTheLengthAfterTheFieldPrefixAndTheField) {
  FakeFile file("keys.fil");
  // In the two-byte case, 0x81 0x05 gives (1 << 7) | 5 = 133, and values from 28 up are one above
  // their field, so 132. The cut prefix 0x81 gives 128, hence field 127, and counts as one prefix
  // byte, which leaves a term of 0 bytes.
  const struct {
    const char* edge;
    std::vector<std::uint8_t> key;
    const char* line;
  } cases[] = {
      {"prefix 27 is field 0", {27, 0x41, 0x42}, "1/0 Indexing a term of 2 bytes, field=0"},
      {"prefix below 27 is the field itself",
       {5, 0x0A, 0xFF},
       "1/0 Indexing a term of 2 bytes, field=5"},
      {"prefix 28 and above is one less", {28, 0x00}, "1/0 Indexing a term of 1 bytes, field=27"},
      {"two-byte prefix", {0x81, 0x05, 0x41}, "1/0 Indexing a term of 1 bytes, field=132"},
      {"nothing after the prefix", {27}, "1/0 Indexing a term of 0 bytes, field=0"},
      {"two-byte prefix cut after its first byte",
       {0x81},
       "1/0 Indexing a term of 0 bytes, field=127"},
  };
  // Uses up the "Database" line, so that each case below logs exactly two lines: the key line and
  // "Opening".
  LogIndexingError(file, nullptr, 0, 0, -1, false, kStatusOk);
  takeLines();
  for (const auto& c : cases) {
    LogIndexingError(file, c.key.data(), static_cast<std::int32_t>(c.key.size()), 0, -1, false,
                     kStatusOk);
    std::vector<std::string> lines = takeLines();
    ASSERT_EQ(lines.size(), 2u) << c.edge;
    EXPECT_EQ(lines[0], c.line) << c.edge;
  }
}

TEST_F(IndexingErrorLogTest, TheKeysWordsNeverReachTheLog) {
  FakeFile file("secret.fil");
  std::vector<std::uint8_t> key = {27};
  for (char c : std::string("confidential")) key.push_back(static_cast<std::uint8_t>(c));
  LogIndexingError(file, key.data(), static_cast<std::int32_t>(key.size()), 0, -1, false,
                   kStatusOk);
  std::vector<std::string> lines = takeLines();
  // The "Database", key and "Opening" lines; the key line counts the 12 letters after the prefix
  // byte.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "1/0 Indexing a term of 12 bytes, field=0");
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("confidential"), std::string::npos) << line;
    // Looks for the word's first three letters as dotted hex bytes, so a hex dump in that form
    // would fail the test too.
    EXPECT_EQ(line.find("63.6F.6E"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace norvane
