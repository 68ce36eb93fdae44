// Owner-drawn list boxes and combo boxes (heights, order, entries going,
// the shut box), simple combo boxes and the open list's window.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include "Platform/core/DialogTemplate.h"
#include "Platform/core/ResourceData.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// What the parent was asked and told.
struct Heard {
  std::vector<uint32_t> measured;  // the entries whose height it gave
  std::vector<uintptr_t> deleted;  // the data of entries gone
  std::vector<uint32_t> codes;     // kMsgCommand codes
  std::vector<uint32_t> drawnStates;
  std::vector<int> drawnWidths;  // the width of each row's area
  int compares = 0;
};
Heard* g_heard = nullptr;

// Gives an entry whose data has n in its top byte the height 10 + 4 n, any
// other 18; orders
// entries by descending data, and draws each entry in the colour its data
// names.
LResult parentProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kMsgMeasureItem: {
      auto* m = reinterpret_cast<MeasureItemInfo*>(lParam);
      if (g_heard != nullptr) g_heard->measured.push_back(m->itemId);
      const int n = static_cast<int>((m->itemData >> 24) & 0xFF);
      m->height = n != 0 ? 10 + 4 * n : 18;
      return 1;
    }
    case kMsgCompareItem: {
      auto* c = reinterpret_cast<CompareItemInfo*>(lParam);
      if (g_heard != nullptr) ++g_heard->compares;
      return c->itemData1 > c->itemData2 ? -1 : c->itemData1 < c->itemData2 ? 1 : 0;
    }
    case kMsgDeleteItem:
      if (g_heard != nullptr)
        g_heard->deleted.push_back(reinterpret_cast<const DeleteItemInfo*>(lParam)->itemData);
      return 1;
    case kMsgDrawItem: {
      auto* d = reinterpret_cast<DrawItemInfo*>(lParam);
      if (g_heard != nullptr) {
        g_heard->drawnStates.push_back(d->itemState);
        g_heard->drawnWidths.push_back(d->area.right - d->area.left);
      }
      const GdiHandle brush = CreateSolidBrush(static_cast<ColorRef>(d->itemData & 0xFFFFFF));
      FillRect(d->dc, d->area, brush);
      DeleteObject(brush);
      return 1;
    }
    case kMsgCommand:
      if (g_heard != nullptr) g_heard->codes.push_back(HighWord(wParam));
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

class OwnerDrawnLists : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    const PlatformStatus s = RegisterClass(WindowClass{"OwnerDrawnListsParent", parentProc, 0});
    ASSERT_TRUE(s == kPlatformOk || s == kPlatformExists);
    parent_ =
        CreateWindowEx(0, "OwnerDrawnListsParent", "", kWsVisible, 40, 40, 320, 240, 0, 0, nullptr);
    ASSERT_NE(parent_, 0u);
    g_heard = &heard_;
  }
  void TearDown() override {
    g_heard = nullptr;
    DestroyWindow(parent_);
    ui_test::Pump();
  }
  WindowHandle control(const char* className, uint32_t style, int height = 120) {
    return CreateWindowEx(0, className, "", kWsChild | kWsVisible | style, 10, 10, 140, height,
                          parent_, 300, nullptr);
  }
  static QImage painted(QWidget* widget) {
    ui_test::Pump();
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  WindowHandle parent_ = 0;
  Heard heard_;
};

// The rows of a list as painted: for each run of one colour down the
// middle of the viewport, its colour and height.
std::vector<std::pair<QRgb, int>> bands(const QImage& image, int x, int top, int bottom) {
  std::vector<std::pair<QRgb, int>> out;
  for (int y = top; y < bottom; ++y) {
    const QRgb p = image.pixel(x, y);
    if (out.empty() || out.back().first != p) {
      out.push_back({p, 1});
    } else {
      ++out.back().second;
    }
  }
  return out;
}

