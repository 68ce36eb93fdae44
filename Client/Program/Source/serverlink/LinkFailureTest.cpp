// The remote link under a failing or hostile server, played by a scripted
// TCP peer on loopback: every wait on a record's fields ends when the
// server stops answering or goes, and a peer that floods the link is cut
// off at the queues' bounds while the client's memory stays flat.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/serverlink/RemoteTestSupport.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/commands/ProgressDisplayTestSupport.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Platform/core/TickCount.h"

namespace norvane {
namespace {

using remotetest::Message;
using remotetest::PeerSide;
using remotetest::pumpUntil;
using remotetest::TcpPeer;

constexpr std::uint32_t kTestSilenceMs = 300;

// A wait that would never end fails the test by name instead: the display
// reports a cancel (249) once the time is up.
class GivesUpAfter : public StubProgressDisplay {
 public:
  explicit GivesUpAfter(std::uint32_t ms) : due_(GetTickCount() + ms) {}
  int isCancelled() override { return static_cast<std::int32_t>(GetTickCount() - due_) >= 0; }

 private:
  std::uint32_t due_;
};

class LinkFailure : public ::testing::Test {
 protected:
  // The short silence limit is set only around the wait each test is
  // about: a busy machine may keep the peer's thread from answering the
  // sign-on or the open within it.
  void SetUp() override { MessageLoop::attachCurrentThread(); }
  void TearDown() override {
    closeAll();
    IRServer::setSilenceLimit(0);
  }
  // Releases what the test holds and runs the loop until the server has gone.
  void closeAll() {
    for (IRConv* c : {static_cast<IRConv*>(requester_), static_cast<IRConv*>(record_),
                      static_cast<IRConv*>(file_)}) {
      IRConv::SafeRelease(c);
    }
    requester_ = nullptr;
    record_ = nullptr;
    file_ = nullptr;
    remotetest::closeAll(server_);
    server_ = nullptr;
  }
  // Opens the database and a record through the peer and waits for the
  // record's fields; the wait ends with `expected`.
  void readFieldsThrough(TcpPeer& peer, Status expected) {
    ASSERT_EQ(IRServer::open(&server_, peer.address().c_str(), nullptr, nullptr, nullptr), S_OK);
    DatabaseKey key;
    ASSERT_EQ(ROpenDataFile::openOnServer(&file_, server_, "/data/cards.fil", 0, 0, nullptr, key,
                                          nullptr),
              kStatusOk);
    ASSERT_EQ(WaitForConversation(file_, nullptr), kStatusOk);
    ASSERT_EQ(RRecord::open(&record_, file_, 7), kStatusOk);
    ASSERT_EQ(WaitForConversation(record_, nullptr), kStatusOk);
    ASSERT_EQ(record_->newRequester(&requester_, nullptr), kStatusOk);
    const std::uint16_t fields[] = {1, 2};
    ASSERT_EQ(requester_->wantFieldList(fields, 2), kStatusOk);
    ASSERT_EQ(requester_->requestMissing(), kStatusOk);

    IRServer::setSilenceLimit(kTestSilenceMs);
    GivesUpAfter guard(30 * kTestSilenceMs);
    EXPECT_EQ(WaitForConversation(requester_, &guard), expected);
    IRServer::setSilenceLimit(0);
    if (expected != kStatusOk) {
      EXPECT_EQ(StatusState(server_->status()), kStateFailed) << std::hex << server_->status();
      // The record carries the server's error; a later wait on it ends at once.
      EXPECT_EQ(record_->status(), server_->status());
    }
  }
  IRServer* server_ = nullptr;
  ROpenDataFile* file_ = nullptr;
  RRecord* record_ = nullptr;
  RRECREQUEST* requester_ = nullptr;
};

// What the peer does with the record's field-data request.
enum class FieldReply { kAnswered, kDropped, kCut, kMisdirected, kLongerThanSent, kClosed, kReset };

// Signs on, opens the database, answers the record header with fields 1
// and 2, then treats C_RECORD_DATA_FIELDS as the row says and reads on
// until the client closes.
void recordPeer(PeerSide& side, FieldReply reply) {
  Message m = side.read();
  if (m.empty()) return;
  side.send(remotetest::hello(m, 0));
  while (!(m = side.read()).empty()) {
    const std::uint32_t conversation = linktest::at14(m);
    if (linktest::numberOf(m) == wire::C_DATAFILE_OPEN) {
      side.send(wire::MessageWriter::reply(wire::S_DATAFILE_OPEN, conversation).u32(0).finish());
    } else if (linktest::numberOf(m) == wire::C_RECORD_HEADER) {
      side.send(wire::BuildRecordHeaderReply({conversation, {1, 2}, 0}));
    } else if (linktest::numberOf(m) == wire::C_RECORD_DATA_FIELDS) {
      Message data = wire::BuildRecordDataReply(
          {conversation, {{1, {5, 'o', 'n', 'e'}}, {2, {5, 't', 'w', 'o'}}}});
      const std::size_t half = data.size() / 2;
      switch (reply) {
        case FieldReply::kAnswered:
          break;
        case FieldReply::kDropped:
          continue;
        case FieldReply::kCut:
          data.resize(half);  // the rest never comes
          break;
        case FieldReply::kMisdirected:
          putLe32(data.data() + wire::kReplyConversationOffset, conversation + 1000);
          break;
        case FieldReply::kLongerThanSent:
          putLe32(data.data() + wire::kTotalLengthOffset,
                  static_cast<std::uint32_t>(data.size()) + 40);
          break;
        case FieldReply::kClosed:
          data.resize(half);
          side.send(data);
          return;  // the peer closes the connection
        case FieldReply::kReset: {
          data.resize(half);
          side.send(data);
          const linger abort{1, 0};
          ::setsockopt(side.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
          return;  // the close resets the connection
        }
      }
      side.send(data);
    }
  }
}

TEST_F(LinkFailure, AFieldReadEndsWith245WhenTheServerStopsAnsweringOrGoes) {
  const struct {
    const char* name;
    FieldReply reply;
    Status expected;
  } rows[] = {
      {"answered", FieldReply::kAnswered, kStatusOk},
      {"reply dropped", FieldReply::kDropped, kStatusNoServer},
      {"reply cut short", FieldReply::kCut, kStatusNoServer},
      {"reply on another conversation", FieldReply::kMisdirected, kStatusNoServer},
      {"reply longer than sent", FieldReply::kLongerThanSent, kStatusNoServer},
      {"server closes mid-message", FieldReply::kClosed, kStatusNoServer},
      {"server resets mid-message", FieldReply::kReset, kStatusNoServer},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TcpPeer peer([&row](PeerSide& side) { recordPeer(side, row.reply); });
    readFieldsThrough(peer, row.expected);
    // Before the peer goes: it reads until the client closes, so a row that
    // failed on its way must not leave the link open behind it.
    closeAll();
  }
}

TEST_F(LinkFailure, AServerSilentWhileKeepAlivesAreAgreedIsGivenUpWithTimedOut) {
  TcpPeer peer([](PeerSide& side) {
    Message m = side.read();
    if (m.empty()) return;
    side.send(remotetest::hello(m, kOptionKeepAlive));
    while (!side.read().empty()) {
    }
  });
  std::vector<std::uint32_t> statuses;
  server_ = remotetest::openAndSettle(peer.address(), &statuses);
  EXPECT_NE(server_, nullptr);
  if (server_ != nullptr && server_->status() == 0x402u) {
    // Nobody waits for anything: the promised keep-alives alone are missed.
    IRServer::setSilenceLimit(kTestSilenceMs);
    pumpUntil([&] { return StatusState(server_->status()) == kStateFailed; });
    EXPECT_EQ(server_->status(), FailedStatus(kStatusServerTimedOut));
  } else if (server_ != nullptr) {
    ADD_FAILURE() << "sign-on ended with " << std::hex << server_->status();
  }
  closeAll();  // before the peer, which reads until the client closes
}

// The resident set of the process in bytes.
std::size_t residentBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long size = 0;
  unsigned long resident = 0;
  if (statm != nullptr) {
    if (std::fscanf(statm, "%lu %lu", &size, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST_F(LinkFailure, AFloodingPeerIsCutOffAtTheQueuesBoundWhileMemoryStaysFlat) {
  // Unbounded, either flood grows the client by hundreds of megabytes.
  constexpr std::size_t kFloodMessages = 4000000;
  constexpr std::size_t kFlatBytes = std::size_t{64} << 20;
  const struct {
    const char* name;
    std::uint32_t options;
    bool pumpWhileFlooding;
  } rows[] = {
      // Every keep-alive is answered, and the peer never reads.
      {"answers fill the send queue", kOptionKeepAlive, true},
      // The client does not dispatch while the peer sends.
      {"replies fill the receive queue", 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Silence never ends these links: the peer talks all the time.
    IRServer::setSilenceLimit(600000);
    std::atomic<bool> signedOn{false};
    std::atomic<bool> flooded{false};
    TcpPeer peer([&](PeerSide& side) {
      Message m = side.read();
      if (m.empty()) return;
      side.send(remotetest::hello(m, row.options));
      const timeval patience{2, 0};  // a client that reads no more
      ::setsockopt(side.fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
      const Message keepAlive = wire::MessageWriter::reply(wire::S_KEEPALIVE, 0).finish();
      Message batch;
      for (int i = 0; i < 1000; ++i) batch.insert(batch.end(), keepAlive.begin(), keepAlive.end());
      while (!signedOn.load()) std::this_thread::yield();
      for (std::size_t sent = 0; sent < kFloodMessages; sent += 1000) {
        if (::send(side.fd, batch.data(), batch.size(), MSG_NOSIGNAL) <= 0) break;
      }
      flooded = true;
    });
    std::vector<std::uint32_t> statuses;
    server_ = remotetest::openAndSettle(peer.address(), &statuses);
    ASSERT_NE(server_, nullptr);
    ASSERT_EQ(server_->status(), 0x402u);
    const std::size_t before = residentBytes();
    signedOn = true;
    if (!row.pumpWhileFlooding) {
      while (!flooded.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pumpUntil([&] { return StatusState(server_->status()) == kStateFailed; });
    EXPECT_EQ(server_->status(), FailedStatus(kStatusConnectionAborted))
        << std::hex << server_->status();
    const std::size_t after = residentBytes();
    EXPECT_LT(after > before ? after - before : 0, kFlatBytes);
    closeAll();
  }
}

}  // namespace
}  // namespace norvane
