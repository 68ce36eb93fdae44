// Reading records through the real engine, along the road a client takes
// after opening a database, on a database written with the storage
// routines; and the dump that walks the same road.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/service/shared/ReplyCache.h"
#include "Engine/storage/shared/BitmapWireForm.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "tools/engine-probe/ProbeSession.h"
#include "tools/engine-probe/RecordDump.h"
#include "tools/engine-probe/RecordFixture.h"

namespace norvane::probe {
namespace {

// Writes a small database of known contents with the storage routines before each test, then lets
// the test put requests to the engine over link_ as client 1 and compare the answers with what was
// written. Replies are matched to requests by conversation number, so a test gives each request a
// conversation of its own or reads its replies in turn. The record numbers kept at the build are
// how the tests name the live and the deleted records.
class RecordProbe : public ProbeSession {
 protected:
  void SetUp() override {
    ProbeSession::SetUp();
    base_ = folder_ + "/cards";
    FixtureRecord first;
    // Byte 0x80 is the euro sign in Windows-1252, so field 4 reads differently as stored (one
    // byte) and as UTF-8 (E2 82 AC).
    first.fields = {{1, FixtureText("card one")}, {4, {2, 'p', 'r', 'i', 'c', 'e', 2, 0x80}}};
    FixtureRecord deleted;
    deleted.deleted = true;
    FixtureRecord last;
    last.fields = {{2, FixtureText("last")}};
    ASSERT_EQ(BuildFixtureDatabase(base_ + ".fil", {first, deleted, last}, {}, &numbers_),
              kStatusOk);
    // The deleted record gets a number too: numbers_[1] is its number, between those of the two
    // live ones.
    ASSERT_EQ(numbers_.size(), 3u);
  }
  // The next reply on the conversation, passing over any other.
  std::vector<uint8_t> replyOn(uint32_t conversation) {
    // An empty message ends the wait and is returned before conversationOf looks at it. Messages
    // passed over are dropped, so a later call cannot find them.
    for (;;) {
      std::vector<uint8_t> reply = link_.receiveMessage();
      if (reply.empty() || conversationOf(reply) == conversation) return reply;
    }
  }
  // The message is taken by value because the client id is written into it before sending.
  std::vector<uint8_t> request(std::vector<uint8_t> message, uint32_t conversation) {
    wire::setClientId(message, 1);
    EXPECT_TRUE(link_.sendMessage(message));
    return replyOn(conversation);
  }
  // Waits for no reply; whatever the engine answers stays on the link until a later replyOn reads
  // or drops it.
  bool post(std::vector<uint8_t> message) {
    wire::setClientId(message, 1);
    return link_.sendMessage(message);
  }

  std::string base_;
  std::vector<uint32_t> numbers_;
};

TEST_F(RecordProbe, TheRoadFromHelloToGoodbyeReadsTheDatabasesRecords) {
  // The format file is opened first because the data-file open below names its conversation.
  ASSERT_TRUE(wire::ParseFmtFileOpenReply(openFormatFile(kProbeFormatFile, base_, 0),
                                          wire::S_FMTFILE_OPEN));
  wire::DataFileOpenCommand open;
  open.mode = wire::kOpenReadOnly;
  open.formatFileConversation = kProbeFormatFile;
  open.name = base_;
  std::vector<uint8_t> reply =
      request(wire::BuildDataFileOpenCommand(kProbeDatabase, open), kProbeDatabase);
  // Other messages may come on this conversation before the open is answered. S_FAIL and an empty
  // reply end the loop as well, so a refused open does not wait for a success that never comes.
  while (!reply.empty() && numberOf(reply) != wire::S_DATAFILE_OPEN &&
         numberOf(reply) != wire::S_FAIL) {
    reply = replyOn(kProbeDatabase);
  }
  ASSERT_TRUE(wire::ParseDataFileOpenReply(reply));
  ASSERT_TRUE(post(wire::BuildFmtFileDatabaseLinkCommand(kProbeFormatFile, kProbeDatabase)));

  // The baseset: the two live records, in S_BITMAP_DATA.
  const std::optional<wire::BitmapDataReply> baseset =
      wire::ParseBitmapDataReply(request(wire::BuildBitmapBasesetCommand(9, kProbeDatabase), 9));
  ASSERT_TRUE(baseset);
  EXPECT_EQ(baseset->number, wire::S_BITMAP_DATA);
  RecordBitmap live;
  ASSERT_EQ(ReadBitmapBody(&live, baseset->body.data(), baseset->body.size()), kStatusOk);
  EXPECT_EQ(RecordBitmap::test(&live, numbers_[0]), 1);
  EXPECT_EQ(RecordBitmap::test(&live, numbers_[1]), 0);
  EXPECT_EQ(RecordBitmap::test(&live, numbers_[2]), 1);

  // The first record: its fields, then their text as stored and as UTF-8.
  const std::optional<wire::RecordHeaderReply> header = wire::ParseRecordHeaderReply(
      request(wire::BuildRecordHeaderCommand({20, kProbeDatabase, numbers_[0]}), 20));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->fields, (std::vector<uint16_t>{1, 4}));
  // The record is named only in the header request; data requests name its conversation, 20. The
  // last argument chooses the text: true gives UTF-8, false the stored bytes.
  std::optional<wire::RecordDataReply> data =
      wire::ParseRecordDataReply(request(wire::BuildRecordDataAllCommand(20, true), 20));
  ASSERT_TRUE(data);
  ASSERT_EQ(data->entries.size(), 2u);
  EXPECT_EQ(data->entries[0].text, FixtureText("card one"));
  EXPECT_EQ(data->entries[1].text,
            (std::vector<uint8_t>{2, 'p', 'r', 'i', 'c', 'e', 2, 0xE2, 0x82, 0xAC}));
  // Field 3 is not in the record, yet a field asked for by number still gets its entry, with empty
  // text.
  data = wire::ParseRecordDataReply(
      request(wire::BuildRecordDataFieldsCommand(20, {3, 4}, false), 20));
  ASSERT_TRUE(data);
  ASSERT_EQ(data->entries.size(), 2u);
  EXPECT_EQ(data->entries[0].field, 3);
  EXPECT_TRUE(data->entries[0].text.empty());
  EXPECT_EQ(data->entries[1].text, (std::vector<uint8_t>{2, 'p', 'r', 'i', 'c', 'e', 2, 0x80}));

