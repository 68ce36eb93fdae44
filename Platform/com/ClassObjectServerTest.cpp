// A class object served by a thread of the test process, reached with raw
// connections: who may connect, and what a damaged request does.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/com/Com.h"
#include "Platform/com/ComSocket.h"
#include "Platform/com/ComTestClasses.h"
#include "Platform/com/ComWire.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/testing/TestEnvironment.h"

namespace com_internal {
namespace {

// Serves the test class from its own thread until destroyed.
class ServingThread {
 public:
  ServingThread() {
    std::promise<bool> started;
    std::future<bool> registered = started.get_future();
    thread_ = std::thread([this, &started] {
      CoInitialize(nullptr);
      TestServerState state;
      state.linger = true;
      TestClassFactory factory(&state);
      HRESULT hr = CoRegisterClassObject(kTestServerClass, &factory, CLSCTX_LOCAL_SERVER,
                                         REGCLS_MULTIPLEUSE, &state.cookie);
      thread_id_ = norvane::MessageLoop::attachCurrentThread();
      started.set_value(SUCCEEDED(hr));
      norvane::Msg msg;
      while (SUCCEEDED(hr) && norvane::GetMessage(&msg, 0, 0, 0) > 0) {
        norvane::DispatchMessage(&msg);
      }
      CoUninitialize();
    });
    serving_ = registered.get();
  }
  ~ServingThread() {
    // A thread that no longer takes tasks has ended its loop already.
    (void)norvane::MessageLoop::postTask(thread_id_, [] { norvane::PostQuitMessage(0); });
    thread_.join();
  }
  bool serving() const { return serving_; }

 private:
  std::thread thread_;
  norvane::ThreadId thread_id_{};
  bool serving_ = false;
};

int rawConnect(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::vector<std::uint8_t> createRequest() {
  WireWriter request;
  request.u8(static_cast<std::uint8_t>(WireOp::kCreateInstance));
  request.guid(IID_IDispatch);
  return request.frame();
}

// Sends a creation request and tells whether a reply came: 1 answered,
// 0 closed without an answer, -1 could not connect.
int askToCreate(const std::string& path, const std::vector<std::uint8_t>& request) {
  int fd = rawConnect(path);
  if (fd < 0) return -1;
  std::vector<std::uint8_t> reply;
  bool answered = writeAll(fd, request, 5000) && readFrame(fd, &reply);
  ::close(fd);
  return answered ? 1 : 0;
}

// Every test here serves or plants the test class's socket in the process's
// runtime folder, which the tests after it share. Each leaves that folder as
// it found it: folder modes widened for another user are put back, and a
// socket another user left behind (its listener killed) is removed, so a
// later test can bind a stale socket of its own there. A socket of ours that
// outlives the test means a serving thread ended without revoking its class.
class ClassObjectServer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(classSocketPath(kTestServerClass, &path_), S_OK); }

  void TearDown() override {
    for (auto it = widened_.rbegin(); it != widened_.rend(); ++it) {
      ::chmod(it->first.c_str(), it->second);
    }
    struct stat st;
    if (::lstat(path_.c_str(), &st) != 0) return;
    EXPECT_NE(st.st_uid, ::geteuid()) << "the class socket outlived its server";
    ::unlink(path_.c_str());
  }

  // Lets another user reach the folder of the class sockets; `folderMode` for
  // the folder itself. Everything lies inside this test's private root.
  void openFoldersToOthers(mode_t folderMode) {
    std::string folder = path_.substr(0, path_.rfind('/'));
    ASSERT_TRUE(widen(folder, folderMode));
    for (std::string f = folder.substr(0, folder.rfind('/')); f.size() > 1;
         f = f.substr(0, f.rfind('/'))) {
      struct stat st;
      if (::stat(f.c_str(), &st) == 0) widen(f, st.st_mode | 0011);
      if (f == testing_env::root()) break;
    }
  }

  std::string path_;

 private:
  bool widen(const std::string& folder, mode_t mode) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return false;
    widened_.emplace_back(folder, st.st_mode & 07777);
    return ::chmod(folder.c_str(), mode) == 0;
  }

  std::vector<std::pair<std::string, mode_t>> widened_;
};

bool becomeNobody() { return ::setgid(65534) == 0 && ::setuid(65534) == 0; }

TEST_F(ClassObjectServer, AnswersItsOwnUserAndRefusesAnother) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  ServingThread server;
  ASSERT_TRUE(server.serving());
  const std::vector<std::uint8_t> request = createRequest();
  EXPECT_EQ(askToCreate(path_, request), 1);

  // Open the way to the socket, so that only the peer check can refuse.
  openFoldersToOthers(0711);
  ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);

  pid_t child = ::fork();
  if (child == 0) {
    if (!becomeNobody()) ::_exit(10);
    ::_exit(static_cast<int>(askToCreate(path_, request) + 1));
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "0: could not connect, 2: answered";
  // The server keeps serving its own user.
  EXPECT_EQ(askToCreate(path_, request), 1);
}

