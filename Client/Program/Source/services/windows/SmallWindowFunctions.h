#pragma once
// Small pieces of the utility library: numbers grouped as the user's locale
// groups them, the tool popups of menu help and tooltip help, the sorting
// of owner-drawn lists and the rich-edit loaders.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

// The 64-bit number (low and high halves) with the digit groups and the
// group separator of the user's locale (ICU), no decimals; the buffer holds
// 32 units and is empty when formatting fails.
void FormatUInt64Grouped(char16_t out[32], std::uint32_t low, std::uint32_t high);
// The same for a named locale ("en_GB").
void FormatUInt64GroupedIn(const char* locale, char16_t out[32], std::uint32_t low,
                           std::uint32_t high);

// Registers a popup class; the desktop draws no drop shadow under the
// layer's tool windows, so the class is registered as it is. 1 or 0.
int RegisterWindowClassWithDropShadow(const WindowClass& windowClass);

// The owner of a tool popup: its first field receives the window.
struct ToolPopupOwner {
  WindowHandle window = 0;
};
// Registers the class and creates a topmost tool popup with a border at
// (0, 0), 100 x 40 dialog units, without an owner window, the owner object
// as its creation parameter. The window, or 0.
WindowHandle CreateToolPopup(ToolPopupOwner* owner, const char* className, WindowProc proc);
// Shows the popup without activating it, above other windows.
void ShowTopmostNoActivate(ToolPopupOwner* owner);

class ListViewControl;
// Sorts the items of an owner-drawn list by its parent's own order: their
// data values are compared pairwise with kMsgCompareItem to the parent
// (stable for equal items), written back to positions 0, 1, 2, ..., and
// the list is repainted.
void SortOwnerDrawnList(ListViewControl* list);

// The rich-edit controls are the layer's own class; the loaders say they
// are there.
int LoadRichEdit1();
int LoadRichEdit2();

// Follows parents (the owner of a top-level window) until a window has
// none, and returns that one; 0 for 0.
WindowHandle RootWindowOf(WindowHandle window);
// Follows parents while the window has the child style; the first that has
// not (a dialog or sheet, not its owner).
WindowHandle TopLevelAncestorOf(WindowHandle window);

}  // namespace norvane