  // The deleted record, to a client of version 3200: a header with reason 1.
  const std::optional<wire::RecordHeaderReply> gone = wire::ParseRecordHeaderReply(
      request(wire::BuildRecordHeaderCommand({21, kProbeDatabase, numbers_[1]}), 21));
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->fields.empty());
  EXPECT_EQ(gone->reason, wire::kRecordUnreadableSlotFree);

  // Closing everything, then goodbye: the link closes and the engine ends.
  const pid_t engine = link_.enginePid();
  for (const uint32_t c : {20u, 21u, 9u, kProbeDatabase, kProbeFormatFile}) {
    ASSERT_TRUE(post(wire::MessageWriter::command(wire::C_CONV_CLOSE, c).finish()));
  }
  ASSERT_TRUE(post(wire::MessageWriter::command(wire::C_GOODBYE, 0).finish()));
  EXPECT_TRUE(link_.waitClosed(10000));
  link_.close();
  EXPECT_TRUE(WaitForProcessEnd(engine, 10000));
}

TEST_F(RecordProbe, AnOlderClientIsRefusedADeletedRecordWith23) {
  ProbeLink older;
  // The 2 is the client id that send stamps below, and 3059 the version that makes this client the
  // older one. The macro is needed because a fatal failure inside the helper would only leave the
  // helper.
  ASSERT_NO_FATAL_FAILURE(OpenAndSayHello(older, 78, "older client", 2, 3059));
  auto send = [&](std::vector<uint8_t> m) {
    wire::setClientId(m, 2);
    EXPECT_TRUE(older.sendMessage(m));
  };
  wire::FmtFileOpenCommand format;
  format.name = base_;
  format.folderDigest = wire::Digest20{};
  // The four commands go out without waiting in between; the loop after them drops the answers to
  // the opens until one comes on conversation 20.
  send(wire::BuildFmtFileOpenCommand(kProbeFormatFile, format));
  wire::DataFileOpenCommand open;
  open.mode = wire::kOpenReadOnly;
  open.formatFileConversation = kProbeFormatFile;
  open.name = base_;
  send(wire::BuildDataFileOpenCommand(kProbeDatabase, open));
  send(wire::BuildFmtFileDatabaseLinkCommand(kProbeFormatFile, kProbeDatabase));
  send(wire::BuildRecordHeaderCommand({20, kProbeDatabase, numbers_[1]}));
  std::vector<uint8_t> reply;
  do {
    reply = older.receiveMessage();
  } while (!reply.empty() && conversationOf(reply) != 20u);
  EXPECT_EQ(failCode(reply), StatusCode(kStatusSlotFree));
  older.close();
}

