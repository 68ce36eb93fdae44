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
