/*
 * Drives MLockBytes objects against a scripted peer that plays the engine inside the test process,
 * and compares both what the object returns and which commands it sent. The fixture signs a server
 * on, answers opens, reads, creates and saves from one content vector, and lets a test swap in a
 * reply of its own or hold an answer back. Tests run on the UI thread, while the peer's script
 * runs on the connection thread; that is how a ReadAt or open that blocks the UI thread can still
 * be answered. Results gathered by helper threads are looked at only after those threads are
 * joined.
 */
#include "Client/Program/Source/serverlink/MLockBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/ScriptedPeer.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/MessageChunks.h"
#include "Engine/service/shared/ObjectMessages.h"

namespace norvane {
namespace {

using namespace linktest;

// The peer does not look this number up; the tests only check that the open and create commands
// carry it.
constexpr ConversationNumber kDatabase = 7;
constexpr std::uint64_t kObjectSize = 262144;  // 4,096 blocks of 64 bytes
// Must stay equal to the UTF-16 literal that the save test compares objectName() with.
constexpr const char* kSavedName = "LSAVEDSAVEDSAVEDSAVEDSAVEDSAVED22";

// Bytes with runs at block edges (that travel as counts) and varied ones.
std::vector<std::uint8_t> Content(std::uint64_t size, std::uint8_t salt = 0) {
  // Stretches of 300 zero bytes alternate with 600 varied ones: bytes 0 to 299 are zero, 300 to
  // 899 varied, 900 to 1199 zero again. With 64-byte blocks, blocks 0 to 3 are wholly zero and
  // block 4 is mixed. A different salt changes the varied bytes, so data written by a test can be
  // told from the peer's content.
  std::vector<std::uint8_t> bytes(size);
  for (std::uint64_t i = 0; i < size; ++i) {
    bytes[i] = (i / 300) % 3 == 0 ? std::uint8_t{0} : static_cast<std::uint8_t>(i * 7 + salt);
  }
  return bytes;
}

// An S_LOCKBYTES_READ of the bytes at `position` as the engine builds it.
Message ReadReply(std::uint32_t conversation, std::uint64_t position, const std::uint8_t* bytes,
                  std::uint32_t n) {
  // Repeated bytes at the two ends become counts and only the middle travels as bytes, so the
  // message is sized from the middle and not from n.
  const wire::ByteRuns runs = wire::StripRuns(position, bytes, n);
  Message reply(wire::kLockBytesReadMiddleOffset + runs.middle.size());
  putLe16(reply.data() + wire::kNumberOffset, wire::S_LOCKBYTES_READ);
  putLe32(reply.data() + wire::kTotalLengthOffset, static_cast<std::uint32_t>(reply.size()));
  putLe32(reply.data() + wire::kReplyConversationOffset, conversation);
  wire::SetLockBytesReadReplyFields(reply.data(), runs,
                                    static_cast<std::uint32_t>(runs.middle.size()));
  // An empty vector may give a null data pointer, which memcpy must not be handed even for zero
  // bytes.
  if (!runs.middle.empty()) {
    std::memcpy(reply.data() + wire::kLockBytesReadMiddleOffset, runs.middle.data(),
                runs.middle.size());
  }
  return reply;
}

// The code decides what an open returns, while a refused read ends in STG_E_READFAULT whatever the
// code.
Message RefusalReply(std::uint32_t conversation, std::int32_t code) {
  return wire::BuildFailReply({conversation, code, 0});
}

// Waits on the calling (not the UI) thread; bounded, so that a fault fails
// the test rather than the run.
bool WaitFor(const std::function<bool()>& done) {
  // Gives up after 20,000 sleeps of at least 1 ms, so no sooner than 20 seconds. The check after
  // the loop catches a condition that came true during the last sleep. No messages are pumped
  // here, so a condition that needs the UI thread to handle a message would not come true if this
  // were called there.
  for (int round = 0; round < 20000; ++round) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Holds the peer, the signed-on server and the objects a test makes. The reply functions are
// shared with the connection thread and guarded by lock_; content_ is replaced by a test only
// before it opens an object, because the open reply takes the object's size from it.
class LockBytesPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script must be in place before the server opens, since it also answers the sign-on.
    peer_.setScript([this](ScriptedPeer& peer, const Message& command) { serve(peer, command); });
    server_ = ScriptedServer::create(&peer_);
    ASSERT_NE(server_, nullptr);
    ASSERT_EQ(server_->open(), kStatusOk);
    ASSERT_TRUE(
        PumpUntil([&] { return server_->status() == MakeStatus(0, kPhaseSignOn, kStateDone); }));
  }
  void TearDown() override {
    // Gives back the one reference each object was created with, so a test must not release an
    // object it got from make(). The server goes after the objects, and its deletion is awaited by
    // pumping because it is not finished when release returns.
    for (MLockBytes* object : objects_) object->Release();
    server_->release();
    EXPECT_TRUE(PumpUntil([&] { return peer_.serverDeleted(); }));
  }

