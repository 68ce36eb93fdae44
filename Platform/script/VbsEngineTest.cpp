/*
 * Runs small scripts through the script engine and checks what the host sees: values on mock
 * objects, return codes and the errors the site collects. Host objects go into the site's items,
 * are registered with AddNamedItem and are then reached by name from the script text. Interrupts
 * come from a second thread and from inside a host call. One test drives VbsRuntime directly,
 * without a site. Mocks and windows are declared before the engine that holds them, so they are
 * destroyed after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "Platform/core/Utf16Text.h"
#include "Platform/script/ActiveScript.h"
#include "Platform/script/VbsBoxes.h"
#include "Platform/script/VbsErrors.h"
#include "Platform/script/VbsRuntime.h"
#include "Platform/script/VbsTestObjects.h"

namespace norvane {
namespace {

using vbs_test::CallText;
using vbs_test::EnumTypeLib;
using vbs_test::MockObject;
using vbs_test::SiteWindow;
using vbs_test::Text;

struct Engine : vbs_test::ScriptEngine {
  Engine() : ScriptEngine(u"vbscript") {}
};

TEST(VbsEngine, NamedItemsComeFromTheSiteAndGlobalMembersAnswerNames) {
  MockObject application;
  application.value("X", VbsValue::integer(5));
  MockObject scripting;
  scripting.value("StatusText", VbsValue());
  Engine engine;
  engine.site.items[u"Norvane"] = &application;
  engine.site.items[u"Scriptig"] = &scripting;
  ASSERT_EQ(engine.script->AddNamedItem(u"Norvane", SCRIPTITEM_ISVISIBLE), S_OK);
  ASSERT_EQ(
      engine.script->AddNamedItem(u"Scriptig", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS),
      S_OK);
  // The site has no item of this name, so the failure comes at registration and not when a script
  // first uses it.
  EXPECT_EQ(engine.script->AddNamedItem(u"Missing", SCRIPTITEM_ISVISIBLE),
            TYPE_E_ELEMENTNOTFOUND_SCRIPT);
  // SCRIPTITEM_GLOBALMEMBERS makes the bare StatusText land on the scripting mock and not in a new
  // script variable, while X still needs its Norvane prefix.
  ASSERT_EQ(engine.run(u"StatusText = \"a\" & Norvane.X"), S_OK);
  EXPECT_EQ(Text(scripting.stored("StatusText")), "String:a5");
  IActiveScriptParse* none = nullptr;
  EXPECT_EQ(CreateScriptEngine(u"Perl", &none), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(none, nullptr);
}

TEST(VbsEngine, AHostFailureReachesTheSiteWithItsSourceAndDescription) {
  MockObject host;
  // The mock fails as an Automation server does: it returns DISP_E_EXCEPTION and allocates the
  // strings, which then belong to the receiver of the EXCEPINFO.
  host.member("Save", [](const std::vector<VbsValue>&, VbsValue*, EXCEPINFO* exception) {
    exception->scode = static_cast<SCODE>(0x80041222u);
    exception->bstrSource = SysAllocString(u"Norvane");
    exception->bstrDescription = SysAllocString(u"The record is locked.");
    return DISP_E_EXCEPTION;
  });
  Engine engine;
  engine.site.items[u"host"] = &host;
  engine.script->AddNamedItem(u"host", SCRIPTITEM_ISVISIBLE);
  EXCEPINFO exception{};
  EXPECT_EQ(engine.run(u"x = 1\r\n  host.Save\r\n", &exception), DISP_E_EXCEPTION);
  EXPECT_EQ(exception.scode, static_cast<SCODE>(0x80041222u));
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  ASSERT_EQ(engine.site.errors.size(), 1u);
  const auto& reported = engine.site.errors[0];
  EXPECT_EQ(reported.code, static_cast<HRESULT>(0x80041222u));
  EXPECT_EQ(reported.source, u"Norvane");
  EXPECT_EQ(reported.description, u"The record is locked.");
  // Lines and characters count from 0: host.Save is on the second line after two blanks, hence 1
  // and 2.
  EXPECT_EQ(reported.lineNumber, 1u);
  EXPECT_EQ(reported.character, 2);
  EXPECT_EQ(reported.line, u"  host.Save");

  Engine syntax;
  // The block is never closed, so compilation stops with 1014, which VbsErrorCode turns into
  // 0x800A03F6.
  EXPECT_EQ(syntax.run(u"If a Then\n"), DISP_E_EXCEPTION);
  ASSERT_EQ(syntax.site.errors.size(), 1u);
  EXPECT_EQ(syntax.site.errors[0].code, VbsErrorCode(kVbsExpectedEnd));
}

TEST(VbsEngine, TheScriptDispatchCallsTheScriptsProcedures) {
  Engine engine;
  ASSERT_EQ(engine.run(u"Function P_E(a, b)\n P_E = b & a\nEnd Function"), S_OK);
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(engine.script->GetScriptDispatch(nullptr, &dispatch), S_OK);
  // The lower-case name still finds P_E, and the values show the argument order: b & a is "a" & 1,
  // where swapped arguments would give "1a".
  EXPECT_EQ(vbs_test::CallByName(dispatch, u"p_e", {VbsValue::integer(1), VbsValue::string(u"a")}),
            "String:a1");
  dispatch->Release();
}

TEST(VbsEngine, AnInterruptFromAnotherThreadEndsALoopAsTheUsersCancel) {
  Engine engine;
  auto running = std::async(std::launch::async, [&] { return engine.run(u"Do : Loop"); });
  // Gives the other thread time to get into the loop, which never ends by itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXCEPINFO exception{};
  exception.scode = static_cast<SCODE>(0x80041206u);
  exception.bstrSource = SysAllocString(u"Norvane");
  exception.bstrDescription = SysAllocString(u"The user has interrupted this operation.");
  ASSERT_EQ(engine.script->InterruptScriptThread(SCRIPTTHREADID_ALL, &exception, 0), S_OK);
  // The strings are freed while the script may still be running, so the engine has to keep its own
  // copy; the description checked at the end comes from that copy.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(running.get(), DISP_E_EXCEPTION);
  ASSERT_EQ(engine.site.errors.size(), 1u);
  EXPECT_EQ(engine.site.errors[0].code, static_cast<HRESULT>(0x80041206u));
  EXPECT_EQ(engine.site.errors[0].description, u"The user has interrupted this operation.");
}

// The frame thread interrupts while the script thread may be closing its
// engine or starting it again: the interrupt meets a whole run-time or
// none (E_UNEXPECTED), for both languages.
TEST(VbsEngine, InterruptsMeetARunTimeOrNoneWhileTheEngineClosesAndStartsAgain) {
  for (const char16_t* language : {u"vbscript", u"jscript"}) {
    SCOPED_TRACE(Utf16ToUtf8(language));
    vbs_test::ScriptEngine engine(language);
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
      while (!done) {
        // Both results are acceptable because the call can land on either side of Close.
        const HRESULT hr = engine.script->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, 0);
        if (hr != S_OK && hr != E_UNEXPECTED) ADD_FAILURE() << std::hex << hr;
      }
    });
    for (int i = 0; i < 200; ++i) {
      engine.script->Close();
      engine.script->SetScriptSite(&engine.site);
      ASSERT_EQ(engine.parse->InitNew(), S_OK);
    }
    // Set before join, as the interrupter leaves its loop only on this flag.
    done = true;
    interrupter.join();
  }
}

TEST(VbsEngine, AnInterruptInsideAHostCallEndsTheScriptRightAfterIt) {
  MockObject host;  // outlives the engine, which holds it
  Engine engine;
  host.member("Halt", [&](const std::vector<VbsValue>&, VbsValue*, EXCEPINFO*) {
    EXCEPINFO halt{};
    halt.scode = static_cast<SCODE>(0x8004123cu);
    // The host call itself succeeds, so this request alone ends the script with 0x8004123c.
    engine.script->InterruptScriptThread(SCRIPTTHREADID_CURRENT, &halt, 0);
    return S_OK;
  });
  engine.site.items[u"host"] = &host;
  engine.script->AddNamedItem(u"host", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS);
  EXPECT_EQ(engine.run(u"Halt : after = 1"), DISP_E_EXCEPTION);
  ASSERT_EQ(engine.site.errors.size(), 1u);
  EXPECT_EQ(engine.site.errors[0].code, static_cast<HRESULT>(0x8004123cu));
  EXPECT_EQ(host.calls().size(), 1u);
}

TEST(VbsEngine, ATypeLibrarysEnumerationValuesAreReadOnlyGlobals) {
  EnumTypeLib library;
  VbsRuntime runtime;
  ASSERT_EQ(runtime.addTypeLibConstants(&library), S_OK);
  // The second name is in capitals to show that the constants are found without regard to case.
  ASSERT_EQ(runtime.run(u"x = qvxReadFormatCSV + QVXREADOPTIONFIELDHEADING"), S_OK);
  EXPECT_EQ(Text(runtime.global(u"x")), "Long:256");
  EXPECT_EQ(runtime.run(u"qvxReadFormatCSV = 3"), VbsErrorCode(kVbsIllegalAssignment));
}

// A box that answers its buttons' second choice and counts its showings.
class AnsweringBoxes final : public VbsBoxes {
 public:
  // Answers 2, the value of vbCancel, and records the owner, so a box refused before it is shown
  // leaves no entry.
  HRESULT messageBox(WindowHandle owner, const std::u16string&, std::int32_t, const std::u16string&,
                     std::int32_t* answer) override {
    owners.push_back(owner);
    *answer = 2;
    return S_OK;
  }
  HRESULT inputBox(WindowHandle owner, const std::u16string&, const std::u16string&,
                   const std::u16string&, bool* given, std::u16string* answer) override {
    owners.push_back(owner);
    *given = true;
    *answer = u"typed";
    return S_OK;
  }
  std::vector<WindowHandle> owners;
};

TEST(VbsEngine, BoxesOwnTheSitesWindowAndAreRefusedWhenItGivesNone) {
  AnsweringBoxes boxes;
  // InstallVbsBoxes hands back the boxes it replaces; the last line of the test puts them back,
  // because this local object is about to go away.
  VbsBoxes* previous = InstallVbsBoxes(&boxes);
  SiteWindow window;
  window.window = 42;
  Engine engine;
  engine.site.window = &window;
  // Any answer but vbCancel would raise error 5 and make run fail, so S_OK proves that the mock's
  // 2 reached the script.
  EXPECT_EQ(engine.run(u"If MsgBox(\"t\", vbOKCancel) <> vbCancel Then Err.Raise 5"), S_OK);
  window.answer = E_FAIL;
  EXPECT_EQ(engine.run(u"MsgBox \"t\", vbOKCancel"), DISP_E_EXCEPTION);
  ASSERT_FALSE(engine.site.errors.empty());
  EXPECT_EQ(engine.site.errors.back().code, VbsErrorCode(70));
  EXPECT_EQ(engine.site.errors.back().description, u"Permission denied");
  Engine windowless;
  EXPECT_EQ(windowless.run(u"x = InputBox(\"t\")"), DISP_E_EXCEPTION);
  // One entry, 42: the two refused boxes never got as far as AnsweringBoxes.
  EXPECT_EQ(boxes.owners, std::vector<WindowHandle>{42});
  InstallVbsBoxes(previous);
}

}  // namespace
}  // namespace norvane
