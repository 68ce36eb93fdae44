#pragma once
// State shared by the parts of the runtime: thread initialisation, the
// process's class objects and the caller of the call being served.

#include <sys/socket.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/com/ComInterfaces.h"

namespace com_internal {

bool threadInitialized();

// The class object of `clsid` registered in this process, with a reference
// added; null when there is none.
IClassFactory* findClassObject(const CLSID& clsid);

// Revokes the calling thread's class objects and closes the connections it
// serves. Called by the thread's last CoUninitialize.
void endThreadServing();

class ServerConnection;

// Accepts every client waiting on a listening socket; only this user's
// processes are let in. Each accepted connection, made by `make`, is served
// by the calling thread's message loop until it ends.
using ConnectionMaker = std::function<std::unique_ptr<ServerConnection>(int fd, const ucred& peer)>;
// With once, at most one connection is taken (true when one was).
bool acceptConnections(int listenFd, const ConnectionMaker& make, bool once = false);

// Revokes the running object table entries the calling thread registered.
void revokeThreadRunningObjects();

// Collects the exit status of servers this process started that have ended.
void reapEndedServers();
// A proxy of the local server's class object (found or started);
// E_NOINTERFACE for an iid other than IUnknown and IClassFactory.
[[nodiscard]] HRESULT localClassObject(const CLSID& clsid, const IID& iid, void** object);

// How long activation waits for a started server to register, and for a
// server's answer to a creation (10 s); tests set a long one to show that a
// server's end is noticed without waiting. Every wait reads it afresh at
// each step, so that a test may end a wait it began with a long one.
void setServerStartTimeout(std::chrono::milliseconds timeout);
// True once the start timeout, as it is set now, has passed since startedMs
// (norvane::MonotonicMilliseconds).
bool serverStartTimeoutPassed(std::uint64_t startedMs);

// True once CoReleaseServerProcess has brought the count to 0, until a
// class object is registered again after every earlier one was revoked.
bool serverProcessStopping();
// Ends the stopping state: called when a class object is registered while
// none is, which is the server starting anew.
void resumeServerProcess();

// Marks the calling thread as serving a call from `peer` while it lives.
class CallerScope {
 public:
  explicit CallerScope(const ucred& peer);
  ~CallerScope();
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;

 private:
  const ucred* previous_;
};

}  // namespace com_internal
