// The script threads' faces of databases, records and record sets on the
// real engine: a macro's thread (the multithreaded apartment, with a macro
// context) reaches the Database object of a window opened on a sample the
// engine probe loads, while this thread serves its calls as the frame
// thread does.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "Client/Program/Source/automation/AutomationServices.h"
#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/automation/SDatabase.h"
#include "Client/Program/Source/automation/SDatabases.h"
#include "Client/Program/Source/automation/SRecord.h"
#include "Client/Program/Source/automation/SRecords.h"
#include "Client/Program/Source/automation/SelectionRequest.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/program/ClientOpenRoadTestSupport.h"
#include "Client/Program/Source/scripting/MApplication.h"
#include "Client/Program/Source/scripting/MImage.h"
#include "Client/Program/Source/scripting/MRecord.h"
#include "Client/Program/Source/scripting/MacroRecorder.h"
#include "Client/Program/Source/scripting/ScriptObjectFactories.h"
#include "Client/Program/Source/scripting/ScriptingTestSupport.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/search/dialogs/SearchCommandHandler.h"
#include "Client/Program/Source/search/dialogs/SearchDialogState.h"
#include "Client/Program/Source/windows/SWindow.h"
#include "Client/Program/Source/windows/SWindows.h"
#include "Components/Qorv32/SharedPicture.h"
#include "Platform/com/Apartments.h"
#include "Platform/com/ComTestSupport.h"
#include "Platform/com/EnumVariant.h"
#include "Platform/com/LocalServerRegistry.h"
#include "Platform/com/Picture.h"
#include "Platform/com/Stream.h"
#include "Platform/com/TypeLib.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/script/VbsRuntime.h"

namespace norvane::windows {
namespace {

using automation::Database;
using automation::Record;
using automation::Records;
using automation::SDatabase;
using scripting::MDatabase;
using scripting::MRecord;
using scripting::MRecords;

// Three records in a fixed order, which the tests count on: record 1 is the red car, 2 the blue
// van, 3 the green bus. Ranges such as 2 to 3, the count of 3 and the single hit for "red" or
// "blue" follow from these rows. The header order gives the field numbers seen in the stored text:
// title 1, colour 2, notes 3. A change here means changing those expectations too.
constexpr const char* kFaceRows =
    "title,colour,notes\nred car,red,fast\nblue van,blue,slow\ngreen bus,green,loud\n";

// These results are compared exactly, because a call that may run can still fail for its own
// reasons. The level tests tell a refusal from such a failure by this one value alone.
constexpr HRESULT kLevelTooLow = hresultFrom(0x80041222u);
constexpr HRESULT kInterrupted = hresultFrom(0x80041206u);
constexpr HRESULT kNotEditing = hresultFrom(0x8004120Fu);

// Fixture with two sides. The test's own thread plays the frame thread: it opens the window, owns
// the real objects and pumps messages. The helpers start a second thread, hand it marshalled
// interfaces, wrap the resulting proxies in faces and run the test's body there. Whatever a body
// calls on the real objects is answered only while the first thread pumps, so a test must not
// block it without serving.
class ScriptFacesRoad : public ClientOnSample {
 protected:
  const char* rows() const override { return kFaceRows; }

  void SetUp() override {
    // Enters the single-threaded apartment before anything is created, so that calls from script
    // threads arrive here as messages. S_OK, not S_FALSE, is demanded: the thread must not have
    // been initialised already, or the one CoUninitialize in TearDown would not leave the
    // apartment.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ClientOnSample::SetUp();
    // The program's type library, which the faces' dispatch and the
    // proxies of the frame-thread objects go through.
    const std::string path = testing_env::builtProgram("Components/Qorv32/libQorv32.so");
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadTypeLib(Utf8ToUtf16(path).c_str(), &library), S_OK);
    automation::SetAutomationTypeLibrary(library);
    scripting::SetWrapperTypeLibrary(library);
    ITypeInfo* application = nullptr;
    // The application object is one instance for the process. It gets its type information before
    // the window is opened and before any of its interfaces is marshalled.
    ASSERT_EQ(library->GetTypeInfoOfGuid(automation::IID__Application, &application), S_OK);
    automation::SApplication::instance().setTypeInfo(application);
    application->Release();
    library->Release();
    window_ = open();
    ASSERT_NE(window_, nullptr);
    Database* database = nullptr;
    ASSERT_EQ(window_->windowObject().get_Database(&database), S_OK);
    // The call is made on the frame thread itself, so what comes back is the real object and not a
    // proxy, and the cast down to its class holds. The reference it carries is kept until
    // TearDown.
    database_ = static_cast<SDatabase*>(database);
  }
  // Undoes SetUp in reverse: the database reference goes before the client is taken down, and the
  // apartment is left last, since releasing objects needs it. The null check covers a SetUp that
  // stopped at an assertion before the database was fetched.
  void TearDown() override {
    if (database_ != nullptr) database_->Release();
    ClientOnSample::TearDown();
    CoUninitialize();
  }

  // The frame-thread object's marshalled form, for a script thread.
  template <typename I>
  static IStream* marshalled(I* object, const IID& iid) {
    IStream* stream = nullptr;
    EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(iid, object, &stream), S_OK);
    return stream;
  }

  // Runs body on a script thread of the multithreaded apartment with the
  // macro context (none when null), handed the faces of the Database
  // object and of the window's set of records, which its selections start
  // from; this thread serves the calls until the body has ended.
  void onScriptThread(
      scripting::MacroContext* context,
      const std::function<void(MDatabase* database, MRecords* view)>& body,
      const std::function<void(scripting_test::TestScriptThread&)>& meanwhile = {}) {
    Records* view = nullptr;
    ASSERT_EQ(window_->windowObject().get_Records(&view), S_OK);
    IStream* databaseForm = marshalled(database_->face(), automation::IID_Database);
    IStream* viewForm = marshalled(view, automation::IID_Records);
    view->Release();
    scripting_test::TestScriptThread script(context);
    script.start([&] {
      // The script thread joins the multithreaded apartment, unlike the frame thread, so
      // interfaces must cross through the streams made above and turn into proxies here.
      ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      Database* database = nullptr;
      EXPECT_EQ(CoGetInterfaceAndReleaseStream(databaseForm, automation::IID_Database,
                                               reinterpret_cast<void**>(&database)),
                S_OK);
      Records* records = nullptr;
      EXPECT_EQ(CoGetInterfaceAndReleaseStream(viewForm, automation::IID_Records,
                                               reinterpret_cast<void**>(&records)),
                S_OK);
      // From here on the thread releases the faces and no longer the proxies they were made from.
      // Both faces must go before CoUninitialize, while the thread is still in its apartment.
      MDatabase* databaseFace = MDatabase::create(database);
      MRecords* recordsFace = MRecords::create(records);
      if (databaseFace != nullptr && recordsFace != nullptr) body(databaseFace, recordsFace);
      if (databaseFace != nullptr) databaseFace->Release();
      if (recordsFace != nullptr) recordsFace->Release();
      CoUninitialize();
    });
    // This hook runs on the frame thread once the script has been started and before the general
    // pumping begins. While it runs nothing else serves the script's calls, so a hook that waits
    // for script progress has to pump for itself.
    if (meanwhile) meanwhile(script);
    // Asks with a zero timeout between messages whether the thread has ended. Blocking on the end
    // of the thread instead would leave its next call to a frame-thread object unanswered, and
    // both would wait for each other.
    EXPECT_TRUE(PumpUntil([&] { return script.ended(0); }));
  }

