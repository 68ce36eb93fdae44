/*
 * Builds FormatFile blobs byte by byte and checks what the client's item readers make of them. One
 * whole blob is checked at once and then walked item by item, so the reader calls must follow the
 * order in which its items were joined. Damaged blobs go through CheckClientFormatFileBlob alone
 * and must give kStatusDamagedFormat. The 'x' and 'w' items are read singly through onlyItem,
 * because a short one is not damage there: the parts it lacks keep their defaults.
 */
#include "Engine/storage/shared/FormatFileBlobItems.h"

#include <gtest/gtest.h>

#include <string>

#include "Engine/storage/shared/BlobTestBytes.h"

namespace norvane {
namespace {

using namespace blob_test;

// Builds an 'e' item. namesLength replaces only the stored size of the names, not the names
// themselves; -1 stores the real size. With names {'a', 0} and 3 the item claims one byte more
// than it holds.
Bytes fieldTable(int keyField, int count, const Bytes& attributes, const Bytes& names,
                 int namesLength = -1) {
  return item('e',
              cat({le16(keyField), le16(0x20), le16(count),
                   le16(namesLength >= 0 ? namesLength : int(names.size())), attributes, names}));
}

// The sound 'e' that the damage cases put first, since a blob without an 'e' is refused anyway.
// Its 6 name bytes hold three names, "a", "bc" and an empty one, which is why they end in two
// NULs.
const Bytes kThreeFields = fieldTable(1, 3, {0x80, 0xC0, 0x88}, {'a', 0, 'b', 'c', 0, 0});

// The one item of a blob, walked.
BlobItem onlyItem(const Bytes& blob) {
  // The item refers to the blob's bytes. A caller that passes a temporary blob must therefore
  // finish reading in the same full expression, and may keep only results that hold their own
  // copy.
  BlobItemWalk walk(blob.data(), blob.size(), kStatusDamagedFormat);
  BlobItem it;
  EXPECT_TRUE(walk.next(&it));
  return it;
}

// One record of a 'v' item. Both stored sizes count the closing NUL: u"Towns" and "Rome" store 6
// units and 5 bytes, and two empty strings still store 1 and 1.
Bytes namedList(const std::u16string& name, const std::string& text) {
  Bytes out = le32(uint32_t(name.size() + 1));
  for (char16_t c : name) out = cat({out, le16(c)});
  out = cat({out, le16(0), le32(uint32_t(text.size() + 1)), Bytes(text.begin(), text.end()), {0}});
  return out;
}

TEST(FormatFileBlobItems, ReadsEveryItemOfAWholeBlob) {
  // Offsets count from the start of the table, its count included. Two fields take 2 + 2 * 2 = 6
  // bytes, so offset 6 is the lone NUL and offset 7 is "key"; the offsets need not ascend.
  const Bytes descriptions = cat({le16(2), le16(7), le16(6), {0, 'k', 'e', 'y', 0}});
  const Bytes blob = cat({
      kThreeFields,
      item('i', cat({le16(2), le16(1), le16(2)})),
      item('q', cat({le16(2), le16(2), le16(1)})),
      item('S', cat({le32(0x407), le32(1), le32(4), le32(0), le32(0), le16(1), {0x06}})),
      item('d', descriptions),
      item('T', {'U', 9, 9}),
      item('V', cat({le16(3), le16(2), le16(0x0102), {1}, le32(2), {7, 8}})),
      item('v', cat({le32(2), namedList(u"Towns", "Rome"), namedList(u"", "")})),
      item('p', cat({le16(2), le16(1), le32(3), {1, 2, 3}, le16(2), le32(0)})),
  });
  // A failure here stops the test before the walk below, which takes the items for sound and in
  // this order.
  ASSERT_EQ(CheckClientFormatFileBlob(blob.data(), blob.size()), kStatusOk);

  BlobItemWalk walk(blob.data(), blob.size(), kStatusDamagedFormat);
  BlobItem it;
  ASSERT_TRUE(walk.next(&it));
  FieldTableRef table;
  ASSERT_EQ(ReadFieldTableItem(it, &table), kStatusOk);
  EXPECT_EQ(table.keyField, 1);
  EXPECT_EQ(table.names, (std::vector<std::string_view>{"a", "bc", ""}));
  EXPECT_EQ(table.attributes[2], 0x88);

  std::vector<uint16_t> fields;
  ASSERT_TRUE(walk.next(&it));
  ASSERT_EQ(ReadFieldNumberItem(it, &fields), kStatusOk);
  EXPECT_EQ(fields, (std::vector<uint16_t>{1, 2}));
  // Two steps: the first lands on 'q', which is passed over, the second on 'S'.
  ASSERT_TRUE(walk.next(&it) && walk.next(&it));
  SpellingSettingsRef spelling;
  ASSERT_EQ(ReadSpellingItem(it, &spelling), kStatusOk);
  EXPECT_EQ(spelling.values[0], 0x407u);
  ASSERT_EQ(spelling.fieldSetLength, 1);
  EXPECT_EQ(spelling.fieldSet[0], 0x06);

  ASSERT_TRUE(walk.next(&it));
  std::vector<std::string_view> texts;
  ASSERT_EQ(ReadFieldDescriptionsItem(it, &texts), kStatusOk);
  EXPECT_EQ(texts, (std::vector<std::string_view>{"key", ""}));

  ASSERT_TRUE(walk.next(&it));
  CustomisationRef list;
  ASSERT_EQ(ReadCustomisationItem(it, &list), kStatusOk);
  EXPECT_EQ(list.subTag, 'U');
  EXPECT_EQ(list.length, 2u);

  ASSERT_TRUE(walk.next(&it));
  std::vector<ValidatorRecordRef> validators;
  ASSERT_EQ(ReadValidatorsItem(it, &validators), kStatusOk);
  ASSERT_EQ(validators.size(), 1u);
  EXPECT_EQ(validators[0].kind, 3);
  EXPECT_EQ(validators[0].field, 2);
  EXPECT_EQ(validators[0].options, 0x0102);
  EXPECT_EQ(Bytes(validators[0].data, validators[0].data + validators[0].dataLength),
            (Bytes{7, 8}));

  ASSERT_TRUE(walk.next(&it));
  std::vector<NamedListRef> lists;
  ASSERT_EQ(ReadNamedListsItem(it, &lists), kStatusOk);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].nameUnits, 6u);
  // The units are little-endian, so the first byte of the name is the low byte of 'T'.
  EXPECT_EQ(lists[0].name[0], 'T');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lists[0].text)), "Rome");
  // An empty text still has length 1, its NUL.
  EXPECT_EQ(lists[1].textLength, 1u);

  ASSERT_TRUE(walk.next(&it));
  std::vector<FieldPictureRef> pictures;
  ASSERT_EQ(ReadFieldPicturesItem(it, &pictures), kStatusOk);
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0].length, 3u);
  EXPECT_EQ(pictures[0].data[2], 3);
  EXPECT_EQ(pictures[1].field, 2);
  // A picture of length 0 is a valid record and is still listed, with its field number.
  EXPECT_EQ(pictures[1].length, 0u);
}

