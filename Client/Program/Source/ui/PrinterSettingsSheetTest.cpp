/*
 * Runs the printer settings sheet as a user would, against two invented printers and a temporary
 * configuration folder. Each test queues a Script of steps, each pairing a condition to wait for
 * with an action, and then makes a call that returns only when the sheet has closed. The steps
 * work the controls through window messages and read the session's working copy, and the last one
 * presses a button that ends the sheet. What has to be compared afterwards is copied into locals
 * while the windows still exist, and script.finished() proves that no step was left waiting.
 */
#include "Client/Program/Source/ui/PrinterSettingsSheet.h"

#include <gtest/gtest.h>

#include <QPageSize>

#include <cstdlib>
#include <string>

#include "Client/Program/Source/formats/FontSetDescription.h"
#include "Client/Program/Source/formats/LabelTypes.h"
#include "Client/Program/Source/formats/Measure.h"
#include "Client/Program/Source/formats/PrinterLibrary.h"
#include "Client/Program/Source/formats/PrinterSettings.h"
#include "Client/Program/Source/services/settings/OptionSetting.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using dialogtest::CurrentPage;
using dialogtest::Press;
using dialogtest::Script;
using dialogtest::Shown;
using dialogtest::TopWindow;

// A label type in its stored form. The second and third fields are the counts across and down:
// choosing this one makes across 3, and a type defined as 2 by 5 is stored beginning "9,2,5,".
constexpr const char* kL7160 = "9,3,7,250,8388758,65608,8454303,10,8388608";

WindowHandle Sheet() { return TopWindow(u"Printer Settings"); }

// The current page when it is the one holding control id.
WindowHandle PageWith(int id) {
  // Gives 0 both when there is no current page and when another page is current, so the same call
  // serves as the waiting condition of a step and as the lookup inside it. Pass an id that one
  // page alone has; the unit and error controls are shared by several pages.
  const WindowHandle page = CurrentPage(Sheet());
  return page != 0 && GetDlgItem(page, id) != 0 ? page : 0;
}

std::string Text(WindowHandle page, int id) { return Utf16ToUtf8(GetDlgItemText(page, id)); }

bool Checked(WindowHandle page, int id) {
  return SendDlgItemMessage(page, id, kBmGetCheck, 0, 0) == 1;
}

// Clicks a check box or radio as the user does: its state flips, then the
// page hears of it.
void Click(WindowHandle page, int id, bool checked) {
  // Setting the check does not notify the page, so Press has to follow. In the opposite order a
  // handler that reads the box would still see the old state.
  SendDlgItemMessage(page, id, kBmSetCheck, checked ? 1 : 0, 0);
  Press(page, id);
}

// Reads a combo box entry by entry, in list order, so that tests can compare the whole list or
// look up an index by text.
std::vector<std::string> Entries(WindowHandle page, int id) {
  std::vector<std::string> entries;
  const auto count = SendDlgItemMessage(page, id, kCbGetCount, 0, 0);
  for (LResult i = 0; i < count; ++i) {
    const auto length = SendDlgItemMessage(page, id, kCbGetLbTextLen, static_cast<WParam>(i), 0);
    // One unit more than the length, because the text is written with a terminating null; the
    // resize below takes it off again. For "A4" that is a buffer of 3 cut back to 2.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    SendDlgItemMessage(page, id, kCbGetLbText, static_cast<WParam>(i),
                       reinterpret_cast<LParam>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    entries.push_back(Utf16ToUtf8(text));
  }
  return entries;
}

std::string Selected(WindowHandle page, int id) {
  const auto at = SendDlgItemMessage(page, id, kCbGetCurSel, 0, 0);
  // The index is negative when nothing is selected, which gives an empty string instead of an
  // access outside the list.
  return at < 0 ? "" : Entries(page, id)[static_cast<std::size_t>(at)];
}

