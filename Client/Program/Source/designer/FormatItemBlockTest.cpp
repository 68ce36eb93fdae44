/*
 * Builds item blocks from small canvases and checks the stored bytes, the numbers written back to
 * the objects and what a reader makes of the result. A test places its objects with the fixture's
 * helpers, calls build() and then looks into block_. The same block_ takes a second build, so a
 * failed one can be compared with what the first left behind. The failure tests call
 * BuildFormatItemBlock themselves, because build() insists on success. Where the whole form
 * matters, readBack() sends the block through a blob into a fresh Format.
 */
#include "Client/Program/Source/designer/FormatItemBlock.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/designer/FormatItemBlockTestSupport.h"
#include "Client/Program/Source/designer/GrowthDependencies.h"
#include "Client/Program/Source/designer/MergeBlockText.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/formats/FontTable.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatPicture.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FormatBlobItems.h"
#include "Engine/storage/shared/FormatFileBlobItems.h"

namespace norvane::designer {
namespace {

using namespace format_blob;
using test::kCellHeight;
using test::kStandardAscent;

class FormatItemBlockTest : public test::DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    ForgetMergeDefaults();
    // Room for what the tests place: the widest object ends at column 20 and, but for the test
    // that raises pageBottom itself, the lowest at row 9.
    editor_.pageRight = 60;
    editor_.pageBottom = 20;
  }
  FEDText* text(const char16_t* words, CellRect cells) {
    auto* t = place<FEDText>(kKindText, cells);
    t->setText(words);
    return t;
  }
  // Automatic height is the one merge flag a test varies; it decides whether the block takes one
  // item number or two and whether a growth item is made.
  FEDMerge* merge(CellRect cells, bool grows) {
    auto* m = place<FEDMerge>(kKindMerge, cells);
    m->mergeFlags = grows ? kMergeAutomaticHeight : 0;
    m->identifier = kFirstMergeItemNumber;
    return m;
  }
  void build() {
    FEDObject* failed = nullptr;
    ASSERT_EQ(BuildFormatItemBlock(&editor_, &block_, &failed), kStatusOk);
    ASSERT_EQ(failed, nullptr);
  }
  // The items as a layout reads them back from a blob.
  formats::Format* readBack() {
    // The blob's width and height are 0 since the tests look only at the items. The format is
    // handed back even when the read fails, and the caller releases it.
    const std::vector<uint8_t> blob = test::BlobOf(block_, 0, 0);
    formats::Format* format = formats::Format::create(nullptr, u"");
    EXPECT_EQ(formats::ReadFormatBlob(format, blob.data(), blob.size()), kStatusOk);
    return format;
  }
  // A little-endian word of the stored item; the caller keeps at + 2 within the item's bytes.
  static uint16_t word(const formats::LayoutItemData& item, size_t at) {
    return getLe16(item.bytes.data() + at);
  }
  // Kept between builds of one test: a successful build replaces its content and a failed one must
  // not touch it.
  FormatItemBlock block_;
};

TEST_F(FormatItemBlockTest, ObjectsTakeItemNumbersByWhatTheyMake) {
  // Items come in drawing order, the first placed first.
  FEDField* first = field(1, {0, 0, 10, 1});
  FEDText* blank = text(u"   ", {0, 2, 3, 3});
  FEDObject* box = place(kKindLine, {0, 4, 10, 7});
  FEDObject* after = place(kKindLine, {0, 8, 10, 9});
  build();
  // A text of blanks has nothing to show, so it gets neither an item nor a number, and the box
  // behind it follows the field directly.
  EXPECT_EQ(blank->saveIndex, -1);
  ASSERT_EQ(block_.items.size(), 3u);
  EXPECT_EQ(block_.items[0].tag(), kFieldItemTag);
  EXPECT_EQ(first->saveScratch, 0);
  // The box is three rows tall: its top and its bottom edge.
  const formats::LayoutItemData& boxItem = block_.items[1];
  EXPECT_EQ(boxItem.tag(), kLineItemTag);
  EXPECT_EQ(word(boxItem, LayoutItem::kOrdinalOffset), 1);
  // The box holds two numbers, 1 and 2, in its two words, so the next object starts at 3.
  EXPECT_EQ(word(boxItem, LayoutItem::kFieldOffset), 2);
  EXPECT_EQ(box->saveIndex, 1);
  // A line one row tall has one number, which stands in both words.
  EXPECT_EQ(word(block_.items[2], LayoutItem::kOrdinalOffset), 3);
  EXPECT_EQ(word(block_.items[2], LayoutItem::kFieldOffset), 3);
  EXPECT_EQ(after->saveIndex, 2);
  // Numbers and items are counted apart: the field's 0, the box's 1 and 2 and the last line's 3
  // make four numbers for three items.
  EXPECT_EQ(block_.itemCount, 4);
  EXPECT_EQ(block_.growthItem, -1);

  formats::Format* format = readBack();
  // Equality after the round trip shows that the builder makes items in the very form a layout
  // holds after reading.
  EXPECT_EQ(format->items(), block_.items);
  formats::Format::release(format);
}

