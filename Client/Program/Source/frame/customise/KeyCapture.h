#pragma once
// The "Enter Keystroke" dialog (113): its Cancel button takes every key,
// and the first keystroke the system leaves free ends the dialog with it.
// A printable key is stored as the character it types (modifiers 0);
// other keys, and Ctrl or Alt combinations, as the virtual key with the
// modifiers held. Esc alone and Alt+F4 cancel; keys the system keeps
// (window switching, menus, the mnemonics of the frame's menu bars) are
// named with a beep and the dialog waits on.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <functional>

#include "Client/Program/Source/ui/DialogObjects.h"

namespace norvane {

inline constexpr std::uint32_t kKeyCaptureDialog = 113;
inline constexpr int kKeyCaptureExample = 1297;
// Posted to the dialog when a keystroke was taken; ends it with 1.
inline constexpr int kKeyCaptureAccept = 1285;
inline constexpr std::uint32_t kTextKeyReserved = 6646;

struct KeyCapture {
  std::uint16_t key = 0;
  std::uint8_t modifiers = 0;
  bool done = false;
};

// The keystrokes the system keeps (bit 1 of the modifiers apart), and Alt
// with a letter that is the mnemonic of a top-level item of the frame's
// no-database, viewing or editing menu bar.
bool IsReservedKeystroke(std::uint16_t key, std::uint8_t modifiers);

class KeyCaptureDialog : public DialogObject {
 public:
  explicit KeyCaptureDialog(KeyCapture* capture) : capture_(capture) {}
  ~KeyCaptureDialog() override;
  intptr_t dialogProc(WindowHandle window, std::uint32_t message, WParam wParam,
                      LParam lParam) override;
  // A key message of the Cancel button; true when the capture took it
  // (the button does not see it).
  bool keyMessage(std::uint32_t message, WParam wParam, LParam lParam);

 private:
  KeyCapture* capture_;
  bool characterTaken_ = false;
};

// Runs the dialog owned by owner, with its help context; true when a
// keystroke was taken (in *capture).
bool CaptureKeystroke(WindowHandle owner, KeyCapture* capture);

// Tests stand in for the dialog: the runner fills the capture and answers
// whether a keystroke was taken. Null puts the dialog back.
using KeystrokeCaptureRunner = std::function<bool(WindowHandle owner, KeyCapture* capture)>;
void SetKeystrokeCaptureRunner(KeystrokeCaptureRunner runner);

}  // namespace norvane
