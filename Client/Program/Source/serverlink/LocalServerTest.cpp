/*
 * Tests the client's link to a locally running engine at three depths: putting messages together
 * from raw bytes, talking to a real engine process, and talking to an engine side built inside the
 * test process. In the ReadAssembly tests a Stream is both the source of the bytes and the sink
 * for finished messages. The LocalLink tests register the engine, open a server, act on it or on a
 * conversation, then release it and check that firstLocal() is null again, so that no server is
 * carried into the next test. Waits for a status go through pumpLocalUntil, which dispatches the
 * thread's messages meanwhile.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/LinkTransport.h"
#include "Client/Program/Source/serverlink/LocalServer.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Engine/service/shared/EngineClass.h"
#include "Engine/service/shared/MemoryCommunication.h"
#include "Engine/service/shared/ProbeLink.h"
#include "Platform/com/Com.h"
#include "Platform/com/ComTestSupport.h"
#include "Platform/com/CreationGate.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using linktest::Message;

// A byte stream given out in pieces of at most `piece` bytes; -1 once it
// is used up when `brokenAtEnd`.
struct Stream {
  std::vector<std::uint8_t> bytes;
  // The default of 1 MiB is larger than the streams of these tests, so unless a test sets a
  // smaller piece, a read is cut only by the caller's buffer and by what is left.
  std::size_t piece = 1 << 20;
  bool brokenAtEnd = false;
  // The read position. Tests compare it with the expected offset to see how far the assembly has
  // consumed the stream.
  std::size_t at = 0;
  std::vector<Message> whole;

  static long read(void* context, std::uint8_t* buffer, std::size_t size) {
    auto* self = static_cast<Stream*>(context);
    // At the end, 0 means that nothing more is there for now, and run() then reports success. -1
    // means that the source itself broke, which run() reports as 10054.
    if (self->at == self->bytes.size()) {
      return self->brokenAtEnd ? -1 : 0;
    }
    const std::size_t n = std::min({size, self->piece, self->bytes.size() - self->at});
    std::memcpy(buffer, self->bytes.data() + self->at, n);
    self->at += n;
    return static_cast<long>(n);
  }
  // The callback owns the block it is given, so the bytes are copied into whole before ReceiveFree
  // takes the block back.
  static void take(void* context, ReceivedMessage* block) {
    static_cast<Stream*>(context)->whole.emplace_back(block->bytes(), block->bytes() + block->size);
    ReceiveFree(block);
  }
  // The stream is passed twice, as the context of read and as that of take. A second call with the
  // same assembly goes on from the state the first one left.
  std::uint32_t run(ReadAssembly& assembly) {
    return assembly.readAvailable(&read, this, &take, this);
  }
};

// Takes an S_END reply, stretches it with 0x5A bytes and then writes the new length over the one
// finish() put in, so header and size agree. Length 14 gives a header with no body.
Message replyOf(std::size_t length) {
  Message m = wire::MessageWriter::reply(wire::S_END, 7).finish();
  m.resize(length, 0x5A);
  putLe32(m.data() + wire::kTotalLengthOffset, static_cast<std::uint32_t>(length));
  return m;
}

TEST(ReadAssembly, PutsMessagesTogetherFromAnyPieces) {
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{5}, std::size_t{14}, std::size_t{4096}}) {
    // The stream holds 14 + 2000 + 14 + 9 = 2037 bytes. Pieces of 1 and 5 bytes split the headers,
    // 14 matches a header exactly, and 4096 is more than the whole stream, so there only the
    // assembly's own request limits a read.
    Stream stream;
    stream.piece = piece;
    const Message headerOnly = replyOf(14);
    const Message longer = replyOf(2000);
    for (const Message* m : {&headerOnly, &longer, &headerOnly}) {
      stream.bytes.insert(stream.bytes.end(), m->begin(), m->end());
    }
    stream.bytes.resize(stream.bytes.size() + 9, 1);  // the start of a header that has not all come
    // The argument is the greatest message length accepted. The longer message has exactly that
    // length, and the range test below shows 2001 being refused.
    ReadAssembly assembly(2000);
    // The nine bytes left over are not an error: the source may bring the rest later, so the
    // result is 0 and just the three whole messages come out.
    EXPECT_EQ(stream.run(assembly), 0u) << piece;
    ASSERT_EQ(stream.whole.size(), 3u) << piece;
    EXPECT_EQ(stream.whole[0], headerOnly);
    EXPECT_EQ(stream.whole[1], longer);
    EXPECT_EQ(stream.whole[2], headerOnly);
  }
}

TEST(ReadAssembly, HeaderOnlyReplyCompletesAsSoonAsItsHeaderIsRead) {
  Stream stream;
  // A total length equal to the header's leaves no body to read. An assembly that waited for one
  // more byte before handing the message out would leave whole empty, because the stream then
  // gives 0.
  stream.bytes = replyOf(14);
  ReadAssembly assembly(2000);
  EXPECT_EQ(stream.run(assembly), 0u);
  EXPECT_EQ(stream.whole.size(), 1u);
}

TEST(ReadAssembly, LengthOutOfRangeBreaksTheLinkWithoutReadingFurther) {
  // 0, 10 and 13 are shorter than the 14-byte header, 2001 is one past the limit, and 0xFFFFFFFF
  // would slip under the limit as -1 if the length were compared as a signed number.
  for (const std::uint32_t length : {0u, 10u, 13u, 2001u, 0xFFFFFFFFu}) {
    Stream stream;
    stream.bytes = replyOf(14);
    putLe32(stream.bytes.data() + wire::kTotalLengthOffset, length);
    // A valid message follows the bad header, so reading on would be visible as a position beyond
    // 14.
    const Message after = replyOf(20);
    stream.bytes.insert(stream.bytes.end(), after.begin(), after.end());
    ReadAssembly assembly(2000);
    EXPECT_EQ(stream.run(assembly), 10053u) << length;
    EXPECT_EQ(stream.at, 14u) << length;
    EXPECT_TRUE(stream.whole.empty());
    // The break is permanent: a second run on the same assembly gives 10053 again and does not
    // touch the source.
    EXPECT_EQ(stream.run(assembly), 10053u);
    EXPECT_EQ(stream.at, 14u);
  }
}

TEST(ReadAssembly, BrokenSourceEndsWithConnectionReset) {
  Stream stream;
  stream.bytes = replyOf(30);
  // The header announces 30 bytes but only 20 come: the whole header and six bytes of body. The
  // unfinished message must be dropped and not handed out short.
  stream.bytes.resize(20);
  stream.brokenAtEnd = true;
  ReadAssembly assembly(2000);
  EXPECT_EQ(stream.run(assembly), 10054u);
  EXPECT_TRUE(stream.whole.empty());
}

// Dispatches the UI thread's messages until ready() or the time is up.
template <typename Ready>
bool pumpLocalUntil(Ready ready, std::uint32_t timeoutMs = 10000) {
  // ready() is tested before the clock, so a condition that already holds succeeds even with no
  // time left. With no message waiting the thread sleeps for a millisecond instead of spinning.
  const std::uint64_t deadline = MonotonicMilliseconds() + timeoutMs;
  Msg msg;
  while (!ready()) {
    if (MonotonicMilliseconds() >= deadline) {
      return false;
    }
    if (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) {
      DispatchMessage(&msg);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

// The user pointer is the vector given to openLServer; it has to outlive the callback's
// registration.
void recordStatus(void* user, std::uint32_t status) {
  static_cast<std::vector<std::uint32_t>*>(user)->push_back(status);
}

// Each test registers the built engine and reaches it as the client does.
class LocalLink : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
    // Registered again before each test, because two of the tests unregister the engine and would
    // otherwise decide the outcome of those after them. The quotes keep a path with spaces in one
    // piece.
    ASSERT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
    MessageLoop::attachCurrentThread();
  }

  // Opens the local server and waits for sign-on.
  LSERVER* signOn(std::vector<std::uint32_t>* statuses = nullptr,
                  ServerCallbackNode** node = nullptr) {
    IRServer* server = nullptr;
    EXPECT_EQ(IRServer::openLServer(&server, node, statuses != nullptr ? &recordStatus : nullptr,
                                    statuses),
              S_OK);
    if (server == nullptr) {
      return nullptr;
    }
    // The wait also ends on a failed state, so a sign-on that goes wrong is reported at once and
    // not after ten seconds. The server is returned even then; null means only that the open gave
    // none.
    EXPECT_TRUE(pumpLocalUntil([&] {
      return server->status() == 0x402 || StatusState(server->status()) == kStateFailed;
    }));
    EXPECT_EQ(server->status(), 0x402u);
    return static_cast<LSERVER*>(server);
  }

  // Releases the server and waits until it is gone and the engine ended.
  void finish(LSERVER* server, ServerCallbackNode* node = nullptr) {
    // The process id is read first, because after the release the server may be gone.
    const pid_t engine = server->enginePid();
    IRServer::unlinkAndRelease(server, node, "test");
    EXPECT_TRUE(pumpLocalUntil([] { return LSERVER::firstLocal() == nullptr; }));
    // An id of 0 means there is no engine process to wait for.
    if (engine != 0) {
      EXPECT_TRUE(probe::WaitForProcessEnd(engine, 10000));
    }
  }
};

TEST_F(LocalLink, SignsOnToTheEngineAndClosesWhenReleased) {
  std::vector<std::uint32_t> statuses;
  ServerCallbackNode* node = nullptr;
  LSERVER* server = signOn(&statuses, &node);
  ASSERT_NE(server, nullptr);
  // The first status heard is 0, from before the connecting starts, and the last is the signed-on
  // status 0x402. The steps between are not fixed here.
  EXPECT_EQ(statuses.front(), 0u);
  EXPECT_EQ(statuses.back(), 0x402u);
  EXPECT_GT(server->level(), 0u);
  EXPECT_GT(server->serverText(nullptr), 0u);
  EXPECT_NE(server->enginePid(), 0);
  EXPECT_TRUE(server->isConnected());
  finish(server, node);
}

TEST_F(LocalLink, SecondOpenWhileConnectingSharesTheServerAndHearsThePendingStatus) {
  IRServer* first = nullptr;
  ASSERT_EQ(IRServer::openLServer(&first, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(first->status(), 0x401u);  // C_HALLO queued, no answer read yet
  std::vector<std::uint32_t> statuses;
  ServerCallbackNode* node = nullptr;
  // No message is dispatched between the two opens, so the second one meets the server while it is
  // still at 0x401 and hears that status before openLServer returns.
  IRServer* second = nullptr;
  ASSERT_EQ(IRServer::openLServer(&second, &node, &recordStatus, &statuses), S_OK);
  EXPECT_EQ(second, first);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0], 0x401u);
  EXPECT_TRUE(pumpLocalUntil([&] { return first->status() == 0x402; }));
  // Each open needs its own release: the second goes with its callback node, the first in
  // finish(), which then waits for the server to disappear.
  IRServer::unlinkAndRelease(second, node, "test");
  finish(static_cast<LSERVER*>(first));
}

TEST_F(LocalLink, LongCommandGoesOutAsChunksOfAtMost500Bytes) {
  // The observer runs on the connection thread while the test thread reads the list, so both take
  // this lock.
  std::mutex lock;
  std::vector<Message> written;
  LSERVER* server = LSERVER::create();
  ASSERT_NE(server, nullptr);
  // The observer has to be in place before open(), which is why this test creates the server
  // itself instead of calling signOn().
  server->setWriteObserver([&](const std::uint8_t* bytes, std::size_t size) {
    std::lock_guard<std::mutex> guard(lock);
    written.emplace_back(bytes, bytes + size);
  });
  ASSERT_EQ(server->open(), S_OK);
  ASSERT_TRUE(pumpLocalUntil([&] { return server->status() == 0x402; }));
  auto* conversation = new linktest::RecordingConv(server);
  std::vector<std::uint8_t> block(20000, 0x41);
  ASSERT_EQ(conversation->sendBlock(wire::C_REQFILELIST, block.data(), block.size(), 0), 1);
  auto chunks = [&] {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<Message> found;
    for (const Message& m : written) {
      const std::uint16_t number = linktest::numberOf(m);
      // The observer also sees the sign-on messages, so only chunks are picked out. The result is
      // a copy, since the connection thread may still be appending.
      if (number == wire::C_CHUNK_1 || number == wire::C_CHUNK_N) found.push_back(m);
    }
    return found;
  };
  // The first chunk carries 500 - 22 = 478 data bytes. The other 19522 go in pieces of 500 - 18 =
  // 482: forty full ones make 19280 and a last one takes 242, so 1 + 40 + 1 = 42 chunks.
  ASSERT_TRUE(pumpLocalUntil([&] { return chunks().size() >= 42; }));
  EXPECT_TRUE(pumpLocalUntil([] { return false; }, 200) == false);  // nothing more comes
  const std::vector<Message> sent = chunks();
  ASSERT_EQ(sent.size(), 42u);
  EXPECT_EQ(linktest::numberOf(sent[0]), wire::C_CHUNK_1);
  EXPECT_EQ(sent[0].size() - 22, 478u);
  // The first chunk has four bytes more in front of its data than the later ones: the length of
  // the whole block at offset 18, which counts data only and no headers.
  const std::uint32_t whole = getLe32(sent[0].data() + 18);
  EXPECT_EQ(whole, 20000u);
  std::size_t data = sent[0].size() - 22;
  for (std::size_t i = 1; i < sent.size(); ++i) {
    EXPECT_EQ(linktest::numberOf(sent[i]), wire::C_CHUNK_N);
    EXPECT_LE(sent[i].size() - 18, 482u);
    // Only the last chunk may be shorter than 500 bytes.
    if (i + 1 < sent.size()) {
      EXPECT_EQ(sent[i].size(), 500u);
    }
    data += sent[i].size() - 18;
  }
  for (const Message& m : sent) EXPECT_EQ(getLe32(m.data() + wire::kTotalLengthOffset), m.size());
  EXPECT_EQ(data, whole);
  // The engine took the whole command: its answer comes back.
  EXPECT_TRUE(pumpLocalUntil([&] { return !conversation->replies.empty(); }));
  conversation->Release();
  finish(server);
}

TEST_F(LocalLink, KilledEngineFailsTheServerAndEveryConversation) {
  uitest::LibraryStrings strings;
  LSERVER* server = signOn();
  ASSERT_NE(server, nullptr);
  auto* conversation = new linktest::RecordingConv(server);
  // Nothing is sent on this conversation. It is made pending so that the server's failure has an
  // unfinished conversation to reach.
  conversation->setStatus(kStatePending);
  const pid_t engine = server->enginePid();
  ASSERT_GT(engine, 0);
  ASSERT_EQ(::kill(engine, SIGKILL), 0);
  ASSERT_TRUE(pumpLocalUntil([&] { return StatusState(server->status()) == kStateFailed; }));
  // A status keeps the reason in its upper 16 bits and the state in the lowest ones: 10054 is
  // 0x2746, so this is 0x27460003.
  const std::uint32_t broken = (10054u << 16) | 3;
  EXPECT_EQ(server->status(), broken);
  EXPECT_EQ(conversation->status(), broken);
  BSTR text = nullptr;
  EXPECT_EQ(server->errorText(&text), 0u);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"The Norvane Engine has stopped working.");
  SysFreeString(text);
  conversation->Release();
  finish(server);
}

TEST_F(LocalLink, UnreachableEngineFailsTheOpenWithCannotConnect) {
  const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
  ASSERT_EQ(std::system(("'" + engine + "' -unregserver 2>/dev/null").c_str()), 0);
  std::vector<std::uint32_t> statuses;
  ServerCallbackNode* node = nullptr;
  // Starts as a non-null value, so the check for null below proves that a failed open writes the
  // pointer.
  IRServer* server = reinterpret_cast<IRServer*>(1);
  EXPECT_TRUE(FAILED(IRServer::openLServer(&server, &node, &recordStatus, &statuses)));
  EXPECT_EQ(server, nullptr);
  EXPECT_EQ(node, nullptr);
  // 0x274D is 10061, the reason of the failed connect; the lowest digit 3 in both later statuses
  // is the failed state. The callback hears them although the open hands out neither server nor
  // node.
  EXPECT_EQ(statuses, (std::vector<std::uint32_t>{0u, 0x274D0203u, 0xF20003u}));
  EXPECT_EQ(LSERVER::firstLocal(), nullptr);
}

bool frameExists() { return true; }
bool frameGone() { return false; }

// A server whose engine cannot be reached keeps its window and has no
// connection: closeNow is what lets it go. An extra life shows that the
// close drops the life count exactly once.
TEST_F(LocalLink, CloseNowWaitsForTheWindowProcedureOnlyWithoutTheFrame) {
  const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
  ASSERT_EQ(std::system(("'" + engine + "' -unregserver 2>/dev/null").c_str()), 0);
  // The three cases are a query that says yes, one that says no, and no query installed at all;
  // the last two must behave alike.
  for (MainFrameQuery frame : {&frameExists, &frameGone, static_cast<MainFrameQuery>(nullptr)}) {
    SCOPED_TRACE(frame == &frameExists ? "frame" : "no frame");
    InstallMainFrameQuery(frame);
    LSERVER* server = LSERVER::create();
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(FAILED(server->open()));
    ASSERT_TRUE(server->isConnected());
    server->addLife();
    // The quit serves both branches. With a frame it ends the dispatching loop below, and without
    // one it shows that closeNow's own loop passes on a quit it meets, with its code 7 intact.
    PostQuitMessage(7);
    server->closeNow();
    if (frame == &frameExists) {
      // Nothing was dispatched: the frame's loop runs the procedure later.
      EXPECT_EQ(LSERVER::firstLocal(), server);
      Msg msg;
      while (PeekMessage(&msg, 0, 0, 0, kPeekRemove) && msg.message != kMsgQuit) {
        DispatchMessage(&msg);
      }
      EXPECT_EQ(msg.message, kMsgQuit);
    } else {
      // Its own loop has run the procedure: nothing of the server is left
      // queued, only the quit, kept for the outer loop.
      Msg msg;
      // GetMessage returns 0 only for the quit message, so a leftover message of the server would
      // make this fail.
      ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 0);
      EXPECT_EQ(msg.wParam, 7u);
    }
    EXPECT_EQ(LSERVER::firstLocal(), server);  // the extra life holds it
    // create() gave one life and addLife() a second. The close dropped one, so this release has to
    // be the last: had the close dropped none, the server would still be listed afterwards.
    server->releaseLife();
    EXPECT_EQ(LSERVER::firstLocal(), nullptr);
  }
  // The query is shared by the whole process, so it is taken out again for the tests that follow.
  InstallMainFrameQuery(nullptr);
}

// The close of a released server runs inside the server window's
// procedure (1224): there it must not wait, with the frame or without.
TEST_F(LocalLink, CloseFromTheWindowProcedureFreesTheServerAsItUnwinds) {
  for (MainFrameQuery frame : {&frameExists, &frameGone}) {
    InstallMainFrameQuery(frame);
    LSERVER* server = signOn();
    ASSERT_NE(server, nullptr);
    finish(server);
  }
  InstallMainFrameQuery(nullptr);
}

// At the end of the program: a server still in use is not waited for; once
// let go, its goodbye goes out and it closes within the wait.
TEST_F(LocalLink, FinishClosingWaitsOnlyForServersNobodyHolds) {
  LSERVER* server = signOn();
  ASSERT_NE(server, nullptr);
  const pid_t engine = server->enginePid();
  // The server is still held, so the answer is false and the server stays in the list, signed on
  // and usable.
  EXPECT_FALSE(LSERVER::finishClosing(10000));
  EXPECT_EQ(LSERVER::firstLocal(), server);
  IRServer::unlinkAndRelease(server, nullptr, "test");
  // The test does not pump messages here, so finishClosing has to bring the close to its end by
  // itself.
  EXPECT_TRUE(LSERVER::finishClosing(10000));
  EXPECT_EQ(LSERVER::firstLocal(), nullptr);
  EXPECT_TRUE(probe::WaitForProcessEnd(engine, 10000));
}

TEST_F(LocalLink, PumpLinksDispatchesWhatTheLinkHandedOver) {
  LSERVER* server = signOn();
  ASSERT_NE(server, nullptr);
  auto* conversation = new linktest::RecordingConv(server);
  ASSERT_TRUE(conversation->start(wire::C_REQFILELIST));
  // Only pumpLinks runs here; the server window's messages stay queued.
  const std::uint64_t deadline = MonotonicMilliseconds() + 10000;
  bool handled = false;
  while (conversation->replies.empty() && MonotonicMilliseconds() < deadline) {
    // pumpLinks() stands on the left so that it runs in each round. The other way round, the first
    // true in handled would short-circuit the call and the reply would never be dispatched.
    handled = LSERVER::pumpLinks() || handled;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(handled);
  ASSERT_FALSE(conversation->replies.empty());
  EXPECT_EQ(linktest::numberOf(conversation->replies.back()), wire::S_END);
  // With the reply taken, nothing is left to hand over, and the result says so.
  EXPECT_FALSE(LSERVER::pumpLinks());
  conversation->Release();
  finish(server);
}

struct PhaseCase {
  std::uint32_t status;
  const char16_t* progress;
};

// The engine's side of a link in this process, brought up by the
// activation's method 1 on the client's connection thread.
struct EngineInThisProcess {
  HRESULT startLink(DISPPARAMS* params) {
    // DISPPARAMS holds its arguments last first, so rgvarg[0] is the last argument of the call and
    // the one initServer takes first.
    side = std::make_unique<link::MemoryCommunication>(
        [](std::uint32_t, std::uint32_t, std::uintptr_t) {});
    return side->initServer(static_cast<std::uint32_t>(params->rgvarg[0].lVal),
                            static_cast<std::uint32_t>(params->rgvarg[1].lVal),
                            static_cast<std::uint32_t>(params->rgvarg[2].lVal), 4096, 4096);
  }
  // Made by startLink and destroyed in the write observer, both on the connection thread. It is
  // null until the activation has run.
  std::unique_ptr<link::MemoryCommunication> side;
  // The answer captures this, so the struct must stay at the address where it was built.
  com_test::AnsweringObject object{com_test::AnsweringObject::CallAnswer(
      [this](DISPID, DISPPARAMS* params, VARIANT*) { return startLink(params); })};
};

// CreateEngineHere is a plain function without a context argument, so it finds the engine through
// this pointer. It owns nothing and is set only around open().
EngineInThisProcess* g_engineHere = nullptr;

HRESULT CreateEngineHere(const CLSID& clsid, IUnknown*, DWORD, const IID& iid, void** object) {
  if (!(clsid == link::kEngineClassId) || g_engineHere == nullptr) return REGDB_E_CLASSNOTREG;
  return g_engineHere->object.QueryInterface(iid, object);
}

HRESULT NoEngineClassObject(const CLSID&, DWORD, const IID&, void** object) {
  *object = nullptr;
  return REGDB_E_CLASSNOTREG;
}

// The engine says goodbye and closes its side while the client's thread is
// still writing: the write after C_HALLO finds the ring closed before any
// read has looked, and the goodbye is still read, so the server fails with
// the goodbye's reason (4: disconnected by the administrator, 1304) and
// not as a broken link.
TEST(LocalLinkClosedByTheEngine, AGoodbyeLeftInTheRingIsReadAfterAWriteFindsTheLinkClosed) {
  MessageLoop::attachCurrentThread();
  EngineInThisProcess engine;
  g_engineHere = &engine;
  InstallCreationGate(CreationGate{CreateEngineHere, NoEngineClassObject});
  LSERVER* server = LSERVER::create();
  ASSERT_NE(server, nullptr);
  // Fixes the order of events: the first write waits in the observer until the test has queued its
  // second message, so the link closes while that message is still to be written.
  std::promise<void> secondQueued;
  std::shared_future<void> queued = secondQueued.get_future().share();
  bool saidGoodbye = false;
  // The connection thread, once C_HALLO is in the ring and another message
  // waits behind it: the engine writes its goodbye and closes.
  server->setWriteObserver([&](const std::uint8_t*, std::size_t) {
    // The observer is called for later writes too; only the first may speak for the engine, as
    // side is gone afterwards.
    if (saidGoodbye) return;
    saidGoodbye = true;
    queued.wait();
    std::uint8_t goodbye[18] = {};
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
      for (int i = 0; i < 4; ++i) goodbye[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    // The goodbye is written by hand, low byte first: its length 18 at offset 2, its number 9998
    // (0x270E, so 0x0E then 0x27) at offset 6, the server's id at 10 and the reason at 14.
    put32(2, sizeof goodbye);
    goodbye[6] = 9998 & 0xFF;
    goodbye[7] = 9998 >> 8;
    put32(10, server->serverId());
    put32(14, 4);
    EXPECT_EQ(engine.side->write(goodbye, sizeof goodbye), static_cast<int>(sizeof goodbye));
    engine.side.reset();  // closes both rings and gives back the engine's mutex
  });
  ASSERT_EQ(server->open(), S_OK);
  // Both serve only the activation inside open(). Removing them here keeps the pointer from
  // outliving the local engine.
  InstallCreationGate(CreationGate{});
  g_engineHere = nullptr;
  std::vector<std::uint8_t> close(18, 0);
  close[2] = 18;
  close[6] = 9097 & 0xFF;
  close[7] = 9097 >> 8;
  ASSERT_EQ(server->queueGlobal(close, QueuePosition::kTail), 1);
  // Set only after the message is in the queue; set earlier, the link could close with nothing
  // left to write.
  secondQueued.set_value();
  ASSERT_TRUE(pumpLocalUntil([&] { return StatusState(server->status()) == kStateFailed; }));
  EXPECT_TRUE(saidGoodbye);
  EXPECT_EQ(server->status() >> 16, 1304u) << std::hex << server->status();
  IRServer::unlinkAndRelease(server, nullptr, "test");
  EXPECT_TRUE(pumpLocalUntil([] { return LSERVER::firstLocal() == nullptr; }));
}

TEST(LocalServerTexts, ProgressAndErrorTextsFollowTheStatus) {
  uitest::LibraryStrings strings;
  LSERVER* server = LSERVER::create();
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(LSERVER::firstLocal(), server);
  // The statuses are set directly, with no link behind them. 0x101 has an empty progress text, and
  // a null text() is treated as empty too.
  for (const PhaseCase& c :
       {PhaseCase{0x201, u"Connecting to Norvane Engine"},
        PhaseCase{0x301, u"Signing on to Norvane Engine"},
        PhaseCase{0x401, u"Signing on to Norvane Engine"}, PhaseCase{0x101, u""},
        PhaseCase{0x402, u"Signing on to Norvane Engine"}}) {
    server->setStatus(c.status);
    SharedText* text = server->progressText();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text->text() != nullptr ? text->text() : u""), c.progress) << c.status;
    text->release();
  }
  // Starts as a non-null value, to show that errorText writes null when the status is not a failed
  // one.
  BSTR error = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(server->errorText(&error), 0u);
  EXPECT_EQ(error, nullptr);
  server->setStatus(MakeStatus(10061, kPhaseConnect, kStateFailed));
  EXPECT_EQ(server->errorText(&error), 0u);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(std::u16string(error),
            u"Norvane cannot start the Norvane Engine: its program file may be missing.");
  SysFreeString(error);
  EXPECT_EQ(server->securityLevel(), 3);
  EXPECT_FALSE(server->isConnected());
  EXPECT_EQ(server->linkUrl(nullptr), 0u);
  // The server was never opened, so the life from create() is the only one and this release
  // removes it from the list.
  server->releaseLife();
  EXPECT_EQ(LSERVER::firstLocal(), nullptr);
}

TEST(LocalServerTexts, FailedStatusesReadAsTheirErrors) {
  uitest::LibraryStrings strings;
  ScriptedPeer peer;
  ScriptedServer* server = ScriptedServer::create(&peer);
  ASSERT_NE(server, nullptr);
  BSTR text = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(server->errorText(&text), 0u);
  EXPECT_EQ(text, nullptr);
  // LSERVER has words of its own for some reasons and returns 0 with them. Here the socket error's
  // text is expected, with a nonzero code as the result.
  server->setStatus(MakeStatus(10053, 0, kStateFailed));
  EXPECT_EQ(server->errorText(&text), 0x6D83u);
  ASSERT_NE(text, nullptr);
  const std::u16string socket(text);
  SysFreeString(text);
  // Only the error's name and number are compared, so the rest of the sentence may change.
  EXPECT_NE(socket.find(u"(ECONNABORTED: 10053)."), std::u16string::npos)
      << std::string(socket.begin(), socket.end());
  server->releaseLife();
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

TEST(ConversationTexts, FailedConversationReadsItsSocketErrorThroughTheHook) {
  linktest::QueueServer* server = linktest::QueueServer::create();
  ASSERT_NE(server, nullptr);
  auto* conversation = new linktest::RecordingConv(server);
  // The failure is set on the conversation and not on the server, so the text has to come from the
  // conversation's own status.
  conversation->setStatus(MakeStatus(kStatusConnectionReset, 0, kStateFailed));
  BSTR text = nullptr;
  EXPECT_EQ(conversation->errorText(&text), 0x6D80u);
  ASSERT_NE(text, nullptr);
  const std::u16string reset(text);
  SysFreeString(text);
  EXPECT_NE(reset.find(u"(ECONNRESET: 10054)."), std::u16string::npos);
  conversation->Release();
  server->releaseLife();
}

}  // namespace
}  // namespace norvane
