#pragma once
// Window-level operations the dialogs, the frame and the custom controls
// share: placing a pop-up beside something within the work area, moving a
// child without repainting what did not change, the thread's windows around
// a modal step, whether user input waits, texts of windows and dialog
// items (8-bit texts are Windows-1252 unless a name says W), the drop-down
// list of a combo box, the common file dialogs with the program's help, and
// a small caption window that asks the user to wait.
//
// REQUIRES: the UI thread; the file-dialog state and the shared
// text buffers are unguarded, so file dialogs do not run on two threads.

#include <cstdarg>
#include <cstdint>
#include <string_view>

#include "Client/Program/Source/services/text/WideString.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

// Placement and moving.
// Moves the pop-up, keeping its size, beside the anchor (screen
// coordinates): right of it, else below, above, left, else into the work
// area's corner that covers the anchor least. A null anchor does nothing.
void PositionNearRect(WindowHandle popup, const Rect* anchor, bool repaint);
void PositionNearWindow(WindowHandle popup, WindowHandle anchor, bool repaint);
// Moves a child to (x, y, width, height) of its parent's client area,
// repainting only the strips the move uncovers or changes.
void MoveWindowKeepContents(WindowHandle child, int x, int y, int width, int height);
// Invalidates the strips between the window and client rectangles.
void InvalidateChangedFrame(WindowHandle window);
// Invalidates the left, right, top and bottom strips between two
// rectangles (client coordinates of window), each only when not empty.
void InvalidateRectDifference(WindowHandle window, const Rect& first, const Rect& second);
// Puts the window above the thread's other windows unless it is already
// the top one, without activating it.
void PlaceAboveThreadWindows(WindowHandle window);

// Thread windows and input.
// The thread's enabled and visible top-level windows, ended by 0, in a
// private-heap block; null when there is no memory. Null lists are ignored.
WindowHandle* CollectThreadWindows();
void EnableWindowList(WindowHandle* list, bool enable, WindowHandle except);
void FreeWindowList(WindowHandle* list);
// The first enabled and visible top-level window of the thread, or 1 when
// there is none.
WindowHandle FindTopThreadWindow();
// 1 when a key message waits, or a mouse-button message of the client or
// non-client area; mouse moves alone do not count.
int UserInputPending();
int NoModifierKeysDown();
int NoModifierKeysDownAsync();
// The application frame's main window, set by the frame when it is made.
void SetFrameMainWindow(WindowHandle window);
WindowHandle GetFrameMainWindow();
int IsFrameWindowForeground();
void GetMessagePoint(Point* point);
// Makes the window under the pointer choose its cursor again (kMsgSetCursor
// with its hit-test code), without waiting for the mouse to move.
void RefreshCursor();
bool CallTranslateMessage(const Msg* message);

// Texts of windows.
void SetWindowTextNoFlicker(WindowHandle window, const char* text);
// The string (at most 99 bytes; id 0: empty) through SetWindowTextNoFlicker.
void SetWindowTextRes(WindowHandle window, std::uint32_t id);
// The string (256 bytes) as a printf format of the arguments (300 bytes).
void SetWindowTextResFmt(WindowHandle window, std::uint32_t id, ...);
// The same formatting into out (size bytes, cut and terminated).
void FormatUiStringV(std::uint32_t id, char* out, int size, va_list args);
// Wide: the string formatted by FormatWideString.
void SetDlgItemTextFmt(WindowHandle dialog, int item, std::uint32_t id, ...);
void SetWindowTextFmt(WindowHandle window, std::uint32_t id, ...);
void CopyWindowTextW(WindowHandle target, WindowHandle source);
// Every from in the text (at most 127 characters) becomes to; 0 when the
// window has no text, else 1.
int ReplaceCharInWindowText(WindowHandle window, char16_t from, char16_t to);
// Buttons and statics only: every '&' becomes '|' (restore false) or every
// '|' becomes '&' (restore true); the text is set only when it changed.
void ToggleMnemonicMarkers(WindowHandle window, bool restore);
// The window's whole text, stored (Windows-1252, or marked UTF-8 when it
// needs more), into buffer or the shared one; "" on failure.
const char* GetWindowTextToBuffer(WindowHandle window, ByteBuffer* buffer);
// The same as UTF-16.
const char16_t* GetWindowTextToBufferW(WindowHandle window, ByteBuffer* buffer);
SimpleWString GetWindowTextAsString(WindowHandle window);
// Word breaks at backslashes for edit controls holding paths.
inline constexpr int kWbLeft = 0;
inline constexpr int kWbRight = 1;
inline constexpr int kWbIsDelimiter = 2;
int PathWordBreakProc(const char16_t* text, int position, int length, int code);

