/*
 * Keeps the process's window classes and windows, and runs window procedures on the thread that
 * owns each window. CreateWindow copies a registered class into a WindowRecord, which is entered
 * in the process-wide map and, by handle, in the owning thread's queue; DestroyWindow undoes both.
 * Sent messages pass through CallOwnWindow, which records the running calls of the thread so that
 * forwarding can detect a loop. Classes, the window map and the per-window bytes are guarded by
 * Process().mutex, which is released before a procedure or the LoopHost is called, since either
 * may call back into functions that lock it.
 */
#include "Platform/core/Window.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Platform/core/AsciiCase.h"
#include "Platform/core/LoopState.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/SoftAssert.h"

namespace norvane {

using loop_internal::ClassRecord;
using loop_internal::CurrentQueue;
using loop_internal::FindWindowRecord;
using loop_internal::Process;
using loop_internal::ProcessState;
using loop_internal::ThreadQueue;
using loop_internal::WindowRecord;

namespace {

// RegisterClass enforces both limits, so the sizes CreateWindow later casts to size_t are never
// negative.
constexpr int kMaxDataSlots = 64;
constexpr int kMaxExtraBytes = 256;

// The record of a window of the calling thread; null for any other.
std::shared_ptr<WindowRecord> ownWindow(WindowHandle window) {
  std::shared_ptr<WindowRecord> record = FindWindowRecord(window);
  // Owner identity is the address of the thread's queue. The returned shared_ptr keeps the record
  // alive for the caller even when a procedure destroys the window in the meantime.
  if (record == nullptr || record->owner != &CurrentQueue()) return nullptr;
  return record;
}

// A window's data slot; null for an unknown window or slot.
// REQUIRES: Process().mutex held.
intptr_t* dataSlotLocked(WindowHandle window, int slot) {
  ProcessState& p = Process();
  auto it = p.windows.find(window);
  if (it == p.windows.end() || slot < 0 || static_cast<size_t>(slot) >= it->second->data.size()) {
    return nullptr;
  }
  // Points into the record itself, so it may be used only until the mutex is released; after that
  // the owner can destroy the window.
  return &it->second->data[static_cast<size_t>(slot)];
}

// The size bytes of a window's extra bytes at offset; null for an unknown
// window or a field that does not lie wholly inside them.
// REQUIRES: Process().mutex held.
uint8_t* extraBytesLocked(WindowHandle window, int offset, int size) {
  ProcessState& p = Process();
  auto it = p.windows.find(window);
  if (it == p.windows.end() || offset < 0) return nullptr;
  std::vector<uint8_t>& bytes = it->second->extraBytes;
  // The sum is taken in 64 bits so that a large offset cannot wrap. With 8 extra bytes, offset 4
  // and size 4 end at 8 and fit; offset 6 and size 4 end at 10 and are refused. The offset need
  // not be aligned, because fields are read byte by byte.
  if (static_cast<uint64_t>(offset) + static_cast<uint64_t>(size) > bytes.size()) return nullptr;
  return bytes.data() + offset;
}

// Reads, and writes when value is not null, a little-endian field of size
// bytes; the field's previous value.
uint32_t exchangeExtraBytes(WindowHandle window, int offset, int size, const uint32_t* value) {
  // One hold of the lock covers the read and the write, so no other setter can slip in between and
  // have its value lost from the returned one.
  std::lock_guard lock(Process().mutex);
  uint8_t* bytes = extraBytesLocked(window, offset, size);
  if (bytes == nullptr) return 0;
  uint32_t old = 0;
  // The lowest address holds the lowest bits: bytes 34 12 (hex) give 0x1234 whatever the byte
  // order of the machine.
  for (int i = 0; i < size; ++i) old |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  if (value != nullptr) {
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(*value >> (8 * i));
  }
  return old;
}

// The class of that name (ASCII case ignored), or the end of the list.
// REQUIRES: Process().mutex held.
std::vector<ClassRecord>::iterator findClassLocked(const char* className) {
  ProcessState& p = Process();
  // The iterator is good only while the mutex stays held, because registering or unregistering a
  // class changes the vector.
  return std::find_if(p.classes.begin(), p.classes.end(), [&](const ClassRecord& c) {
    return EqualsIgnoringAsciiCase(c.name, className);
  });
}

// The next free handle of a window of this process alone, from
// WindowTable::kFirstProcessOnly up to below kThreadMessagesOnly and round
// again. REQUIRES: Process().mutex held.
WindowHandle nextProcessOnlyHandleLocked() {
  // Shared by all threads and guarded by the process mutex that the caller holds.
  static WindowHandle next = WindowTable::kFirstProcessOnly;
  const auto& windows = Process().windows;
  for (;;) {
    const WindowHandle candidate = next;
    // The counter moves on even when the candidate is taken, so a handle just freed comes up again
    // only after a full round. The last value given out is 0xFFFFFFFE; the next step would reach
    // kThreadMessagesOnly, so it goes back to the start and never reaches 0.
    next = next + 1 >= kThreadMessagesOnly ? WindowTable::kFirstProcessOnly : next + 1;
    if (!windows.contains(candidate)) return candidate;
  }
}

}  // namespace

PlatformStatus RegisterClass(const WindowClass& windowClass) {
  // The null test must come first, as the tests after it read the name.
  if (windowClass.name == nullptr || windowClass.name[0] == '\0' ||
      std::strlen(windowClass.name) > WindowTable::kMaxClassName || windowClass.proc == nullptr ||
      windowClass.dataSlots < 0 || windowClass.dataSlots > kMaxDataSlots ||
      windowClass.extraBytes < 0 || windowClass.extraBytes > kMaxExtraBytes) {
    return kPlatformBadArgument;
  }
  ProcessState& p = Process();
  // Held from the search to the push_back, so two threads registering the same name cannot both
  // succeed. Names differing only in ASCII case count as the same.
  std::lock_guard lock(p.mutex);
  for (const ClassRecord& c : p.classes) {
    if (EqualsIgnoringAsciiCase(c.name, windowClass.name)) return kPlatformExists;
  }
  p.classes.push_back(ClassRecord{windowClass.name, windowClass.proc, windowClass.dataSlots,
                                  windowClass.extraBytes, windowClass.icon, windowClass.cursor,
                                  windowClass.background});
  return kPlatformOk;
}

void RegisterClassOnce(const WindowClass& windowClass) {
  const PlatformStatus registered = RegisterClass(windowClass);
  // An existing class is left as it was, even when its procedure or sizes differ from those passed
  // here.
  NORVANE_ASSERT(registered == kPlatformOk || registered == kPlatformExists, return );
}

PlatformStatus UnregisterClass(const char* className) {
  if (className == nullptr) return kPlatformNotFound;
  ProcessState& p = Process();
  std::lock_guard lock(p.mutex);
  auto it = findClassLocked(className);
  if (it == p.classes.end()) return kPlatformNotFound;
  // Windows are unaffected because each record holds its own copy of the procedure and name.
  p.classes.erase(it);
  return kPlatformOk;
}

WindowProc GetClassWindowProc(const char* className) {
  if (className == nullptr) return nullptr;
  ProcessState& p = Process();
  std::lock_guard lock(p.mutex);
  for (const ClassRecord& c : p.classes) {
    if (EqualsIgnoringAsciiCase(c.name, className)) return c.proc;
  }
  return nullptr;
}

bool GetClassInfo(const char* className, WindowClass* windowClass) {
  if (className == nullptr || windowClass == nullptr) return false;
  ProcessState& p = Process();
  std::lock_guard lock(p.mutex);
  // The name handed back is the caller's pointer and spelling, not the registered one, so it does
  // not depend on the class staying registered.
  auto it = findClassLocked(className);
  if (it == p.classes.end()) return false;
  *windowClass = WindowClass{className, it->proc,   it->dataSlots, it->extraBytes,
                             it->icon,  it->cursor, it->background};
  return true;
}

WindowHandle CreateWindow(const char* className, const char* title, void* createParam) {
  // The other fields keep their defaults, so processOnly is false and the window goes into the
  // per-user table.
  CreateInfo info;
  info.createParam = createParam;
  info.className = className;
  info.title = title;
  return CreateWindow(info);
}

WindowHandle CreateWindow(const CreateInfo& request) {
  const char* className = request.className;
  const char* title = request.title;
  if (className == nullptr) return 0;
  if (title == nullptr) title = "";
  ThreadQueue& queue = CurrentQueue();
  ProcessState& p = Process();
  ClassRecord windowClass;
  {
    std::lock_guard lock(p.mutex);
    auto it = findClassLocked(className);
    if (it == p.classes.end()) return 0;
    // A copy, so that the class may be unregistered by another thread once the lock is released.
    windowClass = *it;
    // The socket exists before the handle is known, so that no post to the
    // new window can find it missing.
    if (p.channel.open() != kPlatformOk) return 0;
    p.channelFd.store(p.channel.fd(), std::memory_order_release);
  }
  WindowHandle handle = 0;
  // The table chooses the handle. A process-only window skips this and keeps 0 until its handle is
  // picked below. No record exists yet, so a failure has nothing to undo.
  if (!request.processOnly && WindowTable::add(windowClass.name, title, &handle) != kPlatformOk) {
    return 0;
  }
  auto record = std::make_shared<WindowRecord>();
  record->className = windowClass.name;
  record->proc = windowClass.proc;
  record->data.assign(static_cast<size_t>(windowClass.dataSlots), 0);
  record->extraBytes.assign(static_cast<size_t>(windowClass.extraBytes), 0);
  record->owner = &queue;
  {
    std::lock_guard lock(p.mutex);
    // Choosing the handle and entering it in the map happen under one lock; otherwise two threads
    // could be given the same number.
    if (request.processOnly) handle = nextProcessOnlyHandleLocked();
    record->handle = handle;
    p.windows[handle] = record;
  }
  queue.windows.push_back(handle);

  // This copy is a local, and its className points into another local, so what lParam leads to is
  // valid only during the creation messages. A procedure that needs it later must copy it.
  CreateInfo info = request;
  info.className = windowClass.name.c_str();
  info.title = title;
  if (queue.host != nullptr) queue.host->windowCreated(handle, info);
  LParam infoParam = reinterpret_cast<LParam>(&info);
  // The procedure is read from the record for each message, so one that replaces itself here with
  // SetWindowProc has its replacement receive kMsgCreate.
  if (record->proc(handle, kMsgNcCreate, 0, infoParam) == 0) {
    record->destroying = true;  // no kMsgDestroy for a window that never was
    record->proc(handle, kMsgNcDestroy, 0, 0);
    {
      std::lock_guard lock(p.mutex);
      std::erase(queue.windows, handle);
      loop_internal::ForgetWindowLocked(handle);
    }
    if (queue.host != nullptr) queue.host->windowDestroyed(handle);
    return 0;
  }
  if (record->proc(handle, kMsgCreate, 0, infoParam) == -1) {
    // By now the window counts as created, so it takes the full path with kMsgDestroy and
    // kMsgNcDestroy, unlike a refusal of kMsgNcCreate.
    DestroyWindow(handle);
    return 0;
  }
  return handle;
}

bool DestroyWindow(WindowHandle window) {
  std::shared_ptr<WindowRecord> record = ownWindow(window);
  // The flag stops recursion: a procedure that calls DestroyWindow again from kMsgDestroy or
  // kMsgNcDestroy gets false.
  if (record == nullptr || record->destroying) return false;
  record->destroying = true;
  ThreadQueue& queue = *record->owner;
  queue.timers.killWindow(window);
  // The record stays in the map through both messages, so the procedure can still read its window
  // data and send to itself, although IsWindow already answers false.
  record->proc(window, kMsgDestroy, 0, 0);
  if (queue.host != nullptr) queue.host->windowDestroying(window);
  record->proc(window, kMsgNcDestroy, 0, 0);
  queue.timers.killWindow(window);  // in case kMsgDestroy started one
  ProcessState& p = Process();
  {
    std::lock_guard lock(p.mutex);
    std::erase(queue.windows, window);
    {
      // The queue's mutex is taken inside the process mutex. Code that holds both must keep this
      // order, or two threads can deadlock.
      std::lock_guard queueLock(queue.mutex);
      const size_t dropped =
          std::erase_if(queue.posted, [&](const Msg& m) { return m.window == window; }) +
          std::erase_if(queue.input, [&](const Msg& m) { return m.window == window; });
      // The count covers both lists, so the sum comes off it: two posts and one input message
      // dropped lower it by 3.
      queue.messageCount.fetch_sub(dropped, std::memory_order_relaxed);
    }
    loop_internal::ForgetWindowLocked(window);
  }
  if (queue.host != nullptr) queue.host->windowDestroyed(window);
  return true;
}

WindowProc GetWindowProc(WindowHandle window) {
  std::shared_ptr<WindowRecord> record = ownWindow(window);
  return record == nullptr ? nullptr : record->proc;
}

WindowProc SetWindowProc(WindowHandle window, WindowProc proc) {
  std::shared_ptr<WindowRecord> record = ownWindow(window);
  if (record == nullptr || proc == nullptr) return nullptr;
  // Refusing null keeps record->proc callable, which creation, destruction and CallOwnWindow rely
  // on without testing. Only the owning thread gets this far, so no lock is taken. The old
  // procedure is returned so that the new one can pass messages on to it through CallWindowProc.
  return std::exchange(record->proc, proc);
}

bool GetWindowClassName(WindowHandle window, std::string* name) {
  std::shared_ptr<WindowRecord> record = FindWindowRecord(window);
  if (record == nullptr) return false;
  // A null name makes this a plain test for existence. Unlike IsWindow, it still succeeds while
  // the window is being destroyed.
  if (name != nullptr) *name = record->className;
  return true;
}

bool IsWindow(WindowHandle window) {
  std::shared_ptr<WindowRecord> record = FindWindowRecord(window);
  return record != nullptr && !record->destroying;
}

bool IsWindowOfCurrentThread(WindowHandle window) {
  std::shared_ptr<WindowRecord> record = FindWindowRecord(window);
  return record != nullptr && !record->destroying && record->owner == &CurrentQueue();
}

namespace {
thread_local bool t_inMessageFromOtherProcess = false;

// The procedures running on this thread, innermost first: one entry on the
// stack of each call into a window's procedure, taken off when the call
// ends however it ends.
struct RunningCall;
thread_local const RunningCall* t_runningCalls = nullptr;
struct RunningCall {
  RunningCall(WindowHandle w, uint32_t m) : window(w), message(m), outer(t_runningCalls) {
    t_runningCalls = this;
  }
  // Entries are locals of nested calls and end in reverse order, so restoring outer puts the chain
  // back as this call found it.
  ~RunningCall() { t_runningCalls = outer; }
  // A copy's destructor would reset the head of the chain a second time, hence no copies.
  RunningCall(const RunningCall&) = delete;
  RunningCall& operator=(const RunningCall&) = delete;
  const WindowHandle window;
  const uint32_t message;
  const RunningCall* const outer;
};
}  // namespace

LResult loop_internal::CallOwnWindow(WindowHandle window, uint32_t message, WParam wParam,
                                     LParam lParam, bool fromOtherProcess) {
  std::shared_ptr<WindowRecord> record = ownWindow(window);
  if (record == nullptr) return 0;
  // Saved and restored because calls nest: while a message from another process is handled, a
  // SendMessage made by its procedure sees false, and the flag is true again once that call
  // returns.
  const bool saved = std::exchange(t_inMessageFromOtherProcess, fromOtherProcess);
  LResult result = 0;
  {
    const RunningCall call(window, message);
    result = record->proc(window, message, wParam, lParam);
  }
  t_inMessageFromOtherProcess = saved;
  return result;
}

bool IsHandlingMessage(WindowHandle window, uint32_t message) {
  for (const RunningCall* call = t_runningCalls; call != nullptr; call = call->outer) {
    if (call->window == window && call->message == message) return true;
  }
  return false;
}

bool ForwardMessage(WindowHandle target, uint32_t message, WParam wParam, LParam lParam,
                    LResult* result) {
  if (result != nullptr) *result = 0;
  // If A forwards a message to B and B forwards it back, A is still on the chain with that
  // message, so the second call returns false and the exchange ends. A different message to A
  // would go through.
  if (target == 0 || IsHandlingMessage(target, message)) return false;
  const LResult answer = SendMessage(target, message, wParam, lParam);
  if (result != nullptr) *result = answer;
  return true;
}

bool InMessageFromOtherProcess() { return t_inMessageFromOtherProcess; }

LResult SendMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  // A window of another thread runs its procedure on its own thread only: a
  // caller that sends to one has mistaken its thread and would read the 0
  // as the window's answer. A window that is gone is no mistake.
  const std::shared_ptr<WindowRecord> record = FindWindowRecord(window);
  NORVANE_ASSERT(record == nullptr || record->owner == &CurrentQueue(), return 0);
  return loop_internal::CallOwnWindow(window, message, wParam, lParam, false);
}

