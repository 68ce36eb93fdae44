/*
 * These tests pin down how text growth moves layout positions, how cells become pixels, and where
 * a printed page breaks. Each test describes a layout with a LayoutWriter, loads it into a format,
 * supplies field texts or sets growth by hand, and compares exact lines or pixels. The layout has
 * to be loaded before growth is measured or set, because the growth table comes from it. Most
 * pixel results rest on a face with cells 10 wide and 20 high and an ascent of 16. GrowthCache
 * records are shared state, so one test also checks when they disappear.
 */
#include "Client/Program/Source/formats/FaceGeometry.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/GrowthCache.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Platform/ui/TestDevices.h"

namespace norvane::formats {
namespace {

using formats_test::FaceTest;
using formats_test::LayoutWriter;
using formats_test::TestFace;

constexpr uint16_t kGrowing = kMergeGrows | 0x08;

// A list layout 40 columns wide and 10 lines high: a growing merge item of
// field 1 on lines 2-4 (positions 0 top, 1 bottom), field 2 on line 5
// (position 2, held by row 0), field 3 on line 6 (position 3, not moving)
// and the face's bottom (position 4). Row 1 moves positions 1, 2 and 4.
LayoutWriter listLayout(uint16_t setting = kGrowing) {
  LayoutWriter w(40, 10);
  w.merge(0, 1, 0, 2, 40, 4, 0, 1, setting);
  w.field(2, 0, 5, 40, 6, 2);
  w.field(3, 0, 6, 40, 7, 3);
  // Row 0 lists the positions that may not rise, and row 1 those that move with the merge item.
  // The middle list gives the top position of each growing item: {0} here, {1, 0} in the cyclic
  // table further down. Position 3 is in neither row, so it stays put whatever the text does.
  w.growth(4, {0}, {{2}, {1, 2, 4}});
  return w;
}

class GrowthTest : public FaceTest {
 protected:
  // Texts are indexed by field number, so the first string belongs to field 0 and the second to
  // the growing item's field 1. The width of 400 pixels is the layout's 40 columns at 10 pixels
  // each. Call load() first, since the growth table is taken from layout_.
  GrowthRecord* measured(std::initializer_list<std::string> texts) {
    TextGenerator* generator = generatorWith(texts);
    return GrowthCache::get(0, generator, &face_.set, layout_.get(), 400, false);
  }
  TestFace face_;
};

TEST_F(GrowthTest, TextLongerThanTheItemMovesOnlyTheMarkedPositionsDown) {
  load(listLayout());
  // The literals are split after each \x04 because a hex escape takes in every hex digit that
  // follows it; "\x04b" would be the single character 0x4B. The text has five one-character
  // paragraphs, hence five lines.
  GrowthRecord* record = measured({"",
                                   "a\x04"
                                   "b\x04"
                                   "c\x04"
                                   "d\x04"
                                   "e",
                                   "x", "y"});
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->growth[0], 3) << "five lines in a two-line item";
  // Position 0 is the growing item's own top, so its growth does not move it. Positions 1, 2 and 4
  // take the three extra lines from row 1.
  const int32_t expected[] = {0, 3, 3, 0, 3};
  for (int p = 0; p <= 4; ++p) EXPECT_EQ(GrowthCache::shift(record, p), expected[p]) << p;
  EXPECT_EQ(GrowthCache::shift(record, kFaceBottomPosition), 3);
  EXPECT_EQ(GrowthCache::shift(record, 5), 0) << "above N";
  // Field 3's item stays, field 2's moves down with the item above it.
  const ItemRectangle cells{0, 5, 40, 6};
  EXPECT_EQ(MapItemRect(cells, 10, 20, &face_.set, nullptr, record, 2, 2),
            (ItemRectangle{0, 160, 400, 180}));
  EXPECT_EQ(MapItemRect({0, 6, 40, 7}, 10, 20, &face_.set, nullptr, record, 3, 3),
            (ItemRectangle{0, 120, 400, 140}));
}

TEST_F(GrowthTest, ShorterTextMovesPositionsUpExceptThoseHeldByRowZero) {
  load(listLayout());
  GrowthRecord* record = measured({"", "one line", "x", "y"});
  ASSERT_NE(record, nullptr);
  // One line of text in a two-line item gives 1 - 2 = -1.
  EXPECT_EQ(record->growth[0], -1);
  EXPECT_EQ(GrowthCache::shift(record, 1), -1);
  EXPECT_EQ(GrowthCache::shift(record, 2), 0) << "row 0 keeps it from moving above its place";
  EXPECT_EQ(GrowthCache::shift(record, 4), -1);
}

TEST_F(GrowthTest, AnEmptyCollapsingItemMovesTheItemsBelowUpByItsWholeHeight) {
  load(listLayout(kGrowing | kMergeCollapsesWhenEmpty));
  GrowthRecord* record = measured({"", "", "x", "y"});
  ASSERT_NE(record, nullptr);
  // An empty text without the collapsing flag is a different case; with it, both designed lines
  // go, so the growth is 0 - 2.
  EXPECT_EQ(record->growth[0], -2);
  EXPECT_EQ(GrowthCache::shift(record, 1), -2);
  EXPECT_EQ(GrowthCache::shift(record, 4), -2);
}

TEST_F(GrowthTest, AFixedHeightIsTheDesignedHeight) {
  LayoutWriter w(40, 10);
  // The rectangle is only two lines high, but the fixed height of four is what the text is
  // compared with: 5 - 4 = 1, not 5 - 2 = 3.
  w.merge(0, 1, 0, 2, 40, 4, 0, 1, kGrowing | kMergeFixedHeight, 4);
  w.growth(4, {0}, {{}, {1, 4}});
  load(w);
  GrowthRecord* record = measured({"",
                                   "a\x04"
                                   "b\x04"
                                   "c\x04"
                                   "d\x04"
                                   "e"});
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->growth[0], 1) << "five lines in a fixed four";
}

