/*
 * Tests the history window through a real record window whose chain of selection levels each test
 * extends. The tests compare the window's items and text with those levels, and also look at its
 * drawing, layout, clipboard copy, printed pages, workspace item and automation object. The
 * history window is one object for the whole program, so state a test switches on, such as the
 * automatic popup, has to be put back. Work the window posts to itself happens only when the test
 * pumps messages.
 */
#include "Client/Program/Source/windows/HistoryWindow.h"

#include <gtest/gtest.h>

#include <QPageSize>
#include <cstring>
#include <filesystem>
#include <string>

#include "Client/Program/Source/seams/HistoryServices.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/services/files/WorkspaceItemsTestSupport.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/windows/HistoryWindowObject.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Platform/com/Bstr.h"
#include "Platform/com/DataObject.h"
#include "Platform/com/TypeLib.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/FontDialog.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/PrintingTestSupport.h"
#include "Platform/ui/ShellOpen.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/WindowPlacement.h"

namespace norvane::windows {
namespace {

using selection::HistoryEntry;
using selection::Level;

// A record window whose levels are the base level of three records and,
// above it, the levels the test adds, each with one search of records.
class HistoryWindowTest : public ::testing::Test, public windows_test::TestRecordWindow {
 protected:
  // The base level gets its record count by hand, since the count is what a level line prints. The
  // services are installed last, when the record window exists.
  void SetUp() override {
    ASSERT_TRUE(makeRecordWindow());
    show({1, 2, 3});
    level->recordCount = 3;
    InstallHistoryWindow();
  }
  // The order matters: the history window goes first because its items are plain pointers to
  // levels and entries. The record window is then put back on its base level before the added
  // levels are released, so that it does not point at a released one.
  void TearDown() override {
    HistoryWindow::instance().destroy();
    InstallNeighbour<HistoryServices>(nullptr);
    data->currentLevel = level;
    for (Level* added : added_) Level::release(added);
    destroyRecordWindow();
  }

  // A new current level of count records made by a search of records from
  // first on.
  Level* search(std::int32_t first, std::int32_t count) {
    // The new level hangs below the one that was current, so repeated calls build a chain numbered
    // 1, 2 and so on. For example search(5, 2) on the base level is listed as "Select records 5-"
    // followed by "Level 1: 2 records selected."
    Level* parent = data->currentLevel;
    Level* next = Level::create();
    Level::setParent(next, parent);
    next->number = parent->number + 1;
    next->recordCount = count;
    auto* entry = new HistoryEntry();
    entry->command = 1731;
    entry->spec.firstPosition = first;
    // The open end is what makes the entry read "5-" with no last record.
    entry->spec.lastPosition = kLastPositionOfSet;
    Level::addHistory(next, entry);
    data->currentLevel = next;
    added_.push_back(next);
    return next;
  }

