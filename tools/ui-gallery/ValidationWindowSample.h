#pragma once
// The Validation window as a refused save leaves it: a card of three
// fields, a word list on "colour" and a length range on "code", both
// failing, shown over the owner window.

#include "Platform/core/Window.h"

namespace norvane {

// The window's picture saved to pngFile after settle let it paint: 0, or 2
// when it cannot be built.
int ShowValidationWindowSample(WindowHandle owner, const char* pngFile, void (*settle)(int));

}  // namespace norvane