  // The engine's part. Connection thread.
  void serve(ScriptedPeer& peer, const Message& command) {
    // Built once and run for each command ahead of the switch, so the sign-on is answered by the
    // same script as the lockbytes commands.
    static const ScriptedPeer::Script hello = ScriptedPeer::signOn();
    hello(peer, command);
    const std::uint32_t conversation = at14(command);
    // Held while the reply functions are called, so a reply function must not call answerOpensWith
    // or answerReadsWith itself: the mutex is not recursive.
    std::lock_guard<std::mutex> guard(lock_);
    switch (numberOf(command)) {
      case wire::C_LOCKBYTES_OPEN:
        // A reply set by the test wins over answerOpen_. With neither, the command is still
        // recorded by the peer but gets no answer, which leaves the open waiting until the test
        // breaks the link.
        if (openReply_) {
          peer.reply(openReply_(conversation));
        } else if (answerOpen_) {
          peer.reply(wire::BuildLockBytesOpenReply(conversation, content_.size()));
        }
        break;
      case wire::C_LOCKBYTES_READ:
        if (readReply_) {
          // Read replies go out through ReplyAsEngine because they can be long enough to arrive in
          // chunks.
          ReplyAsEngine(peer, readReply_(conversation));
        } else if (answerReads_) {
          answerRead(peer, command);
        }
        break;
      case wire::C_LOCKBYTES_CREATE:
        peer.reply(wire::BuildLockBytesCreateReply(conversation));
        break;
      case wire::C_LOCKBYTES_SAVE:
        peer.reply(wire::BuildLockBytesSaveReply(conversation, kSavedName));
        break;
      // C_LOCKBYTES_WRITE ends up here: writes get no answer, and the reply to C_LOCKBYTES_SAVE
      // ends the saving.
      default:
        break;
    }
  }
  // Answers a read from content_ (cut at its end). Any thread.
  void answerRead(ScriptedPeer& peer, const Message& command) {
    const auto read = wire::ParseLockBytesReadCommand(command.data(), command.size());
    // The object asks for whole blocks, so a request may reach past the end. With 1,000,000 bytes,
    // a read of 768 at 999,424 would end at 1,000,192; it is cut to 1,000,000 and 576 bytes are
    // sent. The position itself must lie inside the content, or the difference below would wrap.
    const std::uint64_t end =
        std::min<std::uint64_t>(read->position + read->length, content_.size());
    ReplyAsEngine(peer, ReadReply(at14(command), read->position, content_.data() + read->position,
                                  static_cast<std::uint32_t>(end - read->position)));
  }

  // The engine's answers in place of the usual ones (under the script's lock).
  void answerOpensWith(std::function<Message(std::uint32_t)> reply) {
    // The function stays in force for later opens until it is replaced, so a loop can set a new
    // one on each turn.
    std::lock_guard<std::mutex> guard(lock_);
    openReply_ = std::move(reply);
  }
  void answerReadsWith(std::function<Message(std::uint32_t)> reply) {
    std::lock_guard<std::mutex> guard(lock_);
    readReply_ = std::move(reply);
  }

  MLockBytes* make() {
    auto* object = new MLockBytes(server_);
    // The vector owns the reference from new and keeps it until TearDown, so a source stays alive
    // as long as the copies made over it.
    objects_.push_back(object);
    return object;
  }
  MLockBytes* opened(const char* name = "LOBJECT") {
    MLockBytes* object = make();
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void; after a failed open the test goes on with the failed object.
    EXPECT_EQ(object->open(kDatabase, name), S_OK);
    return object;
  }
  std::vector<Message> commandsNumbered(std::uint16_t number) {
    std::vector<Message> found;
    for (const Message& m : peer_.commands()) {
      if (numberOf(m) == number) found.push_back(m);
    }
    return found;
  }
  std::vector<std::uint16_t> lockBytesCommands() {
    std::vector<std::uint16_t> numbers;
    for (std::uint16_t n : peer_.commandNumbers()) {
      // The sign-on command is left out so that tests can compare the whole list; a cancel of the
      // conversation stays in it.
      if (n != wire::C_HALLO) numbers.push_back(n);
    }
    return numbers;
  }
  // The (position, length) of every read asked.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> readsAsked() {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> reads;
    for (const Message& m : commandsNumbered(wire::C_LOCKBYTES_READ)) {
      const auto read = wire::ParseLockBytesReadCommand(m.data(), m.size());
      reads.emplace_back(read->position, read->length);
    }
    return reads;
  }

