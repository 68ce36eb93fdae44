/*
 * Drives real designer windows inside an MDI test frame by sending them the messages and commands
 * the frame would send, and checks the answers, the editor behind the window, the shared resources
 * and the stored settings. The fixture gives each test a fresh settings folder, a frame and
 * registered window classes, and its teardown destroys the children before the frame. Most tests
 * make a designer without a format; the two engine tests open a card database, change a field,
 * save it and read the layout back. Hooks such as the Save As prompt, the designer parts and the
 * test printers are process-wide, so whoever installs one takes it out again. The designer menu
 * also outlives a test.
 */
#include "Client/Program/Source/designer/DesignerWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/CanvasSelection.h"
#include "Client/Program/Source/designer/DesignerCommands.h"
#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/designer/FormatSaving.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/SaveTestSupport.h"
#include "Client/Program/Source/designer/StatusLine.h"
#include "Client/Program/Source/designer/UndoRecord.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Client/Program/Source/formats/PrinterSettings.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/settings/OptionSetting.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/KeyboardMap.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/MenuBar.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

using test::DesignerTest;

constexpr char kRecordClass[] = "DesignerTestRecord";

// A record window's stand-in and an edit control that answers whether it
// can undo.
LResult RecordProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return DefMDIChildProc(window, message, wParam, lParam);
}
// EditProc's answer to the can-undo message. SetUp does not reset it, so a test sets it before
// each state query that depends on it.
bool g_editCanUndo = false;
LResult EditProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == 0x00C6) return g_editCanUndo ? 1 : 0;
  return DefWindowProc(window, message, wParam, lParam);
}

int g_saveAsAsked = 0;
// Returning 0 reports a cancelled Save As, so a close that was sent to Save As leaves its window
// open. The counter shows that the prompt was reached.
int CancelledSaveAs(FormatEditor*) {
  ++g_saveAsAsked;
  return 0;
}

