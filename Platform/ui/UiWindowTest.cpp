/*
 * Drives real windows over Qt widgets and checks what their procedures hear, what Qt shows and
 * what the calls return. Class procedures write down messages through global pointers that a
 * fixture aims at its own members; a test then acts through the window calls or through Qt events,
 * lets the loop turn with Pump, and compares the record. The UI thread must be attached before
 * windows are made, and each pointer is set before the fixture's first window. Teardown destroys
 * the windows and pumps while the pointer is still set, then clears it. Messages a test takes off
 * the queue itself are not dispatched, so they do not show up in the procedures' records.
 */
#include "Platform/ui/UiWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <tuple>
#include <vector>

#include "Platform/core/ForkedPeer.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/testing/SoftAssertCapture.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"

namespace norvane {
namespace {

using testing_peer::ForkedPeer;
using testing_peer::ReadValue;
using testing_peer::WriteValue;

// The record recordingProc fills. The two lists grow together, one entry each per message in order
// of arrival: messages suits a comparison with a plain list of numbers, received keeps the window
// and parameters as well.
struct Seen {
  std::vector<uint32_t> messages;
  // Taken from the latest kMsgCreate, so a child or second window made afterwards overwrites it,
  // as it does createInfo.
  void* createParam = nullptr;
  CreateInfo createInfo;
  std::vector<Msg> received;
};
// A window procedure is a plain function, so this pointer is its way to the running fixture. Null
// between tests, when recordingProc notes nothing.
Seen* g_seen = nullptr;

// Notes each message before DefWindowProc sees it. Where the default handling sends a further
// message to another window, as with a context menu request, the outer one therefore stands first
// in the record.
LResult recordingProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (g_seen != nullptr) {
    g_seen->messages.push_back(message);
    // The time is left 0: tests compare window, message and parameters.
    g_seen->received.push_back(Msg{window, message, wParam, lParam, 0});
    if (message == kMsgCreate) {
      // lParam of kMsgCreate points to the CreateInfo; it is copied here so that the test can read
      // it after CreateWindowEx has returned.
      g_seen->createInfo = *reinterpret_cast<CreateInfo*>(lParam);
      g_seen->createParam = g_seen->createInfo.createParam;
    }
  }
  // Turns a message into the end of Qt's loop, with wParam as what exec returns. It lies outside
  // the null check, so it works without a record too.
  if (message == kMsgUser + 7) QCoreApplication::exit(static_cast<int>(wParam));
  return DefWindowProc(window, message, wParam, lParam);
}

// Base of the tests that look at messages. It owns the record and destroys the parentless windows
// a test made, also when an assertion ended the test early.
class UiWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    PlatformStatus s = RegisterClass(WindowClass{"UiTestWindow", recordingProc, 2});
    // SetUp runs before every test and nothing here unregisters the class, so from the second test
    // in a process on, "already there" is the normal answer.
    ASSERT_TRUE(s == kPlatformOk || s == kPlatformExists);
    // Set before the test makes a window, or kMsgNcCreate and kMsgCreate would go unrecorded.
    g_seen = &seen_;
  }
  void TearDown() override {
    // Children go with these windows. A test that destroys one of them itself takes it off the
    // list first.
    for (WindowHandle w : made_) DestroyWindow(w);
    // What destruction left queued is handled while the record still exists; after that the
    // pointer is cleared, because seen_ goes with the fixture.
    ui_test::Pump();
    g_seen = nullptr;
  }
  // Makes a 200 x 100 window at (20, 30) with id 5. Without kWsChild a given parent is the owner.
  // Windows with a parent or owner are not put on the list that TearDown destroys. The class name
  // is in lower case although it was registered with capitals, so every use also checks that the
  // lookup ignores case.
  WindowHandle make(uint32_t style, WindowHandle parent = 0, void* param = nullptr) {
    WindowHandle w =
        CreateWindowEx(0, "uitestwindow", "Title", style, 20, 30, 200, 100, parent, 5, param);
    if (w != 0 && parent == 0) made_.push_back(w);
    return w;
  }
  Seen seen_;
  std::vector<WindowHandle> made_;
};

TEST_F(UiWindowTest, AClassByNameGetsItsCreationParameterAndGeometryInCreate) {
  int param = 0;
  // The parameter's address is what matters: the same pointer must come out of the CreateInfo.
  WindowHandle w = make(kWsOverlapped | kWsCaption, 0, &param);
  ASSERT_NE(w, 0u);
  // The checked at() makes an empty record a failed test instead of a read past the end.
  EXPECT_EQ(seen_.messages.at(0), kMsgNcCreate);
  EXPECT_EQ(seen_.messages.at(1), kMsgCreate);
  EXPECT_EQ(seen_.createParam, &param);
  EXPECT_EQ(seen_.createInfo.width, 200);
  EXPECT_EQ(seen_.createInfo.style, kWsOverlapped | kWsCaption);
  std::string name;
  ASSERT_TRUE(GetWindowClassName(w, &name));
  // The name comes back as registered, not in the lower case it was created by.
  EXPECT_EQ(name, "UiTestWindow");
  ASSERT_NE(WidgetOfWindow(w), nullptr);
  // Handle to widget and back must end at the same window.
  EXPECT_EQ(WindowOfWidget(WidgetOfWindow(w)), w);
  Rect client;
  ASSERT_TRUE(GetClientRect(w, &client));
  // The size asked for is the client size: the caption takes nothing away from the 200 x 100.
  EXPECT_EQ(client, (Rect{0, 0, 200, 100}));
  EXPECT_EQ(GetWindowText(w), u"Title");
}

TEST_F(UiWindowTest, AnOverlappedWindowLeftToItsDefaultSizeTakesThreeQuartersOfTheWorkArea) {
  Rect area;
  ASSERT_TRUE(GetWorkArea(&area));
  constexpr uint32_t kOverlappedWindow = 0x00CF0000;  // caption, frame and boxes
  // Multiplied before divided, so whole pixels are lost at the end alone: a work area of 1920 x
  // 1080 gives 1440 x 810. The differences are needed because a work area need not start at (0,
  // 0).
  const Rect threeQuarters{0, 0, (area.right - area.left) * 3 / 4,
                           (area.bottom - area.top) * 3 / 4};
  // One creation with kCwUseDefault as the width, and the client area it must lead to.
  struct Case {
    uint32_t style;
    int x;
    Rect client;  // {} for whatever the window's own default is
  };
  const Case cases[] = {
      {kOverlappedWindow, kCwUseDefault, threeQuarters},
      {kOverlappedWindow, 40, threeQuarters},  // a point given, the size left
      {kWsPopup | kWsCaption, kCwUseDefault, {}},
  };
  for (const Case& c : cases) {
    // The height is passed as 0: with a default width the height given does not count, and the
    // first two cases still expect three quarters of the area's height.
    WindowHandle w = CreateWindowEx(0, "uitestwindow", "Default", c.style, c.x, 50, kCwUseDefault,
                                    0, 0, 0, nullptr);
    ASSERT_NE(w, 0u);
    made_.push_back(w);
    Rect client;
    ASSERT_TRUE(GetClientRect(w, &client));
    // A zero right edge marks the popup case, whose own default size is not fixed here; it must
    // merely differ from the overlapped windows' rule.
    if (c.client.right != 0) {
      EXPECT_EQ(client, c.client) << std::hex << c.style;
    } else {
      EXPECT_NE(client, threeQuarters) << std::hex << c.style;
    }
  }
}

TEST_F(UiWindowTest, ChildWindowFromPointExFindsTheTopChildAndCanSkipHiddenOnes) {
  WindowHandle parent = make(kWsOverlapped);
  ASSERT_NE(parent, 0u);
  // Both children cover (40, 40); the first made is the top one.
  WindowHandle hidden =
      CreateWindowEx(0, "uitestwindow", "", kWsChild, 30, 30, 50, 50, parent, 1, nullptr);
  WindowHandle shown = CreateWindowEx(0, "uitestwindow", "", kWsChild | kWsVisible, 0, 0, 60, 60,
                                      parent, 2, nullptr);
  ASSERT_NE(hidden, 0u);
  ASSERT_NE(shown, 0u);
  ShowWindow(parent, kSwShow);
  // The hidden child spans 30 to 80 both ways and the shown one 0 to 60, so both hold (40, 40).
  // Under kCwpAll the top one wins even though it is not visible.
  EXPECT_EQ(ChildWindowFromPointEx(parent, Point{40, 40}, kCwpAll), hidden);
  EXPECT_EQ(ChildWindowFromPointEx(parent, Point{40, 40}, kCwpSkipInvisible), shown);
  // (120, 90) is inside the 200 x 100 client area but in neither child. The answer is then the
  // parent itself, which keeps it apart from the 0 for a point outside.
  EXPECT_EQ(ChildWindowFromPointEx(parent, Point{120, 90}, kCwpSkipInvisible), parent)
      << "over no child";
  EXPECT_EQ(ChildWindowFromPointEx(parent, Point{-1, 5}, kCwpAll), 0u) << "outside the client area";
}

