/*
 * Checks the settings session, the paper list, the page width report and the Records page against
 * test printers and a fake sheet. The fake edits the shared working copy and then returns whatever
 * its static answer holds, so a test can tell from the copies and the style whether the edits
 * reached the caller. That answer carries over from one test to the next, so a test that runs the
 * sheet sets it first. The report tests lay out a specification with known printer metrics before
 * reading the lines.
 */
#include "Client/Program/Source/formats/PrinterSettings.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/formats/LabelGeometry.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

// The sheet the tests stand in for: it edits the working copy as a user
// would and answers as told.
struct FakeSheet {
  // Static because the installed sheet is a plain function pointer and carries no object with it.
  static int answer;
  static bool offeredResetAll;
  static int run(WindowHandle, bool offerResetAll) {
    offeredResetAll = offerResetAll;
    PrinterSettingsSession& session = PrinterSettings();
    // Differs from the default of 1, so a copy-back shows in the caller's specification.
    session.working.copiesPerRecord = 5;
    // XOR with a nonzero mask changes the byte whatever it held, so the edited style cannot equal
    // the one loaded.
    session.editedStyle[0] ^= 0x5A;  // the Appearance page changed the style
    return answer;
  }
};
int FakeSheet::answer = kPrinterSettingsOk;
bool FakeSheet::offeredResetAll = false;

class PrinterSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    TestPrinter office;
    office.name = "Office";
    InstallTestPrinters({office}, "Office");
    // Installed for each test and removed in TearDown, because the sheet pointer outlives the
    // fixture.
    InstallPrinterSettingsSheet(&FakeSheet::run);
    // With no font set, the format's style is the default description.
    PrinterSettings().fontSet = nullptr;
  }
  void TearDown() override {
    InstallPrinterSettingsSheet(nullptr);
    PrinterSettings().working.reset();
    RemoveTestPrinters();
  }
};

TEST_F(PrinterSettingsTest, WithoutPrintersTheSheetDoesNotOpen) {
  // Replaces the printer from SetUp with an empty list.
  InstallTestPrinters({}, "");
  uitest::LibraryStrings strings;
  uitest::RecordingBoxes boxes;
  PrintSpecification spec;
  // The fake would answer OK, so the 0 below can only come from the check for printers.
  FakeSheet::answer = kPrinterSettingsOk;
  EXPECT_EQ(ProcessPrinterSetup(nullptr, 0, &spec), 0);
  EXPECT_EQ(spec.copiesPerRecord, 1);  // the sheet never ran
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text, "There are no printers installed on this computer.");
  EXPECT_EQ(boxes.boxes()[0].caption, "Printer Settings");
}

TEST_F(PrinterSettingsTest, ThePrinterAndPaperChoices) {
  EXPECT_EQ(PrinterNameFromChoice(true, "Office"), "");
  EXPECT_EQ(PrinterNameFromChoice(false, "Office"), "Office");
  // 300 characters are cut to 259.
  EXPECT_EQ(PrinterNameFromChoice(false, std::string(300, 'p')).size(), 259u);
  // Each control character becomes one dot, so the CR LF pair gives two and the length stays the
  // same.
  EXPECT_EQ(ShownPrinterText("Room\t4\r\nfloor 2"), "Room.4..floor 2");

  PrintSpecification spec;
  // ChoosePaperEntry writes the paper size only into a devMode of at least the public size, so an
  // empty one would not show the choice.
  spec.devMode.assign(kDevModePublicSize, 0);
  ChoosePaperEntry(&spec, {"+Avery L7160", 9 | kLabelTypeItemBit});
  EXPECT_EQ(LabelPaperOf(spec), 9);
  EXPECT_STREQ(spec.labelTypeName.c_str(), " Avery L7160");
  // A plain size after a label type must also clear the name left by the first choice.
  ChoosePaperEntry(&spec, {"Letter", 1});
  EXPECT_EQ(LabelPaperOf(spec), 1);
  EXPECT_STREQ(spec.labelTypeName.c_str(), "");

  uitest::LibraryStrings strings;
  SetDialogMeasurementUnit(kUnitMillimetres);
  PrintSpecification plain;
  ApplyPrinterMetrics(&plain, PrinterMetrics(), nullptr);
  EXPECT_EQ(PaperText(plain), "Paper size is 210mm x 297mm.");
  PrintSpecification labels;
  // The name carries its stored leading blank here, not the plus shown in the list.
  labels.labelTypeName = " Avery L7160";
  loadLabelType(&labels, false);
  ApplyPrinterMetrics(&labels, PrinterMetrics(), nullptr);
  EXPECT_EQ(PaperText(labels), "Label size is 63.5mm x 38.1mm (paper is 210mm x 297mm).");
}

