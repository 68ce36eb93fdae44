/*
 * Checks the bytes and the life cycle of the long data-file requests against a test server that
 * records what is sent and lets a test dispatch replies by hand. A test starts a request on the
 * database opened in SetUp, takes the one command it sent, then feeds progress, data or failure
 * replies addressed to the request's conversation id and reads the resulting status. Small fakes
 * stand in for the cursor, the field list and the term listener, so the tests can see what a
 * request holds, passes on or refuses. The sent queue has to be drained between steps, because
 * releasing a request can add a close command to it.
 */
#include "Client/Program/Source/serverlink/DataFileRequests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/RecordTestSupport.h"
#include "Client/Program/Source/services/commands/ProgressDisplayTestSupport.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/FieldTermMessages.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/ProgressMessages.h"
#include "Engine/service/shared/SequenceMessages.h"

namespace norvane {
namespace {

using namespace recordtest;

// A cursor that lives on the test's stack: addRef and release only count and never delete, so the
// count can still be read after a request has let go.
class FakeCursor : public IDESC {
 public:
  Status loadSequence(std::uint32_t countOrKind, const std::uint8_t* data,
                      std::uint32_t length) override {
    loadedKind = countOrKind;
    loaded.assign(data, data + length);
    // The test chooses this result beforehand, which lets it play a cursor that rejects its data
    // after having received them.
    return result;
  }
  void addRef() override { ++uses; }
  void release() override { --uses; }
  // Starts at 1 for the test's own use, so 2 means a live request holds the cursor and a return to
  // 1 means it was let go.
  int uses = 1;
  Status result = kStatusOk;
  std::uint32_t loadedKind = 0;
  std::vector<std::uint8_t> loaded;
};

// The kind and the entries are set independently, so a test can pair a kind that is not a list
// with entries that would otherwise be sendable.
class FakeFields : public FieldSpec {
 public:
  FakeFields(int kind, std::vector<std::uint16_t> entries)
      : kind_(kind), entries_(std::move(entries)) {}
  int kind() const override { return kind_; }
  std::vector<std::uint16_t> wireEntries() const override { return entries_; }

