#pragma once
// The per-user sockets of class objects: one AF_UNIX stream socket per class
// in the user's runtime folder, reachable only by the same user.

#include <sys/socket.h>
#include <sys/types.h>
#include <string>

#include "Platform/com/Guid.h"
#include "Platform/com/HResult.h"

namespace com_internal {

// "<runtime folder>/com-{...}" for the class, in the user's owner-only
// runtime folder; E_ACCESSDENIED when that folder cannot be used.
[[nodiscard]] HRESULT classSocketPath(const CLSID& clsid, std::string* path);

// True when the connection's peer runs as `self`.
bool peerIsSameUser(const ucred& peer, uid_t self);
// The kernel's record of the peer of a connected socket.
bool peerCredentials(int fd, ucred* peer);

// Binds and listens on the class's socket (mode 0600, close-on-exec,
// non-blocking). A stale socket file left by a dead server is replaced;
// CO_E_OBJISREG when a live one answers.
[[nodiscard]] HRESULT listenOnClass(const CLSID& clsid, int* fd, std::string* path);

// The same for a socket at any path of the runtime folder.
[[nodiscard]] HRESULT listenAt(const std::string& path, int* fd);

// Connects to the class's socket and checks that the server runs as this
// user. REGDB_E_CLASSNOTREG when nothing listens there (the caller may start
// the server), E_ACCESSDENIED for a server of another user.
[[nodiscard]] HRESULT connectToClass(const CLSID& clsid, int* fd);
// The same for a socket at any path.
[[nodiscard]] HRESULT connectAt(const std::string& path, int* fd);

}  // namespace com_internal
