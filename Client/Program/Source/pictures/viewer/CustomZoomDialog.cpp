/*
 * Runs the modal dialog that lets the user type a zoom percentage and choose what 100 % means.
 * AskCustomZoom hands the caller's ImageZoom to a dialog object, which fills the controls from it
 * on initialisation and writes back to it only on OK. The running handle is shared by the whole
 * file, so one dialog at a time is assumed.
 */
#include "Client/Program/Source/pictures/viewer/CustomZoomDialog.h"

#include <string>

#include "Client/Program/Source/pictures/commands/PictureOverrideDialogs.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr int kPercentEdit = 1099;
constexpr int kPhysicalRadio = 1100;
constexpr int kPixelsRadio = 1101;
// 9 itself is refused and 10 is the least percentage taken.
constexpr long kLeastPercent = 9;  // exclusive
constexpr long kMostPercent = 10000;

WindowHandle g_running = 0;

class CustomZoomDialog final : public DialogObject {
 public:
  CustomZoomDialog(ImageZoom* zoom, Point bottomLeft) : zoom_(zoom), bottomLeft_(bottomLeft) {}

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) override {
    if (message == kMsgInitDialog) {
      (void)DialogObject::dialogProc(dialog, message, wParam, lParam);
      g_running = dialog;
      init(dialog);
      return 1;
    }
    if (message == kMsgCommand) {
      const int id = static_cast<int>(wParam & 0xFFFF);
      if (id == kIdOk || id == kIdCancel) {
        // The controls must be read before EndDialog closes the dialog.
        if (id == kIdOk) accept(dialog);
        EndDialog(dialog, id);
        return 1;
      }
    }
    return DialogObject::dialogProc(dialog, message, wParam, lParam);
  }

 private:
  void init(WindowHandle dialog) {
    Rect frame;
    GetWindowRect(dialog, &frame);
    // Windows are placed by their top edge, so the height is taken off: a bottom at 500 and a
    // height of 120 put the top at 380.
    MoveWindow(dialog, bottomLeft_.x, bottomLeft_.y - frame.height(), frame.width(), frame.height(),
               false);
    const std::string percent = std::to_string(ZoomPercent(*zoom_));
    SetDlgItemText(dialog, kPercentEdit, std::u16string(percent.begin(), percent.end()));
    SendMessage(GetDlgItem(dialog, kPhysicalRadio), kBmSetCheck, zoom_->pixelCount == 0 ? 1 : 0, 0);
    SendMessage(GetDlgItem(dialog, kPixelsRadio), kBmSetCheck, zoom_->pixelCount != 0 ? 1 : 0, 0);
  }
  void accept(WindowHandle dialog) {
    zoom_->pixelCount =
        SendMessage(GetDlgItem(dialog, kPixelsRadio), kBmGetCheck, 0, 0) != 0 ? 1 : 0;
    zoom_->fitMode = kFitNone;
    const long percent = DialogEditNumber(dialog, kPercentEdit);
    // An edit without a number reads as 0 and fails this test, so the ratio stays, although the
    // radio choice and the end of fitting above have already taken effect.
    if (percent > kLeastPercent && percent <= kMostPercent) {
      zoom_->setRatio(MultiplyRatio(ZoomRatio{static_cast<int>(percent), 100}, 1, 1));
    }
  }

  // Not owned; it belongs to the caller and must outlive the modal run.
  ImageZoom* zoom_;
  Point bottomLeft_;
};

}  // namespace

bool AskCustomZoom(WindowHandle owner, ImageZoom* zoom, Point bottomLeft) {
  if (zoom == nullptr) return false;
  CustomZoomDialog dialog(zoom, bottomLeft);
  const HelpContextScope help(kCustomZoomDialog);
  const bool chosen = DoModalDialogObjectW(kCustomZoomDialog, owner, &dialog) == kIdOk;
  // Cleared after either button, once the modal loop is over, so the handle is not given out for a
  // closed dialog.
  g_running = 0;
  return chosen;
}

WindowHandle RunningCustomZoomDialog() { return g_running; }

}  // namespace norvane
