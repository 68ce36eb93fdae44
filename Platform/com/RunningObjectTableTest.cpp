// The running object table: names made of item monikers, entries found in
// this process and from another one, and entries that go with their
// registration or their process.
#include <gtest/gtest.h>

#include <dirent.h>
#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "Platform/com/Com.h"
#include "Platform/com/ComTestSupport.h"
#include "Platform/com/ExternalConnection.h"
#include "Platform/com/RunningObjectTable.h"
#include "Platform/core/ForkedPeer.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/RuntimeFolder.h"

namespace {

// Answers every call with its process id.
HRESULT reportPid(DISPID, VARIANT* result) {
  // A caller may ask for no result, so the pointer is checked first. The process id lets a test
  // tell in which process a call really ran.
  if (result != nullptr) *result = com_test::i4(::getpid());
  return S_OK;
}

using Reporter = com_test::AnsweringObject;

// Gives the caller the reference to the composite, so each test releases the name it gets. The two
// items are released here, which leaves the composite to keep what it needs of them.
IMoniker* nameOf(const char16_t* first, const char16_t* second) {
  IMoniker* a = nullptr;
  IMoniker* b = nullptr;
  IMoniker* composite = nullptr;
  EXPECT_EQ(CreateItemMoniker(u"!", first, &a), S_OK);
  EXPECT_EQ(CreateItemMoniker(u"!", second, &b), S_OK);
  EXPECT_EQ(a->ComposeWith(b, false, &composite), S_OK);
  a->Release();
  b->Release();
  return composite;
}

std::u16string displayName(IMoniker* moniker) {
  std::u16string name;
  EXPECT_TRUE(MonikerDisplayName(moniker, &name));
  return name;
}

// Counts the files behind the registrations, two for each entry. Gives -1 when the runtime folder
// cannot be found and 0 when no "rot" folder can be opened. Names starting with a dot are skipped,
// which also drops "." and "..". The tests compare the result with exact numbers, so they need a
// runtime folder in which nobody else has entries.
int entryFiles() {
  std::string folder;
  if (norvane::RuntimeFolder(&folder) != norvane::kPlatformOk) return -1;
  DIR* dir = ::opendir((folder + "/rot").c_str());
  if (dir == nullptr) return 0;
  int count = 0;
  while (dirent* item = ::readdir(dir)) count += item->d_name[0] != '.';
  ::closedir(dir);
  return count;
}

class RunningObjects : public testing::Test {
 protected:
  void SetUp() override {
    // Register refuses a thread that is not initialised, so this comes before the table is used.
    // TearDown undoes it.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(GetRunningObjectTable(0, &table_), S_OK);
  }
  void TearDown() override { CoUninitialize(); }
  IRunningObjectTable* table_ = nullptr;
};

TEST(Monikers, CompositionChainsDisplayNamesAndComparesWithoutCase) {
  IMoniker* name = nameOf(u"{F06B7AE1-66DD-1069-8FB7-AA0004004D05}", u"1A2B");
  EXPECT_EQ(displayName(name), u"!{F06B7AE1-66DD-1069-8FB7-AA0004004D05}!1A2B");
  IMoniker* lower = nameOf(u"{f06b7ae1-66dd-1069-8fb7-aa0004004d05}", u"1a2b");
  IMoniker* other = nameOf(u"{F06B7AE1-66DD-1069-8FB7-AA0004004D05}", u"1A2C");
  EXPECT_EQ(name->IsEqual(lower), S_OK);
  EXPECT_EQ(name->IsEqual(other), S_FALSE);
  IMoniker* refused = nullptr;
  // True asks for a composition special to the two kinds of moniker, not the generic one. Item
  // monikers have none, so the call fails and must leave refused null.
  EXPECT_EQ(name->ComposeWith(other, true, &refused), MK_E_NEEDGENERIC);
  EXPECT_EQ(refused, nullptr);
  for (IMoniker* m : {name, lower, other}) m->Release();
}

TEST_F(RunningObjects, AnEntryIsFoundInItsProcessUntilRevoked) {
  // The object lives on the stack with a reference count of its own that starts at 1. Everything
  // the table takes must be back before the test returns, which the check for 1 near the end
  // confirms.
  Reporter object(&reportPid);
  IMoniker* name = nameOf(u"Entry", u"Here");
  IMoniker* sameIgnoringCase = nameOf(u"ENTRY", u"here");
  DWORD cookie = 0;
  ASSERT_EQ(table_->Register(0, &object, name, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  EXPECT_EQ(object.references, 2u);  // the table's own
  EXPECT_EQ(table_->IsRunning(sameIgnoringCase), S_OK);
  IUnknown* found = nullptr;
  ASSERT_EQ(table_->GetObject(sameIgnoringCase, &found), S_OK);
  // The very same pointer: a lookup inside the registering process goes through no proxy.
  EXPECT_EQ(found, static_cast<IUnknown*>(&object));
  found->Release();

  DWORD again = 0;
  // A second registration under a live name still succeeds and gives a cookie of its own, so both
  // cookies have to be revoked before the name stops running.
  EXPECT_EQ(table_->Register(0, &object, name, &again), MK_S_MONIKERALREADYREGISTERED);
  EXPECT_EQ(table_->Revoke(again), S_OK);
  EXPECT_EQ(table_->Revoke(cookie), S_OK);
  // The first Revoke used the cookie up, so a repeated one counts as unknown.
  EXPECT_EQ(table_->Revoke(cookie), E_INVALIDARG);
  EXPECT_EQ(object.references, 1u);
  EXPECT_EQ(table_->IsRunning(name), S_FALSE);
  // found still holds the address from the earlier lookup, so the null check that follows shows
  // that a failed lookup clears its out-parameter.
  EXPECT_EQ(table_->GetObject(name, &found), MK_E_UNAVAILABLE);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(entryFiles(), 0);
  name->Release();
  sameIgnoringCase->Release();
}

// The peer registers an object and serves its message loop; this process looks the object up,
// calls it through the proxy, then kills the peer and expects the entry to vanish with it.
TEST_F(RunningObjects, AnotherProcesssEntryIsReachedUntilItEnds) {
  norvane::testing_peer::ForkedPeer owner([](int report, int) {
    CoInitialize(nullptr);
    // Static storage keeps the object alive past the return of this function, as the table still
    // holds its reference then.
    static Reporter object(&reportPid);
    IRunningObjectTable* table = nullptr;
    DWORD cookie = 0;
    IMoniker* name = nameOf(u"Remote", u"Entry");
    if (FAILED(GetRunningObjectTable(0, &table)) ||
        FAILED(table->Register(0, &object, name, &cookie))) {
      return 1;
    }
    // Sent only after Register has succeeded, so the test cannot look for the name before it
    // exists.
    norvane::testing_peer::WriteValue(report, 1);
    // Calls from the other process are run by this loop; without it the lookup and the Invoke
    // would get no answer.
    norvane::Msg msg;
    while (norvane::GetMessage(&msg, 0, 0, 0) > 0) norvane::DispatchMessage(&msg);
    return 0;
  });
  std::uint32_t ready = 0;
  ASSERT_TRUE(owner.read(&ready));
  IMoniker* name = nameOf(u"Remote", u"Entry");
  IUnknown* found = nullptr;
  ASSERT_EQ(table_->GetObject(name, &found), S_OK);
  IDispatch* remote = nullptr;
  ASSERT_EQ(found->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&remote)), S_OK);
  found->Release();
  VARIANT pid;
  VariantInit(&pid);
  // The member number does not matter, as reportPid ignores it. The value to look at is the
  // process id, which must be the peer's and not this one's.
  ASSERT_EQ(com_test::invoke(remote, 1, {}, &pid), S_OK);
  EXPECT_EQ(pid.lVal, owner.pid());
  remote->Release();
  // One entry, two files: the socket and the name file.
  EXPECT_EQ(entryFiles(), 2);

  ::kill(owner.pid(), SIGKILL);
  // Waits for the peer to be really gone. Sending the signal alone does not ensure that, and the
  // lookup below might still find it alive.
  owner.wait();
  // This lookup has to come before the count, as it is what removes the files the killed process
  // left behind.
  EXPECT_EQ(table_->GetObject(name, &found), MK_E_UNAVAILABLE);
  EXPECT_EQ(entryFiles(), 0);  // the ended process's files went with the lookup
  name->Release();
}

// An entry of another process whose member hands out an object that does
// not marshal itself: the object stays there, is called there through its
// proxy, and the reference comes back when the proxy goes. The owner
// answers each command word with the handed-out object's count.
TEST_F(RunningObjects, AnObjectAnotherProcessHandsOutIsCalledThereAndGivenBack) {
  norvane::testing_peer::ForkedPeer owner([](int report, int command) {
    CoInitialize(nullptr);
    // Both objects are static, so the lambda below reaches child without a capture, and they last
    // as long as the process.
    static Reporter child(&reportPid);
    static Reporter parent([](DISPID, VARIANT* result) {
      if (result == nullptr) return E_POINTER;
      // The VARIANT handed back owns a reference, which its receiver gives up by clearing it; this
      // AddRef pays for it.
      child.AddRef();
      result->vt = VT_DISPATCH;
      result->pdispVal = &child;
      return S_OK;
    });
    IRunningObjectTable* table = nullptr;
    DWORD cookie = 0;
    IMoniker* name = nameOf(u"Handing", u"Out");
    if (FAILED(GetRunningObjectTable(0, &table)) ||
        FAILED(table->Register(0, &parent, name, &cookie))) {
      return 1;
    }
    // Static for the same reason as the objects: the watcher lambda has no captures and still
    // needs the descriptor.
    static int reportFd = report;
    // The command descriptor is watched by the same loop that serves the remote calls. The count
    // is therefore read on the thread that changes it, between two calls and not in the middle of
    // one.
    if (norvane::MessageLoop::watchFd(command, [](int fd, short) {
          std::uint32_t word = 0;
          // When no word can be read, as after the other end was closed, the loop is told to quit
          // and the peer ends.
          if (!norvane::testing_peer::ReadValue(fd, &word)) {
            norvane::PostQuitMessage(0);
            return;
          }
          norvane::testing_peer::WriteValue(reportFd, child.references);
        }) != norvane::kPlatformOk) {
      return 2;
    }
    // The count before anything was handed out. It doubles as the signal that the entry is
    // registered.
    norvane::testing_peer::WriteValue(report, child.references);
    norvane::Msg msg;
    while (norvane::GetMessage(&msg, 0, 0, 0) > 0) norvane::DispatchMessage(&msg);
    return 0;
  });
  std::uint32_t before = 0;
  ASSERT_TRUE(owner.read(&before));
  IMoniker* name = nameOf(u"Handing", u"Out");
  IUnknown* found = nullptr;
  ASSERT_EQ(table_->GetObject(name, &found), S_OK);
  name->Release();
  IDispatch* remote = nullptr;
  ASSERT_EQ(found->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&remote)), S_OK);
  // remote has a reference of its own from QueryInterface, so the first pointer can go.
  found->Release();
  VARIANT handed;
  VariantInit(&handed);
  ASSERT_EQ(com_test::invoke(remote, 1, {}, &handed), S_OK);
  ASSERT_EQ(handed.vt, VT_DISPATCH);
  ASSERT_NE(handed.pdispVal, nullptr);
  VARIANT pid;
  VariantInit(&pid);
  // This call goes to the handed-out object, not to the entry. Any member number serves, since its
  // handler answers all of them alike.
  EXPECT_EQ(com_test::invoke(handed.pdispVal, 7, {}, &pid), S_OK);
  EXPECT_EQ(pid.lVal, owner.pid()) << "the call ran in the owner's process";
  std::uint32_t held = 0;
  // The word's value is ignored by the owner; each word just brings one count back.
  ASSERT_TRUE(owner.command(1));
  ASSERT_TRUE(owner.read(&held));
  // Only "more than before" is asked, because how many references the owner's side takes for one
  // handed-out object is not this test's concern.
  EXPECT_GT(held, before);
  // Clearing the VARIANT releases the proxy, and the count read next must be back at its first
  // value.
  VariantClear(&handed);
  std::uint32_t after = 0;
  ASSERT_TRUE(owner.command(1));
  ASSERT_TRUE(owner.read(&after));
  EXPECT_EQ(after, before) << "the proxy's release gave the reference back";
  remote->Release();
  ::kill(owner.pid(), SIGKILL);
  owner.wait();
}

