#pragma once
// The caret indicator: in place of a message box, a small icon that shows
// up centred on the text caret and fades out within two seconds (a search
// that found nothing, a spelling check without mistakes). Any key, click or
// mouse movement beyond the double-click rectangle removes it at once; a
// second show restarts the fade. The window is a layered, mouse-transparent
// tool window: the icon is painted at falling opacity over whatever lies
// beneath, and clicks reach the window under it.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/ui/Bitmaps.h"

namespace norvane {

// Kinds of indicator and the icons they show.
inline constexpr int kIndicatorNotFound = 0;    // icon 136 of the program
inline constexpr int kIndicatorNoMistakes = 1;  // icon 115 of the resource library
inline constexpr std::uint16_t kNoMistakesIcon = 115;
inline constexpr std::uint32_t kIndicatorFadeMs = 2000;
inline constexpr std::uint32_t kIndicatorTimerMs = 200;
inline constexpr const char* kIndicatorClass = "Norvane Spelling Status";

// The icon the indicator paints and its size.
class FadingIcon {
 public:
  // 1, or 0 for a null icon or one without a picture.
  int setIcon(IconHandle icon);
  // Paints the icon at (x, y) with the opacity of the remaining time:
  // opaque with the whole duration left, invisible with none. 1 or 0.
  int draw(DcHandle dc, int x, int y, std::int32_t remaining, std::int32_t duration);
  IconHandle icon() const { return icon_; }
  Size size() const { return size_; }

 private:
  IconHandle icon_ = 0;
  Size size_;
};

class CaretIndicator {
 public:
  // Shows the indicator of the kind at the caret of window (which the
  // caret's coordinates belong to); nonzero when shown, 0 when it cannot be
  // (no icon, no window, no caret): the caller then shows its message box.
  static int show(WindowHandle window, int kind);
  // The indicator's window, 0 before the first show.
  static WindowHandle window();
  // The clock the fade is measured by; null gives GetTickCount back.
  static void setClockForTests(std::uint32_t (*clock)());
};

}  // namespace norvane
