/*
 * Drives the text handler through a real record window by sending key, character and command
 * messages or calling its methods, then compares the field's text, the caret, the selection and
 * the clipboard. A test first calls record() for the data and then editField(), which builds the
 * editor by hand over that record's generator, so the order cannot be turned round. The clipboard
 * tests add a second fixture with helpers for raw clipboard blocks and temporary files. Key
 * states, the clipboard, the private settings, the drag runner and the popup chooser outlive a
 * test, so what a test installs there it also takes back.
 */
#include "Client/Program/Source/windows/TextFunctions.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

#include "Client/Program/Source/formats/RecordDisplayState.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/services/localfiles/LocalFilesTestSupport.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/windows/DataObjectTestSupport.h"
#include "Client/Program/Source/windows/DataObjectText.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/FieldDataObject.h"
#include "Client/Program/Source/windows/FieldTextTestSupport.h"
#include "Client/Program/Source/windows/RecordClipboard.h"
#include "Client/Program/Source/windows/RecordDragSource.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Platform/core/TickCount.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/MessageBox.h"

namespace norvane::windows {
namespace {

// The value serves both as a key code for key-down calls and as the character of a kMsgChar
// message; the tests below use it each way.
constexpr WParam kKeyReturn = 0x0D;
constexpr WParam kKeyBack = 0x08;

// A record window in edit mode whose edited field is a field of record 7
// (FieldTextTestSupport.h), the text handler installed; keys and
// characters are sent to the window as the layer sends them.
class TextFunctionsTest : public windows_test::FieldTextEditingTest,
                          protected windows_test::TestRecordWindow {
 protected:
  using TestRecordWindow::data;
  using TestRecordWindow::window;

  // The window must exist before the format is set and edit mode entered, as both work on its
  // data. The ASSERTs end the setup early, so nothing later runs on a null window.
  void SetUp() override {
    FieldTextEditingTest::SetUp();
    ASSERT_TRUE(makeRecordWindow());
    data->setFormat(layout_.get());
    // The handler found here is kept for TearDown, which puts it back so that other suites see the
    // table unchanged.
    previous_ = InstallFieldFunctions(kFieldKindText, &TheTextFunctions());
    ASSERT_EQ(PerWindow::enterEditMode(data, kEditRecord), 1);
    // Drops beeps recorded during the setup; tests that count beeps start from zero.
    TakeRecordedBeeps();
  }
  // Undoes SetUp from the end: the modifier keys are released first, edit mode is left while the
  // handler is still installed, and the layout is detached from the window before the window goes.
  void TearDown() override {
    NoteKeyState(kVkShift, false);
    NoteKeyState(kVkControl, false);
    PerWindow::leaveEditMode(data);
    InstallFieldFunctions(kFieldKindText, previous_);
    data->setFormat(nullptr);
    destroyRecordWindow();
    FieldTextEditingTest::TearDown();
  }

  // The field of the record the generator shows is edited, the caret at
  // the position.
  void editField(int field, int32_t caret) {
    EditState& edit = data->edit;
    // Every call starts with a writable field. A test that wants a protected one has to set the
    // flag after this call, not before.
    edit.flags &= ~(kEditReadOnly | kEditFieldFixed);
    // Lets go of what an earlier call put into the editor before its members are overwritten;
    // otherwise the font set and the generator would keep a count that nobody gives back.
    edit.editor.reset();
    const FieldEditorGeometry g = editor(field);
    // The front pane, whose extra longs hold its scroll origin.
    edit.editor.pane = data->hFront;
    edit.editor.rect = g.rect;
    edit.editor.fontSet = set_;
    // The editor is filled by hand, so the reference on the font set, and the use of the generator
    // further down, must be taken by hand too, to match what reset() gives up.
    set_->addRef();
    edit.editor.field = static_cast<int16_t>(field);
    edit.editor.lineHeight = g.lineHeight;
    edit.editor.generator = generator_;
    generator_->addUse();
    edit.editor.displayState = &displayState_;
    edit.editedRecord = 7;
    edit.currentField = static_cast<int16_t>(field);
    edit.handler = &TheTextFunctions();
    // The caret is set before the selection is reset, because the reset collapses the selection
    // onto the caret as it then stands.
    edit.caretPosition = caret;
    edit.handler->resetSelectionToCaret(data);
  }
  // The repeat count travels in the lParam, so key(k, 3) is one message and not three.
  void key(WParam k, int repeat = 1) { SendMessage(window, kMsgKeyDown, k, repeat); }
  // SendMessage returns after the key was handled, so the modifier is down exactly while the
  // handler asks for it and cannot leak into the next key.
  void shiftKey(WParam k) {
    NoteKeyState(kVkShift, true);
    key(k);
    NoteKeyState(kVkShift, false);
  }
  void ctrlKey(WParam k) {
    NoteKeyState(kVkControl, true);
    key(k);
    NoteKeyState(kVkControl, false);
  }
  // Sends one message for each UTF-16 unit, so a character beyond the basic plane would arrive as
  // two surrogate messages.
  void type(const std::u16string& text) {
    for (char16_t c : text) SendMessage(window, kMsgChar, c, 1);
  }
  int32_t caret() const { return data->edit.caretPosition; }
  // The lower position comes first whichever way the selection was extended; the moving end has to
  // be read from caret().
  std::pair<int32_t, int32_t> selection() const {
    return {data->selectionStart, data->selectionEnd};
  }

  FieldFunctions* previous_ = nullptr;
  // Holds the scroll offsets of the fields. The editor only points to it, so it has to live as
  // long as the fixture.
  formats::RecordDisplayState displayState_;
};

TEST_F(TextFunctionsTest, ShiftExtendsTheSelectionAndAPlainArrowGoesToItsEnd) {
  // The literal is split after \x03 because the b that follows is a hex digit and would be read as
  // part of the escape. The cell 0x03 is the blank between the words.
  record({"", "",
          "alpha\x03"
          "beta"});
  editField(2, 3);
  key(kVkLeft);
  EXPECT_EQ(caret(), 2);
  shiftKey(kVkRight);
  EXPECT_EQ(selection(), std::make_pair(2, 3)) << "one character more";
  EXPECT_EQ(TheTextFunctions().hasSelection(data), 1);
  shiftKey(kVkRight);
  EXPECT_EQ(selection(), std::make_pair(2, 4));
  key(kVkRight);
  EXPECT_EQ(caret(), 4) << "the selection's end, no further";
  EXPECT_EQ(TheTextFunctions().hasSelection(data), 0);
  // The caret stands at 4 with no selection, so 4 becomes the anchor and two steps back give 2 to
  // 4 with the caret at 2.
  shiftKey(kVkLeft);
  shiftKey(kVkLeft);
  EXPECT_EQ(selection(), std::make_pair(2, 4)) << "backwards from the caret";
  key(kVkLeft);
  EXPECT_EQ(caret(), 2) << "the selection's start";
  // From 2 a count of 3 ends at 5, the blank after alpha.
  SendMessage(window, kMsgKeyDown, kVkRight, 3);
  EXPECT_EQ(caret(), 5) << "the repeat count moves three characters";
}

TEST_F(TextFunctionsTest, CtrlBackspaceAtAWordsStartDeletesThePreviousWordAndItsSeparators) {
  record({"", "", "one\x03\x03two\x03three"});
  // Position 5 is the t of "two", behind two separators. The deletion takes 0 to 5, the word and
  // both separators, and leaves the caret at 0.
  editField(2, 5);
  ctrlKey(kKeyBack);
  EXPECT_EQ(text(2), "two\x03three");
  EXPECT_EQ(caret(), 0);
  key(kKeyBack);
  EXPECT_EQ(text(2), "two\x03three") << "nothing before the start";
  // Position 3 lies just before the separator, so Delete takes that one cell and joins the two
  // words.
  editField(2, 3);
  key(0x2E);  // Delete
  EXPECT_EQ(text(2), "twothree");
  EXPECT_GT(data->edit.changeCount, 0);
}

TEST_F(TextFunctionsTest, TypedCharactersWithRepeatCountsSurrogatesAndControls) {
  // The second argument makes this a Unicode record, whose text is held as UTF-8.
  record({"", "ab", "", "cd"}, true);
  editField(1, 1);
  SendMessage(window, kMsgChar, 'x', 3);
  EXPECT_EQ(text(1), "axxxb");
  EXPECT_EQ(caret(), 4) << "after the third";

  SendMessage(window, kMsgChar, 0xD83D, 1);
  SendMessage(window, kMsgChar, 0xDE00, 1);
  EXPECT_EQ(text(1),
            "axxx\xF0\x9F\x98\x80"
            "b")
      << "a pair by two character messages";
  SendMessage(window, kMsgUniChar, 0x1F601, 1);
  EXPECT_EQ(text(1),
            "axxx\xF0\x9F\x98\x80\xF0\x9F\x98\x81"
            "b")
      << "and by one code point";
  // Positions count UTF-8 bytes: 4 after the three x's, then 4 for each of the two emoji, makes
  // 12.
  EXPECT_EQ(caret(), 12);

  const std::string before = text(1);
  SendMessage(window, kMsgChar, 0xDE00, 1);       // a lone low surrogate
  SendMessage(window, kMsgUniChar, 0x110000, 1);  // beyond Unicode
  SendMessage(window, kMsgChar, 0x07, 1);         // a control
  // The high surrogate waits for its partner. The y that comes instead is typed as usual and the
  // waiting half is dropped, so just one byte is added.
  SendMessage(window, kMsgChar, 0xD83D, 1);       // a high one, then no low one
  SendMessage(window, kMsgChar, 'y', 1);
  EXPECT_EQ(text(1), "axxx\xF0\x9F\x98\x80\xF0\x9F\x98\x81yb");
  // An input source sends this value to ask whether the window takes kMsgUniChar. The answer is 1
  // and no text is typed.
  EXPECT_EQ(SendMessage(window, kMsgUniChar, kUnicodeNoChar, 0), 1) << "the probe is answered";

  SendMessage(window, kMsgChar, kKeyReturn, 1);
  EXPECT_EQ(text(1), "axxx\xF0\x9F\x98\x80\xF0\x9F\x98\x81yb") << "one line: no line break";
  // The count covers everything since SetUp, so it also shows that the lone surrogates, the code
  // point out of range and the control character were dropped without a beep.
  EXPECT_EQ(TakeRecordedBeeps().size(), 1u) << "the refused carriage return beeps";
  editField(3, 2);
  SendMessage(window, kMsgChar, kKeyReturn, 1);
  EXPECT_EQ(text(3), "cd\x04") << "a line break in a field that takes them (indexed: even)";
}

TEST_F(TextFunctionsTest, EnterIsNotHandledAndTabGoesToTheNextLiveFieldPastFieldZero) {
  record({"", "one", "two", "three"});
  editField(2, 2);
  // Called directly, not by a message, because the return value is what counts: 1 says that the
  // key was not used here.
  EXPECT_EQ(PerWindow::keyDownInEditMode(data, kKeyReturn, 1), 1) << "left to the window";
  key(kVkTab);
  EXPECT_EQ(data->edit.currentField, 3);
  EXPECT_EQ(caret(), 0);
  key(kVkTab);
  EXPECT_EQ(data->edit.currentField, 1) << "round past the end and field 0";
  NoteKeyState(kVkShift, true);
  key(kVkTab);
  // Released by hand because the key was sent without shiftKey(); the selection keys of a later
  // step would otherwise extend.
  NoteKeyState(kVkShift, false);
  EXPECT_EQ(data->edit.currentField, 3) << "Shift goes back";
}

TEST_F(TextFunctionsTest, NoBreakSpaceUndoAndIndexCommands) {
  record({"", "", "ab", "cd"});
  editField(2, 2);
  SendMessage(window, kMsgCommand, kCommandNoBreakSpace, 0);
  EXPECT_EQ(text(2), "ab\xA0");
  type(u"yz");
  EXPECT_EQ(EditModeCommandState(data, kCommandUndo), 0x8800u) << "Undo is offered";
  // The no-break space came by a command and y and z by characters, yet they form one undo step:
  // one Undo goes from five cells back to "ab".
  SendMessage(window, kMsgCommand, kCommandUndo, 0);
  EXPECT_EQ(text(2), "ab") << "the three typed characters are one edit";
  EXPECT_EQ(caret(), 2) << "where typing began";
  // A second Undo reverses the first, so the one command toggles between the two texts.
  SendMessage(window, kMsgCommand, kCommandUndo, 0);
  EXPECT_EQ(text(2), "ab\xA0yz") << "and redone";

  editField(3, 1);
  EXPECT_EQ(TheTextFunctions().commandState(data, kCommandIndexOnOff), 0x6427u);
  // Nothing is selected and the caret stands inside "cd", so the command works on the whole word
  // and both its cells are marked.
  SendMessage(window, kMsgCommand, kCommandIndexOnOff, 0);
  EXPECT_EQ(indexStates(3), std::vector<uint8_t>(2, cell_marks::kMarked));
}

TEST_F(TextFunctionsTest, TheContextMenuPlacesTheCaretAndOffersTheFieldsCommands) {
  record({"", "",
          "alpha\x03"
          "beta"});
  editField(2, 0);
  // Paste is offered by what the clipboard holds: start it empty.
  ASSERT_TRUE(OpenClipboard(0));
  // Contents left by another test or program would make Paste available and change the expected
  // list.
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(CloseClipboard());
  std::vector<std::pair<uint32_t, bool>> items;
  std::pair<int, int> shownAt;
  // Replaces the popup's display by a function that records it. The return value 0 means that
  // nothing was chosen, so no command reaches the frame.
  InstallPopupMenuChooser([&](MenuHandle popup, int x, int y) {
    shownAt = {x, y};
    for (int i = 0; i < GetMenuItemCount(popup); ++i) {
      const uint32_t state = GetMenuState(popup, uint32_t(i), kMfByPosition);
      // Separators have no command of their own and are left out; the expected list holds the
      // commands in menu order with their enabled state.
      if ((state & kMfSeparator) == 0)
        items.emplace_back(uint32_t(GetMenuItemID(popup, i)), (state & kMfGrayed) == 0);
    }
    return 0u;
  });
  const FieldEditor& e = data->edit.editor;
  // positionToPoint answers in the field's own coordinates, while the handler expects pane
  // coordinates; toPaneX and toPaneY convert them.
  const Point at = e.geometry().positionToPoint(7, 0);
  EXPECT_EQ(TheTextFunctions().contextMenuAt(data, 0, 2, e.toPaneX(at.x), e.toPaneY(at.y), 30, 40),
            1);
  // The chooser refers to local variables of this test and must be removed before they go.
  InstallPopupMenuChooser(nullptr);
  EXPECT_EQ(caret(), 7) << "the caret goes to the point";
  EXPECT_EQ(shownAt, std::make_pair(30, 40));
  // Cut and Copy are grey for want of a selection, Paste because the clipboard is empty. Select
  // All, the last one, needs neither.
  const std::vector<std::pair<uint32_t, bool>> expected = {{807, false}, {804, false}, {808, false},
                                                           {820, true},  {821, true},  {441, false},
                                                           {443, true}};
  EXPECT_EQ(items, expected) << "Pick... goes without a picklist; the clipboard's are greyed";
}

TEST_F(TextFunctionsTest, ADoubleClickSelectsAWordAndExtendingKeepsItSelected) {
  record({"", "",
          "alpha\x03"
          "beta\x03"
          "gamma"});
  // The words lie at 0 to 5, 6 to 10 and 11 to 16, with blanks at 5 and 10; the positions clicked
  // below are 7, 13 and 2.
  editField(2, 0);
  const FieldEditor& e = data->edit.editor;
  // One pixel is added each way so that the point lies inside the character and not on the edge it
  // shares with its neighbour.
  const auto paneOf = [&](int32_t position) {
    const Point at = e.geometry().positionToPoint(position, 0);
    return Point{e.toPaneX(at.x) + 1, e.toPaneY(at.y) + 1};
  };
  const Point inBeta = paneOf(7);
  ASSERT_EQ(TheTextFunctions().doubleClick(data, 0, inBeta.x, inBeta.y), 1);
  EXPECT_EQ(selection(), std::make_pair(6, 11)) << "the word and the blank after it";
  const Point inGamma = paneOf(13);
  TheTextFunctions().extendSelectionTo(data, inGamma.x, inGamma.y);
  EXPECT_EQ(selection(), std::make_pair(6, 16)) << "to the end of the word reached";
  // The anchor is the word first clicked, not a position. Going back past it, the selection still
  // reaches to 11, the end of beta and its blank, and starts at 0, where alpha begins.
  const Point inAlpha = paneOf(2);
  TheTextFunctions().extendSelectionTo(data, inAlpha.x, inAlpha.y);
  EXPECT_EQ(selection(), std::make_pair(0, 11)) << "backwards, the first word kept";
  EXPECT_EQ(caret(), 0) << "the caret follows the moving end";
  EXPECT_EQ(TheTextFunctions().isInSelection(data, inBeta.x, inBeta.y), 1);
  EXPECT_EQ(TheTextFunctions().isInSelection(data, inGamma.x, inGamma.y), 0);
  EXPECT_EQ(TheTextFunctions().doubleClick(data, 0, inGamma.x, inGamma.y), 0)
      << "with a selection a double-click does nothing";
}

TEST_F(TextFunctionsTest, FieldCellsReplacedOrAppendedAndFieldTextShownSelected) {
  record({"", "", "abcdef", "cd"});
  editField(2, 6);
  const TextCell xy[] = {MakeCell('x', 0), MakeCell('y', 0)};
  // Field 3 is changed while field 2 is the edited one. The start and end given are not used for
  // appending, and the result 2 counts the cells passed in, not the blank put before them.
  EXPECT_EQ(ReplaceFieldCells(data, 3, xy, 2, 0, 0, true), 2);
  EXPECT_EQ(text(3), "cd\x02xy") << "after a blank (marked: the field is wholly indexed)";
  EXPECT_EQ(ReplaceFieldCells(data, 2, xy, 2, 0, 6, false), 2);
  EXPECT_EQ(text(2), "xy");
  // The caret stood at 6, the end of the old text. The field now has two cells, so without the
  // correction it would point past them.
  EXPECT_EQ(caret(), 2) << "the caret comes back to the end of the new cells";
  // The last two arguments are a start and a length: 1 and 1 select from 1 to 2. A negative start
  // is refused with 0 below.
  EXPECT_EQ(PerWindow::selectFieldText(data, 2, 1, 1), 1);
  EXPECT_EQ(selection(), std::make_pair(1, 2));
  EXPECT_EQ(TheTextFunctions().hasSelection(data), 1);
  EXPECT_EQ(PerWindow::selectFieldText(data, 2, -1, 1), 0);
}

TEST_F(TextFunctionsTest, TypingPastAOneLineFieldsRightEdgeScrollsItAcrossAndHomeBack) {
  record({"", "", ""});
  editField(1, 0);
  const int width = data->edit.editor.rect.width();
  // Fifty-two letters, enough to run past the right edge of the field at its width here.
  type(u"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
  int32_t across = 0, down = 0;
  displayState_.getFieldScroll(1, &across, &down);
  EXPECT_GT(across, 0) << "the caret would have left the field";
  // The step is a third of the width rounded up: a width of 100 gives 34, so the offset would be
  // 34, 68 and so on.
  EXPECT_EQ(across % ((width + 2) / 3), 0) << "in steps of a third of the width";
  EXPECT_EQ(down, 0);
  const FieldEditor& e = data->edit.editor;
  // The conversion to pane coordinates includes the scroll offset, so this checks that scrolling
  // really brought the caret back between the field's edges.
  const int caretX = e.toPaneX(e.geometry().positionToPoint(caret(), 0).x);
  EXPECT_GE(caretX, e.rect.left);
  EXPECT_LE(caretX, e.rect.right);
  key(0x24);  // Home
  EXPECT_EQ(caret(), 0);
  displayState_.getFieldScroll(1, &across, &down);
  EXPECT_EQ(across, 0) << "back at the start";
}

TEST_F(TextFunctionsTest, ASelectionDroppedLaterInItsFieldMovesThereSelected) {
  record({"", "", "one\x03two\x03three"});
  editField(2, 0);
  PerWindow::selectFieldText(data, 2, 0, 4);  // "one "
  EXPECT_EQ(TheTextFunctions().queryDrop(data, 0, 0), kDropMove);
  EXPECT_EQ(TheTextFunctions().queryDrop(data, 0, 0x8), kDropCopy) << "with Ctrl";
  // Only the caret is changed, without resetting the selection: a drop takes its target from the
  // caret and its source from the selection.
  data->edit.caretPosition = 2;
  EXPECT_EQ(TheTextFunctions().dropHere(data, kDropMove), 1) << "into itself: nothing";
  EXPECT_EQ(text(2), "one\x03two\x03three");
  // Position 8 is the start of "three". Taking out 0 to 4 moves that target back to 4, so the four
  // cells land at 4 to 8.
  data->edit.caretPosition = 8;
  ASSERT_EQ(TheTextFunctions().dropHere(data, kDropMove), 1);
  EXPECT_EQ(text(2), "two\x03one\x03three");
  EXPECT_EQ(selection(), std::make_pair(4, 8)) << "the dropped text is the selection";
  SendMessage(window, kMsgCommand, kCommandUndo, 0);
  EXPECT_EQ(text(2), "one\x03two\x03three") << "one undo takes the move back";
}

// A drag played as its target would answer it; what the field held while
// the drag ran and which effects the source allowed.
struct PlayedDrag {
  // The first two members are what the drag is to answer; the others are filled in by PlayDrag,
  // apart from textNow, which the test supplies.
  HRESULT answer = DRAGDROP_S_DROP;
  DWORD effect = DROPEFFECT_NONE;
  DWORD allowed = 0;
  bool hadData = false;
  // Called from within the drag, at a moment the test's own code cannot reach, to see whether the
  // text was removed too early.
  std::function<std::string()> textNow;
  std::string textDuring;
};
// The runner's parameters leave no room for the test's own state, so PlayDrag finds it here. It
// must be set before a drag starts, as PlayDrag does not check it for null.
PlayedDrag* g_played = nullptr;

// Takes the place of the system's drag loop: it notes what the source offered and returns at once
// with the prepared result.
HRESULT PlayDrag(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect) {
  g_played->allowed = allowed;
  g_played->hadData = data != nullptr && source != nullptr;
  g_played->textDuring = g_played->textNow();
  *effect = g_played->effect;
  return g_played->answer;
}

TEST_F(TextFunctionsTest, ADraggedSelectionLeavesItsFieldOnlyWhenItWasMovedAndDropped) {
  record({"", "", "one\x03two\x03three"});
  PlayedDrag played;
  played.textNow = [this] { return text(2); };
  g_played = &played;
  InstallDragRunner(PlayDrag);
  struct Row {
    const char* what;
    HRESULT answer;
    DWORD effect;
    const char* after;
  } rows[] = {
      {"copied", DRAGDROP_S_DROP, DROPEFFECT_COPY, "one\x03two\x03three"},
      {"cancelled", DRAGDROP_S_CANCEL, DROPEFFECT_NONE, "one\x03two\x03three"},
      {"moved into another window", DRAGDROP_S_DROP, DROPEFFECT_MOVE, "two\x03three"},
  };
  // The record is not rebuilt between rows, so the row that removes text has to stay last; each
  // row expects the full text while the drag runs.
  for (const Row& row : rows) {
    editField(2, 0);
    PerWindow::selectFieldText(data, 2, 0, 4);  // "one "
    played.answer = row.answer;
    played.effect = row.effect;
    EXPECT_EQ(StartOLEDragDrop(data, false), 1) << row.what;
    EXPECT_TRUE(played.hadData) << row.what;
    // The braces give the combined constants the type DWORD, so both sides of the comparison have
    // the same type.
    EXPECT_EQ(played.allowed, DWORD{DROPEFFECT_COPY | DROPEFFECT_MOVE}) << row.what;
    EXPECT_EQ(played.textDuring, "one\x03two\x03three")
        << row.what << ": still there while dragged";
    EXPECT_EQ(text(2), row.after) << row.what;
    // The source window is remembered just for the time of the drag, and is cleared after a
    // cancelled one too.
    EXPECT_EQ(RecordDragSourceWindow(), 0u);
  }
  // The runner goes first, then the pointer, so that no drag can run with a null g_played.
  InstallDragRunner(nullptr);
  g_played = nullptr;
}

TEST_F(TextFunctionsTest, WithoutOleDragsTheInternalDragMovesTheSelectionAndAQuickReleaseIsAClick) {
  // This setting turns OLE drags off, and StartRecordDrag then begins the drag kept inside the
  // program, which works by mouse capture.
  testing_support::WritePrivateIni("[Norvane]\nDragDrop=0\n");
  record({"", "", "one\x03two\x03three"});
  editField(2, 0);
  PerWindow::selectFieldText(data, 2, 0, 4);
  const std::int32_t started = caret();
  const Point pressed{40, 40};
  // A press with its time and place lets the drop tell a click from a drag: the release follows at
  // once, one pixel away each way.
  const DragPress press{true, GetTickCount(), pressed};
  ASSERT_EQ(StartRecordDrag(data, false, &press), 1);
  EXPECT_TRUE(InternalDragIn(window));
  EXPECT_EQ(GetCapture(), window);
  InternalDragMove(data, data->edit.editSlot, 2, Point{1, 1}, Point{41, 41}, 0);
  EXPECT_FALSE(InternalDrop(data, Point{41, 41}, 0)) << "released at once next to the press";
  EXPECT_FALSE(InternalDragIn(window));
  EXPECT_EQ(GetCapture(), 0u);
  EXPECT_EQ(text(2), "one\x03two\x03three");
  EXPECT_EQ(caret(), started) << "the caret is back where the drag started";

  // Without a press there is nothing to measure the release against, so this drag counts as one
  // however soon it ends.
  ASSERT_EQ(StartRecordDrag(data, false, nullptr), 1);
  InternalDragMove(data, data->edit.editSlot, 2, Point{1, 1}, Point{300, 300}, 0);
  // Set after the move so that the move cannot change it again; the drop goes to wherever the
  // caret stands.
  data->edit.caretPosition = 13;  // after "three"
  EXPECT_TRUE(InternalDrop(data, Point{300, 300}, 0));
  // The four cells "one" and blank leave the start and follow "three" at the old end, 13, which is
  // 9 once they are gone.
  EXPECT_EQ(text(2), "two\x03threeone\x03") << "moved to the caret";
  EXPECT_FALSE(InternalDragIn(window));

  // The text just dropped is still selected, so there is something to drag again. The slot and
  // field of -1 mean that the pointer is over no field.
  ASSERT_EQ(StartRecordDrag(data, false, nullptr), 1);
  InternalDragMove(data, -1, -1, Point{1, 1}, Point{300, 300}, 0);
  EXPECT_FALSE(InternalDrop(data, Point{300, 300}, 0)) << "no field there takes the drop";
  testing_support::WritePrivateIni("");
}

LResult BrowseToolTakingDrops(WindowHandle window, std::uint32_t message, WParam wParam,
                              LParam lParam) {
  // Answering 1 here is how this window accepts a drop; all other messages get the default
  // treatment.
  if (message == 1082 && wParam == 1) return 1;
  return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(TextFunctionsTest, AnInternalDragDroppedOnTheBrowseToolCopiesWithCtrlAndElseCuts) {
  testing_support::WritePrivateIni("[Norvane]\nDragDrop=0\n");
  const PlatformStatus registered =
      RegisterClass(WindowClass{"BrowseToolTakingDrops", BrowseToolTakingDrops, 0});
  // The class stays registered when the test is repeated in one process, so finding it there
  // already is accepted as well.
  ASSERT_TRUE(registered == kPlatformOk || registered == kPlatformExists);
  const WindowHandle tool = CreateWindow("BrowseToolTakingDrops", "", nullptr);
  // With this window in place, a drop over no field succeeds. The former handle is kept to be put
  // back at the end.
  const WindowHandle before = std::exchange(TheFrame().statusWindow, tool);
  record({"", "", "one\x03two\x03three"});
  struct Row {
    std::uint32_t keys;
    const char* left;
  } rows[] = {{kDragKeyControl, "one\x03two\x03three"}, {0, "two\x03three"}};
  for (const Row& row : rows) {
    // Both rows expect the same clipboard text, so without clearing it the second could pass on
    // what the first left there.
    QGuiApplication::clipboard()->clear();
    editField(2, 0);
    PerWindow::selectFieldText(data, 2, 0, 4);
    ASSERT_EQ(StartRecordDrag(data, false, nullptr), 1);
    InternalDragMove(data, -1, -1, Point{0, 0}, Point{500, 500}, row.keys);
    EXPECT_TRUE(InternalDrop(data, Point{500, 500}, row.keys));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("one ")) << row.keys;
    EXPECT_EQ(text(2), row.left) << row.keys;
  }
  // The frame gets its old handle back before the tool is destroyed and so does not hold a dead
  // one.
  TheFrame().statusWindow = before;
  DestroyWindow(tool);
  testing_support::WritePrivateIni("");
}

TEST_F(TextFunctionsTest, AKeyWhileDataArriveAndACharacterInAProtectedFieldBeep) {
  // Opens the record with its header but without the field data, which leaves the field in the
  // state of still arriving.
  openWithHeader({0, 1, 2});
  generatorOverRecord();
  editField(2, 0);
  key(kVkRight);
  EXPECT_EQ(caret(), 0);
  EXPECT_EQ(TakeRecordedBeeps().size(), 1u) << "the field's data are still arriving";

  // The editor lets go of the generator before its record goes.
  data->edit.editor.reset();
  dropRecord();
  record({"", "", "ab"});
  editField(2, 1);
  // Set after editField(), which clears this flag.
  data->edit.flags |= kEditFieldFixed;
  type(u"x");
  EXPECT_EQ(text(2), "ab");
  EXPECT_EQ(TakeRecordedBeeps().size(), 1u);
  key(kKeyBack);
  EXPECT_EQ(text(2), "ab") << "nor is anything deleted";
}

// The clipboard seen from the text handler: Copy, Cut and Paste of the
// program's blocks, of plain text and of RTF.
class TextClipboardTest : public TextFunctionsTest {
 protected:
  void SetUp() override {
    TextFunctionsTest::SetUp();
    // These format numbers are handed out when the formats are registered, so they are fetched at
    // run time and not written as constants.
    formats_ = RegisterRecordClipboardFormats();
  }
  // The selection is built by Shift and the right arrow, one key for each position. This fits text
  // with one cell per character; where a character takes several cells, the positions and the key
  // presses would not agree.
  void select(std::int32_t start, std::int32_t end) {
    data->edit.caretPosition = start;
    data->edit.handler->resetSelectionToCaret(data);
    for (std::int32_t i = start; i < end; ++i) shiftKey(kVkRight);
  }
  void command(std::uint32_t id) { SendMessage(window, kMsgCommand, id, 0); }
  // A file of the test's temporary folder with the text; its path.
  static std::string writeTempFile(const char* name, const char* text) {
    const char* folder = std::getenv("TMPDIR");
    // The caller removes the file. Binary mode keeps line ends as given, so a \r\n in the text
    // reaches the reader unchanged.
    const std::string path = std::string(folder != nullptr ? folder : "/tmp") + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file != nullptr) {
      std::fputs(text, file);
      std::fclose(file);
    }
    return path;
  }
  static std::string clipboardBytes(std::uint32_t format) {
    EXPECT_TRUE(OpenClipboard(0));
    std::string bytes;
    if (HGLOBAL block = GetClipboardData(format)) {
      // The length comes from the block's size and not from a terminator, as the program's formats
      // contain zeros throughout. The block belongs to the clipboard and is just locked for
      // reading, not freed.
      bytes.assign(static_cast<const char*>(GlobalLock(block)), GlobalSize(block));
      GlobalUnlock(block);
    }
    EXPECT_TRUE(CloseClipboard());
    return bytes;
  }
  static void putOnClipboard(std::uint32_t format, std::string_view bytes) {
    ASSERT_TRUE(OpenClipboard(0));
    ASSERT_TRUE(EmptyClipboard());
    // Once SetClipboardData has succeeded, the clipboard owns the block. Emptying it first leaves
    // this format as the one put there.
    HGLOBAL block = GlobalFromBytes(bytes.data(), bytes.size());
    ASSERT_NE(SetClipboardData(format, block), nullptr);
    ASSERT_TRUE(CloseClipboard());
  }

  RecordClipboardFormats formats_;
};

TEST_F(TextClipboardTest, ACopyOfARangePutsFieldDataAndPlainText) {
  record({"", "the caf\xE9\x03open"});
  editField(1, 0);
  EXPECT_EQ(TheTextFunctions().commandState(data, kCommandCopy), 0x4000u | 26) << "no selection";
  // Cells 4 to 8 are the four letters after "the" and its blank; the separator at 8 stays out.
  select(4, 8);
  EXPECT_EQ(TheTextFunctions().commandState(data, kCommandCopy), 0x8000u);
  command(kCommandCopy);
  // The length is given because the literal contains zeros: 2 bytes of flags, 4 cells of 2 bytes
  // each, 2 zeros and 1 more make 13. It is split where a or f would be read into the hex escape.
  EXPECT_EQ(clipboardBytes(formats_.fieldData), std::string("\0\0c\x01"
                                                            "a\x01"
                                                            "f\x01\xE9\x01\0\0\0",
                                                            13))
      << "8-bit flags, the cells, two zeros and a spare zero";
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("caf\xC3\xA9"))
      << "CF_TEXT for the other programs";
  EXPECT_EQ(text(1), "the caf\xE9\x03open") << "a copy leaves the text";
  EXPECT_EQ(TheTextFunctions().queryPaste(data), kPasteText);
}

TEST_F(TextClipboardTest, EightBitFieldDataPastesIntoAUnicodeRecordAsUtf8) {
  record({"", "", "xy"}, true);
  // Ten bytes are the flags and four cells with no closing zeros, so the reader has to stop at the
  // end of the block.
  putOnClipboard(formats_.fieldData, std::string("\0\0c\x01"
                                                 "a\x01"
                                                 "f\x01\xE9\x01",
                                                 10));
  editField(2, 1);
  command(kCommandPaste);
  EXPECT_EQ(text(2), "xcaf\xC3\xA9y") << "unterminated cells read to the end, made UTF-8";
  // Three letters take one byte each and the accented one two, so five are inserted at 1 and the
  // caret ends at 6.
  EXPECT_EQ(caret(), 6);
}

TEST_F(TextClipboardTest, CutRemovesTheRangeAndPasteTakesPlainAndRichText) {
  record({"", "one\x03two"});
  editField(1, 0);
  select(0, 4);
  command(kCommandCut);
  EXPECT_EQ(text(1), "two");
  EXPECT_EQ(caret(), 0);

  QGuiApplication::clipboard()->setText(QString::fromUtf8("\xE2\x82\xAC 5"));
  editField(1, 3);
  command(kCommandPaste);
  EXPECT_EQ(text(1),
            "two\x80\x03"
            "5")
      << "Unicode text in an 8-bit record: the euro of Windows-1252, a space separator";

  putOnClipboard(formats_.richText, "{\\rtf1\\ansi Hello\\par World}");
  // The clipboard now holds this one format, as putOnClipboard emptied it; the earlier Unicode
  // text cannot help Paste.
  EXPECT_EQ(TheTextFunctions().queryPaste(data), 0u) << "RTF alone is not offered";
  EXPECT_EQ(TheTextFunctions().commandState(data, kCommandPaste), 0x481Eu);
  editField(1, 0);
  command(kCommandPaste);
  EXPECT_EQ(text(1),
            "two\x80\x03"
            "5")
      << "Paste refuses it";
  EXPECT_EQ(TakeRecordedBeeps().size(), 1u);
  const FieldEditorGeometry g = editor(1);
  // Calls the function behind Paste directly, past the check that refused. A null data object
  // makes it read the clipboard, and 11 is five letters, a line break and five letters.
  EXPECT_EQ(PasteIntoField(&data->edit.text.notes, &g, 0, 0, 0, nullptr, nullptr), 11);
  EXPECT_EQ(text(1).substr(0, 11), "Hello\x05World") << "its plain text, a line break kept";

  // Files on the clipboard: a text file among them pastes its text.
  const std::string path = writeTempFile("pasted.rtf", "{\\rtf1 Wombat}");
  auto* files = new QMimeData;
  files->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
  // The clipboard takes over the QMimeData object, so the test does not delete it.
  QGuiApplication::clipboard()->setMimeData(files);
  EXPECT_EQ(TheTextFunctions().queryPaste(data), kPasteText);
  editField(1, 0);
  command(kCommandPaste);
  // The file's text goes in at 0, before the "Hello" of the previous step, and comes without its
  // RTF marks.
  EXPECT_EQ(text(1).substr(0, 7), "WombatH");
  std::remove(path.c_str());
}

TEST_F(TextClipboardTest, ARecordBlockGivesTheFieldOfTheSameNameOrDeletesTheSelection) {
  record({"", "abc", "def"});
  const char* name = formatFile_->getFieldName(1);
  ASSERT_NE(name, nullptr);
  // The block is two flag bytes, a field name closed by a zero, its cells of two bytes each and
  // closing zeros. The length is explicit because of the zeros inside.
  putOnClipboard(formats_.record, std::string("\0\0Nowhere\0z\0\0\0\0\0", 16));
  editField(1, 0);
  select(0, 2);
  command(kCommandPaste);
  EXPECT_EQ(text(1), "c") << "no field of the name: the selection goes, nothing comes";

  // The name is that of the edited field, so its cells q and r are used and go in before the c
  // left by the previous step.
  putOnClipboard(formats_.record,
                 std::string("\0\0", 2) + name + std::string("\0q\0r\0\0\0\0\0", 10));
  editField(1, 0);
  command(kCommandPaste);
  EXPECT_EQ(text(1), "qrc");

  // No zero follows the name, so the reader reaches the end of the block while still inside it and
  // gives up before touching the field.
  putOnClipboard(formats_.record, std::string("\0\0", 2) + name);
  editField(1, 0);
  command(kCommandPaste);
  EXPECT_EQ(text(1), "qrc") << "a name running off the block: unreadable, nothing changes";
}

TEST_F(TextClipboardTest, ACopiedRecordNamesEveryFieldWithTheTextOfThoseShown) {
  // Notes hidden by the format file, Town shown by no item of the layout.
  useAttributes({0x80, 0x80, 0x8A, 0x83});
  formats_test::LayoutWriter w(40, 12);
  // The layout has items for fields 1 and 2 only, so field 3 has text but no place where it is
  // shown.
  w.field(1, 0, 0, 30, 1);
  w.field(2, 0, 1, 30, 6);
  load(w);
  formats::TextGenerator* generator = record({"7", "Dune\x03two", "secret", "Leeds"});
  ASSERT_EQ(PutWholeRecordOnClipboard(0, generator), 1);
  std::string cells;
  // In the block each character is followed by its flag byte, here 1.
  for (char c : std::string("Dune\x03two")) cells += std::string{c, '\x01'};
  const std::string end(2, '\0');
  // The leading pair of zeros is the block's flags; the later ones close each field's cells, and
  // one more pair closes the block.
  EXPECT_EQ(clipboardBytes(formats_.record), end + "Name" + '\0' + cells + end + "Notes" + '\0' +
                                                 end + "Town" + '\0' + end + "ID" + '\0' + end +
                                                 end)
      << "in field order, field 0 last; hidden and unshown fields without cells";
  EXPECT_EQ(clipboardBytes(formats_.fieldData), std::string("\0\0\0\0\0", 5))
      << "field data without cells";
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Dune two\r\n"));
}

TEST_F(TextClipboardTest, LoadFromFileKeepsTheFirstLineInASingleLineField) {
  record({"", "ab"});
  const std::string path = writeTempFile("load-from-file.txt", "first line\r\nsecond line");
  editField(1, 1);
  ASSERT_EQ(LoadTextFromFile(data, path.c_str()), S_OK);
  // Ten cells of the first line go in after the a, with its blank as a separator cell, so the
  // caret ends at 11.
  EXPECT_EQ(text(1), "afirst\x03lineb");
  EXPECT_EQ(caret(), 11);
  std::remove(path.c_str());

  // The file has just been removed, so the same path now gives the failing case.
  EXPECT_TRUE(FAILED(LoadTextFromFile(data, path.c_str())));
  EXPECT_EQ(text(1), "afirst\x03lineb") << "a missing file changes nothing";
  // The failure texts come from string resources, which need these loaders. They are taken out
  // again at the end of the test.
  InstallUiLanguageLoaders();
  EXPECT_EQ(LoadFailureText(E_FAIL, "/x/gone.txt"), u"/x/gone.txt\r\n\r\nCannot open this file.");
  EXPECT_EQ(LoadFailureText(E_OUTOFMEMORY, "big.txt"),
            u"big.txt\r\n\r\nThere is not enough free memory to load this file.");
  InstallUiStringLoaders(nullptr, nullptr);
}

TEST_F(TextClipboardTest, ADraggedSelectionIsADataObjectOfFieldDataAndPlainText) {
  formats::TextGenerator* generator = record({"", "the cat", "dog"});
  EXPECT_EQ(MakeFieldDataObject(generator, -1, 0, 3), nullptr);
  EXPECT_EQ(MakeFieldDataObject(generator, 1, 2, 2), nullptr) << "an empty range";
  ::IDataObject* object = MakeFieldDataObject(generator, 1, 4, 7);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(VrelGetTextFormat(object, false), formats_.fieldData) << "its first format";
  FORMATETC asked{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  EXPECT_EQ(DataObjectBytes(object, CF_TEXT), std::vector<std::uint8_t>({'c', 'a', 't', 0}));
  EXPECT_EQ(object->QueryGetData(&asked), S_OK);
  asked.cfFormat = CF_UNICODETEXT;
  EXPECT_EQ(object->QueryGetData(&asked), S_FALSE) << "an 8-bit record holds CF_TEXT only";
  // Back to a format the object does hold, so that the medium alone is the reason for the refusal
  // that follows.
  asked.cfFormat = CF_TEXT;
  asked.tymed = TYMED_ISTREAM;
  STGMEDIUM medium{};
  EXPECT_EQ(object->GetData(&asked, &medium), DV_E_FORMATETC) << "global memory only";

  editField(2, 0);
  const FieldEditorGeometry g = editor(2);
  // With a data object given, the text comes from it and not from the clipboard. The range 0 to 0
  // inserts at the start, and 3 is the number of cells that went in.
  EXPECT_EQ(PasteIntoField(&data->edit.text.notes, &g, 0, 0, 0, object, formatFile_.get()), 3);
  EXPECT_EQ(text(2), "catdog");
  // The object was returned with a reference that belongs to the test.
  object->Release();
}

TEST_F(TextClipboardTest, TheSelectionDragsOutAndDataDroppedFromOutsideGoInAtTheCaret) {
  record({"", "the cat", "dog"});
  editField(1, 0);
  EXPECT_EQ(TheTextFunctions().makeDataObject(data), nullptr) << "nothing selected";
  select(4, 7);
  ::IDataObject* object = TheTextFunctions().makeDataObject(data);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(DataObjectBytes(object, CF_TEXT), std::vector<std::uint8_t>({'c', 'a', 't', 0}));

  // Editing another field ends the selection the object was made from; the object must still give
  // its text afterwards.
  editField(2, 3);
  EXPECT_EQ(TheTextFunctions().dropData(data, object, 0), 0) << "only inserted when asked";
  EXPECT_EQ(text(2), "dog");
  EXPECT_EQ(TheTextFunctions().dropData(data, object, 1), 1);
  EXPECT_EQ(text(2), "dogcat");
  EXPECT_EQ(caret(), 6);
  EXPECT_EQ(text(1), "the cat") << "the source keeps its text until the drag ends";
  object->Release();

  // Released by hand below like any other data object. It offers just a list of files, and the one
  // in it is not a text file.
  auto* nothing = new windows_test::OfferedData;
  nothing->offer(CF_HDROP, windows_test::DropFiles({"/x/cards.zip"}));
  EXPECT_EQ(TheTextFunctions().dropData(data, nothing, 1), 0) << "nothing a field takes";
  EXPECT_EQ(text(2), "dogcat");
  nothing->Release();
}

TEST(UrlPlacement, AUrlStandsAsAWordOfItsOwn) {
  // The separator is written in octal because an octal escape ends after three digits; in hex the
  // c and d would be read into it.
  const std::u16string text = u"ab\003cd";
  std::vector<TextCell> cells;
  for (char16_t c : text) cells.push_back(MakeCell(static_cast<std::uint8_t>(c), 0));
  struct {
    const char* edge;
    std::int32_t count, start, end;
    UrlPlacement expected;
  } cases[] = {
      {"empty field", 0, 0, 0, {0, 0, false, false}},
      {"caret inside a word: a space and the URL after the word", 5, 4, 4, {5, 5, true, false}},
      {"a range ending inside a word grows to its end", 5, 1, 4, {1, 5, true, false}},
      {"at a separator", 5, 2, 2, {2, 2, true, false}},
      {"after a separator, before a word", 5, 3, 3, {3, 3, false, true}},
      {"at the start", 5, 0, 0, {0, 0, false, true}},
      {"at the end", 5, 5, 5, {5, 5, true, false}},
  };
  for (const auto& c : cases) {
    // Gives the range the URL replaces and whether blanks are needed around it. For 4 to 4 the
    // caret is inside "cd", so the place moves to 5, with a blank before because of the d and none
    // after at the end. At 3 a word begins, so nothing moves and the blank comes after. The count
    // is passed on its own so that 0 can play an empty field.
    const UrlPlacement place = PlaceUrl(cells.data(), c.count, c.start, c.end);
    EXPECT_EQ(place.start, c.expected.start) << c.edge;
    EXPECT_EQ(place.end, c.expected.end) << c.edge;
    EXPECT_EQ(place.spaceBefore, c.expected.spaceBefore) << c.edge;
    EXPECT_EQ(place.spaceAfter, c.expected.spaceAfter) << c.edge;
  }
}

}  // namespace
}  // namespace norvane::windows
