// Class objects of local servers: their sockets, the accepting of clients
// (same user only) and the connections the registering thread serves.

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/com/Com.h"
#include "Platform/com/ComRuntime.h"
#include "Platform/com/ComSocket.h"
#include "Platform/com/ServerConnection.h"
#include "Platform/core/MessageLoop.h"

namespace {

using com_internal::ServerConnection;
using norvane::MessageLoop;

struct Registration {
  CLSID clsid;
  IClassFactory* factory;
  int listenFd;
  std::string path;
  pthread_t thread;
};

std::mutex g_mutex;
std::map<DWORD, Registration> g_registrations;
DWORD g_nextCookie = 1;

// The connections the calling thread serves, each watched by its loop.
thread_local std::map<ServerConnection*, std::unique_ptr<ServerConnection>> t_connections;

void closeConnection(ServerConnection* connection) {
  auto it = t_connections.find(connection);
  if (it == t_connections.end()) return;
  MessageLoop::unwatchFd(connection->fd());
  // Out of the table first: releasing the client's objects may end serving.
  std::unique_ptr<ServerConnection> closing = std::move(it->second);
  t_connections.erase(it);
}

// A single-use class object serves the one client that connected first:
// it stops listening, so that the next client starts a server of its own,
// and keeps its registration for that client's calls.
void stopListening(int listenFd) {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [cookie, registration] : g_registrations) {
      if (registration.listenFd != listenFd) continue;
      path = registration.path;
      registration.listenFd = -1;
      registration.path.clear();
    }
  }
  MessageLoop::unwatchFd(listenFd);
  if (!path.empty()) ::unlink(path.c_str());
  ::close(listenFd);
}

}  // namespace

namespace com_internal {

bool acceptConnections(int listenFd, const ConnectionMaker& make, bool once) {
  for (;;) {
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return false;
    ucred peer;
    // Only this user's processes may connect.
    if (!com_internal::peerCredentials(fd, &peer) ||
        !com_internal::peerIsSameUser(peer, ::geteuid())) {
      ::close(fd);
      continue;
    }
    std::unique_ptr<ServerConnection> connection = make(fd, peer);
    ServerConnection* raw = connection.get();
    t_connections[raw] = std::move(connection);
    if (MessageLoop::watchFd(fd, [raw](int, short) {
          if (!raw->service()) closeConnection(raw);
        }) != norvane::kPlatformOk) {
      t_connections.erase(raw);
      continue;
    }
    if (once) return true;
  }
}

IClassFactory* findClassObject(const CLSID& clsid) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (auto& [cookie, registration] : g_registrations) {
    if (registration.clsid == clsid) {
      registration.factory->AddRef();
      return registration.factory;
    }
  }
  return nullptr;
}

void endThreadServing() {
  std::vector<DWORD> cookies;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [cookie, registration] : g_registrations) {
      if (pthread_equal(registration.thread, pthread_self())) cookies.push_back(cookie);
    }
  }
  for (DWORD cookie : cookies) (void)CoRevokeClassObject(cookie);  // gone either way
  revokeThreadRunningObjects();
  while (!t_connections.empty()) closeConnection(t_connections.begin()->first);
}

}  // namespace com_internal

HRESULT CoRegisterClassObject(const CLSID& clsid, IUnknown* object, DWORD clsctx, DWORD flags,
                              DWORD* cookie) {
  if (cookie == nullptr || object == nullptr) return E_POINTER;
  *cookie = 0;
  if (!com_internal::threadInitialized()) return CO_E_NOTINITIALIZED;
  if ((clsctx & CLSCTX_LOCAL_SERVER) == 0 || flags > REGCLS_MULTIPLEUSE) return E_INVALIDARG;
  IClassFactory* factory = nullptr;
  HRESULT hr = object->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  Registration registration{clsid, factory, -1, {}, pthread_self()};
  hr = com_internal::listenOnClass(clsid, &registration.listenFd, &registration.path);
  if (FAILED(hr)) {
    factory->Release();
    return hr;
  }
  int listenFd = registration.listenFd;
  const bool singleUse = flags == REGCLS_SINGLEUSE;
  if (MessageLoop::watchFd(listenFd, [listenFd, clsid, singleUse](int, short) {
        const bool taken = com_internal::acceptConnections(
            listenFd,
            [clsid](int fd, const ucred& peer) {
              return std::make_unique<ServerConnection>(fd, peer, clsid);
            },
            singleUse);
        if (taken) stopListening(listenFd);
      }) != norvane::kPlatformOk) {
    ::unlink(registration.path.c_str());
    ::close(listenFd);
    factory->Release();
    return E_UNEXPECTED;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  // A server that stopped and revoked all it served starts serving anew.
  if (g_registrations.empty()) com_internal::resumeServerProcess();
  *cookie = g_nextCookie++;
  g_registrations[*cookie] = registration;
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  Registration registration;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_registrations.find(cookie);
    if (it == g_registrations.end()) return E_INVALIDARG;
    registration = it->second;
    g_registrations.erase(it);
  }
  // A single-use class object that served its client listens no more (its
  // socket's name may be another server's by now).
  if (registration.listenFd >= 0) {
    MessageLoop::unwatchFd(registration.listenFd);
    // Unlinked before closing, so no new client finds a dead socket file.
    ::unlink(registration.path.c_str());
    ::close(registration.listenFd);
  }
  registration.factory->Release();
  return S_OK;
}
