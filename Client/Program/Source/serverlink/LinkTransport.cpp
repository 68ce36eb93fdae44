/*
 * Carries messages between a server's queues and its connection, with the actual reading and
 * writing left to the callbacks and the writer passed in. Outgoing messages are taken from the
 * head of the send queue, cut when too long, and written until the writer is full. Incoming bytes
 * are assembled into whole blocks, which go either straight to a waiting conversation or into the
 * receive queue. That queue posts to the server's window, whose procedure drains it on the UI
 * thread.
 */
#include "Client/Program/Source/serverlink/LinkTransport.h"

#include <cstring>

#include "Client/Program/Source/serverlink/Server.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/core/Window.h"
#include "Platform/core/WindowObject.h"

namespace norvane {
namespace {

// The replies a conversation may take on the connection thread: those a
// reader that blocks the UI thread waits for.
bool OfferedOnThread(std::uint16_t code) {
  switch (code) {
    case wire::S_LOCKBYTES_OPEN:
    case wire::S_LOCKBYTES_READ:
    case wire::S_FAIL:
    case wire::S_CHUNK_1:
    case wire::S_CHUNK_N:
    case wire::S_CHUNK_CANCEL:
      return true;
    default:
      return false;
  }
}

std::uint32_t lengthOf(const std::uint8_t* message) {
  return getLe32(message + wire::kTotalLengthOffset);
}

// The server window's procedure: the server lives in window data slot 0.
// The server is kept alive while its queue is drained.
LResult serverWindowProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgNcCreate) return KeepCreationObject(window, lParam);
  auto* server = CreationObject<IRServer>(window);
  if (server != nullptr && message == kMsgServerReceived) {
    server->drainReceiveQueue(static_cast<std::uint32_t>(wParam));
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

// 10054, which WriteSendQueue passes to postWake when a write fails.
std::uint32_t LinkWriter::brokenError() const {
  return static_cast<std::uint32_t>(kStatusConnectionReset);
}

LinkWriteResult WriteSendQueue(IRServer& server, LinkWriter& writer) {
  SendQueue& queue = server.sendQueue();
  while (SendQueue::Node* node = queue.head()) {
    // The writer is asked only before a message's first byte; one already partly written goes on
    // regardless.
    if (node->sent == 0 && writer.holds(node->message)) {
      return LinkWriteResult::kFull;
    }
    const std::uint32_t length = lengthOf(node->message);
    // A long message is not written itself. Each cut pushes a chunk at the head, so the next round
    // finds that chunk first and returns to this node, its cut count advanced, once the chunk is
    // removed.
    if (length > wire::kClientMessageLimit) {
      bool noMemory = false;
      const bool cut =
          node->cut == 0 ? queue.cutFirstChunk(node) : queue.cutNextChunk(node, &noMemory);
      if (!cut) {
        // Every byte has gone as chunks, or no chunk block could be
        // had: the message is removed as though it had gone out.
        queue.remove(node);
      }
      continue;
    }
    const long taken = writer.write(node->message + node->sent, length - node->sent);
    if (taken < 0) {
      node->sent = 0;
      queue.remove(node);
      server.receiveQueue().postWake(writer.brokenError());
      return LinkWriteResult::kBroken;
    }
    if (taken == 0) {
      return LinkWriteResult::kFull;
    }
    // If 120 of 300 bytes are taken, the node stays queued and the next write offers the other 180
    // from offset 120.
    node->sent += static_cast<std::uint32_t>(taken);
    if (node->sent >= length) {
      queue.remove(node);
    }
  }
  return LinkWriteResult::kDrained;
}

// Consumes the block on every path, so the caller must not touch it afterwards, even when the
// result is false.
bool HandOverReceived(IRServer& server, ReceivedMessage* block) {
  const wire::MessageReader reader(block->bytes(), block->size);
  const std::uint16_t code = reader.u16(wire::kNumberOffset).value_or(0);
  if (OfferedOnThread(code)) {
    if (IRConv* conversation = server.findLinkThreadConversation(
            reader.u32(wire::kReplyConversationOffset).value_or(0))) {
      // A nonzero result means the reply was taken here and bypasses the receive queue. The block
      // is then freed at once, so the conversation must not keep pointers into it.
      const int taken = conversation->onThreadMessage(code, reader);
      conversation->Release();
      if (taken != 0) {
        ReceiveFree(block);
        return true;
      }
    }
  }
  if (!server.receiveQueue().pushBack(block)) {
    ReceiveFree(block);
    return false;
  }
  return true;
}

ReadAssembly::~ReadAssembly() { ReceiveFree(block_); }

// Returns 0 when the source has nothing more for now; the partial header or body stays in the
// members and the next call resumes there. An error is kept, so later calls return it without
// reading.
std::uint32_t ReadAssembly::readAvailable(Source source, void* sourceContext, Sink sink,
                                          void* sinkContext) {
  constexpr std::uint32_t kHeader = wire::kReplyHeaderSize;
  while (error_ == 0) {
    std::uint8_t* into;
    std::uint32_t wanted;
    if (block_ == nullptr) {
      into = header_ + read_;
      wanted = kHeader - read_;
    } else {
      into = block_->bytes() + read_;
      wanted = block_->size - read_;
    }
    // Nothing is wanted when a message is just a header: the block is then already full, and
    // asking the source for 0 bytes would look like no data.
    if (wanted > 0) {
      const long n = source(sourceContext, into, wanted);
      if (n == 0) {
        return 0;
      }
      if (n < 0) {
        error_ = static_cast<uint32_t>(kStatusConnectionReset);
        break;
      }
      read_ += static_cast<std::uint32_t>(n);
      if (static_cast<std::uint32_t>(n) < wanted) {
        continue;
      }
    }
    if (block_ == nullptr) {
      // The whole header: its length decides the block, and a length
      // the header itself does not fit in, or one no peer may send,
      // ends the link before anything is copied.
      const std::uint32_t length = lengthOf(header_);
      if (length < kHeader || length > maximum_) {
        error_ = static_cast<uint32_t>(kStatusConnectionAborted);
        break;
      }
      block_ = ReceiveAlloc(length);
      if (block_ == nullptr) {
        error_ = static_cast<uint32_t>(kStatusReceiveMemory);
        break;
      }
      // read_ stays at the header size, so the body is read in right behind the copied header.
      std::memcpy(block_->bytes(), header_, kHeader);
    }
    if (read_ >= block_->size) {
      ReceivedMessage* whole = block_;
      // The block is given up before the sink runs: the sink owns it from here, and the destructor
      // must not free it too.
      block_ = nullptr;
      read_ = 0;
      sink(sinkContext, whole);
    }
  }
  return error_;
}

WindowHandle CreateServerWindow(IRServer* server, const char* className, WindowProc proc) {
  WindowClass windowClass;
  windowClass.name = className;
  windowClass.proc = proc != nullptr ? proc : serverWindowProc;
  windowClass.dataSlots = 1;
  const PlatformStatus registered = RegisterClass(windowClass);
  // A class registered earlier under this name is no failure, so several servers can share one.
  if (registered != kPlatformOk && registered != kPlatformExists) {
    return 0;
  }
  const WindowHandle window = CreateWindow(className, "", server);
  if (window != 0) {
    server->receiveQueue().setTarget(window, kMsgServerReceived, 0);
  }
  return window;
}

void DestroyServerWindow(WindowHandle window) {
  if (window != 0) {
    // With the slot cleared first, a message that still reaches the procedure during destruction
    // finds no server and gets default handling.
    SetWindowData(window, 0, 0);
    DestroyWindow(window);
  }
}

}  // namespace norvane
