/*
 * Sends one-off requests to a server object, for its file names or for one file's description, and
 * turns the replies into sink calls and a final status. Each request function clears the out
 * pointer, allocates a conversation and queues its command; the conversation is handed out only
 * when the queueing worked. Replies then reach onMessage, which feeds the sink and settles the
 * status.
 */
#include "Client/Program/Source/serverlink/FileListRequests.h"

#include <optional>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/RequestSupport.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"

namespace norvane {
namespace {

// The second mask starts at category 32, so category 59 is its bit 27.
constexpr std::uint32_t kTraceFileList = 1u << (59 - 32);  // category 59, in the second mask

// A request that could not be queued is released: 242.
template <class Request>
Status HandOutOrFail(Request* request, Request** out, const std::vector<std::uint8_t>& built,
                     std::uint16_t code) {
  if (request->sendBlock(code, built.data(), built.size(), 0) == 0) {
    request->Release();
    return kStatusFailed;
  }
  // Pending is set only once the command is queued, so a caller never receives a request that
  // waits for nothing.
  request->setStatus(kStatePending);
  *out = request;
  return kStatusOk;
}

}  // namespace

void IRGetFileList::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (code == wire::S_LIST) {
    // A list leaves the status alone, so several may arrive before S_END completes the request.
    receiveNames(message, (LogMask1.load() & kTraceFileList) != 0 ? kTraceFileList : 0);
  } else if (code == wire::S_END) {
    setStatus(kStateDone);
  } else if (code == wire::S_FAIL) {
    setStatus(StatusOfFail(message));
  }
}

void IRGetFileDescription::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (code == wire::S_FAIL) {
    setStatus(StatusOfFail(message));
  } else if (code == wire::S_FINAL_STRING) {
    receiveFinalString(message);
  }
}

Status RequestFileList(IRGetFileList** out, IRServer* server, ServerSink* sink, bool flag) {
  *out = nullptr;
  auto* request = new IRGetFileList(server, sink);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  return HandOutOrFail(request, out, wire::BuildFileListCommand(0, flag), wire::C_REQFILELIST);
}

Status RequestFileDescription(IRGetFileDescription** out, IRServer* server, const char* fileName,
                              ServerSink* sink) {
  *out = nullptr;
  // Checked before the allocation, so there is nothing to release on this way out.
  if (server == nullptr) {
    return kStatusFailed;
  }
  auto* request = new IRGetFileDescription(server, sink);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  // A null file name is sent as an empty one.
  return HandOutOrFail(request, out,
                       wire::BuildFileDescriptionCommand(0, fileName != nullptr ? fileName : ""),
                       wire::C_REQFILEDESC);
}

}  // namespace norvane
