/*
 * Plays the server's side of a transfer in memory and gives tests a client connected to it.
 * C_DOWNLOAD_START fixes the direction and the common length; the digest messages then narrow the
 * differences from large pieces to small blocks, and bytes beyond the common length travel by
 * offset. An upload is built in a separate buffer and replaces the server's file only after the
 * end message and any check. TransferTest opens the connection, pumps the UI thread until a
 * command ends and takes everything down in order.
 */
#pragma once
// Tests only: a server that keeps a real file and answers transfers of it
// by the client's rules, on the scripted peer's connection thread (digests
// of 1 MB, 16 KB and 1 KB pieces, the tail transfer, the check of an
// upload with its challenges), and the fixture that opens a database and
// a format file on it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/download/DownloadCommand.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/ScriptedPeer.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/DownloadMessages.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/PasswordExchange.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::downloadtest {

using linktest::at14;
using linktest::Message;
using linktest::numberOf;
using Bytes = std::vector<std::uint8_t>;

// A xorshift generator: the same size and seed give the same bytes, and a shorter pattern is the
// start of a longer one with the same seed. The state must not be 0, or every byte would be 0; no
// 8-bit seed added to this start value reaches it.
inline Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  std::uint32_t x = 2463534242u + seed;
  for (std::uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return bytes;
}

// The range must lie inside bytes; nothing is clamped here, so callers cut the last piece
// themselves.
inline wire::DownloadDigest DigestOf(const Bytes& bytes, std::uint64_t offset,
                                     std::uint64_t length) {
  wire::DownloadDigest digest{};
  Sha1Digest(digest.data(), bytes.data() + offset, static_cast<std::size_t>(length));
  return digest;
}

// Little-endian, low half first: the bytes 01 00 00 00 02 00 00 00 give 0x200000001.
inline std::uint64_t U64(const Message& m, std::size_t at) {
  return getLe32(m.data() + at) | (std::uint64_t{getLe32(m.data() + at + 4)} << 32);
}

// What the server asks after an upload.
enum class Check { kNone, kMasterPassword, kKey };

// Tests set the public fields before a transfer and read the recorded ones after it. The answers
// run on the peer's connection thread under lock_.
class FakeTransferServer {
 public:
  // The server's copy; an upload replaces it.
  Bytes file;
  std::uint32_t blockSize = 4096;
  Check check = Check::kNone;
  std::uint16_t challengeValue = 0;
  // The secret the server holds for its check: 8 bytes of a password key
  // or the 20-byte check value of a key set.
  Bytes secret;
  // Spoils the confirmation sent to the client, to play a server that does not know the secret.
  bool wrongConfirmation = false;
  // An S_FAIL code for C_DOWNLOAD_START, or 0.
  std::int32_t refuseStart = 0;
  // Replaces the S_DOWNLOAD_START reply when set.
  std::optional<Message> startReply;
  // The database's macros as the server lists them.
  std::vector<std::string> macroNames;

  // What arrived.
  std::uint32_t smallBlocksSent = 0;  // 1 KB blocks in S_DOWNLOAD_CHEX1K
  std::uint64_t tailBytesSent = 0;    // bytes in S_DOWNLOAD_GETDATA
  // Offsets of the small blocks that differed, recorded for uploads as well as downloads;
  // smallBlocksSent counts downloads alone.
  std::vector<std::uint64_t> smallBlockOffsets;
  Message endMessage;
  Message keyMessage;
  bool proofMatched = false;

  ScriptedPeer::Script script() {
    const ScriptedPeer::Script hello = ScriptedPeer::signOn(19, 0);
    // The script holds this, so the object must outlive the peer that runs it. The sign-on script
    // sees each command first, outside the lock.
    return [this, hello](ScriptedPeer& peer, const Message& command) {
      hello(peer, command);
      std::lock_guard<std::mutex> hold(lock_);
      answer(peer, command);
    };
  }

  // Returns a copy taken under the lock, so a test can read it while the connection thread may
  // still be answering.
  Bytes serverFile() {
    std::lock_guard<std::mutex> hold(lock_);
    return file;
  }