TEST_F(PrinterSettingsTest, OkTakesTheEditsAndCancelPutsTheStyleBack) {
  PrintSpecification spec;
  spec.formatWidth = 1;
  FakeSheet::answer = kPrinterSettingsOk;
  EXPECT_EQ(ProcessPrinterSetup(nullptr, 0, &spec), 1);
  EXPECT_FALSE(FakeSheet::offeredResetAll);
  EXPECT_EQ(spec.copiesPerRecord, 5);
  EXPECT_EQ(spec.flags & kPrintFormatStyle, 0);  // the style now differs from the format's
  // Snapshot of the accepted settings. The fake edits the working copy again in the next run, so
  // equality afterwards shows that a cancel copied nothing back.
  PrintSpecification edited = spec;

  FakeSheet::answer = kPrinterSettingsCancelled;
  EXPECT_EQ(ProcessPrinterSetup(nullptr, 0, &spec), 0);
  EXPECT_EQ(spec.textStyle, edited.textStyle);
  EXPECT_EQ(spec.flags, edited.flags);

  // Within a session, Cancel restores bit 0 and the style of the working copy.
  PrinterSettings().working = edited;
  // Calls the runner directly, because the entry points reset the working copy and would hide what
  // it restores. Only the style and the flags are compared, as the runner does not put back other
  // fields.
  EXPECT_EQ(RunPrinterSettingsSheet(0, true), kPrinterSettingsCancelled);
  EXPECT_TRUE(FakeSheet::offeredResetAll);
  EXPECT_EQ(PrinterSettings().working.textStyle, edited.textStyle);
  EXPECT_EQ(PrinterSettings().working.flags, edited.flags);
}

TEST_F(PrinterSettingsTest, TheFormatsOwnStyleSetsBitZero) {
  PrintSpecification spec;
  // With the flag clear, LoadAppearanceStyle takes the working copy's own bytes.
  spec.flags = 0;
  PrinterSettings().working = spec;
  LoadAppearanceStyle();  // the working copy's own style: all zero
  FontSetDescription description = DefaultFontSetDescription();
  // These are the bytes FormatStyle produces while the font set is null, so taking them must set
  // the flag.
  WriteFontSetDescription(description, PrinterSettings().editedStyle.data());
  TakeAppearanceStyle();
  EXPECT_NE(PrinterSettings().working.flags & kPrintFormatStyle, 0);
  // One changed bit is enough to make the style differ from the format's and clear the flag.
  PrinterSettings().editedStyle[3] ^= 1;
  TakeAppearanceStyle();
  EXPECT_EQ(PrinterSettings().working.flags & kPrintFormatStyle, 0);
}

TEST_F(PrinterSettingsTest, TheDesignersSettingsTakeItsDimensionsAndCopyBackOnlyOnOk) {
  PrintSpecification spec;
  FakeSheet::answer = kPrinterSettingsOk;
  // No format object is passed; 40 and 12 can reach spec only through the preset dimensions and
  // the copy-back.
  EXPECT_EQ(EditPrinterSettings(&spec, 0, false, 0, 40, 12), kPrinterSettingsOk);
  EXPECT_EQ(spec.formatWidth, 40);
  EXPECT_EQ(spec.formatLines, 12);
  EXPECT_EQ(spec.copiesPerRecord, 5);
  PrintSpecification untouched;
  FakeSheet::answer = kPrinterSettingsCancelled;
  EXPECT_EQ(EditPrinterSettings(&untouched, 0, false, 0, 40, 12), kPrinterSettingsCancelled);
  EXPECT_EQ(untouched.copiesPerRecord, 1);
  // The working copy was given 40 in this run too, but the cancel leaves the caller's 0.
  EXPECT_EQ(untouched.formatWidth, 0);
}

