/*
 * Builds Format blobs byte by byte and checks what the readers make of them. The small builders
 * nest: stored() makes a layout item, items() packs several into an 'I' item, and cat() joins
 * whole items into a blob. One test reads a blob with many kinds of item from start to end, others
 * cover merge text, damaged input and a short header, and the last compares the writer's bytes
 * with those of the builders. Most expected numbers follow from the sizes the builders produce.
 */
#include "Engine/storage/shared/FormatBlobItems.h"

#include <gtest/gtest.h>

#include <string>

#include "Engine/storage/shared/BlobTestBytes.h"

namespace norvane {
namespace {

using namespace blob_test;

// A stored layout item: tag, flags, length, item value 1, then `rest`.
Bytes stored(char tag, int flags, int value1, const Bytes& rest) {
  // The 6 bytes of tag, flags, length and value count towards the stored length, so it spans the
  // item from its tag on.
  return cat({{uint8_t(tag), uint8_t(flags)}, le16(int(rest.size() + 6)), le16(value1), rest});
}
// Left 1, top 2, right 30 and bottom 3, the same rectangle the writer test sets field by field.
Bytes rect() { return cat({le16(1), le16(2), le16(30), le16(3)}); }
// The fixed part is 18 bytes, with the label length at offset 16. Flag 0x80 puts 4 filler bytes
// between that part and the label, and the label length does not count them.
Bytes fieldItem(int field, const std::string& label, int flags = 0) {
  Bytes slot = flags & 0x80 ? Bytes(4, 0xAB) : Bytes();
  return stored(
      'F', flags, 0,
      cat({le16(field), rect(), le16(int(label.size())), slot, Bytes(label.begin(), label.end())}));
}
// The three zero words after the rectangle bring the fixed part to 22 bytes; the merge text starts
// right behind them.
Bytes mergeItem(const Bytes& text) {
  return stored('M', 0, 0, cat({le16(1), rect(), le16(0), le16(0), le16(0), text}));
}
// The size of the rows is given apart from the counts, so a test can make the two disagree. A
// negative growing count is stored as it is, with an empty position list.
Bytes growthItem(int positions, int growing, int rowBytes, size_t rowsBytes) {
  Bytes positionsList;
  for (int k = 0; k < growing; ++k) positionsList = cat({positionsList, le16(k)});
  return stored('>', 0, positions,
                cat({le16(growing), le16(rowBytes), positionsList, Bytes(rowsBytes, 0xFF)}));
}
// Adds the 0 tag that closes the list, so a call with no items still gives a well-formed, empty
// 'I' item.
Bytes items(std::initializer_list<Bytes> list) {
  Bytes body;
  for (const Bytes& b : list) body = cat({body, b});
  return item('I', cat({body, {0}}));
}
// Takes the bytes by value and changes one, leaving the stored lengths around it as they were;
// `at` must lie inside the bytes.
Bytes patched(Bytes b, size_t at, uint8_t value) {
  b[at] = value;
  return b;
}
const Bytes kHeader = item('H', Bytes(20, 0));
const Bytes kNoItems = items({});

// Gives the first item of the blob. It points into the blob's bytes, so the blob must outlive
// every use of the result.
BlobItem only(const Bytes& blob) {
  BlobItemWalk walk(blob.data(), blob.size(), kStatusDamagedFormat);
  BlobItem it;
  EXPECT_TRUE(walk.next(&it));
  return it;
}

TEST(FormatBlobItems, ReadsEveryItemOfAWholeBlob) {
  // Four runs in 16 bytes: "No " with a field number, an empty text with the date form "dd", an
  // empty text with code 0x22, and the end code.
  const Bytes merge = {'N', 'o', ' ', 0, 0x5F, 0x81, 0x05, 0, 0x5B, 'd', 'd', 0, 0, 0x22, 0, 0};
  // One entry of 20 bytes: a 10-byte head and a single 10-byte style. The 10 zero bytes after it
  // are no second entry, because kind 0 ends the list.
  const Bytes appearance = cat({{1, 0},
                                le16(3),
                                le16(20),
                                le16(15),
                                le16(10),
                                le16(-1),
                                le32(0),
                                le32(0xFFFEFF),
                                Bytes(10, 0)});
  const Bytes blob = cat({
      item('H', cat({le16(60), le16(4), le16(2), le16(0x21), le16(1), le16(2), le16(3), le16(4),
                     le32(8)})),
      items({fieldItem(1, "Name", 0x80), mergeItem(merge),
             stored('L', 0, 0, cat({le16(0), rect()})),
             stored('T', 0, 0, cat({le16(5), le16(6), le16(0), {'h', 'i'}})),
             stored('B', 0, 0, cat({le16(0), le16(0), rect(), le16(9), le16(9)})),
             stored('P', 0, 0, cat({le16(2), rect(), le16(0), le16(5), le16(6), le16(7), {1}})),
             growthItem(9, 2, 2, 6), stored('0', 0, 0, {1, 2, 3})}),
      item('A', Bytes(236, 0)),
      item('f', cat({le16(2), Bytes(50, 1), le16(3), Bytes(50, 2), Bytes(51, 0)})),
      item('a', appearance),
      item('G', cat({le32(0), le32(3), le32(2), le32(2), le16(1), le16(1), le32(0), {1, 2, 3, 4}})),
      item('g', {1, 2}),
      item('h', cat({le16(1), le16(2), le32(1), le32(0), {'t', 'x', 9}})),
      item('q', cat({le16(1), le16(1)})),
      item('y', le16(4)),
  });
  // The check comes first and must pass for all items together, including 'g' and the layout item
  // '0', which no reader here decodes. The walk below then takes the items in the order they were
  // written.
  ASSERT_EQ(CheckClientFormatBlob(blob.data(), blob.size()), kStatusOk);

  BlobItemWalk walk(blob.data(), blob.size(), kStatusDamagedFormat);
  BlobItem it;
  ASSERT_TRUE(walk.next(&it));
  ClientLayoutHeaderRef header;
  ReadClientLayoutHeaderItem(it, &header);
  EXPECT_EQ(header.width, 60);
  EXPECT_EQ(header.layoutFlags, 0x21);
  EXPECT_EQ(header.bandHeights[3], 4);
  EXPECT_EQ(header.headerValue8, 8u);

  ASSERT_TRUE(walk.next(&it));
  std::vector<LayoutItemRef> list;
  ASSERT_EQ(ReadStoredLayoutItems(it, &list), kStatusOk);
  ASSERT_EQ(list.size(), 8u);
  StoredItemTail tail;
  // This field has a control slot, so the label is found at offset 22 rather than 18. A reader
  // that ignored the slot would return filler bytes.
  ASSERT_EQ(CheckStoredLayoutItem(it.body() + list[0].offset, list[0].length, &tail), kStatusOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(it.body() + list[0].offset + tail.offset),
                        tail.length),
            "Name");
  ASSERT_EQ(CheckStoredLayoutItem(it.body() + list[1].offset, list[1].length, &tail), kStatusOk);
  // The tail takes in the end code, so it equals the whole merge text.
  EXPECT_EQ(tail.length, merge.size());
  GrowthTableRef growth;
  ASSERT_EQ(ReadGrowthTable(it.body() + list[6].offset, list[6].length, &growth), kStatusOk);
  EXPECT_EQ(growth.positionCount, 9);
  EXPECT_EQ(growth.itemCount, 2);
  // Two growing items with 2 bytes each lie between the positions and the rows.
  EXPECT_EQ(growth.rows - growth.positions, 4);

