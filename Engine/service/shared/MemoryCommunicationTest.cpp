#include "Engine/service/shared/MemoryCommunication.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Engine/service/shared/LinkLayout.h"
#include "Platform/core/ForkedChildForTests.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/TickCount.h"
#include "Platform/core/Window.h"

namespace norvane::link {
namespace {

using platform::testing::ForkedChild;

constexpr uint32_t kEngineWindow = 0x100;
constexpr uint32_t kClientWindow = 0x200;

struct Post {
  uint32_t window;
  uint32_t message;
  bool operator==(const Post&) const = default;
};

// Records the posts of one side and lets a test wait for one.
class PostLog {
 public:
  LinkPoster poster() {
    return [this](uint32_t window, uint32_t message, uintptr_t) {
      {
        std::lock_guard<std::mutex> hold(mutex_);
        posts_.push_back({window, message});
      }
      arrived_.notify_all();
    };
  }
  bool contains(Post post) {
    std::lock_guard<std::mutex> hold(mutex_);
    return containsLocked(post);
  }
  size_t count(Post post) {
    std::lock_guard<std::mutex> hold(mutex_);
    return static_cast<size_t>(std::count(posts_.begin(), posts_.end(), post));
  }
  // Waits until `post` has been made. No clock bounds the wait: a post that
  // never comes is a hang, which the test run's own timeout reports.
  void waitFor(Post post) {
    std::unique_lock<std::mutex> hold(mutex_);
    arrived_.wait(hold, [&] { return containsLocked(post); });
  }
  void clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    posts_.clear();
  }

 private:
  bool containsLocked(Post post) const {
    for (const Post& p : posts_) {
      if (p == post) return true;
    }
    return false;
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Post> posts_;
};

std::string readAll(MemoryCommunication& side) {
  std::string text;
  char buffer[64];
  int n;
  while ((n = side.read(buffer, sizeof buffer)) > 0) text.append(buffer, n);
  return text;
}

// Both sides of one link in this process, as the engine sets them up.
class LinkPair : public ::testing::Test {
 protected:
  void bringUp() {
    ASSERT_EQ(client_->initClient(&pid_, &ticks_, &counter_), 0);
    ASSERT_EQ(engine_->initServer(pid_, ticks_, counter_, kEngineRingSize, kEngineRingSize), 0);
    ASSERT_EQ(client_->initClient2(), 0);
    engine_->setWindow(kEngineWindow);
    client_->setWindow(kClientWindow);
  }

