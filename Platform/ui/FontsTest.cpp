/*
 * Checks how text is measured, placed, drawn and broken into lines, mostly on test devices with
 * tabulated widths, so pixel counts can be exact whatever fonts are installed. FixedText pairs
 * such a device with one selected font and tears both down. Tests that need another device, such
 * as a recording one or the screen, build it by hand and must undo it in the same order: stock
 * font back in, own font deleted, device let go. Drawing is verified by sampling pixels of the
 * device's page or by reading back the calls it recorded.
 */
#include "Platform/ui/Fonts.h"

#include <gtest/gtest.h>

#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

// A fixed-metric DC with a font of em pixels selected.
struct FixedText {
  DcHandle dc = 0;
  GdiHandle font = 0;
  FixedText(int em, std::u16string_view face, int dpi = 96, int pitch = kVariablePitch) {
    ui_test::EnsureUiThread();
    dc = CreateFixedMetricDc(200, 200, dpi, 32);
    font = CreateFont(-em, 0, 0, 0, kFwNormal, false, false, false, kDefaultCharset, 0, 0, 0,
                      static_cast<uint8_t>(pitch), face);
    SelectObject(dc, font);
  }
  ~FixedText() {
    // The stock font goes in first so that the font is no longer selected in a device when it is
    // deleted.
    SelectObject(dc, GetStockObject(kSystemFont));
    DeleteObject(font);
    DeleteDC(dc);
  }
};

TEST(Fonts, OnTheFixedMetricDeviceExtentsAreSumsOfTabulatedWidths) {
  FixedText t(16, u"MS Shell Dlg");
  Size size;
  ASSERT_TRUE(GetTextExtentPoint32(t.dc, u"Mia", &size));
  EXPECT_EQ(size.cx, 12 + 4 + 8);
  EXPECT_EQ(size.cy, 19);  // em 16 + internal leading 3
  TextMetrics m;
  ASSERT_TRUE(GetTextMetrics(t.dc, &m));
  EXPECT_EQ(m.height, 19);
  EXPECT_EQ(m.ascent, 16);
  EXPECT_EQ(m.descent, 3);
  EXPECT_EQ(m.internalLeading, 3);
  EXPECT_EQ(m.aveCharWidth, 8);
  int widths[256];
  ASSERT_TRUE(GetCharWidth(t.dc, 0, 255, widths));
  EXPECT_EQ(widths[int{'i'}], 4);
  EXPECT_EQ(widths[int{'W'}], 12);
  EXPECT_EQ(widths[0x80], 8);  // the euro sign of Windows-1252
  // The escape ends before 'i', which is no hex digit, so the string is two characters: the euro
  // sign at 8 and 'i' at 4.
  ASSERT_TRUE(GetTextExtentPoint32A(t.dc, "\x80i", &size));
  EXPECT_EQ(size.cx, 12);

  FixedText mono(16, u"Courier New");
  ASSERT_TRUE(GetTextExtentPoint32(mono.dc, u"Mia", &size));
  // A fixed pitch face gives 10 to each of the three characters, where the proportional face above
  // gave 12, 4 and 8.
  EXPECT_EQ(size.cx, 30);
}

