#pragma once
// The layout of a record window's client area: the front pane with the
// page, the back pane with the extra text below the split line or over the
// whole window, and the front pane's scroll ranges.
//
// REQUIRES: the UI thread.

#include <cstddef>

#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

// LayoutPanes kinds.
inline constexpr int kLayoutSizeChanged = 0;
inline constexpr int kLayoutComplete = 1;
inline constexpr int kLayoutTopMoved = 2;
inline constexpr int kLayoutResized = 3;
inline constexpr int kLayoutRescroll = 4;

// The page scroll bar (a "ScrollBar" control at the client area's right
// edge): only with several records per page and neither split nor extra
// text; range 0 to 1000.
inline constexpr int kPageScrollBarId = 3333;
inline constexpr int kPageScrollRange = 1000;

// The record window's message for a scroll code of the page scroll bar:
// 1064 line up, 1065 page up, 1066 thumb, 1067 page down, 1068 line down;
// 0 for the other codes.
std::uint32_t PageScrollMessage(std::uint32_t code);

// Lays the panes out; nothing before the face width is known.
void LayoutPanes(PerWindow* window, int kind);

// How many faces go on a page of a pane of room pixels: each takes its
// height and one separating pixel less its top-margin lines; fewer than 3
// give 1. A list format, a split window or an unknown face height give 1.
int RecordsPerPage(int room, int faceHeight, int topMarginPixels, bool listFormat, bool split);

// The split line moved, if need be, so that a face of faceHeight fits
// above it: by a scroll-bar height less a border, else by the opposite;
// 0 when neither fits (the back pane then fills the window). Never more
// than the client height less one line, nor the page height.
int FitSplit(int splitY, int faceHeight, int clientHeight, int lineHeight, int pageHeight);

// List layouts: the front pane's vertical range follows the face height
// (max = face height - client height, plus a scroll-bar height less a
// border under a horizontal bar). A range that becomes 0 disables the bar
// and one that leaves 0 enables it with the origin at the top; an origin
// beyond the new maximum is moved back to it.
void FollowFaceHeight(PerWindow* window, WindowHandle pane, int faceHeight);

// The record area's margins for automation. SetAreaMargins refuses
// negative margins and margins that leave no room for the record area;
// mode 1 only checks, mode 0 also keeps them and lays the panes out.
// GetAreaMargins gives them as stored (mode 0) or as they stand while the
// window is maximised (mode 1: the frame's borders added, the top not
// below 0).
bool SetAreaMargins(PerWindow* window, int mode, const Rect& margins);
bool GetAreaMargins(PerWindow* window, int mode, Rect* margins);

// n bytes from the C heap, zero-filled; null when out of memory (and for
// n of 0).
void* AllocZeroed(std::size_t n);

}  // namespace norvane::windows
