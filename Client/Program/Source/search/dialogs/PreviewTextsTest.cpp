/*
 * These tests pin down how preview entries become status lines, clipboard and file lines, kept
 * search terms and macro statements, and how SavePreviewFile puts them on disk. The first group
 * works on values alone, with a recorder that gathers the statement text in a string. The file
 * tests save into a temporary folder made for each test and compare the bytes read back, so line
 * ends and encoding count too. Most entries are built as kept ones, where the last byte tells
 * private from shared.
 */
#include "Client/Program/Source/search/dialogs/PreviewTexts.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/SearchSpec.h"
#include "Client/Program/Source/search/dialogs/PreviewFile.h"
#include "Client/Program/Source/services/files/TextFileWriter.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::selection {
namespace {

// Goes through KeptEntryBytes, so the entry has the kind byte at its end: "ONE" as a private key
// makes four bytes, the last being 1. Length limits therefore apply to the key plus one.
PreviewEntry Kept(const std::string& key, bool privateList, std::uint32_t count,
                  bool marked = false) {
  PreviewEntry entry;
  entry.bytes =
      KeptEntryBytes(reinterpret_cast<const std::uint8_t*>(key.data()), key.size(), privateList);
  entry.count = count;
  entry.marked = marked;
  return entry;
}

// Binary mode keeps CR LF as it is on disk. A file that cannot be opened reads as an empty string,
// so a comparison with expected text fails rather than the read.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Stands in for the macro recorder and joins the pieces in the order they arrive. Quoted text gets
// its quotes here, without escaping.
class Recorder final : public MacroRecorder {
 public:
  int notRecording() override { return 0; }
  void appendText(const char* text) override { statement += text; }
  void appendQuoted(const char16_t* text) override { statement += '"' + Utf16ToUtf8(text) + '"'; }
  void appendNumber(std::int32_t number) override { statement += std::to_string(number); }
  // The newline makes the end of a statement visible, so a statement that is not ended, or ended
  // twice, fails the comparison.
  void endStatement(int) override { statement += "\n"; }
  std::string statement;
};

TEST(PreviewTexts, TheStatusLineCountsTheMarkedTerms) {
  EXPECT_EQ(PreviewStatusString(0, 0), 6288u);
  EXPECT_EQ(PreviewStatusString(4, 0), 6289u);
  EXPECT_EQ(PreviewStatusString(4, 1), 6290u);
  EXPECT_EQ(PreviewStatusString(4, 3), 6291u);
}

TEST(PreviewTexts, IndexEntriesCarryTheirFieldInTwoBytes) {
  const std::uint8_t key[] = {'A', 'B'};
  const std::string bytes = IndexEntryBytes(300, key, 2);
  ASSERT_EQ(bytes.size(), 4u);
  // 300 is 2 * 128 + 44, so the bytes are 0x82 and 0xAC. The cast is needed because a plain char
  // may be signed, and 0x82 would then compare as a negative number.
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x80 | (300 >> 7));
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x80 | (300 & 0x7F));
  EXPECT_EQ(bytes.substr(2), "AB");
}

TEST(PreviewTexts, MarkingEveryEntryLeavesTheSearchUnchanged) {
  std::vector<PreviewEntry> entries{Kept("ONE", true, 1, true), Kept("TWO", false, 2, true)};
  EXPECT_TRUE(MarkedTerms(entries, false).empty());
  // With an interrupted listing, "all marked" covers only what was listed so far, so both terms
  // are kept instead of leaving the search as it was.
  EXPECT_EQ(MarkedTerms(entries, true).size(), 2u);
  entries[1].marked = false;
  // The key of 70 plus the kind byte is 71 bytes, over kPreviewEntryLimit (66). Two of three
  // entries are marked now, but only "ONE" is short enough to be kept.
  entries.push_back(Kept(std::string(70, 'X'), false, 1, true));
  const std::vector<std::string> terms = MarkedTerms(entries, false);
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0], entries[0].bytes);
  for (PreviewEntry& entry : entries) entry.marked = false;
  EXPECT_TRUE(MarkedTerms(entries, false).empty());
}

