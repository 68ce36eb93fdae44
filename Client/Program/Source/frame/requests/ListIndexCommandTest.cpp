/*
 * Drives a ListIndexCommand by hand: terms go straight into addTerm with no engine behind it, and
 * the tests look at the gathered text or at the bytes of the file. For files the order matters:
 * openOutputFile, then Feed, then Finish, because lines wait in the command's buffer until it runs
 * full or the command ends. The failure tests limit the file's size or swap its descriptor and
 * check that the first write error stops the listing and becomes the status.
 */
#include "Client/Program/Source/frame/requests/ListIndexCommand.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <string>
#include <vector>

#include "Client/Program/Source/frame/requests/RequestsTestSupport.h"
#include "Client/Program/Source/search/SelectionEvaluation.h"
#include "Client/Program/Source/search/TermRulesTestSupport.h"
#include "Client/Program/Source/services/files/FileFaultTestSupport.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using filetest::ReadWholeFile;
using requesttest::NamedFieldsFile;
using requesttest::RulesFormat;

// A term as addTerm takes it: the field number, or the kind of list in an all-fields listing, and
// raw key bytes whose length is passed along, so they need no terminator.
struct Term {
  std::uint16_t field;
  std::string key;
  std::uint32_t count;
};

// Feeds the terms as the listing would; the number of them taken.
int Feed(ListIndexCommand* command, const std::vector<Term>& terms) {
  int taken = 0;
  for (const Term& term : terms) {
    const int goOn =
        command->addTerm(term.field, reinterpret_cast<const std::uint8_t*>(term.key.data()),
                         term.key.size(), term.count);
    // Counted before the answer is looked at, so the term that stopped the listing is included: a
    // failure on the second of three terms gives 2.
    ++taken;
    if (goOn == 0) break;
  }
  return taken;
}

// Ends the command as a listing that found nothing more: a tags search is
// never listed, so the command completes at once without a request.
HRESULT Finish(ListIndexCommand* command) {
  // This spec replaces the one the command had; the terms have been fed by then. Running to the
  // end sends out the buffered bytes and closes the file, so the tests read the file after this
  // call.
  SearchSpec spec;
  spec.conditions[0].flags = kConditionTags;
  EXPECT_TRUE(command->setSpec(spec));
  return command->run();
}

// Gives each test a folder for output files and a format over named fields. Commands hold their
// own uses of the format and are released by the test that makes them.
class ListIndexCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing_env::makeTempFolder();
    file_ = new NamedFieldsFile();
    format_ = new RulesFormat(file_);
  }
  void TearDown() override {
    format_->release();
    file_->release();
  }
  std::string key(const std::u32string& term) {
    // The key is built with the same rules the command lists through, which is why red comes back
    // as RED.
    const KeyBytes bytes = KeyOfTerm(format_->rules(), term);
    return std::string(bytes.begin(), bytes.end());
  }
  // A command listing into a text through the format's rules, with the
  // spec's condition 0 of that field and those flags.
  ListIndexCommand* textCommand(std::uint32_t listOptions, int kind, std::int16_t field,
                                std::uint32_t flags) {
    auto* command = new ListIndexCommand(0, listOptions);
    SearchSpec spec;
    spec.conditions[0].field = field;
    spec.conditions[0].flags = flags;
    EXPECT_TRUE(command->setSpec(spec));
    command->setListKind(kind);
    command->setFormat(format_);
    return command;
  }
  std::u16string path(const char* name) const { return Utf8ToUtf16(folder_ + "/" + name); }

  std::string folder_;
  NamedFieldsFile* file_ = nullptr;
  RulesFormat* format_ = nullptr;
};

TEST_F(ListIndexCommandTest, ATextListingHasALineATermWithItsCountWhenAskedAndNotSuppressed) {
  const struct {
    const char* name;
    std::uint32_t options;
    int mode;
    std::u16string text;
  } rows[] = {
      {"terms only", 0, selection::kListTerms, u"RED\r\nBLUE\r\n"},
      {"with counts", kListIndexWithCounts, selection::kListTermsCounted, u"RED,4\r\nBLUE,2\r\n"},
      {"counts suppressed", kListIndexWithCounts | kListIndexSuppressCounts,
       selection::kListTermsCounted, u"RED\r\nBLUE\r\n"},
      {"suppressed alone", kListIndexSuppressCounts, selection::kListTerms, u"RED\r\nBLUE\r\n"},
  };
  for (const auto& row : rows) {
    ListIndexCommand* command = textCommand(row.options, kListOneField, 2, 0);
    // Suppressing counts changes the lines and not the mode: with both options the listing is
    // still a counted one, though its text shows no counts.
    EXPECT_EQ(command->mode(), row.mode) << row.name;
    EXPECT_EQ(Feed(command, {{2, key(U"red"), 4}, {2, key(U"blue"), 2}}), 2);
    EXPECT_EQ(command->text(), row.text) << row.name;
    BSTR result = nullptr;
    EXPECT_EQ(command->getResult(&result), S_OK);
    EXPECT_EQ(std::u16string(result, SysStringLen(result)), row.text) << row.name;
    SysFreeString(result);
    command->Release();
  }
}

