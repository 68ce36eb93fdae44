/*
 * Drives the main loop with a frame window, fake record windows and fakes for the services it
 * calls. The window procedures log what reaches them into the fixture's Heard record. The loop
 * calls the relational update at idle, so that fake doubles as a hook: runLoopThrough performs one
 * test step per idle pass and then quits. Commands stay pending until a test finishes them, which
 * keeps the loop in its command mode for as long as needed. Some tests call the dispatch or idle
 * functions directly instead, to see a single pass.
 */
#include "Client/Program/Source/frame/MainLoop.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/FrameApplication.h"
#include "Client/Program/Source/frame/FrameParts.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/Yarv.h"
#include "Client/Program/Source/seams/PerWindowTestSupport.h"
#include "Client/Program/Source/seams/PictureServices.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/RelationalUpdateServices.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/commands/CommandList.h"
#include "Client/Program/Source/services/commands/MessageDispatch.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/CommandTimeWindows.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// Must equal the class name the loop looks for, or the idle updates would skip these windows.
constexpr const char* kRecordClass = "QorvMDIChild";
constexpr const char* kToolbarClass = "MainLoopTestToolbar";
// Marks the paints that a test posts itself, so that recordProc can tell them from the others.
constexpr LParam kTestPaint = 0x7E57;

// What the record-window fakes and the toolbar heard, by window.
struct Heard {
  std::map<WindowHandle, std::vector<std::uint32_t>> messages;
  std::map<WindowHandle, std::u16string> typed;
  std::vector<std::uint32_t> commands;  // the toolbar's and the cancel button's clicks
  int ticks = 0;                        // a record window's timer; the third quits
};
// Points to the running test's record between SetUp and TearDown; the window procedures check it
// for null, as windows can get messages outside that time.
Heard* g_heard = nullptr;

// Only these messages are logged, because the tests compare whole lists and a window hears many
// more.
bool recorded(std::uint32_t message) {
  switch (message) {
    case kMsgKeyDown:
    case kMsgNcPaint:
    case kMsgUser:
    case 1103:
    case 1051:
    case 1049:
    case kFrameRealisePalette:
      return true;
    default:
      return false;
  }
}

LResult recordProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (g_heard != nullptr && message == kMsgChar) {
    g_heard->typed[window].push_back(static_cast<char16_t>(wParam));
  }
  if (g_heard != nullptr && recorded(message)) g_heard->messages[window].push_back(message);
  // Only the paint a test posts: Qt's own paints come whenever it likes.
  if (g_heard != nullptr && message == kMsgPaint && lParam == kTestPaint) {
    g_heard->messages[window].push_back(message);
  }
  // Only NoIdleWorkRunsBeforeTheReadyFlag sets a timer, and it needs a way out of the loop that
  // does not depend on an idle pass.
  if (g_heard != nullptr && message == kMsgTimer && ++g_heard->ticks == 3) PostQuit(0);
  if (message == kMsgPaint) return DefWindowProc(window, message, wParam, lParam);
  return DefMDIChildProc(window, message, wParam, lParam);
}

