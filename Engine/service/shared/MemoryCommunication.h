#pragma once
// One side of the shared-memory link between a client and the engine: a
// named mapping with two byte rings (client to engine, engine to client) and
// one named mutex per side that tells each side when the other has gone.
//
// Client: initClient (before it asks the engine for a link), initClient2
// (after the engine's Invoke succeeded), setWindow, read/write, destroy.
// Engine: initServer, setWindow, read/write, destroy.
//
// Each side keeps its own copies of the rings' sizes and data offsets, taken
// at initServer/initClient2, and checks every position on every read and
// write; a value the peer spoiled closes the link. The mapping is created
// exclusively, owner-only, and its owner is checked when it is opened.
//
// A watcher thread waits on the peer's mutex; when the peer releases it or
// ends, the watcher clears the peer's windows and closes both rings, which
// wakes this side's own window with 1125.
//
// REQUIRES: one thread (the link thread) calls everything except that the
// watcher runs on its own; that thread also destroys the object, since it
// holds this side's mutex.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Engine/service/shared/LinkRing.h"
#include "Platform/core/Event.h"
#include "Platform/core/NamedMutex.h"
#include "Platform/core/SharedMemory.h"
#include "Platform/core/SystemError.h"
#include "Platform/core/Thread.h"

namespace norvane::link {

// Posts a window message (never sends). The link's wake-ups go through it.
using LinkPoster = std::function<void(uint32_t window, uint32_t message, uintptr_t wParam)>;

// HRESULT_FROM_WIN32: 0x80070000 | (e & 0xFFFF) for an error above 0.
int32_t hresultFromSystemError(platform::SystemError error);

// The names of a link's kernel objects.
std::string linkMappingName(uint32_t processId, uint32_t counter);
std::string linkClientMutexName(uint32_t processId, uint32_t counter);
std::string linkServerMutexName(uint32_t processId, uint32_t counter);

class MemoryCommunication {
 public:
  // Posts go through `poster`; without one, through the platform's
  // PostMessage.
  explicit MemoryCommunication(LinkPoster poster = {});
  ~MemoryCommunication();
  MemoryCommunication(const MemoryCommunication&) = delete;
  MemoryCommunication& operator=(const MemoryCommunication&) = delete;

  // Client: finds a free counter (one for which neither the client mutex
  // nor the engine's mapping and mutex exist, so an engine still holding an
  // earlier link of that counter never meets its names again), creates the
  // client mutex for it, held by the calling thread, and gives the link's
  // identity. Called again, it gives up the counter it had and goes on
  // with the next free one. 0 or an HRESULT.
  int32_t initClient(uint32_t* processId, uint32_t* tickCount, uint32_t* counter);

  // Engine: creates the mapping with rings of the two sizes, creates the
  // server mutex held by the calling thread, opens the client mutex and
  // starts the watcher on it. Any failure fails the whole start (0 or an
  // HRESULT); the caller then destroys the object.
  int32_t initServer(uint32_t processId, uint32_t tickCount, uint32_t counter, uint32_t sizeOut,
                     uint32_t sizeIn);

  // Client: opens the mapping the engine made (its owner checked), takes the
  // ring geometry once and checks it, opens the server mutex and starts the
  // watcher. 0 or an HRESULT.
  int32_t initClient2();

  // Records the window as this side's in both descriptors and, when it is
  // not 0, posts 1124 to it. Nothing before the view exists.
  // While the window is set, the calling thread's waits look at the rings
  // as they spin before sleeping (MessageLoop::addSpinCheck): bytes the peer
  // writes meanwhile get their 1125, and room it makes in a ring this side
  // filled its 1124, from this side at once. Between a wait's wake-up and
  // its next sleep, and from the first look of a spin on, this side is
  // marked awake in the control area, and the peer then posts it no
  // wake-ups at all: a round trip whose sides both spin costs no system
  // call, on a fresh link too.
  void setWindow(uint32_t window);

