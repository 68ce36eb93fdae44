#pragma once
// Tests that need an open database on the server link's scripted peer: the
// peer signs on and opens "/cards.fil"; every other whole command goes to
// the fixture's answer (on the connection thread). Also the packed body of
// a bitmap, as S_BITMAP_DATA carries it.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/SelectionTestSupport.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/ScriptedPeer.h"
#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"

namespace norvane::selection::testing_support {

class ScriptedDatabaseTest : public ::testing::Test {
 protected:
  // Every whole command but the open (the sign-on too, after its answer);
  // runs on the connection thread.
  virtual void answer(ScriptedPeer& peer, const linktest::Message& command) = 0;

  void SetUp() override {
    const ScriptedPeer::Script hello = ScriptedPeer::signOn(19, 0);
    peer_.setScript([this, hello](ScriptedPeer& peer, const linktest::Message& command) {
      hello(peer, command);
      const std::uint16_t number = linktest::numberOf(command);
      if (number == wire::C_DATAFILE_OPEN) {
        peer.reply(wire::BuildDataFileOpenReply(linktest::at14(command), 0));
        return;
      }
      answer(peer, command);
    });
    server_ = ScriptedServer::create(&peer_);
    ASSERT_NE(server_, nullptr);
    ASSERT_EQ(server_->open(), kStatusOk);
    DatabaseKey key;
    ASSERT_EQ(
        ROpenDataFile::openOnServer(&file_, server_, "/cards.fil", 0, 0, nullptr, key, nullptr),
        kStatusOk);
    ASSERT_TRUE(linktest::PumpUntil([&] { return StatusState(file_->status()) >= kStateDone; }));
  }
  void TearDown() override {
    if (file_ != nullptr) file_->Release();
    file_ = nullptr;
    server_->release();
    EXPECT_TRUE(linktest::PumpUntil([&] { return peer_.serverDeleted(); }));
  }
  // The whole commands of that number the peer has received so far.
  std::vector<linktest::Message> commandsNumbered(std::uint16_t number) {
    std::vector<linktest::Message> out;
    for (const linktest::Message& m : peer_.commands())
      if (linktest::numberOf(m) == number) out.push_back(m);
    return out;
  }

  ScriptedPeer peer_;
  ScriptedServer* server_ = nullptr;
  ROpenDataFile* file_ = nullptr;
};

}  // namespace norvane::selection::testing_support