LResult toolbarProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (g_heard != nullptr && message == kMsgCommand) {
    // The low word of a command message is the control's id, by which the tests tell the buttons
    // apart.
    g_heard->commands.push_back(LowWord(wParam));
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// The relational update is the first step of each idle pass of the loop.
class LoopRelationalUpdates : public RelationalUpdateServices {
 public:
  // Runs at each idle pass.
  std::function<void()> onIdle;
  int idlePasses = 0;
  void runPending() override {
    // Counted before the hook runs, so a step already sees its own pass in the count.
    ++idlePasses;
    if (onIdle) onIdle();
  }
};

// Stands in for the record windows' side. A window that was not entered in the map has no
// PerWindow, and the idle pass skips it.
class LoopRecordWindows : public Recording<RecordWindowServices> {
 public:
  std::map<WindowHandle, PerWindow*> windows;
  PerWindow* getPerWindow(WindowHandle window) override {
    auto it = windows.find(window);
    return it == windows.end() ? nullptr : it->second;
  }
  // Whether the record windows run the idle pass themselves.
  bool ownPass = false;
  int ownPasses = 0;
  bool runIdleUpdates() override {
    ++ownPasses;
    return ownPass;
  }
};

class LoopParts : public Recording<FrameParts> {
 public:
  std::map<std::uint32_t, WindowHandle> buttons;
  WindowHandle toolbarButton(std::uint32_t command) override {
    auto it = buttons.find(command);
    // 0 means no such button, which the toolbar peek passes over.
    return it == buttons.end() ? 0 : it->second;
  }
  std::vector<WindowHandle> more;
  std::vector<WindowHandle> toolbarMoreButtons() override { return more; }
};

class TestPictures : public Recording<PictureServices> {
 public:
  // Display mode 2 never realises a palette, as the TrueColour row shows, so paints in the other
  // tests are dispatched normally.
  PaletteState palette{2, true, true, false, 0};
  // Applies the program's own rule to the test's state rather than a made-up answer.
  int takePendingPaletteRealisation() override { return TakePendingPaletteRealisation(&palette); }
  void setPaletteRealisationAllowed(bool flag) override { palette.realisationAllowed = flag; }
  void realiseFramePalette() override { called("RealiseFramePalette"); }
};

// A command that stays pending until the test finishes it, and may want
// to ask the user.
class WaitingCommand : public Command {
 public:
  HRESULT start() override { return COMMAND_PENDING; }
  void cancel() override {
    // Cancelling completes the command at once with E_ABORT, so the very next peek is back in the
    // normal mode.
    ++cancels;
    finish(E_ABORT);
  }
  bool needsInteraction() override { return wantsInteraction; }
  void interact(WindowHandle owner) override {
    interactedOver.push_back(owner);
    // One interaction is enough; with the wish still set, each later idle pass would run it again.
    wantsInteraction = false;
  }
  void finish(HRESULT status) {
    // The status is set before completion, so whoever learns of the completion can read it.
    setStatus(status);
    complete();
  }
  bool wantsInteraction = false;
  int cancels = 0;
  std::vector<WindowHandle> interactedOver;
};

// Builds a shown, active frame over fresh start-up and dispatch state, with the fakes installed.
// The command objects are held here and released in TearDown.
class MainLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    // Reset before the frame is created, so that nothing its creation stores there is lost.
    Startup() = StartupState{};
    TheAppDispatchState() = AppDispatchState{};
    g_heard = &heard;
    // The window classes are registered by members built before SetUp; a failure here means that
    // something else holds the name.
    ASSERT_TRUE(recordClass_.registered()) << kRecordClass << " is registered already";
    ASSERT_TRUE(toolbarClass_.registered());
    frame = CreateFrameWindow();
    ASSERT_NE(frame, 0u);
    MoveWindow(frame, 0, 0, 800, 600, false);
    ShowWindow(frame, kSwShowNormal);
    QWidget* top = WidgetOfWindow(frame)->window();
    top->activateWindow();
    // Escape cancels a command only while the frame is the active window, so the tests need it in
    // front.
    QApplication::setActiveWindow(top);
    ui_test::Pump();
    GetAsyncKeyState(kVkEscape);  // forgets an Escape an earlier test pressed
    // Without this flag the loop does no idle work, and the steps of runLoopThrough would never
    // run.
    Startup().readyFlag = true;
  }
  void TearDown() override {
    for (WaitingCommand* command : commands) {
      // A command still pending must be completed before its release, or the command lists would
      // go on counting it as running.
      if (!command->completed()) command->finish(S_OK);
      command->Release();
    }
    FrameCommandList().current();  // lets the finished commands go
    if (IsWindow(frame)) DestroyWindow(frame);
    ui_test::Pump();
    // Cleared only after the frame is gone and the queue pumped, so the windows' last messages
    // still find a valid record.
    g_heard = nullptr;
    Startup() = StartupState{};
  }

  WindowHandle addRecordWindow(TestPerWindow* perWindow) {
    MdiCreateStruct create;
    create.className = kRecordClass;
    create.title = "Record window";
    create.x = create.cx = kCwUseDefault;
    const auto child = static_cast<WindowHandle>(
        SendMessage(TheFrame().mdiClient, kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create)));
    perWindow->window = child;
    // Lets GetPerWindow find the object from the window's handle. The object stays the test's own.
    recordWindows.windows[child] = perWindow;
    // Gets the messages of the creation out of the way before the loop under test starts.
    ui_test::Pump();
    return child;
  }
  // The fake window procedure does not report activation, so a test sends the frame this notice
  // itself. It sets the active child that RunPendingInteraction compares with.
  void activate(WindowHandle child) {
    SendMessage(frame, kFrameStatusUsers, kActiveChildChanged, child);
  }
  WaitingCommand* startFrameCommand() {
    auto* command = new WaitingCommand;
    // The fixture keeps the pointer, so TearDown can finish and release the command even when a
    // test stops early.
    commands.push_back(command);
    FrameCommandList().add(command);
    return command;
  }
  // Runs the loop until the idle pass after the last step; each step runs
  // at one idle pass and then wakes the loop.
  int runLoopThrough(std::vector<std::function<void()>> steps) {
    std::size_t next = 0;
    // The hook refers to this function's locals and is therefore cleared before they go. With no
    // steps given, the first idle pass already quits.
    relationalUpdates.onIdle = [&] {
      if (next < steps.size()) {
        steps[next++]();
        // After its idle work the loop would otherwise block, with no message to bring it to the
        // next step.
        PostLocalMessage(frame, kMsgNull, 0, 0);  // wakes the loop for the next pass
      } else if (!Startup().quitFlag) {
        PostQuit(0);
      }
    };
    const int code = RunMainLoop();
    relationalUpdates.onIdle = nullptr;
    // The quit flag ended the loop: the next loop starts afresh.
    Msg quit;
    // PostQuit leaves a message as well as the flag. Both must go, or the next loop in the same
    // test would end at once.
    PeekMessage(&quit, 0, kMsgQuit, kMsgQuit, kPeekRemove);
    Startup().quitFlag = false;
    return code;
  }
  WindowHandle makeButton(WindowHandle parent, int id) {
    return CreateWindowEx(0, "Button", "Go", kWsChild | kWsVisible, 0, 0, 60, 20, parent,
                          static_cast<uintptr_t>(id), nullptr);
  }

  uitest::StringTable strings{{{4200, "Norvane"}}};
  uitest::RecordingBoxes boxes;
  Heard heard;
  FrameAutomation automation;
  LoopRecordWindows recordWindows;
  LoopRelationalUpdates relationalUpdates;
  LoopParts parts;
  TestPictures pictures;
  // Declared after the fakes they point to. Members are destroyed in reverse order, so each fake
  // is uninstalled while it still exists.
  ScopedNeighbour<AutomationServices> automation_{&automation};
  ScopedNeighbour<RecordWindowServices> recordWindows_{&recordWindows};
  ScopedNeighbour<RelationalUpdateServices> relationalUpdates_{&relationalUpdates};
  ScopedNeighbour<FrameParts> parts_{&parts};
  ScopedNeighbour<PictureServices> pictures_{&pictures};
  std::vector<WaitingCommand*> commands;
  ui_test::ScopedWindowClass recordClass_{WindowClass{kRecordClass, recordProc, 1}};
  ui_test::ScopedWindowClass toolbarClass_{WindowClass{kToolbarClass, toolbarProc, 0}};
  WindowHandle frame = 0;
};