TEST_F(UiWindowTest, AChildHiddenBeforeItsParentIsShownStaysHidden) {
  WindowHandle parent = make(kWsOverlapped);
  ASSERT_NE(parent, 0u);
  WindowHandle hidden = CreateWindowEx(0, "uitestwindow", "", kWsChild | kWsVisible, 0, 0, 50, 50,
                                       parent, 1, nullptr);
  WindowHandle kept = CreateWindowEx(0, "uitestwindow", "", kWsChild | kWsVisible, 0, 0, 50, 50,
                                     parent, 2, nullptr);
  WindowHandle never =
      CreateWindowEx(0, "uitestwindow", "", kWsChild, 0, 0, 50, 50, parent, 3, nullptr);
  ASSERT_NE(hidden, 0u);
  // Hidden while the parent is not on the screen, so neither child is visible yet. The wish has to
  // be remembered all the same: Qt shows the children along with their parent unless they were
  // hidden explicitly.
  ShowWindow(hidden, kSwHide);
  ShowWindow(never, kSwHide);
  ShowWindow(parent, kSwShow);
  EXPECT_FALSE(IsWindowVisible(hidden));
  EXPECT_FALSE(WidgetOfWindow(hidden)->isVisible());
  // The counterpart: a child nobody hid does come up with its parent.
  EXPECT_TRUE(WidgetOfWindow(kept)->isVisible());
  EXPECT_FALSE(WidgetOfWindow(never)->isVisible());
  // Being hidden early must not stick: an explicit show still works afterwards.
  ShowWindow(hidden, kSwShow);
  EXPECT_TRUE(WidgetOfWindow(hidden)->isVisible());
}

TEST_F(UiWindowTest, RedrawWindowWithInternalPaintWakesTheLoopWithoutInvalidating) {
  WindowHandle w = make(kWsOverlapped);
  ASSERT_NE(w, 0u);
  ShowWindow(w, kSwShow);
  // Showing the window brings a paint and perhaps posts. They are worked off here and in the loop
  // below, so that the next message found is the one RedrawWindow posted.
  ui_test::Pump();
  Msg msg;
  while (PeekMessage(&msg, w, 0, 0, kPeekRemove)) {
  }
  seen_.messages.clear();
  // Internal paint alone, without kRdwInvalidate: the loop gets a kMsgNull to wake on, and the
  // update region stays empty.
  EXPECT_TRUE(RedrawWindow(w, nullptr, kRdwInternalPaint));
  ASSERT_TRUE(PeekMessage(&msg, w, 0, 0, kPeekRemove));
  EXPECT_EQ(msg.message, kMsgNull);
  // Gives a paint that had been wrongly invalidated its chance to arrive before the count.
  ui_test::Pump();
  EXPECT_EQ(std::count(seen_.messages.begin(), seen_.messages.end(), kMsgPaint), 0)
      << "nothing was invalidated";
  EXPECT_FALSE(RedrawWindow(0, nullptr, kRdwInternalPaint));
}

TEST_F(UiWindowTest, AWindowWithTheMouseCapturedGetsItOverAnotherInItsOwnCoordinates) {
  const WindowHandle top = make(kWsOverlapped | kWsVisible);
  const WindowHandle holder =
      CreateWindowEx(0, "uitestwindow", "", kWsChild | kWsVisible, 0, 0, 40, 40, top, 1, nullptr);
  const WindowHandle other = CreateWindowEx(0, "uitestwindow", "", kWsChild | kWsVisible, 100, 20,
                                            60, 60, top, 2, nullptr);
  ui_test::Pump();
  // Hands Qt's move event straight to the widget under the pointer, with a matching global
  // position, so it is the layer that has to redirect it to the capturing window.
  auto moveOver = [](WindowHandle window, QPoint at) {
    QWidget* widget = WidgetOfWindow(window);
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    ui_test::Pump();
  };
  // Searches from the end, since earlier steps left moves in the record. With no move at all it
  // returns an empty Msg, which then fails the window comparison.
  auto lastMove = [this]() -> Msg {
    for (auto it = seen_.received.rbegin(); it != seen_.received.rend(); ++it)
      if (it->message == kMsgMouseMove) return *it;
    return Msg{};
  };
  SetCapture(holder);
  moveOver(other, QPoint(5, 6));
  Msg move = lastMove();
  EXPECT_EQ(move.window, holder);
  // The other child lies at (100, 20) and the holder at (0, 0) of the same parent, so the point
  // (5, 6) becomes (105, 26) in the holder's coordinates.
  EXPECT_EQ(LowWord(static_cast<uintptr_t>(move.lParam)), 105u);
  EXPECT_EQ(HighWord(static_cast<uintptr_t>(move.lParam)), 26u);
  // Over a window the holder lies in, that window takes it, as a
  // transparent child hands its mouse on to its parent.
  moveOver(top, QPoint(70, 90));
  move = lastMove();
  EXPECT_EQ(move.window, top);
  EXPECT_EQ(LowWord(static_cast<uintptr_t>(move.lParam)), 70u);

  ReleaseCapture();
  moveOver(other, QPoint(7, 8));
  move = lastMove();
  // With the capture released the same kind of move stays with the window below the pointer, in
  // that window's own coordinates.
  EXPECT_EQ(move.window, other);
  EXPECT_EQ(LowWord(static_cast<uintptr_t>(move.lParam)), 7u);
  EXPECT_EQ(HighWord(static_cast<uintptr_t>(move.lParam)), 8u);
}

TEST_F(UiWindowTest, ChildrenGoWithTheirParentAndSubclassingSeesMessagesFirst) {
  WindowHandle top = make(kWsOverlapped);
  WindowHandle child = make(kWsChild | kWsVisible, top);
  ASSERT_NE(child, 0u);
  EXPECT_EQ(GetParent(child), top);
  // 5 is the id that make gives every window.
  EXPECT_EQ(GetDlgItem(top, 5), child);
  EXPECT_TRUE(IsChild(top, child));

  // A lambda that converts to a plain procedure cannot capture, so what it shares with the test is
  // static. The count is set to 0 again below for a repeated run in the same process.
  static WindowProc previous = nullptr;
  static int subclassSaw = 0;
  subclassSaw = 0;
  // Returns the procedure it replaces, and the lambda hands every message on to that one. Without
  // the forwarding recordingProc would hear nothing more of the child.
  previous = reinterpret_cast<WindowProc>(SetWindowLongPtr(
      child, kGwlpWndProc,
      reinterpret_cast<intptr_t>(+[](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
        if (m == kMsgUser) ++subclassSaw;
        return CallWindowProc(previous, w, m, wp, lp);
      })));
  // The replaced procedure is the class's own, unwrapped.
  ASSERT_EQ(previous, &recordingProc);
  SendMessage(child, kMsgUser, 0, 0);
  EXPECT_EQ(subclassSaw, 1);
  EXPECT_EQ(seen_.messages.back(), kMsgUser);  // and the class procedure after it

  // From here on the record holds the destruction alone. The child's share still reaches it,
  // because the subclass forwards to recordingProc.
  seen_.messages.clear();
  ASSERT_TRUE(DestroyWindow(top));
  // Already destroyed above; TearDown must not do it a second time.
  made_.clear();
  EXPECT_FALSE(IsWindow(child));
  // Parent's kMsgDestroy, then the child's destroy messages, then the
  // parent's kMsgNcDestroy.
  std::vector<uint32_t> expected{kMsgDestroy, kMsgDestroy, kMsgNcDestroy, kMsgNcDestroy};
  EXPECT_EQ(seen_.messages, expected);
}

TEST_F(UiWindowTest, APostFromAnotherProcessReachesTheWindowInQtsOwnLoop) {
  WindowHandle w = make(kWsOverlapped);
  ASSERT_NE(w, 0u);
  // Runs in the forked process. It waits for the go-ahead before it posts, and its exit codes tell
  // the failures apart: 2 for no command read, 3 for a post refused.
  ForkedPeer peer([w](int, int commandFd) {
    uint32_t go = 0;
    if (!ReadValue(commandFd, &go)) return 2;
    return PostMessage(w, kMsgUser + 7, 42, 0) == kPlatformOk ? 0 : 3;
  });
  ASSERT_TRUE(peer.command(1));
  QTimer watchdog;  // a lost post fails the test instead of hanging it
  // Any value but 42 would do; -1 cannot be mistaken for the posted wParam.
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
  watchdog.setSingleShot(true);
  watchdog.start(20000);
  // Qt's own loop runs here, with no GetMessage around it. The post must wake it and be
  // dispatched, and recordingProc then ends it with the wParam as the result.
  int code = QCoreApplication::exec();
  EXPECT_EQ(code, 42);
}

// The dialog that endingProc ends; null outside the test, when kMsgUser + 1 does nothing special.
QDialog* g_endingDialog = nullptr;
// Set right after the dialog's loop has returned, so a message handled too early still finds it
// false.
bool g_execReturned = false;
// One entry per kMsgUser + 2 handled: whether the dialog's loop had returned by then.
std::vector<bool> g_laterSeen;

// done() merely asks the dialog's loop to end; control first comes back here and to whatever
// dispatched the message. The second message is the probe that shows whether that dispatcher went
// on with the queue.
LResult endingProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgUser + 1 && g_endingDialog != nullptr) g_endingDialog->done(QDialog::Accepted);
  if (message == kMsgUser + 2) g_laterSeen.push_back(g_execReturned);
  return DefWindowProc(window, message, wParam, lParam);
}

// A Qt dialog's loop dispatches the thread's messages; one of them ends the
// dialog (as the Open dialog's Enter does). The messages behind it, such as
// the open it posted or the next keys, wait for the loop the dialog returns
// to, whose retrieval knows the frame's keys.
TEST_F(UiWindowTest, MessagesBehindTheOneThatEndsAQtDialogWaitForItsLoopToReturn) {
  PlatformStatus s = RegisterClass(WindowClass{"UiDialogEnding", endingProc, 1});
  ASSERT_TRUE(s == kPlatformOk || s == kPlatformExists);
  const WindowHandle w =
      CreateWindowEx(0, "UiDialogEnding", "", kWsOverlapped, 0, 0, 10, 10, 0, 0, nullptr);
  ASSERT_NE(w, 0u);
  made_.push_back(w);
  QDialog dialog;
  g_endingDialog = &dialog;
  g_execReturned = false;
  g_laterSeen.clear();
  // Bound to the dialog, so the timer goes with it. Firing would make the result Rejected and fail
  // the comparison below.
  QTimer::singleShot(20000, &dialog, &QDialog::reject);  // never a hang
  // Both messages are queued before the dialog runs, so the second is already waiting when the
  // first ends the loop.
  ASSERT_EQ(PostMessage(w, kMsgUser + 1, 0, 0), kPlatformOk);
  ASSERT_EQ(PostMessage(w, kMsgUser + 2, 0, 0), kPlatformOk);
  EXPECT_EQ(ui_internal::ExecQtDialog(dialog), QDialog::Accepted);
  g_execReturned = true;
  ui_test::Pump();
  // One entry means it was neither lost nor handled twice; true means it came after the return.
  EXPECT_EQ(g_laterSeen, std::vector<bool>{true});
  // The dialog is a local, so the pointer must not outlive this test.
  g_endingDialog = nullptr;
}