TEST_F(GrowthTest, AnUnmeasuredGrowthGivesItsMarkerWhichCoordinatesNeverAdd) {
  load(listLayout());
  GrowthRecord* record = GrowthCache::makeUnmeasured(nullptr, &face_.set, layout_.get(), 1);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(GrowthCache::shift(record, 1), kGrowthUnmeasured);
  EXPECT_EQ(GrowthCache::shift(record, 3), 0);
  // Position 1 still carries the marker, so adding it blindly would throw the rectangle far off.
  // The item is expected at its designed place, 5 * 20 to 6 * 20.
  EXPECT_EQ(MapItemRect({0, 5, 40, 6}, 10, 20, &face_.set, nullptr, record, 1, 1),
            (ItemRectangle{0, 100, 400, 120}));
  // A value set later is seen: the cached shifts are worked out again.
  GrowthCache::setGrowth(record, 1, 2);
  GrowthCache::setGrowth(record, 2, 99);  // no such item: ignored
  EXPECT_EQ(GrowthCache::shift(record, 1), 2);
}

TEST_F(GrowthTest, AStretchingItemWithItsOwnFontSetEndsOnAGrownFaceLine) {
  load(listLayout());
  GrowthRecord* record = GrowthCache::makeUnmeasured(nullptr, &face_.set, layout_.get(), 1);
  ASSERT_NE(record, nullptr);
  GrowthCache::setGrowth(record, 1, 3);
  const TestFace own(12, 30, 24);
  // Lines 2-4 in its own lines reach into face line 5; three more lines
  // of growth end it on face line 8. Its top keeps the baselines together.
  EXPECT_EQ(MapItemRect({0, 2, 40, 4}, 10, 20, &face_.set, &own.set, record, 0, 1),
            (ItemRectangle{0, 2 * 20 + 16 - 24, 400, 8 * 20}));
  // A fixed height of 3 lines stands for the fitted one.
  LayoutWriter fixed(40, 10);
  fixed.merge(0, 1, 0, 2, 40, 4, 0, 1, kGrowing | kMergeFixedHeight, 3);
  const formats_test::Bytes blob = fixed.blob();
  formats_test::FormatRef other(Format::create(formatFile_.get(), u"Fixed"));
  ASSERT_EQ(ReadFormatBlob(other.get(), blob.data(), blob.size()), kStatusOk);
  const LayoutItemData& item = other->items().front();
  EXPECT_EQ(MapItemRect({0, 2, 40, 4}, 10, 20, &face_.set, &own.set, record, 0, 1, &item).bottom,
            (2 + 3 + 3) * 20);
}