// Chooses the entry of a list as the user does.
void Choose(WindowHandle page, int id, const std::string& entry) {
  const auto entries = Entries(page, id);
  const auto at = std::find(entries.begin(), entries.end(), entry);
  // Leaves only this helper when the entry is missing: the test is marked as failed, the list
  // stays as it was, and the calling step goes on with its next line.
  ASSERT_NE(at, entries.end()) << entry;
  // Selecting by message raises no change notification, so the command a real choice would cause
  // is sent by hand, with the control id in the low word, the notification code in the high word
  // and the list's handle as the second parameter.
  SendDlgItemMessage(page, id, kCbSetCurSel, static_cast<WParam>(at - entries.begin()), 0);
  SendMessage(page, kMsgCommand, MakeWParam(static_cast<std::uint32_t>(id), kCbnSelChange),
              GetDlgItem(page, id));
}

// Types into an edit and leaves it.
void Type(WindowHandle page, int id, const std::string& text) {
  // Setting the text does not move the focus, so the page is told explicitly that the edit has
  // been left, which is when it takes the value.
  SetDlgItemText(page, id, Utf8ToUtf16(text));
  SendMessage(page, kMsgCommand, MakeWParam(static_cast<std::uint32_t>(id), kEnKillFocus),
              GetDlgItem(page, id));
}

// Clicks the tab of page index: the page shown is told it is left.
void ShowTab(int index) {
  const WindowHandle sheet = Sheet();
  const WindowHandle tabs = GetDlgItem(sheet, kIdSheetTabs);
  // This moves the tab control without telling the sheet; the notification below is what makes it
  // change pages. The header lives on the stack, so it must be sent, not posted: SendMessage
  // returns only after the sheet has used the pointer.
  SendMessage(tabs, kTcmSetCurSel, static_cast<WParam>(index), 0);
  NotifyHeader header;
  header.from = tabs;
  header.id = kIdSheetTabs;
  header.code = kTcnSelChange;
  SendMessage(sheet, kMsgNotify, kIdSheetTabs, reinterpret_cast<LParam>(&header));
}

// Posted rather than sent, so the calling step runs to its end before the sheet handles the button
// and closes.
void PressSheet(WParam button) { PostLocalMessage(Sheet(), kPsmPressButton, button, 0); }

// A reference to the session's copy itself, so writing through it counts too. It shows edits at
// once, while a test's own specification changes only after OK.
PrintSpecification& Working() { return PrinterSettings().working; }

// Gives every test the same printers, units and empty configuration, and puts back the
// process-wide state that the sheet and the tests touch.
class PrinterSettingsSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    InstallUiLanguageLoaders();
    // getenv gives null for an unset variable, from which a std::string must not be built; an
    // unset variable is therefore remembered as empty.
    const char* before = std::getenv("XDG_CONFIG_HOME");
    savedConfigHome_ = before != nullptr ? before : "";
    ::setenv("XDG_CONFIG_HOME", testing_env::makeTempFolder("sheet-config").c_str(), 1);
    // Comes after the change of folder and before the units are saved, so that the settings read
    // from here on are those of the temporary folder.
    ReloadOptionSettings();
    ForgetLabelTypesMove();
    savedUserUnit_ = UserMeasurementUnit();
    savedDialogUnit_ = DialogMeasurementUnit();
    // The tests count on this unit: "millimetres" is expected as the selected entry, and a gap of
    // 5 mm is expected as a bare "5".
    SetDialogMeasurementUnit(kUnitMillimetres);
    TestPrinter office;
    office.name = "Office";
    office.driver = "Laser driver";
    // The tab is deliberate: the page has to show it as a dot, "Second.floor".
    office.comment = "Second\tfloor";
    office.location = "Hall";
    // Only this printer has a second paper, so tests that need Letter must choose it; Labels
    // offers A4 alone.
    office.papers = {QPageSize::A4, QPageSize::Letter};
    office.bins = {"auto", "Tray 1"};
    TestPrinter labels;
    labels.name = "Labels";
    labels.papers = {QPageSize::A4};
    InstallTestPrinters({office, labels}, "Office");
    InstallPrinterSettingsPages();
    // Shared by all tests, and pointed at a local by the appearance test, so each test starts
    // without one.
    PrinterSettings().fontSet = nullptr;
  }
  void TearDown() override {
    InstallPrinterSettingsSheet(nullptr);
    // The working copy outlives a test, and the Reset All test writes to it directly; without this
    // the next test could start from its values.
    PrinterSettings().working.reset();
    // The shared library gives up its printer before the test printers are removed.
    SharedPrinterLibrary().closePrinter();
    RemoveTestPrinters();
    ForgetLabelTypesMove();
    // The sheet stores its unit as the user's: put back while the hive is the test's.
    setMeasurementUnit(savedUserUnit_);
    SetDialogMeasurementUnit(savedDialogUnit_);
    ::setenv("XDG_CONFIG_HOME", savedConfigHome_.c_str(), 1);
    // Read again after the folder is put back, or code that runs later would go on with the
    // temporary folder's settings.
    ReloadOptionSettings();
  }

 private:
  std::string savedConfigHome_;
  int savedUserUnit_ = 0;
  int savedDialogUnit_ = 0;
};

