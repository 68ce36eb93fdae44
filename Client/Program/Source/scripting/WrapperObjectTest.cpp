/*
 * Exercises ScriptingCreateObject and WrapperObject with a fake event source that is created by
 * programmatic identifier on a script thread. The fixture builds a type library from IDL text,
 * makes four Tickers that differ in what they reveal of their class and events, and registers a
 * factory for each. Ticker::fire sends an event to the connected sink, and a FakeScriptDispatch
 * plays the script that receives it. Reference counts start at 1 and are expected back at 1, which
 * shows that the wrapper and its catcher let go of what they took.
 */
#include "Client/Program/Source/scripting/WrapperObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Client/Program/Source/scripting/EventCatcher.h"
#include "Client/Program/Source/scripting/InvokePacket.h"
#include "Client/Program/Source/scripting/MacroContext.h"
#include "Client/Program/Source/scripting/ScriptingTestSupport.h"
#include "Components/Qorv32/typegen/IdlModel.h"
#include "Platform/com/Apartments.h"
#include "Platform/com/Com.h"
#include "Platform/com/ConnectionPoints.h"
#include "Platform/core/Registry.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::scripting {
namespace {

// Ticker's class names a source interface and Quiet's does not, which is the difference the
// refusal test relies on. Of the two events, E gets a script procedure in the tests and Unhandled
// gets none.
constexpr char kEventLibrary[] = R"(
[uuid(4B2C7F10-0D5E-4F61-9C1A-7E21D05A3B01), version(1.0)]
library EventTest {
  [uuid(4B2C7F11-0D5E-4F61-9C1A-7E21D05A3B01), dual, oleautomation]
  interface ITicker : IDispatch {
    [id(1)] HRESULT Nothing();
  };
  [uuid(4B2C7F12-0D5E-4F61-9C1A-7E21D05A3B01)]
  interface TickerEvents : IDispatch {
    [id(1)] HRESULT E();
    [id(2)] HRESULT Unhandled();
  };
  [uuid(4B2C7F13-0D5E-4F61-9C1A-7E21D05A3B01)]
  coclass Ticker { [default] interface ITicker; [default, source] interface TickerEvents; };
  [uuid(4B2C7F14-0D5E-4F61-9C1A-7E21D05A3B01), dual, oleautomation]
  interface IQuiet : IDispatch {
    [id(1)] HRESULT Nothing();
  };
  [uuid(4B2C7F15-0D5E-4F61-9C1A-7E21D05A3B01)]
  coclass Quiet { [default] interface IQuiet; };
};
)";

// These three identifiers repeat uuids from the IDL text above and must change with them, or the
// lookups in SetUp fail.
constexpr IID kTickerIid = {
    0x4B2C7F11, 0x0D5E, 0x4F61, {0x9C, 0x1A, 0x7E, 0x21, 0xD0, 0x5A, 0x3B, 0x01}};
constexpr CLSID kTickerClass = {
    0x4B2C7F13, 0x0D5E, 0x4F61, {0x9C, 0x1A, 0x7E, 0x21, 0xD0, 0x5A, 0x3B, 0x01}};
constexpr IID kQuietIid = {
    0x4B2C7F14, 0x0D5E, 0x4F61, {0x9C, 0x1A, 0x7E, 0x21, 0xD0, 0x5A, 0x3B, 0x01}};

// The ids of the TickerEvents methods in the IDL text.
constexpr DISPID kEventE = 1;
constexpr DISPID kEventUnhandled = 2;

