/*
 * Checks how record windows follow changes reported by the engine, using a queue server whose
 * replies the tests write themselves. The fixture opens a format file on that server and puts two
 * windows of one database ring on it. A test dispatches a change notice, posts a task that will
 * answer the request made during the wait, and then calls the code under test. The task must be
 * posted beforehand, because the call does not return until its request is answered. Messages sent
 * to the server are taken off the queue in between, so later reads see only new ones.
 */
#include "Client/Program/Source/windows/FormatFileChanges.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/windows/FormatDesignCommands.h"
#include "Client/Program/Source/windows/RecordWindowServicesImpl.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/shared/BlobTestBytes.h"
#include "Platform/core/MessageLoop.h"

namespace norvane::windows {
namespace {

using namespace blob_test;
using linktest::Message;

// A field table of the names (each ended by its NUL), every field defined.
Bytes FieldTableBlob(const std::string& names, int count) {
  // The table starts with four 16-bit numbers, the last two being the field count and the length
  // of the names, then one 0x80 byte per field and the names. For "ID" and "Name" with their NULs
  // that is a count of 2, a length of 8, two bytes of 0x80 and eight bytes of names.
  return item('e', cat({le16(1), le16(0), le16(count), le16(int(names.size())), Bytes(count, 0x80),
                        Bytes(names.begin(), names.end())}));
}

// Two record windows on one database and one format file open on the
// server queue.
class FormatFileChangingOnItsServer : public ::testing::Test,
                                      protected windows_test::TestRecordWindow {
 protected:
  void SetUp() override {
    MessageLoop::attachCurrentThread();
    server_ = linktest::QueueServer::create();
    server_->signOn();
    // Drops what signing on sent, so that it is not mistaken for traffic of the format file.
    server_->takeSent();
    file_.reset(formats::FormatFile::create());
    // The open only starts here and stays pending; the reply dispatched by answerOpen completes
    // it.
    ASSERT_EQ(
        file_->openOnServer(server_, "/data/cards", nullptr, 0x0100, true, nullptr, &conversation_),
        COMMAND_PENDING);
    answerOpen(conversation_->convId(), FieldTableBlob(std::string("ID\0Name\0", 8), 2));
    server_->takeSent();
    ASSERT_TRUE(makeRecordWindow());
    other_ = PerWindow::create();
    ASSERT_NE(other_, nullptr);
    second_ = makeSiblingWindow(other_);
    ASSERT_NE(second_, 0u);
    database_ = new LFCB();
    database_->addRef();
    for (PerWindow* w : {data, other_}) {
      w->setDatabase(database_);
      w->setFormatFile(file_.get());
    }
    norvane::PerWindow::joinRings(second_, 1, window);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, so each window may still be null.
    for (PerWindow* w : {data, other_}) {
      if (w != nullptr) w->setFormatFile(nullptr);
    }
    if (second_ != 0) DestroyWindow(second_);
    if (other_ != nullptr) other_->release();
    destroyRecordWindow();
    LFCB::safeRelease(database_);
    file_.reset();
    IRConv::SafeRelease(conversation_);
    // Discards what was sent while the file and its conversation were let go; the server itself is
    // released last.
    server_->takeSent();
    server_->release();
  }
  void answerOpen(std::uint32_t conversation, const Bytes& blob) {
    wire::FmtFileOpenReply reply;
    reply.conversation = conversation;
    reply.blob = blob;
    server_->dispatch(wire::BuildFmtFileOpenReply(reply, wire::S_FMTFILE_OPEN));
  }
  // While the next wait runs: the open of the file anew answered.
  void answerReopenDuringWait(std::function<void(std::uint32_t)> answer) {
    // The task is only queued here. It runs when the code under test waits for its reply, and by
    // then the open request is among the sent messages, where its conversation number can be read
    // for the answer.
    ASSERT_EQ(MessageLoop::postTask(GetCurrentThreadId(),
                                    [this, answer] {
                                      for (const Message& m : server_->takeSent()) {
                                        if (linktest::numberOf(m) == wire::C_FMTFILE_OPEN)
                                          answer(linktest::at14(m));
                                      }
                                    }),
              kPlatformOk);
  }

  // The first number of the header item is the width, which lets a test tell an old layout from
  // its reloaded one.
  static Bytes layoutBlob(int width) {
    return cat({item('H', cat({le16(width), le16(1), le16(0), le16(0), le16(0), le16(0), le16(0),
                               le16(0), le32(0)})),
                item('I', {0})});
  }
  void answerLayout(std::uint32_t conversation, const Bytes& blob) {
    server_->dispatch(
        wire::BuildCountedReply(wire::S_FORMAT_OPEN, conversation, blob.data(), blob.size()));
  }
  // A layout of the file loaded from the server queue, its request in
  // *request (one use for the caller).
  formats::Format* loadedLayout(const char16_t* name, RFORMAT** request) {
    // startLoad leaves the load pending and hands out the request; answering on that request's
    // conversation completes the layout with width 20. The caller has to release both the layout
    // and the request.
    formats::Format* layout = formats::Format::create(file_.get(), name);
    EXPECT_EQ(layout->startLoad(request), COMMAND_PENDING);
    answerLayout((*request)->convId(), layoutBlob(20));
    server_->takeSent();
    return layout;
  }

  linktest::QueueServer* server_ = nullptr;
  formats_test::FileRef file_;
  RFORMATFILE* conversation_ = nullptr;
  PerWindow* other_ = nullptr;
  WindowHandle second_ = 0;
  LFCB* database_ = nullptr;
  RecordWindowServicesImpl services_;
  // Declared after services_, so the seam is given back before the object behind it is destroyed.
  ScopedNeighbour<RecordWindowServices> installed_{&services_};
};

TEST_F(FormatFileChangingOnItsServer, EveryWindowOfTheDatabaseTakesTheFileOpenedAnew) {
  // Without a change notice the check reports nothing to do and sends the windows nothing.
  EXPECT_EQ(CheckFormatFileChanged(data, nullptr), kStatusNothingToDo);
  server_->dispatch(linktest::replyTo(conversation_->convId(), wire::S_FMTFILE_CHANGED));
  answerReopenDuringWait([this](std::uint32_t reopened) {
    // One field more than at the first open: three names, 13 bytes with their NULs, so the field
    // count proves which table is in use.
    answerOpen(reopened, FieldTableBlob(std::string("ID\0Name\0Town\0", 13), 3));
  });
  ASSERT_EQ(CheckFormatFileChanged(data, nullptr), kStatusOk);
  FormatFile* fresh = data->formatFile;
  ASSERT_NE(fresh, nullptr);
  // file_ still holds the old file, so the new one cannot have been given the same address.
  EXPECT_NE(fresh, file_.get());
  EXPECT_EQ(other_->formatFile, fresh) << "the other window of the database too";
  EXPECT_EQ(FormatFileOf(data)->getFieldCount(), 3);
  // The second window is already on the new file, which carries no change notice, so the file is
  // not opened again.
  EXPECT_EQ(CheckFormatFileChanged(other_, nullptr), kStatusNothingToDo) << "the change taken";
}

TEST_F(FormatFileChangingOnItsServer, AReopenThatFailsLeavesEveryWindowOnTheOldFile) {
  server_->dispatch(linktest::replyTo(conversation_->convId(), wire::S_FMTFILE_CHANGED));
  answerReopenDuringWait([this](std::uint32_t reopened) {
    // The failure is sent on the reopen's own conversation, which ends the wait with an error
    // instead of a new file.
    server_->dispatch(wire::BuildFailReply({reopened, StatusCode(kStatusRefusedByRights), 0}));
  });
  EXPECT_NE(CheckFormatFileChanged(data, nullptr), kStatusOk);
  EXPECT_EQ(data->formatFile, file_.get());
  EXPECT_EQ(other_->formatFile, file_.get());
}

// A format changed on the engine is loaded anew and every window of the
// database that showed it moves to the new one (message 1332).
TEST_F(FormatFileChangingOnItsServer, AFormatChangedOnTheEngineReachesEveryWindowShowingIt) {
  RFORMAT* request = nullptr;
  formats::Format* old = loadedLayout(u"Card", &request);
  for (PerWindow* w : {data, other_}) w->setFormat(old);
  // The layout is loaded but not marked changed, so no reload is started.
  EXPECT_EQ(ReloadChangedFormat(data, nullptr), kStatusNothingToDo);

  server_->dispatch(linktest::replyTo(request->convId(), wire::S_FORMAT_CHANGED));
  // Only the format's open is answered, because the file has no change notice and is not reopened
  // on the way.
  ASSERT_EQ(MessageLoop::postTask(GetCurrentThreadId(),
                                  [&] {
                                    for (const Message& m : server_->takeSent()) {
                                      if (linktest::numberOf(m) == wire::C_FORMAT_OPEN)
                                        answerLayout(linktest::at14(m), layoutBlob(40));
                                    }
                                  }),
            kPlatformOk);
  ASSERT_EQ(ReloadChangedFormat(data, nullptr), kStatusOk);
  formats::Format* fresh = LayoutOf(data);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, old);
  // Width 40 comes from the second answer; the first load had given 20.
  EXPECT_EQ(fresh->header().width, 40);
  EXPECT_EQ(LayoutOf(other_), fresh) << "the other window of the database too";
  // The windows drop the new format before the test gives back its own uses of the request and the
  // old one.
  for (PerWindow* w : {data, other_}) w->setFormat(nullptr);
  request->Release();
  old->release();
}

// Delete Format marks the format deleted on the engine and Undo unmarks it.
TEST_F(FormatFileChangingOnItsServer, ADeletedFormatIsMarkedOnTheEngineAndUnmarkedByUndo) {
  RFORMAT* request = nullptr;
  formats::Format* card = loadedLayout(u"Card", &request);
  // Never loaded from the server; it exists so that the deletion finds a native format in the file
  // to show instead.
  formats::Format* native = formats::Format::create(file_.get(), u"");
  for (PerWindow* w : {data, other_}) w->setFormat(card);
  // Takes the whole queue at each call, so a count covers only the messages sent since the call
  // before.
  const auto marks = [this] {
    std::vector<std::uint32_t> sent;
    for (const Message& m : server_->takeSent()) {
      if (linktest::numberOf(m) == wire::C_FORMAT_MARK_DELETED) sent.push_back(linktest::at14(m));
    }
    return sent;
  };
  DeleteFormat(data);
  EXPECT_EQ(marks().size(), 1u);
  EXPECT_TRUE(request->deleted());
  EXPECT_EQ(LayoutOf(data), native);
  EXPECT_EQ(LayoutOf(other_), native);
  UndoFormatDeletion(data);
  // Undo sends the same kind of message as the deletion, and the request's deleted state shows
  // which way it went.
  EXPECT_EQ(marks().size(), 1u);
  EXPECT_FALSE(request->deleted());
  EXPECT_EQ(LayoutOf(data), card);
  for (PerWindow* w : {data, other_}) w->setFormat(nullptr);
  request->Release();
  card->release();
  native->release();
}

}  // namespace
}  // namespace norvane::windows