TEST_F(PrinterSettingsSheetTest, ThePrinterAndPaperPageEditsPrinterAndPaper) {
  // Stored before the sheet opens, so that "+Mine" is among the papers when the page fills its
  // list.
  writeLabelType("Mine", kL7160);
  PrintSpecification spec;
  // The part after the comma must not keep the name from being matched: the list selects "Labels",
  // and that shorter name is what goes into the working copy once the default box is cleared.
  spec.printerName = "Labels, on FILE:";
  std::vector<std::string> papers;
  std::string comment;
  Script script({
      {[] { return PageWith(kPrinterList) != 0; },
       [&] {
         const WindowHandle page = PageWith(kPrinterList);
         EXPECT_FALSE(Checked(page, kUseDefaultPrinter));
         EXPECT_EQ(Selected(page, kPrinterList), "Labels");
         // The default box empties the name; unchecking takes the listed one.
         Click(page, kUseDefaultPrinter, true);
         EXPECT_EQ(Working().printerName, "");
         Click(page, kUseDefaultPrinter, false);
         EXPECT_EQ(Working().printerName, "Labels");
         Choose(page, kPrinterList, "Office");
         EXPECT_EQ(Working().printerName, "Office");
         EXPECT_EQ(Text(page, kPrinterType), "Laser driver");
         EXPECT_EQ(Text(page, kPrinterLocation), "Hall");
         comment = Text(page, kPrinterComment);
         papers = Entries(page, kPaperList);
         // A label type sets the paper and the name; a plain size clears it.
         Choose(page, kPaperList, "+Mine");
         // The stored name of a chosen label type begins with a space, where the list shows a plus
         // sign.
         EXPECT_EQ(std::string(Working().labelTypeName.c_str()), " Mine");
         EXPECT_EQ(Working().across, 3);
         EXPECT_EQ(Text(page, kPaperText).rfind("Label size is ", 0), 0u) << Text(page, kPaperText);
         Choose(page, kPaperList, "Letter 8 ½ x 11 in");
         EXPECT_EQ(std::string(Working().labelTypeName.c_str()), "");
         // 1 is the Windows paper code for Letter.
         EXPECT_EQ(Working().devMode[kDmPaperSizeAt], 1);
         EXPECT_EQ(Text(page, kPaperText).rfind("Paper size is ", 0), 0u);
         EXPECT_FALSE(Shown(page, kResetAllButton));
         PressSheet(kPsbtnOk);
       }},
  });
  // Blocks while the steps run. The result is 1 after OK and 0 after Cancel.
  EXPECT_EQ(ProcessPrinterSetup(nullptr, 0, &spec), 1);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(comment, "Second.floor");
  // The label type is listed directly after A4, ahead of the next plain paper, not at the end of
  // the list.
  EXPECT_EQ(papers, (std::vector<std::string>{"A4 210 x 297 mm", "+Mine", "Letter 8 ½ x 11 in"}));
  EXPECT_EQ(spec.printerName, "Office");
  EXPECT_EQ(spec.devMode[kDmPaperSizeAt], 1);
}

