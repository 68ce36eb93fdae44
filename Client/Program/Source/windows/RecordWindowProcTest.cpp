/*
 * Drives real record windows inside a test MDI frame by sending them messages, then checks the
 * answers, the window state and what reached the neighbours. make() hands a PerWindow to the MDI
 * client, and the test keeps its own use of that data to release. Noting procedures in front of
 * the record window, the frame and the front pane log each message before passing it on, and test
 * doubles for the macro recorder and the record display list their calls. Creation and activation
 * fill those logs too, so tests clear them just before the step they measure.
 */
#include "Client/Program/Source/windows/RecordWindowProc.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <algorithm>
#include <string_view>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/services/commands/CommandList.h"
#include "Client/Program/Source/services/commands/ProgressDisplayTestSupport.h"
#include "Client/Program/Source/services/diagnostics/CrashHandler.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/windows/RecordDisplay.h"
#include "Client/Program/Source/windows/RecordPanes.h"
#include "Client/Program/Source/windows/RecordWindowUpdates.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/Cursors.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

class RecordingRecorder : public Recording<MacroRecorder> {
 public:
  // The question is put in the negative, so 0 says that a recording is running.
  int notRecording() override { return 0; }
  void appendText(const char* text) override {
    statements.emplace_back(text);
    // Looks the data up in the middle of the window's own message handling, so a test can tell
    // afterwards whether it could still be found at that moment. A watched of 0 turns this off.
    if (watched != 0) dataWhileRecording = PerWindow::fromWindow(watched);
  }
  // A quoted text joins the statement's last piece.
  void appendQuoted(const char16_t* text) override {
    // Needs an earlier appendText, because back() on an empty list is undefined. After "Activate "
    // the text u"cards" gives Activate "cards". The cast keeps one byte of each character, which
    // is enough for the ASCII titles used here.
    std::string narrow = "\"";
    for (const char16_t* c = text; *c != 0; ++c) narrow += static_cast<char>(*c);
    statements.back() += narrow + "\"";
  }
  void recordWindowPosition(int kind, const WindowRect& before, const WindowRect& after) override {
    // The height is taken from the new rectangle as bottom minus top. Left and right edges are not
    // kept, so a purely sideways move shows only as one more entry.
    positions.push_back({kind, before.top, after.top, after.bottom - after.top});
  }
  struct Position {
    int kind, oldTop, newTop, newHeight;
  };
  std::vector<std::string> statements;
  std::vector<Position> positions;
  WindowHandle watched = 0;
  PerWindow* dataWhileRecording = nullptr;
};

// What the record window's data looked like from outside during kMsgNcCreate.
PerWindow* g_foundBeforeNcCreate = reinterpret_cast<PerWindow*>(1);
// Both variables start at a value the test does not expect: 1 above, where null is expected, and
// null here, where the data is. A procedure that never saw kMsgNcCreate therefore cannot pass.
PerWindow* g_foundAfterNcCreate = nullptr;

// The messages that reached watched record windows, in order.
std::vector<Msg> g_reached;

// Belongs to a window class of its own, so it also sees the messages of creation, which a
// procedure put in later would miss. The two lookups around kMsgNcCreate show that the data
// becomes findable while MdiChildProc handles that message, not before.
LResult WatchedProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  g_reached.push_back(Msg{window, message, wParam, lParam, 0});
  if (message != kMsgNcCreate) return MdiChildProc(window, message, wParam, lParam);
  g_foundBeforeNcCreate = PerWindow::fromWindow(window);
  const LResult result = MdiChildProc(window, message, wParam, lParam);
  g_foundAfterNcCreate = PerWindow::fromWindow(window);
  return result;
}

class RecordWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    ASSERT_TRUE(RegisterRecordWindowClasses());
    // The class asks for the record window's extra bytes because the window finds its data through
    // them. SetUp runs before each test and nothing here unregisters the class, so finding it
    // already registered counts as success.
    const PlatformStatus status =
        RegisterClass(WindowClass{"WatchedRecordWindow", WatchedProc, 0, kRecordWindowExtraBytes});
    ASSERT_TRUE(status == kPlatformOk || status == kPlatformExists);
    const ui_test::MdiTestFrame made = ui_test::MakeMdiTestFrame();
    frame = made.frame;
    client = made.client;
  }
  void TearDown() override {
    // The log is global and outlives the fixture, so it is cleared last: messages sent to watched
    // windows while they are destroyed would otherwise be counted in the next test.
    DestroyWindow(frame);
    ui_test::Pump();
    g_reached.clear();
  }
  // What reached the watched windows of a message number.
  static std::vector<Msg> reached(std::uint32_t message) {
    std::vector<Msg> found;
    std::copy_if(g_reached.begin(), g_reached.end(), std::back_inserter(found),
                 [&](const Msg& m) { return m.message == message; });
    return found;
  }
  // Creates the window synchronously, so the structure on the stack lives long enough; the answer
  // is the new handle, or 0 on failure. The data pointer travels in the structure's lParam, and
  // the caller's use of the data stays with the caller.
  WindowHandle make(PerWindow* data, const char* className = kRecordWindowClassName) {
    MdiCreateStruct create;
    create.className = className;
    create.title = "";
    create.x = create.y = create.cx = create.cy = kCwUseDefault;
    create.style = 0x56CF0000;
    create.lParam = reinterpret_cast<LParam>(data);
    return static_cast<WindowHandle>(
        SendMessage(client, kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create)));
  }
  WindowHandle frame = 0;
  WindowHandle client = 0;
  RecordingRecorder recorder;
  // Declared after recorder on purpose: members are destroyed in reverse order, so the recorder
  // outlives this object, which was given its address.
  ScopedNeighbour<MacroRecorder> recording{&recorder};
};

