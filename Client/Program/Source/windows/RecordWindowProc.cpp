#include "Client/Program/Source/windows/RecordWindowProc.h"

#include "Client/Program/Source/frame/neighbours/ScriptingServices.h"
#include "Client/Program/Source/windows/PrivateMessages.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// kMsgNcCreate: the creator's PerWindow goes into long 0; the mark in word
// 4 comes last, so the window counts as a record window only once its data
// is in place.
void storePerWindow(WindowHandle window, LParam lParam) {
  const auto* info = reinterpret_cast<const CreateInfo*>(lParam);
  const auto* mdi =
      info != nullptr ? static_cast<const MdiCreateStruct*>(info->createParam) : nullptr;
  auto* data = mdi != nullptr ? reinterpret_cast<PerWindow*>(mdi->lParam) : nullptr;
  if (data == nullptr) return;
  data->window = window;
  SetWindowLong(window, kPerWindowLong, static_cast<std::int32_t>(data->serialNumber));
  SetWindowWord(window, kRecordMarkWord, kRecordWindowMark);
}

LResult BrowseModeProc(PerWindow* data, WindowHandle window, std::uint32_t message, WParam wParam,
                       LParam lParam) {
  switch (message) {
    case kMsgShowWindow:
      data->setVisibleUse(wParam != 0);
      break;
    case kMsgDestroy:
      // Destruction has started: the data's last release must not close
      // the window again.
      data->window = 0;
      data->setVisibleUse(false);
      break;
    case kMsgClose:
      // Closing only hides: the hidden window loses its visible use, and
      // the last release of its data destroys it.
      TheMacroRecorder().recordStatement("Close");
      ShowWindow(window, kSwHide);
      return 0;
    default:
      break;
  }
  return DefMDIChildProc(window, message, wParam, lParam);
}

}  // namespace

bool RegisterRecordWindowClasses() {
  const PlatformStatus status =
      RegisterClass(WindowClass{kRecordWindowClassName, MdiChildProc, 0, kRecordWindowExtraBytes});
  return status == kPlatformOk || status == kPlatformExists;
}

LResult MdiChildProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgNcCreate) storePerWindow(window, lParam);
  PerWindow* data = PerWindow::fromWindow(window);
  if (data == nullptr) return DefMDIChildProc(window, message, wParam, lParam);
  if (!MayTakeMessage(window, message)) return 0;
  // The use keeps the data alive while handlers send messages that may
  // close the window; its release may destroy the window, after the handler.
  data->addRef();
  const LResult result = BrowseModeProc(data, window, message, wParam, lParam);
  data->release();
  return result;
}

}  // namespace norvane::windows
