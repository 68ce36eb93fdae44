/*
 * Carries out the field handler's calls by turning them into messages for a child window of the
 * front pane. The handler keeps no state: each call finds the control anew from the field number,
 * usually the one in window->edit.editor, so one shared object serves all windows. enterField has
 * to come first, since until then there may be no control, and forwarded input then simply yields
 * 0. Outside edit mode the context menus are those of the text field handler.
 */
#include "Client/Program/Source/windows/ControlFieldFunctions.h"

#include "Client/Program/Source/formats/FieldControls.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/EditState.h"
#include "Client/Program/Source/windows/PageGeometry.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/WholeFieldEditing.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// The commands a field control leaves greyed: the text commands.
constexpr std::uint32_t kControlGreyedState = 0x4055;
constexpr std::uint32_t kControlGreyedIds[] = {443, 804,  807,  808,   820,   821,   834,  841,
                                               864, 1356, 1357, 40115, 40121, 40123, 40125};

// Gives 0 when there is no front pane, when the field number is negative, or when no control has
// been made for the field, so callers need only the one test.
WindowHandle FieldControlWindow(const PerWindow* window, int field) {
  if (window->hFront == 0 || field < 0) return 0;
  return GetDlgItem(window->hFront, field);
}

WindowHandle EditedControlWindow(const PerWindow* window) {
  return FieldControlWindow(window, window->edit.editor.field);
}

// The message to the edited field's control; 0 without one.
LResult ForwardToControl(const PerWindow* window, std::uint32_t message, WParam wParam,
                         LParam lParam) {
  const WindowHandle control = EditedControlWindow(window);
  return control != 0 ? SendMessage(control, message, wParam, lParam) : 0;
}

// Packs a point the way mouse messages carry it, x in the low word and y in the high one: (5, 2)
// becomes 0x00020005. The masks keep a negative x from spilling into y.
LParam ControlPointParam(int x, int y) {
  return LParam((static_cast<std::uint32_t>(y & 0xFFFF) << 16) | (x & 0xFFFF));
}

}  // namespace

// Works on the field passed in and not on the edited one, so it still reaches the right control
// when the two differ.
int ControlFunctions::closeCaret(PerWindow* window, int field) {
  const WindowHandle control = FieldControlWindow(window, field);
  if (control != 0) SendMessage(control, kMsgControlFocusShown, 0, 0);
  return 1;
}

int ControlFunctions::selectAt(PerWindow* window, int slot, int field, int x, int y, bool extend) {
  (void)x, (void)y, (void)extend;
  // Such a field has no positions within its text to select, so the point and the extension are
  // ignored.
  return SelectWholeField(window, slot, field);
}

int ControlFunctions::showCaret(PerWindow* window, bool scroll, bool fieldChanged) {
  (void)fieldChanged;
  // Scrolling comes first; if it fails, the control is not told to show its focus mark and the
  // caller gets 0.
  if (!ScrollEditedFieldIntoView(window, scroll)) return 0;
  ForwardToControl(window, kMsgControlFocusShown, 1, 0);
  return 1;
}

int ControlFunctions::keyDown(PerWindow* window, std::uint32_t key, LParam lParam) {
  return static_cast<int>(ForwardToControl(window, kMsgKeyDown, key, lParam));
}

int ControlFunctions::charInput(PerWindow* window, std::uint32_t character, LParam lParam) {
  return static_cast<int>(ForwardToControl(window, kMsgChar, character, lParam));
}

int ControlFunctions::click(PerWindow* window, int x, int y, int fieldX, int fieldY,
                            bool dataPending) {
  (void)x, (void)y;
  // The control lies on the field's rectangle: the point in the field is
  // the point in the control.
  if (!dataPending) ForwardToControl(window, kMsgLButtonDown, 0, ControlPointParam(fieldX, fieldY));
  return 0;
}

int ControlFunctions::rightButtonDown(PerWindow* window, int x, int y, int fieldX, int fieldY) {
  (void)x, (void)y;
  ForwardToControl(window, kMsgRButtonDown, 0, ControlPointParam(fieldX, fieldY));
  window->noteEditField(false);
  return 1;
}

int ControlFunctions::contextMenuAt(PerWindow* window, int slot, int field, int x, int y,
                                    int screenX, int screenY) {
  // In edit mode no menu is offered; otherwise the field is treated like a text field.
  if (window->inEditMode()) return 0;
  return FieldFunctionsOfKind(kFieldKindText)
      .contextMenuAt(window, slot, field, x, y, screenX, screenY);
}

int ControlFunctions::contextMenuAtCaret(PerWindow* window) {
  if (window->inEditMode()) return 0;
  return FieldFunctionsOfKind(kFieldKindText).contextMenuAtCaret(window);
}

std::uint32_t ControlFunctions::commandState(PerWindow* window, std::uint32_t id) {
  (void)window;
  // An id that is not in the list gives 0, so this handler names no state of its own for it.
  for (const std::uint32_t greyed : kControlGreyedIds) {
    if (id == greyed) return kControlGreyedState;
  }
  return 0;
}

int ControlFunctions::resetSelectionToCaret(PerWindow* window) {
  return WholeFieldSelectionToCaret(window);
}

int ControlFunctions::enterField(PerWindow* window) {
  const FieldEditor& editor = window->edit.editor;
  WindowHandle control = EditedControlWindow(window);
  // A control left over from an earlier visit is only shown again; it is made just once for each
  // pane and field.
  if (control != 0) {
    ShowWindow(control, kSwShowNoActivate);
  } else if (window->hFront != 0) {
    // The editor's rectangle does not allow for scrolling, but a child window is placed relative
    // to the visible pane. With left at 100 and an origin of 30 the control goes to 70; both edges
    // move alike, so the size is kept.
    Rect place = editor.rect;
    const Point origin = ScrollOrigin(window->hFront);
    place.left -= origin.x, place.right -= origin.x;
    place.top -= origin.y, place.bottom -= origin.y;
    const bool readOnly = (window->edit.flags & kEditReadOnly) != 0;
    // The rectangle is passed as the address of a local, so the control has to read it during the
    // call.
    control = formats::Format::callFieldControl(
        0, LayoutOf(window), editor.field, window->hFront, reinterpret_cast<std::intptr_t>(&place),
        reinterpret_cast<std::intptr_t>(editor.generator), readOnly);
  }
  // Posted and not sent, so the control takes the focus after this call has returned.
  if (control != 0) PostLocalMessage(control, kMsgCommand, kCommandControlTakeFocus, 0);
  return 1;
}

int ControlFunctions::leaveField(PerWindow* window, formats::TextGenerator* generator) {
  (void)generator;
  const WindowHandle control = EditedControlWindow(window);
  // The focus moves to the record window before the control is hidden, so it does not stay with a
  // window that can no longer be seen. The control is looked up beforehand, so whatever the focus
  // change sets off cannot alter which one is hidden.
  SetFocus(window->window);
  if (control != 0) ShowWindow(control, kSwHide);
  return 1;
}

ControlFunctions& TheControlFunctions() {
  // Made at the first call and the same object from then on, so its address can be compared to
  // tell which handler a field has.
  static ControlFunctions functions;
  return functions;
}

void InstallControlFunctions() { InstallFieldFunctions(kFieldKindControl, &TheControlFunctions()); }

}  // namespace norvane::windows
