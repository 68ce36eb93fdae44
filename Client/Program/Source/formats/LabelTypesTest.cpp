/*
 * Checks label types from record text to printed page: parsing, the standard list, name checks,
 * loading in both orientations, faults, the ini move and the sample sheet. The fixture gives a
 * test its own configuration folder and resets the move flag, the units per inch and the print
 * mode, which would otherwise carry over. Loading tests store a text, load it through a
 * specification and look at the resulting grid. The last two install a test printer, and the final
 * one renders the printed page and searches it for ink.
 */
#include "Client/Program/Source/formats/LabelTypes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Client/Program/Source/formats/LabelGeometry.h"
#include "Client/Program/Source/services/settings/OptionSetting.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/core/IniFile.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/PrintingTestSupport.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using print_test::HasTool;
using print_test::PdfPages;
using print_test::RunTool;

// Three across and seven down on paper 9, labels 2.5 by 1.5 inches. The upper 16 bits of a measure
// hold its unit: 8388758 is 8388608 (vertical) plus 150, 65608 is 65536 plus 72, and 8454303 is
// 8388608 plus 65536 plus 159.
constexpr const char* kL7160 = "9,3,7,250,8388758,65608,8454303,10,8388608";

// Every test starts with empty hives; the ini file's path is the process's
// own, so its section is removed again afterwards.
class LabelTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* before = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, because setenv may invalidate the text that getenv returned. An unset
    // variable is remembered as empty, which the XDG convention treats alike.
    savedConfigHome_ = before != nullptr ? before : "";
    ::setenv("XDG_CONFIG_HOME", testing_env::makeTempFolder("config").c_str(), 1);
    ReloadOptionSettings();
    ForgetLabelTypesMove();
    ResetUnitsPerInch();
    SetCurrentPrintMode(0);
  }
  void TearDown() override {
    // A section left behind would be moved into the registry of the next test by that test's first
    // read.
    WriteIniString(kLabelTypesIniSection, nullptr, nullptr, GetPrivateIniPath());
    ForgetLabelTypesMove();
    ::setenv("XDG_CONFIG_HOME", savedConfigHome_.c_str(), 1);
    ReloadOptionSettings();
    ResetUnitsPerInch();
  }
  // A4 at 254 dpi, one pixel a tenth of a millimetre.
  static void layOut(PrintSpecification* spec) {
    // The type is loaded first, since the metrics are applied to its measures. A width of 250
    // hundredths of an inch then shows as 2.5 * 254 = 635 pixels.
    loadLabelType(spec, false);
    ApplyPrinterMetrics(spec, PrinterMetrics(), nullptr);
  }
  static std::vector<std::uint8_t> devModeOf(int paper, int orientation) {
    // The block starts zeroed and a field gets just its low byte, which is enough for values below
    // 256 in little-endian order.
    std::vector<std::uint8_t> devMode(kDevModePublicSize);
    devMode[kDmFieldsAt] = static_cast<std::uint8_t>(kDmOrientation | kDmPaperSize);
    devMode[kDmOrientationAt] = static_cast<std::uint8_t>(orientation);
    devMode[kDmPaperSizeAt] = static_cast<std::uint8_t>(paper);
    return devMode;
  }
  std::string savedConfigHome_;
};

TEST_F(LabelTypesTest, RecordsReadAndWriteTheirNineValues) {
  LabelRecord record;
  ASSERT_TRUE(ParseLabelRecord(kL7160, &record));
  EXPECT_EQ(record.paper, 9);
  EXPECT_EQ(record.across, 3);
  EXPECT_EQ(record.down, 7);
  EXPECT_EQ(MeasureUnit(record.measures[1]), kUnitVertical);
  EXPECT_EQ(FormatLabelRecord(record), kL7160);
  EXPECT_EQ(UnpackLabelRecord(PackLabelRecord(record)), record);

  // A negative measure (bit 31 set) is written and read as a signed number.
  record.measures[2] = WithMeasureValue(MeasureOf(0, kUnitMillimetres), -50);
  // Takes the sign through the packed copy too, where -2 is stored in 16 bits as 65534.
  record.across = -2;
  LabelRecord back;
  ASSERT_TRUE(ParseLabelRecord(FormatLabelRecord(record), &back));
  EXPECT_EQ(back, record);
  EXPECT_EQ(UnpackLabelRecord(PackLabelRecord(record)), record);

  // In turn: eight numbers, ten numbers, a letter, an empty field, an empty text, a comma at the
  // end, and a count of 70000, beyond the 32767 that a signed 16-bit place holds.
  for (const char* wrong : {"9,3,7,250,8388758,65608,8454303,10", "9,3,7,1,2,3,4,5,6,7",
                            "9,3,7,250,x,65608,8454303,10,8388608", "9,3,7,,1,2,3,4,5", "",
                            "9,3,7,1,2,3,4,5,6,", "9,70000,7,1,2,3,4,5,6"}) {
    EXPECT_FALSE(ParseLabelRecord(wrong, &back)) << wrong;
  }
}

