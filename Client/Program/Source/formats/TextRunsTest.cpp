/*
 * Checks text layout and drawing by running them on devices whose results can be worked out by
 * hand, then comparing positions or reading pixels back. The shared fixture owns a fixed-metric
 * device and a font set made for it, and its helpers break, measure and sample through those two
 * members, so a test that wants another device or font set swaps it in and must swap it back
 * before the fixture is torn down. Passing device 0 with no font set exercises character counting
 * instead. Recording devices show which strings, positions and advances were put out. The last
 * tests use a real face, where colours are counted or advances compared because exact pixels can't
 * be predicted.
 */
#include "Client/Program/Source/formats/TextRuns.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/formats/RecordLinks.h"
#include "Client/Program/Source/formats/TextRunsTestSupport.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Platform/core/Registry.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/TestDevices.h"

namespace norvane {
namespace {

using formats_test::CellText;
using formats_test::MakeStoredFont;

// qRgb sets the alpha byte to 255, so it is masked off here and in the fixture's pixel(); colours
// compare equal only when both sides are masked.
QRgb qrgbOf(ColorRef c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)) & 0xFFFFFF; }

// On the fixed-metric device at 96 dpi, 12-point Arial is 16 pixels to
// the em: lower-case letters 8 pixels wide, blanks 4, capitals 10.
constexpr int kRunLetter = 8;
// Narrower than a letter, so a test that counts a blank as a letter width gets a different number:
// "ab " is 20 pixels, not 24.
constexpr int kRunBlank = 4;

// Each test gets a fresh white-background device and a font set in which every style uses the same
// face and size, so that a style changes the look of a cell but not the expected positions.
class TextRunsTest : public formats_test::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    dc = CreateFixedMetricDc(400, 100, 96, 32);
    FontSetDescription d = DefaultFontSetDescription();
    // The height is 12 points in twentieths of a point, 240; at 96 dpi that is 12 * 96 / 72 = 16
    // pixels to the em, which the letter and blank widths rest on.
    for (StoredFont& font : d.fonts) font = MakeStoredFont("Arial", -240);
    for (ColorRef& b : d.backgrounds) b = Rgb(255, 255, 255);
    // Red differs from the white background, from the black of an inverted band and from the
    // yellow of a bright match, so a single pixel tells which of them was drawn.
    d.textColours[kStyleNormal] = Rgb(255, 0, 0);
    set = CreateFontSet(dc, d, false);
    ASSERT_NE(set, nullptr);
  }
  // The font set and device are released before the base class is torn down. The setting is put
  // back here too, because a test that ends early would otherwise leave bright matches off for the
  // next one.
  void TearDown() override {
    FontSet::release(set);
    DeleteDC(dc);
    SetUserInterfaceSetting(kBrightMatchesSetting, 1);
    DrawingTest::TearDown();
  }
  // The next line's start after breaking text at lineStart for width.
  int breakAt(const CellText& text, int width, int lineStart = 0, DcHandle on = ~0u) {
    // Both start at -1, which is no valid cell position, so a call that stores nothing can't pass
    // for a real break.
    int next = -1, offset = -1;
    // The value ~0u stands for the fixture's device, since a default argument can't name a
    // non-static member. Device 0 goes with a null font set, which selects character counting; the
    // cast is needed because RunText takes a non-const generator.
    BreakLine(RunText(const_cast<CellText*>(&text), false), on == ~0u ? dc : on,
              on == 0 ? nullptr : set, lineStart, width, 0, &next, &offset);
    return next;
  }
  int measure(CellText& text, int start, int end, DcHandle on) {
    int x = -1;
    MeasureRun(on, on == 0 ? nullptr : set, RunText(&text, false), start, end, 0, 0, &x);
    return x;
  }
  QRgb pixel(int x, int y) const { return TestDevicePage(dc)->pixel(x, y) & 0xFFFFFF; }

  DcHandle dc = 0;
  FontSet* set = nullptr;
};

