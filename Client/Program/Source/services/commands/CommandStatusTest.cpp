/*
 * Tests the status part inside a small command that shows it through description and progress, as
 * a search command would. The fixture installs a formatter with a visible field number, so the
 * decoding of field codes can be read from the text. Reports are counted at a sink, and the
 * message pump runs on a thread of its own.
 */
#include "Client/Program/Source/services/commands/CommandStatus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Platform/core/MessageLoop.h"

namespace norvane {
namespace {

// A search command with its status part behind its Command part.
class ScanCommand : public Command {
 public:
  ScanCommand() : status_(this) {}
  HRESULT start() override { return COMMAND_PENDING; }
  SharedText* description() override { return status_.text(); }
  void progress(std::int32_t* done, std::int32_t* total) override { status_.get(done, total); }
  // Sets the status without calling complete, so the sink's count changes only through the status
  // part's reports.
  void finish(HRESULT status) { setStatus(status); }
  CommandStatus status_;
};

class NonInteractiveSink : public CommandSink {
 public:
  void onCommandComplete(Command*) override { ++calls; }
  bool canInteract() override { return false; }
  int calls = 0;
};

const TermTextHooks kHooks = {
    [](FormatFile* file) { file->addRef(); },
    [](FormatFile* file) { file->release(); },
    [](char* out, int size, int field, const std::uint8_t* term, int length, FormatFile*) {
      // Gives texts such as "F5:abc". snprintf cuts to size and terminates, which the long term
      // case relies on.
      return std::snprintf(out, static_cast<std::size_t>(size), "F%d:%.*s", field, length,
                           reinterpret_cast<const char*>(term));
    },
};

class CommandStatusTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallTermTextHooks(&kHooks); }
  // The hooks are global, so they are removed again to keep them out of other tests.
  void TearDown() override {
    InstallTermTextHooks(nullptr);
    command_->Release();
  }
  // The length is passed apart from the bytes, so a case can give 0, kPlainText or a code cut
  // short. Plain text needs the terminator that data() supplies.
  std::string termOf(const std::string& bytes, std::int32_t length) {
    status().setTermText(reinterpret_cast<const std::uint8_t*>(bytes.data()), length);
    return status().termText();
  }
  CommandStatus& status() { return command_->status_; }
  ScanCommand* command_ = new ScanCommand;
};

TEST_F(CommandStatusTest, TermsShowTheirFieldAndAreCutTo128Bytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int32_t length;
    std::string shown;
  };
  // One code byte and 200 letters make the 201 bytes passed as the length.
  const std::string longTerm = "\x05" + std::string(200, 'z');
  // In the long term case 201 bytes are cut to 128, the code and 127 letters. "F5:" then takes
  // three of the 128 characters shown, which leaves 125 letters.
  const Case cases[] = {
      {"field code 28 is field 27",
       "\x1C"
       "smith",
       6, "F27:smith"},
      {"field code 27 is field 0",
       "\x1B"
       "smith",
       6, "F0:smith"},
      {"field code 0 stays", std::string("\0abc", 4), 4, "F0:abc"},
      {"low codes are field numbers",
       "\x05"
       "abc",
       4, "F5:abc"},
      {"two-byte field code",
       "\x81\x05"
       "abc",
       5, "F132:abc"},
      {"two-byte code cut short", "\x81", 1, ""},
      // 128 bytes of term, and the shown text held in 128 bytes.
      {"long term cut to 128 bytes", longTerm, 201, "F5:" + std::string(125, 'z')},
      {"plain terminated text", "Scanning names", CommandStatus::kPlainText, "Scanning names"},
      {"long plain text", std::string(300, 'p'), CommandStatus::kPlainText, std::string(128, 'p')},
      {"length 0 empties", "abc", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(termOf(c.bytes, c.length), c.shown) << c.name;
  }
  // In this mode the bytes are copied as they are although a formatter is installed, so the field
  // code stays in the text and counts towards the 128.
  status().setMode(CommandStatus::kModePlainTerms);
  EXPECT_EQ(termOf(longTerm, 201), longTerm.substr(0, 128));
  EXPECT_EQ(termOf("\x1C"
                   "as is",
                   6),
            "\x1C"
            "as is");

  SharedText* description = command_->description();
  EXPECT_EQ(std::u16string(description->text()),
            u"\x1C"
            u"as is");
  // Each description call makes a new SharedText, which the caller has to release.
  description->release();
  char buffer[4] = "xy";
  EXPECT_EQ(status().getText(buffer), 0);
  EXPECT_EQ(buffer[0], '\0');
}

