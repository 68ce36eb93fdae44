// The script host on the real engines against a real Scripting object: a
// run completing through the frame's queue, the error text with its
// position and help context, Halt, an interrupt before the engine exists,
// engine errors without a description, the language of a file, the record
// of the text that failed last, the named items and the host's count.

#include "Client/Program/Source/scripting/MScript.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "Client/Program/Source/scripting/ScriptWrapper.h"
#include "Client/Program/Source/scripting/ScriptingTestSupport.h"
#include "Client/Program/Source/services/commands/AutomationErrors.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/com/TypeLib.h"
#include "Platform/core/Registry.h"
#include "Platform/core/RegistryTestSupport.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::scripting {
namespace {

// The completion object of a macro command: the host's status when told.
class RecordingAdvise final : public StatusAdvise {
 public:
  // The constructor takes the address of the fixture's host pointer, not the host itself: that
  // pointer is still null at this time, and one test later replaces the host. The id it gets here
  // is the number SetUp gives to adviseStatus.
  explicit RecordingAdvise(MScript** host) : host_(host) { id = RegisterStatusAdvise(this); }
  ~RecordingAdvise() { UnregisterStatusAdvise(id); }
  void AddRef() override { ++references; }
  void Release() override { --references; }
  // Reads the status at the moment of the call, so a run that signalled before its final status
  // was set would show up as a wrong result in run.
  void signalScriptCompletion() override {
    completionThread = std::this_thread::get_id();
    status = (*host_)->getStatus();
    ++completions;
  }

  std::int32_t id = 0;
  std::atomic<int> references{0};  // the script's thread lets go of it too
  int completions = 0;
  HRESULT status = E_PENDING;
  std::thread::id completionThread;