// With a tab of 32 a sixteenth is 2 pixels. From 29 the stop at 32 is 3 away and is taken; from 30
// it is exactly 2 away and is passed over for 64, as it is from 31.
TEST(NextTabStop, StopsLessThanASixteenthAheadAreSkipped) {
  struct Row {
    const char* name;
    uint32_t x;
    uint32_t stop;
  };
  const Row rows[] = {
      {"from the start", 0, 32},           {"well before a stop", 29, 32},
      {"a sixteenth before", 30, 64},      {"closer than a sixteenth", 31, 64},
      {"from a stop to the next", 32, 64}, {"just past a stop", 33, 64},
  };
  for (const Row& row : rows) EXPECT_EQ(NextTabStop(row.x, 32), row.stop) << row.name;
}

// Widths are columns here. Fifty letters without a delimiter break at 40, and the remaining ten
// end at 50, the end of the text; a further call from there returns 0.
TEST_F(TextRunsTest, WithoutADeviceLinesCountCharactersAndTabsStopEveryEight) {
  CellText long50(std::string(50, 'a'));
  EXPECT_EQ(breakAt(long50, 40, 0, 0), 40);
  EXPECT_EQ(breakAt(long50, 40, 40, 0), 50);
  int next = 0;
  EXPECT_EQ(BreakLine(RunText(&long50, false), 0, nullptr, 50, 40, 0, &next, nullptr), 0)
      << "no text after the end";
  // Five tabs reach column 40; the letters after them are the same word.
  CellText tabs("\t\t\t\t\taaaa");
  // The tabs fill all 40 columns, so the first letter no longer fits and the line breaks before
  // it, at cell 5.
  EXPECT_EQ(breakAt(tabs, 40, 0, 0), 5);
  CellText tabbed("a\tb");
  // The a ends at column 1, the tab moves to 8 and the b ends at 9.
  EXPECT_EQ(measure(tabbed, 0, 3, 0), 9);
}

TEST_F(TextRunsTest, ALongWordBreaksInsideAndAWordThatDoesNotFitMovesWhole) {
  CellText word("abcdefghij");
  // Five letters of 8 pixels fill the 40 exactly, so reaching the width is still a fit.
  EXPECT_EQ(breakAt(word, 5 * kRunLetter), 5) << "broken at the last letter that fits";
  CellText words("ab cdefg");
  // "ab " takes 20 pixels and cdefg another 40, which passes the width of 40; the break falls back
  // to the start of the word, cell 3.
  EXPECT_EQ(breakAt(words, 5 * kRunLetter), 3) << "cdefg starts the next line";
  CellText blanks("abcd   efg");
  // The width of 36 holds abcd and one blank. The other two blanks run past it to 44 but don't
  // force a break, so the next line starts with e at cell 7.
  EXPECT_EQ(breakAt(blanks, 4 * kRunLetter + kRunBlank), 7) << "the blanks stay on the first line";
  CellText feed("ab\ncd");
  EXPECT_EQ(breakAt(feed, 400), 3);
  // Starting on the line feed itself still consumes it. The result must be greater than the start,
  // or a caller walking the lines would never advance.
  EXPECT_EQ(breakAt(feed, 400, 2), 3) << "an empty line before the line feed";
}

// Of the 80 pixels, ab fills 16, leaving 64: offset 0 for left, 32 for centre and 64 for right.
// Counting the three blanks as well would give 26 and 52.
TEST_F(TextRunsTest, AlignmentIgnoresTrailingBlanks) {
  CellText text("ab   ");
  const int width = 10 * kRunLetter;
  const int visible = 2 * kRunLetter;
  for (uint32_t alignment : {0u, 1u, 2u}) {
    int next = 0, offset = -1;
    ASSERT_EQ(BreakLine(RunText(&text, false), dc, set, 0, width, alignment, &next, &offset), 1);
    EXPECT_EQ(offset, static_cast<int>(alignment) * (width - visible) / 2) << alignment;
  }
}