TEST_F(FormatItemBlockTest, TheOnlyGrowingBlockAsSecondItemMakesAGrowthItem) {
  field(1, {0, 0, 10, 1});
  FEDMerge* block = merge({0, 2, 20, 3}, true);
  build();
  ASSERT_EQ(block_.growthItem, 2);
  const formats::LayoutItemData& growth = block_.items[2];
  EXPECT_EQ(growth.tag(), kGrowthItemTag);
  const int32_t n = 3;  // the field, the block and its growth
  EXPECT_EQ(word(growth, LayoutItem::kOrdinalOffset), n);
  EXPECT_EQ(word(growth, LayoutItem::kFieldOffset), 1);
  // A set has one bit for each item number and at least one byte: 3 numbers need 3 / 8 + 1 = 1
  // byte, 8 would already take 2.
  const size_t setBytes = n / 8 + 1;
  EXPECT_EQ(word(growth, GrowthLayoutItem::kRowBytesOffset), setBytes);
  EXPECT_EQ(word(growth, GrowthLayoutItem::kPositionsOffset), 1);
  EXPECT_EQ(growth.bytes.size(), GrowthLayoutItem::kFixedLength + 2 + 2 * setBytes);
  // Set 0 is the editor's, set 1 the block's.
  const auto set = [&](size_t k) {
    // The sets lie end to end after the single two-byte position. With one byte to a set, set 0 is
    // byte 12 and set 1 byte 13.
    const auto from = growth.bytes.begin() + 12 + static_cast<std::ptrdiff_t>(k * setBytes);
    return std::vector<uint8_t>(from, from + static_cast<std::ptrdiff_t>(setBytes));
  };
  EXPECT_EQ(set(0), editor_.growthMatrix);
  EXPECT_EQ(set(1), block->pushSet);
  EXPECT_TRUE(HasAnchorBit(block->pushSet, 2));  // its own growth
  EXPECT_EQ(word(block_.items[1], MergeLayoutItem::kSettingsOffset), 2);

  GrowthTableRef table;
  EXPECT_EQ(ReadGrowthTable(growth.bytes.data(), growth.bytes.size(), &table), kStatusOk);
  formats::Format* format = readBack();
  EXPECT_TRUE(format->isListLayout());
  formats::Format::release(format);
}

TEST_F(FormatItemBlockTest, APushbuttonWithoutPictureGetsAOnePixelBitmap) {
  auto* button = place<FEDButton>(kKindButton, {0, 0, 6, 2});
  // All bits are set so that the check below shows which the builder drops: of 0xC4, only 0x40 is
  // left, while 0x80 and 0x04 are cleared.
  button->options = 0xFF;
  button->pictureWidth = 40;
  button->pictureHeight = 30;
  button->text2 = DuplicateText(u"Go");
  build();
  ASSERT_EQ(block_.items.size(), 1u);
  const formats::LayoutItemData& item = block_.items[0];
  EXPECT_EQ(item.flags() & 0xC4, 0x40);
  EXPECT_EQ(word(item, PictureLayoutItem::kValue5Offset), 1);
  EXPECT_EQ(word(item, PictureLayoutItem::kValue6Offset), 1);
  ASSERT_TRUE(item.hasPicture);
  EXPECT_EQ(item.picture.tag, kOldBitmapTag);
  // The caption, its NUL and an empty command list.
  EXPECT_EQ(word(item, PictureLayoutItem::kPictureValueOffset), 4);
  // The length 4 is given to std::string because the constructor without it would stop at the
  // first NUL.
  EXPECT_EQ(std::string(item.bytes.begin() + PictureLayoutItem::kFixedLength,
                        item.bytes.begin() + PictureLayoutItem::kFixedLength + 4),
            std::string("Go\0\0", 4));
  // The object's own holder stays empty.
  EXPECT_EQ(button->picture->bitmap(), 0u);
}

