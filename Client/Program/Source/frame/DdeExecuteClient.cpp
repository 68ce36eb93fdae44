#include "Client/Program/Source/frame/DdeExecuteClient.h"

#include <cstring>
#include <unordered_map>

#include "Platform/core/Dde.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"

namespace norvane {
namespace {

// The states of a conversation: idle, initiating, executing.
constexpr int kDdeIdle = 0;
constexpr int kDdeInitiating = 992;
constexpr int kDdeExecuting = 1000;
constexpr std::uint32_t kDdeInitiateWaitMs = 1000;
constexpr std::uint32_t kDdeBusyBit = 0x4000;

struct DdeExecuteCall {
  WindowHandle server = 0;
  int servers = 0;
  int state = kDdeIdle;
  HGLOBAL command = nullptr;
  bool done = false;
  std::uint16_t acknowledgement = 0;
};

// The conversation of each client window (one per call on the stack;
// nested calls each have their own).
std::unordered_map<WindowHandle, DdeExecuteCall*> g_ddeCalls;

LResult ddeExecuteClientProc(WindowHandle window, std::uint32_t message, WParam wParam,
                             LParam lParam) {
  auto found = g_ddeCalls.find(window);
  if (found == g_ddeCalls.end()) return DefWindowProc(window, message, wParam, lParam);
  DdeExecuteCall& call = *found->second;
  const auto from = static_cast<WindowHandle>(wParam);
  if (message == WM_DDE_ACK && call.state == kDdeInitiating) {
    // The first server to answer is the one; the others are let go.
    if (++call.servers == 1) {
      call.server = from;
    } else {
      (void)PostMessage(from, WM_DDE_TERMINATE, window, 0);
    }
    return 0;
  }
  if (message == WM_DDE_ACK && call.state == kDdeExecuting && from == call.server) {
    std::uint32_t status = 0;
    std::uint32_t block = 0;
    UnpackDDElParam(WM_DDE_ACK, lParam, &status, &block);
    if (HGLOBAL returned = GlobalFromHandleValue(block); returned != nullptr) {
      if (returned == call.command) call.command = nullptr;
      GlobalFree(returned);
    }
    FreeDDElParam(WM_DDE_ACK, lParam);
    call.acknowledgement = static_cast<std::uint16_t>(status & 0xFFFF);
    call.state = kDdeIdle;
    call.done = true;
    return 0;
  }
  if (message == WM_DDE_TERMINATE && from == call.server && call.server != 0) {
    call.state = kDdeIdle;
    call.acknowledgement = 0;
    call.done = true;
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// Waits, dispatching, until the server has answered. False when the quit
// message came first (its code in *quitCode).
bool WaitForAnswer(const DdeExecuteCall& call, int* quitCode) {
  Msg msg;
  while (!call.done) {
    const int got = GetMessage(&msg, 0, 0, 0);
    if (got == 0) {
      *quitCode = static_cast<int>(msg.wParam);
      return false;
    }
    if (got < 0) return false;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return true;
}

// Copies the command with its final zero into a block the server may read.
HGLOBAL CommandBlock(const std::string& command) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, command.size() + 1);
  if (block == nullptr) return nullptr;
  void* at = GlobalLock(block);
  if (at == nullptr) {
    GlobalFree(block);
    return nullptr;
  }
  std::memcpy(at, command.c_str(), command.size() + 1);
  GlobalUnlock(block);
  return block;
}

}  // namespace

HRESULT RunDdeExecute(const std::string& application, const std::string& topic,
                      const std::string& command, std::int32_t* result) {
  if (result != nullptr) *result = 0;
  const PlatformStatus registered =
      RegisterClass(WindowClass{kDdeExecuteClientClass, ddeExecuteClientProc, 1, 4});
  if (registered != kPlatformOk && registered != kPlatformExists) return E_FAIL;
  const WindowHandle window = CreateWindow(kDdeExecuteClientClass, "", nullptr);
  if (window == 0) return E_FAIL;
  DdeExecuteCall call;
  g_ddeCalls[window] = &call;

  const Atom applicationAtom = GlobalAddAtom(application.c_str());
  const Atom topicAtom = GlobalAddAtom(topic.c_str());
  call.state = kDdeInitiating;
  DdeInitiate(window, applicationAtom, topicAtom, kDdeInitiateWaitMs);
  call.state = kDdeIdle;
  GlobalDeleteAtom(applicationAtom);
  GlobalDeleteAtom(topicAtom);

  HRESULT hr = S_OK;
  int quitCode = 0;
  bool quit = false;
  if (call.server == 0) {
    hr = kHresultNoDdeServer;
  } else {
    call.command = CommandBlock(command);
    if (call.command == nullptr) {
      hr = E_OUTOFMEMORY;
    } else {
      call.state = kDdeExecuting;
      const LParam packed = PackDDElParam(WM_DDE_EXECUTE, 0, GlobalHandleValue(call.command));
      if (PostMessage(call.server, WM_DDE_EXECUTE, window, packed) != kPlatformOk) {
        hr = E_FAIL;
      } else if (!WaitForAnswer(call, &quitCode)) {
        quit = true;
      } else if ((call.acknowledgement & kDdeBusyBit) != 0) {
        hr = kHresultDdeServerBusy;
      } else if (result != nullptr) {
        *result = call.acknowledgement & 0xFF;
      }
    }
  }

  if (call.server != 0) (void)PostMessage(call.server, WM_DDE_TERMINATE, window, 0);
  g_ddeCalls.erase(window);
  DestroyWindow(window);
  // A block the server never gave back (a quit came first): blocks are
  // handles, so a late reader of this one finds nothing.
  if (call.command != nullptr) GlobalFree(call.command);
  if (quit) PostQuitMessage(quitCode);
  return hr;
}

}  // namespace norvane