  PostLog enginePosts_;
  PostLog clientPosts_;
  std::unique_ptr<MemoryCommunication> engine_ =
      std::make_unique<MemoryCommunication>(enginePosts_.poster());
  std::unique_ptr<MemoryCommunication> client_ =
      std::make_unique<MemoryCommunication>(clientPosts_.poster());
  uint32_t pid_ = 0, ticks_ = 0, counter_ = 0;
};

TEST_F(LinkPair, BytesTravelBothWaysAndWakeTheReader) {
  bringUp();
  EXPECT_EQ(pid_, static_cast<uint32_t>(::getpid()));
  EXPECT_EQ(counter_, 1u);
  EXPECT_TRUE(
      clientPosts_.contains({kClientWindow, kMsgClearToSend}));  // setWindow: try to send now
  EXPECT_EQ(client_->write("to engine", 9), 9);
  EXPECT_TRUE(clientPosts_.contains({kEngineWindow, kMsgClearToRead}));
  EXPECT_EQ(engine_->write("to client", 9), 9);
  EXPECT_TRUE(enginePosts_.contains({kClientWindow, kMsgClearToRead}));
  EXPECT_EQ(readAll(*engine_), "to engine");
  EXPECT_EQ(readAll(*client_), "to client");
  EXPECT_EQ(engine_->read(nullptr, 0), 0);
  EXPECT_FALSE(engine_->isClosed());
  EXPECT_FALSE(client_->isClosed());
}

TEST_F(LinkPair, EngineStartFailsWithoutTheClientMutex) {
  // No initClient: the client mutex is missing, so no death watcher could
  // run; the start fails and leaves no mapping behind.
  EXPECT_EQ(static_cast<uint32_t>(engine_->initServer(::getpid(), 0, 7, 100, 100)), 0x80070002u);
  engine_.reset();
  platform::SharedMemory left;
  EXPECT_EQ(left.open(linkMappingName(::getpid(), 7), platform::SharedMemory::Access::kReadOnly),
            platform::kErrorFileNotFound);
}

TEST_F(LinkPair, MappingNameThatIsTakenFailsTheStart) {
  ASSERT_EQ(client_->initClient(&pid_, &ticks_, &counter_), 0);
  platform::SharedMemory squatter;
  ASSERT_EQ(squatter.create(linkMappingName(pid_, counter_), 4096), platform::kErrorSuccess);
  EXPECT_EQ(static_cast<uint32_t>(engine_->initServer(pid_, ticks_, counter_, 100, 100)),
            0x800700B7u);
}

TEST_F(LinkPair, InitClientSkipsCountersTakenByAMutexOrAnotherKindOfObject) {
  platform::NamedMutex mutex;
  platform::SharedMemory mapping;
  ASSERT_EQ(mutex.create(linkClientMutexName(::getpid(), 1), false), platform::kErrorSuccess);
  ASSERT_EQ(mapping.create(linkClientMutexName(::getpid(), 2), 64), platform::kErrorSuccess);
  ASSERT_EQ(client_->initClient(&pid_, &ticks_, &counter_), 0);
  EXPECT_EQ(counter_, 3u);
}

TEST_F(LinkPair, InitClientSkipsCountersWhoseEngineObjectsStillLive) {
  // An engine that still serves an earlier link of counter 1 (its mapping)
  // or 2 (its mutex) after that link's client mutex has gone.
  platform::SharedMemory mapping;
  platform::NamedMutex serverMutex;
  ASSERT_EQ(mapping.create(linkMappingName(::getpid(), 1), 64), platform::kErrorSuccess);
  ASSERT_EQ(serverMutex.create(linkServerMutexName(::getpid(), 2), false), platform::kErrorSuccess);
  ASSERT_EQ(client_->initClient(&pid_, &ticks_, &counter_), 0);
  EXPECT_EQ(counter_, 3u);
}

// What a process that had this process's id before it, or its engine, may
// have left under the names of counter 1 when it was killed: the next link
// still takes counter 1.
TEST(MemoryCommunication, LeftoversOfKilledProcessesDoNotBlockTheFirstCounter) {
  using Name = std::string (*)(uint32_t, uint32_t);
  struct Row {
    const char* what;
    Name name;
    bool published;
  };
  const Row rows[] = {
      {"client mutex half-made", &linkClientMutexName, false},
      {"mapping half-made", &linkMappingName, false},
      {"server mutex half-made", &linkServerMutexName, false},
      {"mapping of an engine killed with it", &linkMappingName, true},
  };
  const uint32_t self = static_cast<uint32_t>(::getpid());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string name = row.name(self, 1);
    if (row.published) {
      ForkedChild engine([&](ForkedChild& parent) {
        platform::SharedMemory mapping;
        if (mapping.create(name, 4096) != platform::kErrorSuccess) return 1;
        parent.send('c');
        parent.receive(60000);
        return 0;
      });
      ASSERT_EQ(engine.receive(), 'c');
      engine.kill();
    } else {
      // Killed between making the name and publishing the object.
      const std::string objectName = platform::NamedSegment::objectNameFor(name, ::geteuid());
      const int fd = ::shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
    MemoryCommunication client([](uint32_t, uint32_t, uintptr_t) {});
    MemoryCommunication engine([](uint32_t, uint32_t, uintptr_t) {});
    uint32_t pid = 0, ticks = 0, counter = 0;
    ASSERT_EQ(client.initClient(&pid, &ticks, &counter), 0);
    EXPECT_EQ(counter, 1u);
    ASSERT_EQ(engine.initServer(pid, ticks, counter, 100, 100), 0);
    ASSERT_EQ(client.initClient2(), 0);
    EXPECT_EQ(client.write("up", 2), 2);
    EXPECT_EQ(readAll(engine), "up");
  }
}

// A link closed by its client and opened again at once, while the engine
// has not yet let go of the old one, as a client that reopens a database
// does: the new link never meets the old one's names.
TEST(MemoryCommunication, ReopeningWhileTheOldLinksEngineSideLivesNeverCollides) {
  std::unique_ptr<MemoryCommunication> previousEngine;
  for (int cycle = 0; cycle < 1000; ++cycle) {
    auto client = std::make_unique<MemoryCommunication>([](uint32_t, uint32_t, uintptr_t) {});
    auto engine = std::make_unique<MemoryCommunication>([](uint32_t, uint32_t, uintptr_t) {});
    uint32_t pid = 0, ticks = 0, counter = 0;
    ASSERT_EQ(client->initClient(&pid, &ticks, &counter), 0) << cycle;
    ASSERT_EQ(engine->initServer(pid, ticks, counter, 100, 100), 0) << cycle;
    ASSERT_EQ(client->initClient2(), 0) << cycle;
    client.reset();
    previousEngine = std::move(engine);  // goes once the next link is up
  }
}

TEST_F(LinkPair, ClientRefusesRingsThatDoNotFitTheMapping) {
  ASSERT_EQ(client_->initClient(&pid_, &ticks_, &counter_), 0);
  ASSERT_EQ(engine_->initServer(pid_, ticks_, counter_, 100, 100), 0);
  platform::SharedMemory view;
  ASSERT_EQ(view.open(linkMappingName(pid_, counter_), platform::SharedMemory::Access::kReadWrite),
            platform::kErrorSuccess);
  const uint32_t huge = 0x7FFFFFF0;
  std::memcpy(view.data() + kDescriptorB + kRingSize, &huge, 4);
  EXPECT_EQ(static_cast<uint32_t>(client_->initClient2()), 0x80070057u);
  EXPECT_TRUE(client_->isClosed());
  EXPECT_EQ(client_->write("x", 1), -1);
}

TEST_F(LinkPair, SizeRewrittenInTheMappingChangesNothing) {
  bringUp();
  platform::SharedMemory view;
  ASSERT_EQ(view.open(linkMappingName(pid_, counter_), platform::SharedMemory::Access::kReadWrite),
            platform::kErrorSuccess);
  // Each side keeps the geometry it took at set-up.
  const uint32_t tiny = 4;
  std::memcpy(view.data() + kDescriptorA + kRingSize, &tiny, 4);
  std::memcpy(view.data() + kDescriptorA + kDataOffset, &tiny, 4);
  std::string text(1000, 'q');
  EXPECT_EQ(client_->write(text.data(), 1000), 1000);
  EXPECT_EQ(readAll(*engine_), text);
  // A read position beyond the ring closes the link instead of reading
  // outside it.
  const uint32_t beyond = kEngineRingSize + 1;
  std::memcpy(view.data() + kDescriptorA + kReadPosition, &beyond, 4);
  char c;
  EXPECT_EQ(engine_->read(&c, 1), -1);
  EXPECT_TRUE(engine_->isClosed());
}

TEST_F(LinkPair, DestroyNotifiesFirstThenClosesThePeersRings) {
  bringUp();
  ASSERT_EQ(engine_->write("last words", 10), 10);
  bool peerStillOpen = false;
  engine_->setCloseNotification([&] { peerStillOpen = !client_->isClosed(); });
  clientPosts_.clear();
  enginePosts_.clear();
  engine_.reset();
  EXPECT_TRUE(peerStillOpen);
  EXPECT_TRUE(enginePosts_.contains({kClientWindow, kMsgClearToRead}));
  EXPECT_FALSE(
      enginePosts_.contains({kEngineWindow, kMsgClearToRead}));  // own window cleared first
  EXPECT_TRUE(client_->isClosed());
  EXPECT_EQ(client_->write("x", 1), -1);
  EXPECT_EQ(readAll(*client_), "last words");  // drained before the end shows
  char c;
  EXPECT_EQ(client_->read(&c, 1), -1);
}

// One wait of the calling thread's loop, ended by a timer: it spins before
// it sleeps, running the spin checks of the links set up on this thread.
void WaitOnce() {
  const TimerId timer = SetTimer(0, 0, 10);
  Msg msg;
  while (GetMessage(&msg, 0, 0, 0) > 0 && msg.message != kMsgTimer) {
  }
  KillTimer(0, timer);
}

struct SpinRow {
  const char* name;
  bool readFirst;    // the client reads the bytes before it waits
  bool clearWindow;  // the client's window is cleared before the bytes come
  size_t selfPosts;  // 1124s the client posts to its own window
};

TEST_F(LinkPair, BytesThatComeWhileTheReaderSpinsArePostedByTheReaderOnce) {
  const uint32_t spinBefore = MessageLoop::spinMicroseconds();
  MessageLoop::setSpinMicroseconds(50);
  const SpinRow rows[] = {
      {"bytes written since the last look", false, false, 1},
      {"bytes read before the wait", true, false, 0},
      {"no window: no spin check", false, true, 0},
  };
  for (const SpinRow& row : rows) {
    SCOPED_TRACE(row.name);
    engine_ = std::make_unique<MemoryCommunication>(enginePosts_.poster());
    client_ = std::make_unique<MemoryCommunication>(clientPosts_.poster());
    bringUp();
    if (row.clearWindow) client_->setWindow(0);
    clientPosts_.clear();
    ASSERT_EQ(engine_->write("reply", 5), 5);
    if (row.readFirst) {
      EXPECT_EQ(readAll(*client_), "reply");
    }
    WaitOnce();
    WaitOnce();  // the same bytes are never posted twice
    EXPECT_EQ(clientPosts_.count({kClientWindow, kMsgClearToRead}), row.selfPosts);
    if (!row.readFirst) {
      EXPECT_EQ(readAll(*client_), "reply");
    }
    client_.reset();
    engine_.reset();
  }
  MessageLoop::setSpinMicroseconds(spinBefore);
}

// A side marked awake in the control area is posted nothing by its peer;
// its own look at the rings before it sleeps stands in for the post. The
// test thread's waits give the notices of both sides (both are set up on it).
TEST_F(LinkPair, APeerMarkedAwakeIsPostedNothingAndFindsTheBytesItself) {
  const uint32_t spinBefore = MessageLoop::spinMicroseconds();
  MessageLoop::setSpinMicroseconds(0);  // each wait goes straight to its sleep notices
  bringUp();
  platform::SharedMemory view;
  ASSERT_EQ(view.open(linkMappingName(pid_, counter_), platform::SharedMemory::Access::kReadWrite),
            platform::kErrorSuccess);
  const uint32_t awake = awakeBit(0) | awakeBit(1);
  auto word = [&] {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(view.data() + kAwakeSides))
        .load();
  };
  auto awakeWord = [&] { return word() & awake; };
  EXPECT_EQ(word() & ~awake, lockFreeBit(0) | lockFreeBit(1)) << "both sides take no lock";
  EXPECT_EQ(awakeWord(), 0u) << "no side is marked awake before its first wait";
  ASSERT_EQ(client_->write("one", 3), 3);
  EXPECT_EQ(clientPosts_.count({kEngineWindow, kMsgClearToRead}), 1u);
  EXPECT_EQ(readAll(*engine_), "one");

