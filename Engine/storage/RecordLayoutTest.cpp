/*
 * Checks that the header reader finds where each present field of a record item lies, and that it
 * refuses headers whose numbers contradict each other or the item. The test helpers build items as
 * byte vectors, some tests then patch or cut them, and ParseRecordHeader reads them through
 * VectorReader. The resulting tables are compared with the fields put in or with offsets worked
 * out by hand. Length codes are also tested alone, in both directions. Several patches use literal
 * header positions, so a change of the layout has to be carried over to them.
 */
#include "Engine/storage/RecordLayout.h"

#include <gtest/gtest.h>

#include "Engine/storage/RecordTestBytes.h"

namespace norvane {
namespace {

using testing_support::CompactRecord;
using testing_support::ExtendedRecord;
using testing_support::Filled;
using testing_support::VectorReader;

// Passes the vector's present size as the item size, so a test that cuts the vector also tells the
// reader about the shorter item.
Status parse(std::vector<uint8_t>& item, RecordFieldTables* tables) {
  return ParseRecordHeader(&item, &VectorReader, static_cast<uint32_t>(item.size()), tables);
}

// The bytes of field i as the tables give them.
std::vector<uint8_t> fieldBytes(const std::vector<uint8_t>& item, const RecordFieldTables& t,
                                uint32_t i) {
  // Needs i below fieldCount; for the last field, offsets[i + 1] is the end entry that the tables
  // hold beyond the fields.
  return std::vector<uint8_t>(item.begin() + t.offsets[i], item.begin() + t.offsets[i + 1]);
}

TEST(RecordLayout, ExtendedRecordsReadBackFieldByFieldNarrowAndWide) {
  struct Case {
    const char* name;
    size_t bigField;
    uint8_t expectedFlags;
    uint32_t codeBytes;  // of the big field's length code
  };
  const Case cases[] = {
      {"sixty-thousand bytes stay narrow", 20000, kRecordFlagMarked, 4},
      {"seventy-thousand bytes are wide", 30000, kRecordFlagMarked | kRecordFlagWide, 4},
      {"two-byte code", 300, kRecordFlagMarked, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Field 300 is bit 4 of bitmap byte 37, so the reader also has to cross a long stretch of
    // empty bitmap bytes.
    testing_support::RecordFields fields{
        {3, Filled(5, 1)}, {9, Filled(c.bigField, 7)}, {300, Filled(c.bigField, 9)}};
    // With the 5 bytes of field 3 this makes 5 + 20000 + 19900 + 20000 = 59905, within 16-bit
    // offsets; the next case makes 5 + 30000 + 10000 + 30000 = 70005, which needs the wide flag.
    if (c.bigField == 20000) fields[12] = Filled(20000 - 100, 2);  // about 60,000 bytes in all
    if (c.bigField == 30000) fields[12] = Filled(10000, 2);        // about 70,000 bytes in all
    std::vector<uint8_t> item = ExtendedRecord(fields);
    EXPECT_EQ(item[0], c.expectedFlags);
    RecordFieldTables t;
    ASSERT_EQ(parse(item, &t), kStatusOk);
    ASSERT_EQ(t.fieldCount, fields.size());
    EXPECT_EQ(t.wide, (c.expectedFlags & kRecordFlagWide) != 0);
    uint32_t i = 0;
    for (const auto& [f, bytes] : fields) {
      // The tables follow ascending bitmap bits, so this comparison relies on fields being
      // iterated in ascending field order.
      EXPECT_EQ(t.fieldNumbers[i], f);
      EXPECT_EQ(fieldBytes(item, t, i), bytes);
      ++i;
    }
    EXPECT_EQ(t.offsets[t.fieldCount], item.size());
    EXPECT_EQ(t.fieldNumbers[t.fieldCount], kNoFieldNumber);
  }
}

// The rows sit on both sides of each change of code size. For example 16383 is 63 * 256 + 255,
// giving 128 + 63 = 191 and 255, while 16384 needs four bytes: 192, 0, 64, 0.
TEST(RecordLayout, LengthCodesTakeOneTwoOrFourBytes) {
  const struct {
    uint32_t value;
    std::vector<uint8_t> code;
  } rows[] = {{0, {0}},
              {127, {127}},
              {128, {128, 128}},
              {16383, {191, 255}},
              {16384, {192, 0, 64, 0}},
              {(1u << 30) - 1, {255, 255, 255, 255}}};
  for (const auto& row : rows) {
    std::vector<uint8_t> code;
    AppendLengthCode(&code, row.value);
    EXPECT_EQ(code, row.code) << row.value;
    uint32_t consumed = 0;
    EXPECT_EQ(DecodeLengthCode(code.data(), static_cast<uint32_t>(code.size()), true, &consumed),
              row.value);
    EXPECT_EQ(consumed, code.size());
    // Only the last row loses bits here: 2^30 - 1 comes back as 65535 when the record is not wide.
    EXPECT_EQ(DecodeLengthCode(code.data(), static_cast<uint32_t>(code.size()), false, &consumed),
              row.value & 0xFFFF);
    // One byte less than the code needs must give size 0, the sign by which the header reader
    // knows that its length area has ended.
    EXPECT_EQ(
        DecodeLengthCode(code.data(), static_cast<uint32_t>(code.size()) - 1, true, &consumed), 0u);
    EXPECT_EQ(consumed, 0u);
  }
}

TEST(RecordLayout, ExtendedRecordSkipsExtensionAreaAndShortBitmapLeavesNoFieldNumbers) {
  std::vector<uint8_t> item = ExtendedRecord({{1, {'a'}}, {2, {'b', 'c'}}});
  // An extension area of 3 bytes before the bitmap, then n raised to 3
  // with only two bits set.
  item.insert(item.begin() + kRecordHeadBytes, {9, 9, 9});
  item[kRecordExtensionBytesOffset] = 3;
  // The header length has to grow with the extension: left as it was, the length area would come
  // out at 2 - 3 = -1 bytes and the header would be refused.
  putLe16(item.data() + kRecordHeaderLengthOffset,
          static_cast<uint16_t>(getLe16(item.data() + 4) + 3));
  // The two code bytes stay within the limit of 4 * 3 = 12, so a count above the number of codes
  // is accepted and not taken as damage.
  putLe16(item.data() + kRecordFieldCountOffset, 3);
  RecordFieldTables t;
  ASSERT_EQ(parse(item, &t), kStatusOk);
  ASSERT_EQ(t.fieldCount, 3u);
  EXPECT_EQ(t.fieldNumbers[0], 1);
  EXPECT_EQ(t.fieldNumbers[1], 2);
  EXPECT_EQ(t.fieldNumbers[2], kNoFieldNumber);
  EXPECT_EQ(fieldBytes(item, t, 1), (std::vector<uint8_t>{'b', 'c'}));
  // The length area ended after two codes: the third field and the end sit
  // at the final offset.
  EXPECT_EQ(t.offsets[2], t.offsets[3]);
  EXPECT_EQ(t.offsets[3], item.size());
}

// The keys given to CompactRecord are bit numbers, not field numbers. Bit 27 stands for field 0,
// so that field comes third in stored order although its number is the lowest; bits 28 and 53 read
// as 27 and 52.
TEST(RecordLayout, CompactBitsMapToFieldNumbers) {
  std::vector<uint8_t> item =
      CompactRecord({{1, {'x'}}, {26, Filled(3)}, {27, Filled(7)}, {28, {'y'}}, {53, {'z', 'z'}}});
  // Bit 53 does not fit in 4 presence bytes, hence the 8-byte form; its five 2-byte lengths put
  // the first field at 8 + 10 = 18.
  ASSERT_EQ(item.size(), 8 + 2 * 5 + 1 + 3 + 7 + 1 + 2u);
  RecordFieldTables t;
  ASSERT_EQ(parse(item, &t), kStatusOk);
  ASSERT_EQ(t.fieldCount, 5u);
  const uint16_t expected[] = {1, 26, 0, 27, 52};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(t.fieldNumbers[i], expected[i]);
  EXPECT_EQ(t.offsets[0], 18u);
  EXPECT_EQ(fieldBytes(item, t, 2), Filled(7));
  EXPECT_EQ(fieldBytes(item, t, 4), (std::vector<uint8_t>{'z', 'z'}));
  EXPECT_EQ(t.offsets[5], item.size());

  std::vector<uint8_t> shortForm = CompactRecord({{2, {'p'}}, {27, Filled(11)}});
  // The same tables are used again: reading resizes them from five fields to two, so nothing of
  // the earlier record remains.
  ASSERT_EQ(parse(shortForm, &t), kStatusOk);
  EXPECT_EQ(t.offsets[0], 8u);
  EXPECT_EQ(t.fieldNumbers[0], 2);
  EXPECT_EQ(t.fieldNumbers[1], 0);
  EXPECT_EQ(CompactBitField(54), 54);  // never a stored field 53
}

TEST(RecordLayout, CompactHeaderCutInsideItsLengthsFailsAfterTheFieldsBeforeTheCut) {
  std::vector<uint8_t> item = CompactRecord({{1, Filled(5)}, {2, Filled(9)}, {3, Filled(4)}});
  // The item ends inside the second length: the four bits' bytes and the
  // first length are there.
  item.resize(4 + 2 + 1);
  // The presence bits still announce three fields, so the data is reckoned to start at 4 + 6 = 10.
  // Field 1 adds 5; the read of the second length fails, and from there each length counts as 0,
  // which leaves the later offsets at 15.
  RecordFieldTables t;
  EXPECT_EQ(parse(item, &t), kStatusOffsetBeyondObject);
  ASSERT_EQ(t.fieldCount, 3u);
  EXPECT_EQ(t.offsets[0], 4u + 2 * 3);
  EXPECT_EQ(t.offsets[1], 4u + 2 * 3 + 5);
  EXPECT_EQ(t.offsets[2], t.offsets[1]);
  EXPECT_EQ(t.offsets[3], t.offsets[1]);
}

TEST(RecordLayout, CompactRecordEndingBeyond65536IsTooLong) {
  // Only the two length entries are patched: 4 + 4 + 60000 + 6000 = 66008 passes 65536. No field
  // bytes are needed, as the reader adds up lengths without touching the data.
  std::vector<uint8_t> item = CompactRecord({{1, {}}, {2, {}}});
  putLe16(item.data() + 4, 60000);
  putLe16(item.data() + 6, 6000);
  RecordFieldTables t;
  EXPECT_EQ(ParseRecordHeader(&item, &VectorReader, 70000, &t), kStatusRecordTooLong);
}

TEST(RecordLayout, DamagedExtendedHeadersAreRefused) {
  // The undamaged header is 8 + 1 + 4 = 13 bytes: a one-byte bitmap and the codes 40, 128 200 and
  // 30. The data ends at 13 + 270 = 283, the item's size, so cutting a single byte is enough for
  // the last case.
  const std::vector<uint8_t> good =
      ExtendedRecord({{1, Filled(40)}, {2, Filled(200)}, {5, Filled(30)}});
  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>&);
    Status expected;
  };
  const Case cases[] = {
      {"header shorter than head and bitmap",
       [](std::vector<uint8_t>& b) { putLe16(b.data() + 4, 8); }, kStatusDamagedFormat},
      {"extension area reaching past the header", [](std::vector<uint8_t>& b) { b[6] = 200; },
       kStatusDamagedFormat},
      {"length area beyond 4 n bytes",
       [](std::vector<uint8_t>& b) { putLe16(b.data() + 4, 8 + 1 + 13); }, kStatusOutOfMemory},
      {"narrow offsets that wrap",
       [](std::vector<uint8_t>& b) {
         // Field 2's code becomes a four-byte code of 65,530 (low 16 bits
         // kept): the running offset passes 65535.
         std::vector<uint8_t> bytes = b;
         const uint32_t area = 8 + 1;
         // The header becomes 15 bytes long; the running offset goes from 15 to 55 and then to 55
         // + 65530 = 65585.
         std::vector<uint8_t> codes = {40, 192, 0, 0xFF, 0xFA, 30};
         bytes.erase(bytes.begin() + area, bytes.begin() + area + 4);
         bytes.insert(bytes.begin() + area, codes.begin(), codes.end());
         putLe16(bytes.data() + 4, static_cast<uint16_t>(area + codes.size()));
         b = bytes;
       },
       kStatusDamagedFormat},
      {"data ending past the item", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); },
       kStatusDamagedFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> item = good;
    c.damage(item);
    RecordFieldTables t;
    EXPECT_EQ(parse(item, &t), c.expected);
    // Read again: refused again.
    EXPECT_EQ(parse(item, &t), c.expected);
  }
}

}  // namespace
}  // namespace norvane
