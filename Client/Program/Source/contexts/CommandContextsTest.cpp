/*
 * Checks how waiting contexts learn that a command, a conversation or a window's answer has ended,
 * and what they then report. A test builds the source and a context around it, ends the source by
 * hand, and reads the event, the outcome from get_Text and the counts that Release returns.
 * TestCommand supplies commands whose end the test decides, either inside run or later through
 * finish. Out parameters often start at a non-null dummy value, so that a null found afterwards
 * must have been written by the call.
 */
#include "Client/Program/Source/contexts/CommandContexts.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/com/ErrorInfo.h"

namespace norvane {
namespace {

// A command that ends when its start says or later when finish is called.
class TestCommand : public Command {
 public:
  TestCommand(HRESULT startResult, bool* destroyed = nullptr)
      : startResult_(startResult), destroyed_(destroyed) {}
  ~TestCommand() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
  }
  HRESULT start() override { return startResult_; }
  HRESULT getResult(BSTR* out) override {
    *out = SysAllocString(u"result text");
    return S_OK;
  }
  void finish(HRESULT status) {
    // complete() takes no status, so the status is stored first; the callback test then receives
    // exactly the value given here.
    setStatus(status);
    complete();
  }

 private:
  // S_OK makes the command end inside run(); COMMAND_PENDING leaves it open until finish() is
  // called.
  HRESULT startResult_;
  bool* destroyed_;
};

std::u16string TakeText(BSTR text) {
  // Copies before freeing, because the caller hands over the string. A null BSTR counts as an
  // empty string, and SysFreeString accepts null.
  std::u16string result = text != nullptr ? std::u16string(text) : u"";
  SysFreeString(text);
  return result;
}

TEST(CommandWaitContext, ACommandFinishedInsideRunSetsTheEventInTheConstructor) {
  int refreshes = 0;
  // The refresher lambda captures nothing, so it reaches the local count through this static
  // pointer.
  static int* counter = nullptr;
  counter = &refreshes;
  SetActiveRecordWindowRefresher([] { ++*counter; });
  bool destroyed = false;
  auto* command = new TestCommand(S_OK, &destroyed);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->run(), S_OK);
  platform::Event event(platform::Event::Reset::kManual);
  auto* waiter = new CommandWaitContext(command, &event);
  ASSERT_NE(waiter, nullptr);
  command->Release();  // the waiter holds its own reference
  // The command ended before the waiter existed, so no later completion could set the event; the
  // constructor has to look at the status itself.
  EXPECT_TRUE(event.isSet());
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(waiter->status(), S_OK);
  BSTR text = nullptr;
  EXPECT_EQ(waiter->get_Text(&text), S_OK);
  EXPECT_EQ(TakeText(text), u"result text");
  EXPECT_EQ(waiter->get_Text(nullptr), E_POINTER);
  EXPECT_FALSE(destroyed);
  // The test gave up its own reference to the command above, so the waiter's last Release must
  // also destroy the command.
  EXPECT_EQ(waiter->Release(), 0u);
  EXPECT_TRUE(destroyed);
  // The refresher writes through a pointer to a local of this test, so it is removed before that
  // local goes out of scope.
  SetActiveRecordWindowRefresher(nullptr);
}

TEST(CommandWaitContext, APendingCommandSetsTheEventWhenItEndsAndAFailureIsPublished) {
  const uitest::StringTable strings(
      {{4190, "This command needs input from the user, so it cannot be issued from a program."}});
  // Clears any error object left on the thread, so that the one fetched below can only come from
  // this test.
  SetErrorInfo(0, nullptr);
  auto* command = new TestCommand(COMMAND_PENDING);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  platform::Event event(platform::Event::Reset::kManual);
  auto* waiter = new CommandWaitContext(command, &event);
  EXPECT_FALSE(event.isSet());
  EXPECT_EQ(waiter->status(), COMMAND_PENDING);
  command->finish(kHresultNeedsUserInput);
  EXPECT_TRUE(event.isSet());
  BSTR text = reinterpret_cast<BSTR>(1);
  // On failure get_Text returns the command's status, nulls the text and publishes an error object
  // whose description is the string loaded above.
  EXPECT_EQ(waiter->get_Text(&text), kHresultNeedsUserInput);
  EXPECT_EQ(text, nullptr);
  IErrorInfo* info = nullptr;
  // GetErrorInfo hands over a reference, which is why info is released further down.
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  ASSERT_NE(info, nullptr);
  BSTR description = nullptr;
  info->GetDescription(&description);
  EXPECT_EQ(TakeText(description),
            u"This command needs input from the user, so it cannot be issued from a program.");
  info->Release();
  command->Release();
  waiter->Release();
}

TEST(CommandWaitContext, ItsTextIsPendingWhileTheCommandRunsAndTheResultOnceItEnded) {
  auto* command = new TestCommand(COMMAND_PENDING);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  platform::Event event(platform::Event::Reset::kManual);
  auto* waiter = new CommandWaitContext(command, &event);
  BSTR text = nullptr;
  // A script face asks at once, before it waits for the event.
  EXPECT_EQ(waiter->get_Text(&text), COMMAND_PENDING);
  EXPECT_EQ(text, nullptr);
  command->finish(S_OK);
  EXPECT_TRUE(event.isSet());
  EXPECT_EQ(waiter->get_Text(&text), S_OK);
  EXPECT_EQ(TakeText(text), u"result text");
  command->Release();
  waiter->Release();
}