  ScriptedPeer peer_;
  ScriptedServer* server_ = nullptr;
  std::vector<MLockBytes*> objects_;
  std::mutex lock_;
  std::vector<std::uint8_t> content_ = Content(kObjectSize);
  // Atomic because tests flip these flags without taking lock_ while the connection thread may
  // read them.
  std::atomic<bool> answerOpen_{true};
  std::atomic<bool> answerReads_{true};
  std::function<Message(std::uint32_t)> openReply_;
  std::function<Message(std::uint32_t)> readReply_;
};

TEST(LockBytesLayout, BlocksAreTheSmallestPowerOfTwoThatKeepsTheCountAt4096) {
  struct Case {
    std::uint64_t size;
    std::uint32_t shift;
    std::uint32_t count;
  };
  // Worked cases: 4,097 bytes no longer fit 4,096 one-byte blocks, so blocks are 2 bytes and 2,049
  // are needed. For 1,000,000, 4,096 x 128 is 524,288 and too small, 4,096 x 256 is enough, and
  // 1,000,000 / 256 rounds up to 3,907. The largest 64-bit size needs shift 52, where 4,096 x 2^52
  // is 2^64 and does not fit in 64 bits, so the layout must not depend on that product.
  const Case cases[] = {
      {0, 0, 0},
      {1, 0, 1},
      {4096, 0, 4096},
      {4097, 1, 2049},
      {1000000, 8, 3907},
      {kObjectSize, 6, 4096},
      {kObjectSize + 1, 7, 2049},
      {wire::kLockBytesSizeLimit - 1, 20, 4096},
      {~std::uint64_t{0}, 52, 4096},
  };
  for (const Case& c : cases) {
    const LockBytesLayout layout = LayoutLockBytesBlocks(c.size);
    EXPECT_EQ(layout.shift, c.shift) << c.size;
    EXPECT_EQ(layout.count, c.count) << c.size;
  }
}

TEST_F(LockBytesPeerTest, AnOpenedObjectStatsItsSizeAndReadsNothingAtOrPastItsEnd) {
  MLockBytes* object = opened("LOBJECT");
  STATSTG stat;
  // STATFLAG_DEFAULT returns the name in memory the caller has to free, hence CoTaskMemFree below;
  // the tests that pass STATFLAG_NONAME have nothing to free.
  ASSERT_EQ(object->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(stat.type, STGTY_LOCKBYTES);
  EXPECT_EQ(stat.cbSize, kObjectSize);
  EXPECT_EQ(stat.grfMode, STGM_READ);
  EXPECT_EQ(std::u16string(stat.pwcsName), u"LOBJECT");
  CoTaskMemFree(stat.pwcsName);
  std::uint8_t byte = 0;
  // The largest offset is here because adding the length to it wraps to 0, which must not pass for
  // a position inside the object. The count starts at 99 to show that ReadAt sets it to 0 and does
  // not just leave it alone.
  for (std::uint64_t offset : {kObjectSize, kObjectSize + 1, ~std::uint64_t{0}}) {
    ULONG read = 99;
    EXPECT_EQ(object->ReadAt(offset, &byte, 1, &read), S_OK) << offset;
    EXPECT_EQ(read, 0u) << offset;
  }
  EXPECT_EQ(object->WriteAt(0, &byte, 1, nullptr), STG_E_ACCESSDENIED);
  EXPECT_EQ(object->SetSize(1), STG_E_ACCESSDENIED);
  // The reads at and past the end were settled from the size alone, without asking the engine.
  EXPECT_TRUE(readsAsked().empty());
  const std::vector<Message> opens = commandsNumbered(wire::C_LOCKBYTES_OPEN);
  ASSERT_EQ(opens.size(), 1u);
  const auto open = wire::ParseObjectOpenCommand(opens[0].data(), opens[0].size());
  EXPECT_EQ(open->dataFile, kDatabase);
  EXPECT_EQ(open->address, "LOBJECT");
  // An object opens once; a second open is refused even for the same name, and the single open
  // command counted above was the first one's.
  EXPECT_EQ(object->open(kDatabase, "LOBJECT"), E_UNEXPECTED);
}

TEST_F(LockBytesPeerTest, ReadsWholeBlocksOnceAndTakesChunkedRepliesOnTheLinkThread) {
  content_ = Content(1000000);  // blocks of 256 bytes
  MLockBytes* object = opened();
  // The UI thread blocks here while the reply's chunks arrive.
  std::vector<std::uint8_t> got(5000);
  ULONG read = 0;
  // Bytes 300 to 5,299 lie in blocks 1 to 20, so the request starts at 256 and covers 20 x 256 =
  // 5,120 bytes.
  ASSERT_EQ(object->ReadAt(300, got.data(), 5000, &read), S_OK);
  EXPECT_EQ(read, 5000u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), content_.begin() + 300));
  // The last block is short; a read to the end is cut there.
  got.assign(1000, 0);
  // Starts in block 3,904, at 999,424, and ends in the last block, 3,906: three blocks, asked as
  // 768 bytes although only 576 exist. From offset 999,500 to the end there are 500 bytes to
  // return.
  ASSERT_EQ(object->ReadAt(999500, got.data(), 1000, &read), S_OK);
  EXPECT_EQ(read, 500u);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 500, content_.begin() + 999500));
  // Blocks 3 to 7 came with the first read, so this one adds no request to the list checked below.
  ASSERT_EQ(object->ReadAt(1000, got.data(), 1000, &read), S_OK);
  EXPECT_EQ(readsAsked(),
            (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{256, 5120}, {999424, 768}}));
}