TEST_F(CommandStatusTest, ReportsGoToTheOwnerAndSayWhenItWasCancelled) {
  NonInteractiveSink sink;
  command_->setSink(&sink);
  EXPECT_EQ(status().state(), 3);
  status().setTotal(40);
  status().setDone(12);
  // setTotal only stores its value; the one call comes from setDone.
  EXPECT_EQ(sink.calls, 1);
  std::int32_t done = 0;
  std::int32_t total = 0;
  command_->progress(&done, &total);
  EXPECT_EQ(done, 12);
  EXPECT_EQ(total, 40);
  status().get(nullptr, nullptr);

  EXPECT_EQ(status().report(0), 0);
  EXPECT_EQ(sink.calls, 2);
  EXPECT_EQ(status().reportDue(), 0);  // just reported
  command_->finish(kHresultCancelled);
  EXPECT_EQ(status().report(1), 1);
  // The cancel is seen before the first message is fetched, so the queue is not touched.
  EXPECT_EQ(status().pumpMessages(), 2);
  // The command lives until TearDown but the sink only to the end of this test, so the link is cut
  // here.
  command_->setSink(nullptr);
  EXPECT_EQ(status().window(), 0u);
  EXPECT_EQ(status().show(1), 1);
  EXPECT_EQ(status().setOwner(77), 77u);
}

TEST_F(CommandStatusTest, FormatFileReferencesAreTakenAndDropped) {
  // Each made with the test's own reference.
  auto* first = new FormatFile;
  auto* second = new FormatFile;
  {
    // A second part with its own scope, so that its destructor gives back the last format file
    // before the counts are checked.
    CommandStatus part(command_);
    part.setFormatFile(first);
    part.setFormatFile(first);
    // One reference is the test's and one the part's; setting the same file again added one and
    // dropped one.
    EXPECT_EQ(first->references(), 2);
    part.setFormatFile(second);
    EXPECT_EQ(first->references(), 1);
    EXPECT_EQ(second->references(), 2);
  }
  EXPECT_EQ(second->references(), 1);
  EXPECT_EQ(first->release(), 1);
  EXPECT_EQ(second->release(), 1);
}

TEST_F(CommandStatusTest, ThePumpDispatchesWaitingMessagesAndANestedPumpReturnsAtOnce) {
  // A fresh thread has its own message queue, so the messages and the quit posted here stay away
  // from the other tests.
  std::thread thread([this] {
    MessageLoop::attachCurrentThread();
    // Starts at -1 so that the 0 expected later proves the nested call was made and returned.
    int nested = -1;
    bool ran = false;
    const PlatformStatus posted = MessageLoop::postTask(GetCurrentThreadId(), [&] {
      ran = true;
      // Runs while the outer pump dispatches the task, so it finds pumping_ set.
      nested = status().pumpMessages();
    });
    // A failed ASSERT leaves only this lambda; the join below still takes place.
    ASSERT_EQ(posted, kPlatformOk);
    EXPECT_EQ(PostThreadMessage(GetCurrentThreadId(), kMsgUser, 0, 0), kPlatformOk);
    EXPECT_EQ(status().pumpMessages(), 0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(nested, 0);
    Msg msg;
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, kPeekRemove));  // all taken

    // A quit met by the pump stays posted for the program's loop.
    PostQuitMessage(3);
    // The pump takes the quit, posts it again with the same exit code and stops. The result is 0
    // because the owner was not cancelled.
    EXPECT_EQ(status().pumpMessages(), 0);
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, kPeekRemove));
    EXPECT_EQ(msg.message, kMsgQuit);
    EXPECT_EQ(msg.wParam, 3u);
  });
  thread.join();
}

}  // namespace
}  // namespace norvane
