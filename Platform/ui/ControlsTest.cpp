// How predefined controls draw what their parent decides: push buttons in
// the symbol face, statics in the colour the parent sets.

#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QComboBox>
#include <QImage>
#include <QTest>
#include <QTextEdit>
#include <QWidget>

#include "Platform/core/Window.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/RichText.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// A ColorRef keeps red in its lowest byte, then green, then blue, so 0xC0 is red 192 with no green
// or blue. By the same order 0x0000FFFF below is red and green at full, and 0x00FF0000 in the
// drawing handler is blue.
constexpr ColorRef kParentTextColour = 0x000000C0;  // a dark red
// Tests set these handles to single out one control. colouringProc compares them with the control
// named in lParam, and 0 stands for none chosen.
WindowHandle g_colouredStatic = 0;
WindowHandle g_colouredEdit = 0;
constexpr ColorRef kParentEditBase = 0x0000FFFF;  // yellow
// Null means that nothing is recorded. A test points this at a vector on its own stack, so the
// pointer must be cleared before the parent goes: messages sent while it is destroyed would
// otherwise be written into a dead vector. The other recording pointers below follow the same
// rule.
std::vector<uint32_t>* g_notices = nullptr;       // the codes of kMsgCommand
constexpr int kOwnerRowHeight = 24;
std::vector<uint32_t>* g_drawnRows = nullptr;  // the rows kMsgDrawItem drew
std::vector<Rect>* g_drawnAreas = nullptr;     // and the rectangles it drew them in
// One recorded scroll message, with the two halves of wParam taken apart. The defaulted comparison
// lets a test compare a whole vector of steps, order included, in one expectation.
struct ScrollNotice {
  uint32_t message;
  uint32_t code;
  uint32_t position;
  bool operator==(const ScrollNotice&) const = default;
};
std::vector<ScrollNotice>* g_scrolls = nullptr;   // the spin controls' steps
bool g_reselectOnChange = false;                  // LBN_SELCHANGE answered by selecting row 0
std::vector<uintptr_t>* g_deletedData = nullptr;  // the data kMsgDeleteItem told

