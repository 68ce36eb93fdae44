#pragma once
// One client's connection to a class object of this process, or to an
// object this process entered in the running object table: it reads the
// client's requests, calls the objects it has handed out and answers. Runs
// on the thread that registered the class object or the entry.

#include <sys/socket.h>
#include <cstdint>
#include <map>
#include <vector>

#include "Platform/com/ComInterfaces.h"
#include "Platform/com/ComWire.h"

namespace com_internal {

class ServerConnection {
 public:
  ServerConnection(int fd, const ucred& peer, const CLSID& clsid);
  // A connection to one registered object: a creation request gives that
  // object's interface (the connection holds a reference while it lives).
  ServerConnection(int fd, const ucred& peer, IUnknown* root);
  // Releases every reference the client still held (as if it had released
  // them: the last holder of an object ends its connection) and every
  // server lock it took, then closes the socket.
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  int fd() const { return fd_; }
  // Reads what has arrived and answers every whole request. False when the
  // connection has ended (closed by the peer, damaged, or not writable).
  bool service();

 private:
  // Answers one request body into *reply; false for a damaged request.
  bool handle(const std::vector<std::uint8_t>& body, WireWriter* reply);
  bool createInstance(WireReader* in, WireWriter* reply);
  bool queryInterface(WireReader* in, WireWriter* reply);
  // AddRef (add) or Release of a handed-out object.
  bool changeCount(WireReader* in, WireWriter* reply, bool add);
  bool invoke(WireReader* in, WireWriter* reply);
  bool lockServer(WireReader* in, WireWriter* reply);
  // Hands out `object` (whose one reference the call takes over) under
  // the id of its entry in the process's export table.
  std::uint32_t exportObject(void* object, const IID& iid);
  // The object of an id the peer holds, with a reference added; null for
  // an id it does not hold or one that has been cut off.
  IUnknown* find(std::uint32_t id);

  int fd_;
  ucred peer_;
  CLSID clsid_ = GUID_NULL;
  IUnknown* root_ = nullptr;
  FrameAssembler input_;
  // The references the peer holds, by export id.
  std::map<std::uint32_t, std::uint32_t> objects_;
  int serverLocks_ = 0;
};

}  // namespace com_internal
