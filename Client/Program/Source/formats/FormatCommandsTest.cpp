/*
 * Drives the format-file and layout commands against a QueueServer, which collects the messages
 * sent and replies only when a test dispatches an answer. That lets a test hold an open or a load
 * pending, start a second command or cancel the first, and then finish the request with a reply or
 * an error. The fixture routes new opens to its server, keeps a reference on each command until
 * TearDown, and counts completions through one shared sink. Tests tell shared work from repeated
 * work by counting the open messages that went out.
 */
#include "Client/Program/Source/formats/FormatCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/FormatBlobItems.h"
#include "Engine/storage/shared/TaggedBlob.h"

namespace norvane::formats {
namespace {

using linktest::Message;
using linktest::numberOf;
using linktest::QueueServer;

// The open route is a plain function pointer with no user argument, so openOnQueue can reach the
// fixture's server only through this global.
QueueServer* g_server = nullptr;

int32_t openOnQueue(FormatFile* file, const char* name, const uint8_t* digest, uint32_t argument,
                    const MessageCache* context, RFORMATFILE** out) {
  return file->openOnServer(g_server, name, digest, argument, false, context, out);
}

// One sink serves the commands of a test, including the one openFile() runs, so an expected count
// has to include that open.
class CountingSink final : public CommandSink {
 public:
  void onCommandComplete(Command*) override { ++completions; }
  bool canInteract() override { return false; }
  int completions = 0;
};

std::vector<uint8_t> blankFormatFileBlob() {
  formats_test::FileRef blank(FormatFile::create());
  // The first call, with no buffer, only returns the size; the second fills the buffer.
  std::vector<uint8_t> blob(WriteFormatFileBlob(*blank, nullptr, 0));
  WriteFormatFileBlob(*blank, blob.data(), blob.size());
  return blob;
}

// A layout of one line, 20 columns wide.
std::vector<uint8_t> smallLayoutBlob() {
  return WrittenBlob([](BlobWriter* w) {
    ClientLayoutHeaderRef header;
    // A width of 20 tells this layout from the empty default one, which is 60 wide.
    header.width = 20;
    header.height = 1;
    WriteClientLayoutHeaderItem(w, header);
    const size_t start = w->beginItem(format_blob::kLayoutItemsTag);
    w->put8(format_blob::kLayoutItemEndTag);
    w->endItem(start);
  });
}

class FormatCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageLoop::attachCurrentThread();
    g_server = server_ = QueueServer::create();
    server_->signOn();
    // Drops what signing on sent, so that later counts cover only the test's own messages.
    server_->takeSent();
    SetFormatFileOpenRoute(&openOnQueue);
  }
  void TearDown() override {
    // Commands go first, while the server still exists: letting go of a pending request can send
    // it a cancel message. The second takeSent() then clears such messages before the server is
    // released.
    for (Command* c : commands_) c->Release();
    SetFormatFileOpenRoute(nullptr);
    server_->takeSent();
    server_->release();
    g_server = nullptr;
  }

