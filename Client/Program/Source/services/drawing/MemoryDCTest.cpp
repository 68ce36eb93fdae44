/*
 * Paints images of two to four known pixels into small DCs and reads the pixels back, and for text
 * looks at the calls a recording DC has kept. The painting tests get their packed DIB from one
 * helper, paint into a DC of the size they need, compare and then delete it; the holder's test
 * leaves the deletion to the holder. The number grouping at the end needs neither a DC nor the
 * fixture.
 */
#include "Client/Program/Source/services/drawing/MemoryDC.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/services/windows/SmallWindowFunctions.h"
#include "Platform/core/ByteOrder.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

// A ColorRef keeps red in its lowest byte and blue in its third, so 0x0000FF is red and 0xFF0000
// blue.
constexpr ColorRef kRed = 0x0000FF, kBlue = 0xFF0000, kMemoryWhite = 0xFFFFFF, kBlack = 0;

// A 24-bit bottom-up DIB of the rows given top row first.
std::string Dib(const std::vector<std::vector<ColorRef>>& rows) {
  const auto width = static_cast<int32_t>(rows[0].size());
  const auto height = static_cast<int32_t>(rows.size());
  std::string dib;
  AppendLittleEndian<uint32_t>(&dib, 40);
  AppendLittleEndian<int32_t>(&dib, width);
  AppendLittleEndian<int32_t>(&dib, height);
  AppendLittleEndian<uint16_t>(&dib, 1);
  AppendLittleEndian<uint16_t>(&dib, 24);
  // The fields above take 16 bytes; these 24 zeros fill the 40 the header declares and leave the
  // compression field at 0, so plain pixels follow at once.
  dib.append(24, '\0');
  // A positive height means that the bottom row is stored first, hence the walk from the last row
  // to the first.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    std::size_t bytes = 0;
    for (ColorRef c : *row) {
      dib.push_back(static_cast<char>(c >> 16));
      dib.push_back(static_cast<char>(c >> 8));
      dib.push_back(static_cast<char>(c));
      bytes += 3;
    }
    for (; bytes % 4 != 0; ++bytes) dib.push_back('\0');
  }
  return dib;
}

class OffscreenDrawing : public ::testing::Test {
 protected:
  void SetUp() override { ui_test::EnsureUiThread(); }
};

TEST_F(OffscreenDrawing, MemoryDCGivesBackItsObjectsAndDeletesTheDC) {
  { MemoryDC none(0); }  // a null DC: nothing selected, nothing deleted

  const DcHandle dc = CreateCompatibleDC(0);
  const GdiHandle original = GetCurrentObject(dc, kObjBitmap);
  const GdiHandle bitmap = CreateCompatibleBitmap(dc, 4, 4);
  ASSERT_NE(bitmap, 0u);
  {
    MemoryDC holder(dc);
    ASSERT_EQ(SelectObject(holder, bitmap), original);
    holder.restore();
    EXPECT_EQ(GetCurrentObject(dc, kObjBitmap), original);
    // Selected once more so that the destructor, too, has an object to replace before it deletes
    // the DC.
    SelectObject(holder, bitmap);
  }
  EXPECT_FALSE(DeleteDC(dc));  // the holder deleted it
  EXPECT_TRUE(DeleteObject(bitmap));
}

TEST_F(OffscreenDrawing, DibSourceLargerThanTheImageIsCutToIt) {
  const std::string dib = Dib({{kRed, kBlue}, {kMemoryWhite, kBlack}});
  const DcHandle dc = CreateFixedMetricDc(2, 2, 96, 24);
  // The claimed 100 by 100 source is cut to 2 by 2, so image and destination match pixel for
  // pixel.
  EXPECT_GT(StretchPaintDIB(dc, 0, 0, 2, 2, dib, 100, 100, false, false), 0);
  EXPECT_EQ(GetPixel(dc, 0, 0), kRed);
  EXPECT_EQ(GetPixel(dc, 1, 0), kBlue);
  EXPECT_EQ(GetPixel(dc, 0, 1), kMemoryWhite);
  EXPECT_EQ(GetPixel(dc, 1, 1), kBlack);
  // A header that claims more than the bytes hold is refused.
  EXPECT_EQ(StretchPaintDIB(dc, 0, 0, 2, 2, dib.substr(0, 30), 2, 2, false, false), 0);
  DeleteDC(dc);
}