TEST_F(OwnerDrawnLists, AFixedListAsksItsHeightOnceAVariableOneOncePerEntry) {
  const WindowHandle fixed = control("ListBox", kLbsOwnerDrawFixed);
  for (uintptr_t data : {0x0000FFu, 0x00FF00u, 0xFF0000u})
    SendMessage(fixed, kLbAddString, 0, static_cast<LParam>(data));
  painted(WidgetOfWindow(fixed));
  EXPECT_EQ(heard_.measured.size(), 1u) << "asked once for every row";
  EXPECT_EQ(SendMessage(fixed, kLbGetItemHeight, 0, 0), 18);
  DestroyWindow(fixed);

  heard_.measured.clear();
  const WindowHandle variable = control("ListBox", kLbsOwnerDrawVariable, 150);
  // Red 14 pixels high, green 26, blue 18.
  const uintptr_t entries[] = {0x010000FF, 0x0400FF00, 0x02FF0000};
  for (uintptr_t data : entries) SendMessage(variable, kLbAddString, 0, static_cast<LParam>(data));
  EXPECT_EQ(heard_.measured, (std::vector<uint32_t>{0, 1, 2})) << "each asked when it came";
  QWidget* widget = WidgetOfWindow(variable);
  auto* area = qobject_cast<QAbstractScrollArea*>(widget);
  const QImage image = painted(widget);
  EXPECT_EQ(heard_.measured.size(), 3u) << "painting asks no more";
  const QRect view = area->viewport()->geometry();
  const auto rows = bands(image, view.center().x(), view.top(), view.top() + 14 + 26 + 18);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], std::make_pair(qRgb(255, 0, 0), 14));
  EXPECT_EQ(rows[1], std::make_pair(qRgb(0, 255, 0), 26));
  EXPECT_EQ(rows[2], std::make_pair(qRgb(0, 0, 255), 18));
  Rect second;
  ASSERT_EQ(SendMessage(variable, kLbGetItemRect, 1, reinterpret_cast<LParam>(&second)), 1);
  EXPECT_EQ(second.height(), 26);
  EXPECT_EQ(second.top, view.top() + 14);
}

// A sorted list or combo box without strings puts each entry where its
// parent's comparison says (here: descending data); with strings it sorts
// by text and asks nothing. Its entries go with their data, one notice each.
// A list box scrolls sideways only when its style asks for it, and its
// rows are as wide as the room beside its vertical scroll bar: a row made
// before the bar showed is not left wider than the list.
TEST_F(OwnerDrawnLists, ARowFillsTheRoomBesideTheScrollBarAndScrollsSidewaysOnlyWhenAsked) {
  for (const bool sideways : {false, true}) {
    SCOPED_TRACE(sideways ? "with kWsHScroll" : "without kWsHScroll");
    heard_.drawnWidths.clear();
    const WindowHandle list =
        control("ListBox", kLbsOwnerDrawFixed | kWsVScroll | (sideways ? kWsHScroll : 0u), 100);
    for (int i = 0; i < 20; ++i) SendMessage(list, kLbAddString, 0, static_cast<LParam>(0xFF));
    if (sideways) SendMessage(list, kLbSetHorizontalExtent, 400, 0);
    auto* area = qobject_cast<QAbstractScrollArea*>(WidgetOfWindow(list));
    ASSERT_NE(area, nullptr);
    painted(area);
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    EXPECT_EQ(area->horizontalScrollBar()->isVisible(), sideways);
    ASSERT_FALSE(heard_.drawnWidths.empty());
    const int wide = sideways ? 400 : area->viewport()->width();
    for (int width : heard_.drawnWidths) EXPECT_EQ(width, wide);
    DestroyWindow(list);
  }
}

