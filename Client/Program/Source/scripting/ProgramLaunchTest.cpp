// Run and Launch of a macro on real programs: the exit code waited for,
// Launch returning while its program runs, the address whose scheme our
// own registry hands to a command, and the texts that name nothing.

#include "Client/Program/Source/scripting/ProgramLaunch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "Client/Program/Source/scripting/MScripting.h"
#include "Platform/core/Registry.h"
#include "Platform/core/RegistryTestSupport.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/ShellOpen.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::scripting {
namespace {

// Gives each test a temporary folder and a desktop opener that records its target and refuses it.
// With that refusal RunOrLaunchProgram goes on to the scheme lookup, unless a test installs an
// opener of its own.
class ProgramLaunchTest : public registry::testing_support::PrivateConfigTest {
 protected:
  void SetUp() override {
    PrivateConfigTest::SetUp();
    folder_ = testing_env::makeTempFolder("launch");
    // Nothing on the desktop handles what the tests open.
    InstallShellOpener([this](const std::string&, const std::string& target) {
      opened_ = target;
      return false;
    });
  }
  // The opener captures the fixture, so it is removed before the fixture is destroyed.
  void TearDown() override { InstallShellOpener(nullptr); }

  // Polls up to 3000 times with 10 ms between, about 30 seconds, and returns as soon as the file
  // can be opened.
  static bool appears(const std::string& path) {
    for (int i = 0; i < 3000; ++i) {
      if (std::ifstream(path).good()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // A file that cannot be opened gives an empty text, so a comparison fails instead of the test
  // stopping.
  static std::string contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string folder_;
  std::string opened_;
};

TEST_F(ProgramLaunchTest, RunWaitsForTheProgramAndGivesItsExitCode) {
  // The show states 0 and 3 must make no difference to a program that is started directly.
  for (std::int32_t options : {0, 3}) {
    std::int32_t code = -1;
    // The quotes keep "exit 7" together as one word, so the shell receives two arguments, "-c" and
    // the script.
    EXPECT_EQ(RunOrLaunchProgram(u"/bin/sh", u"-c \"exit 7\"", options, true, &code), S_OK);
    EXPECT_EQ(code, 7) << options;
  }
  // A program on PATH, its name found there.
  std::int32_t code = -1;
  EXPECT_EQ(RunOrLaunchProgram(u"sh", u"-c \"exit 5\"", 0, true, &code), S_OK);
  EXPECT_EQ(code, 5);
}

// The two files work as a handshake: the program cannot create "done" before the test creates
// "go". The check that "done" is absent therefore does not depend on timing.
TEST_F(ProgramLaunchTest, LaunchReturnsWhileItsProgramStillRuns) {
  const std::string go = folder_ + "/go";
  const std::string done = folder_ + "/done";
  const std::u16string script =
      Utf8ToUtf16("-c \"while [ ! -e " + go + " ]; do sleep 0.05; done; : > " + done + "\"");
  ASSERT_EQ(RunOrLaunchProgram(u"/bin/sh", script, 0, false, nullptr), S_OK);
  EXPECT_FALSE(std::ifstream(done).good());
  // The loop in the script tests only that the file exists, not what it holds.
  std::ofstream(go).put('x');
  EXPECT_TRUE(appears(done)) << "the program went on after Launch returned";
}

TEST_F(ProgramLaunchTest, AnAddressNothingOpensGoesToTheCommandOfItsScheme) {
  const std::string handler = folder_ + "/handler.sh";
  const std::string seen = folder_ + "/seen";
  // The handler writes its first argument without a line end and exits with 4, so both the
  // argument and the exit code can be checked. The temporary stream closes at the end of the
  // statement, before any shell reads the script.
  std::ofstream(handler) << "printf %s \"$1\" > " << seen << "\nexit 4\n";
  registry::Key key = 0;
  ASSERT_EQ(registry::CreateKey(registry::kClassesRoot, "tstscheme", &key), registry::kSuccess);
  ASSERT_EQ(registry::SetValue(key, "URL Protocol", registry::kRegSz, "", 0), registry::kSuccess);
  registry::CloseKey(key);
  // "%1" marks where the address goes, so the handler gets it as its first argument.
  ASSERT_EQ(registry::WriteString(registry::kClassesRoot, "tstscheme\\shell\\open\\command", "",
                                  "/bin/sh " + handler + " %1"),
            registry::kSuccess);

  std::int32_t code = -1;
  // The refusing opener sends the call on to the registry, where "tstscheme" leads to the handler
  // and its exit code 4 comes back through the wait.
  EXPECT_EQ(RunOrLaunchProgram(u"tstscheme:abc", u"", 0, true, &code), S_OK);
  EXPECT_EQ(opened_, "tstscheme:abc") << "the desktop was asked first";
  EXPECT_EQ(code, 4);
  EXPECT_EQ(contents(seen), "tstscheme:abc");

  // Without "URL Protocol" the key is no handler of addresses.
  ASSERT_EQ(registry::CreateKey(registry::kClassesRoot, "plainkey", &key), registry::kSuccess);
  registry::CloseKey(key);
  ASSERT_EQ(registry::WriteString(registry::kClassesRoot, "plainkey\\shell\\open\\command", "",
                                  "/bin/sh " + handler + " %1"),
            registry::kSuccess);
  // The command is registered here too, so the missing value alone decides. The caller gets the
  // opener's failure, not the registry's.
  EXPECT_EQ(RunOrLaunchProgram(u"plainkey:abc", u"", 0, true, &code), hresultFrom(0x80070483u));
}

TEST_F(ProgramLaunchTest, TheDesktopOpensADocumentOnTheUiThreadWhileTheScriptThreadWaits) {
  ui_test::EnsureUiThread();
  const std::string document = folder_ + "/notes.txt";
  std::ofstream(document) << "text";
  std::atomic<bool> openedOnUiThread{false};
  // This opener accepts the document, so neither the scheme lookup nor a process start follows.
  InstallShellOpener([&](const std::string&, const std::string& target) {
    opened_ = target;
    openedOnUiThread = OnUiThread();
    return true;
  });
  std::atomic<bool> done{false};
  HRESULT result = E_FAIL;
  // The call needs the UI thread, which is this one, so the test must keep processing events until
  // done is set. Joining first would leave both threads waiting for each other.
  std::thread script([&] {
    result = RunOrLaunchProgram(Utf8ToUtf16(document), u"", 0, false, nullptr);
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // result is a plain variable and is read only after the join.
  script.join();
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(opened_, document);
  EXPECT_TRUE(openedOnUiThread);
}

TEST_F(ProgramLaunchTest, TextsThatNameNothingFail) {
  struct Case {
    const char16_t* text;
    const char16_t* parameters;
    HRESULT result;
  };
  // None of these texts starts anything. The one with "-x" is turned away for its parameters
  // before the registry is read, and "noscheme" has no key; both keep the opener's 0x80070483.
  const Case cases[] = {
      {u"/no/such/program", u"", hresultFrom(0x80070002u)},
      {u"noscheme:abc", u"", hresultFrom(0x80070483u)},
      {u"tstscheme:abc", u"-x", hresultFrom(0x80070483u)},
      {u"", u"", hresultFrom(0x80070002u)},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that the call itself clears the exit code, also when it fails.
    std::int32_t code = -1;
    EXPECT_EQ(RunOrLaunchProgram(c.text, c.parameters, 0, true, &code), c.result)
        << Utf16ToUtf8(c.text);
    EXPECT_EQ(code, 0);
  }
}

TEST(ExpandEnvironmentText, ReplacesTheVariablesThatAreSet) {
  ::setenv("NORVANE_TEST_WORD", "value", 1);
  ::unsetenv("NORVANE_TEST_UNSET");
  // Besides names that are set, these cover an unset name, a single '%', an empty name between two
  // '%', and a '%' that closes nothing and opens the next variable.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"%NORVANE_TEST_WORD%/x", u"value/x"},
      {u"a%NORVANE_TEST_WORD%b%NORVANE_TEST_WORD%", u"avaluebvalue"},
      {u"%NORVANE_TEST_UNSET%", u"%NORVANE_TEST_UNSET%"},
      {u"100%", u"100%"},
      {u"%%", u"%%"},
      {u"50% %NORVANE_TEST_WORD%", u"50% value"},
      {u"", u""},
  };
  for (const auto& [text, expanded] : cases) {
    EXPECT_EQ(ExpandEnvironmentText(text), expanded) << Utf16ToUtf8(text);
  }
}

}  // namespace
}  // namespace norvane::scripting
