#pragma once
// The common font dialog: a face from the fonts of a device (the screen,
// or a printer's context with kCfPrinterFonts), its size in points and
// whether it is bold or italic, started from the caller's LogFont. Heights
// in the LogFont are in the screen's logical units, as callers convert
// them for the device they draw on.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>

#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

inline constexpr uint32_t kCfScreenFonts = 0x00000001;
inline constexpr uint32_t kCfPrinterFonts = 0x00000002;
inline constexpr uint32_t kCfInitToLogFontStruct = 0x00000040;
inline constexpr uint32_t kCfAnsiOnly = 0x00000400;
inline constexpr uint32_t kCfNoVectorFonts = 0x00000800;
inline constexpr uint32_t kCfLimitSize = 0x00002000;
// A face typed that the device does not have is refused (the dialog stays).
inline constexpr uint32_t kCfForceFontExist = 0x00010000;

struct ChooseFontRecord {
  WindowHandle owner = 0;
  DcHandle printer = 0;        // with kCfPrinterFonts
  LogFont* logFont = nullptr;  // in with kCfInitToLogFontStruct; out
  int pointSize = 0;           // out: tenths of a point
  uint32_t flags = 0;
  int sizeMin = 0, sizeMax = 0;  // points, with kCfLimitSize
};

// True when the user chose a font (in logFont and pointSize).
bool ChooseFont(ChooseFontRecord* record);

// Tests and tools, while the dialog runs: its window (0 when it has none
// of the layer's), and choosing in it as the user would (false when no
// dialog runs or the size is outside its limits).
WindowHandle RunningFontDialog();
bool FontDialogChoose(const std::u16string& face, int points, bool bold, bool italic);
bool FontDialogPress(int button);  // kIdOk or kIdCancel

}  // namespace norvane