  // Runs body on a script thread with the macro context (none when null),
  // handed the faces of the window's Window object and of the
  // Application; this thread serves the calls until the body has ended,
  // asking between messages (when given) whether to serve on: once told
  // no, it serves nothing more until the body has ended.
  void withWindowFace(
      scripting::MacroContext* context,
      const std::function<void(scripting::MWindow*, scripting::MApplication*)>& body,
      const std::function<bool()>& serve = {}) {
    IStream* windowForm = marshalled(window_->windowObject().face(), automation::IID_Window);
    IStream* applicationForm =
        marshalled(automation::SApplication::instance().face(), automation::IID__Application);
    scripting_test::TestScriptThread script(context);
    script.start([&] {
      ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      automation::Window* window = nullptr;
      EXPECT_EQ(CoGetInterfaceAndReleaseStream(windowForm, automation::IID_Window,
                                               reinterpret_cast<void**>(&window)),
                S_OK);
      automation::_Application* application = nullptr;
      EXPECT_EQ(CoGetInterfaceAndReleaseStream(applicationForm, automation::IID__Application,
                                               reinterpret_cast<void**>(&application)),
                S_OK);
      scripting::MWindow* windowFace = scripting::MWindow::create(window);
      scripting::MApplication* applicationFace = scripting::MApplication::create(application);
      if (windowFace != nullptr && applicationFace != nullptr) body(windowFace, applicationFace);
      if (windowFace != nullptr) windowFace->Release();
      if (applicationFace != nullptr) applicationFace->Release();
      CoUninitialize();
    });
    if (serve) {
      // One message at a time, so that nothing more is served once serve
      // says stop.
      bool ended = false;
      // A round drains the waiting messages, sleeps for a millisecond and looks whether the script
      // has ended. With 20000 rounds the loop gives a slow script at least twenty seconds before
      // it stops serving.
      for (int round = 0; round < 20000 && serve() && !ended; ++round) {
        Msg msg;
        while (serve() && PeekMessage(&msg, 0, 0, 0, kPeekRemove)) DispatchMessage(&msg);
        if (serve()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ended = script.ended(0);
      }
      // Reached with the script still running when serve said no or the rounds ran out. The wait
      // now blocks without serving, so it can succeed only for a script that needs nothing more
      // from this thread.
      if (!ended) {
        EXPECT_TRUE(script.ended(120000));
      }
      return;
    }
    EXPECT_TRUE(PumpUntil([&] { return script.ended(0); }));
  }

  // Every record of the window's set, selected through its face: complete
  // when it is handed out.
  static MRecords* allOf(MRecords* view) {
    // An upper bound of 0 stands for the last record: 1 to 0 gives three records here. A set
    // handed out by a face is itself a face, which is why the cast to MRecords holds. The caller
    // owns the result and has to release it.
    Records* all = nullptr;
    EXPECT_EQ(view->SelectRecordNumber(1, 0, &all), S_OK);
    return static_cast<MRecords*>(all);
  }

  // Being a member, it is built before SetUp runs and destroyed after TearDown, so it spans the
  // whole life of the window.
  ScopedNeighbour<AutomationServices> objectModel_{&ObjectModel()};
  // Not counted and not released here: the pointer is good for as long as the window is open.
  PerWindow* window_ = nullptr;
  // Holds a counted reference taken in SetUp and given back in TearDown.
  SDatabase* database_ = nullptr;
};

// Walks one set by its enumerator, by item and by search, and checks that what comes out can be
// used on the script thread as it is. The context is released after the helper has returned, when
// the script thread can no longer be using it.
TEST_F(ScriptFacesRoad, RecordSetsAreCompleteAndTheirRecordsAndDatabasesAreFacesAgain) {
  auto* context = new scripting::MacroContext(nullptr);
  onScriptThread(context, [](MDatabase* database, MRecords* view) {
    MRecords* all = allOf(view);
    ASSERT_NE(all, nullptr);
    std::int32_t count = 0;
    EXPECT_EQ(all->get_Count(&count), S_OK);
    EXPECT_EQ(count, 3) << "the selection is complete when the set is handed out";

    // Over three records, two at a time: 2, then the last one alone.
    IUnknown* made = nullptr;
    ASSERT_EQ(all->get__NewEnum(&made), S_OK);
    IEnumVARIANT* items = nullptr;
    ASSERT_EQ(made->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items)), S_OK);
    made->Release();
    // Room for two elements over three records makes the second call come up short: the first
    // returns S_OK with 2, the second S_FALSE with 1. The elements are cleared in between, because
    // Next overwrites the array without releasing what it held.
    VARIANT got[2];
    ULONG fetched = 0;
    EXPECT_EQ(items->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    for (VARIANT& v : got) VariantClear(&v);
    EXPECT_EQ(items->Next(2, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    ASSERT_EQ(got[0].vt, VT_DISPATCH);
    // An element is a face: the frame-thread record is behind its getS.
    auto* element = static_cast<MRecord*>(static_cast<Record*>(got[0].pdispVal));
    Record* own = nullptr;
    EXPECT_EQ(element->getS(&own), S_OK);
    ASSERT_NE(own, nullptr);
    std::int32_t slot = -1;
    EXPECT_EQ(own->get_SlotNumber(&slot), S_OK);
    own->Release();
    VariantClear(&got[0]);
    // The second slot got nothing in the short fetch. It was cleared after the first one, so
    // clearing it again does nothing.
    VariantClear(&got[1]);
    IEnumVARIANT* fresh = nullptr;
    // A clone starts where its source stands, here at the end, so it is reset before the skip. The
    // expected S_FALSE shows the rule of this enumerator: skipping three of three records already
    // counts as reaching the end.
    ASSERT_EQ(items->Clone(&fresh), S_OK);
    EXPECT_EQ(fresh->Reset(), S_OK);
    EXPECT_EQ(fresh->Skip(3), S_FALSE) << "skipping exactly to the end";
    fresh->Release();
    items->Release();

    // A record of the set is not being edited: Save refuses.
    Record* first = nullptr;
    // Items are counted from 1, and Find further down returns the same number for the same record.
    ASSERT_EQ(all->get_Item(1, &first), S_OK);
    EXPECT_EQ(first->Save(VARIANT_TRUE), kNotEditing);
    // Its database is a face too, and the set contains it.
    Database* its = nullptr;
    EXPECT_EQ(first->get_Database(&its), S_OK);
    ASSERT_NE(its, nullptr);
    BSTR name = nullptr;
    EXPECT_EQ(its->get_FullName(&name), S_OK);
    EXPECT_GT(SysStringLen(name), 0u);
    SysFreeString(name);
    its->Release();
    VARIANT_BOOL contained = VARIANT_FALSE;
    EXPECT_EQ(all->Contains(first, &contained), S_OK);
    EXPECT_EQ(contained, VARIANT_TRUE);
    std::int32_t position = 0;
    EXPECT_EQ(all->Find(first, &position), S_OK);
    EXPECT_EQ(position, 1);
    first->Release();

    // A new record is being edited before any Edit.
    Record* fresh_record = nullptr;
    // The new record is in an edit from the start, in contrast to the item above, whose Save is
    // refused for want of one. It is released unsaved, so the stored records stay as they were.
    ASSERT_EQ(database->NewRecord(&fresh_record), S_OK);
    VARIANT_BOOL editing = VARIANT_FALSE;
    EXPECT_EQ(fresh_record->get_Editing(&editing), S_OK);
    EXPECT_EQ(editing, VARIANT_TRUE);
    Record* behind = nullptr;
    EXPECT_EQ(fresh_record->getS(&behind), S_OK);
    EXPECT_NE(behind, nullptr);
    if (behind != nullptr) behind->Release();
    fresh_record->Release();
    all->Release();
  });
  context->Release();
}

TEST_F(ScriptFacesRoad, BadArgumentsAndHiddenMembersAreRefusedBeforeAnythingIsSent) {
  onScriptThread(nullptr, [](MDatabase* database, MRecords* view) {
    MRecords* all = allOf(view);
    ASSERT_NE(all, nullptr);
    // Both out arguments start with values that a refused call must not leave behind. The checks
    // after the table show that Find and Contains clear them even when they fail.
    std::int32_t position = 7;
    VARIANT_BOOL contained = VARIANT_TRUE;
    // The calls are made while the table is being built, in the order of its rows, and the loop
    // below merely compares. Rows that need a local out pointer wrap the call in a lambda that is
    // run on the spot.
    const struct {
      const char* row;
      HRESULT got;
      HRESULT expected;
    } cases[] = {
        {"Add of no record", all->Add(nullptr), E_POINTER},
        {"Remove of no record", all->Remove(nullptr), E_POINTER},
        {"Find of no record", all->Find(nullptr, &position), E_POINTER},
        {"Contains of no record", all->Contains(nullptr, &contained), E_POINTER},
        {"a third tag colour",
         [&] {
           Records* none = nullptr;
           return database->get_TaggedRecords(3, &none);
         }(),
         E_INVALIDARG},
        {"a tagged selection in colour 0",
         [&] {
           Records* none = nullptr;
           return all->SelectTagged(0, &none);
         }(),
         E_INVALIDARG},
        {"the status a face asks for", all->getStatus(0), E_UNEXPECTED},
        {"the base set",
         [&] {
           Records* none = nullptr;
           return database->getBaseset(&none);
         }(),
         E_UNEXPECTED},
        {"a window selection in a context of the script's own",
         [&] {
           Records* none = nullptr;
           return all->SelectFromWindowX(1, com_test::i4(1), &none);
         }(),
         E_UNEXPECTED},
        {"dispatch through another interface",
         [&] {
           DISPPARAMS none{nullptr, nullptr, 0, 0};
           // The second argument of Invoke is reserved and has to be IID_NULL. Passing a real
           // interface there is answered with DISP_E_UNKNOWNINTERFACE before the member number is
           // looked at, so 0 will do for the member.
           return database->Invoke(0, automation::IID_Database, 0, DISPATCH_PROPERTYGET, &none,
                                   nullptr, nullptr, nullptr);
         }(),
         DISP_E_UNKNOWNINTERFACE},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.row;
    EXPECT_EQ(position, 0) << "the out argument is cleared";
    EXPECT_EQ(contained, VARIANT_FALSE);
    // Without the argument, the type library's default colour 1.
    DISPID tagged = 0;
    OLECHAR* name = const_cast<OLECHAR*>(u"TaggedRecords");
    // The member is called by name through dispatch, since a direct C++ call cannot leave the
    // colour out. The result is a set held by the variant, and clearing the variant releases it.
    ASSERT_EQ(database->GetIDsOfNames(IID_NULL, &name, 1, 0, &tagged), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(database->Invoke(tagged, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                               nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_DISPATCH);
    VariantClear(&result);
    all->Release();
  });
}

// Runs the same table of calls at several levels and tells a refusal from any other outcome. For
// example, ReadFromNorvane needs 3, so it is refused at level 2 and goes through at 3 and 4, while
// the members that need 4 are refused at both 2 and 3. Members with 0 are never refused.
TEST_F(ScriptFacesRoad, TheMacrosLevelDecidesWhichMembersMayRun) {
  // Each checked member with the level it needs; a member that may run
  // reaches the frame thread, whatever that answers.
  BSTR file = SysAllocString(u"/nowhere/out.txt");
  BSTR sheet = SysAllocString(u"/nowhere/sheet.xsl");
  // The calls hold the two path strings by reference, so the strings are freed only after the last
  // round. The out texts are freed whether or not the call succeeded: a refused one leaves null,
  // which SysFreeString accepts.
  const struct {
    const char* member;
    int needs;
    std::function<HRESULT(MDatabase*, MRecords*)> call;
  } members[] = {
      {"ReadFromNorvane", 3,
       [](MDatabase* d, MRecords* r) { return d->ReadFromNorvane(0, r, nullptr, 1, -1); }},
      {"ReadFromFile", 4,
       [&](MDatabase* d, MRecords*) { return d->ReadFromFile(0, file, nullptr, 0, nullptr); }},
      {"Download", 4, [&](MDatabase* d, MRecords*) { return d->Download(file, 0); }},
      {"Upload", 4, [&](MDatabase* d, MRecords*) { return d->Upload(file, 0, nullptr, nullptr); }},
      {"ListIndexToFile", 4,
       [&](MDatabase* d, MRecords*) {
         return d->ListIndexToFile(0, file, nullptr, com_test::str(u"a"), 0, 0, 0);
       }},
      {"ListKeptToFile", 4,
       [&](MDatabase* d, MRecords*) {
         return d->ListKeptToFile(0, file, com_test::str(u"a"), 0, 0, 0);
       }},
      {"WriteToFile of Records", 4,
       [&](MDatabase*, MRecords* r) { return r->WriteToFile(0, file, nullptr, 1, -1, nullptr); }},
      {"WriteToString with a stylesheet", 4,
       [&](MDatabase*, MRecords* r) {
         BSTR text = nullptr;
         const HRESULT hr = r->WriteToString(0, nullptr, 1, -1, sheet, &text);
         SysFreeString(text);
         return hr;
       }},
      {"WriteToFile of a Record", 4,
       [&](MDatabase*, MRecords* r) {
         Record* first = nullptr;
         // The record has to be fetched before the member under test can be called. A failure to
         // fetch it is passed on as the result of the row.
         if (HRESULT hr = r->get_Item(1, &first); FAILED(hr)) return hr;
         const HRESULT hr = first->WriteToFile(0, file, nullptr, nullptr);
         first->Release();
         return hr;
       }},
      {"WriteToString of a Record with a stylesheet", 4,
       [&](MDatabase*, MRecords* r) {
         Record* first = nullptr;
         if (HRESULT hr = r->get_Item(1, &first); FAILED(hr)) return hr;
         BSTR text = nullptr;
         const HRESULT hr = first->WriteToString(0, nullptr, sheet, &text);
         SysFreeString(text);
         first->Release();
         return hr;
       }},
      {"WriteToString", 0,
       [&](MDatabase*, MRecords* r) {
         BSTR text = nullptr;
         const HRESULT hr = r->WriteToString(0, nullptr, 1, -1, nullptr, &text);
         SysFreeString(text);
         return hr;
       }},
      {"ListIndex", 0,
       [](MDatabase* d, MRecords*) {
         BSTR text = nullptr;
         const HRESULT hr = d->ListIndex(nullptr, com_test::str(u"a"), 0, 0, 0, &text);
         SysFreeString(text);
         return hr;
       }},
      {"ListKept", 0,
       [](MDatabase* d, MRecords*) {
         BSTR text = nullptr;
         const HRESULT hr = d->ListKept(com_test::str(u"a"), 0, 0, 0, &text);
         SysFreeString(text);
         return hr;
       }},
      {"NextIndexTerm", 0,
       [](MDatabase* d, MRecords*) {
         BSTR text = nullptr;
         const HRESULT hr = d->NextIndexTerm(nullptr, com_test::str(u"a"), 0, &text);
         SysFreeString(text);
         return hr;
       }},
  };
  // 0: a thread that runs no macro, which counts as level 5.
  for (int level : {2, 3, 4, 0}) {
    SCOPED_TRACE(level);
    scripting::MacroContext* context = nullptr;
    // Level 0 is no level of a context: it stands for running without one. That is why the check
    // below leaves it out of the comparison, where 0 < 4 would otherwise read as a refusal.
    if (level != 0) {
      context = new scripting::MacroContext(nullptr);
      context->setLevel(level);
    }
    onScriptThread(context, [&](MDatabase* database, MRecords* view) {
      // A new set is selected on each script thread, because a face belongs to the thread and the
      // proxies of its own round.
      MRecords* all = allOf(view);
      ASSERT_NE(all, nullptr);
      for (const auto& m : members) {
        const bool refused = level != 0 && level < m.needs;
        const HRESULT hr = m.call(database, all);
        if (refused) {
          EXPECT_EQ(hr, kLevelTooLow) << m.member;
        } else {
          EXPECT_NE(hr, kLevelTooLow) << m.member;
        }
      }
      all->Release();
    });
    if (context != nullptr) context->Release();
  }
  SysFreeString(file);
  SysFreeString(sheet);
}

TEST_F(ScriptFacesRoad, AMacroAtLevelFourWritesRecordsToAFileAndAnyMacroToAText) {
  const std::string path = folder_ + "/written.csv";
  BSTR file = SysAllocString(Utf8ToUtf16(path).c_str());
  BSTR fields = SysAllocString(u"title,colour");
  for (int level : {3, 4}) {
    SCOPED_TRACE(level);
    // Both rounds use the same path. Removing the file first makes sure that whatever is found
    // afterwards was written in this round.
    std::remove(path.c_str());
    auto* context = new scripting::MacroContext(nullptr);
    context->setLevel(level);
    std::string text;
    onScriptThread(context, [&](MDatabase*, MRecords* view) {
      MRecords* all = allOf(view);
      ASSERT_NE(all, nullptr);
      // The range runs from 10 to 5 in a set of three, so it holds no record. The call succeeds
      // and does not even create the file. It is tried at level 4 alone, since a lower level is
      // refused whatever the range is.
      if (level >= 4) {
        EXPECT_EQ(all->WriteToFile(0, file, fields, 10, 5, nullptr), S_OK) << "an empty range";
        EXPECT_FALSE(std::ifstream(path).is_open()) << "writes no file";
      }
      EXPECT_EQ(all->WriteToFile(0, file, fields, 1, -1, nullptr),
                level >= 4 ? S_OK : kLevelTooLow);
      BSTR written = nullptr;
      // Writing to a string needs no level, so both rounds get the text. The range 2 to 3 and the
      // two fields give "blue van,blue" and "green bus,green", each with a line end.
      EXPECT_EQ(all->WriteToString(0, fields, 2, 3, nullptr, &written), S_OK);
      if (written != nullptr) text = Utf16ToUtf8(std::u16string(written, SysStringLen(written)));
      SysFreeString(written);
      all->Release();
    });
    context->Release();
    // Read as binary so that the carriage returns are compared as written. Records end in CR LF
    // although the rows they came from ended in LF. At level 3 the file must not exist at all, not
    // merely be empty.
    std::ifstream in(path, std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_EQ(in.is_open(), level >= 4);
    if (level >= 4) {
      EXPECT_EQ(stored, "red car,red\r\nblue van,blue\r\ngreen bus,green\r\n");
    }
    EXPECT_EQ(text, "blue van,blue\r\ngreen bus,green\r\n") << "records 2 and 3";
  }
  SysFreeString(file);
  SysFreeString(fields);
}

TEST_F(ScriptFacesRoad, AMacroAtLevelFourReadsRecordsFromAFileAndALowerOneIsRefused) {
  const std::string path = folder_ + "/read.csv";
  // The temporary stream is closed at the end of this statement, so the row is complete on disk
  // before the macro's thread reads it.
  std::ofstream(path) << "white van,white\n";
  BSTR file = SysAllocString(Utf8ToUtf16(path).c_str());
  BSTR fields = SysAllocString(u"title,colour");
  // Taken once for both rounds. This works because the round at level 3 adds nothing, so the text
  // before the second round is still the same.
  const std::string before = stored();
  for (int level : {3, 4}) {
    SCOPED_TRACE(level);
    auto* context = new scripting::MacroContext(nullptr);
    context->setLevel(level);
    onScriptThread(context, [&](MDatabase* database, MRecords*) {
      // A comma-separated file, one record per line.
      EXPECT_EQ(database->ReadFromFile(0x20, file, fields, 0, nullptr),
                level >= 4 ? S_OK : kLevelTooLow);
    });
    context->Release();
    const std::string now = stored();
    ASSERT_GE(now.size(), before.size());
    // Just the tail past the earlier text is compared, so the test does not depend on how the
    // sample itself is stored. One row with two fields adds two lines for record 13: field 1, the
    // title, and field 2, the colour.
    EXPECT_EQ(now.substr(before.size()), level >= 4 ? "13\t1\twhite van\n13\t2\twhite\n" : "");
  }
  SysFreeString(file);
  SysFreeString(fields);
}

// Uses level 3, the lowest that may copy from a set of records, whereas reading from a file needs
// 4. The copy is checked in the stored text and not through the faces.
TEST_F(ScriptFacesRoad, AMacroAtLevelThreeCopiesRecordsFromARecordsObject) {
  // The target stands left of the sign and the source right of it: the titles of records 2 and 3
  // land in field 3, the notes, of the new records 13 and 14. No other field of the new records is
  // filled.
  BSTR fields = SysAllocString(u"notes=title");
  const std::string before = stored();
  auto* context = new scripting::MacroContext(nullptr);
  context->setLevel(3);
  onScriptThread(context, [&](MDatabase* database, MRecords* view) {
    MRecords* all = allOf(view);
    ASSERT_NE(all, nullptr);
    // Records 2 and 3 of the set, their titles into new records' notes.
    EXPECT_EQ(database->ReadFromNorvane(0, all, fields, 2, 3), S_OK);
    all->Release();
  });
  context->Release();
  SysFreeString(fields);
  const std::string now = stored();
  ASSERT_GE(now.size(), before.size());
  EXPECT_EQ(now.substr(before.size()), "13\t3\tblue van\n14\t3\tgreen bus\n");
}

TEST_F(ScriptFacesRoad, PrintToDiskLaysTheRecordsOutThroughTheWindowsFormat) {
  char name[80] = {};
  ASSERT_NE(window_->format, nullptr);
  // The format is named as the window itself names it, so the test does not rely on a fixed format
  // name.
  window_->format->getName(name);
  BSTR format = SysAllocString(Utf8ToUtf16(name).c_str());
  std::string text;
  onScriptThread(nullptr, [&](MDatabase*, MRecords* view) {
    MRecords* all = allOf(view);
    ASSERT_NE(all, nullptr);
    BSTR written = nullptr;
    // qvxWriteFormatPRN with infinite width, records 1 and 2.
    EXPECT_EQ(all->WriteToString(1 | 0x100, format, 1, 2, nullptr, &written), S_OK);
    if (written != nullptr) text = Utf16ToUtf8(std::u16string(written, SysStringLen(written)));
    SysFreeString(written);
    all->Release();
  });
  SysFreeString(format);
  // The arrangement is the format's affair, so the checks look for the titles and a line end and
  // not for an exact text. The third record lies outside the range 1 to 2 and must not show up.
  EXPECT_NE(text.find("red car"), std::string::npos) << text;
  EXPECT_NE(text.find("blue van"), std::string::npos) << text;
  EXPECT_EQ(text.find("green bus"), std::string::npos) << "only the range: " << text;
  EXPECT_NE(text.find("\r\n"), std::string::npos) << text;
}

TEST_F(ScriptFacesRoad, APausedMacroWaitsInItsNextCallUntilResumedOrInterrupted) {
  auto* context = new scripting::MacroContext(nullptr);
  // The script thread reports its progress here: 1 when it is about to make the first call, 2 when
  // that call has returned, 3 when the second has. The frame side reads it to learn whether a call
  // is being held back.
  std::atomic<int> step{0};
  // Lets the script go on to its second call. It is raised after the second pause, otherwise the
  // call could slip through before the context is paused again.
  std::atomic<bool> again{false};
  // Written on the script thread and read after the helper has returned, so plain variables are
  // enough.
  HRESULT resumed = E_FAIL;
  HRESULT interrupted = E_FAIL;
  onScriptThread(
      context,
      [&](MDatabase* database, MRecords*) {
        BSTR name = nullptr;
        step = 1;
        resumed = database->get_FullName(&name);
        SysFreeString(name);
        name = nullptr;
        step = 2;
        while (!again) std::this_thread::yield();
        interrupted = database->get_FullName(&name);
        SysFreeString(name);
        step = 3;
      },
      [&](scripting_test::TestScriptThread& script) {
        // Paused before the first call: it waits until resumed.
        context->pause(nullptr);
        EXPECT_TRUE(PumpUntil([&] { return step == 1; }));
        // The step must not change although messages are being served all the while. That rules
        // out an unserved frame thread as the reason why the script stands still and leaves the
        // pause.
        EXPECT_FALSE(PumpUntil([&] { return step == 2; }, 100));
        context->resume();
        EXPECT_TRUE(PumpUntil([&] { return step == 2; }));
        // Paused again: the next call waits until the interrupt ends it.
        context->pause(nullptr);
        again = true;
        EXPECT_FALSE(PumpUntil([&] { return step == 3; }, 100));
        // The context is not resumed this time. The call has to come back through the interrupt
        // alone, with the result for an interruption and without the name.
        script.interrupt.set();
      });
  EXPECT_EQ(resumed, S_OK);
  EXPECT_EQ(interrupted, kInterrupted);
  context->Release();
}

// Follows one record from both sides. The face counts the nested edits itself: two Edits bring it
// to 2, the first Save to 1 and the last to 0, while the real record sees one edit and one store.
TEST_F(ScriptFacesRoad, NestedEditsStoreAtTheOutermostSaveOnly) {
  // The record the face holds, seen from here.
  Records* all = nullptr;
  ASSERT_EQ(window_->windowObject().get_Records(&all), S_OK);
  Record* record = nullptr;
  ASSERT_EQ(all->get_Item(1, &record), S_OK);
  all->Release();
  // The record is fetched directly on the frame thread, so it is the real object and can be asked
  // for its own count. The pointer adds no reference and is good until the record is released at
  // the end.
  auto* own = static_cast<automation::SRecord*>(record);
  IStream* stream = marshalled(record, automation::IID_Record);
  std::atomic<int> step{0};
  // Starts at -1 for "not read yet". The script spins until it changes, so that its outermost Save
  // cannot run before the frame side has read the count in the middle of the edit.
  std::atomic<int> seen{-1};
  scripting_test::TestScriptThread script(nullptr);
  script.start([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    Record* proxy = nullptr;
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream, automation::IID_Record,
                                             reinterpret_cast<void**>(&proxy)),
              S_OK);
    MRecord* face = MRecord::create(proxy, 0);
    EXPECT_EQ(face->Edit(VARIANT_FALSE), S_OK);
    EXPECT_EQ(face->Edit(VARIANT_FALSE), S_OK);
    EXPECT_EQ(face->editCount(), 2);
    EXPECT_EQ(face->Save(VARIANT_TRUE), S_OK);
    VARIANT_BOOL editing = VARIANT_FALSE;
    EXPECT_EQ(face->get_Editing(&editing), S_OK);
    EXPECT_EQ(editing, VARIANT_TRUE) << "the inner Save stores nothing";
    // Tells the frame side that both Edits and the inner Save are done. The record is still being
    // edited at this point.
    step = 1;
    while (seen.load() < 0) std::this_thread::yield();
    EXPECT_EQ(face->Save(VARIANT_TRUE), S_OK);
    EXPECT_EQ(face->editCount(), 0);
    face->Release();
    CoUninitialize();
  });
  ASSERT_TRUE(PumpUntil([&] { return step == 1; }));
  // The frame thread was asked once: its record is in one edit.
  seen = own->editCount();
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(PumpUntil([&] { return script.ended(0); }));
  EXPECT_EQ(own->editCount(), 0) << "the outermost Save stored it";
  record->Release();
}

// With a second database, loaded before the engine runs for the client
// (the probe waits long for a running engine).
class ScriptFacesTwoDatabases : public ScriptFacesRoad {
 protected:
  void SetUp() override {
    // The probe reaches the engine through its registration.
    const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
    ASSERT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
    otherFolder_ = testing_env::makeTempFolder();
    std::ofstream(otherFolder_ + "/other.csv") << "title\nlone card\n";
    const std::string probe = testing_env::builtProgram("tools/engine-probe/engine-probe");
    // The probe must have finished, with exit status 0, before the base fixture starts the client.
    // It loads one row into "other", and the test later opens the result as other.fil. The paths
    // are quoted for the shell, and the output is dropped.
    ASSERT_EQ(std::system(("'" + probe + "' load '" + otherFolder_ + "/other' '" + otherFolder_ +
                           "/other.csv' >/dev/null")
                              .c_str()),
              0);
    ScriptFacesRoad::SetUp();
  }

  std::string otherFolder_;
};

TEST_F(ScriptFacesTwoDatabases, ARecordOfAnotherDatabaseGoesOnToTheSetWhichJudgesIt) {
  ASSERT_EQ(FrameInternalOpenFile(frame_, 0, (otherFolder_ + "/other.fil").c_str(), nullptr,
                                  nullptr, nullptr, nullptr, nullptr),
            S_OK);
  PerWindow* other = nullptr;
  // The new window is recognised by its database, which differs from that of the fixture's window.
  // Children without a PerWindow give null and are passed over.
  for (WindowHandle child : TopLevelMdiChildren()) {
    PerWindow* data = PerWindow::fromWindow(child);
    if (data != nullptr && data->database != window_->database) other = data;
  }
  ASSERT_NE(other, nullptr);
  Records* otherView = nullptr;
  ASSERT_EQ(other->windowObject().get_Records(&otherView), S_OK);
  Record* stranger = nullptr;
  ASSERT_EQ(otherView->get_Item(1, &stranger), S_OK);
  otherView->Release();
  Records* view = nullptr;
  ASSERT_EQ(window_->windowObject().get_Records(&view), S_OK);
  // What the set itself says of that record.
  VARIANT_BOOL setSays = VARIANT_TRUE;
  // Asked directly on the frame thread, before any face is involved. Result and flag serve as the
  // yardstick for the face's answer.
  const HRESULT setAnswer = view->Contains(stranger, &setSays);

  IStream* viewForm = marshalled(view, automation::IID_Records);
  IStream* recordForm = marshalled(stranger, automation::IID_Record);
  HRESULT faceAnswer = E_FAIL;
  VARIANT_BOOL faceSays = VARIANT_TRUE;
  scripting_test::TestScriptThread script(nullptr);
  script.start([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    Records* set = nullptr;
    Record* record = nullptr;
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(viewForm, automation::IID_Records,
                                             reinterpret_cast<void**>(&set)),
              S_OK);
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(recordForm, automation::IID_Record,
                                             reinterpret_cast<void**>(&record)),
              S_OK);
    MRecords* setFace = MRecords::create(set);
    MRecord* recordFace = MRecord::create(record, 0);
    faceAnswer = setFace->Contains(recordFace, &faceSays);
    recordFace->Release();
    setFace->Release();
    CoUninitialize();
  });
  EXPECT_TRUE(PumpUntil([&] { return script.ended(0); }));
  // Compared with the set's own answer and not with a fixed value: the point is that the face
  // passes the question on and does not judge the foreign record itself.
  EXPECT_EQ(faceAnswer, setAnswer);
  EXPECT_EQ(faceSays, setSays);
  stranger->Release();
  view->Release();
}

TEST_F(ScriptFacesRoad, AFaceWhoseObjectHasGoneFailsDisconnected) {
  Records* none = nullptr;
  // A set of its own, with no window showing it, so that it can be cut off without disturbing the
  // fixture's window.
  ASSERT_EQ(database_->NoRecords(&none), S_OK);
  IStream* stream = marshalled(none, automation::IID_Records);
  std::atomic<int> step{0};
  scripting_test::TestScriptThread script(nullptr);
  script.start([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    Records* proxy = nullptr;
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream, automation::IID_Records,
                                             reinterpret_cast<void**>(&proxy)),
              S_OK);
    MRecords* face = MRecords::create(proxy);
    std::int32_t count = -1;
    // The first call proves that the connection works, so the failures further down can be put
    // down to the disconnection.
    EXPECT_EQ(face->get_Count(&count), S_OK);
    step = 1;
    while (step != 2) std::this_thread::yield();
    EXPECT_EQ(face->get_Count(&count), RPC_E_DISCONNECTED);
    Record* item = nullptr;
    EXPECT_EQ(face->get_Item(1, &item), RPC_E_DISCONNECTED);
    face->Release();
    CoUninitialize();
  });
  ASSERT_TRUE(PumpUntil([&] { return step == 1; }));
  // The set goes, whoever holds it.
  EXPECT_EQ(CoDisconnectObject(none, 0), S_OK);
  // The set was disconnected before this release. That order matters, as the script's proxy still
  // holds a reference and this release alone would not end the object.
  none->Release();
  // Set after the disconnection is complete. The script has been spinning outside any call until
  // now, so both of its next calls meet an object that is gone.
  step = 2;
  EXPECT_TRUE(PumpUntil([&] { return script.ended(0); }));
}

