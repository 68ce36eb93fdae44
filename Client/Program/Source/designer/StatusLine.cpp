/*
 * Takes over the frame's status line for the attached editor and paints two panes on it: what is
 * selected, and the row and column under the mouse. g_line holds the shared state;
 * AttachStatusLine fills it, swaps in statusLineProc and makes the field chooser if needed, and a
 * call with no editor undoes the swap. Mouse and selection changes just mark a pane for
 * repainting, and paintLine then reads the editor afresh. Choices in the chooser go the other way,
 * through ApplyChooserChoice to the canvas. The pane rectangles come from layOutPanes, which runs
 * on attach and on each resize.
 */
#include "Client/Program/Source/designer/StatusLine.h"

#include <algorithm>
#include <vector>

#include "Client/Program/Source/designer/CanvasSelection.h"
#include "Client/Program/Source/designer/CanvasWindow.h"
#include "Client/Program/Source/designer/FieldListItems.h"
#include "Client/Program/Source/designer/FieldNames.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/SaveChecks.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/text/WideFormat.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Platform/ui/ComboListHeight.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

constexpr uint32_t kLineRow = 29803;         // "Row="
constexpr uint32_t kLineColumn = 29804;      // "Column="
constexpr uint32_t kLineText = 29812;        // "Text"
constexpr uint32_t kLineLine = 29813;        // "Line/box"
// The trailing space matters: layOutPanes measures it to place the chooser, and paintLine looks
// for the whole text as a prefix to split off the size.
constexpr uint32_t kLineField = 29814;       // "Field "
constexpr uint32_t kLineSeveral = 29815;     // "%d items selected"
constexpr uint32_t kLineLength = 29816;      // "length = %d"
constexpr uint32_t kLineSize = 29817;        // "size = %d × %d"
constexpr uint32_t kLineForeground = 29826;  // "Foreground picture "
constexpr uint32_t kLineBackground = 29827;  // "Background picture "
constexpr uint32_t kLineMerge = 29833;       // "Merge block "
constexpr uint32_t kLineButton = 28957;      // "Pushbutton"

// A set editor means the line is taken over. The status and chooser handles outlive an ordinary
// detach, so the chooser can be used again. The rectangles are in the status line's client
// coordinates, while the mouse position is kept in canvas cells and turned into page numbers only
// when painted.
struct StatusLineState {
  WindowHandle status = 0;
  WindowHandle chooser = 0;
  FormatEditor* editor = nullptr;
  intptr_t previousStatusProc = 0;
  intptr_t previousChooserProc = 0;
  int32_t mouseColumn = 0;
  int32_t mouseRow = 0;
  bool mouseShown = false;
  Rect selectionPane;
  Rect positionPane;
  Rect rowNumber;
  Rect columnNumber;
};
StatusLineState g_line;

std::u16string lineText(uint32_t id) {
  char16_t buffer[128] = {};
  LoadInstalledUiStringW(id, buffer, 128);
  return buffer;
}

// Both numbers are always passed on; a format with a single %d leaves the second unread.
std::u16string lineFormatted(uint32_t id, int first, int second = 0) {
  char16_t out[128] = {};
  FormatWide(out, 128, lineText(id).c_str(), first, second);
  return out;
}

// Measures with the font selected in dc at the time, so callers select the library font first. A
// failed measurement counts as width 0.
int lineTextWidth(DcHandle dc, std::u16string_view text) {
  Size size{};
  return GetTextExtentPoint32(dc, text, &size) ? size.cx : 0;
}

// The object the selection pane describes: the one being placed, the one
// selected, or none for none or several (*count says how many).
const FEDObject* describedObject(const FormatEditor* editor, int* count) {
  *count = 0;
  // An object being placed wins over any selection, so the pane names it even while other objects
  // are still selected.
  if (editor->pendingObject != nullptr) {
    *count = 1;
    return editor->pendingObject;
  }
  const FEDObject* one = nullptr;
  for (const FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (!o->isLive() || !o->isSelected()) continue;
    ++*count;
    one = o;
  }
  // The loop leaves the last selected object in one, which describes the selection only if it is
  // the sole one. With three selected the result is null and *count is 3, which callers must tell
  // apart from null with 0.
  return *count == 1 ? one : nullptr;
}

