/*
 * Checks the format requests at two levels. Most tests run on a queue server: a request is
 * started, sent() takes the queued messages off for a look at their bytes, and a hand-built reply
 * goes through dispatch() to the conversation whose number it carries. The sink, the status and
 * the next sent() then show what the request made of it. The last test runs against the real
 * engine, where the Sync functions wait for true replies. Since sent() empties the queue, each
 * count covers what was sent since the call before it.
 */
#include "Client/Program/Source/serverlink/FormatRequests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/serverlink/FormatSyncWaits.h"
#include "Client/Program/Source/services/commands/ProgressDisplayTestSupport.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RecordSaveMessages.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FormatBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"

namespace norvane {
namespace {

using namespace formattest;
using linktest::numberOf;

// A part of fixed bytes.
class BytesPart final : public FormatPart {
 public:
  explicit BytesPart(std::string bytes) : bytes_(std::move(bytes)) {}
  // The size and the bytes written come from the same string, so a message laid out by size() is
  // filled exactly by write().
  std::size_t size() const override { return bytes_.size(); }
  void write(std::uint8_t* destination) const override {
    std::memcpy(destination, bytes_.data(), bytes_.size());
  }

 private:
  std::string bytes_;
};

using FormatRequestTest = QueuedFormatFile;

TEST_F(FormatRequestTest,
       TwoDescriptionRequestsForOneNameShareOneRequestAndEveryCallerHearsTheAnswer) {
  RGetFormatDescription* first = nullptr;
  RGetFormatDescription* second = nullptr;
  // A sink is counted by references and lives on the heap; the test holds one reference of its own
  // and gives it back with release() at the end.
  auto* other = new RecordingSink();
  ASSERT_EQ(file_->requestFormatDescription(&first, "Brief", sink_), kStatusOk);
  ASSERT_EQ(file_->requestFormatDescription(&second, "BRIEF", other), kStatusOk);
  // The names differ in case and still meet in one pending request, so the name comparison ignores
  // case.
  EXPECT_EQ(first, second);
  const std::vector<Message> out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(numberOf(out[0]), wire::C_REQFORMATDESC);
  // The name takes 5 bytes beside 27 fixed ones, 32 in all. The file's conversation stands at 18
  // and the length of the name at 22, which counts the 5 characters without a closing zero.
  EXPECT_EQ(out[0].size(), 5u + 27u);
  EXPECT_EQ(getLe32(out[0].data() + 18), file_->convId());
  EXPECT_EQ(getLe32(out[0].data() + 22), 5u);

  // One reply to the shared conversation serves both waiting sinks.
  server_->dispatch(wire::BuildFinalStringReply(first->convId(), "short view"));
  EXPECT_EQ(StatusState(first->status()), kStateDone);
  EXPECT_EQ(sink_->received, std::vector<std::string>{"short view"});
  EXPECT_EQ(other->received, std::vector<std::string>{"short view"});
  // Both pointers name the same object, yet each call handed out a reference of its own, so it is
  // released twice.
  first->Release();
  second->Release();

  // Held now: answered at once, whatever the case of the name.
  RGetFormatDescription* third = nullptr;
  ASSERT_EQ(file_->requestFormatDescription(&third, "brief", other), kStatusOk);
  // An answer from the held description makes no request; the null pointer tells the caller that
  // there is nothing to wait for or release.
  EXPECT_EQ(third, nullptr);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(other->received.size(), 2u);
  other->release();
}

// The name field has 64 bytes including the closing zero, so 64 characters lose their last one. A
// cut name could stand for several formats, which is why its answer serves the waiting sink but is
// not kept for later requests.
TEST_F(FormatRequestTest, ANameOf64CharactersKeeps63AndItsAnswerIsNotHeld) {
  const std::string name(64, 'n');
  RGetFormatDescription* request = nullptr;
  ASSERT_EQ(file_->requestFormatDescription(&request, name.c_str(), sink_), kStatusOk);
  std::vector<Message> out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(wire::ParseFormatNameCommand(out[0], wire::C_REQFORMATDESC), std::string(63, 'n'));
  server_->dispatch(wire::BuildFinalStringReply(request->convId(), "long"));
  EXPECT_EQ(sink_->received, std::vector<std::string>{"long"});
  request->Release();
  ASSERT_EQ(file_->requestFormatDescription(&request, name.c_str(), sink_), kStatusOk);
  EXPECT_NE(request, nullptr);
  // The second request for the same long name puts a new message on the queue, where a held answer
  // would have left the queue empty.
  EXPECT_EQ(sent().size(), 1u) << "asked again";
  request->Release();
}

TEST_F(FormatRequestTest, AListSendsTheSelectorAndAnEntryLengthPastTheMessageFailsIt) {
  RListFormats* list = nullptr;
  ASSERT_EQ(file_->requestFormatList(&list, 2, sink_), kStatusOk);
  const std::vector<Message> out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), wire::kFormatListCommandLength);
  EXPECT_EQ(wire::ParseFormatListSelector(out[0]), 2);
  // Names follow one another, each closed by a zero: these 5 bytes are "A" and "Bb".
  const std::vector<std::uint8_t> names = {'A', 0, 'B', 'b', 0};
  server_->dispatch(wire::BuildNameListReply(list->convId(), names));
  EXPECT_EQ(sink_->received, (std::vector<std::string>{"A", "Bb"}));
  // The list is still open here, because a name reply does not end it; S_END would. So the damaged
  // reply reaches the same conversation.
  Message damaged = wire::BuildNameListReply(list->convId(), names);
  // The length of the names stands at offset 14. It now claims 50 bytes where 5 follow, and the
  // list must fail instead of reading past the message.
  putLe32(damaged.data() + 14, 50);
  server_->dispatch(damaged);
  EXPECT_EQ(list->status(), FailedStatus(kStatusNotUnderstood));
  list->Release();
}

