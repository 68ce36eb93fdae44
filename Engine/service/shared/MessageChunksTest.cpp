/*
 * Cuts replies and commands of chosen lengths into wire chunks and feeds them to the assemblers,
 * checking both the layout of the chunks and the bytes that come back. The builders make messages
 * with a recognisable fill, the cut helpers drain the cutting functions, and the tests deliver the
 * chunks in order, too early, damaged or after a cancel. An assembler holds the state between
 * calls: a first chunk opens a reassembly, later ones extend it, and the last one hands over the
 * whole message. Replies are kept apart by conversation, commands by the number given to the
 * cutter.
 */
#include "Engine/service/shared/MessageChunks.h"

#include <gtest/gtest.h>

#include <numeric>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/MessageNumbers.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

// Pads from the end of the header up to total, so a total below the header's size gives a bare
// header. The fill follows the byte's position modulo 256, which helps a shifted piece show up in
// the comparison.
std::vector<uint8_t> replyOfLength(size_t total, uint32_t conversation = 77) {
  MessageWriter w = MessageWriter::reply(9010, conversation);
  for (size_t i = w.size(); i < total; ++i) w.u8(static_cast<uint8_t>(i));
  return w.finish(5);
}

std::vector<uint8_t> commandOfLength(size_t total, uint16_t clientId = 5, uint16_t flags = 0) {
  MessageWriter w = MessageWriter::command(1003, 12, flags);
  for (size_t i = w.size(); i < total; ++i) w.u8(static_cast<uint8_t>(i * 7));
  return w.finish(clientId);
}

std::vector<std::vector<uint8_t>> cutReply(const std::vector<uint8_t>& reply) {
  std::vector<std::vector<uint8_t>> chunks;
  // Counts the bytes of the reply already cut. It must start at 0 and survive between calls, since
  // it is what moves the loop to its end.
  uint32_t chunked = 0;
  while (auto chunk = nextReplyChunk(reply, &chunked)) chunks.push_back(*chunk);
  return chunks;
}

std::vector<std::vector<uint8_t>> cutCommand(const std::vector<uint8_t>& command,
                                             uint32_t number = 1) {
  std::vector<std::vector<uint8_t>> chunks;
  uint32_t chunked = 0;
  while (auto chunk = nextCommandChunk(command, number, &chunked)) chunks.push_back(*chunk);
  return chunks;
}

// The lengths include each chunk's own head. For 2001 bytes the first chunk spends 18 on its head
// and carries 1982, and the second spends 14 and carries the last 19, which gives 2000 and 33.
struct ReplyCut {
  size_t total;
  std::vector<size_t> chunkLengths;
};

class ReplyChunking : public ::testing::TestWithParam<ReplyCut> {};

TEST_P(ReplyChunking, CutsToTheChunkSizesAndReassemblesByteForByte) {
  const auto reply = replyOfLength(GetParam().total);
  const auto chunks = cutReply(reply);
  // Has to stop the test on a mismatch, because the loop indexes chunkLengths by the number of
  // chunks.
  ASSERT_EQ(chunks.size(), GetParam().chunkLengths.size());
  ReplyChunkAssembler assembler;
  std::vector<uint8_t> whole;
  for (size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].size(), GetParam().chunkLengths[i]);
    EXPECT_EQ(getLe32(chunks[i].data() + kTotalLengthOffset), chunks[i].size());
    EXPECT_EQ(getLe16(chunks[i].data() + kNumberOffset), i == 0 ? S_CHUNK_1 : S_CHUNK_N);
    EXPECT_EQ(getLe32(chunks[i].data() + kReplyConversationOffset), 77u);
    EXPECT_EQ(getLe16(chunks[i].data()), 5);
    auto result = assembler.accept(chunks[i].data(), chunks[i].size(), &whole);
    // A reply that fits one chunk completes on the first call, without passing through kPending.
    EXPECT_EQ(result, i + 1 == chunks.size() ? ChunkResult::kComplete : ChunkResult::kPending);
  }
  EXPECT_EQ(whole, reply);
}

// 5000 splits as 1982 + 1986 + 1032 bytes of content. 1982 fills a first chunk exactly and must
// not produce an empty second one.
INSTANTIATE_TEST_SUITE_P(Sizes, ReplyChunking,
                         ::testing::Values(ReplyCut{2001, {2000, 33}},
                                           ReplyCut{5000, {2000, 2000, 1046}},
                                           ReplyCut{1982, {2000}}));