  // Where the wake-ups this side's own spin finds go: with a handler, to
  // it (readable for bytes in, writable for room that came back), called
  // by the wait itself once its look is over (MessageLoop's spin work),
  // instead of 1125 and 1124 posted to this side's window, looked up and
  // dispatched. Without one, they are posted. The peer's wake-ups of a
  // side that sleeps, and those of a close, come as posts either way.
  // Set before setWindow. The handler may destroy this object.
  using OwnWakeHandler = std::function<void(bool readable, bool writable)>;
  void setOwnWakeHandler(OwnWakeHandler handler) { ownWakeHandler_ = std::move(handler); }
  // For a side whose thread looks at the rings itself after every wait (a
  // loop that waits for one reply at a time): the wake-ups its own spin
  // finds only end the wait, with nothing posted, called or dispatched for
  // them. Those its look before a sleep finds are posted to its window, so
  // that the wait does not sleep on them. Set before setWindow; a handler
  // set besides is not called.
  void setOwnWakesOnlyEndTheWait() { ownWakesOnlyEndTheWait_ = true; }

  // From the incoming ring: the count copied, 0 when empty and open, -1
  // when empty and closed (or there is no view).
  int read(void* buffer, int length);
  // Into the outgoing ring: the count copied, 0 when full, -1 when closed.
  int write(const void* buffer, int length);

  // Free room in the outgoing ring now (it only grows until this side
  // writes); -1 when there is no view or a position is out of range.
  int64_t outgoingRoom() const { return outgoing_ ? outgoing_->freeSpace() : -1; }

  // Around a burst of writes: the reader is woken once, after the last
  // (LinkRing::holdWakeUp). Every hold must be released.
  void holdWakeUps() {
    if (outgoing_) outgoing_->holdWakeUp();
  }
  void releaseWakeUps() {
    if (outgoing_) outgoing_->releaseWakeUp();
  }

  // True when there is no view or the incoming ring is closed.
  bool isClosed() const;

  // Called first when the object is destroyed.
  void setCloseNotification(std::function<void()> notification) {
    closeNotification_ = std::move(notification);
  }

  int side() const { return side_; }
  uint32_t ownWindow() const { return ownWindow_; }
  // The peer's window as the incoming ring records it (0 when none).
  uint32_t peerWindow() const { return incoming_ ? incoming_->writerWindow() : 0; }

  // The counters whose new value is the wParam of every 1124 and 1125.
  static uint32_t clearToSendCount();
  static uint32_t clearToReadCount();

 private:
  struct Watch;

  int32_t mapRings(uint32_t sizeA, uint32_t dataOffsetA, uint32_t sizeB, uint32_t dataOffsetB);
  // Opens the peer's mutex and watches it; a link without it gets none.
  int32_t watchPeer(const std::string& mutexName, const char* step);
  platform::SystemError startWatcher(std::unique_ptr<platform::NamedMutex> peerMutex);
  void stopWatcher();
  void peerGone();
  void post(uint32_t window, uint32_t message);
  // The spin check: posts 1125 to this side's window when the incoming
  // ring holds bytes written since the last look, once for each such look,
  // so that bytes nobody reads yet never keep a wait from sleeping, and
  // 1124 when room came in the outgoing ring after a write found too little.
  // beforeSleep: the look of the notice before a sleep, whose wake-ups are
  // always posted or handed to the handler, never only end the wait.
  bool spinCheck(bool beforeSleep);
  // Sets or clears this side's bit of the control area's awake word.
  void markAwake(bool awake);
  // One wake-up the spin found: to the handler's due ones, or posted.
  void wakeOwn(uint32_t message, bool beforeSleep);
  // The spin's work: the handler with the wake-ups found since.
  void runOwnWakes();

  LinkPoster poster_;
  OwnWakeHandler ownWakeHandler_;
  bool readableDue_ = false;  // for the handler, found by the last looks
  bool writableDue_ = false;
  bool markedAwake_ = false;  // this side's bit of the awake word, as last set
  bool ownWakesOnlyEndTheWait_ = false;
  int side_ = 0;
  uint32_t ownWindow_ = 0;
  uint32_t spinCheckId_ = 0;
  // The bytes the peer had written into the incoming ring at the last look
  // (those read plus those waiting): a count, not a position, since the
  // write position comes back to the same value after a ring's worth.
  uint64_t seenWritten_ = 0;
  platform::SharedMemory mapping_;
  std::unique_ptr<LinkRing> incoming_;
  std::unique_ptr<LinkRing> outgoing_;
  platform::NamedMutex ownMutex_;
  std::unique_ptr<Watch> watch_;
  std::function<void()> closeNotification_;
  uint32_t processId_ = 0;
  uint32_t tickCount_ = 0;
  uint32_t counter_ = 0;
};

}  // namespace norvane::link
