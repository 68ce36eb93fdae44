/*
 * Checks the format-file conversation from both ends: what it puts on the wire, and what it holds
 * after each reply or notice. The fixture signs a queueing server on, discards what that sent, and
 * opens one file on it. A test then takes the queued commands to inspect them and dispatches
 * hand-built messages addressed to the file's conversation number. Results are read from the
 * conversation's accessors, from the blobs the sink recorded, and once from a trace log. Teardown
 * also checks lifetimes, because the server must be gone once the file, the sink and the fixture
 * have let go of their references.
 */
#include "Client/Program/Source/serverlink/FormatFileConversation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Engine/service/shared/ChangedMessages.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/ReplyCache.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using namespace linktest;

// Records the blobs it is given and answers with a chosen result.
class BlobSink : public ServerSink {
 public:
  // Copies the bytes, so a recorded blob stays valid after the message it came from is gone. The
  // result is handed back to the conversation, which treats 33, for example, as a failed open.
  int receive(const void* data, std::size_t length) override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    blobs.emplace_back(bytes, bytes + length);
    return result;
  }
  std::vector<Message> blobs;
  int result = 0;
};

// Builds a whole reply message as the engine would send it. A negative profile count goes out as
// its unsigned bit pattern, which lets a test send -5 and check how the conversation reads it.
Message openReply(std::uint32_t number, std::int32_t profiles, std::int32_t defaultProfile,
                  std::uint32_t flags, const std::string& blob) {
  wire::FmtFileOpenReply reply;
  reply.conversation = number;
  reply.profileCount = static_cast<std::uint32_t>(profiles);
  reply.defaultProfile = defaultProfile;
  reply.flags = flags;
  reply.blob.assign(blob.begin(), blob.end());
  return wire::BuildFmtFileOpenReply(reply, wire::S_FMTFILE_OPEN);
}

class FormatFileTest : public ::testing::Test {
 protected:
  // Signing on queues a greeting command. It is taken and dropped here, so the first message a
  // test takes afterwards is the open command.
  void SetUp() override {
    server_ = QueueServer::create(&serverDeleted_);
    ASSERT_NE(server_, nullptr);
    server_->signOn();
    server_->takeSent();
    sink_ = new BlobSink();
  }
  // The file goes first because it holds references to both the sink and the server. If the
  // conversation leaked its server reference, the last expectation would fail. A test that
  // releases the file itself must set file_ to null, or it would be released twice here.
  void TearDown() override {
    if (file_ != nullptr) {
      file_->Release();
    }
    sink_->release();
    server_->release();
    EXPECT_TRUE(serverDeleted_);
  }
  // The open argument 0x10008 has a bit set above the low 16, so a test can see that only 8 goes
  // out as the mode. A server passed in replaces the fixture's own, and its lifetime stays the
  // caller's concern.
  void open(const std::uint8_t* digest = nullptr, bool modeFlag = false,
            const MessageCache* cache = nullptr, QueueServer* server = nullptr) {
    ASSERT_EQ(RFORMATFILE::openOnServer(&file_, server != nullptr ? server : server_,
                                        "/data/cards.fmt", digest, 0x10008, modeFlag, sink_, cache),
              S_OK);
  }
  // Addresses the message by the file's conversation number, so open() must have succeeded before
  // this is called.
  void reply(std::uint16_t code, const Message& body = {}) {
    server_->dispatch(replyTo(file_->convId(), code, body));
  }
  void reply(const Message& whole) { server_->dispatch(whole); }

  QueueServer* server_ = nullptr;
  bool serverDeleted_ = false;
  BlobSink* sink_ = nullptr;
  RFORMATFILE* file_ = nullptr;
};

TEST_F(FormatFileTest, AConnectedServerGetsTheOpenCommandBeforeOpenReturns) {
  open();
  EXPECT_EQ(file_->status(), RFORMATFILE::kStatusOpenSent);
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(numberOf(sent[0]), wire::C_FMTFILE_OPEN);
  EXPECT_EQ(getLe16(sent[0].data() + wire::kFlagsOffset) & wire::kFlagTrailer,
            0);  // nothing cached to offer
  EXPECT_EQ(at14(sent[0]), file_->convId());
  const auto command = wire::ParseFmtFileOpenCommand(sent[0]);
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->mode, 8);  // the low 16 bits of the open argument
  EXPECT_EQ(command->options, 2);
  EXPECT_EQ(command->name, "/data/cards.fmt");
  ASSERT_TRUE(command->folderDigest.has_value());  // zeros without a digest of an earlier open
  EXPECT_EQ(*command->folderDigest, wire::Digest20{});
  // The command is 43 fixed bytes, the name without a terminating zero and the 20 digest bytes: 43
  // + 15 + 20 = 78 for this name.
  EXPECT_EQ(sent[0].size(), 43u + command->name.size() + 20u);
  EXPECT_STREQ(file_->displayName(), "/data/cards.fmt");  // the local engine's link name is empty
}