TEST_F(ScriptFacesRoad, TheApplicationsDatabasesAreAFaceWhoseElementsAreFacesToo) {
  // The collection's face needs the factory thread running and a factory in its slot, so both are
  // settled before the application is asked for its databases.
  ASSERT_TRUE(StartFactoryThread());
  ASSERT_NE(ScriptObjectFactory(FactorySlot::kMDatabases), nullptr);
  // The collection as the program's wiring makes it.
  automation::SApplication::instance().setCollectionMakers(nullptr, [](std::int32_t) -> IDispatch* {
    automation::SDatabases* collection = automation::SDatabases::create();
    return collection != nullptr ? collection->face() : nullptr;
  });
  automation::Databases* all = nullptr;
  // The pointer goes to the script thread as it is, without a stream, unlike the frame-thread
  // objects in the other tests.
  ASSERT_EQ(automation::SApplication::instance().get_Databases(&all), S_OK);
  ASSERT_NE(all, nullptr);
  std::atomic<int> faces{0};
  scripting_test::TestScriptThread script(nullptr);
  script.start([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    IUnknown* made = nullptr;
    ASSERT_EQ(all->get__NewEnum(&made), S_OK);
    IEnumVARIANT* each = nullptr;
    ASSERT_EQ(made->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&each)), S_OK);
    made->Release();
    VARIANT got;
    ULONG fetched = 0;
    // One element at a time: Next returns S_OK while it can fill the request and S_FALSE at the
    // end, which stops the loop. Clearing the variant releases the element before the next one
    // overwrites it.
    while (each->Next(1, &got, &fetched) == S_OK) {
      ASSERT_EQ(got.vt, VT_DISPATCH);
      auto* element = static_cast<Database*>(got.pdispVal);
      // The static cast alone would accept any Database object. The dynamic cast is what tells a
      // face from a bare proxy.
      if (dynamic_cast<MDatabase*>(element) != nullptr) ++faces;
      BSTR name = nullptr;
      EXPECT_EQ(element->get_FullName(&name), S_OK);
      EXPECT_NE(Utf16ToUtf8(std::u16string(name, SysStringLen(name))).find("cards"),
                std::string::npos);
      SysFreeString(name);
      VariantClear(&got);
    }
    each->Release();
    CoUninitialize();
  });
  EXPECT_TRUE(PumpUntil([&] { return script.ended(0); }));
  EXPECT_EQ(faces, 1) << "the one open database, as a face";
  all->Release();
  // The application object outlives the test, so the maker is taken out again for the tests that
  // follow. The factory thread is stopped after the face it served has been released.
  automation::SApplication::instance().setCollectionMakers(nullptr, nullptr);
  StopFactoryThread();
}

