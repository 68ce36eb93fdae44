#include "Client/Program/Source/frame/ReopenRequest.h"

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Platform/core/MessageLoop.h"

namespace norvane {
namespace {

constexpr const char* kTraceName = "PostReopenRequest";

}  // namespace

bool PostReopenRequest(ROpenDataFile* database) {
  if (database == nullptr) return false;
  const char* name = database->getName();
  const WindowHandle frame = GetFrameMainWindow();
  if (name == nullptr || *name == '\0' || frame == 0) return false;
  auto* request = new OpenFileRequest();
  request->flags = database->openMode() & ~OpenFileRequest::kCreateWhenMissing;
  request->names.emplace_back(name);
  request->server = database->server();
  if (request->server != nullptr) request->server->addRefTraced(nullptr, kTraceName);
  if (PostMessage(frame, kFrameOpenFileHandle, 0, reinterpret_cast<LParam>(request)) !=
      kPlatformOk) {
    IRServer::unlinkAndRelease(request->server, nullptr, kTraceName);
    delete request;
    return false;
  }
  return true;
}

}  // namespace norvane