TEST_F(FormatFileTest, TheDigestAndOpenModeThreeGoOut) {
  wire::Digest20 digest;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    digest[i] = static_cast<std::uint8_t>(i + 1);
  }
  open(digest.data(), true);
  const auto command = wire::ParseFmtFileOpenCommand(server_->takeSent().at(0));
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->options, 3);
  EXPECT_EQ(command->folderDigest, digest);
}

// An open on a server that is not yet connected sends nothing and mirrors the server's status.
// Signing on is what triggers the open command, and a later server failure still reaches the
// conversation and replaces its open-sent status.
TEST_F(FormatFileTest, BeforeSignOnTheConversationCarriesTheServersStatus) {
  bool deleted = false;
  QueueServer* later = QueueServer::create(&deleted);
  later->setStatus(MakeStatus(0, kPhaseConnect, kStatePending));
  open(nullptr, false, nullptr, later);
  EXPECT_EQ(file_->status(), MakeStatus(0, kPhaseConnect, kStatePending));
  EXPECT_TRUE(later->takeSent().empty());
  later->signOn();
  EXPECT_EQ(file_->status(), RFORMATFILE::kStatusOpenSent);
  std::vector<Message> sent = later->takeSent();
  ASSERT_EQ(sent.size(), 2u);  // C_HALLO, then the open
  EXPECT_EQ(numberOf(sent[1]), wire::C_FMTFILE_OPEN);

  later->failWithReason(kStateFailed, 10054);
  EXPECT_EQ(StatusState(file_->status()), kStateFailed);
  EXPECT_EQ(StatusError(file_->status()), 10054u);
  // This server reports its deletion to a local variable, so it has to go before the test returns.
  // The file is released first because it holds a reference to the server, and the pointer is
  // cleared for the teardown.
  file_->Release();
  file_ = nullptr;
  later->release();
  EXPECT_TRUE(deleted);
}

// One open reply and its outcome: the name, then the reply's fields and the sink's answer as
// input, then the values expected of the conversation.
struct ReplyCase {
  const char* name;
  std::int32_t profiles;
  std::int32_t defaultProfile;
  std::uint32_t flags;
  int sinkResult;
  std::uint32_t profileCount;
  std::uint32_t fileFlags;
  std::uint32_t stateFlags;
  std::uint32_t status;
};

class FormatFileReply : public FormatFileTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(FormatFileReply, FieldsFlagsAndTheBlobComeFromTheReply) {
  const ReplyCase& c = GetParam();
  open();
  // This sets the changed flag before the open reply arrives. A successful open clears it, while
  // the case whose sink refuses the blob still expects state flag 1.
  reply(wire::S_FMTFILE_CHANGED);  // changed before the reply: a good reply clears it
  sink_->result = c.sinkResult;
  const Message full =
      openReply(file_->convId(), c.profiles, c.defaultProfile, c.flags, "the blob");
  reply(full);
  EXPECT_EQ(file_->profileCount(), c.profileCount);
  EXPECT_EQ(file_->defaultProfileIndex(), c.defaultProfile);
  EXPECT_EQ(file_->fileFlags(), c.fileFlags);
  EXPECT_EQ(file_->stateFlags(), c.stateFlags);
  EXPECT_EQ(file_->status(), c.status);
  ASSERT_EQ(sink_->blobs.size(), 1u);
  EXPECT_EQ(sink_->blobs[0], Message({'t', 'h', 'e', ' ', 'b', 'l', 'o', 'b'}));
  EXPECT_EQ(sink_->count(), 1);  // the conversation let go of it
  // The cache keeps what was received, also when the sink refused it.
  EXPECT_EQ(file_->openReplyCache().length(), full.size() - 14);