struct Completion {
  int calls = 0;
  // Starts at 1, which differs from S_OK, so the check for S_OK proves that the callback stored a
  // status.
  HRESULT status = 1;
};

TEST(CallbackContext, ACommandCompletedTwiceCallsItsFunctionOnce) {
  Completion completion;
  platform::Event event(platform::Event::Reset::kManual);
  auto* context = new CallbackContext(
      &event,
      [](void* argument, HRESULT status) {
        auto* c = static_cast<Completion*>(argument);
        ++c->calls;
        c->status = status;
      },
      &completion, nullptr);
  ASSERT_NE(context, nullptr);
  auto* command = new TestCommand(COMMAND_PENDING);
  // The sink is set before run(), so that a completion during run() would not be missed either.
  command->setSink(context->sink());
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  context->setCommand(command);
  EXPECT_FALSE(event.isSet());
  EXPECT_EQ(completion.calls, 0);
  command->finish(S_OK);
  // The second completion must be swallowed: the count stays at 1.
  command->finish(S_OK);
  EXPECT_EQ(completion.calls, 1);
  EXPECT_EQ(completion.status, S_OK);
  EXPECT_TRUE(event.isSet());
  BSTR text = reinterpret_cast<BSTR>(1);
  // This context reports the status but no text, although the command itself could supply "result
  // text".
  EXPECT_EQ(context->get_Text(&text), S_OK);
  EXPECT_EQ(text, nullptr);
  // Zero means that the completed command no longer holds a reference to the context through its
  // sink.
  EXPECT_EQ(context->Release(), 0u);
}

TEST(ConversationWaitContext, OnlyStatesTwoAndThreeEndTheWaitWithTheirErrorCode) {
  struct Case {
    std::uint32_t word;
    bool ends;
    HRESULT status;
  };
  // The low 16 bits of a word are the state and the high 16 bits the error code; the shift binds
  // before the or. So 3 | 249u << 16 is state 3 with code 249 and ends as cancelled, while state 4
  // with the same code stays pending.
  const Case cases[] = {
      {1, false, COMMAND_PENDING},
      {3 | 249u << 16, true, kHresultCancelled},
      {2, true, S_OK},
      {3 | 4u << 16, true, kHresultReadOnly},
      {3 | 7u << 16, true, hresultFrom(0x80044007u)},
      {4 | 249u << 16, false, COMMAND_PENDING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    bool deleted = false;
    auto* conversation = new linktest::RecordingConv(nullptr, &deleted);
    ASSERT_NE(conversation, nullptr);
    platform::Event event(platform::Event::Reset::kManual);
    auto* waiter = new ConversationWaitContext(conversation, &event);
    EXPECT_FALSE(event.isSet());  // the current status, 0, ends nothing
    conversation->setStatus(c.word);
    EXPECT_EQ(event.isSet(), c.ends);
    BSTR text = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(waiter->get_Text(&text), c.status);
    EXPECT_EQ(text, nullptr);
    conversation->Release();
    EXPECT_FALSE(deleted);  // the waiter's use keeps it
    waiter->Release();
    EXPECT_TRUE(deleted);
  }
}

TEST(ResultWaitContext, TheWindowsAnswerEndsTheWait) {
  platform::Event event(platform::Event::Reset::kManual);
  auto* waiter = new ResultWaitContext(42, &event);
  EXPECT_EQ(waiter->value(), 42);
  // A null out pointer is accepted here, as this context has only a status to give.
  EXPECT_EQ(waiter->get_Text(nullptr), COMMAND_PENDING);
  waiter->setResult(kHresultCancelled);
  EXPECT_TRUE(event.isSet());
  EXPECT_EQ(waiter->get_Text(nullptr), kHresultCancelled);
  waiter->Release();
}

TEST(WaitContext, AnswersOnlyItsOwnInterfacesAndComesFromThePrivateHeap) {
  auto* waiter = new ResultWaitContext(0, nullptr);
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(waiter->QueryInterface(IID_IDispatch, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(waiter->QueryInterface(IID_INorvaneWaitForSTA, &object), S_OK);
  EXPECT_EQ(object, static_cast<INorvaneWaitForSTA*>(waiter));
  ASSERT_EQ(waiter->QueryInterface(IID_IUnknown, &object), S_OK);
  // One reference from new and two from the successful QueryInterface calls make three, so the
  // releases return 2, 1 and 0. The refused IDispatch request added none.
  EXPECT_EQ(waiter->Release(), 2u);
  EXPECT_EQ(waiter->Release(), 1u);
  waiter->setResult(S_OK);  // no event: nothing to set
  EXPECT_EQ(waiter->Release(), 0u);

  // With the next private heap allocation made to fail, new yields null instead of throwing, so
  // callers have to test the result.
  PrivateHeapFailNext(1);
  EXPECT_EQ(new ResultWaitContext(0, nullptr), nullptr);
}

}  // namespace
}  // namespace norvane
