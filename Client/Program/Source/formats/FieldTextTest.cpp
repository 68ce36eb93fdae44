/*
 * Draws field text onto a page of pixels and reads the pixels or the recorded texts back, and
 * checks text positions, points and search matches as numbers. A test loads a layout, makes a
 * record and its generator, selects a field on that generator and then draws, measures or
 * searches; each step works on what the one before left behind. With letters 8 pixels wide and
 * blanks 4, the expected line breaks and pixel ranges can be worked out by hand. The drawing and
 * position tests share one device, font set and surface; the plain search tests use none of these.
 */
#include "Client/Program/Source/formats/FieldText.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FaceHitTesting.h"
#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/FieldTextSearch.h"
#include "Client/Program/Source/formats/TextRuns.h"
#include "Client/Program/Source/search/SearchSpec.h"
#include "Client/Program/Source/search/SearchSpecTestSupport.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/services/text/AttributedText.h"
#include "Client/Program/Source/services/text/TextSource.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Platform/ui/TestDevices.h"

namespace norvane::formats {
namespace {

using formats_test::FaceTest;
using formats_test::LayoutWriter;
using formats_test::MakeStoredFont;

// qRgb sets the alpha byte to 255; the mask clears it, so the result compares equal to page pixels
// masked in the same way.
QRgb qrgbOf(ColorRef c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)) & 0xFFFFFF; }

// Field text drawn with the styled-text breaker on the fixed-metric
// device: 12-point Arial, lower-case letters 8 pixels wide, blanks 4.
class FieldTextTest : public FaceTest {
 protected:
  // The device comes first because the font set is made for it and the surface is bound to it. All
  // fonts are alike and the text is black on white, so hatches, highlights and marks can be told
  // apart by colour. The layout with fields 1 and 2 is a default: a test may call load again with
  // its own.
  void SetUp() override {
    FaceTest::SetUp();
    SetLineBreakFunction(nullptr);
    ui_test::EnsureUiThread();
    dc_ = CreateFixedMetricDc(400, 200, 96, 32);
    FontSetDescription d = DefaultFontSetDescription();
    // 12 points are 240 twentieths of a point.
    for (StoredFont& font : d.fonts) font = MakeStoredFont("Arial", -240);
    for (ColorRef& b : d.backgrounds) b = Rgb(255, 255, 255);
    for (ColorRef& t : d.textColours) t = Rgb(0, 0, 0);
    set_ = CreateFontSet(dc_, d, false);
    ASSERT_NE(set_, nullptr);
    surface_.init(dc_);
    LayoutWriter w(40, 10);
    w.field(1, 0, 0, 10, 1);
    w.field(2, 0, 1, 12, 5);
    load(w);
  }
  // The overflow setting and the line table outlive a test, so both are put back for the next one.
  // The font set is released while its device still exists.
  void TearDown() override {
    SetUserInterfaceSetting(kMarkOverflowTextSetting, 0);
    LineTable::instance().reset();
    FontSet::release(set_);
    DeleteDC(dc_);
    FaceTest::TearDown();
  }
  // Copies the generator pointer as it is at the call, so the record and generator must be made
  // first. The surface goes in by address: a change to surface_ made before the drawing runs is
  // still seen.
  FieldTextDrawing drawing(Rect rect) {
    FieldTextDrawing d;
    d.surface = &surface_;
    d.rectangle = rect;
    d.fontSet = set_;
    d.generator = generator_;
    return d;
  }
  // Pixels of the colour in the rectangle.
  int count(const Rect& r, QRgb colour) const {
    // Reads the page of dc_, so what is drawn through a surface bound to another device is not
    // counted here.
    const QImage* page = TestDevicePage(dc_);
    int n = 0;
    // The right and bottom edges are left out, so neighbouring rectangles share no pixel. Each
    // comparison adds 1 or 0.
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += (page->pixel(x, y) & 0xFFFFFF) == colour;
    return n;
  }
  // Covers the whole 400 by 200 page, so nothing drawn for an earlier table row is left to be
  // counted.
  void paintPage(ColorRef colour) {
    GdiHandle brush = CreateSolidBrush(colour);
    FillRect(dc_, {0, 0, 400, 200}, brush);
    DeleteObject(brush);
  }