std::u16string lineKindText(const FEDObject* object) {
  switch (object->kind()) {
    case kKindText:
      return lineText(kLineText);
    case kKindLine:
      return lineText(kLineLine);
    case kKindField:
      return lineText(kLineField);
    case kKindGraphic:
      return lineText(IsBackgroundGraphic(object) ? kLineBackground : kLineForeground);
    case kKindMerge:
      return lineText(kLineMerge);
    // Every kind without a case of its own is described as a push button.
    default:
      return lineText(kLineButton);
  }
}

// Works out the pane rectangles and moves the chooser into its place. Text is measured in the same
// font paintLine draws with; with another font the labels and numbers would no longer fit their
// rectangles.
void layOutPanes() {
  Rect client;
  GetClientRect(g_line.status, &client);
  const DcHandle dc = GetDC(g_line.status);
  const GdiHandle old = SelectObject(dc, GetLibraryNormalFont());
  const int number = lineTextWidth(dc, u"9999");
  const int column = lineTextWidth(dc, lineText(kLineColumn));
  const int row = lineTextWidth(dc, lineText(kLineRow) + u" ");
  const int average = lineTextWidth(dc, u"x");
  SelectObject(dc, old);
  ReleaseDC(g_line.status, dc);
  const int inset = 2;
  // With a client width of 1000, "9999" 28 wide, "Column=" 49 and "Row= " 35, the pane is 56 + 49
  // + 35 + 8 = 148 wide and starts at 852. The row number then spans 889 to 917 and the column
  // number 968 to 996, which leaves 51 between them for the 49 of "Column=".
  g_line.positionPane = {client.right - (2 * number + column + row + 4 * inset), client.top + inset,
                         client.right - inset, client.bottom - inset};
  g_line.columnNumber = {g_line.positionPane.right - number - inset, g_line.positionPane.top,
                         g_line.positionPane.right - inset, g_line.positionPane.bottom};
  g_line.rowNumber = {g_line.positionPane.left + inset + row, g_line.positionPane.top,
                      g_line.positionPane.left + inset + row + number, g_line.positionPane.bottom};
  g_line.selectionPane = {client.left + inset, client.top + inset,
                          g_line.positionPane.left - 2 * inset, client.bottom - inset};
  if (g_line.chooser == 0) return;
  // After "Field ", at most 33 dialog units wide and clear of the
  // position pane, in the middle of the line's height.
  const DcHandle measure = GetDC(g_line.status);
  const GdiHandle was = SelectObject(measure, GetLibraryNormalFont());
  const int left = g_line.selectionPane.left + 4 + lineTextWidth(measure, lineText(kLineField));
  SelectObject(measure, was);
  ReleaseDC(g_line.status, measure);
  // With an "x" 6 wide the chooser gets up to 198 pixels. On a narrow line the room left can turn
  // negative, hence the clamp to 0 in the move below.
  const int width = std::min(33 * average, g_line.selectionPane.right - left);
  Rect shut;
  GetWindowRect(g_line.chooser, &shut);
  const int height = shut.height();
  MoveWindow(g_line.chooser, left, (client.height() - height) / 2, std::max(width, 0), height,
             true);
}

// One pixel on each side, dark above and left, light below and right. The light sides are drawn
// last and so take the two corners they share with the dark ones.
void sunkenFrame(DcHandle dc, const Rect& r) {
  const GdiHandle shadow = GetSysColorBrush(kColorBtnShadow);
  const GdiHandle light = GetSysColorBrush(kColorBtnHighlight);
  FillRect(dc, {r.left, r.top, r.right, r.top + 1}, shadow);
  FillRect(dc, {r.left, r.top, r.left + 1, r.bottom}, shadow);
  FillRect(dc, {r.left, r.bottom - 1, r.right, r.bottom}, light);
  FillRect(dc, {r.right - 1, r.top, r.right, r.bottom}, light);
}