TEST(ReplyChunking, CancelDropsOnlyItsConversationsReply) {
  const auto other = replyOfLength(3000, 78);
  auto chunks = cutReply(replyOfLength(3000));
  auto otherChunks = cutReply(other);
  ReplyChunkAssembler assembler;
  std::vector<uint8_t> whole;
  EXPECT_EQ(assembler.accept(chunks[0].data(), chunks[0].size(), &whole), ChunkResult::kPending);
  EXPECT_EQ(assembler.accept(otherChunks[0].data(), otherChunks[0].size(), &whole),
            ChunkResult::kPending);
  auto cancel = MessageWriter::reply(S_CHUNK_CANCEL, 77).finish();
  EXPECT_EQ(assembler.accept(cancel.data(), cancel.size(), &whole), ChunkResult::kIgnored);
  // The cancel closed conversation 77, so its remaining chunk finds nothing to extend, while
  // conversation 78 still completes below.
  EXPECT_EQ(assembler.accept(chunks[1].data(), chunks[1].size(), &whole), ChunkResult::kIgnored);
  EXPECT_EQ(assembler.accept(otherChunks[1].data(), otherChunks[1].size(), &whole),
            ChunkResult::kComplete);
  EXPECT_EQ(whole, other);
}

TEST(CommandChunking, RawBlockIsCutAsItsVectorIs) {
  const auto command = commandOfLength(1000);
  uint32_t byVector = 0;
  uint32_t byBlock = 0;
  while (auto chunk = nextCommandChunk(command, 4, &byVector)) {
    EXPECT_EQ(nextCommandChunk(command.data(), command.size(), 4, &byBlock), chunk);
  }
  // The count is in bytes of the command, not of the chunks with their heads, so both overloads
  // must end at the command's length.
  EXPECT_EQ(byBlock, 1000u);
}

TEST(CommandChunking, SixHundredByteCommandArrivesOnceAsTwoChunks) {
  const auto command = commandOfLength(600);
  const auto chunks = cutCommand(command, 42);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].size(), 22u + 478u);
  EXPECT_EQ(chunks[1].size(), 18u + 122u);

  int checked = 0;
  // Called with the number and length of the inner command, not those of the chunk. The count
  // shows that it runs once per command rather than once per chunk.
  CommandChunkAssembler assembler([&](uint16_t number, uint32_t length) {
    ++checked;
    return number == 1003 && length == 600;
  });
  std::vector<uint8_t> whole;
  EXPECT_EQ(assembler.accept(chunks[0].data(), chunks[0].size(), &whole), ChunkResult::kPending);
  EXPECT_TRUE(whole.empty());
  EXPECT_EQ(assembler.accept(chunks[1].data(), chunks[1].size(), &whole), ChunkResult::kComplete);
  EXPECT_EQ(whole, command);
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(assembler.openCount(), 0u);
}

TEST(CommandChunking, TrailerIsNotCountedInTheLengthCheck) {
  const auto command = commandOfLength(700, 5, kFlagTrailer);
  uint32_t seen = 0;
  CommandChunkAssembler assembler([&](uint16_t, uint32_t length) {
    seen = length;
    return true;
  });
  std::vector<uint8_t> whole;
  auto chunks = cutCommand(command);
  assembler.accept(chunks[0].data(), chunks[0].size(), &whole);
  // 700 bytes less the 20-byte trailer. One chunk is enough, since the check runs when the first
  // chunk arrives.
  EXPECT_EQ(seen, 680u);
}

// Damaged or hostile first chunks: each closes the link.
struct BadFirstChunk {
  const char* name;
  // Edits a well-formed 500-byte first chunk in place. A case keeps the other fields consistent
  // where it can, so that the refusal comes from the damage it is named for.
  std::function<void(std::vector<uint8_t>&)> damage;
};

class CommandChunkRefusal : public ::testing::TestWithParam<BadFirstChunk> {};