// An open format on the queue server.
class FormatConversationTest : public QueuedFormatFile {
 protected:
  // Leaves format_ open and the queue empty, so a test sees just its own messages. The open reply
  // has already put one entry into sink_, which is why tests that count what a sink heard bring
  // their own.
  void SetUp() override {
    QueuedFormatFile::SetUp();
    ASSERT_EQ(RFORMAT::open(&format_, file_, "Brief", sink_, nullptr), kStatusOk);
    const std::vector<Message> out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(numberOf(out[0]), wire::C_FORMAT_OPEN);
    const std::uint8_t blob[] = {1, 2, 3};
    // The status notice comes before the open reply and must not complete the open. Its 16 bits
    // are read as signed: 0xFFFE is 65534, and 65534 - 65536 gives the -2 expected below.
    server_->dispatch(wire::BuildFormatStatusNotice(format_->convId(), 0xFFFE));
    server_->dispatch(
        wire::BuildCountedReply(wire::S_FORMAT_OPEN, format_->convId(), blob, sizeof blob));
    ASSERT_EQ(StatusState(format_->status()), kStateDone);
    EXPECT_EQ(format_->formatStatus(), -2);
    EXPECT_EQ(sink_->received, std::vector<std::string>{std::string("\x01\x02\x03", 3)});
  }
  void TearDown() override {
    format_->Release();
    // Releasing the format can queue its closing message; this takes it off before the base is
    // torn down.
    sent();
    QueuedFormatFile::TearDown();
  }

  RFORMAT* format_ = nullptr;
};

