/*
 * Turns a class identifier into a socket path and listens or connects there. The class versions
 * only work out the path; listenAt and connectAt do the work for any path. The caller owns the
 * descriptor only on S_OK: the failure paths close the socket and leave *fd untouched.
 */
#include "Platform/com/ComSocket.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "Platform/com/Com.h"
#include "Platform/core/RuntimeFolder.h"

namespace com_internal {
namespace {

bool fillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // On Linux sun_path holds 108 bytes, so 107 characters and the closing zero fit. A longer path
  // is refused, since a shortened one would name another socket.
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

int newSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// 0 on success, else errno of the connect.
int connectTo(int fd, const sockaddr_un& address) {
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

HRESULT classSocketPath(const CLSID& clsid, std::string* path) {
  std::string folder;
  if (norvane::RuntimeFolder(&folder) != norvane::kPlatformOk) return E_ACCESSDENIED;
  *path = folder + "/com-" + GuidToString(clsid);
  return S_OK;
}

bool peerIsSameUser(const ucred& peer, uid_t self) { return peer.uid == self; }

bool peerCredentials(int fd, ucred* peer) {
  socklen_t length = sizeof *peer;
  // The kernel writes back how much it filled in; a shorter record would leave fields of *peer
  // unset.
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, peer, &length) == 0 && length == sizeof *peer;
}

HRESULT listenOnClass(const CLSID& clsid, int* fd, std::string* path) {
  HRESULT hr = classSocketPath(clsid, path);
  if (FAILED(hr)) return hr;
  return listenAt(*path, fd);
}

HRESULT listenAt(const std::string& path, int* fd) {
  sockaddr_un address;
  if (!fillAddress(path, &address)) return E_INVALIDARG;
  int s = newSocket();
  if (s < 0) return E_OUTOFMEMORY;
  int rc = ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // EADDRINUSE says only that the file exists, which also holds after its server died. A trial
  // connection tells the two apart: if it is accepted, a live server owns the path.
  if (rc != 0 && errno == EADDRINUSE) {
    int probe = newSocket();
    int err = probe < 0 ? errno : connectTo(probe, address);
    if (probe >= 0) ::close(probe);
    if (err == 0) {
      ::close(s);
      return CO_E_OBJISREG;
    }
    ::unlink(path.c_str());
    // bind never takes over an existing file, so this second try works only after the unlink.
    rc = ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  // The folder is owner-only already; the socket itself is made so too.
  if (rc != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(s, 64) != 0) {
    ::close(s);
    return E_ACCESSDENIED;
  }
  ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
  *fd = s;
  return S_OK;
}

HRESULT connectToClass(const CLSID& clsid, int* fd) {
  std::string path;
  HRESULT hr = classSocketPath(clsid, &path);
  if (FAILED(hr)) return hr;
  return connectAt(path, fd);
}

HRESULT connectAt(const std::string& path, int* fd) {
  sockaddr_un address;
  if (!fillAddress(path, &address)) return E_INVALIDARG;
  int s = newSocket();
  if (s < 0) return E_OUTOFMEMORY;
  int err = connectTo(s, address);
  if (err != 0) {
    ::close(s);
    // ENOENT means no socket file, ECONNREFUSED a file without a listener. Both mean that nobody
    // serves the class, unlike a refusal of access.
    return (err == ENOENT || err == ECONNREFUSED) ? REGDB_E_CLASSNOTREG : E_ACCESSDENIED;
  }
  ucred peer;
  // Checked before the descriptor is handed out, so nothing is sent to another user's server.
  if (!peerCredentials(s, &peer) || !peerIsSameUser(peer, ::geteuid())) {
    ::close(s);
    return E_ACCESSDENIED;
  }
  *fd = s;
  return S_OK;
}

}  // namespace com_internal