// Colours only its one static; every other control keeps its own.
LResult colouringProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  // The handler colours the control in two ways: the text colour is set on the device context that
  // came in wParam, and the background is the brush handle it returns. Messages from other
  // controls fall through to DefWindowProc at the end.
  if (message == kMsgCtlColorStatic && static_cast<WindowHandle>(lParam) == g_colouredStatic) {
    SetTextColor(static_cast<DcHandle>(wParam), kParentTextColour);
    return static_cast<LResult>(GetSysColorBrush(kColorBtnFace));
  }
  if (message == kMsgCtlColorEdit && static_cast<WindowHandle>(lParam) == g_colouredEdit) {
    // Made on the first match and kept for the rest of the run, because the control paints with
    // the returned handle after this handler has ended. A brush made and deleted within the call,
    // as the row drawing below does, could not be returned.
    static const GdiHandle base = CreateSolidBrush(kParentEditBase);
    SetTextColor(static_cast<DcHandle>(wParam), kParentTextColour);
    return static_cast<LResult>(base);
  }
  // The notice code is the high half of wParam. It is recorded without returning, so the
  // reselection below still sees the same message and DefWindowProc gets it as well.
  if (message == kMsgCommand && g_notices != nullptr) g_notices->push_back(HighWord(wParam));
  // This sends to the control that is still in the middle of telling its notice. Were the
  // selection made here told as a change too, the handler would be entered again, and the count in
  // the list box test would rise above one.
  if (message == kMsgCommand && HighWord(wParam) == kLbnSelChange && g_reselectOnChange) {
    SendMessage(static_cast<WindowHandle>(lParam), kLbSetCurSel, 0, 0);
  }
  // The position travels in 16 bits, the high half of wParam, so it fits only positions up to
  // 65535. While no test listens, the message goes on to DefWindowProc instead.
  if ((message == kMsgVScroll || message == kMsgHScroll) && g_scrolls != nullptr) {
    g_scrolls->push_back({message, LowWord(wParam), HighWord(wParam)});
    return 0;
  }
  if (message == kMsgDeleteItem && g_deletedData != nullptr) {
    g_deletedData->push_back(reinterpret_cast<const DeleteItemInfo*>(lParam)->itemData);
    return 1;
  }
  // List boxes and list views get a row height of 24 in place of the one the structure came with.
  // Other control types keep theirs, though the message is answered with 1 for them too.
  if (message == kMsgMeasureItem) {
    auto* measure = reinterpret_cast<MeasureItemInfo*>(lParam);
    if (measure->controlType == kOdtListBox || measure->controlType == kOdtListView) {
      measure->height = kOwnerRowHeight;
    }
    return 1;
  }
  if (message == kMsgDrawItem) {
    // Each row in the colour its data names, a selected one in blue.
    auto* draw = reinterpret_cast<DrawItemInfo*>(lParam);
    if (g_drawnRows != nullptr) g_drawnRows->push_back(draw->itemId);
    if (g_drawnAreas != nullptr) g_drawnAreas->push_back(draw->area);
    // The item data doubles as the fill colour, so a test picks a row's colour by setting its
    // data. Selection wins over it: a row with data 0x0000FF00 is green until selected, then blue.
    const ColorRef colour =
        (draw->itemState & kOdsSelected) != 0 ? 0x00FF0000 : static_cast<ColorRef>(draw->itemData);
    const GdiHandle brush = CreateSolidBrush(colour);
    FillRect(draw->dc, draw->area, brush);
    // The brush serves only this one fill, so it is deleted at once. Rows are drawn again and
    // again, and each call would otherwise leave a brush behind.
    DeleteObject(brush);
    return 1;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// Gives each test a visible 300 by 200 parent whose window procedure is colouringProc. Tests steer
// that procedure through the globals above, create controls under parent_, and read back either
// the recorded messages or the painted pixels.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    // The class outlives a single test, so from the second SetUp in a process onward registering
    // it may answer that it exists already. Both answers are accepted.
    const PlatformStatus s = RegisterClass(WindowClass{"ControlsTestParent", colouringProc, 0});
    ASSERT_TRUE(s == kPlatformOk || s == kPlatformExists);
    parent_ =
        CreateWindowEx(0, "ControlsTestParent", "", kWsVisible, 0, 0, 300, 200, 0, 0, nullptr);
    ASSERT_NE(parent_, 0u);
  }
  void TearDown() override {
    // The globals are reset before DestroyWindow, since destroying the parent takes its remaining
    // children with it and their last messages reach colouringProc. By now the test body has ended
    // and the vectors it pointed to are gone.
    g_colouredStatic = 0;
    g_colouredEdit = 0;
    g_notices = nullptr;
    g_drawnRows = nullptr;
    g_drawnAreas = nullptr;
    g_scrolls = nullptr;
    g_reselectOnChange = false;
    g_deletedData = nullptr;
    if (symbols_ != 0) DeleteObject(symbols_);
    DestroyWindow(parent_);
    ui_test::Pump();
  }
  WindowHandle child(const char* className, const char* text, uint32_t style, int x) {
    // Each control is 60 by 30 at y 10, and its id is x + 1, so x 10 gives id 11. Callers that
    // want several side by side space them 80 apart, which leaves a gap of 20 and keeps the ids
    // distinct.
    return CreateWindowEx(0, className, text, kWsChild | kWsVisible | style, x, 10, 60, 30, parent_,
                          static_cast<uintptr_t>(x + 1), nullptr);
  }
  // The control as it paints now.
  static QImage painted(WindowHandle control) {
    // Pending messages are handled first, so that a font, selection or colour just set is in the
    // picture. The fixed 32-bit format makes images comparable with each other and gives every
    // pixel full alpha, which the comparisons with qRgb() values need.
    ui_test::Pump();
    return WidgetOfWindow(control)->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  GdiHandle symbolFont() {
    // The font is made on first use and shared by the buttons of one test. The handle stays 0 in
    // tests that never ask for it, and TearDown then has nothing to delete.
    if (symbols_ == 0)
      symbols_ = CreateFont(-20, 0, 0, 0, 400, false, false, false, 2, 0, 0, 0, 0, u"Marlett");
    return symbols_;
  }

  WindowHandle parent_ = 0;
  GdiHandle symbols_ = 0;
};

// The pixels of text colour (dark) inside the middle of the image.
std::vector<QPoint> darkPixels(const QImage& image) {
  std::vector<QPoint> out;
  // A border of 4 pixels is left out on every side so that the control's frame does not count as
  // ink. An image 8 pixels high or less yields no points at all.
  for (int y = 4; y < image.height() - 4; ++y) {
    for (int x = 4; x < image.width() - 4; ++x) {
      const QRgb p = image.pixel(x, y);
      if (qRed(p) < 80 && qGreen(p) < 80 && qBlue(p) < 80) out.push_back(QPoint(x, y));
    }
  }
  return out;
}

TEST_F(ControlsTest, PushButtonsInTheSymbolFaceDrawTheirArrowsNotTheirDigits) {
  const WindowHandle left = child("Button", "3", 0, 10);
  const WindowHandle right = child("Button", "4", 0, 90);
  const WindowHandle plain = child("Button", "3", 0, 170);
  ASSERT_NE(left, 0u);
  // The plain button has the same size and the same text \"3\" as the left one and is never given
  // the symbol font, so it serves as the picture of the ordinary digit.
  const QImage digit = painted(plain);
  for (WindowHandle button : {left, right}) SendMessage(button, kMsgSetFont, symbolFont(), 1);
  const QImage leftArrow = painted(left);
  const QImage rightArrow = painted(right);
  const std::vector<QPoint> leftInk = darkPixels(leftArrow);
  ASSERT_GT(leftInk.size(), 20u) << "the arrow has a body";
  EXPECT_NE(leftArrow, digit) << "the symbol face's \"3\" is not the digit";
  // The two arrows are mirror images of each other, which no digits are.
  const std::vector<QPoint> rightInk = darkPixels(rightArrow);
  ASSERT_EQ(leftInk.size(), rightInk.size());
  const int width = leftArrow.width();
  std::size_t mirrored = 0;
  for (const QPoint& p : leftInk) {
    // Column x is matched with column width - 1 - x on the same row: in an image 60 wide, ink at
    // 20 must have its partner at 39.
    const QRgb across = rightArrow.pixel(width - 1 - p.x(), p.y());
    if (qRed(across) < 80 && qGreen(across) < 80 && qBlue(across) < 80) ++mirrored;
  }
  // At least nine tenths of the ink must have a mirrored partner, written in whole numbers to
  // avoid division: 50 points need 45. The tolerance leaves room for edge pixels that are shaded
  // differently on the two sides.
  EXPECT_GE(mirrored * 10, leftInk.size() * 9);
  // The left arrow's tip points left: its leftmost ink lies left of the
  // right arrow's.
  int leftMost = width;
  for (const QPoint& p : leftInk) leftMost = std::min(leftMost, p.x());
  int rightLeftMost = width;
  for (const QPoint& p : rightInk) rightLeftMost = std::min(rightLeftMost, p.x());
  EXPECT_LT(leftMost, rightLeftMost);
}

