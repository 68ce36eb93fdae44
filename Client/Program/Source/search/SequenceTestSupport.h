/*
 * The pieces meet in the fixture: open() installs the peer's script, signs on, opens both
 * conversations and hands the format file's to the field table, after which build() can run
 * SeqBuild against them. The script reads the fixture's members at the moment it answers, so a
 * test steers the replies by setting them before the request goes out. What went over the link is
 * then checked through the recorded commands, and the resulting order by reading its keys back.
 * TearDown undoes it all in an order that matters, because the server talks to a peer that is
 * itself a fixture member.
 */
#pragma once
// Tests of field lists and sequences: a format file that knows a
// few fields by name (found without case) and keeps the custom sequences it
// is given, passing them on to its conversation when it has one; a macro
// recorder that keeps the statement it is given; order cursors made from and
// read as lists of records; and a database with its format file open on a
// scripted peer that answers the sequence requests.

#include <gtest/gtest.h>
#include <strings.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/FieldSpec.h"
#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/SelectionTestSupport.h"
#include "Client/Program/Source/search/SequenceOrdering.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/ScriptedPeer.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/SequenceMessages.h"
#include "Engine/storage/shared/BTreeBlock.h"

namespace norvane::selection::testing_support {

// The map is ordered by field number, and both lookups lean on that: nextFieldInOrder for its
// answer, and findField for which field wins when two names differ in case alone (the lowest
// number). Tests may change the public members directly.
class FieldTable : public FormatFile {
 public:
  FieldTable() : names{{1, "Title"}, {2, "Date"}, {3, "Author"}} {}

  // The pointer leads into the map's own string, so it holds until that entry is changed or
  // erased. An unknown number gives null.
  const char* getFieldName(int field) override {
    const auto it = names.find(field);
    return it == names.end() ? nullptr : it->second.c_str();
  }
  // Compares each name in turn, so "TITLE" and "title" both give 1. The name must not be null,
  // since strcasecmp reads it.
  std::uint16_t findField(const char* name) override {
    for (const auto& [field, text] : names) {
      if (strcasecmp(text.c_str(), name) == 0) return static_cast<std::uint16_t>(field);
    }
    return kNoSuchField;
  }
  // The codes are copied into `stored` before anything is sent, so a test sees the call even
  // without a conversation. The result of the sending is dropped; a test checks it by the commands
  // the peer received.
  void setCustomSequence(int count, const std::uint16_t* codes) override {
    stored.emplace_back(codes, codes + count);
    if (conversation_ != nullptr) {
      (void)conversation_->sendCustomSequence(static_cast<std::uint16_t>(count), codes);
    }
  }
  RFORMATFILE* conversation() override { return conversation_; }
  // upper_bound finds the first number strictly above the one given: with fields 1 to 3, 0 gives
  // 1, 1 gives 2, and 3 gives -1 as the end.
  int nextFieldInOrder(int field) override {
    const auto it = names.upper_bound(field);
    return it == names.end() ? -1 : it->first;
  }
  std::uint32_t getRights() override { return rights; }

  std::map<int, std::string> names;
  std::uint32_t rights = 0;
  std::vector<std::vector<std::uint16_t>> stored;
  // Borrowed: the table takes no reference, so whoever sets it must clear it before letting the
  // conversation go.
  RFORMATFILE* conversation_ = nullptr;
};

// Keeps the text of the statement being recorded.
class StatementRecorder : public MacroRecorder {
 public:
  // The sense is reversed: 0 means that recording is on.
  int notRecording() override { return recording ? 0 : 1; }
  void appendText(const char* text) override { statement += text; }
  // Adds the quotes but escapes nothing, so a quote inside the text appears in the statement as it
  // is.
  void appendQuotedAnsi(const char* text) override {
    statement += '"';
    statement += text;
    statement += '"';
  }
  void endStatement(int) override { statement += "\n"; }