// A whole number the macro left in a global variable; -1 when it is none.
std::int32_t IntegerOf(VbsRuntime& runtime, const char16_t* name) {
  // The value has to stay in a named variable, because the variant below is a reference into it.
  const VbsValue got = runtime.global(name);
  const VARIANT& value = got.variant();
  // VBScript keeps a small whole number as a 16-bit Integer and turns to a 32-bit Long when it
  // grows, so both kinds are accepted. Anything else fails the test here and gives -1.
  EXPECT_TRUE(value.vt == VT_I2 || value.vt == VT_I4) << value.vt;
  if (value.vt == VT_I2) return value.iVal;
  return value.vt == VT_I4 ? value.lVal : -1;
}

TEST_F(ScriptFacesRoad, AVbscriptMacroLoopsOverARecordSet) {
  std::int32_t looped = -1;
  onScriptThread(nullptr, [&](MDatabase*, MRecords* view) {
    VbsRuntime runtime;
    runtime.addNamedItem(u"recs", view, false);
    // The counter checks two things at once: a record adds 1, and one that is being edited would
    // add 100 more. Three records at rest give 3, while a single one in an edit would give 103.
    const HRESULT ran = runtime.run(
        u"Dim n\n"
        u"n = 0\n"
        u"For Each r In recs.SelectRecordNumber(1, 0)\n"
        u"  If r.Editing Then n = n + 100\n"
        u"  n = n + 1\n"
        u"Next\n");
    EXPECT_EQ(ran, S_OK) << Utf16ToUtf8(runtime.lastError().description);
    looped = IntegerOf(runtime, u"n");
  });
  EXPECT_EQ(looped, 3);
}

