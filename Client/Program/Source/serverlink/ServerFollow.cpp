/*
 * Links a conversation to its server's status and decides, status by status, whether its open
 * command is due or the status becomes the conversation's own.
 */
#include "Client/Program/Source/serverlink/ServerFollow.h"

namespace norvane {

bool AttachAndFollowServer(IRConv* conversation, IRServer* server, ServerCallbackNode** node,
                           ServerCallback callback) {
  // Attached first, because the callback can already run before addStatusCallback returns.
  conversation->attachServer(server);
  return server->addStatusCallback(node, callback, conversation) != nullptr;
}

bool FollowServerForOpen(IRConv* conversation, bool* openSent, std::uint32_t serverStatus) {
  if (StatusState(serverStatus) == kStateDone) {
    if (*openSent) {
      return false;
    }
    *openSent = true;
    return true;
  }
  // Once the open is under way only a failing connection concerns it.
  if (!*openSent || StatusState(serverStatus) == kStateFailed) {
    conversation->setStatus(serverStatus);
  }
  return false;
}

}  // namespace norvane