// The hidden XYZ sits between visible cells, so an error in skipping it shows up in the measured
// width, in the break and in the position of c.
TEST_F(TextRunsTest, HiddenCellsAreNeitherMeasuredNorCountedNorDrawn) {
  CellText text("abXYZc");
  text.style(2, 5, kStyleHidden);
  EXPECT_EQ(measure(text, 0, 6, dc), 3 * kRunLetter);
  EXPECT_EQ(measure(text, 0, 6, 0), 3);
  // Three columns are filled by a, b and c, although c is the sixth cell; the break is reported in
  // cell positions, hence 6.
  EXPECT_EQ(breakAt(text, 3, 0, 0), 6) << "the hidden cells do not fill the line";

  DcHandle recording = CreateRecordingDc(400, 100, 96);
  DrawingSurface surface;
  surface.init(recording);
  DrawTextRun(&surface, set, RunText(&text, false), 0, 6, 0, 0, 10, 10, 0, false);
  std::u16string drawn;
  for (const RecordedText& t : RecordedTexts(recording)) drawn += t.text;
  EXPECT_EQ(drawn, u"abc");
  const std::vector<RecordedText> texts = RecordedTexts(recording);
  // The hidden cells split the output into two calls, "ab" and "c", and the second starts at 10 +
  // 16 = 26 as if nothing lay between them.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].at.x, 10 + 2 * kRunLetter) << "c follows b directly";
  DeleteDC(recording);
}

// The text has four cells but two columns, as the accent's two bytes add none. Cell positions are
// byte positions in UTF-8, so the end passed in is 4 while the measured x is 2.
TEST_F(TextRunsTest, ACombiningAccentCountsWithItsLetterWithoutADevice) {
  CellText text("e\xCC\x81x");  // e, U+0301, x in UTF-8
  int x = 0;
  MeasureRun(0, nullptr, RunText(&text, true), 0, text.size(), 0, 0, &x);
  EXPECT_EQ(x, 2);

  struct Sink final : TextSink {
    void writeCharacters(int column, int, const char*, int count, bool) override {
      end = column + count;
      columns.push_back(column);
    }
    int end = 0;
    std::vector<int> columns;
  } sink;
  // Cells 1 and 2 hold the accent, 3 the hidden x and 4 the y. The first write goes to column 10
  // and the y to column 11.
  CellText two("e\xCC\x81xy");
  two.style(3, 4, kStyleHidden);
  EmitTextRun(RunText(&two, true), &sink, 0, two.size(), 10, 0);
  ASSERT_EQ(sink.columns.size(), 2u);
  EXPECT_EQ(sink.columns[1], 11) << "e with its accent is one column, the hidden x none";
}

TEST_F(TextRunsTest, PositionFromXPicksTheNearerBoundary) {
  CellText text("abcd");
  struct Row {
    int x;
    int position;
  };
  // Boundaries lie 8 pixels apart and the midpoint belongs to the left one: 4 gives position 0 and
  // 5 gives 1, likewise 12 and 13. An x beyond the text gives its end, 4.
  const Row rows[] = {{0, 0}, {3, 0}, {4, 0}, {5, 1}, {12, 1}, {13, 2}, {31, 4}, {100, 4}};
  for (const Row& row : rows) {
    int position = -1;
    PositionFromX(dc, set, RunText(&text, false), 0, row.x, 0, &position, nullptr, nullptr);
    EXPECT_EQ(position, row.position) << "x " << row.x;
  }
}