TEST_F(LockBytesPeerTest, OverlappingReadersAskEachBlockOnceAndBothWakeWhileTheUiThreadWaits) {
  answerReads_ = false;
  MLockBytes* object = opened();
  std::vector<std::uint8_t> first(200);
  HRESULT firstResult = E_FAIL;
  // Blocks 1 to 4.
  std::thread reader([&] { firstResult = object->ReadAt(100, first.data(), 200, nullptr); });
  // The first request must be out before the second reader starts. In the other order the second
  // reader would ask for blocks 3 to 9 and the first only for 1 and 2, and the expected list would
  // not match.
  ASSERT_TRUE(WaitFor([&] { return readsAsked().size() == 1; }));
  // The engine answers both requests from its own thread once the second
  // has come; the UI thread is blocked in ReadAt meanwhile.
  std::thread engine([&] {
    if (!WaitFor([&] { return readsAsked().size() == 2; })) return;
    // Both replies are needed for the second read: it asked only for blocks 5 to 9 (320 bytes at
    // 320), while its blocks 3 and 4 come with the reply to the first reader.
    for (const Message& m : commandsNumbered(wire::C_LOCKBYTES_READ)) answerRead(peer_, m);
  });
  std::vector<std::uint8_t> second(400);
  ULONG read = 0;
  EXPECT_EQ(object->ReadAt(200, second.data(), 400, &read), S_OK);  // blocks 3 to 9
  engine.join();
  // Must come before the checks on firstResult and first, which the reader thread writes.
  reader.join();
  EXPECT_EQ(firstResult, S_OK);
  EXPECT_EQ(read, 400u);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), content_.begin() + 100));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), content_.begin() + 200));
  EXPECT_EQ(readsAsked(),
            (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{64, 256}, {320, 320}}));
}

TEST_F(LockBytesPeerTest, TheEngineRefusingTheOpenGivesNotFoundOnlyForAMissingObject) {
  const std::pair<std::int32_t, HRESULT> cases[] = {
      {10, STG_E_FILENOTFOUND}, {17, STG_E_FILENOTFOUND}, {2, E_FAIL}, {245, E_FAIL}};
  for (const auto& [code, expected] : cases) {
    answerOpensWith(
        [code = code](std::uint32_t conversation) { return RefusalReply(conversation, code); });
    MLockBytes* object = make();
    EXPECT_EQ(object->open(kDatabase, "LMISSING"), expected) << code;
    std::uint8_t byte = 0;
    STATSTG stat;
    // Later calls repeat the status of the failed open; they neither wait nor turn it into a read
    // fault.
    EXPECT_EQ(object->ReadAt(0, &byte, 1, nullptr), expected) << code;
    EXPECT_EQ(object->Stat(&stat, STATFLAG_NONAME), expected) << code;
  }
}