TEST_F(GrowthTest, ACyclicTableEndsAtTheDepthLimit) {
  LayoutWriter w(40, 10);
  w.merge(0, 1, 0, 2, 40, 4, 1, 0, kGrowing);
  w.merge(1, 2, 0, 5, 40, 6, 0, 1, kGrowing);
  w.growth(2, {1, 0}, {{}, {0}, {1}});  // 0 moves with item 1 whose top is 1, and back
  load(w);
  GrowthRecord* record = GrowthCache::makeUnmeasured(nullptr, &face_.set, layout_.get(), 1);
  ASSERT_NE(record, nullptr);
  // Both growths are set so that the recursion adds real values and not the unmeasured marker.
  // With zeros the cycle adds nothing at any level, which shows that it ends without disturbing
  // the sum.
  GrowthCache::setGrowth(record, 1, 0);
  GrowthCache::setGrowth(record, 2, 0);
  EXPECT_EQ(GrowthCache::shift(record, 0), 0);
  GrowthCache::setGrowth(record, 1, 1);
  GrowthCache::setGrowth(record, 2, 1);
  EXPECT_EQ(GrowthCache::shift(record, 0), 4000) << "one line for each level down to the limit";
  // The depth count is back at 0: another table works out in full.
  load(listLayout());
  GrowthRecord* other = GrowthCache::makeUnmeasured(nullptr, &face_.set, layout_.get(), 2);
  // Position 4 moves with the item by 3, and the item's top at position 0 adds 0. A depth count
  // left over from the cycle would cut this short.
  GrowthCache::setGrowth(other, 1, 3);
  EXPECT_EQ(GrowthCache::shift(other, 4), 3);
}

TEST_F(GrowthTest, TheCacheKeepsOneRecordPerGeneratorFontSetAndWidthUntilEitherGoes) {
  load(listLayout());
  TextGenerator* generator = generatorWith({"", "one", "x", "y"});
  GrowthRecord* first = GrowthCache::get(0, generator, &face_.set, layout_.get(), 400, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GrowthCache::get(0, generator, &face_.set, layout_.get(), 400, false), first);
  TestFace other;
  // The same generator and font set at another width need a record of their own, because the text
  // wraps differently. With the next line this makes three records: face at 400, face at 300 and
  // the other set at 400.
  EXPECT_NE(GrowthCache::get(0, generator, &face_.set, layout_.get(), 300, false), first);
  EXPECT_NE(GrowthCache::get(0, generator, &other.set, layout_.get(), 400, false), first);
  EXPECT_EQ(GrowthCache::recordCount(), 3);
  // The null generator does not restrict the match here: the record of the other font set goes
  // although it belongs to a generator, and the two of face_ remain.
  GrowthCache::discard(nullptr, &other.set);
  EXPECT_EQ(GrowthCache::recordCount(), 2);
  TextGenerator::releaseUse(generator);
  // The generator went with its last use, so the fixture's pointer must not be used again.
  generator_ = nullptr;
  EXPECT_EQ(GrowthCache::recordCount(), 0) << "a destroyed generator takes its records along";

  // A destroyed font set does the same.
  ui_test::EnsureUiThread();
  DcHandle dc = CreateFixedMetricDc(200, 200, 96, 32);
  // This set is created on the heap by CreateFontSet, so releasing its only reference destroys it.
  // The record made for it has no generator, which leaves the font set as the only thing that can
  // take it away.
  FontSet* set = CreateFontSet(dc, DefaultFontSetDescription(), false);
  ASSERT_NE(GrowthCache::makeUnmeasured(nullptr, set, layout_.get(), 1), nullptr);
  FontSet::release(set);
  EXPECT_EQ(GrowthCache::recordCount(), 0);
  DeleteDC(dc);
  // A layout without a growth table has no records.
  load(LayoutWriter(10, 2));
  EXPECT_EQ(GrowthCache::get(0, nullptr, &face_.set, layout_.get(), 1, false), nullptr);
}