TEST(PaperList, PapersAreNamedAndLabelTypesSortUnderTheirSize) {
  // Only papers 1 and 9 have a string, so paper 5 has to fall back to its driver name.
  uitest::StringTable strings({{8001, "Letter 8 1/2 x 11 in"}, {8009, "A4 210 x 297 mm"}});
  // Paper 9 has both names and must show the string. Paper 70 is above 41 and uses the driver's
  // name. Papers 71 and 5 end up without a name and are left out.
  std::vector<PrinterPaper> papers = {
      {9, "driver A4"}, {1, ""}, {70, "Envelope"}, {71, ""}, {5, ""}};
  // The types of paper 9 are given out of order and in mixed case. "Gone" disappears with the
  // unnamed paper 5, and "Elsewhere" belongs to a paper that is not listed.
  std::vector<StandardLabelType> types = {
      {"zeta", "9,1,1,0,0,0,0,0,0"}, {"Alpha", "9,2,2,0,0,0,0,0,0"},
      {"beta", "9,3,3,0,0,0,0,0,0"}, {"Post", "70,1,1,0,0,0,0,0,0"},
      {"Gone", "5,1,1,0,0,0,0,0,0"}, {"Elsewhere", "11,1,1,0,0,0,0,0,0"}};
  // Papers keep the printer's order, so 9 comes before 1; only the labels under a paper are
  // sorted.
  std::vector<PaperListEntry> expected = {
      {"A4 210 x 297 mm", 9},           {"+Alpha", 9 | kLabelTypeItemBit},
      {"+beta", 9 | kLabelTypeItemBit}, {"+zeta", 9 | kLabelTypeItemBit},
      {"Letter 8 1/2 x 11 in", 1},      {"Envelope", 70},
      {"+Post", 70 | kLabelTypeItemBit}};
  EXPECT_EQ(BuildPaperList(papers, types), expected);
  EXPECT_EQ(LabelNameFromList("+Alpha"), " Alpha");
  EXPECT_EQ(LabelNameForList(" Alpha"), "+Alpha");
}

class PageWidthReportTest : public ::testing::Test {
 protected:
  // Reset before and after each test, so that pixel conversions do not depend on which test ran
  // earlier.
  void SetUp() override { ResetUnitsPerInch(); }
  void TearDown() override { ResetUnitsPerInch(); }
  // A4 at 254 dpi (a pixel a tenth of a millimetre) whose printer keeps 5 mm
  // off either side.
  static PrinterMetrics EdgedA4() {
    PrinterMetrics metrics;
    // 200 mm is 2000 pixels at this resolution. Starting at 50, the printable area ends at 2050 of
    // 2100, which leaves 50 on the right.
    metrics.horzSizeMm = 200;
    metrics.offsetX = 50;
    return metrics;
  }
  uitest::LibraryStrings strings_;
  // An average width of 20 makes the 2000 available pixels exactly 100 columns.
  PageWidthFont font_{false, "Arial", "Arial (printer)", 20, 40};
};