  DcHandle dc_ = 0;
  FontSet* set_ = nullptr;
  DrawingSurface surface_;
};

TEST_F(FieldTextTest, TheRecordsStatusChoosesTheHatch) {
  const Rect box{0, 0, 64, 64};
  const QRgb black = qrgbOf(Rgb(0, 0, 0));
  struct Row {
    const char* name;
    uint16_t reason;  // 0: no record copy at all
    int result;
    // A hatch line every 8 pixels inks 8 of a row's 64 pixels, 64 * 8 = 512 in all. Two crossing
    // directions ink up to 64 * 16 = 1024, less the pixels where the lines meet, which count once.
    int leastInk, mostInk;
  } rows[] = {
      {"deleted: back-diagonal hatch", wire::kRecordUnreadableSlotFree, 0, 64 * 8 - 8, 64 * 8},
      {"another error: diagonal cross hatch", wire::kRecordUnreadableOther, 0, 64 * 14, 64 * 16},
      {"no record: the background only", 0, 1, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Red is neither the hatch's colour nor the background's, so a red pixel left in the box is
    // one the drawing did not cover.
    paintPage(Rgb(255, 0, 0));
    // Reason 0 is the table's own sign for having no record: the generator is then made by hand
    // over an empty header.
    if (row.reason) {
      unreadableRecord(row.reason);
    } else {
      header_ = new RECHDR;
      generator_ = TextGenerator::create(layout_.get(), header_, false);
    }
    generator_->selectField(1);
    EXPECT_EQ(DrawFieldText(drawing(box)), row.result);
    const int ink = count(box, black);
    EXPECT_GE(ink, row.leastInk);
    EXPECT_LE(ink, row.mostInk);
    EXPECT_EQ(count(box, qrgbOf(Rgb(255, 0, 0))), 0) << "the background fills the rest";
    dropRecord();
  }
}

// In 96 pixels the first line holds "red car and a" (92), and "blue" needs 32 more, so there are
// at least two lines. The recording device gives back both the texts with their places and a page
// of pixels.
TEST_F(FieldTextTest, EachLineIsDrawnInItsBandAndTheSearchsMatchesAreHighlighted) {
  DcHandle recording = CreateRecordingDc(400, 200, 96);
  surface_.init(recording);
  generatorWith({"", "", "red car and a blue car"})->selectField(2);
  SearchSpec spec;
  spec.conditions[0].flags = kConditionFieldData;
  spec.conditions[0].field = 2;
  // The condition's text is stored folded, in upper case; the field's text is folded before the
  // compare, so "CAR" finds "car".
  std::strcpy(reinterpret_cast<char*>(spec.conditions[0].low()), "CAR");
  FieldTextDrawing d = drawing({10, 20, 106, 200});
  d.search = &spec;
  EXPECT_EQ(DrawFieldText(d), 0);
  const int32_t lineHeight = FontSet::metric(set_, 0);
  std::vector<std::u16string> texts;
  std::vector<int> tops;
  for (const RecordedText& t : RecordedTexts(recording)) {
    texts.push_back(t.text);
    tops.push_back(t.at.y);
  }
  // Asserted, not just expected, because tops[1] is read below.
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts.front().substr(0, 7), u"red car");
  EXPECT_GT(tops[1], tops[0]) << "the next line lower down";
  EXPECT_EQ((tops[1] - tops[0]) % lineHeight, 0);
  // "car" lies 28 to 52 pixels into the first line: its band is
  // highlighted, "red" is not.
  const QRgb bright = qrgbOf(HighlightColour(Rgb(255, 255, 255)));
  const QImage* page = TestDevicePage(recording);
  ASSERT_NE(page, nullptr);
  int inCar = 0, inRed = 0;
  // Glyphs cover part of the highlighted band, so one bright pixel is enough for "car", while
  // "red" may have none. The 10 and 20 are the rectangle's left and top.
  for (int y = 20; y < 20 + lineHeight; ++y) {
    for (int x = 10 + 28; x < 10 + 52; ++x) inCar += (page->pixel(x, y) & 0xFFFFFF) == bright;
    for (int x = 10; x < 10 + 24; ++x) inRed += (page->pixel(x, y) & 0xFFFFFF) == bright;
  }
  EXPECT_GT(inCar, 0);
  EXPECT_EQ(inRed, 0);
  // The surface is bound to dc_ again before the recording device goes, so it is not left on a
  // deleted device.
  surface_.init(dc_);
  DeleteDC(recording);
}