TEST(FaceGeometry, BandsLieAroundTheBodyAndMapFromTheirOwnTopLine) {
  TestFace face;
  formats_test::FileRef file(FormatFile::create());
  formats_test::FormatRef format(Format::create(file.get(), u"Bands"));
  LayoutWriter w(30, 8);
  w.header().bandHeights[0] = 2;  // heading 1
  w.header().bandHeights[1] = 1;  // heading 2
  w.header().bandHeights[2] = 3;
  w.header().bandHeights[3] = 4;
  const formats_test::Bytes blob = w.blob();
  ASSERT_EQ(ReadFormatBlob(format.get(), blob.data(), blob.size()), kStatusOk);
  // Heading 2 touches the body and heading 1 sits above it, so heights 2 and 1 give lines -3 to -1
  // and -1 to 0. The footings follow the eight body lines in order: 8 + 3 = 11, then 11 + 4 = 15.
  // Index 7 is no band and must answer with the body.
  const struct {
    int band;
    LineRange lines;
  } rows[] = {{kBandHeading1, {-3, -1}}, {kBandHeading2, {-1, 0}}, {kBandFooting1, {8, 11}},
              {kBandFooting2, {11, 15}}, {kBandBody, {0, 8}},      {7, {0, 8}}};
  for (const auto& row : rows) EXPECT_EQ(BandLines(format.get(), row.band), row.lines) << row.band;
  EXPECT_EQ(BandLines(nullptr, 0), LineRange{});
  // Rows -3 to -1 less the band top of -3 are rows 0 to 2, so 0 to 40 pixels; columns 2 to 6
  // become 20 to 60.
  EXPECT_EQ(MapBandRect({2, -3, 6, -1}, 10, 20, &face.set, nullptr, -3),
            (ItemRectangle{20, 0, 60, 40}));
  // The height is in the high word and the width in the low word. A null format answers with one
  // line by one column, not zero.
  EXPECT_EQ(Format::getSize(format.get()), (8u << 16) | 30u);
  EXPECT_EQ(Format::getSize(nullptr), 0x00010001u);
  EXPECT_EQ(Format::getStyleFlags(format.get()), 0u);
}

TEST(FaceGeometry, AnItemWithALargerAscentStartsAboveItsLineSoTheBaselinesMeet) {
  TestFace face(10, 20, 16);
  TestFace item(12, 30, 24);
  const ItemRectangle pixels = MapRowsToPixels({0, 3, 10, 5}, &face.set, &item.set);
  EXPECT_EQ(pixels.top, 52);
  EXPECT_EQ(pixels.top + 24, 3 * 20 + 16) << "both baselines on the face's grid";
  EXPECT_EQ(pixels.bottom, 52 + 2 * 30) << "the item's own lines";
  EXPECT_EQ(MapRowsToPixels({0, 3, 10, 5}, &face.set, nullptr), (ItemRectangle{0, 60, 10, 100}));
  // Fitted to face lines: from line 2 (its top pokes into it) to line 6.
  EXPECT_EQ(FitRowsToFaceLines({0, 3, 10, 5}, &face.set, &item.set), (ItemRectangle{0, 2, 10, 6}));
  // An item that starts inside its line only reaches further down.
  TestFace small(8, 12, 10);
  EXPECT_EQ(FitRowsToFaceLines({0, 3, 10, 5}, &face.set, &small.set), (ItemRectangle{0, 3, 10, 5}));
}

