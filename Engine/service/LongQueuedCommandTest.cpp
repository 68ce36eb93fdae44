/*
 * Checks how long commands share the thread, using a real Client with a hand-driven clock and
 * recorded replies. CounterCommand follows the global script: each step moves the clock and counts
 * itself, so slice borders and report times are exact. A test changes the script, queues the
 * command, runs the client while it asks to be run, and then reads the replies by byte offset.
 * SetUp resets the script, so changes to it must come afterwards; tests that loop over cases call
 * SetUp and TearDown themselves. The last two tests check the layout and text limit of
 * ProgressMessage without the fixture.
 */
#include "Engine/service/LongQueuedCommand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/Conversation.h"
#include "Engine/service/EngineClients.h"
#include "Engine/service/ProgressMessage.h"
#include "Engine/service/ProxyLONGCOMMAND.h"
#include "Engine/service/RecordingPort.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::engine {
namespace {

// The clock in milliseconds. Only step() and the gaps in runWhileRequested move it on, so the
// results don't depend on the speed of the machine.
uint32_t queuedNow = 0;
uint32_t queuedClock() { return queuedNow; }

// What the test command does; set by each test before it queues one.
struct Script {
  int steps = 20;         // the work is done after this many steps
  uint32_t stepMs = 100;  // the clock moves this much per step
  Status prepareStatus = kStatusOk;
  int pauseAt = 0;   // the step after which it pauses (0: never)
  int statusAt = 0;  // the step that answers `status` (0: none)
  Status status = kStatusOk;
  bool ownFinalReply = false;   // ends with S_FINAL_STRING instead of S_END
  bool stopsOnReplace = false;  // S_FAIL 231 when its database is replaced
};
// These are globals because createCounter is a plain function that has no way to reach the
// fixture. SetUp resets all three.
Script script;
int stepsRun = 0;
int destroyed = 0;

// A counter that needs `steps` steps: at 100 ms a step, 8 fit in a slice.
class CounterCommand final : public LongQueuedCommand {
 public:
  CounterCommand(Client* client, const TableDescriptor* descriptor, MessageBytes message)
      : LongQueuedCommand(client, descriptor, std::move(message)) {}
  // Counting here lets a test tell an entry destroyed once (1) from one still queued or never
  // built (0).
  ~CounterCommand() override { ++destroyed; }
  bool onDataFileReplaced(DataFile* newFile, int32_t renumbered, ConvObject* rebuild) override {
    if (script.stopsOnReplace) return stopForReplacedDatabase();
    return LongQueuedCommand::onDataFileReplaced(newFile, renumbered, rebuild);
  }