// The mark is compared with the one sent last, which starts as false. The first true differs and
// goes out, the second is dropped, and the false after it differs again.
TEST_F(FormatConversationTest, TheDeletedMarkGoesOutOnceForTwoEqualCalls) {
  EXPECT_EQ(format_->markDeleted(true), kStatusOk);
  EXPECT_EQ(format_->markDeleted(true), kStatusOk);
  std::vector<Message> out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), wire::kFormatMarkDeletedWordLength);
  EXPECT_EQ(getLe16(out[0].data() + 18), 1u);
  EXPECT_EQ(format_->markDeleted(false), kStatusOk);
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(FormatConversationTest, TheLockIsAskedOnceAndARefusalTellsWhoHoldsIt) {
  FORMATREGISTERASEDITING* lock = nullptr;
  auto* holder = new RecordingSink();
  ASSERT_EQ(format_->registerAsEditing(&lock, holder), kStatusOk);
  ASSERT_NE(lock, nullptr);
  FORMATREGISTERASEDITING* again = nullptr;
  // A second request while the first is pending is turned away with 238 and sends nothing, so the
  // queue below holds one message.
  EXPECT_EQ(format_->registerAsEditing(&again, holder), kStatusDeferred);
  std::vector<Message> out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 18u);
  EXPECT_EQ(numberOf(out[0]), wire::C_FORMAT_EDIT_START);
  // The reply carries the format's conversation, not one of the lock request: the format receives
  // it and passes it on to the pending lock.
  server_->dispatch(
      wire::BuildRecordEditStartReply({format_->convId(), 54, "Ann"}, wire::S_FORMAT_EDIT_START));
  // The refusal code becomes the upper half of the status: (54 << 16) | 3 is 3538947.
  EXPECT_EQ(lock->status(), FailedStatus(kStatusFormatHeld));
  EXPECT_EQ(holder->received, std::vector<std::string>{"Ann"});
  EXPECT_FALSE(format_->editing());
  lock->Release();

  // Granted: a later call while the lock is held asks nothing.
  ASSERT_EQ(format_->registerAsEditing(&lock, holder), kStatusOk);
  // Takes the second lock request off the queue, so that the empty queue checked further down
  // speaks for the third call alone.
  sent();
  server_->dispatch(
      wire::BuildRecordEditStartReply({format_->convId(), 0, ""}, wire::S_FORMAT_EDIT_START));
  EXPECT_EQ(StatusState(lock->status()), kStateDone);
  EXPECT_TRUE(format_->editing());
  lock->Release();
  EXPECT_EQ(format_->registerAsEditing(&lock, holder), kStatusOk);
  // A lock already held gives success with a null request, so a caller must test the pointer
  // before using it.
  EXPECT_EQ(lock, nullptr);
  EXPECT_TRUE(sent().empty());
  // The lock is held at this point, so giving it up has to be told to the server.
  EXPECT_EQ(format_->stopEditing(), kStatusOk);
  out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(numberOf(out[0]), wire::C_FORMAT_EDIT_STOP);
  holder->release();
}

TEST_F(FormatConversationTest, ARefusalTextLongerThanTheMessageFailsTheLock) {
  FORMATREGISTERASEDITING* lock = nullptr;
  ASSERT_EQ(format_->registerAsEditing(&lock, sink_), kStatusOk);
  Message reply =
      wire::BuildRecordEditStartReply({format_->convId(), 54, "Ann"}, wire::S_FORMAT_EDIT_START);
  // The length of the holder's name stands at offset 18. With 400 it runs past the end of the
  // reply, and the status must be the one for a damaged message, not the refusal 54 that the reply
  // also carries.
  putLe32(reply.data() + 18, 400);
  server_->dispatch(reply);
  EXPECT_EQ(lock->status(), FailedStatus(kStatusNotUnderstood));
  lock->Release();
}

TEST_F(FormatConversationTest, ASaveSendsTheFivePartsInTheirOrderAndEmptyPartsMake44Bytes) {
  // Null parts count as empty, and a null first argument means that the save is not waited for.
  EXPECT_EQ(format_->save(nullptr, nullptr, 7, nullptr, nullptr, nullptr, nullptr), kStatusOk);
  std::vector<Message> out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 44u);
  // Five part lengths of 4 bytes stand at 22, 26, 30, 34 and 38. The value takes the 2 bytes at
  // 42, which makes 44 when no part bytes follow.
  for (std::size_t at = 22; at < 42; at += 4) {
    EXPECT_EQ(getLe32(out[0].data() + at), 0u);
  }
  EXPECT_EQ(getLe16(out[0].data() + 42), 7u);

  // Each part has its own length and letter, so two parts in exchanged places would show.
  const BytesPart a("a"), b("bb"), c("ccc"), d("dddd"), e("eeeee");
  FORMATWAITFORSAVE* wait = nullptr;
  auto* holder = new RecordingSink();
  // The call takes C first, then the value, A, B, D and E, while the message carries the parts
  // from A to E. The expected list below is in message order.
  ASSERT_EQ(format_->save(&wait, &c, 4, &a, &b, &d, &e, holder), kStatusOk);
  out = sent();
  ASSERT_EQ(out.size(), 1u);
  const std::optional<wire::FormatSaveCommand> parsed = wire::ParseFormatSaveCommand(out[0]);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->formatConversation, format_->convId());
  EXPECT_EQ(parsed->flags, 4);
  const std::string expected[] = {"a", "bb", "ccc", "dddd", "eeeee"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(std::string(parsed->parts[i].begin(), parsed->parts[i].end()), expected[i]);
  }
  // Unlike the lock, a save is a conversation of its own, so its reply goes to the number of the
  // wait object.
  server_->dispatch(wire::BuildFormatSaveReply({wait->convId(), 54, 3, "Bob"}));
  EXPECT_EQ(wait->status(), FailedStatus(kStatusFormatHeld));
  EXPECT_EQ(holder->received, std::vector<std::string>{"Bob"});
  wait->Release();
  holder->release();
}

