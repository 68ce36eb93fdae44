/*
 * Drives menu bars through the public window and menu calls on real Qt widgets: what a bar does to
 * the client area, which messages the owner hears, who destroys which menu, and which entry the
 * keyboard opens. Two of the window procedures write to vectors that a test hands them through
 * g_menuLog or g_loopLog and takes back at its end. Qt leaves part of showing and deleting to its
 * event loop, which ui_test::Pump runs where a test depends on it.
 */
#include "Platform/ui/MenuBar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <vector>

#include "Platform/ui/Keyboard.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// Points at a local of the running test and is null otherwise; the test has to reset it before
// that local goes.
std::vector<Msg>* g_menuLog = nullptr;

// While a log is set, the three logged messages are answered here and not passed on, so kMsgClose
// does not reach the default handling.
LResult barOwnerProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (g_menuLog != nullptr &&
      (message == kMsgCommand || message == kMsgInitMenuPopup || message == kMsgClose)) {
    g_menuLog->push_back(Msg{window, message, wParam, lParam, 0});
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

TEST(MenuBar, AWindowWithABarKeepsItsClientAreaBelowItAndHearsItsCommands) {
  ui_test::EnsureUiThread();
  std::vector<Msg> log;
  g_menuLog = &log;
  RegisterClassOnce(WindowClass{"MenuBarOwner", barOwnerProc, 1});
  const WindowHandle window =
      CreateWindowEx(0, "MenuBarOwner", "Owner", kWsCaption, 0, 0, 400, 300, 0, 0, nullptr);
  ASSERT_NE(window, 0u);
  MenuHandle bar = CreateMenu();
  MenuHandle file = CreatePopupMenu();
  AppendMenuW(file, kMfString, 77, u"&Open");
  // The item takes the popup over, so destroying bar later destroys file as well.
  AppendMenuW(bar, kMfPopup, reinterpret_cast<uintptr_t>(file), u"&File");
  ASSERT_TRUE(SetMenu(window, bar));
  EXPECT_EQ(GetMenu(window), bar);
  ShowWindow(window, kSwShowNormal);
  ui_test::Pump();

  Rect client;
  Rect outer;
  GetClientRect(window, &client);
  GetWindowRect(window, &outer);
  EXPECT_EQ(outer.width(), 400);
  EXPECT_LT(client.height(), 300) << "the bar takes the top of the window";
  EXPECT_EQ(GetActiveWindow() == 0 || GetActiveWindow() == window, true);

  auto* main = dynamic_cast<QMainWindow*>(WidgetOfWindow(window)->window());
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(main->menuBar()->actions().size(), 1);
  QMenu* entry = main->menuBar()->actions()[0]->menu();
  ASSERT_NE(entry, nullptr);
  // Emitting the signal runs the same slots as a real opening, at once and without a popup on the
  // screen.
  emit entry->aboutToShow();
  ASSERT_EQ(entry->actions().size(), 1) << "built from the popup when it opens";
  entry->actions()[0]->trigger();
  // kMsgMenuSelect is sent before kMsgInitMenuPopup but is not logged, so the latter comes first
  // here.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0].message, kMsgInitMenuPopup);
  EXPECT_EQ(log[0].wParam, reinterpret_cast<WParam>(file));
  EXPECT_EQ(log.back().message, kMsgCommand);
  EXPECT_EQ(log.back().wParam, 77u);

  main->close();
  EXPECT_EQ(log.back().message, kMsgClose) << "closing the main window asks the procedure";
  EXPECT_TRUE(IsWindow(window));

  DestroyWindow(window);
  EXPECT_EQ(GetMenu(window), nullptr);
  EXPECT_FALSE(IsMenu(bar)) << "the window's end destroys the menu its bar shows";
  EXPECT_FALSE(IsMenu(file));
  ui_test::Pump();
  g_menuLog = nullptr;
}

// A bar menu open as its window goes never closes on its own: the menu
// loop ends with it, and the next menu's owner hears its own loop.
std::vector<uint32_t>* g_loopLog = nullptr;

LResult loopOwnerProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (g_loopLog != nullptr && (message == kMsgEnterMenuLoop || message == kMsgExitMenuLoop))
    g_loopLog->push_back(message);
  return DefWindowProc(window, message, wParam, lParam);
}

