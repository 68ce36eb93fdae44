#pragma once
// The clipboard-viewer chain of the UI thread's windows: the newest viewer
// hears kMsgDrawClipboard each time the clipboard changes (Qt's
// QClipboard::dataChanged) and passes it on to the viewer it displaced;
// a viewer leaving the chain is announced to the head with
// kMsgChangeCbChain so that the viewer before it can relink.
//
// REQUIRES: the UI thread.

#include "Platform/core/Window.h"

namespace norvane {

inline constexpr uint32_t kMsgDrawClipboard = 0x0308;
// wParam: the viewer that leaves, lParam: the viewer after it.
inline constexpr uint32_t kMsgChangeCbChain = 0x030D;

// Makes window the head of the chain; the previous head (0 for none),
// which the window passes the messages on to.
WindowHandle SetClipboardViewer(WindowHandle window);
// Takes remove out of the chain: the head hears kMsgChangeCbChain(remove,
// next) and passes it along; when remove is the head, next becomes it.
bool ChangeClipboardChain(WindowHandle remove, WindowHandle next);
// The head of the chain; 0 for none.
WindowHandle GetClipboardViewer();

}  // namespace norvane
