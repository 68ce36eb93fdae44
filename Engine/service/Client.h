#pragma once
// One session of a client program on a link: created by its C_HALLO, it
// owns a queue of command entries and runs them one after the other when the
// poller runs it, in slices of 800 ms. The queue throttles the link when the
// client sends faster than the engine works, and its scan collects the
// client's finished conversations together with the commands that still
// name them.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/service/ClientLink.h"
#include "Engine/service/LinkClient.h"
#include "Engine/service/QueuedCommand.h"

namespace norvane::engine {

// Queue limits: reading of the link stops above these ...
inline constexpr uint32_t kSuspendQueuedCount = 500;
inline constexpr uint64_t kQueuedBytesLimit = 50000;
// ... and restarts below these.
inline constexpr uint32_t kResumeQueuedCount = 300;

inline constexpr uint32_t kTimeSliceMs = 800;

// Reasons of S_GOODBYE.
inline constexpr uint32_t kGoodbyeOutOfMemory = 1;

// The tick source of slices and progress pacing; tests install their own.
using TickSource = uint32_t (*)();
void SetClientTickSource(TickSource source);  // null: GetCoarseTickCount
uint32_t ClientTicks();

// Paces progress replies of long work to one per 800 ms.
// A fresh pacer is first due 800 ms after it was made.
struct ProgressPacer {
  ProgressPacer();
  uint32_t lastReport;  // tick of the last true answer
  uint32_t lastCheck;   // tick of the last question
};
bool ProgressDue(ProgressPacer& pacer);

class Client final : public LinkClient {
 public:
  enum DisconnectState { kConnected = 0, kDisconnectForced = 1, kGoodbyeSent = 2 };

  // The client id comes with the C_HALLO; port is the link as the client
  // sees it (owned when adopted).
  Client(uint16_t clientId, LinkClientHandler& handler, ClientLink* port,
         ClientScheduler* scheduler);
  ~Client() override;
  void adoptPort(std::unique_ptr<ClientLink> port);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Appends the entry (null is ignored) and requests a run.
  void enqueue(std::unique_ptr<Queued> entry);
  // A command as the link hands it over: with nothing queued, no run or
  // scan due and the client connected, it runs at once as a run would run
  // it as the queue's only entry, and its replies go out; else it is
  // queued. One that asks to be run again stays queued as the run leaves it.
  void accept(std::unique_ptr<Queued> entry);
  void requestRun();
  // One run; called by the poller only. Clears the run request first.
  void run();
  void scanQueue();

  // Ends the client at once: queue and conversations destroyed, S_GOODBYE
  // with the reason sent at the next run.
  void forceDisconnection(uint32_t reason);
  // Skips the commands still queued and queues the goodbye.
  void refuse();
  // The link is being destroyed: forget it and queue the goodbye.
  void detach();
  // The goodbye step shared by refuse, detach and C_GOODBYE: finishes the
  // conversations that go when finished, then queues a QueuedGoodbye.
  void queueGoodbye();
  // Run by the QueuedGoodbye: leaves the link and becomes dead.
  void leave();
  // By the poller after a round of runs, for a dead client: destroys queue
  // and conversations and leaves the link.
  void removeDead();

  void busy();
  void idle();

  bool timeSliceExpired() const;

  // Conversation upkeep (C_CONV_CLOSE, C_CONV_CANCEL, C_CONV_RESUME).
  void cancelConversation(uint32_t number);
  void resumeConversation(uint32_t number);

  // Counting of finished conversation objects (by _ConvObject).
  void addFinishedObject() { ++finishedObjects_; }
  void removeFinishedObject() {
    if (finishedObjects_ > 0) --finishedObjects_;
  }
  uint32_t finishedObjects() const { return finishedObjects_; }
  void setRescan() { rescan_ = true; }

  // Queue totals, kept by QueuedCommand.
  void addQueued(size_t bytes);
  void removeQueued(size_t bytes);
  uint32_t queuedCount() const { return queuedCount_; }
  uint64_t queuedBytes() const { return queuedBytes_; }
  size_t queueLength() const;

  // The link as the client sees it; null once detached.
  ClientLink* port() const { return link_; }
  ClientScheduler* scheduler() const { return runner_; }
  const char* logTag() const { return tag_; }
  uint16_t clientId() const { return id(); }
  uint32_t version() const { return version_; }
  uint32_t options() const { return options_; }
  uint32_t helloNumber() const { return helloNumber_; }
  bool runRequested() const { return runRequested_; }
  bool dead() const { return dead_; }
  bool closing() const { return closing_; }
  int disconnectState() const { return disconnectState_; }
  uint32_t sliceStart() const { return sliceStart_; }

  void setIdentity(uint32_t helloNumber, uint32_t version, uint32_t options);
  // The name the client gave at the hello exchange.
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

 private:
  void dropHead();
  void destroyQueue();
  // The queue's entries in order until one asks to be run again (or the
  // client ends), then the replies queued go out.
  void runQueue();
  bool scanPass();
  void checkSuspend();
  void checkResume();

  ClientLink* link_;
  std::unique_ptr<ClientLink> ownedPort_;
  ClientScheduler* runner_;
  uint32_t version_ = 0;
  uint32_t options_ = 0;
  uint32_t helloNumber_ = 0;
  std::string name_;
  uint32_t finishedObjects_ = 0;
  char tag_[4] = {};
  bool runRequested_ = false;
  bool dead_ = false;
  bool rescan_ = false;
  bool closing_ = false;
  bool suspendedReading_ = false;
  Queued* head_ = nullptr;
  Queued* tail_ = nullptr;
  uint64_t queuedBytes_ = 0;
  uint32_t queuedCount_ = 0;
  uint32_t sliceStart_ = 0;
  int disconnectState_ = kConnected;
  std::vector<uint8_t> goodbye_;
};

// True when the engine log writes lines of this low mask.
bool LowLogMaskEnabled(uint32_t lowMask);

// The peer name of the client's link: empty without client or link.
std::string ClientPeerName(const Client* client);
bool TimeSliceExpired(const Client* client);
void forceDisconnection(Client* client, uint32_t reason);
void cancelConversation(Client* client, uint32_t number);
void resumeConversation(Client* client, uint32_t number);

}  // namespace norvane::engine
