#pragma once
// The mouse, keyboard and timer input of a record window, which sees every
// message of the window first. A button pressed while another one is down
// is swallowed. A press inside the selection arms the drag tracker: a move
// of more than DragMinDist or a hold past DragDelay starts a drag, a
// release before that is replayed as an ordinary click. A press in a text
// field starts a mouse selection that follows the mouse (timer 3435 keeps
// extending it while the pointer is held outside the field) until the
// button comes up. A right click in browse mode searches for the field
// under it ("Popup Action": Command runs Select or Data Select, Menu shows
// the search menu, Both runs the search on a quick click and shows the menu
// when the button is held past the double-click time). In edit mode a
// click in the edited record goes to the field clicked and puts the caret
// there, a click on another record does nothing, and Ctrl pressed and
// released alone toggles Index On/Off; every other message of edit mode
// goes to EditModeWindowProc.
//
// The drag itself, the picture buttons of a format and the search menu
// and command are reached through the RecordInputParts seam, whose
// defaults do nothing.
//
// REQUIRES: the frame thread; one pointer and one keyboard (the state is
// process-wide, as only one window can have the mouse).

#include <cstdint>
#include <string>

#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::windows {

// Window timers of the record window.
inline constexpr std::uint32_t kTimerDragDelay = 2936;
inline constexpr std::uint32_t kTimerRightClick = 3434;
inline constexpr std::uint32_t kTimerAutoExtend = 3435;
inline constexpr std::uint32_t kAutoExtendMs = 60;

// Commands the input sends.
inline constexpr std::uint32_t kCommandTagAndSelect = 757;
inline constexpr std::uint32_t kCommandSelect = 1701;
inline constexpr std::uint32_t kCommandDataSelect = 1751;

// Picture-button item flags: the button can be pressed in browse mode, in
// edit mode.
inline constexpr std::uint32_t kButtonInBrowseMode = 0x08;
inline constexpr std::uint32_t kButtonInEditMode = 0x10;

// What other parts do with the input; every default does nothing.
class RecordInputParts {
 public:
  virtual ~RecordInputParts() = default;
  // A drag of the window's selection starts (drag and drop): by default
  // the record window's drag from the press that armed it.
  virtual void startDrag(PerWindow* window);
  // The format's picture button under a point of the window's client area,
  // -1 for none; *itemFlags gets its item flags.
  virtual int buttonAt(PerWindow* window, Point client, std::uint32_t* itemFlags) {
    (void)window, (void)client;
    *itemFlags = 0;
    return -1;
  }
  virtual void pressButton(PerWindow* window, int button) { (void)window, (void)button; }
  // The button released at the point (its action runs when it is released
  // over it); false when no button was pressed.
  virtual bool releaseButton(PerWindow* window, Point client) {
    (void)window, (void)client;
    return false;
  }
  // The hint text of a button that can be pressed, shown next to it, and
  // the hint that shows hidden.
  virtual void showButtonHint(PerWindow* window, int button) { (void)window, (void)button; }
  virtual void hideButtonHint(PerWindow* window) { (void)window; }
  // A pressed button follows the mouse; false when none is pressed.
  virtual bool followButton(PerWindow* window, Point client) {
    (void)window, (void)client;
    return false;
  }
  // The search menu for the field (-2 outside fields) of the slot, at a
  // screen point: the indexed form when indexed.
  virtual void showSearchMenu(PerWindow* window, int field, int slot, bool indexed, Point screen) {
    (void)window, (void)field, (void)slot, (void)indexed, (void)screen;
  }
  // Select (1701) or Data Select (1751) as a search in the field (-2: none).
  virtual void runFieldSearch(PerWindow* window, std::uint32_t command, int field) {
    (void)window, (void)command, (void)field;
  }
};

RecordInputParts& TheRecordInputParts();
// Installs parts (null: the defaults again); returns the previous ones.
RecordInputParts* InstallRecordInputParts(RecordInputParts* parts);

// 1 when the message was handled (its result in *result), 0 for the
// browse-mode procedure.
int RecordWindowInputProc(PerWindow* window, WindowHandle handle, std::uint32_t message,
                          WParam wParam, LParam lParam, LResult* result);

// The file holding [windows] "DragDelay" (milliseconds, default 200) and
// "DragMinDist" (pixels, default 2), read at each press and each move: the
// user's win.ini beside the private ini file.
std::string WindowsIniPath();
int DragDelay();
int DragMinDist();

// The press that started editing by a double-click: its window and point
// in the window's client area. TakeEditClick hands it to the window once
// (false for another window or none).
void NoteEditClick(WindowHandle window, Point client);
bool TakeEditClick(WindowHandle window, Point* client);

// The field of the edited record under a point of the window's client
// area, the point made one of the slot: a field above 0 of the edit slot,
// else -1 (another record, outside fields, the extra text).
int EditedFieldAtPoint(PerWindow* window, WindowHandle handle, Point client, Point* slotPoint);

// The edit-mode handlers of a left click and a double-click at a point of
// the record window's client area.
void EditClick(PerWindow* window, WindowHandle handle, Point client);
void EditDoubleClick(PerWindow* window, WindowHandle handle, Point client, std::uint32_t keyState);

// The mouse selection of the process: started in a text field, ended by
// the button coming up, kMsgCancelMode or Escape.
bool MouseSelectionActive();
void EndMouseSelection();
// The drag tracker is armed (a press inside the selection waits).
bool DragTrackerArmed();

}  // namespace norvane::windows
