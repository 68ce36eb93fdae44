// The requests a format file and a layout make on their conversations once
// open: reopening and reloading what changed on the server, the editing
// lock and the appearance of a layout, a description, and the designer's
// blank files on a conversation.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/BlobSource.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/RecordSaveMessages.h"
#include "Engine/storage/shared/BlobTestBytes.h"
#include "Engine/storage/shared/TermRules.h"

namespace norvane::formats {
namespace {

using namespace blob_test;
using formats_test::FileRef;
using formats_test::FormatRef;
using linktest::Message;
using linktest::numberOf;
using linktest::QueueServer;

// A field table of the names (each ended by its NUL), every field defined;
// field 1 is the key field.
Bytes fileBlob(const std::string& names, int count) {
  return item('e', cat({le16(1), le16(0), le16(count), le16(int(names.size())), Bytes(count, 0x80),
                        Bytes(names.begin(), names.end())}));
}
// The length is given outright because the literal holds NULs, and a string made from the pointer
// alone would stop after "ID". "ID" and "Name" with their NULs take 3 + 5 = 8 bytes; "Town" below
// adds 5, which makes 13.
const std::string kReopenedTwoFields{"ID\0Name\0", 8};
const std::string kThreeFields{"ID\0Name\0Town\0", 13};

// Builds a blob with just the two blocks that reading a layout demands: a header, and an item list
// holding nothing but its ending 0 byte. The width is the one value that varies, so a test can
// tell a reloaded layout (40) from the one loaded first (20).
Bytes layoutBlob(int width) {
  return cat({item('H', cat({le16(width), le16(1), le16(0), le16(0), le16(0), le16(0), le16(0),
                             le16(0), le32(0)})),
              item('I', {0})});
}

// The open option that would create the file.
constexpr uint32_t kOpenCreates = 0x08;

// Each test starts with a file already open on a QueueServer, which keeps what is sent until
// takeSent and is answered by hand through dispatch. The fixture holds its own reference to the
// conversation beside the file's, so a test can still ask the old conversation for its number
// after a reopen.
class FormatConversationCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageLoop::attachCurrentThread();
    server_ = QueueServer::create();
    server_->signOn();
    server_->takeSent();
    file_.reset(FormatFile::create());
    // The creating option is set on purpose, so that a reopen can be seen to drop it: 0x0108 &
    // ~0x08 leaves 0x0100.
    ASSERT_EQ(file_->openOnServer(server_, "/data/cards", nullptr, 0x0100 | kOpenCreates, true,
                                  nullptr, &conversation_),
              COMMAND_PENDING);
    // The open stays pending until this reply is dispatched under the conversation's number. The
    // takeSent after it empties the queue, so that tests count only messages they caused
    // themselves.
    answerOpen(conversation_->convId(), fileBlob(kReopenedTwoFields, 2));
    ASSERT_EQ(StatusState(conversation_->status()), kStateDone);
    server_->takeSent();
  }
  void TearDown() override {
    // The file and the conversation are let go while the server still exists. Whatever they sent
    // in going is then taken from the queue, and the server is released last.
    file_.reset();
    IRConv::SafeRelease(conversation_);
    server_->takeSent();
    server_->release();
  }

  // The conversation is given by number, not by pointer, because a test knows a reopened
  // conversation only from the message that opens it.
  void answerOpen(uint32_t conversation, const Bytes& blob) {
    wire::FmtFileOpenReply reply;
    reply.conversation = conversation;
    reply.blob = blob;
    server_->dispatch(wire::BuildFmtFileOpenReply(reply, wire::S_FMTFILE_OPEN));
  }
  void answerLayout(uint32_t conversation, const Bytes& blob) {
    server_->dispatch(
        wire::BuildCountedReply(wire::S_FORMAT_OPEN, conversation, blob.data(), blob.size()));
  }
  // Messages of that number sent since the last call.
  std::vector<Message> sentOf(uint16_t number) {
    std::vector<Message> found;
    // takeSent empties the whole queue, so messages of other numbers are dropped here as well. Two
    // calls in a row cannot sort the same batch by two numbers.
    for (const Message& m : server_->takeSent())
      if (numberOf(m) == number) found.push_back(m);
    return found;
  }
  // While the next wait runs: answers the one message of that number sent.
  void answerDuringWait(uint16_t number, std::function<void(const Message&)> answer) {
    // The task must be posted before the call under test, which blocks. That call sends its
    // request first and then waits by running this thread's message loop, and the loop runs the
    // task. Locals that the answer captures by reference must therefore live until the blocking
    // call has returned. If the message is not found the assertion leaves only the task, and no
    // answer is dispatched.
    const PlatformStatus posted =
        MessageLoop::postTask(GetCurrentThreadId(), [this, number, answer] {
          const std::vector<Message> found = sentOf(number);
          ASSERT_EQ(found.size(), 1u);
          answer(found[0]);
        });
    ASSERT_EQ(posted, kPlatformOk);
  }
  FormatRef loadedLayout(const char16_t* name) {
    FormatRef layout(Format::create(file_.get(), name));
    RFORMAT* request = nullptr;
    // startLoad hands out a reference to the request, which is given back below once the load is
    // done. Tests reach the request later through layout->request().
    EXPECT_EQ(layout->startLoad(&request), COMMAND_PENDING);
    answerLayout(request->convId(), layoutBlob(20));
    EXPECT_EQ(StatusState(request->status()), kStateDone);
    request->Release();
    server_->takeSent();
    return layout;
  }