TEST_F(LockBytesPeerTest, ARefusedReadWakesEveryWaiterWithAReadFault) {
  answerReadsWith([](std::uint32_t conversation) { return RefusalReply(conversation, 2); });
  MLockBytes* object = opened();
  std::uint8_t bytes[100];
  HRESULT other = S_OK;
  std::thread reader([&] { other = object->ReadAt(5000, bytes, 100, nullptr); });
  // Either reader may be refused first. The other is then woken from its wait or finds the object
  // already failed, and the result is the same.
  EXPECT_EQ(object->ReadAt(0, bytes, 100, nullptr), STG_E_READFAULT);
  reader.join();
  EXPECT_EQ(other, STG_E_READFAULT);
  STATSTG stat;
  EXPECT_EQ(object->Stat(&stat, STATFLAG_NONAME), STG_E_READFAULT);
  // Offset 9,000 is in a block nobody asked for; the failure belongs to the whole object, not to
  // the blocks of the refused request.
  EXPECT_EQ(object->ReadAt(9000, bytes, 100, nullptr), STG_E_READFAULT);
}

TEST_F(LockBytesPeerTest, ALinkThatBreaksEndsAReadTheUiThreadWaitsFor) {
  answerReads_ = false;
  MLockBytes* object = opened();
  std::thread breaker([&] {
    // Waiting for the request makes sure the break hits a read in progress. It has to come from
    // another thread, as the UI thread is blocked in ReadAt.
    if (WaitFor([&] { return !readsAsked().empty(); })) peer_.breakLink(10054);
  });
  std::uint8_t bytes[100];
  EXPECT_EQ(object->ReadAt(0, bytes, 100, nullptr), STG_E_READFAULT);
  breaker.join();
  STATSTG stat;
  EXPECT_EQ(object->Stat(&stat, STATFLAG_NONAME), STG_E_READFAULT);
}

TEST_F(LockBytesPeerTest, ALinkThatBreaksEndsAnOpenTheUiThreadWaitsFor) {
  answerOpen_ = false;
  std::thread breaker([&] {
    // The command has reached the peer, so the open is already under way when the link breaks.
    if (WaitFor([&] { return !commandsNumbered(wire::C_LOCKBYTES_OPEN).empty(); })) {
      peer_.breakLink(10054);
    }
  });
  EXPECT_EQ(make()->open(kDatabase, "LOBJECT"), STG_E_READFAULT);
  breaker.join();
  // Opened after the break: nobody will answer, and the open says so.
  EXPECT_EQ(make()->open(kDatabase, "LOBJECT"), STG_E_READFAULT);
}

// Replies that do not fit the object or their own message.
struct BadReply {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::function<Message(std::uint32_t conversation)> build;
};

// GoogleTest finds this by argument lookup and prints the name; otherwise it would show the struct
// as raw bytes.
void PrintTo(const BadReply& reply, std::ostream* out) { *out << reply.name; }

class LockBytesBadReplyTest : public LockBytesPeerTest,
                              public ::testing::WithParamInterface<BadReply> {};

TEST_P(LockBytesBadReplyTest, FailsTheObjectInsteadOfStoringOrWaiting) {
  answerReadsWith(GetParam().build);
  MLockBytes* object = opened();
  std::uint8_t bytes[64];
  // That ReadAt returns is half of the check: a bad reply that was merely dropped would leave it
  // waiting for block 0.
  EXPECT_EQ(object->ReadAt(0, bytes, 64, nullptr), STG_E_READFAULT);
  STATSTG stat;
  EXPECT_EQ(object->Stat(&stat, STATFLAG_NONAME), STG_E_READFAULT);
}

Message WithRuns(std::uint32_t conversation, std::uint64_t position, std::uint32_t lead,
                 std::uint32_t trail, std::uint32_t middle) {
  // Takes the header of a valid, empty reply, then sets runs and middle freely so that they can
  // contradict the object. The total length has to be written again after the resize, or the
  // message would be wrong in a second way.
  Message reply = ReadReply(conversation, position, nullptr, 0);
  wire::ByteRuns runs;
  runs.position = position;
  runs.lead = lead;
  runs.trail = trail;
  reply.resize(wire::kLockBytesReadMiddleOffset + middle, 0x41);
  putLe32(reply.data() + wire::kTotalLengthOffset, static_cast<std::uint32_t>(reply.size()));
  wire::SetLockBytesReadReplyFields(reply.data(), runs, middle);
  return reply;
}

