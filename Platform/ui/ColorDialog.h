#pragma once
// The common colour dialog: ChooseColor over a dialog template the caller
// hands in (kCcEnableTemplateHandle), with the standard controls of our
// own: the 48 basic colours (kColorBox1), 16 custom colours (kColorCustom1,
// the caller's table, changed in place), and, opened with kCcFullOpen or
// "Define custom colours" (kColorMix), red, green and blue boxes, the
// current colour and "Add to custom colours" (kColorAdd). A hook
// (kCcEnableHook) sees every message of the dialog first, kMsgInitDialog
// with lParam the record; a nonzero answer means it handled the message.
// kCcShowHelp shows the Help button (kPshHelp, 1038).
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/core/DialogTemplate.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

inline constexpr uint32_t kCcRgbInit = 0x01;
inline constexpr uint32_t kCcFullOpen = 0x02;
inline constexpr uint32_t kCcPreventFullOpen = 0x04;
inline constexpr uint32_t kCcShowHelp = 0x08;
inline constexpr uint32_t kCcEnableHook = 0x10;
inline constexpr uint32_t kCcEnableTemplate = 0x20;
inline constexpr uint32_t kCcEnableTemplateHandle = 0x40;
inline constexpr uint32_t kCcSolidColor = 0x80;
inline constexpr uint32_t kCcAnyColor = 0x100;

// The record's size as callers give it.
inline constexpr uint32_t kChooseColorSize = 36;

// Controls of the colour dialog's template.
inline constexpr int kColorRed = 706;
inline constexpr int kColorGreen = 707;
inline constexpr int kColorBlue = 708;
inline constexpr int kColorCurrent = 709;
inline constexpr int kColorAdd = 712;
inline constexpr int kColorMix = 719;
inline constexpr int kColorBox1 = 720;
inline constexpr int kColorCustom1 = 721;
inline constexpr int kColorHelp = 0x040E;
inline constexpr int kBasicColorCount = 48;
inline constexpr int kCustomColorCount = 16;

// Extended errors of the colour dialog (CommDlgExtendedError).
inline constexpr uint32_t kCdErrNoTemplate = 0x0003;
inline constexpr uint32_t kCdErrInitialization = 0x0002;

using CcHookProc = uintptr_t (*)(WindowHandle dialog, uint32_t message, WParam wParam,
                                 LParam lParam);

struct ChooseColorRecord {
  uint32_t structSize = kChooseColorSize;
  WindowHandle owner = 0;
  const DialogTemplate* templateHandle = nullptr;  // with kCcEnableTemplateHandle
  ColorRef result = 0;                             // in with kCcRgbInit; out
  ColorRef* customColors = nullptr;                // 16 colours
  uint32_t flags = 0;
  LParam custData = 0;
  CcHookProc hook = nullptr;
  const char16_t* templateName = nullptr;  // templates by name are not offered
};

// True when the user chose a colour (in result); false when cancelled
// (CommDlgExtendedError 0) or on an error (its code there).
bool ChooseColor(ChooseColorRecord* record);
uint32_t ColorDialogExtendedError();

// The basic colours of the dialog, in cell order (6 rows of 8).
const ColorRef* BasicColors();

// The running colour dialog (0 when none), for tests and tools; presses
// kIdOk, kIdCancel, kColorAdd, kColorMix or kColorHelp; selects a cell of
// the basic (custom false) or custom colours.
WindowHandle RunningColorDialog();
bool ColorDialogPress(int button);
bool ColorDialogSelectCell(bool custom, int cell);

}  // namespace norvane
