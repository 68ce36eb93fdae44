/*
 * Drives the cursor layer with synthetic Qt mouse events and checks which windows are asked for a
 * cursor, in which order, and which shape the widget ends up with. The fixture builds a parent
 * with two children, one of them transparent to hit tests, each with a class cursor. Their window
 * procedures log each kMsgSetCursor in g_requests and answer it themselves when the window equals
 * g_answering. A test therefore sets g_answering, moves the pointer, then compares the log,
 * GetCursor and the widget's Qt cursor.
 */
#include "Platform/ui/Cursors.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <vector>

#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"

namespace norvane {
namespace {

// What a window was told of the cursor, and what it answers: a non-zero
// answer shows its own cursor first.
struct CursorRequest {
  WindowHandle window = 0;
  WParam wParam = 0;
  LParam lParam = 0;
};
// Shared by the window procedures and the tests, since a window procedure has no access to the
// fixture. SetUp resets all three, so no test sees another's values.
std::vector<CursorRequest> g_requests;
WindowHandle g_answering = 0;
CursorHandle g_ownCursor = 0;

LResult cursorProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgSetCursor) {
    // Logged before the answer is chosen, so a window that answers is in the log too. The parent
    // uses this procedure as well, which is how a question passed up by DefWindowProc leaves a
    // second entry.
    g_requests.push_back(CursorRequest{window, wParam, lParam});
    if (window == g_answering) {
      SetCursor(g_ownCursor);
      return 1;
    }
  }
  return DefWindowProc(window, message, wParam, lParam);
}

LResult transparentCursorProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  // Must be answered before cursorProc, which would leave the hit test to DefWindowProc and make
  // the pane an ordinary child.
  if (message == kMsgNcHitTest) return kHtTransparent;
  return cursorProc(window, message, wParam, lParam);
}

// The pointer moving over a widget, as the window system reports it.
void MovePointer(QWidget* widget, QPoint at, Qt::MouseButtons buttons = Qt::NoButton) {
  QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, buttons,
                   Qt::NoModifier);
  // sendEvent delivers the event before it returns, so the tests can check the result at once
  // without pumping.
  QApplication::sendEvent(widget, &move);
}

Qt::CursorShape ShapeOver(WindowHandle window) { return WidgetOfWindow(window)->cursor().shape(); }

class CursorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    g_requests.clear();
    g_answering = 0;
    // A shape that none of the three classes uses, so a wait cursor can only come from a window
    // that answered for itself.
    g_ownCursor = LoadCursor(nullptr, kIdcWait);
    arrow_ = LoadCursor(nullptr, kIdcArrow);
    iBeam_ = LoadCursor(nullptr, kIdcIBeam);
    ASSERT_TRUE(parentClass_.registered());
    ASSERT_TRUE(childClass_.registered());
    ASSERT_TRUE(paneClass_.registered());
    parent_ = CreateWindowEx(0, "CursorParent", "", kWsOverlapped | kWsVisible, 0, 0, 200, 100, 0,
                             0, nullptr);
    child_ = CreateWindowEx(0, "CursorChild", "", kWsChild | kWsVisible, 10, 10, 50, 50, parent_, 1,
                            nullptr);
    pane_ = CreateWindowEx(0, "CursorPane", "", kWsChild | kWsVisible, 100, 10, 50, 50, parent_, 2,
                           nullptr);
    ASSERT_NE(pane_, 0u);
    ui_test::Pump();
    // Creating and showing the windows may already have asked for cursors; the tests count
    // requests from here.
    g_requests.clear();
  }
  void TearDown() override {
    // The capture test ends with the child still holding the mouse, which must not carry over into
    // the next test.
    ReleaseCapture();
    DestroyWindow(parent_);
    ui_test::Pump();
  }

  CursorHandle arrow_ = 0;
  CursorHandle iBeam_ = 0;
  // As members, the class registrations are destroyed after TearDown, so they outlast the windows
  // made from them.
  ui_test::ScopedWindowClass parentClass_{
      WindowClass{"CursorParent", cursorProc, 1, 0, 0, LoadCursor(nullptr, kIdcArrow)}};
  ui_test::ScopedWindowClass childClass_{
      WindowClass{"CursorChild", cursorProc, 1, 0, 0, LoadCursor(nullptr, kIdcIBeam)}};
  // The class cursor differs from the parent's on purpose: an arrow over the pane proves that the
  // parent's class was used.
  ui_test::ScopedWindowClass paneClass_{
      WindowClass{"CursorPane", transparentCursorProc, 1, 0, 0, LoadCursor(nullptr, kIdcIBeam)}};
  WindowHandle parent_ = 0;
  WindowHandle child_ = 0;
  WindowHandle pane_ = 0;
};

