#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "Platform/com/SafeArray.h"
#include "Platform/core/Thread.h"
#include "Platform/script/ActiveScript.h"
#include "Platform/script/JsEngine.h"
#include "Platform/script/VbsTestObjects.h"

namespace norvane {
namespace {

using vbs_test::EnumTypeLib;
using vbs_test::MockObject;
using vbs_test::Text;

struct JsEngine : vbs_test::ScriptEngine {
  JsEngine() : ScriptEngine(u"JScript") {}
  // Items "Norvane" (visible) and "Scriptig" (visible, its members global).
  void items(MockObject* application, MockObject* scripting) {
    site.items[u"Norvane"] = application;
    site.items[u"Scriptig"] = scripting;
    EXPECT_EQ(script->AddNamedItem(u"Norvane", SCRIPTITEM_ISVISIBLE), S_OK);
    EXPECT_EQ(script->AddNamedItem(u"Scriptig", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS),
              S_OK);
  }
};

TEST(JsEngine, GlobalMembersAndVisibleItemsAnswerTheirNames) {
  MockObject application;
  application.value("Version", VbsValue::integer(5));
  MockObject fields;
  fields.defaultHandler_ = [](const std::vector<VbsValue>& a, VbsValue* out, EXCEPINFO*) {
    *out = VbsValue::string(u"field " + a.at(0).text());
    return S_OK;
  };
  MockObject record;
  record.indexed("Fields", [&](const std::vector<VbsValue>& a, VbsValue* out, EXCEPINFO*) {
    *out = VbsValue::string(u"value of " + a.at(0).text());
    return S_OK;
  });
  MockObject scripting;
  scripting.method("Select");
  scripting.value("StatusText", VbsValue());
  scripting.value("Record", VbsValue::object(&record));
  scripting.value("Name", VbsValue::string(u"host"));
  JsEngine engine;
  engine.items(&application, &scripting);
  ASSERT_EQ(engine.run(u"var n = 2, Name = 'mine';\n"
                       u"function twice(x) { return x * n; }\n"
                       u"Select(\"Name\", \"x\");\n"
                       u"StatusText = \"a\" + Norvane.Version + twice(2) + typeof Norvane + Name;\n"
                       u"var rec = Record; Scriptig.StatusText += \"|\" + rec.fields(\"Name\");\n"
                       u"n = 3; Select(twice(1));"),
            S_OK);
  ASSERT_EQ(scripting.calls().size(), 6u);
  EXPECT_EQ(vbs_test::CallText(scripting.calls()[0]), "Select(String:Name,String:x)");
  EXPECT_EQ(vbs_test::CallText(scripting.calls().back()), "Select(Long:3)");
  // The script's own variable of a member's name is the script's.
  EXPECT_EQ(Text(scripting.stored("StatusText")), "String:a54functionmine|value of Name");
  EXPECT_EQ(Text(scripting.stored("Name")), "String:host");
  EXPECT_TRUE(engine.site.errors.empty());
  // The script's own function of a member's name is the script's.
  ASSERT_EQ(engine.run(u"function Select(a) { StatusText = 'own ' + a; }\nSelect(1);"), S_OK);
  EXPECT_EQ(Text(scripting.stored("StatusText")), "String:own 1");
  EXPECT_EQ(scripting.calls().size(), 7u);  // the put only
  // A name nobody defines is the language's ReferenceError.
  EXPECT_EQ(engine.run(u"Unknown();"), DISP_E_EXCEPTION);
  ASSERT_EQ(engine.site.errors.size(), 1u);
  EXPECT_EQ(engine.site.errors[0].code, static_cast<HRESULT>(0x800A1391u));
  EXPECT_EQ(engine.site.errors[0].source, u"Microsoft JScript runtime error");
}

// An object whose every member answers a SAFEARRAY of three strings with
// the lower bound 1.
class ArrayObject final : public IDispatch {
 public:
  HRESULT QueryInterface(const IID&, void** object) override {
    *object = this;
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, OLECHAR**, UINT, LCID, DISPID* ids) override {
    ids[0] = 1;
    return S_OK;
  }
  HRESULT Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    SAFEARRAYBOUND bound{3, 1};
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bound);
    for (std::int32_t i = 1; i <= 3; ++i) {
      VARIANT item;
      VbsValue::string(std::u16string(1, static_cast<char16_t>(u'a' + i - 1))).copyTo(&item);
      EXPECT_EQ(SafeArrayPutElement(array, &i, &item), S_OK);
      VariantClear(&item);
    }
    result->vt = VT_ARRAY | VT_VARIANT;
    result->parray = array;
    return S_OK;
  }
};