TEST_F(RecordWindow, CarriesItsDataFromCreationButNotBeforeItsMarkIsSet) {
  PerWindow* data = PerWindow::create();
  ASSERT_NE(data, nullptr);
  const WindowHandle window = make(data, "WatchedRecordWindow");
  ASSERT_NE(window, 0u);
  EXPECT_EQ(g_foundBeforeNcCreate, nullptr);
  EXPECT_EQ(g_foundAfterNcCreate, data);
  EXPECT_EQ(PerWindow::fromWindow(window), data);
  EXPECT_EQ(data->window, window);
  EXPECT_EQ(PerWindow::fromWindow(frame), nullptr) << "the frame";
  EXPECT_EQ(PerWindow::fromWindow(client), nullptr) << "the MDI client";
  // The lookup has to give null for windows of other classes as well, even for one that the same
  // frame owns.
  const WindowHandle dialog =
      CreateWindowEx(0, "#32770", "", kWsPopup | kWsCaption, 0, 0, 100, 80, frame, 0, nullptr);
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(PerWindow::fromWindow(dialog), nullptr) << "a dialog";
  DestroyWindow(dialog);
  data->release();
  ui_test::Pump();
}

// Three uses are in play: the creator's, the window's visible use and the automation reference.
// The test gives up the first, kMsgClose the second, so the window is hidden but still exists
// until the reference is released as well.
TEST_F(RecordWindow, CloseHidesAndRecordsAndTheLastReleaseDestroysTheWindow) {
  PerWindow* data = PerWindow::create();
  ASSERT_NE(data, nullptr);
  const WindowHandle window = make(data);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(data->holdsVisibleUse());
  data->windowObject().AddRef();  // an automation reference to the Window object
  data->release();                // the creator's use
  recorder.statements.clear();    // its activation's
  EXPECT_EQ(SendMessage(window, kMsgClose, 0, 0), 0);
  EXPECT_EQ(recorder.statements, std::vector<std::string>{"Close"});
  EXPECT_TRUE(IsWindow(window)) << "the reference keeps the closed window";
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(PerWindow::fromWindow(window), data) << "and its data usable";
  EXPECT_FALSE(data->holdsVisibleUse());
  data->windowObject().Release();
  ui_test::Pump();
  EXPECT_FALSE(IsWindow(window)) << "the last release closed it";
}

// Here kMsgClose gives up the last use while the message is still being handled. The data survives
// because the window procedure holds a use for the length of each message. The test must not
// release again, and after the close it only compares the pointer.
TEST_F(RecordWindow, ClosingAWindowThatNothingElseHoldsDestroysItOnceTheMessageIsDone) {
  PerWindow* data = PerWindow::create();
  ASSERT_NE(data, nullptr);
  const WindowHandle window = make(data);
  ASSERT_NE(window, 0u);
  data->release();  // only the visible use is left
  // Set only now, so that statements recorded during creation and activation do not fill in
  // dataWhileRecording.
  recorder.watched = window;
  EXPECT_EQ(SendMessage(window, kMsgClose, 0, 0), 0);
  EXPECT_EQ(recorder.dataWhileRecording, data) << "alive while its close was handled";
  ui_test::Pump();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(PerWindow::fromWindow(window), nullptr);
}

}  // namespace
}  // namespace norvane::windows

namespace norvane::windows {
namespace {

// A record display that notes what it was asked to paint; painting a pane
// may queue a key (input waiting) or fail.
class NotingDisplay : public RecordDisplay {
 public:
  // The result tells whether painting succeeded; the idle pass keeps a request due when it is
  // false. The crash context is read here because it is on the stack only during the message; with
  // no context, null and 0 are noted.
  bool paintFront(PerWindow* window, DcHandle, bool) override {
    painted.push_back(window);
    const CrashContextFrame* context = CurrentCrashContext();
    contextObject = context != nullptr ? context->object : nullptr;
    contextSize = context != nullptr ? context->size : 0;
    // Posted, not sent: the key must lie in the queue when the painting returns, since waiting
    // input is what stops the idle pass.
    if (keyWhilePainting) PostLocalMessage(window->window, kMsgKeyDown, 'A', 0);
    return !failing;
  }
  bool paintBack(PerWindow* window, DcHandle, bool) override {
    painted.push_back(window);
    return !failing;
  }
  void fillPage(PerWindow*) override { ++refills; }
  std::vector<PerWindow*> painted;
  // The crash report's innermost object while painting.
  const void* contextObject = nullptr;
  std::uint32_t contextSize = 0;
  bool keyWhilePainting = false;
  bool failing = false;
  int refills = 0;
};

// Set on a window after its creation, which keeps the real class name but misses the creation
// messages. It calls MdiChildProc directly instead of a saved previous procedure, and shares
// g_reached with WatchedProc.
LResult NotingSubclass(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  g_reached.push_back(Msg{window, message, wParam, lParam, 0});
  return MdiChildProc(window, message, wParam, lParam);
}

// What reached the test frame.
std::vector<Msg> g_frameHeard;
LResult NotingFrameProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  g_frameHeard.push_back(Msg{window, message, wParam, lParam, 0});
  return ui_test::MdiTestFrameProc(window, message, wParam, lParam);
}

class RecordWindowShown : public RecordWindow {
 protected:
  void SetUp() override {
    // The base has to run first, since it makes the frame whose procedure is replaced below.
    RecordWindow::SetUp();
    previousDisplay = InstallRecordDisplay(&display);
    SetWindowLongPtr(frame, kGwlpWndProc, reinterpret_cast<intptr_t>(&NotingFrameProc));
    g_frameHeard.clear();
  }
  // The frame's 1075 notices, as their wParam and lParam.
  static std::vector<std::pair<WParam, LParam>> frameNotices() {
    std::vector<std::pair<WParam, LParam>> notices;
    for (const Msg& m : g_frameHeard) {
      // The wParam tells which notice it is, such as kStatusUserAdded or kActiveChildChanged; the
      // lParam is a window handle or 0, depending on the notice.
      if (m.message == kFrameStatusUsers) notices.emplace_back(m.wParam, m.lParam);
    }
    return notices;
  }
  void TearDown() override {
    InstallRecordDisplay(previousDisplay);
    // Qt's active window belongs to the whole program, so one left active would change how clicks
    // behave in the next test.
    QApplication::setActiveWindow(nullptr);
    RecordWindow::TearDown();
  }
  // A record window with its panes laid out: the front pane at (0, 0) and
  // the back pane below it, both shown.
  // The window is of the record window's own class, subclassed so that
  // what reaches it is noted. While the panes are not ready, only the idle
  // pass paints through the display.
  WindowHandle makeLaidOut(PerWindow* data, bool panesReady = true) {
    const WindowHandle window = make(data);
    if (window == 0) return 0;
    // Replaced before the moves below, so that the messages they cause are noted as well; tests
    // that count messages clear the log afterwards.
    SetWindowLongPtr(window, kGwlpWndProc, reinterpret_cast<intptr_t>(&NotingSubclass));
    MoveWindow(window, 0, 0, 300, 200, true);
    MoveWindow(data->hFront, 0, 0, 300, 120, true);
    MoveWindow(data->hBack, 0, 120, 300, 60, true);
    ShowWindow(data->hBack, kSwShow);
    data->frontReady = data->backReady = panesReady;
    return window;
  }
  // Removes messages without dispatching them, so a key posted by the display disappears instead
  // of acting on a window.
  void drainQueue() {
    Msg msg;
    while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) {
    }
  }
  NotingDisplay display;
  RecordDisplay* previousDisplay = nullptr;
};