 private:
  void answer(ScriptedPeer& peer, const Message& command) {
    const std::uint32_t conversation = at14(command);
    switch (numberOf(command)) {
      case wire::C_DATAFILE_OPEN:
        peer.reply(wire::BuildDataFileOpenReply(conversation, 0));
        break;
      case wire::C_MACRO_LIST: {
        Bytes names;
        for (const std::string& name : macroNames) {
          // Each name is closed by a zero byte, so "a" and "bc" are sent as the bytes a, 0, b, c,
          // 0.
          names.insert(names.end(), name.begin(), name.end());
          names.push_back(0);
        }
        peer.reply(wire::BuildNameListReply(conversation, names));
        peer.reply(wire::BuildNoticeReply(wire::S_END, conversation));
        break;
      }
      case wire::C_DOWNLOAD_START:
        onStart(peer, command, conversation);
        break;
      case wire::C_DOWNLOAD_CHEX1M:
        onLargeDigests(peer, command, conversation);
        break;
      case wire::C_DOWNLOAD_CHEX1K:
        onSmallDigests(peer, command, conversation);
        break;
      case wire::C_DOWNLOAD_DATA1K:
        onBlocks(peer, command, conversation);
        break;
      case wire::C_DOWNLOAD_GETDATA: {
        const std::uint64_t offset = U64(command, wire::kGetDataOffsetOffset);
        const std::uint32_t count = getLe32(command.data() + wire::kGetDataCountOffset);
        // The asked range must lie inside the file; it is not clamped.
        Bytes data(file.begin() + static_cast<std::ptrdiff_t>(offset),
                   file.begin() + static_cast<std::ptrdiff_t>(offset + count));
        tailBytesSent += count;
        peer.reply(wire::BuildDownloadGetDataReply(conversation, offset, data));
        break;
      }
      case wire::C_DOWNLOAD_PUTDATA: {
        const std::uint64_t offset = U64(command, wire::kPutDataOffsetOffset);
        const std::uint32_t count = getLe32(command.data() + wire::kPutDataCountOffset);
        // onStart has sized incoming_ to the client's file, so the offset and count of a tail
        // piece must fit in that size.
        std::copy_n(command.begin() + wire::kPutDataDataOffset, count,
                    incoming_.begin() + static_cast<std::ptrdiff_t>(offset));
        peer.reply(wire::MessageWriter::reply(wire::S_DOWNLOAD_PUTDATA, conversation).finish());
        break;
      }
      case wire::C_PWD_RESPONSE:
        onResponse(peer, command, conversation);
        break;
      case wire::C_ENCRYPTION_KEY:
        keyMessage = command;
        // For a key check the upload ends here, after the client has sent its encryption key, and
        // not in onResponse.
        finishUpload(peer, conversation);
        break;
      default:
        break;
    }
  }

  // Resets the direction, the sizes and the upload buffer for each transfer. A refusal returns
  // before touching them.
  void onStart(ScriptedPeer& peer, const Message& command, std::uint32_t conversation) {
    if (refuseStart != 0) {
      peer.reply(wire::BuildFailReply({conversation, refuseStart, 0}));
      return;
    }
    upload_ = (getLe32(command.data() + 18) & wire::kDownloadFlagUpload) != 0;
    localSize_ = U64(command, 26);
    // Digests cover only this shared length. With 30000 bytes here and 31000 at the client, bytes
    // 0 to 29999 are compared and the last 1000 travel as the tail.
    common_ = std::min<std::uint64_t>(localSize_, file.size());
    if (upload_) {
      // Starting from the present file means that pieces found equal need no sending; resize then
      // cuts the copy or extends it with zeros to the client's length.
      incoming_ = file;
      incoming_.resize(static_cast<std::size_t>(localSize_));
    }
    Message reply =
        startReply.value_or(wire::BuildDownloadStartReply(conversation, blockSize, file.size()));
    // A reply prepared by a test cannot know the conversation number, so it is written in here.
    putLe32(reply.data() + wire::kReplyConversationOffset, conversation);
    peer.reply(reply);
  }