  QueueServer* server_ = nullptr;
  FileRef file_;
  RFORMATFILE* conversation_ = nullptr;
};

TEST_F(FormatConversationCalls, ReopeningOpensTheFileAnewKeepingItsProfileAndSupersedesTheOld) {
  FormatFile* result = nullptr;
  // Without the changed state bit, reopen returns before it creates or sends anything.
  EXPECT_EQ(file_->reopen(&result), kStatusNothingToDo) << "the server told of no change";
  EXPECT_TRUE(server_->takeSent().empty());

  // Profile 2 hides the name field.
  uint8_t hideName[] = {0, 2};
  ProfileRecord profile;
  profile.fieldFlags = hideName;
  profile.fieldFlagCount = 2;
  profile.rights = 0x1800;
  profile.number = 2;
  // Both sides need the profile set. reopen copies the conversation's record to the new
  // conversation and reads the field flags from there, but takes the profile number and the rights
  // from the old file itself.
  ASSERT_TRUE(conversation_->currentProfile().copyFrom(profile));
  // hideName is a local array, so the pointer is taken out again before the record is destroyed.
  profile.fieldFlags = nullptr;
  profile.fieldFlagCount = 0;
  file_->applyProfileRights(2, 0x1800, hideName, 2);

  // This message sets the state bit that reopen looks for and clears.
  server_->dispatch(linktest::replyTo(conversation_->convId(), wire::S_FMTFILE_CHANGED));
  uint32_t reopened = 0;
  answerDuringWait(wire::C_FMTFILE_OPEN, [&](const Message& open) {
    const auto command = wire::ParseFmtFileOpenCommand(open);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->name, "/data/cards");
    EXPECT_EQ(command->mode, 0x0100) << "never created anew";
    EXPECT_EQ(command->options, 3) << "the same open mode";
    // The new conversation's number is first seen in its open message. It is kept to check below
    // which conversation the new file ended up on.
    reopened = linktest::at14(open);
    answerOpen(reopened, fileBlob(kThreeFields, 3));
  });
  ASSERT_EQ(file_->reopen(&result), kStatusOk);
  // The caller owns the file that reopen hands back; the FileRef takes that reference over.
  FileRef fresh(result);
  ASSERT_NE(fresh.get(), file_.get());
  EXPECT_EQ(fresh->getFieldCount(), 3);
  EXPECT_EQ(fresh->filePath(), "/data/cards");
  // Both files are open under the same path at this point, and the lookup has to give the new one.
  EXPECT_EQ(FormatFile::findOpen("/data/cards"), fresh.get());
  EXPECT_EQ(fresh->profileNumber(), 2);
  EXPECT_EQ(fresh->rights(), 0x1800u);
  EXPECT_FALSE(fresh->isFieldUsable(1)) << "the profile still hides the name";
  // The profile has flags for fields 0 and 1 only. Field 2 is new in the reopened file and lies
  // past their end, so nothing hides it.
  EXPECT_TRUE(fresh->isFieldUsable(2));
  ASSERT_NE(fresh->conversation(), nullptr);
  EXPECT_EQ(fresh->conversation()->convId(), reopened);
  EXPECT_EQ(fresh->conversation()->currentProfile().number, 2);

  const std::vector<Message> supersede = sentOf(wire::C_SUPERSEDE);
  ASSERT_EQ(supersede.size(), 1u);
  // The message goes out on the new conversation and names the old one in its body, at byte 18.
  EXPECT_EQ(linktest::at14(supersede[0]), reopened);
  EXPECT_EQ(getLe32(supersede[0].data() + 18), conversation_->convId());
  EXPECT_EQ(file_->reopen(&result), kStatusNothingToDo) << "the change was taken";
}