TEST_P(CommandChunkRefusal, ClosesTheLink) {
  auto chunk = cutCommand(commandOfLength(600))[0];
  GetParam().damage(chunk);
  CommandChunkAssembler assembler([](uint16_t, uint32_t length) { return length <= 1 << 20; });
  std::vector<uint8_t> whole;
  EXPECT_EQ(assembler.accept(chunk.data(), chunk.size(), &whole), ChunkResult::kRefused);
  EXPECT_EQ(assembler.openCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, CommandChunkRefusal,
    ::testing::Values(
        BadFirstChunk{"InnerLengthDiffersFromTotal",
                      [](auto& c) { putLe32(c.data() + 22 + 2, 601); }},
        BadFirstChunk{"InnerClientIdDiffers", [](auto& c) { putLe16(c.data() + 22, 9); }},
        BadFirstChunk{"TotalBelowCommandHeader",
                      [](auto& c) {
                        // The announced total at 18 and the inner length at 24 are lowered
                        // together; otherwise the mismatch between them would already be a reason
                        // to refuse.
                        putLe32(c.data() + 18, 10);
                        putLe32(c.data() + 24, 10);
                      }},
        BadFirstChunk{"TotalOverTheDescriptorLimit",
                      [](auto& c) {
                        // Both lengths agree again, which leaves the refusal to the length check
                        // passed to the assembler, with its limit of 1 << 20.
                        putLe32(c.data() + 18, 0x7FFFFFFF);
                        putLe32(c.data() + 24, 0x7FFFFFFF);
                      }},
        BadFirstChunk{"ChunkLengthFieldDisagrees", [](auto& c) { putLe32(c.data() + 2, 499); }},
        BadFirstChunk{"TooShortForTheInnerHead",
                      [](auto& c) {
                        // 26 bytes are the 22 of the chunk's head and 4 of the inner command,
                        // which cuts off its length field at 24 to 27. The chunk's own length is
                        // set to match.
                        c.resize(26);
                        putLe32(c.data() + 2, 26);
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandChunking, ChunkOfNoOpenReassemblyAndCancelAreDropped) {
  // Without a check function the assembler accepts the announced length as it is.
  CommandChunkAssembler assembler(nullptr);
  auto chunks = cutCommand(commandOfLength(1200), 3);
  std::vector<uint8_t> whole;
  EXPECT_EQ(assembler.accept(chunks[1].data(), chunks[1].size(), &whole), ChunkResult::kIgnored);
  EXPECT_EQ(assembler.accept(chunks[0].data(), chunks[0].size(), &whole), ChunkResult::kPending);

  // The cancel carries the cutter's number, 3, where a command has its conversation. It reports
  // kIgnored even though it closes the reassembly, so openCount is what shows the effect.
  auto cancel = MessageWriter::command(C_CHUNK_CANCEL, 3).finish(5);
  EXPECT_EQ(assembler.accept(cancel.data(), cancel.size(), &whole), ChunkResult::kIgnored);
  EXPECT_EQ(assembler.openCount(), 0u);
  EXPECT_EQ(assembler.accept(chunks[1].data(), chunks[1].size(), &whole), ChunkResult::kIgnored);
}

TEST(CommandChunking, OverrunningChunkTakesOnlyTheAnnouncedTotal) {
  const auto command = commandOfLength(600);
  auto chunks = cutCommand(command, 8);
  // The second chunk grows from 140 to 440 bytes and its length field follows, so it is well
  // formed but carries 422 bytes where 122 are still wanted.
  chunks[1].resize(chunks[1].size() + 300, 0xEE);
  putLe32(chunks[1].data() + 2, static_cast<uint32_t>(chunks[1].size()));
  CommandChunkAssembler assembler(nullptr);
  std::vector<uint8_t> whole;
  assembler.accept(chunks[0].data(), chunks[0].size(), &whole);
  EXPECT_EQ(assembler.accept(chunks[1].data(), chunks[1].size(), &whole), ChunkResult::kComplete);
  EXPECT_EQ(whole, command);
}

TEST(CommandChunking, OpenReassembliesAndHeldBytesAreBounded) {
  CommandChunkAssembler assembler(nullptr, ChunkLimits{2, 4000});
  std::vector<uint8_t> whole;
  auto first = [&](uint32_t number, size_t total) {
    // Only the first chunk is delivered, so each accepted call leaves a reassembly open. The
    // limits of two open ones and 4000 bytes are weighed against the announced total, not the few
    // hundred bytes received.
    auto chunk = cutCommand(commandOfLength(total), number)[0];
    return assembler.accept(chunk.data(), chunk.size(), &whole);
  };
  EXPECT_EQ(first(1, 1000), ChunkResult::kPending);
  EXPECT_EQ(first(2, 1000), ChunkResult::kPending);
  EXPECT_EQ(first(3, 1000), ChunkResult::kRefused);  // a third open one
  EXPECT_EQ(first(2, 3500), ChunkResult::kRefused);  // 1000 + 3500 bytes held
}

}  // namespace
}  // namespace norvane::wire