TEST_F(LabelTypesTest, TheStandardListHoldsItsTypesInOrder) {
  const auto& types = StandardLabelTypes();
  ASSERT_EQ(types.size(), 29u);
  EXPECT_EQ(types.front().name, "Avery L7160");
  EXPECT_EQ(types.front().record, kL7160);
  EXPECT_EQ(types.back().name, "Ryman 24 per page");
  LabelRecord record;
  for (const auto& type : types) EXPECT_TRUE(ParseLabelRecord(type.record, &record)) << type.name;
  EXPECT_TRUE(isStandardLabelType("avery l7160"));
  EXPECT_TRUE(isStandardLabelType(" Butterfly 16"));
  EXPECT_FALSE(isStandardLabelType("Avery"));
  EXPECT_FALSE(copyStandardLabelType("Mine"));
}

TEST_F(LabelTypesTest, StandardTypesAreChosenByPaperAndUserTypesDeleted) {
  // The same 29 as the whole list, so the standard types are all for paper 9 and paper 1 has none.
  EXPECT_EQ(StandardLabelTypesOf(9).size(), 29u);
  EXPECT_TRUE(StandardLabelTypesOf(1).empty());
  PrintSpecification spec;
  ASSERT_TRUE(UseStandardLabelType(&spec, "Avery L7163"));
  EXPECT_STREQ(spec.labelTypeName.c_str(), " Avery L7163");
  std::string stored;
  EXPECT_GT(readLabelType("Avery L7163", &stored), 0);
  EXPECT_FALSE(UseStandardLabelType(&spec, "Mine"));

  writeLabelType("Mine", "9,2,2,0,0,0,0,0,0");
  spec.labelTypeName = " Mine";
  loadLabelType(&spec, false);
  // Moved away from 0, so that the check after the delete can tell a reset offset from an
  // untouched one.
  spec.measures[kLeftOffset] = makeMeasure(5, kUnitMillimetres);
  DeleteLabelTypeOf(&spec);
  EXPECT_EQ(readLabelType("Mine", &stored), 0);
  EXPECT_STREQ(spec.labelTypeName.c_str(), "");
  EXPECT_EQ(spec.across, -1);
  EXPECT_EQ(spec.down, -1);
  EXPECT_TRUE(MeasureIsAuto(spec.measures[kLabelWidth]));
  EXPECT_EQ(MeasureValue(spec.measures[kLeftOffset]), 0);
  // Here a deleted type differs from a grid that was merely reset: its gaps are a fixed 0, not
  // auto.
  EXPECT_FALSE(MeasureIsAuto(spec.measures[kGapAcross]));
  EXPECT_EQ(MeasureValue(spec.measures[kGapDown]), 0);
}

// The label type dialog's OK: what the name typed (against the one it
// started with) is answered with, and a name accepted stores the grid.
TEST_F(LabelTypesTest, ANameIsCheckedAgainstStandardAndUserTypesBeforeItIsStored) {
  writeLabelType("Mine", "9,2,2,0,0,0,0,0,0");
  // The started names carry a specification's leading blank and the typed ones do not, yet both
  // forms must compare equal. "Yours" is not stored at this stage, so it is free whatever name the
  // dialog started with.
  const struct {
    const char* typed;
    const char* started;
    int answer;
  } cases[] = {
      {"Yours", "", 0},
      {"Yours", " Mine", 0},
      {"avery L7160", "", kLabelTypeNameStandard},
      {"Avery L7160", " Mine", kLabelTypeNameStandard},
      {"AVERY L7160", " Avery L7160", kLabelTypeStandardKept},
      {"mine", "", kLabelTypeReplace},
      {"Mine", " Yours", kLabelTypeReplace},
      {"MINE", " Mine", 0},  // its own definition, changed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckLabelTypeName(c.typed, c.started), c.answer) << c.typed << " / " << c.started;
  }

  PrintSpecification spec;
  spec.across = 4;
  spec.down = 10;
  spec.measures[kLabelWidth] = makeMeasure(50, kUnitMillimetres);
  ASSERT_EQ(StoreEditedLabelType(&spec, "Yours"), registry::kSuccess);
  EXPECT_STREQ(spec.labelTypeName.c_str(), " Yours");
  std::string stored;
  ASSERT_GT(readLabelType("Yours", &stored), 0);
  LabelRecord record;
  ASSERT_TRUE(ParseLabelRecord(stored, &record));
  EXPECT_EQ(record.across, 4);
  EXPECT_EQ(record.down, 10);
  EXPECT_EQ(record.measures[0], spec.measures[kLabelWidth]);
}

