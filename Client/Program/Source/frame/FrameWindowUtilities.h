#pragma once
// Small window and drawing routines the frame, its status and browse
// windows, the toolbar and the record windows share: client sizes, messages
// to sibling windows, unique document-window titles, numbers with thousands
// separators, thin sunken frames, a subclass that gives the focus back after
// a click, the message about never overwriting a file, and the close
// gesture on the maximised document's icon in the menu bar.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

// The class of record windows, the document windows of the MDI client.
inline constexpr const char* kRecordWindowClass = "QorvMDIChild";
// Posted to the parent of a window subclassed for focus return when the
// left button is released over it.
inline constexpr std::uint32_t kMsgReturnFocus = kMsgUser + 74;  // 1098

void GetClientSize(WindowHandle window, Size* size);
// The client size and the room of the scroll bars the style has.
void GetClientSizeWithScrollBars(WindowHandle window, Size* size);

// Sends the message to every descendant of the window's parent (of the MDI
// client when window is 0) but except.
void SendToSiblingWindows(WindowHandle window, WindowHandle except, std::uint32_t message,
                          WParam wParam, LParam lParam);

// When one of the last 8 characters is '#', cuts the title before the
// blank ahead of it and returns the number after it; else 0 and the title
// stays.
unsigned StripWindowNumber(std::u16string* title);
// Gives the window the title, or the title and " #n" with the smallest n
// from 2 that no other record window has (case ignored).
void SetUniqueWindowTitle(WindowHandle window, std::u16string_view title);
// Gives the window the source's title without its number, made unique.
// RetitlingDepth is above 0 while it runs, so that title handlers can tell.
void RetitleLike(WindowHandle window, WindowHandle source);
int RetitlingDepth();

// The width in pixels of text in the control's font; 0 when it cannot be
// measured.
int ControlTextWidth(WindowHandle control, std::u16string_view text);

// Makes the combo box's drop-down list extra + factor times as wide; a
// combo box whose list is always shown grows by as much.
void WidenComboList(WindowHandle combo, int factor, int extra);

// The decimal form of value with ',' between groups of three digits, into
// buffer (at least kThousandsBufferSize bytes); returns buffer.
inline constexpr int kThousandsBufferSize = 27;
char* FormatThousands(char* buffer, std::uint64_t value);

// A frame one border wide around the rectangle (shadow above and left,
// highlight below and right, covering the corners); nothing for an empty
// rectangle. The Inside form frames the rectangle shrunk by one border.
void DrawSunkenFrame(DcHandle dc, const Rect& rect);
void DrawSunkenFrameInside(DcHandle dc, const Rect& rect);
// The raised form: highlight above and left, shadow below and right.
void DrawRaisedFrame(DcHandle dc, const Rect& rect);
void FillWithButtonFace(WindowHandle window, DcHandle dc);

// Subclasses a child window: a left-button release posts kMsgReturnFocus
// to its parent, and the background is erased with the button face. All
// windows so subclassed share one saved procedure: they are of one class.
void SubclassForFocusReturn(WindowHandle window);

// "... This is the name of an existing Norvane file ..." for the name, with
// the caption string, help context 20038.
int ShowWillNotOverwriteMessage(std::uint32_t captionId, const char* name);

// The frame's kMsgNcLButtonDoubleClick: a double-click on the active
// maximised child's icon in the menu bar closes that child. 1 when handled.
int CloseFromMenuBarIcon(WindowHandle frame, int hitTest, Point point);

}  // namespace norvane