 private:
  MScript** host_;
};

// The test thread plays the frame thread: the host posts its completion to FrameTasks, and
// awaitCompletion takes the task and runs it here. Each test starts with a new Scripting object
// and a new host, joined by setContext.
class MScriptTest : public registry::testing_support::PrivateConfigTest {
 protected:
  void SetUp() override {
    PrivateConfigTest::SetUp();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ITypeLib* library = scripting_test::LoadProgramTypeLibrary();
    ASSERT_NE(library, nullptr);
    SetWrapperTypeLibrary(library);
    library->Release();
    // What earlier tests' scripts still posted is theirs, not this test's.
    scripting_test::FrameTasks::runUntilQuiet(std::chrono::milliseconds(50));
    InstallFrameTaskPoster(&scripting_test::FrameTasks::post);
    scripting_ = MScripting::create();
    ASSERT_NE(scripting_, nullptr);
    host_ = MScript::create();
    ASSERT_NE(host_, nullptr);
    ASSERT_EQ(host_->setContext(nullptr, scripting_, 0), S_OK);
    ASSERT_EQ(host_->adviseStatus(advise_.id), S_OK);
  }
  void TearDown() override {
    // The host goes before the Scripting object it was given, and both go before the wrappers'
    // type library is taken away.
    if (host_ != nullptr) host_->Release();
    // The script's thread may hold the host a moment after its completion
    // was told; the host lets go of the completion object (this fixture's)
    // only as it goes.
    for (int round = 0; round < 6000 && advise_.references > 0; ++round) {
      // At 10 ms a round, 6000 rounds bound the wait to about a minute, so a reference that is
      // never given back cannot hang the test program.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (scripting_ != nullptr) scripting_->Release();
    InstallFrameTaskPoster(nullptr);
    SetWrapperTypeLibrary(nullptr);
    CoUninitialize();
  }

  // Runs the text to its end; the status the completion object was told.
  HRESULT run(const char16_t* text, const char16_t* language = u"VBScript",
              const char16_t* name = u"test macro") {
    BSTR string = SysAllocString(text);
    BSTR languageName = SysAllocString(language);
    BSTR macroName = name != nullptr ? SysAllocString(name) : nullptr;
    const HRESULT launched = host_->LaunchString(string, languageName, macroName);
    SysFreeString(string);
    SysFreeString(languageName);
    SysFreeString(macroName);
    // A refused launch returns its own code at once; waiting is for a run that was accepted. Tests
    // on the result therefore hold whether the launch or the run reports the failure.
    if (launched != S_OK) return launched;
    return awaitCompletion();
  }
  // Running the task calls signalScriptCompletion on this thread, which fills advise_.status. An
  // empty task gives E_PENDING, which differs from the host's own kHresultPending, so a completion
  // that never came is not mistaken for a run still going on.
  HRESULT awaitCompletion() {
    std::function<void()> task = scripting_test::FrameTasks::next();
    if (!task) return E_PENDING;
    task();
    return advise_.status;
  }
  // Expects S_OK, so it suits runs that ended in an error; without one getErrorText answers
  // S_FALSE. The text is copied by its BSTR length before it is freed, and a null string reads as
  // empty.
  std::u16string errorText(std::int32_t withHelpCode) {
    BSTR text = nullptr;
    EXPECT_EQ(host_->getErrorText(withHelpCode, &text), S_OK);
    std::u16string copy = text != nullptr ? std::u16string(text, SysStringLen(text)) : u"";
    SysFreeString(text);
    return copy;
  }
  std::u16string statusText() {
    BSTR text = nullptr;
    EXPECT_EQ(scripting_->get_StatusText(&text), S_OK);
    std::u16string copy = text != nullptr ? std::u16string(text, SysStringLen(text)) : u"";
    SysFreeString(text);
    return copy;
  }

  uitest::LibraryStrings strings_;
  // Null until SetUp creates the objects: gtest calls TearDown even when an assertion has ended
  // SetUp early, and the null checks there rely on it.
  MScript* host_ = nullptr;
  MScripting* scripting_ = nullptr;
  RecordingAdvise advise_{&host_};
};

TEST_F(MScriptTest, AScriptRunsOnItsThreadAndCompletesThroughTheFramesQueue) {
  BSTR line = SysAllocString(u"from the command");
  ASSERT_EQ(scripting_->put_CommandLine(line), S_OK);
  SysFreeString(line);
  // The bare names reach the Scripting object without a "Norvane." prefix. Reading StatusText back
  // in the second statement checks the getter as well as the setter.
  EXPECT_EQ(run(u"StatusText = \"x\" : StatusText = StatusText & CommandLine"), S_OK);
  EXPECT_EQ(statusText(), u"xfrom the command");
  EXPECT_EQ(advise_.completions, 1);
  EXPECT_EQ(advise_.completionThread, std::this_thread::get_id()) << "told on the frame's thread";
  EXPECT_EQ(advise_.references.load(), 1) << "the host still holds its reference, and no other";
  EXPECT_EQ(host_->getStatus(), S_OK);
  // Starts as a non-null value so that the check below proves the host cleared it, even though
  // there is no error text to give.
  BSTR none = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(host_->getErrorText(0, &none), S_FALSE);
  EXPECT_EQ(none, nullptr);
}

TEST_F(MScriptTest, ARunTimeErrorGivesItsTextPositionAndHelpContext) {
  const char16_t* text =
      u"x = 1\r\n"
      u"    Err.Raise 5, \"Checker\", \"The value is wrong.\", \"macros.hlp\", 77\r\n";
  // Err.Raise 5 arrives as an HRESULT with the number in its low word: 0x800A0000 + 5.
  EXPECT_EQ(run(text), hresultFrom(0x800A0005u));
  const std::u16string message = errorText(0);
  EXPECT_EQ(message, u"The value is wrong.\r\n(Position in the macro: line 2, character 5)");
  // 77 is 4D in hexadecimal, padded to eight digits. It precedes the message when the argument is
  // not zero.
  EXPECT_EQ(errorText(1).substr(0, 8), u"0000004D") << "help context 77 first";
  BSTR heading = nullptr;
  ASSERT_EQ(host_->getErrorHeading(&heading), S_OK);
  EXPECT_EQ(std::u16string(heading), u"Checker");
  SysFreeString(heading);

  // The editor finds the failing text, and only it, with its place.
  std::uint32_t line = 9;
  std::int32_t column = 9;
  EXPECT_TRUE(IsLastFailedScript(text, &line, &column));
  EXPECT_EQ(line, 1u);
  EXPECT_EQ(column, 4);
  // The first line alone has another digest than the whole macro, so a mere part of the failing
  // text does not match.
  EXPECT_FALSE(IsLastFailedScript(u"x = 1\r\n", &line, &column));
}

TEST_F(MScriptTest, HaltEndsQuietlyWithoutTextsAndWithATitleAsAnError) {
  EXPECT_EQ(run(u"StatusText = \"before\"\r\nHalt\r\nStatusText = \"after\""), S_OK);
  EXPECT_EQ(statusText(), u"before");

  // The second run gets a fresh host with the same Scripting object. It needs its own setContext
  // and adviseStatus; advise_ follows host_ to the new object by itself.
  host_->Release();
  host_ = MScript::create();
  ASSERT_EQ(host_->setContext(nullptr, scripting_, 0), S_OK);
  ASSERT_EQ(host_->adviseStatus(advise_.id), S_OK);
  // The text is empty but the title is not, and a title alone is enough to make the halt an error.
  EXPECT_EQ(run(u"Halt \"\", \"Stopped here\""), kHresultHalted);
  BSTR heading = nullptr;
  ASSERT_EQ(host_->getErrorHeading(&heading), S_OK);
  EXPECT_EQ(std::u16string(heading), u"Stopped here");
  SysFreeString(heading);
}

TEST_F(MScriptTest, AnInterruptBeforeTheEngineExistsEndsTheRunInterrupted) {
  // The host remembers an interrupt that comes before any launch: its status changes at once, and
  // the later run must end with that same status.
  ASSERT_EQ(host_->interrupt(), S_OK);
  EXPECT_EQ(host_->getStatus(), kHresultCancelled);
  EXPECT_EQ(run(u"StatusText = \"ran\""), kHresultCancelled);
  EXPECT_EQ(statusText(), u"") << "nothing of the macro ran";
  // Once ended, a further interrupt changes nothing.
  EXPECT_EQ(host_->interrupt(), S_OK);
  EXPECT_EQ(host_->getStatus(), kHresultCancelled);
}

TEST_F(MScriptTest, AnInterruptFromAnotherThreadStopsARunningMacro) {
  // The macro never ends by itself. It sets the status text on each turn, which lets the test wait
  // until the engine is really inside the loop before it interrupts.
  BSTR string = SysAllocString(u"Do : StatusText = \"looping\" : Loop");
  BSTR language = SysAllocString(u"VBScript");
  ASSERT_EQ(host_->LaunchString(string, language, nullptr), S_OK);
  SysFreeString(string);
  SysFreeString(language);
  while (statusText() != u"looping") std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(host_->getStatus(), kHresultPending);
  std::thread frame([this] { EXPECT_EQ(host_->interrupt(), S_OK); });
  frame.join();
  EXPECT_EQ(awaitCompletion(), kHresultCancelled);
}

TEST_F(MScriptTest, ALanguageWithoutAnEngineCannotBePlayed) {
  EXPECT_EQ(run(u"x = 1", u"NoSuchScript"), kHresultNoInterpreter);
}

// The number is 0x800A0046 as a signed value. With no message to go with it, the host reports its
// general code in place of the engine's number.
TEST_F(MScriptTest, AnEngineErrorWithoutADescriptionReportsThatNoMoreIsKnown) {
  // A JScript error object with an engine number and no message.
  EXPECT_EQ(run(u"var e = new Error(); e.number = -2146828218; throw e;", u"JScript"),
            kHresultNoScriptInformation);
  BSTR text = nullptr;
  ErrorTextFromHresult(kHresultNoScriptInformation, &text);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text),
            u"An error has occurred in playing the macro script.  No further information is "
            u"available.");
  SysFreeString(text);
}