// The text of the thread's error information, empty when there is none.
std::u16string ErrorText() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return {};
  BSTR text = nullptr;
  (void)info->GetDescription(&text);
  info->Release();
  std::u16string got(text != nullptr ? text : u"", SysStringLen(text));
  SysFreeString(text);
  return got;
}

TEST_F(ScriptFacesRoad, AWindowCommandWithoutAutoWaitIsWaitedForLaterWhileTheFrameRunsOn) {
  // The engine stands still until the script has looked at the selection
  // and waited in vain, so that the selection cannot end before; this
  // thread serves on meanwhile.
  LSERVER* engine = LSERVER::firstLocal();
  ASSERT_NE(engine, nullptr);
  const pid_t process = engine->enginePid();
  ASSERT_NE(process, 0);
  // Stops the whole engine process, so the selection started below cannot be finished until the
  // process is told to continue. That makes the states "still running" and "timed out" certain and
  // not a matter of timing.
  ASSERT_EQ(kill(process, SIGSTOP), 0);
  std::atomic<int> step{0};
  bool resumed = false;
  HRESULT started = E_FAIL;
  VARIANT_BOOL runningAtOnce = VARIANT_FALSE;
  HRESULT timedOut = E_FAIL;
  double waitedSeconds = 0;
  HRESULT result = E_FAIL;
  VARIANT_BOOL runningAfter = VARIANT_TRUE;
  std::int32_t count = 0;
  withWindowFace(
      nullptr,
      [&](scripting::MWindow* window, scripting::MApplication*) {
        EXPECT_EQ(window->put_AutoWait(VARIANT_FALSE), S_OK);
        // With AutoWait off the command is started and not waited for. It returns S_FALSE, meaning
        // under way, and the outcome has to be fetched by a later Wait.
        started = window->Select(nullptr, com_test::str(u"red"), 0, 0, 0);
        EXPECT_EQ(window->Waiting(0, &runningAtOnce), S_OK);
        const auto from = std::chrono::steady_clock::now();
        // Waits in vain for two and a half seconds, as the engine is stopped. The check below
        // allows a tenth of a second less, for the coarseness of the clocks.
        timedOut = window->Wait(2.5);
        waitedSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        // Announces that the vain wait is over, upon which the frame thread's hook lets the engine
        // go on. The next Wait has no limit and returns the result of the selection itself.
        step = 1;
        result = window->Wait(-1);
        EXPECT_EQ(window->Waiting(0, &runningAfter), S_OK);
        EXPECT_EQ(window->get_RecordCount(&count), S_OK);
      },
      [&] {
        // Runs on the frame thread between messages. The flag keeps the signal from being sent
        // again once it has been delivered, and a failed attempt is repeated at the next question.
        if (step == 1 && !resumed) resumed = kill(process, SIGCONT) == 0;
        return true;
      });
  // If the script never got to its step the engine would still stand here. It is woken regardless,
  // because closing the client needs an engine that answers.
  if (!resumed) kill(process, SIGCONT);
  EXPECT_EQ(started, S_FALSE) << std::hex << started;
  EXPECT_EQ(runningAtOnce, VARIANT_TRUE);
  EXPECT_EQ(timedOut, S_FALSE);
  EXPECT_GE(waitedSeconds, 2.4);
  EXPECT_EQ(result, S_OK) << "the selection's own result";
  EXPECT_EQ(runningAfter, VARIANT_FALSE);
  EXPECT_EQ(count, 1) << "red car";
}

