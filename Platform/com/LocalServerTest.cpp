// Activation of the test server through its registration, calls over the
// connection, and the server's shut-down rules.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <thread>

#include "Platform/com/Com.h"
#include "Platform/com/ComRuntime.h"
#include "Platform/com/ComTestClasses.h"
#include "Platform/com/ComTestSupport.h"
#include "Platform/com/LocalServerRegistry.h"
#include "Platform/core/Registry.h"
#include "Platform/testing/TestEnvironment.h"

namespace {

using com_test::i4;
using com_test::invoke;
using com_test::ServerProcess;
using com_test::str;

// Initialises COM on the test's thread and registers the test server before each test. Tests that
// need other arguments or another key overwrite or delete that registration themselves.
class LocalServer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    program_ = testing_env::builtProgram("Platform/com/com_test_server");
    // The quotes keep a program path with blanks in it one word when the command line is split.
    ASSERT_EQ(RegisterLocalServer(kTestServerClass, "\"" + program_ + "\""), S_OK);
  }
  void TearDown() override { CoUninitialize(); }

  // Creates an object and learns its server's process id.
  IDispatch* create(ServerProcess* server) {
    IDispatch* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kTestServerClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    // The expectation above does not stop the function, so a failed creation must leave here
    // before the pointer is used; callers check for null.
    if (object == nullptr) return nullptr;
    VARIANT pid;
    VariantInit(&pid);
    // Method 2 answers with the process id of the server that runs it.
    EXPECT_EQ(invoke(object, 2, {}, &pid), S_OK);
    server->pid = pid.lVal;
    return object;
  }

  // Path of the test server without quotes; each registration adds its own.
  std::string program_;
};

TEST_F(LocalServer, FirstCreationStartsTheServerAndLaterOnesReachIt) {
  namespace reg = norvane::registry;
  std::string stored;
  ASSERT_EQ(
      reg::ReadString(reg::kClassesRoot,
                      "CLSID\\{6A1C0E52-93B4-4C0D-9E57-2D8B14C0A001}\\LocalServer", "", &stored),
      reg::kSuccess);
  // The key is spelled out above instead of being built with GuidToString, so a wrong key format
  // would show here.
  EXPECT_EQ(stored, "\"" + program_ + "\"");

  ServerProcess server;
  IDispatch* first = create(&server);
  ASSERT_NE(first, nullptr);
  // A different id shows that the object lives in another process, and signal 0 then only asks
  // whether that process exists.
  EXPECT_NE(server.pid, ::getpid());
  EXPECT_EQ(::kill(server.pid, 0), 0);

  ServerProcess same;
  IDispatch* second = create(&same);
  ASSERT_NE(second, nullptr);
  // The second creation reached the running server instead of starting another.
  EXPECT_EQ(same.pid, server.pid);
  // Both ServerProcess objects name the same process now; clearing this one leaves it to the first
  // alone.
  same.pid = 0;
  second->Release();
  first->Release();
}

