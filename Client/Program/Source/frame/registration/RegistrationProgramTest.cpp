// The registration as the desktop and other programs use it: norvane3
// -regserver, then xdg-open on an X display of the test's own (Xvfb) and
// the object model's activation start the client from what was written.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Client/Program/Source/frame/WorkspacePaths.h"
#include "Client/Program/Source/frame/registration/DesktopIntegration.h"
#include "Client/Program/Source/frame/registration/RegistrationTestSupport.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Platform/com/Bstr.h"
#include "Platform/com/Com.h"
#include "Platform/com/Variant.h"
#include "Platform/core/ProgramStart.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

// This limits one wait in openedByXdgOpen. Polling stops as soon as the line appears, so only a
// failing step takes the whole time.
constexpr auto kClientWait = std::chrono::seconds(60);

using registration_test::CommandOutput;
using registration_test::ToolInstalled;

// A file that cannot be opened gives an empty string, not an error. Callers count on that: a
// process can end between the listing and the read, and the trace log is missing until the client
// writes it.
std::string FileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The children of this process that run program.
std::vector<pid_t> ChildrenRunning(const std::string& program) {
  std::vector<pid_t> found;
  const std::string me = std::to_string(::getpid());
  std::error_code error;
  // The exe links under /proc hold resolved paths, so the wanted path has its symbolic links
  // resolved before the two are compared.
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(program, error);
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // With the error code given, a link that cannot be read, such as another user's process,
    // yields an empty path and is passed over instead of throwing.
    if (std::filesystem::read_symlink(entry.path() / "exe", error) != wanted) continue;
    std::string stat = FileText(entry.path() / "stat");
    // The program name stands in parentheses and may itself hold blanks or parentheses, so the
    // search is for the last one. In "412 (a) b) S 7" it is at index 9, the text from 11 is "S 7",
    // and the parent read is 7.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size()) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    std::string parent;
    fields >> state >> parent;
    if (parent == me) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// An X server of the test's own; it ends with the object.
class PrivateDisplay {
 public:
  // Forks Xvfb with the pipe's write end as descriptor 3. With -displayfd the server picks a free
  // display number and writes it there with a line end, so the constructor blocks until the server
  // has answered or ended.
  PrivateDisplay() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(ends[1], 3);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "800x600x24",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ends[1]);
    // The parent's write end is closed by now, which lets this loop end on failure: a child that
    // cannot start Xvfb exits, read returns 0 and number_ stays empty.
    char c = 0;
    while (::read(ends[0], &c, 1) == 1 && c != '\n') number_ += c;
    ::close(ends[0]);
  }
  ~PrivateDisplay() {
    // The test excludes 0 (no pipe) and -1 (a failed fork); kill with -1 would signal every
    // process this user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would stop and wait for the same server twice.
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;
  // A number "99" gives ":99"; the empty string tells the test that no server came up.
  std::string name() const { return number_.empty() ? number_ : ":" + number_; }

 private:
  pid_t pid_ = 0;
  std::string number_;
};

class RegistrationProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xdg-open", "xdg-mime", "update-mime-database", "Xvfb"}) {
      if (!ToolInstalled(tool))
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh)";
    }
    registration_test::UseDesktopNeutralTools();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    program_ = testing_env::builtProgram("Client/Program/Source/program/norvane3");
    registration_test::DeclineShortcutOffer();
  }
  // ChildrenRunning finds direct children only, so waitpid can reap each process killed here.
  void TearDown() override {
    // A client a failed step left behind is ended: nothing else would.
    for (pid_t pid : ChildrenRunning(program_)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  int run(const std::vector<std::string>& words) {
    return RunProgramToEnd(words, 60000, ProgramStartOptions{false, false});
  }

  // xdg-open on target: whether the client it started wrote the line of its
  // command line to the trace log. xdg-open and the client end after.
  bool openedByXdgOpen(const std::string& target) {
    // The old log goes first, or a line left by an earlier run could answer for this one.
    const std::string log = TheWorkspacePaths().logFileName();
    (void)::unlink(log.c_str());
    const pid_t opener = StartProgram({"xdg-open", target}, ProgramStartOptions{true, true});
    // A 0 must leave here: negated below, it would make kill signal the test's own process group.
    if (opener == 0) return false;
    // The closing quote is part of the search, so a longer argument that merely begins with target
    // does not match.
    const std::string wanted = "Command line was \"" + target + "\"";
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + kClientWait;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
      seen = FileText(log).find(wanted) != std::string::npos;
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The client runs in xdg-open's process group, which goes whole.
    ::kill(-opener, SIGKILL);
    ::waitpid(opener, nullptr, 0);
    EXPECT_TRUE(seen) << target << "\n" << FileText(log);
    return seen;
  }

  std::string program_;
};

TEST_F(RegistrationProgram, AfterRegserverXdgOpenAndActivationStartTheClient) {
  ASSERT_EQ(run({program_, "-regserver"}), 0);
  EXPECT_EQ(CommandOutput("xdg-mime query default application/x-norvane-database"),
            kClientEntryName);
  EXPECT_EQ(CommandOutput(std::string("xdg-mime query default ") + kSchemeMimeType),
            kClientEntryName);

  const std::string sample = testing_env::makeTempFolder("open") + "/cards.fil";
  // The content is deliberately no database: the type must come from the file's name, and the
  // client only has to log its command line.
  std::ofstream(sample) << "not a database";
  EXPECT_EQ(CommandOutput("xdg-mime query filetype '" + sample + "'"),
            "application/x-norvane-database");
  {
    // The server lives for this block only, and both opens share it.
    PrivateDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    EXPECT_TRUE(openedByXdgOpen(sample));
    EXPECT_TRUE(openedByXdgOpen("norvane://localhost/x"));
    ::unsetenv("DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  // The Application class from its LocalServer32 entry: a hidden client.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  IDispatch* application = nullptr;
  // CLSCTX_LOCAL_SERVER asks for a server in a process of its own, so the call depends on the
  // command that -regserver wrote.
  EXPECT_EQ(CoCreateInstance(CLSID_NorvaneApplication, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&application)),
            S_OK);
  ASSERT_NE(application, nullptr);
  // Its Name property (member 0x11) answers from the client started.
  VARIANT name;
  VariantInit(&name);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(
      application->Invoke(0x11, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &name, nullptr, nullptr),
      S_OK);
  // The type is asserted before bstrVal is read, because the members of a VARIANT share their
  // storage.
  ASSERT_EQ(name.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(name.bstrVal), u"Norvane");
  VariantClear(&name);
  // Counted while the reference is still held, so the activated client must be running.
  EXPECT_EQ(ChildrenRunning(program_).size(), 1u);
  // The interface has to be released before CoUninitialize ends the use of COM on this thread.
  application->Release();
  CoUninitialize();

  ASSERT_EQ(run({program_, "-unregserver"}), 0);
  EXPECT_NE(CommandOutput("xdg-mime query filetype '" + sample + "'"),
            "application/x-norvane-database");
  IDispatch* gone = nullptr;
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // The same activation as before must now fail for want of a registered class.
  EXPECT_EQ(CoCreateInstance(CLSID_NorvaneApplication, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&gone)),
            REGDB_E_CLASSNOTREG);
  CoUninitialize();
}

}  // namespace
}  // namespace norvane