LResult DefWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  LoopHost* host = CurrentQueue().host;
  LResult hostResult = 0;
  // The host goes first, and when it returns true its result is final: the defaults below,
  // including the destruction on kMsgClose, do not run.
  if (host != nullptr && host->defaultProc(window, message, wParam, lParam, &hostResult)) {
    return hostResult;
  }
  switch (message) {
    case kMsgNcCreate:
    case kMsgQueryEndSession:
      // CreateWindow takes 0 from kMsgNcCreate as a refusal, so the default has to be nonzero.
      return 1;
    case kMsgClose:
      DestroyWindow(window);
      return 0;
    default:
      return 0;
  }
}

intptr_t GetWindowData(WindowHandle window, int slot) {
  // There is no owner test here: any thread of the process may read or write the slots, with the
  // mutex keeping each access whole.
  std::lock_guard lock(Process().mutex);
  intptr_t* data = dataSlotLocked(window, slot);
  // A slot that holds 0 and a missing one look the same to the caller.
  return data == nullptr ? 0 : *data;
}

intptr_t SetWindowData(WindowHandle window, int slot, intptr_t value) {
  std::lock_guard lock(Process().mutex);
  intptr_t* data = dataSlotLocked(window, slot);
  return data == nullptr ? 0 : std::exchange(*data, value);
}

