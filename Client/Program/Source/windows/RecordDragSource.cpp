/*
 * Runs drags that start in a record window, of a field's selection or of the clipboard.
 * StartRecordDrag tries the OLE drag first, which holds the caller until the drop and then removes
 * what was moved away; failing that, it starts the internal drag, which lives on between mouse
 * messages through InternalDragMove until InternalDrop or EndInternalDrag. During an OLE drag the
 * window's own drop target calls back into DropInternally. Both ways share g_drag, so one drag
 * must end before the next begins.
 */
#include "Client/Program/Source/windows/RecordDragSource.h"

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/services/windows/ClipboardAccess.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/FieldFunctions.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/RecordDropTarget.h"
#include "Client/Program/Source/windows/TextFunctions.h"
#include "Platform/core/TickCount.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/Cursors.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

constexpr std::uint32_t kDeleteKey = 46;
constexpr std::uint32_t kCommandPasteLink = 834;
// The browse tool: whether it takes a drop at a screen point (wParam 1),
// and its clipboard indicator.
constexpr std::uint32_t kToolTakesDrop = 1082;
constexpr std::uint32_t kToolPasteIndicator = 1083;

// The two window handles say which drag runs: source is set only while the OLE drag of a selection
// is inside runDrag, internal only from the start of the internal drag to its end. The start field
// and caret are where EndInternalDrag puts the caret back.
struct DragState {
  WindowHandle source = 0;  // the window of an OLE drag of a selection
  bool fromClipboard = false;
  int startField = -1;
  std::int32_t startCaret = 0;
  // Set by DropInternally while runDrag is still running and read once it returns: the move was
  // then done in the window, and the source has nothing left to remove.
  bool droppedHere = false;
  // The internal drag.
  WindowHandle internal = 0;
  // The finding of the last InternalDragMove, on which InternalDrop relies; false until the mouse
  // has moved over a place that takes the drop.
  bool canDrop = false;
  bool overBrowseTool = false;
  bool link = false;
  DragPress press;
};

DragState g_drag;
DragRunner g_runner = nullptr;

// One object for every drag; its count is fixed.
class RecordDropSource final : public IDropSource {
 public:
  // Hands out the pointer without counting it, because the object is a static that no Release
  // destroys.
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid != IID_IUnknown && iid != IID_IDropSource) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<IDropSource*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  // Escape is looked at first, so it cancels even when the button goes up at the same moment.
  // Releasing the left button drops, whatever other buttons are down.
  HRESULT QueryContinueDrag(int escapePressed, DWORD keyState) override {
    if (escapePressed != 0) return DRAGDROP_S_CANCEL;
    return (keyState & kDragKeyLeftButton) != 0 ? S_OK : DRAGDROP_S_DROP;
  }
  HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

RecordDropSource g_dropSource;

HRESULT runDrag(IDataObject* data, DWORD allowed, DWORD* effect) {
  return g_runner != nullptr ? g_runner(data, &g_dropSource, allowed, effect)
                             : DoDragDrop(data, &g_dropSource, allowed, effect);
}

// GetKeyState sets the top bit of its signed result while the key is down, which makes it
// negative.
bool controlDown() { return GetKeyState(kVkControl) < 0; }

void showCursor(std::uint16_t shape) { SetCursor(LoadCursor(0, shape)); }

// The handler of the running edit comes first; without one, the handler registered for the current
// field serves. It must be asked for again after goToField, since the field may have changed.
FieldFunctions& currentHandler(PerWindow* window) {
  return window->edit.handler != nullptr ? *window->edit.handler
                                         : FieldFunctionsFor(window, window->edit.editor.field);
}

// The kind queryDrop is asked about: -1 for the clipboard (its paste
// permissions brought up to date), else the dragged field's.
int sourceKind(PerWindow* window) {
  if (g_drag.fromClipboard) {
    UpdatePastePermissions(window);
    return -1;
  }
  return FieldKindOf(window, window->edit.selectionField);
}

// Drops the mouse button bits, so that queryDrop can compare the keys with plain Ctrl, Shift or 0.
std::uint32_t modifierKeys(std::uint32_t keyState) {
  return keyState & (kDragKeyControl | kDragKeyShift);
}

void emptyClipboard(PerWindow* window, const char* label) {
  // When the clipboard can't be opened it keeps its contents, and the indicator below is still
  // brought up to date.
  if (OpenClipboardChecked(window->window, label) != 0) {
    (void)EmptyClipboard();
    (void)CloseClipboardChecked();
  }
  UpdatePasteIndicator(window);
}

void pasteClipboard(PerWindow* window, bool link) {
  PerWindow::collapseSelection(window);
  // SendMessage returns after the command was handled, so a caller that moves may empty the
  // clipboard straight afterwards.
  SendMessage(window->window, kMsgCommand, link ? kCommandPasteLink : kCommandPaste, 0);
}

