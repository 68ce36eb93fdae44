/*
 * Reads a window's placement from its widget and record, and applies one to them. Setting stores
 * the normal rectangle and the minimised and maximised positions in the record; reading takes them
 * from there when the widget is maximised or minimised and so no longer stands at its normal
 * place. A set runs in a fixed order: leave the maximised or minimised state, place, show by the
 * command, and, for an MDI child that is not being hidden, settle which child is active.
 */
#include "Platform/ui/WindowPlacement.h"

#include <QWidget>

#include "Platform/ui/Mdi.h"
#include "Platform/ui/ShellOpen.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using ui_internal::Record;
using ui_internal::UiWindowRecord;

// The MDI client of a child, or 0 for a window that is not one's child.
WindowHandle MdiClientOf(const UiWindowRecord& record) {
  // Both the child style and a parent that is an MDI client are required, so a nonzero result is a
  // handle that the MDI messages can be sent to.
  if ((record.style & kWsChild) == 0) return 0;
  const UiWindowRecord* parent = Record(record.parent);
  return parent != nullptr && ui_internal::IsMdiClient(*parent) ? record.parent : 0;
}

// While the window is normal, its present place wins over the stored one, which may be out of date
// after a move. The stored rectangle counts only while the window is maximised or minimised.
QRect NormalPlaceOf(UiWindowRecord& record, QWidget* outer) {
  if (!outer->isMaximized() && !outer->isMinimized()) return ui_internal::PlacedOuter(outer);
  if (record.normalPlaceKnown) return record.normalPlace;
  // A top-level window knows its own; a child that was never normal here
  // is taken where it stands.
  if (outer->isWindow()) return outer->normalGeometry();
  return ui_internal::PlacedOuter(outer);
}

}  // namespace

bool GetWindowPlacement(WindowHandle window, WindowPlacement* placement) {
  UiWindowRecord* record = Record(window);
  if (record == nullptr || record->widget == nullptr || placement == nullptr) return false;
  QWidget* outer = ui_internal::OuterWidget(*record);
  *placement = WindowPlacement{};
  placement->showCommand = outer->isMinimized()   ? kSwShowMinimized
                           : outer->isMaximized() ? kSwShowMaximized
                                                  : kSwShowNormal;
  const QRect normal = NormalPlaceOf(*record, outer);
  // The far edges are left plus width and top plus height, because QRect::right() and bottom()
  // give one less: left 40 and width 300 make 340, where right() would say 339.
  placement->normalPosition = Rect{normal.left(), normal.top(), normal.left() + normal.width(),
                                   normal.top() + normal.height()};
  placement->minimisedPosition =
      Point{record->minimisedPosition.x(), record->minimisedPosition.y()};
  placement->maximisedPosition =
      Point{record->maximisedPosition.x(), record->maximisedPosition.y()};
  // (-1, -1), the default in WindowPlacement, stands for no minimised position, so the flag is
  // left clear for it.
  if (record->minimisedPosition != QPoint(-1, -1)) placement->flags |= kWpfSetMinPosition;
  return true;
}

bool SetWindowPlacement(WindowHandle window, const WindowPlacement& placement) {
  UiWindowRecord* record = Record(window);
  if (record == nullptr || record->widget == nullptr) return false;
  record->minimisedPosition = QPoint(placement.minimisedPosition.x, placement.minimisedPosition.y);
  record->maximisedPosition = QPoint(placement.maximisedPosition.x, placement.maximisedPosition.y);
  const Rect& r = placement.normalPosition;
  // An inverted rectangle becomes an empty one at its left top corner: left 100 and right 60 give
  // width 0, not -40.
  const QRect normal(r.left, r.top, std::max(r.right - r.left, 0), std::max(r.bottom - r.top, 0));
  QWidget* outer = ui_internal::OuterWidget(*record);
  const int command = static_cast<int>(placement.showCommand);
  if (outer->isMaximized() || outer->isMinimized()) outer->showNormal();
  ui_internal::PlaceOuter(outer, normal);
  record->normalPlace = normal;
  record->normalPlaceKnown = true;
  ui_internal::NoteWindowMoved(window);
  const WindowHandle client = MdiClientOf(*record);
  // Read before the window is shown, since showing or minimising may change which child is active.
  const auto wasActive =
      client != 0 ? static_cast<WindowHandle>(SendMessage(client, kMsgMdiGetActive, 0, 0)) : 0;
  // A minimised child is not made the active one.
  const bool activate =
      command == kSwShowNormal || command == kSwShowMaximized || command == kSwRestore;
  switch (command) {
    case kSwHide:
      ShowWindow(window, kSwHide);
      return true;
    case kSwShowMinimized:
    case kSwMinimize:
    case kSwShowMinNoActive:
      ShowWindow(window, kSwShowNoActivate);
      // Showing a window can run its own message code, which may destroy it, so the record is
      // looked up again and the old pointer is not used.
      record = Record(window);
      if (record == nullptr) return false;
      ui_internal::OuterWidget(*record)->showMinimized();
      break;
    case kSwShowMaximized:
      ShowWindow(window, kSwShowNoActivate);
      record = Record(window);
      if (record == nullptr) return false;
      ui_internal::OuterWidget(*record)->showMaximized();
      break;
    case kSwShowNoActivate:
    case kSwShowNa:
      ShowWindow(window, kSwShowNoActivate);
      break;
    default:
      // Normal, restore and any command not listed above arrive here; only the first two activate
      // the window.
      ShowWindow(window, activate ? kSwShowNormal : kSwShowNoActivate);
      break;
  }
  if (client != 0) {
    // Qt hands the activation to a sub-window it minimises; it goes back.
    const WindowHandle to = activate ? window : wasActive != window ? wasActive : 0;
    if (to != 0 && to != static_cast<WindowHandle>(SendMessage(client, kMsgMdiGetActive, 0, 0)))
      SendMessage(client, kMsgMdiActivate, to, 0);
  }
  return true;
}

}  // namespace norvane