TEST_F(LabelTypesTest, AStandardTypeLoadsIntoAPortraitA4Page) {
  PrintSpecification spec;
  spec.labelTypeName = " Avery L7160";
  layOut(&spec);
  EXPECT_EQ(spec.labelTypeName.c_str(), std::string(" Avery L7160"));
  EXPECT_EQ(spec.across, 3);
  EXPECT_EQ(spec.down, 7);
  // The sizes are hundredths of an inch, so the height gives 1.5 * 254 = 381. The offsets are
  // tenths of a millimetre and come out as the stored 72 and 159.
  EXPECT_EQ(toDisplay(spec.measures[kLabelWidth], kUnitPixels), 635);
  EXPECT_EQ(toDisplay(spec.measures[kLabelHeight], kUnitPixelsDown), 381);
  EXPECT_EQ(toDisplay(spec.measures[kLeftOffset], kUnitPixels), 72);
  EXPECT_EQ(toDisplay(spec.measures[kTopOffset], kUnitPixelsDown), 159);
  EXPECT_EQ(spec.labelRecordValid, 1);
  std::string stored;
  EXPECT_GT(readLabelType("Avery L7160", &stored), 0);  // copied into the registry
  EXPECT_EQ(stored, kL7160);
}

TEST_F(LabelTypesTest, ALandscapePageStoresAndLoadsInPortraitTerms) {
  PrintSpecification spec;
  spec.devMode = devModeOf(9, kDmOrientLandscape);
  spec.labelTypeName = " Avery L7160";
  loadLabelType(&spec, false);
  // Turned from 3 by 7; further down the label is 150 wide and 250 high, the portrait sizes
  // exchanged.
  EXPECT_EQ(spec.across, 7);
  EXPECT_EQ(spec.down, 3);
  // The measures change axis with their slots.
  EXPECT_EQ(MeasureUnit(spec.measures[kLabelWidth]), kUnitInches);
  EXPECT_EQ(MeasureUnit(spec.measures[kLabelHeight]), kUnitVertical);
  EXPECT_EQ(convert(spec.measures[kLabelWidth], kUnitInches), 150);
  EXPECT_EQ(convert(spec.measures[kLabelHeight], kUnitVertical), 250);

  // Storing turns the grid back, so the text equals the standard record again, unit codes
  // included. The leading blank of the name is dropped on the way.
  ASSERT_EQ(storeLabelTypeOf(" Turned", spec), registry::kSuccess);
  std::string stored;
  readLabelType("Turned", &stored);
  EXPECT_EQ(stored, kL7160);

  PrintSpecification portrait;
  portrait.labelTypeName = " Turned";
  loadLabelType(&portrait, false);
  EXPECT_EQ(portrait.across, 3);
  EXPECT_EQ(portrait.down, 7);
}

