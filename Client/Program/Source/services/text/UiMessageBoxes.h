#pragma once
// The user-interface toolkit's message boxes, installed by the toolkit when
// it starts (it sits above these services). Until then a box is not shown
// and its result is 0. Tests install a recording box.

#include <cstdint>

#include "Platform/core/WindowMessages.h"

namespace norvane {

// Shows text under caption with a style of box flags (below), with a Help
// button for helpContext when it is not 0; returns the button pressed.
using UiMessageBoxFunction = int (*)(WindowHandle owner, std::uint32_t helpContext,
                                     const char* text, const char* caption, std::uint32_t style);
using UiMessageBoxFunctionW = int (*)(WindowHandle owner, std::uint32_t helpContext,
                                      const char16_t* text, const char16_t* caption,
                                      std::uint32_t style);

void InstallUiMessageBoxes(UiMessageBoxFunction narrow, UiMessageBoxFunctionW wide);

int ShowInstalledMessageBox(WindowHandle owner, std::uint32_t helpContext, const char* text,
                            const char* caption, std::uint32_t style);
int ShowInstalledMessageBoxW(WindowHandle owner, std::uint32_t helpContext, const char16_t* text,
                             const char16_t* caption, std::uint32_t style);

// Box styles the services use.
inline constexpr std::uint32_t kBoxIconHand = 0x0010;
inline constexpr std::uint32_t kBoxTaskModal = 0x2000;
inline constexpr std::uint32_t kBoxHelp = 0x4000;

}  // namespace norvane