TEST_F(PrinterSettingsSheetTest, ManageLabelTypesAddsAStandardTypeAndDeletesItAfterAsking) {
  std::vector<std::vector<bool>> grayed;  // Edit and Delete, each time the popup shows
  // The command the popup returns: 1226 adds a label type, 1227 edits the chosen one and 1228
  // deletes it. The chooser holds it by reference, so a step sets it before pressing the button.
  std::uint32_t answer = 0;
  InstallPopupMenuChooser([&](MenuHandle popup, int, int) {
    grayed.push_back({(GetMenuState(popup, 1227, kMfByCommand) & kMfGrayed) != 0,
                      (GetMenuState(popup, 1228, kMfByCommand) & kMfGrayed) != 0});
    return answer;
  });
  uitest::RecordingBoxes boxes(2);  // the first question is answered Cancel
  PrintSpecification spec;
  spec.printerName = "Office";
  std::vector<std::string> offered;
  std::vector<std::string> papers;
  Script script({
      {[] { return PageWith(kManageLabelTypes) != 0; },
       [&] {
         answer = 1226;
         // Posted because the command opens another dialog. A sent message would not return until
         // that dialog closed, and the next step, which has to answer it, could not run.
         PostLocalMessage(PageWith(kManageLabelTypes), kMsgCommand,
                          MakeWParam(kManageLabelTypes, 0), 0);
       }},
      {[] { return TopWindow(u"Add a label type") != 0; },
       [&] {
         const WindowHandle add = TopWindow(u"Add a label type");
         const auto count = SendDlgItemMessage(add, 1354, kLbGetCount, 0, 0);
         for (LResult i = 0; i < count; ++i) {
           // A fixed buffer, cut to the length the list returns, so a name with its terminating
           // null has to fit in 64 units.
           std::u16string text(64, u'\0');
           text.resize(static_cast<std::size_t>(
               SendDlgItemMessage(add, 1354, kLbGetText, static_cast<WParam>(i),
                                  reinterpret_cast<LParam>(text.data()))));
           offered.push_back(Utf16ToUtf8(text));
         }
         // Picking an entry of the list chooses the standard type.
         SendMessage(add, kMsgCommand, MakeWParam(1354, kLbnSelChange), GetDlgItem(add, 1354));
         Press(add, kIdOk);
       }},
      {[] {
         // Waits for the name as well as for the dialog to go, so the checks do not run before the
         // new type has reached the working copy.
         return TopWindow(u"Add a label type") == 0 && Working().labelTypeName.c_str()[0] != 0;
       },
       [&] {
         const WindowHandle page = PageWith(kManageLabelTypes);
         papers = Entries(page, kPaperList);
         EXPECT_EQ(Selected(page, kPaperList), "+Avery L7160");
         EXPECT_EQ(Working().across, 3);
         EXPECT_EQ(Working().down, 7);
         answer = 1228;
         Press(page, kManageLabelTypes);  // asked, and Cancel keeps the type
         EXPECT_EQ(std::string(Working().labelTypeName.c_str()), " Avery L7160");
         EXPECT_EQ(Entries(page, kPaperList), papers);
         // Answers OK for as long as it is in scope and records the second question itself, which
         // is why the outer recorder ends with one box and not two.
         uitest::RecordingBoxes yes(1);
         Press(page, kManageLabelTypes);
         EXPECT_EQ(std::string(Working().labelTypeName.c_str()), "");
         // Deleting the chosen type also clears its grid: -1 stands where 3 was.
         EXPECT_EQ(Working().across, -1);
         EXPECT_EQ(Entries(page, kPaperList),
                   (std::vector<std::string>{"A4 210 x 297 mm", "Letter 8 ½ x 11 in"}));
         PressSheet(kPsbtnCancel);
       }},
  });
  EXPECT_EQ(ProcessPrinterSetup(nullptr, 0, &spec), 0);
  // The chooser refers to locals of this test, so it must be removed before they go out of scope.
  InstallPopupMenuChooser(nullptr);
  EXPECT_TRUE(script.finished());
  // The standard types of A4, in the list's order.
  ASSERT_FALSE(offered.empty());
  EXPECT_EQ(offered.front(), "Avery L7160");
  EXPECT_EQ(offered.back(), "Ryman 24 per page");
  EXPECT_EQ(papers,
            (std::vector<std::string>{"A4 210 x 297 mm", "+Avery L7160", "Letter 8 ½ x 11 in"}));
  // Edit and Delete are offered only with a label type chosen.
  EXPECT_EQ(grayed, (std::vector<std::vector<bool>>{{true, true}, {false, false}, {false, false}}));
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].caption, "Deleting Label Type");
  EXPECT_NE(boxes.boxes()[0].text.find("\"Avery L7160\""), std::string::npos);
}