// "a much longer text" has 15 letters and 3 blanks: 15 * 8 + 3 * 4 = 132 pixels, against the
// item's 80.
TEST_F(FieldTextTest, TheOverflowMarkShowsOnlyOnTheScreenWithTheSettingOn) {
  // Field 1's item is 80 pixels wide; its text needs more.
  generatorWith({"", "a much longer text"})->selectField(1);
  const Rect box{0, 0, 80, FontSet::metric(set_, 0)};
  const QRgb marked = qrgbOf(HighlightColour(Rgb(255, 255, 255)));
  struct Row {
    const char* name;
    uint32_t setting;
    bool printer;
    bool shown;
  } rows[] = {
      {"screen, setting on", 1, false, true},
      {"screen, setting off", 0, false, false},
      {"printer, setting on", 1, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    paintPage(Rgb(255, 255, 255));
    SetUserInterfaceSetting(kMarkOverflowTextSetting, row.setting);
    surface_.notDisplay = row.printer;
    FieldTextDrawing d = drawing(box);
    d.singleLine = true;
    DrawFieldText(d);
    // The box starts at 0, so its bottom equals the line height: the mark is looked for in a
    // square of that size at the right end, and the rest of the line must be free of it.
    const Rect rightEnd{box.right - box.bottom, 0, box.right, box.bottom};
    EXPECT_EQ(count(rightEnd, marked) > 0, row.shown);
    EXPECT_EQ(count({0, 0, box.right - box.bottom, box.bottom}, marked), 0) << "right end only";
  }
}

// In 64 pixels "one two" (52) fills the first line and "three" (40) the second, as "four" would
// need 36 more. The box is two lines high, so text is left over.
TEST_F(FieldTextTest, AMultiLineFieldWithMoreLinesMarksTheLeftEndOfItsLastLine) {
  generatorWith({"", "", "one two three four five six seven"})->selectField(2);
  SetUserInterfaceSetting(kMarkOverflowTextSetting, 1);
  paintPage(Rgb(255, 255, 255));
  const int32_t lineHeight = FontSet::metric(set_, 0);
  const Rect box{0, 0, 64, 2 * lineHeight};
  DrawFieldText(drawing(box));
  const QRgb marked = qrgbOf(HighlightColour(Rgb(255, 255, 255)));
  // The mark must lie in the square, one line height wide, at the left of the second line; the
  // checks after it cover the whole first line and the second line's right end.
  EXPECT_GT(count({0, lineHeight, lineHeight, 2 * lineHeight}, marked), 0);
  EXPECT_EQ(count({0, 0, 64, lineHeight}, marked), 0) << "not on the first line";
  EXPECT_EQ(count({64 - lineHeight, lineHeight, 64, 2 * lineHeight}, marked), 0) << "left end";
  // All of the text fits: no mark.
  paintPage(Rgb(255, 255, 255));
  // On one line the text takes 27 * 8 + 6 * 4 = 240 pixels, well within 400.
  DrawFieldText(drawing({0, 0, 400, 2 * lineHeight}));
  EXPECT_EQ(count({0, 0, 400, 2 * lineHeight}, marked), 0);
}

// Turns each position into a point and the point back into a position. At 96 pixels "alpha beta"
// takes 76 and "gamma delta" 84, so "epsilon" falls on a third line.
TEST_F(FieldTextTest, PositionsAndPointsAgreeAtEveryPositionOfAWrappedField) {
  const std::string text = "alpha beta gamma delta epsilon";
  generatorWith({"", "", text})->selectField(2);
  const int32_t width = 96;
  PositionToPointRequest request;
  request.device = dc_;
  request.fontSet = set_;
  request.generator = generator_;
  request.field = 2;
  request.width = width;
  int lines = 0;
  // The position after the last character counts too, as a caret can stand there; hence <= and not
  // <.
  for (int32_t p = 0; p <= int32_t(text.size()); ++p) {
    request.position = p;
    const Point point = PositionToPoint(request);
    EXPECT_LE(point.x, width) << p;
    // Points count down from the text's top, so y divided by the line height is the line's index,
    // and the highest index plus 1 the number of lines.
    lines = std::max(lines, point.y / FontSet::metric(set_, 0) + 1);
    EXPECT_EQ(PointToPosition(dc_, set_, generator_, point, 2, width, nullptr, nullptr), p)
        << "at " << p << " (" << point.x << ", " << point.y << ")";
  }
  EXPECT_GE(lines, 3) << "the text wraps";
}

// Loads its own layout, whose field 2 has a label, before the generator is made. Here position 0
// is the first character of the data, to the right of the label, and a point on the label gives
// -1.
TEST_F(FieldTextTest, TheFieldEditorsPointsAndPositionsAgreeAndLeaveOutTheLabel) {
  LayoutWriter w(40, 10);
  w.field(2, 0, 1, 12, 5, 0, "Name: ");
  load(w);
  const std::string text = "alpha beta gamma delta";
  generatorWith({"", "", text})->selectField(2);
  FieldEditorGeometry editor;
  editor.rect = Rect{0, 16, 96, 96};
  editor.fontSet = set_;
  editor.field = 2;
  editor.lineHeight = FontSet::metric(set_, 0);
  editor.generator = generator_;
  EXPECT_GT(editor.positionToPoint(0, 0).x, 0) << "the text starts after its label";
  EXPECT_EQ(editor.pointToPosition(Point{0, 0}, nullptr, nullptr), -1) << "a point in the label";
  // The text's own length bounds the loop: the label's characters have no positions in the editor.
  for (int32_t p = 0; p <= int32_t(text.size()); ++p) {
    const Point point = editor.positionToPoint(p, 0);
    EXPECT_EQ(editor.pointToPosition(point, nullptr, nullptr), p)
        << "at " << p << " (" << point.x << ", " << point.y << ")";
  }
}

TEST_F(FieldTextTest, AtABreakInsideAWordOptionTwoGivesThePreviousLinesEnd) {
  // Five letters a line: the word is broken inside, with no blank.
  generatorWith({"", "", std::string(12, 'a')})->selectField(2);
  PositionToPointRequest request;
  request.device = dc_;
  request.fontSet = set_;
  request.generator = generator_;
  request.field = 2;
  request.width = 40;
  // Line 1 (5-10) continues the word of line 0, so measuring it reports
  // flag 2 (no word delimiter yet); the first line reports no flags.
  request.position = 10;
  const int32_t lineHeight = FontSet::metric(set_, 0);
  // Works on the request by reference and changes its options, so the position set before the call
  // is the one measured.
  const auto at = [&](uint32_t options) {
    request.options = options;
    const Point p = PositionToPoint(request);
    return std::pair(p.x, p.y);
  };
  EXPECT_EQ(at(0), std::pair(0, 2 * lineHeight)) << "the next line's start";
  EXPECT_EQ(at(kPointEndOfLineOnFlag2), std::pair(40, lineHeight)) << "the end of the line before";
  EXPECT_EQ(at(kPointEndOfLineOnFlag1), std::pair(0, 2 * lineHeight)) << "flag 1 is not reported";
  request.position = 5;
  EXPECT_EQ(at(kPointEndOfLineOnFlag2), std::pair(0, lineHeight)) << "the first line has no flags";
}

// Text searches over field 1's text; the condition's text is stored folded
// as the search dialog stores it (upper case, wildcards as units).
class TextSearchTest : public FaceTest {
 protected:
  // Needs a layout with field 1 loaded. Makes a record for this one search and drops it
  // afterwards, so rows do not affect each other; the ranges are returned by value and outlive it.
  // Wildcard units 1 and 2 pass through strcpy, which stops at 0.
  std::vector<TextRange> find(const std::string& text, const char* pattern, uint32_t flags) {
    generatorWith({"", text})->selectField(1);
    SearchCondition condition;
    condition.flags = kConditionFieldData | flags;
    condition.field = 1;
    std::strcpy(reinterpret_cast<char*>(condition.low()), pattern);
    std::vector<TextRange> found = FindTextMatches(generator_, condition);
    dropRecord();
    return found;
  }
};

TEST_F(TextSearchTest, MatchesStartAtWordsOrTheFieldsStartAndWildcardsStayInsideAWord) {
  load([] {
    LayoutWriter w(40, 4);
    w.field(1, 0, 0, 40, 4);
    return w;
  }());
  // Literals are split after an escape such as \x02 because a hex escape takes in all hex digits
  // that follow, and C, A and D are such digits. In a pattern units 1 and 2 are wildcards; in a
  // field's text 2 and 3 are separators and read as blanks. A match ends with the pattern, not the
  // word: in "car, cars" the second is 5 to 8.
  const struct {
    const char* name;
    std::string text;
    const char* pattern;
    uint32_t flags;
    std::vector<TextRange> found;
  } rows[] = {
      {"any word start, folded", "the Red Car", "CAR", 0, {{8, 11}}},
      {"not inside a word", "scar", "CAR", 0, {}},
      {"each match", "car, cars", "CAR", 0, {{0, 3}, {5, 8}}},
      {"field start only", "the red car", "CAR", kConditionUnique, {}},
      {"at the field start", "car park", "CAR", kConditionUnique, {{0, 3}}},
      {"a leading run wildcard: anywhere",
       "the red car",
       "\x02"
       "CAR",
       kConditionUnique,
       {{8, 11}}},
      {"the run wildcard inside a word",
       "red rod",
       "R\x02"
       "D",
       0,
       {{0, 3}, {4, 7}}},
      {"no run across a separator",
       "re\x02"
       "d",
       "R\x02"
       "D",
       0,
       {}},
      {"no run across a blank",
       "re d",
       "R\x02"
       "D",
       0,
       {}},
      {"one character",
       "rad",
       "R\x01"
       "D",
       0,
       {{0, 3}}},
      {"no one character for a separator",
       "r\x03"
       "d",
       "R\x01"
       "D",
       0,
       {}},
      {"a trailing run takes the word", "carpet", "CAR\x02", 0, {{0, 6}}},
      {"case kept when asked", "the Red Car", "CAR", kConditionMatchCase, {}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(find(row.text, row.pattern, row.flags), row.found) << row.name;
}

// The generator's text has the label's 5 characters in front of the data, so "car" at 0 to 3 of
// the data is found at 5 to 8.
TEST_F(TextSearchTest, TheItemsLabelLeadsTheFieldsTextAndIsNeverSearched) {
  load([] {
    LayoutWriter w(40, 4);
    w.field(1, 0, 0, 40, 4, 0, "Car: ");
    return w;
  }());
  generatorWith({"", "car park"})->selectField(1);
  char shown[32] = {};
  EXPECT_EQ(std::string(shown, generator_->readChars(shown, 0, sizeof shown)), "Car: car park");
  ASSERT_NE(generator_->fieldText(), nullptr);
  EXPECT_EQ(generator_->fieldText()->prefixLength(), 5);
  // find makes a record of its own, so this one is dropped first.
  dropRecord();
  // Positions count from the label's start; the label's own "Car" is not a
  // match, and the field's start is the data's first character.
  EXPECT_EQ(find("car park", "CAR", 0), (std::vector<TextRange>{{5, 8}}));
  EXPECT_EQ(find("car park", "CAR", kConditionUnique), (std::vector<TextRange>{{5, 8}}));
  EXPECT_EQ(find("the car", "CAR", kConditionUnique), (std::vector<TextRange>{}));
}

using FieldTermSearchTest = FaceTest;

// The text is 11 cells long: "red" at 0-3, a separator at 3, "car" at 4-7, a separator at 7 and
// "car" at 8-11.
TEST_F(FieldTermSearchTest, IndexedWordsThatTheSearchMatchesAsTermsAreFound) {
  LayoutWriter w(40, 4);
  w.field(1, 0, 0, 40, 4);
  load(w);
  // Runs after an even separator are indexed: "red" (the leading 4),
  // "car" not (3), "car" again (2).
  generatorWith({"",
                 "red\x03"
                 "car\x02"
                 "car"},
                4);
  generator_->selectField(1);
  SearchSpec spec;
  search_test::Fill(&spec, {{u"car"}}, {{SearchOp::Push, 0, 0}});
  spec.conditions[0].field = 1;
  ASSERT_NE(layout_->termRules(), nullptr);
  EXPECT_EQ(FindTermMatches(generator_, &spec, 0, 11), (std::vector<TextRange>{{8, 11}}));
  // The line starts at 9, inside the second "car". The whole word is tested as a term, but the
  // range returned is cut to the line: 9 to 11.
  EXPECT_EQ(FindTermMatches(generator_, &spec, 9, 11), (std::vector<TextRange>{{9, 11}}))
      << "a word begun before the line is read whole";
  spec.conditions[0].field = 2;
  EXPECT_TRUE(FindTermMatches(generator_, &spec, 0, 11).empty()) << "another field's search";
}

// A checker that notes the runs it is given and marks the cells of the
// first three as misspelt.
class MarkingChecker final : public SpellingRangeChecker {
 public:
  // Notes the run first, so it is recorded even when no room for marks can be had. The marks go to
  // cells 0 to 2 of the value whatever start is, which fits a field laid out as one run.
  void checkRange(AttributedText* text, std::int32_t start, std::int32_t count) override {
    runs.push_back({start, count});
    if (text->reserveMarks(3) == 0) return;
    for (int i = 0; i < 3; ++i) text->marks()[i] = 2;
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> runs;
};

// Marks appear when a checker has set them and the drawing asks for them; each row but the first
// leaves one of the two out.
TEST_F(FieldTextTest, TheCheckerSeesTheRunsLaidOutAndItsMarksAreDrawnWavy) {
  generatorWith({"", "teh cat"});
  AttributedText* value = nullptr;
  ASSERT_EQ(record_->getFieldValue(&value, 1), kStatusOk);
  generator_->invalidate();
  generator_->selectField(1);
  const QRgb wavy = qrgbOf(WavyMarkColour(Rgb(255, 255, 255)));
  const int32_t lineHeight = FontSet::metric(set_, 0);
  struct Row {
    const char* name;
    bool withChecker;
    bool marks;
  } rows[] = {{"checked and marked", true, true},
              {"marks not shown without the highlight", true, false},
              {"no checker", false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    paintPage(Rgb(255, 255, 255));
    // Marks are kept in the value and outlast a drawing. Without clearing them, the row with no
    // checker would show those of the rows before. There are none to clear until room was first
    // reserved.
    if (value->marks() != nullptr)
      std::fill(value->marks(), value->marks() + value->markCapacity(), 0);
    MarkingChecker checker;
    FieldTextDrawing d = drawing({0, 0, 200, lineHeight});
    d.spellingMarks = row.marks;
    if (row.withChecker) d.spellingChecker = &checker;
    EXPECT_EQ(DrawFieldText(d), 0);
    if (row.withChecker) {
      ASSERT_EQ(checker.runs.size(), 1u) << "one line";
      // The run is a start and a count, here 0 and the 7 cells of "teh cat".
      EXPECT_EQ(checker.runs[0], std::make_pair(0, value->length()));
    }
    // "teh" lies at 0 to 24 pixels, "cat" from 28 on.
    const bool shown = row.withChecker && row.marks;
    EXPECT_EQ(count({0, 0, 24, lineHeight}, wavy) > 0, shown);
    EXPECT_EQ(count({28, 0, 52, lineHeight}, wavy), 0);
  }
}

}  // namespace
}  // namespace norvane::formats