  FormatFileCommand* fileCommand(const char* name) {
    auto* command = new FormatFileCommand();
    // The fixture owns the reference that new gave; a test that releases a command itself must use
    // releaseEarly().
    commands_.push_back(command);
    (void)command->setName(name);
    command->setSink(&sink_);
    return command;
  }
  FormatCommand* layoutCommand(FormatFile* file, const std::string& name, bool allowEmpty) {
    auto* command = new FormatCommand();
    commands_.push_back(command);
    command->formatFile = file;
    (void)command->setName(name.c_str());
    command->allowEmptyLayout(allowEmpty);
    command->setSink(&sink_);
    return command;
  }
  // The conversation numbers of the messages of that number sent since the last call.
  std::vector<std::uint32_t> sentOf(std::uint16_t number) {
    // takeSent() empties the whole queue, so messages with other numbers are lost too. A test can
    // ask about only one number for each batch sent.
    std::vector<std::uint32_t> found;
    for (const Message& m : server_->takeSent())
      if (numberOf(m) == number) found.push_back(linktest::at14(m));
    return found;
  }
  void answerOpen(RFORMATFILE* conversation, std::uint32_t profiles = 0) {
    wire::FmtFileOpenReply reply;
    // The reply carries the conversation number of the request it answers; with it the server's
    // reply finds the waiting open.
    reply.conversation = conversation->convId();
    reply.profileCount = profiles;
    reply.blob = blankFormatFileBlob();
    server_->dispatch(wire::BuildFmtFileOpenReply(reply, wire::S_FMTFILE_OPEN));
  }
  // The error number reaches the command as 0x80048000 plus its value: 10 arrives as 0x8004800A,
  // which a command may then replace.
  void fail(IRConv* conversation, std::uint32_t error) {
    server_->dispatch(
        wire::MessageWriter::reply(wire::S_FAIL, conversation->convId()).u32(error).finish());
  }
  // An open format file of the queue server, named after the test.
  FormatFile* openFile() {
    // Open files are shared by name, so a name taken from the test keeps one test from finding a
    // file of another.
    const std::string name =
        std::string("/data/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    FormatFileCommand* command = fileCommand(name.c_str());
    EXPECT_EQ(command->run(), COMMAND_PENDING);
    answerOpen(command->request());
    EXPECT_EQ(command->status(), S_OK);
    server_->takeSent();
    // The pointer is borrowed: the opening command, kept in commands_ until TearDown, holds the
    // reference.
    return command->formatFile();
  }
  void answerLayout(RFORMAT* request) {
    const std::vector<uint8_t> blob = smallLayoutBlob();
    server_->dispatch(
        wire::BuildCountedReply(wire::S_FORMAT_OPEN, request->convId(), blob.data(), blob.size()));
  }

  // Lets the command go before the test ends.
  void releaseEarly(Command* command) {
    // Taken off the list first, or TearDown would release the command a second time.
    commands_.erase(std::find(commands_.begin(), commands_.end(), command));
    command->Release();
  }

  QueueServer* server_ = nullptr;
  CountingSink sink_;
  std::vector<Command*> commands_;
};

TEST_F(FormatCommandsTest, TwoOpensShareOneFormatFileAndALaterOneEndsAtOnce) {
  FormatFileCommand* first = fileCommand("/data/cards");
  FormatFileCommand* second = fileCommand("/data/cards");
  EXPECT_EQ(first->run(), COMMAND_PENDING);
  EXPECT_EQ(second->run(), COMMAND_PENDING);
  EXPECT_EQ(first->formatFile(), second->formatFile());
  EXPECT_EQ(first->request(), second->request());
  // The second command found the file while its open was still pending and joined that request.
  EXPECT_EQ(sentOf(wire::C_FMTFILE_OPEN).size(), 1u) << "one open goes to the server";

  answerOpen(first->request());
  EXPECT_EQ(first->status(), S_OK);
  EXPECT_EQ(second->status(), S_OK);
  // One reply completes both commands, since each registered its own callback on the shared
  // request.
  EXPECT_EQ(sink_.completions, 2);

  FormatFileCommand* third = fileCommand("/data/cards");
  EXPECT_EQ(third->run(), S_OK) << "the shared request is done";
  EXPECT_EQ(third->result, first->result);
  // The third command completes inside run(), without any reply being dispatched.
  EXPECT_EQ(sink_.completions, 3);
  EXPECT_TRUE(sentOf(wire::C_FMTFILE_OPEN).empty());
}

TEST_F(FormatCommandsTest, AFileWithProfilesHasNoneInUseAndNoRightsUntilOneIsApplied) {
  FormatFileCommand* plain = fileCommand("/data/plain");
  ASSERT_EQ(plain->run(), COMMAND_PENDING);
  answerOpen(plain->request());
  // With a profile count of 0, finish() clears the profile, which leaves profile 0 in use with all
  // rights.
  EXPECT_EQ(plain->result->currentProfile(), 0);
  EXPECT_EQ(plain->result->getRights(), kAllRights);

  FormatFileCommand* guarded = fileCommand("/data/guarded");
  ASSERT_EQ(guarded->run(), COMMAND_PENDING);
  // A count of 2 takes the other branch of finish(), which applies profile -1 with no rights.
  answerOpen(guarded->request(), 2);
  ASSERT_EQ(guarded->status(), S_OK);
  EXPECT_EQ(guarded->result->currentProfile(), -1) << "the Open command asks for a profile";
  EXPECT_EQ(guarded->result->getRights(), 0u);
}

// The rows cross four errors with both sides. The upper-case address checks that the scheme is
// matched in any case, and error 21, which has no replacement, must come through as 0x80048015.
TEST_F(FormatCommandsTest, OpenFailuresSayWhichSideFailed) {
  struct Row {
    const char* name;
    std::uint32_t error;
    std::uint32_t expected;
  } rows[] = {
      {"norvane://host/cards", 10, 0x80041231u}, {"norvane://host/cards", 11, 0x80041232u},
      {"NORVANE://host/cards", 13, 0x80041233u}, {"norvane://host/cards", 15, 0x80041234u},
      {"/data/cards", 10, 0x80041251u},          {"/data/cards", 11, 0x80041252u},
      {"/data/cards", 13, 0x80041253u},          {"/data/cards", 15, 0x80041254u},
      {"/data/cards", 21, 0x80048015u},
  };
  for (const Row& row : rows) {
    FormatFileCommand* command = fileCommand(row.name);
    // The same names come round again while the files that failed earlier are still held in
    // commands_. Being pending here shows that start() passed over the failed file and asked the
    // server anew.
    ASSERT_EQ(command->run(), COMMAND_PENDING) << row.name;
    fail(command->request(), row.error);
    EXPECT_EQ(static_cast<std::uint32_t>(command->status()), row.expected)
        << row.name << " error " << row.error;
  }
  EXPECT_EQ(fileCommand("")->run(), kHresultNoFormatFileName);
}

TEST_F(FormatCommandsTest, ANameOf64CharactersIsRefusedAndOneOf63Loads) {
  FormatFile* file = openFile();
  const std::string name63(63, 'n');
  // 63 characters plus one make 64, the first length refused; the check that follows shows that
  // nothing was sent for it.
  EXPECT_EQ(layoutCommand(file, name63 + "x", false)->run(), kHresultFormatNotFound);
  EXPECT_TRUE(sentOf(wire::C_FORMAT_OPEN).empty());

  FormatCommand* wide = layoutCommand(file, "", false);
  // The wide name meets the same limit, because start() measures it after its conversion.
  EXPECT_EQ(wide->setNameW((std::u16string(63, u'n') + u"x").c_str()), S_OK);
  EXPECT_EQ(wide->run(), kHresultFormatNotFound);
  // A null name is accepted and leaves the command with the unnamed layout.
  EXPECT_EQ(wide->setName(nullptr), S_OK);
  EXPECT_EQ(wide->name(), "");

  FormatCommand* command = layoutCommand(file, name63, false);
  ASSERT_EQ(command->run(), COMMAND_PENDING);
  EXPECT_EQ(sentOf(wire::C_FORMAT_OPEN).size(), 1u);
  answerLayout(command->request());
  ASSERT_EQ(command->status(), S_OK);
  EXPECT_EQ(command->layout()->header().width, 20);

  // The synchronous load finds the loaded layout and refuses the long name.
  Format* found = nullptr;
  // The layout found comes with one more reference, which the release below gives back.
  EXPECT_EQ(LoadFormatOrTemplate(file, name63.c_str(), &found, false), kStatusOk);
  EXPECT_EQ(found, command->layout());
  Format::release(found);
  EXPECT_EQ(LoadFormatOrTemplate(file, (name63 + "x").c_str(), &found, false),
            kStatusLayoutNotFound);
  EXPECT_EQ(LoadExistingFormat(file, "Other", &found), kStatusLayoutNotFound);
  // Each synchronous call clears the pointer before it checks anything, so the layout released
  // above is not left in found.
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(LoadFormatOrTemplate(nullptr, "Other", &found, false), kStatusLayoutNotFound);
  // The one new layout asked for here was wanted only if already loaded, and the other calls were
  // refused or found theirs, so none reached the server.
  EXPECT_TRUE(sentOf(wire::C_FORMAT_OPEN).empty());
}

TEST_F(FormatCommandsTest, AMissingLayoutIsTheEmptyOneOnlyWhenAllowedAndIsAskedForAgain) {
  FormatFile* file = openFile();
  FormatCommand* refused = layoutCommand(file, "Brief", false);
  ASSERT_EQ(refused->run(), COMMAND_PENDING);
  fail(refused->request(), static_cast<uint32_t>(kStatusAbsent));
  EXPECT_EQ(refused->status(), kHresultFormatNotFound);

  FormatCommand* allowed = layoutCommand(file, "Brief", true);
  // The refused command still holds its layout of the same name. Being pending shows that this
  // layout was excluded from lookups and the server is asked again.
  ASSERT_EQ(allowed->run(), COMMAND_PENDING);
  fail(allowed->request(), static_cast<uint32_t>(kStatusAbsent));
  ASSERT_EQ(allowed->status(), S_OK);
  const Format* empty = allowed->layout();
  EXPECT_EQ(empty->header().width, 60);
  EXPECT_EQ(empty->header().height, 1);
  EXPECT_EQ(empty->header().layoutFlags, 0);
  EXPECT_EQ(empty->header().headerValue3, 0);
  EXPECT_EQ(empty->header().headerValue8, 0xFFFFFFFFu);
  EXPECT_TRUE(empty->items().empty());
  // The layout does not exist, which is not counted as a failed load even though the empty one
  // stands in for it.
  EXPECT_FALSE(allowed->emptyAfterFailure());
  // The command still holds the empty layout, yet a lookup by name must not find it.
  EXPECT_EQ(Format::findLoaded(file, u"Brief"), nullptr);
  server_->takeSent();

  // Asked for again, the name goes to the engine again; a damaged reply
  // also gives the empty layout.
  FormatCommand* again = layoutCommand(file, "Brief", true);
  ASSERT_EQ(again->run(), COMMAND_PENDING);
  EXPECT_EQ(sentOf(wire::C_FORMAT_OPEN).size(), 1u);
  EXPECT_NE(again->layout(), allowed->layout());
  // Damage is a different failure from absence, so the empty layout is now marked as standing for
  // a failed load.
  fail(again->request(), static_cast<uint32_t>(kStatusDamagedFormat));
  EXPECT_EQ(again->status(), S_OK);
  EXPECT_TRUE(again->emptyAfterFailure());
}

TEST_F(FormatCommandsTest, CancellingEndsTheCommandAndKeepsAFinishedRequest) {
  FormatFile* file = openFile();
  FormatCommand* done = layoutCommand(file, "Brief", false);
  ASSERT_EQ(done->run(), COMMAND_PENDING);
  answerLayout(done->request());
  ASSERT_EQ(done->status(), S_OK);
  // The count already includes the open of the file and the finished load, so the test compares
  // against it instead of a fixed number.
  const int before = sink_.completions;
  done->cancel();
  EXPECT_EQ(done->status(), kHresultCancelled);
  EXPECT_NE(done->request(), nullptr) << "the finished request is kept";
  // Cancelling a finished layout command completes it once more.
  EXPECT_EQ(sink_.completions, before + 1);

  FormatCommand* pending = layoutCommand(file, "Other", false);
  ASSERT_EQ(pending->run(), COMMAND_PENDING);
  pending->cancel();
  EXPECT_EQ(pending->status(), kHresultCancelled);
  EXPECT_EQ(pending->request(), nullptr);

  FormatFileCommand* opening = fileCommand("/data/other");
  ASSERT_EQ(opening->run(), COMMAND_PENDING);
  opening->cancel();
  EXPECT_EQ(opening->status(), kHresultCancelled);
  EXPECT_EQ(opening->request(), nullptr);
}

// A pending load holds its object only through its asker: once the asker
// has cancelled and let go, the object goes, nothing finds it, and its
// request is cancelled on the server.
TEST_F(FormatCommandsTest, ALoadCancelledWhilePendingLetsItsObjectAndRequestGo) {
  FormatFile* file = openFile();
  FormatCommand* layout = layoutCommand(file, "Other", false);
  ASSERT_EQ(layout->run(), COMMAND_PENDING);
  // The number is noted now because request() is null after the cancel.
  const std::uint32_t layoutRequest = layout->request()->convId();
  layout->cancel();
  releaseEarly(layout);
  EXPECT_EQ(Format::findLoaded(file, u"Other"), nullptr);
  EXPECT_EQ(sentOf(wire::C_CONV_CANCEL), std::vector<std::uint32_t>{layoutRequest});

  FormatFileCommand* opening = fileCommand("/data/other");
  ASSERT_EQ(opening->run(), COMMAND_PENDING);
  const std::uint32_t fileRequest = opening->request()->convId();
  opening->cancel();
  releaseEarly(opening);
  EXPECT_EQ(FormatFile::findOpen("/data/other"), nullptr);
  EXPECT_EQ(sentOf(wire::C_CONV_CANCEL), std::vector<std::uint32_t>{fileRequest});

  // A reply to a load whose layout went reads into nothing.
  FormatCommand* kept = layoutCommand(file, "Kept", false);
  ASSERT_EQ(kept->run(), COMMAND_PENDING);
  RFORMAT* request = kept->request();
  // This extra reference keeps the request alive after the command and its layout have gone, so
  // that a reply can still be dispatched to it.
  request->addRef();
  releaseEarly(kept);
  EXPECT_EQ(Format::findLoaded(file, u"Kept"), nullptr);
  answerLayout(request);
  // With no layout left to read into, the reply ends the request as failed even though its bytes
  // are good.
  EXPECT_EQ(StatusState(request->status()), kStateFailed);
  request->Release();
}

TEST_F(FormatCommandsTest, ASharedLayoutThatIsLoadedEndsAtOnce) {
  FormatFile* file = openFile();
  FormatCommand* first = layoutCommand(file, "Brief", false);
  ASSERT_EQ(first->run(), COMMAND_PENDING);
  // Layout names are matched without regard to case: "Brief", "brief" and "BRIEF" all lead to one
  // layout and one message.
  FormatCommand* second = layoutCommand(file, "brief", false);
  ASSERT_EQ(second->run(), COMMAND_PENDING);
  EXPECT_EQ(second->layout(), first->layout());
  EXPECT_EQ(sentOf(wire::C_FORMAT_OPEN).size(), 1u);
  answerLayout(first->request());
  EXPECT_EQ(first->status(), S_OK);
  EXPECT_EQ(second->status(), S_OK);
  EXPECT_EQ(layoutCommand(file, "BRIEF", false)->run(), S_OK);
  EXPECT_TRUE(sentOf(wire::C_FORMAT_OPEN).empty());
}

class KeptLayout final : public FormatTarget {
 public:
  // Stores bare pointers without references, which is enough here because the command keeps the
  // layout until TearDown.
  void takeLayout(Format* layout) override { taken.push_back(layout); }
  std::vector<Format*> taken;
};

TEST_F(FormatCommandsTest, AnOperationHandsTheLoadedLayoutToItsTarget) {
  FormatFile* file = openFile();
  auto* command = new FormatCommand();
  command->formatFile = file;
  (void)command->setName("Brief");
  auto* operation = new FormatCommandOperation(command);
  command->Release();  // the operation holds it
  commands_.push_back(operation);
  KeptLayout target;
  operation->setTarget(&target);
  // The sink is set on the operation and not on the command inside it, so the inner command's
  // completion is not counted.
  operation->setSink(&sink_);
  ASSERT_EQ(operation->run(), COMMAND_PENDING);
  // The layout is handed over only on success, so the target has nothing while the load is
  // pending.
  EXPECT_TRUE(target.taken.empty());
  answerLayout(command->request());
  EXPECT_EQ(operation->status(), S_OK);
  EXPECT_EQ(target.taken, std::vector<Format*>{command->layout()});
  EXPECT_EQ(sink_.completions, 2) << "the open and the operation";
}

int loadWide(std::uint32_t id, char16_t* buffer, int size) {
  const std::u16string text = id == 6515 ? u"Loading format" : u"";
  // One place is kept for the terminating zero: the 14 characters of "Loading format" fit a buffer
  // of 256 whole, while a buffer of 5 would get "Load". The size must be at least 1.
  const int n = std::min<int>(static_cast<int>(text.size()), size - 1);
  std::copy(text.begin(), text.begin() + n, buffer);
  buffer[n] = u'\0';
  return n;
}

TEST(FormatCommandTexts, TheDescriptionsNameTheLayoutInQuotes) {
  InstallUiStringLoaders(nullptr, loadWide);
  // Releases the command as well as its description, so each call needs a fresh command that
  // nobody else holds.
  auto text = [](Command* command) {
    SharedText* description = command->description();
    const std::u16string line = description->text();
    description->release();
    command->Release();
    return line;
  };
  auto* named = new FormatCommand();
  (void)named->setName("Brief");
  EXPECT_EQ(text(named), u"Loading format \"Brief\"...");
  EXPECT_EQ(text(new FormatCommand()), u"Loading format...");
  EXPECT_EQ(text(new FormatFileCommand()), u"Opening format file");
  // The loaders are installed globally and would otherwise stay in place for the tests that run
  // after this one.
  InstallUiStringLoaders(nullptr, nullptr);
}

}  // namespace
}  // namespace norvane::formats