TEST_F(FormatConversationCalls, AReopenThatFailsLeavesTheOldFileInUse) {
  server_->dispatch(linktest::replyTo(conversation_->convId(), wire::S_FMTFILE_CHANGED));
  answerDuringWait(wire::C_FMTFILE_OPEN, [&](const Message& open) {
    // The number in the failure reply comes back through the wait as reopen's own status. reopen
    // then releases the half-made file and never reaches the supersede message, so the old
    // conversation stays the valid one.
    server_->dispatch(
        wire::MessageWriter::reply(wire::S_FAIL, linktest::at14(open)).u32(11).finish());
  });
  FormatFile* result = nullptr;
  EXPECT_EQ(file_->reopen(&result), Status{11});
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(FormatFile::findOpen("/data/cards"), file_.get());
  EXPECT_TRUE(sentOf(wire::C_SUPERSEDE).empty());
}

TEST_F(FormatConversationCalls, ReloadingLoadsTheLayoutAnewPassingOverTheOld) {
  FormatRef old = loadedLayout(u"Card");
  Format* result = nullptr;
  EXPECT_EQ(old->reload(&result), kStatusNothingToDo);

  // The change is told on the layout's own request, not on the file's conversation, so reloading
  // one layout does not depend on the file having changed.
  server_->dispatch(linktest::replyTo(old->request()->convId(), wire::S_FORMAT_CHANGED));
  answerDuringWait(wire::C_FORMAT_OPEN, [&](const Message& open) {
    EXPECT_NE(Format::findLoaded(file_.get(), u"card"), old.get()) << "the old one is passed over";
    // The width differs from the 20 of the first load, which proves that the new object was read
    // from this reply.
    answerLayout(linktest::at14(open), layoutBlob(40));
  });
  ASSERT_EQ(old->reload(&result), kStatusOk);
  FormatRef fresh(result);
  ASSERT_NE(fresh.get(), old.get());
  EXPECT_EQ(fresh->header().width, 40);
  EXPECT_EQ(old->header().layoutFlags & kLayoutReloading, 0);
  // With its reloading mark gone the old layout could be found again, but the newer one of the
  // same name comes first.
  EXPECT_EQ(Format::findLoaded(file_.get(), u"Card"), fresh.get());
  EXPECT_EQ(old->reload(&result), kStatusNothingToDo) << "the change was taken";
}

TEST_F(FormatConversationCalls, StopEditingAndTheAppearanceGoOnTheLayoutsRequest) {
  FormatRef unloaded(Format::create(file_.get(), u"Unloaded"));
  // A layout that was never loaded has no request. Ending an edit then has nothing to do and
  // succeeds, while saving needs a request and fails.
  EXPECT_EQ(unloaded->stopEditing(), kStatusOk);
  EXPECT_EQ(unloaded->saveAppearance(), kStatusObjectMissing);

  FormatRef layout = loadedLayout(u"Card");
  RFORMAT* request = layout->request();
  EXPECT_EQ(layout->stopEditing(), kStatusOk);
  EXPECT_TRUE(server_->takeSent().empty()) << "no lock held";
  FORMATREGISTERASEDITING* lock = nullptr;
  ASSERT_EQ(request->registerAsEditing(&lock, nullptr), kStatusOk);
  // The lock counts as held once the server has granted it, so the reply is dispatched first. The
  // test then drops its own reference and the lock still stands, as the stop message below shows.
  // Taking the sent messages removes those of the start.
  server_->dispatch(
      wire::BuildRecordEditStartReply({request->convId(), 0, ""}, wire::S_FORMAT_EDIT_START));
  lock->Release();
  server_->takeSent();
  EXPECT_EQ(layout->stopEditing(), kStatusOk);
  const std::vector<Message> stop = sentOf(wire::C_FORMAT_EDIT_STOP);
  ASSERT_EQ(stop.size(), 1u);
  EXPECT_EQ(linktest::at14(stop[0]), request->convId());

  std::unique_ptr<BlobSource> source;
  // The expected bytes are made apart from saveAppearance, from the same layout. The size is asked
  // first because write fills a buffer the caller provides.
  ASSERT_EQ(CreateFontSetBlobSource(layout.get(), &source), kStatusOk);
  std::vector<uint8_t> fontSet(source->size());
  ASSERT_EQ(source->write(fontSet.data()), kStatusOk);
  EXPECT_EQ(layout->saveAppearance(), kStatusOk);
  const std::vector<Message> saved = sentOf(wire::C_FORMAT_SAVE_APPEARANCE);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(linktest::at14(saved[0]), request->convId());
  EXPECT_EQ(wire::ParseFormatAppearanceCommand(saved[0]), fontSet);
}