TEST_F(FormatItemBlockTest, ACaptionOutsideWindows1252IsStoredAsMarkedUtf8) {
  FEDField* f = field(2, {0, 0, 10, 2});
  f->setText(u"\u20ACx\u4E2D");  // the euro sign has a byte, the last does not
  build();
  const formats::LayoutItemData& item = block_.items[0];
  // Three bytes of mark, three for the euro sign, one for x and three for the last character make
  // 10. A single character without a Windows-1252 byte turns the whole caption to UTF-8, the euro
  // sign included.
  const std::string expected = "\xEF\xBB\xBF\xE2\x82\xACx\xE4\xB8\xAD";
  EXPECT_EQ(word(item, FieldLayoutItem::kLabelLengthOffset), expected.size());
  EXPECT_EQ(std::string(item.bytes.begin() + FieldLayoutItem::kLabelOffset,
                        item.bytes.begin() + FieldLayoutItem::kLabelOffset + expected.size()),
            expected);
  EXPECT_EQ(item.flags() & 0x2C, formats::kItemFieldShown | formats::kItemSeveralLines);
}

TEST_F(FormatItemBlockTest, FontsDifferingOnlyInTheCaseOfTheirFaceShareOneEntry) {
  FEDGraphic* graphic = place<FEDGraphic>(kKindGraphic, {0, 3, 4, 5});
  FEDText* lower = text(u"two", {0, 1, 3, 2});
  FEDText* upper = text(u"one", {0, 0, 3, 1});
  graphic->picture->setData(GlobalFromBytes(PlaceholderDib(), kPictureMarkerSize));
  for (FEDObject* o : {static_cast<FEDObject*>(upper), static_cast<FEDObject*>(lower)}) {
    giveOwnLines(o, kCellHeight, kStandardAscent);
    o->style.fontCount = 1;
    o->style.colour[0] = 0x0000FF;
    o->style.background[0] = kNoBackground;
  }
  upper->style.font[0] = formats_test::MakeStoredFont("ARIAL", 200);
  lower->style.font[0] = formats_test::MakeStoredFont("arial", 200);
  giveOwnLines(graphic, kCellHeight, kStandardAscent);
  // Styled but without fonts: the graphic gets an entry that is all head, and adds nothing to the
  // font table.
  graphic->style.fontCount = 0;
  build();
  ASSERT_NE(block_.fonts, nullptr);
  ASSERT_EQ(block_.fonts->size(), 1);
  // Two uses of one entry: both texts count, although their face names differ in case.
  EXPECT_EQ(block_.fonts->entry(0).useCount, 2);
  EXPECT_EQ(upper->style.fontNumbers[0], 0);
  EXPECT_EQ(lower->style.fontNumbers[0], 0);

  // Three entries in list order (graphic, lower, upper) and the end: the
  // graphic's, of no fonts, does not end the list for the reader.
  std::vector<ItemAppearanceRef> entries;
  // The bare entries are wrapped in a tagged item first, because the reader takes them from a walk
  // over a blob.
  const std::vector<uint8_t> item = WrittenBlob([&](BlobWriter* w) {
    WriteBytesItem(w, kItemAppearanceTag, block_.appearance.data(), block_.appearance.size());
  });
  BlobItemWalk walk(item.data(), item.size(), kStatusDamagedFormat);
  BlobItem read;
  ASSERT_TRUE(walk.next(&read));
  ASSERT_EQ(ReadItemAppearanceItem(read, &entries), kStatusOk);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].kind, kBitmapItemTag);
  EXPECT_EQ(entries[0].styleCount, 0);
  EXPECT_EQ(entries[1].entry[ItemAppearanceEntry::kKindOffset], kTextItemTag);
  EXPECT_EQ(entries[2].itemIndex, 2);
  // With one style, the two-byte font number comes first and the colour follows at byte 2.
  EXPECT_EQ(getLe32(entries[1].entry + ItemAppearanceEntry::kStylesOffset + 2), 0x0000FFu);
  // The graphic's entry is a head of 10 bytes; each text adds 10 for its one style.
  EXPECT_EQ(block_.appearance.size(), 10u + 20u + 20u + kItemAppearanceEndSize);
}