TEST_F(FormatConversationTest, NoticesAndAnEmptyAppearance) {
  server_->dispatch(wire::BuildNoticeReply(wire::S_FORMAT_CHANGED, format_->convId()));
  EXPECT_TRUE(format_->changed());
  const BytesPart empty("");
  // An appearance of size 0 succeeds without a message, just as a null part would.
  EXPECT_EQ(format_->saveAppearance(&empty), kStatusOk);
  EXPECT_TRUE(sent().empty());
  const BytesPart look("xy");
  EXPECT_EQ(format_->saveAppearance(&look), kStatusOk);
  const std::vector<Message> out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(wire::ParseFormatAppearanceCommand(out[0]), (std::vector<std::uint8_t>{'x', 'y'}));
}

TEST_F(FormatConversationTest, PrintDataReachTheCallbackAndADamagedLengthFailsTheRequest) {
  std::string received;
  RGETPRINTDATA* request = nullptr;
  // The callback is a plain function pointer, so the lambda captures nothing and finds its string
  // through the user pointer.
  auto keep = [](void* user, const void* data, std::size_t length) {
    static_cast<std::string*>(user)->assign(static_cast<const char*>(data), length);
  };
  ASSERT_EQ(RequestPrintData(format_, &request, keep, &received), kStatusOk);
  std::vector<Message> out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 22u);
  EXPECT_EQ(getLe32(out[0].data() + 18), format_->convId());
  const std::uint8_t data[] = {'p', 'q'};
  Message damaged = wire::BuildCountedReply(wire::S_PRINTDATA, request->convId(), data, 2);
  // The reply claims 9 bytes of print data and holds 2. The length is checked before the callback
  // runs, so received stays empty.
  putLe32(damaged.data() + 14, 9);
  server_->dispatch(damaged);
  EXPECT_EQ(request->status(), FailedStatus(kStatusNotUnderstood));
  EXPECT_TRUE(received.empty());
  request->Release();
  ASSERT_EQ(RequestPrintData(format_, &request, keep, &received), kStatusOk);
  server_->dispatch(wire::BuildCountedReply(wire::S_PRINTDATA, request->convId(), data, 2));
  EXPECT_EQ(received, "pq");
  EXPECT_EQ(StatusState(request->status()), kStateDone);
  request->Release();
}

// Records what the print-data wait shows on the application's progress
// display; its value of 0 also has the engine's answer arrive during the
// wait.
class PrintProgress final : public StubProgressDisplay {
 public:
  void setTextFormat(std::uint32_t id, ...) override {
    calls.push_back("text " + std::to_string(id));
  }
  void setDone(std::int32_t done) override {
    calls.push_back("done " + std::to_string(done));
    // The answer is posted, not run here: it has to arrive while the caller is already waiting in
    // its message loop. Without an answer set, nothing is posted.
    if (answer) (void)MessageLoop::postTask(GetCurrentThreadId(), answer);
  }
  int show(int visible) override {
    calls.push_back("show " + std::to_string(visible));
    return 0;
  }
  std::vector<std::string> calls;
  std::function<void()> answer;
};

// The installed provider is a function without captures, so it reaches the test's display through
// this pointer.
PrintProgress* g_printProgress = nullptr;

TEST_F(FormatConversationTest, PrintDataWaitShowsItsTextAtZeroAndHidesItButAHandedOutRequestNot) {
  // The answer is posted to this thread's message loop, so the thread is attached to one before
  // the wait starts.
  MessageLoop::attachCurrentThread();
  PrintProgress progress;
  g_printProgress = &progress;
  InstallApplicationProgress([]() -> ProgressDisplay* { return g_printProgress; });
  std::string received;
  auto keep = [](void* user, const void* data, std::size_t length) {
    static_cast<std::string*>(user)->assign(static_cast<const char*>(data), length);
  };
  const std::uint8_t data[] = {'p', 'q'};
  // Runs inside the wait. The test holds no pointer to the request, so it reads the conversation
  // number out of the message that was sent.
  progress.answer = [&] {
    const std::vector<Message> out = sent();
    ASSERT_EQ(out.size(), 1u);
    server_->dispatch(wire::BuildCountedReply(
        wire::S_PRINTDATA, getLe32(out[0].data() + wire::kCommandConversationOffset), data, 2));
  };
  EXPECT_EQ(RequestPrintDataSync(format_, keep, &received, nullptr), kStatusOk);
  EXPECT_EQ(received, "pq");
  // The text is set before the progress value, and the display is hidden after the answer has
  // come.
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"text 6532", "done 0", "show 0"}));

  // Handed out: neither waited for nor shown.
  progress.calls.clear();
  progress.answer = nullptr;
  RGETPRINTDATA* request = nullptr;
  EXPECT_EQ(RequestPrintDataSync(format_, keep, &received, &request), kStatusOk);
  ASSERT_NE(request, nullptr);
  // Status 1 means sent: the call returned without waiting for a reply.
  EXPECT_EQ(request->status(), 1u);
  EXPECT_TRUE(progress.calls.empty());
  request->Release();
  // The display lives on this test's stack, so the provider is taken out before it goes.
  InstallApplicationProgress(nullptr);
  g_printProgress = nullptr;
}

