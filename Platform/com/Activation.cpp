// CoCreateInstance: a class object of this process, an in-process server's
// library, a running local server, or a local server started from its
// registered command line.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/com/Com.h"
#include "Platform/com/ComRuntime.h"
#include "Platform/com/ComSocket.h"
#include "Platform/com/CreationGate.h"
#include "Platform/com/DispatchProxy.h"
#include "Platform/com/LocalServerRegistry.h"
#include "Platform/core/ProgramStart.h"
#include "Platform/core/TickCount.h"

extern char** environ;

namespace {

std::atomic<std::chrono::milliseconds::rep> g_startTimeoutMs{10000};
constexpr long kStartPollNs = 10'000'000;

// Servers this process started; reaped once they end, so none stays a zombie.
std::mutex g_spawnedMutex;
std::vector<pid_t> g_spawned;

}  // namespace

void com_internal::setServerStartTimeout(std::chrono::milliseconds timeout) {
  g_startTimeoutMs = timeout.count();
}

bool com_internal::serverStartTimeoutPassed(std::uint64_t startedMs) {
  const std::uint64_t waited = norvane::MonotonicMilliseconds() - startedMs;
  const auto limit = g_startTimeoutMs.load();
  return limit <= 0 || waited >= static_cast<std::uint64_t>(limit);
}

void com_internal::reapEndedServers() {
  std::lock_guard<std::mutex> lock(g_spawnedMutex);
  std::erase_if(g_spawned, [](pid_t pid) {
    int status;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

namespace {

HRESULT startServer(const std::vector<std::string>& words, pid_t* pid) {
  std::vector<std::string> command = words;
  command.push_back("-Embedding");
  // The server starts with default signal handling and its own process
  // group, as if the system had started it, and with this process's
  // environment; nothing reads the client's input on its behalf.
  *pid = norvane::StartProgram(command, norvane::ProgramStartOptions{false, true});
  if (*pid == 0) return CO_E_SERVER_EXEC_FAILURE;
  std::lock_guard<std::mutex> lock(g_spawnedMutex);
  g_spawned.push_back(*pid);
  return S_OK;
}

// Ends a server this process started whose start failed, and reaps it: one
// that is stopped or hangs would otherwise stay for ever (SIGKILL ends a
// stopped process too). Nothing when it has been reaped already, so that
// no other process that took its number is hit.
void endStartedServer(pid_t pid) {
  std::lock_guard<std::mutex> lock(g_spawnedMutex);
  const auto found = std::find(g_spawned.begin(), g_spawned.end(), pid);
  if (found == g_spawned.end()) return;
  g_spawned.erase(found);
  (void)::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Waits until the started server has registered its class object.
HRESULT waitForRegistration(const CLSID& clsid, pid_t pid, int* fd) {
  const std::uint64_t start = norvane::MonotonicMilliseconds();
  for (;;) {
    HRESULT hr = com_internal::connectToClass(clsid, fd);
    if (hr != REGDB_E_CLASSNOTREG) return hr;
    int status;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      // A server started at the same time by another client may have won
      // the class's socket, and ours ended for that reason.
      hr = com_internal::connectToClass(clsid, fd);
      return hr == REGDB_E_CLASSNOTREG ? CO_E_SERVER_EXEC_FAILURE : hr;
    }
    if (com_internal::serverStartTimeoutPassed(start)) {
      endStartedServer(pid);
      return CO_E_SERVER_EXEC_FAILURE;
    }
    timespec pause{0, kStartPollNs};
    ::nanosleep(&pause, nullptr);
  }
}

// A connection to the class's server; *started is the server that this
// call started (0 when one was running).
HRESULT connectOrStart(const CLSID& clsid, int* fd, pid_t* started) {
  *started = 0;
  HRESULT hr = com_internal::connectToClass(clsid, fd);
  if (hr != REGDB_E_CLASSNOTREG) return hr;
  std::string commandLine;
  hr = LookupLocalServer(clsid, &commandLine);
  if (FAILED(hr)) return hr;
  std::vector<std::string> words;
  if (!SplitServerCommandLine(commandLine, &words)) return CO_E_SERVER_EXEC_FAILURE;
  pid_t pid;
  hr = startServer(words, &pid);
  if (FAILED(hr)) return hr;
  *started = pid;
  return waitForRegistration(clsid, pid, fd);
}

}  // namespace

HRESULT com_internal::localClassObject(const CLSID& clsid, const IID& iid, void** object) {
  *object = nullptr;
  if (!(iid == IID_IUnknown || iid == IID_IClassFactory)) return E_NOINTERFACE;
  reapEndedServers();
  int fd = -1;
  pid_t started = 0;
  HRESULT hr = connectOrStart(clsid, &fd, &started);
  if (FAILED(hr)) return hr;
  auto channel = std::make_shared<ClientChannel>(fd);
  auto* proxy = new (std::nothrow) ClassFactoryProxy(channel);
  if (proxy == nullptr) return E_OUTOFMEMORY;
  *object = static_cast<IClassFactory*>(proxy);
  return S_OK;
}

HRESULT UngatedCoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD clsctx, const IID& iid,
                                void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!com_internal::threadInitialized()) return CO_E_NOTINITIALIZED;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if ((clsctx & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER)) == 0) return E_INVALIDARG;
  com_internal::reapEndedServers();

  if (IClassFactory* factory = com_internal::findClassObject(clsid)) {
    HRESULT hr = com_internal::serverProcessStopping()
                     ? CO_E_SERVER_STOPPING
                     : factory->CreateInstance(nullptr, iid, object);
    factory->Release();
    return hr;
  }
  if ((clsctx & CLSCTX_INPROC_SERVER) != 0) {
    IClassFactory* factory = nullptr;
    HRESULT hr = UngatedCoGetClassObject(clsid, CLSCTX_INPROC_SERVER, IID_IClassFactory,
                                         reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(hr)) {
      hr = factory->CreateInstance(nullptr, iid, object);
      factory->Release();
      return hr;
    }
    if (hr != REGDB_E_CLASSNOTREG || (clsctx & CLSCTX_LOCAL_SERVER) == 0) return hr;
  }
  if ((clsctx & CLSCTX_LOCAL_SERVER) == 0) return REGDB_E_CLASSNOTREG;

  int fd = -1;
  pid_t started = 0;
  HRESULT hr = connectOrStart(clsid, &fd, &started);
  if (FAILED(hr)) return hr;
  auto channel = std::make_shared<com_internal::ClientChannel>(fd);
  hr = com_internal::remoteCreateInstance(channel, iid, object);
  if (hr != RPC_E_TIMEOUT) return hr;
  // A server that does not answer its creation in time counts as one that
  // failed to start; the one started for this creation is ended.
  if (started != 0) endStartedServer(started);
  return CO_E_SERVER_EXEC_FAILURE;
}