TEST_F(UiWindowTest, AQueuedKeysModifiersCountAsTheyWereWhenItIsRetrieved) {
  WindowHandle w = make(kWsOverlapped | kWsVisible);
  QWidget* widget = WidgetOfWindow(w);
  // Ctrl+F4 typed; Ctrl is let go while the program handles Ctrl's own
  // press, before it takes the F4.
  QTest::keyPress(widget, Qt::Key_Control, Qt::NoModifier);
  QTest::keyPress(widget, Qt::Key_F4, Qt::ControlModifier);
  QTest::keyRelease(widget, Qt::Key_F4, Qt::ControlModifier);
  bool released = false;
  // Lets go of Ctrl a single time, however often the loop calls it: exchange gives the old flag
  // and sets it in one step.
  auto releaseOnce = [&] {
    if (std::exchange(released, true)) return;
    QTest::keyRelease(widget, Qt::Key_Control, Qt::NoModifier);
    // The keyboard as it is now.
    EXPECT_GE(GetAsyncKeyState(kVkControl), 0);
  };
  constexpr WParam kF4 = 0x73;
  // One retrieved key message with Ctrl's state at that moment. Inside this test it hides the
  // fixture's record type of the same name.
  struct Seen {
    uint32_t message;
    WParam key;
    bool controlDown;
  };
  std::vector<Seen> seen;
  Msg msg;
  // Takes Ctrl's press first and then sees F4 next in the queue, so Ctrl is released there and its
  // key-up lands behind F4's two messages. F4 down and up must still read Ctrl as held; Ctrl's own
  // release, retrieved last, turns it up.
  while (PeekMessage(&msg, w, kMsgKeyFirst, kMsgKeyLast, kPeekRemove)) {
    if (msg.message == kMsgKeyDown || msg.message == kMsgKeyUp)
      seen.push_back({msg.message, msg.wParam, GetKeyState(kVkControl) < 0});
    Msg next;
    if (PeekMessage(&next, w, kMsgKeyFirst, kMsgKeyLast, kPeekNoRemove) && next.wParam == kF4)
      releaseOnce();
  }
  // (The test tool may send a modifier's own event twice.)
  std::vector<std::tuple<uint32_t, WParam, bool>> f4;
  for (const Seen& x : seen) {
    if (x.key == kF4) f4.emplace_back(x.message, x.key, x.controlDown);
  }
  const std::vector<std::tuple<uint32_t, WParam, bool>> expected = {{kMsgKeyDown, kF4, true},
                                                                    {kMsgKeyUp, kF4, true}};
  EXPECT_EQ(f4, expected);
  ASSERT_FALSE(seen.empty());
  // The queue ends with Ctrl's release, and from that message on GetKeyState reports it up.
  EXPECT_EQ(seen.back().key, WParam{kVkControl});
  EXPECT_FALSE(seen.back().controlDown);
  // Without a release in the middle of the loop the checks above would hold trivially.
  EXPECT_TRUE(released);
}

// Escape closes the window it was pressed in, and its release goes to no
// window of ours: once another window is active, Escape is not held.
TEST_F(UiWindowTest, AKeyWhoseReleaseWentElsewhereIsNotHeldOnceAWindowIsActivated) {
  WindowHandle first = make(kWsOverlapped | kWsVisible);
  WindowHandle second = make(kWsOverlapped | kWsVisible);
  ui_test::Pump();
  // Pressed without a release, which is how it looks to the layer when the release goes to
  // somebody else's window.
  QTest::keyPress(WidgetOfWindow(first), Qt::Key_Escape, Qt::NoModifier);
  ASSERT_LT(GetAsyncKeyState(kVkEscape), 0) << "the press was seen";
  // The button whose press activates the window stays down (a drag).
  NoteKeyState(kVkLButton, true);
  // Sent straight to the widget, so the test does not depend on the window system moving the
  // activation.
  QEvent activate(QEvent::WindowActivate);
  QCoreApplication::sendEvent(WidgetOfWindow(second), &activate);
  // Masks the held bit, since the low bit answers another question: whether the key was pressed
  // since the last look.
  EXPECT_EQ(GetAsyncKeyState(kVkEscape) & 0x8000, 0);
  EXPECT_GE(GetKeyState(kVkEscape), 0);
  // Mouse buttons are spared by the activation: forgetting this one would break a drag that began
  // with the activating press.
  EXPECT_LT(GetKeyState(kVkLButton), 0);
  // Undone by hand because no real button event stands behind it, and a later test would find it
  // held.
  NoteKeyState(kVkLButton, false);
  // A new press counts again.
  QTest::keyPress(WidgetOfWindow(second), Qt::Key_Escape, Qt::NoModifier);
  // Both bits: 0x8000 for held now, 0x0001 for pressed since the last call, which was the one a
  // few lines up.
  EXPECT_EQ(GetAsyncKeyState(kVkEscape) & 0x8001, 0x8001);
  QTest::keyRelease(WidgetOfWindow(second), Qt::Key_Escape, Qt::NoModifier);
  EXPECT_GE(GetAsyncKeyState(kVkEscape), 0);
  ui_test::Pump();
}

TEST_F(UiWindowTest, APeekWithoutInputRangesLeavesAClickQueuedWhileATimerFires) {
  WindowHandle w = make(kWsOverlapped | kWsVisible);
  QWidget* widget = WidgetOfWindow(w);
  QPushButton foreign;  // a widget that is not one of the layer's windows
  foreign.show();
  int foreignClicks = 0;
  QObject::connect(&foreign, &QPushButton::clicked, [&] { ++foreignClicks; });

  // Queued before the retrieval starts. The GetMessage below asks for timers alone and must leave
  // it where it is.
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(12, 7));
  // Qt input that arrives while only timers are taken is held back too;
  // Escape among it is still noticed. The timer starts from a call queued
  // behind the key, so however busy the machine, the key is delivered first.
  QTimer::singleShot(0, [&] {
    QTest::mouseClick(&foreign, Qt::LeftButton);
    QCoreApplication::postEvent(&foreign,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    QMetaObject::invokeMethod(
        &foreign, [&] { EXPECT_NE(SetTimer(w, 9, 30), 0u); }, Qt::QueuedConnection);
  });
  // The answer is dropped: the call uses up an earlier "pressed since" bit, so the check after the
  // timer speaks of this test's Escape.
  GetAsyncKeyState(kVkEscape);
  Msg msg;
  // Window 0 takes a timer of any window of the thread; the range of one message shuts out all
  // input.
  ASSERT_EQ(GetMessage(&msg, 0, kMsgTimer, kMsgTimer), 1);
  EXPECT_EQ(msg.message, kMsgTimer);
  EXPECT_EQ(msg.wParam, 9u);
  KillTimer(w, 9);
  // The button is a plain Qt widget that the layer's queue does not serve, yet its click had to
  // wait as well.
  EXPECT_EQ(foreignClicks, 0);
  EXPECT_NE(GetAsyncKeyState(kVkEscape) & 1, 0);

  ASSERT_TRUE(PeekMessage(&msg, w, kMsgMouseFirst, kMsgMouseLast, kPeekNoRemove));
  EXPECT_EQ(msg.message, kMsgLButtonDown);
  // y in the high word, x in the low one: (12, 7) is 7 * 65536 + 12 = 458764.
  EXPECT_EQ(msg.lParam, (7 << 16) | 12);
  ui_test::Pump();
  // Input held back during the retrieval is delivered now, and exactly once.
  QCoreApplication::processEvents();
  EXPECT_EQ(foreignClicks, 1);
}

LResult transparentProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  // Answered before recordingProc, so hit tests of this class are left out of the record while
  // everything else is in it.
  if (message == kMsgNcHitTest) return kHtTransparent;
  return recordingProc(window, message, wParam, lParam);
}

// The answer that eatingProc gives to kMsgMouseActivate.
LResult g_mouseActivateAnswer = 0;
LResult eatingProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgMouseActivate) {
    // Called in either case, so the question is recorded also when its answer is replaced.
    const LResult asDefault = recordingProc(window, message, wParam, lParam);
    return g_mouseActivateAnswer != 0 ? g_mouseActivateAnswer : asDefault;
  }
  return recordingProc(window, message, wParam, lParam);
}

// The mouse messages queued for the windows, taken off the queue.
std::vector<Msg> TakeMouseMessages() {
  // Taken off for every window of the thread and not dispatched, so the procedures do not get
  // them. Tests also call this for its effect alone, to start a step with no mouse messages
  // queued.
  std::vector<Msg> taken;
  Msg msg;
  while (PeekMessage(&msg, 0, kMsgMouseFirst, kMsgMouseLast, kPeekRemove)) taken.push_back(msg);
  return taken;
}

