/*
 * Drives an MDI client inside a real frame through messages and checks what its children receive,
 * how they are stacked and what the window menu lists. The fixture gives each test a new frame,
 * client and window menu; tests make children with kMsgMdiCreate and in places compare the
 * client's answers with the state Qt keeps in QMdiArea and QMdiSubWindow. The children's window
 * procedures note messages in file-level vectors, then hand them to DefMDIChildProc. Those vectors
 * outlive a test, so a test clears the one it reads just before the step it checks.
 */
#include "Platform/ui/Mdi.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"

namespace norvane {
namespace {

struct SeenActivation {
  WindowHandle window;
  uint32_t message;
  WParam wParam;
  LParam lParam;
};

// Filled by ChildProc in order of arrival, so an index tells which child was told first.
std::vector<SeenActivation> g_activations;
// Overwritten by each creation of a child that uses ChildProc; read it right after the make() call
// it belongs to.
LParam g_createLParam = 0;
// What a user's drag of a child's frame brought: "command <id>", "move",
// "done" (the command's default handling returned) and the test's "release".
std::vector<std::string> g_drag;

// Notes the messages the tests look at and still passes every message to DefMDIChildProc, so the
// children behave as ordinary MDI children.
LResult ChildProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgNcCreate) {
    const auto* info = reinterpret_cast<const CreateInfo*>(lParam);
    // Two steps lead to the caller's value: createParam points to the MdiCreateStruct, whose
    // lParam holds it. This relies on the class being created through kMsgMdiCreate only.
    g_createLParam = static_cast<const MdiCreateStruct*>(info->createParam)->lParam;
  }
  if (message == kMsgMdiActivate) g_activations.push_back({window, message, wParam, lParam});
  if (message == kMsgMove) g_drag.push_back("move");
  if (message == kMsgSysCommand) {
    // The low four bits of a system command are not part of its identity, so they are masked off
    // before the number is compared.
    g_drag.push_back("command " + std::to_string(wParam & 0xFFF0));
    const LResult result = DefMDIChildProc(window, message, wParam, lParam);
    // Logged only after the default handling returns; entries between "command" and "done"
    // therefore happened while it was running.
    g_drag.push_back("done");
    return result;
  }
  return DefMDIChildProc(window, message, wParam, lParam);
}

class Mdi : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    // SetUp runs for every test, but the class name can be registered only once per process.
    RegisterClassOnce(WindowClass{"MdiTestChild", ChildProc, 1});
    g_activations.clear();
    windowMenu = CreatePopupMenu();
    AppendMenuW(windowMenu, kMfString, 100, u"&Cascade");
    const ui_test::MdiTestFrame made = ui_test::MakeMdiTestFrame(windowMenu);
    frame = made.frame;
    client = made.client;
  }
  void TearDown() override {
    // The frame goes first: its client lists children in windowMenu, so the menu has to outlive
    // them.
    DestroyWindow(frame);
    DestroyMenu(windowMenu);
  }

  // Creates a child through the client and returns its handle. The structure lives on this stack
  // frame, which is enough because SendMessage returns only after the creation is done.
  WindowHandle make(const char* title, uint32_t style = 0, LParam param = 0) {
    MdiCreateStruct create;
    create.className = "MdiTestChild";
    create.title = title;
    // With x and cx at the default value the client chooses place and size, so y and cy can stay
    // 0.
    create.x = create.cx = kCwUseDefault;
    create.style = style;
    create.lParam = param;
    return static_cast<WindowHandle>(
        SendMessage(client, kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create)));
  }
  // Asks the client for its active child, 0 for none. When given, maximised receives 1 or 0 for
  // that child's state.
  WindowHandle active(int32_t* maximised = nullptr) {
    return static_cast<WindowHandle>(
        SendMessage(client, kMsgMdiGetActive, 0, reinterpret_cast<LParam>(maximised)));
  }
  // Turns the window menu into comparable text: a separator becomes "-", and a checked item gets a
  // trailing "*", as in "&3 C*" for the active child.
  std::vector<std::u16string> listed() {
    std::vector<std::u16string> texts;
    for (int i = 0; i < GetMenuItemCount(windowMenu); ++i) {
      MenuItemInfo info;
      info.mask = kMiimString | kMiimState | kMiimFType;
      GetMenuItemInfoW(windowMenu, static_cast<uint32_t>(i), true, &info);
      texts.push_back(
          info.type == kMftSeparator ? u"-" : info.text + ((info.state & kMfChecked) ? u"*" : u""));
    }
    return texts;
  }
  // Qt's own stacking of the sub-windows, top first.
  std::vector<WindowHandle> qtStacking() {
    auto* area = qobject_cast<QMdiArea*>(WidgetOfWindow(client));
    std::vector<WindowHandle> order;
    for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::StackingOrder)) {
      // Qt lists the topmost sub-window last; inserting at the front reverses that to match
      // GetChildWindows.
      order.insert(order.begin(), WindowOfWidget(sub->widget()));
    }
    return order;
  }

  MenuHandle windowMenu = nullptr;
  WindowHandle frame = 0;
  // A child window of the frame, so TearDown does not destroy it separately.
  WindowHandle client = 0;
};

