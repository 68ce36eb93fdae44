// The client's link to the engine: request/reply round trips a second and
// bytes a second. The engine is registered for this user and started
// through activation, as a client starts it; it loads a database of three
// records once.
//
// BM_RoundTrip: C_FILESIZE_GET on the database's conversation and its
// S_FILESIZE, one at a time: what a request costs beyond its own work.
// BM_PipelinedRoundTrips: Range requests sent before the first reply is
// read, as a client that pipelines its requests sends them.
// BM_SetUpload: a result set of Range bytes sent as C_BITMAP_DATA (cut into
// chunks as the client cuts a long command) and its S_STATUS, then closed:
// bytes a second through the link.
// BM_PingPong: the floor the link's round trip is measured against, two
// processes of this machine passing Range bytes to and fro through shared
// memory, each spinning 50 us for the other's bytes before it sleeps on an
// eventfd that the other writes only when it sleeps. No protocol, no
// message loop: what the machine allows (bench/run.sh prints the ratio).
//
// Both are measured on the same two processors, the first two this
// process may run on: the client's thread and the ping-pong's first side
// on one, the engine's link thread and the ping-pong's echo on the other.
// What a byte costs to cross from one processor to another differs by
// some 4x between two of a core complex and two of different complexes
// (and on a virtual machine with where its virtual processors run at the
// time), so a floor taken on other processors than the round trip's is
// no floor. Run the repetitions interleaved (bench/run.sh does) so that
// both meet the same load.
//
// Run it in a private home (bench/run.sh does), so that the engine
// registered is this build's and the user's registry stays as it was.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/HelloMessage.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/ProbeLink.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/storage/shared/BitmapWireForm.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "Platform/core/MessageLoop.h"
#include "tools/engine-probe/RecordLoader.h"
#include "tools/engine-probe/SearchProbe.h"

using namespace norvane;