TEST_F(LabelTypesTest, AFaultyTypeFallsBackToPlainPaperWithItsMessage) {
  uitest::StringTable strings({{kLabelTypeMissing, "missing \"%s\""},
                               {kLabelTypeCaption, "Get details of label type"},
                               {kLabelTypeWrongFormat, "wrong \"%s\""},
                               {kLabelTypeOtherPaper, "paper \"%s\""}});
  uitest::RecordingBoxes boxes;
  // The first two fail on their count, with eight and eleven values. "Letter" is well formed, but
  // its paper 1 is not the 9 of a specification without a DEVMODE.
  writeLabelType("Five", "9,3,7,1,2,3,4,5");
  writeLabelType("Seven", "9,3,7,1,2,3,4,5,6,7,8");
  writeLabelType("Letter", "1,3,7,1,2,3,4,5,6");
  struct Case {
    const char* name;
    int error;
    const char* text;
  } cases[] = {{" Five", kLabelTypeWrongFormat, "wrong \"Five\""},
               {" Seven", kLabelTypeWrongFormat, "wrong \"Seven\""},
               {" Letter", kLabelTypeOtherPaper, "paper \"Letter\""},
               {" Nowhere", kLabelTypeMissing, "missing \"Nowhere\""}};
  for (const Case& c : cases) {
    PrintSpecification spec;
    spec.labelTypeName = c.name;
    // A leftover count shows that a failed load clears the grid as well as the name.
    spec.across = 4;
    EXPECT_EQ(loadLabelType(&spec, true), c.error) << c.name;
    EXPECT_STREQ(spec.labelTypeName.c_str(), "") << c.name;
    EXPECT_EQ(spec.across, -1) << c.name;
    EXPECT_TRUE(MeasureIsAuto(spec.measures[kLabelWidth])) << c.name;
    ASSERT_FALSE(boxes.boxes().empty());
    EXPECT_EQ(boxes.boxes().back().text, c.text);
    EXPECT_EQ(boxes.boxes().back().caption, "Get details of label type");
  }
  // Without report the same error is returned, but the number of boxes must not grow.
  size_t shown = boxes.boxes().size();
  PrintSpecification quiet;
  quiet.labelTypeName = " Nowhere";
  EXPECT_EQ(loadLabelType(&quiet, false), kLabelTypeMissing);
  EXPECT_EQ(boxes.boxes().size(), shown);

  PrintSpecification plain;
  EXPECT_EQ(loadLabelType(&plain, true), -1);
}

TEST_F(LabelTypesTest, ASpecificationsOwnRecordServesWhereTheRegistryLacksIt) {
  LabelRecord record;
  ASSERT_TRUE(ParseLabelRecord("9,2,4,390,8388874,65583,8454282,10,8388608", &record));
  PrintSpecification spec;
  // The name is neither in the registry nor a standard type, so the load has to fall back on the
  // record in the specification.
  spec.labelTypeName = " Carried";
  spec.labelRecord = PackLabelRecord(record);
  spec.labelRecordValid = 1;
  EXPECT_EQ(loadLabelType(&spec, false), 0);
  EXPECT_EQ(spec.across, 2);
  EXPECT_EQ(spec.down, 4);
  std::string stored;
  readLabelType("Carried", &stored);
  EXPECT_EQ(stored, FormatLabelRecord(record));
}

TEST_F(LabelTypesTest, TheIniSectionMovesOnceWithoutOverwriting) {
  const std::string ini = GetPrivateIniPath();
  ASSERT_FALSE(ini.empty());
  std::filesystem::create_directories(std::filesystem::path(ini).parent_path());
  // writeLabelType does not start the move, so both the registry and the ini file can be filled
  // before the first readLabelType runs it.
  writeLabelType("Kept", "9,1,1,0,0,0,0,0,0");
  ASSERT_TRUE(WriteIniString(kLabelTypesIniSection, "Kept", "9,2,2,0,0,0,0,0,0", ini));
  ASSERT_TRUE(WriteIniString(kLabelTypesIniSection, "Moved", "9,3,3,0,0,0,0,0,0", ini));
  std::string text;
  EXPECT_GT(readLabelType("Moved", &text), 0);
  EXPECT_EQ(text, "9,3,3,0,0,0,0,0,0");
  readLabelType("Kept", &text);
  EXPECT_EQ(text, "9,1,1,0,0,0,0,0,0");
  char value[32] = {};
  EXPECT_EQ(ReadIniString(kLabelTypesIniSection, "Moved", "", value, sizeof value, ini), 0u);

  // Once a process: a section written later stays where it is.
  ASSERT_TRUE(WriteIniString(kLabelTypesIniSection, "Late", "9,4,4,0,0,0,0,0,0", ini));
  EXPECT_EQ(readLabelType("Late", &text), 0);

  auto listed = ListLabelTypes();
  ASSERT_EQ(listed.size(), 2u);
  deleteLabelType("Kept");
  EXPECT_EQ(readLabelType("Kept", &text), 0);
}

TEST_F(LabelTypesTest, ThePageMetricsLoadTheType) {
  ui_test::EnsureUiThread();
  TestPrinter printer;
  printer.name = "Sheets";
  printer.dpi = 300;
  printer.papers = {7};  // QPageSize::A4
  InstallTestPrinters({printer}, "Sheets");
  PrintSpecification spec;
  spec.printerName = "Sheets, on FILE:";
  spec.labelTypeName = " Avery L7160";
  computePageMetrics(0, nullptr, &spec, false);
  EXPECT_EQ(spec.across, 3);
  EXPECT_EQ(spec.down, 7);
  EXPECT_EQ(toDisplay(spec.measures[kLabelWidth], kUnitPixels), 750);
  RemoveTestPrinters();
}