TEST_F(RunningObjects, RegistrationNeedsAnInitialisedThreadAndArguments) {
  Reporter object(&reportPid);
  IMoniker* name = nameOf(u"a", u"b");
  // Starts at 5 so that the zero expected below proves that a refused Register resets the cookie.
  DWORD cookie = 5;
  EXPECT_EQ(table_->Register(0, nullptr, name, &cookie), E_INVALIDARG);
  EXPECT_EQ(cookie, 0u);
  // Undoes the initialisation made by SetUp. The CoInitialize after the check restores it, so that
  // TearDown still has one to undo.
  CoUninitialize();
  EXPECT_EQ(table_->Register(0, &object, name, &cookie), CO_E_NOTINITIALIZED);
  CoInitialize(nullptr);
  IRunningObjectTable* none = nullptr;
  EXPECT_EQ(GetRunningObjectTable(1, &none), E_INVALIDARG);
  name->Release();
}

TEST_F(RunningObjects, FileMonikersCompareExactlyAndActiveObjectsAreFoundByTheirClass) {
  Reporter object(&reportPid);
  IMoniker* file = nullptr;
  IMoniker* otherCase = nullptr;
  ASSERT_EQ(CreateFileMoniker(u"/home/user/Work.qws", &file), S_OK);
  ASSERT_EQ(CreateFileMoniker(u"/home/user/work.qws", &otherCase), S_OK);
  // A made-up non-null pointer, not followed anywhere: it shows that the refusal of a relative
  // path sets the out-parameter to null.
  IMoniker* relative = reinterpret_cast<IMoniker*>(1);
  EXPECT_EQ(CreateFileMoniker(u"work.qws", &relative), E_INVALIDARG);
  EXPECT_EQ(relative, nullptr);
  // Paths that differ only in case are different files here, unlike item monikers, whose
  // comparison ignores case. The table's lookup follows the same rule, as the IsRunning checks
  // show.
  EXPECT_EQ(file->IsEqual(otherCase), S_FALSE);
  DWORD cookie = 0;
  ASSERT_EQ(table_->Register(0, &object, file, &cookie), S_OK);
  EXPECT_EQ(table_->IsRunning(otherCase), S_FALSE);
  EXPECT_EQ(table_->IsRunning(file), S_OK);

  constexpr CLSID kClass = {
      0xF06B7AF9, 0x66DD, 0x1069, {0x8F, 0xB7, 0xAA, 0x00, 0x04, 0x00, 0x4D, 0x05}};
  IUnknown* active = nullptr;
  EXPECT_EQ(GetActiveObject(kClass, nullptr, &active), MK_E_UNAVAILABLE);
  DWORD activeCookie = 0;
  // The same object is now in the table twice, under its path and under its class, each with its
  // own cookie.
  ASSERT_EQ(RegisterActiveObject(&object, kClass, ACTIVEOBJECT_WEAK, &activeCookie), S_OK);
  ASSERT_EQ(GetActiveObject(kClass, nullptr, &active), S_OK);
  EXPECT_EQ(active, static_cast<IUnknown*>(&object));
  active->Release();
  std::vector<std::u16string> names;
  ASSERT_EQ(RunningObjectNames(&names), S_OK);
  // The names come in no fixed order, so they are sorted first. "!" (0x21) comes before "/"
  // (0x2F), which puts the class entry ahead of the path. The comparison is exact, so an entry of
  // another process would fail it.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"!{F06B7AF9-66DD-1069-8FB7-AA0004004D05}",
                                                u"/home/user/Work.qws"}));
  EXPECT_EQ(RevokeActiveObject(activeCookie, nullptr), S_OK);
  EXPECT_EQ(GetActiveObject(kClass, nullptr, &active), MK_E_UNAVAILABLE);
  EXPECT_EQ(table_->Revoke(cookie), S_OK);
  EXPECT_EQ(object.references, 1u);
  file->Release();
  otherCase->Release();
}