// The chooser shown with the described field chosen, empty with nothing
// described, hidden otherwise (never while it has the focus).
void followSelection() {
  if (g_line.chooser == 0 || g_line.editor == nullptr) return;
  int count = 0;
  const FEDObject* described = describedObject(g_line.editor, &count);
  // Nothing selected still shows the chooser, so that a field can be picked from it. Several
  // objects give a count above 1 and no described object, and fall to the hiding branch.
  if (count == 0 || (described != nullptr && described->kind() == kKindField)) {
    // -1 clears the box when nothing is described or the field has no entry in the list.
    int chosen = -1;
    for (int i = 0, n = static_cast<int>(SendMessage(g_line.chooser, kCbGetCount, 0, 0)); i < n;
         ++i) {
      // The null test is needed because the entry for a new field carries item data 0; without it
      // an empty selection would land on that entry.
      if (described != nullptr &&
          SendMessage(g_line.chooser, kCbGetItemData, static_cast<WParam>(i), 0) ==
              reinterpret_cast<LResult>(described))
        chosen = i;
    }
    SendMessage(g_line.chooser, kCbSetCurSel, static_cast<WParam>(chosen), 0);
    ShowWindow(g_line.chooser, kSwShowNoActivate);
  } else if (GetFocus() != g_line.chooser) {
    ShowWindow(g_line.chooser, kSwHide);
  }
}

// Paints the whole line from the current state. Without an editor only the background and the
// frame of the selection pane are drawn.
void paintLine(WindowHandle window) {
  PaintInfo info;
  const DcHandle dc = BeginPaint(window, &info);
  Rect client;
  GetClientRect(window, &client);
  FillRect(dc, client, GetSysColorBrush(kColorBtnFace));
  const GdiHandle old = SelectObject(dc, GetLibraryNormalFont());
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, GetSysColor(kColorBtnText));
  sunkenFrame(dc, g_line.selectionPane);
  Rect text = g_line.selectionPane;
  text.left += 4;
  if (g_line.editor != nullptr) {
    // Comes before the text is drawn, because the visibility and place of the chooser decide below
    // where the size goes.
    followSelection();
    std::u16string shown = SelectionPaneText(g_line.editor);
    // A field's size follows the chooser that stands after "Field ".
    const std::u16string field = lineText(kLineField);
    // "Field length = 10" is split into "Field " at the left and "length = 10" to the right of the
    // chooser. The size comparison leaves out the bare "Field " shown for no selection or a field
    // still being placed, which has nothing to move.
    if (g_line.chooser != 0 && IsWindowVisible(g_line.chooser) && shown.size() > field.size() &&
        shown.compare(0, field.size(), field) == 0) {
      Rect chooser;
      GetWindowRect(g_line.chooser, &chooser);
      Point right{chooser.right, chooser.top};
      // GetWindowRect answers in screen coordinates, while drawing needs those of the status line.
      MapWindowPoints(0, window, &right, 1);
      Rect size = text;
      size.left = right.x + 4;
      DrawText(dc, shown.substr(field.size()), &size, kDtLeft | kDtVCenter | kDtSingleLine);
      shown = field;
    }
    DrawText(dc, shown, &text, kDtLeft | kDtVCenter | kDtSingleLine);
    sunkenFrame(dc, g_line.positionPane);
    // Off the page RowLabel is empty, and then the column is left out too.
    const std::u16string label =
        g_line.mouseShown ? RowLabel(g_line.editor, g_line.mouseRow) : std::u16string();
    if (!label.empty()) {
      // From the left: " Row=", the row's label, "Column=", its number.
      Rect row = g_line.rowNumber;
      Rect rowText = {g_line.positionPane.left + 2, row.top, row.left, row.bottom};
      DrawText(dc, lineText(kLineRow), &rowText, kDtLeft | kDtVCenter | kDtSingleLine);
      DrawText(dc, label, &row, kDtLeft | kDtVCenter | kDtSingleLine);
      Rect column = {row.right, row.top, g_line.columnNumber.left, row.bottom};
      DrawText(dc, lineText(kLineColumn), &column, kDtLeft | kDtVCenter | kDtSingleLine);
      Rect number = g_line.columnNumber;
      char16_t digits[16] = {};
      // Columns count from 1 at the page's left edge: with pageLeft -2, mouse column 4 reads 7.
      FormatWide(digits, 16, u"%d", g_line.mouseColumn - g_line.editor->pageLeft + 1);
      DrawText(dc, digits, &number, kDtRight | kDtVCenter | kDtSingleLine);
    }
  }
  SelectObject(dc, old);
  EndPaint(window, &info);
}

// Passes a message to the procedure that was replaced, or to the default one when none is stored.
LResult previousProc(intptr_t proc, WindowHandle window, uint32_t message, WParam wParam,
                     LParam lParam) {
  const auto call = reinterpret_cast<WindowProc>(proc);
  return call != nullptr ? call(window, message, wParam, lParam)
                         : DefWindowProc(window, message, wParam, lParam);
}

