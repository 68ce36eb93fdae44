#pragma once
// A request to the frame to open files: made by the sender with new and
// deleted by the frame, which also releases the server the request names.
// It reaches the frame as a task (PostOpenFileRequest) or, on the frame's
// own thread, as message 1342. Record windows ask with it for a database to be
// opened again, the Open dialog for its choice, the format designer for
// the format file a new database's format was saved into.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace norvane
