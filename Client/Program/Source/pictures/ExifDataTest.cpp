#include "Client/Program/Source/pictures/ExifData.h"

#include <gtest/gtest.h>

#include <vector>

namespace norvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian TIFF data: IFD0 at 8 with a SHORT width (256) and the Exif
// IFD pointer (34665) to an IFD at 38 holding the orientation as a LONG.
Bytes LittleEndianExif() {
  return {'I',  'I',  42, 0, 8, 0, 0, 0,                     // header
          2,    0,                                           // IFD0: two entries
          0x00, 0x01, 3,  0, 1, 0, 0, 0, 0x40, 0x01, 0, 0,   // 256 SHORT 320
          0x69, 0x87, 4,  0, 1, 0, 0, 0, 38,   0,    0, 0,   // 34665 LONG -> 38
          0,    0,    0,  0,                                 // no next IFD
          1,    0,                                           // the Exif IFD
          0x12, 0x01, 4,  0, 1, 0, 0, 0, 3,    0,    0, 0};  // 274 LONG 3
}

TEST(ExifData, TagsAreFoundInIfdZeroAndThenInTheExifIfd) {
  const Bytes data = LittleEndianExif();
  ExifReader reader;
  ASSERT_TRUE(reader.open(data.data(), data.size()));
  EXPECT_EQ(reader.getInt(256, -1), 320);
  EXPECT_EQ(reader.getInt(kExifOrientationTag, 1), 3);
  EXPECT_EQ(reader.getInt(257, -1), -1);
  Bytes prefixed = {'E', 'x', 'i', 'f', 0, 0};
  prefixed.insert(prefixed.end(), data.begin(), data.end());
  EXPECT_EQ(ExifOrientation(prefixed.data(), prefixed.size()), 3);
  prefixed[4] = 'X';
  EXPECT_EQ(ExifOrientation(prefixed.data(), prefixed.size()), 1);
}

TEST(ExifData, OffsetsOutsideTheDataReadAsNothing) {
  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t value;
  } cases[] = {
      {"IFD0 past the end", 4, 200},
      {"Exif IFD past the end", 30, 250},
  };
  for (const Case& c : cases) {
    Bytes data = LittleEndianExif();
    data[c.at] = c.value;
    ExifReader reader;
    const bool opened = reader.open(data.data(), data.size());
    EXPECT_EQ(opened ? reader.getInt(kExifOrientationTag, 1) : 1, 1) << c.name;
  }
  // A count beyond the data: the entries inside are read, no more.
  Bytes counted = LittleEndianExif();
  counted[38] = 90;
  ExifReader many;
  ASSERT_TRUE(many.open(counted.data(), counted.size()));
  EXPECT_EQ(many.getInt(kExifOrientationTag, 1), 3);
  EXPECT_EQ(many.getInt(300, -1), -1);
  ExifReader cut;
  const Bytes data = LittleEndianExif();
  ASSERT_TRUE(cut.open(data.data(), data.size() - 2));  // the last value cut
  EXPECT_EQ(cut.getInt(kExifOrientationTag, 1), 1);
  EXPECT_FALSE(cut.open(data.data(), 7));
}

// One 12-byte little-endian entry.
Bytes ExifEntry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
  Bytes e;
  for (const std::uint32_t v : {std::uint32_t{tag}, std::uint32_t{type}}) {
    e.insert(e.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
  }
  for (const std::uint32_t v : {count, value}) {
    for (int shift = 0; shift < 32; shift += 8) e.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  return e;
}

TEST(ExifData, TextsAndFractionsAreReadOnlyInsideTheData) {
  // IFD0 at 8 with nine entries ends at 8 + 2 + 108 + 4 = 122; a text and
  // two fractions follow.
  Bytes data = {'I', 'I', 42, 0, 8, 0, 0, 0, 9, 0};
  const Bytes entries[] = {
      ExifEntry(271, 2, 3, 0x00624100),  // inside the entry, starting with 0
      ExifEntry(272, 2, 6, 122),         // "Model" at 122
      ExifEntry(273, 2, 3, 0x00636261),  // "abc" without its 0
      ExifEntry(305, 2, 6, 200),         // text past the end
      ExifEntry(282, 5, 1, 128),         // 300 / 1
      ExifEntry(283, 3, 1, 72),          // SHORT 72
      ExifEntry(284, 10, 1, 136),        // -3 / 2
      ExifEntry(285, 5, 1, 140),         // half past the end
      ExifEntry(286, 5, 2, 128),         // count 2
  };
  for (const Bytes& e : entries) data.insert(data.end(), e.begin(), e.end());
  data.insert(data.end(), {0, 0, 0, 0});
  data.insert(data.end(), {'M', 'o', 'd', 'e', 'l', 0});
  data.insert(data.end(), {44, 1, 0, 0, 1, 0, 0, 0});
  data.insert(data.end(), {0xFD, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0});
  ASSERT_EQ(data.size(), 144u);
  ExifReader reader;
  ASSERT_TRUE(reader.open(data.data(), data.size()));
  EXPECT_EQ(reader.getString(271), "");  // the first byte is 0
  EXPECT_EQ(reader.getString(272), "Model");
  EXPECT_EQ(reader.getString(273), "");
  EXPECT_EQ(reader.getString(305), "");
  EXPECT_EQ(reader.getString(282), "");
  struct Case {
    std::uint16_t tag;
    int found;
    std::int64_t numerator, denominator;
  };
  for (const Case c :
       {Case{282, 1, 300, 1}, Case{283, 1, 72, 1}, Case{284, 1, -3, 2}, Case{285, 0, 0, 0},
        Case{286, 0, 0, 0}, Case{271, 0, 0, 0}, Case{999, 0, 0, 0}}) {
    SCOPED_TRACE(c.tag);
    std::int64_t numerator = 0, denominator = 0;
    EXPECT_EQ(reader.getRational(c.tag, &numerator, &denominator), c.found);
    if (c.found) {
      EXPECT_EQ(numerator, c.numerator);
      EXPECT_EQ(denominator, c.denominator);
    }
  }
  // A short text inside its entry.
  data[18] = 'A';
  data[19] = 'b';
  data[20] = 0;
  ASSERT_TRUE(reader.open(data.data(), data.size()));
  EXPECT_EQ(reader.getString(271), "Ab");
}

TEST(ExifData, SetIntWritesOnlyIntegerEntriesOfOneValue) {
  Bytes data = LittleEndianExif();
  ExifReader reader;
  ASSERT_TRUE(reader.open(data.data(), data.size()));
  EXPECT_EQ(reader.setInt(data.data(), kExifOrientationTag, 1), S_OK);
  EXPECT_EQ(reader.getInt(kExifOrientationTag, 0), 1);
  EXPECT_EQ(reader.setInt(data.data(), 256, 70000), E_INVALIDARG);  // a SHORT
  EXPECT_EQ(reader.setInt(data.data(), 256, 640), S_OK);
  EXPECT_EQ(reader.getInt(256, 0), 640);
  EXPECT_EQ(reader.setInt(data.data(), 257, 1), DISP_E_BADINDEX);
  data[16] = 2;  // the width's count
  EXPECT_EQ(reader.setInt(data.data(), 256, 1), DISP_E_BADINDEX);
}

}  // namespace
}  // namespace norvane
