/*
 * Hands a message to the installed dispatcher alone, which must then translate it too, or, with
 * none installed, to the platform's two usual calls.
 */
#include "Client/Program/Source/services/commands/MessageDispatch.h"

#include "Platform/core/MessageLoop.h"

namespace norvane {
namespace {

AppMessageDispatcher g_dispatcher = nullptr;

}  // namespace

void InstallAppMessageDispatcher(AppMessageDispatcher dispatcher) { g_dispatcher = dispatcher; }

void DispatchThreadMessage(const Msg& message) {
  if (g_dispatcher != nullptr) {
    g_dispatcher(message);
    return;
  }
  TranslateMessage(&message);
  DispatchMessage(&message);
}

}  // namespace norvane
