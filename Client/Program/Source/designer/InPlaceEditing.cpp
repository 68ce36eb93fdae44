/*
 * Opens an edit control over the current merge block and, when it closes, writes the typed text
 * back as one undoable change. BeginInPlaceEdit creates the control, puts a filter procedure in
 * front of its own and stores the window in editor->inPlaceEditor; EndInPlaceEdit takes these
 * steps back. The font and the former window procedure sit in file-level variables, so only one
 * editor can be open at a time. With keep, the text has to compile before anything is closed or
 * changed.
 */
#include "Client/Program/Source/designer/InPlaceEditing.h"

#include <new>
#include <string>

#include "Client/Program/Source/designer/BracedInsertion.h"
#include "Client/Program/Source/designer/CanvasDrawing.h"
#include "Client/Program/Source/designer/CanvasSelection.h"
#include "Client/Program/Source/designer/DesignerCommands.h"
#include "Client/Program/Source/designer/DesignerWindow.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/MergeBlockText.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/ObjectPropertiesUndo.h"
#include "Client/Program/Source/designer/SaveChecks.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/drawing/SharedFontCache.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

// The editor's own font (null: the designer's zoomed font is used) and
// the edit control's own procedure under the filter.
GdiHandle g_editorFont = 0;
WindowProc g_editProc = nullptr;

uint32_t alignmentStyle(const FEDObject* block) {
  switch (block->options & kAlignmentMask) {
    case 1:
      return kEsCenter;
    case 2:
      return kEsRight;
    default:
      return kEsLeft;
  }
}

// The edit control breaks its lines with LF alone; the block's text
// breaks them with CR LF.
std::u16string toControlLines(const char16_t* text) {
  std::u16string out;
  // A CR is dropped only in front of an LF: "a\r\nb" becomes "a\nb", while a lone CR stays.
  // Reading c[1] is fine on the last character, where it is the terminating zero.
  for (const char16_t* c = text; *c != 0; ++c)
    if (!(*c == u'\r' && c[1] == u'\n')) out += *c;
  return out;
}

std::u16string fromControlLines(const std::u16string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An LF that already follows a CR gets no second one, so "a\nb" and "a\r\nb" both come out as
    // "a\r\nb".
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) out += u'\r';
    out += text[i];
  }
  return out;
}

// The changed text into the block, recorded as a step of its own: joined
// to the step before, one Undo would also take back whatever that step
// did to other objects.
void takeText(FormatEditor* editor, FEDObject* block, const std::u16string& text) {
  BeginUndoStep(editor);
  FEDObject* before = block->clone();
  block->setText(text.c_str());
  // The two copies must be taken on either side of setText. If a copy or the record cannot be
  // made, the new text stays in the block without an undo record.
  FEDObject* after = before != nullptr ? block->clone() : nullptr;
  UndoRecord* record =
      after != nullptr ? new (std::nothrow) ObjectPropertiesUndo(block, before, after) : nullptr;
  if (record != nullptr) {
    PushUndoRecord(editor, record);
  } else {
    // No record took the copies over, so they are released here.
    DeleteDesignerObject(before);
    DeleteDesignerObject(after);
  }
  SetEditorModified(editor);
}

}  // namespace

int BeginInPlaceEdit(WindowHandle canvas, FormatEditor* editor, uint32_t keys, const Point* at) {
  FEDObject* block = editor->currentObject;
  if (canvas == 0 || block == nullptr || block->kind() != kKindMerge || editor->inPlaceEditor != 0)
    return 0;
  const Rect pixels = CellRectToPixels(editor, block->position, block);
  uint32_t style = kWsChild | kWsVisible | kEsMultiline | kEsWantReturn | alignmentStyle(block);
  // A block from row 2 to row 3 is one row high and scrolls sideways; one from row 2 to row 5
  // lacks that style, so its lines wrap.
  style |= block->position.bottom - block->position.top <= 1 ? kEsAutoHScroll : kEsAutoVScroll;
  const WindowHandle edit =
      CreateWindowEx(0, "edit", "", style, pixels.left, pixels.top, pixels.width(), pixels.height(),
                     canvas, kInPlaceEditorId, nullptr);
  if (edit == 0) return 0;
  editor->inPlaceEditor = edit;
  ShowInsertMenu(1);
  // g_editorFont is set only for a font obtained here, which EndInPlaceEdit must release. The
  // zoomed font belongs to the editor, so the variable stays 0 when that one is used.
  g_editorFont = block->hasOwnStyle() ? ObjectFont(0, editor, block, 0, true) : 0;
  const GdiHandle font = g_editorFont != 0 ? g_editorFont : editor->zoomedFont;
  if (font != 0) SendMessage(edit, kMsgSetFont, static_cast<WParam>(font), 0);
  // The former procedure is kept twice: here for EndInPlaceEdit to put back, and with the filter.
  g_editProc = SetWindowProc(edit, &InPlaceEditFilter);
  SetInPlaceEditPrevious(g_editProc);
  if (block->text != nullptr) SetWindowText(edit, toControlLines(block->text));
  // The block is not drawn under its editor.
  block->flags |= kObjectEditedInPlace;
  Parts().refreshToolbar();
  if (at != nullptr) {
    // The click is converted from canvas to control coordinates and replayed as press and release,
    // so the control itself finds the character under it.
    Point inside = *at;
    MapWindowPoints(canvas, edit, &inside, 1);
    const LParam point = static_cast<LParam>(
        MakeWParam(static_cast<uint16_t>(inside.x), static_cast<uint16_t>(inside.y)));
    PostLocalMessage(edit, kMsgLButtonDown, keys, point);
    PostLocalMessage(edit, kMsgLButtonUp, keys, point);
  } else {
    SendMessage(edit, kEmSetSel, 0, static_cast<LParam>(-1));
  }
  SetFocus(edit);
  PushHelpContext(kInPlaceHelpContext);
  return 1;
}