TEST_F(LocalServer, InvokeCarriesArgumentsAndResults) {
  ServerProcess server;
  IDispatch* object = create(&server);
  ASSERT_NE(object, nullptr);
  const std::int32_t me = ::getpid();

  // Method 1 answers with the HRESULT given as element 2.
  EXPECT_EQ(invoke(object, 1, {i4(me), i4(1234), i4(E_FAIL)}), E_FAIL);
  // The server accepts text with blanks around the number where an integer is wanted, and a
  // success code other than S_OK also comes back unchanged.
  EXPECT_EQ(invoke(object, 1, {i4(me), str(u" 42 "), i4(S_FALSE)}), S_FALSE);
  // The server sees the caller's real process id.
  EXPECT_EQ(invoke(object, 1, {i4(me + 1), i4(0), i4(S_OK)}), E_ACCESSDENIED);
  // Two arguments where the method takes three.
  EXPECT_EQ(invoke(object, 1, {i4(me), i4(0)}), DISP_E_BADPARAMCOUNT);

  // Preset to a value that no argument index here can have, so the check shows that the call wrote
  // it.
  UINT argErr = 99;
  EXPECT_EQ(invoke(object, 1, {i4(me), str(u"12x"), i4(S_OK)}, nullptr, &argErr),
            DISP_E_TYPEMISMATCH);
  // The index counts from 0 in the order of the braces: i4(me) is 0 and "12x" is 1.
  EXPECT_EQ(argErr, 1u);
  argErr = 99;
  // The text is a number, but 9999999999 exceeds the 32-bit maximum of 2147483647, hence overflow
  // and not a type mismatch.
  EXPECT_EQ(invoke(object, 1, {i4(me), i4(0), str(u"9999999999")}, nullptr, &argErr),
            DISP_E_OVERFLOW);
  EXPECT_EQ(argErr, 2u);

  VARIANT echo;
  VariantInit(&echo);
  // The accented letter lies outside ASCII, so a narrowing of the text on its way would change it.
  ASSERT_EQ(invoke(object, 3, {i4(5), str(u"caf\u00e9")}, &echo), S_OK);
  ASSERT_EQ(echo.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(echo.bstrVal, SysStringLen(echo.bstrVal)), u"caf\u00e9");
  // The result string belongs to the caller, and VariantClear frees it.
  VariantClear(&echo);

  EXCEPINFO failure{};
  // The method's own failure arrives as DISP_E_EXCEPTION, while the code it failed with is in
  // failure.scode.
  EXPECT_EQ(invoke(object, 4, {}, nullptr, nullptr, &failure), DISP_E_EXCEPTION);
  ASSERT_NE(failure.bstrDescription, nullptr);
  EXPECT_EQ(std::u16string(failure.bstrDescription), u"test failure");
  EXPECT_EQ(failure.scode, E_FAIL);
  // The description too is handed over to the caller to free.
  SysFreeString(failure.bstrDescription);

  // The test server has no member 9.
  EXPECT_EQ(invoke(object, 9, {}), DISP_E_MEMBERNOTFOUND);
  object->Release();
}

