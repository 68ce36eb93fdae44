#pragma once
// The record tests' fixture: a queue server with an open database, one
// record on it, and the replies of the engine built with the shared bodies.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/services/commands/ProgressDisplayTestSupport.h"
#include "Engine/service/shared/ProgressMessages.h"
#include "Engine/service/shared/RecordMessages.h"

namespace norvane::recordtest {

using namespace linktest;

// Records what a record tells the owner of a requester.
class RecordingWatcher : public RecordWatcher {
 public:
  void recordStatusChanged(RRecord*) override { events.push_back("status"); }
  void headerSlow(RRecord*) override { events.push_back("header slow"); }
  void fieldsArrived(RRecord*, const std::uint16_t* fields, std::int32_t count) override {
    std::string text = "arrived";
    for (std::int32_t i = 0; i < count; ++i) {
      text += " " + std::to_string(fields[i]);
    }
    events.push_back(text);
  }
  void dataSlow(RRecord*) override { events.push_back("data slow"); }
  void recordChanged(RRecord*) override { events.push_back("changed"); }
  std::vector<std::string> events;
};

// Stored field data: the leading byte (5, first run not marked) and the text.
inline std::vector<std::uint8_t> stored(const std::string& text, std::uint8_t leading = 5) {
  std::vector<std::uint8_t> bytes{leading};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

class RecordConversationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = QueueServer::create();
    ASSERT_NE(server_, nullptr);
    server_->signOn();
    server_->takeSent();
  }
  void TearDown() override {
    if (record_ != nullptr) {
      record_->Release();
    }
    if (file_ != nullptr) {
      file_->Release();
    }
    server_->release();
  }
  // Opens the database (Unicode when asked) and record `number`.
  void open(std::int32_t number = 7, bool unicode = false) {
    DatabaseKey key;
    ASSERT_EQ(ROpenDataFile::openOnServer(&file_, server_, "/data/cards.fil", 0, 0, nullptr, key,
                                          nullptr),
              kStatusOk);
    server_->dispatch(wire::MessageWriter::reply(wire::S_DATAFILE_OPEN, file_->convId())
                          .u32(unicode ? 0x8 : 0)
                          .finish());
    server_->takeSent();
    ASSERT_EQ(RRecord::open(&record_, file_, number), kStatusOk);
  }
  void header(const std::vector<std::uint16_t>& fields, std::uint16_t reason = 0) {
    server_->dispatch(wire::BuildRecordHeaderReply({record_->convId(), fields, reason}));
  }
  void data(std::vector<wire::RecordDataEntry> entries) {
    server_->dispatch(wire::BuildRecordDataReply({record_->convId(), std::move(entries)}));
  }
  // Opens record 7 with the header listing fields and drops what was sent.
  void openWithHeader(const std::vector<std::uint16_t>& fields, bool unicode = false) {
    open(7, unicode);
    header(fields);
    server_->takeSent();
  }
  // The field numbers of every C_RECORD_DATA_FIELDS sent since the last call.
  std::vector<std::vector<std::uint16_t>> fieldRequests() {
    std::vector<std::vector<std::uint16_t>> requests;
    for (const Message& m : server_->takeSent()) {
      if (numberOf(m) == wire::C_RECORD_DATA_FIELDS) {
        requests.push_back(*wire::ParseRecordDataFields(m.data(), m.size()));
      }
    }
    return requests;
  }
  std::string cellsOf(std::uint16_t field, std::vector<std::uint8_t>* attributes = nullptr) {
    std::int32_t count = 0;
    const TextCell* cells = record_->fieldCells(field, &count);
    std::string text;
    for (std::int32_t i = 0; i < count; ++i) {
      text += char(CellChar(cells[i]));
      if (attributes != nullptr) {
        attributes->push_back(CellAttribute(cells[i]));
      }
    }
    return text;
  }

  QueueServer* server_ = nullptr;
  ROpenDataFile* file_ = nullptr;
  RRecord* record_ = nullptr;
};

// Plays S_PROGRESS reports 4, 2 (older than 4) and 5 to a request, then 6
// with the display cancelling: the display must show 4 and 5 only, and the
// request stay pending until it fails with 249 at 6.
inline void ExpectOldReportsDroppedAndCancelAtNext(QueueServer* server, IRConv* request,
                                                   WatchedProgressDisplay* display) {
  const std::uint32_t id = request->convId();
  server->dispatch(wire::BuildProgressReply({id, 4, 100, "Comparing"}));
  server->dispatch(wire::BuildProgressReply({id, 2, 50, "Comparing"}));
  server->dispatch(wire::BuildProgressReply({id, 5, 150, "Comparing"}));
  EXPECT_EQ(display->positions, (std::vector<std::int32_t>{100, 150}));
  EXPECT_EQ(request->status(), kStatePending);
  display->cancelled = 1;
  server->dispatch(wire::BuildProgressReply({id, 6, 160, "Comparing"}));
  EXPECT_EQ(request->status(), FailedStatus(kStatusCancelled));
}

}  // namespace norvane::recordtest