TEST_F(OwnerDrawnLists, SortedEntriesWithoutStringsFollowTheParentsOrderAndGoWithTheirData) {
  struct Row {
    const char* className;
    uint32_t style;
    uint32_t add, count, data, reset;
  };
  const Row rows[] = {
      {"ListBox", kLbsOwnerDrawFixed | kLbsSort, kLbAddString, kLbGetCount, kLbGetItemData,
       kLbResetContent},
      {"ComboBox", kCbsDropDownList | kCbsOwnerDrawFixed | kCbsSort, kCbAddString, kCbGetCount,
       kCbGetItemData, kCbResetContent},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.className);
    heard_ = Heard{};
    const WindowHandle w = control(row.className, row.style);
    for (uintptr_t data : {5u, 1u, 9u, 5u, 7u})
      SendMessage(w, row.add, 0, static_cast<LParam>(data));
    EXPECT_GT(heard_.compares, 0);
    std::vector<uintptr_t> order;
    for (int i = 0; i < SendMessage(w, row.count, 0, 0); ++i)
      order.push_back(static_cast<uintptr_t>(SendMessage(w, row.data, static_cast<WParam>(i), 0)));
    EXPECT_EQ(order, (std::vector<uintptr_t>{9, 7, 5, 5, 1}));
    SendMessage(w, row.reset, 0, 0);
    EXPECT_EQ(heard_.deleted, order) << "emptied";
    heard_.deleted.clear();
    SendMessage(w, row.add, 0, 3);
    SendMessage(w, row.add, 0, 4);
    DestroyWindow(w);
    EXPECT_EQ(heard_.deleted, (std::vector<uintptr_t>{4, 3})) << "destroyed";
  }
  heard_ = Heard{};
  const WindowHandle strings = control("ListBox", kLbsOwnerDrawFixed | kLbsHasStrings | kLbsSort);
  for (const char16_t* text : {u"pear", u"Apple", u"fig"})
    SendMessage(strings, kLbAddString, 0, reinterpret_cast<LParam>(text));
  EXPECT_EQ(heard_.compares, 0);
  char16_t first[8] = {};
  SendMessage(strings, kLbGetText, 0, reinterpret_cast<LParam>(first));
  EXPECT_EQ(std::u16string(first), u"Apple");
}

// The shut box of an owner-drawn drop-down list is drawn by the parent,
// told it draws there, with the chosen entry's data.
TEST_F(OwnerDrawnLists, TheShutBoxOfAnOwnerDrawnListShowsTheChosenEntryAsTheParentDrawsIt) {
  const WindowHandle combo = control("ComboBox", kCbsDropDownList | kCbsOwnerDrawFixed);
  SendMessage(combo, kCbAddString, 0, 0x0000FF);
  SendMessage(combo, kCbAddString, 0, 0x00FF00);
  SendMessage(combo, kCbSetCurSel, 1, 0);
  QWidget* widget = WidgetOfWindow(combo);
  heard_.drawnStates.clear();
  const QImage image = painted(widget);
  ASSERT_FALSE(heard_.drawnStates.empty());
  EXPECT_NE(heard_.drawnStates.back() & kOdsComboBoxEdit, 0u);
  EXPECT_EQ(image.pixel(widget->width() / 4, widget->height() / 2), qRgb(0, 255, 0));
}

// A simple combo box shows its list under its edit at all times, with a
// "ComboLBox" window over it; a click there chooses, a double click is
// told; it never drops down.
TEST_F(OwnerDrawnLists, ASimpleComboShowsItsListUnderItsEditAndTellsADoubleClick) {
  const WindowHandle combo = control("ComboBox", kCbsSimple, 110);
  for (const char16_t* text : {u"Admin", u"Guest", u"Reader"})
    SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(text));
  auto* box = qobject_cast<QComboBox*>(WidgetOfWindow(combo));
  ASSERT_NE(box, nullptr);
  ui_test::Pump();
  QListView* list = box->findChild<QListView*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  EXPECT_GE(list->geometry().top(), box->lineEdit()->geometry().bottom());
  EXPECT_GT(list->height(), 3 * list->sizeHintForRow(0)) << "about as tall as the box allows";
  bool covered = false;
  for (WindowHandle child : GetChildWindows(combo)) {
    std::string name;
    Rect rect;
    covered |= GetWindowClassName(child, &name) && name == "ComboLBox" &&
               GetChildRect(child, &rect) && rect.top == list->geometry().top();
  }
  EXPECT_TRUE(covered);

  const QPoint second = list->visualRect(list->model()->index(1, 0)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
  ui_test::Pump();
  EXPECT_EQ(SendMessage(combo, kCbGetCurSel, 0, 0), 1);
  EXPECT_EQ(GetWindowText(combo), u"Guest");
  heard_.codes.clear();
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second);
  ui_test::Pump();
  EXPECT_NE(std::find(heard_.codes.begin(), heard_.codes.end(), kCbnDoubleClick),
            heard_.codes.end());
  heard_.codes.clear();
  SendMessage(combo, kCbShowDropDown, 1, 0);
  EXPECT_EQ(SendMessage(combo, kCbGetDroppedState, 0, 0), 0);
  EXPECT_EQ(std::find(heard_.codes.begin(), heard_.codes.end(), kCbnDropDown), heard_.codes.end());
  SendMessage(combo, kCbSetCurSel, 2, 0);
  EXPECT_EQ(list->currentIndex().row(), 2) << "the list follows the owner's choice";
}