TEST_F(UiWindowTest, MouseInputOverATransparentChildReachesItsParentInTheParentsCoordinates) {
  RegisterClassOnce(WindowClass{"UiTransparentChild", transparentProc, 1});
  WindowHandle parent = make(kWsOverlapped | kWsVisible);
  WindowHandle pane = CreateWindowEx(0, "UiTransparentChild", "", kWsChild | kWsVisible, 10, 20, 80,
                                     40, parent, 1, nullptr);
  WindowHandle inner = CreateWindowEx(0, "UiTransparentChild", "", kWsChild | kWsVisible, 5, 5, 30,
                                      20, pane, 2, nullptr);
  WindowHandle solid = CreateWindowEx(0, "uitestwindow", "", kWsChild | kWsVisible, 100, 20, 50, 40,
                                      parent, 3, nullptr);
  ASSERT_NE(inner, 0u);
  ASSERT_NE(solid, 0u);
  SetFocus(parent);
  // Drops what showing and focusing may have queued, so that the list below holds the three clicks
  // and nothing else.
  TakeMouseMessages();
  QTest::mouseClick(WidgetOfWindow(pane), Qt::LeftButton, Qt::NoModifier, QPoint(3, 4));
  QTest::mouseClick(WidgetOfWindow(inner), Qt::RightButton, Qt::NoModifier, QPoint(1, 2));
  QTest::mouseClick(WidgetOfWindow(solid), Qt::LeftButton, Qt::NoModifier, QPoint(6, 7));
  const std::vector<Msg> seen = TakeMouseMessages();
  struct Row {
    uint32_t message;
    WindowHandle window;
    int x, y;
  };
  // Pane is at (10, 20), so its (3, 4) is the parent's (13, 24). Inner is at (5, 5) within pane,
  // so its (1, 2) climbs through both transparent windows to (1 + 5 + 10, 2 + 5 + 20) = (16, 27).
  // The solid child keeps its click and its own coordinates.
  const Row rows[] = {{kMsgLButtonDown, parent, 13, 24}, {kMsgLButtonUp, parent, 13, 24},
                      {kMsgRButtonDown, parent, 16, 27}, {kMsgRButtonUp, parent, 16, 27},
                      {kMsgLButtonDown, solid, 6, 7},    {kMsgLButtonUp, solid, 6, 7}};
  // Fatal when it fails, because the loop uses the same index for rows.
  ASSERT_EQ(seen.size(), std::size(rows));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].message, rows[i].message) << i;
    EXPECT_EQ(seen[i].window, rows[i].window) << i;
    EXPECT_EQ(seen[i].lParam, (rows[i].y << 16) | rows[i].x) << i;
  }
}

TEST_F(UiWindowTest, MouseInputOverADisabledChildReachesItsEnabledParent) {
  WindowHandle parent = make(kWsOverlapped | kWsVisible);
  WindowHandle child = CreateWindowEx(0, "uitestwindow", "", kWsChild | kWsVisible, 10, 20, 50, 40,
                                      parent, 1, nullptr);
  ASSERT_NE(child, 0u);
  EnableWindow(child, false);
  SetFocus(parent);
  TakeMouseMessages();
  QTest::mouseClick(WidgetOfWindow(child), Qt::LeftButton, Qt::NoModifier, QPoint(3, 4));
  std::vector<Msg> seen = TakeMouseMessages();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, kMsgLButtonDown);
  EXPECT_EQ(seen[0].window, parent);
  // (3, 4) of the child at (10, 20) is (13, 24) of the parent.
  EXPECT_EQ(seen[0].lParam, (24 << 16) | 13);
  // Now no enabled window is left between the child and the top, so the click has nobody to go to.
  EnableWindow(parent, false);
  QTest::mouseClick(WidgetOfWindow(child), Qt::LeftButton, Qt::NoModifier, QPoint(3, 4));
  EXPECT_TRUE(TakeMouseMessages().empty()) << "a disabled top-level window takes no input";
  EnableWindow(parent, true);
}

TEST_F(UiWindowTest, AWindowOwnedByAChildStaysEnabledWhenTheTopLevelWindowIsDisabled) {
  WindowHandle top = make(kWsVisible);
  WindowHandle pane = make(kWsChild | kWsVisible, top);
  WindowHandle byTop = make(kWsVisible, top);
  // Has no kWsChild, so the pane is its owner and not its parent: a top-level window that hangs on
  // a child window.
  WindowHandle byPane = make(kWsVisible, pane);
  ASSERT_TRUE(pane != 0 && byTop != 0 && byPane != 0);
  EnableWindow(top, false);
  // Disabling goes down to real children, not to owned windows. Both the layer's answer and the
  // widget's own state are checked, as the widget's decides whether Qt lets input in.
  for (WindowHandle owned : {byTop, byPane}) {
    EXPECT_TRUE(IsWindowEnabled(owned));
    EXPECT_TRUE(WidgetOfWindow(owned)->isEnabled()) << "takes input as the owner's modal sheet";
  }
  // The pane is a real child, so its widget goes disabled with the top and comes back with it.
  EXPECT_FALSE(WidgetOfWindow(pane)->isEnabled());
  EnableWindow(top, true);
  EXPECT_TRUE(WidgetOfWindow(pane)->isEnabled());
}

TEST_F(UiWindowTest, AWindowDisabledUnderAModalDialogGetsItsFocusedChildBack) {
  WindowHandle parent = make(kWsOverlapped | kWsVisible);
  WindowHandle focused = CreateWindowEx(0, "uitestwindow", "", kWsChild | kWsVisible, 0, 0, 50, 40,
                                        parent, 1, nullptr);
  // A control made later, which takes the focus by Tab: where Qt would put
  // the focus of a window that has none when it is activated.
  WindowHandle button = CreateWindowEx(0, "Button", "Cancel", kWsChild | kWsVisible | kWsTabStop,
                                       60, 0, 50, 20, parent, 2, nullptr);
  ASSERT_NE(focused, 0u);
  ASSERT_NE(button, 0u);
  SetFocus(focused);
  ASSERT_EQ(GetFocus(), focused);
  // What a modal dialog does to its owner. The layer has to remember the focused child here to
  // restore it later.
  EnableWindow(parent, false);
  EXPECT_NE(GetFocus(), focused) << "a disabled window's child has no focus";
  EnableWindow(parent, true);
  EXPECT_EQ(GetFocus(), focused);
  // A child that went meanwhile leaves the focus to the platform.
  EnableWindow(parent, false);
  // The remembered child is gone before its window is enabled again, so the restore must notice
  // that the handle is dead.
  DestroyWindow(focused);
  EnableWindow(parent, true);
  EXPECT_NE(GetFocus(), focused);
}

