#pragma once
// "QorvBar", the bar of the progress dialogs: a position of a range, drawn
// as a filled part, or as a gradient while there is no range; a click asks
// for a sound when the operation ends (the marker in the corner), a second
// click takes the request back.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

inline constexpr const char* kQorvBarClass = "QorvBar";
inline constexpr std::uint32_t kBarSetRange = kMsgUser;         // lParam: range
inline constexpr std::uint32_t kBarSetPosition = kMsgUser + 1;  // lParam: position, -1 the range
inline constexpr std::uint32_t kBarEnded = kMsgUser + 3;        // plays the asked-for sound
// Window data slots.
inline constexpr int kBarPositionSlot = 0;
inline constexpr int kBarRangeSlot = 1;
inline constexpr int kBarSoundSlot = 2;

// 1, or 0 when the class cannot be registered.
int RegisterQorvBarClass();

// Paints a bar into area of dc: the filled part up to the position in the
// active caption colour and the rest in the inactive one, or, with no range
// or a position past it, the 33-band gradient from one to the other; with
// the sound marker a frame-sized block in the corner is inverted.
void PaintQorvBar(DcHandle dc, const Rect& area, std::int32_t position, std::int32_t range,
                  bool soundWanted);

}  // namespace norvane