  // Two steps: the first passes over the font set 'A', the second lands on the font table 'f'.
  ASSERT_TRUE(walk.next(&it) && walk.next(&it));
  std::vector<FontTableEntryRef> fonts;
  ReadFontTableItem(it, &fonts);  // the 51 bytes after the two entries make no third
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts[1].useCount, 3);
  // Byte 49 is the last of the 50 stored font bytes, which shows that the second entry starts at
  // 52 and not earlier or later.
  EXPECT_EQ(fonts[1].storedFont[49], 2);

  ASSERT_TRUE(walk.next(&it));
  std::vector<ItemAppearanceRef> entries;
  ASSERT_EQ(ReadItemAppearanceItem(it, &entries), kStatusOk);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].itemIndex, 3);
  EXPECT_EQ(entries[0].styleCount, 1);
  EXPECT_EQ(entries[0].length, 20);

  ASSERT_TRUE(walk.next(&it));
  OldBitmapRef bitmap;
  ASSERT_EQ(ReadOldBitmapItem(it, &bitmap), kStatusOk);
  EXPECT_EQ(bitmap.width, 3);
  // 2 rows of 2 bytes in 1 plane; the width of 3 plays no part in the size.
  EXPECT_EQ(bitmap.bitsLength, 4u);
  EXPECT_EQ(bitmap.bits[3], 4);

  // Steps over 'g' to reach 'h'.
  ASSERT_TRUE(walk.next(&it) && walk.next(&it));
  FieldControlItemRef control;
  ASSERT_EQ(ReadFieldControlItem(it, &control), kStatusOk);
  EXPECT_EQ(control.field, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(control.text), control.textLength), "tx");
  // The data begins right after the two text bytes, so a wrong text length would show here.
  EXPECT_EQ(control.dataA[0], 9);
  EXPECT_EQ(control.dataBLength, 0u);
}