TEST_F(RecordWindowShown, ItsPanesAreMadeWithItAndMouseInputOverEitherReachesTheWindow) {
  PerWindow* data = PerWindow::create();
  const WindowHandle window = makeLaidOut(data);
  ASSERT_NE(window, 0u);
  std::string name;
  ASSERT_EQ(GetDlgItem(window, kFrontPaneId), data->hFront);
  ASSERT_EQ(GetDlgItem(window, kBackPaneId), data->hBack);
  ASSERT_TRUE(GetWindowClassName(data->hFront, &name));
  EXPECT_EQ(name, kFrontPaneClassName);
  ASSERT_TRUE(GetWindowClassName(data->hBack, &name));
  EXPECT_EQ(name, kBackPaneClassName);
  EXPECT_EQ(data->layoutFlags & kLayoutCreating, 0u);

  SetFocus(window);  // this program and this window are active
  TheFrame().applicationActive = true;
  ui_test::Pump();
  // Activation must be over before the clicks, as a first click that only activates would be
  // eaten; the log is then emptied of what activation caused.
  g_reached.clear();
  QTest::mouseClick(WidgetOfWindow(data->hFront), Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
  QTest::mouseClick(WidgetOfWindow(data->hBack), Qt::RightButton, Qt::NoModifier, QPoint(5, 6));
  ui_test::Pump();
  const std::vector<Msg> left = reached(kMsgLButtonDown);
  const std::vector<Msg> right = reached(kMsgRButtonDown);
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(right.size(), 1u);
  EXPECT_EQ(left[0].window, window);
  EXPECT_EQ(left[0].lParam, (40 << 16) | 30) << "the front pane is at the window's origin";
  Point back{5, 6};
  // The low half of lParam is x and the high half y. With the back pane at (0, 120), its point (5,
  // 6) is (5, 126) in the record window, so the check below for more than 100 fails if pane
  // coordinates were passed on unchanged.
  MapWindowPoints(data->hBack, window, &back, 1);
  EXPECT_EQ(right[0].window, window);
  EXPECT_EQ(right[0].lParam, (back.y << 16) | back.x) << "in the record window's coordinates";
  EXPECT_GT(back.y, 100);
  data->release();
}

TEST_F(RecordWindowShown, APanePaintsWithItsWindowsDataOnTheCrashReportsStack) {
  PerWindow* data = PerWindow::create();
  ASSERT_NE(makeLaidOut(data), 0u);
  ui_test::Pump();
  display.painted.clear();
  // Leaves a refill due when the pane paints. The null rectangle invalidates the whole pane, and
  // UpdateWindow paints it at once instead of waiting for the queue.
  RequestUpdate(data, kUpdateRefillPage);
  InvalidateRect(data->hFront, nullptr, false);
  UpdateWindow(data->hFront);
  ui_test::Pump();
  ASSERT_FALSE(display.painted.empty());
  EXPECT_EQ(display.contextObject, data);
  EXPECT_EQ(display.contextSize, kPerWindowDumpSize);
  EXPECT_EQ(display.refills, 1) << "the refill came first";
  EXPECT_EQ(CurrentCrashContext(), nullptr) << "and left the stack after the message";
  data->release();
}

TEST_F(RecordWindowShown, TheFirstClickWhileAnotherProgramIsActiveOnlyActivates) {
  PerWindow* data = PerWindow::create();
  const WindowHandle window = makeLaidOut(data);
  ASSERT_NE(window, 0u);
  ui_test::Pump();
  QCoreApplication::processEvents();
  // Being active is held in two places, Qt's active window and the frame's own flag, so the test
  // clears both.
  QApplication::setActiveWindow(nullptr);  // another program is active
  TheFrame().applicationActive = false;
  g_reached.clear();
  QTest::mousePress(WidgetOfWindow(data->hFront), Qt::LeftButton, Qt::NoModifier, QPoint(9, 9));
  ui_test::Pump();
  EXPECT_EQ(reached(kMsgMouseActivate).size(), 1u);
  EXPECT_TRUE(reached(kMsgLButtonDown).empty()) << "the click was eaten";
  EXPECT_NE(data->updateFlags & kUpdateClickActivated, 0u);
  EXPECT_EQ(GetActiveWindow(), frame) << "but the program came up";
  // Ends the press, so that Qt does not think the button is still down when the next click begins.
  // The frame's flag is then set by hand for that click.
  QTest::mouseRelease(WidgetOfWindow(data->hFront), Qt::LeftButton, Qt::NoModifier, QPoint(9, 9));
  TheFrame().applicationActive = true;
  QTest::mouseClick(WidgetOfWindow(data->hFront), Qt::LeftButton, Qt::NoModifier, QPoint(9, 9));
  ui_test::Pump();
  EXPECT_EQ(reached(kMsgLButtonDown).size(), 1u) << "the next click acts";
  data->release();
}

TEST_F(RecordWindowShown, TheIdlePassSendsEachWindowWhatItsRequestsAskAndClearsTheBits) {
  struct Row {
    const char* name;
    std::uint32_t request;
    std::uint32_t message;
    WParam wParam;
  };
  // A request and the message it leads to need not match one to one: two requests both lead to
  // kMsgUser, and 1051 together with 1049 sends only 1051 but clears both bits. Alone, 1049 is
  // sent with wParam 1.
  const Row rows[] = {
      {"style flags: 1024", kUpdateStyleFlags, kMsgUser, 0},
      {"refill: 1024", kUpdateRefillPage, kMsgUser, 0},
      {"message 1051, which also settles 1049", kUpdateMessage1051 | kUpdateMessage1049,
       kRecordEditIdle1051, 0},
      {"message 1049 with 1", kUpdateMessage1049, kRecordEditIdle1049, 1},
      {"frames", kUpdateFrames, kMsgNcPaint, 1},
  };
  PerWindow* asked = PerWindow::create();
  PerWindow* other = PerWindow::create();
  // The panes are left not ready so that their ordinary painting stays out of the display's list,
  // which is compared as a whole at the end.
  const WindowHandle askedWindow = makeLaidOut(asked, false);
  ASSERT_NE(makeLaidOut(other, false), 0u);
  for (const Row& row : rows) {
    ui_test::Pump();
    // Requests left over from creation or from the pump would add messages of their own, so both
    // windows start each row with none.
    asked->updateFlags = other->updateFlags = 0;
    g_reached.clear();
    RequestUpdate(asked, row.request);
    UpdateRecordWindows(frame, client);
    const std::vector<Msg> seen = reached(row.message);
    ASSERT_EQ(seen.size(), 1u) << row.name;
    EXPECT_EQ(seen[0].window, askedWindow) << row.name << ": that window only";
    EXPECT_EQ(seen[0].wParam, row.wParam) << row.name;
    EXPECT_EQ(asked->updateFlags, 0u) << row.name;
  }
  // Totals over the whole table, since the display is not cleared between rows: one paint, for the
  // asked window, and one refill.
  EXPECT_EQ(display.painted, std::vector<PerWindow*>{asked});
  EXPECT_EQ(display.refills, 1);
  asked->release();
  other->release();
}

TEST_F(RecordWindowShown, TheIdlePassStopsWhenInputWaitsAndAFailedPaintStaysDue) {
  PerWindow* first = PerWindow::create();
  PerWindow* second = PerWindow::create();
  ASSERT_NE(makeLaidOut(first, false), 0u);
  ASSERT_NE(makeLaidOut(second, false), 0u);
  ui_test::Pump();
  drainQueue();
  display.keyWhilePainting = true;
  RequestUpdate(first, kUpdateStyleFlags);
  RequestUpdate(second, kUpdateStyleFlags);
  UpdateRecordWindows(frame, client);
  ASSERT_EQ(display.painted.size(), 1u) << "the key that came stopped the pass";
  // The order in which the pass visits the windows is not assumed: the one not painted is taken as
  // the waiting one.
  PerWindow* waiting = display.painted[0] == first ? second : first;
  EXPECT_EQ(waiting->updateFlags & kUpdateStyleFlags, kUpdateStyleFlags);
  // Without this the key would still be waiting and would stop the next pass too.
  drainQueue();
  display.keyWhilePainting = false;
  display.failing = true;
  UpdateRecordWindows(frame, client);
  // One paint from the first pass and one failed attempt now. The window painted earlier is not
  // asked again, so its request was cleared then.
  EXPECT_EQ(display.painted.size(), 2u);
  EXPECT_EQ(waiting->updateFlags & kUpdateStyleFlags, kUpdateStyleFlags) << "painting failed";
  display.failing = false;
  UpdateRecordWindows(frame, client);
  EXPECT_EQ(waiting->updateFlags & kUpdateStyleFlags, 0u) << "painted at last";
  first->release();
  second->release();
}

TEST_F(RecordWindowShown, FileCloseWithTwoWindowsOnOneDatabaseAsksAndCancelKeepsBoth) {
  // The message box texts come from the string resources, so the loaders have to be in place
  // before the first close; they are taken out again at the end.
  InstallUiLanguageLoaders();
  int database = 0;  // stands for the open database: only compared
  struct Row {
    const char* name;
    int answer;
    bool otherOpen;
    bool thisOpen;
  };
  const Row rows[] = {
      {"Cancel", kIdCancel, true, true}, {"No", kIdNo, true, false}, {"Yes", kIdYes, false, false}};
  for (const Row& row : rows) {
    PerWindow* closing = PerWindow::create();
    PerWindow* other = PerWindow::create();
    PerWindow* elsewhere = PerWindow::create();  // another database
    const WindowHandle closingWindow = makeLaidOut(closing);
    const WindowHandle otherWindow = makeLaidOut(other);
    const WindowHandle elsewhereWindow = makeLaidOut(elsewhere);
    closing->database = other->database = reinterpret_cast<LFCB*>(&database);
    // Each window's data now has three uses: the creator's, the visible one and this one. Closing
    // gives up the visible use, which leaves the two that are released at the end of the row, so
    // the data can still be reached in between.
    for (PerWindow* data : {closing, other, elsewhere}) data->addRef();  // seen after closing
    uitest::RecordingBoxes boxes(row.answer);
    SendMessage(closingWindow, kMsgCommand, kCommandFileClose, 0);
    ASSERT_EQ(boxes.boxes().size(), 1u) << row.name;
    EXPECT_EQ(boxes.boxes()[0].text,
              "There is more than one window open onto this database.  Do you want to close all "
              "of them?");
    EXPECT_EQ(boxes.boxes()[0].caption, "File Close");
    // In Win32 the low four bits of a box style hold the set of buttons; the icon and other flags
    // are masked off and not compared.
    EXPECT_EQ(boxes.boxes()[0].style & 0xF, kMbYesNoCancel);
    EXPECT_EQ(IsWindowVisible(otherWindow), row.otherOpen) << row.name;
    EXPECT_EQ(IsWindowVisible(closingWindow), row.thisOpen) << row.name;
    EXPECT_TRUE(IsWindowVisible(elsewhereWindow)) << row.name;
    // The pointer leads to a plain int, so it is taken away before the releases, which may tear
    // windows down. It also keeps windows that stay open, as after Cancel, from matching the next
    // row's database.
    closing->database = other->database = nullptr;
    for (PerWindow* data : {closing, other, elsewhere}) {
      data->release();
      data->release();
    }
    ui_test::Pump();
  }
  InstallUiStringLoaders(nullptr, nullptr);
}

TEST_F(RecordWindowShown, TheFrameCountsTheWindowAndTheLastReleaseEndsItsConversations) {
  PerWindow* first = PerWindow::create();
  PerWindow* second = PerWindow::create();
  const WindowHandle firstWindow = makeLaidOut(first);
  const WindowHandle secondWindow = makeLaidOut(second);
  ui_test::Pump();
  // Sent to the client, wParam names the window to activate. The second window was made last, so
  // this is a real change, and its notice is the last one the frame gets.
  SendMessage(client, kMsgMdiActivate, firstWindow, 0);
  EXPECT_EQ(PerWindow::lastActive(), first);
  EXPECT_NE(first->updateFlags & kUpdateActive, 0u);
  const auto notices = frameNotices();
  EXPECT_EQ(
      std::count(notices.begin(), notices.end(), std::pair<WParam, LParam>(kStatusUserAdded, 0)),
      2);
  EXPECT_EQ(notices.back(), (std::pair<WParam, LParam>(kActiveChildChanged, firstWindow)));
  g_frameHeard.clear();
  g_reached.clear();
  // After this the close drops the last use, so first is not touched again; only the window handle
  // is compared.
  first->release();  // the creator's use; the window's visible use is left
  SendMessage(firstWindow, kMsgClose, 0, 0);
  ui_test::Pump();
  EXPECT_FALSE(IsWindow(firstWindow));
  EXPECT_EQ(PerWindow::lastActive(), second) << "the next window of the ring";
  const auto gone = frameNotices();
  EXPECT_NE(
      std::find(gone.begin(), gone.end(), std::pair<WParam, LParam>(kStatusUserGone, firstWindow)),
      gone.end());
  EXPECT_TRUE(reached(0x03E5).empty()) << "WM_DDE_DATA is no terminate";
  // 0x03E1 is Win32's WM_DDE_TERMINATE. The window's noting procedure logs it before the window is
  // gone, so it can be checked after the destruction.
  const std::vector<Msg> terminated = reached(0x03E1);
  ASSERT_EQ(terminated.size(), 1u) << "its DDE conversations were ended";
  EXPECT_EQ(terminated[0].window, firstWindow);
  EXPECT_TRUE(IsWindow(secondWindow));
  second->release();
}

TEST_F(RecordWindowShown, RestoringAMinimisedWindowTellsTheFrameAndRunsTheRelationalUpdate) {
  PerWindow* active = PerWindow::create();
  PerWindow* waiting = PerWindow::create();
  const WindowHandle activeWindow = makeLaidOut(active);
  const WindowHandle waitingWindow = makeLaidOut(waiting);
  SendMessage(client, kMsgMdiActivate, activeWindow, 0);
  ui_test::Pump();
  // A restored window waits while another window is active and maximised.
  SendMessage(activeWindow, kMsgSysCommand, kScMaximize, 0);
  // wParam 0 means restored. Since the other window is active and maximised, this resize is only
  // marked as pending and is dealt with when that window is restored.
  SendMessage(waitingWindow, kMsgSize, 0, 0);
  EXPECT_NE(waiting->viewFlags & kViewResizePending, 0u);

  SendMessage(activeWindow, kMsgSize, 1, 0);  // minimised
  EXPECT_NE(active->updateFlags & kUpdateMinimised, 0u);
  g_frameHeard.clear();
  // Restoring the active window also sends the pending resize of the other one. That makes two
  // relayout notices, one for each window; a nested run would give more.
  SendMessage(activeWindow, kMsgSize, 0, 0);  // restored
  EXPECT_EQ(active->updateFlags & kUpdateMinimised, 0u);
  EXPECT_TRUE(active->relationalUpdatePending);
  EXPECT_EQ(waiting->viewFlags & kViewResizePending, 0u) << "the waiting resize was sent";
  const auto notices = frameNotices();
  EXPECT_EQ(std::count(notices.begin(), notices.end(),
                       std::pair<WParam, LParam>(kFrameStatusRelayout, 0)),
            2)
      << "once for each restored window, never nested";
  active->release();
  waiting->release();
}

TEST_F(RecordWindowShown, EscapeLeavesStepBrowseModeAndAltKeysGoToTheFrame) {
  PerWindow* data = PerWindow::create();
  const WindowHandle window = makeLaidOut(data);
  ASSERT_NE(window, 0u);
  data->stepBrowseKind = 2;
  // Ownership passes to the data: the test does not release the set itself, and leaving the mode
  // has to empty this field.
  data->stepBrowseSet = selection::BMCB::create();
  recorder.statements.clear();
  EXPECT_EQ(SendMessage(window, kMsgKeyDown, kVkEscape, 0), 0);
  EXPECT_EQ(data->stepBrowseKind, -1);
  EXPECT_EQ(data->stepBrowseSet, nullptr) << "the step records go with the mode";
  EXPECT_EQ(recorder.statements, std::vector<std::string>{"StepBrowseMode=False"});
  SendMessage(window, kMsgKeyDown, kVkEscape, 0);
  EXPECT_EQ(recorder.statements.size(), 1u) << "nothing left to cancel";

  g_frameHeard.clear();
  // kVkMenu is the Alt key. The noted key state outlasts the message, so it is put back at once
  // and does not affect later keys.
  NoteKeyState(kVkMenu, true);
  EXPECT_EQ(SendMessage(window, kMsgSysKeyDown, 'F', 0), 0);
  NoteKeyState(kVkMenu, false);
  ASSERT_EQ(g_frameHeard.size(), 1u);
  EXPECT_EQ(g_frameHeard[0].message, kMsgSysKeyDown);
  EXPECT_EQ(g_frameHeard[0].wParam, static_cast<WParam>('F'));
  data->release();
}

std::vector<Msg> g_paneHeard;
LResult NotingFrontPane(WindowHandle pane, std::uint32_t message, WParam wParam, LParam lParam) {
  g_paneHeard.push_back(Msg{pane, message, wParam, lParam, 0});
  return FrontPaneProc(pane, message, wParam, lParam);
}

TEST_F(RecordWindowShown, TheWheelAndPageKeysScrollThePanesAndMenuSelectionGoesToTheFrame) {
  PerWindow* data = PerWindow::create();
  const WindowHandle window = makeLaidOut(data);
  ASSERT_NE(window, 0u);
  SetWindowLongPtr(data->hFront, kGwlpWndProc, reinterpret_cast<intptr_t>(&NotingFrontPane));
  g_paneHeard.clear();
  // Wheel messages carry screen coordinates, so the point is mapped from the window to the screen.
  // It lies within the front pane's 300 by 120, and the pane must get the lParam unchanged.
  Point over{20, 30};
  MapWindowPoints(window, 0, &over, 1);
  const LParam at = static_cast<LParam>(MakeWParam(over.x, over.y));
  // The wheel distance is in the high half of wParam: 120 is one notch in Win32. The low half, 0,
  // says that no keys or buttons are held.
  EXPECT_EQ(SendMessage(window, kMsgMouseWheel, MakeWParam(0, 120), at), 0);
  ASSERT_EQ(g_paneHeard.size(), 1u);
  EXPECT_EQ(g_paneHeard[0].message, kMsgMouseWheel);
  EXPECT_EQ(g_paneHeard[0].lParam, at);

  struct Row {
    const char* name;
    WParam key;
    bool shift;
    bool backOnly;
    std::uint32_t message;
    WParam code;
  };
  // 0x22 is Page Down and 0x21 Page Up. Shift turns the scroll from vertical to horizontal. In
  // Win32 the page-left and page-right codes equal page-up and page-down, so they serve vertical
  // scrolls too.
  const Row rows[] = {{"Ctrl+Page Down", 0x22, false, false, kMsgVScroll, kSbPageRight},
                      {"Ctrl+Page Up", 0x21, false, false, kMsgVScroll, kSbPageLeft},
                      {"Ctrl+Shift+Page Down", 0x22, true, false, kMsgHScroll, kSbPageRight},
                      {"extra text only", 0x21, false, true, kMsgVScroll, kSbPageLeft}};
  NoteKeyState(kVkControl, true);
  for (const Row& row : rows) {
    NoteKeyState(kVkShift, row.shift);
    data->extraTextOnly = row.backOnly;
    g_reached.clear();
    g_paneHeard.clear();
    EXPECT_EQ(SendMessage(window, kMsgKeyDown, row.key, 0), 0) << row.name;
    // Only the front pane is watched, so for this row the test checks that nothing arrived there;
    // the row's message and code are not compared.
    if (row.backOnly) {
      EXPECT_TRUE(g_paneHeard.empty()) << row.name << ": the back pane scrolls";
    } else {
      ASSERT_EQ(g_paneHeard.size(), 1u) << row.name;
      EXPECT_EQ(g_paneHeard[0].message, row.message) << row.name;
      EXPECT_EQ(g_paneHeard[0].wParam, row.code) << row.name;
    }
  }
  NoteKeyState(kVkShift, false);
  NoteKeyState(kVkControl, false);
  data->extraTextOnly = false;

  g_frameHeard.clear();
  // The frame gets the selection under another message number, kRecordMenuSelect, with lParam
  // passed on as it came; 77 is just a value easy to recognise.
  SendMessage(window, 0x011F, MakeWParam(105, 0x80), 77);  // kMsgMenuSelect
  ASSERT_EQ(g_frameHeard.size(), 1u);
  EXPECT_EQ(g_frameHeard[0].message, kRecordMenuSelect);
  EXPECT_EQ(g_frameHeard[0].lParam, 77);
  data->release();
}

// A program-wide operation that runs and may be cancelled.
class BusyOperation : public StubProgressDisplay {
 public:
  // Stays active even after cancel(), which only counts, so the operation is still running when
  // the test checks the step mode.
  int isActive() override { return 1; }
  void cancel() override { ++cancels; }
  int cancels = 0;
};

TEST_F(RecordWindowShown, WhileAProgramWideOperationRunsCloseIsIgnoredAndEscapeCancelsIt) {
  PerWindow* data = PerWindow::create();
  const WindowHandle window = makeLaidOut(data);
  ASSERT_NE(window, 0u);
  BusyOperation busy;
  ProgressDisplay* previous = CurrentStatusProgress();
  SetStatusProgress(&busy);
  // Gives Escape two things it could end. While the operation runs only that is cancelled, and the
  // mode must still be 2 afterwards.
  data->stepBrowseKind = 2;
  EXPECT_EQ(SendMessage(window, kMsgClose, 0, 0), 0);
  EXPECT_TRUE(IsWindowVisible(window)) << "not closed while busy";
  EXPECT_EQ(SendMessage(window, kMsgKeyDown, kVkEscape, 0), 0);
  EXPECT_EQ(busy.cancels, 1);
  EXPECT_EQ(data->stepBrowseKind, 2) << "the operation went first";
  // The installed pointer is program-wide and busy is a local object, so the former display goes
  // back before busy is destroyed.
  SetStatusProgress(previous);
  data->release();
}

TEST_F(RecordWindowShown, ActivationAndResizesAreRecordedAsMacroStatements) {
  PerWindow* data = PerWindow::create();
  const WindowHandle window = makeLaidOut(data);
  ASSERT_NE(window, 0u);
  SetWindowText(window, u"cards");
  recorder.statements.clear();
  // Sent to a record window, this message names the window losing activation in wParam, here none,
  // and the one gaining it in lParam; sent to the client it has another layout.
  SendMessage(window, kMsgMdiActivate, 0, static_cast<LParam>(window));
  EXPECT_EQ(recorder.statements, std::vector<std::string>{"Activate \"cards\""});

  // The layer's kMsgMove of each change of place is what records it.
  Rect before;
  GetChildRect(window, &before);
  data->frameRect = before;
  data->placementAction = kPlacementResize;  // as SC_SIZE leaves it
  // Moves the top down by 10 and shortens the height by 10, so the bottom stays put: a top of 0
  // and height of 200 become 10 and 190. From this the window can tell that the top edge was
  // dragged.
  MoveWindow(window, before.left, before.top + 10, before.width(), before.height() - 10, true);
  ASSERT_EQ(recorder.positions.size(), 1u);
  EXPECT_EQ(recorder.positions[0].kind, 0x1000B);
  EXPECT_EQ(recorder.positions[0].oldTop, before.top);
  EXPECT_EQ(recorder.positions[0].newTop, before.top + 10);
  EXPECT_EQ(data->placementAction, kPlacementResizeTop) << "the top edge moved";
  data->placementAction = kPlacementNone;
  MoveWindow(window, before.left + 5, before.top, before.width(), before.height(), true);
  EXPECT_EQ(recorder.positions.size(), 1u) << "a move of the program's own is not recorded";
  data->release();
}

TEST_F(RecordWindowShown, AMoveDuringTheSystemMoveIsRecordedUnlessALayoutRuns) {
  PerWindow* data = PerWindow::create();
  const WindowHandle window = makeLaidOut(data);
  ASSERT_NE(window, 0u);
  Rect before;
  GetChildRect(window, &before);
  struct Row {
    const char* name;
    std::int32_t placement;
    int layoutDepth;
    bool recorded;
  };
  // A move is recorded only when both conditions hold: the placement is a system move and no
  // layout is running, meaning a depth of 0. Each of the other rows breaks one of them.
  const Row rows[] = {{"a move through the system menu or the title", kPlacementMove, 0, true},
                      {"while the panes are laid out", kPlacementMove, 1, false},
                      {"a move of the program's own", kPlacementNone, 0, false}};
  int step = 0;
  for (const Row& row : rows) {
    recorder.positions.clear();
    // The recorded old position comes from frameRect, so it is reset to the starting place for
    // each row, although the window itself has moved on.
    data->frameRect = before;
    data->placementAction = row.placement;
    data->layoutDepth = row.layoutDepth;
    // The offset grows by 7, 14 and 21, so each row really changes the window's place; a repeated
    // position would be no move at all and would prove nothing.
    step += 7;
    // With kSwpNoSize and kSwpNoZOrder the zero width, height and insert-after handle are ignored,
    // which is why the recorded height must equal the old one.
    SetWindowPos(window, 0, before.left + step, before.top + step, 0, 0,
                 kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
    ASSERT_EQ(recorder.positions.size(), row.recorded ? 1u : 0u) << row.name;
    if (row.recorded) {
      EXPECT_EQ(recorder.positions[0].kind, 0x1000B) << row.name;
      EXPECT_EQ(recorder.positions[0].oldTop, before.top) << row.name;
      EXPECT_EQ(recorder.positions[0].newTop, before.top + step) << row.name;
      EXPECT_EQ(recorder.positions[0].newHeight, before.height()) << row.name;
    }
  }
  data->layoutDepth = 0;
  data->placementAction = kPlacementNone;
  data->release();
}

// A command that runs until it is cancelled.
class WaitingCommand : public Command {
 public:
  HRESULT start() override { return COMMAND_PENDING; }
};

TEST_F(RecordWindow, TheClassesCarryTheProgramIconTheArrowAndTheWindowsOwnBackground) {
  const CursorHandle arrow = LoadCursor(nullptr, kIdcArrow);
  for (const char* name :
       {kRecordWindowClassName, kFrontPaneClassName, kBackPaneClassName, kDdeClassName}) {
    WindowClass registered;
    ASSERT_TRUE(GetClassInfo(name, &registered)) << name;
    ASSERT_NE(IconImage(registered.icon), nullptr) << name << ": icon 1 of the resources";
    EXPECT_EQ(IconImage(registered.icon)->size(), QSize(32, 32)) << name;
    EXPECT_EQ(registered.cursor, arrow) << name;
    // Compared as text, because == on two char pointers would compare addresses. Only the record
    // window's class has a background brush; the others must have none.
    if (std::string_view(name) != kRecordWindowClassName) {
      EXPECT_EQ(registered.background, 0u) << name << ": no brush";
      continue;
    }
    LogBrush brush;
    ASSERT_EQ(GetObject(registered.background, sizeof brush, &brush),
              static_cast<int>(sizeof brush));
    EXPECT_EQ(brush.color, Rgb(0xE0, 0xFF, 0xFF));
  }
}

TEST_F(RecordWindowShown, TheWaitCursorShowsWhileASortIsBuiltOrACommandRunsInTheWindow) {
  PerWindow* data = PerWindow::create();
  const WindowHandle window = makeLaidOut(data);
  ASSERT_NE(window, 0u);
  const CursorHandle arrow = LoadCursor(nullptr, kIdcArrow);
  const CursorHandle wait = LoadCursor(nullptr, kIdcWait);
  const CursorHandle before = LoadCursor(nullptr, kIdcIBeam);
  constexpr LResult kHtCaption = 2;
  CommandList commands;
  // A new command holds one reference, the test's; the list takes its own.
  auto* running = new WaitingCommand();
  commands.add(running);
  struct Row {
    const char* name;
    bool sorting;
    bool commandRuns;
    WindowHandle target;
    LResult hit;
    LResult answer;
    CursorHandle shown;
  };
  // Building a sort shows the wait cursor even over the caption. A running command shows it only
  // over the client area and the panes, which answer kHtTransparent. An answer of 0 means that the
  // cursor was left alone.
  const Row rows[] = {
      {"nothing runs: the class's arrow", false, false, window, kHtClient, 1, arrow},
      {"a sort is built: over the whole window", true, false, window, kHtCaption, 1, wait},
      {"a command runs: over the client area", false, true, window, kHtClient, 1, wait},
      {"a command runs: not over the frame", false, true, window, kHtCaption, 0, before},
      {"a command runs: the front pane", false, true, data->hFront, kHtTransparent, 1, wait},
      {"a command runs: the back pane", false, true, data->hBack, kHtTransparent, 1, wait},
      {"nothing runs: a pane leaves it", false, false, data->hFront, kHtTransparent, 0, before},
  };
  for (const Row& row : rows) {
    // An I-beam is neither of the cursors the window may choose, so a cursor left untouched can be
    // told from one that was set.
    SetCursor(before);
    data->updateFlags = row.sorting ? data->updateFlags | kUpdateSortBuilding
                                    : data->updateFlags & ~kUpdateSortBuilding;
    data->commandList = row.commandRuns ? &commands : nullptr;
    // The low half of lParam is the hit code and the high half the mouse message. The mask cuts a
    // negative code to 16 bits: kHtTransparent, -1 in Win32, becomes 0xFFFF.
    const LParam where = static_cast<LParam>(
        MakeWParam(static_cast<std::uint32_t>(row.hit) & 0xFFFF, kMsgMouseMove));
    EXPECT_EQ(SendMessage(row.target, kMsgSetCursor, row.target, where), row.answer) << row.name;
    EXPECT_EQ(GetCursor(), row.shown) << row.name;
  }

  // The pointer over the front pane: the window chooses, the pane shows it.
  data->commandList = &commands;
  QWidget* front = WidgetOfWindow(data->hFront);
  QMouseEvent move(QEvent::MouseMove, QPoint(20, 20), front->mapToGlobal(QPoint(20, 20)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  // sendEvent delivers the event before it returns, so the widget's cursor can be read straight
  // away.
  QApplication::sendEvent(front, &move);
  EXPECT_EQ(front->cursor().shape(), Qt::WaitCursor);
  // Taken back before commands, a local object, is destroyed, since the data outlives this
  // function's list only with a null pointer here.
  data->commandList = nullptr;
  QApplication::sendEvent(front, &move);
  EXPECT_EQ(front->cursor().shape(), Qt::ArrowCursor);
  // Gives back the test's own reference; the list still has the one it took.
  running->Release();
  data->updateFlags &= ~kUpdateSortBuilding;
  data->release();
}

TEST_F(RecordWindowShown, AWindowNotYetInitialisedShowsTheLogoCentredOnTheButtonFace) {
  PerWindow* data = PerWindow::create();
  // Set before the window is made, so that no paint can happen while it counts as initialised.
  data->viewFlags |= kViewNotInitialised;
  const WindowHandle window = makeLaidOut(data);
  ASSERT_NE(window, 0u);
  // The panes cover the client area, so they are hidden to let the window's own painting show.
  ShowWindow(data->hFront, kSwHide);
  ShowWindow(data->hBack, kSwHide);
  // The window is made much wider than high so that the centred logo leaves bare strips at both
  // sides. The points 2 and 3 pixels in from the edges, at half height, fall in those strips, and
  // the middle point falls in the logo.
  MoveWindow(window, 0, 0, 600, 150, true);
  UpdateWindow(window);
  ui_test::Pump();
  Rect client;
  GetClientRect(window, &client);
  const DcHandle dc = GetDC(window);
  const ColorRef face = GetSysColor(kColorBtnFace);
  EXPECT_EQ(GetPixel(dc, 2, client.height() / 2), face) << "the sides are button face";
  EXPECT_EQ(GetPixel(dc, client.width() - 3, client.height() / 2), face);
  EXPECT_NE(GetPixel(dc, client.width() / 2, client.height() / 2), face) << "the logo";
  ReleaseDC(window, dc);
  data->release();
}

}  // namespace
}  // namespace norvane::windows