// A layout of 20 lines: a box on lines 5-15, a text of field 1 on lines
// 0-20, a keep-together merge item of field 2 on lines 8-12.
class PageBreakTest : public FaceTest {
 protected:
  // keep_ goes in as 1 because a non-zero value asks for the flag, and both flags are reset so
  // that no result carries over from an earlier call. The room is given in lines and turned into
  // pixels; the face is taken as 20 lines, so first = 20 is already in the extra text.
  int32_t pageBreak(int32_t first, int32_t roomLines, int flag = 0) {
    keep_ = 1;
    together_ = 0;
    return FindPageBreak(0, {0, 0, 400, roomLines * 20}, &face_.set, generator_, first, 20, &keep_,
                         &together_, flag);
  }
  TestFace face_;
  int32_t keep_ = 0;
  int32_t together_ = 0;
};

TEST_F(PageBreakTest, ABoxIsNeverSplit) {
  LayoutWriter w(40, 20);
  w.box(format_blob::kBitmapItemTag, 0, 5, 10, 15);
  load(w);
  generatorWith({"", "x"});
  EXPECT_EQ(pageBreak(0, 10), 5) << "the page ends above the box";
  EXPECT_EQ(keep_, 0);
  EXPECT_EQ(pageBreak(7, 5), 8) << "a page starting inside the box takes all of it";
  EXPECT_EQ(keep_, 1);
  EXPECT_EQ(pageBreak(20, 5), 0) << "past the face";
}

TEST_F(PageBreakTest, ALineItemIsNeverSplitEither) {
  LayoutWriter w(40, 20);
  w.box(format_blob::kLineItemTag, 0, 4, 0, 12);
  load(w);
  generatorWith({"", "x"});
  EXPECT_EQ(pageBreak(0, 10), 4);
}

TEST_F(PageBreakTest, AKeepTogetherItemPullsTheBreakUp) {
  LayoutWriter w(40, 20);
  w.merge(0, 2, 0, 8, 40, 12, 0, 0, kMergeKeepTogether | 0x08);
  load(w);
  // 120 characters at 40 columns fill three lines without any paragraph end to break at.
  generatorWith({"", "x", std::string(120, 'k')});  // three lines, one paragraph
  EXPECT_EQ(pageBreak(0, 10), 8);
  EXPECT_EQ(together_, 1);
  EXPECT_EQ(pageBreak(8, 2), 2) << "a page that starts at it may split it without the flag";
  EXPECT_EQ(pageBreak(8, 2, 1), 0) << "with the flag it cannot";
}

TEST_F(PageBreakTest, ATextStopsAtAParagraphEnd) {
  LayoutWriter long_(40, 20);
  long_.field(1, 0, 0, 4, 20);  // four characters a line
  load(long_);
  generatorWith({"",
                 "aaaabbbbcccc\x04"
                 "ddddeeeeffffgggghhhhiiiijjjj"});
  EXPECT_EQ(pageBreak(0, 6), 4) << "three lines and the line break's line";
  EXPECT_EQ(pageBreak(4, 6), 6) << "no paragraph end on this page: the page's end";
}

TEST_F(PageBreakTest, MeasureFaceGivesTheWholeHeightAndTheExtraTextLines) {
  LayoutWriter w(40, 10);
  w.field(0, 0, 0, 40, 1);
  w.field(1, 0, 0, 40, 10);
  load(w);
  generatorWith({"one\x04two",
                 "a\x04"
                 "b\x04"
                 "c"});
  int32_t height = 0, extra = 0;
  MeasureFace(0, 400, &face_.set, generator_, false, &height, &extra);
  EXPECT_EQ(height, 10);
  EXPECT_EQ(extra, 2) << "field 0 at the available width";
  MeasureFace(0, 400, &face_.set, generator_, true, &height, &extra);
  // The designed height of 10 no longer counts when the whole extent is asked for; only the lines
  // reached by text do.
  EXPECT_EQ(height, 3) << "as far as field 1's three lines reach";
  // Past the face, the extra text breaks one paragraph at a time.
  keep_ = 0;
  // Ten lines of room would hold both lines of field 0, yet only the first paragraph, "one", is
  // taken.
  EXPECT_EQ(
      FindPageBreak(0, {0, 0, 400, 200}, &face_.set, generator_, 10, 10, &keep_, &together_, 0), 1);
}

}  // namespace
}  // namespace norvane::formats
