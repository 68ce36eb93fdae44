// engine-probe: starts the engine through activation as the client does and
// sends messages over its shared-memory link.
//
//   engine-probe link [text]   bring a link up, greet with text, then send a
//                              message of no client: the engine closes the link
//   engine-probe two           two links at once, ended one after the other
//   engine-probe hold          bring a link up, print "ready <engine pid>"
//                              and keep it until stdin ends
//   engine-probe invoke <n>    call the link start with n arguments (the
//                              first n of process id, ticks, counter)
//   engine-probe wrong-pid     call the link start for another process id

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Engine/service/shared/LinkLog.h"
#include "tools/engine-probe/ProbeLink.h"

namespace {

using norvane::probe::CommandOfNoClient;
using norvane::probe::HelloMessage;
using norvane::probe::ProbeLink;

bool bringUp(ProbeLink& link) {
  const HRESULT result = link.open();
  if (FAILED(result)) {
    std::printf("link start failed: 0x%08X\n", static_cast<unsigned>(result));
    return false;
  }
  std::printf("link %u up: engine process %d\n", link.counter(), static_cast<int>(link.enginePid()));
  return true;
}

bool greet(ProbeLink& link, const std::string& text) {
  if (!link.send(HelloMessage(text))) {
    std::printf("link %u: sending failed\n", link.counter());
    return false;
  }
  std::printf("link %u: sent C_HALLO\n", link.counter());
  return true;
}

// Waits for the engine to end after its last link closed.
int engineEnds(pid_t engine) {
  const bool ended = norvane::probe::WaitForProcessEnd(engine, 10000);
  std::printf(ended ? "engine ended with its last link\n" : "engine still runs\n");
  return ended ? 0 : 1;
}

int runLink(const std::string& text) {
  ProbeLink link;
  if (!bringUp(link) || !greet(link, text)) return 1;
  const pid_t engine = link.enginePid();
  if (!link.send(CommandOfNoClient()) || !link.waitClosed()) {
    std::printf("link %u: the engine kept a link with a message of no client\n", link.counter());
    return 1;
  }
  std::printf("link %u: closed by the engine\n", link.counter());
  link.close();
  return engineEnds(engine);
}

int runTwo() {
  ProbeLink first, second;
  if (!bringUp(first) || !bringUp(second)) return 1;
  const pid_t engine = first.enginePid();
  if (second.enginePid() != engine) {
    std::printf("the links reached two engines\n");
    return 1;
  }
  if (!greet(first, "first") || !greet(second, "second")) return 1;
  first.close();
  std::printf("first link closed\n");
  if (!greet(second, "still here") || second.waitClosed(200)) return 1;
  second.close();
  std::printf("second link closed\n");
  return engineEnds(engine);
}

int runHold() {
  ProbeLink link;
  if (!bringUp(link) || !greet(link, "held")) return 1;
  std::printf("ready %d\n", static_cast<int>(link.enginePid()));
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}

int runInvoke(unsigned count, bool wrongPid) {
  norvane::link::MemoryCommunication memory;
  uint32_t pid = 0, ticks = 0, counter = 0;
  if (FAILED(memory.initClient(&pid, &ticks, &counter))) return 1;
  IDispatch* engine = nullptr;
  HRESULT result = norvane::probe::CreateEngineObject(&engine);
  if (FAILED(result)) {
    std::printf("activation failed: 0x%08X\n", static_cast<unsigned>(result));
    return 1;
  }
  const uint32_t values[] = {wrongPid ? pid + 1 : pid, ticks, counter, 0};
  std::vector<VARIANT> arguments;
  for (unsigned i = 0; i < count && i < 4; ++i) arguments.push_back(norvane::probe::IntegerArgument(values[i]));
  result = norvane::probe::InvokeStartLink(engine, arguments);
  engine->Release();
  std::printf("0x%08X\n", static_cast<unsigned>(result));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  norvane::InstallStderrLogSink();
  CoInitialize(nullptr);
  const std::string command = argc > 1 ? argv[1] : "link";
  int code = 2;
  if (command == "link") code = runLink(argc > 2 ? argv[2] : "hello, engine");
  if (command == "two") code = runTwo();
  if (command == "hold") code = runHold();
  if (command == "invoke") code = runInvoke(argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 3, false);
  if (command == "wrong-pid") code = runInvoke(3, true);
  if (code == 2) std::fprintf(stderr, "usage: engine-probe link [text] | two | hold | invoke <n> | wrong-pid\n");
  CoUninitialize();
  return code;
}
