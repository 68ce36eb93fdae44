#include "Client/Program/Source/formats/PrinterSettings.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/services/text/UiTestSupport.h"

namespace norvane {
namespace {

// The sheet the tests stand in for: it edits the working copy as a user
// would and answers as told.
struct FakeSheet {
  static int answer;
  static bool offeredResetAll;
  static int run(WindowHandle, bool offerResetAll) {
    offeredResetAll = offerResetAll;
    PrinterSettingsSession& session = PrinterSettings();
    session.working.copiesPerRecord = 5;
    session.editedStyle[0] ^= 0x5A;  // the Appearance page changed the style
    return answer;
  }
};
int FakeSheet::answer = kPrinterSettingsOk;
bool FakeSheet::offeredResetAll = false;

class PrinterSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPrinterSettingsSheet(&FakeSheet::run);
    PrinterSettings().fontSet = nullptr;
  }
  void TearDown() override {
    InstallPrinterSettingsSheet(nullptr);
    PrinterSettings().working.reset();
  }
};

TEST_F(PrinterSettingsTest, OkTakesTheEditsAndCancelPutsTheStyleBack) {
  PrintSpecification spec;
  spec.formatWidth = 1;
  FakeSheet::answer = kPrinterSettingsOk;
  EXPECT_EQ(ProcessPrinterSetup(nullptr, 0, &spec), 1);
  EXPECT_FALSE(FakeSheet::offeredResetAll);
  EXPECT_EQ(spec.copiesPerRecord, 5);
  EXPECT_EQ(spec.flags & kPrintFormatStyle, 0);  // the style now differs from the format's
  PrintSpecification edited = spec;

  FakeSheet::answer = kPrinterSettingsCancelled;
  EXPECT_EQ(ProcessPrinterSetup(nullptr, 0, &spec), 0);
  EXPECT_EQ(spec.textStyle, edited.textStyle);
  EXPECT_EQ(spec.flags, edited.flags);

  // Within a session, Cancel restores bit 0 and the style of the working copy.
  PrinterSettings().working = edited;
  EXPECT_EQ(RunPrinterSettingsSheet(0, true), kPrinterSettingsCancelled);
  EXPECT_TRUE(FakeSheet::offeredResetAll);
  EXPECT_EQ(PrinterSettings().working.textStyle, edited.textStyle);
  EXPECT_EQ(PrinterSettings().working.flags, edited.flags);
}

TEST_F(PrinterSettingsTest, TheFormatsOwnStyleSetsBitZero) {
  PrintSpecification spec;
  spec.flags = 0;
  PrinterSettings().working = spec;
  LoadAppearanceStyle();  // the working copy's own style: all zero
  FontSetDescription description = DefaultFontSetDescription();
  WriteFontSetDescription(description, PrinterSettings().editedStyle.data());
  TakeAppearanceStyle();
  EXPECT_NE(PrinterSettings().working.flags & kPrintFormatStyle, 0);
  PrinterSettings().editedStyle[3] ^= 1;
  TakeAppearanceStyle();
  EXPECT_EQ(PrinterSettings().working.flags & kPrintFormatStyle, 0);
}

TEST_F(PrinterSettingsTest, TheDesignersSettingsTakeItsDimensionsAndCopyBackOnlyOnOk) {
  PrintSpecification spec;
  FakeSheet::answer = kPrinterSettingsOk;
  EXPECT_EQ(EditPrinterSettings(&spec, 0, false, 0, 40, 12), kPrinterSettingsOk);
  EXPECT_EQ(spec.formatWidth, 40);
  EXPECT_EQ(spec.formatLines, 12);
  EXPECT_EQ(spec.copiesPerRecord, 5);
  PrintSpecification untouched;
  FakeSheet::answer = kPrinterSettingsCancelled;
  EXPECT_EQ(EditPrinterSettings(&untouched, 0, false, 0, 40, 12), kPrinterSettingsCancelled);
  EXPECT_EQ(untouched.copiesPerRecord, 1);
  EXPECT_EQ(untouched.formatWidth, 0);
}

TEST(PaperList, PapersAreNamedAndLabelTypesSortUnderTheirSize) {
  uitest::StringTable strings({{8001, "Letter 8 1/2 x 11 in"}, {8009, "A4 210 x 297 mm"}});
  std::vector<PrinterPaper> papers = {
      {9, "driver A4"}, {1, ""}, {70, "Envelope"}, {71, ""}, {5, ""}};
  std::vector<StandardLabelType> types = {
      {"zeta", "9,1,1,0,0,0,0,0,0"}, {"Alpha", "9,2,2,0,0,0,0,0,0"},
      {"beta", "9,3,3,0,0,0,0,0,0"}, {"Post", "70,1,1,0,0,0,0,0,0"},
      {"Gone", "5,1,1,0,0,0,0,0,0"}, {"Elsewhere", "11,1,1,0,0,0,0,0,0"}};
  std::vector<PaperListEntry> expected = {
      {"A4 210 x 297 mm", 9},           {"+Alpha", 9 | kLabelTypeItemBit},
      {"+beta", 9 | kLabelTypeItemBit}, {"+zeta", 9 | kLabelTypeItemBit},
      {"Letter 8 1/2 x 11 in", 1},      {"Envelope", 70},
      {"+Post", 70 | kLabelTypeItemBit}};
  EXPECT_EQ(BuildPaperList(papers, types), expected);
  EXPECT_EQ(LabelNameFromList("+Alpha"), " Alpha");
  EXPECT_EQ(LabelNameForList(" Alpha"), "+Alpha");
}

}  // namespace
}  // namespace norvane