 protected:
  Status prepare() override {
    // Refuses before a reporter is set, as a real command does that can't find what it works on.
    if (script.prepareStatus != kStatusOk) return script.prepareStatus;
    setReporter(std::make_unique<ProgressMessage>(client(), conversation()));
    return kStatusOk;
  }
  Status step() override {
    queuedNow += script.stepMs;
    // Stored before the step answers, so a step that fails carries its own number: a failure in
    // step 11 gives the detail 11.
    setProgress(static_cast<uint32_t>(++stepsRun));
    // Equality makes the pause happen once: after the resume the count has moved past pauseAt. The
    // step still answers 0, and run() notices the pause itself.
    if (stepsRun == script.pauseAt) pause();
    if (stepsRun == script.statusAt) return script.status;
    if (stepsRun < script.steps) return kStatusOk;
    if (!script.ownFinalReply) return kStatusNothingToDo;
    uint8_t body[9] = {};
    // The body starts at offset 10 of the reply, so the conversation number lands where
    // finalRepliesFor looks for it.
    putLe32(body, conversation());
    SendBytes(client(), wire::S_FINAL_STRING, 0, body, sizeof body);
    markFinalReplySent();
    // The status no longer matters: settle() sees that the command has ended before it looks at
    // it.
    return kStatusOk;
  }
};

std::unique_ptr<LongQueuedCommand> createCounter(Client& client, const TableDescriptor& descriptor,
                                                 MessageBytes message) {
  return std::make_unique<CounterCommand>(&client, &descriptor, std::move(message));
}

CommandRow longRow(uint16_t number, const char* name, uint8_t holds, uint8_t refers) {
  return LongCommandRow(number, name, CommandRow{}.minLength, holds, refers, createCounter);
}

// Holds its parent and acts for its own conversation, as a selection does.
const TableDescriptor& actingDescriptor() {
  // Static because a command keeps a reference to the descriptor's row, so the descriptor must
  // outlive every command queued with it.
  static const TableDescriptor d(longRow(wire::C_BITMAP_SELECT, "C_BITMAP_SELECT",
                                         kHoldsParent | kActsForOwn, kRefersOwn | kRefersBody));
  return d;
}
// Holds and acts for nothing, as a sequence build does.
const TableDescriptor& detachedDescriptor() {
  static const TableDescriptor d(longRow(wire::C_SEQUENCE_BUILD, "C_SEQUENCE_BUILD", 0, 0));
  return d;
}

// The conversation number of the long command in the fixture's tests. Its replies carry it at
// offset 10.
constexpr uint32_t kLongNumber = 7;

class LongCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterServiceCommands();
    SetClientTickSource(&queuedClock);
    // The old client goes first: destroying the commands still in its queue raises destroyed,
    // which is set to zero only below.
    client.reset();
    port.replies.clear();
    port.replyTicks.clear();
    queuedNow = 10000;
    script = Script{};
    stepsRun = 0;
    destroyed = 0;
    client = std::make_unique<Client>(1, handler, &port, &scheduler);
  }
  void TearDown() override {
    // The client is destroyed while the test clock is still in place. A second call, after a test
    // that loops over cases, finds no client and does no harm.
    client.reset();
    SetClientTickSource(nullptr);
  }

  void queueLong(const TableDescriptor& descriptor = actingDescriptor()) {
    DispatchCommand(
        *client, descriptor,
        wire::MessageWriter::command(descriptor.number(), kLongNumber).u32(3).finish(1));
  }
  // A short command that is answered with a single S_END, so its reply shows when the queue got
  // past the long command.
  void queuePlain(uint32_t number) {
    DispatchCommand(*client, wire::MessageWriter::command(wire::C_REQFILELIST, number).finish(1));
  }
  void dispatchConversationCommand(uint16_t command) {
    DispatchCommand(*client, wire::MessageWriter::command(command, kLongNumber).finish(1));
  }
  // Runs the client while it asks to be run, the other clients taking
  // `gapMs` between two runs. Returns the number of runs.
  int runWhileRequested(uint32_t gapMs = 0) {
    int runs = 0;
    // The limit on runs turns a command that never ends into a failed check instead of a test that
    // hangs.
    while (client->runRequested() && runs < 1000) {
      client->run();
      ++runs;
      queuedNow += gapMs;
    }
    return runs;
  }

  // Answers positions in port.replies rather than the replies themselves, so that a test can also
  // compare their order and look up the matching entry in replyTicks.
  std::vector<size_t> repliesNumbered(uint16_t number) const {
    std::vector<size_t> at;
    for (size_t i = 0; i < port.replies.size(); ++i) {
      if (getLe16(port.replies[i].data() + wire::kNumberOffset) == number) at.push_back(i);
    }
    return at;
  }
  uint16_t replyNumber(size_t i) const {
    return getLe16(port.replies[i].data() + wire::kNumberOffset);
  }
  // The offset counts from the start of the reply, header included: 10 is the conversation number,
  // and 14 and 18 are the two words after it.
  uint32_t replyWord(size_t i, size_t offset) const {
    return getLe32(port.replies[i].data() + offset);
  }
  size_t finalRepliesFor(uint32_t conversation) const {
    size_t n = 0;
    for (size_t i = 0; i < port.replies.size(); ++i) {
      if (wire::isFinalOrLinkNumber(replyNumber(i)) && replyWord(i, 10) == conversation) ++n;
    }
    return n;
  }

  EngineClients handler;
  RecordingPort port;
  CountingScheduler scheduler;
  // Declared last and so destroyed first, while the handler, port and scheduler it was given still
  // exist.
  std::unique_ptr<Client> client;
};

