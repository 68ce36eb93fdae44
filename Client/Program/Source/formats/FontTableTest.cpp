/*
 * Exercises the font table through one long sequence of adds, releases and compressions, in which
 * each step depends on the entries left by the one before. Two further tests check the conversion
 * from twips to pixels and the combined measure of a font set, using device contexts with fixed
 * metrics so that the expected numbers can be worked out by hand.
 */
#include "Client/Program/Source/formats/FontTable.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/services/drawing/SharedFontCache.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Platform/ui/TestDevices.h"

namespace norvane {
namespace {

using formats_test::MakeStoredFont;
using FontTableTest = formats_test::DrawingTest;

TEST_F(FontTableTest, EntriesAreSharedByUseCountAndTheHighestFreeEntryIsReusedFirst) {
  FontTable* table = FontTable::create();
  const int arial = table->add(MakeStoredFont("Arial", -200));
  const int times = table->add(MakeStoredFont("Times New Roman", -200));
  const int courier = table->add(MakeStoredFont("Courier New", -200));
  EXPECT_EQ(table->add(MakeStoredFont("ARIAL", -200)), arial) << "faces compare in any case";
  EXPECT_EQ(table->entry(arial).useCount, 2);
  EXPECT_EQ(table->find(MakeStoredFont("Arial", -220)), -1);

  // Arial was added twice and needs two releases to become free. Entries 0 and 1 are then free and
  // Courier New stays at 2, so the next adds fill 1 before 0.
  table->releaseEntry(arial);
  table->releaseEntry(arial);
  table->releaseEntry(times);
  EXPECT_EQ(table->entry(arial).font.faceName[0], 0) << "a freed entry is cleared";
  EXPECT_EQ(FontTable::lastFree(table), times);
  EXPECT_EQ(table->add(MakeStoredFont("Tahoma", -200)), times);
  EXPECT_EQ(table->add(MakeStoredFont("Verdana", -200)), arial);
  EXPECT_EQ(table->add(MakeStoredFont("Georgia", -200)), 3) << "no free entry: a new one";
  EXPECT_EQ(FontTable::lastFree(nullptr), -1);

  // Out of memory for a new entry: -1 and the table as it was.
  PrivateHeapFailNext(1);
  // All four entries are in use and the face is new, so add must go through grow, whose allocation
  // fails before the count is raised.
  EXPECT_EQ(table->add(MakeStoredFont("Symbol", -200)), -1);
  EXPECT_EQ(table->size(), 4);

  // Compressing moves used entries to the front; without a free one it
  // does nothing.
  table->releaseEntry(arial);
  CompressFontList(table);
  // With entry 0 freed, Tahoma, Courier New and Georgia move from 1, 2, 3 to 0, 1, 2.
  ASSERT_EQ(table->size(), 3);
  EXPECT_STREQ(table->entry(0).font.faceName, "Tahoma");
  EXPECT_STREQ(table->entry(1).font.faceName, "Courier New");
  CompressFontList(table);
  EXPECT_EQ(table->size(), 3);
  (void)courier;

  // Index lists: the first element is the count.
  const StoredFont fonts[] = {MakeStoredFont("Tahoma", -200), MakeStoredFont("Arial", -100)};
  int16_t indices[3] = {2, 0, 0};
  // Tahoma matches entry 0; Arial at -100 is new and, with no entry free, goes to the end as 3.
  ASSERT_TRUE(table->addList(fonts, indices));
  EXPECT_EQ(indices[1], 0);
  EXPECT_EQ(indices[2], 3);
  LogFont log;
  table->getLogFont(indices, 1, &log);
  EXPECT_EQ(log.height, -100);
  table->getLogFont(nullptr, 0, &log);
  EXPECT_EQ(log.height, 0);
  // Only indices greater than 0 move, so 0 stays and 3 becomes 8.
  FontTable::shiftIndices(indices, 0, 5);
  EXPECT_EQ(indices[1], 0);
  EXPECT_EQ(indices[2], 8);

  FontTable* copy = FontTable::copy(table);
  EXPECT_EQ(copy->size(), table->size());
  EXPECT_EQ(copy->entry(0).useCount, table->entry(0).useCount);
  FontTable::release(copy);
  FontTable::release(table);
}

TEST_F(FontTableTest, StoredFontsAreScaledToTheDeviceWithRounding) {
  struct Case {
    const char* edge;
    int dpi;
    int16_t twips;
    int percent;
    int height;
  };
  // The unrounded heights are 200 * 96 / 1440 = 13.3 and 200 * 600 / 1440 = 83.3; scaling -13 by
  // 150 percent gives -19.5, which rounds away from zero to -20.
  const Case cases[] = {
      {"MulDiv rounds -13.3 to -13", 96, -200, -1, -13},
      {"a cell height stays positive", 96, 200, -1, 13},
      {"scaled after the conversion", 96, -200, 150, -20},
      {"printer resolution", 600, -200, -1, -83},
  };
  for (const Case& c : cases) {
    const DcHandle dc = CreateFixedMetricDc(100, 100, c.dpi, 32);
    StoredFont stored = MakeStoredFont("Arial", c.twips);
    // A nonzero stored width shows that the scaled font really drops it.
    stored.width = 120;
    const GdiHandle font = ScaleFontToDevice(dc, stored, c.percent);
    LogFont log;
    ASSERT_EQ(GetObject(font, sizeof log, &log), static_cast<int>(sizeof log)) << c.edge;
    EXPECT_EQ(log.height, c.height) << c.edge;
    EXPECT_EQ(log.width, 0) << c.edge;
    DeleteFontCached(font);
    DeleteDC(dc);
  }
}

TEST_F(FontTableTest, MeasuringASetTakesTheWidestNominalWidthAndTheHighestFont) {
  FontSetDescription d = DefaultFontSetDescription();
  for (StoredFont& font : d.fonts) font = MakeStoredFont("Arial", -240);  // 16 pixels
  d.fonts[kStyleIndexed] = MakeStoredFont("Arial", -480);                 // 32 pixels
  // At 100 percent the nominal width is the maximum character width.
  d.widthPercentage = 100;
  const DcHandle dc = CreateFixedMetricDc(100, 100, 96, 32);
  // The starting values exceed every expected result, so they would survive if the measure were
  // not reset first.
  FontMeasure measure{99, 99, 99, 99};
  MeasureFontSet(d, dc, &measure);
  EXPECT_EQ(measure.width, 24) << "the widest character of the 32-pixel font";
  EXPECT_EQ(measure.height, 38);
  EXPECT_EQ(measure.ascent, 32);
  EXPECT_EQ(measure.descent, 6);
  DeleteDC(dc);

  EXPECT_EQ(AlignmentCode(0x07), 4);
  EXPECT_EQ(AlignmentCode(0x06), 1);
  EXPECT_EQ(AlignmentCode(0x04), 2);
  EXPECT_EQ(AlignmentCode(0x08), 0);
}

}  // namespace
}  // namespace norvane
