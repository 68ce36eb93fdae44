/*
 * Checks which format is chosen from a data object, how dropped files are joined, and which file
 * descriptors count as droppable. The format cases run on OfferedData objects that list their
 * entries in a set order. The joining cases write real files to the temporary folder and pass
 * DROPFILES blocks naming them, while the descriptor cases build their blocks by hand.
 */
#include "Client/Program/Source/windows/DataObjectText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Client/Program/Source/windows/DataObjectTestSupport.h"
#include "Client/Program/Source/windows/RecordClipboard.h"
#include "Platform/com/ComObject.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::windows {
namespace {

using windows_test::DropFiles;
using windows_test::OfferedData;

std::string TempPath(const char* name) {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr ? folder : "/tmp") + "/" + name;
}

// Binary mode keeps the line ends of the .url files as written. The fatal assertion needs a
// function returning void, and it leaves only this helper, not the test that called it.
void WriteFile(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

class DataObjectTextTest : public ::testing::Test {
 protected:
  // The functions under test must run on the UI thread.
  void SetUp() override { ui_test::EnsureUiThread(); }
};

TEST_F(DataObjectTextTest, TheFormatToReadIsTheObjectsFirstOfOursAndTextOnlyWhenNoneOther) {
  const RecordClipboardFormats& ours = RegisterRecordClipboardFormats();
  WriteFile(TempPath("dropped.txt"), "text");
  struct Entry {
    CLIPFORMAT format;
    // Only the bytes of a CF_HDROP entry matter to the outcome; the other formats are judged by
    // their entry alone.
    std::string bytes;
    DWORD tymed = TYMED_HGLOBAL;
    std::int32_t lindex = -1;
  };
  const auto rtf = static_cast<CLIPFORMAT>(ours.richText);
  const auto record = static_cast<CLIPFORMAT>(ours.record);
  struct {
    const char* edge;
    std::vector<Entry> entries;
    bool noRtf;
    std::uint32_t expected;
  } cases[] = {
      {"8-bit text before Unicode text",
       {{CF_TEXT, "a"}, {CF_UNICODETEXT, "a\0"}},
       false,
       CF_UNICODETEXT},
      {"8-bit text alone", {{CF_TEXT, "a"}}, false, CF_TEXT},
      {"RTF", {{rtf, "{\\rtf1}"}, {CF_TEXT, "a"}}, false, ours.richText},
      {"RTF with the no-RTF flag", {{rtf, "{\\rtf1}"}, {CF_TEXT, "a"}}, true, CF_TEXT},
      {"RTF alone with the no-RTF flag", {{rtf, "{\\rtf1}"}}, true, 0},
      {"the record block first", {{record, "\0\0"}, {CF_UNICODETEXT, "a\0"}}, false, ours.record},
      {"a stream only is passed over",
       {{CF_UNICODETEXT, "a", TYMED_ISTREAM}, {CF_TEXT, "a"}},
       false,
       CF_TEXT},
      {"one item of many is passed over", {{CF_UNICODETEXT, "a", TYMED_HGLOBAL, 0}}, false, 0},
      {"dropped text file", {{CF_HDROP, DropFiles({TempPath("dropped.txt")})}}, false, CF_HDROP},
      {"dropped document", {{CF_HDROP, DropFiles({"/x/letter.doc"})}}, false, 0},
  };
  for (const auto& c : cases) {
    // A new object for each case, since offers add up within one object.
    auto* data = new OfferedData;
    for (const Entry& e : c.entries) data->offer(e.format, e.bytes, e.tymed, e.lindex);
    EXPECT_EQ(VrelGetTextFormat(data, c.noRtf), c.expected) << c.edge;
    data->Release();
  }
}

TEST_F(DataObjectTextTest, DroppedUrlFilesJoinWithOneSpaceAndTheJoinedTextIsBounded) {
  WriteFile(TempPath("a.url"), "[InternetShortcut]\r\nURL=http://a.example/\r\n");
  // The upper-case ending checks that the kind of a file is told without regard to case.
  WriteFile(TempPath("b.URL"), "[InternetShortcut]\r\nURL=http://b.example/\r\n");
  DroppedText dropped;
  std::string block = DropFiles({TempPath("a.url"), TempPath("b.URL")});
  ASSERT_TRUE(ReadDroppedFilesText(block.data(), block.size(), &dropped));
  EXPECT_EQ(dropped.text, u"http://a.example/ http://b.example/");
  EXPECT_TRUE(dropped.byUrlRule);

  WriteFile(TempPath("plain.txt"), "words");
  // The text file comes first, so the URL rule can hold here only through the last file.
  block = DropFiles({TempPath("plain.txt"), TempPath("a.url")});
  ASSERT_TRUE(ReadDroppedFilesText(block.data(), block.size(), &dropped));
  EXPECT_EQ(dropped.text, u"words http://a.example/");
  EXPECT_TRUE(dropped.byUrlRule) << "the last file handled is a .url";

  // Many large files: the text stops at the bound.
  WriteFile(TempPath("big.txt"), std::string(30000, 'x'));
  // Two files give 60000 units and the third adds the 5536 still free, which makes 65536 and stops
  // the walk with 37 names left.
  block = DropFiles(std::vector<std::string>(40, TempPath("big.txt")));
  ASSERT_TRUE(ReadDroppedFilesText(block.data(), block.size(), &dropped));
  EXPECT_EQ(dropped.text.size(), kMostDroppedTextUnits);
  EXPECT_FALSE(dropped.byUrlRule);
  EXPECT_EQ(dropped.handled, 3) << "no file is read once the text is full";

  // The missing file is passed over and nothing else is named, so handled stays 0 and the result
  // is false.
  block = DropFiles({"/x/missing.txt"});
  EXPECT_FALSE(ReadDroppedFilesText(block.data(), block.size(), &dropped));
}

TEST_F(DataObjectTextTest, FileDescriptorsNameDroppableFilesOnlyWithinTheirBlock) {
  // The count is given apart from the names, so that a block can claim more descriptors than it
  // holds.
  const auto descriptors = [](std::uint32_t count, const std::vector<std::string>& names) {
    std::string block(reinterpret_cast<const char*>(&count), 4);
    for (const std::string& name : names) {
      std::string descriptor(332, '\0');
      // Replacing as many bytes as the name has keeps the descriptor at 332 bytes, and the zeros
      // left behind it end the name.
      descriptor.replace(72, name.size(), name);
      block += descriptor;
    }
    return block;
  };
  struct {
    const char* edge;
    std::string block;
    bool expected;
  } cases[] = {
      {"a text file among others", descriptors(2, {"letter.doc", "NOTES.TXT"}), true},
      {"a name of three characters", descriptors(1, {"url"}), false},
      {"a shortcut", descriptors(1, {"a.url"}), true},
      {"a count beyond the block", descriptors(5, {"letter.doc"}), false},
      {"no descriptors", descriptors(0, {}), false},
  };
  // For the count beyond the block, 5 are claimed but (336 - 4) / 332 = 1 is held, so only
  // letter.doc is looked at and the answer is false.
  for (const auto& c : cases) {
    EXPECT_EQ(HasDroppableFileDescriptors(c.block.data(), c.block.size()), c.expected) << c.edge;
  }
}

}  // namespace
}  // namespace norvane::windows
