// The end of the session as a message: SIGTERM and SIGHUP write their number
// into a pipe (the only thing a handler may safely do), and the watching
// thread's loop turns each into kMsgEndSession.

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <mutex>

#include "Platform/core/LoopState.h"
#include "Platform/core/MessageLoop.h"

namespace norvane {

using loop_internal::CurrentQueue;
using loop_internal::Process;
using loop_internal::ProcessState;
using loop_internal::ThreadQueue;

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};

std::mutex g_mutex;
int g_pipe[2] = {-1, -1};
ThreadId g_watchingThread = 0;  // whose loop reads the pipe

void onSignal(int signal) {
  int saved = errno;
  unsigned char number = static_cast<unsigned char>(signal);
  ssize_t ignored = ::write(g_pipe[1], &number, 1);
  (void)ignored;  // a full pipe already holds a session end
  errno = saved;
}

// A forked child neither shares the parent's pipe nor keeps its handlers.
void forgetInChild() {
  if (g_pipe[0] < 0) return;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
  g_watchingThread = 0;
  for (int s : kSignals) ::signal(s, SIG_DFL);
}

void postEndSession(int signal) {
  ThreadQueue& queue = CurrentQueue();
  ProcessState& p = Process();
  std::lock_guard lock(p.mutex);
  Msg msg{0, kMsgEndSession, 1, signal, GetTickCount()};
  if (queue.windows.empty()) {
    loop_internal::Push(queue, msg);
    return;
  }
  for (WindowHandle window : queue.windows) {
    msg.window = window;
    loop_internal::Push(queue, msg);
  }
}

void readSignals(int fd, short) {
  unsigned char numbers[64];
  ssize_t got = ::read(fd, numbers, sizeof numbers);
  for (ssize_t i = 0; i < got; ++i) postEndSession(numbers[i]);
}

}  // namespace

PlatformStatus MessageLoop::watchSessionEnd() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_pipe[0] < 0) {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return kPlatformSystemError;
    static std::once_flag atFork;
    std::call_once(atFork, [] { ::pthread_atfork(nullptr, nullptr, forgetInChild); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) ::sigaction(s, &action, nullptr);
  }
  // One thread's loop reads the pipe; a second thread may not take it over.
  if (g_watchingThread != 0 && g_watchingThread != GetCurrentThreadId()) return kPlatformExists;
  g_watchingThread = GetCurrentThreadId();
  return watchFd(g_pipe[0], readSignals);
}

}  // namespace norvane