  WaitOnce();  // both sides slept, marked asleep, and woke, marked awake
  EXPECT_EQ(awakeWord(), awake);
  clientPosts_.clear();
  enginePosts_.clear();
  ASSERT_EQ(client_->write("two", 3), 3);
  EXPECT_EQ(clientPosts_.count({kEngineWindow, kMsgClearToRead}), 0u);
  WaitOnce();
  EXPECT_EQ(enginePosts_.count({kEngineWindow, kMsgClearToRead}), 1u) << "the engine's own look";
  EXPECT_EQ(readAll(*engine_), "two");

  // A full ring: the reader posts the writer no 1124, the writer's look
  // finds the room. (The room the writer sees leaves out the bytes the
  // reader, marked awake, has not shown it yet.)
  const std::string fill(kEngineRingSize, 'f');
  ASSERT_GT(client_->write(fill.data(), static_cast<int>(fill.size())),
            static_cast<int>(kEngineRingSize / 2));
  ASSERT_EQ(client_->write("f", 1), 0) << "the ring is full";
  char some[100];
  ASSERT_EQ(engine_->read(some, sizeof some), static_cast<int>(sizeof some));
  EXPECT_EQ(enginePosts_.count({kClientWindow, kMsgClearToSend}), 0u);
  WaitOnce();
  EXPECT_EQ(clientPosts_.count({kClientWindow, kMsgClearToSend}), 1u);
  WaitOnce();  // the room is found once
  EXPECT_EQ(clientPosts_.count({kClientWindow, kMsgClearToSend}), 1u);