TEST(JsEngine, CollectionsWalkThroughEnumeratorAndArraysThroughVBArray) {
  MockObject records;
  records.items_ = {VbsValue::integer(1), VbsValue::string(u"two"), VbsValue::real(3.5)};
  ArrayObject list;
  MockObject scripting;
  scripting.value("Records", VbsValue::object(&records));
  scripting.value("List", VbsValue::object(&list));
  scripting.value("Result", VbsValue());
  JsEngine engine;
  engine.items(&scripting, &scripting);
  ASSERT_EQ(engine.run(u"var n = 0, seen = '';\n"
                       u"var e = new Enumerator(Records);\n"
                       u"for (; !e.atEnd(); e.moveNext()) { n++; seen += e.item(); }\n"
                       u"e.moveFirst();\n"
                       u"var v = new VBArray(List.Items);\n"
                       u"var a = v.toArray();\n"
                       u"Result = n + seen + e.item() + '|' + a.length + a.join('') + v.lbound() +"
                       u" v.ubound() + v.getItem(2) + v.dimensions();"),
            S_OK)
      << (engine.site.errors.empty() ? "" : Utf16ToUtf8(engine.site.errors[0].description));
  EXPECT_EQ(Text(scripting.stored("Result")), "String:31two3.51|3abc13b1");
  // A value that is no collection, and an array index out of range.
  EXPECT_EQ(engine.run(u"new Enumerator(3);"), DISP_E_EXCEPTION);
  EXPECT_EQ(engine.run(u"new VBArray(List.Items).getItem(4);"), DISP_E_EXCEPTION);
  ASSERT_EQ(engine.site.errors.size(), 2u);
  EXPECT_EQ(engine.site.errors[0].code, static_cast<HRESULT>(0x800A01C3u));
  EXPECT_EQ(engine.site.errors[1].code, static_cast<HRESULT>(0x800A0009u));
}

TEST(JsEngine, ActiveXObjectMakesTheLayersObjectsAndRefusesUnknownNames) {
  std::string path = testing::TempDir() + "/js-engine-activex.txt";
  std::ofstream(path) << "line one";
  MockObject host;
  host.value("Result", VbsValue());
  JsEngine engine;
  engine.items(&host, &host);
  std::u16string text =
      u"var fso = new ActiveXObject('Scripting.FileSystemObject');\n"
      u"var p = '" +
      Utf8ToUtf16(path) +
      u"';\n"
      u"var s = fso.OpenTextFile(p);\n"
      u"Result = fso.FileExists(p) + ':' + s.ReadAll() + ':' + s.AtEndOfStream;\n"
      u"try { new ActiveXObject('No.Such.Class'); } catch (e) {\n"
      u"  Result += ':' + (e.number >>> 0).toString(16);\n"
      u"}";
  ASSERT_EQ(engine.run(text.c_str()), S_OK)
      << (engine.site.errors.empty() ? "" : Utf16ToUtf8(engine.site.errors[0].description));
  EXPECT_EQ(Text(host.stored("Result")), "String:true:line one:true:800a01ad");
  std::remove(path.c_str());
}

TEST(JsEngine, ATypeLibrarysConstantsAreReadOnlyGlobals) {
  EnumTypeLib library;
  JsRuntime runtime;
  ASSERT_EQ(runtime.addTypeLibConstants(&library), S_OK);
  ASSERT_EQ(runtime.run(u"var x = qvxReadFormatCSV + qvxReadOptionFieldHeading;\n"
                        u"if (x !== 256) throw new Error('x is ' + x);"),
            S_OK)
      << Utf16ToUtf8(runtime.lastError().description);
  EXPECT_EQ(runtime.run(u"qvxReadFormatCSV = 3;"), static_cast<HRESULT>(0x800A138Fu));
  EXPECT_EQ(runtime.run(u"if (qvxReadFormatCSV !== 0) throw 1;"), S_OK);
}

