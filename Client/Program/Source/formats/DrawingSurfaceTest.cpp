/*
 * Runs a surface against test devices that record the texts and fills they receive, so the checks
 * see output coordinates after offsets, clipping and trimming. The fixture gives one DC both
 * roles, reference and output, and a font set with the same font in every entry, which makes
 * widths predictable. Two tests change state shared by the whole process, the cached ini value and
 * the log mask, and put it back before they end.
 */
#include "Client/Program/Source/formats/DrawingSurface.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/TestDevices.h"

namespace norvane {
namespace {

using formats_test::MakeStoredFont;

constexpr int kBlank = 4;   // a blank of 12-point Arial on the fixed-metric device
constexpr int kLetter = 8;  // a lower-case letter

class DrawingSurfaceTest : public formats_test::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    dc = CreateRecordingDc(300, 120, 96);
    FontSetDescription d = DefaultFontSetDescription();
    // -240 is 12 points in twentieths of a point, the size behind kBlank and kLetter. One face for
    // all entries keeps the metrics from depending on the style.
    for (StoredFont& font : d.fonts) font = MakeStoredFont("Arial", -240);
    set = CreateFontSet(dc, d, false);
    surface.init(dc);
  }
  void TearDown() override {
    FontSet::release(set);
    DeleteDC(dc);
    DrawingTest::TearDown();
  }
  DcHandle dc = 0;
  FontSet* set = nullptr;
  DrawingSurface surface;
};

// Save n is made at offset 10 * n with text colour n, so each restore tells which offsets and
// which DC state came back. The 13th save records no offsets.
TEST_F(DrawingSurfaceTest, ThirteenNestedSavesKeepOffsetsForTwelveLevels) {
  for (int level = 1; level <= 13; ++level) {
    surface.offsetOrigin(10, 0, nullptr);
    SetTextColor(dc, static_cast<ColorRef>(level));
    surface.save();
  }
  EXPECT_EQ(surface.offsetX, 130);
  // Takes the 12th record, 120, together with the DC state of the 13th save. From here the offsets
  // run one level ahead of the DC: the next restore gives 110 with colour 12.
  surface.restore();
  EXPECT_EQ(surface.offsetX, 120) << "the 12th save's offsets";
  EXPECT_EQ(GetTextColor(dc), 13u) << "the DC state of the 13th save";
  for (int level = 12; level >= 2; --level) {
    surface.restore();
    EXPECT_EQ(surface.offsetX, (level - 1) * 10) << level;
    EXPECT_EQ(GetTextColor(dc), static_cast<ColorRef>(level)) << level;
  }
  // All 12 records are used by now, so the offset stays at 10 while the DC still has one state to
  // restore.
  surface.restore();
  EXPECT_EQ(surface.offsetX, 10) << "the last restore leaves the offsets";
  EXPECT_EQ(GetTextColor(dc), 1u) << "but brings back the DC state";
}

// "abc" is 3 * 8 = 24 wide and a line is 19 high. The rows sit on the exact limits: 76 + 24 = 100
// and 21 + 19 = 40 only touch the box and are not drawn, and neither is 99, since 99 - 19 = 80.
TEST_F(DrawingSurfaceTest, TextWhollyOutsideTheClipBoxNeverReachesTheDevice) {
  IntersectClipRect(dc, 100, 40, 200, 80);
  // textOut draws with whatever font the DC holds, so it is selected by hand here.
  SelectObject(dc, FontSet::getFont(set, dc, 0, nullptr));
  struct Row {
    const char* name;
    int x;
    int y;
    bool drawn;
  };
  const Row rows[] = {
      {"right of the box", 200, 50, false},
      {"ends at its left edge", 100 - 3 * kLetter, 50, false},
      {"reaches into it from the left", 90, 50, true},
      {"inside", 120, 50, true},
      {"above it", 120, 40 - 19, false},
      {"reaches down into it", 120, 30, true},
      {"below it by more than a line", 120, 80 + 19, false},
      // Text may hang from its baseline: a line below the box still goes to the device.
      {"just below it", 120, 80, true},
  };
  for (const Row& row : rows) {
    // The device keeps the texts of earlier rows, hence the difference in count rather than the
    // count itself.
    const size_t before = RecordedTexts(dc).size();
    surface.textOut(row.x, row.y, "abc", 3);
    EXPECT_EQ(RecordedTexts(dc).size() - before, row.drawn ? 1u : 0u) << row.name;
  }
  // Offsets count: at 250 less an offset of 100 the text is inside.
  surface.offsetOrigin(100, 0, nullptr);
  surface.textOutW(250, 50, u"abc", 3);
  ASSERT_FALSE(RecordedTexts(dc).empty());
  EXPECT_EQ(RecordedTexts(dc).back().at.x, 150);
  const size_t before = RecordedTexts(dc).size();
  // Both runs have y inside the box, so x and right alone decide: 300 - 100 = 200 is the box's
  // right edge, and in the next call 200 - 100 = 100 is its left edge.
  surface.writeTextOut(200 + 100, 60, 400, "abc", 3, nullptr);
  surface.writeTextOut(0, 60, 100 + 100, "abc", 3, nullptr);
  EXPECT_EQ(RecordedTexts(dc).size(), before) << "a run that starts right of or ends left of it";
}