TEST_F(MainLoop, KeysTypedWhileACommandRunsReachTheRecordWindowAfterItInOrder) {
  TestPerWindow perWindow;
  const WindowHandle child = addRecordWindow(&perWindow);
  // The command must be running before the first key, because only then are the keys held back.
  WaitingCommand* command = startFrameCommand();
  QTest::keyClicks(WidgetOfWindow(child), "abc");

  runLoopThrough({[&] {
                    EXPECT_TRUE(heard.typed[child].empty()) << "nothing arrives while it runs";
                    QTest::keyClicks(WidgetOfWindow(child), "de");
                  },
                  [&] {
                    EXPECT_TRUE(heard.typed[child].empty());
                    // With the command finished, the next peeks deliver the five keys. The loop
                    // reaches its quitting idle pass only once the queue is empty, so nothing
                    // typed is lost.
                    command->finish(S_OK);
                  }});

  EXPECT_EQ(heard.typed[child], u"abcde");
  EXPECT_EQ(command->cancels, 0);
}

// One row per condition: the last field is the expected result, and only a plain Escape with the
// frame in front gives true.
struct EscapeCase {
  const char* name;
  bool shiftHeld;
  bool frameInFront;
  bool cancels;
};

class MainLoopEscape : public MainLoop, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(MainLoopEscape, CancelsTheCommandAtOnceUnlessShiftIsHeld) {
  const EscapeCase& row = GetParam();
  TestPerWindow perWindow;
  const WindowHandle child = addRecordWindow(&perWindow);
  WaitingCommand* command = startFrameCommand();
  QWidget* widget = WidgetOfWindow(child);
  // A second top-level window, which can take the activation away from the frame.
  const WindowHandle other =
      CreateWindowEx(0, kToolbarClass, "Other", kWsPopup | kWsVisible, 0, 0, 50, 50, 0, 0, nullptr);
  // Showing the other window activates it once Qt's loop turns: the row
  // says which of the two is in front.
  QWidget* front = row.frameInFront ? WidgetOfWindow(frame)->window() : WidgetOfWindow(other);
  front->activateWindow();
  QApplication::setActiveWindow(front);
  ui_test::Pump();
  // Typed before the Escape, this key shows whether the waiting input is dropped by a cancel or
  // delivered afterwards.
  QTest::keyClicks(widget, "x");
  // Shift stays down until the first idle pass has looked.
  if (row.shiftHeld) {
    QTest::keyPress(widget, Qt::Key_Escape, Qt::ShiftModifier);
  } else {
    QTest::keyClick(widget, Qt::Key_Escape);
  }