  uitest::LibraryStrings strings_;
  // The levels made by search(), kept so that TearDown can release them after the record window
  // has let go of them.
  std::vector<Level*> added_;
};

// The text on the clipboard, empty when it holds no Unicode text. A clipboard that cannot be
// opened gives a marker that no history text equals, so the comparison fails visibly.
std::u16string clipboardText() {
  if (!OpenClipboard(0)) return u"(not opened)";
  std::u16string text;
  if (HGLOBAL block = GetClipboardData(CF_UNICODETEXT); block != nullptr) {
    // The block stays the clipboard's property: it is copied while locked and never freed here.
    text = static_cast<const char16_t*>(GlobalLock(block));
    GlobalUnlock(block);
  }
  CloseClipboard();
  return text;
}

TEST_F(HistoryWindowTest, ListsTheLevelsFromTheOldestEntryToTheCurrentLevel) {
  search(5, 2);
  search(8, 1);
  HistoryWindow& history = HistoryWindow::instance();
  history.setWindow(window);
  // Three level lines and two entries: the base level has no entry before it, and each level above
  // it has one.
  ASSERT_EQ(history.items().size(), 5u);
  EXPECT_EQ(history.text(),
            u"Level 0: 3 records selected.\r\n"
            u"Select records 5-\r\n"
            u"Level 1: 2 records selected.\r\n"
            u"Select records 8-\r\n"
            u"Level 2: 1 records selected.\r\n");
  EXPECT_EQ(history.items().back().kind, kHistoryLevelItem);
  // The list box must hold as many lines as items(), because a drawn line is found in it by its
  // index.
  EXPECT_EQ(SendDlgItemMessage(history.window, kHistoryList, kLbGetCount, 0, 0), 5);

  // Undoing both levels leaves the base level alone, at once.
  data->currentLevel = level;
  // The current level was changed directly, without telling the history services, so the list has
  // to be asked to read again. No pumping is needed, as this reading is not posted.
  history.refill();
  EXPECT_EQ(history.text(), u"Level 0: 3 records selected.\r\n");
  EXPECT_EQ(SendDlgItemMessage(history.window, kHistoryList, kLbGetCount, 0, 0), 1);
}

// The list draws its own lines: a level line in italics, an entry
// upright, both on light cyan; the selected line on the highlight. The
// window's ground, list and check box are light cyan too.
TEST_F(HistoryWindowTest, LevelLinesAreItalicOnLightCyanAndTheSelectedOneOnTheHighlight) {
  search(5, 2);
  HistoryWindow& history = HistoryWindow::instance();
  history.setWindow(window);
  ASSERT_EQ(history.items().size(), 3u);
  struct Row {
    uint32_t index;
    uint32_t state;
    const char16_t* text;
    bool italic;
    ColorRef ink, fill;
  } rows[] = {
      {0, 0, u"Level 0: 3 records selected.", true, GetSysColor(kColorWindowText),
       kHistoryBackground},
      {1, 0, u"Select records 5-", false, GetSysColor(kColorWindowText), kHistoryBackground},
      {2, kOdsSelected, u"Level 1: 2 records selected.", true, GetSysColor(kColorHighlightText),
       GetSysColor(kColorHighlight)},
  };
  // The device context records the text drawn on it, with its font and colour, so the lines can be
  // checked without a screen.
  const DcHandle dc = CreateRecordingDc(300, 20, 96);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    DrawItemInfo info;
    info.controlType = kOdtListBox;
    info.controlId = kHistoryList;
    info.itemId = row.index;
    info.itemAction = kOdaDrawEntire;
    info.itemState = row.state;
    info.dc = dc;
    info.area = Rect{0, 0, 300, 20};
    // The message is sent straight to the dialog, so the state in the structure alone decides
    // whether the line counts as selected; nothing is selected in the list box itself.
    SendMessage(history.window, kMsgDrawItem, kHistoryList, reinterpret_cast<LParam>(&info));
    const std::vector<RecordedText> texts = RecordedTexts(dc);
    ASSERT_FALSE(texts.empty());
    // All rows are drawn on the same device context, so only the last recorded text belongs to the
    // row being checked.
    EXPECT_EQ(texts.back().text, row.text);
    EXPECT_EQ(texts.back().font.italic != 0, row.italic);
    EXPECT_EQ(texts.back().textColor, row.ink);
    // A point near the right edge, away from the text at the left, so the colour read is the fill
    // and not the ink.
    EXPECT_EQ(GetPixel(dc, 295, 10), row.fill);
  }
  // Its dialog, list and check box answer for their colours with it too.
  LogBrush brush;
  for (const auto& [message, control] :
       {std::pair{kMsgCtlColorDialog, history.window},
        {kMsgCtlColorListBox, GetDlgItem(history.window, kHistoryList)},
        {kMsgCtlColorStatic, GetDlgItem(history.window, kHistoryAutoPopup)}}) {
    const auto answer = static_cast<GdiHandle>(SendMessage(
        history.window, message, static_cast<WParam>(dc), static_cast<LParam>(control)));
    // The answer to a colour message is a brush; its colour is read back from the brush object.
    ASSERT_NE(GetObject(answer, sizeof brush, &brush), 0) << message;
    EXPECT_EQ(brush.color, kHistoryBackground) << message;
  }
  DeleteDC(dc);
  MeasureItemInfo measure;
  measure.controlType = kOdtListBox;
  measure.controlId = kHistoryList;
  SendMessage(history.window, kMsgMeasureItem, kHistoryList, reinterpret_cast<LParam>(&measure));
  EXPECT_GT(measure.height, 8) << "a line of the dialog's font";
}

TEST_F(HistoryWindowTest, ASearchIsListedOnceItsLevelIsComplete) {
  HistoryWindow& history = HistoryWindow::instance();
  history.setWindow(window);
  Level* made = search(5, 0);
  // The level is announced while its count is still 0. Since the window only posts itself the
  // reading, the count of 2 set next is in place when Pump() delivers it; a list read at once
  // would say 0 records.
  History().add(window, made, true);  // the count is not known yet
  made->recordCount = 2;
  ui_test::Pump();
  EXPECT_EQ(history.text(),
            u"Level 0: 3 records selected.\r\n"
            u"Select records 5-\r\n"
            u"Level 1: 2 records selected.\r\n");
}

TEST_F(HistoryWindowTest, CopiesItsTextOrSaysTheClipboardIsTaken) {
  search(5, 2);
  HistoryWindow& history = HistoryWindow::instance();
  history.setWindow(window);
  ASSERT_TRUE(history.copyToClipboard());
  EXPECT_EQ(clipboardText(), history.text());

  uitest::RecordingBoxes boxes;
  // With the clipboard already open, the copy's own attempt to open it fails, which is the case
  // under test.
  ASSERT_TRUE(OpenClipboard(0));  // held open elsewhere
  EXPECT_FALSE(history.copyToClipboard());
  // Closed before the next assertion, which would leave the test on failure and keep the clipboard
  // open for the tests after it.
  CloseClipboard();
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text,
            "The history could not be copied: another program is using the clipboard.  Try again "
            "in a moment.");
}