// The numbers sit just over an edge. A run of 65 at 262,080 ends one byte past the object.
// 0xFFFFFFFF + 65 is 64 in 32 bits and would look like exactly block 0. The position 2^64 - 11
// plus 64 wraps to 53, which would seem to lie inside the object. So sums have to be checked in a
// way that cannot wrap.
INSTANTIATE_TEST_SUITE_P(
    Replies, LockBytesBadReplyTest,
    ::testing::Values(
        BadReply{"PositionPastTheObject",
                 [](std::uint32_t c) { return WithRuns(c, kObjectSize + 64, 64, 0, 0); }},
        BadReply{"RunsPastTheObjectsEnd",
                 [](std::uint32_t c) { return WithRuns(c, kObjectSize - 64, 65, 0, 0); }},
        BadReply{"RunsWhoseSumWrapsIn32Bits",
                 [](std::uint32_t c) { return WithRuns(c, 0, 0xFFFFFFFFu, 65, 0); }},
        BadReply{"PositionThatWrapsIn64Bits",
                 [](std::uint32_t c) { return WithRuns(c, ~std::uint64_t{0} - 10, 64, 0, 0); }},
        BadReply{"MiddlePastTheMessage",
                 [](std::uint32_t c) {
                   Message m = WithRuns(c, 0, 0, 0, 64);
                   // The message carries 64 middle bytes but now claims 65, one more than it
                   // holds.
                   putLe32(m.data() + 34, 65);
                   return m;
                 }},
        BadReply{"NothingCovered", [](std::uint32_t c) { return WithRuns(c, 0, 0, 0, 0); }},
        BadReply{"AnotherLongReply",
                 [](std::uint32_t c) {
                   // 3,000 bytes at position 0 would fit the object, so the changed number is the
                   // only thing wrong; the length makes the reply travel as a long one.
                   Message m = WithRuns(c, 0, 0, 0, 3000);
                   putLe16(m.data() + wire::kNumberOffset, wire::S_LOCKBYTES_OPEN);
                   return m;
                 }}),
    [](const ::testing::TestParamInfo<BadReply>& info) { return std::string(info.param.name); });

TEST_F(LockBytesPeerTest, AnOpenReplyOfASizeNoDatabaseHoldsFailsTheOpen) {
  answerOpensWith([](std::uint32_t conversation) {
    // The limit itself is already refused; the layout test uses limit - 1 as a valid size.
    return wire::BuildLockBytesOpenReply(conversation, wire::kLockBytesSizeLimit);
  });
  EXPECT_EQ(make()->open(kDatabase, "LOBJECT"), STG_E_READFAULT);
}

TEST_F(LockBytesPeerTest, AWriteInsideABlockCopiesItFromTheSourceAndSavesOnlyThatBlock) {
  MLockBytes* source = opened();
  MLockBytes* copy = make();
  ASSERT_EQ(copy->openCopy(source), S_OK);
  const std::uint8_t abc[3] = {'a', 'b', 'c'};
  ULONG written = 0;
  // Offset 660 is inside block 10, bytes 640 to 703. Three bytes do not fill it, so the rest must
  // come from the source first, which causes the one 64-byte read at 640.
  ASSERT_EQ(copy->WriteAt(10 * 64 + 20, abc, 3, &written), S_OK);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(readsAsked(), (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{640, 64}}));
  std::vector<std::uint8_t> got(300);
  ASSERT_EQ(copy->ReadAt(500, got.data(), 300, nullptr), S_OK);
  std::vector<std::uint8_t> expected(content_.begin() + 500, content_.begin() + 800);
  // 660 - 500 = 160 is where the written bytes fall in the range read.
  std::memcpy(expected.data() + 160, abc, 3);
  EXPECT_EQ(got, expected);
  // The write went to the copy's own spill file, so the source still returns the engine's bytes.
  ASSERT_EQ(source->ReadAt(500, got.data(), 300, nullptr), S_OK);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), content_.begin() + 500));
  STATSTG stat;
  ASSERT_EQ(copy->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.grfMode, STGM_READWRITE);
  EXPECT_EQ(stat.pwcsName, nullptr);

  ASSERT_EQ(copy->save(kDatabase), kStatusOk);
  EXPECT_EQ(WaitForConversation(copy, nullptr), kStatusOk);
  EXPECT_EQ(copy->objectName(), u"LSAVEDSAVEDSAVEDSAVEDSAVEDSAVED22");
  const std::vector<Message> creates = commandsNumbered(wire::C_LOCKBYTES_CREATE);
  ASSERT_EQ(creates.size(), 1u);
  const auto create = wire::ParseLockBytesCreateCommand(creates[0].data(), creates[0].size());
  EXPECT_EQ(create->dataFile, kDatabase);
  EXPECT_EQ(create->source, source->convId());
  EXPECT_EQ(create->size, kObjectSize);
  const std::vector<Message> writes = commandsNumbered(wire::C_LOCKBYTES_WRITE);
  // One write, although blocks 7 to 12 were read through the copy: reading a block from the source
  // does not make it a written one. The engine takes the others from the source named in the
  // create.
  ASSERT_EQ(writes.size(), 1u);
  const auto write = wire::ParseLockBytesWriteCommand(writes[0].data(), writes[0].size());
  EXPECT_EQ(write->runs.position, 640u);
  std::vector<std::uint8_t> block(content_.begin() + 640, content_.begin() + 704);
  std::memcpy(block.data() + 20, abc, 3);
  EXPECT_EQ(write->runs.expand(), block);
  const std::vector<Message> saves = commandsNumbered(wire::C_LOCKBYTES_SAVE);
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(getLe32(saves[0].data() + 18), wire::kLockBytesSaveAsNew);
}