TEST(FormatBlobItems, MergeTextRunsDecodeTheirCodes) {
  // The last byte, 0xAA, lies beyond the end code and must not be reached.
  const Bytes text = {'a', 0, 0x5F, 0x81, 0x05, 0, 0x5B, 'd', 0, 0, 0x21, 0, 0, 0xAA};
  MergeTextWalk walk(text.data(), text.size());
  MergeRun run;
  ASSERT_TRUE(walk.next(&run));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(run.text), run.textLength), "a");
  EXPECT_EQ(run.code, 0x5F);
  EXPECT_EQ(run.field, (1 << 7) | 5);  // the high bits of both bytes dropped
  ASSERT_TRUE(walk.next(&run));
  EXPECT_EQ(run.code, 0x5B);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(run.dateForm), run.dateFormLength), "d");
  ASSERT_TRUE(walk.next(&run));
  EXPECT_EQ(run.code, 0x21);
  ASSERT_TRUE(walk.next(&run));
  EXPECT_EQ(run.code, 0);
  // After the end code the walk stays finished, although one byte is left.
  EXPECT_FALSE(walk.next(&run));
  EXPECT_TRUE(walk.ended());
  // 14 bytes less the trailing one give 13: 5 for the field run, 4 for the date run, and 2 each
  // for code 0x21 and the end.
  EXPECT_EQ(walk.consumed(), text.size() - 1);  // the byte after code 0 is not the text's
}

