/*
 * Checks the clipboard blocks by writing them and reading them back, and by feeding the readers
 * hand-made bytes that are cut short or too large. Exact block sizes are compared as well, so that
 * a change of layout shows even when writer and reader change together. Flags start with the
 * opposite of the expected value where a test must prove that the reader sets them.
 */
#include "Client/Program/Source/windows/ClipboardBlocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane::windows {
namespace {

// One cell for each character, all with the same attribute.
std::vector<TextCell> Cells(std::string_view text, std::uint8_t attribute = 0) {
  std::vector<TextCell> cells;
  for (char c : text) cells.push_back(MakeCell(static_cast<std::uint8_t>(c), attribute));
  return cells;
}

TEST(ClipboardBlocks, AFieldDataBlockReadsBackItsCellsAndFlag) {
  // The octal escape ends after three digits, so the text is four cells: a, b, the control
  // character 3 and c. Only a character of 0 ends a run, so 3 must survive.
  const std::vector<TextCell> cells = Cells("ab\003c", 0x08);
  const std::vector<std::uint8_t> block = FieldDataBlockBytes(cells.data(), 4, true);
  ASSERT_EQ(block.size(), 2 + 2 * 4 + 3u) << "flags, cells, two zeros, a spare zero";
  // The low flag byte comes first.
  EXPECT_EQ(block[0], 1);
  std::vector<TextCell> read;
  bool utf8 = false;
  ASSERT_TRUE(ReadFieldDataBlock(block.data(), block.size(), &read, &utf8));
  EXPECT_TRUE(utf8);
  EXPECT_EQ(read, cells);
}

TEST(ClipboardBlocks, FieldDataReadsToTheBlocksEndWithoutItsTerminator) {
  // Two flag bytes, the cells x and y, and a lone z that has no attribute byte.
  const std::uint8_t unterminated[] = {0, 0, 'x', 0, 'y', 0x08, 'z'};
  std::vector<TextCell> read;
  bool utf8 = true;
  ASSERT_TRUE(ReadFieldDataBlock(unterminated, sizeof unterminated, &read, &utf8));
  EXPECT_FALSE(utf8);
  EXPECT_EQ(read, (std::vector<TextCell>{MakeCell('x', 0), MakeCell('y', 0x08)}))
      << "the odd last byte is no cell";
  EXPECT_FALSE(ReadFieldDataBlock(unterminated, 1, &read, &utf8)) << "shorter than its flags";
}

TEST(ClipboardBlocks, ARecordBlockListsItsNamedFieldsWithTheirCells) {
  const std::vector<TextCell> title = Cells("Dune");
  RecordBlockWriter writer(false);
  writer.add("Title", title.data(), static_cast<std::int32_t>(title.size()));
  // Null cells are allowed with a count of 0.
  writer.add("Hidden", nullptr, 0);
  // Must leave no trace: written out, the empty name would end the list.
  writer.add("", title.data(), 1);
  const std::vector<std::uint8_t> block = writer.finish();
  // Flags 2, Title with its zero 6, four cells 8, their end 2, Hidden with its zero 7, its end 2,
  // and the closing two: 29 bytes.
  EXPECT_EQ(block.size(), 2 + 6 + 8 + 2 + 7 + 2 + 2u);
  EXPECT_EQ(std::string(block.end() - 4, block.end()), std::string(4, '\0'))
      << "the last field's two zeros, the empty name and the spare zero";
  std::vector<RecordBlockField> fields;
  bool utf8 = true;
  ASSERT_TRUE(ReadRecordBlock(block.data(), block.size(), &fields, &utf8));
  EXPECT_FALSE(utf8);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].name, "Title");
  EXPECT_EQ(fields[0].cells, title);
  EXPECT_EQ(fields[1].name, "Hidden");
  EXPECT_TRUE(fields[1].cells.empty());
}

TEST(ClipboardBlocks, ARecordBlockIsUnreadableWhenANameRunsOffItsEnd) {
  // The strings are built with explicit lengths because their zero bytes would otherwise cut them
  // short. In the second case field A is read completely and still dropped, hence 0 fields.
  struct {
    const char* edge;
    std::string bytes;
    bool readable;
    std::size_t fields;
  } cases[] = {
      {"a name without its zero", std::string("\0\0Title", 7), false, 0},
      {"a second name without its zero", std::string("\0\0A\0x\0\0\0B", 9), false, 0},
      {"cells running to the end", std::string("\0\0A\0x\0y", 7), true, 1},
      {"no end of the list", std::string("\0\0A\0x\0\0\0", 8), true, 1},
      {"flags only", std::string("\0\0", 2), true, 0},
      {"no flags", std::string("\0", 1), false, 0},
  };
  for (const auto& c : cases) {
    std::vector<RecordBlockField> fields;
    bool utf8 = false;
    const bool readable = ReadRecordBlock(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                          c.bytes.size(), &fields, &utf8);
    EXPECT_EQ(readable, c.readable) << c.edge;
    EXPECT_EQ(fields.size(), c.fields) << c.edge;
  }
  // A block above the bound is not read at all.
  std::vector<std::uint8_t> huge(kMostClipboardBlockBytes + 1, 'a');
  // With two flag bytes and whole cells behind them the field data reader would accept this block
  // but for its size.
  huge[0] = huge[1] = 0;
  std::vector<RecordBlockField> fields;
  std::vector<TextCell> cells;
  bool utf8 = false;
  EXPECT_FALSE(ReadRecordBlock(huge.data(), huge.size(), &fields, &utf8));
  EXPECT_FALSE(ReadFieldDataBlock(huge.data(), huge.size(), &cells, &utf8));
}

}  // namespace
}  // namespace norvane::windows