// The open list of a drop-down is a "ComboLBox" window owned by the combo
// box, lying over the list; moving that window moves the list.
TEST_F(OwnerDrawnLists, TheOpenListsWindowMovesTheList) {
  const WindowHandle combo = control("ComboBox", kCbsDropDownList);
  for (const char16_t* text : {u"one", u"two", u"three"})
    SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(text));
  SendMessage(combo, kCbShowDropDown, 1, 0);
  ui_test::Pump();
  WindowHandle list = 0;
  for (WindowHandle w : GetThreadWindows()) {
    std::string name;
    if (GetWindowClassName(w, &name) && name == "ComboLBox") list = w;
  }
  ASSERT_NE(list, 0u);
  Rect before;
  ASSERT_TRUE(GetWindowRect(list, &before));
  MoveWindow(list, before.left + 150, before.top, before.width(), before.height(), false);
  ui_test::Pump();
  Rect after;
  ASSERT_TRUE(GetWindowRect(list, &after));
  EXPECT_EQ(after.left, before.left + 150);
  EXPECT_EQ(after.width(), before.width());
  auto* box = qobject_cast<QComboBox*>(WidgetOfWindow(combo));
  EXPECT_EQ(box->view()->window()->pos().x(), before.left + 150) << "the list itself moved";
  SendMessage(combo, kCbShowDropDown, 0, 0);
}

// An icon static of a template shows the icon its title names in the
// template's module.
TEST_F(OwnerDrawnLists, AnIconStaticShowsTheIconItsTemplateNames) {
  const ResourceData& module =
      EmbeddedResources(norvane_resources_ui_fixture_begin, norvane_resources_ui_fixture_end);
  DialogTemplate t;
  t.style = kWsPopup | kWsVisible | kDsSetFont;
  t.hasFont = true;
  t.pointSize = 8;
  t.face = u"MS Shell Dlg";
  t.cx = 60;
  t.cy = 40;
  DialogItemTemplate icon;
  icon.windowClass = ResourceId(u"Static");
  icon.title = ResourceId(static_cast<std::uint16_t>(200));  // the fixture's icon
  icon.style = kWsChild | kWsVisible | kSsIcon;
  icon.x = 4;
  icon.y = 4;
  icon.cx = 0;  // as a template's ICON statement gives it
  icon.cy = 0;
  icon.id = 7;
  t.items.push_back(icon);
  const WindowHandle dialog = CreateDialogFromTemplate(t, 0, nullptr, 0, &module);
  ASSERT_NE(dialog, 0u);
  QWidget* shown = WidgetOfWindow(GetDlgItem(dialog, 7));
  const QImage image = painted(shown);
  const QImage own = *IconImage(LoadIcon(&module, 200));
  ASSERT_EQ(shown->size(), own.size()) << "the static takes the icon's size";
  int same = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(own.pixel(x, y)) == 255 && image.pixel(x, y) == (own.pixel(x, y) | 0xFF000000u))
        ++same;
    }
  }
  EXPECT_GT(same, image.width() * image.height() / 4) << "the icon's own pixels";
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace norvane
