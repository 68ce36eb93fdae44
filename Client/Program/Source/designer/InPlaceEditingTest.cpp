/*
 * Drives in-place editing through the same commands, keys and mouse messages the canvas receives,
 * and checks the control, the block, the undo steps and the repaints that result. The fixture
 * places a selected block, opens the editor by command and types character by character. Messages
 * that are sent take effect at once, while posted ones need pump() or queuedCaretFollows() before
 * their effect can be checked. Several tests end the editing with Escape, which keeps the text.
 */
#include "Client/Program/Source/designer/InPlaceEditing.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/designer/CanvasEditingTestSupport.h"
#include "Client/Program/Source/designer/DesignerWindow.h"
#include "Client/Program/Source/designer/SaveTestSupport.h"
#include "Platform/ui/GdiObjects.h"

namespace norvane::designer {
namespace {

using test::ScriptedBoxes;

// The same number as kInPlaceHelpContext in the header, used here as a command.
constexpr uint32_t kEditTextDirectly = 40088;
constexpr uint32_t kQuitWithoutSaving = 1158;

class InPlaceEditingTest : public test::CanvasEditingTest {
 protected:
  void SetUp() override {
    CanvasEditingTest::SetUp();
    AcquireDesignerResources();
  }
  void TearDown() override {
    // A test that stops early can leave the editor open. It is closed without its text, so no
    // error box can appear, and before the base class takes the canvas down.
    if (editor_.inPlaceEditor != 0) EndInPlaceEdit(canvas_, &editor_, false);
    CanvasEditingTest::TearDown();
    // Released last, the reverse of SetUp, so the canvas can still use the resources while it
    // closes.
    ReleaseDesignerResources();
  }
  FEDObject* block(CellRect cells, const char16_t* text) {
    // The new block has to be the current object, because that is the one BeginInPlaceEdit opens.
    FEDObject* m = selected(kKindMerge, cells);
    m->setText(text);
    return m;
  }
  WindowHandle begin() {
    command(kEditTextDirectly);
    EXPECT_NE(editor_.inPlaceEditor, 0u);
    return editor_.inPlaceEditor;
  }
  void type(WindowHandle edit, std::u16string_view text) {
    // Sent straight to the control, so each character has passed the filter when the call returns.
    for (char16_t c : text) SendMessage(edit, kMsgChar, c, 1);
  }
  static std::u16string textOf(const FEDObject* o) {
    return o->text != nullptr ? std::u16string(o->text) : std::u16string();
  }
  int queuedCaretFollows() {
    int count = 0;
    Msg msg;
    // Takes just this one message out of the queue and dispatches it after counting, so the canvas
    // still does the scrolling the request asks for.
    while (PeekMessage(&msg, canvas_, kCanvasFollowCaret, kCanvasFollowCaret, kPeekRemove)) {
      EXPECT_EQ(msg.wParam, 1u);
      ++count;
      DispatchMessage(&msg);
    }
    return count;
  }
};

TEST_F(InPlaceEditingTest, EscapeEndsTheEditingAndKeepsWhatWasTyped) {
  FEDObject* m = block({2, 2, 14, 3}, u"Dear");
  const WindowHandle edit = begin();
  EXPECT_EQ(GetWindowText(edit), u"Dear");
  // The low word is the start and the high word the end of the selection: 0 and 4 for the four
  // letters of "Dear".
  EXPECT_EQ(SendMessage(edit, kEmGetSel, 0, 0), static_cast<LResult>(4 << 16)) << "all selected";
  EXPECT_EQ(ShownInsertMenu(), 1) << "the merge codes' Insert popup";
  EXPECT_EQ(GetFocus(), edit);
  // The whole text is selected, so the first letter replaces "Dear" rather than adding to it.
  type(edit, u"Hi\t");
  EXPECT_EQ(GetWindowText(edit), u"Hi") << "Tab does nothing";
  EXPECT_EQ(textOf(m), u"Dear") << "nothing taken yet";

  SendMessage(edit, kMsgChar, 0x1B, 1);
  EXPECT_EQ(editor_.inPlaceEditor, 0u) << "Escape reached the canvas";
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(textOf(m), u"Hi");
  EXPECT_EQ(ShownInsertMenu(), 0);
  EXPECT_EQ(GetFocus(), canvas_);
  EXPECT_NE(editor_.flags & kEditorChangedSinceSave, 0u);
  EXPECT_NE(editor_.flags & kEditorChangedSinceApply, 0u);
  EXPECT_EQ(DescribeUndoStep(&editor_), "Merge Block Properties");
  UndoLastStep(&editor_);
  EXPECT_EQ(textOf(m), u"Dear");
  EXPECT_TRUE(m->isSelected()) << "the selection is not the copy's";
  // The undo copies are made after this flag is cleared. A copy with the flag set would bring back
  // a block that is not drawn.
  EXPECT_EQ(m->flags & kObjectEditedInPlace, 0u) << "drawn again after Undo";
  RedoLastStep(&editor_);
  EXPECT_EQ(textOf(m), u"Hi");
}

TEST_F(InPlaceEditingTest, LinesComeBackBrokenAsTheBlockBreaksThem) {
  FEDObject* m = block({2, 2, 14, 5}, u"one\r\ntwo");
  const WindowHandle edit = begin();
  EXPECT_EQ(SendMessage(edit, kEmGetLineCount, 0, 0), 2);
  // The control holds "one\ntwo", 3 + 1 + 3 = 7 characters, since the CR was dropped on the way
  // in.
  SendMessage(edit, kEmSetSel, 7, 7);       // the end
  SendMessage(edit, kMsgKeyDown, 0x0D, 1);  // Enter
  type(edit, u"three");
  SendMessage(edit, kMsgChar, 0x1B, 1);
  EXPECT_EQ(textOf(m), u"one\r\ntwo\r\nthree");
}

TEST_F(InPlaceEditingTest, ClosingTakesTheTypedTextBeforeItAsksOrIsRefusedByIt) {
  FEDObject* m = block({2, 2, 14, 3}, u"Dear");
  // One scripted answer, for the question about saving. The first close takes "Hi" into the block
  // and only then asks.
  ScriptedBoxes boxes({kIdCancel});
  WindowHandle edit = begin();
  type(edit, u"Hi");
  EXPECT_EQ(SendMessage(canvas_, kCanvasCloseQuery, 0, 0), 0) << "Cancel at the question";
  EXPECT_EQ(textOf(m), u"Hi");
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_NE(boxes.boxes()[0].text.find("changed this format"), std::string::npos)
      << "the typed text made the format changed";

  edit = begin();
  // Replaces the selected "Hi" with a text that does not compile. The close stops at that error,
  // so the count goes from 1 to 2 through the error box alone.
  type(edit, u"{");
  EXPECT_EQ(SendMessage(canvas_, kCanvasCloseQuery, 0, 0), 0);
  EXPECT_EQ(boxes.boxes().size(), 2u) << "the merge block's error, no question";
  EXPECT_EQ(editor_.inPlaceEditor, edit) << "the editing goes on";
}

TEST_F(InPlaceEditingTest, TheTypedTextIsAnUndoStepOfItsOwn) {
  FEDObject* moved = selected(kKindField, {2, 6, 8, 7});
  key(0x27);  // Right: the field moves
  ASSERT_EQ(moved->position.left, 3);
  // Taken out of the selection so that only the block is selected when the editing starts.
  SetObjectSelected(canvas_, &editor_, moved, false);
  FEDObject* m = block({2, 2, 14, 3}, u"Dear");
  const WindowHandle edit = begin();
  type(edit, u"Hi");
  SendMessage(edit, kMsgChar, 0x1B, 1);
  // The first Undo takes back the text alone; the second reaches the move and returns the field
  // from column 3 to 2.
  UndoLastStep(&editor_);
  EXPECT_EQ(textOf(m), u"Dear");
  EXPECT_EQ(moved->position.left, 3) << "the move before it stays";
  UndoLastStep(&editor_);
  EXPECT_EQ(moved->position.left, 2);
}

TEST_F(InPlaceEditingTest, EndingWithoutAChangeOrWithoutTheTextRecordsNothing) {
  FEDObject* m = block({2, 2, 14, 3}, u"Dear");
  struct Case {
    const char* end;
    const char16_t* typed;
    uint32_t command;  // 0: Escape
  };
  // The first two cases type nothing, so the control stays unmodified. The third does type, but
  // its command drops the text.
  for (const Case c : {Case{"unchanged", u"", 0}, Case{"another command", u"", 1111},
                       Case{"quit without saving", u"Hi", kQuitWithoutSaving}}) {
    SCOPED_TRACE(c.end);
    // Clears the marks of the round before, so the check below sees only what this ending sets.
    editor_.flags = 0;
    const WindowHandle edit = begin();
    type(edit, c.typed);
    if (c.command == 0) {
      SendMessage(edit, kMsgChar, 0x1B, 1);
    } else {
      command(c.command);
    }
    EXPECT_EQ(editor_.inPlaceEditor, 0u);
    EXPECT_EQ(textOf(m), u"Dear");
    // Without modified text, or without keep, takeText is not reached, so not even an empty step
    // is started.
    EXPECT_EQ(editor_.undoHistory, nullptr);
    if (c.command != kQuitWithoutSaving) {
      EXPECT_EQ(editor_.flags & kEditorChangedSinceSave, 0u);
    }
  }
}

TEST_F(InPlaceEditingTest, AClickWhileTheBlockLacksABraceShowsTheErrorAndDoesNothingElse) {
  FEDField* name = namedField(1, "NAME", {2, 6, 8, 7});
  FEDObject* m = block({2, 2, 14, 3}, u"");
  ScriptedBoxes boxes;
  const WindowHandle edit = begin();
  // The closing brace is missing, so ending the editing fails. The click lies on the field and
  // would select it if it were not dropped.
  type(edit, u"{NAME");
  click(cell(3, 6));
  EXPECT_EQ(boxes.boxes().size(), 1u) << "the merge block's error";
  EXPECT_EQ(editor_.inPlaceEditor, edit) << "the editing goes on";
  EXPECT_FALSE(name->isSelected());
  EXPECT_TRUE(m->isSelected());
  EXPECT_EQ(editor_.canvasMode, kMouseIdle);
  EXPECT_EQ(GetCapture(), 0u);
  // A command that would end the editing is dropped the same way.
  command(1111);
  EXPECT_FALSE(name->isSelected());
  EXPECT_EQ(boxes.boxes().size(), 2u);

  // Goes in at the caret, right after "{NAME", and makes the text compile. The next click
  // therefore ends the editing without a third box.
  type(edit, u"}");
  click(cell(3, 6));
  EXPECT_EQ(editor_.inPlaceEditor, 0u);
  EXPECT_EQ(textOf(m), u"{NAME}");
  EXPECT_TRUE(name->isSelected()) << "the click then does what it does";
  EXPECT_EQ(boxes.boxes().size(), 2u);
}

TEST_F(InPlaceEditingTest, AOneLineBlockScrollsSidewaysAndATallerOneWraps) {
  // 80 characters against a block 8 columns wide, far too long for one line, so only the scroll
  // style decides whether it wraps.
  const std::u16string words =
      u"one two three four five six seven eight nine ten eleven twelve thirteen fourteen";
  struct Case {
    int rows;
    uint32_t style;
    bool wraps;
  };
  for (const Case c : {Case{1, kEsAutoHScroll, false}, Case{3, kEsAutoVScroll, true}}) {
    SCOPED_TRACE(c.rows);
    FEDObject* m = block({2, 2, 10, 2 + c.rows}, words.c_str());
    const WindowHandle edit = begin();
    pump();
    const auto style = static_cast<uint32_t>(GetWindowLongPtr(edit, kGwlStyle));
    EXPECT_EQ(style & (kEsAutoHScroll | kEsAutoVScroll), c.style);
    EXPECT_NE(style & kEsMultiline, 0u);
    const Rect over = CellRectToPixels(&editor_, m->position, m);
    Rect shown{};
    GetWindowRect(edit, &shown);
    EXPECT_EQ(shown.width(), over.width());
    EXPECT_EQ(shown.height(), over.height());
    EXPECT_EQ(SendMessage(edit, kEmGetLineCount, 0, 0) > 1, c.wraps);
    SendMessage(edit, kMsgChar, 0x1B, 1);
    // Out of the object list before it is deleted, so that the next round starts without this
    // block on the same cells.
    UnlinkObject(m);
    DeleteDesignerObject(m);
  }
}

TEST_F(InPlaceEditingTest, TheEditorsKeysAskOnceToFollowTheCaretAndTheCanvasScrollsToIt) {
  std::u16string lines;
  // Twelve broken lines in a block six rows high, so the end of the text lies well below its top.
  for (int i = 0; i < 12; ++i) lines += u"line\r\n";
  block({2, 8, 14, 14}, lines.c_str());
  const WindowHandle edit = begin();
  pump();
  EXPECT_GT(editor_.originRow, 0) << "the caret at the end of the selected text is shown";
  // Back to the origin, so that any later scroll must come from the caret request.
  ScrollCanvasTo(&editor_, 0, 0);
  Rect moved{};
  GetWindowRect(edit, &moved);
  Point corner{moved.left, moved.top};
  MapWindowPoints(0, canvas_, &corner, 1);
  // The block starts at row 8 and a row is 16 pixels high, which gives 128.
  EXPECT_EQ(corner.y, 8 * 16) << "the editor scrolls with the canvas";
  // The text is 12 * 5 = 60 characters in the control; a position past the end is taken as the
  // end.
  SendMessage(edit, kEmSetSel, 200, 200);  // the end
  // Three keys and a focus message all ask for the caret to be followed before the queue is read.
  // One request is expected, so a waiting one must not be doubled.
  for (int i = 0; i < 3; ++i) SendMessage(edit, kMsgKeyDown, 0x27, 1);
  SendMessage(edit, kMsgSetFocus, 0, 0);
  EXPECT_EQ(queuedCaretFollows(), 1);
  EXPECT_GT(editor_.originRow, 0) << "the caret below the window is brought into view";
  // The block's top is row 8, so an origin beyond it would scroll further than the caret needs.
  EXPECT_LE(editor_.originRow, 8) << "the least scroll that shows it";
}

TEST_F(InPlaceEditingTest, AltDoubleClickEditsAtThePointAndPlainDoubleClickOpensProperties) {
  FEDObject* m = block({2, 2, 14, 3}, u"abcdefghij");
  SendMessage(canvas_, kMsgLButtonDoubleClick, 0, cell(4, 2));
  EXPECT_EQ(editor_.inPlaceEditor, 0u);
  pump();
  // The Alt state is simulated just for this double click and taken back at once, so later input
  // is plain again.
  NoteKeyState(kVkMenu, true);
  SendMessage(canvas_, kMsgLButtonDoubleClick, 0, cell(4, 2));
  NoteKeyState(kVkMenu, false);
  ASSERT_NE(editor_.inPlaceEditor, 0u);
  pump();
  const auto selection =
      static_cast<uintptr_t>(SendMessage(editor_.inPlaceEditor, kEmGetSel, 0, 0));
  // Start and end are equal when nothing is selected. The click is two columns into a block of ten
  // letters, so the caret must fall strictly between 0 and 10.
  EXPECT_EQ(LowWord(selection), HighWord(selection)) << "a caret, not the whole text";
  EXPECT_GT(LowWord(selection), 0u) << "where the click was, not at the start";
  EXPECT_LT(LowWord(selection), 10u);
  (void)m;
}

TEST_F(InPlaceEditingTest, FieldsAndMergeCodesAreTypedInBracesAtTheSelection) {
  FEDField* name = namedField(1, "NAME", {2, 6, 8, 7});
  FEDObject* m = block({2, 2, 14, 3}, u"xabcy");
  const WindowHandle edit = begin();
  EXPECT_EQ(m->flags & kObjectEditedInPlace, kObjectEditedInPlace) << "the editor covers it";
  // Selects "abc", the characters from 1 up to 4, which the field's name then replaces.
  SendMessage(edit, kEmSetSel, 1, 4);
  SendMessage(canvas_, kCanvasPlaceField, 0, reinterpret_cast<LParam>(name));
  EXPECT_EQ(GetWindowText(edit), u"x{NAME}y");
  // The caret follows the insertion: start 1 plus the six characters of "{NAME}" gives 7 in both
  // words.
  EXPECT_EQ(SendMessage(edit, kEmGetSel, 0, 0), static_cast<LResult>(7 | (7 << 16)));
  EXPECT_EQ(editor_.canvasMode, kMouseIdle) << "no field is placed";
  command(1183);
  command(1188);
  EXPECT_EQ(GetWindowText(edit), u"x{NAME}{*Page}{*ID}y");
  EXPECT_EQ(editor_.inPlaceEditor, edit) << "the codes leave the editor open";
  // Undo is the editor's own while it is open.
  EXPECT_EQ(GetDesignerCommandState(0, &editor_, kCommandUndo), 0x8000u);
  command(kCommandUndo);
  EXPECT_EQ(editor_.inPlaceEditor, edit);
  const std::u16string shown = GetWindowText(edit);
  // How many insertions one Undo takes back is left open. The test only asks that something
  // changed, and that Escape then stores exactly what was shown.
  EXPECT_NE(shown, u"x{NAME}{*Page}{*ID}y") << "the insertions taken back";
  SendMessage(edit, kMsgChar, 0x1B, 1);
  EXPECT_EQ(textOf(m), shown);
}

TEST_F(InPlaceEditingTest, TheEditorIsBlackOnWhiteAndOtherControlsKeepTheirColours) {
  block({2, 2, 14, 3}, u"text");
  const WindowHandle edit = begin();
  const DcHandle dc = GetDC(canvas_);
  // Red first, so that reading black afterwards proves the call set the colour.
  SetTextColor(dc, Rgb(255, 0, 0));
  const GdiHandle brush = InPlaceEditorColours(edit, dc, &editor_);
  ASSERT_NE(brush, 0u);
  EXPECT_EQ(GetTextColor(dc), Rgb(0, 0, 0));
  LogBrush shown;
  ASSERT_NE(GetObject(brush, sizeof shown, &shown), 0);
  EXPECT_EQ(shown.color, Rgb(255, 255, 255));
  EXPECT_EQ(InPlaceEditorColours(canvas_, dc, &editor_), 0u);
  // The canvas must answer the control's colour message with the same brush as the direct call.
  EXPECT_EQ(
      SendMessage(canvas_, kMsgCtlColorEdit, static_cast<WParam>(dc), static_cast<LParam>(edit)),
      static_cast<LResult>(brush));
  ReleaseDC(canvas_, dc);
}

TEST_F(InPlaceEditingTest, TheAlignmentChangesOnlyTextsAndMergeBlocksAndRepaintsThem) {
  FEDObject* m = place(kKindMerge, {2, 2, 14, 3});
  FEDObject* f = place(kKindField, {2, 5, 14, 6});
  // Forgets the repaints from placing the objects, so what follows comes from the alignment alone.
  repaint_.repaints.clear();
  SetTextAlignment(canvas_, &editor_, m, 2);
  EXPECT_EQ(m->options & 3, 2);
  EXPECT_FALSE(repaint_.repaints.empty());
  repaint_.repaints.clear();
  // Two calls that must return early: the first repeats the alignment already set, the second
  // names a field, which is neither a fixed text nor a merge block.
  SetTextAlignment(canvas_, &editor_, m, 2);
  SetTextAlignment(canvas_, &editor_, f, 1);
  EXPECT_TRUE(repaint_.repaints.empty()) << "no change, no field";
  EXPECT_EQ(f->options & 3, 0);
}

}  // namespace
}  // namespace norvane::designer
