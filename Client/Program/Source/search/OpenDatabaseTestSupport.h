#pragma once
// Tests of the open-database objects and record sets: databases opened on
// an in-process server queue, each wrapped in an LFCB with both tag lists
// in a temporary local data file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/SelectionTestSupport.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/SearchMessages.h"
#include "Engine/storage/shared/BTreeBlock.h"

namespace norvane::selection::testing_support {

class OpenDatabaseTest : public LocalFileTest {
 protected:
  void SetUp() override {
    LocalFileTest::SetUp();
    server_ = linktest::QueueServer::create(&serverDeleted_);
    ASSERT_NE(server_, nullptr);
    server_->signOn();
    server_->takeSent();
  }
  void TearDown() override {
    for (LFCB* d : databases_) LFCB::safeRelease(d);
    server_->release();
    EXPECT_TRUE(serverDeleted_);
    LocalFileTest::TearDown();
  }
  // A database open on the queue (one use, released by the fixture) with
  // its tag cursors made.
  LFCB* openDatabase(const char* path = "/data/cards.fil", std::uint16_t openMode = 0) {
    DatabaseKey key;
    ROpenDataFile* file = nullptr;
    EXPECT_EQ(ROpenDataFile::openOnServer(&file, server_, path, openMode, 0, nullptr, key, nullptr),
              kStatusOk);
    server_->takeSent();
    auto* database = new LFCB();
    database->conversation = file;
    database->addRef();
    file->tagCursor(file_, ROpenDataFile::kBothTagColours);
    databases_.push_back(database);
    return database;
  }
  // The records of a tree of 3-byte keys, in key order.
  static std::vector<uint32_t> keysOf(IDESC* cursor) {
    std::vector<uint32_t> out;
    cursor->clearPosition();
    const uint8_t* key = nullptr;
    uint32_t length = 0;
    uint32_t run = 0;
    for (Status st = IDESC::step(cursor, &key, &length, nullptr, nullptr, 1, &run); st == kStatusOk;
         st = IDESC::step(cursor, &key, &length, nullptr, nullptr, static_cast<int>(run), &run)) {
      for (uint32_t i = 0; i < run; ++i) {
        out.push_back(
            KeyNumberAt(static_cast<int>(cursor->keyWidth()), key + i * cursor->keyWidth()));
      }
    }
    return out;
  }
  static std::vector<uint32_t> tagsOf(LFCB* database, int colour) {
    return keysOf(static_cast<IDESC*>(database->conversation->tags[colour].cursor));
  }
  static Status tag(LFCB* database, uint32_t record, bool add,
                    int colour = ROpenDataFile::kTagBlack) {
    ROpenDataFile::TagChange change;
    change.record = record;
    change.addWhenAbsent = add;
    change.keepWhenPresent = add;
    change.colour = colour;
    return ROpenDataFile::setTag(database->conversation, change);
  }

  // The C_BITMAP_SELECT messages sent since the last call.
  std::vector<wire::SelectCommand> selectsSent() {
    std::vector<wire::SelectCommand> out;
    for (const linktest::Message& m : server_->takeSent()) {
      if (linktest::numberOf(m) != wire::C_BITMAP_SELECT) continue;
      wire::SelectCommand command;
      EXPECT_EQ(wire::ParseSelectCommand(m.data(), m.size(), &command), kStatusOk);
      command.conversation = linktest::at14(m);
      out.push_back(command);
    }
    return out;
  }

  linktest::QueueServer* server_ = nullptr;
  bool serverDeleted_ = false;
  std::vector<LFCB*> databases_;
};

}  // namespace norvane::selection::testing_support
