/*
 * Checks the profile command against a queue server whose answers the tests write themselves and,
 * in the last test, against the real engine. The fixture opens a format file, wraps it in a
 * FormatFile that records its calls, and hands out commands that share one sink. run() either
 * answers at once or leaves a message that takeSent() takes out; a test then builds a reply with
 * the conversation number read from that message and dispatches it. Since takeSent() removes what
 * it returns, each test has to drain earlier messages before it can expect an empty queue.
 */
#include "Client/Program/Source/frame/ProfileCommand.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/ProfileTestSupport.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/ProfileMessages.h"

namespace norvane {
namespace {

using namespace linktest;
using profiletest::FieldTable;

// The formats code's format file as the command sees it: its conversation,
// and applying a profile takes it into a field table.
class ConversationFormatFile final : public Recording<FormatFile> {
 public:
  // Keeps the pointer without taking a reference, so the RFORMATFILE has to outlive this object;
  // TearDown releases the two in that order.
  explicit ConversationFormatFile(RFORMATFILE* file) : file_(file) {}
  RFORMATFILE* conversation() override { return file_; }
  // Records the call under the very text the tests pass to count(), then lets the real object fill
  // the table. A refused profile must not get here.
  void applyProfile(ProfileConversation* request) override {
    called("FormatFile::applyProfile");
    file_->applyProfile(fields, request);
  }
  FieldTable fields{{0, 0}};

 private:
  RFORMATFILE* file_;
};

// Counts completions, so a test can tell a command that reported once from one that reported again
// after a second cancel.
class CompletionSink final : public CommandSink {
 public:
  void onCommandComplete(Command*) override { ++completions; }
  bool canInteract() override { return false; }
  int completions = 0;
};

// A format file with two profiles on a queue server; profile 1 "Editor"
// with the password "opensesame" can be made the applied one.
class ProfileCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure inside the helper only leaves the helper; the macro ends SetUp too, before a
    // wrapper is built around a file that was not opened.
    ASSERT_NO_FATAL_FAILURE(profiletest::OpenQueuedFormatFile(&server_, &file_, 0, profiles_, 1));
    formatFile_ = new ConversationFormatFile(file_);
    PasswordKeyFromText(key_, "opensesame");
  }
  void TearDown() override {
    // The commands go first, because the reference check below expects those they hold on the
    // format file to be given back.
    for (ProfileCommand* c : commands_) c->Release();
    // The one reference left is the fixture's own. A higher count means that some command kept
    // one.
    EXPECT_EQ(formatFile_->references(), 1);
    formatFile_->release();
    file_->Release();
    server_->release();
  }
  // The fixture keeps ownership: a test must not release a command it got here. All these commands
  // report to the same sink, so its count adds up over a test.
  ProfileCommand* make() {
    commands_.push_back(new ProfileCommand(formatFile_, nullptr));
    commands_.back()->setSink(&sink_);
    return commands_.back();
  }
  // Applies Editor through the engine's answer.
  void applyEditor() {
    ProfileCommand* command = make();
    (void)command->setProfileName("Editor");
    (void)command->setKey(key_);
    ASSERT_EQ(command->run(), COMMAND_PENDING);
    const std::vector<Message> sent = server_->takeSent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(numberOf(sent[0]), wire::C_PROFILE_LOAD);
    wire::ProfileReply r;
    // The reply carries the conversation number of the request it answers. The command has
    // finished by the time dispatch() returns, so its status can be read without waiting.
    r.conversation = at14(sent[0]);
    r.profile = 1;
    r.name = "Editor";
    server_->dispatch(wire::BuildProfileReply(r));
    ASSERT_EQ(command->status(), S_OK);
    // Drained here, or the tests that expect no further message would find this one.
    server_->takeSent();  // C_PROFILE_MAKE_CURRENT
  }

  // Read by SetUp when it opens the format file, so a derived fixture has to change it before
  // calling the base SetUp.
  std::uint32_t profiles_ = 2;
  QueueServer* server_ = nullptr;
  RFORMATFILE* file_ = nullptr;
  ConversationFormatFile* formatFile_ = nullptr;
  std::vector<ProfileCommand*> commands_;
  CompletionSink sink_;
  std::uint8_t key_[16];
};