TEST_F(Mdi, ChildrenGetIdsFromTheFirstChildIdAndAreListedInTheWindowMenu) {
  const WindowHandle a = make("A", 0, 77);
  EXPECT_EQ(g_createLParam, 77);
  const WindowHandle b = make("B & Co");
  const WindowHandle c = make("C");
  EXPECT_EQ(FindMdiClient(frame), client);
  EXPECT_EQ(GetDlgCtrlID(a), 2001);
  EXPECT_EQ(GetDlgCtrlID(b), 2002);
  EXPECT_EQ(GetDlgCtrlID(c), 2003);
  EXPECT_EQ(GetChildWindows(client), (std::vector<WindowHandle>{c, b, a}));
  EXPECT_EQ(active(), c);
  EXPECT_EQ(listed(),
            (std::vector<std::u16string>{u"&Cascade", u"-", u"&1 A", u"&2 B & Co", u"&3 C*"}));

  // The window-menu command activates its child; a new title is listed.
  SendMessage(frame, kMsgCommand, 2002, 0);
  EXPECT_EQ(active(), b);
  SetWindowText(a, std::u16string_view(u"A2"));
  EXPECT_EQ(listed()[2], u"&1 A2");

  // Closing the first: the last one takes its id, the top one is active.
  SendMessage(client, kMsgMdiActivate, a, 0);
  // Before this the order from the top is A, B, C, so B becomes active. C, which had 2003, takes
  // the freed 2001 and is therefore listed ahead of B, which keeps 2002.
  SendMessage(client, kMsgMdiDestroy, a, 0);
  EXPECT_FALSE(IsWindow(a));
  EXPECT_EQ(GetDlgCtrlID(c), 2001);
  EXPECT_EQ(active(), b);
  EXPECT_EQ(listed(), (std::vector<std::u16string>{u"&Cascade", u"-", u"&1 C", u"&2 B & Co*"}));

  SendMessage(client, kMsgMdiDestroy, b, 0);
  SendMessage(client, kMsgMdiDestroy, c, 0);
  EXPECT_EQ(active(), 0u);
  // The separator leaves together with the last child; only the menu's own item remains.
  EXPECT_EQ(listed(), (std::vector<std::u16string>{u"&Cascade"}));
}

