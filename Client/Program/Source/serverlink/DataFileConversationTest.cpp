/*
 * Drives a data-file conversation against a queue server that stands on the local engine. A test
 * opens the conversation, reads the commands it queued with takeSent, feeds replies back through
 * dispatch, and checks status, flags and what the sinks were given. The fixture holds the server
 * and one conversation; a test that opens several releases file_ and clears it in between.
 * Commands stay queued until taken, so a test empties the queue before it checks what a later step
 * sent.
 */
#include "Client/Program/Source/serverlink/DataFileConversation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/serverlink/BitmapRequests.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/storage/shared/BitmapWireForm.h"
#include "Engine/storage/shared/Hash64.h"

namespace norvane {
namespace {

using namespace linktest;

// Records every notification it is given.
class PairSink : public NotifySink2 {
 public:
  int notify(int first, int second) override {
    calls.emplace_back(first, second);
    return 0;
  }
  // Kept in order of arrival, so that comparing whole lists shows a missing, an extra or a
  // misplaced notification alike.
  std::vector<std::pair<int, int>> calls;
};

class OpenDataFileTest : public ::testing::Test {
 protected:
  // The last takeSent drops whatever the sign-on queued, so that a test sees only what its own
  // conversation sends.
  void SetUp() override {
    server_ = QueueServer::create(&serverDeleted_);
    ASSERT_NE(server_, nullptr);
    server_->signOn();
    server_->takeSent();
  }
  // The conversation is released before its server. The server is then expected to be deleted at
  // once, so a reference that a test leaves behind shows up as a failure here.
  void TearDown() override {
    if (file_ != nullptr) {
      file_->Release();
    }
    server_->release();
    EXPECT_TRUE(serverDeleted_);
  }
  // Mode 0x11 and format file 77 are fixed here, and the first test looks for them in the command.
  // The assertion ends only this helper, not the calling test, so after a failed open the test
  // still runs on.
  void open(const std::uint8_t* passwordKey = nullptr, const std::uint8_t* digest = nullptr) {
    ASSERT_EQ(ROpenDataFile::openOnServer(&file_, server_, "/data/cards.fil", 0x11, 77, passwordKey,
                                          key_, digest),
              kStatusOk);
  }
  // Opens and takes the open command off the queue.
  void openQuietly() {
    open();
    server_->takeSent();
  }
  // Addresses the reply by the conversation's number, so file_ must be open.
  void reply(std::uint16_t code, const Message& body = {}) {
    server_->dispatch(replyTo(file_->convId(), code, body));
  }
  // For messages that already carry the number of the conversation they are meant for, which may
  // be a request's and not the data file's.
  void reply(const Message& whole) { server_->dispatch(whole); }
  // Empties the queue as it reads, so a second call gives only what was sent since the first.
  std::vector<std::uint16_t> sentNumbers() {
    std::vector<std::uint16_t> numbers;
    for (const Message& m : server_->takeSent()) {
      numbers.push_back(numberOf(m));
    }
    return numbers;
  }

