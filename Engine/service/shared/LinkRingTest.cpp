#include "Engine/service/shared/LinkRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Engine/service/shared/LinkLayout.h"
#include "Platform/core/MessageLoop.h"

namespace norvane::link {
namespace {

constexpr uint32_t kWriter = 0x1001;
constexpr uint32_t kReader = 0x2002;

// A mapping laid out as the engine lays it out, with both rings of 50,000.
class LinkRingTest : public ::testing::Test {
 protected:
  LinkRingTest()
      : mapping_(kControlAreaSize + 2 * kEngineRingSize),
        ring_(mapping_.data(), mapping_.size(), kDescriptorA, kEngineRingSize,
              kControlAreaSize - kDescriptorA, [this](uint32_t w, uint32_t m) {
                posts_.push_back({w, m});
              }) {
    ring_.initialise();
    ring_.setWriterWindow(kWriter);
    ring_.setReaderWindow(kReader);
  }

  void setPositions(uint32_t readPos, uint32_t writePos) {
    std::memcpy(mapping_.data() + kDescriptorA + kReadPosition, &readPos, 4);
    std::memcpy(mapping_.data() + kDescriptorA + kWritePosition, &writePos, 4);
  }

  std::vector<uint8_t> mapping_;
  std::vector<std::pair<uint32_t, uint32_t>> posts_;
  LinkRing ring_;
};

TEST_F(LinkRingTest, FullRingHoldsSizeLessOneAndWakesWriterAfterARead) {
  std::vector<uint8_t> bytes(kEngineRingSize, 0x5A);
  EXPECT_EQ(ring_.write(bytes.data(), static_cast<int>(bytes.size())), 49999);
  EXPECT_EQ(ring_.freeSpace(), 0);
  EXPECT_EQ(ring_.write(bytes.data(), 1), 0);
  ASSERT_EQ(posts_.size(), 1u);  // empty -> non-empty wakes the reader once
  EXPECT_EQ(posts_[0], std::make_pair(kReader, kMsgClearToRead));

  uint8_t one;
  EXPECT_EQ(ring_.read(&one, 1), 1);
  ASSERT_EQ(posts_.size(), 2u);  // full -> not full wakes the writer
  EXPECT_EQ(posts_[1], std::make_pair(kWriter, kMsgClearToSend));
  EXPECT_EQ(ring_.read(&one, 1), 1);
  EXPECT_EQ(posts_.size(), 2u);  // no longer full: no second wake-up
}

// The peer holds the lock (value 0) and gives it back once this side has
// found it taken; whether the wait spins or naps until then, the write goes
// through whole and the lock is free again afterwards.
TEST_F(LinkRingTest, AWriteThatFindsTheLockTakenGoesThroughOnceThePeerGivesItBack) {
  for (uint32_t spin : {0u, 50u}) {
    SCOPED_TRACE(spin);
    const uint32_t spinBefore = MessageLoop::spinMicroseconds();
    MessageLoop::setSpinMicroseconds(spin);
    std::atomic_ref<uint32_t> lock(
        *reinterpret_cast<uint32_t*>(mapping_.data() + kDescriptorA + kLock));
    std::atomic_ref<uint32_t> contention(
        *reinterpret_cast<uint32_t*>(mapping_.data() + kDescriptorA + kContention));
    const uint32_t contentionBefore = contention.load();
    lock.store(0);
    std::thread peer([&] {
      while (contention.load() == contentionBefore) std::this_thread::yield();
      lock.fetch_add(1);
    });
    EXPECT_EQ(ring_.write("held", 4), 4);
    peer.join();
    MessageLoop::setSpinMicroseconds(spinBefore);
    EXPECT_EQ(lock.load(), 1u);
    char text[4];
    ASSERT_EQ(ring_.read(text, 4), 4);
    EXPECT_EQ(std::string(text, 4), "held");
  }
}

TEST_F(LinkRingTest, MessageThatExactlyFillsFreeSpaceIsTakenWhole) {
  setPositions(1000, 1000);
  std::vector<uint8_t> bytes(49999, 1);
  EXPECT_EQ(ring_.write(bytes.data(), 49999), 49999);
  EXPECT_EQ(ring_.freeSpace(), 0);
  EXPECT_EQ(ring_.available(), 49999);
}

TEST_F(LinkRingTest, WriteWrapsAroundInOneCall) {
  setPositions(200, 49950);
  std::vector<uint8_t> bytes(100);
  for (int i = 0; i < 100; ++i) bytes[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(ring_.write(bytes.data(), 100), 100);
  const uint8_t* data = mapping_.data() + kControlAreaSize;
  EXPECT_EQ(data[49950], 0);
  EXPECT_EQ(data[49999], 49);
  EXPECT_EQ(data[0], 50);
  EXPECT_EQ(data[49], 99);

  setPositions(49950, 50);
  std::vector<uint8_t> back(100);
  EXPECT_EQ(ring_.read(back.data(), 100), 100);
  EXPECT_EQ(back, bytes);
}

TEST_F(LinkRingTest, ClosedRingIsDrainedBeforeItReportsTheEnd) {
  uint8_t buffer[8];
  EXPECT_EQ(ring_.read(buffer, 8), 0);  // empty and open
  EXPECT_EQ(ring_.write("abc", 3), 3);
  ring_.close();
  EXPECT_EQ(ring_.write("d", 1), -1);
  EXPECT_EQ(ring_.read(buffer, 8), 3);
  EXPECT_EQ(std::memcmp(buffer, "abc", 3), 0);
  EXPECT_EQ(ring_.read(buffer, 8), -1);
}

// A reader keeping its read position from a lock-free writer: a read that
// ends at the ring's last byte leaves it at the ring's start, so that the
// drained ring says it is empty, and its end once the writer closes it.
TEST_F(LinkRingTest, AReaderKeepingItsPositionAtTheRingsEndSeesTheEmptyRingAndItsClose) {
  auto* word = reinterpret_cast<uint32_t*>(mapping_.data() + kAwakeSides);
  ring_.setPeerAwakeFlag(word, awakeBit(1));
  ring_.setPeerLockFreeBit(lockFreeBit(1));
  std::atomic_ref<uint32_t>(*word).fetch_or(lockFreeBit(1));
  ring_.keepReadPosition(true);
  setPositions(kEngineRingSize - 10, kEngineRingSize - 10);
  uint8_t buffer[16];
  EXPECT_EQ(ring_.write("0123456789", 10), 10);
  EXPECT_EQ(ring_.read(buffer, 16), 10);
  EXPECT_EQ(std::memcmp(buffer, "0123456789", 10), 0);
  EXPECT_EQ(ring_.available(), 0);
  EXPECT_EQ(ring_.read(buffer, 16), 0);  // empty and open
  ring_.close();
  EXPECT_EQ(ring_.read(buffer, 16), -1);
}

// The reader looks at an empty ring without the lock while the writer
// goes on: every byte written before the close is read, in order, and the
// end is told only after the last of them.
TEST_F(LinkRingTest, BytesWrittenUpToACloseAreAllReadWhileTheWriterRuns) {
  ring_.setWriterWindow(0);  // no posts from two threads
  ring_.setReaderWindow(0);
  constexpr int kTotal = 200000;
  std::thread writer([&] {
    uint8_t piece[7];
    for (int sent = 0; sent < kTotal;) {
      const int n = std::min(1 + sent % 7, kTotal - sent);
      for (int i = 0; i < n; ++i) piece[i] = static_cast<uint8_t>((sent + i) % 251);
      const int wrote = ring_.write(piece, n);
      ASSERT_GE(wrote, 0);
      sent += wrote;
    }
    ring_.close();
  });
  std::vector<uint8_t> got;
  uint8_t buffer[64];
  for (;;) {
    const int n = ring_.read(buffer, sizeof buffer);
    if (n < 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  writer.join();
  ASSERT_EQ(got.size(), static_cast<size_t>(kTotal));
  for (int i = 0; i < kTotal; ++i) ASSERT_EQ(got[i], i % 251) << i;
}

// A read that finds the ring empty while the peer holds the lock for a
// write waits for that write and takes its bytes, rather than telling
// "nothing yet" and leaving them for a later wake-up.
TEST_F(LinkRingTest, AReadOfAnEmptyRingMeetingAWriteInFlightTakesItsBytes) {
  std::atomic_ref<uint32_t> lock(
      *reinterpret_cast<uint32_t*>(mapping_.data() + kDescriptorA + kLock));
  std::atomic_ref<uint32_t> writePos(
      *reinterpret_cast<uint32_t*>(mapping_.data() + kDescriptorA + kWritePosition));
  std::atomic_ref<uint32_t> contention(
      *reinterpret_cast<uint32_t*>(mapping_.data() + kDescriptorA + kContention));
  const uint32_t contentionBefore = contention.load();
  lock.store(0);  // the peer's write has begun
  std::atomic<bool> readDone{false};
  std::thread peer([&] {
    while (contention.load() == contentionBefore && !readDone.load()) std::this_thread::yield();
    std::memcpy(mapping_.data() + kControlAreaSize, "late", 4);
    writePos.store(4);
    lock.fetch_add(1);
  });
  char text[8];
  const int count = ring_.read(text, sizeof text);
  readDone.store(true);  // a read that did not wait lets the peer go on
  peer.join();
  ASSERT_EQ(count, 4);
  EXPECT_EQ(std::string(text, 4), "late");
  EXPECT_EQ(lock.load(), 1u);
}

// A writer and a reader on two threads, each of which waits, when the ring
// gives it nothing to do, for a wake-up the other's read or write posts, as
// a link thread that sleeps does. The ring is small, so that it runs full
// and empty thousands of times. A wake-up a read or a write fails to post
// shows as both sides waiting with nothing posted to either: the run stops
// there and counts it. With the awake marks, a side clears its mark and
// looks once more before it waits, and is posted nothing while marked.
// Each side takes the lock or not as its peer's lock-free bit says, so
// that a side that has not seen its peer's bit yet meets one that has. A
// reader marked awake may keep its read position from the writer, showing
// it before its mark goes.
struct WakeRaceCase {
  const char* name;
  bool marks;
  bool writerTakesNoLock;
  bool readerTakesNoLock;
  bool readerKeepsPosition = false;
};

class LinkRingWakeRace : public ::testing::TestWithParam<WakeRaceCase> {
 protected:
  static constexpr uint32_t kSmallRing = 61;
  static constexpr uint32_t kWaiting = 1;
  static constexpr uint32_t kPosted = 2;

  struct Side {
    std::atomic<uint32_t> state{0};
    int bit = 0;
  };

  // Waits until a post comes. Both sides waiting with nothing posted is a
  // wake-up lost: it is counted and both go on, so that the run ends.
  void wait(Side& own, Side& peer) {
    own.state.fetch_or(kWaiting);
    for (;;) {
      uint32_t seen = kWaiting | kPosted;
      if (own.state.compare_exchange_strong(seen, 0)) return;
      // The peer waits with nothing posted: it makes no post until this
      // side wakes it, so a look at this side's state after that one still
      // without a post means that no wake-up is on its way to either.
      if (peer.state.load() == kWaiting && own.state.load() == kWaiting) {
        lostWakeUps_.fetch_add(1);
        peer.state.fetch_or(kPosted);
        own.state.store(0);
        return;
      }
      std::this_thread::yield();
    }
  }

  void markAwake(const Side& side, bool awake) {
    if (!GetParam().marks) return;
    std::atomic_ref<uint32_t> word(*reinterpret_cast<uint32_t*>(mapping_.data() + kAwakeSides));
    LinkRing* keeping = &side == &reader_ ? keeping_ : nullptr;
    if (awake) {
      word.fetch_or(awakeBit(side.bit));
      if (keeping != nullptr) keeping->keepReadPosition(true);
    } else {
      if (keeping != nullptr) keeping->keepReadPosition(false);
      word.fetch_and(~awakeBit(side.bit));
    }
  }

  // Runs `step` (a read or a write: above 0 when it did something, 0 when
  // there was nothing to do, below 0 at the end) until it ends.
  template <typename Step>
  void run(Side& own, Side& peer, Step step) {
    markAwake(own, true);
    for (;;) {
      int done = step();
      if (done < 0) return;
      if (done > 0) continue;
      markAwake(own, false);
      done = step();  // the last look before the wait
      if (done < 0) return;
      if (done == 0) wait(own, peer);
      markAwake(own, true);
    }
  }

  // This side's view of the ring, as its process keeps one: the peer's
  // awake mark is the other side's.
  std::unique_ptr<LinkRing> ringOf(const Side& peer) {
    auto ring = std::make_unique<LinkRing>(
        mapping_.data(), mapping_.size(), kDescriptorA, kSmallRing, kControlAreaSize - kDescriptorA,
        [this](uint32_t window, uint32_t) {
          (window == kReader ? reader_ : writer_).state.fetch_or(kPosted);
        });
    auto* word = reinterpret_cast<uint32_t*>(mapping_.data() + kAwakeSides);
    ring->setPeerAwakeFlag(word, GetParam().marks ? awakeBit(peer.bit) : 0);
    ring->setPeerLockFreeBit(lockFreeBit(peer.bit));
    // This side takes no lock when the peer's bit is set.
    const bool takesNoLock =
        &peer == &reader_ ? GetParam().writerTakesNoLock : GetParam().readerTakesNoLock;
    if (takesNoLock) std::atomic_ref<uint32_t>(*word).fetch_or(lockFreeBit(peer.bit));
    return ring;
  }

  std::vector<uint8_t> mapping_ = std::vector<uint8_t>(kControlAreaSize + 2 * kSmallRing);
  Side reader_{.bit = 0};
  Side writer_{.bit = 1};
  LinkRing* keeping_ = nullptr;  // the reader's ring, when it keeps its position
  std::atomic<int> lostWakeUps_{0};
};

TEST_P(LinkRingWakeRace, NoWakeUpIsLostWhileTheRingRunsFullAndEmpty) {
  std::unique_ptr<LinkRing> writing = ringOf(reader_);
  std::unique_ptr<LinkRing> reading = ringOf(writer_);
  writing->initialise();
  writing->setWriterWindow(kWriter);
  writing->setReaderWindow(kReader);
  if (GetParam().readerKeepsPosition) keeping_ = reading.get();
  constexpr int kTotal = 2000000;
  std::thread writer([&] {
    uint8_t piece[40];
    int sent = 0;
    run(writer_, reader_, [&] {
      if (sent == kTotal) return -1;
      const int n = std::min(1 + sent % 40, kTotal - sent);
      for (int i = 0; i < n; ++i) piece[i] = static_cast<uint8_t>((sent + i) % 251);
      const int wrote = writing->write(piece, n);
      if (wrote > 0) sent += wrote;
      return wrote;
    });
    writing->close();  // posts the end to both windows
  });
  std::vector<uint8_t> got;
  uint8_t buffer[53];
  run(reader_, writer_, [&] {
    const int n = reading->read(buffer, sizeof buffer);
    if (n > 0) got.insert(got.end(), buffer, buffer + n);
    return n;
  });
  writer.join();
  EXPECT_EQ(lostWakeUps_.load(), 0);
  ASSERT_EQ(got.size(), static_cast<size_t>(kTotal));
  for (int i = 0; i < kTotal; ++i) ASSERT_EQ(got[i], i % 251) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Sides, LinkRingWakeRace,
    ::testing::Values(WakeRaceCase{"EveryPostLocked", false, false, false},
                      WakeRaceCase{"AwakeMarksLocked", true, false, false},
                      WakeRaceCase{"EveryPostLockFree", false, true, true},
                      WakeRaceCase{"AwakeMarksLockFree", true, true, true},
                      WakeRaceCase{"LockFreeWriterLockedReader", true, true, false},
                      WakeRaceCase{"LockedWriterLockFreeReader", true, false, true},
                      WakeRaceCase{"EveryPostLockFreeWriterLockedReader", false, true, false},
                      WakeRaceCase{"EveryPostLockedWriterLockFreeReader", false, false, true},
                      WakeRaceCase{"AwakeMarksLockFreeReaderKeepsPosition", true, true, true, true},
                      WakeRaceCase{"LockedWriterReaderKeepsPosition", true, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkRingTest, CloseWakesBothWindowsOnce) {
  ring_.close();
  ring_.close();
  ASSERT_EQ(posts_.size(), 2u);
  EXPECT_EQ(posts_[0], std::make_pair(kReader, kMsgClearToRead));
  EXPECT_EQ(posts_[1], std::make_pair(kWriter, kMsgClearToRead));
}

// A burst of writes with the wake-up held: the reader is posted once, after
// the last write, whenever one of them found the ring empty (it may then be
// asleep), and not at all when every write found data it has not read yet.
struct HeldBurst {
  const char* name;
  bool drainedBefore;  // the reader has read everything when the burst starts
  bool drainsBetween;  // it reads everything between the writes
  size_t postsAtRelease;
  bool nested = false;  // a second hold inside the first, released first
};

class LinkRingHeldWakeTest : public LinkRingTest,
                             public ::testing::WithParamInterface<HeldBurst> {};

TEST_P(LinkRingHeldWakeTest, PostsOnceAfterTheLastWrite) {
  const HeldBurst& c = GetParam();
  uint8_t buffer[64];
  if (!c.drainedBefore) {
    ASSERT_EQ(ring_.write("old", 3), 3);
    posts_.clear();
  }
  ring_.holdWakeUp();
  if (c.nested) ring_.holdWakeUp();
  for (const char* message : {"one", "two", "six"}) {
    ASSERT_EQ(ring_.write(message, 3), 3);
    if (c.drainsBetween) {
      ASSERT_GT(ring_.read(buffer, sizeof buffer), 0);
    }
  }
  if (c.nested) {
    ring_.releaseWakeUp();
    ASSERT_EQ(ring_.write("in", 2), 2);  // still held by the outer hold
  }
  EXPECT_TRUE(posts_.empty()) << "nothing is posted while the wake-up is held";
  ring_.releaseWakeUp();
  ASSERT_EQ(posts_.size(), c.postsAtRelease);
  if (c.postsAtRelease > 0) {
    EXPECT_EQ(posts_[0], std::make_pair(kReader, kMsgClearToRead));
  }
  // Released, a write into the empty ring posts at once again.
  while (ring_.read(buffer, sizeof buffer) > 0) {
  }
  posts_.clear();
  ASSERT_EQ(ring_.write("ten", 3), 3);
  EXPECT_EQ(posts_.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Bursts, LinkRingHeldWakeTest,
                         ::testing::Values(HeldBurst{"IntoAnEmptyRing", true, false, 1},
                                           HeldBurst{"ReaderDrainsBetweenWrites", true, true, 1},
                                           HeldBurst{"ReaderDrainsOnlyLaterWrites", false, true, 1},
                                           HeldBurst{"BehindUnreadData", false, false, 0},
                                           HeldBurst{"NestedIntoAnEmptyRing", true, false, 1, true},
                                           HeldBurst{"NestedWhileTheReaderDrains", true, true, 1,
                                                     true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkRingTest, AHeldBurstThatFillsTheRingStillWakesTheReader) {
  std::vector<uint8_t> bytes(kEngineRingSize, 0x5A);
  ring_.holdWakeUp();
  EXPECT_EQ(ring_.write(bytes.data(), static_cast<int>(bytes.size())), 49999);
  EXPECT_EQ(ring_.write(bytes.data(), 1), 0);
  ring_.releaseWakeUp();
  ASSERT_EQ(posts_.size(), 1u);
  EXPECT_EQ(posts_[0], std::make_pair(kReader, kMsgClearToRead));
}

struct BadPositions {
  const char* name;
  uint32_t readPos;
  uint32_t writePos;
};

class LinkRingDamageTest : public LinkRingTest,
                           public ::testing::WithParamInterface<BadPositions> {};

TEST_P(LinkRingDamageTest, PositionOutOfRangeClosesTheRing) {
  setPositions(GetParam().readPos, GetParam().writePos);
  uint8_t buffer[16] = {};
  EXPECT_EQ(ring_.read(buffer, 16), -1);
  EXPECT_TRUE(ring_.closed());
  EXPECT_EQ(ring_.write(buffer, 16), -1);
}

INSTANTIATE_TEST_SUITE_P(Positions, LinkRingDamageTest,
                         ::testing::Values(BadPositions{"ReadPastSize", 50001, 0},
                                           BadPositions{"WritePastSize", 0, 50001},
                                           BadPositions{"BothHuge", 0xFFFFFFFF, 0x80000000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A read copies the waiting bytes, and a write its bytes, before taking
// the lock; a peer that moves the position only this side moves meanwhile
// (here while it holds the lock) has spoiled the ring, which closes rather
// than take bytes it may have overwritten or leave its own behind.
TEST_F(LinkRingTest, APeerMovingThisSidesPositionDuringACopyClosesTheRing) {
  for (const bool reading : {true, false}) {
    SCOPED_TRACE(reading ? "read" : "write");
    ring_.initialise();
    std::memcpy(mapping_.data() + kControlAreaSize, "abcd", 4);
    setPositions(0, reading ? 4 : 0);
    std::atomic_ref<uint32_t> lock(
        *reinterpret_cast<uint32_t*>(mapping_.data() + kDescriptorA + kLock));
    std::atomic_ref<uint32_t> contention(
        *reinterpret_cast<uint32_t*>(mapping_.data() + kDescriptorA + kContention));
    std::atomic_ref<uint32_t> moved(*reinterpret_cast<uint32_t*>(
        mapping_.data() + kDescriptorA + (reading ? kReadPosition : kWritePosition)));
    lock.store(0);
    std::thread peer([&] {
      while (contention.load() == 0) std::this_thread::yield();
      moved.store(2);
      lock.fetch_add(1);
    });
    char text[4] = {'w', 'x', 'y', 'z'};
    const int result = reading ? ring_.read(text, 4) : ring_.write(text, 4);
    peer.join();
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(ring_.closed());
    EXPECT_EQ(moved.load(), 2u);  // this side stored nothing over it
  }
}

TEST_F(LinkRingTest, PeerRewritingTheSharedSizeChangesNothing) {
  const uint32_t hugeSize = 0x7FFFFFFF;
  std::memcpy(mapping_.data() + kDescriptorA + kRingSize, &hugeSize, 4);
  std::vector<uint8_t> bytes(60000, 7);
  EXPECT_EQ(ring_.write(bytes.data(), 60000), 49999);
}

TEST(LinkRingGeometry, RingThatDoesNotFitItsMappingIsInvalid) {
  std::vector<uint8_t> mapping(kControlAreaSize + 100);
  LinkRing ring(mapping.data(), mapping.size(), kDescriptorA, 200, kControlAreaSize - kDescriptorA,
                {});
  EXPECT_FALSE(ring.valid());
  uint8_t b = 0;
  EXPECT_EQ(ring.write(&b, 1), -1);
  EXPECT_EQ(ring.read(&b, 1), -1);
}

}  // namespace
}  // namespace norvane::link
