/*
 * Runs a modal dialog that records one keystroke as a key and modifier bits. The Cancel button
 * holds the focus and its window procedure is replaced, so key messages reach keyMessage through
 * g_capture before the button sees them. keyMessage fills the caller's KeyCapture and posts an
 * accept or cancel command, on which dialogProc ends the dialog. A runner, when set, takes the
 * place of the whole dialog.
 */
#include "Client/Program/Source/frame/customise/KeyCapture.h"

#include <string>
#include <utility>

#include "Client/Program/Source/frame/customise/CommandMenuText.h"
#include "Client/Program/Source/frame/customise/DefinitionEditor.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/KeyboardMap.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// With this bit the key is a virtual key, without it a character. Ctrl+Shift with a virtual key
// gives 0x01 + 0x04 + 0x08 = 0x0D, the form used in kReserved.
constexpr std::uint8_t kCaptureVirtual = 0x01;
constexpr std::uint8_t kCaptureShift = 0x04;
constexpr std::uint8_t kCaptureCtrl = 0x08;
constexpr std::uint8_t kCaptureAlt = 0x10;
constexpr std::uint16_t kCaptureF4 = 0x73;
constexpr std::uint16_t kCaptureEsc = 0x1B;
constexpr std::uint16_t kCaptureSpace = 0x20;
// lParam bit 30: the key was down before (an auto-repeat).
constexpr LParam kPreviouslyDown = LParam{1} << 30;

// Modifiers must match exactly: the entry for Ctrl+F4 does not cover Ctrl+Shift+F4.
struct ReservedKey {
  std::uint8_t modifiers;
  std::uint16_t key;
};
constexpr ReservedKey kReserved[] = {
    {0x09, 0x73},  // Ctrl+F4
    {0x09, 0x09},  // Ctrl+Tab
    {0x09, 0x75},  // Ctrl+F6
    {0x0D, 0x75},  // Ctrl+Shift+F6
    {0x01, 0x79},  // F10
    {0x05, 0x79},  // Shift+F10
    {0x11, 0xBD},  // Alt+-
    {0x11, 0x73},  // Alt+F4
    {0x11, 0x75},  // Alt+F6
    {0x15, 0x75},  // Alt+Shift+F6
};

// The virtual keys a keystroke may be made of; the rest (modifier keys
// alone, locks, keys of other uses) go on to the button.
bool TakenKey(std::uint32_t key) {
  struct Range {
    std::uint32_t first, last;
  };
  // Both ends of a range are included. The Ctrl key, 17, falls between 13 and 19 and is refused;
  // F10, 121, lies within 96 to 135.
  static constexpr Range kTaken[] = {{8, 9},     {12, 13},   {19, 19},  {27, 27},
                                     {32, 57},   {65, 90},   {96, 135}, {146, 146},
                                     {166, 183}, {186, 192}, {219, 223}};
  for (const Range& range : kTaken)
    if (key >= range.first && key <= range.last) return true;
  return false;
}

// The one capture under way: the Cancel button's procedure reaches it.
KeyCaptureDialog* g_capture = nullptr;
WindowProc g_buttonProc = nullptr;
KeystrokeCaptureRunner g_runner;

LResult CaptureButtonProc(WindowHandle button, std::uint32_t message, WParam wParam,
                          LParam lParam) {
  // Without this answer the dialog manager would use Tab, Enter, Esc and the arrows itself and
  // they could not be captured.
  if (message == kMsgGetDlgCode) return kDlgcWantAllKeys;
  if ((message == kMsgKeyDown || message == kMsgSysKeyDown || message == kMsgChar) &&
      g_capture != nullptr && g_capture->keyMessage(message, wParam, lParam))
    return 0;
  return CallWindowProc(g_buttonProc, button, message, wParam, lParam);
}

}  // namespace

bool IsReservedKeystroke(std::uint16_t key, std::uint8_t modifiers) {
  // Bit 0x02 plays no part in the comparison: 0x0B is compared as 0x09.
  const auto compared = static_cast<std::uint8_t>(modifiers & ~0x02);
  for (const ReservedKey& reserved : kReserved)
    if (reserved.key == key && reserved.modifiers == compared) return true;
  // Menu bar letters are reserved with Alt alone; adding Shift or Ctrl makes the keystroke
  // available.
  return compared == (kCaptureVirtual | kCaptureAlt) && key >= 'A' && key <= 'Z' &&
         IsMenuBarMnemonic(static_cast<char16_t>(key));
}

