// The client as another program's automation server: creating the
// Application object starts a hidden norvane3 of its own, whose members
// answer over the connection, and whose life the Application class
// object's locks and the object's last release decide.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Client/Program/Source/seams/AutomationServices.h"
#include "Platform/com/Com.h"
#include "Platform/com/CreationGate.h"
#include "Platform/com/LocalServerRegistry.h"
#include "Platform/com/Variant.h"
#include "Platform/core/Registry.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::automation {
namespace {

// The members are called by these numbers directly; no test asks the object for the number of a
// name.
constexpr DISPID kVisible = 0x33;
constexpr DISPID kWindowState = 0xe6;
constexpr DISPID kActiveWindow = 0x6;
constexpr DISPID kName = 0x11;
constexpr DISPID kCaption = 0xe7;
constexpr DISPID kVersion = 0xfe;
constexpr DISPID kBuild = 0xff;
constexpr DISPID kBuildNumber = 0x100;

// What one call gave: the member's own result (the failure a raised
// exception carries) and its text.
struct Answer {
  HRESULT hr = S_OK;
  std::u16string text;
  VARIANT value{};
};

// Invokes one member and folds a raised exception into the answer. The arguments are used up: they
// are cleared after the call, so each call needs fresh ones. The caller has to clear value when it
// holds a string or an object, which TextOf does.
Answer Call(IDispatch* object, DISPID member, WORD flags, std::vector<VARIANT> arguments = {}) {
  Answer answer;
  VariantInit(&answer.value);
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{arguments.empty() ? nullptr : arguments.data(), nullptr,
                    static_cast<UINT>(arguments.size()), 0};
  if (flags == DISPATCH_PROPERTYPUT) {
    // A property put has to name its new value with DISPID_PROPERTYPUT. Other calls pass no named
    // arguments.
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  EXCEPINFO exception{};
  answer.hr =
      object->Invoke(member, IID_NULL, 0, flags, &params,
                     flags == DISPATCH_PROPERTYPUT ? nullptr : &answer.value, &exception, nullptr);
  if (answer.hr == DISP_E_EXCEPTION) {
    // DISP_E_EXCEPTION says just that the member failed; the scode is the member's own result,
    // which the tests compare.
    answer.hr = exception.scode;
    if (exception.bstrDescription != nullptr) answer.text = exception.bstrDescription;
  }
  // The caller of Invoke owns these strings. They are freed after the description has been copied,
  // and SysFreeString takes a null.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  for (VARIANT& argument : arguments) VariantClear(&argument);
  return answer;
}

// The answer is copied, but its string is not: clearing it here frees the string of the caller's
// answer as well. Pass a call's result straight in and do not use it afterwards. Anything but a
// string gives an empty text.
std::u16string TextOf(Answer answer) {
  std::u16string text;
  if (answer.value.vt == VT_BSTR && answer.value.bstrVal != nullptr) text = answer.value.bstrVal;
  VariantClear(&answer.value);
  return text;
}

VARIANT Text(const char16_t* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

VARIANT Short(std::int16_t number) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I2;
  v.iVal = number;
  return v;
}

// VARIANT_TRUE is -1 and not 1, so the bool cannot be stored as it is.
VARIANT Bool(bool on) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

// The norvane3 processes this test process started (its children).
std::vector<pid_t> OwnClients(const std::string& program) {
  // Walks /proc and keeps a process when its program file is the client's and its parent is this
  // test. Clients that other test processes started at the same time are left out, so TearDown
  // does not kill them.
  std::vector<pid_t> found;
  if (program.empty()) return found;
  const std::string me = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Processes are the entries whose names are digits alone.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    // The link gives the real path, so the program's path is resolved in the same way before
    // comparing. A link that cannot be read, as when the process has just ended, gives an empty
    // path and does not match.
    if (std::filesystem::read_symlink(entry.path() / "exe", error) !=
        std::filesystem::weakly_canonical(program, error))
      continue;
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    std::getline(file, stat);
    // "pid (name) state ppid ...": the parent follows the closing bracket.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // The last bracket counts, since a program's name may hold brackets itself. For "412
    // (norvane3) S 97 5" the rest is "S 97 5", its first blank is at 1, and the text up to the
    // next blank is the parent, 97.
    const std::string rest = stat.substr(close + 2);
    const std::size_t blank = rest.find(' ');
    if (blank != std::string::npos &&
        rest.substr(blank + 1, rest.find(' ', blank + 1) - blank - 1) == me)
      found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// Waits (at most 20 s) for the process to end; true once it has.
bool Ended(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // ECHILD means that there is no such child to wait for any more, so it counts as ended too. A
    // successful wait also collects the process, and its number must not be used after that.
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Registers the built program as the local server of the Application class, so that a creation
// starts a real client process. Whatever a test leaves running is killed and collected at the end.
class ApplicationServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    program_ = testing_env::builtProgram("Client/Program/Source/program/norvane3");
    // The quotation marks keep a path with blanks together as one program name.
    ASSERT_EQ(RegisterLocalServer(CLSID_NorvaneApplication, "\"" + program_ + "\""), S_OK);
  }
  void TearDown() override {
    // A client a failed test left behind is ended: nothing else would.
    for (pid_t pid : OwnClients(program_)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    CoUninitialize();
  }
  // A new object of the class from its local server; null on failure.
  static IDispatch* create(const CLSID& clsid) {
    IDispatch* object = nullptr;
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value. The caller
    // therefore checks for null.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    return object;
  }
  // The one client this test started.
  pid_t client() {
    // Fails the test when there is more or less than one client, so it also checks that several
    // objects share a process.
    const std::vector<pid_t> clients = OwnClients(program_);
    EXPECT_EQ(clients.size(), 1u);
    return clients.empty() ? 0 : clients.front();
  }

  std::string program_;
};

TEST_F(ApplicationServer, CreatingTheApplicationStartsAHiddenClientWhoseMembersAnswer) {
  IDispatch* application = create(CLSID_NorvaneApplication);
  ASSERT_NE(application, nullptr);
  // Taken while the reference still holds the client up; after the release the number is needed to
  // wait for its end.
  const pid_t pid = client();
  ASSERT_NE(pid, 0);

  EXPECT_EQ(TextOf(Call(application, kName, DISPATCH_PROPERTYGET)), u"Norvane");
  EXPECT_EQ(TextOf(Call(application, kVersion, DISPATCH_PROPERTYGET)), u"3.0");
  Answer number = Call(application, kBuildNumber, DISPATCH_PROPERTYGET);
  ASSERT_EQ(number.value.vt, VT_I4);
  // The build text is the version with the number behind it: 120 would give "3.0.120". Taking the
  // number from the client keeps the test valid for every build.
  EXPECT_EQ(TextOf(Call(application, kBuild, DISPATCH_PROPERTYGET)),
            u"3.0." + Utf8ToUtf16(std::to_string(number.value.lVal)));

  Answer visible = Call(application, kVisible, DISPATCH_PROPERTYGET);
  EXPECT_EQ(visible.hr, S_OK);
  EXPECT_EQ(visible.value.boolVal, VARIANT_FALSE) << "a client started by COM stays hidden";
  EXPECT_EQ(Call(application, kVisible, DISPATCH_PROPERTYPUT, {Bool(true)}).hr, S_OK);
  EXPECT_EQ(Call(application, kVisible, DISPATCH_PROPERTYGET).value.boolVal, VARIANT_TRUE);
  EXPECT_EQ(Call(application, kVisible, DISPATCH_PROPERTYPUT, {Bool(false)}).hr, S_OK);
  EXPECT_EQ(Call(application, kVisible, DISPATCH_PROPERTYGET).value.boolVal, VARIANT_FALSE);

  // A window state of 3 is refused with the member's own error and not taken over.
  EXPECT_EQ(Call(application, kWindowState, DISPATCH_PROPERTYPUT, {Short(3)}).hr, E_INVALIDARG);

  const Answer active = Call(application, kActiveWindow, DISPATCH_PROPERTYGET);
  // A new client has no database window, so the member raises an exception, and Call takes the
  // result and the text out of it.
  EXPECT_EQ(active.hr, hresultFrom(0x80041217u));
  EXPECT_EQ(active.text, u"You must have a database window open to use this command.");

  // An empty caption is a value of its own: it reads back as empty and not as some default.
  EXPECT_EQ(Call(application, kCaption, DISPATCH_PROPERTYPUT, {Text(u"")}).hr, S_OK);
  EXPECT_EQ(TextOf(Call(application, kCaption, DISPATCH_PROPERTYGET)), u"");
  EXPECT_EQ(Call(application, kCaption, DISPATCH_PROPERTYPUT, {Text(u"Cards")}).hr, S_OK);
  EXPECT_EQ(TextOf(Call(application, kCaption, DISPATCH_PROPERTYGET)), u"Cards");

  // The last reference of a hidden client ends it.
  EXPECT_EQ(application->Release(), 0u);
  EXPECT_TRUE(Ended(pid));
}

// Holds the class object across two creations, which CoCreateInstance would not allow, to show
// that a lock alone keeps the client alive.
TEST_F(ApplicationServer, TheClassObjectsLockKeepsAHiddenClientAndItsLastUnlockEndsIt) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_NorvaneApplication, CLSCTX_LOCAL_SERVER, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  IDispatch* application = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&application)),
            S_OK);
  const pid_t pid = client();
  ASSERT_NE(pid, 0);
  // Locked before the object is released: in the other order the last release would end the client
  // first.
  EXPECT_EQ(factory->LockServer(true), S_OK);
  EXPECT_EQ(application->Release(), 0u);

  // Held by the lock alone, the client still serves a new object.
  IDispatch* again = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&again)),
            S_OK);
  EXPECT_EQ(TextOf(Call(again, kName, DISPATCH_PROPERTYGET)), u"Norvane");
  EXPECT_EQ(again->Release(), 0u);
  // With WNOHANG, 0 means that the child is there and has not ended, although its last object is
  // gone.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);

  EXPECT_EQ(factory->LockServer(false), S_OK);
  EXPECT_TRUE(Ended(pid));
  // The class object's reference here outlives the client it pointed to. Its release comes last,
  // and its result is not looked at.
  factory->Release();
}

