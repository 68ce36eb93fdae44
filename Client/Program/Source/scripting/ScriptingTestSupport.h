#pragma once
// Helpers of the scripting tests: a script's dispatch that answers the
// procedure names it is given, and a script thread of the test's own.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "Client/Program/Source/scripting/MacroContext.h"
#include "Client/Program/Source/scripting/ScriptThreads.h"
#include "Platform/com/ComInterfaces.h"
#include "Platform/com/TypeLib.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Thread.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::scripting_test {

// Stands for a script engine's dispatch: each procedure name maps to its
// DISPID (from 1, in the order given) and every call runs `handler` on
// the calling thread. Counted; never deletes itself.
class FakeScriptDispatch final : public IDispatch {
 public:
  using Handler = std::function<HRESULT(const std::u16string& name)>;
  FakeScriptDispatch(std::initializer_list<std::u16string> procedures, Handler handler)
      : handler_(std::move(handler)) {
    DISPID next = 1;
    for (const std::u16string& name : procedures) ids_[name] = next++;
  }

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, OLECHAR** names, UINT, LCID, DISPID* ids) override {
    auto it = ids_.find(names[0]);
    if (it == ids_.end()) {
      *ids = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    *ids = it->second;
    return S_OK;
  }
  HRESULT Invoke(DISPID member, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    for (const auto& [name, id] : ids_) {
      if (id == member) {
        ++calls;
        callThread = GetCurrentThreadId();
        return handler_(name);
      }
    }
    return DISP_E_MEMBERNOTFOUND;
  }

  std::atomic<ULONG> references{1};
  std::atomic<int> calls{0};
  std::atomic<ThreadId> callThread{0};

 private:
  Handler handler_;
  std::map<std::u16string, DISPID> ids_;
};

// A script thread of the test: its interrupt event and macro context are
// set while `body` runs on it.
class TestScriptThread {
 public:
  explicit TestScriptThread(scripting::MacroContext* context) : context_(context) {}
  ~TestScriptThread() {
    interrupt.set();
    thread_.wait(platform::kInfinite);
  }
  void start(std::function<void()> body) {
    started_.reset();
    (void)thread_.start([this, body = std::move(body)] {
      ThreadLocal::setInterruptEvent(&interrupt);
      ThreadLocal::setMacroContext(context_);
      id = GetCurrentThreadId();
      started_.set();
      body();
      ThreadLocal::setMacroContext(nullptr);
      ThreadLocal::setInterruptEvent(nullptr);
    });
    started_.wait(platform::kInfinite);
  }
  // True when the body ended within `milliseconds`.
  bool ended(std::uint32_t milliseconds) {
    return thread_.wait(milliseconds) == platform::WaitResult::kSignaled;
  }

  platform::Event interrupt{platform::Event::Reset::kManual, false};
  std::atomic<ThreadId> id{0};

 private:
  scripting::MacroContext* context_;
  platform::Event started_{platform::Event::Reset::kManual, false};
  platform::Thread thread_;
};

// The program's type library from the build tree, with one reference;
// null when it cannot be loaded.
inline ITypeLib* LoadProgramTypeLibrary() {
  const std::string path = testing_env::builtProgram("Components/Qorv32/libQorv32.so");
  ITypeLib* library = nullptr;
  return LoadTypeLib(Utf8ToUtf16(path).c_str(), &library) == S_OK ? library : nullptr;
}

// Stands for the frame thread's queue of closures (message 1354): the test
// thread runs what the script hosts post.
class FrameTasks {
 public:
  // The poster a test installs (InstallFrameTaskPoster).
  static bool post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(state().lock);
    state().tasks.push_back(std::move(task));
    state().queued.notify_all();
    return true;
  }
  // Runs what is posted until nothing more comes for quiet (what a test's
  // stopped scripts still post as they end).
  static void runUntilQuiet(std::chrono::milliseconds quiet) {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(state().lock);
        if (!state().queued.wait_for(lock, quiet, [] { return !state().tasks.empty(); })) return;
        task = std::move(state().tasks.front());
        state().tasks.pop_front();
      }
      task();
    }
  }
  // The next task posted, waiting at most a minute (a fault rather than a
  // timing); empty when none came.
  static std::function<void()> next() {
    std::unique_lock<std::mutex> lock(state().lock);
    if (!state().queued.wait_for(lock, std::chrono::seconds(60),
                                 [] { return !state().tasks.empty(); })) {
      return {};
    }
    std::function<void()> task = std::move(state().tasks.front());
    state().tasks.pop_front();
    return task;
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable queued;
    std::deque<std::function<void()>> tasks;
  };
  static State& state() {
    static State shared;
    return shared;
  }
};

}  // namespace norvane::scripting_test
