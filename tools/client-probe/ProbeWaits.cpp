/*
 * Polls a condition on the calling thread while dispatching its queued messages, bounded by a
 * deadline on the monotonic clock. The verb wait adds a failed server as a second reason to stop,
 * and the closing wait runs the same loop twice, first until no local server is referenced and
 * then until the local and remote servers have gone.
 */
#include "tools/client-probe/ProbeWaits.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/LocalServer.h"
#include "Client/Program/Source/serverlink/RemoteServer.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Platform/core/LiveObjects.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/TickCount.h"

namespace norvane::probe {
namespace {

// How long the servers may take to be let go once every verb has ended.
constexpr std::uint64_t kLetGoMs = 5000;

// Dispatches until done() or the deadline; done()'s last answer.
bool pumpUntilDeadline(const std::function<bool()>& done, std::uint64_t deadline) {
  Msg msg;
  while (!done()) {
    // The condition is tested before the clock, so one that already holds succeeds even when the
    // deadline has passed.
    if (MonotonicMilliseconds() >= deadline) return false;
    if (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) {
      DispatchMessage(&msg);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

}  // namespace

bool AnyServerFailed() {
  std::lock_guard<std::mutex> lock(IRServer::serverListLock());
  for (IRServer* server = IRServer::firstServer(); server != nullptr;
       server = server->nextServer()) {
    if (StatusState(server->status()) == kStateFailed) return true;
  }
  return false;
}

bool PumpUntil(const std::function<bool()>& done) {
  pumpUntilDeadline([&] { return done() || AnyServerFailed(); },
                    MonotonicMilliseconds() + kAnswerWaitMs);
  // Asked again because the loop also ends on a failed server, which alone must not count as done.
  return done();
}

void PumpUntilServersClosed() {
  const bool letGo = pumpUntilDeadline([] { return !LSERVER::anyReferenced(); },
                                       MonotonicMilliseconds() + kLetGoMs);
  if (!letGo) {
    std::fprintf(stderr, "client-probe: the local server is still referenced; alive: %s\n",
                 LiveObjectsAbove({}).c_str());
    std::fflush(stdout);
    // _Exit runs no destructors or atexit handlers and need not flush stdio, hence the flush of
    // stdout before it.
    std::_Exit(3);
  }
  (void)pumpUntilDeadline(
      [] { return LSERVER::firstLocal() == nullptr && RSERVER::firstRemote() == nullptr; },
      MonotonicMilliseconds() + kAnswerWaitMs);
}

}  // namespace norvane::probe