TEST(MenuBar, AMenuOpenAsItsWindowGoesEndsTheMenuLoop) {
  ui_test::EnsureUiThread();
  RegisterClassOnce(WindowClass{"MenuLoopOwner", loopOwnerProc, 1});
  std::vector<uint32_t> log;
  g_loopLog = &log;
  const WindowHandle window =
      CreateWindowEx(0, "MenuLoopOwner", "Owner", kWsCaption, 0, 0, 200, 100, 0, 0, nullptr);
  ASSERT_NE(window, 0u);
  MenuHandle bar = CreateMenu();
  MenuHandle file = CreatePopupMenu();
  AppendMenuW(file, kMfString, 77, u"&Open");
  AppendMenuW(bar, kMfPopup, reinterpret_cast<uintptr_t>(file), u"&File");
  ASSERT_TRUE(SetMenu(window, bar));
  auto* main = dynamic_cast<QMainWindow*>(WidgetOfWindow(window)->window());
  ASSERT_NE(main, nullptr);
  QMenu* entry = main->menuBar()->actions()[0]->menu();
  ASSERT_NE(entry, nullptr);
  emit entry->aboutToShow();  // opened; its window goes before it closes
  // aboutToShow has put the entry in the list of open menus, and no aboutToHide follows to take it
  // out.
  EXPECT_TRUE(InMenuLoop());
  EXPECT_EQ(log, std::vector<uint32_t>{kMsgEnterMenuLoop});
  QPointer<QMenu> shown(entry);
  DestroyWindow(window);
  EXPECT_FALSE(InMenuLoop()) << "the loop ends with its owner";
  // The window's widgets go once Qt's loop comes back, the bar's menus last.
  for (int i = 0; i < 5 && !shown.isNull(); ++i) {
    // One round may not be enough: the widget's destruction is what posts the deletion of its main
    // window, which takes the bar and its menus along.
    ui_test::Pump();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  ASSERT_TRUE(shown.isNull());
  EXPECT_FALSE(InMenuLoop()) << "no menu is open any longer";

  const WindowHandle other =
      CreateWindowEx(0, "MenuLoopOwner", "Other", kWsCaption, 0, 0, 200, 100, 0, 0, nullptr);
  MenuHandle popup = CreatePopupMenu();
  AppendMenuW(popup, kMfString, 5, u"Five");
  log.clear();
  // The chooser answers at once in place of a shown menu, as if the item with id 5 had been
  // picked.
  InstallPopupMenuChooser([](MenuHandle, int, int) { return 5u; });
  EXPECT_EQ(TrackPopupMenu(popup, kTpmReturnCmd | kTpmNoNotify, 0, 0, other), 5);
  InstallPopupMenuChooser(nullptr);
  // Were the first window's loop still active, enterMenuLoop would return early and
  // kMsgEnterMenuLoop would be missing here.
  EXPECT_EQ(log, (std::vector<uint32_t>{kMsgEnterMenuLoop, kMsgExitMenuLoop}));
  EXPECT_FALSE(InMenuLoop());
  DestroyMenu(popup);
  DestroyWindow(other);
  ui_test::Pump();
  g_loopLog = nullptr;
}

// A frame keeps several bar menus and shows one at a time: the one shown
// goes with the window, the others are the frame's to destroy, and a menu
// its owner destroyed while shown is not destroyed again.
TEST(MenuBar, TheWindowsEndDestroysOnlyTheMenuItsBarStillShows) {
  ui_test::EnsureUiThread();
  RegisterClassOnce(WindowClass{"MenuBarOwner", barOwnerProc, 1});
  const WindowHandle window =
      CreateWindowEx(0, "MenuBarOwner", "Owner", kWsCaption, 0, 0, 200, 100, 0, 0, nullptr);
  ASSERT_NE(window, 0u);
  MenuHandle first = CreateMenu();
  MenuHandle second = CreateMenu();
  ASSERT_TRUE(SetMenu(window, first));
  // The second call replaces the first menu in the window's record and leaves it alive, so the
  // test destroys it itself.
  ASSERT_TRUE(SetMenu(window, second));
  DestroyWindow(window);
  EXPECT_TRUE(IsMenu(first));
  EXPECT_FALSE(IsMenu(second));
  EXPECT_TRUE(DestroyMenu(first));

  const WindowHandle other =
      CreateWindowEx(0, "MenuBarOwner", "Other", kWsCaption, 0, 0, 200, 100, 0, 0, nullptr);
  MenuHandle shown = CreateMenu();
  ASSERT_TRUE(SetMenu(other, shown));
  EXPECT_TRUE(DestroyMenu(shown));
  // DestroyMenu told the bar to forget the handle, so the window's end finds no menu of its own to
  // destroy, even if later has the same address.
  EXPECT_EQ(GetMenu(other), nullptr);
  MenuHandle later = CreateMenu();  // may take the freed menu's place
  DestroyWindow(other);
  EXPECT_TRUE(IsMenu(later));
  DestroyMenu(later);
  ui_test::Pump();
}

TEST(MenuBar, AChildWindowGetsNoBar) {
  ui_test::EnsureUiThread();
  RegisterClassOnce(WindowClass{"MenuBarOwner", barOwnerProc, 1});
  const WindowHandle top =
      CreateWindowEx(0, "MenuBarOwner", "", kWsCaption, 0, 0, 100, 100, 0, 0, nullptr);
  const WindowHandle child =
      CreateWindowEx(0, "MenuBarOwner", "", kWsChild, 0, 0, 10, 10, top, 1, nullptr);
  MenuHandle bar = CreateMenu();
  // Refused before anything is recorded, so bar does not go with the window and stays the test's
  // to destroy.
  EXPECT_FALSE(SetMenu(child, bar));
  DestroyWindow(top);
  DestroyMenu(bar);
}

TEST(MenuBar, TheKeyboardOpensTheMenuOfTheBarThatItsKeysName) {
  ui_test::EnsureUiThread();
  RegisterClassOnce(WindowClass{"MenuKeysOwner", DefWindowProc, 1});
  const WindowHandle window =
      CreateWindowEx(0, "MenuKeysOwner", "Keys", kWsCaption, 0, 0, 400, 300, 0, 0, nullptr);
  // Keys sent to the child have to reach the bar of its top-level window, so each row is run on
  // both.
  const WindowHandle child = CreateWindowEx(0, "MenuKeysOwner", "", kWsChild | kWsVisible, 0, 0,
                                            100, 100, window, 0, nullptr);
  MenuHandle bar = CreateMenu();
  for (const char16_t* title : {u"&File", u"&Edit", u"E&xtra"}) {
    MenuHandle popup = CreatePopupMenu();
    AppendMenuW(popup, kMfString, 5, u"Item");
    AppendMenuW(bar, kMfPopup, reinterpret_cast<uintptr_t>(popup), title);
  }
  ASSERT_TRUE(SetMenu(window, bar));
  ShowWindow(window, kSwShowNormal);
  ui_test::Pump();
  QMenuBar* menuBar = dynamic_cast<QMainWindow*>(WidgetOfWindow(window)->window())->menuBar();

  // Bits 31 and 30 with a count of 1, the lParam of a released key. Presses are sent with 1, so
  // bit 30 is clear and MenuKeyDefault does not take them for repeats.
  constexpr LParam kUp = static_cast<LParam>(0xC0000001u);
  struct Key {
    uint32_t message;
    WParam key;
  };
  const Key altDown{kMsgSysKeyDown, kVkMenu};
  const Key altUp{kMsgSysKeyUp, kVkMenu};
  struct Row {
    const char* name;
    std::vector<Key> keys;
    int opened;  // the bar entry whose menu opens, -1 for none
  };
  // Alt+E by steps: Alt becomes the pending key, E down clears it, the character e is sent as the
  // command's letter and matches "&Edit" at index 1, and the release of Alt then finds nothing
  // pending. In "Alt and a plain key" it is kMsgKeyDown that clears the pending key, and no
  // character follows.
  const Row rows[] = {
      {"Alt pressed and released", {altDown, altUp}, 0},
      {"F10 pressed and released", {{kMsgSysKeyDown, kVkF10}, {kMsgSysKeyUp, kVkF10}}, 0},
      {"Alt+E",
       {altDown, {kMsgSysKeyDown, 'E'}, {kMsgSysChar, 'e'}, {kMsgSysKeyUp, 'E'}, altUp},
       1},
      {"Alt+X, a mnemonic inside the title",
       {altDown, {kMsgSysKeyDown, 'X'}, {kMsgSysChar, 'X'}, altUp},
       2},
      {"Alt+7, no entry's mnemonic",
       {altDown, {kMsgSysKeyDown, '7'}, {kMsgSysChar, '7'}, altUp},
       -1},
      {"Alt with another key between", {altDown, {kMsgSysKeyDown, kVkF10}, altUp}, -1},
      {"Alt and a plain key", {altDown, {kMsgKeyDown, 'Q'}, altUp}, -1},
  };
  for (const WindowHandle target : {window, child}) {
    for (const Row& row : rows) {
      for (const Key& key : row.keys) {
        const bool up = key.message == kMsgSysKeyUp;
        SendMessage(target, key.message, key.key, up ? kUp : 1);
      }
      ui_test::Pump();
      QWidget* popup = QApplication::activePopupWidget();
      QMenu* wanted = row.opened < 0 ? nullptr : menuBar->actions()[row.opened]->menu();
      EXPECT_EQ(popup, wanted) << row.name << (target == child ? " in a child" : "");
      // A popup left open would still be the active one when the next row is checked.
      if (popup != nullptr) popup->close();
      ui_test::Pump();
    }
  }
  DestroyWindow(window);
  DestroyMenu(bar);
  ui_test::Pump();
}

}  // namespace
}  // namespace norvane
