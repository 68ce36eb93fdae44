#pragma once
// Tests only: a format file opened on a queue server, a sink that keeps
// what it is told, and the engine probe's sample database opened on the
// real engine.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/LocalServer.h"
#include "Client/Program/Source/serverlink/Sinks.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/ProbeLink.h"
#include "Platform/core/LiveObjects.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::formattest {

using linktest::Message;
using linktest::PumpUntil;
using linktest::QueueServer;

// Keeps each result as a text.
class RecordingSink final : public ServerSink {
 public:
  int receive(const void* data, std::size_t length) override {
    received.emplace_back(static_cast<const char*>(data), length);
    return result;
  }
  std::vector<std::string> received;
  int result = 0;
};

// A format file opened on a queue server signed on at level 19.
class QueuedFormatFile : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = QueueServer::create();
    ASSERT_NE(server_, nullptr);
    server_->signOn();
    server_->takeSent();
    ASSERT_EQ(RFORMATFILE::openOnServer(&file_, server_, "/data/cards.fmt", nullptr, 0, false,
                                        nullptr, nullptr),
              S_OK);
    wire::FmtFileOpenReply reply;
    reply.conversation = file_->convId();
    server_->dispatch(wire::BuildFmtFileOpenReply(reply, wire::S_FMTFILE_OPEN));
    ASSERT_EQ(file_->status(), RFORMATFILE::kStatusOpened);
    server_->takeSent();
    sink_ = new RecordingSink();
  }
  void TearDown() override {
    sink_->release();
    if (file_ != nullptr) {
      file_->Release();
    }
    server_->release();
  }
  // The messages sent since the last call, as (number, message).
  std::vector<Message> sent() { return server_->takeSent(); }

  QueueServer* server_ = nullptr;
  RFORMATFILE* file_ = nullptr;
  RecordingSink* sink_ = nullptr;
};

// Registers the built engine and writes the engine probe's sample
// database in a fresh folder; its path without extension.
inline std::string WriteSampleForEngine() {
  const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
  EXPECT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
  MessageLoop::attachCurrentThread();
  const std::string base = testing_env::makeTempFolder() + "/cards";
  const std::string probe = testing_env::builtProgram("tools/engine-probe/engine-probe");
  EXPECT_EQ(std::system(("'" + probe + "' sample '" + base + "' >/dev/null").c_str()), 0);
  return base;
}

// Releases the conversation (a format file or a database), the last user
// of the local engine, and waits for the engine to end. A reference to the
// engine's server that something still holds fails the test within seconds,
// naming what is left alive, and the engine is stopped.
inline void ReleaseAndEndEngine(IRConv* file) {
  IRServer* server = file->server();
  const pid_t engine = static_cast<LSERVER*>(server)->enginePid();
  server->addRef();
  file->Release();
  IRServer::unlinkAndRelease(server, nullptr, "test");
  // Releases are immediate; the rounds only let posted work finish.
  constexpr int kReleaseRounds = 5000;
  if (!PumpUntil([] { return !LSERVER::anyReferenced(); }, kReleaseRounds)) {
    ADD_FAILURE() << "The engine's server is still referenced after the test released what it "
                     "held; alive: "
                  << LiveObjectsAbove({});
    if (engine != 0) {
      kill(engine, SIGKILL);
      EXPECT_TRUE(probe::WaitForProcessEnd(engine, 10000));
    }
    return;
  }
  EXPECT_TRUE(PumpUntil([] { return LSERVER::firstLocal() == nullptr; }));
  if (engine != 0) {
    EXPECT_TRUE(probe::WaitForProcessEnd(engine, 10000));
  }
}

// The engine probe's sample database on the real engine, its format file
// open; the engine ends with the test.
class EngineFormatFile : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_ = new RecordingSink();
    base_ = WriteSampleForEngine();
    ASSERT_EQ(OpenFormatFileSync(&file_, (base_ + ".fmt").c_str(), nullptr, 0, false, nullptr,
                                 nullptr, nullptr),
              kStatusOk);
  }
  void TearDown() override {
    if (file_ != nullptr) {
      ReleaseAndEndEngine(file_);
    }
    sink_->release();
  }

  std::string base_;
  RFORMATFILE* file_ = nullptr;
  RecordingSink* sink_ = nullptr;
};

}  // namespace norvane::formattest
