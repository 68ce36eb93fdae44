#pragma once
// Message boxes, built as dialogs of the dialog manager: icon, text, the
// buttons of the style, a Help button with MB_HELP whose press (or F1)
// calls the caller's help callback with the context id (or sends kMsgHelp
// to the owner without one). Task-modal boxes disable every top-level
// window of the thread while they run.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/ui/UiMessages.h"

namespace norvane {

inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbOkCancel = 0x1;
inline constexpr uint32_t kMbAbortRetryIgnore = 0x2;
inline constexpr uint32_t kMbYesNoCancel = 0x3;
inline constexpr uint32_t kMbYesNo = 0x4;
inline constexpr uint32_t kMbRetryCancel = 0x5;
inline constexpr uint32_t kMbCancelTryContinue = 0x6;
inline constexpr uint32_t kMbTypeMask = 0xF;
inline constexpr uint32_t kMbIconHand = 0x10;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbIconExclamation = 0x30;
inline constexpr uint32_t kMbIconAsterisk = 0x40;
inline constexpr uint32_t kMbIconMask = 0xF0;
inline constexpr uint32_t kMbDefButton2 = 0x100;
inline constexpr uint32_t kMbDefButton3 = 0x200;
inline constexpr uint32_t kMbDefButton4 = 0x300;
inline constexpr uint32_t kMbDefMask = 0xF00;
inline constexpr uint32_t kMbApplModal = 0x0000;
inline constexpr uint32_t kMbSystemModal = 0x1000;
inline constexpr uint32_t kMbTaskModal = 0x2000;
inline constexpr uint32_t kMbHelp = 0x4000;

using MessageBoxCallback = void (*)(HelpInfo* help);

struct MessageBoxParams {
  WindowHandle owner = 0;
  std::u16string text;
  std::u16string caption;
  uint32_t style = 0;
  uintptr_t contextHelpId = 0;
  MessageBoxCallback callback = nullptr;
};

// The id of the button that ended the box (kIdOk, kIdCancel, ...); 0 when
// the box cannot be made.
int MessageBoxIndirect(const MessageBoxParams& params);
int MessageBox(WindowHandle owner, std::u16string_view text, std::u16string_view caption,
               uint32_t style);

// The system sound of a kind (kMbIcon* or 0xFFFFFFFF for the simple beep).
// Each call is also recorded, for tests: TakeRecordedBeeps gives the kinds
// since the last call.
bool MessageBeep(uint32_t kind);
std::vector<uint32_t> TakeRecordedBeeps();

}  // namespace norvane