// An object that fires the events of its class through one connection
// point; with `classInfo` it also tells its class through
// IProvideClassInfo, else only through its own type information.
class Ticker final : public IDispatch,
                     public IConnectionPointContainer,
                     public IConnectionPoint,
                     public IProvideClassInfo {
 public:
  // The type infos are borrowed without a reference: the fixture holds them until TearDown.
  Ticker(ITypeInfo* own, ITypeInfo* coclass, bool classInfo, bool container)
      : own_(own), coclass_(coclass), classInfo_(classInfo), container_(container) {}

  // The two flags make the object deny an interface it does implement, so one class can play
  // several kinds of source. IConnectionPoint is not answered here and is reached through
  // FindConnectionPoint.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
    } else if (iid == IID_IConnectionPointContainer && container_) {
      *object = static_cast<IConnectionPointContainer*>(this);
    } else if (iid == IID_IProvideClassInfo && classInfo_) {
      *object = static_cast<IProvideClassInfo*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references; }
  // Reaching zero deletes nothing, because the fixture owns the object through a unique_ptr.
  ULONG Release() override { return --references; }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 1;
    return S_OK;
  }
  // With classInfo_ false, this is the only description the object gives of itself.
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    own_->AddRef();
    *info = own_;
    return S_OK;
  }
  HRESULT GetIDsOfNames(const IID&, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    return S_OK;
  }
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override {
    *point = nullptr;
    // The connection is offered under IDispatch, so asking by the identifier of TickerEvents finds
    // none.
    if (!(iid == IID_IDispatch)) return CONNECT_E_NOCONNECTION;
    *point = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT GetConnectionInterface(IID* iid) override {
    *iid = IID_IDispatch;
    return S_OK;
  }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override {
    *container = static_cast<IConnectionPointContainer*>(this);
    AddRef();
    return S_OK;
  }
  // Takes one sink at a time. The reference gained from QueryInterface stays in sink_ until
  // Unadvise, which accepts only the cookie given here, 7.
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
    if (sink_ != nullptr) return CONNECT_E_CANNOTCONNECT;
    sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&sink_));
    *cookie = 7;
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    if (cookie != 7 || sink_ == nullptr) return CONNECT_E_NOCONNECTION;
    // The field is emptied before the release, so advised() is already false while the sink is
    // being let go.
    IDispatch* sink = sink_.exchange(nullptr);
    sink->Release();
    return S_OK;
  }
  HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
  HRESULT GetClassInfo(ITypeInfo** info) override {
    coclass_->AddRef();
    *info = coclass_;
    return S_OK;
  }

  // Fires an event on the calling thread: the sink's answer, S_FALSE
  // without a sink.
  HRESULT fire(DISPID event) {
    // Read once, so that the null test and the call use the same pointer.
    IDispatch* sink = sink_;
    if (sink == nullptr) return S_FALSE;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return sink->Invoke(event, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
  }
  bool advised() const { return sink_ != nullptr; }

  // The first reference stands for the fixture's ownership, so a count of 1 means that no one else
  // holds the object.
  std::atomic<ULONG> references{1};

 private:
  ITypeInfo* own_;
  ITypeInfo* coclass_;
  const bool classInfo_;
  const bool container_;
  // Atomic because the script thread connects the sink while other threads fire events and ask
  // advised().
  std::atomic<IDispatch*> sink_{nullptr};
};

// Hands out the same Ticker on each creation, with one more reference, so a test can fire events
// from the very object the script was given.
class TickerFactory final : public IClassFactory {
 public:
  explicit TickerFactory(Ticker* ticker) : ticker_(ticker) {}
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }
  HRESULT CreateInstance(IUnknown*, const IID& iid, void** object) override {
    ++made;
    return ticker_->QueryInterface(iid, object);
  }
  HRESULT LockServer(bool) override { return S_OK; }

  std::atomic<int> made{0};

 private:
  Ticker* ticker_;
  std::atomic<ULONG> references_{1};
};

struct Registered {
  const char16_t* progId;
  Ticker* ticker;
  TickerFactory* factory;
};

