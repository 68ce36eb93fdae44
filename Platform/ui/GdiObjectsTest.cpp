/*
 * Checks bitmaps whose pixels are indices into a colour table. The first test takes a 4-bit and an
 * 8-bit bitmap through reading back, copying, adopting, drawing from and drawing on, comparing raw
 * rows or shown colours at each step. The second passes descriptions that must be refused with a
 * handle of 0.
 */
#include "Platform/ui/GdiObjects.h"

#include <gtest/gtest.h>

#include <vector>

#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(IndexedBitmaps, FourAndEightBitRowsComeBackAsGivenAndShowTheirColours) {
  ui_test::EnsureUiThread();
  const std::vector<ColorRef> table = {Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(0, 128, 0),
                                       Rgb(10, 20, 30), Rgb(255, 255, 255)};
  struct Case {
    const char* name;
    uint16_t bitsPixel;
    int width;
    int height;
    Bytes bits;  // rows of whole 16-bit words, the padding zero
    std::vector<int> indices;
  };
  // In the 4-bit case 5 pixels are 20 bits, so a row takes 4 bytes: the third holds pixel 4 in its
  // high nibble, and the rest is padding. In the 8-bit case 3 bytes are padded to 4.
  const Case cases[] = {
      {"4-bit, odd width",
       4,
       5,
       2,
       {0x12, 0x34, 0x00, 0x00, 0x43, 0x21, 0x00, 0x00},
       {1, 2, 3, 4, 0, 4, 3, 2, 1, 0}},
      {"8-bit", 8, 3, 2, {4, 0, 2, 0, 1, 3, 3, 0}, {4, 0, 2, 1, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GdiHandle bitmap = CreateIndexedBitmap(c.width, c.height, c.bitsPixel, c.bits.data(),
                                                 c.bits.size(), table.data(), int(table.size()));
    ASSERT_NE(bitmap, 0u);
    BitmapInfo info;
    ASSERT_NE(GetObject(bitmap, sizeof info, &info), 0);
    EXPECT_EQ(info.bitsPixel, c.bitsPixel);
    EXPECT_EQ(info.widthBytes * info.height, int(c.bits.size()));
    ASSERT_EQ(GetBitmapBits(bitmap, 0, nullptr), c.bits.size());
    Bytes back(c.bits.size());
    ASSERT_EQ(GetBitmapBits(bitmap, back.size(), back.data()), c.bits.size());
    EXPECT_EQ(back, c.bits);
    EXPECT_EQ(GetBitmapColorTable(bitmap, nullptr, 0), int(table.size()));
    // A copy keeps the rows, the table and the depth.
    const GdiHandle copy = gdi_internal::CopyBitmap(bitmap);
    ASSERT_NE(copy, 0u);
    Bytes copied(c.bits.size());
    ASSERT_EQ(GetBitmapBits(copy, copied.size(), copied.data()), c.bits.size());
    EXPECT_EQ(copied, c.bits);
    EXPECT_EQ(GetBitmapColorTable(copy, nullptr, 0), int(table.size()));
    DeleteObject(copy);
    // An image adopted at the depth has neither table nor indices: its rows
    // read as index 0 instead of reading past the indices.
    const GdiHandle adopted =
        gdi_internal::AdoptBitmap(*gdi_internal::BitmapImage(bitmap), c.bitsPixel);
    // copied still holds the rows of the earlier copy, so the zeros expected next show that the
    // call wrote the whole buffer.
    ASSERT_EQ(GetBitmapBits(adopted, copied.size(), copied.data()), c.bits.size());
    EXPECT_EQ(copied, Bytes(c.bits.size(), 0));
    DeleteObject(adopted);

    // Drawn onto a 24-bit bitmap, every pixel shows its index's colour.
    const DcHandle screen = GetDC(0);
    const DcHandle source = CreateCompatibleDC(screen);
    const DcHandle target = CreateCompatibleDC(screen);
    const GdiHandle canvas = CreateBitmap(c.width, c.height, 1, 32, nullptr, 0);
    const GdiHandle oldSource = SelectObject(source, bitmap);
    const GdiHandle oldTarget = SelectObject(target, canvas);
    BitBlt(target, 0, 0, c.width, c.height, source, 0, 0, kSrcCopy);
    for (int i = 0; i < c.width * c.height; ++i) {
      // i runs row by row: with a width of 5, i = 7 is the pixel at x = 2, y = 1.
      EXPECT_EQ(GetPixel(target, i % c.width, i / c.width), table[size_t(c.indices[size_t(i)])])
          << i;
    }
    // A pixel drawn over takes the nearest entry; the rest keep theirs.
    SetPixel(source, 0, 0, Rgb(250, 5, 5));
    SelectObject(source, oldSource);
    ASSERT_EQ(GetBitmapBits(bitmap, back.size(), back.data()), c.bits.size());
    Bytes expected = c.bits;
    if (c.bitsPixel == 4) {
      expected[0] = uint8_t((expected[0] & 0x0F) | 0x10);
    } else {
      expected[0] = 1;
    }
    EXPECT_EQ(back, expected);
    SelectObject(target, oldTarget);
    DeleteDC(source);
    DeleteDC(target);
    ReleaseDC(0, screen);
    DeleteObject(canvas);
    DeleteObject(bitmap);
  }
}

TEST(IndexedBitmaps, TablesAndSizesThatMakeNoBitmap) {
  ui_test::EnsureUiThread();
  // One entry more than the 16 that 4 bits can index. The 8 bytes below are enough for 4 x 2
  // pixels at 4 bits, so the first refusal comes from the colour count alone.
  const ColorRef table[17] = {};
  const Bytes bits(8, 0);
  EXPECT_EQ(CreateIndexedBitmap(4, 2, 4, bits.data(), bits.size(), table, 17), 0u)
      << "more colours than 4 bits index";
  EXPECT_EQ(CreateIndexedBitmap(4, 2, 8, bits.data(), bits.size(), nullptr, 0), 0u);
  EXPECT_EQ(CreateIndexedBitmap(4, 2, 16, bits.data(), bits.size(), table, 2), 0u);
  // 9 bytes per row round up to 10, and only 8 bytes are given for both rows.
  EXPECT_EQ(CreateIndexedBitmap(9, 2, 8, bits.data(), bits.size(), table, 2), 0u)
      << "rows of 10 bytes need 20";
}

}  // namespace
}  // namespace norvane
