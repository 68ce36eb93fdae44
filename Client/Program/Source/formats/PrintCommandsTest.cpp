/*
 * Checks the parts of printing that run without a dialog: the recorded statement, the range and
 * printer taken from automation arguments, a window's print mode, the preview's geometry and the
 * stored user settings. Several tests walk a table and make the same checks for each row, so a new
 * case is usually one more row. The settings test differs: its steps build on the values that
 * earlier steps stored and must stay in order.
 */
#include "Client/Program/Source/formats/PrintCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Client/Program/Source/formats/LabelGeometry.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/settings/SettingsTestSupport.h"

namespace norvane::formats {
namespace {

// Row two has a null ID and does not print from the current record, so the statement ends after
// the options. Row three has an empty ID but does, so two commas in a row hold the ID's place
// before RecordPosition. A quote inside an ID is doubled, as in row four.
TEST(PrintStatementTest, OptionsIdAndPositionsAreWrittenAsTheRecorderReadsThem) {
  struct Case {
    int mode;
    bool noImages;
    bool noGraphics;
    const char* id;
    bool fromCurrent;
    bool oneRecord;
    const char* statement;
  };
  const Case cases[] = {
      {1, false, false, "X", true, true,
       "Print qvxPrintMainRecord,\"X\",RecordPosition,RecordPosition"},
      {3, true, true, nullptr, false, false,
       "Print qvxPrintMainRecord+qvxPrintExtraText+qvxPrintSuppressImages+"
       "qvxPrintSuppressGraphics"},
      {2, false, false, "", true, false, "Print qvxPrintExtraText,,RecordPosition"},
      {1, false, false, "say \"hi\"", false, false, "Print qvxPrintMainRecord,\"say \"\"hi\"\"\""},
  };
  for (const Case& c : cases) {
    PrintRequest r;
    r.printMode = c.mode;
    r.suppressImages = c.noImages;
    r.suppressGraphics = c.noGraphics;
    r.idText = c.id;
    r.fromCurrent = c.fromCurrent;
    r.oneRecord = c.oneRecord;
    EXPECT_EQ(PrintStatement(r), c.statement);
  }
}

TEST(AutomationPrintTest, RangeModeAndPrinterComeFromTheArguments) {
  struct Case {
    uint32_t flags;
    int32_t first;
    int32_t last;
    const char* printer;
    bool prints;
    int32_t firstPosition;
    int32_t end;
    const char* printerName;
    const char* outputName;
  };
  // The caller's first counts from 1 and becomes a position from 0, while last becomes the
  // position after the last record. So 5 to 3 gives 4 and 3, an empty range that does not print. A
  // first of 0 acts like 1, a last of -1 runs to all 30 records, and a first of 31 lands on 30,
  // level with the end.
  const Case cases[] = {
      {1, 1, -1, "", true, 0, 30, "", ""},
      {1, 5, 3, nullptr, false, 4, 3, "", ""},
      {2, 0, 10, "Office,FILE:", true, 0, 10, "Office", "FILE:"},
      {1, 2, 2, ",out.pdf", true, 1, 2, "", "out.pdf"},
      {1, 30, -1, "Office", true, 29, 30, "Office", ""},
      {1, 31, -1, "Office", false, 30, 30, "Office", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " to " + std::to_string(c.last));
    PrintRequest r;
    r.count = 30;
    AutomationPrint print;
    // Bit 2 is set for each row, so the checks below also show that it turns images off without
    // leaking into the print mode.
    print.flags = c.flags | 4;
    print.first = c.first;
    print.last = c.last;
    print.printer = c.printer;
    EXPECT_EQ(ApplyAutomationPrint(print, &r), c.prints);
    EXPECT_EQ(r.first, c.firstPosition);
    EXPECT_EQ(r.end(), c.end);
    EXPECT_EQ(r.printMode, int(c.flags));
    EXPECT_TRUE(r.suppressImages);
    EXPECT_STREQ(r.printerName.c_str(), c.printerName);
    EXPECT_STREQ(r.outputName.c_str(), c.outputName);
  }
  // Nothing to print starts no job and answers 0.
  PrintRequest empty;
  empty.count = 30;
  empty.first = 4;
  empty.last = 3;
  // The pointer starts as a non-null dummy that is not dereferenced, so the null check below
  // proves that the call itself cleared it.
  WaitContext* wait = reinterpret_cast<WaitContext*>(1);
  EXPECT_EQ(StartAutomationPrint(empty, nullptr, nullptr, &wait), S_OK);
  EXPECT_EQ(wait, nullptr);
}

TEST(PrintWindowModeTest, ASplitWindowPrintsEverythingAnExtraTextWindowOnlyThat) {
  // A split position other than 0 wins over the extra text flag, which counts only in an unsplit
  // window.
  EXPECT_EQ(WindowPrintMode(120, false), kPrintEverything);
  EXPECT_EQ(WindowPrintMode(120, true), kPrintEverything);
  EXPECT_EQ(WindowPrintMode(0, true), kPrintExtraText);
  EXPECT_EQ(WindowPrintMode(0, false), kPrintMainRecord);
}

TEST(PreviewSizeTest, FullSizeFollowsTheScreenAndFitKeepsThePaperCentred) {
  PrintSpecification spec;
  // At 254 pixels per inch the width is 2100 / 254 = 8.27 inches. A screen of 96 counts as 100 and
  // gives 826.8, rounded to 827; a reported 0 is taken as a plain 96 and gives 793.7, rounded to
  // 794.
  spec.physicalWidth = 2100;
  spec.physicalHeight = 2970;
  spec.dpiX = 254;
  spec.dpiY = 254;
  struct Case {
    int screenX;
    int screenY;
    int width;
    int height;
  };
  // 96 counts as 100; a headless screen reporting 0 counts as 96.
  const Case cases[] = {{96, 96, 827, 1169}, {120, 120, 992, 1403}, {0, 0, 794, 1123}};
  for (const Case& c : cases) {
    const PreviewSize size = PreviewFullSize(spec, c.screenX, c.screenY);
    EXPECT_EQ(size.width, c.width) << c.screenX;
    EXPECT_EQ(size.height, c.height) << c.screenY;
  }
  const PreviewSize full = PreviewFullSize(spec, 96, 96);
  // The tighter side decides the scale: a height of 600 gives a width of 600 * 827 / 1169 = 424,
  // and in the narrow area a width of 300 gives a height of 300 * 1169 / 827 = 424.
  const PreviewPlace tall = PreviewFitPlace(full, 800, 600);
  EXPECT_EQ(tall.height, 600);
  EXPECT_EQ(tall.width, 424);
  EXPECT_EQ(tall.left, (800 - 424) / 2);
  EXPECT_EQ(tall.top, 0);
  const PreviewPlace wide = PreviewFitPlace(full, 300, 1000);
  EXPECT_EQ(wide.width, 300);
  EXPECT_EQ(wide.height, 424);
  EXPECT_EQ(wide.top, (1000 - 424) / 2);
  EXPECT_EQ(PreviewFitPlace({0, 0}, 300, 300).width, 0) << "no paper: nothing to place";
  // Line steps are whole pattern cells of 8 pixels.
  for (const auto& [metric, step] : {std::pair{17, 24}, {16, 16}, {1, 8}, {0, 8}, {-3, 8}})
    EXPECT_EQ(PreviewScrollLine(metric), step) << metric;
}

TEST(PreviewLabelTest, ThePointFindsTheLabelWhoseWholeBoxHoldsIt) {
  PrintSpecification spec;
  spec.labelTypeName = " Avery L7160";  // 3 across, 7 down on A4
  computePageMetrics(0, nullptr, &spec, false);
  ASSERT_EQ(spec.across * spec.down, 21);
  // The switch lives outside spec, so it is turned back off once the two boxes are taken, before
  // PreviewLabelAt runs.
  SetRawLabelRects(true);
  const LabelRect first = labelTextRect(spec, 0);
  const LabelRect fifth = labelTextRect(spec, 4);
  SetRawLabelRects(false);
  struct Case {
    int x;
    int y;
    int label;
  };
  const Case cases[] = {
      {(first.left + first.right) / 2, (first.top + first.bottom) / 2, 0},
      {(fifth.left + fifth.right) / 2, (fifth.top + fifth.bottom) / 2, 4},
      {first.left, first.top, 0},
      {(first.left + first.right) / 2, first.top - 1, -1},  // the sheet's top margin
  };
  for (const Case& c : cases)
    EXPECT_EQ(PreviewLabelAt(spec, c.x, c.y), c.label) << c.x << "," << c.y;
}

class PrintUserSettingsTest : public settings_test::FreshSettingsTest {};

TEST_F(PrintUserSettingsTest, TheIdIsKeptUnlessProtectedAndWhatWasLeftOutIsStoredAsBits) {
  PrintRequest request;
  request.idText = "Batch 7";
  request.suppressGraphics = true;
  // The settings are read afresh before each store, because the stored protection decides which ID
  // is written back.
  StorePrintUserSettings(ReadPrintUserSettings(), request);
  PrintUserSettings read = ReadPrintUserSettings();
  EXPECT_EQ(read.id, "Batch 7");
  EXPECT_EQ(read.suppressOutput, 1u);

  // Protected: the stored ID is written back whatever the request holds.
  ASSERT_EQ(SetRegistryDword(kPrintSettingsKey, "ID Protected", 1, 0), registry::kSuccess);
  request.idText = "Other";
  request.suppressGraphics = false;
  request.suppressImages = true;
  StorePrintUserSettings(ReadPrintUserSettings(), request);
  read = ReadPrintUserSettings();
  EXPECT_TRUE(read.idProtected);
  EXPECT_EQ(read.id, "Batch 7");
  EXPECT_EQ(read.suppressOutput, 2u);

  // Unprotected, an empty ID deletes the value; nothing left out stores 0.
  ASSERT_EQ(SetRegistryDword(kPrintSettingsKey, "ID Protected", 0, 0), registry::kSuccess);
  request.idText = "";
  request.suppressImages = false;
  StorePrintUserSettings(ReadPrintUserSettings(), request);
  char id[16] = {};
  // Getting the default back, with its length of 7, shows that the value is gone and not just
  // empty. The default of 9 below likewise shows that a 0 was really stored.
  EXPECT_EQ(GetRegistryString(kPrintSettingsKey, "ID", "missing", id, sizeof id), 7u);
  EXPECT_STREQ(id, "missing");
  EXPECT_EQ(GetRegistryDword(kPrintSettingsKey, "Suppress Output", 9), 0u);
}

}  // namespace
}  // namespace norvane::formats