// The items point into the levels of the record window, so forgetting that window must empty the
// list as well as hide the dialog.
TEST_F(HistoryWindowTest, AClosingWindowLeavesNothingShownAndTheWindowHidden) {
  HistoryWindow& history = HistoryWindow::instance();
  history.setWindow(window);
  history.show(true);
  EXPECT_TRUE(IsWindowVisible(history.window));
  history.forget(window);
  EXPECT_EQ(history.shownWindow(), 0u);
  EXPECT_TRUE(history.items().empty());
  EXPECT_FALSE(IsWindowVisible(history.window));
}

TEST_F(HistoryWindowTest, PopsUpByItselfOnlyWithItsCheckBoxOn) {
  HistoryWindow& history = HistoryWindow::instance();
  history.setWindow(window);
  // A popup would arrive as a posted message, so the queue is emptied before the window is
  // declared hidden.
  ui_test::Pump();
  EXPECT_FALSE(IsWindowVisible(history.window));
  history.setAutoPopup(true);
  History().add(window, search(5, 2), true);
  ui_test::Pump();
  EXPECT_TRUE(IsWindowVisible(history.window));
  // The check box state belongs to the program-wide object, so it is switched off again for later
  // tests.
  history.setAutoPopup(false);
}

TEST_F(HistoryWindowTest, TheObjectModelsHistoryWindow) {
  search(5, 2);
  HistoryWindow& history = HistoryWindow::instance();
  history.setWindow(window);
  history.show(true);
  HistoryWindowObject* object = HistoryWindowObject::create();

  // Starts as a non-null value to prove that the call clears it when it refuses index 1; index 0
  // is the only type information a dispatch object has.
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(object->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
  EXPECT_EQ(info, nullptr);
  ISupportErrorInfo* errors = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&errors)), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(automation::IID_HistoryWindow), S_OK);
  // QueryInterface added a reference; without this release the last check of the test would not
  // reach 0.
  errors->Release();

  BSTR text = nullptr;
  ASSERT_EQ(object->get_Text(&text), S_OK);
  ASSERT_TRUE(history.copyToClipboard());
  EXPECT_EQ(std::u16string(text, SysStringLen(text)), clipboardText());
  SysFreeString(text);

  std::int32_t top = 0;
  // The top is noted before the left edge moves, to show that setting one edge leaves the other
  // alone.
  ASSERT_EQ(object->get_Top(&top), S_OK);
  ASSERT_EQ(object->put_Left(40), S_OK);
  std::int32_t left = 0;
  ASSERT_EQ(object->get_Left(&left), S_OK);
  EXPECT_EQ(left, 40);
  std::int32_t topAfter = 0;
  ASSERT_EQ(object->get_Top(&topAfter), S_OK);
  EXPECT_EQ(topAfter, top);

  // Maximised it neither moves nor takes a size; minimised it moves but
  // takes no size.
  struct Shown {
    int show;
    HRESULT move, size;
  };
  for (const Shown& c :
       {Shown{kSwShowMaximized, E_INVALIDARG, E_INVALIDARG},
        Shown{kSwShowMinimized, S_OK, E_INVALIDARG}, Shown{kSwRestore, S_OK, S_OK}}) {
    // The placement is read first and only its show command changed, so the normal position
    // survives the change of state.
    WindowPlacement placement;
    ASSERT_TRUE(GetWindowPlacement(history.window, &placement));
    placement.showCommand = std::uint32_t(c.show);
    ASSERT_TRUE(SetWindowPlacement(history.window, placement));
    // The four setters run in each state. In the last round, restored, all succeed, which is why
    // the width read afterwards is 300.
    EXPECT_EQ(object->put_Left(50), c.move) << c.show;
    EXPECT_EQ(object->put_Top(60), c.move) << c.show;
    EXPECT_EQ(object->put_Width(300), c.size) << c.show;
    EXPECT_EQ(object->put_Height(200), c.size) << c.show;
  }
  std::int32_t width = 0;
  ASSERT_EQ(object->get_Width(&width), S_OK);
  EXPECT_EQ(width, 300);

  ASSERT_EQ(object->put_AutoPopup(VARIANT_TRUE), S_OK);
  EXPECT_TRUE(history.autoPopup());
  ASSERT_EQ(object->put_AutoPopup(VARIANT_FALSE), S_OK);
  VARIANT_BOOL visible = VARIANT_FALSE;
  ASSERT_EQ(object->put_Visible(VARIANT_FALSE), S_OK);
  ASSERT_EQ(object->get_Visible(&visible), S_OK);
  EXPECT_EQ(visible, VARIANT_FALSE);
  // create() gave one reference, so 0 here shows that no call above kept another.
  EXPECT_EQ(object->Release(), 0u);
}