TEST_F(Mdi, ActivationRestacksAndTellsBothChildren) {
  const WindowHandle a = make("A");
  const WindowHandle b = make("B");
  const WindowHandle c = make("C");
  // Creating the children activates them too; those entries are dropped so that index 0 is the
  // first message of the activation below.
  g_activations.clear();
  SendMessage(client, kMsgMdiActivate, a, 0);
  EXPECT_EQ(GetChildWindows(client), (std::vector<WindowHandle>{a, c, b}));
  EXPECT_EQ(qtStacking(), (std::vector<WindowHandle>{a, c, b}));
  ASSERT_EQ(g_activations.size(), 2u);
  EXPECT_EQ(g_activations[0].window, c);
  EXPECT_EQ(g_activations[1].window, a);
  EXPECT_EQ(g_activations[1].wParam, c);
  EXPECT_EQ(g_activations[1].lParam, static_cast<LParam>(a));

  // Re-stacking without activation keeps the active child and every place.
  Rect before;
  GetChildRect(b, &before);
  g_activations.clear();
  // Puts B directly below A, turning A, C, B into A, B, C. The zero position and size are ignored
  // because of kSwpNoMove and kSwpNoSize.
  SetWindowPos(b, a, 0, 0, 0, 0, kSwpNoMove | kSwpNoSize | kSwpNoActivate);
  EXPECT_EQ(GetChildWindows(client), (std::vector<WindowHandle>{a, b, c}));
  EXPECT_EQ(qtStacking(), (std::vector<WindowHandle>{a, b, c}));
  EXPECT_EQ(active(), a);
  EXPECT_TRUE(g_activations.empty());
  Rect after;
  GetChildRect(b, &after);
  EXPECT_EQ(after, before);

  // The next window: the one left goes to the bottom.
  SendMessage(client, kMsgMdiNext, 0, 0);
  EXPECT_EQ(active(), b);
  // From A, B, C a plain activation of B would give B, A, C; kMsgMdiNext also sends A to the
  // bottom, hence B, C, A.
  EXPECT_EQ(GetChildWindows(client), (std::vector<WindowHandle>{b, c, a}));
}

TEST_F(Mdi, TheFramesReactivationKeepsTheActiveChildAndAUsersChoiceIsFollowed) {
  const WindowHandle a = make("A");
  const WindowHandle b = make("B");
  auto* area = qobject_cast<QMdiArea*>(WidgetOfWindow(client));
  ASSERT_NE(area, nullptr);
  const auto subOf = [area](WindowHandle child) {
    for (QMdiSubWindow* sub : area->subWindowList())
      if (WindowOfWidget(sub->widget()) == child) return sub;
    return static_cast<QMdiSubWindow*>(nullptr);
  };
  QWidget* top = WidgetOfWindow(frame)->window();
  top->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(top));
  // Lets the activation caused by showing the window finish, so that only the one sent below is in
  // progress.
  QCoreApplication::processEvents();
  ASSERT_EQ(active(), b);
  // The frame comes back from a dialog and the area brings back the
  // sub-window it remembered, A: B stays the active child.
  QEvent activation(QEvent::WindowActivate);
  // Delivered synchronously: no event loop turn lies between this and setActiveSubWindow, so the
  // choice of A still counts as part of the activation.
  QCoreApplication::sendEvent(area, &activation);
  area->setActiveSubWindow(subOf(a));
  EXPECT_EQ(active(), b);
  EXPECT_EQ(area->activeSubWindow(), subOf(b));
  // Once the activation is over, a user's click on A's frame activates it.
  QCoreApplication::processEvents();
  area->setActiveSubWindow(subOf(a));
  EXPECT_EQ(area->activeSubWindow(), subOf(a));
  EXPECT_EQ(active(), a);
}

TEST_F(Mdi, AMaximisedChildIsReportedAndPassesOnToTheNextActive) {
  const WindowHandle a = make("A");
  const WindowHandle b = make("B", kWsMaximize);
  // Neither 0 nor 1, so a result the client failed to write would show.
  int32_t maximised = -1;
  EXPECT_EQ(active(&maximised), b);
  EXPECT_EQ(maximised, 1);
  SendMessage(client, kMsgMdiActivate, a, 0);
  EXPECT_EQ(active(&maximised), a);
  EXPECT_EQ(maximised, 1);
  SendMessage(a, kMsgSysCommand, kScRestore, 0);
  EXPECT_EQ(active(&maximised), a);
  EXPECT_EQ(maximised, 0);
}