TEST_F(OffscreenDrawing, UnstretchedShowsTheTopAndTransparentKeepsUnderWhite) {
  const std::string dib = Dib({{kMemoryWhite, kBlack}, {kRed, kRed}});
  const DcHandle dc = CreateFixedMetricDc(2, 1, 96, 24);
  const Rect all{0, 0, 2, 1};
  const GdiHandle green = CreateSolidBrush(0x00FF00);
  FillRect(dc, all, green);
  SetTextColor(dc, kBlue);
  // A destination one row high takes just the image's top row, so no red of the second may show.
  EXPECT_GT(StretchPaintDIB(dc, 0, 0, 2, 1, dib, 2, 2, true, true), 0);
  EXPECT_EQ(GetPixel(dc, 0, 0), 0x00FF00u);  // white: the destination stays
  EXPECT_EQ(GetPixel(dc, 1, 0), kBlue);      // black: the text colour
  EXPECT_EQ(GetTextColor(dc), kBlue);
  DeleteObject(green);
  DeleteDC(dc);
}

TEST_F(OffscreenDrawing, BitmapsPaintThroughAMemoryDC) {
  const GdiHandle bitmap = CreateBitmapFromPackedDib(Dib({{kRed, kBlue}}));
  ASSERT_NE(bitmap, 0u);
  const DcHandle dc = CreateFixedMetricDc(4, 1, 96, 24);
  // Two pixels stretched over four give red at 0 and 1, blue at 2 and 3; the checks read both
  // sides of the border.
  EXPECT_TRUE(StretchPaintBitmap(dc, 0, 0, 4, 1, bitmap, 2, 1, false, false));
  EXPECT_EQ(GetPixel(dc, 1, 0), kRed);
  EXPECT_EQ(GetPixel(dc, 2, 0), kBlue);
  DeleteDC(dc);
  DeleteObject(bitmap);
}

TEST_F(OffscreenDrawing, OnlyAnUnpairedTrailingAmpersandIsDropped) {
  const struct {
    const char* text;
    uint32_t format;
    const char* drawn;
  } cases[] = {
      {"Save&", 0, "Save"},
      {"Save&&", 0, "Save&&"},
      {"Save&&&", 0, "Save&&"},
      {"Save&", kDtNoPrefix, "Save&"},
      {"&", 0, ""},
  };
  for (const auto& c : cases) {
    const DcHandle dc = CreateRecordingDc(200, 50, 96);
    Rect rect{0, 0, 200, 50};
    DrawTextPrefixSafe(dc, c.text, -1, &rect, c.format);
    // The narrow call finds the end itself through -1 and the wide one is given the length, so
    // both ways of passing it are covered.
    std::u16string wide(c.text, c.text + std::char_traits<char>::length(c.text));
    DrawTextPrefixSafeW(dc, wide.c_str(), static_cast<int>(wide.size()), &rect, c.format);
    const std::vector<std::string> calls = RecordedCalls(dc);
    const std::string expected = std::string("DrawText 0 0 ") + c.drawn;
    if (*c.drawn == '\0') {
      EXPECT_TRUE(calls.empty());  // nothing is left to draw
      DeleteDC(dc);
      continue;
    }
    ASSERT_EQ(calls.size(), 2u) << c.text;
    EXPECT_EQ(calls[0], expected) << c.text;
    EXPECT_EQ(calls[1], expected) << c.text;
    DeleteDC(dc);
  }
}

TEST(NumberGrouping, GroupsAsTheLocaleDoes) {
  char16_t out[32];
  FormatUInt64GroupedIn("en_GB", out, 1234567, 0);
  EXPECT_EQ(std::u16string(out), u"1,234,567");
  // The low word comes first, then the high word: 0 and 1 make 2 to the power 32.
  FormatUInt64GroupedIn("en_GB", out, 0, 1);
  EXPECT_EQ(std::u16string(out), u"4,294,967,296");
  // The largest 64-bit value needs 20 digits, 6 separators and the zero, 27 of the buffer's 32
  // places.
  FormatUInt64GroupedIn("en_GB", out, 0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(std::u16string(out), u"18,446,744,073,709,551,615");
  FormatUInt64GroupedIn("de_DE", out, 1234567, 0);
  EXPECT_EQ(std::u16string(out), u"1.234.567");
  FormatUInt64GroupedIn("en_GB", out, 999, 0);
  EXPECT_EQ(std::u16string(out), u"999");
}

}  // namespace
}  // namespace norvane
