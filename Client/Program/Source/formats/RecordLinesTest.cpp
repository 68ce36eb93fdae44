#include "Client/Program/Source/formats/RecordLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Platform/ui/TestDevices.h"

namespace norvane::formats {
namespace {

using formats_test::FaceTest;
using formats_test::LayoutWriter;
using formats_test::MakeStoredFont;

constexpr uint16_t kGrowing = kMergeGrows | 0x08;

// A list layout of 5 lines, 40 columns: field 1 on line 0, a growing merge
// item of field 2 on line 1, field 3 on line 2, the face's bottom at
// line 5; the merge item's growth moves field 3 and the bottom. Drawn on
// the recording device with lines 20 pixels high.
class RecordLinesTest : public FaceTest {
 protected:
  void SetUp() override {
    FaceTest::SetUp();
    ui_test::EnsureUiThread();
    dc_ = CreateRecordingDc(800, 600, 96);
    FontSetDescription d = DefaultFontSetDescription();
    for (StoredFont& font : d.fonts) font = MakeStoredFont("DejaVu Sans", -200);
    set_ = CreateFontSet(dc_, d, false);
    ASSERT_NE(set_, nullptr);
    for (int group = 0; group < 3; ++group) {
      set_->words[kWordNominalWidth + group] = formats_test::kTestCharWidth;
      set_->words[kWordLineHeight + group] = 20;
      set_->words[kWordAscent + group] = 16;
    }
    surface_.init(dc_);
  }
  void TearDown() override {
    LineTable::instance().reset();
    FontSet::release(set_);
    DeleteDC(dc_);
    FaceTest::TearDown();
  }
  static LayoutWriter listLayout() {
    LayoutWriter w(40, 5);
    w.field(1, 0, 0, 40, 1, 0);
    w.merge(0, 2, 0, 1, 40, 2, 1, 2, kGrowing, -1, kItemFieldShown);
    w.field(3, 0, 2, 40, 3, 3);
    w.growth(4, {1}, {{}, {2, 3, 4}});
    return w;
  }
  // Ann, then one, two and three in the growing item, then Lund.
  void loadListRecord() {
    load(listLayout());
    generatorWith({"", "Ann",
                   "one\x04"
                   "two\x04"
                   "three",
                   "Lund"});
  }
  RecordLinesDrawing drawing(Rect place, int32_t mainLines, int32_t first, int32_t lines) {
    RecordLinesDrawing d;
    d.surface = &surface_;
    d.rectangle = place;
    d.fontSet = set_;
    d.generator = generator_;
    d.mainLines = mainLines;
    d.firstLine = first;
    d.lines = lines;
    d.together = &together_;
    return d;
  }
  int32_t together_ = 0;
  DcHandle dc_ = 0;
  FontSet* set_ = nullptr;
  DrawingSurface surface_;
};

TEST_F(RecordLinesTest, AGrowingItemAddsItsLinesAndBlankLinesAtTheEndCanBeLeftOut) {
  loadListRecord();
  int32_t main = 0, extra = 0;
  ASSERT_EQ(MeasureRecordLines(dc_, 400, set_, generator_, false, &main, &extra, {}), kStatusOk);
  EXPECT_EQ(main, 5 + 2) << "three lines in a one-line item";
  EXPECT_EQ(extra, 0) << "the layout shows no extra text";
  ASSERT_EQ(MeasureRecordLines(dc_, 400, set_, generator_, true, &main, &extra, {}), kStatusOk);
  EXPECT_EQ(main, 3 + 2) << "the two empty lines at the face's end are left out";
}

TEST_F(RecordLinesTest, TheExtraTextFollowsTheFaceInLinesOfItsOwn) {
  LayoutWriter w(40, 2);
  w.field(0, 0, 0, 40, 1);
  w.field(1, 0, 0, 40, 1);
  load(w);
  generatorWith({"x\x04y\x04z", "Ann"});
  int32_t main = 0, extra = 0;
  ASSERT_EQ(MeasureRecordLines(dc_, 400, set_, generator_, true, &main, &extra, {}), kStatusOk);
  EXPECT_EQ(main, 2) << "the face's item of field 0 counts as well";
  EXPECT_EQ(extra, 3);
  // The extra text's lines 1 and 2.
  ASSERT_EQ(DrawRecordLines(drawing({0, 100, 400, 140}, main, 3, 2)), kStatusOk);
  const std::vector<RecordedText> drawn = RecordedTexts(dc_);
  ASSERT_FALSE(drawn.empty());
  std::u16string all;
  for (const RecordedText& t : drawn) {
    all += t.text;
    EXPECT_GE(t.at.y, 100);
    EXPECT_LT(t.at.y, 140);
  }
  EXPECT_EQ(all.find(u"Ann"), std::u16string::npos) << "the face's line is not in the range";
  EXPECT_EQ(all.find(u'x'), std::u16string::npos);
  EXPECT_NE(all.find(u'y'), std::u16string::npos);
  EXPECT_NE(all.find(u'z'), std::u16string::npos);
  EXPECT_EQ(together_, 1);
}

TEST_F(RecordLinesTest, DrawingARangeDrawsOnlyItsLinesAndReportsAGrowingItemAsOneGroup) {
  loadListRecord();
  int32_t main = 0, extra = 0;
  ASSERT_EQ(MeasureRecordLines(dc_, 400, set_, generator_, true, &main, &extra, {}), kStatusOk);
  ASSERT_EQ(main, 5);
  // Lines 2 to 4: "two", "three" and "Lund", drawn from y 200 on.
  RecordLinesDrawing d = drawing({0, 200, 400, 260}, main, 2, 3);
  ASSERT_EQ(DrawRecordLines(d), kStatusOk);
  std::u16string all;
  for (const RecordedText& t : RecordedTexts(dc_)) {
    all += t.text + u"|";
    EXPECT_GE(t.at.y, 200) << std::string(t.text.begin(), t.text.end());
    EXPECT_LT(t.at.y, 260) << std::string(t.text.begin(), t.text.end());
  }
  EXPECT_EQ(all.find(u"Ann"), std::u16string::npos) << std::string(all.begin(), all.end());
  EXPECT_EQ(all.find(u"one"), std::u16string::npos) << std::string(all.begin(), all.end());
  EXPECT_NE(all.find(u"two"), std::u16string::npos) << std::string(all.begin(), all.end());
  EXPECT_NE(all.find(u"three"), std::u16string::npos);
  EXPECT_NE(all.find(u"Lund"), std::u16string::npos);
  EXPECT_EQ(together_, 2) << "the growing item's last two lines";

  d.firstLine = 1;
  d.lines = 1;
  ASSERT_EQ(DrawRecordLines(d), kStatusOk);
  EXPECT_EQ(together_, 3) << "from its first line the whole grown item";
  d.firstLine = 4;
  ASSERT_EQ(DrawRecordLines(d), kStatusOk);
  EXPECT_EQ(together_, 1);
}

}  // namespace
}  // namespace norvane::formats
