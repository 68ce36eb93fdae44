// A local server for the object model's tests (classes in
// ComTestClasses.h). Started by activation with -Embedding.
//
// -Linger: when the server count reaches 0 the class object stays
// registered (creations then fail with CO_E_SERVER_STOPPING) and the process
// waits to be ended by its test.
// -Fail: ends at once with code 4, as a server that cannot start.
// -StopBeforeRegistering FILE, -StopAfterRegistering FILE: writes its
// process id to FILE and stops itself (SIGSTOP) before, respectively right
// after, registering its class object, as a server that a user stopped.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "Platform/com/Com.h"
#include "Platform/com/ComTestClasses.h"
#include "Platform/core/MessageLoop.h"

namespace {

// Tells the test who stops (the file appears whole, by its rename), then
// stops until the test or the runtime ends the process.
void stopHere(const std::string& pidFile) {
  const std::string part = pidFile + ".part";
  std::ofstream(part) << ::getpid() << "\n";
  if (std::rename(part.c_str(), pidFile.c_str()) != 0) std::_Exit(5);
  (void)::raise(SIGSTOP);
}

}  // namespace

int main(int argc, char** argv) {
  TestServerState state;
  bool embedding = false;
  std::string stopBefore;
  std::string stopAfter;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "-Embedding") embedding = true;
    if (word == "-Linger") state.linger = true;
    if (word == "-Fail") return 4;
    if (word == "-StopBeforeRegistering" && i + 1 < argc) stopBefore = argv[++i];
    if (word == "-StopAfterRegistering" && i + 1 < argc) stopAfter = argv[++i];
  }
  if (!embedding) return 2;
  if (!stopBefore.empty()) stopHere(stopBefore);
  state.quit = [] { norvane::PostQuitMessage(0); };
  TestClassFactory factory(&state);
  (void)CoInitialize(nullptr);  // a failure fails the registration below
  if (FAILED(CoRegisterClassObject(kTestServerClass, &factory, CLSCTX_LOCAL_SERVER,
                                   REGCLS_MULTIPLEUSE, &state.cookie))) {
    return 3;
  }
  if (!stopAfter.empty()) stopHere(stopAfter);
  norvane::Msg msg;
  while (norvane::GetMessage(&msg, 0, 0, 0) > 0) {
    norvane::TranslateMessage(&msg);
    norvane::DispatchMessage(&msg);
  }
  int code = static_cast<int>(msg.wParam);
  if (state.cookie != 0) (void)CoRevokeClassObject(state.cookie);  // the server ends anyway
  CoUninitialize();
  return code;
}