TEST_F(LocalServer, ServerEndsWhenItsLastReferenceGoes) {
  ServerProcess server;
  IDispatch* object = create(&server);
  ASSERT_NE(object, nullptr);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(object->AddRef(), 3u);  // creation, the query, this one
  EXPECT_EQ(object->Release(), 2u);
  // Set to non-null so that the check below shows a refused query writing null.
  void* factory = reinterpret_cast<void*>(1);
  EXPECT_EQ(object->QueryInterface(IID_IClassFactory, &factory), E_NOINTERFACE);
  EXPECT_EQ(factory, nullptr);
  // The creation's reference and the extra one are both gone; the one taken through unknown
  // remains.
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(::kill(server.pid, 0), 0);

  // The query's reference is the last one; the server ends with code 0.
  int status = -1;
  // Counts are shared between the interface pointers of one object: releasing through IUnknown
  // drops the same count that IDispatch raised.
  EXPECT_EQ(unknown->Release(), 0u);
  ASSERT_TRUE(server.waitForExit(&status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A lock count keeps the server running without objects, while holding the class object's proxy
// alone does not.
TEST_F(LocalServer, TheClassObjectsLockKeepsTheServerAfterItsObjectsGoAndItsUnlockEndsIt) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(kTestServerClass, CLSCTX_LOCAL_SERVER, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  ASSERT_NE(factory, nullptr);
  void* unasked = reinterpret_cast<void*>(1);
  // The class object exists but has no IDispatch, so the answer is E_NOINTERFACE and the output
  // becomes null.
  EXPECT_EQ(CoGetClassObject(kTestServerClass, CLSCTX_LOCAL_SERVER, IID_IDispatch, &unasked),
            E_NOINTERFACE);
  EXPECT_EQ(unasked, nullptr);
  // Any non-null outer object asks for aggregation; the factory is simply one at hand.
  IUnknown* outer = factory;
  void* aggregated = nullptr;
  EXPECT_EQ(factory->CreateInstance(outer, IID_IDispatch, &aggregated), CLASS_E_NOAGGREGATION);

  IDispatch* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)),
            S_OK);
  VARIANT pid;
  VariantInit(&pid);
  ASSERT_EQ(invoke(object, 2, {}, &pid), S_OK);
  ServerProcess server;
  server.pid = pid.lVal;

  // Locked, the server outlives its last object.
  EXPECT_EQ(factory->LockServer(true), S_OK);
  // Zero is the object's own count; the server goes on because of the lock.
  EXPECT_EQ(object->Release(), 0u);
  int status = -1;
  // With WNOHANG, waitpid returns 0 for a child that is still running. The kill below could not
  // tell that from a zombie.
  EXPECT_EQ(::waitpid(server.pid, &status, WNOHANG), 0);
  EXPECT_EQ(::kill(server.pid, 0), 0);
  // No object is left, so giving up the lock is what ends the server.
  EXPECT_EQ(factory->LockServer(false), S_OK);
  ASSERT_TRUE(server.waitForExit(&status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The proxy outlives its server, and calls through it report the lost connection.
  EXPECT_EQ(factory->LockServer(true), RPC_E_DISCONNECTED);
  factory->Release();
}

// The server must take back the references of a client process that ended without Release, or it
// would run on for ever.
TEST_F(LocalServer, ClientThatDiesGivesItsReferencesBack) {
  ServerProcess server;
  IDispatch* object = create(&server);
  ASSERT_NE(object, nullptr);
  // The client is a separate process because its end, and not a call, has to give the reference
  // back. It leaves through _exit, so no destructor or CoUninitialize runs there.
  pid_t client = ::fork();
  if (client == 0) {
    // A second client takes an object and ends without releasing it.
    IDispatch* held = nullptr;
    HRESULT hr = CoCreateInstance(kTestServerClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                  reinterpret_cast<void**>(&held));
    ::_exit(hr == S_OK ? 0 : 1);
  }
  int clientStatus = -1;
  ASSERT_EQ(::waitpid(client, &clientStatus, 0), client);
  // A status of 0 means a normal exit with code 0, that is, the client did obtain its object.
  ASSERT_EQ(clientStatus, 0);
  // Drops this process's own reference; the server can then end only if the dead client's one was
  // given back.
  object->Release();
  int status = -1;
  ASSERT_TRUE(server.waitForExit(&status));
}

TEST_F(LocalServer, CallsToAServerThatDiedFailAsDisconnected) {
  ServerProcess server;
  IDispatch* object = create(&server);
  ASSERT_NE(object, nullptr);
  // SIGKILL cannot be caught, so the server gets no chance to say goodbye to its clients.
  ASSERT_EQ(::kill(server.pid, SIGKILL), 0);
  int status;
  // Waiting for the end first makes sure that the calls below meet a dead server and not one still
  // dying.
  ASSERT_TRUE(server.waitForExit(&status));
  EXPECT_EQ(invoke(object, 1, {i4(::getpid()), i4(0), i4(S_OK)}), RPC_E_DISCONNECTED);
  void* other = reinterpret_cast<void*>(1);
  // Even a query for the interface already held fails, and it clears the output.
  EXPECT_EQ(object->QueryInterface(IID_IDispatch, &other), RPC_E_DISCONNECTED);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(object->Release(), 0u);  // the proxy goes all the same
}

TEST_F(LocalServer, LateCreationGetsServerStopping) {
  // Replaces the registration from SetUp with one that passes -Linger, which keeps the process
  // alive after its count has reached 0.
  ASSERT_EQ(RegisterLocalServer(kTestServerClass, "\"" + program_ + "\" -Linger"), S_OK);
  ServerProcess server;
  IDispatch* object = create(&server);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->Release(), 0u);  // the server's count reaches 0
  IDispatch* late = nullptr;
  // The process still exists but has begun to stop, so the creation is refused instead of reviving
  // it or starting a second server.
  EXPECT_EQ(CoCreateInstance(kTestServerClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&late)),
            CO_E_SERVER_STOPPING);
  EXPECT_EQ(late, nullptr);
  EXPECT_EQ(::kill(server.pid, 0), 0);  // lingering, as asked
}