// Stands in for the frame's own procedure while an editor is attached. Painting and the chooser's
// messages end here; the rest, including the size message after the new layout, goes on to the
// replaced procedure.
LResult statusLineProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kMsgSize:
      layOutPanes();
      break;
    case kMsgPaint:
      paintLine(window);
      return 0;
    case kMsgDrawItem: {
      const auto* draw = reinterpret_cast<const DrawItemInfo*>(lParam);
      if (draw == nullptr || draw->controlId != kFieldChooserId) break;
      DrawDesignerFieldListItem(*draw, kFieldListTicks, false);
      return 1;
    }
    case kMsgMeasureItem: {
      auto* measure = reinterpret_cast<MeasureItemInfo*>(lParam);
      if (measure == nullptr || measure->controlId != kFieldChooserId) break;
      measure->height = static_cast<uint32_t>(FieldListItemHeight());
      return 1;
    }
    case kMsgCommand: {
      const int id = static_cast<int>(LowWord(wParam));
      const uint32_t code = HighWord(wParam);
      // Handled once the chooser has finished with its own message.
      if (id == kFieldChooserId) {
        // The repost uses an id of its own, so it is not taken for a fresh notification and posted
        // again. Waiting also keeps ApplyChooserChoice from moving the focus while the combo box
        // is still inside its notification.
        PostLocalMessage(window, kMsgCommand, MakeWParam(kFieldChooserRepost, code), lParam);
        return 0;
      }
      if (id == kFieldChooserRepost) {
        if (code == kCbnSelEndOk) ApplyChooserChoice();
        if (code == kCbnSelEndCancel) CancelChooser();
        return 0;
      }
      break;
    }
    default:
      break;
  }
  return previousProc(g_line.previousStatusProc, window, message, wParam, lParam);
}

// Enter and Escape are consumed here and never reach the combo box's own procedure.
LResult chooserProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgKeyDown && wParam == kVkReturn) {
    ApplyChooserChoice();
    return 0;
  }
  if (message == kMsgKeyDown && wParam == kVkEscape) {
    CancelChooser();
    return 0;
  }
  return previousProc(g_line.previousChooserProc, window, message, wParam, lParam);
}

void repaintLine() {
  if (g_line.status != 0) InvalidateRect(g_line.status, nullptr, true);
}

}  // namespace

FormatEditor* AttachedStatusEditor() { return g_line.editor; }
WindowHandle FieldChooser() { return g_line.chooser; }

// Covers three cases: detaching, handing the line from one editor to another, and taking it over
// from the frame. Just the first and last swap the window procedure and tell the line who owns it.
void AttachStatusLine(FormatEditor* editor) {
  const WindowHandle frame = GetFrameMainWindow();
  const WindowHandle status = frame != 0 ? GetDlgItem(frame, kStatusLineItem) : 0;
  if (editor == nullptr) {
    if (g_line.editor == nullptr) return;
    g_line.editor = nullptr;
    // A line that has gone since is not given back.
    if (status == 0 || status != g_line.status) {
      g_line.status = 0;
      g_line.previousStatusProc = 0;
      return;
    }
    // Restored before the messages below, so the frame's own procedure receives them directly.
    SetWindowLongPtr(status, kGwlpWndProc, g_line.previousStatusProc);
    g_line.previousStatusProc = 0;
    SendMessage(status, kStatusDesignerOwns, 0, 0);
    if (g_line.chooser != 0) ShowWindow(g_line.chooser, kSwHide);
    SendMessage(status, kStatusPositionPane, 0, 0);
    repaintLine();
    return;
  }
  if (status == 0) return;
  if (g_line.editor != nullptr) {
    // Another designer takes the line over; the frame's procedure stays out.
    g_line.editor = editor;
    // The procedure is not swapped again: it would save statusLineProc as its own predecessor, and
    // previousProc would then call it without end.
    RefillFieldChooser(editor);
    repaintLine();
    return;
  }
  // State and procedure are in place before the chooser is made, because an owner-drawn combo box
  // asks its parent for the item height while it is being created, and statusLineProc answers
  // that.
  g_line.status = status;
  g_line.editor = editor;
  g_line.previousStatusProc = SetWindowLongPtr(
      status, kGwlpWndProc, reinterpret_cast<intptr_t>(static_cast<WindowProc>(&statusLineProc)));
  // Made once for the frame's line and kept; a line made again gets its own.
  if (g_line.chooser != 0 && (!IsWindow(g_line.chooser) || GetParent(g_line.chooser) != status))
    g_line.chooser = 0;
  if (g_line.chooser == 0) {
    g_line.chooser = CreateWindowEx(0, "ComboBox", "",
                                    kWsChild | kWsVScroll | kCbsDropDownList | kCbsOwnerDrawFixed,
                                    0, 0, 100, 200, status, kFieldChooserId, nullptr);
    if (g_line.chooser != 0)
      g_line.previousChooserProc =
          SetWindowLongPtr(g_line.chooser, kGwlpWndProc,
                           reinterpret_cast<intptr_t>(static_cast<WindowProc>(&chooserProc)));
  }
  RefillFieldChooser(editor);
  layOutPanes();
  // A position left from an earlier editor would otherwise be shown until the mouse next moves.
  g_line.mouseShown = false;
  // Sent at once, while the pane's place is posted and so arrives only when messages are next
  // dispatched.
  SendMessage(status, kStatusDesignerOwns, 1, 0);
  // A copy the posted message can carry: the pane stays where it is.
  static Rect pane;
  pane = g_line.positionPane;
  PostLocalMessage(status, kStatusPositionPane, 0, reinterpret_cast<LParam>(&pane));
  repaintLine();
}

