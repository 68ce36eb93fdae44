#pragma once
// Hooks of the UI thread: WH_GETMESSAGE filters every message GetMessage or
// PeekMessage takes out of the queue (the hook may rewrite it through its
// lParam, or swallow it by returning nonzero); WH_MSGFILTER sees the
// messages of modal loops (dialogs, message boxes) and the keys of open
// menus through CallMsgFilter
// and claims one by returning nonzero. The newest hook is called first and
// passes on with CallNextHook.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/core/WindowMessages.h"

namespace norvane {

inline constexpr int kWhMsgFilter = -1;
inline constexpr int kWhGetMessage = 3;
// Codes of WH_MSGFILTER: which modal loop calls.
inline constexpr int kMsgfDialogBox = 0;
inline constexpr int kMsgfMessageBox = 1;
inline constexpr int kMsgfMenu = 2;  // a key in an open menu
// wParam of WH_GETMESSAGE.
inline constexpr WParam kHookRemoved = 1;

// code, wParam and lParam as the kind of hook says; lParam points to the Msg.
using HookProc = LResult (*)(int code, WParam wParam, LParam lParam);
using HookHandle = uint32_t;

// 0 for an unknown kind or a null procedure.
HookHandle SetWindowsHook(int kind, HookProc proc);
bool UnhookWindowsHook(HookHandle hook);
// Calls the hook after this one in its chain; 0 at the chain's end.
LResult CallNextHook(HookHandle hook, int code, WParam wParam, LParam lParam);
// Runs msg through the WH_MSGFILTER hooks: true when one claimed it.
bool CallMsgFilter(Msg* msg, int code);

}  // namespace norvane
