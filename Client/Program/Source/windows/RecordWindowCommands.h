#pragma once
// The commands a record window carries out in browse mode (kMsgCommand):
// window management (New Window, update, extra text), the links between
// windows (the window-list blocks and the answers of window picking),
// tags, the browse undo, selection levels, and the commands that other
// parts of the program carry out for the window, which it passes to
// them through RecordWindowCommandParts. Also what a window shows when one
// of its commands fails.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {
class Command;
}  // namespace norvane

namespace norvane::windows {

// Command ids handled here.
inline constexpr std::uint32_t kCommandPrinterSettings = 107;  // File > Printer Settings
inline constexpr std::uint32_t kCommandNewWindow = 151;
inline constexpr std::uint32_t kCommandNewWindowToo = 161;
inline constexpr std::uint32_t kCommandExtraText = 509;
inline constexpr std::uint32_t kCommandSplitWindow = 510;
inline constexpr std::uint32_t kCommandUndoMove = 765;
inline constexpr std::uint32_t kCommandUndoMoveToo = 441;
inline constexpr std::uint32_t kCommandTagBlack = 751;
inline constexpr std::uint32_t kCommandTagRed = 759;
inline constexpr std::uint32_t kCommandCancel = 9012;
inline constexpr std::uint32_t kCommandF3 = 40124;
inline constexpr std::uint32_t kCommandKeyboard = 40084;
// Tools > Toolbar and Special Menu, for viewing and for editing records.
inline constexpr std::uint32_t kCommandToolbarViewing = 40090;
inline constexpr std::uint32_t kCommandToolbarEditing = 40091;
inline constexpr std::uint32_t kCommandSpecialMenuViewing = 40100;
inline constexpr std::uint32_t kCommandSpecialMenuEditing = 40101;
// The answers of window picking: 920 + the link-query kind, with the
// query record in lParam.
inline constexpr std::uint32_t kCommandPickedFirst = 921;
inline constexpr std::uint32_t kCommandPickedLast = 929;

// Texts.
inline constexpr std::uint32_t kTextF3Question = 6697;
inline constexpr std::uint32_t kTextF3Caption = 4200;
inline constexpr std::uint32_t kTextCopyRecordFailed = 4359;
inline constexpr std::uint32_t kTextCopyRecordCaption = 4320;

// What other parts of the program do for a record window's commands; the
// defaults do nothing until those parts are built (tagging the rest of the
// selection is built: its default runs it).
class RecordWindowCommandParts {
 public:
  virtual ~RecordWindowCommandParts() = default;
  // Any command that another part carries out (printer settings, purge,
  // window properties, appearance, keep, the image view, go to record,
  // format commands, user profile, indexing, the history window, pictures,
  // keyboard, toolbar and special-menu customisation, window picking).
  // The default runs the keyboard shortcut editor for Keyboard... (40084)
  // and the toolbar and Special menu dialogs on the window's sets
  // (40090, 40091, 40100, 40101).
  virtual void runForeignCommand(PerWindow* window, std::uint32_t id);
  // Copies the current record to the clipboard; false when it failed.
  virtual bool copyRecord(PerWindow* window);
  // Tags or untags the rest of the selection (752, 753, 40064, 40065).
  virtual void tagRest(PerWindow* window, std::uint32_t id);
  // The selection level: 0 clears every selection, -1 undoes one level
  // (SetSelectionLevel, asking before a relational link is undone).
  virtual void setSelectionLevel(PerWindow* window, int level);
  // The deleted records leave the window's selection (40062).
  virtual void removeDeletedRecords(PerWindow* window) { (void)window; }
  // Places a new window relative to the one it copies.
  virtual void placeRelative(WindowHandle window, WindowHandle to) { (void)window, (void)to; }
  // Asks the user; the button's id.
  virtual int ask(WindowHandle owner, std::uint32_t text, std::uint32_t caption,
                  std::uint32_t style);
};

RecordWindowCommandParts& TheRecordWindowCommandParts();
// Installs parts (null: the defaults again); returns the previous ones.
RecordWindowCommandParts* InstallRecordWindowCommandParts(RecordWindowCommandParts* parts);

// kMsgCommand of a record window in browse mode; true when it was one of
// its commands (then the message ends with 0).
bool RecordWindowCommand(PerWindow* window, WParam wParam, LParam lParam);

// Window > New Window: a copy of the window (format, appearance, level
// copy, browse position) at the rectangle (null: the default position; a
// minimised window's copy takes the default position too). The new
// window, or 0 when it could not be made.
WindowHandle OpenNewWindow(PerWindow* window, const Rect* where);

// A command of the window ended: a failure (other than the user's cancel)
// shows ShowCommandError, and a window not yet initialised then closes.
void WindowCommandDone(PerWindow* window, Command* command);
// The failed command's source, " - " and description, a blank line and
// its error text, with the stop icon.
void ShowCommandError(WindowHandle owner, Command* command, HRESULT status);

}  // namespace norvane::windows
