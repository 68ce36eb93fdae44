#pragma once
// "QorvHue": a grid of up to 256 colour cells that remembers recently used
// colours, "QorvDiffMarker": the small red diamond that marks a value which
// differs from its reference (a click posts kMsgCommand with its id to the
// parent), and their registration.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/core/Window.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

inline constexpr const char* kColourGridClass = "QorvHue";
inline constexpr const char* kDiffMarkerClass = "QorvDiffMarker";
inline constexpr int kColourGridCells = 256;

// Messages of "QorvHue" (wParam, lParam -> result).
inline constexpr uint32_t kHueGetCount = kMsgUser;        // -> count
inline constexpr uint32_t kHueSetCount = kMsgUser + 1;    // count, fit -> count
inline constexpr uint32_t kHueGetColour = kMsgUser + 2;   // cell -> colour
inline constexpr uint32_t kHueSetColour = kMsgUser + 3;   // cell, colour -> 1
inline constexpr uint32_t kHueGetCurrent = kMsgUser + 4;  // -> cell
inline constexpr uint32_t kHueSetCurrent = kMsgUser + 5;  // cell -> 1
inline constexpr uint32_t kHueFind = kMsgUser + 6;        // exact, colour -> cell or -1
inline constexpr uint32_t kHueAddRecent = kMsgUser + 7;   // -, colour -> cell or -1
inline constexpr uint32_t kHueTouch = kMsgUser + 8;       // cell -> 1
inline constexpr uint32_t kHueSetFirstReplaceable = kMsgUser + 9;
inline constexpr uint32_t kHueSetMarked = kMsgUser + 10;  // -, colour -> 1
inline constexpr uint32_t kHueGetMarked = kMsgUser + 11;
inline constexpr uint32_t kHueNextByUse = kMsgUser + 12;  // -, colour or -1 -> colour or -1
inline constexpr ColorRef kEmptyCell = 0xFFFFFFFF;

// The layout a grid of count cells gets in a client area of that size.
struct ColourGridLayout {
  int columns = 1;
  int rows = 1;
  int cellWidth = 0;
  int cellHeight = 0;
};
ColourGridLayout LayOutColourGrid(int count, int clientWidth, int clientHeight);

// Each registers once per run; 1, or 0 on failure.
int RegisterColourGridClass();
int RegisterDiffMarkerClass();
// Registers a control class of one data slot unless *registered says it
// was; 1, or 0 on failure.
int RegisterControlClassOnce(bool* registered, const char* name, WindowProc proc);

}  // namespace norvane