// Every blob below holds one damaged item (beside a sound 'e' where the
// damage is elsewhere); each must be refused with 34, whatever the item.
TEST(FormatFileBlobItems, RefusesEveryCountOrSizeThatLeavesItsItem) {
  // The less obvious edges: a table of 2 + 2 + 1 = 5 bytes refuses offset 5, since an offset must
  // lie below the length. A name of 0x80000000 units takes 2^32 bytes, which is 0 in 32 bits; a
  // reader that wrapped would then find a well-formed text of one byte behind it and accept the
  // record.
  const struct {
    const char* edge;
    Bytes blob;
  } cases[] = {
      {"no field table", item('q', cat({le16(0)}))},
      {"no item at all", {}},
      {"head past the blob", cat({kThreeFields, item('S', {}, 90)})},
      {"field table head cut", item('e', cat({le16(0), le16(0)}))},
      {"negative field count", fieldTable(-1, -1, {}, {})},
      {"names past the item", fieldTable(-1, 1, {0x80}, {'a', 0}, 3)},
      {"fewer names than fields", fieldTable(-1, 3, {0, 0, 0}, {'a', 0, 'b', 0})},
      {"name without its NUL", fieldTable(-1, 1, {0}, {'a', 'b'})},
      {"key list past its item", cat({kThreeFields, item('i', cat({le16(3), le16(1)}))})},
      {"negative order count", cat({kThreeFields, item('q', cat({le16(-2)}))})},
      {"descriptions of one byte", cat({kThreeFields, item('d', {0})})},
      {"description offsets past the table",
       cat({kThreeFields, item('d', cat({le16(3), le16(0)}))})},
      {"last description offset equals the table length",
       cat({kThreeFields, item('d', cat({le16(1), le16(5), {0}}))})},
      {"named-list count past the item",
       cat({kThreeFields, item('v', cat({le32(0x40000000), namedList(u"a", "b")}))})},
      {"named-list name past the item", cat({kThreeFields, item('v', cat({le32(1), le32(9)}))})},
      {"named-list name size wrapping 32 bits",
       cat({kThreeFields, item('v', cat({le32(1), le32(0x80000000), le32(1), {0}}))})},
      {"named-list text past the item",
       cat({kThreeFields, item('v', cat({le32(1), le32(1), le16(0), le32(2), {'x'}}))})},
      {"picture count past the item",
       cat({kThreeFields, item('p', cat({le16(2), le16(1), le32(0)}))})},
      {"picture size past the item",
       cat({kThreeFields, item('p', cat({le16(1), le16(1), le32(0xFFFFFFFF), {1}}))})},
      {"validator data past the item",
       cat({kThreeFields, item('V', cat({le16(3), le16(2), le16(0), {0}, le32(5), {1}}))})},
      {"validator head cut", cat({kThreeFields, item('V', {3, 0, 2})})},
      {"spelling values cut", cat({kThreeFields, item('S', cat({le32(1), le32(2)}))})},
      {"spelling field set past the item",
       cat({kThreeFields, item('S', cat({le32(0), le32(0), le32(0), le32(0), le32(0), le16(4)}))})},
      {"customisation without its sub-tag", cat({kThreeFields, item('T', {})})},
  };
  // Going through the blob check rather than the single readers also shows that each tag reaches a
  // reader that notices the damage.
  for (const auto& c : cases)
    EXPECT_EQ(CheckClientFormatFileBlob(c.blob.data(), c.blob.size()), kStatusDamagedFormat)
        << c.edge;
}