TEST(Fonts, CharacterPlacementAdvancesSumToTheExtentAndPlaceExtTextOut) {
  FixedText t(16, u"Arial");
  int dx[4] = {};
  // "Wil " advances 12 + 4 + 4 + 4 = 24 on a 19-pixel line, so the packed result is 24 | 19 << 16.
  const uint32_t extent = GetCharacterPlacement(t.dc, "Wil ", 0x7FFFFFFF, dx, 0);
  EXPECT_EQ(dx[0], 12);
  EXPECT_EQ(dx[1], 4);
  EXPECT_EQ(dx[3], 4);
  Size size;
  GetTextExtentPoint32A(t.dc, "Wil ", &size);
  EXPECT_EQ(extent & 0xFFFF, static_cast<uint32_t>(size.cx));
  EXPECT_EQ(extent >> 16, static_cast<uint32_t>(size.cy));
  int wide[2] = {};
  EXPECT_NE(GetCharacterPlacementW(t.dc, u"\u20acx", 0x7FFFFFFF, wide, 0), 0u);
  EXPECT_EQ(wide[1], 8);

  // Advances of 20 pixels place each character's bar 20 pixels apart.
  const int advances[] = {20, 20, 20};
  SetTextColor(t.dc, Rgb(0, 0, 0));
  SetBkMode(t.dc, kTransparent);
  ASSERT_TRUE(ExtTextOutA(t.dc, 10, 10, 0, nullptr, "aaa", advances));
  const QImage* page = TestDevicePage(t.dc);
  // The baseline is at 10 + 16 = 26; four pixels above it lies within the height of a lower-case
  // 'a'.
  const int middle = 10 + 16 - 4;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(page->pixel(10 + 20 * i + 1, middle) & 0xFFFFFF, 0u) << i;
    // At the font's own advance of 8 the second 'a' would cover x 18 to 25, so a white pixel at 22
    // shows that the given advances were used.
    EXPECT_EQ(page->pixel(10 + 20 * i + 12, middle) & 0xFFFFFF, 0xFFFFFFu) << i;
  }
}

TEST(Fonts, OpaqueClippedTextFillsItsRectangleAndStaysInside) {
  ui_test::EnsureUiThread();
  DcHandle dc = CreateRecordingDc(200, 100, 96);
  GdiHandle font = CreateFont(-16, 0, 0, 0, kFwNormal, false, true, false, kDefaultCharset, 0, 0, 0,
                              0, u"Arial");
  SelectObject(dc, font);
  SetTextColor(dc, Rgb(0, 0, 0));
  SetBkColor(dc, Rgb(0, 0, 255));
  // The box ends at x 30, while five advances of 8 from x 10 put the letters at 10, 18, 26, 34 and
  // 42. The third is cut and the last two fall outside.
  const Rect box{10, 10, 30, 40};
  const int advances[] = {8, 8, 8, 8, 8};
  ASSERT_TRUE(ExtTextOut(dc, 10, 10, kEtoOpaque | kEtoClipped, &box, u"aaaaa", advances));
  const QImage* page = TestDevicePage(dc);
  // y 38 is below the 19-pixel text line that starts at 10, so only the opaque fill can have
  // coloured this pixel.
  EXPECT_EQ(page->pixel(28, 38) & 0xFFFFFF, qRgb(0, 0, 255) & 0xFFFFFF) << "the box is filled";
  EXPECT_EQ(page->pixel(34, 22) & 0xFFFFFF, 0xFFFFFFu) << "the fourth letter is clipped";
  const std::vector<RecordedText> texts = RecordedTexts(dc);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, u"aaaaa");
  EXPECT_EQ(texts[0].dx, (std::vector<int>{8, 8, 8, 8, 8}));
  EXPECT_EQ(texts[0].font.underline, 1);
  EXPECT_EQ(texts[0].bkColor, Rgb(0, 0, 255));
  EXPECT_EQ(texts[0].options, kEtoOpaque | kEtoClipped);
  ASSERT_EQ(RecordedFills(dc).size(), 1u);
  EXPECT_EQ(RecordedFills(dc)[0].kind, "Opaque");
  EXPECT_EQ(RecordedFills(dc)[0].color, Rgb(0, 0, 255));
  SelectObject(dc, GetStockObject(kSystemFont));
  DeleteObject(font);
  DeleteDC(dc);
}