// The Search dialog as the user fills it: "red" in the title field.
SDatabase* g_searchedDatabase = nullptr;

// Takes format and window from the state it is handed and builds the selection into the state's
// spec. It returns 1 when that worked and 0 when it did not. The kind is worked on in a local
// copy, so the state's own value is left as it was.
int SearchForRedTitles(selection::SearchDialogState* state) {
  automation::SelectionTarget target;
  target.database = g_searchedDatabase;
  target.formatFile = state->formatFile;
  target.format = state->format;
  target.window = state->window;
  target.select = true;
  BSTR field = SysAllocString(u"title");
  VARIANT text = com_test::str(u"red");
  int kind = state->kind;
  const HRESULT built = automation::BuildSelectionSpec(
      target, automation::IndexTermsArguments(field, &text, 0, 0, 0), &state->spec, &kind);
  SysFreeString(field);
  VariantClear(&text);
  return built == S_OK ? 1 : 0;
}

TEST_F(ScriptFacesRoad, ASearchRecordedAndPlayedBackSelectsTheSameRecords) {
  scripting::MacroRecorder& recorder = scripting::TheRecorder();
  // Recording has to be on before the command is executed, since the command records itself on its
  // way.
  recorder.startRecording();
  g_searchedDatabase = database_;
  selection::InstallSearchDialogRunner(&SearchForRedTitles);
  selection::SearchOperation* search = nullptr;
  ASSERT_EQ(selection::CreateSearchCommand(window_->window, 1701, 0x8000, 0, &search), S_OK);
  // The dialog is answered while the command is being created, so the test's runner can be removed
  // at once.
  selection::InstallSearchDialogRunner(nullptr);
  // The extra reference keeps the command alive past its execution, so that its completion and
  // status can still be asked for.
  search->AddRef();
  // The frame's road: the command records itself, then runs.
  ExecuteCommand(search);
  EXPECT_TRUE(PumpUntil([&] { return search->completed(); }));
  EXPECT_EQ(search->status(), S_OK);
  search->Release();
  // The script is fetched before recording is stopped. The expected line shows that the term is
  // recorded in capitals although "red" was entered; the playback finds the same record with it.
  const std::u16string script = recorder.script();
  recorder.stopRecording();
  EXPECT_EQ(Utf16ToUtf8(script), "ActiveWindow.Select \"title\",\"RED\"\r\n");
  std::int32_t recorded = 0;
  ASSERT_EQ(window_->windowObject().get_RecordCount(&recorded), S_OK);
  EXPECT_EQ(recorded, 1) << "red car";
  // Takes the recorded selection back so that the playback starts from three records again.
  // Otherwise the count of 1 would already be there before the script ran.
  ASSERT_EQ(window_->windowObject().UndoOneSelectionLevel(1), S_OK);

  HRESULT played = E_FAIL;
  std::int32_t replayed = 0;
  withWindowFace(nullptr, [&](scripting::MWindow* window, scripting::MApplication*) {
    VbsRuntime runtime;
    runtime.addNamedItem(u"ActiveWindow", window, true);
    played = runtime.run(script);
    EXPECT_EQ(window->get_RecordCount(&replayed), S_OK);
  });
  EXPECT_EQ(played, S_OK);
  EXPECT_EQ(replayed, recorded);
}