TEST_F(DrawingSurfaceTest, AnUnderlinedRunDropsItsLeadingAndTrailingBlanks) {
  surface.setStyle(kStyleNormal | kStyleUnderline, set);
  ASSERT_TRUE(surface.currentSlotRecord.underlined);
  surface.writeTextOut(10, 30, 300, "  ab  ", 6, nullptr);
  // The first two widths move the start to 10 + 5 + 6 = 21, the middle two go out with "ab" and
  // the last two are not used. They differ from the measured blank of 4, so the check shows which
  // source was used.
  const int widths[] = {5, 6, 8, 8, 4, 4};
  surface.writeTextOut(10, 60, 300, "  ab  ", 6, widths);
  const std::vector<RecordedText> texts = RecordedTexts(dc);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, u"ab");
  EXPECT_EQ(texts[0].at.x, 10 + 2 * kBlank);
  EXPECT_EQ(texts[1].at.x, 10 + 5 + 6) << "given widths advance with the blanks";
  EXPECT_EQ(texts[1].dx, (std::vector<int>{8, 8}));

  surface.setStyle(kStyleNormal, set);
  surface.writeTextOut(10, 90, 300, "  ab", 4, nullptr);
  EXPECT_EQ(RecordedTexts(dc).back().text, u"  ab") << "without an underline blanks are drawn";
}

TEST_F(DrawingSurfaceTest, StylesSetColoursAndFontsOnlyWhenTheyChange) {
  // The first style after init, so colour and background mode are both set. Bold has no part in
  // choosing the colour.
  surface.setStyle(kStyleNormal | kStyleBold, set);
  LogFont font;
  GetObject(GetCurrentObject(dc, kObjFont), sizeof font, &font);
  EXPECT_EQ(font.weight, kFwBold);
  EXPECT_EQ(GetTextColor(dc), set->description.textColours[kStyleNormal]);
  EXPECT_EQ(GetBkMode(dc), kTransparent);
  surface.setStyle(kStyleNormal | kStyleLink, set);
  EXPECT_EQ(GetTextColor(dc), set->linkColour);
  // Changes the colour behind the surface's back. The repeated style must leave it, which shows
  // that no call was made; after resetStyle the same style sets it again.
  SetTextColor(dc, 0x123456);
  surface.setStyle(kStyleNormal | kStyleLink, set);
  EXPECT_EQ(GetTextColor(dc), 0x123456u) << "the surface believes the colour is set";
  surface.resetStyle();
  surface.setStyle(kStyleNormal | kStyleLink, set);
  EXPECT_EQ(GetTextColor(dc), set->linkColour);
  surface.setStyle(kStyleNormal | kStyleSelected, set);
  EXPECT_EQ(GetTextColor(dc), GetSysColor(kColorHighlightText));
}

TEST_F(DrawingSurfaceTest, WithNewOffsetsOffTheWindowOriginMoves) {
  ASSERT_EQ(WritePrivateProfileInt("Debug", "New Offsets", 0, nullptr), 1);
  // The value may be cached from earlier drawing, so it has to be forgotten after each change to
  // the ini.
  ForgetUseSurfaceOffsets();
  EXPECT_EQ(surface.offsetOrigin(5, 7, nullptr), 1);
  Point origin;
  // Reads the origin and sets it back to 0 in one call, so the second half of the test starts from
  // an unmoved window.
  SetWindowOrgEx(dc, 0, 0, &origin);
  EXPECT_EQ(origin.x, 5);
  EXPECT_EQ(origin.y, 7);
  EXPECT_EQ(surface.offsetX, 0);
  // Puts the default back for later tests as well as for the check that follows.
  WritePrivateProfileInt("Debug", "New Offsets", 1, nullptr);
  ForgetUseSurfaceOffsets();
  surface.offsetOrigin(5, 7, nullptr);
  SetWindowOrgEx(dc, 0, 0, &origin);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(surface.offsetX, 5);
}

