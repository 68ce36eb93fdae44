#pragma once
// The dialogs of Override Resolution (28826) and Override Size (28827) for
// a new picture: what the picture claims, its pending override and the
// values its source saved, and the user's choice. Resolutions are in
// quarter dots per inch, as pictures keep them; a size is positive for a
// new width, negative for a new height and 0 for none.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Platform/core/Window.h"

namespace norvane {

inline constexpr std::uint32_t kResolutionDialog = 28826;
inline constexpr std::uint32_t kSizeDialog = 28827;

struct ResolutionChoice {
  int claimedX = 0, claimedY = 0;    // the picture's own resolution
  int overrideX = 0, overrideY = 0;  // the pending override, 0 for none
  int savedX = 0, savedY = 0;        // the source's saved pair
};

struct SizeChoice {
  int width = 0, height = 0;  // the original size
  int pending = 0;            // the pending new size
  int saved = 0;              // the source's saved new size
};

// Runs the resolution dialog: true on OK with the override chosen in
// *x, *y (both 0 when the check box is off; a box that holds no number
// gives 0).
bool AskResolutionOverride(WindowHandle owner, const ResolutionChoice& choice, int* x, int* y);
// Runs the size dialog: true on OK with the new size chosen in *size.
bool AskSizeOverride(WindowHandle owner, const SizeChoice& choice, int* size);
// The unsigned number an edit of the dialog holds (blanks around allowed,
// at most 1,000,000); 0 when it holds none.
int DialogEditNumber(WindowHandle dialog, int id);
// The one of the two dialogs that is up, else 0.
WindowHandle RunningOverrideDialog();

}  // namespace norvane