TEST_F(ScriptFacesRoad, WithAutoWaitACommandReturnsItsResultAndAMissingFieldIsRefused) {
  // The starting values are the opposite of what is expected: a failure where success should come
  // and a success where a refusal should. Should the body not run, both checks fail.
  HRESULT selected = E_FAIL;
  HRESULT refused = S_OK;
  std::int32_t count = 0;
  withWindowFace(nullptr, [&](scripting::MWindow* window, scripting::MApplication*) {
    // Nothing started yet: nothing to wait for.
    EXPECT_EQ(window->Wait(-1), S_OK);
    VARIANT_BOOL running = VARIANT_TRUE;
    EXPECT_EQ(window->Waiting(0, &running), S_OK);
    EXPECT_EQ(running, VARIANT_FALSE);
    VARIANT_BOOL autoWait = VARIANT_FALSE;
    EXPECT_EQ(window->get_AutoWait(&autoWait), S_OK);
    EXPECT_EQ(autoWait, VARIANT_TRUE);
    // With AutoWait on, the call returns the finished result, S_OK and not S_FALSE, and the count
    // can be read straight away: records 2 to 3 are two. It is read before the next Select, which
    // is refused.
    selected = window->SelectRecordNumber(2, 3);
    EXPECT_EQ(window->get_RecordCount(&count), S_OK);
    BSTR none = SysAllocString(u"no such field");
    refused = window->Select(none, com_test::str(u"red"), 0, 0, 0);
    SysFreeString(none);
    EXPECT_EQ(window->put_CursorPosition(0), E_NOTIMPL);
  });
  EXPECT_EQ(selected, S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(FAILED(refused)) << std::hex << refused;
}

TEST_F(ScriptFacesRoad, MembersThatReadOrWriteFilesOrSecretsNeedAHighlyTrustedMacro) {
  const std::string folder = testing_env::makeTempFolder();
  const std::u16string file = Utf8ToUtf16(folder + "/written.txt");
  BSTR path = SysAllocString(file.c_str());
  BSTR base64 = SysAllocString(u"aGk=");
  BSTR name = SysAllocString(u"face test secret");
  // Play needs 2 and the others 4. So level 1 is refused throughout, level 3 gets through with
  // Play alone, and level 4 and a thread without a macro are not refused anywhere. In both pairs
  // the row that writes the file or the secret stands before the one that reads it.
  const struct {
    const char* member;
    int needs;
    std::function<HRESULT(scripting::MWindow*, scripting::MApplication*)> call;
  } members[] = {
      {"Play", 2,
       [](scripting::MWindow*, scripting::MApplication* a) {
         BSTR macro = SysAllocString(u"no such macro");
         const HRESULT hr = a->Play(macro, -2);
         SysFreeString(macro);
         return hr;
       }},
      {"WriteFileFromBase64", 4,
       [&](scripting::MWindow*, scripting::MApplication* a) {
         return a->WriteFileFromBase64(path, base64);
       }},
      {"ReadFileIntoBase64", 4,
       [&](scripting::MWindow*, scripting::MApplication* a) {
         BSTR text = nullptr;
         const HRESULT hr = a->ReadFileIntoBase64(path, 0, &text);
         SysFreeString(text);
         return hr;
       }},
      {"TypeTextFromFile", 4,
       [&](scripting::MWindow* w, scripting::MApplication*) { return w->TypeTextFromFile(path); }},
      {"SaveRegistryOptions", 4,
       [&](scripting::MWindow*, scripting::MApplication* a) {
         return a->SaveRegistryOptions(path);
       }},
      {"Secret put", 4,
       [&](scripting::MWindow*, scripting::MApplication* a) {
         return a->put_Secret(name, base64);
       }},
      {"Secret get", 4,
       [&](scripting::MWindow*, scripting::MApplication* a) {
         BSTR text = nullptr;
         const HRESULT hr = a->get_Secret(name, &text);
         SysFreeString(text);
         return hr;
       }},
  };
  // 0: a thread that runs no macro, which counts as level 5.
  for (int level : {1, 3, 4, 0}) {
    SCOPED_TRACE(level);
    scripting::MacroContext* context = nullptr;
    if (level != 0) {
      context = new scripting::MacroContext(nullptr);
      context->setLevel(level);
    }
    withWindowFace(context, [&](scripting::MWindow* window, scripting::MApplication* application) {
      for (const auto& m : members) {
        // As a script's call through dispatch starts.
        SetErrorInfo(0, nullptr);
        // The thread's error information was emptied just before. The text checked below must
        // therefore come from this call and cannot be left over from the row before it.
        const HRESULT hr = m.call(window, application);
        if (level != 0 && level < m.needs) {
          EXPECT_EQ(hr, kLevelTooLow) << m.member;
          EXPECT_EQ(ErrorText(), u"Untrusted macros are not allowed to perform this operation.")
              << m.member;
        } else {
          EXPECT_NE(hr, kLevelTooLow) << m.member;
        }
      }
    });
    if (context != nullptr) context->Release();
  }
  SysFreeString(path);
  SysFreeString(base64);
  SysFreeString(name);
}

TEST_F(ScriptFacesRoad, EachLiveWindowFaceHoldsTheClientUpAndItsFacesAreFacesAgain) {
  auto& application = automation::SApplication::instance();
  // The counts while one face more lives and once it has gone, against
  // the count before it.
  std::atomic<int> step{0};
  // One slot for each of three moments: before the extra face exists, while it lives and after it
  // has gone. -1 means not yet read, and both threads use it to take turns.
  std::atomic<std::int32_t> counts[3] = {-1, -1, -1};
  bool recordIsFace = false;
  bool databaseIsFace = false;
  bool macroMethodsIsItself = false;
  withWindowFace(
      nullptr,
      [&](scripting::MWindow* window, scripting::MApplication* face) {
        // Reports a moment to the frame thread and holds the script there until the count has been
        // taken. Nothing is created or released by the script in the meantime, so the number
        // belongs to exactly that moment.
        auto reached = [&](int at) {
          step = at;
          while (counts[at - 1].load() < 0) std::this_thread::yield();
        };
        reached(1);
        // A face with nothing behind it will do, because it is the face's own life that is
        // counted.
        scripting::MWindow* another = scripting::MWindow::create(nullptr);
        reached(2);
        another->Release();
        reached(3);
        Record* record = nullptr;
        EXPECT_EQ(window->get_ActiveRecord(&record), S_OK);
        recordIsFace = dynamic_cast<MRecord*>(record) != nullptr;
        if (record != nullptr) record->Release();
        Database* database = nullptr;
        EXPECT_EQ(window->get_Database(&database), S_OK);
        databaseIsFace = dynamic_cast<MDatabase*>(database) != nullptr;
        if (database != nullptr) database->Release();
        automation::_Application* same = nullptr;
        EXPECT_EQ(face->get_MacroMethods(&same), S_OK);
        // Compared by address: the member must hand out the very face it was asked on, not another
        // one for the same application. The reference that came with it is still released.
        macroMethodsIsItself = same == face->face();
        if (same != nullptr) same->Release();
        EXPECT_EQ(window->get_CommandContext(0, nullptr), E_UNEXPECTED);
      },
      [&] {
        const int at = step.load();
        // The hook is asked many times while the script waits, and the check for a negative value
        // lets just the first reading of a moment count. The slot is the step less one, so step 1
        // fills slot 0.
        if (at > 0 && counts[at - 1].load() < 0) counts[at - 1] = application.externalConnections();
        return true;
      });
  EXPECT_EQ(counts[1], counts[0] + 1);
  EXPECT_EQ(counts[2], counts[0]) << "the face's going gave it back";
  EXPECT_TRUE(recordIsFace);
  EXPECT_TRUE(databaseIsFace);
  EXPECT_TRUE(macroMethodsIsItself);
}

// An Application of the script thread's own that notes what its Picture
// is given; every other member is not there.
class PictureCatcher final : public com_test::StackDispatchDouble<automation::_Application> {
 public:
  // Answers for three interfaces and counts no reference, since the object lives on the test's
  // stack. The test must therefore keep it alive longer than the face made over it.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    *object = nullptr;
    if (!(iid == IID_IUnknown || iid == IID_IDispatch || iid == automation::IID__Application)) {
      return E_NOINTERFACE;
    }
    *object = static_cast<automation::_Application*>(this);
    return S_OK;
  }
  // Counts in three stages, so a failure shows how far a picture got: the call arrived, what came
  // was a shared picture, and that one really held a picture. Anything that is no shared picture
  // is turned down after the first count.
  HRESULT put_Picture(IDispatch* picture) override {
    ++puts;
    automation::SharedPicture* shared = nullptr;
    if (picture == nullptr || FAILED(picture->QueryInterface(automation::IID_SharedPicture,
                                                             reinterpret_cast<void**>(&shared)))) {
      return E_NOINTERFACE;
    }
    ++shares;
    IPictureDisp* inside = nullptr;
    if (SUCCEEDED(shared->get_Picture(&inside)) && inside != nullptr) {
      ++holding;
      inside->Release();
    }
    shared->Release();
    return S_OK;
  }
  // The members from here on answer E_NOTIMPL, so a call that strays from the picture's road fails
  // visibly and does not alter the counts.
  HRESULT get_Application(automation::_Application**) override { return E_NOTIMPL; }
  HRESULT Activate() override { return E_NOTIMPL; }
  HRESULT get_Visible(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT put_Visible(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT get_WindowState(std::int16_t*) override { return E_NOTIMPL; }
  HRESULT put_WindowState(std::int16_t) override { return E_NOTIMPL; }
  HRESULT get_Left(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_Left(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_Top(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_Top(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_Width(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_Width(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_Height(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_Height(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_Context(std::int16_t*) override { return E_NOTIMPL; }
  HRESULT get_ActiveWindow(automation::Window**) override { return E_NOTIMPL; }
  HRESULT get_Windows(automation::Windows**) override { return E_NOTIMPL; }
  HRESULT get_WindowsX(std::int32_t, automation::Windows**) override { return E_NOTIMPL; }
  HRESULT get_Databases(automation::Databases**) override { return E_NOTIMPL; }
  HRESULT get_ClipboardText(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_ClipboardText(BSTR) override { return E_NOTIMPL; }
  HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Caption(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Caption(BSTR) override { return E_NOTIMPL; }
  HRESULT get_Version(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Build(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_BuildNumber(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT putS(automation::_Application*) override { return E_NOTIMPL; }
  HRESULT get_HistoryWindow(automation::HistoryWindow**) override { return E_NOTIMPL; }
  HRESULT get_MachineName(BSTR*) override { return E_NOTIMPL; }
  HRESULT pause(BSTR, std::int32_t) override { return E_NOTIMPL; }
  HRESULT performPlay(BSTR, std::int16_t, std::int32_t, std::int32_t,
                      automation::INorvaneWaitForSTA**) override {
    return E_NOTIMPL;
  }
  HRESULT DateFromNorvane(BSTR, std::int16_t, DATE*) override { return E_NOTIMPL; }
  HRESULT DateToNorvane(DATE, BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT SaveRegistryOptions(BSTR) override { return E_NOTIMPL; }
  HRESULT Play(BSTR, std::int16_t) override { return E_NOTIMPL; }
  HRESULT PlayText(BSTR) override { return E_NOTIMPL; }
  HRESULT get_hWnd(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT detach(BSTR, std::int32_t) override { return E_NOTIMPL; }
  HRESULT RunOrLaunch(BSTR, BSTR, std::int32_t, VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT get_Workspace(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Scrap(std::int32_t, VARIANT*) override { return E_NOTIMPL; }
  HRESULT put_Scrap(std::int32_t, VARIANT) override { return E_NOTIMPL; }
  HRESULT putref_Scrap(std::int32_t, IDispatch*) override { return E_NOTIMPL; }
  HRESULT get_Secret(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Secret(BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT ReadFileIntoBase64(BSTR, std::int32_t, BSTR*) override { return E_NOTIMPL; }
  HRESULT WriteFileFromBase64(BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT EmailSender(BSTR, BSTR, BSTR, BSTR, automation::EmailSender**) override {
    return E_NOTIMPL;
  }
  HRESULT EmailNameAndAddress(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT EmailRetriever(BSTR, BSTR, BSTR, automation::EmailRetriever**) override {
    return E_NOTIMPL;
  }
  HRESULT RetrievedEmail(BSTR, automation::RetrievedEmail**) override { return E_NOTIMPL; }
  HRESULT AmazonS3(BSTR, BSTR, BSTR, automation::AmazonS3**) override { return E_NOTIMPL; }
  HRESULT get_MacroMethods(automation::_Application**) override { return E_NOTIMPL; }
  HRESULT ExecuteDDECommand(BSTR, BSTR, BSTR, std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetOpenFilename(BSTR, BSTR, BSTR, std::int32_t, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetOpenFilenames(BSTR, BSTR, BSTR, std::int32_t, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetSaveFilename(BSTR, BSTR, BSTR, std::int32_t, BSTR*) override { return E_NOTIMPL; }

  // Plain numbers are enough, because the same script thread makes the calls and checks the
  // counts.
  int puts = 0;
  int shares = 0;
  int holding = 0;
};

TEST_F(ScriptFacesRoad, APictureReachesTheApplicationAsASharedPictureAndANumberNowhere) {
  // The shared pictures' class, in process.
  ASSERT_EQ(RegisterInprocServer(qorv32::CLSID_SharedPicture,
                                 testing_env::builtProgram("Components/Qorv32/libQorv32.so")),
            S_OK);
  PictureCatcher catcher;
  scripting_test::TestScriptThread script(nullptr);
  script.start([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // The face is made over the object itself and not over a proxy, so its calls stay on this
    // thread and need no pumping. That is why the test can wait for the thread at the end without
    // serving messages.
    scripting::MApplication* face = scripting::MApplication::create(&catcher);
    IStream* bytes = nullptr;
    // Three bytes are enough for a picture here: the test looks at whether one arrives, not at
    // what it shows.
    ASSERT_EQ(CreateMemoryStream({'p', 'i', 'c'}, &bytes), S_OK);
    IPictureDisp* picture = nullptr;
    ASSERT_EQ(OleLoadPicture(bytes, 0, false, IID_IPictureDisp, reinterpret_cast<void**>(&picture)),
              S_OK);
    bytes->Release();
    // A plain picture is copied into a shared one first.
    EXPECT_EQ(face->put_Picture(picture), S_OK);
    EXPECT_EQ(catcher.shares, 1);
    EXPECT_EQ(catcher.holding, 1);
    // A shared one goes as it is.
    automation::SharedPicture* shared = nullptr;
    ASSERT_EQ(CoCreateInstance(qorv32::CLSID_SharedPicture, nullptr, CLSCTX_INPROC_SERVER,
                               automation::IID_SharedPicture, reinterpret_cast<void**>(&shared)),
              S_OK);
    // The shared picture is filled by the test this time, so the face has no reason to copy. The
    // count of shares goes from 1 to 2.
    EXPECT_EQ(shared->put_Picture(picture), S_OK);
    EXPECT_EQ(face->put_Picture(shared), S_OK);
    EXPECT_EQ(catcher.shares, 2);
    shared->Release();
    picture->Release();
    // A number, as a script gives it.
    OLECHAR* name = const_cast<OLECHAR*>(u"Picture");
    DISPID member = 0;
    ASSERT_EQ(face->GetIDsOfNames(IID_NULL, &name, 1, 0, &member), S_OK);
    VARIANT number = com_test::i4(7);
    // A property put through dispatch passes its new value as a named argument with this reserved
    // id. Without it the call would not be a well-formed assignment, and the refusal would prove
    // nothing about the number.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&number, &named, 1, 1};
    EXPECT_EQ(
        face->Invoke(member, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
        DISP_E_TYPEMISMATCH);
    // The two puts are the plain and the shared picture. The number was refused by the face
    // itself, before the application was called.
    EXPECT_EQ(catcher.puts, 2) << "nothing else reached the application";
    face->Release();
    // Nor does a field's collection of pictures take a number.
    scripting::MImages* images = scripting::MImages::create(nullptr);
    OLECHAR* add = const_cast<OLECHAR*>(u"Add");
    ASSERT_EQ(images->GetIDsOfNames(IID_NULL, &add, 1, 0, &member), S_OK);
    // Add is a method and not a property, so the number goes as an ordinary argument without a
    // name. The collection has nothing behind it, which does not matter, as the type is checked
    // first.
    DISPPARAMS one{&number, nullptr, 1, 0};
    VARIANT position;
    VariantInit(&position);
    EXPECT_EQ(
        images->Invoke(member, IID_NULL, 0, DISPATCH_METHOD, &one, &position, nullptr, nullptr),
        DISP_E_TYPEMISMATCH);
    images->Release();
    CoUninitialize();
  });
  EXPECT_TRUE(script.ended(platform::kInfinite));
}

TEST_F(ScriptFacesRoad, ThePictureOfTheApplicationRefusesWhatIsNoPicture) {
  // Both start as S_OK, so the checks hold only if the calls were really made and refused.
  HRESULT number = S_OK;
  HRESULT nothing = S_OK;
  withWindowFace(nullptr, [&](scripting::MWindow*, scripting::MApplication* application) {
    number = application->put_Picture(nullptr);
    // An object that is no picture.
    MRecords* none = MRecords::create(nullptr);
    nothing = application->put_Picture(none);
    none->Release();
  });
  EXPECT_EQ(number, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(nothing, DISP_E_TYPEMISMATCH);
}

TEST_F(ScriptFacesRoad, AVbscriptMacroReadsTheFieldsOfTheWindowsRecordAndSelectsInIt) {
  std::string seen;
  std::int32_t left = -1;
  withWindowFace(nullptr, [&](scripting::MWindow* window, scripting::MApplication*) {
    VbsRuntime runtime;
    runtime.addNamedItem(u"win", window, false);
    // The loop joins name and text of the fields in their order, which gives "title=red
    // car;colour=red;notes=fast;" for the first record. The second half turns AutoWait off, so the
    // script has to call Wait before it reads the count; without it the number could be read while
    // the selection is still running.
    const HRESULT ran = runtime.run(
        u"Dim s, n\n"
        u"s = \"\"\n"
        u"For Each f In win.ActiveRecord.fields\n"
        u"  s = s & f.Name & \"=\" & f.Text & \";\"\n"
        u"Next\n"
        u"win.AutoWait = False\n"
        u"win.Select \"colour\", \"blue\"\n"
        u"win.Wait\n"
        u"n = win.RecordCount\n");
    EXPECT_EQ(ran, S_OK) << Utf16ToUtf8(runtime.lastError().description);
    const VbsValue text = runtime.global(u"s");
    if (text.variant().vt == VT_BSTR) {
      seen =
          Utf16ToUtf8(std::u16string(text.variant().bstrVal, SysStringLen(text.variant().bstrVal)));
    }
    left = IntegerOf(runtime, u"n");
  });
  EXPECT_EQ(seen, "title=red car;colour=red;notes=fast;");
  EXPECT_EQ(left, 1) << "blue van";
}

TEST_F(ScriptFacesRoad, OpenFileWaitsForTheOpenAsLongAsItIsAsked) {
  LSERVER* engine = LSERVER::firstLocal();
  ASSERT_NE(engine, nullptr);
  const pid_t process = engine->enginePid();
  const std::u16string path = Utf8ToUtf16(folder_ + "/cards.fil");
  const std::u16string missing = Utf8ToUtf16(folder_ + "/missing.fil");
  // The rows differ in how long the open is waited for: 0 seconds returns at once with a window
  // and S_FALSE, -1 waits for the end and gives S_OK, and a file that is not there gives a failure
  // and no window.
  const struct {
    const char* row;
    const char16_t* file;
    double seconds;
    // The engine stands still until the open has handed the window over.
    bool engineStands;
    HRESULT opened;
    bool window;
  } opens[] = {
      {"no wait while the database is still opening", path.c_str(), 0, true, S_FALSE, true},
      {"waited for", path.c_str(), -1, false, S_OK, true},
      {"a file that is not there, waited for", missing.c_str(), -1, false, E_FAIL, false},
  };
  for (const auto& o : opens) {
    SCOPED_TRACE(o.row);
    SWindows* all = SWindows::create(0);
    ASSERT_NE(all, nullptr);
    // The marshalled form keeps the collection alive, so the frame side lets go of its own
    // reference at once. A fresh collection and stream are made for every row, since a stream can
    // be unmarshalled once.
    IStream* form = marshalled(static_cast<automation::Windows*>(all), automation::IID_Windows);
    all->Release();
    if (o.engineStands) {
      // Stopped before the script starts, so the database cannot finish opening before OpenFile
      // returns. The S_FALSE of this row would otherwise depend on which of the two is faster.
      ASSERT_EQ(kill(process, SIGSTOP), 0);
    }
    std::atomic<bool> handedOver{false};
    HRESULT opened = E_UNEXPECTED;
    bool window = false;
    HRESULT waited = E_UNEXPECTED;
    std::int32_t records = 0;
    scripting_test::TestScriptThread script(nullptr);
    script.start([&] {
      ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      automation::Windows* proxy = nullptr;
      ASSERT_EQ(CoGetInterfaceAndReleaseStream(form, automation::IID_Windows,
                                               reinterpret_cast<void**>(&proxy)),
                S_OK);
      scripting::MWindows* face = scripting::MWindows::create(proxy);
      BSTR file = SysAllocString(o.file);
      automation::Window* made = nullptr;
      opened = face->OpenFile(file, 0, nullptr, nullptr, nullptr, nullptr, o.seconds, &made);
      SysFreeString(file);
      // Set as soon as OpenFile is back. The frame thread then lets the engine continue, without
      // which the Wait on the new window would never end.
      handedOver = true;
      window = made != nullptr;
      if (made != nullptr) {
        // The open may still be going on, as in the first row, so it is waited for before the
        // records are counted. The window is closed again, so the next row starts with the same
        // windows open.
        waited = made->Wait(-1);
        EXPECT_EQ(made->get_RecordCount(&records), S_OK);
        EXPECT_EQ(made->Close(0), S_OK);
        made->Release();
      }
      face->Release();
      CoUninitialize();
    });
    // True from the start when the engine was never stopped, so that no signal is sent for such a
    // row.
    bool resumed = !o.engineStands;
    EXPECT_TRUE(PumpUntil([&] {
      if (!resumed && handedOver) resumed = kill(process, SIGCONT) == 0;
      return script.ended(0);
    }));
    // Wakes an engine that is still stopped if the pumping ended early, so the next row and the
    // closing of the client do not meet a process that stands still.
    if (!resumed) kill(process, SIGCONT);
    // In the table E_FAIL stands for a failure of any kind. The other results are compared
    // exactly, because S_FALSE and S_OK both count as success and have to be told apart.
    if (o.opened == E_FAIL) {
      EXPECT_TRUE(FAILED(opened)) << std::hex << opened;
    } else {
      EXPECT_EQ(opened, o.opened) << std::hex << opened;
    }
    EXPECT_EQ(window, o.window);
    if (o.window) {
      EXPECT_EQ(waited, S_OK);
      EXPECT_EQ(records, 3);
    }
  }
}

}  // namespace
}  // namespace norvane::windows