TEST_F(ListIndexCommandTest, FieldNamesAndMarksFollowTheKindOfListing) {
  // The field's name goes before the term when the condition covers all fields: field 2 gives
  // colour/RED and field 1 title/BLUE. The '*' tells two kept lists apart, so kind 1 has it when
  // both are listed and not when just one is.
  const struct {
    const char* name;
    int kind;
    std::int16_t field;
    std::uint32_t flags;
    std::u16string text;
  } rows[] = {
      {"one field", kListOneField, 2, 0, u"RED\r\nBLUE\r\n"},
      {"one field over all fields", kListOneField, kConditionAllFields, 0,
       u"colour/RED\r\ntitle/BLUE\r\n"},
      {"all fields of both kept kinds", kListAllFields, 0, kConditionKeptKinds,
       u"RED\r\nBLUE*\r\n"},
      {"all fields of one kept kind", kListAllFields, 0, kConditionPrivateKept, u"RED\r\nBLUE\r\n"},
  };
  for (const auto& row : rows) {
    ListIndexCommand* command = textCommand(0, row.kind, row.field, row.flags);
    // Terms of fields 2 and 1; in an all-fields listing the number is the
    // term's kind, 0 for the first and 1 for the second.
    const std::uint16_t first = row.kind == kListAllFields ? 0 : 2;
    Feed(command, {{first, key(U"red"), 0}, {1, key(U"blue"), 0}});
    EXPECT_EQ(command->text(), row.text) << row.name;
    command->Release();
  }
}

// Without a format the key bytes are the term's UTF-8 text.
TEST_F(ListIndexCommandTest, AFileHasTheMarkOnlyForUtf8WithoutNoPrefixAndTheTextInItsEncoding) {
  // The UTF-8 mark stands in a literal of its own because the letters of caf are hex digits and
  // would otherwise be read into the escape before them. The accented letter is one byte, E9, in
  // Windows-1252 and two, C3 A9, in UTF-8.
  const struct {
    const char* name;
    std::uint32_t options;
    std::string bytes;
  } rows[] = {
      {"Windows-1252", 0, "caf\xE9_x,3\r\n"},
      {"no prefix without UTF-8", kListWriteUtf8NoPrefix, "caf\xE9_x,3\r\n"},
      {"UTF-8", kListWriteUtf8,
       "\xEF\xBB\xBF"
       "caf\xC3\xA9_x,3\r\n"},
      {"UTF-8 without prefix", kListWriteUtf8 | kListWriteUtf8NoPrefix, "caf\xC3\xA9_x,3\r\n"},
      {"underlines as blanks", kListWriteTranslateUnderlines, "caf\xE9 x,3\r\n"},
      {"underlines in UTF-8",
       kListWriteTranslateUnderlines | kListWriteUtf8 | kListWriteUtf8NoPrefix,
       "caf\xC3\xA9 x,3\r\n"},
  };
  for (const auto& row : rows) {
    auto* command = new ListIndexCommand(row.options, kListIndexWithCounts);
    // The rows share one file name; the file is created anew, so a shorter row keeps no bytes of a
    // longer one.
    ASSERT_EQ(command->openOutputFile(path("terms.txt").c_str()), S_OK) << row.name;
    Feed(command, {{2, "caf\xC3\xA9_x", 3}});
    EXPECT_EQ(Finish(command), S_OK) << row.name;
    EXPECT_TRUE(command->text().empty());
    EXPECT_EQ(ReadWholeFile(folder_ + "/terms.txt"), row.bytes) << row.name;
    command->Release();
  }
}

TEST_F(ListIndexCommandTest, AnEmptyListingLeavesAnEmptyFileOrOnlyTheMark) {
  for (const auto& [options, bytes] :
       {std::pair<std::uint32_t, std::string>{0, ""}, {kListWriteUtf8, "\xEF\xBB\xBF"}}) {
    auto* command = new ListIndexCommand(options, 0);
    ASSERT_EQ(command->openOutputFile(path("empty.txt").c_str()), S_OK);
    EXPECT_EQ(Finish(command), S_OK);
    EXPECT_EQ(ReadWholeFile(folder_ + "/empty.txt"), bytes) << options;
    command->Release();
  }
}