TEST_F(UiWindowTest, APressOnAnInactiveWindowAsksItAndAnEatenPressOnlyActivates) {
  RegisterClassOnce(WindowClass{"UiEatingWindow", eatingProc, 2});
  WindowHandle w = CreateWindowEx(0, "UiEatingWindow", "", kWsOverlapped | kWsVisible, 0, 0, 100,
                                  60, 0, 0, nullptr);
  ASSERT_NE(w, 0u);
  made_.push_back(w);
  // One answer to kMsgMouseActivate: whether the press is still queued and whether the window
  // becomes active. Answer 0 leaves it to the default handling.
  struct Row {
    const char* name;
    LResult answer;
    bool queued;
    bool activated;
  };
  const Row rows[] = {{"activate and eat", kMaActivateAndEat, false, true},
                      {"no activate and eat", kMaNoActivateAndEat, false, false},
                      {"default", 0, true, true}};
  for (const Row& row : rows) {
    QCoreApplication::processEvents();       // the window system's activations so far
    // Every row has to start from an inactive window, or the procedure would not be asked at all.
    QApplication::setActiveWindow(nullptr);  // another program is active
    TakeMouseMessages();
    seen_.messages.clear();
    g_mouseActivateAnswer = row.answer;
    QTest::mousePress(WidgetOfWindow(w), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(std::count(seen_.messages.begin(), seen_.messages.end(), kMsgMouseActivate), 1)
        << row.name;
    const std::vector<Msg> queued = TakeMouseMessages();
    EXPECT_EQ(!queued.empty() && queued.front().message == kMsgLButtonDown, row.queued) << row.name;
    // The activation may come with Qt's events, so they are run before asking who is active.
    QCoreApplication::processEvents();
    EXPECT_EQ(GetActiveWindow() == w, row.activated) << row.name;
    // Ends the press so that the next row starts with the button up. The release it may queue is
    // dropped by the next TakeMouseMessages.
    QTest::mouseRelease(WidgetOfWindow(w), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  }
  // Once the window is active a press is not asked about.
  TakeMouseMessages();
  // Relies on the last row, the default one, having left the window active.
  seen_.messages.clear();
  QTest::mouseClick(WidgetOfWindow(w), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(std::count(seen_.messages.begin(), seen_.messages.end(), kMsgMouseActivate), 0);
  // Press and release, both queued.
  EXPECT_EQ(TakeMouseMessages().size(), 2u);
}

TEST_F(UiWindowTest, PaintOnScreenNowWaitsOnlyForAShownTopLevel) {
  const WindowHandle hidden = make(kWsPopup);
  // A window that is not shown is turned down, as is a child two lines on, even with its parent
  // shown.
  EXPECT_FALSE(PaintOnScreenNow(hidden, 200));
  const WindowHandle shown = make(kWsPopup | kWsVisible);
  EXPECT_FALSE(PaintOnScreenNow(make(kWsChild | kWsVisible, shown), 200));
  EXPECT_TRUE(PaintOnScreenNow(shown, 60000));  // a guard against a hang only
  // Asks Qt's platform window directly, so the result rests on more than the call's own word.
  EXPECT_TRUE(WidgetOfWindow(shown)->windowHandle()->isExposed());
}

TEST_F(UiWindowTest, KeysCarryVirtualKeysScanCodesAndTheExtendedBit) {
  WindowHandle w = make(kWsOverlapped | kWsVisible);
  QWidget* widget = WidgetOfWindow(w);
  // One key typed, with the message and the parts of lParam its press must carry. Keypad 6 and the
  // right arrow share scan code 0x4D; the extended bit alone tells them apart.
  struct Row {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    uint32_t message;
    uint32_t virtualKey;
    uint32_t scanCode;
    bool extended;
  } rows[] = {
      {"letter", Qt::Key_A, Qt::NoModifier, kMsgKeyDown, 'A', 0x1E, false},
      {"alt with keypad 6", Qt::Key_6, Qt::AltModifier | Qt::KeypadModifier, kMsgSysKeyDown, 0x66,
       0x4D, false},
      {"arrow is extended", Qt::Key_Right, Qt::NoModifier, kMsgKeyDown, kVkRight, 0x4D, true},
      {"keypad enter is extended", Qt::Key_Enter, Qt::KeypadModifier, kMsgKeyDown, kVkReturn, 0x1C,
       true},
      {"F10 is a system key", Qt::Key_F10, Qt::NoModifier, kMsgSysKeyDown, kVkF10, 0x44, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ui_test::Pump();
    seen_.received.clear();
    QTest::keyClick(widget, row.key, row.modifiers);
    std::vector<Msg> queued;
    Msg msg;
    while (PeekMessage(&msg, w, kMsgKeyFirst, kMsgKeyLast, kPeekRemove)) queued.push_back(msg);
    const Msg* down = nullptr;
    for (const Msg& m : queued) {
      // keyClick also sends the release, but that is another message number and does not match
      // here.
      if (m.message == row.message && m.wParam == row.virtualKey) down = &m;
    }
    ASSERT_NE(down, nullptr);
    // Bits 16 to 23 hold the scan code, 24 the extended bit, 29 is set while Alt is held and 31 on
    // a release. The right arrow's press therefore has 0x014D in its high word.
    auto bits = static_cast<uint32_t>(down->lParam);
    EXPECT_EQ((bits >> 16) & 0xFF, row.scanCode);
    EXPECT_EQ((bits >> 24) & 1, row.extended ? 1u : 0u);
    EXPECT_EQ((bits >> 29) & 1, (row.modifiers & Qt::AltModifier) ? 1u : 0u);
    EXPECT_EQ(bits >> 31, 0u);
  }
}

TEST_F(UiWindowTest, ATopLevelWindowHearsWhenItBecomesActiveAndWhenItStopsBeingIt) {
  const WindowHandle first = make(kWsOverlapped | kWsVisible);
  const WindowHandle child = make(kWsChild | kWsVisible, first);
  const WindowHandle second = make(kWsPopup | kWsVisible);
  ui_test::Pump();
  // The activations heard since the last call, which it also clears. Sorting by handle makes the
  // order of arrival irrelevant; the expected lists count on first having the lower handle.
  const auto activations = [&] {
    std::vector<std::pair<WindowHandle, WParam>> seen;
    for (const Msg& m : seen_.received) {
      if (m.message == kMsgActivate) seen.emplace_back(m.window, m.wParam);
    }
    seen_.received.clear();
    std::sort(seen.begin(), seen.end());  // Qt tells the new one first
    return seen;
  };
  SetFocus(second);
  ui_test::Pump();
  // Throws away what showing the windows and focusing second brought.
  activations();
  // Focus goes to the child, but it is the child's top-level window that must be told.
  SetFocus(child);
  ui_test::Pump();
  EXPECT_EQ(activations(), (std::vector<std::pair<WindowHandle, WParam>>{{first, kWaActive},
                                                                         {second, kWaInactive}}))
      << "the child itself is not told";
  SetFocus(second);
  ui_test::Pump();
  EXPECT_EQ(activations(), (std::vector<std::pair<WindowHandle, WParam>>{{first, kWaInactive},
                                                                         {second, kWaActive}}));
}

TEST_F(UiWindowTest, EveryTopLevelWindowHearsOnceWhenTheProgramStopsOrStartsBeingActive) {
  const WindowHandle first = make(kWsOverlapped | kWsVisible);
  const WindowHandle child = make(kWsChild | kWsVisible, first);
  const WindowHandle hidden = make(kWsPopup);
  // Brings the layer to a known state first. As it reports changes alone, the step below would
  // otherwise be silent if the program already counted as inactive.
  NoteApplicationActive(true);
  // Returns the program activations heard since the last call, sorted by handle, and clears the
  // record.
  const auto told = [&] {
    std::vector<std::pair<WindowHandle, WParam>> seen;
    for (const Msg& m : seen_.received) {
      if (m.message == kMsgActivateApp) seen.emplace_back(m.window, m.wParam);
    }
    seen_.received.clear();
    std::sort(seen.begin(), seen.end());
    return seen;
  };
  told();
  NoteApplicationActive(false);
  // wParam is 0 for stopping and 1 for becoming active.
  EXPECT_EQ(told(), (std::vector<std::pair<WindowHandle, WParam>>{{first, 0}, {hidden, 0}}))
      << "top-level windows, shown or not; never a child (" << child << ")";
  NoteApplicationActive(false);
  EXPECT_TRUE(told().empty()) << "told once per change";
  NoteApplicationActive(true);
  EXPECT_EQ(told(), (std::vector<std::pair<WindowHandle, WParam>>{{first, 1}, {hidden, 1}}));
}

TEST_F(UiWindowTest, ShiftF10AndTheMenuKeyAskForTheShortcutMenuAtNoPoint) {
  const WindowHandle top = make(kWsOverlapped | kWsVisible);
  const WindowHandle child = make(kWsChild | kWsVisible, top);
  ui_test::Pump();
  // A child takes the keys, so that the request can be followed from it up to its parent.
  SetFocus(child);
  struct Row {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool asks;
  } rows[] = {
      {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier, true},
      {"the menu key", Qt::Key_Menu, Qt::NoModifier, true},
      {"F10 alone opens the menu bar instead", Qt::Key_F10, Qt::NoModifier, false},
      {"Ctrl+Shift+F10", Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ui_test::Pump();
    seen_.received.clear();
    QTest::keyClick(WidgetOfWindow(child), row.key, row.modifiers);
    // The key is only queued by keyClick; retrieving and handling it here is what makes the
    // request.
    ui_test::Pump();
    std::vector<WindowHandle> asked;
    for (const Msg& m : seen_.received) {
      if (m.message != kMsgContextMenu) continue;
      asked.push_back(m.window);
      // Stays the child also in the copy its parent gets, so the parent can tell where the request
      // began.
      EXPECT_EQ(m.wParam, static_cast<WParam>(child)) << "the window the keys went to";
      // -1 in place of a packed point says that it came from the keyboard.
      EXPECT_EQ(m.lParam, -1);
    }
    // The child's default handling hands the request to its parent.
    EXPECT_EQ(asked,
              row.asks ? (std::vector<WindowHandle>{child, top}) : std::vector<WindowHandle>{});
  }
}

TEST_F(UiWindowTest, AltKeypadDigitsMakeNoCharacters) {
  WindowHandle w = make(kWsOverlapped | kWsVisible);
  QTest::keyClick(WidgetOfWindow(w), Qt::Key_6, Qt::AltModifier | Qt::KeypadModifier);
  // An ordinary key behind it, so that the test also sees characters arriving at all.
  QTest::keyClick(WidgetOfWindow(w), Qt::Key_B);
  seen_.received.clear();
  ui_test::Pump();
  std::vector<uint32_t> characters;
  for (const Msg& m : seen_.received) {
    if (m.message == kMsgChar || m.message == kMsgSysChar)
      characters.push_back(static_cast<uint32_t>(m.wParam));
  }
  // A lower-case b since no Shift was held. The keypad digit gave neither kind of character
  // message.
  EXPECT_EQ(characters, std::vector<uint32_t>{'b'});
}

TEST_F(UiWindowTest, ACharacterAboveTheBasicPlaneArrivesAsTwoSurrogates) {
  WindowHandle w = make(kWsOverlapped | kWsVisible);
  // A key of a layout that types U+1F600.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString::fromUcs4(U"\U0001F600", 1));
  // Sent as a finished event because it carries its own text, whatever key number it names.
  QApplication::sendEvent(WidgetOfWindow(w), &press);
  seen_.received.clear();
  ui_test::Pump();
  std::vector<uint32_t> characters;
  for (const Msg& m : seen_.received) {
    if (m.message == kMsgChar) characters.push_back(static_cast<uint32_t>(m.wParam));
  }
  // 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, are added to 0xD800 and its lower
  // ten, 0x200, to 0xDC00.
  EXPECT_EQ(characters, (std::vector<uint32_t>{0xD83D, 0xDE00}));
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

// Paints the update area red through the DC's image, as the drawing layer
// will through its calls.
LResult paintingProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgPaint) {
    PaintInfo paint;
    DcHandle dc = BeginPaint(window, &paint);
    Rect clip;
    // With no DC or no clip nothing is drawn, but EndPaint still follows, so the cycle is closed
    // either way.
    if (dc != 0 && DcClipRect(dc, &clip)) {
      QPainter painter(DcImage(dc));
      painter.fillRect(QRect(clip.left, clip.top, clip.width(), clip.height()), Qt::red);
    }
    EndPaint(window, &paint);
    return 0;
  }
  if (message == kMsgDrawItem) {
    // The owner-drawn button asks its parent to draw it. The DC's origin is the button's own
    // corner, so filling from (0, 0) with the area's size covers the button and not the parent's
    // corner.
    auto* item = reinterpret_cast<DrawItemInfo*>(lParam);
    QPainter painter(DcImage(item->dc));
    painter.fillRect(QRect(0, 0, item->area.width(), item->area.height()), Qt::blue);
    // Kept in the window's data, where the test can read back which control asked.
    SetWindowData(window, 0, static_cast<intptr_t>(item->controlId));
    return 1;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

TEST(UiPaint, PaintAndOwnerDrawDrawOnTheBackingImageThroughADc) {
  ui_test::EnsureUiThread();
  PlatformStatus s = RegisterClass(WindowClass{"UiPaintWindow", paintingProc, 1});
  ASSERT_TRUE(s == kPlatformOk || s == kPlatformExists);
  WindowHandle w = CreateWindowEx(0, "UiPaintWindow", "", kWsOverlapped | kWsVisible, 0, 0, 80, 60,
                                  0, 0, nullptr);
  ASSERT_NE(w, 0u);
  WindowHandle button = CreateWindowEx(0, "Button", "", kWsChild | kWsVisible | kBsOwnerDraw, 50,
                                       40, 20, 10, w, 31, nullptr);
  ASSERT_NE(button, 0u);
  // grab renders the widget with its children, which drives both the paint message and the
  // button's draw request.
  QImage shown = WidgetOfWindow(w)->grab().toImage();
  EXPECT_EQ(shown.pixelColor(5, 5), QColor(Qt::red));
  // The button covers (50, 40) to (70, 50), so (55, 45) lies on it; its blue stands over the
  // parent's red.
  EXPECT_EQ(shown.pixelColor(55, 45), QColor(Qt::blue));
  EXPECT_EQ(GetWindowData(w, 0), 31);
  // A DC outside painting draws on the same image.
  DcHandle dc = GetDC(w);
  ASSERT_NE(DcImage(dc), nullptr);
  EXPECT_EQ(DcWindow(dc), w);
  EXPECT_TRUE(ReleaseDC(w, dc));
  // A released handle no longer leads to an image.
  EXPECT_EQ(DcImage(dc), nullptr);
  DestroyWindow(w);
}

// The areas of the paint messages a window had, each painted green.
std::vector<Rect>* g_paintAreas = nullptr;

// Notes the area BeginPaint reports and fills just that in green, so that pixels drawn by a paint
// message can be told from a test's own blue.
LResult paintNotingProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgPaint) {
    PaintInfo paint;
    const DcHandle dc = BeginPaint(window, &paint);
    if (g_paintAreas != nullptr) g_paintAreas->push_back(paint.paint);
    const Rect& a = paint.paint;
    // The painter is a temporary and ends with this statement, before EndPaint is called.
    QPainter(DcImage(dc)).fillRect(QRect(a.left, a.top, a.width(), a.height()), Qt::green);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// Counts the Qt paint events of a widget: what puts its image on the screen.
class PaintEventCounter : public QObject {
 public:
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Counts and lets the event pass: returning true would keep it from the widget.
    count += event->type() == QEvent::Paint ? 1 : 0;
    return false;
  }
};

// A shown 100 x 80 window, painted once, that notes its paint messages.
class UiPaintMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    ASSERT_TRUE(windowClass_.registered());
    g_paintAreas = &areas;
    window =
        CreateWindowEx(0, "UiPaintNoting", "", kWsPopup | kWsVisible, 0, 0, 100, 80, 0, 0, nullptr);
    ASSERT_NE(window, 0u);
    ui_test::Pump();
    // Exactly one paint of the whole client area; the tests build on the window being fully valid
    // from here.
    ASSERT_EQ(areas, std::vector<Rect>{(Rect{0, 0, 100, 80})}) << "shown: painted whole";
    areas.clear();
    // Installed after the first paint, so the count starts with what the test itself does.
    WidgetOfWindow(window)->installEventFilter(&paintEvents);
  }
  void TearDown() override {
    DestroyWindow(window);
    ui_test::Pump();
    g_paintAreas = nullptr;
  }
  // Declared in the fixture, so it outlives the window, which TearDown destroys.
  ui_test::ScopedWindowClass windowClass_{WindowClass{"UiPaintNoting", paintNotingProc, 1}};
  WindowHandle window = 0;
  std::vector<Rect> areas;
  PaintEventCounter paintEvents;
};

TEST_F(UiPaintMessages, DrawingThroughAWindowDcOutsidePaintingIsShownWithoutAPaintMessage) {
  const DcHandle dc = GetDC(window);
  ASSERT_NE(dc, 0u);
  // Drawn with no invalidation, so the release of the DC has to get the image to the screen.
  QPainter(DcImage(dc)).fillRect(QRect(10, 10, 20, 20), Qt::blue);
  ASSERT_TRUE(ReleaseDC(window, dc));
  ui_test::Pump();
  EXPECT_TRUE(areas.empty()) << "nothing was invalid";
  // At least one, since Qt may split or add paint events; the paint messages are the ones counted
  // exactly.
  EXPECT_GE(paintEvents.count, 1) << "the image went to the screen";
  const QImage shown = WidgetOfWindow(window)->grab().toImage();
  EXPECT_EQ(shown.pixelColor(15, 15), QColor(Qt::blue));
  EXPECT_EQ(shown.pixelColor(50, 50), QColor(Qt::green)) << "the first paint's pixels stay";
  // Grabbing the widget brought no paint message either: the picture came from the image already
  // held.
  EXPECT_TRUE(areas.empty());

  // A paint message sent by code paints (all of the window, nothing being
  // invalid) and its EndPaint shows the result without a second message.
  paintEvents.count = 0;
  // Sent and not queued, with no update region. BeginPaint then reports the whole client area.
  SendMessage(window, kMsgPaint, 0, 0);
  ui_test::Pump();
  EXPECT_EQ(areas, std::vector<Rect>{(Rect{0, 0, 100, 80})});
  EXPECT_GE(paintEvents.count, 1);
}

TEST_F(UiPaintMessages, EachWayOfInvalidatingGivesOnePaintMessageOfItsArea) {
  // What is done to the window, and the area of each paint message it must lead to; an empty list
  // means none.
  struct Row {
    const char* name;
    std::function<void(WindowHandle)> act;
    std::vector<Rect> painted;
  };
  // The rows share one window, so their order counts: the "grown" row makes it 120 x 90, and the
  // rows after it expect that size.
  const Row rows[] = {
      {"a rectangle invalidated",
       [](WindowHandle w) {
         const Rect r{10, 20, 30, 40};
         InvalidateRect(w, &r, false);
       },
       {{10, 20, 30, 40}}},
      {"two rectangles before the loop turns: one paint of their bounds",
       [](WindowHandle w) {
         // The bounds of both run from the first's corner (0, 0) to the second's (40, 50),
         // including space neither covered.
         const Rect a{0, 0, 10, 10}, b{20, 30, 40, 50};
         InvalidateRect(w, &a, false);
         InvalidateRect(w, &b, true);
       },
       {{0, 0, 40, 50}}},
      {"a rectangle reaching outside: clipped to the client area",
       [](WindowHandle w) {
         // Cut at the 100 x 80 client area, this leaves (90, 70) to (100, 80).
         const Rect r{90, 70, 200, 200};
         InvalidateRect(w, &r, false);
       },
       {{90, 70, 100, 80}}},
      {"RedrawWindow invalidating all",
       [](WindowHandle w) { RedrawWindow(w, nullptr, kRdwInvalidate); },
       {{0, 0, 100, 80}}},
      {"grown: all of the new size",
       [](WindowHandle w) { MoveWindow(w, 0, 0, 120, 90, false); },
       {{0, 0, 120, 90}}},
      {"shown again after hiding",
       [](WindowHandle w) {
         ShowWindow(w, kSwHide);
         // The loop turns between the two, so the hide is carried out and not merged with the
         // show.
         ui_test::Pump();
         ShowWindow(w, kSwShowNa);
       },
       {{0, 0, 120, 90}}},
      {"moved only: the image holds it",
       [](WindowHandle w) { MoveWindow(w, 5, 5, 120, 90, false); },
       {}},
      {"a window DC released", [](WindowHandle w) { ReleaseDC(w, GetDC(w)); }, {}},
      {"an internal paint",
       [](WindowHandle w) { RedrawWindow(w, nullptr, kRdwInternalPaint); },
       {}},
  };
  for (const Row& row : rows) {
    areas.clear();
    row.act(window);
    ui_test::Pump();
    EXPECT_EQ(areas, row.painted) << row.name;
  }
}

TEST_F(UiPaintMessages, InvalidatingWhileTheLoopIsBusyAndUpdateWindowPaintsOnceAtOnce) {
  const Rect r{30, 30, 60, 50};
  InvalidateRect(window, &r, false);
  // Paints inside the call, without waiting for a turn of the loop.
  ASSERT_TRUE(UpdateWindow(window));
  EXPECT_EQ(areas, std::vector<Rect>{r}) << "painted before the loop turned";
  ui_test::Pump();
  // EndPaint left nothing invalid, so the turn of the loop brings no second paint for the same
  // rectangle.
  EXPECT_EQ(areas.size(), 1u) << "and validated";
  ASSERT_TRUE(UpdateWindow(window));
  EXPECT_EQ(areas.size(), 1u) << "nothing invalid: no paint message";
}

// What windows of the hearing class heard, in order: their paint messages
// and the key releases and clicks queued for them; for each paint
// whether input waited as it looked (as a paint that stops for input
// does), and the paints that came while another ran.
struct PaintHearing {
  std::vector<std::pair<WindowHandle, uint32_t>> messages;
  std::vector<bool> inputSeenWhilePainting;
  // How many paints are running now, one inside the other.
  int painting = 0;
  int nested = 0;
  // Run once, by the next paint, after BeginPaint and before that paint looks for input.
  std::function<void()> duringPaint;
};
// The running fixture's record; while null, hearingProc leaves everything to the default handling.
PaintHearing* g_hearing = nullptr;

LResult hearingProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (g_hearing == nullptr) return DefWindowProc(window, message, wParam, lParam);
  if (message == kMsgPaint) {
    g_hearing->messages.emplace_back(window, message);
    // Looked at before this paint is added, so a count above 0 means another is still running.
    g_hearing->nested += g_hearing->painting > 0 ? 1 : 0;
    ++g_hearing->painting;
    PaintInfo paint;
    BeginPaint(window, &paint);
    // Taken out before it is called: it may itself bring on a paint, and that one must not run it
    // again.
    if (g_hearing->duringPaint) std::exchange(g_hearing->duringPaint, nullptr)();
    Msg waiting;
    // Leaves the input queued. The look itself can run Qt's events, and through them another paint
    // or a key's arrival.
    g_hearing->inputSeenWhilePainting.push_back(
        PeekMessage(&waiting, 0, kMsgKeyFirst, kMsgKeyLast, kPeekNoRemove) ||
        PeekMessage(&waiting, 0, kMsgMouseFirst, kMsgMouseLast, kPeekNoRemove));
    EndPaint(window, &paint);
    --g_hearing->painting;
    return 0;
  }
  if (message == kMsgKeyUp || message == kMsgLButtonDown) {
    g_hearing->messages.emplace_back(window, message);
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// A shown 100 x 80 window of the hearing class, painted once.
class UiPaintOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    ASSERT_TRUE(windowClass_.registered());
    g_hearing = &heard;
    window = CreateWindowEx(0, "UiPaintHearing", "", kWsPopup | kWsVisible, 0, 0, 100, 80, 0, 0,
                            nullptr);
    ASSERT_NE(window, 0u);
    ui_test::Pump();
    // Forgets the first paint, so each test starts with an empty record.
    heard = PaintHearing();
  }
  void TearDown() override {
    DestroyWindow(window);
    ui_test::Pump();
    g_hearing = nullptr;
  }
  ui_test::ScopedWindowClass windowClass_{WindowClass{"UiPaintHearing", hearingProc, 0}};
  WindowHandle window = 0;
  PaintHearing heard;
};

TEST_F(UiPaintOrder, APaintComesAfterTheInputQueuedBeforeIt) {
  struct Row {
    const char* name;
    uint32_t message;
  };
  const Row rows[] = {
      {"a key's release", kMsgKeyUp},
      {"a click", kMsgLButtonDown},
  };
  for (const Row& row : rows) {
    heard = PaintHearing();
    // Queued before the area is invalidated. The paint has to wait for it even though both are
    // ready when the loop turns.
    ASSERT_EQ(MessageLoop::postInput(Msg{window, row.message, 0x0D, 0, GetTickCount()}),
              kPlatformOk);
    InvalidateRect(window, nullptr, false);
    ui_test::Pump();
    const std::vector<std::pair<WindowHandle, uint32_t>> order{{window, row.message},
                                                               {window, kMsgPaint}};
    EXPECT_EQ(heard.messages, order) << row.name;
    EXPECT_EQ(heard.inputSeenWhilePainting, std::vector<bool>{false})
        << row.name << ": a paint that looks for input finds none come before it";
  }
}

TEST_F(UiPaintOrder, AKeyReleasedWhileTheWindowPaintsIsQueuedWhenThePaintIsOver) {
  // As X delivers the release of the key whose press started the paint.
  heard.duringPaint = [this] {
    // Goes into Qt's event queue and not the layer's, so it can be met only when Qt's events run,
    // as they may in the paint's look for input.
    QCoreApplication::postEvent(WidgetOfWindow(window),
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
  };
  InvalidateRect(window, nullptr, false);
  ui_test::Pump();
  // The release was on its way during the paint, but the paint must not see it.
  EXPECT_EQ(heard.inputSeenWhilePainting, std::vector<bool>{false});
  const std::vector<std::pair<WindowHandle, uint32_t>> order{{window, kMsgPaint},
                                                             {window, kMsgKeyUp}};
  EXPECT_EQ(heard.messages, order);
}

TEST_F(UiPaintOrder, ARetrievalThatTakesNoInputPaintsWhileInputWaits) {
  // As a command's or a link wait's loop leaves the keys typed ahead.
  ASSERT_EQ(MessageLoop::postInput(Msg{window, kMsgKeyUp, 0x0D, 0, GetTickCount()}), kPlatformOk);
  InvalidateRect(window, nullptr, false);
  Msg msg;
  // The range stops just below the key messages, so the waiting release does not hold the paint
  // back. The call returns false because a paint is handled inside it and is not a message it
  // hands out.
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, kMsgKeyFirst - 1, kPeekRemove));
  const std::vector<std::pair<WindowHandle, uint32_t>> painted{{window, kMsgPaint}};
  EXPECT_EQ(heard.messages, painted);
  // The release is still there and comes with the first retrieval that takes input.
  ui_test::Pump();
  const std::vector<std::pair<WindowHandle, uint32_t>> then{{window, kMsgPaint},
                                                            {window, kMsgKeyUp}};
  EXPECT_EQ(heard.messages, then);
}

TEST_F(UiPaintOrder, ALookForInputInsideAPaintBringsNoOtherPaintOfItsTopLevelWindowUntilItEnds) {
  // The second window of a case, and whether its paint may run within the first window's.
  struct Row {
    const char* name;
    uint32_t style;
    WindowHandle parent;
    bool paintedInside;
  };
  const Row rows[] = {
      // Its paint would come inside, and the half-painted top-level window
      // would be put on the screen.
      {"a child of the window", kWsChild | kWsVisible, window, false},
      // A message box the paint opened shows its own face.
      {"another top-level window", kWsPopup | kWsVisible, 0, true},
  };
  for (const Row& row : rows) {
    const WindowHandle other =
        CreateWindowEx(0, "UiPaintHearing", "", row.style, 10, 10, 40, 30, row.parent, 1, nullptr);
    ASSERT_NE(other, 0u);
    // The new window's first paint is done with here, and the record is emptied after it.
    ui_test::Pump();
    heard = PaintHearing();
    // The window's paint has the other window invalidated and then looks
    // for input, which runs Qt's events.
    heard.duringPaint = [other] {
      InvalidateRect(other, nullptr, false);
      Msg msg;
      PeekMessage(&msg, 0, kMsgKeyFirst, kMsgKeyLast, kPeekNoRemove);
    };
    InvalidateRect(window, nullptr, false);
    ui_test::Pump();
    // This is what tells the cases apart. A paint is noted as it begins, so the order below is the
    // same whether the second ran inside the first or after it.
    EXPECT_EQ(heard.nested, row.paintedInside ? 1 : 0) << row.name;
    const std::vector<std::pair<WindowHandle, uint32_t>> order{{window, kMsgPaint},
                                                               {other, kMsgPaint}};
    EXPECT_EQ(heard.messages, order) << row.name << ": painted once";
    DestroyWindow(other);
  }
}

// The origins kMsgMove reported, in order.
std::vector<std::pair<int, int>> g_moves;
// Notes the position each kMsgMove carries and otherwise behaves as a default window.
LResult movesProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgMove) {
    const auto packed = static_cast<uintptr_t>(lParam);
    // The words are read as signed 16-bit numbers, so a place left of or above the origin stays
    // negative: 0xFFFB is -5.
    g_moves.emplace_back(static_cast<int16_t>(LowWord(packed)),
                         static_cast<int16_t>(HighWord(packed)));
  }
  return DefWindowProc(window, message, wParam, lParam);
}