// Rebuilds the list from the editor's objects. Entries hold plain pointers to the fields, so the
// list has to be refilled when a field is added or goes away. A call for an editor that is not
// attached is ignored.
void RefillFieldChooser(FormatEditor* editor) {
  if (g_line.chooser == 0 || editor == nullptr || editor != g_line.editor) return;
  SendMessage(g_line.chooser, kCbResetContent, 0, 0);
  std::vector<FEDField*> fields;
  // There is no isLive() test, so fields not on the canvas are listed as well; ApplyChooserChoice
  // treats them differently.
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next)
    if (o->kind() == kKindField) fields.push_back(static_cast<FEDField*>(o));
  // The stable sort keeps fields of equal order in the sequence of the object list.
  std::stable_sort(fields.begin(), fields.end(), [](const FEDField* a, const FEDField* b) {
    return a->fieldOrder < b->fieldOrder;
  });
  // A new field first, where the format's fields may change and a number
  // is free for it.
  if (IsFullDefinitionMode(editor) && HasFreeFieldIdentifier(editor))
    fields.insert(fields.begin(), nullptr);
  for (FEDField* field : fields) {
    const std::u16string name =
        field != nullptr && field->name != nullptr ? AnsiToUtf16Text(field->name) : u"";
    // The item data set next, not the text, is what identifies an entry later; null there stands
    // for the new field.
    const LResult index =
        SendMessage(g_line.chooser, kCbAddString, 0, reinterpret_cast<LParam>(name.c_str()));
    if (index >= 0)
      SendMessage(g_line.chooser, kCbSetItemData, static_cast<WParam>(index),
                  reinterpret_cast<LParam>(field));
  }
  // As tall as every entry with the box and two borders, at most a quarter
  // of the screen.
  Rect shut;
  GetWindowRect(g_line.chooser, &shut);
  // Three entries of 16 with a closed box of 22 and borders of 1 give 48 + 22 + 2 = 72. On a
  // screen 1080 high the limit is 270.
  const int all = static_cast<int>(fields.size()) * FieldListItemHeight() + shut.height() +
                  2 * GetSystemMetrics(kSmCyBorder);
  SetComboDroppedHeight(g_line.chooser, std::min(all, GetSystemMetrics(kSmCyScreen) / 4));
  // Emptying the list also dropped its current entry; the repaint lets followSelection choose it
  // again.
  InvalidateSelectionPane(true);
}

// Mouse moves within one cell return early, so the pane is repainted only when the cell changes or
// the position was hidden.
void TrackMousePosition(int32_t column, int32_t row) {
  if (g_line.mouseShown && column == g_line.mouseColumn && row == g_line.mouseRow) return;
  g_line.mouseColumn = column;
  g_line.mouseRow = row;
  g_line.mouseShown = true;
  if (g_line.editor != nullptr && g_line.status != 0)
    InvalidateRect(g_line.status, &g_line.positionPane, true);
}

void HideMousePosition() {
  g_line.mouseShown = false;
  if (g_line.editor != nullptr && g_line.status != 0)
    InvalidateRect(g_line.status, &g_line.positionPane, true);
}

