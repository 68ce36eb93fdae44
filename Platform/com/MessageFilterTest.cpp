// A thread's message filter while its call to another process waits: it is
// asked, with the time waited, until the answer comes, and it may cancel
// the call, after which the connection is not used again.
#include "Platform/com/MessageFilter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <vector>

#include "Platform/com/ComTestSupport.h"
#include "Platform/com/RunningObjectTable.h"
#include "Platform/core/ForkedPeer.h"
#include "Platform/core/MessageLoop.h"

namespace {

// A filter that notes each question and answers as it is told; the first
// reference is the test's.
class NotingFilter final : public IMessageFilter {
 public:
  explicit NotingFilter(std::function<DWORD(DWORD waited)> answer) : answer_(std::move(answer)) {}
  HRESULT QueryInterface(const IID& iid, void** object) override {
    *object = nullptr;
    if (!(iid == IID_IUnknown || iid == IID_IMessageFilter)) return E_NOINTERFACE;
    *object = static_cast<IMessageFilter*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  DWORD HandleInComingCall(DWORD, HTASK, DWORD, void*) override { return SERVERCALL_ISHANDLED; }
  DWORD RetryRejectedCall(HTASK, DWORD, DWORD) override { return static_cast<DWORD>(-1); }
  DWORD MessagePending(HTASK, DWORD waited, DWORD) override {
    waits.push_back(waited);
    return answer_(waited);
  }

  ULONG references = 1;
  std::vector<DWORD> waits;

 private:
  std::function<DWORD(DWORD)> answer_;
};

IMoniker* entryName() {
  IMoniker* name = nullptr;
  EXPECT_EQ(CreateItemMoniker(u"!", u"SlowAnswer", &name), S_OK);
  return name;
}

// An entry whose member answers only after the word it waits for comes.
int slowOwner(int report, int command) {
  CoInitialize(nullptr);
  static int commandFd = command;
  static com_test::AnsweringObject object([](DISPID, VARIANT* result) {
    std::uint32_t word = 0;
    if (!norvane::testing_peer::ReadValue(commandFd, &word)) return E_FAIL;
    if (result != nullptr) *result = com_test::i4(static_cast<std::int32_t>(word));
    return S_OK;
  });
  IRunningObjectTable* table = nullptr;
  DWORD cookie = 0;
  IMoniker* name = entryName();
  if (FAILED(GetRunningObjectTable(0, &table)) ||
      FAILED(table->Register(0, &object, name, &cookie)))
    return 1;
  norvane::testing_peer::WriteValue(report, 1);
  norvane::Msg msg;
  while (norvane::GetMessage(&msg, 0, 0, 0) > 0) norvane::DispatchMessage(&msg);
  return 0;
}

class MessageFilters : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
  void TearDown() override {
    EXPECT_EQ(CoRegisterMessageFilter(nullptr, nullptr), S_OK);
    CoUninitialize();
  }
  // The owner's entry, as a proxy.
  static IDispatch* reach() {
    IRunningObjectTable* table = nullptr;
    EXPECT_EQ(GetRunningObjectTable(0, &table), S_OK);
    IMoniker* name = entryName();
    IUnknown* found = nullptr;
    EXPECT_EQ(table->GetObject(name, &found), S_OK);
    name->Release();
    IDispatch* remote = nullptr;
    if (found != nullptr) {
      EXPECT_EQ(found->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&remote)), S_OK);
      found->Release();
    }
    return remote;
  }
};

TEST_F(MessageFilters, TheWaitingThreadsFilterIsAskedUntilTheAnswerComes) {
  norvane::testing_peer::ForkedPeer owner(&slowOwner);
  std::uint32_t ready = 0;
  ASSERT_TRUE(owner.read(&ready));
  IDispatch* remote = reach();
  ASSERT_NE(remote, nullptr);
  // The answer is let out from the filter itself, once it has been asked twice.
  NotingFilter filter([&](DWORD) {
    if (filter.waits.size() == 2) owner.command(42);
    return PENDINGMSG_WAITDEFPROCESS;
  });
  IMessageFilter* previous = &filter;
  ASSERT_EQ(CoRegisterMessageFilter(&filter, &previous), S_OK);
  EXPECT_EQ(previous, nullptr);
  EXPECT_EQ(filter.references, 2u) << "the thread holds its filter";
  VARIANT answer;
  VariantInit(&answer);
  EXPECT_EQ(com_test::invoke(remote, 1, {}, &answer), S_OK);
  EXPECT_EQ(answer.lVal, 42);
  ASSERT_GE(filter.waits.size(), 2u);
  for (std::size_t i = 1; i < filter.waits.size(); ++i) {
    EXPECT_GE(filter.waits[i], filter.waits[i - 1]) << "the time waited only grows";
  }

  // Another filter replaces it and hands the first back.
  NotingFilter second([](DWORD) { return PENDINGMSG_WAITDEFPROCESS; });
  ASSERT_EQ(CoRegisterMessageFilter(&second, &previous), S_OK);
  EXPECT_EQ(previous, &filter);
  previous->Release();
  EXPECT_EQ(filter.references, 1u);
  ASSERT_EQ(CoRegisterMessageFilter(nullptr, nullptr), S_OK);
  EXPECT_EQ(second.references, 1u);
  remote->Release();
  ::kill(owner.pid(), SIGKILL);
  owner.wait();
}

TEST_F(MessageFilters, ACancelledCallEndsAndItsConnectionIsNotUsedAgain) {
  norvane::testing_peer::ForkedPeer owner(&slowOwner);
  std::uint32_t ready = 0;
  ASSERT_TRUE(owner.read(&ready));
  IDispatch* remote = reach();
  ASSERT_NE(remote, nullptr);
  NotingFilter filter([](DWORD) { return PENDINGMSG_CANCELCALL; });
  ASSERT_EQ(CoRegisterMessageFilter(&filter, nullptr), S_OK);
  VARIANT answer;
  VariantInit(&answer);
  EXPECT_EQ(com_test::invoke(remote, 1, {}, &answer), RPC_E_CALL_CANCELED);
  EXPECT_EQ(filter.waits.size(), 1u);
  // The late answer would be taken for the next call's.
  owner.command(7);
  EXPECT_EQ(com_test::invoke(remote, 1, {}, &answer), RPC_E_DISCONNECTED);
  remote->Release();
  ::kill(owner.pid(), SIGKILL);
  owner.wait();
}

}  // namespace