TEST_F(LocalServer, ActivationFailures) {
  // A class id that nothing has registered yet.
  const CLSID unknown = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  // Without a place for the result the call fails before the missing registration matters.
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, nullptr),
            E_POINTER);

  // Now the class is registered, but its program does not exist, so the failure changes from an
  // unknown class to a failed start.
  ASSERT_EQ(RegisterLocalServer(unknown, "\"/nonexistent/server\""), S_OK);
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, &object),
            CO_E_SERVER_EXEC_FAILURE);
  // A program that ends without registering fails at once, not after the
  // start timeout: with an hour's timeout the call returns only because
  // the server's end was noticed (else the test runs into its own limit).
  ASSERT_EQ(RegisterLocalServer(unknown, "\"" + program_ + "\" -Fail"), S_OK);
  com_internal::setServerStartTimeout(std::chrono::hours(1));
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, &object),
            CO_E_SERVER_EXEC_FAILURE);
  // The timeout is not tied to one call, so it is set back for the tests that follow.
  com_internal::setServerStartTimeout(std::chrono::seconds(10));

  ASSERT_EQ(UnregisterClass(unknown), S_OK);
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, &object),
            REGDB_E_CLASSNOTREG);
}

// The state letter of a process ('T' stopped, 'Z' ended and not reaped); 0
// when there is no such process.
char ProcessState(pid_t pid) {
  // The line reads "id (name) state ...", and the name may itself hold blanks and parentheses.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // Searching from the end finds the parenthesis that closes the name. In "812 (a) b) T 1" it is
  // at index 9, and the state letter T follows at 9 + 2 = 11.
  const std::size_t name = line.rfind(')');
  return name != std::string::npos && name + 2 < line.size() ? line[name + 2] : 0;
}

