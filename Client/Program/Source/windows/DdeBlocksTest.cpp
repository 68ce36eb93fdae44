/*
 * Checks the link and data blocks against a small file of seven fields and a layout that shows six
 * of them. The fixture writes both as blobs and reads them back through the format readers, so
 * attributes and picture fields arrive the way the block code sees them. Record texts are replaced
 * by a map of cells handed over as a cell reader. Finished blocks are compared byte for byte,
 * including their closing zeros.
 */
#include "Client/Program/Source/windows/DdeBlocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"

namespace norvane::windows {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char16_t kTitle[] = u"Addresses: Card";

// Gives the window a fixed title by answering the two text messages that a title query sends.
LResult titledProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgGetTextLength)
    return static_cast<LResult>(std::char_traits<char16_t>::length(kTitle));
  if (message == kMsgGetText) {
    const std::size_t length = std::char_traits<char16_t>::length(kTitle);
    // The capacity counts the closing zero: the title has 15 characters, so a buffer of 15 is
    // refused and one of 16 is filled.
    if (wParam <= length) return 0;
    std::memcpy(reinterpret_cast<char16_t*>(lParam), kTitle, (length + 1) * sizeof(char16_t));
    return static_cast<LResult>(length);
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// Fields 0 "Notes" (no item: not shown), 1 "Photo" (the file's picture
// field), 2 "Name", 3 "Object" (0xA0), 4 "Scan" (0x480), 5 "Secret"
// (hidden), 6 "Town"; every field but 0 shown by an item.
class DdeBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::uint8_t attributes[] = {0x80, 0x80, 0x80, 0xA0, 0x80, 0x88, 0x80};
    const char names[] = "Notes\0Photo\0Name\0Object\0Scan\0Secret\0Town\0";
    const Bytes fields = WrittenBlob([&](BlobWriter* w) {
      // One is taken off the size to drop the zero the compiler adds; the zero written after
      // "Town" stays as that name's end.
      WriteFieldTableItem(w, 1, format_file_blob::kNewFormatFileFlags, attributes, 7,
                          reinterpret_cast<const std::uint8_t*>(names), sizeof names - 1);
      // The attribute table holds bytes, so the 0x400 bit of field 4 cannot come from there. The
      // field is named in this list instead, next to field 1.
      const std::uint16_t keyFields[] = {1, 4};
      WriteFieldListItem(w, 'i', keyFields, 2);
    });
    ASSERT_EQ(formats::ReadFormatFileBlob(fields.data(), fields.size(), file_.get()), kStatusOk);
    formats_test::LayoutWriter writer(20, 10);
    // Starting at 1 leaves field 0 without an item, which makes it the field that is not shown.
    for (std::int16_t field = 1; field < 7; ++field) {
      writer.field(field, 0, field, 10, static_cast<std::int16_t>(field + 1));
    }
    layout_.reset(formats::Format::create(file_.get(), u"Card"));
    const Bytes blob = writer.blob();
    ASSERT_EQ(formats::ReadFormatBlob(layout_.get(), blob.data(), blob.size()), kStatusOk);
  }

  // The texts of a record, by field, as cells.
  DdeFieldCells cellsOf(const std::map<std::uint16_t, std::vector<TextCell>>& texts) {
    // The reader returns pointers into this copy, so a second call replaces the texts behind a
    // reader made earlier in the same test.
    texts_ = texts;
    return [this](std::uint16_t field, std::int32_t* count) -> const TextCell* {
      auto it = texts_.find(field);
      *count = it == texts_.end() ? 0 : static_cast<std::int32_t>(it->second.size());
      return it == texts_.end() ? nullptr : it->second.data();
    };
  }

  // The layout is created on the file and declared after it, so it is released first.
  formats_test::FileRef file_{formats::FormatFile::create()};
  formats_test::FormatRef layout_;
  std::map<std::uint16_t, std::vector<TextCell>> texts_;
};

std::vector<TextCell> cells(std::string_view text) {
  std::vector<TextCell> out;
  for (char c : text) out.push_back(MakeCell(static_cast<std::uint8_t>(c), 0));
  return out;
}

// Takes over the block and frees it. The copy spans the block's full size, so surplus bytes at the
// end would fail a comparison.
Bytes blockBytes(HGLOBAL block) {
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(block));
  Bytes copy(bytes, bytes + GlobalSize(block));
  GlobalUnlock(block);
  GlobalFree(block);
  return copy;
}

