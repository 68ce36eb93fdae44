#pragma once
// A request to the frame to open files, owned by the frame once made: it
// reaches the frame's open road as a task of the frame's queue, never as a
// pointer in a posted message, and the frame releases the server the
// request names when it has run or could not be queued. Record windows ask
// with it for a database to be opened again, the Open dialog for its
// choice, the format designer for the format file a new database's format
// was saved into (through FileOpens(), the frame's door for subsystems
// above it). Message 1342 carries one only when sent on the frame's own
// thread.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/seams/NeighbourService.h"

namespace norvane {

class IRServer;
struct ServerCallbackNode;

inline constexpr std::uint32_t kOpenFileRequestMessage = 1342;  // WMC_OPENFILEHANDLE

struct OpenFileRequest {
  static constexpr std::uint32_t kCreateWhenMissing = 0x08;
  static constexpr std::uint32_t kTryOpenDatabasesFirst = 0x20;
  std::uint32_t flags = 0;
  IRServer* server = nullptr;  // released afterwards, when set
  ServerCallbackNode* statusLink = nullptr;
  std::vector<std::string> names;
};

// The frame's door for open requests. postOpenRequest asks the frame to
// open name with flags, on server when one is given (the request takes a
// reference of its own, so the caller keeps its own): false when nothing
// was queued, and then no reference was taken.
class FileOpenServices : public NeighbourService {
 public:
  [[nodiscard]] virtual bool postOpenRequest(const std::string& name, std::uint32_t flags,
                                             IRServer* server) {
    (void)name, (void)flags, (void)server;
    required("FileOpenServices::postOpenRequest");
    return false;
  }
};

inline FileOpenServices& FileOpens() { return Neighbour<FileOpenServices>(); }

}  // namespace norvane