TEST_F(TextRunsTest, ASelectionIsDrawnOnceInHighlightColoursAndTheRestOnceNormally) {
  CellText text("abcdef");
  text.style(0, 6, kStyleNormal);
  DrawingSurface surface;
  surface.init(dc);
  const int x = 10, y = 10;
  DrawTextRun(&surface, set, RunText(&text, false), 0, 6, 2, 4, x, y, 0, false);
  // A glyph of the fixed-metric device is a bar at the middle of the em.
  const int middle = y + set->words[kWordAscent] - 4;
  // Two pixels into a letter's cell, where the bar of its glyph is found. Row y + 1 lies above the
  // bar, so the same x there shows only the background.
  auto letter = [&](int i) { return x + i * kRunLetter + 2; };
  const QRgb highlight = qrgbOf(GetSysColor(kColorHighlight));
  const QRgb highlightText = qrgbOf(GetSysColor(kColorHighlightText));
  EXPECT_EQ(pixel(letter(0), middle), qRgb(255, 0, 0) & 0xFFFFFF);
  EXPECT_EQ(pixel(letter(2), middle), highlightText);
  EXPECT_EQ(pixel(letter(3), middle), highlightText);
  EXPECT_EQ(pixel(letter(5), middle), qRgb(255, 0, 0) & 0xFFFFFF);
  EXPECT_EQ(pixel(letter(2), y + 1), highlight) << "the band is filled";
  EXPECT_EQ(pixel(letter(0), y + 1), 0xFFFFFFu) << "outside the band nothing is filled";
  EXPECT_EQ(pixel(x + 4 * kRunLetter, y + 1), 0xFFFFFFu) << "the band ends after d";
}

// A red background is tested first, then brightness. Red at 160 isn't reddish yet and brightness
// of exactly 128 still counts as dark, so both rows get the light red mark.
TEST(WavyMark, ColourDependsOnTheBackground) {
  struct Row {
    const char* name;
    ColorRef background;
    ColorRef mark;
  };
  const Row rows[] = {
      {"reddish background", Rgb(200, 60, 60), Rgb(255, 255, 128)},
      {"red at the limit is not reddish", Rgb(160, 60, 60), Rgb(255, 128, 128)},
      {"bright background", Rgb(255, 255, 255), Rgb(255, 0, 0)},
      {"dark background", Rgb(0, 0, 0), Rgb(255, 128, 128)},
      {"brightness exactly 128", Rgb(128, 128, 128), Rgb(255, 128, 128)},
  };
  for (const Row& row : rows) EXPECT_EQ(WavyMarkColour(row.background), row.mark) << row.name;
}

TEST_F(TextRunsTest, AWavyMarkIsAZigzagUnderTheRun) {
  CellText text("abcd");
  text.style(0, 4, kStyleNormal | kStyleWavy);
  DrawingSurface surface;
  surface.init(dc);
  DrawTextRun(&surface, set, RunText(&text, false), 0, 4, 0, 0, 0, 0, 0, true);
  TextMetrics metrics;
  GetTextMetrics(dc, &metrics);
  // The mark is three rows high and ends on the last row of the descent; the line is drawn at y 0,
  // so no offset is added.
  const int top = set->words[kWordAscent] + metrics.descent - 3;
  const QRgb red = qRgb(255, 0, 0) & 0xFFFFFF;
  // Rows of the zigzag: 0xEE, 0x55 and 0xBB, their 0 bits coloured.
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(pixel(x, top) == red, x % 4 == 3) << x;
    EXPECT_EQ(pixel(x, top + 1) == red, x % 2 == 0) << x;
    EXPECT_EQ(pixel(x, top + 2) == red, x % 4 == 1) << x;
  }
  // Column 35 would be coloured if the pattern went on, since 35 % 4 is 3, so this catches a mark
  // drawn too wide.
  EXPECT_NE(pixel(4 * kRunLetter + 3, top), red) << "nothing past the run";
}