KeyCaptureDialog::~KeyCaptureDialog() {
  // Cleared only if it still points here, so that another dialog's capture is not cut off.
  if (g_capture == this) g_capture = nullptr;
}

// Returns true when the message is used up and false when the button should have it. One key press
// can arrive twice, as a key-down and then as a character.
bool KeyCaptureDialog::keyMessage(std::uint32_t message, WParam wParam, LParam lParam) {
  const bool repeat = (lParam & kPreviouslyDown) != 0;
  if (message == kMsgChar) {
    // Characters up to the space are keys already taken (Tab, Enter, Esc,
    // Ctrl with a letter), never characters.
    if (repeat || wParam <= kCaptureSpace) return true;
    // The character replaces what the key-down stored: the A key first gives 65 with modifiers
    // 0x01, then 'a' makes it 97 with 0. Ctrl+A keeps its virtual key, because its character, 1,
    // was dropped above.
    capture_->key = static_cast<std::uint16_t>(wParam);
    capture_->modifiers = 0;
    if (!characterTaken_) {
      characterTaken_ = true;
      if (!capture_->done) PostLocalMessage(window, kMsgCommand, kKeyCaptureAccept, 0);
      capture_->done = true;
    }
    return true;
  }
  // The first key stands. A key still held from before the dialog opened counts as a repeat and is
  // swallowed too.
  if (repeat || capture_->done) return true;
  const auto key = static_cast<std::uint16_t>(wParam);
  if (!TakenKey(key)) return false;
  std::uint8_t modifiers = kCaptureVirtual;
  if (GetKeyState(kVkShift) < 0) modifiers |= kCaptureShift;
  if (GetKeyState(kVkControl) < 0) modifiers |= kCaptureCtrl;
  if (GetKeyState(kVkMenu) < 0) modifiers |= kCaptureAlt;
  // Must come before the reserved test: Alt+F4 is also in kReserved and would only beep there.
  if ((key == kCaptureF4 && modifiers == (kCaptureVirtual | kCaptureAlt)) ||
      (key == kCaptureEsc && modifiers == kCaptureVirtual)) {
    PostLocalMessage(window, kMsgCommand, kIdCancel, 0);
    capture_->done = true;
    return true;
  }
  // done stays false, so the user can go on to try another key.
  if (IsReservedKeystroke(key, modifiers)) {
    SetDlgItemText(window, kKeyCaptureExample,
                   AnsiToUtf16Text(KeyNameText(modifiers, key)) + DialogUiText(kTextKeyReserved));
    MessageBeep(kMbIconExclamation);
    return true;
  }
  // A plain space is stored as a character here because the character branch drops it. With a
  // modifier it remains a virtual key.
  if (key == kCaptureSpace && modifiers == kCaptureVirtual) {
    capture_->key = ' ';
    capture_->modifiers = 0;
  } else {
    capture_->key = key;
    capture_->modifiers = modifiers;
  }
  capture_->done = true;
  // Posted rather than ending the dialog here, so that a character already queued for the same key
  // can still replace the virtual key.
  PostLocalMessage(window, kMsgCommand, kKeyCaptureAccept, 0);
  return true;
}

intptr_t KeyCaptureDialog::dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                      LParam lParam) {
  (void)lParam;
  switch (message) {
    case kMsgInitDialog: {
      g_capture = this;
      const WindowHandle button = GetDlgItem(dialog, kIdCancel);
      if (button != 0) {
        const WindowProc own = SetWindowProc(button, CaptureButtonProc);
        // If the button already has this procedure, saving it would make CaptureButtonProc call
        // itself without end.
        if (own != CaptureButtonProc) g_buttonProc = own;
        SetFocus(button);
      }
      // The focus is set here.
      return 0;
    }
    case kMsgCommand:
      switch (wParam & 0xFFFF) {
        case kKeyCaptureAccept:
          EndDialog(dialog, 1);
          return 1;
        case kIdCancel:
          EndDialog(dialog, 0);
          return 1;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

bool CaptureKeystroke(WindowHandle owner, KeyCapture* capture) {
  *capture = KeyCapture{};
  if (g_runner) return g_runner(owner, capture);
  KeyCaptureDialog dialog(capture);
  const HelpContextScope help(kKeyCaptureDialog);
  const bool taken = DoModalDialogObject(kKeyCaptureDialog, owner, &dialog) == 1;
  // Both tests matter: cancelling by key sets done as well, but ends the dialog with 0.
  return taken && capture->done;
}

// An empty runner brings the dialog back.
void SetKeystrokeCaptureRunner(KeystrokeCaptureRunner runner) { g_runner = std::move(runner); }

}  // namespace norvane