TEST_F(ControlsTest, AStaticPaintsInTheTextColourItsParentSetsAndFollowsItsChanges) {
  const WindowHandle coloured = child("Static", "XXXX", 0, 10);
  const WindowHandle own = child("Static", "XXXX", 0, 90);
  g_colouredStatic = coloured;
  // Looks for one pixel that matches exactly. The ColorRef is taken apart by hand because QRgb
  // holds red and blue in the opposite order. Blended pixels at the edges of a glyph do not count,
  // only those in the pure colour.
  const auto hasColour = [](const QImage& image, ColorRef colour) {
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        if (qRed(p) == static_cast<int>(colour & 0xFF) &&
            qGreen(p) == static_cast<int>((colour >> 8) & 0xFF) &&
            qBlue(p) == static_cast<int>((colour >> 16) & 0xFF)) {
          return true;
        }
      }
    }
    return false;
  };
  // Text drawn at full strength somewhere in the glyphs' middles.
  InvalidateRect(coloured, nullptr, true);
  EXPECT_TRUE(hasColour(painted(coloured), kParentTextColour));
  EXPECT_FALSE(hasColour(painted(own), kParentTextColour))
      << "a parent answering 0 changes nothing";
  // Another colour from the parent shows at the next paint.
  g_colouredStatic = own;
  InvalidateRect(own, nullptr, true);
  EXPECT_TRUE(hasColour(painted(own), kParentTextColour));
}

TEST_F(ControlsTest, AltAndALetterInAControlOpenTheTopLevelWindowsMenu) {
  std::vector<uint32_t> commands;
  // A lambda used as a window procedure cannot capture, so the vector and the procedure it
  // replaces are reached through statics. They outlast the test, which is why heard is cleared at
  // the end.
  static std::vector<uint32_t>* heard = nullptr;
  static WindowProc own = nullptr;
  heard = &commands;
  own = SetWindowProc(parent_, [](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
    if (m == kMsgSysCommand && heard != nullptr) {
      // The low four bits of a system command's wParam are reserved for the system and are masked
      // off before comparing. Returning 0 ends the message here, so no menu really opens and the
      // loop can go on to the next control.
      heard->push_back(static_cast<uint32_t>(wp & 0xFFF0));
      heard->push_back(static_cast<uint32_t>(lp));
      return 0;
    }
    return CallWindowProc(own, w, m, wp, lp);
  });
  for (const auto& [className, style] : {std::pair<const char*, uint32_t>{"Edit", 0},
                                         {"ComboBox", 3},
                                         {"ListBox", 0},
                                         {"Button", 0}}) {
    SCOPED_TRACE(className);
    commands.clear();
    const WindowHandle control = child(className, "", style, 10);
    // The key message goes to the child, while the procedure listening is the parent's. The
    // expected pair, the menu command and then the letter, can therefore only be recorded if the
    // control passes the key up.
    SendMessage(control, kMsgSysChar, 'f', 0);
    EXPECT_EQ(commands, (std::vector<uint32_t>{kScKeyMenu, 'f'}));
    DestroyWindow(control);
  }
  heard = nullptr;
  SetWindowProc(parent_, own);
}

TEST_F(ControlsTest, AComboBoxTellsItsListDroppingAndHowItClosed) {
  const WindowHandle combo = CreateWindowEx(0, "ComboBox", "", kWsChild | kWsVisible | 3, 10, 10,
                                            120, 100, parent_, 100, nullptr);
  ASSERT_NE(combo, 0u);
  for (const char16_t* word : {u"North", u"South", u"East"}) {
    SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(word));
  }
  std::vector<uint32_t> notices;
  // Recording starts only after the entries are in, so filling the list cannot add to the notices
  // compared below.
  g_notices = &notices;
  auto* box = qobject_cast<QComboBox*>(WidgetOfWindow(combo));
  ASSERT_NE(box, nullptr);
  struct Case {
    const char* name;
    Qt::Key key;
    std::vector<uint32_t> expected;
  };
  // Both rounds move the popup's highlight to row 1 and differ only in the closing key. The whole
  // sequence is compared, so the order counts as well: the selection's outcome is told before the
  // list's closing.
  for (const Case& c :
       {Case{"an entry chosen with Enter",
             Qt::Key_Return,
             {kCbnDropDown, kCbnSelChange, kCbnSelEndOk, kCbnCloseUp}},
        Case{"Escape", Qt::Key_Escape, {kCbnDropDown, kCbnSelEndCancel, kCbnCloseUp}}}) {
    notices.clear();
    SendMessage(combo, kCbShowDropDown, 1, 0);
    ui_test::Pump();
    ASSERT_TRUE(box->view()->isVisible()) << c.name;
    box->view()->setCurrentIndex(box->model()->index(1, 0));
    QTest::keyClick(box->view(), c.key);
    ui_test::Pump();
    EXPECT_EQ(notices, c.expected) << c.name;
    EXPECT_EQ(SendMessage(combo, kCbGetDroppedState, 0, 0), 0) << c.name;
  }
  EXPECT_EQ(SendMessage(combo, kCbGetCurSel, 0, 0), 1) << "Enter chose the second entry";
}

