#pragma once
// How a conversation that opens something on its server (a format file, a
// database) follows the server: attached to it, it watches the server's
// status and sends its open command the first time the server is
// connected; until then the server's status (connecting, signing on,
// failed) is the conversation's, afterwards only a failing server is.
//
// UI thread only.

#include <cstdint>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/Server.h"

namespace norvane {

// Attaches the conversation to the server and adds the status callback
// (with the conversation as its data), which the server calls at once with
// its current status. False when memory runs out.
bool AttachAndFollowServer(IRConv* conversation, IRServer* server, ServerCallbackNode** node,
                           ServerCallback callback);

// The callback's step: true when the open is to be sent now (the server is
// connected and *openSent was false; it is then set). Otherwise passes the
// server's status on as described above.
bool FollowServerForOpen(IRConv* conversation, bool* openSent, std::uint32_t serverStatus);

}  // namespace norvane
