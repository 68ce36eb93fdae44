/*
 * Builds an open request from a database's conversation and passes it to the frame's queue. A null
 * request is passed on unchecked, and the post then reports false.
 */
#include "Client/Program/Source/frame/ReopenRequest.h"

#include "Client/Program/Source/serverlink/DataFileConversation.h"

namespace norvane {
namespace {

constexpr const char* kTraceName = "PostReopenRequest";

}  // namespace

OwnedOpenFileRequest MakeReopenRequest(ROpenDataFile* database) {
  if (database == nullptr) return nullptr;
  const char* name = database->getName();
  if (name == nullptr || *name == '\0') return nullptr;
  OwnedOpenFileRequest request(new OpenFileRequest());
  // An open mode of 0x09 becomes 0x01, so reopening cannot create the database.
  request->flags = database->openMode() & ~OpenFileRequest::kCreateWhenMissing;
  request->names.emplace_back(name);
  request->server = database->server();
  // The request's own use of the server, released with the request.
  if (request->server != nullptr) request->server->addRefTraced(nullptr, kTraceName);
  return request;
}

bool PostReopenRequest(ROpenDataFile* database) {
  return PostOpenFileRequest(MakeReopenRequest(database));
}

}  // namespace norvane