TEST_F(ControlsTest, AListBoxTellsOnlyTheUsersSelectionsNotItsOwners) {
  const WindowHandle list = CreateWindowEx(0, "ListBox", "", kWsChild | kWsVisible | kLbsNotify, 10,
                                           10, 150, 120, parent_, 200, nullptr);
  ASSERT_NE(list, 0u);
  for (const char16_t* word : {u"North", u"South", u"East"}) {
    SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(word));
  }
  std::vector<uint32_t> notices;
  g_notices = &notices;
  SendMessage(list, kLbSetCurSel, 2, 0);
  ui_test::Pump();
  EXPECT_TRUE(notices.empty()) << "the owner's own selection was told as the user's";

  // The user's click is told once, and the owner selecting again on that
  // notice (as a window that shows the row's item does) tells nothing more.
  g_reselectOnChange = true;
  auto* view = qobject_cast<QAbstractItemView*>(WidgetOfWindow(list));
  ASSERT_NE(view, nullptr);
  const QRect row = view->visualRect(view->model()->index(1, 0));
  // visualRect() gives viewport coordinates, so the click has to go to the viewport and not to the
  // view around it.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
  ui_test::Pump();
  // Only the change code is counted, because a click can bring other notices with it, such as
  // those for the focus.
  EXPECT_EQ(std::count(notices.begin(), notices.end(), kLbnSelChange), 1);
  EXPECT_EQ(SendMessage(list, kLbGetCurSel, 0, 0), 0);
}

// The focus leaving one control is told before it reaches the next; a
// list box without kLbsNotify tells nothing.
TEST_F(ControlsTest, ControlsTellTheFocusLeavingBeforeItArrives) {
  const WindowHandle edit =
      CreateWindowEx(0, "Edit", "", kWsChild | kWsVisible, 10, 10, 100, 20, parent_, 201, nullptr);
  const WindowHandle list = CreateWindowEx(0, "ListBox", "", kWsChild | kWsVisible | kLbsNotify, 10,
                                           40, 100, 60, parent_, 202, nullptr);
  const WindowHandle combo = CreateWindowEx(0, "ComboBox", "", kWsChild | kWsVisible | 2, 10, 110,
                                            100, 80, parent_, 203, nullptr);
  const WindowHandle quiet = CreateWindowEx(0, "ListBox", "", kWsChild | kWsVisible, 120, 10, 100,
                                            60, parent_, 204, nullptr);
  ASSERT_TRUE(edit != 0 && list != 0 && combo != 0 && quiet != 0);
  // The starting focus is set before recording begins, so the edit's own focus notice stays out of
  // the first step.
  SetFocus(edit);
  ui_test::Pump();
  std::vector<uint32_t> notices;
  g_notices = &notices;
  // The steps form a chain, each starting from the control the one before it ended on. The last
  // goes from the quiet list back to the edit, so it expects only the edit's arrival and no word
  // of the list being left.
  const struct {
    WindowHandle to;
    std::vector<uint32_t> expected;
  } steps[] = {
      {list, {kEnKillFocus, kLbnSetFocus}},
      {combo, {kLbnKillFocus, kCbnSetFocus}},
      {quiet, {kCbnKillFocus}},
      {edit, {kEnSetFocus}},
  };
  for (const auto& step : steps) {
    notices.clear();
    SetFocus(step.to);
    ui_test::Pump();
    EXPECT_EQ(notices, step.expected) << "focus to control " << GetDlgCtrlID(step.to);
  }
}