// A custom type: "Add a label type" leads to the label type dialog, which
// refuses a standard name, asks before replacing a user type and stores
// the grid under the name; "Edit Type Definition" opens it on that type.
TEST_F(PrinterSettingsSheetTest, TheLabelTypeDialogDefinesAndEditsAUsersType) {
  // Gives the dialog an existing user type to run into when the name "Mine" is tried.
  writeLabelType("Mine", kL7160);
  std::uint32_t answer = 1226;
  InstallPopupMenuChooser([&](MenuHandle, int, int) { return answer; });
  uitest::RecordingBoxes boxes(7);  // "No" to a replacement
  PrintSpecification spec;
  spec.printerName = "Office";
  auto dialog = [] { return TopWindow(u"Label type"); };
  // Reports the name as changed, where Type reports an edit as left. OK is disabled while there is
  // no name.
  auto name = [&](const std::string& typed) {
    SetDlgItemText(dialog(), 1309, Utf8ToUtf16(typed));
    SendMessage(dialog(), kMsgCommand, MakeWParam(1309, kEnChange), GetDlgItem(dialog(), 1309));
  };
  // Starts as true so that the check after the sheet fails if the step that reads the button never
  // ran.
  bool okWithoutName = true;
  std::string editedName, editedAcross;
  std::vector<std::string> papers;
  Script script({
      {[] { return PageWith(kManageLabelTypes) != 0; },
       [&] {
         PostLocalMessage(PageWith(kManageLabelTypes), kMsgCommand,
                          MakeWParam(kManageLabelTypes, 0), 0);
       }},
      {[] { return TopWindow(u"Add a label type") != 0; },
       [&] {
         const WindowHandle add = TopWindow(u"Add a label type");
         EXPECT_TRUE(Checked(add, 1352)) << "a custom type is the default";
         Press(add, kIdOk);
       }},
      {[&] { return dialog() != 0; },
       [&] {
         const WindowHandle d = dialog();
         okWithoutName = IsWindowEnabled(GetDlgItem(d, kIdOk));
         Type(d, 1303, "2");
         Type(d, 1305, "5");
         EXPECT_EQ(Text(d, 1303), "2");
         name("Avery L7160");
         Press(d, kIdOk);  // refused
         name("Mine");
         Press(d, kIdOk);  // asked, and No keeps the dialog
         // Both earlier names must have left the dialog open. If it had closed, d would be a dead
         // handle, so the step stops here.
         ASSERT_NE(dialog(), 0u);
         name("Yours");
         Press(d, kIdOk);
       }},
      {[&] { return dialog() == 0 && Working().labelTypeName.c_str()[0] != 0; },
       [&] {
         const WindowHandle page = PageWith(kManageLabelTypes);
         papers = Entries(page, kPaperList);
         EXPECT_EQ(Selected(page, kPaperList), "+Yours");
         answer = 1227;
         PostLocalMessage(page, kMsgCommand, MakeWParam(kManageLabelTypes, 0), 0);
       }},
      {[&] { return dialog() != 0; },
       [&] {
         // Read before Cancel, since the controls are gone once the dialog closes.
         editedName = Text(dialog(), 1309);
         editedAcross = Text(dialog(), 1303);
         Press(dialog(), kIdCancel);
         PressSheet(kPsbtnOk);
       }},
  });
  EXPECT_EQ(ProcessPrinterSetup(nullptr, 0, &spec), 1);
  InstallPopupMenuChooser(nullptr);
  EXPECT_TRUE(script.finished());
  EXPECT_FALSE(okWithoutName);
  // One box for the refused standard name and one for the question about "Mine"; "Yours" is stored
  // without asking.
  ASSERT_EQ(boxes.boxes().size(), 2u);
  EXPECT_EQ(boxes.boxes()[0].caption, "Store new label type");
  EXPECT_NE(boxes.boxes()[0].text.find("\"Avery L7160\" is the name of a standard label type"),
            std::string::npos);
  EXPECT_NE(boxes.boxes()[1].text.find("\"Mine\" already exists"), std::string::npos);
  EXPECT_EQ(papers,
            (std::vector<std::string>{"A4 210 x 297 mm", "+Mine", "+Yours", "Letter 8 ½ x 11 in"}));
  EXPECT_EQ(editedName, "Yours");
  EXPECT_EQ(editedAcross, "2");
  EXPECT_STREQ(spec.labelTypeName.c_str(), " Yours");
  EXPECT_EQ(spec.across, 2);
  EXPECT_EQ(spec.down, 5);
  std::string stored;
  ASSERT_GT(readLabelType("Yours", &stored), 0);
  EXPECT_EQ(stored.rfind("9,2,5,", 0), 0u) << stored;
  ASSERT_GT(readLabelType("Mine", &stored), 0);
  EXPECT_EQ(stored, kL7160) << "not replaced";
}