// Dialog items.
int EnableDlgItem(WindowHandle dialog, int item, bool enable);
void EnableAndShowDlgItem(WindowHandle dialog, int item, bool enable);
int IsDlgItemEnabled(WindowHandle dialog, int item);
int IsDlgItemVisible(WindowHandle dialog, int item);
// The item's rectangle in the dialog's client coordinates; zero when missing.
void GetDlgItemRect(WindowHandle dialog, int item, Rect* rect);
// Shows a multi-line edit's vertical scroll bar only when its lines do not
// fit its format rectangle.
void UpdateEditScrollBar(WindowHandle dialog, int item);
// Select the exact text (without regard to case): the index, or kCbErr /
// kLbErr (the list box's selection is cleared then).
LResult ComboSelectExact(WindowHandle combo, std::u16string_view text);
LResult ListSelectExact(WindowHandle list, std::u16string_view text, int start);
// Fills with the brush the control's parent gives for kMsgCtlColorDialog.
void FillRectWithDialogBrush(DcHandle dc, WindowHandle control, const Rect& rect);
// Makes the brush align to the window at its next selection; returns it.
GdiHandle PrepareWindowBrush(WindowHandle window, GdiHandle brush);
WindowHandle GetActiveMDIChild(WindowHandle mdiClient);
// Registers the class; when a class of that name with the same procedure is
// registered already, that counts as done. 1, or 0 on failure.
int RegisterWindowClass(const WindowClass& windowClass);
// The window message registered under the program's word "Norvane".
std::uint32_t GetPrivateBroadcastMessage();
// The item's text (at most 11 characters) of digits, blanks and at most one
// '+': "n" gives (0, n), "a+b" gives (a, b), "" gives (0, 0). 0 for any
// other character, a second '+' or a number above 50; else 1.
int ParseFuzzinessText(WindowHandle dialog, int item, int* first, int* second);

// Other windows.
// The window of class "ComboLBox" that shows the combo box's list; null
// when there is none.
WindowHandle FindComboListBox(WindowHandle combo);
// A disabled caption-only pop-up across the middle of the screen with the
// string formatted by the arguments; the caller destroys it.
WindowHandle ShowNotifyWindow(std::uint32_t id, ...);
// Paints the strips where the window's scroll bars lie with the scroll-bar
// brush, aligned to the window.
void PaintScrollBarStrips(WindowHandle window, bool useParent, bool horizontal, bool vertical);

// File dialogs. The program's help for a dialog, installed by the help
// part of the toolkit (until then the Help button does nothing).
using DialogHelpFunction = void (*)(WindowHandle dialog);
void InstallDialogHelp(DialogHelpFunction help);

int ShowOpenFileDialog(WindowHandle owner, OpenFileNameA* record);
int ShowOpenFileDialogW(WindowHandle owner, OpenFileNameW* record);
int ShowSaveFileDialog(WindowHandle owner, OpenFileNameA* record);
int ShowSaveFileDialogW(WindowHandle owner, OpenFileNameW* record);
// Runs function on the record with the library's hook (Help opens the
// program's help) chained before the caller's own; the caller's flags and
// hook are in the record again afterwards. 0 when the dialog fails.
template <typename Record>
using FileDialogFunction = bool (*)(Record* record);
int RunFileDialog(OpenFileNameA* record, FileDialogFunction<OpenFileNameA> function);
int RunFileDialog(OpenFileNameW* record, FileDialogFunction<OpenFileNameW> function);
// The dialog window the library's hook saw last (0 before any).
WindowHandle LastFileDialogWindow();

}  // namespace norvane