TEST_F(ControlsTest, AnOwnerDrawnListBoxHasRowsOfTheParentsHeightDrawnByTheParent) {
  const WindowHandle list =
      CreateWindowEx(0, "ListBox", "", kWsChild | kWsVisible | kLbsOwnerDrawFixed | kLbsHasStrings,
                     10, 10, 120, 100, parent_, 200, nullptr);
  ASSERT_NE(list, 0u);
  const ColorRef colours[] = {0x000000FF, 0x0000FF00};  // red, green
  for (int i = 0; i < 2; ++i) {
    const LResult at = SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(u"row"));
    SendMessage(list, kLbSetItemData, static_cast<WParam>(at), static_cast<LParam>(colours[i]));
  }
  std::vector<uint32_t> drawn;
  g_drawnRows = &drawn;
  EXPECT_EQ(SendMessage(list, kLbGetItemHeight, 0, 0), kOwnerRowHeight);
  // Row 1 has green as its data but is selected, so it must come out blue. Row 0 keeps the red of
  // its data.
  SendMessage(list, kLbSetCurSel, 1, 0);
  QWidget* widget = WidgetOfWindow(list);
  const QImage image = painted(list);
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), 0u), drawn.end());
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), 1u), drawn.end());
  // The rows' middles, inside the frame: row 0 in its data's red, row 1,
  // selected, in blue; below them the list's own background.
  const int x = widget->width() / 2;
  // Half the difference between widget and viewport height is the frame's thickness, provided it
  // is equal above and below and no horizontal scroll bar takes space. With a frame of 2, the
  // rows' middles lie at 14 and 38, and the point below them at 62.
  const int frame =
      (widget->height() - qobject_cast<QAbstractScrollArea*>(widget)->viewport()->height()) / 2;
  EXPECT_EQ(image.pixel(x, frame + kOwnerRowHeight / 2), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(x, frame + kOwnerRowHeight * 3 / 2), qRgb(0, 0, 255));
  EXPECT_NE(image.pixel(x, frame + kOwnerRowHeight * 5 / 2), qRgb(0, 255, 0));
  std::u16string text(8, u'\0');
  SendMessage(list, kLbGetText, 1, reinterpret_cast<LParam>(text.data()));
  // The buffer has 8 units and the text fills 3 of them plus a terminating zero. Going through
  // c_str() cuts the string at that zero, since the full buffer would not equal the literal.
  EXPECT_EQ(std::u16string(text.c_str()), u"row") << "its entries keep their texts";
}

// An owner-drawn report view has its parent draw each whole row at once,
// across every column, in rows of the parent's height.
TEST_F(ControlsTest, AnOwnerDrawnReportViewHasItsParentDrawEachWholeRow) {
  const WindowHandle view =
      CreateWindowEx(0, "SysListView32", "", kWsChild | kWsVisible | kLvsOwnerDrawFixed | 0x0001,
                     10, 10, 260, 150, parent_, 300, nullptr);
  ASSERT_NE(view, 0u);
  const int widths[] = {50, 70, 90};
  for (int i = 0; i < 3; ++i) {
    ListViewColumn column;
    column.width = widths[i];
    column.text = u"H";
    ASSERT_EQ(SendMessage(view, kLvmInsertColumn, static_cast<WParam>(i),
                          reinterpret_cast<LParam>(&column)),
              i);
  }
  const ColorRef colours[] = {0x000000FF, 0x0000FF00};  // red, green
  for (int i = 0; i < 2; ++i) {
    ListViewItem item;
    // Only the data field is marked as given, so the rows carry no text and what is seen in them
    // comes from the parent's drawing.
    item.mask = kLvifParam;
    item.item = i;
    item.data = static_cast<LParam>(colours[i]);
    ASSERT_EQ(SendMessage(view, kLvmInsertItem, 0, reinterpret_cast<LParam>(&item)), i);
  }
  std::vector<uint32_t> drawn;
  std::vector<Rect> areas;
  g_drawnRows = &drawn;
  g_drawnAreas = &areas;
  const QImage image = painted(view);
  ASSERT_FALSE(drawn.empty());
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), 1u), drawn.end());
  // The columns add up to 210. Were the cells drawn one by one, the areas would be 50, 70 and 90
  // wide and fail here. A wider area is allowed, as a row may run on past its last column.
  for (const Rect& area : areas) {
    EXPECT_GE(area.right - area.left, 50 + 70 + 90) << "a row is drawn across its columns";
    EXPECT_EQ(area.bottom - area.top, kOwnerRowHeight);
  }
  // The third column of each row shows the row's own colour.
  auto* scroll = qobject_cast<QAbstractScrollArea*>(WidgetOfWindow(view));
  ASSERT_NE(scroll, nullptr);
  // The image shows the whole widget, while the rows are laid out in the viewport. Its offset
  // takes in the frame and what sits above the rows, such as the header, so row 0 starts at
  // origin.y().
  const QPoint origin = scroll->viewport()->mapTo(scroll, QPoint(0, 0));
  // The first two columns end at 120, and 45 more is the middle of the third, which is 90 wide.
  const int x = origin.x() + 50 + 70 + 45;
  EXPECT_EQ(image.pixel(x, origin.y() + kOwnerRowHeight / 2), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(x, origin.y() + kOwnerRowHeight * 3 / 2), qRgb(0, 255, 0));
  EXPECT_GT(SendMessage(view, kLvmGetHeaderHeight, 0, 0), 0);
}