TEST_F(ApplicationServer, EachCreationFromAnotherProgramStartsAClientOfItsOwn) {
  IDispatch* first = create(CLSID_NorvaneApplication);
  IDispatch* second = create(CLSID_NorvaneApplication);
  ASSERT_TRUE(first != nullptr && second != nullptr);
  // Both clients are listed while both objects are held, since each one ends soon after its
  // release.
  const std::vector<pid_t> clients = OwnClients(program_);
  EXPECT_EQ(clients.size(), 2u) << "the class object serves one creation";
  EXPECT_EQ(TextOf(Call(second, kName, DISPATCH_PROPERTYGET)), u"Norvane");
  first->Release();
  second->Release();
  for (pid_t pid : clients) EXPECT_TRUE(Ended(pid));
}

TEST_F(ApplicationServer, EachDatabaseDocumentIsANewWindowAndTheClientEndsWithTheLast) {
  // The registration the client writes for its database documents.
  ASSERT_EQ(registry::WriteString(registry::kClassesRoot, "Norvane.Database\\CLSID", "",
                                  "{F06B7A84-66DD-1069-8FB7-AA0004004D05}"),
            registry::kSuccess);
  ASSERT_EQ(RegisterLocalServer(CLSID_NorvaneRecordWindow, "\"" + program_ + "\""), S_OK);
  CLSID document{};
  // Goes from the document's name to the class through the entry written above, as another program
  // would.
  ASSERT_EQ(CLSIDFromProgID(u"Norvane.Database", &document), S_OK);
  EXPECT_EQ(document, CLSID_NorvaneRecordWindow);

  IDispatch* first = create(document);
  IDispatch* second = create(document);
  ASSERT_TRUE(first != nullptr && second != nullptr);
  // Both documents exist by now, and client() expects a single process for them.
  const pid_t pid = client();
  ASSERT_NE(pid, 0);
  // The database-document class object serves every creation.
  constexpr DISPID kExtraText = 0xed;
  Answer extra = Call(second, kExtraText, DISPATCH_PROPERTYGET);
  EXPECT_EQ(extra.hr, S_OK);
  EXPECT_EQ(extra.value.vt, VT_I4);
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_EQ(Call(second, kExtraText, DISPATCH_PROPERTYGET).hr, S_OK)
      << "the second window lives on its own";
  // The first window's release must not have ended the client, as the second still holds it.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);
  EXPECT_EQ(second->Release(), 0u);
  EXPECT_TRUE(Ended(pid));
}

}  // namespace
}  // namespace norvane::automation