class DesignerWindowTest : public DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    // The value is copied into a string before setenv runs, because the pointer from getenv may no
    // longer be valid once the environment changes.
    const char* before = std::getenv("XDG_CONFIG_HOME");
    savedConfigHome_ = before != nullptr ? before : "";
    ::setenv("XDG_CONFIG_HOME", testing_env::makeTempFolder("config").c_str(), 1);
    // The order matters: the variable must point at the new folder before the settings are read
    // again, and the printable-area cache must be dropped as well, or a designer would start with
    // the value an earlier test left in memory.
    ReloadOptionSettings();
    ForgetShowPrintableArea();
    // A fatal failure here makes the test framework skip the test body, which could not make a
    // designer without the class.
    ASSERT_EQ(RegisterDesignerClasses(), 1);
    RegisterClassOnce(WindowClass{kRecordClass, RecordProc, 1});
    RegisterClassOnce(WindowClass{"DesignerTestEdit", EditProc, 1});
    frame_ = ui_test::MakeMdiTestFrame();
    SetFrameMainWindow(frame_.frame);
    InstallSaveAsPrompt(&CancelledSaveAs);
    g_saveAsAsked = 0;
  }
  void TearDown() override {
    InstallSaveAsPrompt(nullptr);
    // The children go first, through the MDI client, while the frame and a status line in it still
    // exist. The pump after the loop delivers messages still queued before the frame is forgotten
    // and destroyed.
    for (WindowHandle child : GetChildWindows(frame_.client))
      SendMessage(frame_.client, kMsgMdiDestroy, child, 0);
    pump();
    SetFrameMainWindow(0);
    DestroyWindow(frame_.frame);
    InstallCanvasHost(nullptr);
    ::setenv("XDG_CONFIG_HOME", savedConfigHome_.c_str(), 1);
    // Read again after the variable is restored, so that later code does not go on with values
    // from this test's folder.
    ReloadOptionSettings();
  }
  // Dispatches what is already queued and returns without waiting for more. A new designer has a
  // posted command that turns on the printable-area outline, so a test must pump before it relies
  // on that flag.
  void pump() {
    Msg msg;
    while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) DispatchMessage(&msg);
  }
  // The new child becomes the active one, and a designer made next takes its rectangle or its
  // maximised state from it. Returns 0 if the client cannot make the window.
  WindowHandle recordWindow(int x, int y, int cx, int cy, bool maximised) {
    MdiCreateStruct create{};
    create.className = kRecordClass;
    create.title = "Cards";
    create.x = x;
    create.y = y;
    create.cx = cx;
    create.cy = cy;
    create.style = maximised ? kWsMaximize : 0;
    return static_cast<WindowHandle>(
        SendMessage(frame_.client, kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create)));
  }
  // Calls CreateDesignerWindow directly, so no format is attached and the lock and compatibility
  // question of OpenFormatEditor play no part. A test that needs a format file or a print
  // specification puts it into the editor itself.
  WindowHandle designer() {
    const WindowHandle window = CreateDesignerWindow(frame_.client, editor_.fontSet);
    pump();
    return window;
  }
  // The argument is not used: the client reports on its active child. The answer therefore holds
  // for a given window only while that window is active, as it is just after it was made.
  bool maximised(WindowHandle) {
    int32_t on = 0;
    SendMessage(frame_.client, kMsgMdiGetActive, 0, reinterpret_cast<LParam>(&on));
    return on != 0;
  }
  // Puts an object three cells wide and one high in row 0, so left 5 covers columns 5 to 8. The
  // lefts 0, 5, 10 and 20 used below do not overlap. Linking it this way leaves no undo record,
  // which lets a test expect an empty history after undoing its one command.
  FEDObject* object(FormatEditor* editor, int kind, int left, bool selected) {
    FEDObject* o = CreateLinkedObject(editor, kind);
    o->position = CellRect{left, 0, left + 3, 1};
    if (selected) o->flags |= kObjectSelected;
    return o;
  }
  // Asks through the window's message, as the frame does, so the routing in the window procedure
  // is tested along with the state itself.
  uint32_t state(WindowHandle window, uint32_t command) {
    return static_cast<uint32_t>(SendMessage(window, kDesignerCommandState, command, 0));
  }

  // The card database on the engine with its native format loaded, and
  // the questions of a save answered OK.
  struct EngineCards {
    std::string base;
    uitest::LibraryStrings strings;
    test::ScriptedBoxes boxes{{kIdOk}};
    formats_test::FileRef file;
    formats_test::FormatRef card;
    // A plain pointer, unlike the file and format references: it is filled by the open call and
    // must be given back through endCards, which also ends the engine.
    RFORMATFILE* conversation = nullptr;
  };
  // Opening the file and loading the format are both asynchronous: each call must answer
  // COMMAND_PENDING, and the wait then runs the request to its end. The format can be created on
  // the file only after the first wait has succeeded.
  void openCards(EngineCards* cards) {
    formattest::WriteSampleForEngine();  // registers the engine
    cards->base = formats_test::LoadCardDatabase();
    cards->file.reset(formats::FormatFile::create());
    ASSERT_EQ(
        cards->file->open(cards->base.c_str(), nullptr, 0, false, nullptr, &cards->conversation),
        COMMAND_PENDING);
    ASSERT_EQ(WaitForConversation(cards->conversation, nullptr), kStatusOk);
    cards->card.reset(formats::Format::create(cards->file.get(), u""));
    RFORMAT* request = nullptr;
    ASSERT_EQ(cards->card->startLoad(&request), COMMAND_PENDING);
    ASSERT_EQ(WaitForConversation(request, nullptr), kStatusOk);
    // The load request is finished and released at once, while the file's conversation stays open
    // for the later save.
    request->Release();
  }
  // The cards' native format in a designer (edit mode, origin 77); 0 when
  // it does not open.
  WindowHandle openCardsInDesigner(EngineCards* cards) {
    openCards(cards);
    // A failed ASSERT in openCards returns from that helper only, so the failure has to be tested
    // here before the format is used.
    if (HasFatalFailure()) return 0;
    const WindowHandle window =
        OpenFormatEditor(77, cards->card.get(), editor_.fontSet, EditMode::kEdit, nullptr);
    pump();
    return window;
  }
  // A second client reads the notes field (3) two rows below its place.
  void expectNotesSavedTwoRowsDown(const EngineCards& cards) {
    int status = -1;
    const std::string printed = test::PrintedLayout(cards.base, &status);
    EXPECT_EQ(status, 0);
    // The numbers are left, top, right and bottom. The field starts with its top at row 2 and is
    // one row high, so two rows down it must read 4 to 5, with the columns unchanged.
    EXPECT_NE(printed.find("F field 3 cells 0,4-60,5"), std::string::npos) << printed;
  }
  // Lets go of the format, then the file, and the conversation and engine last, because the first
  // two depend on the connection. Call it when the designer is gone, since that holds a reference
  // to the format too. A conversation that was never started is skipped.
  void endCards(EngineCards* cards) {
    cards->card.reset();
    cards->file.reset();
    if (cards->conversation != nullptr) formattest::ReleaseAndEndEngine(cards->conversation);
  }

  ui_test::MdiTestFrame frame_;
  std::string savedConfigHome_;
};