TEST_F(MScriptTest, AMacroFileRunsInTheLanguageOfItsExtension) {
  const std::string folder = testing_env::makeTempFolder("scripts");
  const std::string file = folder + "/m.QVJS";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // launch. The parentheses make 1 + 2 a sum; without them the result would be "js 12".
  std::ofstream(file) << "Norvane.StatusText = \"js \" + (1 + 2);";
  BSTR name = SysAllocString(Utf8ToUtf16(file).c_str());
  ASSERT_EQ(host_->LaunchFile(name), S_OK);
  SysFreeString(name);
  EXPECT_EQ(awaitCompletion(), S_OK);
  EXPECT_EQ(statusText(), u"js 3");
}

class MacroLanguage : public registry::testing_support::PrivateConfigTest {};

TEST_F(MacroLanguage, ComesFromTheExtensionOrTheRegisteredFileType) {
  // The lookup takes two steps: the extension's default value names the file type, and that type's
  // ScriptEngine key names the language. Here .nvb leads to NorvaneBasic and on to VBScript.
  ASSERT_EQ(registry::WriteString(registry::kClassesRoot, ".nvb", "", "NorvaneBasic"),
            registry::kSuccess);
  ASSERT_EQ(
      registry::WriteString(registry::kClassesRoot, "NorvaneBasic\\ScriptEngine", "", "VBScript"),
      registry::kSuccess);
  // A registered type without a ScriptEngine key, so notes.txt fails at the second step, where
  // unknown.zzz already fails at the first.
  ASSERT_EQ(registry::WriteString(registry::kClassesRoot, ".txt", "", "txtfile"),
            registry::kSuccess);
  struct Case {
    const char16_t* file;
    HRESULT result;
    const char16_t* language;
  };
  // The last case has its dot in the folder name, which must not count as the file's extension.
  const Case cases[] = {
      {u"a.qvs", S_OK, u"VBScript"},
      {u"/macros/B.QvJs", S_OK, u"JScript"},
      {u"c.nvb", S_OK, u"VBScript"},
      {u"notes.txt", kHresultScriptType, u""},
      {u"unknown.zzz", kHresultScriptType, u""},
      {u"noextension", kHresultScriptType, u""},
      {u"dir.qvs/noextension", kHresultScriptType, u""},
  };
  for (const Case& c : cases) {
    // The old value must be gone after a failure too, so a caller cannot go on with the language
    // of an earlier file.
    std::u16string language = u"stale";
    EXPECT_EQ(LanguageOfFile(c.file, &language), c.result) << Utf16ToUtf8(c.file);
    EXPECT_EQ(language, c.language) << Utf16ToUtf8(c.file);
  }
}