// A spin control steps its position within its range, tells its parent
// each step and shows the number in its buddy; at an end it stays.
TEST_F(ControlsTest, ASpinControlStepsWithinItsRangeAndShowsItInItsBuddy) {
  const WindowHandle buddy =
      CreateWindowEx(0, "Edit", "", kWsChild | kWsVisible, 10, 10, 40, 20, parent_, 400, nullptr);
  const WindowHandle spin =
      CreateWindowEx(0, "msctls_updown32", "", kWsChild | kWsVisible | kUdsSetBuddyInt, 50, 10, 16,
                     20, parent_, 401, nullptr);
  const WindowHandle across =
      CreateWindowEx(0, "msctls_updown32", "", kWsChild | kWsVisible | kUdsHorz, 80, 10, 30, 16,
                     parent_, 500, nullptr);
  ASSERT_NE(spin, 0u);
  ASSERT_NE(across, 0u);
  // The low end goes in wParam and the high end in lParam, so the range is 1 to 3 and the position
  // 9 sent next becomes 3.
  SendMessage(spin, kUdmSetRange32, 1, 3);
  SendMessage(spin, kUdmSetPos32, 0, 9);
  EXPECT_EQ(SendMessage(spin, kUdmGetPos32, 0, 0), 3) << "a position past the range is cut";
  // Starts one step below the top, before recording begins. Of the three actions that follow, the
  // first goes from 2 to 3, the second finds the end and tells nothing, and the third returns to
  // 2: two notices in all.
  SendMessage(spin, kUdmSetPos32, 0, 2);
  std::vector<ScrollNotice> scrolls;
  g_scrolls = &scrolls;
  auto* arrows = qobject_cast<QAbstractSlider*>(WidgetOfWindow(spin));
  ASSERT_NE(arrows, nullptr);
  arrows->triggerAction(QAbstractSlider::SliderSingleStepSub);  // the up arrow
  arrows->triggerAction(QAbstractSlider::SliderSingleStepSub);  // already at the top
  arrows->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(scrolls, (std::vector<ScrollNotice>{{kMsgVScroll, kSbThumbPosition, 3},
                                                {kMsgVScroll, kSbThumbPosition, 2}}));
  EXPECT_EQ(GetWindowText(buddy), u"2");
  scrolls.clear();
  // On the horizontal control the adding step raises the position, from 0 to 1, whereas on the
  // vertical one it is the subtracting step that raises it. The message also changes, to
  // kMsgHScroll.
  SendMessage(across, kUdmSetRange32, 0, 9999);
  qobject_cast<QAbstractSlider*>(WidgetOfWindow(across))
      ->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // the right arrow
  EXPECT_EQ(scrolls, (std::vector<ScrollNotice>{{kMsgHScroll, kSbThumbPosition, 1}}));
}

// An owner-drawn list box invalidated draws its rows again: they show
// what the owner keeps for them.
TEST_F(ControlsTest, AnOwnerDrawnListBoxInvalidatedDrawsItsRowsAgain) {
  const WindowHandle list =
      CreateWindowEx(0, "ListBox", "", kWsChild | kWsVisible | kLbsOwnerDrawFixed | kLbsHasStrings,
                     10, 10, 120, 100, parent_, 200, nullptr);
  ASSERT_NE(list, 0u);
  SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(u"row"));
  std::vector<uint32_t> drawn;
  g_drawnRows = &drawn;
  ShowWindow(parent_, kSwShow);
  // Handling one event can queue another, a repaint for instance, so Qt's events and the window
  // messages are run in turn for several rounds before the recorded rows are looked at.
  const auto settle = [] {
    for (int round = 0; round < 5; ++round) {
      QCoreApplication::processEvents();
      ui_test::Pump();
    }
  };
  settle();
  ASSERT_FALSE(drawn.empty());
  // The first painting has been seen and is now thrown away, so a row 0 found at the end can only
  // come from drawing after this point.
  drawn.clear();
  InvalidateRect(list, nullptr, true);
  settle();
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), 0u), drawn.end());
}

// The owner of an owner-drawn list hears of every entry going, with its
// data, whether deleted alone, emptied or destroyed with the list.
TEST_F(ControlsTest, AnOwnerDrawnListBoxTellsEachEntryGoingWithItsData) {
  const WindowHandle list =
      CreateWindowEx(0, "ListBox", "", kWsChild | kWsVisible | kLbsOwnerDrawFixed | kLbsHasStrings,
                     10, 10, 120, 100, parent_, 200, nullptr);
  ASSERT_NE(list, 0u);
  // Adds one row for each value and attaches the value in a second message, using the index the
  // first one returned. The values are plain numbers here, chosen only to be told apart.
  const auto add = [list](std::initializer_list<uintptr_t> data) {
    for (uintptr_t d : data) {
      const LResult at = SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(u"row"));
      SendMessage(list, kLbSetItemData, static_cast<WParam>(at), static_cast<LParam>(d));
    }
  };
  std::vector<uintptr_t> deleted;
  g_deletedData = &deleted;
  add({11, 22, 33});
  SendMessage(list, kLbDeleteString, 1, 0);
  EXPECT_EQ(deleted, (std::vector<uintptr_t>{22}));
  deleted.clear();
  SendMessage(list, kLbResetContent, 0, 0);
  EXPECT_EQ(deleted, (std::vector<uintptr_t>{11, 33}));
  deleted.clear();
  add({44, 55});
  // No messages are pumped between this call and the check, so the notices for 44 and 55 must
  // reach the parent while the list is being destroyed, not be posted for later.
  DestroyWindow(list);
  EXPECT_EQ(deleted, (std::vector<uintptr_t>{44, 55}));
}