  // A side whose window is cleared wants every wake-up again.
  engine_->setWindow(0);
  EXPECT_EQ(awakeWord(), awakeBit(1));
  MessageLoop::setSpinMicroseconds(spinBefore);
}

// A side whose wait spins is marked awake from its first look on, not only
// from its first wake-up: on a fresh link whose waits never sleep (each
// spin finds the peer's bytes), request and reply go both ways with no
// post, counted over several round trips. The test thread's waits spin for
// both sides (both are set up on it); each wait ends in its spin, since the
// bytes are there before it.
TEST_F(LinkPair, RoundTripsBetweenTwoSpinningSidesPostNothing) {
  const uint32_t spinBefore = MessageLoop::spinMicroseconds();
  MessageLoop::setSpinMicroseconds(200);
  bringUp();
  ASSERT_EQ(client_->write("hello", 5), 5);
  EXPECT_EQ(clientPosts_.count({kEngineWindow, kMsgClearToRead}), 1u)
      << "no side is marked awake before its first wait";
  MessageLoop::waitForMessages(1000, false);
  EXPECT_EQ(readAll(*engine_), "hello");
  clientPosts_.clear();
  enginePosts_.clear();
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(engine_->write("reply", 5), 5);
    MessageLoop::waitForMessages(1000, false);
    EXPECT_EQ(readAll(*client_), "reply");
    ASSERT_EQ(client_->write("request", 7), 7);
    MessageLoop::waitForMessages(1000, false);
    EXPECT_EQ(readAll(*engine_), "request");
  }
  EXPECT_EQ(enginePosts_.count({kClientWindow, kMsgClearToRead}), 0u);
  EXPECT_EQ(clientPosts_.count({kEngineWindow, kMsgClearToRead}), 0u);
  // Each side's own look found the bytes, once a round trip.
  EXPECT_EQ(clientPosts_.count({kClientWindow, kMsgClearToRead}), 4u);
  EXPECT_EQ(enginePosts_.count({kEngineWindow, kMsgClearToRead}), 4u);
  MessageLoop::setSpinMicroseconds(spinBefore);
}

// The write position comes back to where the reader last looked after a
// ring's worth of bytes: a byte read in between and a ring filled after it
// leave it there. The bytes are new all the same, and the reader's look
// must find them, or a writer that filled the ring waits for good.
TEST_F(LinkPair, BytesThatBringTheWritePositionBackToTheLastLookAreStillFound) {
  const uint32_t spinBefore = MessageLoop::spinMicroseconds();
  MessageLoop::setSpinMicroseconds(0);
  bringUp();
  WaitOnce();  // both sides marked awake: no post comes from the writer
  ASSERT_EQ(client_->write("a", 1), 1);
  WaitOnce();  // the engine's look: the write position is 1
  char c;
  ASSERT_EQ(engine_->read(&c, 1), 1);
  ASSERT_EQ(client_->write("b", 1), 1);
  ASSERT_EQ(engine_->read(&c, 1), 1);  // read without a look in between
  // The reader, marked awake, has not shown the writer its two reads: the
  // writer fills the ring by the position it was shown, and a read that
  // leaves it less than half the ring shows the new one.
  const std::string fill(kEngineRingSize - 3, 'f');
  ASSERT_EQ(client_->write(fill.data(), static_cast<int>(fill.size())),
            static_cast<int>(fill.size()));
  ASSERT_EQ(engine_->read(&c, 1), 1);
  ASSERT_EQ(client_->write("ff", 2), 2);  // the write position is 1 again
  enginePosts_.clear();
  WaitOnce();
  EXPECT_EQ(enginePosts_.count({kEngineWindow, kMsgClearToRead}), 1u);
  EXPECT_EQ(readAll(*engine_), std::string(kEngineRingSize - 2, 'f'));
  MessageLoop::setSpinMicroseconds(spinBefore);
}