TEST_F(Mdi, AUserDragOfAFrameIsASystemCommandThatEndsWithTheButtonAndOneMove) {
  const WindowHandle a = make("A");
  ui_test::Pump();
  // Hides the fixture's member of the same name: in this test it is A's sub-window. The press
  // positions below are in its coordinates.
  auto* frame = qobject_cast<QMdiSubWindow*>(WidgetOfWindow(a)->parentWidget());
  ASSERT_NE(frame, nullptr);
  // The child's rectangle within its frame; the space above inner.top() is the caption, and half
  // of it lands the press in the title bar.
  const QRect inner = frame->widget()->geometry();
  struct Row {
    const char* name;
    QPoint at;
    uint32_t command;
  };
  const Row rows[] = {
      {"the title bar moves", QPoint(inner.left() + 30, inner.top() / 2 + 1), kScMove},
      {"the bottom border sizes", QPoint(inner.center().x(), frame->height() - 1), kScSize},
  };
  for (const Row& row : rows) {
    g_drag.clear();
    QTest::mousePress(frame, Qt::LeftButton, Qt::NoModifier, row.at);
    // The release comes while the command's default handling runs.
    QTimer::singleShot(20, frame, [&] {
      frame->move(frame->pos() + QPoint(25, 15));
      g_drag.push_back("release");
      QTest::mouseRelease(frame, Qt::LeftButton, Qt::NoModifier, row.at);
    });
    // Waits for "done", at most 1000 rounds of 5 ms or about 5 seconds. The timer's lambda refers
    // to row, so it should have run before the loop goes on.
    for (int i = 0; i < 1000 && (g_drag.empty() || g_drag.back() != "done"); ++i) {
      ui_test::Pump();
      QTest::qWait(5);
    }
    // The frame is moved before "release" is logged, yet "move" comes after it: the child hears of
    // its new place once, when the button is up. Both rows move the frame, so both expect the same
    // list.
    const std::vector<std::string> expected = {"command " + std::to_string(row.command), "release",
                                               "move", "done"};
    EXPECT_EQ(g_drag, expected) << row.name;
  }
  g_drag.clear();
  QTest::mouseClick(frame->widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  ui_test::Pump();
  EXPECT_TRUE(g_drag.empty()) << "a click on the child is no drag";
}

TEST_F(Mdi, CascadeStaggersTheChildrenAndTileFillsTheClient) {
  const WindowHandle a = make("A");
  const WindowHandle b = make("B");
  const WindowHandle c = make("C");
  SendMessage(client, kMsgMdiCascade, 0, 0);
  Rect ra, rb, rc;
  GetChildRect(a, &ra);
  GetChildRect(b, &rb);
  GetChildRect(c, &rc);
  // The one behind all others first, the active one last, all of one size.
  EXPECT_EQ(ra.left, 0);
  EXPECT_LT(ra.top, rb.top);
  EXPECT_LT(rb.top, rc.top);
  EXPECT_LT(ra.left, rb.left);
  EXPECT_EQ(ra.width(), rc.width());
  EXPECT_GT(ra.width(), 400);
  EXPECT_EQ(active(), c);
  EXPECT_EQ(GetChildWindows(client), (std::vector<WindowHandle>{c, b, a}));

  SendMessage(client, kMsgMdiTile, kMdiTileVertical, 0);
  GetChildRect(a, &ra);
  GetChildRect(b, &rb);
  EXPECT_FALSE(ra.left == rb.left && ra.top == rb.top);
}

TEST_F(Mdi, SystemAcceleratorsCloseAndCycleTheChildren) {
  const WindowHandle a = make("A");
  const WindowHandle b = make("B");
  Msg key{b, kMsgKeyDown, 0x75, 0, 0};  // F6
  EXPECT_FALSE(TranslateMDISysAccel(client, &key));
  // Sets the Ctrl state that the accelerator check reads; the same F6 message was refused a moment
  // ago without it.
  NoteKeyState(kVkControl, true);
  EXPECT_TRUE(TranslateMDISysAccel(client, &key));
  EXPECT_EQ(active(), a);
  key.wParam = 0x73;  // F4
  EXPECT_TRUE(TranslateMDISysAccel(client, &key));
  EXPECT_FALSE(IsWindow(a));
  EXPECT_EQ(active(), b);
  key.wParam = 'A';
  EXPECT_FALSE(TranslateMDISysAccel(client, &key));
  // TearDown does not reset the key state, so Ctrl is released here to keep it from leaking into
  // later tests.
  NoteKeyState(kVkControl, false);
}

TEST_F(Mdi, SetMenuMovesTheListAndReturnsThePreviousFrameMenu) {
  make("A");
  MenuHandle bar = CreateMenu();
  MenuHandle other = CreatePopupMenu();
  EXPECT_EQ(SendMessage(client, kMsgMdiSetMenu, reinterpret_cast<WParam>(bar),
                        reinterpret_cast<LParam>(other)),
            0);
  EXPECT_EQ(listed(), (std::vector<std::u16string>{u"&Cascade"}));
  // The separator and A's entry.
  EXPECT_EQ(GetMenuItemCount(other), 2);
  // Passing 0 keeps bar as the frame's menu, and the call returns it. The list returns to
  // windowMenu, which then has "&Cascade", the separator and A.
  EXPECT_EQ(SendMessage(client, kMsgMdiSetMenu, 0, reinterpret_cast<LParam>(windowMenu)),
            reinterpret_cast<LResult>(bar));
  EXPECT_EQ(GetMenuItemCount(other), 0);
  EXPECT_EQ(GetMenuItemCount(windowMenu), 3);
  DestroyMenu(bar);
  DestroyMenu(other);
}

std::vector<LParam> g_frameMoves;
LResult MovingChildProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgMove) g_frameMoves.push_back(lParam);
  return DefMDIChildProc(window, message, wParam, lParam);
}

