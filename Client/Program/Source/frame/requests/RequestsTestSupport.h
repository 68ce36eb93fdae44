#pragma once
// Tests of the engine request commands: a database open on an in-process
// server queue (its replies built with the shared bodies), a format file
// of named fields and a format with the built-in term rules, and a sink
// that counts the completions it is told of.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/storage/shared/TermRules.h"
#include "Platform/core/AsciiCase.h"

namespace norvane::requesttest {

// Fields 1 "title", 2 "colour", 3 "price" (field 0 has no name).
class NamedFieldsFile final : public FormatFile {
 public:
  int getFieldCount() override { return static_cast<int>(names_.size()); }
  const char* getFieldName(int field) override {
    return field > 0 && field < getFieldCount() ? names_[field].c_str() : nullptr;
  }
  std::uint16_t findFieldByName(const char* name) override {
    if (name == nullptr || *name == '\0') return kEmptyFieldName;
    for (int field = 1; field < getFieldCount(); ++field) {
      if (EqualsIgnoringAsciiCase(names_[field], name)) return static_cast<std::uint16_t>(field);
    }
    return kNoSuchField;
  }
  std::uint16_t fieldAttributes(int) override { return 0; }
  int pictureField() override { return -1; }
  RFORMATFILE* conversation() override { return conversation_; }
  void setConversation(RFORMATFILE* conversation) { conversation_ = conversation; }

 private:
  std::vector<std::string> names_{"", "title", "colour", "price"};
  RFORMATFILE* conversation_ = nullptr;
};

// A format of that file with the built-in rule set 3.
class RulesFormat final : public Format {
 public:
  explicit RulesFormat(FormatFile* file) : file_(file), rules_(TermRules::builtIn(3)) {}
  ~RulesFormat() override { rules_->release(); }
  FormatFile* formatFile() override { return file_; }
  const TermRules* termRules() override { return rules_; }
  TermRules* rules() { return rules_; }

 private:
  FormatFile* file_;
  TermRules* rules_;
};

class CountingSink final : public CommandSink {
 public:
  void onCommandComplete(Command*) override { ++completions; }
  bool canInteract() override { return false; }
  int completions = 0;
};

class QueueDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = linktest::QueueServer::create(&serverDeleted_);
    ASSERT_NE(server_, nullptr);
    server_->signOn();
    server_->takeSent();
    DatabaseKey key;
    ROpenDataFile* file = nullptr;
    ASSERT_EQ(
        ROpenDataFile::openOnServer(&file, server_, "/data/cards.fil", 0, 0, nullptr, key, nullptr),
        kStatusOk);
    server_->dispatch(
        wire::MessageWriter::reply(wire::S_DATAFILE_OPEN, file->convId()).u32(0).finish());
    server_->takeSent();
    database_ = new selection::LFCB();
    database_->conversation = file;
    database_->addRef();
    formatFile_ = new NamedFieldsFile();
  }
  void TearDown() override {
    for (selection::RECHDR* record : records_) selection::RECHDR::release(record);
    selection::LFCB::safeRelease(database_);
    formatFile_->release();
    server_->release();
    EXPECT_TRUE(serverDeleted_);
  }
  // Record n of the database with its header in (fields 1 to 3).
  selection::RECHDR* record(std::int32_t number) {
    selection::RECHDR* header = selection::RECHDR::get(database_, number);
    EXPECT_NE(header, nullptr);
    if (header == nullptr) return nullptr;
    records_.push_back(header);
    if (header->recordCopy != nullptr && number >= 0) {
      server_->dispatch(wire::BuildRecordHeaderReply({header->recordCopy->convId(), {1, 2, 3}, 0}));
    }
    server_->takeSent();
    return header;
  }
  // The one message sent since the last call.
  linktest::Message sentOne() {
    std::vector<linktest::Message> sent = server_->takeSent();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? linktest::Message{} : sent[0];
  }

  linktest::QueueServer* server_ = nullptr;
  bool serverDeleted_ = false;
  selection::LFCB* database_ = nullptr;
  NamedFieldsFile* formatFile_ = nullptr;
  std::vector<selection::RECHDR*> records_;
};

}  // namespace norvane::requesttest
