#pragma once
// The server a verb's file lives on, reached before the verb opens its
// conversations. The conversations' statuses keep only that their server
// could not be opened (242); reached first, a server that cannot be
// started or connected is told by its HRESULT, as the probe prints every
// HRESULT.

#include "Client/Program/Source/serverlink/Server.h"
#include "Platform/core/Ref.h"

namespace norvane::probe {

// Opens the server of the file NAME (the local engine for a local name)
// into *server, which holds it while the verb's conversations attach to
// it. True when it was opened; else prints "WHAT failed: 0xHHHHHHHH" with
// the reason.
bool ReachServerOrSay(const char* name, const char* what, Ref<IRServer>* server);

}  // namespace norvane::probe