TEST_F(MScriptTest, TheNamedItemsAreTheScriptingObjectByTheirExactNames) {
  for (const char16_t* name : {u"Scriptig", u"Norvane"}) {
    IUnknown* object = nullptr;
    ITypeInfo* info = nullptr;
    ASSERT_EQ(host_->GetItemInfo(name, SCRIPTINFO_IUNKNOWN | SCRIPTINFO_ITYPEINFO, &object, &info),
              S_OK)
        << Utf16ToUtf8(name);
    // The cast goes through Scripting to pick one definite IUnknown base, since the comparison is
    // of plain pointers.
    EXPECT_EQ(object, static_cast<IUnknown*>(static_cast<Scripting*>(scripting_)));
    EXPECT_NE(info, nullptr);
    // GetItemInfo hands out a counted reference for the object and for the type information, and
    // the caller releases both.
    object->Release();
    if (info != nullptr) info->Release();
  }
  // A near miss and two names in the wrong case: the host compares exactly, although VBScript
  // itself ignores case.
  for (const char16_t* name : {u"Scripting", u"scriptig", u"NORVANE"}) {
    IUnknown* object = nullptr;
    EXPECT_EQ(host_->GetItemInfo(name, SCRIPTINFO_IUNKNOWN, &object, nullptr),
              TYPE_E_ELEMENTNOTFOUND_SCRIPT)
        << Utf16ToUtf8(name);
    EXPECT_EQ(object, nullptr);
  }
  // A macro that is not interactive has no window for its boxes.
  WindowHandle window = 7;
  EXPECT_EQ(host_->GetWindow(&window), E_FAIL);
  EXPECT_EQ(window, 0u);
}

TEST_F(MScriptTest, TheHostsCountHoldsWhenTwoThreadsReleaseItAtOnce) {
  // The macro command and the script thread each hold and release the host.
  constexpr int kTurns = 100000;
  // Each turn takes a reference before giving one back, so the count stays between 1 and 3 and the
  // host cannot go while the threads run. A count that was not atomic would lose updates over the
  // 200000 pairs.
  auto churn = [this] {
    for (int i = 0; i < kTurns; ++i) {
      host_->AddRef();
      host_->Release();
    }
  };
  std::thread first(churn);
  std::thread second(churn);
  first.join();
  second.join();
  // The fixture's one reference plus this one makes 2; any lost or doubled step above would give
  // another number.
  EXPECT_EQ(host_->AddRef(), 2u);
  EXPECT_EQ(host_->Release(), 1u);
}

}  // namespace
}  // namespace norvane::scripting