TEST_F(ListIndexCommandTest, ATermLongerThanTheBufferIsWrittenDirectlyInItsPlace) {
  // 16384 + 3000 = 19384 bytes, more than the buffer can hold. The short line fed before it is
  // still buffered and has to go out first, or the file would be out of order.
  const std::string longTerm(kListIndexBufferBytes + 3000, 'x');
  // A buffer filled to the last two bytes: the line end goes out with it.
  const std::string filler(kListIndexBufferBytes - 2 - 2 - 3, 'y');
  auto* command = new ListIndexCommand(0, 0);
  ASSERT_EQ(command->openOutputFile(path("long.txt").c_str()), S_OK);
  EXPECT_EQ(Feed(command, {{2, "a", 0}, {2, longTerm, 0}, {2, filler, 0}, {2, "b", 0}}), 4);
  EXPECT_EQ(Finish(command), S_OK);
  EXPECT_EQ(ReadWholeFile(folder_ + "/long.txt"),
            "a\r\n" + longTerm + "\r\n" + filler + "\r\nb\r\n");
  command->Release();
}

TEST_F(ListIndexCommandTest, AShortWriteStopsTheListingAndNothingMoreIsWritten) {
  auto* command = new ListIndexCommand(0, 0);
  ASSERT_EQ(command->openOutputFile(path("full.txt").c_str()), S_OK);
  {
    // The limit covers the feeding and the finish and is lifted before the file is read. The 100
    // bytes that remain are the 3 of the first line and 97 of the long term.
    const filetest::FileSizeLimit limit(100);
    EXPECT_EQ(Feed(command,
                   {{2, "a", 0}, {2, std::string(kListIndexBufferBytes + 1, 'x'), 0}, {2, "b", 0}}),
              2);
    EXPECT_EQ(command->writeError(), kHresultDiskFull);
    EXPECT_EQ(Finish(command), kHresultDiskFull);
  }
  EXPECT_EQ(ReadWholeFile(folder_ + "/full.txt").size(), 100u);
  command->Release();
}

// The descriptor this process has open on the path; -1 when none.
int DescriptorOf(const std::string& path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // The entry's link is the open file's path and its name is the descriptor's number. An entry
    // that cannot be read yields an empty path, which does not equal the one looked for.
    if (std::filesystem::read_symlink(entry.path(), error) == path) {
      return std::stoi(entry.path().filename().string());
    }
  }
  return -1;
}

TEST_F(ListIndexCommandTest, AFailingWriteGivesItsSystemErrorAsTheStatus) {
  auto* command = new ListIndexCommand(0, 0);
  ASSERT_EQ(command->openOutputFile(path("bad.txt").c_str()), S_OK);
  // The file's descriptor replaced by one that cannot be written.
  const int file = DescriptorOf(folder_ + "/bad.txt");
  ASSERT_GE(file, 0);
  const int readOnly = ::open((folder_ + "/bad.txt").c_str(), O_RDONLY);
  ASSERT_GE(readOnly, 0);
  // The command goes on using the same number, which now stands for a read-only opening, so its
  // next write fails outright instead of coming out short.
  ASSERT_EQ(::dup2(readOnly, file), file);
  ::close(readOnly);
  EXPECT_EQ(Feed(command, {{2, std::string(kListIndexBufferBytes + 1, 'x'), 0}, {2, "b", 0}}), 1);
  EXPECT_EQ(command->writeError(), SystemErrorToHResult(6));
  EXPECT_EQ(Finish(command), SystemErrorToHResult(6));
  command->Release();
}

TEST_F(ListIndexCommandTest, AFailureOfTheLastWriteAtTheEndFailsTheCommand) {
  auto* command = new ListIndexCommand(0, 0);
  ASSERT_EQ(command->openOutputFile(path("end.txt").c_str()), S_OK);
  // The two lines take 5 + 6 = 11 bytes, far less than the buffer, so the limit of 4 is first met
  // by the flush inside Finish.
  const filetest::FileSizeLimit limit(4);
  // Everything is still in the buffer when the listing ends.
  EXPECT_EQ(Feed(command, {{2, "red", 0}, {2, "blue", 0}}), 2);
  EXPECT_EQ(command->writeError(), S_OK);
  EXPECT_EQ(Finish(command), kHresultDiskFull);
  EXPECT_EQ(command->status(), kHresultDiskFull);
  command->Release();
}

TEST_F(ListIndexCommandTest, AFolderOrAMissingFolderIsRefusedWithTheSystemError) {
  ::mkdir((folder_ + "/sub").c_str(), 0700);
  const struct {
    const char* name;
    std::u16string path;
    HRESULT status;
  } rows[] = {
      {"a folder", path("sub"), SystemErrorToHResult(5)},
      {"in a missing folder", path("none/terms.txt"), SystemErrorToHResult(2)},
  };
  for (const auto& row : rows) {
    auto* command = new ListIndexCommand(kListWriteUtf8, 0);
    // The error of a failed opening is kept as the output error, so running the command afterwards
    // reports it too.
    EXPECT_EQ(command->openOutputFile(row.path.c_str()), row.status) << row.name;
    EXPECT_EQ(command->writeError(), row.status);
    EXPECT_EQ(Finish(command), row.status) << row.name;
    command->Release();
  }
}

}  // namespace
}  // namespace norvane