// applyEditor() makes the first application. The two rows with the right key raise the count to 2
// and 3, whatever the case of the name; the wrong key is refused and leaves it at 3. No row may
// send a message.
TEST_F(ProfileCommandTest, AppliedProfileAskedAgainByNameIsAnsweredByTheClient) {
  ASSERT_NO_FATAL_FAILURE(applyEditor());
  EXPECT_EQ(formatFile_->count("FormatFile::applyProfile"), 1);
  std::uint8_t other[16];
  PasswordKeyFromText(other, "guess");
  const struct {
    const char* name;
    const std::uint8_t* key;
    HRESULT expected;
    int applications;
  } rows[] = {{"Editor", key_, S_OK, 2},
              {"eDITOR", key_, S_OK, 3},
              {"EDITOR", other, kHresultProfileRefused, 3}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ProfileCommand* command = make();
    (void)command->setProfileName(row.name);
    (void)command->setKey(row.key);
    EXPECT_EQ(command->run(), row.expected);
    EXPECT_TRUE(command->completed());
    EXPECT_TRUE(server_->takeSent().empty());
    EXPECT_EQ(formatFile_->count("FormatFile::applyProfile"), row.applications);
  }
  // The refusal in the last row leaves the profile applied before it in place.
  EXPECT_EQ(formatFile_->fields.profile, 1);
}

// Two ways of not getting a profile: a fail reply, whose code decides the status, and a profile
// reply marked as refused. Code 34 is 0x22, the low byte of the status expected for it. None of
// them may apply anything.
TEST_F(ProfileCommandTest, EngineFailuresAndRefusalsGiveTheirStatuses) {
  std::uint8_t other[16];
  PasswordKeyFromText(other, "guess");
  const struct {
    const char* name;
    bool fail;
    std::int32_t code;
    HRESULT expected;
  } rows[] = {{"unknown profile", true, 17, kHresultNoSuchProfile},
              {"other failure", true, 34, hresultFrom(0x80048022u)},
              {"wrong password", false, 0, kHresultProfileRefused}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ProfileCommand* command = make();
    (void)command->setProfileNumber(7);
    (void)command->setKey(other);
    ASSERT_EQ(command->run(), COMMAND_PENDING);
    const std::vector<Message> sent = server_->takeSent();
    ASSERT_EQ(sent.size(), 1u);
    if (row.fail) {
      wire::FailReply fail;
      fail.conversation = at14(sent[0]);
      fail.code = row.code;
      server_->dispatch(wire::BuildFailReply(fail));
    } else {
      wire::ProfileReply r;
      r.conversation = at14(sent[0]);
      r.profile = 7;
      r.name = "Guest";
      r.refused = true;
      server_->dispatch(wire::BuildProfileReply(r));
    }
    EXPECT_EQ(command->status(), row.expected);
    EXPECT_EQ(formatFile_->count("FormatFile::applyProfile"), 0);
  }
}

// Name and number exclude each other: setting the name leaves the number at -1, and setting the
// number afterwards makes the name null again.
TEST_F(ProfileCommandTest, ANumberSetAfterANameDiscardsTheName) {
  ProfileCommand* command = make();
  EXPECT_EQ(command->setProfileName(nullptr), E_POINTER);
  (void)command->setProfileName("Guest");
  EXPECT_EQ(command->profileNumber(), -1);
  (void)command->setProfileNumber(7);
  EXPECT_EQ(command->profileName(), nullptr);
  ASSERT_EQ(command->run(), COMMAND_PENDING);
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  // Parsing the sent message shows that the discarded name is not sent along with the number
  // either.
  const auto load = wire::ParseProfileLoadCommand(sent[0]);
  ASSERT_TRUE(load);
  EXPECT_EQ(load->profile, 7);
  EXPECT_TRUE(load->name.empty());
}

TEST_F(ProfileCommandTest, CancelWhilePendingCancelsTheLoadAndAfterwardsDoesNothing) {
  ProfileCommand* command = make();
  (void)command->setProfileName("Guest");
  ASSERT_EQ(command->run(), COMMAND_PENDING);
  // Kept to check that the cancel message names the same conversation as the load.
  const std::uint32_t conversation = at14(server_->takeSent().at(0));
  command->cancel();
  EXPECT_EQ(command->status(), kHresultCancelled);
  EXPECT_EQ(sink_.completions, 1);
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(numberOf(sent[0]), wire::C_CONV_CANCEL);
  EXPECT_EQ(at14(sent[0]), conversation);
  // The command is already complete, so a second cancel must neither notify the sink again nor
  // send anything.
  command->cancel();
  EXPECT_EQ(sink_.completions, 1);
  EXPECT_TRUE(server_->takeSent().empty());
}