TEST_F(RecordProbe, BasesetTheClientHoldsAlreadyIsConfirmedByItsDigest) {
  // Enough scattered records for a reply of more than 20 content bytes.
  std::vector<FixtureRecord> records(200);
  // Records 0, 3, 6 and so on to 198 are deleted: 67 of the 200, leaving 133 live in a broken
  // pattern.
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].fields = {{1, FixtureText("r")}};
    records[i].deleted = i % 3 == 0;
  }
  // SetUp has already written a database at this path, so the build has to be told to replace it.
  FixtureOptions replace;
  replace.replace = true;
  ASSERT_EQ(BuildFixtureDatabase(base_ + ".fil", records, replace, &numbers_), kStatusOk);
  ASSERT_TRUE(wire::ParseFmtFileOpenReply(openFormatFile(kProbeFormatFile, base_, 0),
                                          wire::S_FMTFILE_OPEN));
  wire::DataFileOpenCommand open;
  open.mode = wire::kOpenReadOnly;
  open.name = base_;
  std::vector<uint8_t> reply =
      request(wire::BuildDataFileOpenCommand(kProbeDatabase, open), kProbeDatabase);
  while (!reply.empty() && numberOf(reply) != wire::S_DATAFILE_OPEN &&
         numberOf(reply) != wire::S_FAIL) {
    reply = replyOn(kProbeDatabase);
  }
  ASSERT_TRUE(wire::ParseDataFileOpenReply(reply));
  const std::vector<uint8_t> full = request(wire::BuildBitmapBasesetCommand(9, kProbeDatabase), 9);
  // A confirmation is 14 header bytes and a 20-byte digest, 34 in all. The full reply must be
  // longer, or its size would not tell the two apart.
  ASSERT_GT(full.size(), 34u);

  // The same request with the trailer of the reply held: 34 bytes with the
  // trailer flag, carrying SHA-1 of the content. A stale trailer: in full.
  uint8_t key[20];
  wire::replyCacheKey(full, key);
  // The matching key goes first, since the flipped bit stays in key for the rest of the loop.
  for (const bool current : {true, false}) {
    if (!current) key[0] ^= 1;
    const uint32_t conversation = current ? 10 : 11;
    const std::vector<uint8_t> cached = request(
        wire::MessageWriter::command(wire::C_BITMAP_BASESET, conversation, wire::kFlagTrailer)
            .u32(kProbeDatabase)
            .bytes(key, sizeof key)
            .finish(),
        conversation);
    // Guards the header reads and the begin() + 14 below against a short or empty reply.
    ASSERT_GE(cached.size(), 14u);
    EXPECT_EQ(numberOf(cached), wire::S_BITMAP_DATA);
    if (current) {
      EXPECT_EQ(cached.size(), 34u);
      EXPECT_EQ(getLe16(cached.data() + wire::kFlagsOffset) & wire::kFlagTrailer,
                wire::kFlagTrailer);
    } else {
      // Compared from byte 14 on, because the headers differ: the full reply was on conversation
      // 9, this one is on 11.
      EXPECT_EQ(std::vector<uint8_t>(cached.begin() + 14, cached.end()),
                std::vector<uint8_t>(full.begin() + 14, full.end()));
    }
  }
}

TEST_F(RecordProbe, DumpPrintsEveryLiveRecordsFieldsOneALine) {
  link_.close();  // the dump brings its own session
  ProbeLink link;
  ASSERT_EQ(link.open(), S_OK);
  RecordDump dump(link);
  std::string out;
  ASSERT_TRUE(dump.run(base_ + ".fil", &out)) << dump.error();
  const std::string first = std::to_string(numbers_[0]);
  // Each line is record number, tab, field number, tab, text. In field 4 the leading byte 2
  // vanishes and the one before the euro sign becomes a space; the deleted record prints nothing.
  EXPECT_EQ(out, first + "\t1\tcard one\n" + first + "\t4\tprice \xE2\x82\xAC\n" +
                     std::to_string(numbers_[2]) + "\t2\tlast\n");
  // Counts records, not lines: three lines came from two records.
  EXPECT_EQ(dump.records(), 2u);
}

TEST(RecordDumpLine, SeparatorsBecomeTextAndEscapesAreWritten) {
  struct Case {
    std::vector<uint8_t> text;
    const char* line;
  };
  // A separator byte at the start is dropped; further on, 3 becomes a space, 4 and 5 a written \n,
  // and 7 a written \t. Real line ends and tabs in the text are escaped the same way and a
  // backslash is doubled, so a field stays on one line and its tabs are not taken for column
  // breaks. Empty text still gives a line.
  const Case cases[] = {
      {{2, 'a', 3, 'b'}, "7\t3\ta b\n"},
      {{2, 'a', 4, 'b', 5, 'c'}, "7\t3\ta\\nb\\nc\n"},
      {{6, 'a', 7, 'b'}, "7\t3\ta\\tb\n"},
      {{'C', ':', '\\', 'x', '\n', '\t'}, "7\t3\tC:\\\\x\\n\\t\n"},
      {{}, "7\t3\t\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordDump::line(7, 3, c.text), c.line);
}

}  // namespace
}  // namespace norvane::probe