TEST_F(LockBytesPeerTest, AWhollyWrittenCopyGoesInRunsOfAtLeast100000Bytes) {
  MLockBytes* copy = make();
  ASSERT_EQ(copy->openCopy(opened()), S_OK);
  const std::vector<std::uint8_t> data = Content(kObjectSize, 5);
  ASSERT_EQ(copy->WriteAt(0, data.data(), static_cast<ULONG>(data.size()), nullptr), S_OK);
  // Whole blocks were overwritten, so nothing had to be fetched from the source.
  EXPECT_TRUE(readsAsked().empty());
  ASSERT_EQ(copy->save(kDatabase), kStatusOk);
  EXPECT_EQ(WaitForConversation(copy, nullptr), kStatusOk);
  EXPECT_EQ(lockBytesCommands(),
            (std::vector<std::uint16_t>{wire::C_LOCKBYTES_OPEN, wire::C_LOCKBYTES_CREATE,
                                        wire::C_LOCKBYTES_WRITE, wire::C_LOCKBYTES_WRITE,
                                        wire::C_LOCKBYTES_WRITE, wire::C_LOCKBYTES_SAVE}));
  std::vector<std::uint32_t> totals;
  std::vector<std::uint8_t> sent;
  for (const Message& m : commandsNumbered(wire::C_LOCKBYTES_WRITE)) {
    const auto write = wire::ParseLockBytesWriteCommand(m.data(), m.size());
    // Each run starts where the one before ended, so there is neither a gap nor an overlap.
    EXPECT_EQ(write->runs.position, sent.size());
    totals.push_back(write->total);
    const std::vector<std::uint8_t> bytes = write->runs.expand();
    sent.insert(sent.end(), bytes.begin(), bytes.end());
  }
  // A run ends at the first block boundary at or past 100,000: 1,562 blocks make 99,968, so a
  // 1,563rd is added, giving 100,032. Two such runs leave 262,144 - 200,064 = 62,080 for the last.
  EXPECT_EQ(totals, (std::vector<std::uint32_t>{100032, 100032, 62080}));
  EXPECT_EQ(sent, data);
}

TEST_F(LockBytesPeerTest, ABrandNewObjectGoesAsOneWriteWithoutASource) {
  MLockBytes* copy = make();
  // The source is an unopened object of size 0. It has no conversation with the engine, so the
  // create names source 0.
  ASSERT_EQ(copy->openCopy(make()), S_OK);
  const std::vector<std::uint8_t> data = Content(5000, 3);
  ASSERT_EQ(copy->WriteAt(0, data.data(), 3000, nullptr), S_OK);
  // Continues exactly where the first write ended and grows the size to 5,000; the two go out as
  // one command.
  ASSERT_EQ(copy->WriteAt(3000, data.data() + 3000, 2000, nullptr), S_OK);
  EXPECT_EQ(copy->size(), 5000u);
  ASSERT_EQ(copy->save(kDatabase), kStatusOk);
  EXPECT_EQ(WaitForConversation(copy, nullptr), kStatusOk);
  EXPECT_EQ(lockBytesCommands(),
            (std::vector<std::uint16_t>{wire::C_LOCKBYTES_CREATE, wire::C_LOCKBYTES_WRITE,
                                        wire::C_LOCKBYTES_SAVE}));
  const Message create = commandsNumbered(wire::C_LOCKBYTES_CREATE)[0];
  EXPECT_EQ(wire::ParseLockBytesCreateCommand(create.data(), create.size())->source, 0u);
  const Message write = commandsNumbered(wire::C_LOCKBYTES_WRITE)[0];
  EXPECT_EQ(wire::ParseLockBytesWriteCommand(write.data(), write.size())->runs.expand(), data);
}