  // Compares large pieces and answers each differing one with digests of its middle pieces. The
  // client must name no piece beyond the common length, as common_ - offset is unsigned.
  void onLargeDigests(ScriptedPeer& peer, const Message& command, std::uint32_t conversation) {
    const std::uint32_t count = getLe32(command.data() + wire::kChex1MCountOffset);
    std::uint64_t equal = 0;
    std::vector<wire::DownloadPieceDigest> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint64_t offset = i * wire::kDownloadLargePiece;
      // The last piece may be short: with 30000 common bytes the only large piece is 30000 long,
      // and if it differs its 16 KB pieces start at 0 and 16384, the second 13616 long.
      const std::uint64_t length = std::min(common_ - offset, wire::kDownloadLargePiece);
      wire::DownloadDigest theirs{};
      std::copy_n(command.begin() + wire::kChex1MDigestsOffset + i * 20, 20, theirs.begin());
      if (theirs == DigestOf(file, offset, length)) {
        equal += length;
        continue;
      }
      for (std::uint64_t at = offset; at < offset + length; at += wire::kDownloadMiddlePiece) {
        entries.push_back(
            {at, DigestOf(file, at, std::min(common_ - at, wire::kDownloadMiddlePiece))});
      }
    }
    // The list in messages of 40 entries, ended by an empty one.
    for (std::size_t first = 0; first < entries.size(); first += 40) {
      const std::vector<wire::DownloadPieceDigest> part(
          entries.begin() + static_cast<std::ptrdiff_t>(first),
          entries.begin() + static_cast<std::ptrdiff_t>(std::min(entries.size(), first + 40)));
      peer.reply(wire::BuildDownloadChex16KReply(conversation, 0, part));
    }
    // The count of equal bytes goes out once, with the closing message; the parts before it carry
    // 0.
    peer.reply(wire::BuildDownloadChex16KReply(conversation, equal, {}));
  }

  // Settles the small blocks: equal ones are only counted, while differing ones are sent with
  // their bytes in a download and asked for by offset in an upload.
  void onSmallDigests(ScriptedPeer& peer, const Message& command, std::uint32_t conversation) {
    const std::uint32_t count = getLe32(command.data() + wire::kChex1KCommandCountOffset);
    std::vector<wire::DownloadBlock> blocks;
    std::vector<std::uint64_t> wanted;
    std::uint64_t equal = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t at = wire::kChex1KCommandEntriesOffset + i * wire::kDownloadEntryBytes;
      const std::uint64_t offset = U64(command, at);
      // With 30000 common bytes the block at 29696 is 304 bytes long.
      const std::uint64_t length = std::min(common_ - offset, wire::kDownloadSmallPiece);
      wire::DownloadDigest theirs{};
      std::copy_n(command.begin() + static_cast<std::ptrdiff_t>(at + 8), 20, theirs.begin());
      if (theirs == DigestOf(file, offset, length)) {
        equal += length;
        continue;
      }
      smallBlockOffsets.push_back(offset);
      if (upload_) {
        wanted.push_back(offset);
      } else {
        blocks.push_back(
            {offset, Bytes(file.begin() + static_cast<std::ptrdiff_t>(offset),
                           file.begin() + static_cast<std::ptrdiff_t>(offset + length))});
        ++smallBlocksSent;
      }
    }
    peer.reply(upload_ ? wire::BuildDownloadChex1KWantedReply(conversation, equal, wanted)
                       : wire::BuildDownloadChex1KBlocksReply(conversation, equal, blocks));
  }

  void onBlocks(ScriptedPeer& peer, const Message& command, std::uint32_t conversation) {
    const std::uint32_t count = getLe32(command.data() + wire::kData1KCountOffset);
    // A message without blocks ends the upload. It either completes at once or opens the check;
    // messages with blocks get no reply.
    if (count == 0) {
      endMessage = command;
      if (check == Check::kNone) {
        finishUpload(peer, conversation);
        return;
      }
      const Bytes binding;
      const auto base = ExchangeBase(secret.data(), secret.size(), binding.data(), binding.size());
      // A new exchange for each check, so no value from an earlier upload is reused. It has to
      // last until the client's response arrives in onResponse.
      exchange_ = std::make_unique<PasswordExchange>();
      EXPECT_EQ(exchange_->start(base.data(), base.size()), kStatusOk);
      peer.reply(
          *wire::BuildPwdChallengeReply({conversation, challengeValue, exchange_->ownValue()}));
      return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t at = wire::kData1KBlocksOffset + i * wire::kDownloadBlockBytes;
      const std::uint64_t offset = U64(command, at);
      // Blocks lie at a fixed stride in the message, but only the bytes within the common length
      // are copied from a short last one.
      const std::uint64_t length = std::min(common_ - offset, wire::kDownloadSmallPiece);
      std::copy_n(command.begin() + static_cast<std::ptrdiff_t>(at + 8), length,
                  incoming_.begin() + static_cast<std::ptrdiff_t>(offset));
    }
  }

  void onResponse(ScriptedPeer& peer, const Message& command, std::uint32_t conversation) {
    const auto response = wire::ParsePwdResponseCommand(command);
    ASSERT_TRUE(response.has_value());
    std::array<std::uint8_t, 20> shared{};
    ASSERT_EQ(exchange_->finish(response->value.data(), response->value.size(), &shared),
              kStatusOk);
    // Compared before the value is spoiled below, so proofMatched tells about the client's proof
    // even when the confirmation is made wrong.
    proofMatched = response->proof == ExchangeProof(shared);
    if (wrongConfirmation) shared[3] ^= 1;
    peer.reply(wire::BuildPwdConfirmReply(conversation, shared));
    // A matching proof completes a master password check. A key check waits for C_ENCRYPTION_KEY,
    // and a proof that does not match leaves file as it was.
    if (check == Check::kMasterPassword && proofMatched) finishUpload(peer, conversation);
    if (!proofMatched) peer.reply(wire::BuildFailReply({conversation, 0x23, 0}));
  }

  void finishUpload(ScriptedPeer& peer, std::uint32_t conversation) {
    // The one place where an upload becomes the server's file; it runs under lock_, and before the
    // client hears S_END.
    file = incoming_;
    peer.reply(wire::BuildNoticeReply(wire::S_END, conversation));
  }

  std::mutex lock_;
  bool upload_ = false;
  std::uint64_t localSize_ = 0;
  std::uint64_t common_ = 0;
  Bytes incoming_;
  std::unique_ptr<PasswordExchange> exchange_;
};