TEST(Fonts, TestDevicesAnswerMetricsAsGdiMeansThem) {
  FixedText t(16, u"MS Shell Dlg");
  EXPECT_NE(GetDeviceCaps(t.dc, kTextCaps) & kTcCpStroke, 0);
  EXPECT_EQ(GetDeviceCaps(t.dc, kLogPixelsY), 96);
  EXPECT_EQ(GetDeviceCaps(t.dc, kTechnology), kDtRasDisplay);
  TextMetrics m;
  ASSERT_TRUE(GetTextMetrics(t.dc, &m));
  EXPECT_EQ(m.overhang, 0);
  EXPECT_EQ(m.pitchAndFamily & kFixedPitch, kFixedPitch) << "set bit 0: variable pitch";

  // Bearings as set, the glyph between them; the wide and 8-bit forms agree.
  AbcWidths abc[256];
  ASSERT_TRUE(GetCharABCWidths(t.dc, 0, 255, abc));
  EXPECT_EQ(abc[int{'W'}].a, 0);
  EXPECT_EQ(abc[int{'W'}].b, 12u);
  SetFixedMetricBearings(t.dc, 2, -1);
  // Results are stored from index 0 for the first code asked, so abc[0] is 'i'. Its advance stays
  // 4, so the glyph part is 4 - 2 + 1 = 3.
  ASSERT_TRUE(GetCharABCWidths(t.dc, 'i', 'm', abc));
  EXPECT_EQ(abc[0].a, 2);
  EXPECT_EQ(abc[0].b, 3u);
  EXPECT_EQ(abc[0].c, -1);
  AbcWidths euro[1];
  ASSERT_TRUE(GetCharABCWidthsW(t.dc, 0x20AC, 0x20AC, euro));
  ASSERT_TRUE(GetCharABCWidths(t.dc, 0x80, 0x80, abc));
  EXPECT_EQ(euro[0].a + static_cast<int>(euro[0].b) + euro[0].c, 8);
  EXPECT_EQ(abc[0].b, euro[0].b);
  // A range whose first code is above its last is refused.
  EXPECT_FALSE(GetCharABCWidths(t.dc, 'b', 'a', abc));

  FixedText small(10, u"Small Fonts");
  EXPECT_FALSE(GetCharABCWidths(small.dc, 'a', 'a', abc)) << "a raster face has no bearings";

  // A positive height asks for the cell: ascent and descent together.
  DcHandle dc = CreateFixedMetricDc(100, 100, 96, 32);
  GdiHandle cell = CreateFont(19, 0, 0, 0, kFwNormal, false, false, false, kDefaultCharset, 0, 0, 0,
                              0, u"Arial");
  SelectObject(dc, cell);
  ASSERT_TRUE(GetTextMetrics(dc, &m));
  EXPECT_EQ(m.height, 19);
  EXPECT_EQ(m.height - m.internalLeading, 16);
  SelectObject(dc, GetStockObject(kSystemFont));
  DeleteObject(cell);
  DeleteDC(dc);
}

TEST(Fonts, DrawTextBreaksWordsWhereTheTabulatedWidthsSay) {
  FixedText t(16, u"Arial");
  struct Case {
    const char* name;
    std::u16string text;
    // Width of the rectangle handed in; the text is broken to fit it.
    int width;
    uint32_t format;
    int lines;
    // Width of the rectangle after measuring, which is that of the longest line and not the width
    // offered.
    int widest;
  };
  // "aaaa" is 32 pixels, a blank 4.
  const Case cases[] = {
      {"two words fit one line", u"aaaa aaaa", 68, 0, 1, 68},
      {"one pixel short breaks after the first word", u"aaaa aaaa", 67, 0, 2, 32},
      {"blanks at the break are dropped", u"aaaa    aaaa", 40, 0, 2, 32},
      {"a word wider than the line stands alone", u"aaaaaaaa a", 40, 0, 2, 64},
      {"edit controls break a long word", u"aaaaaaaa", 40, kDtEditControl, 2, 40},
      {"line ends start lines", u"a\r\naa\na", 100, 0, 3, 16},
      {"prefix marks take no room", u"&aa&&", 100, 0, 1, 16 + 8},
      {"no prefix keeps them", u"&aa", 100, kDtNoPrefix, 1, 8 + 16},
  };
  for (const Case& c : cases) {
    // The rectangle starts with no height, so its bottom afterwards comes from the measuring
    // alone. For the edit control case, five letters fill the 40 pixels and three go to a second
    // line.
    Rect r{10, 20, 10 + c.width, 20};
    int height = DrawText(t.dc, c.text, &r, kDtCalcRect | kDtWordBreak | c.format);
    EXPECT_EQ(height, 19 * c.lines) << c.name;
    EXPECT_EQ(r.bottom, 20 + 19 * c.lines) << c.name;
    EXPECT_EQ(r.right - r.left, c.widest) << c.name;
  }
  Rect empty{5, 5, 50, 50};
  EXPECT_EQ(DrawText(t.dc, u"", &empty, kDtCalcRect | kDtWordBreak), 0);
  // Empty text collapses the rectangle onto its top left corner.
  EXPECT_EQ(empty, (Rect{5, 5, 5, 5}));
  Rect single{0, 0, 10, 0};
  EXPECT_EQ(DrawText(t.dc, u"aaaa aaaa", &single, kDtCalcRect | kDtSingleLine), 19);
  // A single line is not broken at the 10 pixels offered; the right edge moves out to 32 + 4 + 32.
  EXPECT_EQ(single.right, 68);
}

