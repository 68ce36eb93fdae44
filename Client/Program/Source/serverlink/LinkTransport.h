#pragma once
// The connection-thread side of a link, whatever carries its bytes: the
// writing of the send queue (long messages cut into chunks first) through
// a LinkWriter, the hand-over of received messages to the main thread, and
// the server's hidden window on the main thread that takes them.
//
// A link (local shared memory, remote socket, the scripted peer of the
// tests) supplies a LinkWriter and calls WriteSendQueue when it may write
// and HandOverReceived for every whole message it has read; it creates the
// server window on the main thread before the connection starts.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/serverlink/MessageHeap.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

class IRServer;
class SendQueue;

// Window messages of a server window (numbers fixed by the links).
inline constexpr std::uint32_t kMsgServerClose = 1224;
// The receive queue has messages, or (non-zero wParam) the link broke
// with that error.
inline constexpr std::uint32_t kMsgServerReceived = 1225;

// Writes (the rest of) one message of at most 500 bytes: the number of
// bytes taken, 0 when the link is full for now, -1 when it is broken.
class LinkWriter {
public:
    virtual ~LinkWriter() = default;
    virtual long write(const std::uint8_t* bytes, std::size_t size) = 0;
};

enum class LinkWriteResult {
    kDrained,  // the queue is empty
    kFull,     // the link took all it could; write again when it has room
    kBroken,   // the link broke; the receive queue has been told (10054)
};

// Writes the send queue's messages in order while the link takes them.
// A message longer than 500 bytes goes as C_CHUNK_1 and C_CHUNK_N chunks
// pushed at the head one at a time; a chunk block that cannot be had drops
// the rest of that message. Connection thread.
LinkWriteResult WriteSendQueue(IRServer& server, LinkWriter& writer);

// Hands a whole message read from the link to the main thread: an
// S_LOCKBYTES_READ reply is first offered to its conversation's
// onThreadMessage; the rest is appended to the receive queue, which posts
// the server window when it was empty. Takes the block. Connection thread.
void HandOverReceived(IRServer& server, ReceivedMessage* block);

// Registers the window class (once per name) and creates the server's
// hidden window on the calling (main) thread; the receive queue's target
// becomes (window, kMsgServerReceived, 0). 0 when it cannot be created.
WindowHandle CreateServerWindow(IRServer* server, const char* className);
// Clears the window's server and destroys it.
void DestroyServerWindow(WindowHandle window);

}  // namespace norvane
