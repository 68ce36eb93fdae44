#include "Engine/service/EngineProcess.h"

#include <cstdio>

#include "Engine/service/EngineCommandLine.h"
#include "Engine/service/EngineLink.h"
#include "Engine/service/EngineRegistration.h"
#include "Engine/service/EngineServer.h"
#include "Engine/service/shared/LinkLog.h"
#include "Platform/core/MessageLoop.h"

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
  EngineLink::closeAll();
  return static_cast<int>(msg.wParam);
}

}  // namespace norvane::engine