TEST_F(DesignerWindowTest, ItOpensMaximisedOverAMaximisedRecordWindowElseExactlyOverIt) {
  const WindowHandle restored = recordWindow(30, 20, 400, 250, false);
  Rect expected{};
  GetWindowRect(restored, &expected);
  const WindowHandle over = designer();
  ASSERT_NE(over, 0u);
  Rect got{};
  GetWindowRect(over, &got);
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(maximised(over));
  EXPECT_EQ(GetWindowWord(over, kDesignerKindOffset), kDesignerWindowKind);
  SendMessage(frame_.client, kMsgMdiDestroy, over, 0);

  // Newly made, the maximised record window is the active child, so the next designer must copy
  // its state instead of its rectangle.
  recordWindow(0, 0, 300, 200, true);
  const WindowHandle full = designer();
  ASSERT_NE(full, 0u);
  EXPECT_TRUE(maximised(full));
}

TEST_F(DesignerWindowTest, TheFrameQueriesGetTheMenuKeysWindowPopupContextsAndUndoText) {
  const WindowHandle window = designer();
  FormatEditor* editor = DesignerEditorOf(window);
  ASSERT_NE(editor, nullptr);
  const DesignerResources& shared = SharedDesignerResources();
  // The wParam selects the answer: 0 the menu, 1 the keyboard map, 2 the toolbar set, 3 the Window
  // popup, 4 and 5 the context number. Query 2 gives 0 here because no designer parts are
  // installed, and an unknown number such as 6 also gives 0.
  EXPECT_EQ(SendMessage(window, kDesignerResourceQuery, 0, 0),
            reinterpret_cast<LResult>(shared.menu));
  ASSERT_NE(shared.menu, nullptr);
  EXPECT_EQ(SendMessage(window, kDesignerResourceQuery, 1, 0),
            reinterpret_cast<LResult>(DesignerKeys(false)));
  EXPECT_EQ(SendMessage(window, kDesignerResourceQuery, 2, 0), 0);
  ASSERT_NE(shared.windowPopup, nullptr);
  EXPECT_EQ(SendMessage(window, kDesignerResourceQuery, 3, 0),
            reinterpret_cast<LResult>(shared.windowPopup));
  EXPECT_EQ(GetMenuItemID(shared.windowPopup, 0), 163);
  EXPECT_EQ(SendMessage(window, kDesignerResourceQuery, 4, 0), 3);
  EXPECT_EQ(SendMessage(window, kDesignerResourceQuery, 5, 0), 3);
  EXPECT_EQ(SendMessage(window, kDesignerResourceQuery, 6, 0), 0);
  // Insert popup 0 is shown in the bar, popup 1 waits detached.
  EXPECT_EQ(ShownInsertMenu(), 0);
  EXPECT_EQ(GetSubMenu(shared.menu, shared.insertPosition), shared.insertPopups[0]);
  EXPECT_EQ(GetMenuItemID(shared.insertPopups[1], 0), 1182);

  const WindowHandle edit =
      CreateWindowEx(0, "DesignerTestEdit", "", kWsChild, 0, 0, 10, 10, window, 0, nullptr);
  // The handle in the editor is what switches query 1 to the in-place map; no message is needed.
  // It is set back to 0 before the control is destroyed so that the editor never keeps a dead
  // handle.
  editor->inPlaceEditor = edit;
  EXPECT_EQ(SendMessage(window, kDesignerResourceQuery, 1, 0),
            reinterpret_cast<LResult>(DesignerKeys(true)));
  editor->inPlaceEditor = 0;
  DestroyWindow(edit);

  uitest::LibraryStrings strings;
  // The query carries no length, so the buffer must have kCommandTextMax characters. It starts
  // with an x so that a query that wrote nothing would be noticed.
  char16_t text[kCommandTextMax] = {u'x'};
  SendMessage(window, kDesignerCommandText, kCommandUndo, reinterpret_cast<LParam>(text));
  EXPECT_EQ(std::u16string(text), u"&Undo");
  object(editor, kKindLine, 0, true);
  SendMessage(editor->canvasWindow, kMsgCommand, kCommandDelete, 0);
  SendMessage(window, kDesignerCommandText, kCommandUndo, reinterpret_cast<LParam>(text));
  EXPECT_EQ(std::u16string(text), u"&Undo Deletion");
  // The buffer still holds the deletion text, so this proves that a command other than Undo and
  // Redo has its text cleared and not merely left alone.
  SendMessage(window, kDesignerCommandText, 1102, reinterpret_cast<LParam>(text));
  EXPECT_EQ(std::u16string(text), u"");
}

