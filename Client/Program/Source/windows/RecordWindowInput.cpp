#include "Client/Program/Source/windows/RecordWindowInput.h"

#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/FieldFunctions.h"
#include "Client/Program/Source/windows/PaneScrolling.h"
#include "Client/Program/Source/windows/RecordWindowParts.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

constexpr WParam kInputLeftButton = 0x0001;
constexpr WParam kInputRightButton = 0x0002;
constexpr WParam kInputMiddleButton = 0x0010;

// A button message while another button is down.
bool AnotherButtonDown(std::uint32_t message, WParam keys) {
  switch (message) {
    case kMsgLButtonDown:
    case kMsgLButtonDoubleClick:
      return (keys & (kInputRightButton | kInputMiddleButton)) != 0;
    case kMsgRButtonDown:
    case kMsgRButtonDoubleClick:
      return (keys & (kInputLeftButton | kInputMiddleButton)) != 0;
    case kMsgMButtonDown:
    case kMsgMButtonDoubleClick:
      return (keys & (kInputLeftButton | kInputRightButton)) != 0;
    default:
      return false;
  }
}

Point ClientPointOf(LParam lParam) {
  return Point{static_cast<std::int16_t>(lParam & 0xFFFF),
               static_cast<std::int16_t>((lParam >> 16) & 0xFFFF)};
}

// The field of the edited record under a client point, the point made one
// of the slot: a field above 0, else -1 (another record, outside fields).
int EditedFieldAt(PerWindow* window, WindowHandle handle, Point client, Point* slotPoint) {
  Point screen = client;
  MapWindowPoints(handle, 0, &screen, 1);
  Point at = screen;
  bool inside = false;
  const int slot = PerWindow::slotAtPoint(window, &at, &inside);
  if (slot < 0 || slot != window->edit.editSlot) return -1;
  const int field = FieldItemAtPoint(window, slot, screen);
  if (field <= 0 || (field & 0x8000) != 0 || field > 0x3FFF) return -1;
  *slotPoint = at;
  return field;
}

bool GoToClickedField(PerWindow* window, int field) {
  if (field == window->caretField()) return true;
  if (PerWindow::goToField(window, field, true) == 0) return false;
  TheMacroRecorder().recordStatement("GoToField");
  return true;
}

}  // namespace

void EditClick(PerWindow* window, WindowHandle handle, Point client) {
  Point at;
  const int field = EditedFieldAt(window, handle, client, &at);
  if (field < 0 || !GoToClickedField(window, field)) return;
  FieldEditor& editor = window->edit.editor;
  const Point inField = editor.paneToField(at);
  const bool pending = !TheEditModeParts().fieldReadyForInput(window);
  window->edit.handler->click(window, at.x, at.y, inField.x, inField.y, pending);
  PerWindow::collapseSelection(window);
  window->edit.handler->showCaret(window, false, false);
  window->noteEditField(true);
}

void EditDoubleClick(PerWindow* window, WindowHandle handle, Point client, std::uint32_t keyState) {
  Point at;
  const int field = EditedFieldAt(window, handle, client, &at);
  if (field < 0 || field != window->caretField()) return;
  window->edit.handler->doubleClick(window, keyState, at.x, at.y);
}

int RecordWindowInputProc(PerWindow* window, WindowHandle handle, std::uint32_t message,
                          WParam wParam, LParam lParam, LResult* result) {
  *result = 0;
  if (AnotherButtonDown(message, wParam)) return 1;
  if (!window->inEditMode()) return 0;
  const bool plain = (wParam & (kMkShift | kMkControl)) == 0;
  if (message == kMsgLButtonDown && plain) {
    EditClick(window, handle, ClientPointOf(lParam));
    return 1;
  }
  if (message == kMsgLButtonDoubleClick && plain) {
    EditDoubleClick(window, handle, ClientPointOf(lParam), static_cast<std::uint32_t>(wParam));
    return 1;
  }
  *result = EditModeWindowProc(window, handle, message, wParam, lParam);
  return 1;
}

}  // namespace norvane::windows
