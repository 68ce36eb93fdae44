// The script threads' faces of databases, records and record sets on the
// real engine: a macro's thread (the multithreaded apartment, with a macro
// context) reaches the Database object of a window opened on a sample the
// engine probe loads, while this thread serves its calls as the frame
// thread does.

#include <gtest/gtest.h>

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
#include "Client/Program/Source/program/ClientOpenRoadTestSupport.h"
#include "Client/Program/Source/scripting/MRecord.h"
#include "Client/Program/Source/scripting/ScriptObjectFactories.h"
#include "Client/Program/Source/scripting/ScriptingTestSupport.h"
#include "Client/Program/Source/windows/SWindow.h"
#include "Platform/com/Apartments.h"
#include "Platform/com/ComTestSupport.h"
#include "Platform/com/EnumVariant.h"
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

constexpr const char* kFaceRows =
    "title,colour,notes\nred car,red,fast\nblue van,blue,slow\ngreen bus,green,loud\n";

constexpr HRESULT kLevelTooLow = hresultFrom(0x80041222u);
constexpr HRESULT kInterrupted = hresultFrom(0x80041206u);
constexpr HRESULT kNotEditing = hresultFrom(0x8004120Fu);

class ScriptFacesRoad : public ClientOnSample {
 protected:
  const char* rows() const override { return kFaceRows; }

  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ClientOnSample::SetUp();
    // The program's type library, which the faces' dispatch and the
    // proxies of the frame-thread objects go through.
    const std::string path = testing_env::builtProgram("Components/Qorv32/libQorv32.so");
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadTypeLib(Utf8ToUtf16(path).c_str(), &library), S_OK);
    automation::SetAutomationTypeLibrary(library);
    scripting::SetWrapperTypeLibrary(library);
    library->Release();
    window_ = open();
    ASSERT_NE(window_, nullptr);
    Database* database = nullptr;
    ASSERT_EQ(window_->windowObject().get_Database(&database), S_OK);
    database_ = static_cast<SDatabase*>(database);
  }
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
      ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      Database* database = nullptr;
      EXPECT_EQ(CoGetInterfaceAndReleaseStream(databaseForm, automation::IID_Database,
                                               reinterpret_cast<void**>(&database)),
                S_OK);
      Records* records = nullptr;
      EXPECT_EQ(CoGetInterfaceAndReleaseStream(viewForm, automation::IID_Records,
                                               reinterpret_cast<void**>(&records)),
                S_OK);
      MDatabase* databaseFace = MDatabase::create(database);
      MRecords* recordsFace = MRecords::create(records);
      if (databaseFace != nullptr && recordsFace != nullptr) body(databaseFace, recordsFace);
      if (databaseFace != nullptr) databaseFace->Release();
      if (recordsFace != nullptr) recordsFace->Release();
      CoUninitialize();
    });
    if (meanwhile) meanwhile(script);
    EXPECT_TRUE(PumpUntil([&] { return script.ended(0); }));
  }

  // Every record of the window's set, selected through its face: complete
  // when it is handed out.
  static MRecords* allOf(MRecords* view) {
    Records* all = nullptr;
    EXPECT_EQ(view->SelectRecordNumber(1, 0, &all), S_OK);
    return static_cast<MRecords*>(all);
  }

  ScopedNeighbour<AutomationServices> objectModel_{&ObjectModel()};
  PerWindow* window_ = nullptr;
  SDatabase* database_ = nullptr;
};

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
    VariantClear(&got[1]);
    IEnumVARIANT* fresh = nullptr;
    ASSERT_EQ(items->Clone(&fresh), S_OK);
    EXPECT_EQ(fresh->Reset(), S_OK);
    EXPECT_EQ(fresh->Skip(3), S_FALSE) << "skipping exactly to the end";
    fresh->Release();
    items->Release();

    // A record of the set is not being edited: Save refuses.
    Record* first = nullptr;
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
    std::int32_t position = 7;
    VARIANT_BOOL contained = VARIANT_TRUE;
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