TEST_F(DesignerWindowTest, TheInsertPopupsTakeTurnsInOnePlaceOfTheBarAlsoWhenMaximised) {
  recordWindow(0, 0, 300, 200, true);
  const WindowHandle window = designer();
  ASSERT_TRUE(maximised(window));
  const DesignerResources& shared = SharedDesignerResources();
  SetMenu(frame_.frame, shared.menu);
  const int count = GetMenuItemCount(shared.menu);
  const MenuHandle following = GetSubMenu(shared.menu, shared.insertPosition + 1);
  // The order covers a swap, the swap back, a removal and an insertion into a bar without an
  // Insert popup. With a popup shown the item count equals the starting count and the next menu
  // keeps its place; with -1 there is one item fewer.
  for (int index : {1, 0, -1, 1}) {
    ShowInsertMenu(index);
    EXPECT_EQ(ShownInsertMenu(), index);
    EXPECT_EQ(GetMenuItemCount(shared.menu), count - (index < 0 ? 1 : 0)) << index;
    if (index >= 0) {
      EXPECT_EQ(GetSubMenu(shared.menu, shared.insertPosition), shared.insertPopups[index]);
      EXPECT_EQ(GetSubMenu(shared.menu, shared.insertPosition + 1), following) << index;
    }
  }
  // The menu is kept for later designers, so it is left with popup 0 in the bar. It is taken off
  // the frame because destroying a window also destroys the menu it carries.
  ShowInsertMenu(0);
  SetMenu(frame_.frame, nullptr);
}

TEST_F(DesignerWindowTest, TheMapsCarryTheirAcceleratorTables) {
  const std::vector<Accelerator>& normal =
      DesignerKeys(false)->acceleratorRows(static_cast<int>(kDesignerContext));
  const std::vector<Accelerator>& inPlace =
      DesignerKeys(true)->acceleratorRows(static_cast<int>(kDesignerContext));
  // Looks for a row with both this key and this command, whatever its modifiers. Key 0x78 is bound
  // in both maps, while 0x2E gives command 1105 only in the normal one, so during in-place editing
  // that key is not turned into the command.
  auto has = [](const std::vector<Accelerator>& rows, uint16_t key, uint16_t command) {
    for (const Accelerator& a : rows)
      if (a.key == key && a.command == command) return true;
    return false;
  };
  EXPECT_TRUE(has(normal, 0x2E, 1105));
  EXPECT_TRUE(has(normal, 0x78, 1170));
  EXPECT_TRUE(has(inPlace, 0x78, 1170));
  EXPECT_FALSE(has(inPlace, 0x2E, 1105));
}

TEST_F(DesignerWindowTest, ThePrintableAreaSettingIsWrittenOnlyWhenAClosingEditorChangedIt) {
  constexpr char kKey[] = "Format Editing";
  constexpr char kName[] = "Show Printable Area";
  // The fallback for an absent value. The setting is 0 or 1, so reading 7 can only mean that
  // nothing is stored.
  constexpr uint32_t kMissing = 7;
  WindowHandle window = designer();
  FormatEditor* editor = DesignerEditorOf(window);
  EXPECT_NE(editor->canvasFlags & kCanvasShowPrintableArea, 0u);  // absent: shown
  SendMessage(window, kMsgCommand, kCommandPrintableArea, 0);
  EXPECT_EQ(editor->canvasFlags & kCanvasShowPrintableArea, 0u);
  SendMessage(frame_.client, kMsgMdiDestroy, window, 0);
  // The cache was filled with the default 1 and the editor closed with the outline off, so the
  // difference is written as 0.
  EXPECT_EQ(GetRegistryDword(kKey, kName, kMissing), 0u);

  window = designer();
  editor = DesignerEditorOf(window);
  EXPECT_EQ(editor->canvasFlags & kCanvasShowPrintableArea, 0u);
  SendMessage(window, kMsgCommand, kCommandPrintableArea, 0);
  SendMessage(frame_.client, kMsgMdiDestroy, window, 0);
  // Turning the outline back on returns the setting to its default, and the stored 0 is then
  // removed instead of being replaced by 1.
  EXPECT_EQ(GetRegistryDword(kKey, kName, kMissing), kMissing);

  // Closed before its posted command turned the outline on, a designer
  // still counts as showing it.
  window = CreateDesignerWindow(frame_.client, editor_.fontSet);
  SendMessage(frame_.client, kMsgMdiDestroy, window, 0);
  pump();
  EXPECT_EQ(GetRegistryDword(kKey, kName, kMissing), kMissing);
  EXPECT_NE(DesignerEditorOf(designer())->canvasFlags & kCanvasShowPrintableArea, 0u);
}

