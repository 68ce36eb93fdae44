// loopdemo: two processes talk through posted window messages. The parent
// makes a window, forks a child that finds it by class name and says hello;
// then a 300 ms timer in the parent pings the child five times, the child
// answers each ping, and a registered message says goodbye.

#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>

#include "Platform/core/MessageLoop.h"

namespace {

using namespace norvane;

constexpr uint32_t kHello = kMsgUser + 1;
constexpr uint32_t kPing = 1124;
constexpr uint32_t kPong = 1125;
constexpr int kRounds = 5;

// Set once in main before the fork, so the child's copy holds the same start and both processes
// print times on one scale.
uint32_t g_start = 0;

void say(const char* who, const char* what, unsigned long value) {
  std::printf("%5u ms  %-6s %s %lu\n", GetTickCount() - g_start, who, what, value);
  // Flushed line by line because the child leaves through _exit, which drops unwritten stdio text,
  // and because text still buffered at the fork would be printed by both processes.
  std::fflush(stdout);
}

LResult plainProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

// Returns the child's exit code: 1 when either window is missing, else the code of the quit
// message. Its own window is made first because the hello carries that handle in lParam.
int runChild(uint32_t bye) {
  WindowHandle self = CreateWindow("DemoPeer", "child", nullptr);
  WindowHandle parent = FindWindow("DemoHome", nullptr);
  if (self == 0 || parent == 0) return 1;
  say("child", "found the parent's window by class name, handle", parent);
  PostLocalMessage(parent, kHello, 0, static_cast<LParam>(self));
  Msg msg;
  while (GetMessage(&msg, 0, 0, 0) > 0) {
    if (msg.message == kPing) {
      say("child", "got ping", msg.wParam);
      PostLocalMessage(parent, kPong, msg.wParam, 0);
    } else if (msg.message == bye) {
      say("child", "got goodbye, message number", bye);
      PostQuitMessage(0);
    }
  }
  DestroyWindow(self);
  // The loop ended on the quit message, so msg.wParam is the code given to PostQuitMessage.
  return static_cast<int>(msg.wParam);
}

int runParent(pid_t child, uint32_t bye) {
  WindowHandle peer = 0;
  int pongs = 0;
  // A thread timer, so its messages have window 0 and carry the id chosen here. Five rounds of 300
  // ms take about 1.5 s, well inside its 10 s.
  TimerId watchdog = SetTimer(0, 0, 10000);
  Msg msg;
  while (GetMessage(&msg, 0, 0, 0) > 0) {
    if (msg.message == kHello) {
      peer = static_cast<WindowHandle>(msg.lParam);
      say("parent", "got hello from window", peer);
      // Started only now, when peer is known, so that no ping is sent to window 0. msg.window is
      // the window the hello was posted to.
      SetTimer(msg.window, 1, 300);
    } else if (msg.message == kMsgTimer && msg.window != 0) {
      // The number is one more than the pongs received, so a tick that comes before the last
      // answer repeats that ping's number.
      say("parent", "timer: sending ping", static_cast<unsigned long>(pongs + 1));
      PostLocalMessage(peer, kPing, static_cast<WParam>(pongs + 1), 0);
    } else if (msg.message == kPong) {
      say("parent", "got pong", msg.wParam);
      if (++pongs == kRounds) {
        KillTimer(msg.window, 1);
        PostLocalMessage(peer, bye, 0, 0);
        PostQuitMessage(0);
      }
    } else if (msg.message == kMsgTimer && msg.wParam == watchdog) {
      std::printf("the child did not answer\n");
      PostQuitMessage(1);
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // WEXITSTATUS means something only after WIFEXITED; a child ended by a signal counts as failed.
  bool childOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::printf("%d pings answered; child %s\n", pongs, childOk ? "ended cleanly" : "failed");
  return pongs == kRounds && childOk ? 0 : 1;
}

}  // namespace

int main() {
  g_start = GetTickCount();
  RegisterClassOnce(WindowClass{"DemoHome", plainProc, 0});
  RegisterClassOnce(WindowClass{"DemoPeer", plainProc, 0});
  WindowHandle home = CreateWindow("DemoHome", "parent", nullptr);
  uint32_t bye = RegisterWindowMessage("NorvaneDemoGoodbye");
  if (home == 0 || bye == 0) {
    std::fprintf(stderr, "loopdemo: the runtime folder cannot be used\n");
    return 1;
  }
  say("parent", "made its window, handle", home);
  // Forked after the home window exists, since the child looks it up by class name as soon as it
  // starts.
  pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) _exit(runChild(RegisterWindowMessage("NorvaneDemoGoodbye")));
  int result = runParent(child, bye);
  DestroyWindow(home);
  return result;
}