// With a handler, what the own look before a sleep finds (bytes in, room
// back in a ring this side filled) goes to it, once, and nothing is posted
// to the own window; a handler may end the link in its call.
TEST_F(LinkPair, WakeUpsTheOwnLookFindsGoToTheHandlerWithoutAPost) {
  const uint32_t spinBefore = MessageLoop::spinMicroseconds();
  MessageLoop::setSpinMicroseconds(0);  // each wait goes straight to its sleep notices
  std::vector<std::pair<bool, bool>> wakes;
  std::function<void()> alsoOnWake;
  engine_->setOwnWakeHandler([&](bool readable, bool writable) {
    wakes.emplace_back(readable, writable);
    if (alsoOnWake) alsoOnWake();
  });
  bringUp();
  WaitOnce();  // both sides marked awake: the writers post nothing
  enginePosts_.clear();
  wakes.clear();
  ASSERT_EQ(client_->write("one", 3), 3);
  WaitOnce();
  WaitOnce();  // the same bytes are handed over once
  EXPECT_EQ(wakes, (std::vector<std::pair<bool, bool>>{{true, false}}));
  EXPECT_EQ(readAll(*engine_), "one");

  const std::string fill(kEngineRingSize, 'f');
  ASSERT_EQ(engine_->write(fill.data(), static_cast<int>(fill.size())),
            static_cast<int>(kEngineRingSize - 1));
  char some[100];
  ASSERT_EQ(client_->read(some, sizeof some), static_cast<int>(sizeof some));
  wakes.clear();
  WaitOnce();
  EXPECT_EQ(wakes, (std::vector<std::pair<bool, bool>>{{false, true}}));
  EXPECT_EQ(enginePosts_.count({kEngineWindow, kMsgClearToRead}), 0u);
  EXPECT_EQ(enginePosts_.count({kEngineWindow, kMsgClearToSend}), 0u);

  // The handler ends the link: its check goes with it, later waits run fine.
  alsoOnWake = [&] { engine_.reset(); };
  ASSERT_EQ(client_->write("two", 3), 3);
  WaitOnce();
  EXPECT_EQ(engine_, nullptr);
  WaitOnce();
  EXPECT_EQ(wakes.size(), 2u);
  MessageLoop::setSpinMicroseconds(spinBefore);
}

// A side whose wake-ups only end its waits (a probe that looks at its rings
// after every wait): what its spin finds ends the wait with nothing posted
// and no handler called; what its look before a sleep finds, bytes in or
// room back in a ring it filled, is posted to its own window once, or the
// wait would sleep on it.
struct OnlyEndTheWaitRow {
  const char* name;
  uint32_t spinMicroseconds;  // 0: each wait goes straight to its sleep notices
  bool roomComesBack;         // else bytes come in
  size_t ownPosts;
};

TEST_F(LinkPair, WakeUpsThatOnlyEndTheWaitArePostedOnlyBeforeASleep) {
  const uint32_t spinBefore = MessageLoop::spinMicroseconds();
  const OnlyEndTheWaitRow rows[] = {
      {"bytes found by the spin", 200, false, 0},
      {"room found by the spin", 200, true, 0},
      {"bytes found by the look before a sleep", 0, false, 1},
      {"room found by the look before a sleep", 0, true, 1},
  };
  for (const OnlyEndTheWaitRow& row : rows) {
    SCOPED_TRACE(row.name);
    MessageLoop::setSpinMicroseconds(row.spinMicroseconds);
    engine_ = std::make_unique<MemoryCommunication>(enginePosts_.poster());
    client_ = std::make_unique<MemoryCommunication>(clientPosts_.poster());
    int handled = 0;
    engine_->setOwnWakeHandler([&](bool, bool) { ++handled; });
    engine_->setOwnWakesOnlyEndTheWait();
    bringUp();
    WaitOnce();  // both sides marked awake: the writers post nothing
    const uint32_t message = row.roomComesBack ? kMsgClearToSend : kMsgClearToRead;
    if (row.roomComesBack) {
      const std::string fill(kEngineRingSize, 'f');
      ASSERT_EQ(engine_->write(fill.data(), static_cast<int>(fill.size())),
                static_cast<int>(kEngineRingSize - 1));
      WaitOnce();  // the full ring's own look finds nothing yet
      char some[100];
      ASSERT_EQ(client_->read(some, sizeof some), static_cast<int>(sizeof some));
    } else {
      ASSERT_EQ(client_->write("one", 3), 3);
    }
    enginePosts_.clear();
    WaitOnce();
    WaitOnce();  // what was found once is not found again
    EXPECT_EQ(enginePosts_.count({kEngineWindow, message}), row.ownPosts);
    EXPECT_EQ(handled, 0);
    if (!row.roomComesBack) {
      EXPECT_EQ(readAll(*engine_), "one");
    }
    client_.reset();
    engine_.reset();
  }
  MessageLoop::setSpinMicroseconds(spinBefore);
}

