// A macro that plays another through Play: the call crosses to this
// thread's Application object, which runs the played macro's command and
// hands back a waiter for its end, while this thread serves the calls and
// the completions as the frame thread does.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Client/Program/Source/automation/AutomationServices.h"
#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/scripting/MApplication.h"
#include "Client/Program/Source/scripting/MScripting.h"
#include "Client/Program/Source/scripting/RealMacroCommand.h"
#include "Client/Program/Source/scripting/ScriptObjectFactories.h"
#include "Client/Program/Source/scripting/ScriptWrapper.h"
#include "Client/Program/Source/scripting/ScriptingTestSupport.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/com/TypeLib.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/RegistryTestSupport.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using scripting::RealMacroCommand;

ThreadId g_frameThread = 0;

bool PostToThisThread(std::function<void()> task) {
  return MessageLoop::postTask(g_frameThread, std::move(task)) == kPlatformOk;
}

// What the fixture installs replaces what the program's wiring, made once
// for the process by the tests before, installed: it is put back at the end.
class MacroPlayRoad : public registry::testing_support::PrivateConfigTest {
 protected:
  void SetUp() override {
    posterBefore_ = scripting::InstalledFrameTaskPoster();
    hooksBefore_ = scripting::FrameHooks();
    for (int slot = 0; slot < kFactorySlotCount; ++slot)
      makersBefore_[slot] = InstalledFactoryMaker(static_cast<FactorySlot>(slot));
    PrivateConfigTest::SetUp();
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    g_frameThread = MessageLoop::attachCurrentThread();
    ITypeLib* library = scripting_test::LoadProgramTypeLibrary();
    ASSERT_NE(library, nullptr);
    automation::SetAutomationTypeLibrary(library);
    scripting::SetWrapperTypeLibrary(library);
    ITypeInfo* application = nullptr;
    ASSERT_EQ(library->GetTypeInfoOfGuid(automation::IID__Application, &application), S_OK);
    automation::SApplication::instance().setTypeInfo(application);
    application->Release();
    library->Release();
    scripting::InstallFrameTaskPoster(&PostToThisThread);
    SetFactoryMaker(FactorySlot::kScript, &scripting::MakeScriptFactory);
    SetFactoryMaker(FactorySlot::kMScripting, &scripting::MakeScriptingFactory);
    SetFactoryMaker(FactorySlot::kMApplication, &scripting::MakeApplicationFactory);
    ASSERT_TRUE(StartFactoryThread());
    general_ = testing_env::makeTempFolder("general");
    ASSERT_EQ(SetRegistryString("Shared Macro Directory", "", general_.c_str(), nullptr),
              registry::kSuccess);
    scripting::MacroFrameHooks hooks;
    hooks.frameApplication = [] { return automation::SApplication::instance().face(); };
    scripting::InstallMacroFrameHooks(hooks);
  }
  void TearDown() override {
    RealMacroCommand::stopAll();
    EXPECT_TRUE(linktest::PumpUntil([] { return RealMacroCommand::runningCount() == 0; }));
    scripting::InstallMacroFrameHooks(hooksBefore_);
    StopFactoryThread();
    for (int slot = 0; slot < kFactorySlotCount; ++slot)
      SetFactoryMaker(static_cast<FactorySlot>(slot), makersBefore_[slot]);
    scripting::InstallFrameTaskPoster(posterBefore_);
    CoUninitialize();
  }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(general_ + "/" + name + ".qvs", std::ios::binary) << text;
  }
  // Plays the general macro of that name until its command has ended; its
  // final status.
  static HRESULT playToEnd(const char16_t* name) {
    auto* command = new RealMacroCommand(nullptr);
    command->setName(name, scripting::kPlayGeneral);
    HRESULT status = command->run();
    if (SUCCEEDED(status)) {
      // The host's status is final before its end reaches the command on
      // this thread; the command has ended once it is completed.
      EXPECT_TRUE(linktest::PumpUntil([&] { return command->completed(); }));
      status = command->status();
    }
    command->Release();
    return status;
  }

  std::string general_;
  uitest::LibraryStrings strings_;
  scripting::FrameTaskPoster posterBefore_ = nullptr;
  scripting::MacroFrameHooks hooksBefore_;
  FactoryMaker makersBefore_[kFactorySlotCount] = {};
};

TEST_F(MacroPlayRoad, AMacroThatPlaysItselfStopsAtTheLimitOfMacrosRunningAtOnce) {
  write("self", "Play \"self\"\r\n");
  EXPECT_EQ(playToEnd(u"self"), scripting::kHresultTooManyMacros);
  EXPECT_EQ(RealMacroCommand::runningCount(), 0);
}

TEST_F(MacroPlayRoad, PlayWithAnyDatabaseLocationSearchesEverywhereAndReturnsThePlayedResult) {
  // The locations by number: the type library's constants are known to
  // the engine only when the library is registered.
  write("target", "StatusText = CommandLine\r\n");
  // qvxPlayAnyDatabase: every negative location but -1 searches as qvxPlayAny.
  write("caller", "Play \"target,x\", -3\r\n");
  EXPECT_EQ(playToEnd(u"caller"), S_OK);
  // qvxPlayDatabase: only the database's macros, and there is none.
  write("narrow", "Play \"target\", 3\r\n");
  EXPECT_EQ(playToEnd(u"narrow"), scripting::kHresultMacroNotFound);
  // A played macro's failure is the result of Play.
  write("failing", "Err.Raise 5\r\n");
  write("outer", "Play \"failing\", 0\r\n");
  EXPECT_TRUE(FAILED(playToEnd(u"outer")));
}

}  // namespace
}  // namespace norvane
