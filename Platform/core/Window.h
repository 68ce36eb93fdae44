#pragma once
// Windows: classes registered by name with a window procedure, windows that
// belong to the thread that created them, per-window data, and the per-user
// window table that lets other processes find them and post to them.
//
// A window may be used (sent to, destroyed, given timers) only on its own
// thread; posting works from anywhere, other processes of the user included.

#include <cstdint>
#include <functional>
#include <string>

#include "Platform/core/PlatformStatus.h"
#include "Platform/core/WindowMessages.h"
#include "Platform/core/WindowTable.h"

namespace norvane {

struct WindowClass {
  const char* name = nullptr;  // compared without regard to ASCII case
  WindowProc proc = nullptr;
  int dataSlots = 1;  // number of intptr_t slots of window data, 0 to 64
  // Extra window bytes, 0 to 256, zeroed at creation, read and written by
  // byte offset with GetWindowLong and GetWindowWord.
  int extraBytes = 0;
  // Handles the user-interface layer gives meaning to (Platform/ui): the
  // class's icon, the cursor shown over the client area of a window that
  // chooses none itself, and the brush that erases the background. 0 for
  // none; the layer never deletes them.
  uint32_t icon = 0;
  uint32_t cursor = 0;
  uint32_t background = 0;
};

// kPlatformExists when a class of that name is registered in this process.
[[nodiscard]] PlatformStatus RegisterClass(const WindowClass& windowClass);
// For a caller that registers its class each time it may be first (each
// window made, each test): a class of that name registered already counts
// as done, and any other failure is a soft assertion.
void RegisterClassOnce(const WindowClass& windowClass);
// Forgets a registered class (ASCII case ignored); windows made of it keep
// their procedure. kPlatformNotFound when no class has the name.
[[nodiscard]] PlatformStatus UnregisterClass(const char* className);
// The window procedure of a registered class; null when none has the name.
WindowProc GetClassWindowProc(const char* className);
// Every field of a registered class (name: className itself); false when
// none has the name.
bool GetClassInfo(const char* className, WindowClass* windowClass);

// Creates a window of a registered class on the calling thread and enters
// it in the window table. The procedure receives kMsgNcCreate, then
// kMsgCreate, both with lParam pointing to a CreateInfo that carries
// createParam; 0 from the first or -1 from the second ends the window again.
// Returns 0 on failure (unknown class, title over WindowTable::kMaxTitle
// bytes, no runtime folder).
WindowHandle CreateWindow(const char* className, const char* title, void* createParam);
// The same with every field of info (className and title as above); the
// thread's LoopHost, if any, is told of the window before kMsgNcCreate.
WindowHandle CreateWindow(const CreateInfo& info);

// Sends kMsgDestroy and kMsgNcDestroy, stops the window's timers, drops the
// messages still queued for it and removes it from the table. False for a
// window that is not one of this thread's.
bool DestroyWindow(WindowHandle window);

// Calls the window's procedure at once and returns its result. Only for a
// window of the calling thread; for any other window nothing is called and
// the result is 0 (a window of another thread trips a soft assertion).
LResult SendMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// True while window's procedure is running for message somewhere up the
// calling thread's stack of sent and dispatched messages.
bool IsHandlingMessage(WindowHandle window, uint32_t message);

// Passes a message a procedure got on to another window: SendMessage, unless
// that window is itself handling the same message further up this thread's
// stack, that is, the message came from it. A message two windows hand to
// each other (a frame and its active child) is then handled once by each
// instead of going round until the stack runs out. False when nothing was
// sent; *result (when given) is the target's answer, else 0.
bool ForwardMessage(WindowHandle target, uint32_t message, WParam wParam, LParam lParam,
                    LResult* result = nullptr);

// What a procedure returns for messages it does not handle: kMsgNcCreate 1
// (go on), kMsgClose destroys the window, kMsgQueryEndSession 1; else 0.
LResult DefWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// The window's procedure, and its replacement (subclassing): SetWindowProc
// returns the previous one; null for a window that is not this thread's.
WindowProc GetWindowProc(WindowHandle window);
WindowProc SetWindowProc(WindowHandle window, WindowProc proc);
inline LResult CallWindowProc(WindowProc proc, WindowHandle window, uint32_t message, WParam wParam,
                              LParam lParam) {
  return proc == nullptr ? 0 : proc(window, message, wParam, lParam);
}

// The class name of a window of this process; false when there is none.
bool GetWindowClassName(WindowHandle window, std::string* name);

// True for a live window of this process.
bool IsWindow(WindowHandle window);
// True for a live window of the calling thread: one SendMessage can reach
// (a window of another thread takes posts only).
bool IsWindowOfCurrentThread(WindowHandle window);

// Window data slots; 0 (and no change) for an unknown window or slot.
// SetWindowData returns the previous value.
intptr_t GetWindowData(WindowHandle window, int slot);
intptr_t SetWindowData(WindowHandle window, int slot, intptr_t value);

// The class's extra window bytes at a byte offset: 32 bits (Long) or 16
// bits (Word), little-endian. 0 (and no change) for an unknown window or
// when the field does not lie wholly inside the extra bytes. The setters
// return the previous value.
int32_t GetWindowLong(WindowHandle window, int offset);
int32_t SetWindowLong(WindowHandle window, int offset, int32_t value);
uint16_t GetWindowWord(WindowHandle window, int offset);
uint16_t SetWindowWord(WindowHandle window, int offset, uint16_t value);

// The windows of every running process of the user, oldest first; stops
// when visit returns false.
void EnumWindows(const std::function<bool(const WindowInfo&)>& visit);

// The oldest live window of the class (ASCII case ignored) and, when title
// is not null, that title (case ignored too); 0 when there is none.
WindowHandle FindWindow(const char* className, const char* title);

}  // namespace norvane
