#pragma once
// The record-set requests of a database: a record set the server keeps as
// a conversation of the client.
//
// Main thread only.

#include <cstdint>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/Sinks.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

// RBITMAP: a record set the server keeps as a conversation. requestBaseset
// asks for the base set of a database (C_BITMAP_BASESET, 22 bytes: the
// data-file conversation at 18); the sink receives S_BITMAP_DATA's packed
// body (BitmapWireForm.h). Status 1 while asked, 2 when the set arrived or
// the sink took it, (error << 16) | 3 for the sink's error or S_FAIL.
class RBITMAP final : public IRConv {
public:
    // 0 with *out holding one reference; 255 no server or no memory; 242
    // not queued. The sink is required.
    static Status requestBaseset(RBITMAP** out, ServerSink* sink, ROpenDataFile* dataFile);

    void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
    const char* name() const override { return "RBITMAP"; }

protected:
    ~RBITMAP() override;

private:
    RBITMAP(IRServer* server, ServerSink* sink);

    ServerSink* sink_;
};

}  // namespace norvane