// ---- against the real engine ------------------------------------------

using FormatsOnTheEngine = EngineFormatFile;

// Writes the blob twice: the first writer has no buffer and just measures, the second fills a
// buffer of exactly that length.
std::vector<std::uint8_t> NewFormatBlob() {
  BlobWriter measure;
  WriteNewFormatBlob(&measure);
  std::vector<std::uint8_t> blob(measure.length());
  BlobWriter w(blob.data(), blob.size());
  WriteNewFormatBlob(&w);
  return blob;
}

// Returns 0 because a non-zero result would fail the open that delivers the blob.
int KeepBlob(void* user, const void* data, std::size_t length) {
  static_cast<std::vector<std::string>*>(user)->emplace_back(static_cast<const char*>(data),
                                                             length);
  return 0;
}

TEST_F(FormatsOnTheEngine,
       CreatedFormatsAreListedOverSeveralRepliesAndAnOpenedFormatComesFromTheCache) {
  const std::vector<std::uint8_t> blob = NewFormatBlob();
  const BytesPart formatBlob(std::string(blob.begin(), blob.end()));
  std::vector<std::string> names = {""};  // the field definitions come first
  for (int i = 0; i < 12; ++i) {
    // Each name has 7 + 2 + 30 = 39 characters, 40 bytes with its zero. Twelve of them and the
    // empty first name make 481 bytes.
    names.push_back("layout " + std::to_string(10 + i) + std::string(30, 'x'));
    RFORMAT* format = nullptr;
    ASSERT_EQ(CreateFormatSync(&format, file_, names.back().c_str(), nullptr, false), kStatusOk);
    ASSERT_EQ(SaveFormatSync(format, &formatBlob, 0, nullptr, nullptr, nullptr, nullptr),
              kStatusOk);
    format->Release();
  }
  RListFormats* list = nullptr;
  ASSERT_EQ(file_->requestFormatList(&list, 0, sink_), kStatusOk);
  ASSERT_EQ(WaitForConversation(list, nullptr), kStatusOk);
  list->Release();
  EXPECT_EQ(sink_->received, names);
  std::size_t bytes = 0;
  for (const std::string& n : names) {
    bytes += n.size() + 1;
  }
  // Guards the purpose of the test: if the names fitted into one chunk, the list would not need
  // several replies.
  EXPECT_GT(bytes, wire::kFormatListChunk);

  std::vector<std::string> blobs;
  RFORMAT* first = nullptr;
  ASSERT_EQ(OpenFormatSync(&first, file_, names[3].c_str(), KeepBlob, &blobs, nullptr), kStatusOk);
  EXPECT_FALSE(first->openedFromCache());
  // The cache as a workspace keeps it: its identifier and the enciphered body.
  std::vector<std::uint8_t> stored(first->openReplyCache().serializedSize());
  first->openReplyCache().serialize(stored.data());
  first->Release();
  MessageCache cache;
  cache.set(stored.data() + kMessageCacheIdentifierSize,
            static_cast<std::uint32_t>(stored.size() - kMessageCacheIdentifierSize), true);
  cache.setIdentifier(stored.data());
  RFORMAT* second = nullptr;
  ASSERT_EQ(OpenFormatSync(&second, file_, names[3].c_str(), KeepBlob, &blobs, &cache), kStatusOk);
  EXPECT_TRUE(second->openedFromCache());
  second->Release();
  ASSERT_EQ(blobs.size(), 2u);
  // The blob rebuilt from the cache must equal the one that the engine sent in full.
  EXPECT_EQ(blobs[0], blobs[1]);
}

}  // namespace
}  // namespace norvane