bool browseToolTakesDrop(Point screen) {
  const WindowHandle tool = TheFrame().statusWindow;
  if (tool == 0) return false;
  // Packs y into the high and x into the low 16 bits: (100, 200) gives 0x00C80064. The mask
  // matters left of the main screen, where the sign bits of a negative x would overwrite y.
  const LParam at = static_cast<LParam>((static_cast<std::uint32_t>(screen.y) << 16) |
                                        (static_cast<std::uint32_t>(screen.x) & 0xFFFF));
  return SendMessage(tool, kToolTakesDrop, 1, at) != 0;
}

}  // namespace

void InstallDragRunner(DragRunner runner) { g_runner = runner; }

WindowHandle RecordDragSourceWindow() { return g_drag.source; }
bool DraggingClipboard() { return g_drag.fromClipboard; }

void UpdatePasteIndicator(PerWindow* window) {
  UpdatePastePermissions(window);
  TheEditModeParts().tellBrowseTool(kToolPasteIndicator, PastePermissions() != 0 ? 1 : 0, 0);
}

int StartRecordDrag(PerWindow* window, bool fromClipboard, const DragPress* press) {
  g_drag.fromClipboard = fromClipboard;
  g_drag.startField = window->edit.editor.field;
  g_drag.startCaret = window->edit.caretPosition;
  // Without a press a default one is stored, so that InternalDrop does not judge the release by an
  // earlier drag's press.
  g_drag.press = press != nullptr ? *press : DragPress{};
  // StartOLEDragDrop gives 0 only when it had no data object, and the internal drag is tried then.
  // A cancelled OLE drag gives 1 and starts no second drag.
  if (OleDragDropEnabled() && StartOLEDragDrop(window, fromClipboard) != 0) return 1;
  if (!window->inEditMode()) return 0;
  g_drag.internal = window->window;
  g_drag.canDrop = g_drag.overBrowseTool = g_drag.link = false;
  // The capture keeps mouse messages coming to this window when the pointer leaves it, for
  // instance on the way to the browse tool.
  SetCapture(window->window);
  showCursor(controlDown() ? kIdcDragCopy : kIdcDragMove);
  return 1;
}

int StartOLEDragDrop(PerWindow* window, bool fromClipboard) {
  IDataObject* data = nullptr;
  const int field = window->edit.selectionField;
  if (fromClipboard) {
    if (FAILED(OleGetClipboardChecked(&data, "StartOLEDragDrop"))) data = nullptr;
  } else if (field >= 0) {
    data = FieldFunctionsFor(window, field).makeDataObject(window);
  }
  if (data == nullptr) return 0;
  // Stays 0 for the clipboard, so the drop target treats such a drag like data from outside even
  // over this window.
  g_drag.source = fromClipboard ? 0 : window->window;
  g_drag.droppedHere = false;
  // A copy is allowed in any mode. A move needs edit mode, and a selection in a protected field
  // may not be moved, since the move would delete it there. A link is offered for the clipboard
  // only.
  DWORD allowed = DROPEFFECT_COPY;
  if (window->inEditMode()) {
    const formats::Format* layout = LayoutOf(window);
    const bool protectedField =
        !fromClipboard && layout != nullptr && field >= 0 && layout->isFieldProtected(field);
    if (fromClipboard || !protectedField) allowed |= DROPEFFECT_MOVE;
    if (fromClipboard) allowed |= DROPEFFECT_LINK;
  }
  DWORD effect = DROPEFFECT_NONE;
  const HRESULT ran = runDrag(data, allowed, &effect);
  if (FAILED(ran) || ran == DRAGDROP_S_CANCEL) effect = DROPEFFECT_NONE;
  g_drag.source = 0;
  data->Release();
  // After a move within this window dropHere has already dealt with the text; the delete key below
  // would act a second time.
  if ((effect & DROPEFFECT_MOVE) == 0 || g_drag.droppedHere) return 1;
  if (fromClipboard) {
    emptyClipboard(window, "StartOLEDragDrop");
  } else if (window->inEditMode() && field >= 0) {
    // The dragged text went elsewhere: it leaves its own field now.
    FieldFunctions& handler = FieldFunctionsFor(window, field);
    // The selection is shown for the time of the delete key when it was hidden, and hidden again
    // afterwards.
    const bool hidden = (window->edit.selectionFlags & kSelectionShown) == 0;
    if (hidden) handler.showSelection(window, true);
    handler.keyDown(window, kDeleteKey, 1);
    if (hidden) handler.showSelection(window, false);
  }
  return 1;
}

