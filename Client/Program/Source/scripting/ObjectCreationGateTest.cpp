/*
 * Checks the gate with fake classes whose objects accept, refuse or do not know IObjectSafety, and
 * whose registry marks each test writes itself. The fixture installs the gate and registers the
 * factories. The tests then create objects on script threads at chosen levels, on the test's own
 * thread, through a wrapped factory directly, and from macro code. A global count of live probes
 * shows whether refused objects were released.
 */
#include "Client/Program/Source/scripting/ObjectCreationGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "Client/Program/Source/scripting/MacroContext.h"
#include "Client/Program/Source/scripting/ScriptingTestSupport.h"
#include "Platform/com/Apartments.h"
#include "Platform/com/ObjectSafety.h"
#include "Platform/core/Registry.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/script/VbsRuntime.h"

namespace norvane {
namespace {

namespace reg = registry;

// The three modes lead ObjectSafetyTest to 1, 0 and -1 in this order.
enum class Safety { kAccepts, kRefuses, kNone };

// An automation object that answers IObjectSafety as its mode says. It
// counts the objects alive, so a refused creation shows it let go.
std::atomic<int> g_probesAlive{0};

class SafetyProbe final : public IDispatch, public IObjectSafety {
 public:
  explicit SafetyProbe(Safety safety) : safety_(safety) { ++g_probesAlive; }
  HRESULT QueryInterface(const IID& iid, void** object) override {
    // IUnknown is answered through the IDispatch base each time. The class has two IUnknown bases,
    // so a direct cast would be ambiguous and the object's identity has to come from one of them.
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
    } else if (iid == IID_IObjectSafety && safety_ != Safety::kNone) {
      *object = static_cast<IObjectSafety*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG count = --references_;
    if (count == 0) {
      --g_probesAlive;
      delete this;
    }
    return count;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    return S_OK;
  }
  HRESULT GetInterfaceSafetyOptions(const IID&, DWORD* supported, DWORD* enabled) override {
    *supported = *enabled = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
    return S_OK;
  }
  // Accepts exactly the request that ObjectSafetyTest makes. Another interface or mask fails, so a
  // change to that request would show up as a refusal.
  HRESULT SetInterfaceSafetyOptions(const IID& iid, DWORD mask, DWORD) override {
    return safety_ == Safety::kAccepts && iid == IID_IDispatch &&
                   mask == INTERFACESAFE_FOR_UNTRUSTED_CALLER
               ? S_OK
               : E_FAIL;
  }

 private:
  // Private, so that a probe can end only through Release, which keeps the live count right.
  ~SafetyProbe() = default;
  const Safety safety_;
  std::atomic<ULONG> references_{1};
};

class ProbeFactory final : public IClassFactory {
 public:
  explicit ProbeFactory(Safety safety) : safety_(safety) {}
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  // Never deletes: the factories are members of the fixture, not heap objects. The count is public
  // so that a test can compare it before and after.
  ULONG Release() override { return --references; }
  HRESULT CreateInstance(IUnknown*, const IID& iid, void** object) override {
    auto* probe = new SafetyProbe(safety_);
    const HRESULT hr = probe->QueryInterface(iid, object);
    // The probe starts at 1, the query makes it 2 and this leaves 1 for the caller. If the query
    // failed, this frees the probe and the live count drops back.
    probe->Release();
    return hr;
  }
  HRESULT LockServer(bool) override { return S_OK; }

  std::atomic<ULONG> references{1};