  runLoopThrough({[&] {
    // The cancel happens inside the peek, before any idle work, so the first step must already see
    // it.
    EXPECT_EQ(command->cancels, row.cancels ? 1 : 0) << "by the first idle pass";
    if (row.shiftHeld) QTest::keyRelease(widget, Qt::Key_Escape, Qt::ShiftModifier);
    // In the rows without a cancel the command has to end here, or the x would stay queued.
    if (!command->completed()) command->finish(S_OK);
  }});

  if (row.cancels) {
    EXPECT_TRUE(heard.typed[child].empty()) << "a cancel drops what was typed meanwhile";
  } else {
    // Only the first character is compared, since the queued Escape may add one of its own after
    // it.
    EXPECT_EQ(heard.typed[child].substr(0, 1), u"x");
  }
  DestroyWindow(other);
}

INSTANTIATE_TEST_SUITE_P(Keys, MainLoopEscape,
                         ::testing::Values(EscapeCase{"Plain", false, true, true},
                                           EscapeCase{"WithShift", true, true, false},
                                           EscapeCase{"FrameNotInFront", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainLoop, CancelButtonMoreButtonAndToolbarButtonsNineOTwelveAndFourteenGetClicksMidCommand) {
  // The control id matters: the loop finds the toolbar as the frame's child with this id.
  const WindowHandle toolbar = CreateWindowEx(0, kToolbarClass, "", kWsChild | kWsVisible, 0, 0,
                                              300, 24, frame, kToolbarControlId, nullptr);
  const WindowHandle stop = makeButton(toolbar, kToolbarCancelCommand);
  const WindowHandle macro = makeButton(toolbar, kToolbarMacroCommand);
  // Not entered in the fake parts, so the loop does not ask for its messages while the command
  // runs.
  const WindowHandle other = makeButton(toolbar, 811);
  const WindowHandle more = makeButton(toolbar, 10001);  // the second row's
  parts.buttons = {{kToolbarCancelCommand, stop}, {kToolbarMacroCommand, macro}};
  parts.more = {more};
  const WindowHandle popup = CreateWindowEx(0, kToolbarClass, "Progress", kWsPopup | kWsVisible, 0,
                                            0, 200, 80, 0, 0, nullptr);
  const WindowHandle cancel = makeButton(popup, kIdCancel);
  // The button is outside the toolbar; only this registration lets its click through.
  AddCommandTimeWindow(cancel);
  ui_test::Pump();
  WaitingCommand* command = startFrameCommand();

  for (WindowHandle button : {cancel, stop, macro, more, other}) {
    QTest::mouseClick(WidgetOfWindow(button), Qt::LeftButton);
  }
  runLoopThrough({[&] {
    // Which clicks came through, in whatever order the loop took them.
    std::vector<std::uint32_t> through = heard.commands;
    // Sorted, the ids must be the cancel id, 9012, 9014 and 10001, in the order of the expected
    // list.
    std::sort(through.begin(), through.end());
    EXPECT_EQ(through,
              (std::vector<std::uint32_t>{static_cast<std::uint32_t>(kIdCancel),
                                          kToolbarCancelCommand, kToolbarMacroCommand, 10001}))
        << "the other toolbar button waits for the command";
    command->finish(S_OK);
  }});
  EXPECT_EQ(heard.commands.back(), 811u) << "and gets its click afterwards";

  // Taken off the list before the window is destroyed, so the list keeps no dead handle.
  RemoveCommandTimeWindow(cancel);
  DestroyWindow(popup);
}

TEST_F(MainLoop, AQuitThatANestedLoopTookStillEndsTheLoop) {
  PostToFrameThread([] {
    // PostQuit raises the flag and queues the message; the nested peeks then take the message
    // away. The loop can end only through the flag and returns the stored code, 7.
    PostQuit(7);
    Msg message;
    while (PeekMessage(&message, 0, 0, 0, kPeekRemove)) {
    }
  });
  EXPECT_EQ(RunMainLoop(), 7);
}

TEST_F(MainLoop, KeysGoToDefaultHandlingOnlyWhileTheFrameIsHidden) {
  TestPerWindow perWindow;
  const WindowHandle child = addRecordWindow(&perWindow);
  const Msg keyDown{child, kMsgKeyDown, 'Q', 0, 0};
  // The character is sent separately from its key, as both kinds must be held back by the hidden
  // frame.
  const Msg character{child, kMsgChar, 'q', 0, 0};

  ShowWindow(frame, kSwHide);
  DispatchAppMessage(keyDown);
  DispatchAppMessage(character);
  ui_test::Pump();
  EXPECT_TRUE(heard.messages[child].empty());
  EXPECT_TRUE(heard.typed[child].empty());

  ShowWindow(frame, kSwShowNormal);
  // The same two messages now pass the dispatch step, so the frame's visibility alone makes the
  // difference.
  DispatchAppMessage(keyDown);
  DispatchAppMessage(character);
  EXPECT_EQ(heard.messages[child], std::vector<std::uint32_t>{kMsgKeyDown});
  EXPECT_EQ(heard.typed[child], u"q");
}

TEST_F(MainLoop, WithTheFrameDisabledTheInteractionWaitsButDeferredUpdatesRun) {
  TestPerWindow perWindow;
  const WindowHandle child = addRecordWindow(&perWindow);
  perWindow.deferredUpdates = kDeferMessage1103 | kDeferMessage1049 | kDeferRedisplay;
  WaitingCommand* command = startFrameCommand();
  command->wantsInteraction = true;
  // A modal dialog disables its owner in the same way.
  EnableWindow(frame, false);

  runLoopThrough({});
  EXPECT_TRUE(command->interactedOver.empty()) << "no interaction under a modal dialog";
  // The order is that of applyDeferredUpdates: the numbered messages first and the redisplay,
  // kMsgUser, last.
  EXPECT_EQ(heard.messages[child], (std::vector<std::uint32_t>{1103, 1049, kMsgUser}));
  EXPECT_EQ(perWindow.deferredUpdates, 0u);

  EnableWindow(frame, true);
  runLoopThrough({});
  // The command belongs to the frame's list, so the frame is the owner of its interaction.
  EXPECT_EQ(command->interactedOver, std::vector<WindowHandle>{frame});
}

TEST_F(MainLoop, RecordWindowsThatRunTheirOwnIdlePassAreLeftToIt) {
  TestPerWindow perWindow;
  const WindowHandle child = addRecordWindow(&perWindow);
  perWindow.deferredUpdates = kDeferMessage1049 | kDeferRedisplay;
  recordWindows.ownPass = true;
  // Called directly instead of through the loop, so that exactly one pass is counted.
  RunRecordWindowIdleUpdates();
  EXPECT_EQ(recordWindows.ownPasses, 1);
  EXPECT_TRUE(heard.messages[child].empty()) << "the frame sends nothing of its own";
  // When the record windows take over the pass, even the relational update is left out.
  EXPECT_EQ(relationalUpdates.idlePasses, 0);
  recordWindows.ownPass = false;
  RunRecordWindowIdleUpdates();
  // The first call did not take the flags, so both updates are still there for this one.
  EXPECT_EQ(heard.messages[child], (std::vector<std::uint32_t>{1049, kMsgUser}));
}

TEST_F(MainLoop, DeferredUpdatesStopAfterARedisplayOnceInputWaits) {
  TestPerWindow first;
  TestPerWindow second;
  const WindowHandle a = addRecordWindow(&first);
  const WindowHandle b = addRecordWindow(&second);
  first.deferredUpdates = second.deferredUpdates = kDeferRedisplay | kDeferFrameRepaint;

  // A key that stays queued: the idle pass only peeks at input, and nothing here dispatches it.
  ASSERT_EQ(MessageLoop::postInput(Msg{a, kMsgKeyDown, 'A', 0, 0}), kPlatformOk);
  RunRecordWindowIdleUpdates();
  const std::size_t redrawn = heard.messages[a].size() + heard.messages[b].size();
  // The window has no panes, so its frame repaint is one message and its redisplay the second.
  EXPECT_EQ(redrawn, 2u) << "one window's repaint and redisplay, then the input goes first";
  // Exactly one window has been served. Which one comes first is left open.
  EXPECT_NE(first.deferredUpdates == 0, second.deferredUpdates == 0);

  Msg key;
  // Takes the key out, so the second pass finds no input waiting.
  while (PeekMessage(&key, 0, kMsgKeyFirst, kMsgKeyLast, kPeekRemove)) {
  }
  RunRecordWindowIdleUpdates();
  EXPECT_EQ(first.deferredUpdates | second.deferredUpdates, 0u);
  for (WindowHandle window : {a, b}) {
    EXPECT_EQ(heard.messages[window], (std::vector<std::uint32_t>{kMsgNcPaint, kMsgUser}));
  }
}

TEST_F(MainLoop, AnInteractionOfAnInactiveWindowActivatesItAndRunsAtALaterPass) {
  TestPerWindow first;
  TestPerWindow second;
  const WindowHandle a = addRecordWindow(&first);
  const WindowHandle b = addRecordWindow(&second);
  // RunPendingInteraction walks the linked windows; without this it would not find the second one.
  PerWindow::link(&first);
  PerWindow::link(&second);
  CommandList secondList;
  // The list belongs to the second window, not the frame, so its interaction may run only while
  // that window is active.
  second.commandList = &secondList;
  auto* command = new WaitingCommand;
  commands.push_back(command);
  command->wantsInteraction = true;
  secondList.add(command);
  SendMessage(TheFrame().mdiClient, kMsgMdiActivate, a, 0);
  activate(a);

  RunPendingInteraction();
  EXPECT_TRUE(command->interactedOver.empty());
  // The first pass only activated the window; the command has not asked anything yet.
  EXPECT_EQ(static_cast<WindowHandle>(SendMessage(TheFrame().mdiClient, kMsgMdiGetActive, 0, 0)),
            b);

  activate(b);  // as the record window tells the frame
  RunPendingInteraction();
  EXPECT_EQ(command->interactedOver, std::vector<WindowHandle>{b});
  // Finished here because the list is a local of this test and goes before TearDown runs.
  command->finish(S_OK);
  // The linked objects are locals too and must leave the chain before they are destroyed.
  PerWindow::unlink(&first, 0);
  PerWindow::unlink(&second, 0);
}

// The display mode decides: mode 1 realises the palette, mode 2 leaves the realisation pending.
struct PaletteCase {
  const char* name;
  int displayMode;
  bool realised;
};

class MainLoopPalette : public MainLoop, public ::testing::WithParamInterface<PaletteCase> {};

TEST_P(MainLoopPalette, APendingRealisationTurnsTheNextPaintIntoOneMessage1088) {
  const PaletteCase& row = GetParam();
  TestPerWindow perWindow;
  const WindowHandle child = addRecordWindow(&perWindow);
  // Drops what the window's creation logged, as the whole list is compared below.
  heard.messages.clear();
  pictures.palette = PaletteState{row.displayMode, true, true, false, 0};
  PostToFrameThread([&] {
    // Raised inside the loop just before the marked paint is posted, so the pending realisation
    // and that paint meet in the loop.
    pictures.palette.realisationPending = true;
    PostLocalMessage(child, kMsgPaint, 0, kTestPaint);
  });

  runLoopThrough({});
  const std::vector<std::uint32_t> paint{kMsgPaint};
  const std::vector<std::uint32_t> realise{kFrameRealisePalette};
  // With a palette the window hears only message 1088, passed on by the frame, and the posted
  // paint is gone; otherwise it hears only the paint.
  EXPECT_EQ(heard.messages[child], row.realised ? realise : paint);
  EXPECT_EQ(pictures.count("RealiseFramePalette"), row.realised ? 1 : 0);
  // Realising uses up the pending flag, so a second paint would be dispatched normally.
  EXPECT_EQ(pictures.palette.realisationPending, !row.realised);
}

INSTANTIATE_TEST_SUITE_P(Displays, MainLoopPalette,
                         ::testing::Values(PaletteCase{"PaletteDisplay", 1, true},
                                           PaletteCase{"TrueColour", 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainLoop, NoIdleWorkRunsBeforeTheReadyFlag) {
  TestPerWindow perWindow;
  const WindowHandle child = addRecordWindow(&perWindow);
  perWindow.deferredUpdates = kDeferRedisplay;
  WaitingCommand* command = startFrameCommand();
  command->wantsInteraction = true;
  // SetUp has raised the flag, so the test takes it back to the state before start-up is complete.
  Startup().readyFlag = false;
  // The timer's ticks wake the loop from its waits; the third ends it.
  SetTimer(child, 1, 10);

  // runLoopThrough would not do here: its steps and its quit depend on idle passes, which must not
  // happen.
  RunMainLoop();
  KillTimer(child, 1);
  EXPECT_EQ(heard.ticks, 3);
  EXPECT_EQ(relationalUpdates.idlePasses, 0);
  EXPECT_TRUE(command->interactedOver.empty());
  // The flags were not even taken, so the update is still due once the program is ready.
  EXPECT_EQ(perWindow.deferredUpdates, kDeferRedisplay);
}

TEST_F(MainLoop, TheModalCommandLoopDispatchesThroughTheInstalledStep) {
  // Static so that the lambda below can use it without a capture. It outlives the test and is
  // therefore cleared first.
  static std::vector<std::uint32_t> dispatched;
  dispatched.clear();
  InstallAppMessageDispatcher([](const Msg& message) {
    dispatched.push_back(message.message);
    // Logging alone is not enough: the message must still be dispatched, or the posted finish
    // would never run and the loop would not end.
    DispatchAppMessage(message);
  });
  WaitingCommand* command = startFrameCommand();
  // Posted rather than called, so the command ends while the modal loop is already running.
  PostToFrameThread([&] { command->finish(S_OK); });
  ModalCommandLoop loop(command, nullptr, 0);
  EXPECT_EQ(loop.run(), S_OK);
  // The dispatcher is process-wide and would otherwise stay installed for later tests.
  InstallAppMessageDispatcher(nullptr);
  // The posted finish travels as this message, so finding it in the log shows that the modal loop
  // used the installed step.
  EXPECT_NE(std::find(dispatched.begin(), dispatched.end(), kFrameRunOnFrameThread),
            dispatched.end());
}

}  // namespace
}  // namespace norvane
