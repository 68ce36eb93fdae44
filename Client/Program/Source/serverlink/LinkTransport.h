#pragma once
// The connection-thread side of a link, whatever carries its bytes: the
// writing of the send queue (long messages cut into chunks first) through
// a LinkWriter, the hand-over of received messages to the UI thread, and
// the server's hidden window on the UI thread that takes them.
//
// A link (local shared memory, remote socket, the scripted peer of the
// tests) supplies a LinkWriter and calls WriteSendQueue when it may write
// and HandOverReceived for every whole message it has read; it creates the
// server window on the UI thread before the connection starts.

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
  // True while the message at the head of the queue must wait (a link
  // that sends nothing after its sign-on message until sign-on ends).
  virtual bool holds(const std::uint8_t* /*message*/) const { return false; }
  // The error the receive queue is told of when write gave -1; 0 tells it
  // nothing (the link's own read will).
  virtual std::uint32_t brokenError() const;
};

enum class LinkWriteResult {
  kDrained,  // the queue is empty
  kFull,     // the link took all it could (or holds the head); write again later
  kBroken,   // the link broke; the receive queue has been told (brokenError)
};

// Writes the send queue's messages in order while the link takes them.
// A message longer than 500 bytes goes as C_CHUNK_1 and C_CHUNK_N chunks
// pushed at the head one at a time; a chunk block that cannot be had drops
// the rest of that message. Connection thread.
LinkWriteResult WriteSendQueue(IRServer& server, LinkWriter& writer);

// Hands a whole message read from the link to the UI thread: an
// S_LOCKBYTES_OPEN, S_LOCKBYTES_READ, S_FAIL or reply chunk is first
// offered to its conversation's onThreadMessage; the rest is appended to the receive queue, which
// posts the server window when it was empty. Takes the block. False when the receive queue is past
// its bound (the block is freed, the link broken): the link reads no more. Connection thread.
bool HandOverReceived(IRServer& server, ReceivedMessage* block);

// Puts the messages of a byte stream together: first the 14-byte reply
// header (into a buffer of its own), then, once its 32-bit length at 2 is
// known and checked, the rest into a receive block. The length must lie
// between 14 and the link's maximum; anything else is a broken link
// (10053) and nothing more is read. Connection thread.
class ReadAssembly {
 public:
  // Reads up to size bytes: the count, 0 when nothing is there now, -1
  // when the link is broken.
  using Source = long (*)(void* context, std::uint8_t* buffer, std::size_t size);
  // Takes a whole message (the block becomes the sink's).
  using Sink = void (*)(void* context, ReceivedMessage* block);

  explicit ReadAssembly(std::uint32_t maximumLength) : maximum_(maximumLength) {}
  ~ReadAssembly();
  ReadAssembly(const ReadAssembly&) = delete;
  ReadAssembly& operator=(const ReadAssembly&) = delete;

  // Reads what the source has; every whole message goes to the sink.
  // 0 when the source is empty for now; else the error that ended the
  // link: 10054 broken, 10053 a length out of range, 255 no block. Once
  // an error was given, every later call gives it again without reading.
  std::uint32_t readAvailable(Source source, void* sourceContext, Sink sink, void* sinkContext);

 private:
  std::uint32_t maximum_;
  std::uint8_t header_[16] = {};
  ReceivedMessage* block_ = nullptr;
  std::uint32_t read_ = 0;
  std::uint32_t error_ = 0;
};

// Registers the window class (once per name) and creates the server's
// hidden window on the calling (main) thread; the receive queue's target
// becomes (window, kMsgServerReceived, 0). 0 when it cannot be created.
// A link with a procedure of its own passes it; the default one drains
// the receive queue on kMsgServerReceived. The server is window data slot 0.
WindowHandle CreateServerWindow(IRServer* server, const char* className, WindowProc proc = nullptr);
// Clears the window's server and destroys it.
void DestroyServerWindow(WindowHandle window);

}  // namespace norvane