  bool recording = true;
  std::string statement;
};

using linktest::at14;
using linktest::Message;
using linktest::numberOf;
using linktest::PumpUntil;
using linktest::replyTo;

// An order cursor holding the records in the order given.
inline IDESC* MakeOrder(LLFCB* file, const std::vector<std::uint32_t>& records) {
  IDESC* cursor = IDESC::createTemporary(file);
  // The keys lie back to back, three bytes each: record i fills bytes 3i to 3i+2, so three records
  // make 9 bytes.
  std::vector<std::uint8_t> keys(records.size() * 3);
  for (size_t i = 0; i < records.size(); ++i) PutKeyNumber(3, keys.data() + 3 * i, records[i]);
  // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
  EXPECT_EQ(IDESC::appendFixedKeys(cursor, 3, keys.data(), static_cast<uint32_t>(keys.size())),
            kStatusOk);
  return cursor;
}

// Reads the whole order from its start, whatever position the cursor had, and leaves that position
// changed.
inline std::vector<std::uint32_t> KeysOf(IDESC* cursor) {
  std::vector<std::uint32_t> out;
  // The loop below advances by three bytes a key, so another width would make it read across key
  // boundaries.
  EXPECT_EQ(cursor->keyWidth(), 3u);
  cursor->clearPosition();
  const std::uint8_t* key = nullptr;
  std::uint32_t length = 0;
  std::uint32_t run = 0;
  // From the cleared position a step of 1 reaches the first key. Each step also tells how many
  // keys lie together from `key` on, and the next step moves by that many: after a run of 4, read
  // at offsets 0, 3, 6 and 9, it moves by 4. Any status but kStatusOk ends the reading.
  for (Status st = IDESC::step(cursor, &key, &length, nullptr, nullptr, 1, &run); st == kStatusOk;
       st = IDESC::step(cursor, &key, &length, nullptr, nullptr, static_cast<int>(run), &run)) {
    for (std::uint32_t i = 0; i < run; ++i) out.push_back(KeyNumberAt(3, key + 3 * i));
  }
  return out;
}

inline FieldSpec OneField(std::uint16_t field, bool descending) {
  FieldSpec spec;
  spec.setField(field, descending);
  return spec;
}

// Goes through the parser instead of setting codes, so a test using it also relies on "*" being
// accepted.
inline FieldSpec AllFields() {
  FieldSpec spec;
  EXPECT_EQ(spec.parse(u"*", nullptr), S_OK);
  return spec;
}

// Lets the link deliver whatever is on its way.
inline void PumpAWhile() {
  // The condition holds from the start, so no round waits for a particular event. This suits a
  // test that expects nothing to arrive and so has no condition to wait for.
  for (int i = 0; i < 20; ++i) PumpUntil([] { return true; });
}

inline FieldSpec List(const std::vector<std::uint16_t>& codes) {
  FieldSpec spec;
  spec.setList(static_cast<int>(codes.size()), codes.data());
  return spec;
}

// A database and its format file open on the scripted peer, which answers
// the sequence requests with the order the test sets and the database-order
// request with S_END or the failure the test sets.
class SequencePeerTest : public LocalFileTest {
 protected:
  // The ASSERTs here leave this function but not the test that called it; a test that must not go
  // on after a failed open has to check for a fatal failure itself.
  void open(std::uint32_t level) {
    const ScriptedPeer::Script hello = ScriptedPeer::signOn(level, 0);
    // `hello` is captured by value because the script is used after open() has returned. Through
    // `this` the members are read afresh for each command, so a new sequence_ applies from the
    // next request on.
    peer_.setScript([this, hello](ScriptedPeer& peer, const Message& command) {
      hello(peer, command);
      const std::uint16_t number = numberOf(command);
      const std::uint32_t conversation = at14(command);
      if (number == wire::C_DATAFILE_OPEN) {
        peer.reply(wire::BuildDataFileOpenReply(conversation, 0));
      } else if (number == wire::C_FMTFILE_OPEN) {
        wire::FmtFileOpenReply reply;
        reply.conversation = conversation;
        peer.reply(wire::BuildFmtFileOpenReply(reply, wire::S_FMTFILE_OPEN));
      } else if (number == wire::C_SEQUENCE_BUILD_ONEFIELD ||
                 number == wire::C_SEQUENCE_BUILD_CUSTOM) {
        // With answers switched off the request gets neither data nor S_END, which keeps a build
        // waiting.
        if (!answerSequences_) return;
        peer.reply(sequenceReply(conversation));
        // A custom build is answered by two messages, the data and then S_END; a one-field build
        // ends with its data.
        if (number == wire::C_SEQUENCE_BUILD_CUSTOM) {
          peer.reply(replyTo(conversation, wire::S_END));
        }
      } else if (number == wire::C_SEQUENCE_CUSTOM_GET) {
        // The length is in bytes, two for each value: five values go out as 10 bytes.
        peer.reply(wire::BuildSequenceCustomReply(
            conversation, reinterpret_cast<const std::uint8_t*>(customSequences_.data()),
            customSequences_.size() * 2));
      } else if (number == wire::C_ORDER_DATABASE) {
        if (orderFailure_ == 0) {
          peer.reply(replyTo(conversation, wire::S_END));
        } else {
          wire::FailReply fail;
          fail.conversation = conversation;
          fail.code = orderFailure_;
          peer.reply(wire::BuildFailReply(fail));
        }
      }
    });
    server_ = ScriptedServer::create(&peer_);
    ASSERT_NE(server_, nullptr);
    ASSERT_EQ(server_->open(), kStatusOk);
    ROpenDataFile* file = nullptr;
    ASSERT_EQ(ROpenDataFile::openOnServer(&file, server_, "/cards.fil", 0, 0, nullptr,
                                          DatabaseKey(), nullptr),
              kStatusOk);
    database_ = new LFCB();
    database_->conversation = file;
    // The fixture's own reference, given back in TearDown.
    database_->addRef();
    ASSERT_EQ(RFORMATFILE::openOnServer(&format_, server_, "/cards.fmt", nullptr, 0, false, nullptr,
                                        nullptr),
              S_OK);
    // Both opens are answered through the link, so their states change while it is pumped. The
    // format file counts as settled once its status is neither 0 nor kStatusOpenSent, which
    // includes a failure; the check after the wait tells the two apart.
    ASSERT_TRUE(PumpUntil([&] {
      return StatusState(file->status()) >= kStateDone && format_->status() != 0 &&
             format_->status() != RFORMATFILE::kStatusOpenSent;
    }));
    ASSERT_EQ(format_->status(), RFORMATFILE::kStatusOpened);
    // From here on a custom sequence given to the field table also goes to the peer.
    fields_.conversation_ = format_;
  }
  // Bitmaps and the order go while the database and server still exist. The table's borrowed
  // pointer is cleared before the format file is released. The server goes last, and the pumping
  // waits until it is deleted, since peer_ is destroyed with the fixture and must not be used
  // after that. The null checks cover an open() that stopped halfway.
  void TearDown() override {
    for (BMCB* b : bitmaps_) BMCB::release(b);
    if (order_ != nullptr) DiscardOrder(order_);
    fields_.conversation_ = nullptr;
    if (format_ != nullptr) format_->Release();
    LFCB::safeRelease(database_);
    if (server_ != nullptr) {
      server_->release();
      EXPECT_TRUE(PumpUntil([&] { return peer_.serverDeleted(); }));
    }
    LocalFileTest::TearDown();
  }