bool MergeTextCompiles(const FormatEditor* editor, const std::u16string& text) {
  if (CompileObjectText(editor, text.c_str(), nullptr) >= 0) return true;
  const MergeTextError& error = LastMergeTextError();
  MessageBoxRes(GetFrameMainWindow(), kTextMergeError, kSaveCaption, kMbOk | kMbIconHand,
                error.excerpt.c_str(), error.text.c_str());
  return false;
}

int EndInPlaceEdit(WindowHandle canvas, FormatEditor* editor, bool keep) {
  const WindowHandle edit = editor->inPlaceEditor;
  FEDObject* block = editor->currentObject;
  // Nothing open counts as success, so callers need not check first.
  if (edit == 0 || block == nullptr) return 1;
  if (keep) {
    const std::u16string text = fromControlLines(GetWindowText(edit));
    // Leaves before any state is touched: the control, its filter and the typed text remain for
    // correction.
    if (!MergeTextCompiles(editor, text)) return 0;
    // Drawn again from here on, and so in the copies the record keeps.
    block->flags &= static_cast<uint16_t>(~kObjectEditedInPlace);
    // Text the user did not modify makes no undo step and does not mark the format as changed.
    if (SendMessage(edit, kEmGetModify, 0, 0) != 0) takeText(editor, block, text);
  }
  // Cleared before the focus moves and the window goes, so code that runs during those calls finds
  // no editor open.
  editor->inPlaceEditor = 0;
  // Needed when the text is dropped; with keep the bit is already clear.
  block->flags &= static_cast<uint16_t>(~kObjectEditedInPlace);
  if (canvas != 0) SetFocus(canvas);
  Rect area{};
  // The rectangle has to be read while the window still exists. It comes in screen coordinates and
  // is mapped to the canvas for the repaint below.
  GetWindowRect(edit, &area);
  Point corners[2] = {{area.left, area.top}, {area.right, area.bottom}};
  MapWindowPoints(0, canvas, corners, 2);
  area = Rect{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  if (g_editProc != nullptr) SetWindowProc(edit, g_editProc);
  DestroyWindow(edit);
  g_editProc = nullptr;
  SetInPlaceEditPrevious(nullptr);
  // Released only after the control that was using it is destroyed.
  if (g_editorFont != 0) DeleteFontCached(g_editorFont);
  g_editorFont = 0;
  ShowInsertMenu(0);
  if (canvas != 0) InvalidateCanvasRect(canvas, area, false);
  InvalidateObjectArea(canvas, editor, block);
  Parts().refreshToolbar();
  PopHelpContext();
  return 1;
}

GdiHandle InPlaceEditorColours(WindowHandle control, DcHandle dc, const FormatEditor* editor) {
  if (control == 0 || control != editor->inPlaceEditor || editor->currentObject == nullptr)
    return 0;
  SetTextColor(dc, Rgb(0, 0, 0));
  SetBkColor(dc, Rgb(255, 255, 255));
  const GdiHandle white = SharedDesignerResources().solidBrushes[2];
  return white != 0 ? white : GetStockObject(kWhiteBrush);
}

void SetTextAlignment(WindowHandle canvas, FormatEditor* editor, FEDObject* object, int alignment) {
  if (object == nullptr || (object->kind() != kKindText && object->kind() != kKindMerge)) return;
  // Choosing the alignment already set returns before any change or repaint.
  if ((object->options & kAlignmentMask) == (alignment & kAlignmentMask)) return;
  // Measuring can change a fixed text's extent, so its area is invalidated before and again after.
  // A merge block is not measured here and needs only this call.
  InvalidateObjectArea(canvas, editor, object);
  if (object->kind() == kKindText) {
    SetFixedTextAlignment(static_cast<FEDText*>(object), alignment);
    MeasureFixedText(editor, object);
    InvalidateObjectArea(canvas, editor, object);
  } else {
    SetMergeAlignment(static_cast<FEDMerge*>(object), alignment);
  }
}

}  // namespace norvane::designer