int DropInternally(PerWindow* window, std::uint32_t keyState) {
  FieldFunctions& handler = currentHandler(window);
  const int effect = handler.queryDrop(window, sourceKind(window), modifierKeys(keyState));
  if (effect == kDropNone) return 0;
  if (g_drag.fromClipboard) {
    pasteClipboard(window, effect == kDropLink);
    // Comes after the paste, which still needs the contents.
    if (effect == kDropMove) emptyClipboard(window, "DropInternally");
  } else {
    if (handler.dropHere(window, effect) == 0) return 0;
    window->noteEditField(true);
  }
  g_drag.droppedHere = true;
  return 1;
}

// The test for 0 is needed because internal is 0 when no drag runs, and a zero window would match
// it.
bool InternalDragIn(WindowHandle window) { return window != 0 && g_drag.internal == window; }

void InternalDragMove(PerWindow* window, int slot, int field, Point inSlot, Point screen,
                      std::uint32_t keyState) {
  // Cleared on every move, so each early return below leaves the drop refused.
  g_drag.canDrop = g_drag.overBrowseTool = g_drag.link = false;
  if (browseToolTakesDrop(screen)) {
    g_drag.canDrop = g_drag.overBrowseTool = true;
    showCursor((keyState & kDragKeyControl) != 0 ? kIdcDragCopy : kIdcDragMove);
    return;
  }
  if (!FieldTakesDrops(window, slot, field)) {
    showCursor(kIdcNo);
    return;
  }
  // The drag really moves the current field and caret along, which is why its end has to restore
  // them. The handler is fetched afterwards, as it belongs to the new field.
  if (window->edit.editor.field != field) PerWindow::goToField(window, field, false);
  FieldFunctions& handler = currentHandler(window);
  handler.placeCaretAt(window, inSlot.x, inSlot.y);
  window->noteEditField(false);
  switch (handler.queryDrop(window, sourceKind(window), modifierKeys(keyState))) {
    case kDropMove:
      g_drag.canDrop = true;
      showCursor(kIdcDragMove);
      break;
    case kDropCopy:
      g_drag.canDrop = true;
      showCursor(kIdcDragCopy);
      break;
    case kDropLink:
      g_drag.canDrop = g_drag.link = true;
      showCursor(kIdcDragLink);
      break;
    default:
      showCursor(kIdcNo);
      break;
  }
}

void EndInternalDrag(PerWindow* window) {
  // Cleared before the capture goes, so whatever runs during the release finds no drag in this
  // window.
  g_drag.internal = 0;
  (void)ReleaseCapture();
  if (!window->inEditMode() || g_drag.startField < 0) return;
  PerWindow::goToField(window, g_drag.startField, false);
  window->edit.caretPosition = g_drag.startCaret;
  if (window->edit.handler != nullptr) window->edit.handler->showCaret(window, false, true);
}

bool InternalDrop(PerWindow* window, Point screen, std::uint32_t keyState) {
  if (!InternalDragIn(window->window)) return false;
  // With limits of 500 ms and 4 pixels, a release 100 ms after the press and 2 pixels away is a
  // click, even over a field that would take the drop.
  const bool quick =
      IsQuickRelease(g_drag.press, GetTickCount(), screen, GetDoubleClickTime(),
                     GetSystemMetrics(kSmCxDoubleClk), GetSystemMetrics(kSmCyDoubleClk));
  if (!g_drag.canDrop || quick) {
    EndInternalDrag(window);
    return false;
  }
  // The browse tool's drop leaves the record's caret where the drag began. Over a field the caret
  // must stay, because it marks the place of the drop.
  if (g_drag.overBrowseTool) {
    EndInternalDrag(window);
  } else {
    g_drag.internal = 0;
    (void)ReleaseCapture();
  }
  const bool control = (keyState & kDragKeyControl) != 0;
  if (g_drag.overBrowseTool) {
    if (g_drag.fromClipboard) return true;
    // The selection goes to the clipboard: copied with Ctrl, else cut.
    FieldFunctionsFor(window, window->edit.selectionField).copySelection(window, true, !control);
    UpdatePasteIndicator(window);
    return true;
  }
  FieldFunctions& handler = currentHandler(window);
  // Asked anew because Ctrl or Shift may have changed since the last mouse move. A refusal now
  // beeps but still returns true, so the release isn't taken for a click.
  const int effect = handler.queryDrop(window, sourceKind(window), modifierKeys(keyState));
  if (effect == kDropNone) {
    MessageBeep(0);
  } else if (g_drag.fromClipboard) {
    pasteClipboard(window, effect == kDropLink);
    if (effect == kDropMove) emptyClipboard(window, "internalDrop");
  } else if (handler.dropHere(window, effect) == 0) {
    MessageBeep(0);
  } else {
    window->noteEditField(true);
  }
  return true;
}

}  // namespace norvane::windows
