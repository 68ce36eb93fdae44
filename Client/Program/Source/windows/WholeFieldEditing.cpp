/*
 * Selects, scrolls to and shows the context menu of a field that is handled as one piece. The
 * selection lives in the window's edit state: two functions write it, from a slot and field or
 * from the edited field and caret, and two others read it back. The menu code leaves that
 * selection alone and returns the chosen command to its caller instead of running it.
 */
#include "Client/Program/Source/windows/WholeFieldEditing.h"

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/ui/UiMenus.h"
#include "Client/Program/Source/windows/CommandState.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/core/Window.h"

namespace norvane::windows {
namespace {

// The frame hears which field a context menu is for (wParam the field,
// lParam the slot + 1), and -1 when it closes.
constexpr std::uint32_t kWholeFieldMenuNotice = 1122;

}  // namespace

bool EditedFieldFixed(const PerWindow* window) {
  return (window->edit.flags & (kEditFieldFixed | kEditReadOnly)) != 0;
}

// Only the flags, record and field are written; the window's selection start and end and the
// anchors keep their values.
int SelectWholeField(PerWindow* window, int slot, int field) {
  EditState& edit = window->edit;
  edit.selectionFlags = kSelectionShown;
  edit.selectionRecord = PerWindow::getRecordNumber(window, slot);
  edit.selectionField = static_cast<std::int16_t>(field);
  return 1;
}

int WholeFieldSelectionToCaret(PerWindow* window) {
  EditState& edit = window->edit;
  edit.selectionRecord = edit.editedRecord;
  edit.selectionField = edit.editor.field;
  edit.selectionFlags = kSelectionShown;
  // Start, end and both anchors collapse to the caret: with the caret at 5 all four become 5, an
  // empty range.
  window->selectionStart = window->selectionEnd = edit.caretPosition;
  edit.selectionAnchor = edit.text.anchorEnd = edit.caretPosition;
  return 1;
}

int WholeFieldSelectionShown(const PerWindow* window) {
  return (window->edit.selectionFlags & kSelectionShown) != 0 ? 1 : 0;
}

// Compares position only. A hidden selection can match too, so a caller that needs a visible one
// also asks WholeFieldSelectionShown.
bool SelectionIsEditedField(const PerWindow* window) {
  const EditState& edit = window->edit;
  return edit.selectionRecord == edit.editedRecord && edit.selectionField == edit.editor.field;
}

bool ScrollEditedFieldIntoView(PerWindow* window, bool scroll) {
  const EditState& edit = window->edit;
  if ((edit.text.editorFlags & kEditorCaretSuspended) != 0) return false;
  if (scroll && edit.editor.field >= 0) {
    // The field's full width and height are passed, so a rectangle from 40 to 240 gives 200.
    ScrollFieldToCaretH(window, 0, edit.editor.rect.right - edit.editor.rect.left);
    AdjustEditScrollV(window, 0, edit.editor.rect.bottom - edit.editor.rect.top);
  }
  return true;
}

std::uint32_t TrackWholeFieldMenu(PerWindow* window, std::uint16_t menuId, int slot, int field,
                                  int screenX, int screenY, PreparePopup prepare) {
  MenuHandle menu = LoadUiMenu(ResourceId(menuId), 0);
  if (menu == nullptr) return 0;
  StripMenuMnemonics(menu);
  MenuHandle popup = GetSubMenu(menu, window->inEditMode() ? 1 : 0);
  if (popup == nullptr) {
    DestroyUiMenu(menu);
    return 0;
  }
  // Preparation comes before UpdateMenuStates, so that items the caller adds or changes get their
  // states too.
  if (prepare != nullptr) prepare(window, popup);
  const WindowHandle frame = TheFrame().frameWindow;
  // Both failure exits lie above this notice, so each opening notice is followed by the closing
  // one. Slot 0 is sent as 1, which keeps it apart from the 0 sent on closing.
  if (frame != 0) SendMessage(frame, kWholeFieldMenuNotice, WParam(field), LParam(slot + 1));
  UpdateMenuStates(window->window, popup, 0, false);
  const int chosen = TrackPopupMenu(popup, kTpmReturnCmd | kTpmNoNotify | kTpmRightButton, screenX,
                                    screenY, frame != 0 ? frame : window->window);
  if (frame != 0) SendMessage(frame, kWholeFieldMenuNotice, WParam(-1), 0);
  // The popup belongs to the loaded menu and goes with it.
  DestroyUiMenu(menu);
  return chosen > 0 ? static_cast<std::uint32_t>(chosen) : 0;
}

}  // namespace norvane::windows