int32_t GetWindowLong(WindowHandle window, int offset) {
  // A null value makes the exchange a pure read.
  return static_cast<int32_t>(exchangeExtraBytes(window, offset, 4, nullptr));
}

int32_t SetWindowLong(WindowHandle window, int offset, int32_t value) {
  // The bits pass through unsigned and back unchanged: -1 is stored as four FF bytes and reads
  // back as -1.
  const auto bits = static_cast<uint32_t>(value);
  return static_cast<int32_t>(exchangeExtraBytes(window, offset, 4, &bits));
}

uint16_t GetWindowWord(WindowHandle window, int offset) {
  // Words and longs share the same bytes: after SetWindowLong stores 0x12345678 at offset 0, the
  // word at offset 0 is 0x5678 and the one at offset 2 is 0x1234.
  return static_cast<uint16_t>(exchangeExtraBytes(window, offset, 2, nullptr));
}

uint16_t SetWindowWord(WindowHandle window, int offset, uint16_t value) {
  const uint32_t bits = value;
  return static_cast<uint16_t>(exchangeExtraBytes(window, offset, 2, &bits));
}

void EnumWindows(const std::function<bool(const WindowInfo&)>& visit) {
  // The list comes from the shared table, so it can hold windows of other processes, for which
  // IsWindow is false, and it lacks process-only windows, which CreateWindow never adds. The
  // process mutex is not held here while visit runs.
  for (const WindowInfo& w : WindowTable::list()) {
    if (!visit(w)) return;
  }
}

WindowHandle FindWindow(const char* className, const char* title) {
  if (className == nullptr) return 0;
  WindowHandle found = 0;
  EnumWindows([&](const WindowInfo& w) {
    if (EqualsIgnoringAsciiCase(w.className, className) &&
        (title == nullptr || EqualsIgnoringAsciiCase(w.title, title))) {
      found = w.handle;
      // Stopping at the first match is what makes the result the oldest window, since the list
      // runs oldest first.
      return false;
    }
    return true;
  });
  return found;
}

}  // namespace norvane