// One side of a stream of patterned bytes each way through a real window and
// message loop, as the programs run their links: 1124 writes what the
// outgoing ring takes, 1125 reads and checks what came. Writes and reads are
// of odd sizes, so that messages straddle the rings' ends and fill them
// unevenly.
class StreamSide {
 public:
  StreamSide(MemoryCommunication& memory, uint64_t total, uint8_t outSeed, uint8_t inSeed)
      : memory_(memory), total_(total), outSeed_(outSeed), inSeed_(inSeed) {}

  static uint8_t patternByte(uint64_t at, uint8_t seed) {
    return static_cast<uint8_t>((at * 131 + (at >> 9) + seed) & 0xFF);
  }

  void pump() {
    uint8_t buffer[7919];
    while (sent_ < total_) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, total_ - sent_));
      for (size_t i = 0; i < n; ++i) buffer[i] = patternByte(sent_ + i, outSeed_);
      const int wrote = memory_.write(buffer, static_cast<int>(n));
      if (wrote < 0) closed_ = true;
      if (wrote <= 0) break;
      sent_ += static_cast<uint64_t>(wrote);
    }
    for (;;) {
      const int got = memory_.read(buffer, 2999);
      if (got < 0) closed_ = true;
      if (got <= 0) break;
      for (int i = 0; i < got; ++i) {
        damaged_ = damaged_ || buffer[i] != patternByte(received_ + i, inSeed_);
      }
      received_ += static_cast<uint64_t>(got);
    }
  }

  bool done() const { return sent_ == total_ && received_ == total_; }
  bool closed() const { return closed_; }
  bool damaged() const { return damaged_ || received_ > total_; }
  uint64_t sent() const { return sent_; }
  uint64_t received() const { return received_; }

 private:
  MemoryCommunication& memory_;
  uint64_t total_;
  uint8_t outSeed_;
  uint8_t inSeed_;
  uint64_t sent_ = 0;
  uint64_t received_ = 0;
  bool closed_ = false;
  bool damaged_ = false;
};

StreamSide* g_streamSide = nullptr;  // the side this process's window drives

LResult streamWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgClearToRead || message == kMsgClearToSend) {
    if (g_streamSide != nullptr) g_streamSide->pump();
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// A window of this process for a link's wake-ups; 0 when none could be made.
WindowHandle StreamWindow() {
  const PlatformStatus registered = RegisterClass({"NorvaneLinkStreamTest", &streamWindowProc, 0});
  if (registered != kPlatformOk && registered != kPlatformExists) return 0;
  return CreateWindow("NorvaneLinkStreamTest", "", nullptr);
}

// Runs this thread's loop until until() holds. Nothing but the link wakes
// the loop: a wake-up that is lost leaves the sides asleep for good, and a
// watchdog thread then ends the wait after a minute (through the window) so
// that the hang fails the test rather than the whole run. Nothing depends on
// how fast the stream goes.
template <typename Until>
bool RunLoopUntil(WindowHandle window, Until until, uint32_t limitMs = 60000) {
  std::mutex mutex;
  std::condition_variable ended;
  bool over = false;
  std::atomic<bool> timedOut{false};
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> hold(mutex);
    if (!ended.wait_for(hold, std::chrono::milliseconds(limitMs), [&] { return over; })) {
      timedOut = true;
      PostLocalMessage(window, kMsgClearToRead, 0, 0);
    }
  });
  Msg msg;
  while (!until() && !timedOut && GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
  {
    std::lock_guard<std::mutex> hold(mutex);
    over = true;
  }
  ended.notify_all();
  watchdog.join();
  // Ended by the watchdog's post, a wait that held holds only because of
  // it: a wake-up was lost all the same.
  return until() && !timedOut;
}

struct StreamRow {
  const char* name;
  uint32_t spinMicroseconds;  // 0: every wait sleeps and is woken
};

// Each two-process test runs once with every wait sleeping and once with
// the spin a link thread has.
constexpr StreamRow kSpinRows[] = {
    {"no spin: every transition goes through a sleep", 0},
    {"the usual spin", kDefaultSpinMicroseconds},
};

// The client's half of a link, in a forked child that tells the parent
// ('c') before the engine's half is made and waits for its word ('g'): 0,
// or the child's exit code for the step that failed.
int StartChildsSide(ForkedChild& parent, MemoryCommunication& side) {
  uint32_t pid, ticks, counter;
  if (side.initClient(&pid, &ticks, &counter) != 0) return 1;
  parent.send('c');
  if (parent.receive() != 'g' || side.initClient2() != 0) return 2;
  return 0;
}