class ScriptingCreateObjectTest : public testing::Test {
 protected:
  // An ASSERT that fails ends SetUp at once and leaves the later members null or empty.
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    typegen::IdlLibrary description;
    std::string error, table;
    ASSERT_TRUE(typegen::ParseIdl(kEventLibrary, &description, &error) &&
                typegen::BuildTypeTable(description, &table, &error))
        << error;
    ASSERT_EQ(LoadTypeLibFromMemory(table, &library_), S_OK);
    ASSERT_EQ(library_->GetTypeInfoOfGuid(kTickerIid, &tickerInfo_), S_OK);
    ASSERT_EQ(library_->GetTypeInfoOfGuid(kTickerClass, &tickerClass_), S_OK);
    ASSERT_EQ(library_->GetTypeInfoOfGuid(kQuietIid, &quietInfo_), S_OK);
    // The first source tells its class through IProvideClassInfo, and the second leaves only its
    // ITicker type information to go by. The third describes itself as IQuiet, whose class has no
    // events. The fourth tells its class but denies having connection points.
    withClassInfo_ = std::make_unique<Ticker>(tickerInfo_, tickerClass_, true, true);
    byLibrary_ = std::make_unique<Ticker>(tickerInfo_, tickerClass_, false, true);
    quiet_ = std::make_unique<Ticker>(quietInfo_, tickerClass_, false, true);
    noContainer_ = std::make_unique<Ticker>(tickerInfo_, tickerClass_, true, false);
    std::uint32_t n = 0;
    for (auto& [progId, ticker] :
         {std::pair{u"Test.Ticker", withClassInfo_.get()},
          std::pair{u"Test.ByLibrary", byLibrary_.get()}, std::pair{u"Test.Quiet", quiet_.get()},
          std::pair{u"Test.NoContainer", noContainer_.get()}}) {
      // Only the first field differs: n is raised before each use, so Test.Ticker gets 0x7a910001
      // and Test.NoContainer 0x7a910004.
      const CLSID clsid{
          0x7a910000u + ++n, 0x5d21, 0x4c0e, {0xa1, 0x3b, 0x6f, 0x02, 0x9d, 0x44, 0x81, 0x5c}};
      factories_.push_back(std::make_unique<TickerFactory>(ticker));
      DWORD cookie = 0;
      // The creation context 23 is 16 + 4 + 2 + 1, and CLSCTX_LOCAL_SERVER is the 4 in it, so the
      // script's request can find a factory registered this way.
      ASSERT_EQ(CoRegisterClassObject(clsid, factories_.back().get(), CLSCTX_LOCAL_SERVER,
                                      REGCLS_MULTIPLEUSE, &cookie),
                S_OK);
      cookies_.push_back(cookie);
      // CLSIDFromProgID looks up the class under this key, so a name without one, such as
      // Test.Unregistered, fails before anything is created.
      ASSERT_EQ(registry::WriteString(registry::kClassesRoot, Utf16ToUtf8(progId) + "\\CLSID", "",
                                      GuidToString(clsid)),
                registry::kSuccess);
    }
  }
  // Runs even when SetUp stopped halfway, hence the null checks. Factories are revoked and type
  // information is released while COM is still initialized.
  void TearDown() override {
    for (DWORD cookie : cookies_) EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    for (ITypeInfo* info : {tickerInfo_, tickerClass_, quietInfo_})
      if (info != nullptr) info->Release();
    if (library_ != nullptr) library_->Release();
    CoUninitialize();
  }

  // Runs body on a script thread of a macro (its context held meanwhile).
  void onScriptThread(const std::function<void()>& body, MacroContext* context) {
    scripting_test::TestScriptThread thread(context);
    thread.start([&] {
      // COM is initialized per thread, so the script thread needs its own call, paired with
      // CoUninitialize after the body.
      EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
      body();
      CoUninitialize();
    });
    // A body still running after a minute fails the test here. The thread object's destructor then
    // sets the interrupt event and waits for the thread to end.
    ASSERT_TRUE(thread.ended(60000));
  }

  ITypeLib* library_ = nullptr;
  ITypeInfo* tickerInfo_ = nullptr;
  ITypeInfo* tickerClass_ = nullptr;
  ITypeInfo* quietInfo_ = nullptr;
  std::unique_ptr<Ticker> withClassInfo_, byLibrary_, quiet_, noContainer_;
  std::vector<std::unique_ptr<TickerFactory>> factories_;
  std::vector<DWORD> cookies_;
};