// The format file of the tests: only its conversation.
class ConversationFormatFile final : public FormatFile {
 public:
  // The conversation is borrowed: this object does not release it, so the fixture does.
  explicit ConversationFormatFile(RFORMATFILE* file) : file_(file) {}
  RFORMATFILE* conversation() override { return file_; }

 private:
  RFORMATFILE* file_;
};

// Counts completions and tells the command whether it may ask questions. A command holds a plain
// pointer to it, so detach it with setSink(nullptr) before it goes out of scope.
class Sink final : public CommandSink {
 public:
  explicit Sink(bool interactive) : interactive_(interactive) {}
  void onCommandComplete(Command*) override { ++completions; }
  bool canInteract() override { return interactive_; }
  int completions = 0;

 private:
  bool interactive_;
};

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::optional<Bytes> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives no value, while an empty file gives empty bytes, so tests
  // can tell the two apart.
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A database and a format file open on the fake server.
class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    InstallUiLanguageLoaders();
    folder_ = testing_env::makeTempFolder("transfer");
    server_ = ScriptedServer::create(&peer_, "");
    ASSERT_NE(server_, nullptr);
    // The script has to be in place before open(), whose sign-on it answers.
    peer_.setScript(fake_.script());
    ASSERT_EQ(server_->open(), kStatusOk);
    DatabaseKey key;
    ROpenDataFile* dataFile = nullptr;
    ASSERT_EQ(
        ROpenDataFile::openOnServer(&dataFile, server_, "/cards.fil", 0, 0, nullptr, key, nullptr),
        kStatusOk);
    database_ = new selection::LFCB();
    database_->conversation = dataFile;
    database_->addRef();
    ASSERT_EQ(RFORMATFILE::openOnServer(&formatConversation_, server_, "/cards.fmt", nullptr, 0,
                                        false, nullptr, nullptr),
              S_OK);
    formatFile_ = new ConversationFormatFile(formatConversation_);
  }
  void TearDown() override {
    SetDownloadPrompts({});
    InstallUiStringLoaders(nullptr, nullptr);
    // The format file goes before the conversation it points to, and the server reference goes
    // last.
    formatFile_->release();
    formatConversation_->Release();
    database_->release();
    server_->release();
    // Waits until the peer has seen the server object deleted, so a reference left behind by a
    // command shows up as a failure here.
    EXPECT_TRUE(linktest::PumpUntil([&] { return peer_.serverDeleted(); }));
  }

  std::string local(const char* name) const { return folder_ + "/" + name; }

  // Runs the command to its end, answering its questions when interactive.
  HRESULT runToEnd(DownloadCommand* command, bool interactive, Sink* sink = nullptr) {
    Sink own(interactive);
    // With a sink passed in, that sink decides whether the command may ask, while interactive only
    // decides whether the loop answers; the two should agree.
    Sink* used = sink != nullptr ? sink : &own;
    command->setSink(used);
    (void)command->run();
    const bool ended = linktest::PumpUntil([&] {
      // Questions are answered from the pump, between messages, until the command leaves its
      // pending state.
      if (interactive && command->needsInteraction() && !command->completed()) {
        command->runInteraction(0);
      }
      return command->status() != COMMAND_PENDING;
    });
    EXPECT_TRUE(ended);
    const HRESULT result = command->status();
    // The sink may be the local one above, which ends with this call.
    command->setSink(nullptr);
    return result;
  }

  // Leaves out the sign-on and the two opening commands, so a test can compare the rest with the
  // exact sequence it expects.
  std::vector<std::uint16_t> sentOfTransfer() const {
    std::vector<std::uint16_t> numbers;
    for (std::uint16_t n : peer_.commandNumbers()) {
      if (n != wire::C_DATAFILE_OPEN && n != wire::C_FMTFILE_OPEN && n != wire::C_HALLO) {
        numbers.push_back(n);
      }
    }
    return numbers;
  }

  // Declared before peer_ and so destroyed after it, because the peer's script points into this
  // object.
  FakeTransferServer fake_;
  ScriptedPeer peer_;
  ScriptedServer* server_ = nullptr;
  selection::LFCB* database_ = nullptr;
  RFORMATFILE* formatConversation_ = nullptr;
  ConversationFormatFile* formatFile_ = nullptr;
  std::string folder_;
};

}  // namespace norvane::downloadtest