// Both directions at once, each stream many times the ring's size, between
// two processes through their real loops, and then the client killed while
// it waits: the engine's side, waiting too, is woken and sees the link end.
TEST(MemoryCommunication, StreamsBothWaysThroughFullRingsAndAPeerKilledMidWait) {
  const uint32_t spinBefore = MessageLoop::spinMicroseconds();
  constexpr uint64_t kStream = 40 * uint64_t{kEngineRingSize};
  for (const StreamRow& row : kSpinRows) {
    SCOPED_TRACE(row.name);
    MessageLoop::setSpinMicroseconds(row.spinMicroseconds);  // the child inherits it
    ForkedChild client([&](ForkedChild& parent) {
      MemoryCommunication side;
      if (const int failed = StartChildsSide(parent, side)) return failed;
      StreamSide stream(side, kStream, 2, 1);
      g_streamSide = &stream;
      const WindowHandle window = StreamWindow();
      if (window == 0) return 3;
      side.setWindow(window);
      if (!RunLoopUntil(window, [&] { return stream.done() || stream.closed(); })) return 4;
      if (!stream.done() || stream.damaged()) return 5;
      parent.send('d');
      // Waits in its loop, with its side marked as its waits leave it, until
      // it is killed.
      RunLoopUntil(
          window, [] { return false; }, 120000);
      return 0;
    });
    ASSERT_EQ(client.receive(), 'c');
    MemoryCommunication engine;
    ASSERT_EQ(engine.initServer(client.pid(), 0, 1, kEngineRingSize, kEngineRingSize), 0);
    StreamSide stream(engine, kStream, 1, 2);
    g_streamSide = &stream;
    const WindowHandle window = StreamWindow();
    ASSERT_NE(window, 0u);
    engine.setWindow(window);
    ASSERT_TRUE(client.send('g'));
    EXPECT_TRUE(RunLoopUntil(window, [&] { return stream.done() || stream.closed(); }))
        << "sent " << stream.sent() << ", received " << stream.received();
    EXPECT_TRUE(stream.done());
    EXPECT_FALSE(stream.damaged());
    EXPECT_EQ(client.receive(60000), 'd');

    client.kill();
    EXPECT_TRUE(RunLoopUntil(window, [&] { return stream.closed(); })) << "the end was never seen";
    EXPECT_EQ(engine.write("x", 1), -1);
    g_streamSide = nullptr;
    DestroyWindow(window);
  }
  MessageLoop::setSpinMicroseconds(spinBefore);
}

// A request/reply conversation of messages of every size, small ones and
// ones longer than the ring, between two processes through their real
// loops. The engine's side stops reading while more than a ring of its
// replies waits to go (as the engine holds back a client that does not
// read its answers), the client keeps a few requests out at a time, and
// both now and then leave what a wake-up brought for a millisecond. Every
// reply must come, whole and in order: a side left waiting for a room or a
// wake-up that never comes hangs the conversation.
class Conversation {
 public:
  static constexpr int kMessages = 1500;
  static constexpr int kOutstanding = 4;

  Conversation(MemoryCommunication& memory, bool engine, uint32_t seed)
      : memory_(memory), engine_(engine), random_(seed) {}

  // The size of request (or reply) i: the same in both processes.
  static uint32_t sizeOf(int i, bool reply) {
    uint32_t x = static_cast<uint32_t>(i) * 2654435761u + (reply ? 0x9E37u : 0x51EDu);
    x ^= x >> 13;
    x *= 0x5BD1E995u;
    x ^= x >> 15;
    const uint32_t kind = x % 10;
    if (kind < 7) return 1 + x % 200;
    if (kind < 9) return 1 + x % (kEngineRingSize / 2 + 100);
    return 1 + x % (2 * kEngineRingSize);
  }
  static uint8_t byteOf(int i, bool reply, uint32_t at) {
    return static_cast<uint8_t>(i * 7 + at * 13 + (reply ? 101 : 3) + (at >> 8));
  }

  void start(WindowHandle window) {
    window_ = window;
    if (!engine_) sendRequests();
    pump(false);
  }

  void onTimer() {
    KillTimer(window_, 1);
    paused_ = false;
    pump(false);
  }

  void pump(bool mayPause) {
    for (bool progress = true; progress && !closed_;) {
      progress = writeOut();
      if (paused_) break;
      if (mayPause && random_() % 16 == 0) {
        paused_ = true;
        SetTimer(window_, 1, 1);
        break;
      }
      // Held back while too much of its own waits to go.
      if (engine_ && out_.size() - outAt_ > kEngineRingSize) break;
      uint8_t buffer[9001];
      const int got = memory_.read(buffer, sizeof buffer);
      if (got < 0) closed_ = true;
      if (got <= 0) break;
      progress = true;
      take(buffer, static_cast<uint32_t>(got));
    }
  }

  bool done() const { return !engine_ && replies_ == kMessages; }
  bool failed() const { return closed_ || damaged_; }
  int replies() const { return replies_; }
  int requests() const { return requests_; }
  bool allWritten() const { return outAt_ == out_.size(); }

 private:
  // Appends message i (a request or a reply) to what goes out.
  void queue(int i, bool reply) {
    const uint32_t size = sizeOf(i, reply);
    const size_t at = out_.size();
    out_.resize(at + size);
    for (uint32_t k = 0; k < size; ++k) out_[at + k] = byteOf(i, reply, k);
  }
  void sendRequests() {
    while (sent_ < kMessages && sent_ - replies_ < kOutstanding) queue(sent_++, false);
  }
  bool writeOut() {
    bool wrote = false;
    while (outAt_ < out_.size()) {
      const int n = memory_.write(out_.data() + outAt_,
                                  static_cast<int>(std::min<size_t>(out_.size() - outAt_, 70000)));
      if (n < 0) closed_ = true;
      if (n <= 0) break;
      outAt_ += static_cast<size_t>(n);
      wrote = true;
    }
    if (outAt_ == out_.size()) {
      out_.clear();
      outAt_ = 0;
    }
    return wrote;
  }
  // Checks the bytes of the message coming in and answers each whole one.
  void take(const uint8_t* bytes, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
      const int i = engine_ ? requests_ : replies_;
      if (i >= kMessages || bytes[k] != byteOf(i, !engine_, inAt_)) {
        damaged_ = true;
        return;
      }
      if (++inAt_ < sizeOf(i, !engine_)) continue;
      inAt_ = 0;
      if (engine_) {
        queue(requests_++, true);
      } else {
        ++replies_;
        sendRequests();
      }
    }
  }

  MemoryCommunication& memory_;
  bool engine_;
  std::minstd_rand random_;
  WindowHandle window_ = 0;
  std::vector<uint8_t> out_;
  size_t outAt_ = 0;
  uint32_t inAt_ = 0;
  int sent_ = 0;
  int requests_ = 0;
  int replies_ = 0;
  bool paused_ = false;
  bool closed_ = false;
  bool damaged_ = false;
};