// Each round uses two threads: the script thread creates the object and sleeps, while the firing
// thread sends events before and during that sleep. The two events created and goSleep fix the
// order between them.
TEST_F(ScriptingCreateObjectTest, AnEventReachesThePrefixedProcedureOnlyWhileTheMacroSleeps) {
  for (const auto& [name, source] : {std::pair{u"Test.Ticker", withClassInfo_.get()},
                                     std::pair{u"Test.ByLibrary", byLibrary_.get()}}) {
    // Lambdas below capture these, not the bindings.
    const char16_t* progId = name;
    Ticker* ticker = source;
    const std::string which = Utf16ToUtf8(progId);
    std::atomic<int> handled{0};
    scripting_test::FakeScriptDispatch script({u"P_E"}, [&](const std::u16string& name) {
      EXPECT_EQ(name, u"P_E");
      ++handled;
      Wake();
      return S_OK;
    });
    auto* context = new MacroContext(nullptr);
    platform::Event created(platform::Event::Reset::kManual, false);
    platform::Event goSleep(platform::Event::Reset::kManual, false);
    HRESULT made = E_FAIL, slept = E_FAIL;
    IDispatch* object = nullptr;
    std::thread firing([&] {
      // The object must be connected before the first firing, since fire answers S_FALSE without a
      // sink.
      ASSERT_EQ(created.wait(60000), platform::WaitResult::kSignaled);
      // The macro runs code: the event is refused and lost.
      EXPECT_EQ(ticker->fire(kEventE), kPacketRefused) << which;
      // Set only after the refused firing, so that the macro cannot be asleep when that event
      // arrives.
      goSleep.set();
      // An event the script has no procedure for fails quietly.
      for (const auto& [event, expected] :
           {std::pair{kEventUnhandled, DISP_E_UNKNOWNNAME}, std::pair{kEventE, S_OK}}) {
        // Unhandled goes first because the handler of E wakes the macro, after which events would
        // be refused again.
        HRESULT hr = kPacketRefused;
        // Setting goSleep does not mean that the script thread sleeps yet, so early tries may
        // still be refused and are repeated, up to 5000 times.
        for (int tries = 0; hr == kPacketRefused && tries < 5000; ++tries) hr = ticker->fire(event);
        EXPECT_EQ(hr, expected) << which;
      }
    });
    onScriptThread(
        [&] {
          made = ScriptingCreateObject(progId, u"P_", &script, &object);
          created.set();
          // A plain wait on an event, not the macro's sleep, so the event fired meanwhile is
          // expected to be refused.
          goSleep.wait(platform::kInfinite);
          // The limit of 600000 ms is ten times what onScriptThread allows, so a sleep that is
          // never woken shows as a failure there and not as a normal timeout.
          slept = ThreadLocal::WaitForObject(600000);
          if (object != nullptr) object->Release();
        },
        context);
    // The firing thread uses locals of this round, so it must end before they are checked and
    // destroyed.
    firing.join();
    EXPECT_EQ(made, S_OK) << which;
    // A different pointer shows that the script was given the wrapper and not the object itself.
    EXPECT_NE(object, static_cast<IDispatch*>(ticker)) << which;
    EXPECT_EQ(slept, 0) << which;
    // E was fired successfully once. The earlier, refused firing must not be delivered later, or
    // this would be 2.
    EXPECT_EQ(handled, 1) << which;
    // The wrapper's end disconnected the catcher and released the object.
    EXPECT_FALSE(ticker->advised()) << which;
    EXPECT_EQ(ticker->references, 1u) << which;
    EXPECT_EQ(script.references, 1u) << which;
    context->Release();
  }
}