TEST_F(LongCommand, RunsInSlicesReportsProgressAndEndsWithOneFinalReply) {
  queueLong();
  queuePlain(9);
  ASSERT_NE(FindConversationObject(client.get(), kLongNumber), nullptr);
  EXPECT_EQ(runWhileRequested(), 3);  // 20 steps of 100 ms: 8, 8 and 4 per slice
  EXPECT_EQ(stepsRun, 20);

  // The start, then one report at the end of each of the two full slices.
  const std::vector<size_t> progress = repliesNumbered(wire::S_PROGRESS);
  ASSERT_EQ(progress.size(), 3u);
  // The clock starts at 10000, so the reports fall at 10000, 10800 and 11600. Step 20 comes at
  // 12000 and ends the command, and run() settles that before it considers a report, so there is
  // no fourth one.
  const uint32_t values[] = {0, 8, 16};
  for (size_t i = 0; i < progress.size(); ++i) {
    EXPECT_EQ(replyWord(progress[i], 10), kLongNumber);
    EXPECT_EQ(replyWord(progress[i], 14), i);  // the report counter
    EXPECT_EQ(replyWord(progress[i], 18), values[i]);
  }
  // One S_END for the command, and only then the command behind it.
  ASSERT_EQ(port.replies.size(), 5u);
  EXPECT_EQ(replyNumber(3), wire::S_END);
  EXPECT_EQ(replyWord(3, 10), kLongNumber);
  EXPECT_EQ(finalRepliesFor(kLongNumber), 1u);
  EXPECT_EQ(replyWord(4, 10), 9u);
  // The queue dropped the entry and with it its conversation.
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(FindConversationObject(client.get(), kLongNumber), nullptr);
}

struct Pace {
  const char* name;
  uint32_t stepMs;
  uint32_t gapMs;  // time the other clients take between two runs
};

// gtest finds this by the type's namespace and prints the name in failures instead of the bytes of
// the struct.
void PrintTo(const Pace& pace, std::ostream* out) { *out << pace.name; }

class LongCommandPace : public LongCommand, public ::testing::WithParamInterface<Pace> {};

TEST_P(LongCommandPace, ProgressComesNoMoreOftenThanEvery800Ms) {
  script.steps = 60;
  script.stepMs = GetParam().stepMs;
  queueLong();
  const int runs = runWhileRequested(GetParam().gapMs);
  EXPECT_GT(runs, 2);
  const std::vector<size_t> progress = repliesNumbered(wire::S_PROGRESS);
  ASSERT_GE(progress.size(), 3u);
  for (size_t i = 1; i < progress.size(); ++i) {
    // The distance is measured between recorded ticks and not between runs, as a report can also
    // fall in the middle of a slice. In OthersTake500 the first slice reports at 10800 and the
    // next begins at 11300; a report is not due before 11600, three steps into that slice.
    EXPECT_GE(port.replyTicks[progress[i]] - port.replyTicks[progress[i - 1]], kTimeSliceMs)
        << "report " << i;
    EXPECT_EQ(replyWord(progress[i], 14), i);
  }
  EXPECT_EQ(finalRepliesFor(kLongNumber), 1u);
  EXPECT_EQ(replyNumber(port.replies.size() - 1), wire::S_END);
}

// The last function turns the name into part of the test's name, where gtest accepts only letters,
// digits and underscores. In StepLongerThanASlice one step of 1000 ms exceeds the slice, so each
// run does a single step.
INSTANTIATE_TEST_SUITE_P(
    Paces, LongCommandPace,
    ::testing::Values(Pace{"StepsOf100", 100, 0},
                      // the pacer comes due inside a slice that began late
                      Pace{"OthersTake500", 100, 500}, Pace{"OthersTake790ShortSteps", 30, 790},
                      Pace{"StepsOf250", 250, 300}, Pace{"StepLongerThanASlice", 1000, 0}),
    [](const ::testing::TestParamInfo<Pace>& info) { return info.param.name; });

TEST_F(LongCommand, PausedCommandHoldsBackTheQueueUntilResumed) {
  script.steps = 12;
  script.pauseAt = 5;
  queueLong();
  queuePlain(9);
  runWhileRequested();
  // The pause comes 500 ms into the first slice, so it is the pause and not the clock that ends
  // the run.
  ASSERT_EQ(stepsRun, 5);
  ASSERT_EQ(repliesNumbered(wire::S_CONV_PAUSED).size(), 1u);
  EXPECT_EQ(replyWord(repliesNumbered(wire::S_CONV_PAUSED)[0], 10), kLongNumber);
  EXPECT_FALSE(client->runRequested());  // the paused head waits

  // A further command wakes the client, but it waits behind the paused one.
  queuePlain(10);
  // Taken after command 10 was queued, so that the comparison covers just what the extra run does.
  const size_t repliesWhilePaused = port.replies.size();
  runWhileRequested();
  EXPECT_EQ(stepsRun, 5);
  EXPECT_EQ(port.replies.size(), repliesWhilePaused);

  // C_CONV_RESUME for another number does nothing.
  DispatchCommand(*client, wire::MessageWriter::command(wire::C_CONV_RESUME, 99).finish(1));
  runWhileRequested();
  EXPECT_EQ(stepsRun, 5);

  dispatchConversationCommand(wire::C_CONV_RESUME);
  EXPECT_TRUE(client->runRequested());
  runWhileRequested();
  EXPECT_EQ(stepsRun, 12);  // it went on with its next step
  const std::vector<size_t> ends = repliesNumbered(wire::S_END);
  // The order matters as much as the count: the long command ends first, then 9 and 10 follow in
  // the order they were queued.
  ASSERT_EQ(ends.size(), 3u);
  EXPECT_EQ(replyWord(ends[0], 10), kLongNumber);
  EXPECT_EQ(replyWord(ends[1], 10), 9u);
  EXPECT_EQ(replyWord(ends[2], 10), 10u);
}