  // A second reply after the sink is gone updates the fields only.
  reply(openReply(file_->convId(), 3, 1, 0, "again"));
  EXPECT_EQ(file_->profileCount(), 3u);
  EXPECT_EQ(file_->defaultProfileIndex(), 1);
  EXPECT_EQ(sink_->blobs.size(), 1u);
  // With no sink left to refuse the blob, a later good reply ends in the opened status even where
  // the first one had failed with 0x210703.
  EXPECT_EQ(file_->status(), RFORMATFILE::kStatusOpened);
}

// Reply flags are translated, not copied: 0x30003 becomes file flags 0xB (0x1, 0x2 and 0x8) and
// state flag 0x10. A sink result of 33 is 0x21, which lands in the high half of the status as
// 0x210703. The default profile is taken as sent, even when the profile count comes out as 0.
INSTANTIATE_TEST_SUITE_P(
    Replies, FormatFileReply,
    ::testing::Values(ReplyCase{"Plain", 2, 0, 0, 0, 2, 0, 0, 0x702},
                      ReplyCase{"NegativeProfileCountIsNone", -5, 4, 0, 0, 0, 0, 0, 0x702},
                      ReplyCase{"NoDefaultProfile", 0, -1, 0, 0, 0, 0, 0, 0x702},
                      ReplyCase{"AllFlagBits", 1, 0, 0x30003, 0, 1, 0xB, 0x10, 0x702},
                      ReplyCase{"SinkRefusesTheBlob", 1, 0, 0, 33, 1, 0, 1, 0x210703}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormatFileTest, ACachedReplyIsExpandedVerifiedAndHandledAsReceived) {
  const std::string blob(300, 'f');
  Message full;
  MessageCache workspace;  // as the workspace file gives it back
  {
    full = openReply(0, 2, 1, 1, blob);
    MessageCache first;
    first.store(full.data(), full.size());
    Message stored(first.serializedSize());
    first.serialize(stored.data());
    // The serialized form starts with the 20 identifier bytes and the body follows, so the two
    // parts are put back separately: the body from offset 20, the identifier from the start.
    workspace.set(stored.data() + 20, static_cast<std::uint32_t>(stored.size() - 20), true);
    workspace.setIdentifier(stored.data());
  }
  open(nullptr, false, &workspace);
  const Message command = server_->takeSent().at(0);
  ASSERT_NE(getLe16(command.data() + wire::kFlagsOffset) & wire::kFlagTrailer, 0);
  std::uint8_t offered[20];
  std::memcpy(offered, command.data() + command.size() - 20, 20);
  EXPECT_EQ(0, std::memcmp(offered, workspace.identifier(), 20));

  // The engine's check turns the unchanged reply into its short form.
  Message answer = openReply(file_->convId(), 2, 1, 1, blob);
  ASSERT_TRUE(wire::applyReplyCache(answer, offered));
  reply(answer);
  EXPECT_EQ(file_->status(), RFORMATFILE::kStatusOpened);
  EXPECT_EQ(file_->profileCount(), 2u);
  EXPECT_EQ(file_->defaultProfileIndex(), 1);
  EXPECT_EQ(file_->fileFlags(), RFORMATFILE::kFileReadOnly);
  ASSERT_EQ(sink_->blobs.size(), 1u);
  EXPECT_EQ(sink_->blobs[0], Message(blob.begin(), blob.end()));
  EXPECT_FALSE(file_->openReplyCache().enciphered());
}

// The held body is given an identifier of twenty 7s and the server confirms yet another digest.
// The conversation must not pass on a body the confirmed key does not fit: it fails with (255 <<
// 16) | 0x703 = 0xFF0703, drops the body and leaves the sink without a blob.
TEST_F(FormatFileTest, ACachedReplyWhoseKeyDoesNotFitFailsWith255) {
  MessageCache workspace;
  const Message held = openReply(0, 2, 1, 0, std::string(100, 'a'));
  workspace.store(held.data(), held.size());
  workspace.setIdentifier(std::vector<std::uint8_t>(20, 7).data());
  open(nullptr, false, &workspace);
  server_->takeSent();
  // The server confirms a different reply: its key is another digest.
  Message other = openReply(file_->convId(), 2, 1, 0, std::string(100, 'b'));
  std::uint8_t key[20];
  wire::replyCacheKey(other, key);
  // Offering a reply its own key always counts as unchanged, which is a simple way to get the
  // short form without a real earlier open.
  ASSERT_TRUE(wire::applyReplyCache(other, key));
  reply(other);
  EXPECT_EQ(file_->status(), MakeStatus(255, 7, kStateFailed));
  EXPECT_TRUE(sink_->blobs.empty());
  EXPECT_FALSE(file_->openReplyCache().holdsBody());
}

// Nothing was offered, so there is no held body that the short form could stand for. The key bytes
// are then read as an ordinary reply, and the open must end as failed instead of waiting for more.
TEST_F(FormatFileTest, ACachedFormReplyWithAnEmptyCacheIsTakenAsAFullReply) {
  open();
  Message answer = openReply(file_->convId(), 2, 1, 0, std::string(64, 'c'));
  std::uint8_t key[20];
  wire::replyCacheKey(answer, key);
  ASSERT_TRUE(wire::applyReplyCache(answer, key));
  reply(answer);
  EXPECT_EQ(file_->openReplyCache().length(), 20u);       // the key bytes, stored as a body
  EXPECT_EQ(StatusState(file_->status()), kStateFailed);  // and no open reply to read in them
}

// A file that cannot be opened gives the empty text, so the searches in the log then fail with a
// clear message.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST_F(FormatFileTest, SChangedIsAcknowledgedOnceAndMarksBothMacroListsStaleDatabaseFirst) {
  open();
  // Drops the open command, so the count below proves that one notice gets one acknowledgement
  // although it marks two lists.
  server_->takeSent();
  const std::string log = testing_env::makeTempFolder() + "/changed.log";
  ASSERT_NE(StartTraceLog(log.c_str(), 0), nullptr);
  reply(wire::BuildChangedNotice(file_->convId(), {0x14, 0xABCD}));
  // The log is closed before it is read. It is the only place where the order of the two lists
  // shows, since both counters simply end at 1.
  StopTraceLog();
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].size(), wire::kChangedAckLength);
  EXPECT_EQ(at14(sent[0]), file_->convId());
  const std::optional<wire::ChangeWords> taken = wire::ParseChangedAck(sent[0]);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->first, 0x14u);
  EXPECT_EQ(taken->second, 0xABCDu);
  EXPECT_TRUE(file_->databaseMacros().stale());
  EXPECT_TRUE(file_->groupMacros().stale());
  EXPECT_EQ(file_->databaseMacros().changeCounter(), 1u);
  EXPECT_EQ(file_->groupMacros().changeCounter(), 1u);
  const std::string text = readFile(log);
  const std::size_t database = text.find("/data/cards.fmt: database macro list was changed");
  const std::size_t group = text.find("/data/cards.fmt: group macro list was changed");
  ASSERT_NE(database, std::string::npos) << text;
  ASSERT_NE(group, std::string::npos) << text;
  EXPECT_LT(database, group);

  // This notice names the database's own macros alone, so only that list's counter moves, from 1
  // to 2, while the group's stays at 1.
  reply(wire::BuildChangedNotice(file_->convId(), {wire::kChangedOwnMacros, 0}));
  EXPECT_EQ(file_->databaseMacros().changeCounter(), 2u);
  EXPECT_EQ(file_->groupMacros().changeCounter(), 1u);
}