// Covers the ways that end without a wrapper: no prefix, a source without events, an unknown name
// and a null out pointer.
TEST_F(ScriptingCreateObjectTest, WithoutAPrefixTheObjectItselfAndFailuresCreateNothingKept) {
  scripting_test::FakeScriptDispatch script({}, [](const std::u16string&) { return S_OK; });
  auto* context = new MacroContext(nullptr);
  onScriptThread(
      [&] {
        for (const char16_t* prefix : {static_cast<const char16_t*>(nullptr), u""}) {
          IDispatch* object = nullptr;
          EXPECT_EQ(ScriptingCreateObject(u"Test.Ticker", prefix, &script, &object), S_OK);
          // The same pointer as the Ticker shows that nothing was put in between.
          EXPECT_EQ(object, static_cast<IDispatch*>(withClassInfo_.get()));
          if (object != nullptr) object->Release();
        }
        const struct {
          const char16_t* progId;
          // Test.Quiet has connection points but no source interface, and Test.NoContainer is the
          // reverse. Both objects are created first and must then be released, which the counts
          // below confirm.
          HRESULT expected;
        } refused[] = {{u"Test.Quiet", kHresultNoEvents},
                       {u"Test.NoContainer", kHresultNoEvents},
                       {u"Test.Unregistered", CO_E_CLASSSTRING}};
        for (const auto& row : refused) {
          // Starts as a non-null marker that is never called through, so the null check below
          // proves that the function cleared it.
          IDispatch* object = reinterpret_cast<IDispatch*>(&script);
          EXPECT_EQ(ScriptingCreateObject(row.progId, u"P_", &script, &object), row.expected)
              << Utf16ToUtf8(row.progId);
          EXPECT_EQ(object, nullptr);
        }
        EXPECT_EQ(ScriptingCreateObject(u"Test.Ticker", u"P_", &script, nullptr), E_POINTER);
      },
      context);
  for (Ticker* ticker : {withClassInfo_.get(), quiet_.get(), noContainer_.get()})
    EXPECT_EQ(ticker->references, 1u);
  // The failed connections must also have given back any reference to the script.
  EXPECT_EQ(script.references, 1u);
  context->Release();
}

// Two scripts hold one wrapper each, so that ending the first can be seen to leave the second
// connected.
TEST_F(ScriptingCreateObjectTest, TheScriptsEndDisconnectsItsCatchersAndUnknownEventsAreRefused) {
  scripting_test::FakeScriptDispatch script({u"P_E"}, [](const std::u16string&) { return S_OK; });
  scripting_test::FakeScriptDispatch other({u"P_E"}, [](const std::u16string&) { return S_OK; });
  auto* context = new MacroContext(nullptr);
  IDispatch* mine = nullptr;
  IDispatch* theirs = nullptr;
  onScriptThread(
      [&] {
        // Both wrappers are kept past the end of the script thread and are used and released on
        // the test thread.
        ASSERT_EQ(ScriptingCreateObject(u"Test.Ticker", u"P_", &script, &mine), S_OK);
        ASSERT_EQ(ScriptingCreateObject(u"Test.ByLibrary", u"P_", &other, &theirs), S_OK);
      },
      context);
  // The class has no event 99. The script thread has already ended, so this answer has to come
  // without its help.
  EXPECT_EQ(withClassInfo_->fire(99), DISP_E_MEMBERNOTFOUND);
  // Matches catchers by the dispatch they deliver to, so only the wrapper made for script loses
  // its catcher.
  WrapperObject::disconnectAll(&script);
  EXPECT_FALSE(withClassInfo_->advised());
  EXPECT_TRUE(byLibrary_->advised());
  // The wrapper still reaches its object.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(mine->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
  // This wrapper has no catcher left, so its end only releases the object.
  mine->Release();
  theirs->Release();
  // The second catcher was still connected, and the release of its wrapper alone had to disconnect
  // it.
  EXPECT_FALSE(byLibrary_->advised());
  EXPECT_EQ(script.references, 1u);
  EXPECT_EQ(other.references, 1u);
  context->Release();
}

}  // namespace
}  // namespace norvane::scripting