TEST_F(ClassObjectServer, ClientRefusesAServerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
  openFoldersToOthers(0777);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // A stranger listens under the class's name.
    ::close(ready[0]);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (!becomeNobody() || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0) {
      ::_exit(1);
    }
    char byte = 1;
    (void)!::write(ready[1], &byte, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  bool listening = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  int fd = -1;
  HRESULT hr = listening ? connectToClass(kTestServerClass, &fd) : E_FAIL;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(listening);
  EXPECT_EQ(hr, E_ACCESSDENIED);
  EXPECT_EQ(fd, -1);
}

TEST_F(ClassObjectServer, StaleSocketOfADeadServerIsReplaced) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);  // the file stays, nobody listens
  ServingThread server;
  ASSERT_TRUE(server.serving());
  EXPECT_EQ(askToCreate(path_, createRequest()), 1);
}

TEST_F(ClassObjectServer, DamagedRequestEndsOnlyItsConnection) {
  ServingThread server;
  ASSERT_TRUE(server.serving());

  WireWriter oversized;
  oversized.u32(kMaxFrameBody + 1);
  std::vector<std::uint8_t> head = oversized.frame();
  head.erase(head.begin(), head.begin() + 4);
  EXPECT_EQ(askToCreate(path_, head), 0);

  WireWriter unknownOp;
  unknownOp.u8(77);
  EXPECT_EQ(askToCreate(path_, unknownOp.frame()), 0);

  WireWriter shortGuid;
  shortGuid.u8(static_cast<std::uint8_t>(WireOp::kCreateInstance));
  shortGuid.u32(1);
  EXPECT_EQ(askToCreate(path_, shortGuid.frame()), 0);

  EXPECT_EQ(askToCreate(path_, createRequest()), 1);
}

// One request on an open connection and the HRESULT of its reply (E_FAIL
// when none came).
HRESULT replyTo(int fd, const WireWriter& request, std::uint32_t* value = nullptr) {
  std::vector<std::uint8_t> reply;
  if (!writeAll(fd, request.frame(), 5000) || !readFrame(fd, &reply)) return E_FAIL;
  WireReader in(reply.data(), reply.size());
  std::int32_t hr = E_FAIL;
  in.i32(&hr);
  if (value != nullptr) in.u32(value);
  return hr;
}

TEST_F(ClassObjectServer, CallsNamingAnIdThePeerDoesNotHoldAreDisconnected) {
  ServingThread server;
  ASSERT_TRUE(server.serving());
  int fd = rawConnect(path_);
  ASSERT_GE(fd, 0);
  WireWriter create;
  create.u8(static_cast<std::uint8_t>(WireOp::kCreateInstance));
  create.guid(IID_IDispatch);
  std::uint32_t id = 0;
  ASSERT_EQ(replyTo(fd, create, &id), S_OK);
  ASSERT_NE(id, 0u);
  for (std::uint32_t forged : {id + 1, 0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(forged);
    WireWriter invoke;
    invoke.u8(static_cast<std::uint8_t>(WireOp::kInvoke));
    invoke.u32(forged);
    invoke.u32(1);
    invoke.guid(IID_NULL);
    invoke.u32(0);
    invoke.u16(DISPATCH_METHOD);
    invoke.u8(1);
    invoke.u32(0);
    invoke.u32(0);
    EXPECT_EQ(replyTo(fd, invoke), RPC_E_DISCONNECTED);
    for (WireOp op : {WireOp::kAddRef, WireOp::kRelease}) {
      WireWriter count;
      count.u8(static_cast<std::uint8_t>(op));
      count.u32(forged);
      EXPECT_EQ(replyTo(fd, count), RPC_E_DISCONNECTED);
    }
  }
  // Released by the peer, the id is no longer its own either.
  WireWriter release;
  release.u8(static_cast<std::uint8_t>(WireOp::kRelease));
  release.u32(id);
  EXPECT_EQ(replyTo(fd, release), S_OK);
  EXPECT_EQ(replyTo(fd, release), RPC_E_DISCONNECTED);
  ::close(fd);
}

// The last object's release stops the server; one registered after it
// ended serves again, in the same process.
TEST_F(ClassObjectServer, AServerRegisteredAfterAStoppedOneEndedServesAgain) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ServingThread server;
    ASSERT_TRUE(server.serving());
    int fd = rawConnect(path_);
    ASSERT_GE(fd, 0);
    WireWriter create;
    create.u8(static_cast<std::uint8_t>(WireOp::kCreateInstance));
    create.guid(IID_IDispatch);
    std::uint32_t id = 0;
    EXPECT_EQ(replyTo(fd, create, &id), S_OK);
    WireWriter release;
    release.u8(static_cast<std::uint8_t>(WireOp::kRelease));
    release.u32(id);
    EXPECT_EQ(replyTo(fd, release), S_OK);
    // Stopping: the same server takes no new creation.
    EXPECT_EQ(replyTo(fd, create), CO_E_SERVER_STOPPING);
    ::close(fd);
  }
}

TEST_F(ClassObjectServer, SecondServerOfTheSameClassIsRefused) {
  ServingThread server;
  ASSERT_TRUE(server.serving());
  CoInitialize(nullptr);
  TestServerState state;
  TestClassFactory factory(&state);
  DWORD cookie = 7;
  EXPECT_EQ(CoRegisterClassObject(kTestServerClass, &factory, CLSCTX_LOCAL_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie),
            CO_E_OBJISREG);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(CoRevokeClassObject(0), E_INVALIDARG);
  CoUninitialize();
}

}  // namespace
}  // namespace com_internal