// The frame's own status line, counting what it is told of the designer.
int g_ownerMessages = 0;
// The wParams of kStatusDesignerOwns in order of arrival: 1 when a designer takes the line, 0 when
// it is given back.
std::vector<WParam> g_ownerStates;
LResult StatusLineStandIn(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kStatusDesignerOwns) g_ownerStates.push_back(wParam);
  if (message == kStatusDesignerOwns || message == kStatusPositionPane) ++g_ownerMessages;
  return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(DesignerWindowTest, ActivatingOneDesignerAfterAnotherPassesTheStatusLineStraightAcross) {
  RegisterClassOnce(WindowClass{"DesignerTestStatus", &StatusLineStandIn, 1});
  // The line is not handed to the designer; it has just the frame as parent and the
  // kStatusLineItem number. It must exist before the first designer is activated.
  const WindowHandle line = CreateWindowEx(0, "DesignerTestStatus", "", kWsChild | kWsVisible, 0, 0,
                                           400, 20, frame_.frame, kStatusLineItem, nullptr);
  // The line's own window procedure. A designer replaces it while attached, so the value must
  // differ until the last designer is gone and then be the same again.
  const intptr_t own = GetWindowLongPtr(line, kGwlpWndProc);
  g_ownerMessages = 0;
  g_ownerStates.clear();
  const WindowHandle first = designer();
  ASSERT_EQ(AttachedStatusEditor(), DesignerEditorOf(first));
  const WindowHandle second = designer();
  EXPECT_EQ(AttachedStatusEditor(), DesignerEditorOf(second));
  // Each change of designer deactivates one and activates another. If the line were given back in
  // between, the list would read 1, 0, 1 and not the single 1 expected below.
  SendMessage(frame_.client, kMsgMdiActivate, first, 0);
  pump();
  EXPECT_EQ(AttachedStatusEditor(), DesignerEditorOf(first));
  EXPECT_EQ(g_ownerStates, (std::vector<WParam>{1})) << "told once, when the first took it";
  EXPECT_NE(GetWindowLongPtr(line, kGwlpWndProc), own);

  SendMessage(frame_.client, kMsgMdiDestroy, second, 0);
  SendMessage(frame_.client, kMsgMdiDestroy, first, 0);
  pump();
  EXPECT_EQ(AttachedStatusEditor(), nullptr);
  EXPECT_EQ(GetWindowLongPtr(line, kGwlpWndProc), own);
  EXPECT_EQ(g_ownerStates, (std::vector<WParam>{1, 0}));
  // Taking the line sends two messages and giving it back sends two, 4 in total; the two changes
  // between designers add none.
  EXPECT_EQ(g_ownerMessages, 4) << "1086 and 1340 each way";
}

TEST_F(DesignerWindowTest, TheLastWindowReleasesTheDrawingResourcesButTheMenuIsKeptAndReused) {
  const WindowHandle first = designer();
  const WindowHandle second = designer();
  const DesignerResources& shared = SharedDesignerResources();
  // The shared structure is read by reference, so the count is current at every check: two windows
  // give 2, and 0 after both are destroyed is the point at which the brushes go.
  EXPECT_EQ(shared.useCount, 2);
  const MenuHandle menu = shared.menu;
  EXPECT_NE(shared.solidBrushes[0], 0u);
  SendMessage(frame_.client, kMsgMdiDestroy, first, 0);
  SendMessage(frame_.client, kMsgMdiDestroy, second, 0);
  EXPECT_EQ(shared.useCount, 0);
  EXPECT_EQ(shared.solidBrushes[0], 0u);
  EXPECT_EQ(shared.colourBrushes[5], 0u);
  EXPECT_EQ(shared.menu, menu);
  designer();
  EXPECT_EQ(shared.menu, menu);
  EXPECT_NE(shared.solidBrushes[0], 0u);
}