// A server that is stopped while it starts never answers: the creation
// fails as a failed start once the start timeout has passed, and the
// server started for it is ended and reaped, neither left stopped nor a
// zombie. The wait begins with an hour's timeout; the test shortens it
// once it sees the server stopped, so the order of the steps is fixed.
TEST_F(LocalServer, AServerStoppedWhileItStartsFailsItsCreationAfterTheStartTimeoutAndIsReaped) {
  // Stops the server on either side of its registration, since the creation may be waiting for a
  // different event in each case.
  for (const char* stop : {"-StopBeforeRegistering", "-StopAfterRegistering"}) {
    SCOPED_TRACE(stop);
    const std::string pidFile = testing_env::makeTempFolder() + "/server.pid";
    ASSERT_EQ(RegisterLocalServer(kTestServerClass,
                                  "\"" + program_ + "\" " + stop + " \"" + pidFile + "\""),
              S_OK);
    // Long enough that the wait cannot run out before the test has seen the server stopped.
    com_internal::setServerStartTimeout(std::chrono::hours(1));
    // Starts as a code the test does not expect. The client thread writes created and object, and
    // this thread reads them only after join.
    HRESULT created = E_UNEXPECTED;
    void* object = reinterpret_cast<void*>(1);
    // The creation blocks until the timeout, so it needs a thread of its own, which must
    // initialise COM for itself because initialisation counts per thread.
    std::thread client([&] {
      (void)CoInitialize(nullptr);
      created =
          CoCreateInstance(kTestServerClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, &object);
      CoUninitialize();
    });
    pid_t pid = 0;
    const auto seenStopped = [&] {
      // Opened anew at each poll. Until the server has written its id, pid stays 0 and the check
      // below fails.
      std::ifstream(pidFile) >> pid;
      return pid > 0 && ProcessState(pid) == 'T';
    };
    // Bounds the polling, so a server that never stops fails the test instead of hanging it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!seenStopped() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Sampled before the timeout is shortened, because after that the server is ended and its
    // state is gone.
    const bool stopped = seenStopped();
    // Reaches the wait already under way in the client thread, which then expires.
    com_internal::setServerStartTimeout(std::chrono::milliseconds(0));
    // Join and the restored timeout come before the first ASSERT: a failing one returns at once,
    // and destroying a thread not yet joined would end the program.
    client.join();
    com_internal::setServerStartTimeout(std::chrono::seconds(10));
    ASSERT_TRUE(stopped) << "the server never stopped";
    EXPECT_EQ(created, CO_E_SERVER_EXEC_FAILURE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(ProcessState(pid), 0) << "the server is still there";
    errno = 0;
    // Signal 0 would still succeed on a zombie, so ESRCH shows that the process was reaped too.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

TEST_F(LocalServer, ALocalServer32EntryServesWhenTheClassHasNoLocalServerOfItsOwn) {
  namespace reg = norvane::registry;
  // Removes the entry that SetUp wrote, so that only LocalServer32 can lead to the program.
  ASSERT_EQ(UnregisterClass(kTestServerClass), S_OK);
  const std::string key = "CLSID\\" + GuidToString(kTestServerClass) + "\\LocalServer32";
  ASSERT_EQ(reg::WriteString(reg::kClassesRoot, key, "", "\"" + program_ + "\""), reg::kSuccess);
  ServerProcess server;
  IDispatch* object = create(&server);
  ASSERT_NE(object, nullptr);
  object->Release();

  // The program's own entry comes first.
  std::string line;
  // This adds a second entry beside LocalServer32, so the lookup has to choose between the two.
  ASSERT_EQ(RegisterLocalServer(kTestServerClass, "\"/own/server\""), S_OK);
  EXPECT_EQ(LookupLocalServer(kTestServerClass, &line), S_OK);
  EXPECT_EQ(line, "\"/own/server\"");
  ASSERT_EQ(UnregisterClass(kTestServerClass), S_OK);
  // Deleting the class's key took both entries with it.
  EXPECT_EQ(LookupLocalServer(kTestServerClass, &line), REGDB_E_CLASSNOTREG);
}

// Runs of blanks give no empty words, and a tab separates like a space. In the third case the
// blank inside "b c" stays because it stands between quotes.
TEST(ServerCommandLine, SplitsQuotedPathAndArguments) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"\"/opt/my progs/server\" -Linger  x", {"/opt/my progs/server", "-Linger", "x"}},
      {"/usr/bin/server", {"/usr/bin/server"}},
      {"  \"/a\"\t\"b c\"", {"/a", "b c"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    EXPECT_TRUE(SplitServerCommandLine(c.line, &words)) << c.line;
    EXPECT_EQ(words, c.words) << c.line;
  }
  std::vector<std::string> words;
  EXPECT_FALSE(SplitServerCommandLine("\"/unbalanced", &words));
  EXPECT_FALSE(SplitServerCommandLine("   ", &words));
  // The quotes balance and a word follows, yet an empty program name is refused.
  EXPECT_FALSE(SplitServerCommandLine("\"\" -x", &words));
}

// Uses no fixture, because the LocalServer one would already have initialised this thread.
TEST(ComThread, InitialisationCountsPerThread) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // A repeated initialisation succeeds with S_FALSE and still has to be matched by its own
  // CoUninitialize.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  CoUninitialize();
  void* object = nullptr;
  EXPECT_EQ(
      CoCreateInstance(kTestServerClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, &object),
      CO_E_NOTINITIALIZED);
  CallerCredentials caller{};
  // Outside an incoming call there is no remote caller, so the answer is S_FALSE with this
  // process's own id.
  EXPECT_EQ(CoGetCallerCredentials(&caller), S_FALSE);
  EXPECT_EQ(caller.pid, ::getpid());
}

}  // namespace