// The grey pixels of the page rendered at 100 dpi.
struct RenderedPage {
  int width = 0;
  int height = 0;
  // One byte a pixel, row by row from the top, with 0 for black and 255 for white.
  std::vector<unsigned char> pixels;
  // True when a pixel within two of (x, y) is drawn on.
  bool inkNear(double x, double y) const {
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        // The cast cuts off the fraction; searching two pixels to each side makes up for that and
        // for rounding in the renderer.
        int px = static_cast<int>(x) + dx;
        int py = static_cast<int>(y) + dy;
        if (px < 0 || py < 0 || px >= width || py >= height) continue;
        // The limit lies well above black, so thin lines that were smoothed to grey still count as
        // ink.
        if (pixels[static_cast<size_t>(py * width + px)] < 200) return true;
      }
    }
    return false;
  }
};

RenderedPage RenderSamplePage(const std::string& pdf) {
  RenderedPage page;
  const std::string base = pdf + "-page";
  RunTool("pdftoppm -r 100 -gray -singlefile '" + pdf + "' '" + base + "'");
  std::ifstream in(base + ".pgm", std::ios::binary);
  std::string magic;
  int maximum = 0;
  if (!(in >> magic >> page.width >> page.height >> maximum) || magic != "P5") return page;
  // One whitespace byte separates the header from the pixels. Skipping blanks with >> instead
  // could swallow image bytes that happen to have the value of a blank.
  in.get();
  page.pixels.resize(static_cast<size_t>(page.width) * static_cast<size_t>(page.height));
  in.read(reinterpret_cast<char*>(page.pixels.data()),
          static_cast<std::streamsize>(page.pixels.size()));
  return page;
}

TEST_F(LabelTypesTest, TheSamplePageOutlinesEveryLabelWithItsDiagonals) {
  if (!HasTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  ui_test::EnsureUiThread();
  const std::string folder = testing_env::makeTempFolder("queue");
  TestPrinter printer;
  printer.name = "Sheets";
  printer.papers = {7};  // QPageSize::A4
  InstallTestPrinters({printer}, "Sheets");
  SetTestPrinterQueueFolder(folder);
  PrintSpecification spec;
  spec.printerName = "Sheets, on FILE:";
  spec.labelTypeName = " Avery L7160";
  computePageMetrics(0, nullptr, &spec, false);
  EXPECT_EQ(printLabelSample(spec), 0);
  SetTestPrinterQueueFolder("");
  RemoveTestPrinters();

  std::string pdf;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".pdf") pdf = entry.path().string();
  }
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(PdfPages(pdf), 1);
  RenderedPage page = RenderSamplePage(pdf);
  ASSERT_GT(page.width, 0);
  // At 100 dpi: labels 250 x 150 pixels from 28.3, 62.6, 10 apart across.
  const double left = 7.2 / 25.4 * 100;
  const double top = 15.9 / 25.4 * 100;
  int boxes = 0;
  for (int row = 0; row < 7; ++row) {
    for (int column = 0; column < 3; ++column) {
      // A column takes 250 pixels plus the gap of 10. Rows have a gap of 0 and follow 150 apart.
      double x = left + column * 260;
      double y = top + row * 150;
      // Tests the four corners, the centre and a point a quarter of the way along each diagonal.
      // The far edges are at 249 and 149, because the outline runs on the last pixel inside the
      // label.
      bool drawn = page.inkNear(x, y) && page.inkNear(x + 249, y) && page.inkNear(x, y + 149) &&
                   page.inkNear(x + 249, y + 149) && page.inkNear(x + 125, y + 75) &&
                   page.inkNear(x + 62.5, y + 37.5) && page.inkNear(x + 187.5, y + 37.5);
      // Beside the outline and off the diagonals the label stays blank.
      bool blank = !page.inkNear(x + 125, y + 20) && !page.inkNear(x + 20, y + 75);
      // Adds 1 for a label that passes both tests. The blank points are well clear of the lines:
      // 20 pixels down, the nearer diagonal passes at about 33 across, some 92 from the point at
      // 125.
      boxes += drawn && blank;
    }
  }
  EXPECT_EQ(boxes, 21);
  // Nothing in the gap between the first two columns, nor below the grid.
  EXPECT_FALSE(page.inkNear(left + 255, top + 75));
  // The grid ends 7 * 150 = 1050 pixels below its top, so 20 more is clear of the last outline.
  EXPECT_FALSE(page.inkNear(left + 125, top + 7 * 150 + 20));
}

}  // namespace
}  // namespace norvane