TEST_F(DesignerWindowTest, UndoStateFollowsTheHistoryOrTheEditControlAndCloseLeavesItToTheCanvas) {
  const WindowHandle window = designer();
  FormatEditor* editor = DesignerEditorOf(window);
  // Nothing has been recorded yet. The 0x4000 bit is in both answers where Undo is impossible, and
  // 0x8000 is the answer where it is possible.
  EXPECT_EQ(state(window, kCommandUndo), 0x4000u + 0x800u + 66u);
  const WindowHandle edit =
      CreateWindowEx(0, "DesignerTestEdit", "", kWsChild, 0, 0, 10, 10, window, 0, nullptr);
  editor->inPlaceEditor = edit;
  // The history is still empty, so an answer of 0x8000 can come only from the edit control: while
  // a text is edited in place, its own undo decides.
  g_editCanUndo = true;
  EXPECT_EQ(state(window, kCommandUndo), 0x8000u);
  g_editCanUndo = false;
  EXPECT_EQ(state(window, kCommandUndo), 0x4025u);
  editor->inPlaceEditor = 0;
  DestroyWindow(edit);

  // Unchanged, the canvas lets the window go; changed, its question is
  // answered Cancel by the test's message box and the window stays.
  editor->flags |= kEditorChangedSinceSave;
  // One Cancel for each of the two close commands. The third close has no answer left and needs
  // none, because the changed flag is cleared first.
  test::ScriptedBoxes boxes({kIdCancel, kIdCancel});
  SendMessage(window, kMsgCommand, kCommandClose, 0);
  SendMessage(window, kMsgCommand, kCommandCloseAlias, 0);
  EXPECT_TRUE(IsWindow(window));
  editor->flags &= ~kEditorChangedSinceSave;
  SendMessage(window, kMsgCommand, kCommandClose, 0);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(DesignerWindowTest, SaveAndTheCloseQuestionFollowTheEditMode) {
  const WindowHandle window = designer();
  FormatEditor* editor = DesignerEditorOf(window);
  editor->formatFile = formats::FormatFile::create();  // the editor's reference
  editor->mode = EditMode::kDuplicate;
  SendMessage(window, kMsgCommand, 1152, 0);
  EXPECT_EQ(g_saveAsAsked, 1);

  editor->mode = EditMode::kSaveAsOnly;
  // Without this flag the close would not ask, and Save As would not be reached.
  editor->flags |= kEditorChangedSinceSave;
  {
    test::ScriptedBoxes boxes({kIdYes});
    SendMessage(window, kMsgClose, 0, 0);
  }
  EXPECT_EQ(g_saveAsAsked, 2);  // Yes went to Save As, which was cancelled
  EXPECT_TRUE(IsWindow(window));

  // View only: nothing is asked and nothing saved.
  editor->mode = EditMode::kViewOnly;
  // The test has not cleared the changed flag, so it is the view-only mode that keeps the question
  // away.
  SendMessage(window, kMsgClose, 0, 0);
  EXPECT_EQ(g_saveAsAsked, 2);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(DesignerWindowTest, DeleteIsOneUndoStepAndCutOfNothingDeletesNothing) {
  const WindowHandle window = designer();
  FormatEditor* editor = DesignerEditorOf(window);
  FEDObject* kept = object(editor, kKindText, 20, false);
  FEDObject* line = object(editor, kKindLine, 0, true);
  FEDObject* first = object(editor, kKindField, 5, true);
  FEDObject* second = object(editor, kKindField, 10, true);

  SendMessage(window, kMsgCommand, 1102, 0);  // Cut of the three selected
  // The two kinds are checked differently: a deleted line is taken out of the editor's list, while
  // a deleted field is marked as no longer live. Undo brings back the same line object, so the
  // pointer can be used again below.
  EXPECT_FALSE(IsObjectListed(editor, line));
  EXPECT_FALSE(first->isLive());
  EXPECT_FALSE(second->isLive());
  EXPECT_TRUE(kept->isLive());
  EXPECT_NE(editor->flags & kEditorChangedSinceSave, 0u);

  // Cut with nothing selected deletes nothing and records nothing.
  const UndoRecord* top = editor->undoHistory;
  SendMessage(window, kMsgCommand, 1102, 0);
  EXPECT_EQ(editor->undoHistory, top);
  EXPECT_TRUE(kept->isLive());

  SendMessage(window, kMsgCommand, kCommandUndo, 0);
  EXPECT_EQ(editor->objects, line);
  EXPECT_TRUE(first->isLive());
  EXPECT_TRUE(second->isLive());
  EXPECT_EQ(CountSelected(editor), 3);
  // One undo brought back all three objects and their selection and emptied the history, so the
  // cut was a single step.
  EXPECT_FALSE(CanUndo(editor));
  SendMessage(window, kMsgCommand, kCommandRedo, 0);
  EXPECT_FALSE(IsObjectListed(editor, line));
  EXPECT_FALSE(first->isLive());
}

TEST_F(DesignerWindowTest, PrinterSettingsAreUndoneAndTheFormatStaysModified) {
  const WindowHandle window = designer();
  FormatEditor* editor = DesignerEditorOf(window);
  TestPrinter office;
  office.name = "Office";
  TestPrinter lab;
  lab.name = "Lab";
  InstallTestPrinters({office, lab}, "Office");
  editor->printSpecification = new PrintSpecification;
  editor->printSpecification->printerName = "Office";
  editor->printSpecification->formatWidth = 30;
  editor->printSpecification->formatLines = 12;
  // Stands in for the dialog: it edits the working settings and answers OK, upon which the command
  // carries them into the editor's print specification.
  InstallPrinterSettingsSheet([](WindowHandle, bool) {
    PrinterSettings().working.printerName = "Lab";
    PrinterSettings().working.across = 4;
    return static_cast<int>(kPrinterSettingsOk);
  });
  SendMessage(window, kMsgCommand, 1180, 0);
  InstallPrinterSettingsSheet(nullptr);
  EXPECT_EQ(editor->printSpecification->printerName, "Lab");
  EXPECT_NE(editor->flags & kEditorChangedSinceSave, 0u);
  EXPECT_EQ(editor->flags & kEditorChangedSinceApply, 0u);

  SendMessage(window, kMsgCommand, kCommandUndo, 0);
  ASSERT_NE(editor->printSpecification, nullptr);
  EXPECT_EQ(editor->printSpecification->printerName, "Office");
  // The test never set this before the dialog, so -1 is the initial value. Undo therefore restores
  // the whole specification and not just the printer name.
  EXPECT_EQ(editor->printSpecification->across, -1);
  EXPECT_NE(editor->flags & kEditorChangedSinceSave, 0u);
  // The working settings and the printer list are process-wide and would reach later tests.
  PrinterSettings().working.reset();
  RemoveTestPrinters();
}

// The customising dialogs' answers.
class AnsweringParts : public DesignerParts {
 public:
  Customised editShortcuts(FormatEditor*) override { return answer; }
  Customised editToolbar(FormatEditor*, int kind) override {
    kinds.push_back(kind);
    return answer;
  }
  Customised editSpecialMenu(FormatEditor*, int kind) override {
    kinds.push_back(kind);
    return answer;
  }
  // Only the address counts: the test compares it with the answer to query 2. It points at a
  // vector, so it must not be used as a ToolbarSet.
  ToolbarSet* designerToolbarSet() override { return reinterpret_cast<ToolbarSet*>(&kinds); }
  Customised answer = Customised::kCancelled;
  std::vector<int> kinds;
};

TEST_F(DesignerWindowTest, AConfirmedCustomisingChangeMakesTheCloseQuestionAppear) {
  const WindowHandle window = designer();
  FormatEditor* editor = DesignerEditorOf(window);
  AnsweringParts parts;
  InstallDesignerParts(&parts);
  struct Case {
    Customised answer;
    bool modified;
  };
  for (const Case c : {Case{Customised::kCancelled, false}, Case{Customised::kUnchanged, false},
                       Case{Customised::kChanged, true}}) {
    for (uint32_t command : {40084u, 40090u, 40091u, 40100u, 40101u}) {
      // Cleared before every command, so that a flag set by one cannot count for the next.
      editor->flags = 0;
      parts.answer = c.answer;
      SendMessage(window, kMsgCommand, command, 0);
      EXPECT_EQ((editor->flags & kEditorChangedSinceSave) != 0, c.modified) << command;
      EXPECT_EQ(editor->flags & kEditorChangedSinceApply, 0u) << command;
    }
  }
  // Four of the five commands pass a kind, giving 2, 4, 2, 4 for each answer; three answers make
  // twelve entries.
  EXPECT_EQ(parts.kinds, (std::vector<int>{2, 4, 2, 4, 2, 4, 2, 4, 2, 4, 2, 4}));
  // The frame's toolbar query gets the set the parts give designers.
  EXPECT_EQ(SendMessage(window, kDesignerResourceQuery, 2, 0),
            reinterpret_cast<LResult>(&parts.kinds));
  // The parts live on this test's stack while the designer lasts until TearDown, so they are
  // removed before they go out of scope.
  InstallDesignerParts(nullptr);
}

// The frame's part: its preparation of the designer menu, once, when the
// menu is made, and the icon of designer windows.
class PreparingParts : public DesignerParts {
 public:
  void prepareMenu(MenuHandle menu) override { prepared.push_back(menu); }
  uint32_t windowIcon() override { return 77; }
  std::vector<MenuHandle> prepared;
};

TEST_F(DesignerWindowTest, TheFramePreparesTheMenuOnceAndGivesDesignerWindowsTheirIcon) {
  PreparingParts parts;
  InstallDesignerParts(&parts);
  // The menu outlives the designers: made again for this test.
  DestroyDesignerMenus(0);
  ASSERT_EQ(SharedDesignerResources().menu, nullptr);
  designer();
  designer();
  ASSERT_NE(SharedDesignerResources().menu, nullptr);
  EXPECT_EQ(parts.prepared, std::vector<MenuHandle>{SharedDesignerResources().menu});
  // SetUp registered the class before these parts were installed. The icon is taken at
  // registration, so the class has to be registered anew to carry 77.
  ASSERT_EQ(UnregisterClass(kDesignerClassName), kPlatformOk);
  ASSERT_EQ(RegisterDesignerClasses(), 1);
  WindowClass registered;
  ASSERT_TRUE(GetClassInfo(kDesignerClassName, &registered));
  EXPECT_EQ(registered.icon, 77u);
  InstallDesignerParts(nullptr);
}

TEST_F(DesignerWindowTest, OnTheEngineAFormatOpensInADesignerAndSaveFromTheMenuStoresIt) {
  EngineCards cards;
  const WindowHandle window = openCardsInDesigner(&cards);
  ASSERT_NE(window, 0u);
  const std::u16string title = GetWindowText(window);
  EXPECT_TRUE(title.ends_with(u" - native format"));
  EXPECT_GT(title.size(), std::u16string(u" - native format").size()) << "the file's name first";
  FormatEditor* editor = DesignerEditorOf(window);
  EXPECT_EQ(editor->format, cards.card.get());
  EXPECT_EQ(editor->origin, 77u);
  EXPECT_EQ(state(window, 1152), 0x8800u);
  FEDField* notes = FindFieldByIdentifier(editor, 3);
  ASSERT_NE(notes, nullptr);
  // The field is moved directly, without a command that would mark the editor, so both changed
  // flags are set by hand.
  notes->position.top += 2;
  notes->position.bottom += 2;
  editor->flags |= kEditorChangedSinceSave | kEditorChangedSinceApply;
  SendMessage(window, kMsgCommand, 1152, 0);
  EXPECT_FALSE(IsWindow(window)) << "a saved designer closes";

  expectNotesSavedTwoRowsDown(cards);
  endCards(&cards);
}

TEST_F(DesignerWindowTest, OnTheEngineAFieldDraggedWithTheMouseIsSavedInItsNewPlace) {
  EngineCards cards;
  const WindowHandle window = openCardsInDesigner(&cards);
  ASSERT_NE(window, 0u);
  FormatEditor* editor = DesignerEditorOf(window);
  const WindowHandle canvas = editor->canvasWindow;
  FEDField* notes = FindFieldByIdentifier(editor, 3);
  ASSERT_NE(notes, nullptr);
  ASSERT_EQ(notes->position.top, 2);
  const Rect shown = CellRectToPixels(editor, notes->position, notes);
  const int x = (shown.left + shown.right) / 2, y = (shown.top + shown.bottom) / 2;
  // Packs a position as mouse messages carry it, with x in the low word and y in the high word.
  const auto point = [](int px, int py) {
    return static_cast<LParam>(MakeWParam(static_cast<uint16_t>(px), static_cast<uint16_t>(py)));
  };
  SendMessage(canvas, kMsgLButtonDown, 0, point(x, y));
  // The moves go down half a row at a time, to 0.5, 1, 1.5 and 2 rows below the start, and the
  // button is released at the last of them. The field's top thus goes from 2 to 4.
  for (int step = 1; step <= 4; ++step)
    SendMessage(canvas, kMsgMouseMove, 0, point(x, y + step * editor->rowHeight / 2));
  SendMessage(canvas, kMsgLButtonUp, 0, point(x, y + 2 * editor->rowHeight));
  EXPECT_EQ(notes->position.top, 4);
  EXPECT_EQ(DescribeUndoMenuText(editor), "&Undo Move");
  // No flag is set by hand here: the drag itself has to mark the editor as changed for the save to
  // store the new place.
  SendMessage(window, kMsgCommand, 1152, 0);
  EXPECT_FALSE(IsWindow(window)) << "a saved designer closes";

  expectNotesSavedTwoRowsDown(cards);
  endCards(&cards);
}

}  // namespace
}  // namespace norvane::designer