TEST(Fonts, DrawTextAlignsEllipsizesAndDrawsInTheTextColour) {
  FixedText t(16, u"Arial");
  SetTextColor(t.dc, Rgb(255, 0, 0));
  SetBkMode(t.dc, kTransparent);
  Rect r{0, 0, 100, 40};
  // Centred vertically: one 19-pixel line in 40 starts at 10.
  EXPECT_EQ(DrawText(t.dc, u"a", &r, kDtSingleLine | kDtVCenter | kDtRight), 10 + 19);
  const QImage* page = TestDevicePage(t.dc);
  // The glyph bar of 'a' (8 wide) at the right edge, on the x height.
  EXPECT_EQ(page->pixel(93, 10 + 16 - 2), qRgb(255, 0, 0));
  // Right-aligned in 100 pixels, the letter covers x 92 to 99, so 91 is still background.
  EXPECT_EQ(page->pixel(91, 10 + 16 - 2), qRgb(255, 255, 255));
  // End ellipsis: "aaaaaaaa" (64) cut to fit 40: "aa..." is 16 + 12 = 28,
  // "aaa..." 36.
  DcHandle recording = CreateRecordingDc(100, 100, 96);
  // The font is borrowed from t, so it must be deselected here before t's destructor deletes it.
  SelectObject(recording, t.font);
  Rect e{0, 0, 40, 20};
  DrawText(recording, u"aaaaaaaa", &e, kDtSingleLine | kDtEndEllipsis);
  // The record holds the text as it was passed in, not the shortened form.
  EXPECT_EQ(RecordedCalls(recording).back(), "DrawText 0 0 aaaaaaaa");
  Rect measured{0, 0, 40, 20};
  // One more letter would make 32 + 12 = 44 and no longer fit in 40.
  DrawText(recording, u"aaa...", &measured, kDtSingleLine | kDtCalcRect);
  EXPECT_LE(measured.right, 40);
  SelectObject(recording, GetStockObject(kSystemFont));
  DeleteDC(recording);
}