TEST_F(PrinterSettingsSheetTest, CancelLeavesTheSpecificationAsItWas) {
  PrintSpecification spec;
  spec.printerName = "Labels";
  Script script({
      {[] { return PageWith(kPrinterList) != 0; },
       [] {
         Choose(PageWith(kPrinterList), kPrinterList, "Office");
         PressSheet(kPsbtnCancel);
       }},
  });
  EXPECT_EQ(ProcessPrinterSetup(nullptr, 0, &spec), 0);
  EXPECT_TRUE(script.finished());
  // The choice of Office reached only the working copy, which Cancel does not copy back.
  EXPECT_EQ(spec.printerName, "Labels");
}

// The page has two sets of controls, and onePerPage decides which is shown: keepTogether with the
// record gap, or truncateAtEnd with the copies. The test switches there and back to show that
// neither set overwrites the other.
TEST_F(PrinterSettingsSheetTest, TheRecordsPageKeepsBothMeaningsOfItsControls) {
  PrintSpecification spec;
  spec.keepTogether = 1;
  spec.truncateAtEnd = 0;
  spec.measures[kRecordGap] = makeMeasure(5, kUnitMillimetres);
  Script script({
      {[] { return PageWith(kPrinterList) != 0; }, [] { ShowTab(2); }},
      {[] { return PageWith(kOnePerPageBox) != 0; },
       [] {
         const WindowHandle page = PageWith(kOnePerPageBox);
         EXPECT_TRUE(Shown(page, kKeepTogetherBox));
         EXPECT_FALSE(Shown(page, kTruncateBox));
         EXPECT_TRUE(Shown(page, kRecordGapEdit));
         EXPECT_TRUE(Checked(page, kKeepTogetherBox));
         EXPECT_EQ(Text(page, kOnePerPageBox), "&1 record per page");
         // onePerPage: the box is truncateAtEnd and the edit the copies.
         Click(page, kOnePerPageBox, true);
         EXPECT_TRUE(Shown(page, kTruncateBox));
         EXPECT_FALSE(Shown(page, kKeepTogetherBox));
         EXPECT_TRUE(Shown(page, kCopiesEdit));
         EXPECT_FALSE(Checked(page, kTruncateBox));
         Click(page, kTruncateBox, true);
         Type(page, kCopiesEdit, "3");
         // And back: neither setting lost.
         Click(page, kOnePerPageBox, false);
         EXPECT_TRUE(Checked(page, kKeepTogetherBox));
         EXPECT_EQ(Text(page, kRecordGapEdit), "5");
         // The gap in another unit: shown with its own.
         Choose(page, kSheetUnitList, "inches");
         // A measure keeps the unit it was entered in. It is shown bare when that is the sheet's
         // unit and with a suffix otherwise, so 5 mm reads "5" and then "5mm" and is not converted
         // to inches.
         EXPECT_EQ(Text(page, kRecordGapEdit), "5mm");
         Type(page, kRecordGapEdit, "auto");
         EXPECT_EQ(Working().truncateAtEnd, 1);
         // The working copy still holds 3 although the box is off by now; the value becomes 1 only
         // in the specification handed back after OK.
         EXPECT_EQ(Working().copiesPerRecord, 3);
         PressSheet(kPsbtnOk);
       }},
  });
  EXPECT_EQ(ProcessPrinterSetup(nullptr, 0, &spec), 1);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(spec.onePerPage, 0);
  EXPECT_EQ(spec.keepTogether, 1);
  EXPECT_EQ(spec.truncateAtEnd, 1);
  EXPECT_EQ(spec.copiesPerRecord, 1);  // one only without onePerPage
  // "auto" was typed, yet the gap comes back as a plain 0 that is not marked automatic.
  EXPECT_EQ(MeasureValue(spec.measures[kRecordGap]), 0);
  EXPECT_FALSE(MeasureIsAuto(spec.measures[kRecordGap]));
}