// A control's rectangle in the history window's client area.
Rect InWindow(WindowHandle dialog, int id) {
  Rect rect;
  EXPECT_TRUE(GetWindowRect(GetDlgItem(dialog, id), &rect));
  // Turned from screen into client coordinates, so that the comparison does not depend on where
  // the dialog stands or how thick its frame is.
  Point corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
  MapWindowPoints(0, dialog, corners, 2);
  return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

TEST_F(HistoryWindowTest, ANewSizeStretchesTheListAndSpreadsTheBottomRow) {
  HistoryWindow& history = HistoryWindow::instance();
  history.setWindow(window);
  history.show(true);
  const WindowHandle dialog = history.window;
  Rect outer, client;
  ASSERT_TRUE(GetWindowRect(dialog, &outer));
  ASSERT_TRUE(GetClientRect(dialog, &client));
  const Rect list = InWindow(dialog, kHistoryList);
  const Rect check = InWindow(dialog, kHistoryAutoPopup);
  // Ids 1 and 2 are the first and the last button of the bottom row.
  const Rect ok = InWindow(dialog, 1);
  const Rect close = InWindow(dialog, 2);
  ASSERT_TRUE(MoveWindow(dialog, outer.left, outer.top, outer.right - outer.left + 120,
                         outer.bottom - outer.top + 90, true));
  Rect grown;
  ASSERT_TRUE(GetClientRect(dialog, &grown));
  // The growth is measured on the client area, the space the controls are laid out in, instead of
  // assuming the 120 and 90 added to the outer size.
  const int wider = grown.right - client.right, taller = grown.bottom - client.bottom;
  ASSERT_GT(wider, 0);
  ASSERT_GT(taller, 0);
  const Rect newList = InWindow(dialog, kHistoryList);
  EXPECT_EQ(newList.left, list.left);
  // The list takes up the whole growth in both directions, while the check box only moves down by
  // it.
  EXPECT_EQ(newList.right - newList.left, list.right - list.left + wider);
  EXPECT_EQ(newList.bottom - newList.top, list.bottom - list.top + taller);
  EXPECT_EQ(InWindow(dialog, kHistoryAutoPopup).top, check.top + taller);
  const Rect newOk = InWindow(dialog, 1), newClose = InWindow(dialog, 2);
  EXPECT_EQ(newOk.left, ok.left);
  EXPECT_EQ(newOk.top, ok.top + taller);
  EXPECT_NEAR(newClose.right, close.right + wider, 3) << "the last button keeps to the right edge";
  const Rect copy = InWindow(dialog, kHistoryCopy), print = InWindow(dialog, kHistoryPrint);
  // The gap between the first and second button equals the gap between the second and third; one
  // pixel is allowed for whole-number division.
  EXPECT_NEAR(copy.left - newOk.right, print.left - copy.right, 1) << "evenly spread";
}

TEST_F(HistoryWindowTest, AWorkspaceRestoresItsPlaceCheckBoxAndVisibilityOnce) {
  HistoryWindow& history = HistoryWindow::instance();
  history.setWindow(window);
  history.show(true);
  ASSERT_TRUE(MoveWindow(history.window, 30, 40, 420, 300, true));
  history.setAutoPopup(true);
  Rect saved;
  // The rectangle is read back, so the restored one is compared with what the window really got
  // and not with what was asked for.
  ASSERT_TRUE(GetWindowRect(history.window, &saved));

  workspace_test::MemoryWorkspace workspace;
  const std::int32_t item = history.freeze(&workspace);
  ASSERT_GT(item, 0);
  const auto& bytes = workspace.items.back().data;
  ASSERT_EQ(bytes.size(), kHistoryItemSize);
  EXPECT_EQ(HistoryWindow::dumpItem(item, bytes.data(), kHistoryItemSize),
            "0001 HistoryWindow: bVisible=1, bAutoPopup=1");

  // All that the item stores is now changed, so each value found afterwards must have come from
  // the item.
  history.show(false);
  history.setAutoPopup(false);
  ASSERT_TRUE(MoveWindow(history.window, 200, 220, 300, 200, true));
  ASSERT_TRUE(history.thaw(&workspace, item));
  Rect restored;
  ASSERT_TRUE(GetWindowRect(history.window, &restored));
  EXPECT_EQ(restored.left, saved.left);
  EXPECT_EQ(restored.top, saved.top);
  EXPECT_EQ(restored.right - restored.left, saved.right - saved.left);
  EXPECT_TRUE(IsWindowVisible(history.window));
  EXPECT_TRUE(history.autoPopup());

  // An item already read changes nothing again.
  history.show(false);
  // The item is still recognised as the window's, so the result is true, but the window hidden
  // just before stays hidden.
  ASSERT_TRUE(history.thaw(&workspace, item));
  EXPECT_FALSE(IsWindowVisible(history.window));
  history.setAutoPopup(false);
}

TEST_F(HistoryWindowTest, PrintsTheListOnThePrinterChosen) {
  if (!print_test::HasTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  TestPrinter office;
  office.name = "Office";
  office.papers = {QPageSize::A4};
  office.dpi = 150;
  TestPrinter labels = office;
  labels.name = "Labels";
  // The default printer is put second in the list, so a file named after Office shows that the
  // default was taken and not simply the first.
  InstallTestPrinters({labels, office}, "Office");
  const std::string queue = testing_env::makeTempFolder("history-queue");
  SetTestPrinterQueueFolder(queue);
  search(5, 2);
  HistoryWindow& history = HistoryWindow::instance();
  history.setWindow(window);

  // print() does not return while its dialog is open, so the steps are set up beforehand. Each one
  // pairs a condition to wait for with the action to take once it holds.
  dialogtest::Script script({
      {[] { return dialogtest::TopWindow(u"Print History of Selections") != 0; },
       [] { dialogtest::Press(dialogtest::TopWindow(u"Print History of Selections"), 1); }},
  });
  EXPECT_TRUE(history.print());
  EXPECT_TRUE(script.finished());
  const std::string pdf = queue + "/Office-1.pdf";  // the default printer
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const std::string text = print_test::RunTool("pdftotext '" + pdf + "' -");
  EXPECT_NE(text.find("History"), std::string::npos) << text;
  // pdftotext takes the hyphen at the line's end for a word break.
  EXPECT_NE(text.find("Select records 5"), std::string::npos) << text;
  EXPECT_NE(text.find("Level 1: 2 records selected."), std::string::npos) << text;

  // With Shift held as the dialog closes, the font dialog offers the
  // printer's fonts starting from the history's own, and its choice
  // prints at the size chosen on the printer's resolution.
  auto titleHeight = [](const std::string& file) {
    // The -bbox output gives every word as an element with its corners in points. The title is
    // found by its closing text, then the search goes back to the start of the same element.
    const std::string boxes = print_test::RunTool("pdftotext -bbox '" + file + "' -");
    const std::size_t at = boxes.find(">History</word>");
    if (at == std::string::npos) return -1.0;
    const std::size_t start = boxes.rfind("<word", at);
    auto value = [&](const char* name) {
      // Skips the name, the equals sign and the quote: in yMin="72.5" reading starts at 72.5 and
      // stops at the closing quote.
      return std::stod(boxes.substr(boxes.find(name, start) + std::strlen(name) + 2));
    };
    return value("yMax") - value("yMin");
  };
  const double plainHeight = titleHeight(pdf);
  bool fontOffered = false;
  dialogtest::Script shifted({
      {[] { return dialogtest::TopWindow(u"Print History of Selections") != 0; },
       [] {
         // The key must be down before the button is pressed, because it is looked at as the
         // dialog closes.
         NoteKeyState(kVkShift, true);
         dialogtest::Press(dialogtest::TopWindow(u"Print History of Selections"), 1);
       }},
      {[&] { return (fontOffered = FontDialogChoose(u"Arial", 36, false, false)); },
       [] {
         NoteKeyState(kVkShift, false);
         FontDialogPress(kIdOk);
       }},
  });
  EXPECT_TRUE(history.print());
  // Released once more in case the font step never ran, so that no later test sees Shift held.
  NoteKeyState(kVkShift, false);
  EXPECT_TRUE(shifted.finished());
  EXPECT_TRUE(fontOffered);
  const std::string second = queue + "/Office-2.pdf";
  ASSERT_TRUE(std::filesystem::exists(second));
  EXPECT_GT(plainHeight, 9.0) << "a sixth of an inch is 12 points";
  EXPECT_LT(plainHeight, 18.0);
  // At 150 dots per inch 36 points are 75 dots. Sized for a 96 dpi screen they would be 48 dots,
  // about 23 points on paper, and miss the lower bound of 32.4.
  EXPECT_GT(titleHeight(second), 36.0 * 0.9) << "36 points";
  EXPECT_LT(titleHeight(second), 36.0 * 1.6);
  // The printers and their queue folder are set for the whole program, so they are taken back at
  // the end.
  SetTestPrinterQueueFolder("");
  RemoveTestPrinters();
}

}  // namespace
}  // namespace norvane::windows
