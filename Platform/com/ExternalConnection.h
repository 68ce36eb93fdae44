#pragma once
// IExternalConnection: told by the runtime when a peer (another process or
// another thread's apartment) first holds an object and when it lets go,
// so that a server can stay alive while it is held from outside.

#include "Platform/com/ComInterfaces.h"

inline constexpr IID IID_IExternalConnection = {
    0x00000019, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Kinds of connection: only strong ones keep a server alive.
inline constexpr DWORD EXTCONN_STRONG = 1;
inline constexpr DWORD EXTCONN_WEAK = 2;

struct IExternalConnection : IUnknown {
  // Both return the object's count of connections of that kind after the
  // change (0 for a kind it does not count).
  virtual DWORD AddConnection(DWORD kind, DWORD reserved) = 0;
  // lastReleaseCloses: the peer's last reference went, or its connection
  // closed; the object may end its server when nothing else holds it.
  virtual DWORD ReleaseConnection(DWORD kind, DWORD reserved, bool lastReleaseCloses) = 0;

 protected:
  ~IExternalConnection() = default;
};