// The notices run in sequence on one open file, and each step relies on the state the one before
// left. None of them disturbs the opened status until the failure at the end.
TEST_F(FormatFileTest, NoticesUpdateWhatTheConversationHolds) {
  open();
  reply(openReply(file_->convId(), 1, 0, 0, "b"));
  reply(wire::S_FMTFILE_CHANGED);
  EXPECT_EQ(file_->stateFlags() & RFORMATFILE::kStateChanged, RFORMATFILE::kStateChanged);

  reply(wire::S_NEEDS_REBUILDING, {0x81, 0});
  EXPECT_EQ(file_->rebuildFlags(), RFORMATFILE::kRebuildNeeded);
  reply(wire::S_NEEDS_REBUILDING, {0x80, 0});  // only the low seven bits count
  EXPECT_EQ(file_->rebuildFlags(), 0u);
  // Sets the rebuild flag again, since the step before cleared it; otherwise the rebuilt notice
  // would have no flag to clear. The progress byte is masked like the flags: 0xC5 & 0x7F = 0x45.
  reply(wire::S_NEEDS_REBUILDING, {1, 0});
  reply(wire::S_REBUILDING, {0xC5, 0});
  EXPECT_EQ(file_->rebuildProgress(), 0x45u);
  reply(wire::S_REBUILT, Message(22, 0));
  EXPECT_EQ(file_->rebuildProgress(), 0u);
  EXPECT_EQ(file_->rebuildFlags(), 0u);

  // The body is a plain run of 16-bit values, low byte first, and its length gives the count: ten
  // bytes make the five values 2, 5, 6, 1 and 0.
  reply(wire::S_SEQUENCE_CUSTOM, {2, 0, 5, 0, 6, 0, 1, 0, 0, 0});
  ASSERT_EQ(file_->customSequences().count(), 5u);
  EXPECT_EQ(file_->customSequences().values()[1], 5);
  EXPECT_TRUE(file_->customSequences().haveSequence());
  EXPECT_EQ(file_->customSequences().distributor()->status(), kStateDone);
  reply(wire::S_SEQUENCE_CUSTOM_CHANGED);
  EXPECT_FALSE(file_->customSequences().haveSequence());
  // An empty body is still an answer: the conversation then holds a sequence of no values, which
  // differs from holding none after the change notice.
  reply(wire::S_SEQUENCE_CUSTOM);
  EXPECT_EQ(file_->customSequences().count(), 0u);
  EXPECT_TRUE(file_->customSequences().haveSequence());

  reply(wire::BuildStringReply(file_->convId(), "About the cards"));
  EXPECT_STREQ(file_->fileDescription().text(), "About the cards");
  reply(wire::S_DESCRIPTION_CHANGED);
  EXPECT_EQ(file_->fileDescription().text(), nullptr);
  EXPECT_EQ(file_->status(), RFORMATFILE::kStatusOpened);

  // A failure also overrides a file that is already open. The body's leading 0x21 becomes the
  // error in the high half of the status.
  reply(wire::S_FAIL, {0x21, 0x00, 0, 0});
  EXPECT_EQ(file_->status(), 0x210703u);
}