TEST(PreviewTexts, LinesShowKindMarkCountsAndUnderlines) {
  PreviewTextOptions options;
  options.kept = true;
  options.bothKinds = true;
  EXPECT_EQ(PreviewEntryLine(Kept("A_B", true, 12), options), u"A_B*,12\r\n");
  // A shared term has no '*', and a count of 0 is left out altogether rather than written as ",0".
  EXPECT_EQ(PreviewEntryLine(Kept("A_B", false, 0), options), u"A_B\r\n");
  options.hideCounts = true;
  options.convertUnderlines = true;
  EXPECT_EQ(PreviewEntryLine(Kept("A_B", false, 12), options), u"A B\r\n");
}

TEST(PreviewTexts, CopyAndSaveStatementsNameTheListAndItsOptions) {
  SearchSpec spec;
  spec.conditions[0].flags = kConditionAllWords | kConditionUnique;
  spec.conditions[0].fuzziness = 2;
  PreviewSearch search;
  search.spec = &spec;
  search.withCounts = true;
  search.emptyText = true;
  search.hideCounts = true;
  search.fieldName = u"Title";
  Recorder recorder;
  RecordClipboardStatement(&recorder, search);
  // The two empty quotes are the search text, because emptyText is set; the fuzziness of 2 comes
  // last, after the option names.
  EXPECT_EQ(recorder.statement,
            "ClipboardText=Records.ListIndex(\"Title\",\"\",qvxSearchWords+qvxSearchUniqueTerms"
            "+qvxListIndexSuppressCounts,2)\n");
  recorder.statement.clear();
  search.withCounts = false;
  search.hideCounts = false;
  spec.conditions[0].flags = kConditionAllNumbers;
  // With fuzziness 0 the expected statement ends at the options, with no further number.
  spec.conditions[0].fuzziness = 0;
  RecordFileStatement(&recorder, search, u"/tmp/terms.txt", true, true);
  EXPECT_EQ(recorder.statement,
            "Database.ListIndexToFile qvxWriteOptionUTF8+qvxWriteOptionTranslateUnderlines,"
            "\"/tmp/terms.txt\",\"Title\",\"\",qvxSearchNumbers\n");
  recorder.statement.clear();
  spec.conditions[0].flags = kConditionAllWords | kConditionPrivateKept;
  search.kept = true;
  // With neither UTF-8 nor underline conversion the write options are the number 0. The field name
  // is still "Title" in the search, but a kept list does not name it.
  RecordFileStatement(&recorder, search, u"t.txt", false, false);
  EXPECT_EQ(recorder.statement, "Database.ListKeptToFile 0,\"t.txt\",\"\",qvxKeptPrivate\n");
}

class PreviewFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/preview-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/terms.txt";
  }
  // The file goes first, since rmdir removes only an empty folder. A test that makes other files
  // there has to delete them itself.
  void TearDown() override {
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
  }
  std::string folder_;
  std::string path_;
};

TEST_F(PreviewFileTest, UnicodeFilesStartWithTheMarkAndSimpleFilesAreWindows1252) {
  PreviewTextOptions options;
  options.kept = true;
  const std::vector<PreviewEntry> listed{Kept("CAF\xC3\xA9", false, 3)};
  ASSERT_EQ(SavePreviewFile(Utf8ToUtf16(path_), true, listed, {}, options), 0);
  // The literal is split after the mark because a hex escape takes every hex digit that follows:
  // "\xBFCAF" would be read as one escape.
  EXPECT_EQ(FileBytes(path_),
            "\xEF\xBB\xBF"
            "CAF\xC3\xA9,3\r\n");
  // The second save goes to the same path, so it also shows that the earlier, longer content is
  // replaced and not added to.
  ASSERT_EQ(SavePreviewFile(Utf8ToUtf16(path_), false, listed, {}, options), 0);
  EXPECT_EQ(FileBytes(path_), "CAF\xE9,3\r\n");
}