TEST_F(FormatConversationCalls, ADescriptionIsFetchedIntoTheBufferCutToItsSize) {
  char buffer[8];
  FileRef unopened(FormatFile::create());
  // A file without a conversation cannot ask for the text, but the buffer is still ended, so a
  // caller may print it after a failure.
  EXPECT_EQ(unopened->fetchText(buffer, sizeof buffer, "Card"), kStatusObjectMissing);
  EXPECT_STREQ(buffer, "");

  answerDuringWait(wire::C_REQFORMATDESC, [&](const Message& request) {
    server_->dispatch(
        wire::BuildFinalStringReply(linktest::at14(request), "Cards of the whole town"));
  });
  ASSERT_EQ(file_->fetchText(buffer, sizeof buffer, "Card"), kStatusOk);
  // The 8 bytes take 7 characters and the NUL; the 3 bytes further down take "Ca" and the NUL.
  EXPECT_STREQ(buffer, "Cards o");
  // Held now: given at once, nothing asked.
  char small[3];
  ASSERT_EQ(file_->fetchText(small, sizeof small, "Card"), kStatusOk);
  EXPECT_STREQ(small, "Ca");
  EXPECT_TRUE(sentOf(wire::C_REQFORMATDESC).empty());
}

TEST_F(FormatConversationCalls, BlankFilesForTheDesignerShareTheConversationAndSettings) {
  // These values differ from those of a blank file (0 and kAllRights), so the checks below show
  // that they were taken from this file.
  file_->applyProfileRights(4, 0x1000, nullptr, 0);
  FileRef like(FormatFile::createLike(*file_, 10));
  ASSERT_NE(like, nullptr);
  EXPECT_EQ(like->conversation(), conversation_);
  EXPECT_EQ(like->getFieldCount(), 10);
  for (int field = 0; field < 10; ++field) {
    EXPECT_STREQ(like->getFieldName(field), "") << field;
    EXPECT_EQ(like->attributes(field), 0) << field;
  }
  like->setSpellingFieldBit(15, true);
  // 17 / 8 gives 2 bytes, that is bits 0 to 15. Bit 16 is the first one outside, and setting it
  // has no effect.
  like->setSpellingFieldBit(16, true);
  EXPECT_TRUE(like->spellingFieldBit(15)) << "the set holds (10 + 7) / 8 bytes";
  EXPECT_FALSE(like->spellingFieldBit(16));
  EXPECT_EQ(like->keyField(), file_->keyField());
  EXPECT_EQ(like->characterSet(), file_->characterSet());
  EXPECT_EQ(like->termRules(), file_->termRules());
  EXPECT_EQ(like->profileNumber(), 4);
  EXPECT_EQ(like->rights(), 0x1000u);
  // Counts outside the range are refused with null: a negative one, and 0x8000, the first that no
  // longer fits a signed 16-bit number.
  EXPECT_EQ(FormatFile::createLike(*file_, -1), nullptr);
  EXPECT_EQ(FormatFile::createLike(*file_, 0x8000), nullptr);

  FileRef blank(FormatFile::createForConversation(conversation_, 3));
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank->conversation(), conversation_);
  EXPECT_EQ(blank->getFieldCount(), 3);
  // Only the conversation is shared here. Key field, profile and rights start at their blank
  // values instead of following file_, which is open on the same conversation.
  EXPECT_EQ(blank->keyField(), -1);
  EXPECT_EQ(blank->characterSet(), 3);
  EXPECT_EQ(blank->profileNumber(), 0);
  EXPECT_EQ(blank->rights(), kAllRights);
  // builtIn gives a counted reference, so it is released after the comparison.
  TermRules* builtIn = TermRules::builtIn(3);
  EXPECT_EQ(blank->termRules(), builtIn);
  builtIn->release();
}

}  // namespace
}  // namespace norvane::formats