// Without kLbsHasStrings an owner-drawn list keeps what it is given as the
// entry's data (the owner's pointers, say) and reads no text behind it; it
// finds an entry by that data. A list with strings keeps its texts.
TEST_F(ControlsTest, AnOwnerDrawnListWithoutStringsKeepsItsEntriesAsData) {
  struct Entry {
    std::uint64_t tag;  // no terminating zero unit where text would be read
  };
  // All bytes of both tags are non-zero, so code that took an entry for text would run past its
  // end. The list is given the addresses of these entries, and the array outlives it.
  Entry entries[2] = {{0x4141414141414141ull}, {0x4242424242424242ull}};
  const WindowHandle list =
      CreateWindowEx(0, "ListBox", "", kWsChild | kWsVisible | kLbsOwnerDrawFixed, 10, 10, 120, 100,
                     parent_, 201, nullptr);
  ASSERT_NE(list, 0u);
  for (Entry& e : entries) {
    EXPECT_GE(SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(&e)), 0);
  }
  EXPECT_EQ(SendMessage(list, kLbGetCount, 0, 0), 2);
  EXPECT_EQ(SendMessage(list, kLbGetItemData, 1, 0), reinterpret_cast<LParam>(&entries[1]));
  EXPECT_EQ(SendMessage(list, kLbGetTextLen, 0, 0), 0);
  // A start of -1 searches from the first row. With a start of 1 the search begins after row 1 and
  // must come round to find that same row. The value 0x1234 is compared as a number and matches
  // nothing.
  EXPECT_EQ(SendMessage(list, kLbFindStringExact, static_cast<WParam>(-1),
                        reinterpret_cast<LParam>(&entries[1])),
            1);
  EXPECT_EQ(SendMessage(list, kLbFindStringExact, 1, reinterpret_cast<LParam>(&entries[1])), 1);
  EXPECT_EQ(SendMessage(list, kLbFindStringExact, static_cast<WParam>(-1), 0x1234), kLbErr);
  std::vector<uintptr_t> deleted;
  g_deletedData = &deleted;
  DestroyWindow(list);
  EXPECT_EQ(deleted, (std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(&entries[0]),
                                             reinterpret_cast<uintptr_t>(&entries[1])}));
  const WindowHandle strings =
      CreateWindowEx(0, "ListBox", "", kWsChild | kWsVisible | kLbsOwnerDrawFixed | kLbsHasStrings,
                     10, 10, 120, 100, parent_, 202, nullptr);
  SendMessage(strings, kLbAddString, 0, reinterpret_cast<LParam>(u"row"));
  EXPECT_EQ(SendMessage(strings, kLbGetTextLen, 0, 0), 3);
  DestroyWindow(strings);
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

TEST_F(ControlsTest, EditsReplaceTheirSelectionAndKnowWhetherTheyWereChanged) {
  // The same steps run on a single-line edit, a multi-line one, and a multi-line one that scrolls
  // sideways, so the three must agree on positions, the changed flag and undo.
  for (const uint32_t style : {0u, kEsMultiline, kEsMultiline | kEsAutoHScroll}) {
    SCOPED_TRACE(style);
    const WindowHandle edit = child("Edit", "xabcy", style, 10);
    EXPECT_EQ(SendMessage(edit, kEmGetModify, 0, 0), 0) << "made with its text";
    SendMessage(edit, kEmSetSel, 1, 4);
    // The answer packs the start in the low 16 bits and the end in the high ones. Replacing the 3
    // selected characters with the 6 of {NAME} then leaves an empty selection behind the new text,
    // at 1 + 6 = 7.
    EXPECT_EQ(SendMessage(edit, kEmGetSel, 0, 0), static_cast<LResult>(1 | (4 << 16)));
    SendMessage(edit, kEmReplaceSel, 0, reinterpret_cast<LParam>(u"{NAME}"));
    EXPECT_EQ(GetWindowText(edit), u"x{NAME}y");
    EXPECT_EQ(SendMessage(edit, kEmGetSel, 0, 0), static_cast<LResult>(7 | (7 << 16)));
    EXPECT_EQ(SendMessage(edit, kEmGetModify, 0, 0), 1);
    // The flag is cleared by hand so that the 1 read after the key message can only come from the
    // typing.
    SendMessage(edit, kEmSetModify, 0, 0);
    EXPECT_EQ(SendMessage(edit, kEmGetModify, 0, 0), 0);
    SendMessage(edit, kMsgChar, 'z', 1);
    EXPECT_EQ(SendMessage(edit, kEmGetModify, 0, 0), 1) << "typing changes it";
    EXPECT_EQ(SendMessage(edit, kEmCanUndo, 0, 0), 1);
    SendMessage(edit, kMsgUndo, 0, 0);
    // Only the absence of the typed letter is checked, so it does not matter whether one Undo
    // takes back more than that letter.
    EXPECT_EQ(GetWindowText(edit).find(u'z'), std::u16string::npos) << "Undo takes it back";
    SetWindowText(edit, std::u16string_view(u"new"));
    EXPECT_EQ(SendMessage(edit, kEmGetModify, 0, 0), 0) << "a text set is no change";
    DestroyWindow(edit);
  }
}