TEST_F(FormatItemBlockTest, WithoutStyledObjectsThereIsNoFontTableAndNoAppearance) {
  text(u"plain", {0, 0, 5, 1});
  FEDObject* line = place(kKindLine, {0, 2, 5, 3});
  giveOwnLines(line, 1, 0);  // a line's style holds no font
  build();
  EXPECT_EQ(block_.fonts, nullptr);
  ASSERT_EQ(block_.appearance.size(), 10u + 10u + kItemAppearanceEndSize);
  // With the line's own style gone no entry is left, and then the end marker is not written
  // either.
  line->styleFlags = 0;
  build();
  EXPECT_TRUE(block_.appearance.empty());
}

TEST_F(FormatItemBlockTest, AnItemPastItsSixteenBitLengthFailsTheBuild) {
  field(1, {0, 0, 10, 1});
  // As long as a text can be: its item comes to exactly 65,534 bytes and still builds.
  const std::u16string longest(kMostItemBytes - TextLayoutItem::kFixedLength, u'x');
  FEDText* fits = text(longest.c_str(), {0, 2, 10, 3});
  build();
  EXPECT_EQ(block_.items[1].bytes.size(), kMostItemBytes);
  const std::vector<formats::LayoutItemData> before = block_.items;

  const struct {
    int kind;
    size_t extra;
  } rows[] = {{kKindText, 1}, {kKindField, 0}, {kKindButton, 0}, {kKindMerge, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    // The text row lengthens the object already there; the other rows add one of their kind beside
    // it.
    FEDObject* object = fits;
    const std::u16string tooLong(kMostItemBytes + row.extra, u'y');
    if (row.kind != kKindText) {
      object = place(row.kind, {0, 4, 10, 5});
      // A button's caption is its text2, while the other kinds keep theirs in the object's text.
      if (row.kind == kKindButton)
        object->text2 = DuplicateText(tooLong.c_str());
      else
        object->setText(tooLong.c_str());
    } else {
      object->setText(tooLong.c_str());
    }
    FEDObject* failed = nullptr;
    const Status s = BuildFormatItemBlock(&editor_, &block_, &failed);
    EXPECT_EQ(s, kStatusItemTooLong);
    EXPECT_EQ(failed, object);
    EXPECT_EQ(block_.items, before);
    // The canvas must build again before the next row, or the overlong object of this row would be
    // reported in place of the new one.
    if (object != fits) DeleteDesignerObject(object);
    fits->setText(longest.c_str());
  }
}

TEST_F(FormatItemBlockTest, APictureThatCannotBeCopiedFailsTheBuildWithNothingKept) {
  field(1, {0, 0, 10, 1});
  build();
  const std::vector<formats::LayoutItemData> before = block_.items;
  auto* button = place<FEDButton>(kKindButton, {0, 2, 6, 4});
  // Without a holder there is nothing to copy the picture from. An empty holder would not do,
  // since that gets the one-pixel bitmap.
  FormatPicture::release(button->picture);
  button->picture = nullptr;
  FEDObject* failed = nullptr;
  EXPECT_EQ(BuildFormatItemBlock(&editor_, &block_, &failed), kStatusOutOfMemory);
  EXPECT_EQ(failed, button);
  EXPECT_EQ(block_.items, before);
  // The button gets a holder again before the fixture takes the canvas down.
  button->picture = FormatPicture::create();
}

// The growth sets of 520 growing blocks over 1,041 item numbers need more
// than one item holds: the build fails with 255 and keeps the items it had.
TEST_F(FormatItemBlockTest, GrowthSetsPastOneItemFailTheBuildWithNothingKept) {
  field(1, {0, 0, 10, 1});
  build();
  const std::vector<formats::LayoutItemData> before = block_.items;
  editor_.pageBottom = 600;
  // The field takes one number and the blocks two each, 1,041 in all, so a set needs 1,041 / 8 + 1
  // = 131 bytes. The editor's set and 520 of the blocks come to 521 * 131 = 68,251 bytes, past the
  // 65,534 of an item.
  for (int32_t row = 1; row <= 520; ++row) merge({0, row, 20, row + 1}, true);
  FEDObject* failed = nullptr;
  EXPECT_EQ(BuildFormatItemBlock(&editor_, &block_, &failed), kStatusOutOfMemory);
  // No single object is to blame for the size of the sets, so none is named.
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(block_.items, before);
  EXPECT_EQ(block_.growthItem, -1);
}

}  // namespace
}  // namespace norvane::designer
