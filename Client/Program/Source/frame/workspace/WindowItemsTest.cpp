/*
 * Takes placements and window items through their stored bytes and back, checking sizes, the
 * narrowing to 16 bits and the refusal of cut items. Shortened lengths are passed over full
 * buffers, so the parser is judged by the length it is told.
 */
#include "Client/Program/Source/frame/workspace/WindowItems.h"

#include <gtest/gtest.h>

namespace norvane::workspace {
namespace {

TEST(WindowItemsTest, APlacementKeepsItsValuesToSixteenBitsWithTheirSigns) {
  WindowPlacement placement;
  placement.flags = 1;
  placement.showCommand = 3;
  placement.minimisedPosition = Point{-1, -1};
  // 70000 does not fit in 16 bits and comes back as 4464, while the -4 beside it keeps its sign.
  placement.maximisedPosition = Point{-4, 70000};
  placement.normalPosition = Rect{-20, 5, 640, 480};
  std::uint8_t record[kPlacementRecordBytes];
  WritePlacementRecord(placement, record);
  // The record opens with its own size, 28, low byte first.
  EXPECT_EQ(record[0], 28);
  EXPECT_EQ(record[1], 0);
  const WindowPlacement back = ReadPlacementRecord(record);
  EXPECT_EQ(back.flags, 1u);
  EXPECT_EQ(back.showCommand, 3u);
  EXPECT_EQ(back.minimisedPosition.x, -1);
  EXPECT_EQ(back.maximisedPosition.x, -4);
  EXPECT_EQ(back.maximisedPosition.y, 70000 - 65536);
  EXPECT_EQ(back.normalPosition.left, -20);
  EXPECT_EQ(back.normalPosition.bottom, 480);
}

TEST(WindowItemsTest, AWindowItemIsItsCaptionPlus77BytesOr81WithAPrintSpecification) {
  WindowItem item;
  item.database = 3;
  item.formatFile = 4;
  item.format = 5;
  item.childNumber = 2;
  item.zOrder = 1;
  // Wider than the 16 bits kept, so 0x2345 is expected back.
  item.level = 0x12345;
  item.flags = kWindowFirstOption;
  item.browsePosition = 41;
  item.ring2 = 7;
  item.ring3 = 8;
  item.currentRecord = 99;
  item.caption = "cards #2";
  std::vector<std::uint8_t> data = BuildWindowItem(item);
  EXPECT_EQ(data.size(), item.caption.size() + 77);
  WindowItem back;
  ASSERT_TRUE(ParseWindowItem(data.data(), static_cast<std::uint32_t>(data.size()), &back));
  EXPECT_EQ(back.level, 0x2345);
  EXPECT_EQ(back.caption, "cards #2");
  EXPECT_EQ(back.ring3, 8);
  EXPECT_EQ(back.currentRecord, 99);
  // The flag is not set, so no id is stored and the field keeps its default.
  EXPECT_EQ(back.printSpecification, 0);

  item.flags |= kWindowOwnPrintSpecification;
  item.printSpecification = 12;
  data = BuildWindowItem(item);
  // The caption's 8 characters give 89 bytes, with the id in the last four, from offset 85.
  EXPECT_EQ(data.size(), item.caption.size() + 81);
  ASSERT_TRUE(ParseWindowItem(data.data(), static_cast<std::uint32_t>(data.size()), &back));
  EXPECT_EQ(back.printSpecification, 12);
  // Cut before the id: the window keeps no print specification of its own.
  ASSERT_TRUE(ParseWindowItem(data.data(), static_cast<std::uint32_t>(data.size() - 1), &back));
  EXPECT_EQ(back.flags & kWindowOwnPrintSpecification, 0u);
}

TEST(WindowItemsTest, AnItemWhoseCaptionHasNoNulInsideIsRefused) {
  WindowItem item;
  item.caption = "abc";
  std::vector<std::uint8_t> data = BuildWindowItem(item);
  WindowItem back;
  // Lengths 0 and 76 fail on the fixed part. 79 takes in "abc" but not its NUL, which is the 80th
  // byte and makes the last call succeed.
  for (std::uint32_t length : {0u, 76u, 79u}) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(ParseWindowItem(data.data(), length, &back));
  }
  EXPECT_TRUE(ParseWindowItem(data.data(), 80, &back));
}

}  // namespace
}  // namespace norvane::workspace