TEST_F(DdeBlocks, TheLinkOfAWholeRecordNamesTheShownTextFields) {
  PlatformStatus status = RegisterClass(WindowClass{"DdeTitled", titledProc, 0});
  ASSERT_TRUE(status == kPlatformOk || status == kPlatformExists);
  const WindowHandle window = CreateWindow("DdeTitled", "", nullptr);
  ASSERT_NE(window, 0u);

  const Bytes bytes = blockBytes(BuildDdeLinkBlock(window, layout_.get(), -1));
  // sizeof counts the zero the compiler adds, which stands for the second zero at the end of the
  // block.
  const char expected[] = "QorvDDE\0Addresses: Card\0Name Town\0";
  EXPECT_EQ(bytes, Bytes(expected, expected + sizeof expected));

  struct Row {
    const char* what;
    int field;
    const char* item;
  } rows[] = {
      {"a text field", 6, "Town"}, {"the file's picture field", 1, ""},
      {"an object field", 3, ""},  {"a picture field by its attributes", 4, ""},
      {"a hidden field", 5, ""},   {"a field no item shows", 0, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DdeLinkItem(*layout_, *file_, row.field), row.item) << row.what;
  }
  // Without a format or a window there is no block at all, unlike a field that cannot be linked,
  // which gives an empty item.
  EXPECT_EQ(BuildDdeLinkBlock(window, nullptr, -1), nullptr);
  EXPECT_EQ(BuildDdeLinkBlock(0, layout_.get(), -1), nullptr);
  DestroyWindow(window);
}

// The cell text is split after \x04 because a hex escape takes in every hex digit that follows:
// unsplit, the "d" would make it \x4d.
TEST_F(DdeBlocks, TheDataOfAnItemAreTheTextsOfItsFields) {
  // Cells 2 and 3 a space, 4 and 5 CR LF, 6 and 7 a tab, 0 dropped.
  std::vector<TextCell> town = cells(
      "L\x02o\x03n\x04"
      "d\x05o\x06n\x07"
      "x");
  // The zero cell stands between "x" and "y", so the expected text ends in "xy" with nothing
  // between them.
  town.push_back(MakeCell(0, 0));
  town.push_back(MakeCell('y', 0));
  // Two ways of having no text are covered: field 5 has an entry with no cells, and field 0 has no
  // entry.
  const DdeFieldCells record = cellsOf({{2, cells("Ada")}, {6, town}, {5, cells("")}});
  const char* const both = "Ada\r\nL o n\r\nd\r\no\tn\txy";
  // "Ada" and CR LF take 5 bytes, so both + 5 is the text of Town alone.
  struct Row {
    const char* what;
    const char* item;
    const char* text;
  } rows[] = {
      {"two names, one blank", "Name Town", both},
      {"two blanks and a tab", "Name  \tTown", both},
      {"an unknown name skipped", "Name Nowhere Town", both},
      {"an empty field between writes no empty line", "Name Secret Town", both},
      {"an empty field last", "Name Secret", "Ada"},
      {"a field without cells first", "Notes Name", "Ada"},
      {"names ignore case", "town", both + 5},
      {"nothing known", "Nowhere", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DdeItemText(*file_, row.item, record), row.text) << row.what;
  }
}

TEST_F(DdeBlocks, TheDataBlockCarriesItsFlagsAndTheText) {
  const DdeFieldCells record = cellsOf({{2, cells("Ada")}, {6, cells("Leeds")}});
  // The doubled blank shows that the data block splits the item by the same rule as the plain
  // text.
  const Atom item = GlobalAddAtom("Name  Town");
  ASSERT_NE(item, 0);
  struct Row {
    bool response;
    bool ack;
    std::uint16_t flags;
  } rows[] = {
      {false, false, 0x2000}, {true, false, 0x3000}, {false, true, 0xA000}, {true, true, 0xB000}};
  // The release flag 0x2000 is in every row; a response adds 0x1000 and a wanted acknowledgement
  // 0x8000.
  for (const Row& row : rows) {
    const Bytes bytes = blockBytes(BuildDdeDataBlock(*file_, item, record, row.response, row.ack));
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), row.flags);
    EXPECT_EQ(bytes[2] | (bytes[3] << 8), 1) << "CF_TEXT";
    // The length is given because the text holds a zero: 3 + 2 + 5 bytes and the closing zero make
    // 11.
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.end()), std::string("Ada\r\nLeeds\0", 11));
  }
  EXPECT_EQ(BuildDdeDataBlock(*file_, 0, record, true, false), nullptr) << "no item";
}

}  // namespace
}  // namespace norvane::windows