TEST_F(PageWidthReportTest, OneLabelTellsWhereThePrinterRaisedTheMargins) {
  PrintSpecification spec;
  spec.formatWidth = 60;
  ApplyPrinterMetrics(&spec, EdgedA4(), nullptr);
  std::vector<std::string> expected = {
      "Printer resolution is 254 pixels per inch.",
      "Left margin is 5mm (required by the printer).",
      "Right margin is 5mm (required by the printer).",
      "Paper width is 210mm, so width available for printing = 200mm (=2000 pixels).",
      "",
      "You have chosen the screen font Arial.",
      "On the printer, this becomes Arial (printer).",
      "Character width: average 20 pixels, maximum 40 pixels.",
      "Your chosen width: 2000 pixels (=200mm).",
      "So, width available for printing = 100 columns.",
      "",
      "You have designed your format to be 60 columns wide."};
  EXPECT_EQ(PageWidthReport(spec, font_, kUnitMillimetres), expected);
  // Inches otherwise.
  EXPECT_EQ(PageWidthReport(spec, font_, kUnitCharacters)[1],
            "Left margin is 0.2in (required by the printer).");

  // Margins wider than the printer's edges are the user's own.
  spec.measures[kLeftMargin] = makeMeasure(10, kUnitMillimetres);
  // The right margin now starts at 2100 - 100 = 2000, inside the printable end at 2050, so the
  // printer no longer decides it.
  spec.measures[kRightMargin] = makeMeasure(10, kUnitMillimetres);
  // The report reads the specification as laid out, so the metrics are applied again after the
  // margins change.
  ApplyPrinterMetrics(&spec, EdgedA4(), nullptr);
  // A printer font has no line for the font it becomes, so the character widths move up from index
  // 7 to 6.
  font_.printerFont = true;
  auto lines = PageWidthReport(spec, font_, kUnitMillimetres);
  EXPECT_EQ(lines[1], "Left margin is 10mm (specified by you).");
  EXPECT_EQ(lines[2], "Right margin is 10mm (specified by you).");
  EXPECT_EQ(lines[5], "You are using the printer font Arial.");
  EXPECT_EQ(lines[6], "Character width: average 20 pixels, maximum 40 pixels.");
  EXPECT_EQ(JoinReportLines({"a", "", "b"}), "a\r\n\r\nb");
}

TEST_F(PageWidthReportTest, LabelsAcrossNameTheirMarginsAndThePrintersEdges) {
  PrintSpecification spec;
  // Three labels of 70 mm fill the 210 mm paper, so the outer ones reach into the printer's edges.
  spec.across = 3;
  spec.measures[kLabelWidth] = makeMeasure(70, kUnitMillimetres);
  spec.measures[kLeftMargin] = makeMeasure(2, kUnitMillimetres);
  spec.measures[kRightMargin] = makeMeasure(3, kUnitMillimetres);
  ApplyPrinterMetrics(&spec, EdgedA4(), nullptr);
  auto lines = PageWidthReport(spec, font_, kUnitMillimetres);
  // Stops here if lines are missing, before the fixed indexes below are read.
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[1], "You have defined labels 70mm wide.");
  EXPECT_EQ(lines[2], "Left margin within each label is 2mm (specified by you).");
  EXPECT_EQ(lines[3], "Right margin within each label is 3mm (specified by you).");
  // The printer's edge moves the text into the margins: nothing is lost.
  EXPECT_EQ(lines[4], "Width available for printing = 65mm (=650 pixels).");
  EXPECT_EQ(lines[5], "");

  // Without margins the edges take their width from the outer labels.
  spec.measures[kLeftMargin] = makeMeasure(0, kUnitMillimetres);
  spec.measures[kRightMargin] = makeMeasure(0, kUnitMillimetres);
  ApplyPrinterMetrics(&spec, EdgedA4(), nullptr);
  lines = PageWidthReport(spec, font_, kUnitMillimetres);
  // Skips the resolution line and takes the five lines about the label.
  std::vector<std::string> reduced(lines.begin() + 1, lines.begin() + 6);
  std::vector<std::string> expected = {
      "You have defined labels 70mm wide.",
      "The printer cannot print closer than 5mm to the left-hand edge.",
      "The printer cannot print closer than 5mm to the right-hand edge.",
      "As a result, the printable width on each label is reduced.",
      "Width available for printing = 65mm (=650 pixels)."};
  EXPECT_EQ(reduced, expected);

  // Labels within the printable width lose nothing to its edges.
  spec.measures[kLeftMargin] = makeMeasure(2, kUnitMillimetres);
  spec.measures[kRightMargin] = makeMeasure(3, kUnitMillimetres);
  // The labels now run from 10 mm to 190 mm, inside the printable 5 mm to 205 mm. The width is
  // therefore 60 - 2 - 3 = 55 mm, and with no edge lines it stands at index 4.
  spec.measures[kLeftOffset] = makeMeasure(10, kUnitMillimetres);
  spec.measures[kLabelWidth] = makeMeasure(60, kUnitMillimetres);
  ApplyPrinterMetrics(&spec, EdgedA4(), nullptr);
  lines = PageWidthReport(spec, font_, kUnitMillimetres);
  EXPECT_EQ(lines[4], "Width available for printing = 55mm (=550 pixels).");
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