TEST(Fonts, SmallFontsIsARasterFaceOfTwoToSevenPoints) {
  // At 96 dpi the sizes are 3, 4, 5, 7, 8 and 9 pixels.
  struct Case {
    int asked;
    int em;
  };
  // A size between two steps takes the smaller one, so 6 gives 5 and not 7. Requests beyond either
  // end take the nearest size: 30 gives 9 and 1 gives 3.
  for (const Case& c : {Case{6, 5}, Case{9, 9}, Case{30, 9}, Case{1, 3}}) {
    FixedText t(c.asked, u"Small Fonts");
    TextMetrics m;
    ASSERT_TRUE(GetTextMetrics(t.dc, &m));
    EXPECT_EQ(m.height - m.internalLeading, c.em) << c.asked;
    EXPECT_EQ(m.pitchAndFamily & 6, 0) << "raster";
  }
  DcHandle dc = CreateFixedMetricDc(10, 10, 96, 4);
  // Both flags stay false if their face is not listed at all, so the checks below cover its
  // presence as well as its properties.
  bool raster = false, marlett = false;
  for (const FontFace& f : EnumerateFonts(dc)) {
    if (f.face == u"Small Fonts") raster = !f.scalable && f.fontType == kRasterFontType;
    if (f.face == u"Marlett") marlett = f.charSet == kSymbolCharset;
  }
  EXPECT_TRUE(raster);
  EXPECT_TRUE(marlett);
  DeleteDC(dc);
}

TEST(Fonts, EightPointShellDialogIsAnElevenPixelFontOfTheSubstitutedFace) {
  ui_test::EnsureUiThread();
  DcHandle screen = GetDC(0);
  int height = FontHeightOfPoints(screen, 8);
  // 8 x 96 / 72 is 10.67, rounded to 11; the sign asks for character height.
  EXPECT_EQ(height, -11);
  GdiHandle font = CreateFont(height, 0, 0, 0, kFwNormal, false, false, false, kDefaultCharset, 0,
                              0, 0, kVariablePitch | kFfSwiss, u"MS Shell Dlg");
  SelectObject(screen, font);
  TextMetrics m;
  ASSERT_TRUE(GetTextMetrics(screen, &m));
  EXPECT_EQ(m.height - m.internalLeading, 11);
  // The screen is not the fixed-metric device, so widths are only bounded from below here.
  EXPECT_GT(m.aveCharWidth, 3);
  Size size;
  ASSERT_TRUE(GetTextExtentPoint32(screen, u"Name", &size));
  EXPECT_EQ(size.cy, m.height);
  EXPECT_GT(size.cx, 4 * 3);
  char16_t face[32];
  // The count leaves out the terminating null, and the name is the one asked for, not the
  // substituted face.
  EXPECT_EQ(GetTextFace(screen, 32, face), 12);
  EXPECT_EQ(std::u16string(face), u"MS Shell Dlg");
  SelectObject(screen, GetStockObject(kSystemFont));
  DeleteObject(font);
  ReleaseDC(0, screen);

  struct Case {
    std::u16string asked;
    const char* installed;
  };
  // Names match whatever their case, and one without a substitute, such as Fixedsys, comes back
  // unchanged.
  for (const Case& c :
       {Case{u"MS Shell Dlg", "DejaVu Sans"}, Case{u"ms shell dlg 2", "DejaVu Sans"},
        Case{u"MS Sans Serif", "DejaVu Sans"}, Case{u"Arial", "Liberation Sans"},
        Case{u"Times New Roman", "Liberation Serif"}, Case{u"Courier New", "Liberation Mono"},
        Case{u"Fixedsys", "Fixedsys"}}) {
    EXPECT_EQ(SubstitutedFace(c.asked).toStdString(), c.installed);
  }
  EXPECT_EQ(Windows1252ToUtf16("\x80\x93\xE9"), u"\u20AC\u201C\u00E9");
}

TEST(Fonts, MarlettGlyphsAreDrawnInSquareCells) {
  FixedText t(16, u"Marlett");
  Size size;
  ASSERT_TRUE(GetTextExtentPoint32(t.dc, u"6r", &size));
  // Each glyph takes a square as wide as the em, so two make 2 x 16.
  EXPECT_EQ(size.cx, 32);
  SetBkMode(t.dc, kTransparent);
  TextOut(t.dc, 0, 0, u"n");  // a bullet in the middle of its cell
  EXPECT_EQ(TestDevicePage(t.dc)->pixel(8, 8), qRgb(0, 0, 0));
  EXPECT_EQ(TestDevicePage(t.dc)->pixel(1, 1), qRgb(255, 255, 255));
}

}  // namespace
}  // namespace norvane
