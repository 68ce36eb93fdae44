// Per-thread initialisation, the server process's count and the caller of
// the call being served.

#include <unistd.h>
#include <atomic>

#include "Platform/com/Com.h"
#include "Platform/com/ComRuntime.h"

namespace {

thread_local int t_initCount = 0;
thread_local const ucred* t_caller = nullptr;

std::atomic<ULONG> g_serverCount{0};
std::atomic<bool> g_serverStopping{false};

}  // namespace

namespace com_internal {

bool threadInitialized() { return t_initCount > 0; }

bool serverProcessStopping() { return g_serverStopping; }

CallerScope::CallerScope(const ucred& peer) : previous_(t_caller) { t_caller = &peer; }
CallerScope::~CallerScope() { t_caller = previous_; }

}  // namespace com_internal

HRESULT CoInitialize(void* reserved) {
  if (reserved != nullptr) return E_INVALIDARG;
  return t_initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (t_initCount == 0) return;
  if (--t_initCount > 0) return;
  com_internal::endThreadServing();
  com_internal::reapEndedServers();
}

ULONG CoAddRefServerProcess() { return ++g_serverCount; }

ULONG CoReleaseServerProcess() {
  ULONG count = g_serverCount.load();
  // Never below 0: an unbalanced release leaves the count at 0.
  while (count > 0 && !g_serverCount.compare_exchange_weak(count, count - 1)) {
  }
  if (count > 1) return count - 1;
  g_serverStopping = true;
  return 0;
}

HRESULT CoGetCallerCredentials(CallerCredentials* caller) {
  if (caller == nullptr) return E_POINTER;
  if (t_caller != nullptr) {
    caller->pid = t_caller->pid;
    caller->uid = t_caller->uid;
    return S_OK;
  }
  caller->pid = ::getpid();
  caller->uid = ::geteuid();
  return S_FALSE;
}