TEST_F(FormatFileTest, NamesCompareExactly) {
  open();
  EXPECT_TRUE(file_->isNamed("/data/cards.fmt"));
  EXPECT_FALSE(file_->isNamed("/data/Cards.fmt"));
  EXPECT_FALSE(file_->isNamed("/DATA/CARDS.FMT"));
  char buffer[64];
  // The length leaves out the terminating zero, so a buffer for this name needs 16 bytes, one more
  // than the value returned.
  EXPECT_EQ(file_->getDisplayName(nullptr), 15u);
  EXPECT_EQ(file_->getDisplayName(buffer), 15u);
  EXPECT_STREQ(buffer, "/data/cards.fmt");
}

TEST_F(FormatFileTest, DatabaseBesideTheFormatFileIsNamedRelatively) {
  open();
  struct Case {
    const char* path;
    const char* expected;
  };
  // A database with the format file's own base name shortens to ".", another in the same folder to
  // "./" and its name without the extension, in either case of "fil". A subfolder, another folder,
  // a folder differing only in case, or a bare name leaves the path as it was.
  for (const Case& c :
       {Case{"/data/cards.fil", "."}, Case{"/data/other.fil", "./other"},
        Case{"/data/other.FIL", "./other"}, Case{"/elsewhere/cards.fil", "/elsewhere/cards.fil"},
        Case{"/data/sub/cards.fil", "/data/sub/cards.fil"},
        Case{"/Data/other.fil", "/Data/other.fil"}, Case{"x.fil", "x.fil"}}) {
    // The path is shortened in place, so each literal is first copied into a writable buffer.
    char path[64];
    std::strcpy(path, c.path);
    file_->relativeDatabaseName(path);
    EXPECT_STREQ(path, c.expected) << c.path;
  }
}

// Both a "chm" and a "pdf" file exist, so getting the "chm" shows the order of the search. Each
// result is compared before the next call, which would overwrite the shared buffer.
TEST(FormatFileHelp, HelpFileEndingsAreTriedInOrderAndLinkNamesHaveNone) {
  const std::string folder = testing_env::makeTempFolder();
  for (const char* name : {"/db.chm", "/db.pdf"}) {
    std::ofstream(folder + name) << "help";
  }
  EXPECT_EQ(std::string(FindDatabaseHelpFile((folder + "/db.fil").c_str())), folder + "/db.chm");
  EXPECT_STREQ(FindDatabaseHelpFile("norvane://server/db.fil"), "");
  EXPECT_STREQ(FindDatabaseHelpFile((folder + "/none.fil").c_str()), "");
}

}  // namespace
}  // namespace norvane