// A peer that holds the entry "!Held!Object": it reports 1 once it holds
// it, and on the word 2 releases it and reports 2; on the word 3 it dies
// holding it.
int holdingPeer(int report, int command) {
  CoInitialize(nullptr);
  IRunningObjectTable* table = nullptr;
  IUnknown* held = nullptr;
  IMoniker* name = nameOf(u"Held", u"Object");
  // The other process must be running its loop while this lookup waits. An early return here
  // reports nothing, and the test then sees no connection.
  if (FAILED(GetRunningObjectTable(0, &table)) || FAILED(table->GetObject(name, &held))) return 1;
  norvane::testing_peer::WriteValue(report, 1);
  std::uint32_t word = 0;
  if (!norvane::testing_peer::ReadValue(command, &word)) return 2;
  // SIGKILL cannot be caught, so neither the Release nor the second report happens. The object's
  // process can learn of it only from the closed connection.
  if (word == 3) ::raise(SIGKILL);
  held->Release();
  norvane::testing_peer::WriteValue(report, 2);
  return 0;
}

TEST_F(RunningObjects, APeersFirstHoldAndItsLastReleaseOrDeathReachTheObject) {
  // Both ways of ending must look the same to the object: one connection opened, one closing
  // release, and no reference left over.
  for (std::uint32_t ending : {2u, 3u}) {
    SCOPED_TRACE(ending == 2 ? "released" : "died");
    com_test::ConnectedObject object(&reportPid);
    IMoniker* name = nameOf(u"Held", u"Object");
    DWORD cookie = 0;
    ASSERT_EQ(table_->Register(0, object.identity(), name, &cookie), S_OK);
    // Started after Register, so the name exists by the time the peer looks for it.
    norvane::testing_peer::ForkedPeer peer(&holdingPeer);
    // The peer's lookup is served by this thread's loop.
    auto serveWhile = [](const std::function<bool()>& waiting) {
      // The limit of 1000 rounds turns a condition that is not met into a failed check instead of
      // a test that hangs.
      for (int round = 0; round < 1000 && waiting(); ++round) {
        norvane::MessageLoop::waitForMessages(20, false);
        norvane::Msg msg;
        // Takes all messages that are waiting before the condition is tested again.
        while (norvane::PeekMessage(&msg, 0, 0, 0, norvane::kPeekRemove)) {
          norvane::DispatchMessage(&msg);
        }
      }
    };
    serveWhile([&] { return object.connections == 0; });
    EXPECT_EQ(object.connections, 1u);
    EXPECT_EQ(object.closingReleases, 0);
    ASSERT_TRUE(peer.command(ending));
    serveWhile([&] { return object.connections != 0; });
    EXPECT_EQ(object.connections, 0u);
    // Exactly one in either round: a release followed by the connection's end must not be counted
    // twice.
    EXPECT_EQ(object.closingReleases, 1);
    // Once the peer has gone, whatever it held has come back: only the
    // table's own reference is left.
    peer.wait();
    // 2 is the object's own count of 1 plus the table's reference. References taken while serving
    // the peer may come back a little after the connection count drops, hence the second wait.
    serveWhile([&] { return object.references != 2; });
    EXPECT_EQ(object.references, 2u);
    EXPECT_EQ(table_->Revoke(cookie), S_OK);
    EXPECT_EQ(object.references, 1u);
    name->Release();
  }
}

}  // namespace
