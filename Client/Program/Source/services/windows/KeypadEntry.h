#pragma once
// Alt+keypad character entry in every window of the client: with Alt held,
// the character's number typed on the keypad in decimal, or in hexadecimal
// after Alt+U or Alt+keypad '.', is delivered as WM_CHAR units when Alt is
// released. Decimal numbers up to 255 are bytes of code page 437, or of
// Windows-1252 when the first digit was 0. A hexadecimal entry started and
// ended without a number starts the Character Map (or brings the running one
// forward). One WH_GETMESSAGE hook of the UI thread does it all,
// rewriting or swallowing key messages before any window sees them.
//
// REQUIRES: the UI thread.

#include <sys/types.h>

#include <cstdint>

#include "Platform/core/WindowMessages.h"

namespace norvane {

struct KeypadEntryState {
  int disabled = 0;
  std::uint32_t hook = 0;
  int active = 0;
  int ansiSource = 0;
  std::uint32_t base = 10;
  std::uint32_t value = 0;
  LParam uKeyData = 0;
};

// Posted to the frame's main window (wParam the function, lParam 0) when a
// hexadecimal entry ends without a number; the frame calls the function.
inline constexpr std::uint32_t kMsgStartCharacterMap = kMsgUser + 330;
using FrameCallback = int (*)(LParam argument);

// Installed by InitUiLibrary, removed by TermUiLibrary.
void InstallKeypadHook();
void RemoveKeypadHook();
// While set no new entry starts (the frame sets it while a menu is open).
void SetKeypadEntryDisabled(int flag);
const KeypadEntryState& KeypadEntry();

LResult KeypadHookProc(int code, WParam removal, LParam message);
// The state machine; may change the message in place (message 0: swallowed).
void KeypadEntryFilter(Msg* msg);

// How the Character Map program is started, watched and brought forward;
// tests install one that records.
class CharacterMapLauncher {
 public:
  virtual ~CharacterMapLauncher() = default;
  virtual pid_t start(const char* program) = 0;
  virtual bool isRunning(pid_t pid) = 0;
  virtual void bringForward(pid_t pid) = 0;
};
// Null puts the desktop's launcher back.
void InstallCharacterMapLauncher(CharacterMapLauncher* launcher);
// The program: the private ini file's [Norvane] "Character Map", by default
// "gucharmap".
const char* CharacterMapProgram(char* buffer, std::uint32_t size);
// Brings the running Character Map forward, or starts one; 1 when one runs.
int StartCharacterMap(LParam ignored);
pid_t CharacterMapProcessId();

// The first visible top-level window of a process, 0 for none.
WindowHandle FindProcessWindow(pid_t pid);

}  // namespace norvane