namespace {

// The two processors both sides of each benchmark run on (see the head of
// the file); none when this process may run on fewer than two.
struct ProcessorPair {
  int near = -1;  // the client's thread, the ping-pong's first side
  int far = -1;   // the engine's link thread, the ping-pong's echo
};

const ProcessorPair& Processors() {
  static const ProcessorPair pair = [] {
    ProcessorPair found;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return found;
    for (int cpu = 0; cpu < CPU_SETSIZE && found.far < 0; ++cpu) {
      if (!CPU_ISSET(cpu, &allowed)) continue;
      (found.near < 0 ? found.near : found.far) = cpu;
    }
    if (found.far < 0) return ProcessorPair{};
    benchmark::AddCustomContext("link_processors",
                                std::to_string(found.near) + "," + std::to_string(found.far));
    return found;
  }();
  return pair;
}

// Chosen before the run, so that the run's context names them.
[[maybe_unused]] const bool kProcessorsChosen = (Processors(), true);

// Puts the thread (0: the calling one) on the processor; nothing for -1.
void RunOn(pid_t thread, int cpu) {
  if (cpu < 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (::sched_setaffinity(thread, sizeof one, &one) != 0) {
    std::fprintf(stderr, "LinkBench: cannot put thread %d on processor %d\n",
                 static_cast<int>(thread), cpu);
  }
}

constexpr uint32_t kFormatConversation = probe::kProbeFormatFile;
constexpr uint32_t kDatabaseConversation = probe::kProbeDatabase;
constexpr uint32_t kReplyWaitMs = 10000;

// The engine with one open database, made on first use and kept for every
// benchmark of the run.
class EngineLink {
 public:
  static EngineLink* get() {
    static EngineLink* link = [] {
      auto* made = new EngineLink;
      if (!made->start()) {
        std::fprintf(stderr, "LinkBench: %s\n", made->error_.c_str());
        return static_cast<EngineLink*>(nullptr);
      }
      return made;
    }();
    return link;
  }

  probe::ProbeLink& link() { return link_; }
  uint32_t nextConversation() { return nextConversation_++; }

  // The next reply for the conversation with one of the numbers (S_FAIL
  // ends the wait too); empty when none came. Each reply is read into the
  // room of the one before, as a client that keeps its receive room reads.
  const std::vector<uint8_t>& await(uint32_t conversation, uint16_t number) {
    while (link_.receiveMessage(&reply_, kReplyWaitMs)) {
      if (wire::replyConversation(reply_) != conversation) continue;
      const uint16_t got = wire::messageNumber(reply_);
      if (got == number || got == wire::S_FAIL) break;
    }
    return reply_;
  }

 private:
  bool start() {
    if (std::system(("'" NORVANE_ENGINE_PROGRAM "' -regserver 2>/dev/null")) != 0)
      return fail("cannot register the engine");
    CoInitialize(nullptr);
    const char* temp = std::getenv("TMPDIR");
    std::string folder =
        std::string(temp != nullptr && *temp != 0 ? temp : "/tmp") + "/link-bench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return fail("cannot make a work folder");
    const std::string database = folder + "/cards";
    if (FAILED(link_.open())) return fail("no link to the engine");
    std::vector<uint8_t> hello = wire::BuildHelloCommand(1, 77, "LinkBench", 3200);
    wire::setClientId(hello, 1);
    if (!link_.sendMessage(hello) || !wire::ParseHelloReply(link_.receiveMessage()))
      return fail("the engine did not answer hello");
    std::istringstream csv(
        "Title,Author\r\nEmma,Austen\r\nMoby Dick,Melville\r\nWalden,Thoreau\r\n");
    std::string error;
    if (probe::LoadCsv(link_, database, csv, {}, &error) != 3) return fail("load: " + error);
    if (probe::OpenDatabaseConversations(link_, database, kFormatConversation,
                                         kDatabaseConversation, true) != 0)
      return fail("the engine did not open the database");
    // The engine's link thread is its first (the process id names it).
    const pid_t engine = link_.enginePid();
    if (engine == 0) return fail("the engine's process is not known");
    RunOn(0, Processors().near);
    RunOn(engine, Processors().far);
    return true;
  }
  bool fail(const std::string& what) {
    error_ = what;
    return false;
  }

  probe::ProbeLink link_;
  std::vector<uint8_t> reply_;
  std::string error_;
  uint32_t nextConversation_ = 100;
};

bool SendFileSizeRequest(EngineLink& engine) {
  return probe::SendCommand(
      engine.link(), wire::BuildConversationCommand(wire::C_FILESIZE_GET, kDatabaseConversation));
}

bool AwaitFileSize(EngineLink& engine) {
  return wire::ParseFileSizeReply(engine.await(kDatabaseConversation, wire::S_FILESIZE))
      .has_value();
}

void BM_RoundTrip(benchmark::State& state) {
  EngineLink* engine = EngineLink::get();
  if (engine == nullptr) {
    state.SkipWithError("no engine");
    return;
  }
  for (auto _ : state) {
    if (!SendFileSizeRequest(*engine) || !AwaitFileSize(*engine)) {
      state.SkipWithError("no reply");
      return;
    }
  }
  state.counters["round_trips_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoundTrip)->UseRealTime();

void BM_PipelinedRoundTrips(benchmark::State& state) {
  EngineLink* engine = EngineLink::get();
  if (engine == nullptr) {
    state.SkipWithError("no engine");
    return;
  }
  const auto depth = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < depth; ++i) {
      if (!SendFileSizeRequest(*engine)) {
        state.SkipWithError("the link refused a request");
        return;
      }
    }
    for (int i = 0; i < depth; ++i) {
      if (!AwaitFileSize(*engine)) {
        state.SkipWithError("no reply");
        return;
      }
    }
  }
  state.counters["round_trips_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * depth, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PipelinedRoundTrips)->Arg(8)->Arg(64)->UseRealTime();

// A packed set body of about `bytes` bytes: records drawn at random, so
// that the packed form cannot shrink them into runs.
std::vector<uint8_t> SetBodyOfSize(size_t bytes) {
  std::unique_ptr<RecordBitmap, bool (*)(RecordBitmap*)> set(RecordBitmap::create(),
                                                             &RecordBitmap::release);
  uint32_t random = 0x9E3779B9;
  for (uint32_t record = 1; record < bytes * 8; ++record) {
    random ^= random << 13;
    random ^= random >> 17;
    random ^= random << 5;
    int on = static_cast<int>(random & 1);
    if (on != 0 && RecordBitmap::set(set.get(), record, &on) != kStatusOk) std::abort();
  }
  BitmapBodyHeader header;
  std::vector<uint8_t> body(PackBitmapBody(nullptr, &header, set.get()));
  PackBitmapBody(body.data(), &header, set.get());
  return body;
}

void BM_SetUpload(benchmark::State& state) {
  EngineLink* engine = EngineLink::get();
  if (engine == nullptr) {
    state.SkipWithError("no engine");
    return;
  }
  const std::vector<uint8_t> body = SetBodyOfSize(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    const uint32_t conversation = engine->nextConversation();
    if (!probe::SendCommand(engine->link(), wire::BuildBitmapDataCommand(
                                                {conversation, body, kDatabaseConversation}))) {
      state.SkipWithError("the link refused the set");
      return;
    }
    const std::optional<wire::StatusReply> status =
        wire::ParseStatusReply(engine->await(conversation, wire::S_STATUS));
    if (!status || status->status != 0) {
      state.SkipWithError("the set was refused");
      return;
    }
    // Closing needs no reply: it goes with the next set.
    probe::SendCommand(engine->link(),
                       wire::BuildConversationCommand(wire::C_CONV_CLOSE, conversation));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_SetUpload)->Arg(4096)->Arg(65536)->Arg(1 << 20)->UseRealTime();

// The ping-pong's shared page: per side the count of messages it sent, a
// flag it raises before it sleeps, and its message.
struct PingPongArea {
  static constexpr size_t kMaxMessage = 2048;
  struct alignas(64) Side {
    std::atomic<uint64_t> sent{0};
    std::atomic<uint32_t> sleeping{0};
    uint8_t message[kMaxMessage];
  };
  Side side[2];
};

class PingPongSide {
 public:
  PingPongSide(PingPongArea* area, int me, const int* wakeFds)
      : area_(area), me_(me), ownWake_(wakeFds[me]), peerWake_(wakeFds[1 - me]) {}

  void send(const uint8_t* bytes, size_t size) {
    PingPongArea::Side& own = area_->side[me_];
    std::memcpy(own.message, bytes, size);
    own.sent.fetch_add(1);
    if (area_->side[1 - me_].sleeping.load() != 0) {
      const uint64_t one = 1;
      if (::write(peerWake_, &one, sizeof one) < 0) std::abort();
    }
  }

  // Waits until the peer has sent `count` messages and copies the last.
  void await(uint64_t count, uint8_t* into, size_t size) {
    PingPongArea::Side& peer = area_->side[1 - me_];
    PingPongArea::Side& own = area_->side[me_];
    const auto spinEnd = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    while (peer.sent.load(std::memory_order_acquire) < count) {
      if (std::chrono::steady_clock::now() < spinEnd) {
        RelaxProcessor();
        continue;
      }
      own.sleeping.store(1);
      if (peer.sent.load() < count) {
        uint64_t value;
        if (::read(ownWake_, &value, sizeof value) < 0) std::abort();
      }
      own.sleeping.store(0);
    }
    std::memcpy(into, peer.message, size);
  }

 private:
  PingPongArea* area_;
  int me_;
  int ownWake_;
  int peerWake_;
};

void BM_PingPong(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  void* shared = ::mmap(nullptr, sizeof(PingPongArea), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    state.SkipWithError("no shared memory");
    return;
  }
  auto* area = new (shared) PingPongArea;
  const int wakeFds[2] = {::eventfd(0, EFD_CLOEXEC), ::eventfd(0, EFD_CLOEXEC)};
  RunOn(0, Processors().near);
  const pid_t echo = ::fork();
  if (echo == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    RunOn(0, Processors().far);
    PingPongSide side(area, 1, wakeFds);
    std::vector<uint8_t> message(size);
    for (uint64_t n = 1;; ++n) {
      side.await(n, message.data(), size);
      side.send(message.data(), size);
    }
  }
  PingPongSide side(area, 0, wakeFds);
  std::vector<uint8_t> message(size, 0x5A);
  uint64_t n = 0;
  for (auto _ : state) {
    side.send(message.data(), size);
    side.await(++n, message.data(), size);
  }
  ::kill(echo, SIGKILL);
  ::waitpid(echo, nullptr, 0);
  ::close(wakeFds[0]);
  ::close(wakeFds[1]);
  ::munmap(shared, sizeof(PingPongArea));
  state.counters["round_trips_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PingPong)->Arg(64)->Arg(2000)->UseRealTime();

}  // namespace