TEST(UiWindowMoves, AMoveReportsTheClientOriginOnceAndASizeAloneNone) {
  ui_test::EnsureUiThread();
  ui_test::ScopedWindowClass movesClass(WindowClass{"UiMovesWindow", movesProc, 1});
  ASSERT_TRUE(movesClass.registered());
  const WindowHandle parent = CreateWindowEx(0, "UiMovesWindow", "", kWsOverlapped | kWsVisible, 40,
                                             50, 300, 200, 0, 0, nullptr);
  const WindowHandle child = CreateWindowEx(0, "UiMovesWindow", "", kWsChild | kWsVisible, 10, 20,
                                            50, 40, parent, 1, nullptr);
  ASSERT_NE(child, 0u);
  ui_test::Pump();
  // Creating and showing may report places of their own.
  g_moves.clear();
  struct Row {
    const char* name;
    std::function<void()> act;
    std::vector<std::pair<int, int>> reported;
  };
  // The rows build on each other: the second repeats the place the first moved to and changes the
  // width from 50 to 60, so a report there would be a size taken for a move.
  const Row rows[] = {
      {"MoveWindow", [&] { MoveWindow(child, 30, 25, 50, 40, true); }, {{30, 25}}},
      {"the same place again", [&] { MoveWindow(child, 30, 25, 60, 40, true); }, {}},
      {"SetWindowPos",
       [&] { SetWindowPos(child, 0, 7, 8, 0, 0, kSwpNoSize | kSwpNoZOrder); },
       {{7, 8}}},
      {"a size alone",
       [&] { SetWindowPos(child, 0, 0, 0, 90, 90, kSwpNoMove | kSwpNoZOrder); },
       {}},
  };
  for (const Row& row : rows) {
    g_moves.clear();
    row.act();
    ui_test::Pump();
    EXPECT_EQ(g_moves, row.reported) << row.name;
  }
  // A top-level window reports where its client area lies on the screen.
  g_moves.clear();
  MoveWindow(parent, 60, 70, 300, 200, true);
  ui_test::Pump();
  const QPoint screen = WidgetOfWindow(parent)->mapToGlobal(QPoint(0, 0));
  // Fatal, since back() on an empty list is undefined.
  ASSERT_FALSE(g_moves.empty());
  // The last report is the one compared, with the place of the client area as Qt gives it, free of
  // the frame.
  EXPECT_EQ(g_moves.back(), std::make_pair(screen.x(), screen.y()));
  DestroyWindow(parent);
}

