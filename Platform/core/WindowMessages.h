#pragma once
// The basic types of windows and message loops: handles, message parameters,
// the queued message, window procedures and the message numbers the platform
// itself gives meaning to.

#include <cstdint>

namespace norvane {

// A window handle. 32 bits, so that it fits the 32-bit slots of stored and
// shared structures; unique for the user across processes; 0 is no window.
using WindowHandle = uint32_t;
// A thread of this process, as its kernel thread id.
using ThreadId = uint32_t;
using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;
using TimerId = uintptr_t;

// As a window filter of GetMessage / PeekMessage: only thread messages.
inline constexpr WindowHandle kThreadMessagesOnly = 0xFFFFFFFFu;

struct Msg {
  WindowHandle window = 0;  // 0 for a thread message
  uint32_t message = 0;
  WParam wParam = 0;
  LParam lParam = 0;
  uint32_t time = 0;  // GetTickCount() when the message was posted
  // The post arrived from another process (its parameters are not
  // pointers or handles of this process).
  bool fromOtherProcess = false;
};

using WindowProc = LResult (*)(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// What WM_NCCREATE and WM_CREATE carry in lParam (as a pointer to it).
// The geometry, style, parent and id are for windowing layers above (the
// user-interface layer); windows of the plain loop leave them 0.
struct CreateInfo {
  void* createParam = nullptr;
  const char* className = nullptr;
  const char* title = nullptr;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  WindowHandle parent = 0;
  uintptr_t id = 0;  // control id of a child window
  // A window of this process alone: not entered in the per-user window
  // table (no file is written for it), so no other process finds it, lists
  // it or posts to it; its handle lies at WindowTable::kFirstProcessOnly or
  // above, where the table gives none. For windows only their own process
  // addresses (timers, a thread's own signals).
  bool processOnly = false;
};

// Message numbers with a meaning of their own.
inline constexpr uint32_t kMsgNull = 0x0000;
// Sent while CreateWindow runs; lParam points to a CreateInfo. Returning -1
// from kMsgCreate fails the creation.
inline constexpr uint32_t kMsgCreate = 0x0001;
// Sent by DestroyWindow before the window goes.
inline constexpr uint32_t kMsgDestroy = 0x0002;
inline constexpr uint32_t kMsgClose = 0x0010;
inline constexpr uint32_t kMsgQueryEndSession = 0x0011;
// Ends GetMessage; wParam is the code given to PostQuitMessage.
inline constexpr uint32_t kMsgQuit = 0x0012;
// The session ends (SIGTERM or SIGHUP): wParam 1, lParam the signal number.
inline constexpr uint32_t kMsgEndSession = 0x0016;
// The first message a window receives; lParam points to a CreateInfo.
// Returning 0 fails the creation.
inline constexpr uint32_t kMsgNcCreate = 0x0081;
// The last message a window receives.
inline constexpr uint32_t kMsgNcDestroy = 0x0082;
// A timer is due: wParam the timer id.
inline constexpr uint32_t kMsgTimer = 0x0113;
// To a dialog's owner when its modal loop has emptied its queue.
inline constexpr uint32_t kMsgEnterIdle = 0x0121;
// First number for a program's private messages.
inline constexpr uint32_t kMsgUser = 0x0400;
// The range of RegisterWindowMessage.
inline constexpr uint32_t kMsgRegisteredFirst = 0xC000;
inline constexpr uint32_t kMsgRegisteredLast = 0xFFFF;

// PeekMessage removal flags.
inline constexpr unsigned kPeekNoRemove = 0;
inline constexpr unsigned kPeekRemove = 1;

}  // namespace norvane
