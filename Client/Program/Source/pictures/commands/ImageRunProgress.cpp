/*
 * Drives one progress dialog through a run of pictures: the constructor opens it, step moves it on
 * and tells the caller whether to continue, and the destructor closes it.
 */
#include "Client/Program/Source/pictures/commands/ImageRunProgress.h"

#include "Client/Program/Source/ui/ProgressDialog.h"

namespace norvane {

namespace {

ProgressDialog* g_runningImageProgress = nullptr;

}  // namespace

ImageRunProgress::ImageRunProgress(WindowHandle owner, int count, std::uint32_t captionId,
                                   std::uint32_t textId) {
  // Without a dialog, here or when creation fails, step answers true and the run cannot be
  // cancelled.
  if (count < 2) return;
  dialog_ = CreateProgressDialog(owner, 0, captionId, 0);
  if (dialog_ == nullptr) return;
  dialog_->setTotal(count);
  dialog_->begin(textId);
  g_runningImageProgress = dialog_;
}

ImageRunProgress::~ImageRunProgress() {
  if (dialog_ == nullptr) return;
  // A run started later may have replaced the pointer, which is then left alone.
  if (g_runningImageProgress == dialog_) g_runningImageProgress = nullptr;
  dialog_->end();
  DestroyProgressDialog(dialog_);
}

bool ImageRunProgress::step(int done) {
  if (dialog_ == nullptr) return true;
  dialog_->setDone(done);
  // A button pressed is reported once: Cancel is the only one.
  if (dialog_->report(1) > 0 || dialog_->isCancelled() != 0) cancelled_ = true;
  return !cancelled_;
}

WindowHandle ImageRunProgress::running() {
  return g_runningImageProgress != nullptr ? g_runningImageProgress->window() : 0;
}

}  // namespace norvane