TEST_F(PreviewFileTest, OverflowEntriesFollowWhenNothingIsMarked) {
  PreviewTextOptions options;
  options.kept = true;
  std::vector<PreviewEntry> listed{Kept("A", false, 0), Kept("B", false, 0)};
  // The long entry is 81 bytes with its kind byte and is left out of the file, while "C" follows
  // the listed ones.
  const std::vector<PreviewEntry> overflow{Kept("C", false, 0),
                                           Kept(std::string(80, 'L'), false, 0)};
  ASSERT_EQ(SavePreviewFile(Utf8ToUtf16(path_), false, listed, overflow, options), 0);
  EXPECT_EQ(FileBytes(path_), "A\r\nB\r\nC\r\n");
  // One mark is enough to restrict the file to marked entries, so the unmarked overflow entry "C"
  // goes too.
  listed[1].marked = true;
  ASSERT_EQ(SavePreviewFile(Utf8ToUtf16(path_), false, listed, overflow, options), 0);
  EXPECT_EQ(FileBytes(path_), "B\r\n");
}

// A writer whose second write finds the disk full.
class FullDiskWriter final : public TextFileWriter {
 public:
  int writeCodePoints(const char32_t*, std::size_t) override { return 0; }
  int writeWide(const char16_t* units, std::size_t count) override {
    // Only wide writes are counted. The first reaches the file through the base class, so there is
    // something on disk when the second one fails.
    if (++writes_ == 2) return kTextWriterDiskFull;
    const std::string text = Utf16ToUtf8(std::u16string_view(units, count));
    return write(text.data(), text.size());
  }
  int writeAnsi(const char* bytes, std::size_t count) override { return write(bytes, count); }

 private:
  int writes_ = 0;
};

TEST_F(PreviewFileTest, AnExistingNorvaneFileIsNeverAPreviewFile) {
  for (const char* name : {"/cards.fil", "/cards.fmt", "/cards.frm", "/cards.txt"}) {
    // The stream is a temporary, closed at the end of the statement, so the file exists with its
    // content before the checks below.
    std::ofstream(folder_ + name) << "x";
  }
  EXPECT_TRUE(IsExistingNorvaneFile(Utf8ToUtf16(folder_ + "/cards.fil")));
  EXPECT_TRUE(IsExistingNorvaneFile(Utf8ToUtf16(folder_ + "/cards.fmt")));
  EXPECT_TRUE(IsExistingNorvaneFile(Utf8ToUtf16(folder_ + "/cards.frm")));
  EXPECT_FALSE(IsExistingNorvaneFile(Utf8ToUtf16(folder_ + "/cards.txt")));
  // The ending alone is not enough: "/other.fil" was not created, so the answer is false.
  EXPECT_FALSE(IsExistingNorvaneFile(Utf8ToUtf16(folder_ + "/other.fil")));
  for (const char* name : {"/cards.fil", "/cards.fmt", "/cards.frm", "/cards.txt"}) {
    ::unlink((folder_ + name).c_str());
  }
}

TEST_F(PreviewFileTest, AWriteThatFailsPartWayRemovesTheFile) {
  PreviewTextOptions options;
  options.kept = true;
  const std::vector<PreviewEntry> listed{Kept("A", false, 0), Kept("B", false, 0)};
  FullDiskWriter writer;
  EXPECT_EQ(SavePreviewFile(Utf8ToUtf16(path_), false, listed, {}, options, &writer),
            kTextWriterDiskFull);
  // Line "A" had already been written when "B" failed, so a missing file here means the partial
  // one was deleted.
  EXPECT_NE(::access(path_.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace norvane::selection