TEST_F(TextRunsTest, ABrightMatchRepaintsTheBackgroundElseTheBandIsInverted) {
  CellText text("abcd");
  text.style(0, 4, kStyleNormal);
  const int y = 10;
  const int middle = y + set->words[kWordAscent] - 4;
  const QRgb red = qRgb(255, 0, 0) & 0xFFFFFF;
  EXPECT_EQ(HighlightColour(Rgb(255, 255, 255)), Rgb(255, 255, 0));

  // The highlight works on pixels that are already there, so the text has to be drawn first.
  auto draw = [&](DcHandle on) {
    DrawingSurface surface;
    surface.init(on);
    DrawTextRun(&surface, set, RunText(&text, false), 0, 4, 0, 0, 0, y, 0, false);
    DrawHighlight(&surface, set, RunText(&text, false), 0, 4, 1, 3, 0, y, 0);
  };
  draw(dc);
  EXPECT_EQ(pixel(kRunLetter + 2, y + 1), qRgb(255, 255, 0) & 0xFFFFFF) << "background repainted";
  EXPECT_EQ(pixel(kRunLetter + 2, middle), red) << "text pixels stay";
  EXPECT_EQ(pixel(2, y + 1), 0xFFFFFFu) << "outside the match";

  SetUserInterfaceSetting(kBrightMatchesSetting, 0);
  DcHandle off = CreateFixedMetricDc(400, 100, 96, 32);
  // A new device is needed because the first already carries the yellow band. It is swapped into
  // the member because pixel() reads from there, and swapped back so that the fixture deletes its
  // own device.
  std::swap(dc, off);
  draw(dc);
  EXPECT_EQ(pixel(kRunLetter + 2, y + 1), 0u) << "\"Bright Matches\" off: inverted";
  // Inverting turns the white background black and the red text cyan.
  EXPECT_EQ(pixel(kRunLetter + 2, middle), qRgb(0, 255, 255) & 0xFFFFFF);
  std::swap(dc, off);
  DeleteDC(off);
  SetUserInterfaceSetting(kBrightMatchesSetting, 1);

  // A background the device cannot show exactly is inverted too.
  FontSetDescription d;
  FontSet::getDescription(set, &d);
  // Bright matches are on again at this point, so the inversion expected below comes from the
  // background and the device with 4 in place of 32 as its last argument, not from the setting.
  d.backgrounds[kStyleNormal] = Rgb(250, 250, 250);
  FontSet* pale = CreateFontSet(dc, d, false);
  std::swap(set, pale);
  DcHandle sixteen = CreateFixedMetricDc(400, 100, 96, 4);
  std::swap(dc, sixteen);
  draw(dc);
  EXPECT_EQ(pixel(kRunLetter + 2, y + 1), 0u);
  std::swap(dc, sixteen);
  std::swap(set, pale);
  DeleteDC(sixteen);
  FontSet::release(pale);
}

TEST_F(TextRunsTest, TheOverflowMarkIsATriangleThatLeavesOneCornerByKind) {
  const int height = FontSet::metric(set, 0);
  const QRgb yellow = qRgb(255, 255, 0) & 0xFFFFFF;
  // The corner each kind leaves out: 0 bottom-right, 1 top-right, 2
  // bottom-left, 3 top-left; the square sits at the bottom for bit 0 and
  // at the right for bit 1.
  for (int kind = 0; kind < 4; ++kind) {
    DcHandle page = CreateFixedMetricDc(200, 100, 96, 32);
    DrawingSurface surface;
    surface.init(page);
    DrawOverflowMark(&surface, set, 0, 10, 10, 110, 90, kind);
    // The square's side is the height of font group 0. Bit 1 moves it against the right edge of
    // the rectangle at 110 and bit 0 against the bottom edge at 90.
    const int left = (kind & 2) != 0 ? 110 - height : 10;
    const int top = (kind & 1) != 0 ? 90 - height : 10;
    const QImage* image = TestDevicePage(page);
    auto at = [&](int dx, int dy) {
      return (image->pixel(left + dx, top + dy) & 0xFFFFFF) == yellow;
    };
    // The quarters between the diagonals: top, left, bottom, right.
    const bool quarters[4] = {at(height / 2, 2), at(2, height / 2), at(height / 2, height - 3),
                              at(height - 3, height / 2)};
    // Each kind fills the two quarters that meet at the corner opposite the one left out: kind 0
    // fills top and left, around the top-left corner.
    const bool expected[4][4] = {{true, true, false, false},   // bottom-right left out
                                 {false, true, true, false},   // top-right
                                 {true, false, false, true},   // bottom-left
                                 {false, false, true, true}};  // top-left
    for (int q = 0; q < 4; ++q) EXPECT_EQ(quarters[q], expected[kind][q]) << kind << " " << q;
    // A point just right of the square, which must stay unmarked whatever the kind.
    EXPECT_FALSE((image->pixel(left + height + 2, top + 1) & 0xFFFFFF) == yellow);
    DeleteDC(page);
  }
}