TEST_F(DrawingSurfaceTest, PrintedTextIsTracedWithAtMostEightyCharacters) {
  const std::string log = testing::TempDir() + "/print-trace.log";
  ASSERT_NE(StartTraceLog(log.c_str(), 0), nullptr);
  // The mask is global to the process and is restored once the drawing is done.
  const uint32_t savedMask = LogMask0.load();
  LogMask0 = 0x20000;
  DcHandle printer = CreateFixedMetricDc(600, 200, 300, 32);  // a printer's resolution
  SelectObject(printer, FontSet::getFont(set, printer, 0, nullptr));
  DrawingSurface print;
  print.init(printer);
  ASSERT_TRUE(print.notDisplay);
  print.textOut(10, 20, "abc", 3);
  const std::string long100(100, 'x');
  print.writeTextOut(1, 2, 600, long100.data(), 100, nullptr);
  print.textOutW(3, 4, u"\u00e9t\u00e9", 3);
  surface.textOut(10, 20, "screen", 6);  // a display is not traced
  // With both bits set the second one wins, so "off" must not appear in the log.
  LogMask0 = 0x20000 | 0x40000;
  print.textOut(10, 20, "off", 3);
  LogMask0 = savedMask;
  // Stopped before the file is read, so that the log is no longer being written.
  StopTraceLog();
  DeleteDC(printer);
  std::ifstream in(log);
  std::stringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  EXPECT_NE(text.find("TextOut(10,20,\"abc\")"), std::string::npos) << text;
  // The closing quote is part of the search, so it proves a cut at exactly 80 of the 100
  // characters.
  EXPECT_NE(text.find("writeTextOut(1,2,\"" + std::string(80, 'x') + "\")"), std::string::npos);
  EXPECT_NE(text.find("TextOutW(3,4,\"\xC3\xA9t\xC3\xA9\")"), std::string::npos);
  EXPECT_EQ(text.find("screen"), std::string::npos);
  EXPECT_EQ(text.find("off"), std::string::npos);
}

// With offsets 20 and 10, the rectangle from (50, 20) to (200, 50) becomes (30, 10) to (180, 40),
// and the box cuts its right edge to 100. The opaque one starts at (-20, -10) and is cut to 0 on
// the left, while its bottom becomes 30 - 10 = 20.
TEST_F(DrawingSurfaceTest, FillsAndInversionsAreCutToTheClipBoxAndOffset) {
  IntersectClipRect(dc, 0, 0, 100, 100);
  surface.offsetOrigin(20, 10, nullptr);
  surface.invertRect(Rect{150, 0, 200, 50});
  EXPECT_TRUE(RecordedFills(dc).empty()) << "wholly outside: nothing";
  surface.invertRect(Rect{50, 20, 200, 50});
  SetBkColor(dc, Rgb(1, 2, 3));
  surface.opaqueRect(Rect{0, 0, 300, 30});
  const std::vector<RecordedFill> fills = RecordedFills(dc);
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].kind, "InvertRect");
  EXPECT_EQ(fills[0].rect.left, 30);
  EXPECT_EQ(fills[0].rect.top, 10);
  EXPECT_EQ(fills[0].rect.right, 100);
  EXPECT_EQ(fills[1].kind, "Opaque");
  EXPECT_EQ(fills[1].rect.left, 0);
  EXPECT_EQ(fills[1].rect.right, 100);
  EXPECT_EQ(fills[1].rect.bottom, 20);
  EXPECT_EQ(fills[1].color, Rgb(1, 2, 3));
  Rect box;
  // The way back adds the offset: 0 and 100 on the device are 20 and 120 on the surface.
  surface.getClipBox(&box);
  EXPECT_EQ(box.left, 20) << "the clip box in surface coordinates";
  EXPECT_EQ(box.right, 120);
}

}  // namespace
}  // namespace norvane