 private:
  int kind_;
  std::vector<std::uint16_t> entries_;
};

class TermListener : public IndexTermListener {
 public:
  void termFound(const std::u16string& term, std::uint8_t kind) override {
    found = term;
    foundKind = kind;
  }
  std::u16string found;
  // Starts at a value the test never sends, so a listener that was not called cannot be mistaken
  // for one that got kind 0 or 1.
  std::uint8_t foundKind = 0xFF;
};

class DataFileRequestsTest : public RecordConversationTest {
 protected:
  void SetUp() override {
    RecordConversationTest::SetUp();
    open();
    // Opening the database sends messages of its own; they are dropped here so that sentOne finds
    // only the request's command.
    server_->takeSent();
  }
  // The one message sent since the last call.
  Message sentOne() {
    // Taking the messages also empties the queue. A wrong count fails the test without stopping
    // it, hence the guard before the first element is read.
    std::vector<Message> sent = server_->takeSent();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? Message{} : sent[0];
  }
  // The sequence number orders the reports and decides which are stale; the value is the position
  // a display may show.
  void progress(IRConv* request, std::uint32_t sequence, std::uint32_t value,
                const std::string& text) {
    server_->dispatch(wire::BuildProgressReply({request->convId(), sequence, value, text}));
  }
};

TEST_F(DataFileRequestsTest, TheThreeOperationsSendTheirCommandOnTheDatabaseAndEndWithSEnd) {
  using Starter = Status (ROpenDataFile::*)(ROPERATION**, ProgressDisplay*);
  const struct {
    Starter start;
    std::uint16_t command;
  } rows[] = {
      {&ROpenDataFile::purgeDeletedFields, wire::C_PURGE_DELETED_FIELDS},
      {&ROpenDataFile::upgradeImageFormat, wire::C_UPGRADE_IMAGE_FORMAT},
      {&ROpenDataFile::adjustIndexing, wire::C_ADJUST_INDEXING},
  };
  // The call goes through a local: g++ 12 with -fsanitize=undefined reads a
  // wrong `this` for a member-pointer call on a member (`(file_->*start)()`).
  ROpenDataFile* const file = file_;
  for (const auto& row : rows) {
    ROPERATION* request = nullptr;
    ASSERT_EQ((file->*row.start)(&request, nullptr), kStatusOk);
    const Message sent = sentOne();
    EXPECT_EQ(numberOf(sent), row.command);
    // The command has a single operand: the database's conversation id at offset 18, four bytes,
    // which makes 22.
    EXPECT_EQ(sent.size(), 22u);
    EXPECT_EQ(at14(sent), request->convId());
    EXPECT_EQ(getLe32(sent.data() + 18), file_->convId());
    EXPECT_EQ(request->status(), kStatePending);
    progress(request, 0, 10, "x");  // no display: ignored
    server_->dispatch(wire::BuildNoticeReply(wire::S_END, request->convId()));
    EXPECT_EQ(request->status(), kStateDone) << row.command;
    request->Release();
  }
  // An engine error fails the request with its code.
  ROPERATION* request = nullptr;
  ASSERT_EQ(file_->purgeDeletedFields(&request, nullptr), kStatusOk);
  // The wire carries the bare error code; the request packs it into its status as (error << 16) |
  // 3.
  server_->dispatch(
      wire::BuildFailReply({request->convId(), StatusCode(kStatusRefusedByRights), 0}));
  EXPECT_EQ(request->status(), FailedStatus(kStatusRefusedByRights));
  request->Release();
}

TEST_F(DataFileRequestsTest, ProgressIgnoresOldReportsAndACancelFailsWith249AtTheNext) {
  WatchedProgressDisplay display;
  ROPERATION* request = nullptr;
  ASSERT_EQ(file_->purgeDeletedFields(&request, &display), kStatusOk);
  server_->takeSent();
  progress(request, 3, 30, "three");
  progress(request, 1, 10, "one");  // older: the display does not move
  progress(request, 4, 40, "");     // an operation shows empty texts as well
  // Report 1 comes after report 3 and is dropped, so 10 is missing, while 40 is there although its
  // text is empty.
  EXPECT_EQ(display.positions, (std::vector<std::int32_t>{30, 40}));
  EXPECT_EQ(display.texts, (std::vector<std::string>{"three", ""}));
  EXPECT_EQ(request->status(), kStatePending);
  // Setting the flag does nothing by itself: the request looks at it only while handling a report,
  // so it stays pending until report 5 arrives.
  display.cancelled = 1;
  progress(request, 5, 50, "five");
  // With code 249 the status is (249 << 16) | 3, that is 0xF90003.
  EXPECT_EQ(request->status(), FailedStatus(kStatusCancelled));
  // Later messages of the cancelled request change nothing.
  progress(request, 6, 60, "six");
  // Position 50 was still shown by the report that noticed the cancel; 60 is absent because a
  // failed request no longer passes reports to the display.
  EXPECT_EQ(display.positions, (std::vector<std::int32_t>{30, 40, 50}));
  EXPECT_EQ(request->status(), FailedStatus(kStatusCancelled));
  request->Release();
  // Its release closes the conversation on the wire.
  const Message close = sentOne();
  EXPECT_EQ(numberOf(close), wire::C_CONV_CLOSE);
}

TEST_F(DataFileRequestsTest, OrderingNamesTheSourceAndSkipsEmptyReportsAfterTheFirst) {
  WatchedProgressDisplay display;
  RecordingConv* source = new RecordingConv(server_);
  RORDER* request = nullptr;
  // A missing source is refused before anything is sent, with the same code as a lack of memory.
  EXPECT_EQ(RORDER::start(&request, file_, nullptr, &display), kStatusOutOfMemory);
  EXPECT_TRUE(server_->takeSent().empty());
  ASSERT_EQ(RORDER::start(&request, file_, source, &display), kStatusOk);
  const Message sent = sentOne();
  EXPECT_EQ(numberOf(sent), wire::C_ORDER_DATABASE);
  // Two conversation ids of four bytes follow offset 18, the database and then the source: 18 + 4
  // + 4 = 26.
  EXPECT_EQ(sent.size(), 26u);
  EXPECT_EQ(getLe32(sent.data() + 18), file_->convId());
  EXPECT_EQ(getLe32(sent.data() + 22), source->convId());
  progress(request, 0, 0, "");  // the first report is shown even without text
  progress(request, 1, 5, "");  // later empty ones are not
  progress(request, 2, 7, "key");
  // Position 5 was dropped with its empty text. Position 0 stays because it came with the first
  // report, and 7 because it has a text.
  EXPECT_EQ(display.positions, (std::vector<std::int32_t>{0, 7}));
  server_->dispatch(wire::BuildNoticeReply(wire::S_END, request->convId()));
  EXPECT_EQ(request->status(), kStateDone);
  request->Release();
  source->Release();
}

TEST_F(DataFileRequestsTest, OrderDatabaseSyncHandsOutTheRunningRequestOrFailsToStart) {
  RecordingConv* source = new RecordingConv(server_);
  RORDER* running = nullptr;
  // Passing an out pointer makes the call return at once with the request still pending; without
  // one it would wait for a reply that this test never dispatches.
  ASSERT_EQ(OrderDatabaseSync(file_, source, nullptr, &running), kStatusOk);
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(running->status(), kStatePending);
  EXPECT_EQ(numberOf(sentOne()), wire::C_ORDER_DATABASE);
  running->Release();
  // The release above may have queued a close command, which is of no interest here.
  server_->takeSent();
  EXPECT_EQ(OrderDatabaseSync(file_, nullptr, nullptr, &running), kStatusOutOfMemory);
  EXPECT_EQ(running, nullptr);
  // With no out pointer a successful start would wait, but the missing database makes the start
  // fail first, so the call returns its error.
  EXPECT_EQ(OrderDatabaseSync(nullptr, source, nullptr, nullptr), kStatusOutOfMemory);
  source->Release();
}

TEST_F(DataFileRequestsTest, AOneFieldSequenceLoadsTheFinalDataIntoItsCursor) {
  FakeCursor cursor;
  RecordingConv* set = new RecordingConv(server_);
  RSEQ* request = nullptr;
  // The third conversation is required and the second is optional: a null third is refused here,
  // while a null second is accepted below and sent as id 0.
  EXPECT_EQ(RSEQ::start(&request, &cursor, file_, nullptr, nullptr, 2, 1, nullptr),
            kStatusOutOfMemory);
  ASSERT_EQ(RSEQ::start(&request, &cursor, file_, nullptr, set, 2, 1, nullptr), kStatusOk);
  // Exactly one use was added, so the refused start before it left none behind.
  EXPECT_EQ(cursor.uses, 2);
  const std::optional<wire::SequenceBuildCommand> sent =
      wire::ParseSequenceBuildCommand(sentOne().data(), wire::kOneFieldLength);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->number, wire::C_SEQUENCE_BUILD_ONEFIELD);
  EXPECT_EQ(sent->database, file_->convId());
  EXPECT_EQ(sent->formatFile, 0u);
  EXPECT_EQ(sent->bitmap, set->convId());
  EXPECT_EQ(sent->field, 2u);
  EXPECT_EQ(sent->option, 1u);