TEST_F(ScriptFacesRoad, TheMacrosLevelDecidesWhichMembersMayRun) {
  // Each checked member with the level it needs; a member that may run
  // reaches the frame thread, whatever that answers.
  BSTR file = SysAllocString(u"/nowhere/out.txt");
  BSTR sheet = SysAllocString(u"/nowhere/sheet.xsl");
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
    if (level != 0) {
      context = new scripting::MacroContext(nullptr);
      context->setLevel(level);
    }
    onScriptThread(context, [&](MDatabase* database, MRecords* view) {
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
    std::remove(path.c_str());
    auto* context = new scripting::MacroContext(nullptr);
    context->setLevel(level);
    std::string text;
    onScriptThread(context, [&](MDatabase*, MRecords* view) {
      MRecords* all = allOf(view);
      ASSERT_NE(all, nullptr);
      if (level >= 4) {
        EXPECT_EQ(all->WriteToFile(0, file, fields, 10, 5, nullptr), S_OK) << "an empty range";
        EXPECT_FALSE(std::ifstream(path).is_open()) << "writes no file";
      }
      EXPECT_EQ(all->WriteToFile(0, file, fields, 1, -1, nullptr),
                level >= 4 ? S_OK : kLevelTooLow);
      BSTR written = nullptr;
      EXPECT_EQ(all->WriteToString(0, fields, 2, 3, nullptr, &written), S_OK);
      if (written != nullptr) text = Utf16ToUtf8(std::u16string(written, SysStringLen(written)));
      SysFreeString(written);
      all->Release();
    });
    context->Release();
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

TEST_F(ScriptFacesRoad, PrintToDiskLaysTheRecordsOutThroughTheWindowsFormat) {
  char name[80] = {};
  ASSERT_NE(window_->format, nullptr);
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
  EXPECT_NE(text.find("red car"), std::string::npos) << text;
  EXPECT_NE(text.find("blue van"), std::string::npos) << text;
  EXPECT_EQ(text.find("green bus"), std::string::npos) << "only the range: " << text;
  EXPECT_NE(text.find("\r\n"), std::string::npos) << text;
}

TEST_F(ScriptFacesRoad, APausedMacroWaitsInItsNextCallUntilResumedOrInterrupted) {
  auto* context = new scripting::MacroContext(nullptr);
  std::atomic<int> step{0};
  std::atomic<bool> again{false};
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
        EXPECT_FALSE(PumpUntil([&] { return step == 2; }, 100));
        context->resume();
        EXPECT_TRUE(PumpUntil([&] { return step == 2; }));
        // Paused again: the next call waits until the interrupt ends it.
        context->pause(nullptr);
        again = true;
        EXPECT_FALSE(PumpUntil([&] { return step == 3; }, 100));
        script.interrupt.set();
      });
  EXPECT_EQ(resumed, S_OK);
  EXPECT_EQ(interrupted, kInterrupted);
  context->Release();
}

TEST_F(ScriptFacesRoad, NestedEditsStoreAtTheOutermostSaveOnly) {
  // The record the face holds, seen from here.
  Records* all = nullptr;
  ASSERT_EQ(window_->windowObject().get_Records(&all), S_OK);
  Record* record = nullptr;
  ASSERT_EQ(all->get_Item(1, &record), S_OK);
  all->Release();
  auto* own = static_cast<automation::SRecord*>(record);
  IStream* stream = marshalled(record, automation::IID_Record);
  std::atomic<int> step{0};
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
  EXPECT_EQ(faceAnswer, setAnswer);
  EXPECT_EQ(faceSays, setSays);
  stranger->Release();
  view->Release();
}

TEST_F(ScriptFacesRoad, AFaceWhoseObjectHasGoneFailsDisconnected) {
  Records* none = nullptr;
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
  none->Release();
  step = 2;
  EXPECT_TRUE(PumpUntil([&] { return script.ended(0); }));
}

TEST_F(ScriptFacesRoad, TheApplicationsDatabasesAreAFaceWhoseElementsAreFacesToo) {
  ASSERT_TRUE(StartFactoryThread());
  ASSERT_NE(ScriptObjectFactory(FactorySlot::kMDatabases), nullptr);
  // The collection as the program's wiring makes it.
  automation::SApplication::instance().setCollectionMakers(nullptr, [](std::int32_t) -> IDispatch* {
    automation::SDatabases* collection = automation::SDatabases::create();
    return collection != nullptr ? collection->face() : nullptr;
  });
  automation::Databases* all = nullptr;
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
    while (each->Next(1, &got, &fetched) == S_OK) {
      ASSERT_EQ(got.vt, VT_DISPATCH);
      auto* element = static_cast<Database*>(got.pdispVal);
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
  automation::SApplication::instance().setCollectionMakers(nullptr, nullptr);
  StopFactoryThread();
}

TEST_F(ScriptFacesRoad, AVbscriptMacroLoopsOverARecordSet) {
  std::int32_t looped = -1;
  onScriptThread(nullptr, [&](MDatabase*, MRecords* view) {
    VbsRuntime runtime;
    runtime.addNamedItem(u"recs", view, false);
    const HRESULT ran = runtime.run(
        u"Dim n\n"
        u"n = 0\n"
        u"For Each r In recs.SelectRecordNumber(1, 0)\n"
        u"  If r.Editing Then n = n + 100\n"
        u"  n = n + 1\n"
        u"Next\n");
    EXPECT_EQ(ran, S_OK) << Utf16ToUtf8(runtime.lastError().description);
    const VbsValue n = runtime.global(u"n");
    const VARIANT& value = n.variant();
    if (value.vt == VT_I2) looped = value.iVal;
    if (value.vt == VT_I4) looped = value.lVal;
    EXPECT_TRUE(value.vt == VT_I2 || value.vt == VT_I4) << value.vt;
  });
  EXPECT_EQ(looped, 3);
}

}  // namespace
}  // namespace norvane::windows