void InvalidateSelectionPane(bool erase) {
  if (g_line.editor == nullptr || g_line.status == 0) return;
  InvalidateRect(g_line.status, &g_line.selectionPane, erase);
}

void ApplyChooserChoice() {
  FormatEditor* editor = g_line.editor;
  if (editor == nullptr || g_line.chooser == 0) return;
  // The choice is read before the focus moves, since any repaint of the line sets the chooser back
  // to the editor's selection.
  const LResult index = SendMessage(g_line.chooser, kCbGetCurSel, 0, 0);
  auto* field = index >= 0 ? reinterpret_cast<FEDField*>(SendMessage(g_line.chooser, kCbGetItemData,
                                                                     static_cast<WParam>(index), 0))
                           : nullptr;
  if (editor->canvasWindow != 0) SetFocus(editor->canvasWindow);
  // With no entry chosen the focus has still gone back to the canvas, but the selection stays as
  // it was.
  if (index < 0) return;
  // A field on the canvas becomes the only selected object and is scrolled into view; otherwise
  // the canvas is asked to place it, with null for a new field.
  if (field != nullptr && field->isLive()) {
    DeselectAllExcept(editor->canvasWindow, editor, field);
    SetObjectSelected(editor->canvasWindow, editor, field, true);
    UpdateCurrentObject(editor);
    BringIntoView(editor, field->position);
  } else if (editor->canvasWindow != 0) {
    // A field not on the canvas, or a new one (none).
    SendMessage(editor->canvasWindow, kCanvasPlaceField, 0, reinterpret_cast<LParam>(field));
  }
  InvalidateSelectionPane(true);
}

// Changes no selection. The chooser keeps its entry until the line is next painted.
void CancelChooser() {
  if (g_line.editor != nullptr && g_line.editor->canvasWindow != 0)
    SetFocus(g_line.editor->canvasWindow);
}

std::u16string SelectionPaneText(const FormatEditor* editor) {
  int count = 0;
  const FEDObject* object = describedObject(editor, &count);
  if (count > 1) return lineFormatted(kLineSeveral, count);
  if (object == nullptr) return lineText(kLineField);
  std::u16string text = lineKindText(object);
  // Text objects and an object still being placed are named without a size.
  if (object->kind() == kKindText || object == editor->pendingObject) return text;
  const CellRect& p = object->position;
  const int width = p.right - p.left;
  const int height = p.bottom - p.top;
  if (!text.empty() && text.back() != u' ') text += u' ';
  // Height comes before width in a size: 4 columns by 3 rows reads "3 × 4". One row gives a
  // length, as does a line one column wide, but a field 1 wide and 3 high reads "size = 3 × 1".
  if (height == 1)
    text += lineFormatted(kLineLength, width);
  else if (object->kind() == kKindLine && width == 1)
    text += lineFormatted(kLineLength, height);
  else
    text += lineFormatted(kLineSize, height, width);
  return text;
}

std::u16string RowLabel(const FormatEditor* editor, int32_t row) {
  // Row 0 is the first body row and headings have negative rows. With pageTop -3, 2 heading rows,
  // pageBottom 10, 2 footing rows and 1 continuation footing row, the bands start at -3 (H), -1
  // (h), 0 (body), 7 (f) and 8 (F).
  const int32_t headingTop = editor->pageTop;
  const int32_t continuationTop = headingTop + editor->pageHeadingRows;
  const int32_t footingTop = editor->pageBottom - editor->pageFootingRows;
  const int32_t continuationFootingTop = footingTop - editor->continuationFootingRows;
  char16_t out[16] = {};
  if (row < headingTop || row >= editor->pageBottom) return {};
  // The order of the tests matters: each branch relies on the earlier ones having ruled out the
  // bands above it.
  if (row < continuationTop)
    FormatWide(out, 16, u"H%d", row - headingTop + 1);
  else if (row < 0)
    FormatWide(out, 16, u"h%d", row - continuationTop + 1);
  else if (row < continuationFootingTop)
    FormatWide(out, 16, u"%d", row + 1);
  else if (row < footingTop)
    FormatWide(out, 16, u"f%d", row - continuationFootingTop + 1);
  else
    FormatWide(out, 16, u"F%d", row - footingTop + 1);
  return out;
}

}  // namespace norvane::designer
