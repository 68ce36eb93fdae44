// Per-thread initialisation, the server process's count and the caller of
// the call being served.

#include <unistd.h>
#include <atomic>

#include "Platform/com/Apartments.h"
#include "Platform/com/Com.h"
#include "Platform/com/ComRuntime.h"
#include "Platform/com/ExportTable.h"
#include "Platform/core/MessageLoop.h"  // GetCurrentThreadId

namespace {

// Depth of nested initialisations on this thread; t_multithreaded has a meaning only while it is
// above 0.
thread_local int t_initCount = 0;
thread_local bool t_multithreaded = false;
thread_local const ucred* t_caller = nullptr;

std::atomic<ULONG> g_serverCount{0};
std::atomic<bool> g_serverStopping{false};

}  // namespace

namespace com_internal {

bool threadInitialized() { return t_initCount > 0; }

// Threads of the multithreaded model share one home, while an apartment thread's home is its own
// id. *home is not written on false.
bool currentHome(norvane::ThreadId* home) {
  if (t_initCount == 0) return false;
  *home = t_multithreaded ? kMultithreadedHome : norvane::GetCurrentThreadId();
  return true;
}

bool serverProcessStopping() { return g_serverStopping; }

void resumeServerProcess() { g_serverStopping = false; }

// Only the address of peer is kept, so peer must outlive the scope. Saving the previous caller
// lets scopes nest, provided they end in reverse order.
CallerScope::CallerScope(const ucred& peer) : previous_(t_caller) { t_caller = &peer; }
CallerScope::~CallerScope() { t_caller = previous_; }

}  // namespace com_internal

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(void* reserved, DWORD model) {
  if (reserved != nullptr) return E_INVALIDARG;
  if (model != COINIT_MULTITHREADED && model != COINIT_APARTMENTTHREADED) return E_INVALIDARG;
  const bool multithreaded = model == COINIT_MULTITHREADED;
  if (t_initCount > 0) {
    // A refused call is not counted and needs no CoUninitialize, whereas the S_FALSE below does.
    if (multithreaded != t_multithreaded) return RPC_E_CHANGED_MODE;
    ++t_initCount;
    return S_FALSE;
  }
  t_multithreaded = multithreaded;
  t_initCount = 1;
  return S_OK;
}

void CoUninitialize() {
  if (t_initCount == 0) return;
  if (--t_initCount > 0) return;
  // The count is already 0 here, so threadInitialized() answers false during these steps. The
  // multithreaded home is skipped because other threads may still use it.
  if (!t_multithreaded) com_internal::disconnectApartment(norvane::GetCurrentThreadId());
  com_internal::endThreadServing();
  com_internal::reapEndedServers();
}

// Raising the count does not end the stopping state; only resumeServerProcess does.
ULONG CoAddRefServerProcess() { return ++g_serverCount; }

ULONG CoReleaseServerProcess() {
  ULONG count = g_serverCount.load();
  // Never below 0: an unbalanced release leaves the count at 0.
  while (count > 0 && !g_serverCount.compare_exchange_weak(count, count - 1)) {
  }
  // count still holds the value before the decrement: 3 returns 2, while 1 (or 0, where nothing
  // was exchanged) marks the server as stopping and returns 0.
  if (count > 1) return count - 1;
  g_serverStopping = true;
  return 0;
}

HRESULT CoGetCallerCredentials(CallerCredentials* caller) {
  if (caller == nullptr) return E_POINTER;
  // S_OK means that a remote call is being served; outside one, the process reports itself with
  // S_FALSE.
  if (t_caller != nullptr) {
    caller->pid = t_caller->pid;
    caller->uid = t_caller->uid;
    return S_OK;
  }
  caller->pid = ::getpid();
  caller->uid = ::geteuid();
  return S_FALSE;
}
