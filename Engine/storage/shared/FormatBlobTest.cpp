/*
 * Builds layout blobs byte by byte and checks how they are read, marked, rewritten and sent. An
 * item is a tag, a 32-bit length that counts its own five head bytes, and a body; layout sub-items
 * lie inside the body of 'I'. The tests cut, stretch or reorder such items and compare the status
 * and the resulting bytes. Where a function fills a buffer, it is first called with a null output
 * to learn the length.
 */
#include "Engine/storage/shared/FormatBlob.h"

#include <gtest/gtest.h>

#include "Engine/storage/shared/BlobTestBytes.h"

namespace norvane {
namespace {

using namespace blob_test;
using namespace format_blob;

// The body is 20 bytes, with the flags at body offset 6. With the head that makes 25, the 0x19
// seen in the default layout below.
Bytes header(uint32_t flags) {
  return item('H', cat({le16(60), le16(1), le16(0), le32(flags), Bytes(6, 0), le32(1)}));
}

// A layout sub-item {tag, flags, length, ordinal, field, rest}.
Bytes sub(char tag, int flags, int field, const Bytes& rest = {}, int length = -1) {
  // The eight head bytes are written whatever `length` says; it changes only the length word, so a
  // case can declare a size its bytes do not have. With the default and ten bytes of rest, the
  // word is 18.
  return cat({{uint8_t(tag), uint8_t(flags)},
              le16(length >= 0 ? length : int(rest.size() + 8)),
              le16(0),
              le16(field),
              rest});
}

// The six zero bytes close the list, so an empty list gives an 11-byte item.
Bytes layoutItems(const Bytes& subs) { return item('I', cat({subs, Bytes(6, 0)})); }

FormatFileDefinitions fiveFields() {
  FormatFileDefinitions d;
  d.fieldCount = 5;
  // Bit 0x80 marks a field that exists, 0x10 a deleted one and 0x20 a picture field: 0 and 1 are
  // plain, 2 is deleted, 3 does not exist, 4 holds a picture.
  d.attributes = {0x80, 0x80, 0x90, 0, 0xA0};
  return d;
}

TEST(FormatBlob, ReadsFlagsAndItems) {
  const Bytes items = layoutItems(sub('F', 0, 1, Bytes(10, 0)));
  const Bytes blob = cat({header(0x00050004), item('A', Bytes(236, 1)), items, item('y', le16(3))});
  FormatLayout layout;
  ASSERT_EQ(ReadFormatLayout(blob.data(), blob.size(), &layout), kStatusOk);
  EXPECT_EQ(layout.flags, 0x00050004u);
  // The kept items are the body of 'I' with its closing zeros but without its head.
  EXPECT_EQ(layout.items, Bytes(items.begin() + 5, items.end()));
}

TEST(FormatBlob, NewFormatBlobIsTheDefaultLayout) {
  const Bytes blob = written(WriteNewFormatBlob);
  EXPECT_EQ(blob, hex("48 19 00 00 00 3C 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 "
                      "00 49 0B 00 00 00 00 00 00 00 00 00"));
  EXPECT_EQ(CheckFormatBlob(blob.data(), blob.size()), kStatusOk);
}

TEST(FormatBlob, InvalidOrDamagedBlobsGive34) {
  const Bytes h = header(0);
  const Bytes i = layoutItems({});
  // Sound items follow every damaged one, so that a reader running past
  // an item would find something to read.
  const Bytes tail = item('K', Bytes(30, 'F'));
  // The nine-byte header body ends one byte short of the flags, which take body bytes 6 to 9. The
  // sub-item that declares 40 bytes has 16, so it would reach 24 bytes into the 35-byte 'K' item
  // behind it.
  struct Case {
    const char* name;
    Bytes blob;
  } cases[] = {
      {"no header", cat({i, tail})},
      {"no items", cat({h, tail})},
      {"top-level B", cat({h, i, item('B', {})})},
      {"top-level F", cat({h, item('F', Bytes(20, 0)), i})},
      {"header without flags", cat({item('H', Bytes(9, 0)), i})},
      {"header length past the blob", cat({i, item('H', Bytes(20, 0), 90)})},
      {"item length below head", cat({h, i, item('a', {}, 2)})},
      {"sub-item length below six", cat({h, item('I', sub('L', 0, 0, {}, 5)), tail})},
      {"sub-item past its item", cat({h, item('I', sub('L', 0, 0, Bytes(8, 0), 40)), tail})},
      {"field sub-item of six bytes",
       cat({h, item('I', cat({sub('F', 0, 0, {}, 6), Bytes(6, 0)})), tail})},
      {"sub-item head cut", cat({h, item('I', {'L', 0, 9}), tail})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckFormatBlob(c.blob.data(), c.blob.size()), kStatusDamagedFormat) << c.name;
    FormatLayout layout;
    EXPECT_EQ(ReadFormatLayout(c.blob.data(), c.blob.size(), &layout), kStatusDamagedFormat)
        << c.name;
    EXPECT_TRUE(layout.items.empty()) << c.name;
  }
}

TEST(FormatBlob, SubItemListMayEndWithItsItem) {
  // A 'T' sub-item has no field number, so six bytes are enough for it.
  const Bytes blob = cat({header(0), item('I', cat({sub('T', 0, 0, {}, 6), sub('L', 0, 0)}))});
  EXPECT_EQ(CheckFormatBlob(blob.data(), blob.size()), kStatusOk);
}

TEST(FormatBlob, MarksFieldItemsOfFieldsThatExistAndAreNotDeleted) {
  FormatLayout layout;
  const Bytes blob = cat({header(0), layoutItems(cat({
                                         sub('F', 0, 1),     // exists: set
                                         sub('F', 0xFF, 2),  // deleted: cleared
                                         sub('F', 4, 7),     // beyond the table: cleared
                                         sub('M', 0, 1),     // not a field item
                                         sub('F', 4, -1),    // negative: cleared
                                         sub('F', 0, 4),     // picture field: set
                                     }))});
  ASSERT_EQ(ReadFormatLayout(blob.data(), blob.size(), &layout), kStatusOk);
  ASSERT_EQ(MarkShownFields(layout.items.data(), layout.items.size(), fiveFields()), kStatusOk);
  // Each sub-item here takes eight bytes, so the flag byte of number k, counted from 0, is at 8 *
  // k + 1.
  const uint8_t* p = layout.items.data();
  EXPECT_EQ(p[1], 4);
  // Only bit 4 is cleared; the other flag bits stay.
  EXPECT_EQ(p[8 + 1], 0xFB);
  EXPECT_EQ(p[16 + 1], 0);
  EXPECT_EQ(p[24 + 1], 0);
  EXPECT_EQ(p[32 + 1], 0);
  EXPECT_EQ(p[40 + 1], 4);

  EXPECT_TRUE(FormatShowsField(p, layout.items.size(), 1));
  EXPECT_FALSE(FormatShowsField(p, layout.items.size(), 2));
  EXPECT_FALSE(FormatShowsField(p, layout.items.size(), 7));
  EXPECT_FALSE(FormatShowsField(p, layout.items.size(), 3));  // no item
  EXPECT_TRUE(FormatShowsField(p, layout.items.size(), 4));
}

TEST(FormatBlob, MarkingADamagedListChangesNothing) {
  // The first sub-item is sound and names an existing field, so marking in a single pass would set
  // its flag before the seven-byte 'F' is met. Unchanged bytes show that the list is checked
  // before the first write.
  Bytes items = cat({sub('F', 0, 1), sub('F', 0, 1, {}, 7)});
  const Bytes before = items;
  EXPECT_EQ(MarkShownFields(items.data(), items.size(), fiveFields()), kStatusDamagedFormat);
  EXPECT_EQ(items, before);
  EXPECT_FALSE(FormatShowsField(items.data(), items.size(), 3));
}

Bytes replaced(const Bytes& blob, const Bytes& block, Status* status) {
  size_t length = 0;
  *status =
      ReplaceFontSet(nullptr, 0, &length, blob.data(), blob.size(), block.data(), block.size());
  if (*status != kStatusOk) return {};
  Bytes out(length, 0xCC);
  *status = ReplaceFontSet(out.data(), out.size(), &length, blob.data(), blob.size(), block.data(),
                           block.size());
  return out;
}

TEST(FormatBlob, ReplacingTheFontSetDropsEveryOldOne) {
  const Bytes h = header(0);
  const Bytes i = layoutItems(sub('F', 0, 1));
  const Bytes oldA = item('A', Bytes(236, 1));
  const Bytes newA = item('A', Bytes(236, 2));
  const Bytes f = item('f', Bytes(52, 3));
  Status s;
  // Both old sets go, wherever they stand; the new one comes last, before a closing tag 0.
  EXPECT_EQ(replaced(cat({h, oldA, i, f, oldA}), newA, &s), cat({h, i, f, newA, {0}}));
  EXPECT_EQ(s, kStatusOk);
  // A blob already ended by a tag 0 keeps only its sequence.
  EXPECT_EQ(replaced(cat({h, i, {0}, oldA}), newA, &s), cat({h, i, newA, {0}}));
  EXPECT_EQ(s, kStatusOk);

  // The block claims 300 bytes but has only its five head bytes.
  replaced(cat({h, i}), item('A', {}, 300), &s);
  EXPECT_EQ(s, kStatusDamagedFormat);
  replaced(cat({h, i}), item('F', Bytes(10, 0)), &s);
  EXPECT_EQ(s, kStatusDamagedFormat);
  replaced(cat({h, i}), item('I', {'L', 0, 9}), &s);  // a layout list that does not walk
  EXPECT_EQ(s, kStatusDamagedFormat);
  replaced(cat({i, oldA}), newA, &s);
  EXPECT_EQ(s, kStatusDamagedFormat);
}

TEST(FormatBlob, BodyForClientEndsWithTheGeneration) {
  const Bytes blob = cat({header(0), layoutItems({})});
  const Bytes y = item('y', le16(0x1234));
  ASSERT_EQ(y.size(), GenerationItem::kLength);
  // Both forms must give the same body: a closing 0 left in place would end the sequence ahead of
  // 'y'.
  for (const Bytes& stored : {blob, cat({blob, {0}})}) {
    size_t length = 0;
    ASSERT_EQ(WriteFormatBody(nullptr, 0, &length, stored.data(), stored.size(), 0x1234),
              kStatusOk);
    Bytes out(length);
    ASSERT_EQ(
        WriteFormatBody(out.data(), out.size(), &length, stored.data(), stored.size(), 0x1234),
        kStatusOk);
    EXPECT_EQ(out, cat({blob, y}));
  }
  const Bytes damaged = item('H', {}, 1);
  size_t length = 0;
  EXPECT_EQ(WriteFormatBody(nullptr, 0, &length, damaged.data(), damaged.size(), 1),
            kStatusDamagedFormat);
  // Room for the stored items, but not for the seven bytes of 'y'.
  Bytes small(blob.size());
  EXPECT_EQ(WriteFormatBody(small.data(), small.size(), &length, blob.data(), blob.size(), 1),
            kStatusObjectTooLarge);
}

TEST(FormatBlob, WritesTheHeaderItem) {
  LayoutHeader h;
  h.width = 120;
  h.height = 20;
  h.flags = 4;
  EXPECT_EQ(written([&](BlobWriter* w) { WriteLayoutHeaderItem(w, h); }),
            item('H', cat({le16(120), le16(20), le16(0), le32(4), Bytes(10, 0)})));
}

}  // namespace
}  // namespace norvane
