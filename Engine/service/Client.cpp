/*
 * Runs the queued commands of one client in order and ends the client in an orderly way. Commands
 * come in through accept or enqueue, and runQueue takes them from the head until one asks to be
 * run again, then sends the replies. Finished conversations are not deleted on the spot: rescan_
 * is set, and scanQueue later removes them with the entries that refer to them. An ending client
 * either queues a goodbye entry, which leads to leave, or is cut off by forceDisconnection, which
 * empties the queue and lets the next run send the goodbye.
 */
#include "Engine/service/Client.h"

#include <new>

#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandDescriptor.h"
#include "Engine/service/Conversation.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/shared/GoodbyeMessage.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Platform/core/TickCount.h"

namespace norvane::engine {
namespace {

// Shared by all clients and pacers; null selects GetCoarseTickCount.
TickSource tickSource = nullptr;

constexpr uint32_t kLogMaskObjects = 64;

// Picks the commands whose removal by delete mark also cancels the conversation they name.
bool isConversationCommand(uint16_t number) { return wire::isFinalOrLinkNumber(number); }

}  // namespace

void SetClientTickSource(TickSource source) { tickSource = source; }
uint32_t ClientTicks() { return tickSource != nullptr ? tickSource() : GetCoarseTickCount(); }

// The clock is read once; lastCheck can copy lastReport because that member is declared, and so
// initialised, first.
ProgressPacer::ProgressPacer() : lastReport(ClientTicks()), lastCheck(lastReport) {}

bool ProgressDue(ProgressPacer& pacer) {
  const uint32_t now = ClientTicks();
  pacer.lastCheck = now;
  // The signed difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x00000220
  // it is 800, which is due.
  if (static_cast<int32_t>(now - pacer.lastReport) < static_cast<int32_t>(kTimeSliceMs))
    return false;
  pacer.lastReport = now;
  return true;
}

bool LowLogMaskEnabled(uint32_t lowMask) { return (TheEngineLog().lowMask() & lowMask) != 0; }

Client::Client(uint16_t clientId, LinkClientHandler& handler, ClientLink* port,
               ClientScheduler* scheduler)
    : LinkClient(clientId, handler),
      link_(port),
      runner_(scheduler),
      goodbye_(wire::kGoodbyeLength, 0) {
  // The address modulo 25 * 25 * 25 gives three letters from a to y: 700 becomes "bda". Two
  // clients can get the same tag, so it serves for reading the log and not as a key.
  const unsigned v = static_cast<unsigned>(reinterpret_cast<uintptr_t>(this) % 15625);
  tag_[0] = static_cast<char>('a' + (v / 625) % 25);
  tag_[1] = static_cast<char>('a' + (v / 25) % 25);
  tag_[2] = static_cast<char>('a' + v % 25);
  tag_[3] = 0;
}

Client::~Client() {
  destroyQueue();
  DestroyConversationsOf(this);
}

// link_ is the plain pointer used everywhere; clearing it later does not destroy an adopted port,
// which lives on in ownedPort_.
void Client::adoptPort(std::unique_ptr<ClientLink> port) {
  ownedPort_ = std::move(port);
  link_ = ownedPort_.get();
}

void Client::setIdentity(uint32_t helloNumber, uint32_t version, uint32_t options) {
  helloNumber_ = helloNumber;
  version_ = version;
  // Clears the two lowest bits: 7 is stored as 4.
  options_ = options & ~uint32_t{3};
}

void Client::enqueue(std::unique_ptr<Queued> entry) {
  if (!entry) return;
  Queued* e = entry.release();
  e->next_ = nullptr;
  if (tail_ == nullptr || head_ == nullptr) {
    head_ = e;
  } else {
    tail_->next_ = e;
  }
  tail_ = e;
  checkSuspend();
  requestRun();
}

void Client::accept(std::unique_ptr<Queued> entry) {
  if (!entry) return;
  // Anything queued or due must come first, or this command would overtake it.
  if (head_ != nullptr || runRequested_ || rescan_ || closing_ || link_ == nullptr ||
      disconnectState_ != kConnected) {
    enqueue(std::move(entry));
    return;
  }
  Queued* e = entry.release();
  e->next_ = nullptr;
  head_ = tail_ = e;
  runQueue();
  // A command that finished at once has left the queue, so throttling matters only when something
  // remains.
  if (head_ != nullptr) checkSuspend();
}

// The runner is asked once until run clears the flag, however many requests come in between.
void Client::requestRun() {
  if (runRequested_) return;
  runRequested_ = true;
  if (runner_ != nullptr) runner_->requestClientRun();
}

size_t Client::queueLength() const {
  size_t n = 0;
  for (const Queued* e = head_; e != nullptr; e = e->next_) ++n;
  return n;
}

void Client::addQueued(size_t bytes) {
  queuedBytes_ += bytes;
  ++queuedCount_;
}

void Client::removeQueued(size_t bytes) {
  // Stops at zero, as an unsigned difference below it would wrap to a huge total.
  queuedBytes_ = bytes > queuedBytes_ ? 0 : queuedBytes_ - bytes;
  if (queuedCount_ > 0) --queuedCount_;
  checkResume();
}

void Client::checkSuspend() {
  if (suspendedReading_ || link_ == nullptr) return;
  // Reading stops at 501 entries, or above 50000 bytes with at least one entry counted.
  if (queuedCount_ > kSuspendQueuedCount ||
      (queuedCount_ > 0 && queuedBytes_ > kQueuedBytesLimit)) {
    suspendedReading_ = true;
    link_->suspendReading();
  }
}

void Client::checkResume() {
  if (!suspendedReading_) return;
  // Both totals must be low: 299 entries or fewer, and under 50000 bytes. The gap between 300 and
  // 500 entries keeps reading from being switched on and off with each command.
  if (queuedCount_ < kResumeQueuedCount &&
      (queuedCount_ == 0 || queuedBytes_ < kQueuedBytesLimit)) {
    suspendedReading_ = false;
    if (link_ != nullptr) link_->resumeReading();
  }
}

// Needs a queue that is not empty. The entry is unlinked before it is deleted, and its end may
// free a finished conversation, hence the scan.
void Client::dropHead() {
  Queued* e = head_;
  head_ = e->next_;
  if (head_ == nullptr) tail_ = nullptr;
  delete e;
  if (finishedObjects_ != 0) rescan_ = true;
}

void Client::destroyQueue() {
  while (head_ != nullptr) {
    Queued* e = head_;
    head_ = e->next_;
    delete e;
  }
  tail_ = nullptr;
}

void Client::run() {
  // Cleared first, so that a request made during this run leads to another one.
  runRequested_ = false;
  // This goodbye goes around the queue, which forceDisconnection has emptied; the state moves on,
  // so it is sent once.
  if (disconnectState_ == kDisconnectForced) {
    disconnectState_ = kGoodbyeSent;
    SendCopy(this, goodbye_.data(), goodbye_.size());
    return;
  }
  if (link_ != nullptr) link_->readIncoming();
  runQueue();
}

void Client::runQueue() {
  // The loop below does not check the time itself: a long command has to ask timeSliceExpired and
  // return false to give up its turn.
  sliceStart_ = ClientTicks();
  if (rescan_) {
    rescan_ = false;
    scanQueue();
  }
  while (head_ != nullptr) {
    Queued* e = head_;
    if (e->deleteMark_) {
      ClientLog(tag_, 1, 0, "Client::run: Deleting queued %s", e->label().c_str());
      if (isConversationCommand(e->number())) cancelConversation(e->conversation());
      dropHead();
      continue;
    }
    if (closing_ && e->number() != wire::C_GOODBYE) {
      ClientLog(tag_, 1, 0, "Client::run: Ignoring queued %s", e->label().c_str());
      dropHead();
      continue;
    }
    // Format check and logging belong to the first run only; a continued entry has passed them.
    if (e->runCount_ == 0) {
      if (!e->isWellFormed()) {
        ClientLog(tag_, 1, 0, "Client::run: Invalid format in %s", e->label().c_str());
        dropHead();
        continue;
      }
      const uint32_t mask = e->isHighVolume() ? 4 : 8;
      if (LowLogMaskEnabled(mask)) {
        ClientLog(tag_, mask, 0, "%s", e->describe().c_str());
        e->onLogged();
      }
    } else {
      ClientLog(tag_, 1, 0, "Continuing %s", e->label().c_str());
    }
    // An entry's run can reach forceDisconnection, which deletes the whole queue and this entry
    // with it. The empty head is the sign of that, so e must not be used before the test.
    const bool finished = e->run();
    if (head_ == nullptr) break;  // the run ended the client; e is gone
    if (!finished) {
      if (e->runCount_ == 0) ClientLog(tag_, 1, 0, "...rescheduling %s", e->label().c_str());
      ++e->runCount_;
      break;
    }
    if (e->runCount_ != 0) ClientLog(tag_, 1, 0, "...completed %s", e->label().c_str());
    // The last command's replies go before its entry is taken down: the
    // peer waits for them, not for the entry's end. Those of the commands
    // before it went with them, all in one write.
    if (e->next_ == nullptr && link_ != nullptr) link_->sendQueued();
    dropHead();
  }
  if (link_ != nullptr) link_->sendQueued();
  if (rescan_) {
    rescan_ = false;
    scanQueue();
  }
  if (head_ == nullptr) {
    tail_ = nullptr;
  } else if (!head_->isPaused()) {
    // A paused head gets no new run from here; resumeConversation requests one.
    requestRun();
  }
}

// Comes to an end because each repeated pass deletes the entries the one before it marked.
void Client::scanQueue() {
  while (scanPass()) {
  }
}

// One pass of the scan; true when it marked entries through refersTo, which
// asks for another pass.
bool Client::scanPass() {
  // Clears the marks on the conversations of every client, so that none from an earlier pass
  // counts.
  ForEachConversation([](ConvObject& o) {
    o.held = false;
    o.owner = nullptr;
  });
  // Points at the pointer that leads to the current entry, so the head is removed like any other;
  // tail_ ends up at the last entry kept.
  Queued** link = &head_;
  tail_ = nullptr;
  while (*link != nullptr) {
    Queued* e = *link;
    if (e->deleteMark_) {
      ClientLog(tag_, 1, 0, "Client::scanQueue::Deleting queue entry for %s",
                e->describeInto().c_str());
      if (isConversationCommand(e->number())) cancelConversation(e->conversation());
      *link = e->next_;
      delete e;
      continue;
    }
    e->holdConversations();
    tail_ = e;
    link = &e->next_;
  }

  // Collected before anything is deleted, since deleting changes the set being walked.
  std::vector<ConvObject*> mine;
  ForEachConversation([&](ConvObject& o) {
    if (o.client() == this) mine.push_back(&o);
  });
  bool marked = false;
  // An object deleted on the way, or taken along by another's end, is
  // passed by.
  const UnlistedWatch gone;
  for (ConvObject* o : mine) {
    if (gone.left(o) || !o->isFinishedAtAll() || o->held) continue;
    Queued* start = head_;
    if (o->owner != nullptr) {
      // Marking the owner does not by itself ask for another pass; the entry goes when the queue
      // is next scanned or run. The search for further references starts behind it.
      o->owner->deleteMark_ = true;
      start = o->owner->next_;
    }
    if (o->number() != 0) {
      for (Queued* e = start; e != nullptr; e = e->next_) {
        if (!e->deleteMark_ && e->refersTo(o->number())) {
          e->deleteMark_ = true;
          marked = true;
        }
      }
    }
    // The object's description is made only for a line that is written.
    const bool logged = LowLogMaskEnabled(kLogMaskObjects);
    // Objects for which isKept is true are the ones deleted; others are only logged.
    if (o->isKept()) {
      if (logged)
        ClientLog(tag_, kLogMaskObjects, 0, "Client::scanQueue::Deleting object %s",
                  o->describe().c_str());
      delete o;
    } else if (logged) {
      ClientLog(tag_, kLogMaskObjects, 0, "Client::scanQueue::Not deleting object %s",
                o->describe().c_str());
    }
  }
  return marked;
}

void Client::forceDisconnection(uint32_t reason) {
  // Only the first call counts, so its reason is the one sent.
  if (disconnectState_ != kConnected) return;
  ClientLog(tag_, 1, 0, "forceDisconnection(%d)", static_cast<int>(reason));
  // Written into the buffer kept for it: a client that ran out of memory
  // is told without more being found.
  wire::WriteGoodbyeReply(goodbye_.data(), helloNumber_, reason);
  disconnectState_ = kDisconnectForced;
  closing_ = true;
  destroyQueue();
  DestroyConversationsOf(this);
  requestRun();
}

void Client::queueGoodbye() {
  ForEachConversation([&](ConvObject& o) {
    if (o.client() == this && !o.isFinished() && o.isKept()) {
      o.finish();
      rescan_ = true;
    }
  });
  std::unique_ptr<Queued> goodbye(new (std::nothrow) QueuedGoodbye(this));
  if (goodbye) {
    enqueue(std::move(goodbye));
  } else {
    requestRun();
  }
}

void Client::refuse() {
  // Set before the goodbye is queued, so the next run drops the commands ahead of it without
  // running them.
  closing_ = true;
  queueGoodbye();
}

void Client::detach() {
  // Unlike refuse, this leaves closing_ alone: commands already queued still run before the
  // goodbye, with no link to send on.
  link_ = nullptr;
  queueGoodbye();
}

// The replies of the commands that ran before the goodbye are written out
// first: leaving the link drops whatever of this client is still queued.
void Client::leave() {
  if (link_ != nullptr) {
    link_->sendQueued();
    // Tested again in case sending has cleared the link.
    if (link_ != nullptr) link_->removeClient(this);
  }
  link_ = nullptr;
  dead_ = true;
  requestRun();
}

void Client::removeDead() {
  destroyQueue();
  if (link_ != nullptr) link_->removeClient(this);
  link_ = nullptr;
  DestroyConversationsOf(this);
}

void Client::busy() {
  if (link_ != nullptr) link_->busy();
}

void Client::idle() {
  if (link_ != nullptr) link_->idle();
}

bool Client::timeSliceExpired() const {
  return static_cast<int32_t>(ClientTicks() - sliceStart_) >= static_cast<int32_t>(kTimeSliceMs);
}

void Client::cancelConversation(uint32_t number) {
  ConvObject* o = FindConversationObject(this, number);
  // One already finished is left alone, so finish is not called twice; deleting is left to the
  // scan.
  if (o == nullptr || o->isFinishedAtAll()) return;
  o->finish();
  rescan_ = true;
  requestRun();
}

void Client::resumeConversation(uint32_t number) {
  ConvObject* o = FindConversationObject(this, number);
  if (o == nullptr) return;
  o->clearState(kConvPaused);
  requestRun();
}

std::string ClientPeerName(const Client* client) {
  if (client == nullptr || client->port() == nullptr) return {};
  return client->port()->peerName();
}

bool TimeSliceExpired(const Client* client) {
  return client != nullptr && client->timeSliceExpired();
}
// The free functions here ignore a null client.
void forceDisconnection(Client* client, uint32_t reason) {
  if (client != nullptr) client->forceDisconnection(reason);
}
void cancelConversation(Client* client, uint32_t number) {
  if (client != nullptr) client->cancelConversation(number);
}
void resumeConversation(Client* client, uint32_t number) {
  if (client != nullptr) client->resumeConversation(number);
}

}  // namespace norvane::engine