  QueueServer* server_ = nullptr;
  bool serverDeleted_ = false;
  // Holds no key until a test sets one from text, which must be done before the open that passes
  // it on.
  DatabaseKey key_;
  // Null means there is nothing to release. A test that releases the conversation itself must
  // clear this, or TearDown would release it a second time.
  ROpenDataFile* file_ = nullptr;
};

TEST_F(OpenDataFileTest, AConnectedServerGetsTheOpenCommandWithModeFormatFileAndPath) {
  open();
  EXPECT_EQ(file_->status(), ROpenDataFile::kStatusOpenSent);
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(at14(sent[0]), file_->convId());
  const auto command = wire::ParseDataFileOpenCommand(sent[0]);
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->mode, 0x11);
  EXPECT_EQ(command->formatFileConversation, 77u);
  EXPECT_EQ(command->challenge, 0u);  // no key: nothing to check
  EXPECT_EQ(command->answer, wire::Digest16{});
  EXPECT_EQ(command->name, "/data/cards.fil");
  EXPECT_FALSE(command->folderDigest.has_value());
  // Without a digest nothing follows the path: 49 bytes and the 15 of this path make 64, so any
  // trailing field would show in the size.
  EXPECT_EQ(sent[0].size(), 49u + command->name.size());
  EXPECT_STREQ(file_->getName(), "/data/cards.fil");  // the local engine's link name is empty
  // No open reply has come yet; 3 is also the set that open flags of zero give.
  EXPECT_EQ(file_->characterSet(), 3u);
}

TEST_F(OpenDataFileTest, APasswordKeyGoesOutAsTheEngineChecksItAndTheDigestAfterThePath) {
  std::uint8_t key[kPasswordKeyBytes];
  PasswordKeyFromText(key, "database password");
  std::uint8_t digest[20];
  // The bytes run from 0xA0 to 0xB3 and all differ, so a shifted or shortened copy would fail the
  // comparison at the end.
  for (int i = 0; i < 20; ++i) {
    digest[i] = static_cast<std::uint8_t>(0xA0 + i);
  }
  open(key, digest);
  EXPECT_EQ(file_->flags() & 3u,
            ROpenDataFile::kHasPasswordKey | ROpenDataFile::kHasPasswordDigest);
  const auto command = wire::ParseDataFileOpenCommand(server_->takeSent().at(0));
  ASSERT_TRUE(command.has_value());
  ASSERT_NE(command->challenge, 0u);  // 0 would tell the engine there is no answer
  // The engine's check: each half XOR the hash of the challenge's 4 bytes.
  std::uint8_t challengeBytes[4];
  // The hash is taken over the challenge with its low byte first, whatever the byte order of the
  // host.
  putLe32(challengeBytes, command->challenge);
  std::uint8_t hash[8];
  HashBytes64(hash, challengeBytes, sizeof challengeBytes);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(command->answer[i], key[i] ^ hash[i]) << i;
    EXPECT_EQ(command->answer[i + 8], key[i + 8] ^ hash[i]) << i;
  }
  ASSERT_TRUE(command->folderDigest.has_value());
  EXPECT_EQ(std::memcmp(command->folderDigest->data(), digest, 20), 0);
}

