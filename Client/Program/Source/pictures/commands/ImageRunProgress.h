#pragma once
// The progress dialog of a command that goes through several pictures
// (none for one): the pictures done out of the count, and Cancel.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/core/WindowMessages.h"

namespace norvane {

class ProgressDialog;

class ImageRunProgress {
 public:
  // captionId or textId may be 0 (the dialog's own).
  ImageRunProgress(WindowHandle owner, int count, std::uint32_t captionId, std::uint32_t textId);
  ~ImageRunProgress();
  ImageRunProgress(const ImageRunProgress&) = delete;
  ImageRunProgress& operator=(const ImageRunProgress&) = delete;

  // Shows done pictures finished; false once the user pressed Cancel.
  bool step(int done);
  // The dialog's window while one runs (tests), else 0.
  static WindowHandle running();

 private:
  ProgressDialog* dialog_ = nullptr;
  bool cancelled_ = false;
};

}  // namespace norvane