TEST_F(PrinterSettingsSheetTest, MarginsTypedAreStoredAndShownInTheUnitChosen) {
  PrintSpecification spec;
  Script script({
      {[] { return PageWith(kPrinterList) != 0; }, [] { ShowTab(1); }},
      {[] { return PageWith(kLeftMarginEdit) != 0; },
       [] {
         const WindowHandle page = PageWith(kLeftMarginEdit);
         EXPECT_EQ(Selected(page, kSheetUnitList), "millimetres");
         EXPECT_FALSE(Shown(page, kSheetErrorList));
         // A margin wider than the paper: the error list says so.
         Type(page, kLeftMarginEdit, "300");
         // 300 mm is wider than either test paper: A4 is 210 mm and Letter about 216 mm. The list
         // is hidden until there is something to report, and hides again once 20 is typed.
         EXPECT_TRUE(Shown(page, kSheetErrorList));
         EXPECT_GT(SendDlgItemMessage(page, kSheetErrorList, kLbGetCount, 0, 0), 0);
         EXPECT_EQ(Text(page, kSheetErrorLabel).front(), '&');
         Type(page, kLeftMarginEdit, "20");
         EXPECT_FALSE(Shown(page, kSheetErrorList));
         Type(page, kTopMarginEdit, "nonsense");  // not a measure: not stored
         Choose(page, kSheetUnitList, "inches");
         EXPECT_EQ(Text(page, kLeftMarginEdit), "20mm");
         EXPECT_EQ(Text(page, kMarginsPaperText).rfind("Paper size is ", 0), 0u);
         PressSheet(kPsbtnOk);
       }},
  });
  // Taken before the call, because OK overwrites spec; the rejected text must leave this margin
  // unchanged.
  const Measure top = spec.measures[kTopMargin];
  EXPECT_EQ(ProcessPrinterSetup(nullptr, 0, &spec), 1);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(toDisplay(spec.measures[kLeftMargin], kUnitMillimetres), 20);
  EXPECT_EQ(spec.measures[kTopMargin], top);
  EXPECT_EQ(UserMeasurementUnit(), kUnitInches);  // the unit is the user's now
}