  // The 4 comes back as the cursor's countOrKind, and the 2 entries make a body of 8 bytes.
  // Marking its fourth byte shows that the cursor gets the body from its first byte on, without
  // the header.
  std::vector<std::uint8_t> reply = wire::BuildSequenceDataReply(request->convId(), 4, 2);
  reply[wire::kSequenceDataOffset + 3] = 9;
  server_->dispatch(reply);
  EXPECT_EQ(request->status(), kStateDone);
  EXPECT_EQ(cursor.loadedKind, 4u);
  EXPECT_EQ(cursor.loaded.size(), 8u);
  EXPECT_EQ(cursor.loaded[3], 9);
  request->Release();
  EXPECT_EQ(cursor.uses, 1);

  // A cursor that refuses the data fails the request with its code; data
  // that reach past the message fail it as not understood.
  cursor.result = kStatusOutOfMemory;
  ASSERT_EQ(RSEQ::start(&request, &cursor, file_, nullptr, set, 2, 0, nullptr), kStatusOk);
  server_->dispatch(wire::BuildSequenceDataReply(request->convId(), 4, 1));
  EXPECT_EQ(request->status(), FailedStatus(kStatusOutOfMemory));
  request->Release();
  ASSERT_EQ(RSEQ::start(&request, &cursor, file_, nullptr, set, 2, 0, nullptr), kStatusOk);
  reply = wire::BuildSequenceDataReply(request->convId(), 4, 1);
  // The length field now claims 400 bytes, far more than the one entry that the message carries.
  putLe32(reply.data() + wire::kSequenceDataLengthOffset, 400);
  // Earlier replies left data in the cursor; clearing them lets the check below prove that it was
  // not called for the overlong reply.
  cursor.loaded.clear();
  server_->dispatch(reply);
  EXPECT_EQ(request->status(), FailedStatus(kStatusNotUnderstood));
  EXPECT_TRUE(cursor.loaded.empty());
  request->Release();
  set->Release();
  server_->takeSent();
}

TEST_F(DataFileRequestsTest, ACustomSequenceGoesOnlyForAFieldList) {
  FakeCursor cursor;
  RecordingConv* format = new RecordingConv(server_);
  RecordingConv* set = new RecordingConv(server_);
  RSEQNEW* request = nullptr;
  // The entry list is the same for the three kinds, so the refusal can come only from the kind.
  for (const int kind : {FieldSpec::kNone, FieldSpec::kOneField, FieldSpec::kAllFields}) {
    EXPECT_EQ(RSEQNEW::start(&request, &cursor, file_, format, set, FakeFields(kind, {3}), true,
                             false, nullptr),
              kStatusNotQueued)
        << kind;
    EXPECT_EQ(request, nullptr);
  }
  EXPECT_TRUE(server_->takeSent().empty());
  // A refused start must not keep a use of the cursor, or nothing would ever give it back.
  EXPECT_EQ(cursor.uses, 1);

  WatchedProgressDisplay display;
  ASSERT_EQ(RSEQNEW::start(&request, &cursor, file_, format, set,
                           FakeFields(FieldSpec::kList, {3, 0x8005}), false, true, &display),
            kStatusOk);
  const Message sent = sentOne();
  const std::optional<wire::CustomSequenceBuildCommand> parsed =
      wire::ParseCustomSequenceBuildCommand(sent.data(), sent.size());
  ASSERT_TRUE(parsed);
  // The count takes two bytes at offset 34, so the entries begin at 36; two entries of two bytes
  // bring the total to 40.
  EXPECT_EQ(sent.size(), 36u + 4);
  EXPECT_EQ(parsed->dataFile, file_->convId());
  EXPECT_EQ(parsed->formatFile, format->convId());
  EXPECT_EQ(parsed->bitmap, set->convId());
  // Flag A is bit 0 and flag B is bit 1; with only B set the options are 2.
  EXPECT_EQ(parsed->options, 2u);
  EXPECT_EQ(parsed->keys, (std::vector<std::uint16_t>{3, 0x8005}));
  // The custom build shows texts, not positions.
  progress(request, 0, 12, "text");
  EXPECT_EQ(display.texts, (std::vector<std::string>{"text"}));
  EXPECT_TRUE(display.positions.empty());
  request->Release();
  format->Release();
  set->Release();
  server_->takeSent();
}

TEST_F(DataFileRequestsTest, AnIndexTermSearchSendsUtf8AndHandsTheTermToItsListener) {
  auto* listener = new TermListener;
  RecordingConv* format = new RecordingConv(server_);
  RNEXTINDEXTERM* request = nullptr;
  ASSERT_EQ(file_->findNextIndexTerm(&request, format, 4, u"", 8, listener), kStatusOk);
  Message sent = sentOne();
  // The search text begins at offset 33 and is empty, so only its closing zero byte follows: 33 +
  // 1 = 34.
  EXPECT_EQ(sent.size(), 34u);
  EXPECT_EQ(sent[33], 0);
  EXPECT_EQ(getLe16(sent.data() + wire::kFlagsOffset) & wire::kFlagUtf8, wire::kFlagUtf8);
  const std::optional<wire::IndexFindNextCommand> parsed =
      wire::ParseIndexFindNextCommand(sent.data(), sent.size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->dataFile, file_->convId());
  EXPECT_EQ(parsed->formatFile, format->convId());
  EXPECT_EQ(parsed->options, 8u);
  EXPECT_EQ(parsed->field, 4u);
  // The true in the reply reaches the listener as kind 1, and the five UTF-8 bytes become three
  // UTF-16 characters.
  server_->dispatch(wire::BuildIndexFindNextReply({request->convId(), true, "\xC3\xA9t\xC3\xA9"}));
  EXPECT_EQ(request->status(), kStateDone);
  EXPECT_EQ(listener->found, u"\u00E9t\u00E9");
  EXPECT_EQ(listener->foundKind, 1);
  request->Release();

  // Both the format conversation and the listener may be null; the search is still sent.
  ASSERT_EQ(file_->findNextIndexTerm(&request, nullptr, 4, u"\u00E9", 0, nullptr), kStatusOk);
  sent = sentOne();
  // The explicit length of 3 keeps the closing zero in the expected string; a plain literal would
  // stop before it.
  EXPECT_EQ(std::string(sent.begin() + 33, sent.end()), std::string("\xC3\xA9\0", 3));
  server_->dispatch(
      wire::BuildFailReply({request->convId(), StatusCode(kStatusNoFurtherIndexEntry), 0}));
  EXPECT_EQ(request->status(), FailedStatus(kStatusNoFurtherIndexEntry));
  request->Release();
  // The listener is on the heap and counted, so the test gives up its own reference instead of
  // deleting it.
  listener->release();
  format->Release();
}

}  // namespace
}  // namespace norvane