TEST_F(LockBytesPeerTest, AReadOnlyObjectSavesAtOnceAndSendsNothing) {
  MLockBytes* object = opened();
  // The sign-on and the open are already counted, so the check is that the number does not grow.
  const std::size_t before = peer_.commands().size();
  EXPECT_EQ(object->save(kDatabase), MLockBytes::kNothingToSave);
  EXPECT_EQ(object->status(), MakeStatus(0, 0, kStateDone));
  EXPECT_EQ(peer_.commands().size(), before);
}

TEST_F(LockBytesPeerTest, AWriteThatCannotBeSentCancelsTheSaveAndSendsNoSave) {
  MLockBytes* copy = make();
  ASSERT_EQ(copy->openCopy(make()), S_OK);
  const std::vector<std::uint8_t> data = Content(kObjectSize, 9);
  ASSERT_EQ(copy->WriteAt(0, data.data(), static_cast<ULONG>(data.size()), nullptr), S_OK);
  // The create's answer waits in the receive queue; then the next block of
  // the private heap (the write's message) cannot be had.
  peer_.setScript([](ScriptedPeer&, const Message&) {});
  // The script above answers nothing, so the create stays open until the test replies by hand; the
  // sign-on was finished in SetUp and no longer needs it.
  ASSERT_EQ(copy->save(kDatabase), kStatusOk);
  ASSERT_TRUE(PumpUntil([&] { return !commandsNumbered(wire::C_LOCKBYTES_CREATE).empty(); }));
  peer_.reply(wire::BuildLockBytesCreateReply(copy->convId()));
  std::promise<void> armed;
  server_->onConnectionThread([&] {
    PrivateHeapFailNext(1);
    armed.set_value();
  });
  // The reply is handled only once WaitForConversation pumps messages, so waiting here makes sure
  // the failure is armed before the write's message is allocated.
  armed.get_future().wait();
  EXPECT_EQ(WaitForConversation(copy, nullptr), kStatusFailed);
  PrivateHeapFailNext(0);
  // The cancel reaches the peer through the connection thread, so it may not be recorded yet when
  // the wait ends.
  ASSERT_TRUE(PumpUntil([&] { return !commandsNumbered(wire::C_CONV_CANCEL).empty(); }));
  EXPECT_EQ(lockBytesCommands(),
            (std::vector<std::uint16_t>{wire::C_LOCKBYTES_CREATE, wire::C_CONV_CANCEL}));
  EXPECT_EQ(copy->status(), FailedStatus(kStatusFailed));
}

TEST_F(LockBytesPeerTest, AbsorbingTheSourceLeavesASelfContainedReadOnlyObject) {
  MLockBytes* source = opened();
  MLockBytes* copy = make();
  ASSERT_EQ(copy->openCopy(source), S_OK);
  const std::uint8_t abc[3] = {'x', 'y', 'z'};
  ASSERT_EQ(copy->WriteAt(100, abc, 3, nullptr), S_OK);
  ASSERT_EQ(copy->save(kDatabase), kStatusOk);
  ASSERT_EQ(WaitForConversation(copy, nullptr), kStatusOk);
  // The save left the source attached, and the copy holds only block 1, where offset 100 lies.
  // This call fetches the other blocks through the source while the UI thread blocks.
  ASSERT_EQ(copy->absorbSource(), S_OK);
  EXPECT_TRUE(copy->isReadOnly());
  // Counted after absorbing, so the full read below has to be served from the copy's own spill
  // file without a single new command.
  const std::size_t asked = peer_.commands().size();
  std::vector<std::uint8_t> got(kObjectSize);
  ULONG read = 0;
  ASSERT_EQ(copy->ReadAt(0, got.data(), static_cast<ULONG>(got.size()), &read), S_OK);
  EXPECT_EQ(read, kObjectSize);
  std::vector<std::uint8_t> expected = content_;
  std::memcpy(expected.data() + 100, abc, 3);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(peer_.commands().size(), asked);
}

}  // namespace
}  // namespace norvane
