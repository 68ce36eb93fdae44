/*
 * Hands a closure to the UI thread by posting a lambda that shares a manual-reset event with the
 * waiting caller.
 */
#include "Client/Program/Source/scripting/UiThreadCall.h"

#include <memory>

#include "Client/Program/Source/scripting/ScriptThreads.h"
#include "Platform/core/Event.h"
#include "Platform/ui/UiThreadPost.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::scripting {

HRESULT CallOnUiThread(std::function<void()> task) {
  if (!task) return S_OK;
  if (OnUiThread()) {
    task();
    return S_OK;
  }
  // Shared with the queued call, which may outlive an interrupted wait.
  auto done = std::make_shared<platform::Event>(platform::Event::Reset::kManual, false);
  auto queued = std::make_shared<std::function<void()>>(std::move(task));
  // By now task has been moved into queued, so a failed post must run it from there.
  if (!PostToUiThread([done, queued] {
        (*queued)();
        done->set();
      })) {
    (*queued)();
    return S_OK;
  }
  return WaitOrInterrupt(done.get(), platform::kInfinite);
}

}  // namespace norvane::scripting