TEST(FormatBlobItems, RefusesEveryCountOrSizeThatLeavesItsItem) {
  // Many cases miss the limit by little. The label case claims 3 bytes where 2 remain; the short
  // growth table has 19 bytes where 20 are needed; 8 positions need 9 bits and a 1-byte row has 8.
  // Others aim at the arithmetic: 0x7FFF growing items with rows of 0xFFFF bytes need 2147516424
  // bytes, past the signed 32-bit range. An appearance entry of length 0 would keep a reader from
  // ever moving on.
  const struct {
    // Printed when a case fails. All cases expect the same status, so this text is what tells them
    // apart.
    const char* edge;
    Bytes blob;
  } cases[] = {
      {"items without a header", kNoItems},
      {"a header without items", kHeader},
      {"label past the item", cat({kHeader, items({patched(fieldItem(1, "ab"), 16, 3)})})},
      {"control slot past a field item",
       cat({kHeader, items({patched(fieldItem(1, ""), 1, 0x80)})})},
      {"merge text without code 0", cat({kHeader, items({mergeItem({'a', 0, 0x21})})})},
      {"merge text without its literal NUL", cat({kHeader, items({mergeItem({'a', 'b'})})})},
      {"field by number cut", cat({kHeader, items({mergeItem({0, 0x5F, 1})})})},
      {"date form without its NUL", cat({kHeader, items({mergeItem({0, 0x5B, 'd', 'd'})})})},
      {"merge item short of its settings",
       cat({kHeader, items({stored('M', 0, 0, cat({le16(1), rect()}))})})},
      {"line short", cat({kHeader, items({stored('L', 0, 0, le16(0))})})},
      {"text short", cat({kHeader, items({stored('T', 0, 0, le16(0))})})},
      {"bitmap short", cat({kHeader, items({stored('B', 0, 0, cat({le16(0), rect()}))})})},
      {"picture short", cat({kHeader, items({stored('P', 0, 0, cat({le16(0), rect()}))})})},
      {"growth rows past the item", cat({kHeader, items({growthItem(9, 2, 2, 5)})})},
      {"growth rows short of N + 1 bits", cat({kHeader, items({growthItem(8, 1, 1, 2)})})},
      {"negative growing items", cat({kHeader, items({growthItem(1, -1, 1, 0)})})},
      {"growth size past 32 bits",
       cat({kHeader, items({stored('>', 0, 1, cat({le16(0x7FFF), le16(0xFFFF)}))})})},
      {"font set short", cat({kHeader, kNoItems, item('A', Bytes(235, 0))})},
      {"appearance entry past the item",
       cat({kHeader, kNoItems, item('a', cat({{1, 0}, le16(0), le16(30), le16(0), le16(0)}))})},
      {"appearance styles past the entry",
       cat({kHeader, kNoItems,
            item('a', cat({{1, 0}, le16(0), le16(10), le16(0), le16(10), Bytes(10, 0)}))})},
      {"appearance entry of no length",
       cat({kHeader, kNoItems, item('a', cat({{1, 0}, le16(0), le16(0), le16(0), le16(0)}))})},
      {"appearance head cut", cat({kHeader, kNoItems, item('a', {1, 0, 0})})},
      {"old bitmap bits past the item",
       cat({kHeader, kNoItems,
            item('G', cat({le32(0), le32(1), le32(2), le32(2), le16(1), le16(1), le32(0), {1}}))})},
      {"old bitmap of negative height",
       cat({kHeader, kNoItems,
            item('G', cat({le32(0), le32(1), le32(-1), le32(-4), le16(1), le16(1), le32(0)}))})},
      {"old bitmap head cut", cat({kHeader, kNoItems, item('G', Bytes(20, 0))})},
      {"field control parts wrapping 32 bits",
       cat({kHeader, kNoItems,
            item('h', cat({le16(1), le16(2), le32(0xFFFFFFFF), le32(3), {1, 2}}))})},
      {"field control head cut", cat({kHeader, kNoItems, item('h', Bytes(11, 0))})},
      {"tab order past its item", cat({kHeader, kNoItems, item('q', cat({le16(2), le16(1)}))})},
      {"generation cut", cat({kHeader, kNoItems, item('y', {1})})},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a failure.
  for (const auto& c : cases)
    EXPECT_EQ(CheckClientFormatBlob(c.blob.data(), c.blob.size()), kStatusDamagedFormat) << c.edge;
}

TEST(FormatBlobItems, AShortHeaderReadsAsFarAsItGoes) {
  ClientLayoutHeaderRef header;
  // The blob is a temporary that lives until the end of this statement. That is enough, because
  // the header reader copies numbers and keeps no pointer.
  ReadClientLayoutHeaderItem(only(item('H', cat({le16(60), le16(4), {7}}))), &header);
  EXPECT_EQ(header.width, 60);
  EXPECT_EQ(header.height, 4);
  EXPECT_EQ(header.headerValue3, 7);  // its high byte was cut off
  EXPECT_EQ(header.layoutFlags, 0);
  EXPECT_EQ(header.headerValue8, 0u);
}

TEST(FormatBlobItems, FieldItemWriterWritesTheStoredFormTheReaderTakes) {
  // The item writer adds single fields only, so this lambda has to open the 'I' item, write the
  // end tag and close the item, in that order.
  const auto write = [](BlobWriter* w) {
    const size_t start = w->beginItem(format_blob::kLayoutItemsTag);
    // The second label is empty, to show that an item of only the 18 fixed bytes is written and
    // read back too.
    for (const auto& [field, label] : {std::pair<int, std::string>{1, "Name"}, {2, ""}}) {
      FieldLayoutItemValues values;
      values.field = static_cast<int16_t>(field);
      values.left = 1;
      values.top = 2;
      values.right = 30;
      values.bottom = 3;
      values.label = reinterpret_cast<const uint8_t*>(label.data());
      values.labelLength = static_cast<uint16_t>(label.size());
      WriteFieldLayoutItem(w, values);
    }
    w->put8(format_blob::kLayoutItemEndTag);
    w->endItem(start);
  };
  const Bytes written = blob_test::written(write);
  // The expected bytes come from the builders and not from the reader, so an error shared by
  // writer and reader would still be seen.
  EXPECT_EQ(written, items({fieldItem(1, "Name"), fieldItem(2, "")}));
  std::vector<LayoutItemRef> refs;
  ASSERT_EQ(ReadStoredLayoutItems(only(written), &refs), kStatusOk);
  ASSERT_EQ(refs.size(), 2u);
  StoredItemTail tail;
  // The offsets count from the body of the 'I' item, while `written` starts at its tag; the body
  // offset makes up the difference.
  const uint8_t* first = written.data() + blob_item::kBodyOffset + refs[0].offset;
  ASSERT_EQ(CheckStoredLayoutItem(first, refs[0].length, &tail), kStatusOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first + tail.offset), tail.length), "Name");
}

}  // namespace
}  // namespace norvane