TEST_F(Mdi, AChildShowsItsClassIconAndReportsMovesOfItsFrameInTheClientsCoordinates) {
  const ResourceData& resources =
      EmbeddedResources(norvane_resources_ui_fixture_begin, norvane_resources_ui_fixture_end);
  WindowClass iconClass{"MdiIconChild", MovingChildProc, 1};
  iconClass.icon = LoadIcon(&resources, 200);
  ui_test::ScopedWindowClass registered(iconClass);
  ASSERT_TRUE(registered.registered());
  // Style and lParam keep their defaults; position and size are explicit here, so the client does
  // not choose them.
  MdiCreateStruct create{"MdiIconChild", "Moving", 10, 10, 200, 150};
  const auto child = static_cast<WindowHandle>(
      SendMessage(client, kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create)));
  ASSERT_NE(child, 0u);
  ShowWindow(child, kSwShow);
  ui_test::Pump();
  QWidget* subWindow = WidgetOfWindow(child)->parentWidget();
  ASSERT_NE(qobject_cast<QMdiSubWindow*>(subWindow), nullptr);
  EXPECT_FALSE(subWindow->windowIcon().isNull()) << "the class icon on the child's frame";

  // The frame moved as the user drags it: the child's client area, in the
  // MDI client's coordinates, is reported.
  g_frameMoves.clear();
  subWindow->move(60, 45);
  ui_test::Pump();
  const QPoint origin = WidgetOfWindow(child)->mapTo(WidgetOfWindow(client), QPoint(0, 0));
  ASSERT_EQ(g_frameMoves.size(), 1u);
  // The y coordinate sits in the upper 16 bits and x in the lower: an origin of (64, 70) would
  // give 70 * 65536 + 64 = 4587584.
  EXPECT_EQ(g_frameMoves[0], (origin.y() << 16) | origin.x());
  EXPECT_GT(origin.x(), 60) << "inside the frame";
  // The child goes before the icon that its frame displays.
  SendMessage(client, kMsgMdiDestroy, child, 0);
  DestroyIcon(iconClass.icon);
}

}  // namespace
}  // namespace norvane