TEST_F(PrinterSettingsSheetTest, TheAppearancePageStyleIsTakenOnOkAndPutBackOnCancel) {
  // The session keeps only a pointer to this local, so the pointer is set back to null before the
  // test ends.
  const FontSetDescription format = DefaultFontSetDescription();
  PrinterSettings().fontSet = &format;
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    PrintSpecification spec;
    // The flag says that printing uses the format's own style. An edited style has to clear it on
    // OK, while Cancel must keep both the flag and the style.
    spec.flags = kPrintFormatStyle;
    const auto style = spec.textStyle;
    Script script({
        {[] { return PageWith(kPrinterList) != 0; }, [] { ShowTab(3); }},
        {[] { return CurrentPage(Sheet()) != 0 && PageWith(kPrinterList) == 0; },
         [ok] {
           // The page edits the style: bold on the current font.
           const WindowHandle page = CurrentPage(Sheet());
           SendDlgItemMessage(page, 1417, kBmClick, 0, 0);
           Press(page, 1417);
           // Leaves the edited page before the sheet closes, so the test also covers an edit that
           // has to survive a change of page.
           ShowTab(0);
           PressSheet(ok ? kPsbtnOk : kPsbtnCancel);
         }},
    });
    const int answer = ProcessPrinterSetup(nullptr, 0, &spec);
    EXPECT_TRUE(script.finished());
    if (ok) {
      EXPECT_EQ(answer, 1);
      EXPECT_EQ(spec.flags & kPrintFormatStyle, 0);  // differs from the format's now
      EXPECT_NE(spec.textStyle, style);
    } else {
      EXPECT_EQ(answer, 0);
      EXPECT_EQ(spec.flags & kPrintFormatStyle, kPrintFormatStyle);
      EXPECT_EQ(spec.textStyle, style);
    }
  }
  PrinterSettings().fontSet = nullptr;
}

TEST_F(PrinterSettingsSheetTest, ThePageWidthReportIsShownAndCopied) {
  PrintSpecification spec;
  // This width has to come back in two places: the "Space required" line and the sentence in the
  // report.
  spec.formatWidth = 40;
  std::string report;
  std::string copied;
  Script script({
      {[] { return PageWith(kPrinterList) != 0; }, [] { ShowTab(4); }},
      {[] { return PageWith(kPageWidthReport) != 0; },
       [&] {
         const WindowHandle page = PageWith(kPageWidthReport);
         EXPECT_EQ(Text(page, kSpaceRequiredText), "Space required: 40 columns");
         report = Text(page, kPageWidthReport);
         Press(page, kCopyReportButton);
         if (OpenClipboard(0)) {
           // The clipboard keeps ownership of this memory, so it is not freed here, and the text
           // is copied out before the unlock. It is null when the clipboard holds no text.
           HGLOBAL text = GetClipboardData(CF_UNICODETEXT);
           if (text != nullptr) {
             copied = Utf16ToUtf8(static_cast<const char16_t*>(GlobalLock(text)));
             GlobalUnlock(text);
           }
           CloseClipboard();
         }
         PressSheet(kPsbtnCancel);
       }},
  });
  EXPECT_EQ(ProcessPrinterSetup(nullptr, 0, &spec), 0);
  EXPECT_TRUE(script.finished());
  // Carriage returns are dropped from both texts, so the comparison does not depend on which style
  // of line ending each one uses.
  std::erase(report, '\r');
  std::erase(copied, '\r');
  EXPECT_EQ(report.rfind("Printer resolution is 600 pixels per inch.\n", 0), 0u) << report;
  EXPECT_NE(report.find("You have designed your format to be 40 columns wide."), std::string::npos);
  EXPECT_EQ(copied, report);
}

TEST_F(PrinterSettingsSheetTest, ResetAllIsOfferedOnlyWhenAskedAndClosesTheSheet) {
  // This test runs the sheet directly, without a specification to copy in, so it fills the working
  // copy itself.
  Working().printerName = "Office";
  Script script({
      {[] { return PageWith(kResetAllButton) != 0; },
       [] {
         const WindowHandle page = PageWith(kResetAllButton);
         EXPECT_TRUE(Shown(page, kResetAllButton));
         // No OK or Cancel follows: this button alone has to end the sheet, or the call below
         // would not return.
         Press(page, kResetAllButton);
       }},
  });
  EXPECT_EQ(RunPrinterSettingsSheet(0, true), kPrinterSettingsResetAll);
  EXPECT_TRUE(script.finished());
}

}  // namespace
}  // namespace norvane
