// The bitmap conversations against the real engine: the baseset of an
// opened database, sets sent by the client, and their copies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/shared/BitmapWireForm.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "tools/engine-probe/ProbeSession.h"

namespace norvane::probe {
namespace {

class BitmapProbe : public ProbeSession {
 protected:
  // Opens the database as conversation `conversation`; true when it opened.
  bool openDatabase(uint32_t conversation, const std::string& path, uint16_t mode,
                    uint32_t formatFile = 0) {
    std::vector<uint8_t> reply = openDataFile(conversation, path, mode, formatFile);
    while (!reply.empty() && numberOf(reply) != wire::S_DATAFILE_OPEN &&
           numberOf(reply) != wire::S_FAIL) {
      reply = link_.receiveMessage();
    }
    return wire::ParseDataFileOpenReply(reply).has_value();
  }
  // The records of an S_BITMAP_DATA on the conversation (-1 entries: not one).
  static std::vector<int> recordsOf(const std::vector<uint8_t>& reply, uint32_t conversation) {
    const std::optional<wire::BitmapDataReply> data = wire::ParseBitmapDataReply(reply);
    if (!data || data->number != wire::S_BITMAP_DATA || data->conversation != conversation)
      return {-1};
    RecordBitmap bitmap;
    if (ReadBitmapBody(&bitmap, data->body.data(), data->body.size()) != kStatusOk) return {-1};
    std::vector<int> records;
    for (uint32_t n = 0; n < bitmap.wordCount() * 16u; ++n) {
      if (RecordBitmap::test(&bitmap, n) > 0) records.push_back(static_cast<int>(n));
    }
    return records;
  }
  static std::vector<uint8_t> packed(const std::vector<uint32_t>& records) {
    RecordBitmap bitmap;
    for (const uint32_t n : records) {
      int state = 1;
      EXPECT_EQ(RecordBitmap::set(&bitmap, n, &state), kStatusOk);
    }
    BitmapBodyHeader header;
    std::vector<uint8_t> body(PackBitmapBody(nullptr, &header, &bitmap));
    PackBitmapBody(body.data(), &header, &bitmap);
    return body;
  }
  static uint32_t statusOf(const std::vector<uint8_t>& reply, uint32_t conversation) {
    const std::optional<wire::StatusReply> status = wire::ParseStatusReply(reply);
    return status && status->conversation == conversation ? status->status : 0xFFFFFFFFu;
  }
};

TEST_F(BitmapProbe, NewDatabaseAnswersAnEmptyBaseset) {
  ASSERT_TRUE(wire::ParseFmtFileOpenReply(openFormatFile(5, folder_ + "/cards", wire::kOpenCreate),
                                          wire::S_FMTFILE_OPEN));
  ASSERT_TRUE(openDatabase(6, folder_ + "/cards", wire::kOpenCreate, 5));
  EXPECT_EQ(recordsOf(send(wire::BuildBitmapBasesetCommand(9, 6)), 9), std::vector<int>{});
  // No data-file conversation of that number.
  std::vector<uint8_t> reply = send(wire::BuildBitmapBasesetCommand(10, 77));
  EXPECT_EQ(failCode(reply), 245);
  EXPECT_EQ(conversationOf(reply), 10u);
}

TEST_F(BitmapProbe, BasesetHoldsTheLiveRecordsOfTheFile) {
  // Records are live by their slot entries; three slots are made and the
  // middle one is left without an object.
  const std::string path = folder_ + "/filled.fil";
  ASSERT_EQ(testing_support::CreateDatabase(path, 4, 4), kStatusOk);
  std::vector<int> expected;
  {
    DataFile* file = nullptr;
    ASSERT_EQ(testing_support::OpenPlain(&file, path), kStatusOk);
    for (int i = 0; i < 3; ++i) {
      uint32_t slot = 0;
      ASSERT_EQ(AllocateSlot(*file, &slot, false), kStatusOk);
      if (i == 1) continue;
      ASSERT_EQ(SetSlotAddress(*file, slot, 1, 1, false), kStatusOk);
      expected.push_back(static_cast<int>(slot));
    }
    ASSERT_EQ(DataFile::flush(file), kStatusOk);
    DataFile::release(file);
  }
  ASSERT_TRUE(openDatabase(6, folder_ + "/filled", wire::kOpenReadOnly));
  EXPECT_EQ(recordsOf(send(wire::BuildBitmapBasesetCommand(9, 6)), 9), expected);
}

TEST_F(BitmapProbe, SentSetsAreCheckedKeptAndCopied) {
  ASSERT_TRUE(openDatabase(6, folder_ + "/cards", wire::kOpenCreate));
  const std::vector<uint8_t> body = packed({3, 70, 1000});
  // Exactly L + 22 bytes, and L + 26 with a data-file conversation.
  EXPECT_EQ(statusOf(send(wire::BuildBitmapDataCommand({20, body, 0}, false)), 20), 0u);
  EXPECT_EQ(statusOf(send(wire::BuildBitmapDataCommand({21, body, 6})), 21), 0u);

  // A length field that runs past the message, and a body the bitmap
  // reader refuses, fail on the new conversation.
  for (const uint32_t claimed : {static_cast<uint32_t>(body.size()) + 5u, 0xFFFFFFF0u}) {
    std::vector<uint8_t> command = wire::BuildBitmapDataCommand({22, body, 0});
    putLe32(command.data() + 18, claimed);
    const std::vector<uint8_t> reply = send(command);
    EXPECT_EQ(failCode(reply), 245) << claimed;
    EXPECT_EQ(conversationOf(reply), 22u);
  }
  // A stream that starts with a group.
  const std::vector<uint8_t> bad{8, 0, 0, 0, 0, 0, 5, 0, 1, 0, 0xFF, 0};
  const std::vector<uint8_t> refused = send(wire::BuildBitmapDataCommand({23, bad, 0}));
  EXPECT_EQ(failCode(refused), 255);
  EXPECT_EQ(conversationOf(refused), 23u);

  // Copies: a new one, an existing one overwritten; a missing source sends
  // nothing, so the next reply is that of the following request.
  EXPECT_EQ(
      statusOf(send(wire::MessageWriter::command(wire::C_BITMAP_NEWCOPY, 24).u32(21).finish()), 24),
      0u);
  EXPECT_EQ(
      statusOf(send(wire::MessageWriter::command(wire::C_BITMAP_OLDCOPY, 20).u32(24).finish()), 20),
      0u);
  std::vector<uint8_t> missing =
      wire::MessageWriter::command(wire::C_BITMAP_OLDCOPY, 20).u32(99).finish();
  wire::setClientId(missing, 1);
  ASSERT_TRUE(link_.sendMessage(missing));
  EXPECT_EQ(recordsOf(send(wire::BuildBitmapBasesetCommand(25, 6)), 25), std::vector<int>{});
}

}  // namespace
}  // namespace norvane::probe
