/*
 * Follows the life of a bitmap's server copy: when it is created, reused, kept or dropped. The
 * fixture opens a database on a scripted peer that acknowledges the bitmap requests, and the tests
 * compare what BMCB reports through serverCopy() with the messages the peer received. Because
 * messages travel through the link, the tests pump until the expected number has arrived before
 * they look at them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/ScriptedDatabaseTestSupport.h"
#include "Client/Program/Source/search/SelectionTestSupport.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/ScriptedPeer.h"
#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"

namespace norvane::selection {
namespace {

using testing_support::MakeBitmap;
using testing_support::RecordsOf;

using namespace linktest;

// A database open on the scripted peer, which opens it and answers every
// bitmap request with S_STATUS 0.
class BMCBServerCopyTest : public testing_support::ScriptedDatabaseTest {
 protected:
  void answer(ScriptedPeer& peer, const Message& command) override {
    const std::uint16_t number = numberOf(command);
    if (number == wire::C_BITMAP_DATA || number == wire::C_BITMAP_NEWCOPY ||
        number == wire::C_BITMAP_OLDCOPY) {
      // The reply is addressed with the conversation number at offset 14 of the command, the same
      // number the copy reports as its convId().
      peer.reply(wire::BuildStatusReply(at14(command), 0));
    }
  }
  void TearDown() override {
    // The bitmaps are released before the base class tears down, because the last release also
    // drops the server copy, a conversation made on the database the fixture holds open.
    for (BMCB* b : made_) BMCB::release(b);
    ScriptedDatabaseTest::TearDown();
  }
  BMCB* make(const std::vector<uint32_t>& records = {}) {
    // Keeps the bitmap's first use in made_, so a test neither releases what it gets here nor
    // loses it when an assertion ends the test early.
    made_.push_back(MakeBitmap(records));
    return made_.back();
  }
  // The bitmap commands the peer has received so far, once `count` are in.
  std::vector<Message> bitmapCommands(size_t count) {
    std::vector<Message> out;
    EXPECT_TRUE(PumpUntil([&] {
      // The condition may run many times and collects from the start each time, so the list is
      // emptied first; otherwise earlier messages would be counted twice.
      out.clear();
      for (const Message& m : peer_.commands()) {
        const std::uint16_t n = numberOf(m);
        if (n == wire::C_BITMAP_DATA || n == wire::C_BITMAP_NEWCOPY || n == wire::C_BITMAP_OLDCOPY)
          out.push_back(m);
      }
      return out.size() >= count;
    }));
    return out;
  }

  std::vector<BMCB*> made_;
};

TEST_F(BMCBServerCopyTest, TyingSendsTheWholeBitmapOnceInOneMessage) {
  BMCB* bitmap = make({1, 2, 3, 4000});
  BMCB::tieToDatabase(bitmap, file_);
  ASSERT_NE(bitmap->serverCopy(), nullptr);
  BMCB::tieToDatabase(bitmap, file_);  // already there: nothing more is sent
  const std::vector<Message> sent = bitmapCommands(1);
  ASSERT_EQ(sent.size(), 1u);
  const Message& m = sent[0];
  EXPECT_EQ(numberOf(m), wire::C_BITMAP_DATA);
  EXPECT_EQ(at14(m), bitmap->serverCopy()->convId());
  BitmapBodyHeader header;
  // The first call fills the header and gives the length, the second writes the body. The bitmap
  // must not change between them.
  const uint32_t p = BMCB::packInto(nullptr, &header, bitmap);
  std::vector<uint8_t> body(p);
  BMCB::packInto(body.data(), &header, bitmap);
  // The expected layout is 18 bytes of head, the body length at 18, the body itself from 22 and
  // the database's conversation after it: 22 + p + 4 = 26 + p bytes.
  ASSERT_EQ(m.size(), 26u + p);
  EXPECT_EQ(getLe32(m.data() + 18), p);
  EXPECT_TRUE(std::equal(body.begin(), body.end(), m.begin() + 22));
  EXPECT_EQ(getLe32(m.data() + 22 + p), file_->convId());
  EXPECT_TRUE(PumpUntil([&] { return bitmap->serverCopy()->status() == kStateDone; }));
}

TEST_F(BMCBServerCopyTest, CopiesFollowTheSourcesServerCopy) {
  BMCB* source = make({7, 70});
  BMCB::tieToDatabase(source, file_);
  BMCB* target = make();
  // The target has no copy yet, so this call opens a new conversation (NEWCOPY). The second
  // copyFrom finds one and reuses it (OLDCOPY), which is why the pointer must stay the same.
  ASSERT_EQ(BMCB::copyFrom(target, source), kStatusOk);
  RBITMAP* copy = target->serverCopy();
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(BMCB::copyFrom(target, source), kStatusOk);
  EXPECT_EQ(target->serverCopy(), copy);
  // The first of the three messages is the C_BITMAP_DATA from tying the source; the two copy
  // requests follow it.
  const std::vector<Message> sent = bitmapCommands(3);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(numberOf(sent[1]), wire::C_BITMAP_NEWCOPY);
  EXPECT_EQ(numberOf(sent[2]), wire::C_BITMAP_OLDCOPY);
  for (size_t i : {1u, 2u}) {
    // A copy request carries no records, only the 18-byte head with the target's conversation and,
    // at 18, the source's. The server makes the copy from what it already has.
    EXPECT_EQ(sent[i].size(), 22u);
    EXPECT_EQ(at14(sent[i]), copy->convId());
    EXPECT_EQ(getLe32(sent[i].data() + 18), source->serverCopy()->convId());
  }
  EXPECT_EQ(BMCB::test(target, 70), 1);
  // A source without a copy drops the target's.
  BMCB* plain = make({1});
  ASSERT_EQ(BMCB::copyFrom(target, plain), kStatusOk);
  EXPECT_EQ(target->serverCopy(), nullptr);
  EXPECT_EQ(BMCB::test(target, 1), 1);
}

TEST_F(BMCBServerCopyTest, AChangedBitmapKeepsNoServerCopy) {
  struct Change {
    const char* name;
    std::function<void(BMCB* bitmap, BMCB* other)> apply;
    bool keepsCopy;
  };
  // In the MoveMaskedOut row the tied bitmap is the source of the move and the other one is both
  // destination and mask, so it shows that losing records costs a bitmap its copy too.
  const std::vector<Change> changes = {
      {"Union", [](BMCB* b, BMCB* o) { EXPECT_EQ(BMCB::unionWith(b, o), kStatusOk); }, false},
      {"Intersect", [](BMCB* b, BMCB* o) { EXPECT_EQ(BMCB::maskWith(b, o, false), kStatusOk); },
       false},
      {"Subtract", [](BMCB* b, BMCB* o) { EXPECT_EQ(BMCB::maskWith(b, o, true), kStatusOk); },
       false},
      {"MoveMaskedOut", [](BMCB* b, BMCB* o) { EXPECT_EQ(BMCB::moveMasked(o, b, o), kStatusOk); },
       false},
      {"ClearDroppingTheCopy", [](BMCB* b, BMCB*) { BMCB::clear(b, true); }, false},
      {"ClearKeepingTheCopy", [](BMCB* b, BMCB*) { BMCB::clear(b, false); }, true},
      {"LoadPackedServerData",
       [](BMCB* b, BMCB* o) {
         BitmapBodyHeader header;
         std::vector<uint8_t> body(BMCB::packInto(nullptr, &header, o));
         BMCB::packInto(body.data(), &header, o);
         // The packed body of the other bitmap plays the part of data sent by the server, the one
         // change of content that leaves the copy in place.
         EXPECT_EQ(BMCB::loadPacked(b, body.data(), body.size(), 3), kStatusOk);
       },
       true},
  };
  for (const Change& change : changes) {
    // A fresh pair for each row, so that a copy dropped by one change cannot influence the next.
    BMCB* bitmap = make({5, 6});
    BMCB* other = make({6, 9});
    BMCB::tieToDatabase(bitmap, file_);
    ASSERT_NE(bitmap->serverCopy(), nullptr) << change.name;
    change.apply(bitmap, other);
    EXPECT_EQ(bitmap->serverCopy() != nullptr, change.keepsCopy) << change.name;
  }
}

}  // namespace
}  // namespace norvane::selection