  // The message is built with room for all the keys, which are then written in place from
  // kSequenceDataOffset on. With width 3, records 5 and 9 land at offsets 0 and 3 of the data.
  Message sequenceReply(std::uint32_t conversation) const {
    Message reply = wire::BuildSequenceDataReply(conversation, width_,
                                                 static_cast<std::uint32_t>(sequence_.size()));
    for (size_t i = 0; i < sequence_.size(); ++i) {
      PutKeyNumber(static_cast<int>(width_), reply.data() + wire::kSequenceDataOffset + i * width_,
                   sequence_[i]);
    }
    return reply;
  }
  // The fixture keeps the bitmap and releases it in TearDown, so a test must not release it for
  // itself.
  BMCB* bitmap(const std::vector<std::uint32_t>& records) {
    bitmaps_.push_back(MakeBitmap(records));
    return bitmaps_.back();
  }
  // SeqBuild waiting for its request.
  Status build(FieldSpec spec, BMCB* records, bool storeCustom = false, bool reorder = false) {
    // The spec is this call's own copy, so the caller's stays as it was whatever SeqBuild does
    // with it.
    return SeqBuild(&order_, nullptr, database_, file_, &spec, storeCustom, reorder, records,
                    &fields_, nullptr);
  }
  std::vector<Message> sent(std::uint16_t number) const {
    std::vector<Message> out;
    for (const Message& m : peer_.commands())
      if (numberOf(m) == number) out.push_back(m);
    return out;
  }
  // The numbers of the sequence-related commands, in the order sent.
  std::vector<std::uint16_t> sequenceCommands() const {
    // Opening and sign-on commands are left out and repeats are kept, so a test can compare the
    // complete list with what it expects.
    const std::set<std::uint16_t> wanted = {wire::C_SEQUENCE_CUSTOM_SET, wire::C_ORDER_DATABASE,
                                            wire::C_SEQUENCE_BUILD_ONEFIELD,
                                            wire::C_SEQUENCE_BUILD_CUSTOM};
    std::vector<std::uint16_t> out;
    for (std::uint16_t n : peer_.commandNumbers())
      if (wanted.count(n) != 0) out.push_back(n);
    return out;
  }
  // 0 stands for a bitmap without a server copy.
  std::uint32_t bitmapConversation(BMCB* records) const {
    return records->serverCopy() != nullptr ? records->serverCopy()->convId() : 0;
  }

  ScriptedPeer peer_;
  ScriptedServer* server_ = nullptr;
  LFCB* database_ = nullptr;
  RFORMATFILE* format_ = nullptr;
  FieldTable fields_;
  std::vector<BMCB*> bitmaps_;
  IDESC* order_ = nullptr;
  std::atomic<bool> answerSequences_{true};
  std::vector<std::uint32_t> sequence_;
  // Bytes per key in the peer's reply. Each record in sequence_ must fit, and KeysOf expects 3.
  std::uint32_t width_ = 3;
  // 0 lets the database-order request succeed; any other value is sent back as its failure code.
  std::int32_t orderFailure_ = 0;
  // The custom sequences the peer answers with (count, codes, stale value
  // per record).
  std::vector<std::uint16_t> customSequences_;
};

}  // namespace norvane::selection::testing_support