LResult minimumSizeProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgGetMinMaxInfo) {
    // Sets the smallest size alone and leaves the other limits as the caller filled them in.
    reinterpret_cast<MinMaxInfo*>(lParam)->minTrackSize = Point{200, 150};
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

TEST(UiWindowMoves, ATopLevelWindowIsNeverMadeSmallerThanItsProcedureAllows) {
  ui_test::EnsureUiThread();
  ui_test::ScopedWindowClass sizedClass(WindowClass{"UiMinimumSize", minimumSizeProc, 0});
  ASSERT_TRUE(sizedClass.registered());
  const WindowHandle window = CreateWindowEx(0, "UiMinimumSize", "", kWsOverlapped | kWsVisible, 40,
                                             50, 300, 200, 0, 0, nullptr);
  ASSERT_NE(window, 0u);
  ui_test::Pump();
  Rect r;
  MoveWindow(window, 40, 50, 120, 180, true);
  GetWindowRect(window, &r);
  // Each dimension is limited by itself: 120 x 180 becomes 200 x 180, and further down 250 x 100
  // becomes 250 x 150.
  EXPECT_EQ(r.width(), 200);
  EXPECT_EQ(r.height(), 180);
  SetWindowPos(window, 0, 0, 0, 250, 100, kSwpNoMove | kSwpNoZOrder);
  GetWindowRect(window, &r);
  EXPECT_EQ(r.width(), 250);
  EXPECT_EQ(r.height(), 150);
  // The window manager's drags keep to it too.
  EXPECT_EQ(WidgetOfWindow(window)->minimumSize(), QSize(200, 150));
  DestroyWindow(window);
}

// The frame rectangle holds the window manager's frame: the shown window's
// own, and for a window of the same kind not yet shown the one seen last,
// so that a window placed by it before it shows ends where it was meant
// to. A window without a caption has no frame.
TEST(UiWindowMoves, TheFrameRectHoldsTheWindowManagersFrameAlsoBeforeTheWindowShows) {
  ui_test::EnsureUiThread();
  ui_test::ScopedWindowClass framedClass(WindowClass{"UiFramed", DefWindowProc, 0});
  ASSERT_TRUE(framedClass.registered());
  const std::uint32_t captioned = kWsOverlapped | kWsCaption;
  const WindowHandle shown =
      CreateWindowEx(0, "UiFramed", "", captioned | kWsVisible, 40, 50, 300, 200, 0, 0, nullptr);
  ASSERT_NE(shown, 0u);
  ui_test::Pump();
  const QWidget* widget = WidgetOfWindow(shown);
  const QRect outer = widget->frameGeometry();
  const QRect inner = widget->geometry();
  // On a platform without frames the rest would hold without showing anything, so the test stops
  // here.
  ASSERT_NE(outer.size(), inner.size()) << "the platform frames its windows";
  Rect frame;
  ASSERT_TRUE(GetWindowFrameRect(shown, &frame));
  // QRect's right and bottom name the last pixel inside, Rect's the first one beyond, hence the +
  // 1.
  EXPECT_EQ(frame, (Rect{outer.left(), outer.top(), outer.right() + 1, outer.bottom() + 1}));

  // Captioned like the window on the screen but not shown, so its frame must be taken from what
  // that window had.
  const WindowHandle later =
      CreateWindowEx(0, "UiFramed", "", captioned, 0, 0, 120, 80, 0, 0, nullptr);
  const WindowHandle bare =
      CreateWindowEx(0, "UiFramed", "", kWsPopup, 0, 0, 120, 80, 0, 0, nullptr);
  ASSERT_NE(later, 0u);
  ASSERT_NE(bare, 0u);
  for (const WindowHandle window : {later, bare}) {
    Rect client;
    ASSERT_TRUE(GetWindowRect(window, &client));
    // A first place by the client height: 400 - 80 = 320. It is asked for its frame there, then
    // moved up by what the frame adds; a frame 30 pixels high in all would make it 110, so y
    // becomes 290.
    ASSERT_TRUE(SetWindowPos(window, 0, 60, 400 - client.height(), 0, 0,
                             kSwpNoSize | kSwpNoZOrder | kSwpNoActivate));
    ASSERT_TRUE(GetWindowFrameRect(window, &frame));
    ASSERT_TRUE(SetWindowPos(window, 0, 60, 400 - frame.height(), 0, 0,
                             kSwpNoSize | kSwpNoZOrder | kSwpNoActivate));
    ShowWindow(window, kSwShowNa);
    ui_test::Pump();
    const QRect placed = WidgetOfWindow(window)->frameGeometry();
    // Checked after showing, against the frame the window then really has. The popup has none, so
    // its 80 pixels end at 400 by themselves.
    EXPECT_EQ(placed.bottom() + 1, 400) << "the frame ends where it was meant to: " << window;
    EXPECT_EQ(placed.height(), frame.height()) << window;
  }
  DestroyWindow(later);
  DestroyWindow(bare);
  DestroyWindow(shown);
}

TEST(UiWindowClass, TheClassBrushErasesAndTheClassIconMarksTheWindow) {
  ui_test::EnsureUiThread();
  const ResourceData& resources =
      EmbeddedResources(norvane_resources_ui_fixture_begin, norvane_resources_ui_fixture_end);
  const IconHandle icon = LoadIcon(&resources, 200);
  ASSERT_NE(icon, 0u);
  const GdiHandle brush = CreateSolidBrush(Rgb(0xE0, 0xFF, 0xFF));
  // The three-value form leaves the other fields at their defaults; icon and brush are set
  // afterwards, and the cursor is left out on purpose for the check further down.
  WindowClass withFields{"UiClassFields", DefWindowProc, 1};
  withFields.icon = icon;
  withFields.background = brush;
  ui_test::ScopedWindowClass fields(withFields);
  ui_test::ScopedWindowClass plain(WindowClass{"UiClassPlain", DefWindowProc, 1});
  ASSERT_TRUE(fields.registered());
  ASSERT_TRUE(plain.registered());
  const WindowHandle marked = CreateWindowEx(0, "UiClassFields", "", kWsOverlapped | kWsVisible, 0,
                                             0, 80, 60, 0, 0, nullptr);
  const WindowHandle bare = CreateWindowEx(0, "UiClassPlain", "", kWsOverlapped | kWsVisible, 0, 0,
                                           80, 60, 0, 0, nullptr);
  ASSERT_NE(bare, 0u);
  // The last argument asks for erasing, the step that uses the class brush; DefWindowProc paints
  // nothing over it.
  InvalidateRect(marked, nullptr, true);
  InvalidateRect(bare, nullptr, true);
  const QImage erased = WidgetOfWindow(marked)->grab().toImage();
  // (40, 30) is the middle of the 80 x 60 client area.
  EXPECT_EQ(erased.pixelColor(40, 30), QColor(0xE0, 0xFF, 0xFF));
  EXPECT_EQ(WidgetOfWindow(bare)->grab().toImage().pixelColor(40, 30),
            WidgetOfWindow(bare)->palette().color(QPalette::Window))
      << "without a brush the window's own colour, as before";
  EXPECT_FALSE(WidgetOfWindow(marked)->windowIcon().isNull());
  // value(0) gives an invalid size when the icon has none, so that fails the comparison instead of
  // reading past the list.
  EXPECT_EQ(WidgetOfWindow(marked)->windowIcon().availableSizes().value(0), QSize(32, 32));
  WindowClass read;
  // Found in lower case, as for creating a window. The fields come back as the same handles that
  // were registered.
  ASSERT_TRUE(GetClassInfo("uiclassfields", &read));
  EXPECT_EQ(read.icon, icon);
  EXPECT_EQ(read.background, brush);
  EXPECT_EQ(read.cursor, 0u);
  DestroyWindow(marked);
  DestroyWindow(bare);
  // Deleted after the windows that use them are gone.
  DeleteObject(brush);
  DestroyIcon(icon);
}

TEST(UiThreadDoors, AnotherThreadIsRefusedAtTheWindowDoorsWithASoftAssertion) {
  ui_test::EnsureUiThread();
  const WindowHandle window = CreateWindowEx(0, "Static", "door", 0, 0, 0, 40, 20, 0, 0, nullptr);
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(OnUiThread());
  testing_env::SoftAssertCapture capture;
  // Each result starts as the opposite of what is expected, so a thread that changed nothing could
  // not pass.
  bool onUiThread = true;
  bool invalidated = true;
  DcHandle dc = 1;
  std::thread other([&] {
    // Asking is open to any thread and adds no assertion; just the two calls after it do.
    onUiThread = OnUiThread();
    invalidated = InvalidateRect(window, nullptr, false);
    dc = GetDC(window);
  });
  // Joined before the results are read, so the thread's writes are complete and visible here.
  other.join();
  EXPECT_FALSE(onUiThread);
  EXPECT_FALSE(invalidated);
  EXPECT_EQ(dc, 0u);
  const std::vector<std::string> lines = capture.lines();
  // One line per refused call, in call order. Fatal, as both are indexed next.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("InvalidateRect"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("GetDC"), std::string::npos) << lines[1];
  // The UI thread itself goes through.
  EXPECT_TRUE(InvalidateRect(window, nullptr, false));
  // Still the two lines of the other thread: the same call made here added none.
  EXPECT_EQ(capture.lines().size(), 2u);
  DestroyWindow(window);
}

}  // namespace
}  // namespace norvane