// The plain multi-line edit and the editable rich-text child answer the
// same line and selection queries.
TEST_F(ControlsTest, MultilineEditsAnswerWhichLineACharacterIsOnAndWhereALineStarts) {
  for (const char* className : {"Edit", kRichTextClassName}) {
    SCOPED_TRACE(className);
    const WindowHandle edit =
        CreateWindowEx(0, className, "", kWsChild | kWsVisible | kEsMultiline | kEsAutoHScroll, 10,
                       10, 200, 100, parent_, 7, nullptr);
    SetWindowText(edit, std::u16string_view(u"ab\ncd\nef"));
    EXPECT_EQ(GetWindowText(edit), u"ab\ncd\nef");
    EXPECT_EQ(SendMessage(edit, kEmLineFromChar, 4, 0), 1);
    EXPECT_EQ(SendMessage(edit, kEmLineFromChar, 99, 0), 2) << "past the end: the last line";
    EXPECT_EQ(SendMessage(edit, kEmLineIndex, 2, 0), 6);
    EXPECT_EQ(SendMessage(edit, kEmLineIndex, 3, 0), -1);
    SendMessage(edit, kEmSetSel, 4, 5);
    std::uint32_t start = 0, end = 0;
    SendMessage(edit, kEmGetSel, reinterpret_cast<WParam>(&start), reinterpret_cast<LParam>(&end));
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(end, 5u);
    EXPECT_EQ(SendMessage(edit, kEmLineFromChar, static_cast<WParam>(-1), 0), 1)
        << "the selection's line";
    EXPECT_EQ(SendMessage(edit, kEmLineIndex, static_cast<WParam>(-1), 0), 3) << "the caret's";
    SendMessage(edit, kEmReplaceSel, 1, reinterpret_cast<LParam>(u"X"));
    EXPECT_EQ(GetWindowText(edit), u"ab\ncX\nef");
    DestroyWindow(edit);
  }
}

TEST_F(ControlsTest, AnEditableRichChildTellsItsChangesOnlyOnceAskedAndCanBeMadeReadOnly) {
  std::vector<uint32_t> notices;
  g_notices = &notices;
  const WindowHandle rich =
      CreateWindowEx(0, kRichTextClassName, "", kWsChild | kWsVisible | kEsMultiline, 10, 10, 200,
                     100, parent_, 7, nullptr);
  SendMessage(rich, kEmReplaceSel, 1, reinterpret_cast<LParam>(u"a"));
  EXPECT_TRUE(notices.empty());
  // Until this mask is set, the replacement above goes untold. Afterwards one replacement gives
  // exactly one notice, as the comparison with a single-element vector demands.
  SendMessage(rich, kEmSetEventMask, 0, kEnmChange);
  SendMessage(rich, kEmReplaceSel, 1, reinterpret_cast<LParam>(u"b"));
  EXPECT_EQ(notices, std::vector<uint32_t>{kEnChange});
  EXPECT_EQ(GetWindowText(rich), u"ab");
  auto* widget = qobject_cast<QTextEdit*>(WidgetOfWindow(rich));
  ASSERT_NE(widget, nullptr);
  EXPECT_FALSE(widget->isReadOnly());
  SendMessage(rich, kEmSetReadOnly, 1, 0);
  EXPECT_TRUE(widget->isReadOnly());
  DestroyWindow(rich);
}

TEST_F(ControlsTest, ABareMultilineEditWrapsUnlessItScrollsSidewaysAndTakesItsParentsColours) {
  struct Case {
    uint32_t style;
    bool wraps;
  };
  for (const Case c :
       {Case{kEsMultiline | kEsAutoHScroll, false}, Case{kEsMultiline | kEsAutoVScroll, true}}) {
    SCOPED_TRACE(c.style);
    const WindowHandle edit =
        CreateWindowEx(0, "Edit", "one two three four five six seven eight nine ten",
                       kWsChild | kWsVisible | c.style, 10, 10, 80, 60, parent_, 7, nullptr);
    g_colouredEdit = edit;
    const QImage image = painted(edit);
    EXPECT_EQ(SendMessage(edit, kEmGetLineCount, 0, 0) > 1, c.wraps);
    const QRgb corner = image.pixel(image.width() - 2, image.height() - 2);
    EXPECT_EQ(corner, qRgb(255, 255, 0)) << "the parent's brush, up to the edge: no frame";
    // A click sent to it puts the caret there, the first line's end.
    const LParam end = static_cast<LParam>(MakeWParam(78, 4));
    SendMessage(edit, kMsgLButtonDown, 0, end);
    SendMessage(edit, kMsgLButtonUp, 0, end);
    const auto selection = static_cast<uintptr_t>(SendMessage(edit, kEmGetSel, 0, 0));
    EXPECT_GT(LowWord(selection), 3u);
    const LResult corner0 = SendMessage(edit, kEmPosFromChar, 0, 0);
    // The low word is the x position. Had the click scrolled the text sideways, x would be
    // negative and read as a large unsigned word, so this also shows that the view stayed put. The
    // text has 48 characters, which puts 500 past its end.
    EXPECT_LT(LowWord(static_cast<uintptr_t>(corner0)), 4u) << "the first character at the left";
    EXPECT_EQ(SendMessage(edit, kEmPosFromChar, 500, 0), -1);
    DestroyWindow(edit);
  }
}

}  // namespace
}  // namespace norvane
