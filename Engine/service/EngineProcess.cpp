#include "Engine/service/EngineProcess.h"

#include <cstdio>

#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineClients.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/EngineRegistration.h"
#include "Engine/service/EngineServer.h"
#include "Engine/service/LinkConnection.h"
#include "Engine/service/PendingIndexWork.h"
#include "Engine/service/Poller.h"
#include "Engine/service/shared/EngineCommandLine.h"
#include "Engine/service/shared/LinkLog.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/SoftAssert.h"

namespace norvane::engine {

int RunEngine(const std::string& commandLine) {
  switch (FirstRegistrationSwitch(commandLine)) {
    case RegistrationSwitch::kRegister:
      return RegisterEngineServer(ProgramPath());
    case RegistrationSwitch::kUnregister:
      return UnregisterEngineServer();
    case RegistrationSwitch::kNone:
      break;
  }
  if (FAILED(RegisterEngineClassObject())) return 0;
  Poller& poller = ThePoller();
  std::string errorText;
  if (!poller.create(&errorText)) {
    EngineLogPrintf(1, 0, "%s", errorText.c_str());
    std::fprintf(stderr, "Norvane Server: %s\n", errorText.c_str());
    poller.runShutdown();
    return 0;
  }
  poller.setLogRefresh(&RefreshLogSettings);
  RegisterPendingIndexWork(poller);
  // Every command is registered before the first link is accepted.
  RegisterServiceCommands();
  static EngineClients clients(&poller);
  SetLinkClientHandler(&clients);
  poller.setClientRunner(&clients);
  // SIGTERM and SIGHUP end the loop through the poller window, after the
  // messages already posted.
  const PlatformStatus watching = MessageLoop::watchSessionEnd();
  NORVANE_ASSERT(watching == kPlatformOk, {});
  if (!StartedByCom(commandLine)) {
    // The engine has no windowing of its own, so the notice goes to stderr.
    CoAddRefServerProcess();
    std::fprintf(stderr, "%s\n", kUsedInternallyText);
    ReleaseServerProcess();
  }
  Msg msg;
  while (GetMessage(&msg, 0, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  // Whatever ended the loop (the last link, the session, any quit): the
  // links go first, so that their clients' goodbyes come before the
  // pending changes are applied and every open file is flushed.
  LinkConnection::closeAll();
  poller.destroy();
  poller.runShutdown();
  return static_cast<int>(msg.wParam);
}

}  // namespace norvane::engine
