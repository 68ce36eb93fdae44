#pragma once
// Internal state of the message loops, shared by MessageLoop.cpp, Window.cpp
// and SessionEnd.cpp; not for use outside Platform/core.
//
// Each thread that uses a loop has one ThreadQueue (created on first use,
// destroyed when the thread ends, after the windows the thread still owns
// have been destroyed). The
// process has one ProcessState: its windows, classes, threads and post
// channel. Lock order: ProcessState::mutex before ThreadQueue::mutex; no lock
// is held while a window procedure, task or watch callback runs.

#include <poll.h>
#include <sys/types.h>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/core/LoopHost.h"
#include "Platform/core/PostChannel.h"
#include "Platform/core/Timers.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::loop_internal {

struct ThreadQueue;

struct WindowRecord {
  WindowHandle handle = 0;
  std::string className;
  WindowProc proc = nullptr;
  std::vector<intptr_t> data;
  std::vector<uint8_t> extraBytes;  // the class's extra window bytes, zeroed
  ThreadQueue* owner = nullptr;
  bool destroying = false;
};

struct ClassRecord {
  std::string name;
  WindowProc proc = nullptr;
  int dataSlots = 0;
  int extraBytes = 0;
  uint32_t icon = 0;
  uint32_t cursor = 0;
  uint32_t background = 0;
};

struct ProcessState {
  std::mutex mutex;
  pid_t pid = 0;
  std::map<WindowHandle, std::shared_ptr<WindowRecord>> windows;
  std::map<ThreadId, ThreadQueue*> threads;
  std::vector<ClassRecord> classes;
  PostChannel channel;  // opened once, then stable until the process ends
  std::mutex drainMutex;
  // Which process owns a window of another process. A handle is never given
  // to a second window, so an entry stays true for the handle's life.
  std::unordered_map<WindowHandle, pid_t> remoteOwners;
};

struct FdWatch {
  int fd = -1;
  short events = 0;
  std::shared_ptr<std::function<void(int, short)>> callback;
};

struct ThreadQueue {
  ThreadQueue();
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  // Wakes the thread out of its wait. Any thread may call.
  void wake();
  // Waits up to timeoutMs (-1 without limit, 0 not at all) for something to
  // do, then does it: reads the post channel, calls ready fd watches, runs
  // tasks. REQUIRES: the owning thread.
  // With a host, the host's event loop does the waiting (inputWanted says
  // whether the caller's filters take keyboard or mouse messages).
  void service(int timeoutMs, bool inputWanted = true);
  // The descriptors a wait watches: wake, post channel, fd watches.
  std::vector<pollfd> pollSet();
  // Takes (or copies, without remove) the oldest posted message that passes
  // both filters, else the oldest such input message. REQUIRES: the owning thread.
  bool take(Msg* msg, WindowHandle window, uint32_t first, uint32_t last, bool remove);

  const ThreadId thread;
  const pid_t pid;
  int wakeFd = -1;

  std::mutex mutex;  // guards posted, input and tasks
  std::deque<Msg> posted;
  // Keyboard and mouse messages of a host; retrieved after posted messages,
  // so characters posted by TranslateMessage come before later keys.
  std::deque<Msg> input;
  std::deque<std::function<void()>> tasks;

  // Owning thread only.
  bool quitPending = false;
  int quitCode = 0;
  TimerList timers;
  std::vector<FdWatch> watches;
  std::vector<WindowHandle> windows;  // in creation order
  LoopHost* host = nullptr;
};

// The process state, reset in a forked child (which owns no window and no
// thread of its parent).
ProcessState& Process();
// The calling thread's queue, created on first use.
ThreadQueue& CurrentQueue();

// Queues a message for a window of this process or a thread (window 0).
// REQUIRES: Process().mutex held.
void PushLocked(ThreadQueue& queue, const Msg& msg);

// True when the window is one of this thread's, and then its record.
std::shared_ptr<WindowRecord> FindWindowRecord(WindowHandle window);

// Drops a window from the process and the window table without any message:
// for the windows of an ending thread. REQUIRES: Process().mutex held.
void ForgetWindowLocked(WindowHandle window);

bool RangeIncludes(uint32_t first, uint32_t last, uint32_t message);

// Calls a window procedure of the calling thread with the thread's
// "from another process" mark set as given and restored afterwards; 0 for
// a window that is not the thread's.
LResult CallOwnWindow(WindowHandle window, uint32_t message, WParam wParam, LParam lParam,
                      bool fromOtherProcess);

}  // namespace norvane::loop_internal
