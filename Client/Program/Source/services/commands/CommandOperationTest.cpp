/*
 * Checks how an operation follows its inner command, from start to release. The fakes let a test
 * choose whether the inner command ends inside start or later, and count what reaches the
 * operation's sink. Reference counts and the destroyed flag show who still owns what at each step.
 */
#include "Client/Program/Source/services/commands/CommandOperation.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

// The start result picks the path: S_OK ends the command inside run, COMMAND_PENDING leaves it
// open until finish is called. The destructor sets the caller's flag, so that bool must outlive
// the command.
class InnerCommand : public Command {
 public:
  InnerCommand(HRESULT startResult, bool* destroyed)
      : startResult_(startResult), destroyed_(destroyed) {}
  ~InnerCommand() override { *destroyed_ = true; }
  HRESULT start() override { return startResult_; }
  void cancel() override { ++cancels; }
  void finish(HRESULT status) {
    setStatus(status);
    complete();
  }
  int cancels = 0;

 private:
  HRESULT startResult_;
  bool* destroyed_;
};

class CountingSink : public CommandSink {
 public:
  void onCommandComplete(Command*) override { ++calls; }
  bool canInteract() override { return true; }
  void yield() override { ++yields; }
  int calls = 0;
  int yields = 0;
};

// Opens the status setter to the tests, so that a failure can be stored from outside, and counts
// the onSuccess calls.
class Finishing : public CommandOperation {
 public:
  using CommandOperation::CommandOperation;
  void onSuccess() override { ++successes; }
  void fail(HRESULT status) { setStatus(status); }
  int successes = 0;
};

// A counted object standing for an operation's context.
class Context : public IUnknown {
 public:
  HRESULT QueryInterface(const IID&, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++count; }
  // Only counts and does not delete, so a Context can live on the stack.
  ULONG Release() override { return --count; }
  ULONG count = 1;
};

TEST(CommandOperation, AnInnerCommandThatEndsInsideStartCompletesTheOperationOnce) {
  bool innerGone = false;
  auto* inner = new InnerCommand(S_OK, &innerGone);
  auto* operation = new Finishing(inner);
  inner->Release();  // the operation holds the only reference now
  CountingSink sink;
  operation->setSink(&sink);
  EXPECT_EQ(operation->run(), S_OK);
  EXPECT_EQ(operation->successes, 1);
  EXPECT_EQ(sink.calls, 1);
  EXPECT_TRUE(operation->completed());
  operation->Release();
  EXPECT_TRUE(innerGone);
}

TEST(CommandOperation, ALaterInnerCompletionCompletesTheOperationAndTellsItsSink) {
  bool innerGone = false;
  auto* inner = new InnerCommand(COMMAND_PENDING, &innerGone);
  // The test keeps its own reference on inner this time, so inner can still be examined after the
  // operation is gone.
  auto* operation = new Finishing(inner);
  CountingSink sink;
  operation->setSink(&sink);
  EXPECT_EQ(operation->run(), COMMAND_PENDING);
  EXPECT_EQ(sink.calls, 0);
  EXPECT_TRUE(inner->sinkCanInteract());  // asked through to the operation's sink
  inner->sinkYield();
  EXPECT_EQ(sink.yields, 1);
  operation->cancel();
  EXPECT_EQ(inner->cancels, 1);
  // Travels from the inner command's complete through the inner sink to the operation's complete,
  // and from there to the test's sink.
  inner->finish(hresultFrom(0x80041206u));
  EXPECT_EQ(sink.calls, 1);
  EXPECT_EQ(operation->status(), hresultFrom(0x80041206u));
  EXPECT_TRUE(operation->completed());
  EXPECT_EQ(operation->successes, 0);
  operation->setSink(nullptr);
  operation->Release();
  EXPECT_EQ(inner->sink(), nullptr);
  inner->Release();
  EXPECT_TRUE(innerGone);
}

TEST(CommandOperation, AFailureOfTheOperationWinsOverTheInnerStatus) {
  bool innerGone = false;
  auto* inner = new InnerCommand(S_OK, &innerGone);
  auto* operation = new Finishing(inner);
  inner->Release();
  // Stored before the run; the inner command still ends with S_OK, which must neither hide the
  // failure nor count as a success.
  operation->fail(E_ACCESSDENIED);
  EXPECT_EQ(operation->run(), E_ACCESSDENIED);
  EXPECT_EQ(operation->status(), E_ACCESSDENIED);
  EXPECT_EQ(operation->successes, 0);
  operation->Release();
}

TEST(CommandOperation, ReleaseBeforeStartFreesTheInnerCommandAndTheContext) {
  bool innerGone = false;
  auto* inner = new InnerCommand(S_OK, &innerGone);
  auto* operation = new Finishing(inner);
  Context context;
  EXPECT_EQ(operation->setContext(&context), 0u);
  EXPECT_EQ(context.count, 2u);
  // Replacing it with itself keeps it alive.
  EXPECT_EQ(operation->setContext(&context), 2u);
  EXPECT_EQ(context.count, 2u);
  operation->Release();
  EXPECT_EQ(context.count, 1u);
  EXPECT_EQ(inner->sink(), nullptr);
  EXPECT_FALSE(innerGone);
  inner->Release();
  EXPECT_TRUE(innerGone);
}

}  // namespace
}  // namespace norvane
