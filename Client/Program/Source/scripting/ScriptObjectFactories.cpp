/*
 * Runs a thread that makes the class factories in the multithreaded apartment and passes them to
 * the starting thread through marshalling streams. The thread reads each maker once, so makers
 * must be set before the start. StartFactoryThread waits for the ready event and then turns the
 * streams into the table that ScriptObjectFactory reads. Until StopFactoryThread sets the quit
 * event, the thread stays parked with its apartment initialised.
 */
#include "Client/Program/Source/scripting/ScriptObjectFactories.h"

#include <array>
#include <atomic>
#include <memory>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Platform/com/Apartments.h"
#include "Platform/com/Com.h"
#include "Platform/core/Thread.h"

namespace norvane {

namespace {

constexpr std::uint32_t kFactoryStopWaitMs = 2000;

constexpr const char* kFactorySlotNames[kFactorySlotCount] = {
    "pLongRunningClassFactory",       "pScriptClassFactory",
    "pMApplicationClassFactory",      "pMScriptingClassFactory",
    "pMOleObjectWrapperClassFactory", "pMWindowsClassFactory",
    "pMWindowClassFactory",           "pMDatabasesClassFactory"};

std::array<std::atomic<FactoryMaker>, kFactorySlotCount> g_factoryMakers{};

// The running factory thread and what it shares with the frame thread. The
// factory thread reads only the events and the streams, which outlive it
// when it does not end in time (the record is then left behind).
struct FactoryThread {
  // Manual reset keeps an event signalled once it is set, so a wait that begins after the set
  // still returns.
  platform::Event ready{platform::Event::Reset::kManual, false};
  platform::Event quit{platform::Event::Reset::kManual, false};
  // The factory thread writes the entries before it sets ready and the starter takes them after
  // its wait, so the event orders the accesses and no lock is needed.
  std::array<IStream*, kFactorySlotCount> streams{};
  platform::Thread thread;
};

// Non-null from a successful start until the next stop, which makes a repeated start or stop
// return at once.
FactoryThread* g_factoryThread = nullptr;
std::array<IClassFactory*, kFactorySlotCount> g_factories{};

void RunFactoryThread(FactoryThread* shared) {
  platform::SetCurrentThreadName("ScriptFactories");
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  for (int slot = 0; slot < kFactorySlotCount; ++slot) {
    FactoryMaker maker = g_factoryMakers[slot].load();
    // When COM could not be initialised no maker is called, yet ready is still set below, so the
    // starter does not wait forever and finds every stream null.
    IClassFactory* factory = maker != nullptr && SUCCEEDED(initialised) ? maker() : nullptr;
    if (factory == nullptr) continue;
    // A factory that cannot be marshalled leaves its slot empty, which the
    // extraction reports.
    if (FAILED(CoMarshalInterThreadInterfaceInStream(IID_IClassFactory, factory,
                                                     &shared->streams[slot]))) {
      shared->streams[slot] = nullptr;
    }
    // The marshalled stream holds its own reference, so the maker's can go.
    factory->Release();
  }
  shared->ready.set();
  shared->quit.wait(platform::kInfinite);
  if (SUCCEEDED(initialised)) CoUninitialize();
}

}  // namespace

void SetFactoryMaker(FactorySlot slot, FactoryMaker maker) {
  g_factoryMakers[static_cast<int>(slot)] = maker;
}

FactoryMaker InstalledFactoryMaker(FactorySlot slot) {
  return g_factoryMakers[static_cast<int>(slot)];
}

bool StartFactoryThread() {
  if (g_factoryThread != nullptr) return true;
  auto shared = std::make_unique<FactoryThread>();
  FactoryThread* raw = shared.get();
  if (shared->thread.start([raw] { RunFactoryThread(raw); }) != platform::kErrorSuccess) {
    TraceLog(1, 0, "ERROR: the script object thread could not be started");
    return false;
  }
  shared->ready.wait(platform::kInfinite);
  for (int slot = 0; slot < kFactorySlotCount; ++slot) {
    IStream* stream = shared->streams[slot];
    // CoGetInterfaceAndReleaseStream releases the stream, so the record must not keep the pointer.
    shared->streams[slot] = nullptr;
    IClassFactory* factory = nullptr;
    if (stream == nullptr || FAILED(CoGetInterfaceAndReleaseStream(
                                 stream, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
      factory = nullptr;
      TraceLog(1, 0, "ERROR: extraction of %s failed", kFactorySlotNames[slot]);
    }
    g_factories[slot] = factory;
  }
  // Ownership leaves the unique_ptr here: from now on StopFactoryThread decides whether the record
  // is deleted. When the thread could not be started, the unique_ptr has already freed it.
  g_factoryThread = shared.release();
  return true;
}

void StopFactoryThread() {
  FactoryThread* shared = g_factoryThread;
  if (shared == nullptr) return;
  g_factoryThread = nullptr;
  shared->quit.set();
  const bool ended = shared->thread.wait(kFactoryStopWaitMs) == platform::WaitResult::kSignaled;
  for (IClassFactory*& factory : g_factories) {
    if (factory != nullptr) factory->Release();
    factory = nullptr;
  }
  // A thread that has not ended may still read its record.
  if (ended) {
    delete shared;
  } else {
    TraceLog(1, 0, "ERROR: the script object thread did not end in time");
  }
}

IClassFactory* ScriptObjectFactory(FactorySlot slot) { return g_factories[static_cast<int>(slot)]; }

}  // namespace norvane