TEST_F(OpenDataFileTest, OpenReplyFlagsGiveReadOnlyUnicodeCharacterSetAndRebuildState) {
  // Each row gives an open flag word and the state it must lead to. Bits 5 and 6 carry the
  // character set: for 0x20 the value is 1, which is (4 + 1) mod 4, so the set is 4. Bit 3 marks
  // Unicode and overrides them: 0x68 has both bits set and still gives set 0.
  struct Case {
    const char* name;
    bool shortReply;  // 16 bytes: a 16-bit flag word
    std::uint32_t openFlags;
    std::uint32_t characterSet;
    std::uint32_t flags;
    std::uint32_t stateFlags;
  } const cases[] = {
      // The engine sends (set + 1) mod 4.
      {"ValueZeroIsSetThree", false, 0x00, 3, 0, 0},
      {"ValueOneIsSetFour", false, 0x20, 4, 0, 0},
      {"ValueTwoIsSetOne", false, 0x40, 1, 0, 0},
      {"ValueThreeIsSetTwo", false, 0x60, 2, 0, 0},
      {"UnicodeBitGivesSetZeroWhateverBitsFiveAndSix", false, 0x68, 0, ROpenDataFile::kUnicode, 0},
      {"ReadOnlyAndNewImages", false, 0x5, 3,
       ROpenDataFile::kReadOnly | ROpenDataFile::kNewImageStorage, 0},
      {"WarningsNeedARebuild", false, 0x200, 3, 0, ROpenDataFile::kStateNeedsRebuild},
      {"EngineFlagTen", false, 0x400, 3, 0, ROpenDataFile::kStateEngineFlag10},
      {"OldVersionOnlyAnExtremeRebuild", false, 0x20000, 3, 0, ROpenDataFile::kStateExtremeRebuild},
      {"ShortReplyHasNoBitsSixteenAndUp", true, 0x0009, 0,
       ROpenDataFile::kReadOnly | ROpenDataFile::kUnicode, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openQuietly();
    wire::MessageWriter writer = wire::MessageWriter::reply(wire::S_DATAFILE_OPEN, file_->convId());
    if (c.shortReply) {
      // What follows the 16-bit word is not part of the message.
      writer.u16(static_cast<std::uint16_t>(c.openFlags));
    } else {
      writer.u32(c.openFlags);
    }
    // The length is settled before the two extra bytes are added. A reader that took 32 bits
    // regardless would see 0x00020009, find bit 17 and report an extreme rebuild, which this row
    // expects not to happen.
    Message m = writer.finish();
    if (c.shortReply) {
      m.push_back(0x02);  // bit 17, beyond the message's own length
      m.push_back(0x00);
    }
    reply(m);
    EXPECT_EQ(file_->status(), ROpenDataFile::kStatusOpened);
    EXPECT_EQ(file_->openFlags(), c.openFlags);
    EXPECT_EQ(file_->characterSet(), c.characterSet);
    // The two low bits tell of the password key and digest given at the open, not of the reply, so
    // they are masked out.
    EXPECT_EQ(file_->flags() & ~3u, c.flags);
    EXPECT_EQ(file_->stateFlags(), c.stateFlags);
    // Each row gets a new conversation, so that the flags of one reply cannot carry over into the
    // next.
    file_->Release();
    file_ = nullptr;
  }
}

TEST_F(OpenDataFileTest, RefusalsAndServerFailuresFailTheOpen) {
  openQuietly();
  // The body is the error code 11 in 16 bits, low byte first. It comes back in the status together
  // with the open phase.
  reply(wire::S_FAIL, {11, 0});
  EXPECT_EQ(file_->status(), MakeStatus(11, ROpenDataFile::kPhaseOpen, kStateFailed));
  file_->Release();
  file_ = nullptr;

  bool deleted = false;
  QueueServer* later = QueueServer::create(&deleted);
  // Opening on a server that is still connecting succeeds but sends nothing. Until the open goes
  // out, the conversation reports the server's own status, first pending and then the refused
  // connection.
  later->setStatus(MakeStatus(0, kPhaseConnect, kStatePending));
  ASSERT_EQ(ROpenDataFile::openOnServer(&file_, later, "x.fil", 0, 0, nullptr, key_, nullptr),
            kStatusOk);
  EXPECT_EQ(file_->status(), MakeStatus(0, kPhaseConnect, kStatePending));
  EXPECT_TRUE(later->takeSent().empty());
  later->setStatus(MakeStatus(kStatusConnectionRefused, kPhaseConnect, kStateFailed));
  EXPECT_EQ(file_->status(), MakeStatus(kStatusConnectionRefused, kPhaseConnect, kStateFailed));
  file_->Release();
  file_ = nullptr;
  later->release();
  EXPECT_TRUE(deleted);
}

TEST_F(OpenDataFileTest, AddedRecordsAreHeldUntilTakenAndALaterBatchBeforeThatIsDropped) {
  openQuietly();
  auto* listener = new PairSink();
  file_->setAddedRecordsListener(listener);
  // The notice has a base and a packed set of offsets: 64 with 1, 5 and 17 stands for records 65,
  // 69 and 81.
  reply(wire::BuildRecordsAddedNotice({file_->convId(), 64, PackedBody({1, 5, 17})}));
  reply(wire::BuildRecordsAddedNotice(
      {file_->convId(), 128, PackedBody({0})}));  // before the first was taken
  // The listener only hears that there is something to take, as (0, 0), and hears it once, because
  // the second batch came while the first was held.
  EXPECT_EQ(listener->calls, (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_TRUE(server_->takeSent().empty());  // acknowledged only when taken

  auto* visitor = new PairSink();
  EXPECT_EQ(file_->takeAddedRecords(visitor), kStatusOk);
  EXPECT_EQ(visitor->calls, (std::vector<std::pair<int, int>>{{65, 0}, {69, 0}, {81, 0}}));
  EXPECT_EQ(sentNumbers(), std::vector<std::uint16_t>{wire::C_RECORDS_ADDED_ACK});
  // The batch at 128 was dropped and not queued behind the first, so nothing is left to take.
  EXPECT_EQ(file_->takeAddedRecords(visitor), kStatusNothingToDo);

  // Now the next batch is taken; a damaged one stores nothing.
  Message damaged = PackedBody({3});
  putLe32(damaged.data(), 1);  // a size of one word cannot hold the literals that follow
  reply(wire::BuildRecordsAddedNotice({file_->convId(), 0, damaged}));
  EXPECT_EQ(file_->takeAddedRecords(visitor), kStatusNothingToDo);
  reply(wire::BuildRecordsAddedNotice({file_->convId(), 8, PackedBody({2})}));
  EXPECT_EQ(file_->takeAddedRecords(visitor), kStatusOk);
  EXPECT_EQ(visitor->calls.back(), std::make_pair(10, 0));
  // Two calls for four notices: the first batch and the last one. Neither the dropped nor the
  // damaged batch reached the listener.
  EXPECT_EQ(listener->calls.size(), 2u);
  visitor->release();
  listener->release();
}

TEST_F(OpenDataFileTest, NumericFieldsAreKeptAndAcknowledged) {
  openQuietly();
  EXPECT_EQ(file_->isNumericField(1), 0);  // nothing received yet
  // Bit n of the bitmap stands for field n, low bit first: 0x82 sets bits 1 and 7, and 0x02 in the
  // second byte sets bit 9. The loop goes on to 11 to show that fields past the count of 10 read
  // as not numeric.
  reply(wire::BuildNumericFieldsNotice({file_->convId(), 10, {0x82, 0x02}}));
  EXPECT_EQ(sentNumbers(), std::vector<std::uint16_t>{wire::C_NUMERIC_FIELDS_ACK});
  for (std::uint32_t field = 0; field < 12; ++field) {
    EXPECT_EQ(file_->isNumericField(field), field == 1 || field == 7 || field == 9 ? 1 : 0)
        << field;
  }
  // A bitmap cut short is not read, and not acknowledged.
  Message cut = wire::BuildNumericFieldsNotice({file_->convId(), 24, {0xFF, 0xFF, 0xFF}});
  cut.resize(cut.size() - 1);
  // The total length is corrected to the shortened message, so that what is wrong is the bitmap,
  // two bytes for 24 fields, and not the length in the header.
  putLe32(cut.data() + wire::kTotalLengthOffset, static_cast<std::uint32_t>(cut.size()));
  reply(cut);
  EXPECT_TRUE(server_->takeSent().empty());
  EXPECT_EQ(file_->isNumericField(20), 0);
}

TEST_F(OpenDataFileTest, FileSizeIsAskedOnceAndAskedAgainAfterItChanged) {
  openQuietly();
  auto* listener = new PairSink();
  RSizeConv* request = nullptr;
  ASSERT_EQ(file_->requestFileSize(&request, listener), kStatusOk);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->status(), kStatePending);
  EXPECT_EQ(sentNumbers(), std::vector<std::uint16_t>{wire::C_FILESIZE_GET});
  // The size is 64 bits wide but a notification carries two ints, so the listener gets the low
  // half first: 4096, then 3.
  reply(wire::BuildFileSizeReply(file_->convId(), (std::uint64_t{3} << 32) | 4096));
  EXPECT_EQ(request->status(), kStateDone);
  EXPECT_EQ(listener->calls, (std::vector<std::pair<int, int>>{{4096, 3}}));
  request->Release();

  RSizeConv* again = nullptr;
  ASSERT_EQ(file_->requestFileSize(&again, listener), kStatusOk);
  // Success with a null request means that no reply is awaited: the listener has already been
  // called, and there is nothing to release.
  EXPECT_EQ(again, nullptr);  // answered from the kept size
  EXPECT_TRUE(server_->takeSent().empty());
  EXPECT_EQ(listener->calls.size(), 2u);

  // The notice makes the kept size stale, so the next request goes to the server again.
  reply(wire::S_FILESIZE_CHANGED);
  ASSERT_EQ(file_->requestFileSize(&again, listener), kStatusOk);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(sentNumbers(), std::vector<std::uint16_t>{wire::C_FILESIZE_GET});
  again->Release();  // given up before the answer: the answer finds no request
  reply(wire::BuildFileSizeReply(file_->convId(), 5));
  EXPECT_EQ(listener->calls.size(), 2u);
  listener->release();
}

TEST_F(OpenDataFileTest, RebuildNoticesKeepStateAndStamp) {
  openQuietly();
  wire::Digest20 stamp;
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    stamp[i] = static_cast<std::uint8_t>(i + 1);
  }
  reply(wire::BuildGenerationReply(file_->convId(), stamp));
  EXPECT_EQ(std::memcmp(file_->generation(), stamp.data(), 20), 0);
  reply(wire::S_NEEDS_REBUILDING, {0x81, 0});
  // The state is kept without bit 7 of the byte: 0x85 reads back as 5.
  reply(wire::BuildRebuildingReply(file_->convId(), 0x85));
  EXPECT_EQ(file_->stateFlags(), ROpenDataFile::kStateNeedsRebuild);
  EXPECT_EQ(file_->rebuildState(), 5u);

  stamp[0] = 0xEE;
  // A finished rebuild clears both the rebuild state and the need for one, and its stamp replaces
  // the earlier generation.
  reply(wire::BuildRebuiltReply(file_->convId(), 3, stamp));  // result 3: nothing more
  EXPECT_EQ(file_->rebuildState(), 0u);
  EXPECT_EQ(file_->stateFlags(), 0u);
  EXPECT_EQ(file_->generation()[0], 0xEE);
  EXPECT_EQ(file_->flags() & (ROpenDataFile::kUnicode | ROpenDataFile::kSuperseded), 0u);
  reply(wire::BuildRebuiltReply(file_->convId(), 5, stamp));
  EXPECT_EQ(file_->flags() & ROpenDataFile::kUnicode, ROpenDataFile::kUnicode);
  // Bit 7 is set here as well, and the result still marks the database as superseded.
  reply(wire::BuildRebuiltReply(file_->convId(), 0x86, stamp));
  EXPECT_EQ(file_->flags() & ROpenDataFile::kSuperseded, ROpenDataFile::kSuperseded);
  EXPECT_EQ(file_->status(), ROpenDataFile::kStatusOpenSent);  // notices do not end the open
}

// A rebuilt-database sink that counts what the conversation asks of it.
struct CountingSink final : RebuiltDatabaseSink {
  // The factory is a static function with no object to count on, so the counts are static too.
  // They outlive a test, which therefore has to reset them first.
  static inline int made = 0;
  static inline int refreshed = 0;
  static inline int deleted = 0;
  static inline ROpenDataFile* madeFor = nullptr;
  static RebuiltDatabaseSink* make(ROpenDataFile* conversation) {
    ++made;
    madeFor = conversation;
    return new CountingSink;
  }
  ~CountingSink() override { ++deleted; }
  std::int32_t refresh() override { return ++refreshed; }
};

TEST_F(OpenDataFileTest, ARebuildInPlaceAsksTheConversationsOneSinkToRefresh) {
  CountingSink::made = CountingSink::refreshed = CountingSink::deleted = 0;
  openQuietly();
  wire::Digest20 stamp{};
  // Without a factory nothing is asked.
  reply(wire::BuildRebuiltReply(file_->convId(), 1, stamp));
  // The factory is set for the whole process, not for this conversation, so it is taken away again
  // at the end of the test.
  SetRebuiltDatabaseSinkFactory(&CountingSink::make);
  // The refresh counts are running totals. Only results 1 and 5 add to them, with or without bit
  // 7: 0x81 raises the total from 2 to 3.
  const struct {
    std::uint8_t result;
    int refreshes;
  } rows[] = {{0, 0}, {2, 0}, {3, 0}, {6, 0}, {1, 1}, {5, 2}, {0x81, 3}, {0x85, 4}};
  for (const auto& row : rows) {
    reply(wire::BuildRebuiltReply(file_->convId(), row.result, stamp));
    EXPECT_EQ(CountingSink::refreshed, row.refreshes) << int(row.result);
  }
  // The four refreshes went to one sink, which is deleted together with the conversation.
  EXPECT_EQ(CountingSink::made, 1);
  EXPECT_EQ(CountingSink::madeFor, file_);
  file_->Release();
  file_ = nullptr;
  EXPECT_EQ(CountingSink::deleted, 1);
  SetRebuiltDatabaseSinkFactory(nullptr);
}

// The local engine's key challenge: the key goes at once, by the set the
// engine names, without any challenge answer.
TEST_F(OpenDataFileTest, OnTheLocalEngineTheChallengeIsAnsweredWithTheKeyAtOnce) {
  ASSERT_TRUE(key_.setFromText("a key text of some length"));
  struct Case {
    std::uint16_t selector;
    // Selector 0 names the 16-byte key and selector 1 the 32-byte key, both made from the same
    // text.
    std::size_t keyLength;
  } const cases[] = {{0, 16}, {1, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    openQuietly();
    reply(*wire::BuildPwdChallengeReply({file_->convId(), c.selector, {}}));
    const std::vector<Message> sent = server_->takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(numberOf(sent[0]), wire::C_ENCRYPTION_KEY);
    EXPECT_EQ(getLe16(sent[0].data() + wire::kEncryptionKeyKindOffset), c.selector);
    // The message ends right after the key, which shows that no challenge answer is attached.
    EXPECT_EQ(sent[0].size(), wire::kEncryptionKeyOffset + c.keyLength);
    const auto sentKey = wire::ParseEncryptionKey(sent[0], c.keyLength);
    ASSERT_TRUE(sentKey.has_value());
    EXPECT_EQ(std::memcmp(sentKey->data(), key_.keySet(c.selector).key, c.keyLength), 0);
    EXPECT_EQ(file_->databaseKey().selector(), c.selector);
    EXPECT_EQ(file_->status(), ROpenDataFile::kStatusOpenSent);
    file_->Release();
    file_ = nullptr;
  }
  // Another selector is refused; a local confirmation that answers no
  // challenge sends no key and fails the server.
  openQuietly();
  // The key text is still set at this point, so it is the selector that is refused and not a
  // missing key.
  reply(*wire::BuildPwdChallengeReply({file_->convId(), 2, {}}));
  EXPECT_EQ(file_->status(), FailedStatus(kStatusRefusedByRights));
  EXPECT_TRUE(server_->takeSent().empty());
}

TEST_F(OpenDataFileTest, AChallengeWithoutAKeyFailsWith48) {
  openQuietly();
  // The same selector succeeds once a key has been set; here key_ was never given a text.
  reply(*wire::BuildPwdChallengeReply({file_->convId(), 1, {}}));
  EXPECT_EQ(file_->status(), FailedStatus(kStatusKeyNeeded));
  EXPECT_TRUE(server_->takeSent().empty());
}

TEST_F(OpenDataFileTest, TheBasesetIsAskedOnTheDataFilesServerAndHandedToTheSink) {
  openQuietly();
  // No count can be -1, so a callback that never ran would show.
  long records = -1;
  auto* sink = new CallbackServerSink(
      [](void* user, const void* body, std::size_t length) {
        RecordBitmap bitmap;
        if (ReadBitmapBody(&bitmap, static_cast<const std::uint8_t*>(body), length) != kStatusOk) {
          // An arbitrary value that the end of this test looks for in the request's status.
          return 99;
        }
        *static_cast<long*>(user) = RecordBitmap::countUpTo(&bitmap, RecordBitmap::kNoRecord);
        return 0;
      },
      &records);
  RBITMAP* request = nullptr;
  ASSERT_EQ(RBITMAP::requestBaseset(&request, sink, file_), kStatusOk);
  EXPECT_EQ(request->status(), kStatePending);
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), wire::kBitmapBasesetLength);
  // The body names the data file, while the header carries the request's own number. The answer is
  // addressed to the request.
  EXPECT_EQ(wire::ParseBitmapBasesetCommand(sent[0]), file_->convId());
  EXPECT_EQ(at14(sent[0]), request->convId());
  reply(
      wire::BuildBitmapDataReply(wire::S_BITMAP_DATA, request->convId(), PackedBody({0, 3, 900})));
  EXPECT_EQ(request->status(), kStateDone);
  EXPECT_EQ(records, 3);
  request->Release();

  // A body the sink refuses fails the request with the sink's error.
  ASSERT_EQ(RBITMAP::requestBaseset(&request, sink, file_), kStatusOk);
  server_->takeSent();
  Message bad = PackedBody({1});
  // Overwrites the size at the head of the body with far more than the body holds, so that
  // ReadBitmapBody refuses it.
  putLe32(bad.data(), 0x7FFFFFFF);
  reply(wire::BuildBitmapDataReply(wire::S_BITMAP_DATA, request->convId(), bad));
  EXPECT_EQ(request->status(), FailedStatus(Status{99}));
  request->Release();
  sink->release();
}

}  // namespace
}  // namespace norvane