 private:
  const Safety safety_;
};

// The registry marks of one class.
struct Marks {
  // The test tables fill these fields by position, so their order matters: {false, true} sets the
  // kill bit alone and {false, false, true} script blocking alone.
  bool safeCategory = false;
  bool killBit = false;
  bool scriptBlocking = false;
};

// Gives each number its own class. TearDown does not remove registry marks, so the tests use
// separate ranges (from 1, 100, 200 and 300) to keep the marks of one out of another.
CLSID ClassNumber(std::uint32_t n) {
  return CLSID{0x6e2f0000u + n, 0x31c4, 0x4a9d, {0x8a, 0x55, 0x2b, 0x17, 0x90, 0xc3, 0x4e, 0x6d}};
}

// A failed ASSERT leaves only this function; the calling test goes on with the failure recorded.
void Mark(const CLSID& clsid, const Marks& marks) {
  const std::string name = GuidToString(clsid);
  if (marks.safeCategory) {
    ASSERT_EQ(reg::WriteString(reg::kClassesRoot,
                               "CLSID\\" + name + "\\Implemented Categories\\" +
                                   GuidToString(CATID_SafeForScripting),
                               "", "safe"),
              reg::kSuccess);
  }
  if (marks.killBit) {
    // 0x401 carries another bit beside 0x400, which shows that the gate tests the bit and does not
    // compare the whole value.
    ASSERT_EQ(
        reg::WriteDword(reg::kLocalMachine,
                        "Software\\Microsoft\\Internet Explorer\\ActiveX Compatibility\\" + name,
                        "Compatibility Flags", 0x401),
        reg::kSuccess);
  }
  if (marks.scriptBlocking) {
    ASSERT_EQ(reg::WriteString(reg::kClassesRoot, "CLSID\\" + name + "\\InProcServer32",
                               "ScriptBlockingInProcServer32", "/blocker.so"),
              reg::kSuccess);
  }
}

// Classes registered by this process, made on the thread that asks.
struct ObjectCreationGate : testing::Test {
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    InstallObjectCreationGate();
  }
  void TearDown() override {
    // Revoking needs COM still initialised on this thread, so CoUninitialize comes last. The empty
    // gate replaces the one from SetUp, so it does not stay in place after the test.
    for (DWORD cookie : cookies_) EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    InstallCreationGate(CreationGate{});
    CoUninitialize();
  }
  CLSID registerClass(std::uint32_t n, ProbeFactory* factory, const Marks& marks) {
    const CLSID clsid = ClassNumber(n);
    DWORD cookie = 0;
    // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void.
    EXPECT_EQ(
        CoRegisterClassObject(clsid, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
        S_OK);
    cookies_.push_back(cookie);
    Mark(clsid, marks);
    return clsid;
  }
  // The result of creating the class as a script engine does, on a script
  // thread of a macro at `level`.
  HRESULT createOnScriptThread(const CLSID& clsid, int level) {
    auto* context = new scripting::MacroContext(nullptr);
    context->setLevel(level);
    // Starts as a failure, so a thread body that did not run cannot pass for a successful
    // creation.
    HRESULT hr = E_FAIL;
    {
      // The inner block destroys the thread object before the context it was given is released and
      // before the result is returned.
      scripting_test::TestScriptThread thread(context);
      thread.start([&] {
        // COM is initialised per thread, so the new thread needs its own call, paired with the
        // CoUninitialize below.
        EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        IDispatch* made = nullptr;
        hr = CoCreateInstance(clsid, nullptr, 23, IID_IDispatch, reinterpret_cast<void**>(&made));
        if (made != nullptr) made->Release();
        CoUninitialize();
      });
    }
    context->Release();
    return hr;
  }

  // Outlive the registrations, which TearDown revokes.
  ProbeFactory accepting{Safety::kAccepts}, refusing{Safety::kRefuses}, plain{Safety::kNone};
  std::vector<DWORD> cookies_;
};

// The rows pair up to separate the rules. With the safe category at level 3, the refusing probe
// still fails, since its 0 is final, while the plain probe at level 2 passes, since -1 falls back
// on the category. The kill bit rows repeat at levels 3, 4 and 5 to show that no level lifts it.
TEST_F(ObjectCreationGate, BelowLevelFourOnlySafeObjectsPassAndKillBitsStopEveryLevel) {
  const struct {
    const char* name;
    ProbeFactory* factory;
    Marks marks;
    int level;
    HRESULT expected;
  } rows[] = {
      {"accepts untrusted callers", &accepting, {}, 3, S_OK},
      {"refuses untrusted callers", &refusing, {}, 3, CLASS_E_NOTLICENSED},
      {"refuses but is in the safe category", &refusing, {true}, 3, CLASS_E_NOTLICENSED},
      {"no object safety", &plain, {}, 3, CLASS_E_NOTLICENSED},
      {"no object safety, safe category", &plain, {true}, 2, S_OK},
      {"refuses, highly trusted", &refusing, {}, 4, S_OK},
      {"no object safety, highly trusted", &plain, {}, 4, S_OK},
      {"kill bit, highly trusted", &accepting, {false, true}, 4, CLASS_E_NOTLICENSED},
      {"kill bit, safe category", &plain, {true, true}, 3, CLASS_E_NOTLICENSED},
      {"kill bit, completely trusted", &plain, {false, true}, 5, CLASS_E_NOTLICENSED},
      {"script blocking", &accepting, {false, false, true}, 5, kHresultScriptBlocking},
  };
  std::uint32_t n = 1;
  for (const auto& row : rows) {
    // Each row gets a new class number, so marks written for an earlier row cannot decide a later
    // one.
    const CLSID clsid = registerClass(n++, row.factory, row.marks);
    EXPECT_EQ(createOnScriptThread(clsid, row.level), row.expected) << row.name;
    // A refused object has already been made by then, so a count above 0 would mean that the gate
    // kept its reference.
    EXPECT_EQ(g_probesAlive, 0) << row.name;
  }
}

TEST_F(ObjectCreationGate, TheFrameThreadAndOtherThreadsAreNeverGated) {
  // The class would be refused on two grounds, its kill bit and its object's answer, so success
  // can only mean that the gate stood aside.
  const CLSID clsid = registerClass(100, &refusing, {false, true});
  // Even a macro's context does not make a thread a script thread: only its
  // interrupt event does.
  auto* context = new scripting::MacroContext(nullptr);
  context->setLevel(2);
  ThreadLocal::setMacroContext(context);
  IDispatch* made = nullptr;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, 23, IID_IDispatch, reinterpret_cast<void**>(&made)),
            S_OK);
  ASSERT_NE(made, nullptr);
  made->Release();
  // The thread lets go of the context before it is released, so it is not left pointing at a
  // context that may be gone.
  ThreadLocal::setMacroContext(nullptr);
  context->Release();
  EXPECT_EQ(g_probesAlive, 0);
}

