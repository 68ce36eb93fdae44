// The frame thread's message filter: one object that answers its own
// interfaces, passes incoming, rejected and waiting calls to the filter it
// replaced (or answers them itself without one), and gives that filter its
// place back when revoked.

#include "Client/Program/Source/frame/FrameMessageFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane {
namespace {

// Stands in for a filter registered earlier. It logs each call, and its answers (1, 100 and
// PENDINGMSG_WAITNOPROCESS) differ from those the frame's filter gives alone, so a forwarded call
// can be told from one answered locally.
class EarlierFilter final : public IMessageFilter {
 public:
  HRESULT QueryInterface(const IID&, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  // Only counts and never deletes, since the test keeps the object on its stack and reads the
  // count at the end.
  ULONG Release() override { return --references; }
  DWORD HandleInComingCall(DWORD, HTASK, DWORD, void*) override {
    calls.push_back("incoming");
    return 1;
  }
  DWORD RetryRejectedCall(HTASK, DWORD, DWORD) override {
    calls.push_back("retry");
    return 100;
  }
  DWORD MessagePending(HTASK, DWORD waited, DWORD) override {
    calls.push_back("pending " + std::to_string(waited));
    return PENDINGMSG_WAITNOPROCESS;
  }

  // Starts at 1 for the test's own hold, which is also the count expected once all others are
  // gone.
  ULONG references = 1;
  std::vector<std::string> calls;
};

TEST(FrameMessageFilter, AnswersItsOwnInterfacesAndItsCountsDoNothing) {
  IMessageFilter* filter = FrameMessageFilter();
  // Spelled out again because the filter's own constant sits in an unnamed namespace and cannot be
  // reached from here.
  static constexpr IID kProgramInterface = {
      0xF06B7AE2, 0x66DD, 0x1069, {0x8F, 0xB7, 0xAA, 0x00, 0x04, 0x00, 0x4D, 0x05}};
  for (const IID& iid : {IID_IUnknown, IID_IMessageFilter, kProgramInterface}) {
    void* object = nullptr;
    EXPECT_EQ(filter->QueryInterface(iid, &object), S_OK);
    EXPECT_EQ(object, static_cast<void*>(filter));
  }
  // Starts out non-null, so the null check below proves that a refused query clears the pointer.
  void* object = filter;
  EXPECT_EQ(filter->QueryInterface(IID_IDispatch, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(filter->AddRef(), 2u);
  EXPECT_EQ(filter->Release(), 1u);
}

TEST(FrameMessageFilter, PassesCallsToTheFilterItReplacedAndGivesItsPlaceBack) {
  IMessageFilter* filter = FrameMessageFilter();
  // Alone, it answers for itself.
  ASSERT_EQ(RegisterFrameMessageFilter(), S_OK);
  // The filter is one object shared by all tests, so each registration here is undone with a
  // revoke before the next stage.
  EXPECT_EQ(com_internal::CurrentMessageFilter(), filter);
  EXPECT_EQ(filter->HandleInComingCall(0, nullptr, 0, nullptr), SERVERCALL_ISHANDLED);
  EXPECT_EQ(filter->RetryRejectedCall(nullptr, 0, 0), static_cast<DWORD>(-1));
  EXPECT_EQ(filter->MessagePending(nullptr, 10, PENDINGTYPE_TOPLEVEL), PENDINGMSG_WAITDEFPROCESS);
  RevokeFrameMessageFilter();
  // With nothing replaced, revoking registers null and leaves the thread without a filter.
  EXPECT_EQ(com_internal::CurrentMessageFilter(), nullptr);

  EarlierFilter earlier;
  ASSERT_EQ(CoRegisterMessageFilter(&earlier, nullptr), S_OK);
  ASSERT_EQ(RegisterFrameMessageFilter(), S_OK);
  // This time the filter finds itself registered. Had it stored itself as previous_, the forwarded
  // calls below would recurse without end.
  ASSERT_EQ(RegisterFrameMessageFilter(), S_OK) << "a second registration keeps the earlier one";
  EXPECT_EQ(filter->HandleInComingCall(0, nullptr, 0, nullptr), 1u);
  EXPECT_EQ(filter->RetryRejectedCall(nullptr, 0, 0), 100u);
  EXPECT_EQ(filter->MessagePending(nullptr, 70, PENDINGTYPE_TOPLEVEL), PENDINGMSG_WAITNOPROCESS);
  // One entry for each call, in order, shows that every call was forwarded exactly once. The 70
  // shows that the waiting time arrives unchanged.
  EXPECT_EQ(earlier.calls, (std::vector<std::string>{"incoming", "retry", "pending 70"}));
  RevokeFrameMessageFilter();
  EXPECT_EQ(com_internal::CurrentMessageFilter(), &earlier);
  ASSERT_EQ(CoRegisterMessageFilter(nullptr, nullptr), S_OK);
  // The count is 2 once the earlier filter is registered, still 2 after the frame's filter is
  // revoked, and 1 when the last registration is cleared. A higher number means a leak, a lower
  // one a release too many.
  EXPECT_EQ(earlier.references, 1u) << "every reference taken was given back";
}

}  // namespace
}  // namespace norvane