// The surface measures on the screen and writes to the printer, so the advances passed with the
// text have to be the screen's. Both devices must measure this string differently, or the
// comparison couldn't tell whose widths were used.
TEST_F(TextRunsTest, PrintedTextLandsWhereTheReferenceDeviceMeasuredIt) {
  // Layout on the screen with a real face, output on a recording printer.
  const DcHandle screen = CreateCompatibleDC(0);
  FontSetDescription d = DefaultFontSetDescription();
  for (StoredFont& font : d.fonts) font = MakeStoredFont("DejaVu Sans", -240);
  FontSet* real = CreateFontSet(screen, d, false);
  CellText text("Wily lift");
  DcHandle printer = CreateRecordingDc(400, 100, 96);
  DrawingSurface surface;
  surface.init(screen);
  surface.setOutputDC(printer);
  DrawTextRun(&surface, real, RunText(&text, false), 0, text.size(), 0, 0, 5, 5, 0, false);
  const std::vector<RecordedText> texts = RecordedTexts(printer);
  ASSERT_EQ(texts.size(), 1u);
  // Character placement is measured with the font selected in the device, so the set's font is
  // selected before the reference advances are read.
  SelectObject(screen, FontSet::getFont(real, screen, 0, nullptr));
  std::vector<int> reference(9);
  GetCharacterPlacement(screen, "Wily lift", 0x7FFFFFFF, reference.data(), 0);
  EXPECT_EQ(texts[0].dx, reference);
  std::vector<int> own(9);
  GetCharacterPlacement(printer, "Wily lift", 0x7FFFFFFF, own.data(), 0);
  EXPECT_NE(own, reference) << "the devices differ, or the test shows nothing";
  // The bar of each character starts where the reference put it.
  const QImage* page = TestDevicePage(printer);
  int x = 5;
  for (int i = 0; i < 9; ++i) {
    // Character 4 is the blank, which has no ink to look for; its advance is still added to x
    // below.
    if (text.size() > i && i != 4) {
      // Scans right from the expected origin, two rows above the baseline, to the first pixel that
      // isn't white. The limit of 40 pixels ends the scan when nothing was drawn.
      int ink = x;
      while (ink < x + 40 &&
             (page->pixel(ink, 5 + real->words[kWordAscent] - 2) & 0xFFFFFF) == 0xFFFFFF)
        ++ink;
      EXPECT_EQ(ink, x) << i;
    }
    x += reference[i];
  }
  FontSet::release(real);
  DeleteDC(printer);
  DeleteDC(screen);
}