TEST(JsEngine, TheScriptDispatchCallsTheScriptsFunctions) {
  JsEngine engine;
  ASSERT_EQ(engine.run(u"function P_E(a, b) { return b + a; }\nvar notAFunction = 1;"), S_OK);
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(engine.script->GetScriptDispatch(nullptr, &dispatch), S_OK);
  EXPECT_EQ(vbs_test::CallByName(dispatch, u"P_E", {VbsValue::integer(1), VbsValue::string(u"a")}),
            "String:a1");
  // Names as the language has them: exactly, and functions only.
  EXPECT_EQ(vbs_test::CallByName(dispatch, u"p_e", {}), "failed:80020006");
  EXPECT_EQ(vbs_test::CallByName(dispatch, u"notAFunction", {}), "failed:80020006");
  dispatch->Release();
}

// The processor time a thread has used.
std::chrono::nanoseconds ThreadTime(pthread_t thread) {
  clockid_t clock;
  timespec now{};
  if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &now) != 0) return {};
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST(JsEngine, AnInterruptFromAnotherThreadStopsALoopThatCatchesEverything) {
  for (const char16_t* loop :
       {u"while (true) {}", u"for (;;) { try { while (true) {} } catch (e) {} finally {} }"}) {
    JsEngine engine;
    std::promise<pthread_t> started;
    std::chrono::nanoseconds endTime{};
    auto running = std::async(std::launch::async, [&] {
      started.set_value(pthread_self());
      HRESULT hr = engine.run(loop);
      endTime = ThreadTime(pthread_self());
      return hr;
    });
    pthread_t thread = started.get_future().get();
    // Until the loop has surely begun.
    while (ThreadTime(thread) < std::chrono::milliseconds(20)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXCEPINFO exception{};
    exception.scode = static_cast<SCODE>(0x80041206u);
    exception.bstrSource = SysAllocString(u"Norvane");
    exception.bstrDescription = SysAllocString(u"The user has interrupted this operation.");
    std::chrono::nanoseconds interruptTime = ThreadTime(thread);
    ASSERT_EQ(engine.script->InterruptScriptThread(SCRIPTTHREADID_ALL, &exception, 0), S_OK);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(running.get(), DISP_E_EXCEPTION);
    // Counted in the script thread's own processor time, so that a loaded
    // machine does not stretch it.
    EXPECT_LT(endTime - interruptTime, std::chrono::milliseconds(100));
    ASSERT_EQ(engine.site.errors.size(), 1u);
    EXPECT_EQ(engine.site.errors[0].code, static_cast<HRESULT>(0x80041206u));
    EXPECT_EQ(engine.site.errors[0].source, u"Norvane");
    EXPECT_EQ(engine.site.errors[0].description, u"The user has interrupted this operation.");
  }
}

TEST(JsEngine, AnInterruptInsideAHostCallEndsTheScriptRightAfterIt) {
  MockObject host;
  JsEngine engine;
  host.method("Halt", [&](const std::vector<VbsValue>&, VbsValue*, EXCEPINFO*) {
    EXCEPINFO halt{};
    halt.scode = static_cast<SCODE>(0x8004123cu);
    engine.script->InterruptScriptThread(SCRIPTTHREADID_CURRENT, &halt, 0);
    return S_OK;
  });
  host.method("Save");
  engine.items(&host, &host);
  EXPECT_EQ(engine.run(u"try { Halt(); } catch (e) { Save(); }\nSave();"), DISP_E_EXCEPTION);
  ASSERT_EQ(engine.site.errors.size(), 1u);
  EXPECT_EQ(engine.site.errors[0].code, static_cast<HRESULT>(0x8004123cu));
  EXPECT_EQ(engine.site.errors[0].lineNumber, 0u);
  EXPECT_EQ(host.calls().size(), 1u);
  // Caught, it still ends the run with its error.
  // The host outlives the engine, whose collection releases it.
  MockObject halting;
  JsEngine caught;
  halting.method("Halt", [&](const std::vector<VbsValue>&, VbsValue*, EXCEPINFO*) {
    EXCEPINFO halt{};
    halt.scode = static_cast<SCODE>(0x8004123cu);
    caught.script->InterruptScriptThread(SCRIPTTHREADID_CURRENT, &halt, 0);
    return S_OK;
  });
  caught.items(&halting, &halting);
  EXPECT_EQ(caught.run(u"try { Halt(); } catch (e) {}\nvar after = 1;"), DISP_E_EXCEPTION);
  ASSERT_EQ(caught.site.errors.size(), 1u);
  EXPECT_EQ(caught.site.errors[0].code, static_cast<HRESULT>(0x8004123cu));
  // Once interrupted, a later text does not begin.
  EXPECT_EQ(engine.run(u"Save();"), DISP_E_EXCEPTION);
  EXPECT_EQ(host.calls().size(), 1u);
}

TEST(JsEngine, ErrorsReachTheSiteWithTheirLineAndHostErrorsCanBeCaught) {
  JsEngine syntax;
  EXPECT_EQ(syntax.run(u"var a = 1;\nvar b = 2;\nvar c = (;\n"), DISP_E_EXCEPTION);
  ASSERT_EQ(syntax.site.errors.size(), 1u);
  EXPECT_EQ(syntax.site.errors[0].code, static_cast<HRESULT>(0x800A03EAu));
  EXPECT_EQ(syntax.site.errors[0].lineNumber, 2u);
  EXPECT_EQ(syntax.site.errors[0].character, 0);
  EXPECT_EQ(syntax.site.errors[0].source, u"Microsoft JScript compilation error");
  EXPECT_FALSE(syntax.site.errors[0].description.empty());
  EXPECT_EQ(syntax.site.errors[0].description.find(u"(line"), std::u16string::npos);
  EXPECT_EQ(syntax.site.errors[0].line, u"var c = (;");
  // An error the script throws with a number of its own still fails the run.
  struct Thrown {
    const char16_t* text;
    HRESULT code;
    const char16_t* description;
  } thrown[] = {
      {u"var e = new Error('mine'); e.number = 5; throw e;", hresultFrom(0x800A0005u), u"mine"},
      {u"var e = new Error('zero'); e.number = 0; throw e;", hresultFrom(0x800A139Eu), u"zero"},
      {u"throw 'text';", hresultFrom(0x800A139Eu), u"text"},
  };
  for (const Thrown& t : thrown) {
    JsEngine engine;
    EXPECT_EQ(engine.run(t.text), DISP_E_EXCEPTION);
    ASSERT_EQ(engine.site.errors.size(), 1u);
    EXPECT_EQ(engine.site.errors[0].code, t.code);
    EXPECT_EQ(engine.site.errors[0].description, t.description);
  }

  MockObject host;
  host.method("Save", [](const std::vector<VbsValue>&, VbsValue*, EXCEPINFO* exception) {
    exception->scode = static_cast<SCODE>(0x80041222u);
    exception->bstrSource = SysAllocString(u"Norvane");
    exception->bstrDescription = SysAllocString(u"The record is locked.");
    return DISP_E_EXCEPTION;
  });
  host.value("Result", VbsValue());
  JsEngine engine;
  engine.items(&host, &host);
  ASSERT_EQ(engine.run(u"try { Save(); } catch (e) { Result = e.number + ':' + e.description; }"),
            S_OK);
  EXPECT_EQ(Text(host.stored("Result")),
            "String:" + std::to_string(static_cast<std::int32_t>(0x80041222u)) +
                ":The record is locked.");
  EXCEPINFO exception{};
  EXPECT_EQ(engine.run(u"var x = 1;\n  Save();\n", &exception), DISP_E_EXCEPTION);
  EXPECT_EQ(exception.scode, static_cast<SCODE>(0x80041222u));
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  ASSERT_EQ(engine.site.errors.size(), 1u);
  EXPECT_EQ(engine.site.errors[0].code, static_cast<HRESULT>(0x80041222u));
  EXPECT_EQ(engine.site.errors[0].source, u"Norvane");
  EXPECT_EQ(engine.site.errors[0].description, u"The record is locked.");
  EXPECT_EQ(engine.site.errors[0].lineNumber, 1u);
}

TEST(JsEngine, ADateRoundTripsThroughVtDate) {
  MockObject host;
  host.value("Today", VbsValue::date(38000.75));  // 14 January 2004, 18:00
  host.value("Stamp", VbsValue());
  host.value("Parts", VbsValue());
  JsEngine engine;
  engine.items(&host, &host);
  ASSERT_EQ(engine.run(u"var d = Today; Stamp = d.getVarDate();\n"
                       u"Parts = d.getFullYear() + '-' + (d.getMonth() + 1) + '-' + d.getDate() +"
                       u" ' ' + d.getHours() + ' ' + (d instanceof Date);"),
            S_OK)
      << (engine.site.errors.empty() ? "" : Utf16ToUtf8(engine.site.errors[0].description));
  VbsValue stamp = host.stored("Stamp");
  ASSERT_EQ(stamp.type(), VT_DATE);
  EXPECT_DOUBLE_EQ(stamp.variant().date, 38000.75);
  EXPECT_EQ(Text(host.stored("Parts")), "String:2004-1-14 18 true");
}

TEST(JsEngine, RunawayMemoryAndRecursionEndInErrorsOfTheLanguage) {
  struct Case {
    const char16_t* text;
    HRESULT code;
  } cases[] = {
      {u"var a = []; for (;;) a.push('x'.repeat(1000) + a.length);", hresultFrom(0x800A0007u)},
      {u"function f() { return f() + 1; }\nf();", hresultFrom(0x800A001Cu)},
      {u"function g() { return [0].map(g); }\ng();", hresultFrom(0x800A001Cu)},
      {u"var o = { get x() { return this.x; } }; o.x;", hresultFrom(0x800A001Cu)},
  };
  for (const Case& c : cases) {
    IActiveScriptParse* parse = nullptr;
    ASSERT_EQ(CreateJsEngine(&parse, 16u << 20), S_OK);
    IActiveScript* script = nullptr;
    parse->QueryInterface(IID_IActiveScript, reinterpret_cast<void**>(&script));
    vbs_test::RecordingSite site;
    script->SetScriptSite(&site);
    parse->InitNew();
    EXPECT_EQ(parse->ParseScriptText(c.text, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr),
              DISP_E_EXCEPTION);
    ASSERT_EQ(site.errors.size(), 1u) << Utf16ToUtf8(c.text);
    EXPECT_EQ(site.errors[0].code, c.code) << Utf16ToUtf8(site.errors[0].description);
    script->Close();
    script->Release();
    parse->Release();
  }
  // The script sees a RangeError, which it may catch.
  JsRuntime runtime;
  EXPECT_EQ(runtime.run(u"function f() { return f() + 1; }\n"
                        u"var caught = false;\n"
                        u"try { f(); } catch (e) { caught = e instanceof RangeError; }\n"
                        u"if (!caught) throw new Error('no RangeError');"),
            S_OK)
      << Utf16ToUtf8(runtime.lastError().description);
  // Nesting beyond what the compiler takes.
  JsEngine engine;
  std::u16string nested = std::u16string(5000, u'(') + u"1" + std::u16string(5000, u')');
  EXPECT_EQ(engine.run(nested.c_str()), DISP_E_EXCEPTION);
  ASSERT_EQ(engine.site.errors.size(), 1u);
  EXPECT_EQ(engine.site.errors[0].code, static_cast<HRESULT>(0x800A001Cu));
  // On a thread with a small stack, nesting the compiler still takes and
  // native recursion still allowed end before the stack does.
  platform::Thread small;
  std::vector<HRESULT> codes;
  const platform::SystemError started = small.start(
      [&] {
        JsEngine onSmallStack;
        std::u16string deep = std::u16string(990, u'(') + u"1" + std::u16string(990, u')');
        onSmallStack.run(deep.c_str());
        onSmallStack.run(u"function g(n) { return n ? [n - 1].map(g) : 0; }\ng(900);");
        for (const auto& error : onSmallStack.site.errors) codes.push_back(error.code);
      },
      {"small stack", 256u << 10});
  ASSERT_EQ(started, platform::kErrorSuccess);
  ASSERT_EQ(small.wait(60000), platform::WaitResult::kSignaled);
  EXPECT_EQ(codes, std::vector<HRESULT>(2, hresultFrom(0x800A001Cu)));
}

}  // namespace
}  // namespace norvane