TEST_F(CursorsTest, AMoveAsksTheWindowUnderThePointerAndItsParentThenShowsTheClassCursor) {
  MovePointer(WidgetOfWindow(child_), QPoint(5, 5));
  ASSERT_EQ(g_requests.size(), 2u);
  EXPECT_EQ(g_requests[0].window, child_);
  EXPECT_EQ(g_requests[1].window, parent_) << "the parent is asked first by the default";
  for (const CursorRequest& request : g_requests) {
    // Both entries name the child: the question keeps its original window while it is passed up.
    EXPECT_EQ(request.wParam, child_);
    EXPECT_EQ(request.lParam, static_cast<LParam>(MakeWParam(kHtClient, kMsgMouseMove)));
  }
  EXPECT_EQ(GetCursor(), iBeam_) << "the child's class cursor, not the parent's";
  EXPECT_EQ(ShapeOver(child_), Qt::IBeamCursor);

  // The point (190, 90) lies outside both children, which end at y = 60.
  MovePointer(WidgetOfWindow(parent_), QPoint(190, 90));
  EXPECT_EQ(GetCursor(), arrow_);
  EXPECT_EQ(ShapeOver(parent_), Qt::ArrowCursor);
}

TEST_F(CursorsTest, AParentThatChoosesTheCursorKeepsTheChildsClassCursorAway) {
  g_answering = parent_;
  MovePointer(WidgetOfWindow(child_), QPoint(5, 5));
  EXPECT_EQ(GetCursor(), g_ownCursor);
  EXPECT_EQ(ShapeOver(child_), Qt::WaitCursor) << "shown over the widget under the pointer";

  // Once the parent stops choosing, the child's class cursor comes back.
  g_answering = 0;
  // The pointer is still over the same widget, so SetCursor replaces the shape in place and gives
  // nothing back in between.
  MovePointer(WidgetOfWindow(child_), QPoint(6, 5));
  EXPECT_EQ(ShapeOver(child_), Qt::IBeamCursor);
}

TEST_F(CursorsTest, OverATransparentChildTheParentChoosesForTheWholeArea) {
  MovePointer(WidgetOfWindow(pane_), QPoint(5, 5));
  ASSERT_EQ(g_requests.size(), 1u) << "the pane itself is not asked";
  EXPECT_EQ(g_requests[0].window, parent_);
  EXPECT_EQ(g_requests[0].wParam, parent_);
  EXPECT_EQ(GetCursor(), arrow_) << "the parent's class cursor, not the pane's";
  EXPECT_EQ(ShapeOver(pane_), Qt::ArrowCursor);
}

TEST_F(CursorsTest, ButtonMessagesNameThemselvesAndACaptureStopsTheQuestions) {
  QWidget* widget = WidgetOfWindow(child_);
  QMouseEvent press(QEvent::MouseButtonPress, QPoint(5, 5), widget->mapToGlobal(QPoint(5, 5)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  ASSERT_FALSE(g_requests.empty());
  EXPECT_EQ(HighWord(static_cast<uintptr_t>(g_requests[0].lParam)), kMsgLButtonDown);

  g_requests.clear();
  SetCapture(child_);
  // The left button stays held, as in a drag; without the capture this move would log requests as
  // in the first test.
  MovePointer(widget, QPoint(7, 7), Qt::LeftButton);
  EXPECT_TRUE(g_requests.empty()) << "the window with the mouse captured sets its own cursor";
}

TEST_F(CursorsTest, SetCursorGivesThePreviousAndRefusesWhatIsNoCursor) {
  MovePointer(WidgetOfWindow(child_), QPoint(5, 5));
  ASSERT_EQ(GetCursor(), iBeam_);
  // No mouse event is needed here: the child is still noted as the widget under the pointer, so
  // the new shape reaches it directly.
  EXPECT_EQ(SetCursor(g_ownCursor), iBeam_);
  EXPECT_EQ(ShapeOver(child_), Qt::WaitCursor);
  EXPECT_EQ(SetCursor(0x7777), g_ownCursor) << "not a cursor: nothing changes";
  EXPECT_EQ(GetCursor(), g_ownCursor);
  EXPECT_EQ(SetCursor(0), g_ownCursor);
  EXPECT_EQ(ShapeOver(child_), Qt::BlankCursor) << "no cursor hides it";
  EXPECT_EQ(LoadCursor(nullptr, kIdcWait), g_ownCursor) << "stock cursors are shared";
  EXPECT_TRUE(DestroyIcon(g_ownCursor));
  EXPECT_EQ(CursorShape(g_ownCursor), Qt::WaitCursor) << "and outlive DestroyIcon";
}

TEST_F(CursorsTest, AWidgetsOwnCursorComesBackWhenThePointerMovesOn) {
  // A control keeps the cursor Qt gave it once the window under the
  // pointer is another.
  QWidget* widget = WidgetOfWindow(child_);
  // Gives the widget a cursor of its own, which SetCursor has to save before it puts the wait
  // cursor over it.
  widget->setCursor(Qt::PointingHandCursor);
  g_answering = child_;
  MovePointer(widget, QPoint(5, 5));
  EXPECT_EQ(widget->cursor().shape(), Qt::WaitCursor);
  g_answering = 0;
  // The parent becomes the widget to shape, and that change is what returns the hand to the child.
  MovePointer(WidgetOfWindow(parent_), QPoint(190, 90));
  EXPECT_EQ(widget->cursor().shape(), Qt::PointingHandCursor);
}

}  // namespace
}  // namespace norvane