TEST_F(LongCommand, CancelOrCloseDropsTheCommandWithoutAReply) {
  for (const uint16_t command : {wire::C_CONV_CANCEL, wire::C_CONV_CLOSE}) {
    for (const bool paused : {false, true}) {
      SCOPED_TRACE(std::string(wire::MessageName(command)) + (paused ? " paused" : " running"));
      SetUp();
      script.steps = 40;
      // Without a pause two slices give 16 of the 40 steps; with it the second slice stops after
      // step 10. Either way the command is unfinished when the cancel or close arrives.
      script.pauseAt = paused ? 10 : 0;
      queueLong();
      queuePlain(9);
      client->run();  // one slice: the start report and 8 steps
      client->run();  // a second slice (or the pause)
      const int stepsBefore = stepsRun;
      const size_t repliesBefore = port.replies.size();
      // The row has kActsForOwn, so the conversation's owner is this entry, and ending the
      // conversation drops it.
      dispatchConversationCommand(command);
      runWhileRequested();
      EXPECT_EQ(stepsRun, stepsBefore);
      EXPECT_EQ(destroyed, 1);
      EXPECT_EQ(FindConversationObject(client.get(), kLongNumber), nullptr);
      EXPECT_EQ(finalRepliesFor(kLongNumber), 0u);
      // Nothing more for the long command; the command behind it ran.
      ASSERT_EQ(port.replies.size(), repliesBefore + 1);
      EXPECT_EQ(replyWord(repliesBefore, 10), 9u);
      TearDown();
    }
  }
}

TEST_F(LongCommand, ClosingTheConversationOfACommandThatActsForNothingLetsItRunOn) {
  // This row lacks kActsForOwn, so holdConversations leaves the owner unset and closing the
  // conversation doesn't take the entry with it. The 12 steps left after the first slice still
  // run.
  queueLong(detachedDescriptor());
  client->run();
  dispatchConversationCommand(wire::C_CONV_CLOSE);
  runWhileRequested();
  EXPECT_EQ(stepsRun, 20);
  EXPECT_EQ(finalRepliesFor(kLongNumber), 1u);
  EXPECT_EQ(replyNumber(port.replies.size() - 1), wire::S_END);
  EXPECT_EQ(destroyed, 1);
}

