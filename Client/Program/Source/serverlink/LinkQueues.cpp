/*
 * Carries messages to and from a server's link in two bounded linked lists, each guarded by its
 * lock_. A push to the send queue tells the owner once until the list drains; the writing side
 * takes head(), has long messages cut into chunks that go in front of them, and calls remove() for
 * what is done. The receive queue posts a wake only when it stops being empty, so its reader has
 * to pop until it gets null. Passing a bound sets overflowed_ for good and reports an aborted
 * connection. Posts, frees and the break listener run outside the lock.
 */
#include "Client/Program/Source/serverlink/LinkQueues.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "Client/Program/Source/serverlink/Server.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageChunks.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/core/MessageLoop.h"

namespace norvane {
namespace {

// Numbers the long messages of the process as they are cut: 1, 2, ...
std::atomic<std::uint32_t> chunkNumbers{0};

constexpr std::uint32_t kMaskGeneral = 0x1;

// Read from the message's own header, so the field must not change while the message is queued:
// link adds this length and remove takes it off again.
std::uint32_t messageLength(const std::uint8_t* message) {
  return getLe32(message + wire::kTotalLengthOffset);
}

}  // namespace

SendQueue::~SendQueue() {
  for (Node* list : {head_, recycled_}) {
    while (list != nullptr) {
      Node* next = list->next;
      MessageFree(list->message);
      PrivateHeapFree(list);
      list = next;
    }
  }
}

// On false the message was neither linked nor freed and stays the caller's. Running out of memory
// for a node also gives false, but does not break the link.
bool SendQueue::push(std::uint8_t* message, QueuePosition position) {
  IRServer* breaks = nullptr;
  std::uint32_t count = 0;
  std::size_t bytes = 0;
  IRServer* tell = nullptr;
  bool linked;
  {
    std::lock_guard guard(lock_);
    const bool wasOverflowed = overflowed_;
    linked = link(message, position, true, &tell);
    // The link is broken once, by the push that went past the bound.
    if (!linked && !wasOverflowed && overflowed_ && owner_ != nullptr) {
      breaks = owner_;
      count = count_;
      bytes = bytes_;
    }
  }
  if (linked) {
    tellOwner(tell);
    return true;
  }
  if (breaks != nullptr) {
    TraceLog(kMaskGeneral, 0,
             "Server %ld: send queue past its bound (%u messages, %zu bytes), link broken",
             static_cast<long>(breaks->serverId()), static_cast<unsigned>(count), bytes);
    breaks->receiveQueue().postWake(static_cast<uint32_t>(kStatusConnectionAborted));
  }
  return false;
}

bool SendQueue::link(std::uint8_t* message, QueuePosition position, bool bounded, IRServer** tell) {
  const std::uint32_t length = messageLength(message);
  if (overflowed_) {
    return false;
  }
  // A message that fills the byte bound exactly still fits. Chunks come with bounded false, since
  // their data belongs to a message that was already let in.
  if (bounded && (count_ >= kQueueMessageBound || bytes_ + length > kQueueByteBound)) {
    overflowed_ = true;
    return false;
  }
  Node* node = recycled_;
  if (node != nullptr) {
    recycled_ = node->next;
  } else {
    node = static_cast<Node*>(PrivateHeapAlloc(sizeof(Node)));
    if (node == nullptr) {
      return false;
    }
  }
  ++count_;
  bytes_ += length;
  *node = Node{nullptr, message, 0, 0, 0};
  if (position == QueuePosition::kHead) {
    node->next = head_;
    head_ = node;
    // In an empty list the new head is also the tail; without this the next push at the tail would
    // replace head_ and lose the node.
    if (tail_ == nullptr) {
      tail_ = node;
    }
  } else {
    if (tail_ != nullptr) {
      tail_->next = node;
    } else {
      head_ = node;
    }
    tail_ = node;
  }
  noteNotifyLocked(tell);
  return true;
}

void SendQueue::noteNotifyLocked(IRServer** tell) {
  // The flag limits the owner to one call per filled stretch; remove clears it when the list runs
  // empty. The count is raised under the lock so that detachOwner, which takes the same lock
  // first, sees the call coming.
  if (open_ && head_ != nullptr && (flags_ & kLinkNotified) == 0 && owner_ != nullptr) {
    flags_ |= kLinkNotified;
    notifying_.fetch_add(1, std::memory_order_relaxed);
    *tell = owner_;
  }
}

void SendQueue::tellOwner(IRServer* tell) {
  if (tell == nullptr) {
    return;
  }
  // Outside the lock: the owner's post to its link's thread would keep that
  // thread (which takes the lock for every message it writes) waiting. The
  // owner stays while the count holds it (detachOwner).
  tell->notifySend();
  notifying_.fetch_sub(1, std::memory_order_release);
}

// Messages pushed earlier were held back without telling the owner, so the call they are due is
// made here.
void SendQueue::openForWriting() {
  IRServer* tell = nullptr;
  {
    std::lock_guard guard(lock_);
    open_ = true;
    noteNotifyLocked(&tell);
  }
  tellOwner(tell);
}

bool SendQueue::openedForWriting() const {
  std::lock_guard guard(lock_);
  return open_;
}

SendQueue::Node* SendQueue::head() {
  std::lock_guard guard(lock_);
  // The node stays linked, and its message owned by the queue, until remove is called for it.
  return open_ ? head_ : nullptr;
}

void SendQueue::remove(Node* node) {
  bool closeNow = false;
  IRServer* owner = nullptr;
  std::uint8_t* sent = nullptr;
  {
    std::lock_guard guard(lock_);
    Node** link = &head_;
    Node* previous = nullptr;
    // The node is searched for because a push at the head, such as a chunk, may have put others
    // before it.
    while (*link != nullptr && *link != node) {
      previous = *link;
      link = &(*link)->next;
    }
    if (*link == nullptr) {
      return;
    }
    *link = node->next;
    if (tail_ == node) {
      tail_ = previous;
    }
    if (count_ > 0) {
      --count_;
      const std::uint32_t length = messageLength(node->message);
      // Clamped so that the unsigned total cannot wrap: with 10 bytes counted and a length of 24
      // it drops to 0.
      bytes_ -= length < bytes_ ? length : bytes_;
    }
    sent = node->message;
    node->message = nullptr;
    node->next = recycled_;
    recycled_ = node;
    // Clearing the flag lets the next push tell the owner again. A close that was waiting for the
    // queue to drain is noted here and carried out after the lock is left.
    if (head_ == nullptr && (flags_ & kLinkNotified) != 0) {
      flags_ &= ~kLinkNotified;
      owner = owner_;
      closeNow = owner != nullptr && owner->closesWhenDrained();
    }
  }
  MessageFree(sent);  // freed outside the lock, which the next push waits for
  if (closeNow) {
    owner->closeOnce();
  }
}

bool SendQueue::pushChunk(Node* node) {
  std::uint32_t cut = node->cut;
  const std::optional<std::vector<std::uint8_t>> chunk =
      wire::nextCommandChunk(node->message, messageLength(node->message), node->chunkNumber, &cut);
  if (!chunk) {
    return false;
  }
  std::uint8_t* block = MessageAlloc(chunk->size());
  if (block == nullptr) {
    return false;
  }
  std::memcpy(block, chunk->data(), chunk->size());
  bool linked;
  IRServer* tell = nullptr;
  {
    std::lock_guard guard(lock_);
    // Put at the head, the chunk goes out before the long message it was cut from, which stays
    // queued behind it.
    linked = link(block, QueuePosition::kHead, false, &tell);
  }
  if (!linked) {
    MessageFree(block);
    return false;
  }
  tellOwner(tell);
  // Moved on only once the chunk is queued, so a failed attempt can be repeated from the same
  // place.
  node->cut = cut;
  return true;
}

bool SendQueue::cutFirstChunk(Node* node) {
  // The number stays in the node, so the chunks that cutNextChunk cuts later carry the same one.
  node->chunkNumber = ++chunkNumbers;
  node->cut = 0;
  return pushChunk(node);
}

bool SendQueue::cutNextChunk(Node* node, bool* noMemory) {
  *noMemory = false;
  // The whole message has been cut; false with noMemory unset tells the caller so, while a failed
  // pushChunk sets it.
  if (node->cut >= messageLength(node->message)) {
    return false;
  }
  if (!pushChunk(node)) {
    *noMemory = true;
    return false;
  }
  return true;
}

bool SendQueue::empty() const {
  std::lock_guard guard(lock_);
  return head_ == nullptr;
}

std::uint32_t SendQueue::flags() const {
  std::lock_guard guard(lock_);
  return flags_;
}

bool SendQueue::overflowed() const {
  std::lock_guard guard(lock_);
  return overflowed_;
}

void SendQueue::detachOwner() {
  {
    std::lock_guard guard(lock_);
    owner_ = nullptr;
  }
  // A push that took the owner to tell before this tells it after leaving
  // the lock: the owner may go only once every such call has returned.
  while (notifying_.load(std::memory_order_acquire) != 0) {
    std::this_thread::yield();
  }
}

ReceiveQueue::~ReceiveQueue() {
  while (ReceivedMessage* block = pop()) {
    ReceiveFree(block);
  }
}

// Has to come before the first pushBack: without a window that push's wake is dropped, and later
// pushes to the filled list post none.
void ReceiveQueue::setTarget(WindowHandle window, std::uint32_t message, LParam parameter) {
  std::lock_guard guard(lock_);
  window_ = window;
  message_ = message;
  parameter_ = parameter;
}

// Takes the block over only when it returns true; a refused block stays the caller's.
bool ReceiveQueue::pushBack(ReceivedMessage* block) {
  bool wasEmpty = false;
  bool overflowNow = false;
  std::uint32_t count = 0;
  std::size_t bytes = 0;
  {
    std::lock_guard guard(lock_);
    if (overflowed_) {
      return false;
    }
    if (count_ >= kQueueMessageBound || bytes_ + block->size > kQueueByteBound) {
      overflowed_ = true;
      overflowNow = true;
      count = count_;
      bytes = bytes_;
    } else {
      ++count_;
      bytes_ += block->size;
      block->next = nullptr;
      wasEmpty = head_ == nullptr;
      if (tail_ != nullptr) {
        tail_->next = block;
      } else {
        head_ = block;
      }
      tail_ = block;
    }
  }
  if (overflowNow) {
    TraceLog(kMaskGeneral, 0, "Receive queue past its bound (%u messages, %zu bytes), link broken",
             static_cast<unsigned>(count), bytes);
    post(static_cast<WParam>(kStatusConnectionAborted));
    return false;
  }
  // Three blocks pushed before the first pop cause a single post; the 0 tells this wake from one
  // that carries an error.
  if (wasEmpty) {
    post(0);
  }
  return true;
}

ReceivedMessage* ReceiveQueue::pop() {
  std::lock_guard guard(lock_);
  ReceivedMessage* block = head_;
  if (block != nullptr) {
    head_ = block->next;
    // Otherwise the next pushBack would link its block to one already handed to the caller.
    if (head_ == nullptr) {
      tail_ = nullptr;
    }
    block->next = nullptr;
    --count_;
    bytes_ -= block->size;
  }
  return block;
}

void ReceiveQueue::postWake(std::uint32_t error) {
  post(error);
  if (error == 0) {
    return;
  }
  std::uint32_t none = 0;
  // Swaps only while the stored value is 0, so the first error is kept and later ones do not
  // replace it.
  brokenError_.compare_exchange_strong(none, error);
  BreakListener listener;
  void* context;
  {
    // Copied under the lock and called outside it, so the listener may itself use the queue
    // without blocking on lock_.
    std::lock_guard guard(lock_);
    listener = breakListener_;
    context = breakContext_;
  }
  if (listener != nullptr) {
    listener(context, error);
  }
}

void ReceiveQueue::setBreakListener(BreakListener listener, void* context) {
  std::lock_guard guard(lock_);
  breakListener_ = listener;
  breakContext_ = context;
}

void ReceiveQueue::post(WParam wParam) {
  WindowHandle window;
  std::uint32_t message;
  LParam parameter;
  {
    std::lock_guard guard(lock_);
    window = window_;
    message = message_;
    parameter = parameter_;
  }
  if (window != 0) {
    PostLocalMessage(window, message, wParam, parameter);
  }
}

}  // namespace norvane