TEST_F(ObjectCreationGate, AClassFactoryOfAScriptThreadTestsEveryObjectItMakes) {
  // These classes are never registered with COM. The wrapper uses the class number only to look up
  // the category, and just the first is marked.
  const CLSID safeClass = ClassNumber(200), unsafeClass = ClassNumber(201);
  Mark(safeClass, {true});
  for (const auto& [factory, clsid, expected] :
       {std::tuple{&accepting, unsafeClass, S_OK}, std::tuple{&plain, safeClass, S_OK},
        std::tuple{&plain, unsafeClass, CLASS_E_NOTLICENSED}}) {
    // Built directly on the test's thread: the wrapper's test of its objects depends on neither
    // the thread nor the level.
    auto* safe = new SafeClassFactory(factory, clsid);
    IDispatch* made = nullptr;
    EXPECT_EQ(safe->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&made)),
              expected);
    EXPECT_EQ(made != nullptr, expected == S_OK);
    if (made != nullptr) made->Release();
    // The null pointer is turned down before the inner factory is called, so no probe is made that
    // nobody could release.
    EXPECT_EQ(safe->CreateInstance(nullptr, IID_IDispatch, nullptr), E_POINTER);
    safe->Release();
    // Back to the factory's own single reference: the wrapper's destructor has returned the one
    // its constructor took.
    EXPECT_EQ(factory->references, 1u);
  }
  EXPECT_EQ(g_probesAlive, 0);
}

TEST_F(ObjectCreationGate, AFailedCreationLeavesAnotherComponentsRegistrationAlone) {
  // A class of another component whose threading model a repair could be
  // tempted to change: its failure stands and its keys stay as they are.
  const CLSID other = {
      0x3FA7DEB3, 0x6438, 0x101B, {0xAC, 0xC1, 0x00, 0xAA, 0x00, 0x42, 0x33, 0x26}};
  const std::string key = "CLSID\\" + GuidToString(other) + "\\InprocServer32";
  ASSERT_EQ(reg::WriteString(reg::kClassesRoot, key, "ThreadingModel", "Both"), reg::kSuccess);
  // Level 5, with no kill bit or script blocking marker written, keeps the gate's own refusals out
  // of the way, so the error is that of the creation itself.
  EXPECT_EQ(createOnScriptThread(other, 5), REGDB_E_CLASSNOTREG);
  std::string model;
  EXPECT_EQ(reg::ReadString(reg::kClassesRoot, key, "ThreadingModel", &model), reg::kSuccess);
  EXPECT_EQ(model, "Both");
  // Per-user class entries take precedence over the machine's, so the test also checks that no
  // copy was written there.
  reg::Key mine = 0;
  EXPECT_EQ(reg::OpenKey(reg::kCurrentUser, "Software\\Classes\\" + key, &mine),
            reg::kFileNotFound);
}

TEST_F(ObjectCreationGate, AMacrosCreateObjectIsGatedByItsLevel) {
  const CLSID accepts = registerClass(300, &accepting, {});
  const CLSID refuses = registerClass(301, &refusing, {});
  for (const auto& [progId, clsid] :
       {std::pair{"Test.Accepting", accepts}, std::pair{"Test.Refusing", refuses}}) {
    // CreateObject finds a class by its program name through this key, so the script code can name
    // the fake classes.
    ASSERT_EQ(reg::WriteString(reg::kClassesRoot, std::string(progId) + "\\CLSID", "",
                               GuidToString(clsid)),
              reg::kSuccess);
  }
  const struct {
    const char* code;
    int level;
    HRESULT expected;
  } rows[] = {
      {"Set o = CreateObject(\"Test.Accepting\")", 3, S_OK},
      {"Set o = CreateObject(\"Test.Refusing\")", 3, CLASS_E_NOTLICENSED},
      {"Set o = CreateObject(\"Test.Refusing\")", 4, S_OK},
      {"Set o = GetObject(\"\", \"Test.Refusing\")", 3, CLASS_E_NOTLICENSED},
  };
  for (const auto& row : rows) {
    auto* context = new scripting::MacroContext(nullptr);
    context->setLevel(row.level);
    HRESULT hr = E_FAIL;
    {
      scripting_test::TestScriptThread thread(context);
      thread.start([&] {
        EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        {
          // The runtime's block ends before CoUninitialize, so whatever the script's variable o
          // still holds is released while COM is up. The live count checked afterwards relies on
          // this.
          VbsRuntime runtime;
          hr = runtime.run(Utf8ToUtf16(row.code));
        }
        CoUninitialize();
      });
    }
    context->Release();
    // The refusal must come out of the script run as the gate's own code, not as a general script
    // error.
    EXPECT_EQ(hr, row.expected) << row.code << " at " << row.level;
    EXPECT_EQ(g_probesAlive, 0) << row.code;
  }
}

}  // namespace
}  // namespace norvane