Conversation* g_conversation = nullptr;  // the side this process's window drives

LResult conversationWindowProc(WindowHandle window, uint32_t message, WParam wParam,
                               LParam lParam) {
  if (g_conversation != nullptr && message == kMsgTimer) {
    g_conversation->onTimer();
    return 0;
  }
  if (g_conversation != nullptr && (message == kMsgClearToRead || message == kMsgClearToSend)) {
    g_conversation->pump(true);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

WindowHandle ConversationWindow() {
  const PlatformStatus registered =
      RegisterClass({"NorvaneLinkConversationTest", &conversationWindowProc, 0});
  if (registered != kPlatformOk && registered != kPlatformExists) return 0;
  return CreateWindow("NorvaneLinkConversationTest", "", nullptr);
}

TEST(MemoryCommunication, RequestsAndRepliesOfEverySizeWithSidesThatHoldBackAllCome) {
  const uint32_t spinBefore = MessageLoop::spinMicroseconds();
  for (const StreamRow& row : kSpinRows) {
    SCOPED_TRACE(row.name);
    MessageLoop::setSpinMicroseconds(row.spinMicroseconds);  // the child inherits it
    ForkedChild client([&](ForkedChild& parent) {
      MemoryCommunication side;
      if (const int failed = StartChildsSide(parent, side)) return failed;
      Conversation conversation(side, false, 7);
      g_conversation = &conversation;
      const WindowHandle window = ConversationWindow();
      if (window == 0) return 3;
      side.setWindow(window);
      conversation.start(window);
      if (!RunLoopUntil(window, [&] { return conversation.done() || conversation.failed(); }))
        return 4;
      return conversation.done() && !conversation.failed() ? 0 : 5;
    });
    ASSERT_EQ(client.receive(), 'c');
    MemoryCommunication engine;
    ASSERT_EQ(engine.initServer(client.pid(), 0, 1, kEngineRingSize, kEngineRingSize), 0);
    Conversation conversation(engine, true, 11);
    g_conversation = &conversation;
    const WindowHandle window = ConversationWindow();
    ASSERT_NE(window, 0u);
    engine.setWindow(window);
    conversation.start(window);
    ASSERT_TRUE(client.send('g'));
    EXPECT_TRUE(RunLoopUntil(window,
                             [&] {
                               return (conversation.requests() == Conversation::kMessages &&
                                       conversation.allWritten()) ||
                                      conversation.failed();
                             }))
        << "requests answered: " << conversation.requests();
    EXPECT_FALSE(conversation.failed());
    // The client reads the last replies from the ring and ends (4: it hung).
    EXPECT_EQ(client.waitForExit(), 0);
    g_conversation = nullptr;
    DestroyWindow(window);
  }
  MessageLoop::setSpinMicroseconds(spinBefore);
}

TEST(MemoryCommunication, KilledClientClosesTheEnginesLinkAfterItsBytesAreRead) {
  ForkedChild client([](ForkedChild& parent) {
    MemoryCommunication side;
    uint32_t pid, ticks, counter;
    if (side.initClient(&pid, &ticks, &counter) != 0 || counter != 1) return 1;
    parent.send('c');
    if (parent.receive() != 'g' || side.initClient2() != 0) return 2;
    side.setWindow(kClientWindow);
    if (side.write("before the kill", 15) != 15) return 3;
    parent.send('w');
    parent.receive(60000);
    return 0;
  });
  ASSERT_EQ(client.receive(), 'c');
  PostLog posts;
  MemoryCommunication engine(posts.poster());
  ASSERT_EQ(engine.initServer(client.pid(), 0, 1, kEngineRingSize, kEngineRingSize), 0);
  engine.setWindow(kEngineWindow);
  ASSERT_TRUE(client.send('g'));
  ASSERT_EQ(client.receive(), 'w');
  posts.clear();
  client.kill();

  posts.waitFor({kEngineWindow, kMsgClearToRead});
  EXPECT_TRUE(engine.isClosed());
  EXPECT_EQ(readAll(engine), "before the kill");
  char c;
  EXPECT_EQ(engine.read(&c, 1), -1);
  EXPECT_EQ(engine.write("x", 1), -1);
  EXPECT_FALSE(
      posts.contains({kClientWindow, kMsgClearToRead}));  // the dead side's window was cleared
}

}  // namespace
}  // namespace norvane::link