TEST(FormatFileBlobItems, DatabaseSettingsTakeDefaultsForThePartsLeftOut) {
  const Bytes full =
      item('x', cat({le16(1), le16(0x1234), {2}, {9}, Bytes(20, 0x5A)}));  // 31 bytes
  // Each length ends the item at or near the edge of a part. Behind the 5-byte head lie the
  // character set (to 7), the kept value (to 9), the options (to 10), the option byte (to 11) and
  // the block (to 31). The 5-byte row shows the defaults: character set 3, options 1, the rest 0.
  const struct {
    size_t length;
    int16_t characterSet;
    uint16_t keptValue;
    uint8_t options, optionByte, block0;
  } cases[] = {
      {5, 3, 0, 1, 0, 0},       {7, 1, 0, 1, 0, 0},       {9, 1, 0x1234, 1, 0, 0},
      {10, 1, 0x1234, 2, 0, 0}, {30, 1, 0x1234, 2, 9, 0}, {31, 1, 0x1234, 2, 9, 0x5A},
  };
  for (const auto& c : cases) {
    Bytes blob(full.begin(), full.begin() + c.length);
    // The stored length must follow the cut, or the walk would refuse the item. Patching its low
    // byte is enough, because 31 and less fit in one byte.
    blob[1] = uint8_t(c.length);
    ClientDatabaseSettings settings;
    ASSERT_EQ(ReadClientDatabaseSettingsItem(onlyItem(blob), &settings), kStatusOk);
    EXPECT_EQ(settings.characterSet, c.characterSet) << c.length;
    EXPECT_EQ(settings.keptValue, c.keptValue) << c.length;
    EXPECT_EQ(settings.options, c.options) << c.length;
    EXPECT_EQ(settings.optionByte, c.optionByte) << c.length;
    // The last byte of the block is the one that the 30-byte item lacks, so it is 0 there and 0x5A
    // only at 31.
    EXPECT_EQ(settings.block[19], c.block0) << c.length;
  }
}

TEST(FormatFileBlobItems, AShortScrambledItemOnlySaysTheSettingsAreScrambled) {
  ScrambledSettingsRef settings;
  // A bare 5-byte head is read with kStatusOk; `complete` is what tells a caller that the values
  // were not stored.
  ASSERT_EQ(ReadScrambledItem(onlyItem(item('w', {})), &settings), kStatusOk);
  EXPECT_FALSE(settings.complete);
  EXPECT_EQ(settings.value, 0);

  Bytes block(16, 0);
  // Only the last byte differs from 0, so a block copied short or shifted would show.
  block[15] = 0xEE;
  ASSERT_EQ(ReadScrambledItem(onlyItem(item('w', cat({le16(1), le16(77), block}))), &settings),
            kStatusOk);
  EXPECT_TRUE(settings.complete);
  EXPECT_EQ(settings.flagWord, 1);
  EXPECT_EQ(settings.value, 77);
  EXPECT_EQ(settings.block[15], 0xEE);
}

}  // namespace
}  // namespace norvane