TEST(RecordsPage, OnePerPageSwapsTheSharedControlsWithoutLosingEitherSetting) {
  PrintSpecification spec;
  // The settings that share a control start with different values, so a write to the wrong one
  // shows.
  spec.keepTogether = 1;
  spec.truncateAtEnd = 0;
  spec.copiesPerRecord = 2;
  spec.measures[kRecordGap] = makeMeasure(3, kUnitMillimetres | kUnitVertical);
  spec.across = 3;
  spec.down = 7;

  // Three by seven labels is not one per page, which selects the plural wording in both modes.
  RecordsPageControls shared = RecordsPageControlsOf(spec);
  EXPECT_EQ(shared.onePerPageText, 1305);
  EXPECT_EQ(shared.checkBox, 1340);
  EXPECT_EQ(shared.checkBoxText, 1314);
  EXPECT_TRUE(shared.checkBoxChecked);
  EXPECT_EQ(shared.edit, 1345);
  EXPECT_EQ(shared.editLabelText, 29731);

  spec.onePerPage = 1;
  RecordsPageControls own = RecordsPageControlsOf(spec);
  EXPECT_EQ(own.checkBox, 1341);
  EXPECT_EQ(own.checkBoxText, 1313);
  EXPECT_FALSE(own.checkBoxChecked);
  EXPECT_EQ(own.edit, 1346);
  EXPECT_EQ(own.editLabelText, 29732);
  // Both edits go to the settings of the onePerPage mode; the checks after them show that
  // keepTogether and the gap are untouched.
  TakeRecordsCheckBox(&spec, true);
  ASSERT_TRUE(TakeRecordsEdit(&spec, "4"));
  EXPECT_EQ(spec.truncateAtEnd, 1);
  EXPECT_EQ(spec.keepTogether, 1);
  EXPECT_EQ(spec.copiesPerRecord, 4);
  EXPECT_EQ(spec.measures[kRecordGap], makeMeasure(3, kUnitMillimetres | kUnitVertical));
  // Text without digits is refused and the 4 stored before it stays.
  EXPECT_FALSE(TakeRecordsEdit(&spec, "four"));
  EXPECT_EQ(spec.copiesPerRecord, 4);

  spec.onePerPage = 0;
  TakeRecordsCheckBox(&spec, false);
  EXPECT_EQ(spec.keepTogether, 0);
  EXPECT_EQ(spec.truncateAtEnd, 1);
  EXPECT_EQ(spec.copiesPerRecord, 4);  // kept until the page is left
  // The same edit now feeds the gap, where "auto" is accepted as a measure but stored as a plain
  // 0.
  ASSERT_TRUE(TakeRecordsEdit(&spec, "auto"));
  EXPECT_EQ(spec.measures[kRecordGap] & kMeasureAuto, 0u);
  EXPECT_EQ(MeasureValue(spec.measures[kRecordGap]), 0);
  LeaveRecordsPage(&spec);
  EXPECT_EQ(spec.copiesPerRecord, 1);

  PrintSpecification single;
  single.onePerPage = 1;
  single.copiesPerRecord = 0;
  // A negative count of one still selects the wording for a single label on the page.
  single.across = -1;
  single.down = 1;
  EXPECT_EQ(RecordsPageControlsOf(single).onePerPageText, 1304);
  EXPECT_EQ(RecordsPageControlsOf(single).checkBoxText, 1311);
  // Here onePerPage is set, so only a count below 1 is corrected: 0 becomes 1, while a larger
  // number would be kept.
  LeaveRecordsPage(&single);
  EXPECT_EQ(single.copiesPerRecord, 1);
}

}  // namespace
}  // namespace norvane