TEST_F(LongCommand, StatusesOfPreparationAndStepsGiveTheFinalReply) {
  struct Case {
    const char* name;
    Status prepareStatus;
    int statusAt;
    Status status;
    bool ownFinalReply;
    uint16_t finalReply;  // 0: none
    uint32_t code;        // of S_FAIL
    int steps;            // steps run
    uint16_t detail = 0;  // of S_FAIL: the progress value
  };
  // Step 11 lies in the second slice (8 + 3), so these cases also show that a status is handled
  // the same way after the command has given the thread back once.
  const Case cases[] = {
      {"RefusedByPreparation", kStatusRebuildRunning, 0, kStatusOk, false, wire::S_FAIL, 230, 0},
      {"FailedStep", kStatusOk, 11, Status{245}, false, wire::S_FAIL, 245, 11, 11},
      {"NothingLeftToDo", kStatusOk, 11, kStatusNothingToDo, false, wire::S_END, 0, 11},
      {"CancelledInsideAStep", kStatusOk, 11, kStatusCancelled, false, 0, 0, 11},
      {"OwnFinalReply", kStatusOk, 0, kStatusOk, true, wire::S_FINAL_STRING, 0, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    script.prepareStatus = c.prepareStatus;
    script.statusAt = c.statusAt;
    script.status = c.status;
    script.ownFinalReply = c.ownFinalReply;
    queueLong();
    runWhileRequested();
    EXPECT_EQ(stepsRun, c.steps);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(finalRepliesFor(kLongNumber), c.finalReply != 0 ? 1u : 0u);
    if (c.finalReply != 0) {
      const size_t last = port.replies.size() - 1;
      EXPECT_EQ(replyNumber(last), c.finalReply);
      if (c.finalReply == wire::S_FAIL) {
        EXPECT_EQ(replyWord(last, 14), c.code);
        // The detail has 16 bits and follows the 32-bit code, hence the shorter read at offset 18.
        EXPECT_EQ(getLe16(port.replies[last].data() + 18), c.detail);
      }
    }
    // The start is reported only after settle() has let the preparation pass, so a refused command
    // sends its S_FAIL and no progress.
    if (c.prepareStatus != kStatusOk) {
      EXPECT_TRUE(repliesNumbered(wire::S_PROGRESS).empty());
    }
    TearDown();
  }
}

TEST_F(LongCommand, SliceUsedUpInsideAStepContinuesInTheNextSliceAndIsNeverSent) {
  script.steps = 6;
  // Only step 2 matches, so the next run does steps 3 to 6 without being stopped again.
  script.statusAt = 2;
  script.status = kStatusSliceUsedUp;
  queueLong();
  client->run();
  EXPECT_EQ(stepsRun, 2);  // 200 ms into the slice, ended by the step
  EXPECT_TRUE(client->runRequested());
  runWhileRequested();
  EXPECT_EQ(stepsRun, 6);
  for (size_t i = 0; i < port.replies.size(); ++i) {
    // Names the code in the message, so that a status sent by mistake can be recognised.
    if (replyNumber(i) == wire::S_FAIL) ADD_FAILURE() << "S_FAIL " << replyWord(i, 14);
  }
  EXPECT_EQ(replyNumber(port.replies.size() - 1), wire::S_END);
}

TEST_F(LongCommand, ReplacedDatabaseStopsAPausedCommandAtOnceOrLetsItFollow) {
  for (const bool stops : {true, false}) {
    SCOPED_TRACE(stops ? "stops" : "follows");
    SetUp();
    script.stopsOnReplace = stops;
    script.pauseAt = 3;
    queueLong();
    runWhileRequested();
    ConvObject* conversation = FindConversationObject(client.get(), kLongNumber);
    ASSERT_NE(conversation, nullptr);
    ASSERT_TRUE(conversation->isPaused());
    // The command's own handlers read none of these arguments, so null and -1 will do. The answer
    // says whether the conversation follows the database to the new file.
    EXPECT_EQ(conversation->onDataFileReplaced(nullptr, -1, nullptr), !stops);
    if (stops) {
      // The failure goes out at the moment of the replacement, and the
      // paused command then ends with nothing more.
      ASSERT_FALSE(port.replies.empty());
      EXPECT_EQ(replyNumber(port.replies.size() - 1), wire::S_FAIL);
      EXPECT_EQ(replyWord(port.replies.size() - 1, 14), 231u);
      const size_t replies = port.replies.size();
      // The stop asked for this run. It finds ended_ set and answers finished before it tests for
      // the pause, so the entry leaves the queue without a C_CONV_RESUME.
      runWhileRequested();
      EXPECT_EQ(port.replies.size(), replies);
      EXPECT_EQ(destroyed, 1);
      EXPECT_EQ(stepsRun, 3);
    } else {
      EXPECT_EQ(finalRepliesFor(kLongNumber), 0u);
      dispatchConversationCommand(wire::C_CONV_RESUME);
      runWhileRequested();
      // Following the database doesn't lift the pause: steps 4 to 20 run only after the resume.
      EXPECT_EQ(stepsRun, 20);
    }
    EXPECT_EQ(finalRepliesFor(kLongNumber), 1u);
    TearDown();
  }
}

TEST_F(LongCommand, NumberInUseRefusesTheClient) {
  // Takes number 7 before the long command arrives. The refusal comes before createCounter is
  // called, and it closes the client rather than just dropping the command.
  new ConvObject(1, client.get(), kLongNumber);
  queueLong();
  EXPECT_EQ(destroyed, 0);  // never built
  ASSERT_EQ(port.replies.size(), 1u);
  EXPECT_EQ(replyNumber(0), wire::S_FAIL);
  EXPECT_EQ(replyWord(0, 14), 227u);
  EXPECT_TRUE(client->closing());
}

TEST_F(LongCommand, ConversationIsHiddenFromTypedLookupsAndLivesAsLongAsItsEntry) {
  queueLong();
  ConvObject* conversation = FindConversationObject(client.get(), kLongNumber);
  ASSERT_NE(conversation, nullptr);
  EXPECT_STREQ(conversation->name(), "ProxyLONGCOMMAND");
  // Even a lookup with the long commands' own type finds nothing; the lookup by number alone does.
  EXPECT_EQ(FindConversation(client.get(), kLongNumber, kLongCommandConversationType, 0), nullptr);
  client->run();
  // A goodbye finishes only kept conversations: the command runs on to its end first.
  client->queueGoodbye();
  EXPECT_FALSE(conversation->isFinished());
  runWhileRequested();
  EXPECT_EQ(stepsRun, 20);
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(client->dead());
}

TEST_F(LongCommand, ForcedDisconnectionDestroysEntryAndConversationOnce) {
  queueLong();
  client->run();
  // Only 8 of the 20 steps are done, so the entry is still queued. It and its conversation must be
  // gone when this call returns, without another run.
  client->forceDisconnection(kGoodbyeOutOfMemory);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(FindConversationObject(client.get(), kLongNumber), nullptr);
  queueLong();  // dropped unread while the client is being disconnected
  EXPECT_EQ(client->queueLength(), 0u);
}

TEST_F(LongCommand, ConversationsDestroyedBeforeTheQueueLeaveTheEntryWithoutOne) {
  queueLong();
  // Reverses the usual order, in which the entry deletes its conversation. The entry's pointer has
  // to become null here, or the next run and the entry's destructor would use a destroyed object.
  DestroyConversationsOf(client.get());
  client->run();
  EXPECT_GT(stepsRun, 0);
  // Destroys the entry that is still queued; with no conversation left there is nothing more for
  // it to delete.
  client.reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(ProgressMessage, CarriesCounterValueAndAText) {
  RecordingPort port;
  EngineClients handler;
  Client client(1, handler, &port, nullptr);
  ProgressMessage progress(&client, 42);
  progress.report(5);
  progress.reportWithText("abc", 3);
  progress.report(6);
  ASSERT_EQ(port.replies.size(), 3u);
  const std::vector<uint8_t>& first = port.replies[0];
  // 10 bytes of header and four words of 4: conversation number, report counter, value and text
  // length. A text follows them, so "abc" makes 29.
  ASSERT_EQ(first.size(), 26u);
  EXPECT_EQ(getLe32(first.data() + wire::kTotalLengthOffset), 26u);
  EXPECT_EQ(getLe16(first.data() + wire::kNumberOffset), wire::S_PROGRESS);
  EXPECT_EQ(getLe32(first.data() + 10), 42u);
  EXPECT_EQ(getLe32(first.data() + 14), 0u);
  EXPECT_EQ(getLe32(first.data() + 18), 5u);
  EXPECT_EQ(getLe32(first.data() + 22), 0u);
  const std::vector<uint8_t>& second = port.replies[1];
  ASSERT_EQ(second.size(), 29u);
  EXPECT_EQ(getLe32(second.data() + 14), 1u);
  EXPECT_EQ(getLe32(second.data() + 18), 5u);  // the value last stored
  EXPECT_EQ(getLe32(second.data() + 22), 3u);
  EXPECT_EQ(std::memcmp(second.data() + 26, "abc", 3), 0);
  // The text stays for later reports.
  EXPECT_EQ(port.replies[2].size(), 29u);
  EXPECT_EQ(getLe32(port.replies[2].data() + 18), 6u);
}

TEST(ProgressMessage, TextIsCutTo66BytesWithoutSplittingADoubleByteCharacter) {
  struct Case {
    const char* name;
    std::string text;
    int32_t length;
    int32_t kept;
  };
  const std::string plain(70, 'a');
  // The two-byte character takes bytes 65 and 66, counted from 0. A plain cut at 66 would keep its
  // first half, so only 65 bytes stay. The literal is split because a hex escape would take in the
  // letters b that follow it.
  const std::string pairAcross66 = std::string(65, 'a') + "\x82\xA0" + "bbb";
  const Case cases[] = {
      {"Short", "abc", 3, 3},           {"Exactly66", plain, 66, 66},
      {"Plain70", plain, 70, 66},       {"PairAcrossTheLimit", pairAcross66, 70, 65},
      {"NegativeLength", "abc", -4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Null serves as the client because the test only sets the text and sends no report.
    ProgressMessage progress(nullptr, 1);
    progress.setText(c.text.data(), c.length);
    EXPECT_EQ(progress.textLength(), c.kept);
  }
}

}  // namespace
}  // namespace norvane::engine