TEST_F(ProfileCommandTest, StartNeedsAProfileAndAFormatFile) {
  EXPECT_EQ(make()->run(), E_UNEXPECTED);
  // Built directly because make() passes the fixture's format file; adding it to the list still
  // leaves its release to TearDown.
  commands_.push_back(new ProfileCommand(nullptr, nullptr));
  (void)commands_.back()->setProfileNumber(1);
  EXPECT_EQ(commands_.back()->run(), E_POINTER);
}

TEST_F(ProfileCommandTest, SetProfileIsRefusedWhileARecordOfTheDatabaseIsEdited) {
  DatabaseKey noKey;
  ROpenDataFile* data = nullptr;
  ASSERT_EQ(
      ROpenDataFile::openOnServer(&data, server_, "/data/cards.fil", 0, 0, nullptr, noKey, nullptr),
      kStatusOk);
  auto* database = new selection::LFCB();
  database->conversation = data;
  database->addRef();
  selection::RECHDR* record = selection::RECHDR::get(database, 3);
  RecordEditRequest* edit = nullptr;
  ASSERT_EQ(selection::RECHDR::beginEdit(record, &edit), COMMAND_PENDING);
  // Takes out what opening the file and starting the edit have sent, so that the check below sees
  // only what the refused call sends.
  server_->takeSent();
  ProfileCommand* command = nullptr;
  EXPECT_EQ(SetDatabaseProfile(formatFile_, database, u"Guest", u"guest", &sink_, &command),
            kHresultRecordEditedInDatabase);
  // A refused call hands out no command, so there is nothing to release.
  EXPECT_EQ(command, nullptr);
  EXPECT_TRUE(server_->takeSent().empty());
  selection::RECHDR::endEdit(record);
  EXPECT_EQ(SetDatabaseProfile(formatFile_, database, u"Guest", u"guest", &sink_, &command),
            COMMAND_PENDING);
  ASSERT_NE(command, nullptr);
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_FALSE(sent.empty());
  // Only the last message is checked, as others may come before the load.
  EXPECT_EQ(numberOf(sent.back()), wire::C_PROFILE_LOAD);
  // This command is not in the fixture's list. The test has to release it before TearDown counts
  // the references on the format file.
  command->Release();
  selection::RECHDR::release(record);
  database->release();
}

class ProfileCommandWithoutProfiles : public ProfileCommandTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp, which passes the number on when it opens the file.
    profiles_ = 0;
    ProfileCommandTest::SetUp();
    // As the Open command leaves a format file without profiles.
    file_->clearProfile(formatFile_->fields);
    server_->takeSent();
  }
};

// With no profiles in the file, run() completes with S_OK and asks the server nothing. A later
// cancel changes neither the status nor the number of completions.
TEST_F(ProfileCommandWithoutProfiles, ANumberIsAnsweredAtOnce) {
  ProfileCommand* command = make();
  (void)command->setProfileNumber(3);
  EXPECT_EQ(command->run(), S_OK);
  EXPECT_TRUE(command->completed());
  EXPECT_TRUE(server_->takeSent().empty());
  command->cancel();
  EXPECT_EQ(command->status(), S_OK);
  EXPECT_EQ(sink_.completions, 1);
}

// The real engine: the sample's format file with the profiles 1 "Editor"
// and 7 "Guest".
class ProfileCommandOnTheEngine : public profiletest::EngineProfiles {};

TEST_F(ProfileCommandOnTheEngine, ProfileOneAppliesWithItsPasswordAndNotWithAnother) {
  ConversationFormatFile formatFile(file_);
  // The passwords differ by a single space. The refused one comes first, and the count of 1 after
  // the loop shows that it applied nothing.
  const struct {
    const char* password;
    HRESULT expected;
  } rows[] = {{"open sesame", kHresultProfileRefused}, {"opensesame", S_OK}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.password);
    auto* command = new ProfileCommand(&formatFile, nullptr);
    CompletionSink sink;
    command->setSink(&sink);
    (void)command->setProfileNumber(1);
    (void)command->setPassword(row.password);
    EXPECT_EQ(command->run(), COMMAND_PENDING);
    // The engine's answer arrives later, so messages are pumped until the command reports that it
    // has completed.
    ASSERT_TRUE(PumpUntil([&] { return command->completed(); }));
    EXPECT_EQ(command->status(), row.expected);
    command->Release();
  }
  EXPECT_EQ(formatFile.count("FormatFile::applyProfile"), 1);
  EXPECT_EQ(formatFile.fields.profile, 1);
  EXPECT_STREQ(file_->currentProfileName(), "Editor");
}

}  // namespace
}  // namespace norvane