// A line in a real face with every look at once, kept as a picture:
// bold, italic, a link, a selection and a wavy mark.
TEST_F(TextRunsTest, AStyledLineIsKeptAsAPicture) {
  // The variable is pointed at a temporary folder before the registry key is written, and set
  // again from this copy at the end.
  const char* before = std::getenv("XDG_CONFIG_HOME");
  const std::string savedConfig = before != nullptr ? before : "";
  ::setenv("XDG_CONFIG_HOME", testing_env::makeTempFolder("config").c_str(), 1);
  registry::Key key = 0;
  registry::CreateKey(registry::kClassesRoot, "http", &key);
  registry::SetValue(key, "URL Protocol", registry::kRegSz, "", 1);
  registry::CloseKey(key);
  // The query answers no for every scheme, so whether http counts as a link depends on the key
  // written above and not on the handlers installed on the machine.
  InstallSchemeHandlerQuery([](const std::string&) { return false; });
  ForgetLinkSchemes();

  const DcHandle screen = CreateScreenDc();
  const DcHandle image = CreateCompatibleDC(screen);
  const GdiHandle bitmap = CreateCompatibleBitmap(screen, 520, 36);
  const GdiHandle oldBitmap = SelectObject(image, bitmap);
  FillRect(image, Rect{0, 0, 520, 36}, GetStockObject(kWhiteBrush));
  FontSetDescription d = DefaultFontSetDescription();
  for (StoredFont& font : d.fonts) font = MakeStoredFont("DejaVu Sans", -240);
  for (ColorRef& b : d.backgrounds) b = Rgb(255, 255, 255);
  d.textColours[kStyleNormal] = Rgb(0, 0, 0);
  FontSet* real = CreateFontSet(image, d, false);
  real->linkMarking = true;
  const std::string line = "Bold italic see http://a.b/c. selected wavy";
  CellText text(line);
  text.style(0, static_cast<int>(line.size()), kStyleNormal);
  text.style(0, 4, kStyleNormal | kStyleBold);
  text.style(5, 11, kStyleNormal | kStyleItalic);
  const int selected = static_cast<int>(line.find("selected"));
  const int wavy = static_cast<int>(line.find("wavy"));
  text.style(wavy, wavy + 4, kStyleNormal | kStyleWavy);
  DrawingSurface surface;
  surface.init(image);
  DrawTextRun(&surface, real, RunText(&text, false), 0, text.size(), selected, selected + 8, 4, 6,
              0, true);

  // The picture is saved for people to look at and isn't compared with a stored one; the checks
  // below count colours instead.
  const QImage* picture = gdi_internal::BitmapImage(bitmap);
  ASSERT_NE(picture, nullptr);
  QDir().mkpath(NORVANE_ARTEFACT_DIR);
  const QString path = QStringLiteral(NORVANE_ARTEFACT_DIR "/StyledLine.png");
  EXPECT_TRUE(picture->save(path, "PNG"));
  // Counts the pixels of one colour under the cells [from, to) over the full height of the
  // picture. Both edges are measured from the start of the line, and 4 is added because the text
  // was drawn at x 4.
  auto count = [&](int from, int to, QRgb colour) {
    int start = 0, end = 0;
    MeasureRun(image, real, RunText(&text, false), 0, from, 0, 0, &start);
    MeasureRun(image, real, RunText(&text, false), 0, to, 0, 0, &end);
    int n = 0;
    for (int y = 0; y < picture->height(); ++y) {
      for (int x = 4 + start; x < 4 + end; ++x) n += (picture->pixel(x, y) & 0xFFFFFF) == colour;
    }
    return n;
  };
  const int link = static_cast<int>(line.find("http"));
  EXPECT_GT(count(link, link + 12, qrgbOf(real->linkColour)), 20) << "the link in its colour";
  EXPECT_GT(count(selected, selected + 8, qrgbOf(GetSysColor(kColorHighlight))), 200)
      << "the selection band";
  EXPECT_GT(count(wavy, wavy + 4, qrgbOf(Rgb(255, 0, 0))), 10) << "the wavy mark";

  FontSet::release(real);
  // The old bitmap goes back into the device first, because a bitmap must not be deleted while it
  // is selected.
  SelectObject(image, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(image);
  DeleteDC(screen);
  InstallSchemeHandlerQuery(nullptr);
  ForgetLinkSchemes();
  ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
}

}  // namespace
}  // namespace norvane
