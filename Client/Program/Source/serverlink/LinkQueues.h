#pragma once
// The two queues between a server object on the UI thread and its
// connection thread. The send queue holds message blocks (MessageHeap.h)
// in sending order; the UI thread adds, the connection thread takes the
// head, cuts long messages into chunks and removes what has gone out. The
// receive queue holds messages read from the link until the UI thread
// dispatches them; the connection thread adds and, when the queue was
// empty, posts the target window. Each queue has its own lock; no code
// holds both at once.
//
// Both queues are bounded (kQueueMessageBound messages, kQueueByteBound
// bytes): a peer that floods the link or never reads it cannot grow the
// client without end. Past a bound the queue refuses everything from then
// on, traces why and breaks the link through the receive queue with 10053,
// as a message no link carries does.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "Client/Program/Source/serverlink/MessageHeap.h"
#include "Platform/core/ShortLock.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

class IRServer;

enum class QueuePosition { kTail = 0, kHead = 1 };

// The bounds of each queue. No message is longer than a chunked one's
// reassembly may grow (32 MB), so the byte bound never refuses a message
// a server can take.
inline constexpr std::uint32_t kQueueMessageBound = 32768;
inline constexpr std::size_t kQueueByteBound = std::size_t{40} << 20;

class SendQueue {
 public:
  struct Node {
    Node* next;
    std::uint8_t* message;      // a MessageAlloc block; its length field gives its size
    std::uint32_t cut;          // bytes already cut into chunks
    std::uint32_t sent;         // bytes of this (short) message already written
    std::uint32_t chunkNumber;  // of a message being cut
  };

  // Flag bit 0: the link has been told that there is something to send.
  static constexpr std::uint32_t kLinkNotified = 0x1;

  explicit SendQueue(IRServer* owner) : owner_(owner) {}
  ~SendQueue();
  SendQueue(const SendQueue&) = delete;
  SendQueue& operator=(const SendQueue&) = delete;

  // Links the block at the tail or the head and, unless it has been told
  // already, tells the link (the owner's notifySend, after the lock is
  // left).
  // False when no node could be had or the queue is over its bound (the
  // owner's link is then broken); the block stays the caller's.
  bool push(std::uint8_t* message, QueuePosition position);

  // Until this is called the link is not up and head() gives nothing, so
  // that the sign-on message, pushed at the head, goes out first.
  void openForWriting();
  bool openedForWriting() const;

  // The first message to write, or null. Connection thread.
  Node* head();
  // Frees the node's message and recycles the node; when that empties the
  // queue after the link was told, clears the flag and, when the owner
  // closes once drained, calls its close() after leaving the lock.
  void remove(Node* node);

  // For messages longer than 500 bytes at the head: pushes their next
  // chunk at the head. cutFirstChunk false when no block could be had;
  // cutNextChunk false when every byte has been cut (the link then
  // removes the long message) or no block could be had (*noMemory set).
  bool cutFirstChunk(Node* node);
  bool cutNextChunk(Node* node, bool* noMemory);

  bool empty() const;
  std::uint32_t flags() const;
  // True once a push went past a bound.
  bool overflowed() const;
  // Detaches the owner: nothing is told or closed from now on. Returns
  // once no other thread is still telling the owner.
  void detachOwner();

 private:
  bool pushChunk(Node* node);
  // Links a node for the block; chunks of a message already queued are
  // not held to the bounds. *tell: the owner to tell once the lock is
  // left, or left as it was. REQUIRES: lock_ held.
  bool link(std::uint8_t* message, QueuePosition position, bool bounded, IRServer** tell);
  // When the link must be told of what is queued: marks it told, counts a
  // call on its way and sets *tell. REQUIRES: lock_ held.
  void noteNotifyLocked(IRServer** tell);
  // Tells the owner that noteNotifyLocked gave (none: nothing) and ends
  // the count of its call. REQUIRES: lock_ not held.
  void tellOwner(IRServer* tell);

  mutable ShortLock lock_;
  std::atomic<std::uint32_t> notifying_{0};
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  Node* recycled_ = nullptr;
  std::uint32_t flags_ = 0;
  bool open_ = false;
  bool overflowed_ = false;
  std::uint32_t count_ = 0;
  std::size_t bytes_ = 0;
  IRServer* owner_;
};

class ReceiveQueue {
 public:
  ReceiveQueue() = default;
  ~ReceiveQueue();
  ReceiveQueue(const ReceiveQueue&) = delete;
  ReceiveQueue& operator=(const ReceiveQueue&) = delete;

  // Where arrivals are announced: (message, wParam, parameter) posted to
  // the window; wParam is 0 for messages, an error for a broken link.
  void setTarget(WindowHandle window, std::uint32_t message, LParam parameter);
  // Appends; posts the target when the queue was empty. False (the block
  // stays the caller's) once the queue went past a bound: the target has
  // then been told that the link broke with 10053.
  bool pushBack(ReceivedMessage* block);
  // The oldest block, or null.
  ReceivedMessage* pop();
  // Tells the target that the link broke with that error, and at once, on
  // the calling thread, the break listener: a reader that blocks the UI
  // thread learns of the break without the UI thread.
  void postWake(std::uint32_t error);
  using BreakListener = void (*)(void* context, std::uint32_t error);
  void setBreakListener(BreakListener listener, void* context);
  // The error of the first break told, or 0. Any thread.
  std::uint32_t brokenError() const { return brokenError_.load(); }

 private:
  void post(WParam wParam);

  ShortLock lock_;
  ReceivedMessage* head_ = nullptr;
  ReceivedMessage* tail_ = nullptr;
  bool overflowed_ = false;
  std::uint32_t count_ = 0;
  std::size_t bytes_ = 0;
  WindowHandle window_ = 0;
  std::uint32_t message_ = 0;
  LParam parameter_ = 0;
  BreakListener breakListener_ = nullptr;
  void* breakContext_ = nullptr;
  std::atomic<std::uint32_t> brokenError_{0};
};

}  // namespace norvane
