/*
 * Helpers for transfer commands: they find the target window and check its rights, put off a step
 * while link messages are being handled, work out the status a caller sees, and show the record
 * count.
 */
#include "Client/Program/Source/transfer/TransferCommandSteps.h"

#include <cstdio>

#include "Client/Program/Source/frame/ActiveWindowQueries.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/serverlink/LocalServer.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"

namespace norvane {
namespace {

constexpr std::uint32_t kCountBoxIcon = 0x40;

}  // namespace

void RunOutsideLinkMessages(Command* command, const std::function<void()>& step) {
  if (LinkMessageNesting() == 0) {
    step();
    return;
  }
  // The posted function holds a bare pointer, so this reference keeps the command alive until the
  // step has run. When posting fails, it is dropped below and the step runs here.
  command->AddRef();
  const bool posted = PostToFrameThread([command, step] {
    step();
    command->Release();
  });
  if (posted) return;
  command->Release();
  step();
}

HRESULT TransferStatus(Command* command, HRESULT stored, bool needsInteraction) {
  if (FAILED(stored)) return stored;
  if (needsInteraction || command->interactionDepth() > 0) {
    return command->sinkCanInteract() ? COMMAND_PENDING : kHresultNeedsUserInput;
  }
  return stored;
}

void ShowRecordCount(WindowHandle owner, const char* format, const char* caption,
                     std::int32_t count) {
  // snprintf cuts a longer message to 63 characters and the terminator.
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long>(count));
  (void)ShowInstalledMessageBox(owner, 0, text, caption, kCountBoxIcon);
}

HRESULT TransferCommandTarget(WindowHandle window, std::uint32_t right, HRESULT noRight,
                              PerWindow** target) {
  *target = RecordWindows().getPerWindow(window);
  if (*target == nullptr) *target = ActiveRecordWindow();
  if (*target == nullptr || (*target)->getFormatFile() == nullptr) return E_UNEXPECTED;
  // One shared bit is enough to pass; *target stays set even when noRight is returned.
  if (((*target)->getFormatFile()->getRights() & right) == 0) return noRight;
  return S_OK;
}

}  // namespace norvane
