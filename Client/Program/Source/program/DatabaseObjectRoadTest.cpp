// The Database and Record automation objects on the real engine: a
// database that the engine probe loads from three rows opens through the
// Open command into a record window, whose Window object holds the
// database's object; records are edited, saved, tagged and let go as
// programs and macros do, and files are imported into it; the engine
// probe reads back what was stored.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/automation/AutomationServices.h"
#include "Client/Program/Source/automation/SDatabase.h"
#include "Client/Program/Source/automation/SDatabases.h"
#include "Client/Program/Source/automation/SRecord.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/frame/DatabaseCommand.h"
#include "Client/Program/Source/frame/OpenCommand.h"
#include "Client/Program/Source/frame/requests/RecordEdit.h"
#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/program/ClientOpenRoadTestSupport.h"
#include "Client/Program/Source/seams/FormatReplacement.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Client/Program/Source/transfer/ImportText.h"
#include "Client/Program/Source/transfer/SourceRecordFetch.h"
#include "Client/Program/Source/transfer/WindowColumns.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/EditCommands.h"
#include "Client/Program/Source/windows/RecordSlot.h"
#include "Client/Program/Source/windows/RecordWindowServicesImpl.h"
#include "Client/Program/Source/windows/SWindow.h"
#include "Platform/com/Bstr.h"
#include "Platform/com/Com.h"
#include "Platform/com/ComTestSupport.h"
#include "Platform/com/EventHandles.h"
#include "Platform/com/RunningObjectTable.h"
#include "Platform/com/ScopedCom.h"
#include "Platform/com/Variant.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::windows {
namespace {

using automation::INorvaneWaitForSTA;
using automation::SDatabase;
using automation::SDatabases;
using automation::SRecord;
using selection::RECHDR;

// Several tests count on exactly three records under consecutive numbers: first + 2 is the last
// one that exists and first + 3 stands for one that does not. In the probe's dump the columns
// become fields 1 title, 2 colour and 3 notes, so adding a row or moving a column changes the
// expected texts of the import tests as well.
constexpr const char* kCardRows =
    "title,colour,notes\nred car,red,fast\nblue van,blue,slow\ngreen bus,green,loud\n";

// The answer when a name or number stands for no field of the format file; both SetCustomSequence
// and Preload give it, before any waiter or event comes into play.
constexpr HRESULT kUnknownField = hresultFrom(0x8004121Cu);

// Adds COM, the running object table and the object model's services to the opened sample. The
// helpers differ in ownership: databaseOf lends a pointer, activeRecord hands over a reference,
// and outcome takes the waiter's reference away from its caller. A reference left over keeps the
// engine alive and makes the base class's TearDown fail.
class DatabaseObjectRoad : public ClientOnSample {
 protected:
  const char* rows() const override { return kCardRows; }

  // The running object table serves initialised threads only.
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // The base SetUp assigns a fresh StartupState, so the table pointer has to be stored after it;
    // stored earlier it would be wiped before the first window opens.
    ClientOnSample::SetUp();
    ASSERT_EQ(GetRunningObjectTable(0, &Startup().ole.runningObjects), S_OK);
  }
  void TearDown() override {
    // The windows, and the automation objects that they hold, go while COM is still initialised on
    // this thread; only then may CoUninitialize follow.
    ClientOnSample::TearDown();
    CoUninitialize();
  }

  // The Database object the window's Window object holds.
  static SDatabase* databaseOf(PerWindow* window) {
    automation::Database* object = nullptr;
    EXPECT_EQ(window->windowObject().get_Database(&object), S_OK);
    if (object == nullptr) return nullptr;
    // get_Database added a reference that is given back at once, so the returned pointer is
    // borrowed: it holds good only while the window or another owner keeps the object, and the
    // callers must not release it.
    object->Release();
    return static_cast<SDatabase*>(object);
  }
  // A Record object of the window's current record (one reference).
  static SRecord* activeRecord(PerWindow* window) {
    // The caller owns the reference that get_ActiveRecord adds and has to release it before the
    // test ends.
    automation::Record* record = nullptr;
    EXPECT_EQ(window->windowObject().get_ActiveRecord(&record), S_OK);
    return static_cast<SRecord*>(record);
  }
  // What the waiter ended with, once its event is set.
  static HRESULT outcome(INorvaneWaitForSTA* waiter, const TestEvent& event,
                         std::u16string* text = nullptr) {
    // The command finishes through messages to this thread, so the wait has to pump them; a plain
    // block on the event would keep the command from ending.
    EXPECT_TRUE(PumpUntil([&] { return event.isSet(); }));
    BSTR answer = nullptr;
    const HRESULT hr = waiter->get_Text(&answer);
    // A null BSTR is turned into "(null)", so that a test which expects an empty text can tell an
    // empty answer from none at all. SysFreeString accepts the null one too.
    if (text != nullptr) {
      *text = answer != nullptr ? std::u16string(answer, SysStringLen(answer)) : u"(null)";
    }
    SysFreeString(answer);
    // Takes over the caller's reference. The waiter variable dangles afterwards, and tests that
    // use it again do so only as the out parameter of the next call.
    waiter->Release();
    return hr;
  }
  // The running object table's entries as another process lists them.
  static std::string runningEntries() {
    const std::string probe = testing_env::builtProgram("tools/automation-probe/automation-probe");
    std::string listed;
    // The listing comes from a child process, because a lookup in this process would not show that
    // the entry is visible outside it. If the pipe cannot be opened the result is empty, which a
    // search for a name sees as "not listed".
    if (FILE* pipe = popen(("'" + probe + "' list").c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) listed += buffer;
      // Waits for the probe to exit, so that no child is left behind between two listings.
      pclose(pipe);
    }
    return listed;
  }
  // Starts the record's edit and waits for the engine's lock.
  static void startEdit(SRecord* record) {
    TestEvent locked;
    INorvaneWaitForSTA* waiter = nullptr;
    // COMMAND_PENDING is demanded, not just success: the first edit of a stored record must ask
    // the engine for the lock. S_OK here would mean that the record was already being edited
    // through this object.
    ASSERT_EQ(record->performEdit(VARIANT_FALSE, locked.id(), &waiter), COMMAND_PENDING);
    ASSERT_NE(waiter, nullptr);
    EXPECT_EQ(outcome(waiter, locked), S_OK);
    // The count rises to 1 with the lock; tests that nest edits go on from this value.
    EXPECT_EQ(record->editCount(), 1);
  }
  // The record's edit data of the title field becomes the text.
  static void setTitle(PerWindow* window, SRecord* record, const char16_t* text) {
    // The number is looked up by name in the window's own format file. The record must already be
    // in an edit, through startEdit, a joined edit or NewRecord, and the text stays in its edit
    // data until a save writes it.
    const std::uint16_t field = window->formatFile->findField("title");
    ASSERT_NE(field, kNoSuchField);
    EXPECT_EQ(RecordEdit(record->header()).setFieldText(field, text), kStatusOk);
  }

  // InstallClient runs with interactive off in these tests and therefore installs no
  // AutomationServices. This member supplies the one kept for the whole process by ObjectModel().
  ScopedNeighbour<AutomationServices> objectModel_{&ObjectModel()};
};

TEST_F(DatabaseObjectRoad, OnePairIsOneObjectAndTheCollectionFindsTheNewestFirst) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SDatabase* shown = databaseOf(window);
  ASSERT_NE(shown, nullptr);
  // An object is identified by the pair of database and format file. Asking again for the pair
  // that the window shows returns the same object with one more reference, which is why it is
  // released straight away.
  SDatabase* again = SDatabase::findOrCreate(window->database, window->formatFile);
  EXPECT_EQ(again, shown);
  again->Release();
  // The data copied for a new window holds the same object.
  EXPECT_EQ(shown->connections, 1);
  // A copied window data counts as one more connection to the same Database object, so the count
  // goes from 1 to 2 and falls back when the copy is released.
  PerWindow* copy = PerWindow::createCopy(*window);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->windowObject().databaseObject(), shown);
  EXPECT_EQ(shown->connections, 2);
  copy->release();
  EXPECT_EQ(shown->connections, 1);
  // Its windows are the record windows on its database.
  automation::Windows* windows = nullptr;
  // The copy made above is gone by now, so the one record window is what the collection counts.
  ASSERT_EQ(shown->get_Windows(&windows), S_OK);
  std::int32_t count = 0;
  ASSERT_EQ(windows->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  windows->Release();

  // The same database through another format file is another object, and
  // the newest.
  formats::FormatFile* otherFile = formats::FormatFile::create();
  // Same database, new format file: the pair differs, so a second object is made and becomes item
  // 1, pushing the window's object to item 2.
  SDatabase* other = SDatabase::findOrCreate(window->database, otherFile);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, shown);

  SDatabases* all = SDatabases::create();
  std::string upper = selection::LFCB::getName(window->database);
  // Changes the case of the name to show that the lookup ignores it. The cast through unsigned
  // char is needed because toupper is undefined for negative char values, which bytes of a UTF-8
  // path can be.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::u16string upperName = Utf8ToUtf16(upper);
  // Numbers count from 1 with the newest object first. Both objects carry the same database name,
  // so a lookup by name has two candidates and must give the newest, which is the one on the other
  // format file.
  const struct {
    const char* row;
    VARIANT index;
    SDatabase* found;
  } items[] = {{"1 is the newest object", com_test::i4(1), other},
               {"2 the window's", com_test::i4(2), shown},
               {"no third", com_test::i4(3), nullptr},
               {"0 is no number", com_test::i4(0), nullptr},
               {"a name in other letters", com_test::str(upperName.c_str()), other},
               {"a name of no database", com_test::str(u"/nowhere/cards.fil"), nullptr}};
  for (const auto& item : items) {
    SCOPED_TRACE(item.row);
    // The copy is shallow and shares the string of the table's row. VariantClear on the copy frees
    // that string once, and the row must not be used again.
    VARIANT index = item.index;
    automation::Database* found = nullptr;
    EXPECT_EQ(all->get_Item(index, &found), item.found != nullptr ? S_OK : DISP_E_BADINDEX);
    // COM callers hold the face, not the SDatabase itself, so the comparison is between face
    // pointers.
    EXPECT_EQ(found, item.found != nullptr ? item.found->face() : nullptr);
    if (found != nullptr) found->Release();
    VariantClear(&index);
  }
  // This is the last reference to the second object; when it goes, the window's object moves up
  // from item 2 to item 1, which the next lookup checks.
  other->Release();
  otherFile->release();

  automation::Database* first = nullptr;
  ASSERT_EQ(all->get_Item(com_test::i4(1), &first), S_OK);
  EXPECT_EQ(first, shown->face()) << "the other object went with its last reference";
  first->Release();
  all->Release();
}

TEST_F(DatabaseObjectRoad, TheObjectFollowsItsWindowToAnotherFormatFile) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SDatabase* shown = databaseOf(window);
  formats::FormatFile* otherFile = formats::FormatFile::create();
  FormatFileReplacement change{window->formatFile, otherFile, window->format};
  // SendMessage returns after the window has handled the message, so the structure may live on the
  // stack. Posting it instead would leave the window with a pointer to a dead local.
  SendMessage(window->window, kRecordFormatFileReplaced, 0, reinterpret_cast<LParam>(&change));
  ASSERT_EQ(window->formatFile, otherFile);
  EXPECT_EQ(shown->formatFile(), otherFile);
  // The lookup with the new pair must find the object that the window already held. If only the
  // window had changed its file, a second object would be made here and programs holding the first
  // would be cut off from the window.
  SDatabase* found = SDatabase::findOrCreate(window->database, otherFile);
  EXPECT_EQ(found, shown);
  found->Release();
  // Gives up the reference from create; the window goes on showing its records through this file
  // until TearDown.
  otherFile->release();
}

TEST_F(DatabaseObjectRoad, EnumerationStopsWhereTheOpenDatabasesOutnumberTheObjects) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SDatabase* shown = databaseOf(window);
  // An open database that no object stands for.
  auto* bare = new selection::LFCB();
  bare->addRef();
  SDatabases* all = SDatabases::create();
  std::int32_t count = 0;
  ASSERT_EQ(all->get_Count(&count), S_OK);
  // The count is that of open databases, not of objects, which is why the second item can be
  // counted and still be missing.
  EXPECT_EQ(count, 2);

  IUnknown* made = nullptr;
  ASSERT_EQ(all->get__NewEnum(&made), S_OK);
  IEnumVARIANT* items = nullptr;
  ASSERT_EQ(made->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items)), S_OK);
  made->Release();
  VARIANT got[3];
  ULONG fetched = 99;
  // Item 1 is found and item 2 is not, so the whole call fails, and the item already fetched must
  // be let go: each slot reads VT_EMPTY, though the array was not initialised before the call.
  EXPECT_EQ(items->Next(3, got, &fetched), DISP_E_BADINDEX);
  for (const VARIANT& v : got) EXPECT_EQ(v.vt, VT_EMPTY) << "a failure hands out nothing";

  // Puts the enumerator back to the first item, whatever position the failed call left it at.
  ASSERT_EQ(items->Reset(), S_OK);
  EXPECT_EQ(items->Next(1, got, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  ASSERT_EQ(got[0].vt, VT_DISPATCH);
  EXPECT_EQ(got[0].pdispVal, shown->face());
  VariantClear(&got[0]);
  IEnumVARIANT* copy = nullptr;
  // The clone is taken after one item was read, so it stands before item 2, the database without
  // an object, and its next step fails as the original's would.
  ASSERT_EQ(items->Clone(&copy), S_OK);
  EXPECT_EQ(copy->Next(1, got, &fetched), DISP_E_BADINDEX) << "the copy goes on from there";
  // One of the two items is left, so skipping five runs out and answers S_FALSE. The position is
  // then the end, where Next gives S_FALSE with nothing fetched rather than the bad index it gives
  // for a missing object.
  EXPECT_EQ(items->Skip(5), S_FALSE);
  EXPECT_EQ(items->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  copy->Release();
  items->Release();
  all->Release();
  bare->release();
}

TEST_F(DatabaseObjectRoad, TheCustomSequenceIsReadThroughItsWaiterAndSetOrReapplied) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SDatabase* database = databaseOf(window);
  {
    TestEvent asked;
    INorvaneWaitForSTA* waiter = nullptr;
    // The text is not returned by the call itself: it comes later through the waiter, whose
    // get_Text outcome reads once the event is set.
    ASSERT_TRUE(SUCCEEDED(database->get_OrderSpecObject(asked.id(), &waiter)));
    std::u16string text;
    EXPECT_EQ(outcome(waiter, asked, &text), S_OK);
    EXPECT_EQ(text, u"") << "a sequence of no keys reads as an empty text";
  }
  {
    // A field the format file does not have: refused before anything runs.
    TestEvent unused;
    INorvaneWaitForSTA* waiter = nullptr;
    ScopedBstr text(SysAllocString(u"nosuchfield"));
    // The field names are checked when the call is made, so the error is the direct result: no
    // waiter is made and the event stays unset.
    EXPECT_EQ(database->get_SetCustomSequence(unused.id(), text.get(), &waiter), kUnknownField);
    EXPECT_EQ(waiter, nullptr);
    EXPECT_FALSE(unused.isSet());
  }
  // "=" applies the sequence in force again. It is tried first while there are no keys, then after
  // colour has been set, so both an empty and a real sequence are reapplied.
  for (const char16_t* sequence : {u"=", u"colour", u"="}) {
    SCOPED_TRACE(Utf16ToUtf8(sequence));
    TestEvent done;
    INorvaneWaitForSTA* waiter = nullptr;
    ScopedBstr text(SysAllocString(sequence));
    const HRESULT started = database->get_SetCustomSequence(done.id(), text.get(), &waiter);
    // A success code is all that is asked of the start; whether the sequence was really applied is
    // told by the waiter's own result.
    ASSERT_TRUE(SUCCEEDED(started)) << std::hex << started;
    ASSERT_NE(waiter, nullptr);
    EXPECT_EQ(outcome(waiter, done), S_OK);
  }
}

TEST_F(DatabaseObjectRoad, TagsChangeOnlyForTheColoursThereAre) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SDatabase* database = databaseOf(window);
  SRecord* record = activeRecord(window);
  ASSERT_NE(record, nullptr);
  VARIANT_BOOL tagged = VARIANT_FALSE;
  // The tag lists are numbered 1 and 2. Setting the same tag twice covers the path where nothing
  // has to change, and list 2 is read to show that the lists are kept apart.
  ASSERT_EQ(record->put_Tagged(1, VARIANT_TRUE), S_OK);
  ASSERT_EQ(record->put_Tagged(1, VARIANT_TRUE), S_OK) << "no change is no failure";
  ASSERT_EQ(record->get_Tagged(1, &tagged), S_OK);
  EXPECT_EQ(tagged, VARIANT_TRUE);
  ASSERT_EQ(record->get_Tagged(2, &tagged), S_OK);
  EXPECT_EQ(tagged, VARIANT_FALSE);
  // The values are the neighbours of the valid range on both sides and a negative one. After each
  // refusal list 1 is read again, because a bad number must not be taken as "clear them all" or
  // fall back to a real list.
  for (std::int32_t which : {0, 3, -1}) {
    SCOPED_TRACE(which);
    EXPECT_EQ(record->put_Tagged(which, VARIANT_TRUE), E_INVALIDARG);
    EXPECT_EQ(record->get_Tagged(which, &tagged), E_INVALIDARG);
    EXPECT_EQ(database->ClearTagged(which), E_INVALIDARG);
    ASSERT_EQ(record->get_Tagged(1, &tagged), S_OK);
    EXPECT_EQ(tagged, VARIANT_TRUE) << "nothing was cleared";
  }
  EXPECT_EQ(database->ClearTagged(2), S_OK);
  ASSERT_EQ(record->get_Tagged(1, &tagged), S_OK);
  EXPECT_EQ(tagged, VARIANT_TRUE) << "the red list is another";
  EXPECT_EQ(database->ClearTagged(1), S_OK);
  ASSERT_EQ(record->get_Tagged(1, &tagged), S_OK);
  EXPECT_EQ(tagged, VARIANT_FALSE);
  record->Release();
}

TEST_F(DatabaseObjectRoad, TheWindowGoesToARecordObjectsRecord) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SDatabase* database = databaseOf(window);
  SWindow& object = window->windowObject();
  const std::int32_t first = PerWindow::getCurrentRecordNumber(window);
  // The order makes the window jump forward over a record, back to the start and one step on. It
  // also leaves the window on first + 1, the position that the refusals further down compare with.
  for (std::int32_t number : {first + 2, first, first + 1}) {
    SCOPED_TRACE(number);
    SRecord* record = SRecord::create(database, RECHDR::get(window->database, number));
    VARIANT destination;
    VariantInit(&destination);
    destination.vt = VT_DISPATCH;
    // The variant only borrows the pointer and is not cleared: a VariantClear would give up the
    // reference that record->Release() below gives up.
    destination.pdispVal = record->face();
    EXPECT_EQ(object.GoToRecord(destination), S_OK);
    EXPECT_EQ(PerWindow::getCurrentRecordNumber(window), number);
    record->Release();
  }
  // A record not in the selection, and one not saved yet.
  automation::Record* made = nullptr;
  ASSERT_EQ(database->NewRecord(&made), S_OK);
  // 77 is far from the three numbers in the selection. Making the objects succeeds, since nothing
  // is read yet; the failure has to come from GoToRecord.
  SRecord* missing = SRecord::create(database, RECHDR::get(window->database, 77));
  for (automation::Record* record : {static_cast<automation::Record*>(missing->face()), made}) {
    VARIANT destination;
    VariantInit(&destination);
    destination.vt = VT_DISPATCH;
    destination.pdispVal = record;
    // The two records fail for different reasons, so the test asks for a failure and not for one
    // code, and checks that the current record has not moved.
    EXPECT_TRUE(FAILED(object.GoToRecord(destination)));
    EXPECT_EQ(PerWindow::getCurrentRecordNumber(window), first + 1) << "the window stays";
  }
  missing->Release();
  made->Release();
  VARIANT nothing;
  VariantInit(&nothing);
  nothing.vt = VT_NULL;
  // A variant without an object is refused by its type, before there is a record to look for.
  EXPECT_EQ(object.GoToRecord(nothing), DISP_E_TYPEMISMATCH);
}

TEST_F(DatabaseObjectRoad, PreloadAsksForTheFieldsNamedAndRefusesAnUnknownOne) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SRecord* record = activeRecord(window);
  ASSERT_NE(record, nullptr);
  VARIANT missing;
  VariantInit(&missing);
  // VT_ERROR is how automation passes an optional argument that the caller left out.
  missing.vt = VT_ERROR;
  // Leaving out the index and giving an empty name both mean every field. A name and a number that
  // match no field end in the same error, so a caller need not tell the two cases apart.
  const struct {
    const char* row;
    VARIANT index;
    HRESULT result;
  } cases[] = {{"no index: every field", missing, S_OK},
               {"an empty name: every field", com_test::str(u""), S_OK},
               {"a field's name", com_test::str(u"colour"), S_OK},
               {"a name the format file lacks", com_test::str(u"nosuchfield"), kUnknownField},
               {"a field number", com_test::i4(1), S_OK},
               {"a number beyond the fields", com_test::i4(4000), kUnknownField}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    VARIANT index = c.index;
    EXPECT_EQ(record->Preload(index), c.result);
    VariantClear(&index);
  }
  record->Release();
}

TEST_F(DatabaseObjectRoad, ClearingAKeptListThatWasNeverKeptSucceeds) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SDatabase* database = databaseOf(window);
  ScopedBstr name(SysAllocString(u"never"));
  // A name under which nothing was kept is not an error, so a program may clear a list without
  // asking first whether it exists.
  EXPECT_EQ(database->ClearKept(name.get(), 0), S_OK);
}

TEST_F(DatabaseObjectRoad, ANewRecordIsEditingAndRefusesWhatNeedsItsNumber) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SDatabase* database = databaseOf(window);
  automation::Record* made = nullptr;
  ASSERT_EQ(database->NewRecord(&made), S_OK);
  auto* record = static_cast<SRecord*>(made);
  VARIANT_BOOL editing = VARIANT_FALSE;
  ASSERT_EQ(record->get_Editing(&editing), S_OK);
  EXPECT_EQ(editing, VARIANT_TRUE);
  std::int32_t number = 0;
  // The call fails but still fills in the number: the caller gets the marker kNewRecord and not an
  // untouched variable.
  EXPECT_EQ(record->get_SlotNumber(&number), automation::kHresultNewRecord);
  EXPECT_EQ(number, RECHDR::kNewRecord);
  // A tag is held by record number, and this record has none yet. Taking a tag off succeeds all
  // the same, because a new record carries no tag and nothing has to change.
  EXPECT_EQ(record->put_Tagged(1, VARIANT_TRUE), automation::kHresultNewRecord);
  EXPECT_EQ(record->put_Tagged(1, VARIANT_FALSE), S_OK);
  automation::Records* single = nullptr;
  EXPECT_EQ(record->getSingleRecords(&single), E_INVALIDARG);
  // A new record is in an edit from the start, and that is the reason given here rather than the
  // missing number.
  EXPECT_EQ(record->put_Deleted(VARIANT_TRUE), automation::kHresultEditingNow);
  automation::Record* copy = nullptr;
  INorvaneWaitForSTA* waiter = nullptr;
  EXPECT_EQ(record->performDuplicate(0, &copy, &waiter), automation::kHresultNewRecord);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(waiter, nullptr);
  record->Release();

  SRecord* stored = activeRecord(window);
  // The counterpart to the refusal above: a stored record does have a number, so a collection of
  // just that record can be made, and it contains the record it was made from.
  ASSERT_EQ(stored->getSingleRecords(&single), S_OK);
  std::int32_t count = 0;
  EXPECT_EQ(single->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  VARIANT_BOOL contains = VARIANT_FALSE;
  EXPECT_EQ(single->Contains(stored, &contains), S_OK);
  EXPECT_EQ(contains, VARIANT_TRUE);
  single->Release();
  stored->Release();
}

TEST_F(DatabaseObjectRoad, NewAndDuplicatedRecordsAreAddedAndTakeTheirNumbers) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SDatabase* database = databaseOf(window);
  automation::Record* made = nullptr;
  ASSERT_EQ(database->NewRecord(&made), S_OK);
  auto* fresh = static_cast<SRecord*>(made);
  // NewRecord leaves the record in its edit, so the title can be set without startEdit.
  setTitle(window, fresh, u"white taxi");

  SRecord* source = activeRecord(window);
  ASSERT_NE(source, nullptr);
  TestEvent copied;
  automation::Record* copyMade = nullptr;
  INorvaneWaitForSTA* waiter = nullptr;
  // The copy's object is handed out at once, while its contents are still on their way from the
  // engine. It may be filled in or saved only after the event has been set.
  ASSERT_EQ(source->performDuplicate(copied.id(), &copyMade, &waiter), COMMAND_PENDING);
  ASSERT_NE(copyMade, nullptr);
  ASSERT_NE(waiter, nullptr);
  EXPECT_EQ(outcome(waiter, copied), S_OK);
  auto* copy = static_cast<SRecord*>(copyMade);
  // Like a new record, the duplicate arrives in an edit with a count of 1 and has no number until
  // its save.
  EXPECT_EQ(copy->editCount(), 1);
  std::int32_t number = 0;
  EXPECT_EQ(copy->get_SlotNumber(&number), automation::kHresultNewRecord);

  std::vector<std::int32_t> numbers;
  for (SRecord* record : {fresh, copy}) {
    TestEvent saved;
    // The waiter variable is free for use again, since outcome released the one before. Each save
    // is waited for before the next starts, so the numbers are final when they are read.
    ASSERT_TRUE(SUCCEEDED(record->performSave(saved.id(), &waiter)));
    ASSERT_NE(waiter, nullptr);
    EXPECT_EQ(outcome(waiter, saved), S_OK);
    EXPECT_EQ(record->editCount(), 0);
    EXPECT_EQ(record->get_SlotNumber(&number), S_OK);
    numbers.push_back(number);
  }
  // The window still stands on the first of three records, so adding 2 gives the last one loaded.
  // If the first were 10, last would be 12 and both new numbers would have to be 13 or more.
  const std::int32_t last = PerWindow::getCurrentRecordNumber(window) + 2;
  EXPECT_GT(numbers[0], last);
  EXPECT_GT(numbers[1], last);
  EXPECT_NE(numbers[0], numbers[1]);
  // A saved new record is a stored one: it can be tagged now.
  EXPECT_EQ(fresh->put_Tagged(1, VARIANT_TRUE), S_OK);
  const std::string records = stored();
  EXPECT_NE(records.find("white taxi"), std::string::npos) << records;
  const std::size_t first = records.find("red car");
  ASSERT_NE(first, std::string::npos) << records;
  // The original holds the first "red car", so the search starts again one character further on: a
  // second hit can come only from the stored duplicate.
  EXPECT_NE(records.find("red car", first + 1), std::string::npos) << "the copy is stored";
  for (SRecord* record : {fresh, copy, source}) record->Release();
}

TEST_F(DatabaseObjectRoad, ADuplicateEndsQuietlyAfterItsFaceHasLetItsEventGo) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SRecord* source = activeRecord(window);
  ASSERT_NE(source, nullptr);
  EventHandle id = 0;
  // A bare handle is used here in place of TestEvent, whose destructor would close the id a second
  // time after the test has closed it.
  ASSERT_EQ(CreateEventHandle(true, false, &id), S_OK);
  automation::Record* copy = nullptr;
  INorvaneWaitForSTA* waiter = nullptr;
  ASSERT_EQ(source->performDuplicate(static_cast<std::int32_t>(id), &copy, &waiter),
            COMMAND_PENDING);
  ASSERT_NE(waiter, nullptr);
  // A weak pointer watches the event without keeping it alive, so the checks below see who else
  // still owns it.
  const std::weak_ptr<platform::Event> event = EventOfHandle(id);
  // The face gives up waiting before the copy has come.
  ASSERT_EQ(CloseHandle(id), S_OK);
  EXPECT_EQ(EventOfHandle(id), nullptr);
  EXPECT_FALSE(event.expired()) << "the waiter keeps the event it sets";
  // The id no longer leads to the event, so the end of the command is read from the waiter, which
  // answers COMMAND_PENDING until then.
  EXPECT_TRUE(PumpUntil([&] {
    BSTR text = nullptr;
    const HRESULT status = waiter->get_Text(&text);
    SysFreeString(text);
    return status != COMMAND_PENDING;
  }));
  waiter->Release();
  // With the id closed, the waiter was the last owner, and its release must take the event along.
  EXPECT_TRUE(event.expired());
  copy->Release();
  source->Release();
}

TEST_F(DatabaseObjectRoad, NestedEditsWriteOnlyAtTheOutermostSave) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SRecord* record = activeRecord(window);
  ASSERT_NE(record, nullptr);
  INorvaneWaitForSTA* waiter = nullptr;
  // A save without an edit is refused at once. An event id of 0 is accepted in calls like this
  // one, where there is nothing to wait for.
  EXPECT_EQ(record->performSave(0, &waiter), automation::kHresultNotEditing);
  startEdit(record);
  // The lock is already held, so a second edit only raises the count to 2 and needs neither an
  // event nor a waiter.
  ASSERT_EQ(record->performEdit(VARIANT_FALSE, 0, &waiter), S_OK);
  EXPECT_EQ(waiter, nullptr);
  EXPECT_EQ(record->editCount(), 2);
  EXPECT_EQ(record->put_Deleted(VARIANT_TRUE), automation::kHresultEditingNow);
  // The text is set inside the inner edit, yet it must survive the inner save and reach the
  // database with the outer one.
  setTitle(window, record, u"red lorry");

  // The inner save makes no save command: nothing to wait for.
  ASSERT_EQ(record->performSave(0, &waiter), S_OK);
  EXPECT_EQ(waiter, nullptr);
  EXPECT_EQ(record->editCount(), 1);
  VARIANT_BOOL editing = VARIANT_FALSE;
  ASSERT_EQ(record->get_Editing(&editing), S_OK);
  EXPECT_EQ(editing, VARIANT_TRUE);

  TestEvent saved;
  // The count goes from 1 to 0 here, and this is the save that sends the record to the engine,
  // which is why it has a waiter again.
  ASSERT_TRUE(SUCCEEDED(record->performSave(saved.id(), &waiter)));
  ASSERT_NE(waiter, nullptr);
  EXPECT_EQ(outcome(waiter, saved), S_OK);
  EXPECT_EQ(record->editCount(), 0);
  const std::string records = stored();
  EXPECT_NE(records.find("red lorry"), std::string::npos) << records;
  // A save that added a record instead of updating this one would leave the old title in the dump
  // beside the new one.
  EXPECT_EQ(records.find("red car"), std::string::npos) << "updated, not added";
  EXPECT_FALSE(RECHDR::isBeingEdited(record->header())) << "the lock went back";
  record->Release();
}

TEST_F(DatabaseObjectRoad, AnEditJoinsTheUsersOnlyWhenAskedAndItsSaveWritesNothing) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  // The user's edit is started in the window, not through the Record object, so the object's own
  // edit count is still 0 while the record is locked.
  enterEditMode(window);
  SRecord* record = activeRecord(window);
  ASSERT_NE(record, nullptr);
  VARIANT_BOOL userEditing = VARIANT_FALSE;
  ASSERT_EQ(record->get_UserEditing(&userEditing), S_OK);
  EXPECT_EQ(userEditing, VARIANT_TRUE);
  INorvaneWaitForSTA* waiter = nullptr;
  // Without consent to join, the refusal names the user's edit as the cause and leaves the count
  // at 0, so there is no edit to save or let go afterwards.
  EXPECT_EQ(record->performEdit(VARIANT_FALSE, 0, &waiter), automation::kHresultUserEditsRecord);
  EXPECT_EQ(record->editCount(), 0);
  ASSERT_EQ(record->performEdit(VARIANT_TRUE, 0, &waiter), S_OK);
  EXPECT_EQ(waiter, nullptr);
  EXPECT_TRUE(record->joined());
  EXPECT_EQ(record->editCount(), 1);
  setTitle(window, record, u"joined text");
  // A joined edit does not own the lock. Its save lowers the count from 1 to 0 and sends nothing,
  // and the record stays locked for the user.
  ASSERT_EQ(record->performSave(0, &waiter), S_OK);
  EXPECT_EQ(waiter, nullptr);
  EXPECT_EQ(record->editCount(), 0);
  EXPECT_TRUE(window->inEditMode()) << "the edit stays the user's";
  EXPECT_TRUE(RECHDR::isBeingEdited(record->header()));
  record->Release();
  // The record object is gone, so the lock is looked up through the window's own copy of the
  // record.
  EXPECT_TRUE(RECHDR::isBeingEdited(window->edit.recordCopy))
      << "letting go of a joined edit leaves the user's alone";
}

TEST_F(DatabaseObjectRoad, ARecordLetGoInItsEditGivesTheLockBackAndDropsWhatItChanged) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SRecord* record = activeRecord(window);
  ASSERT_NE(record, nullptr);
  startEdit(record);
  setTitle(window, record, u"scrapped");
  RECHDR* header = record->header();
  // The header is used after the Record object has been released, so the test takes a reference of
  // its own and gives it back at the end.
  RECHDR::addRef(header);
  ASSERT_TRUE(RECHDR::isBeingEdited(header));
  // Paints what the edit has already changed before the flags are zeroed. Otherwise a mark left
  // from the edit could be taken for the one that the abandoned edit must set.
  paint();
  RecordSlot* shown = window->slot(window->currentSlotIndex());
  shown->changedFields = 0;
  // The last reference goes while the edit is open, without a save. The lock has to be free as
  // soon as this returns; the window hears of it later, through a message.
  record->Release();
  EXPECT_FALSE(RECHDR::isBeingEdited(header));
  // The frame passes the abandoned edit on: the window shows the record
  // afresh.
  ui_test::Pump();
  EXPECT_NE(shown->changedFields & kChangedFront, 0);
  // Field 1 is the title that was changed. Finding no value for it in the header's copy shows that
  // the text did not outlive the edit.
  AttributedText* value = nullptr;
  EXPECT_NE(header->recordCopy->findFieldValue(&value, 1), kStatusOk) << "the change is gone";
  RECHDR::release(header);
}

TEST_F(DatabaseObjectRoad, AReadOnlyDatabaseRefusesChangesWhateverTheProfileAllows) {
  // open() has no way to pass open flags, so the command is built by hand: window data, owner
  // frame, read-only flag and file name must all be set before prerun.
  auto* command = new OpenCommand();
  command->perWindow = RecordWindows().createPerWindow();
  command->owner = frame_;
  command->openFlags |= OpenCommand::kReadOnly;
  const std::string file = folder_ + "/cards.fil";
  command->setFileName(file.c_str());
  ASSERT_EQ(command->prerun(), S_OK);
  (void)command->run();
  ASSERT_TRUE(PumpUntil([&] { return command->completed(); }));
  ASSERT_EQ(command->status(), S_OK);
  // The window data is read from the command before the command is released.
  auto* window = static_cast<PerWindow*>(command->perWindow);
  command->Release();
  SDatabase* database = databaseOf(window);
  ASSERT_NE(database, nullptr);
  ASSERT_TRUE(database->readOnly());
  // The rights still allow adding records, so the refusals below can come only from the way the
  // database was opened.
  ASSERT_NE(database->rights() & automation::kRightAddRecords, 0u);
  // Starts from a pointer that is not null, so the test can see that a refused NewRecord clears
  // the out parameter and does not leave it as it was.
  automation::Record* made = reinterpret_cast<automation::Record*>(1);
  EXPECT_EQ(database->NewRecord(&made), automation::kHresultReadOnlyDatabase);
  EXPECT_EQ(made, nullptr);
  SRecord* record = activeRecord(window);
  ASSERT_NE(record, nullptr);
  INorvaneWaitForSTA* waiter = nullptr;
  EXPECT_EQ(record->performEdit(VARIANT_FALSE, 0, &waiter), automation::kHresultReadOnlyDatabase);
  EXPECT_EQ(record->put_Deleted(VARIANT_TRUE), automation::kHresultReadOnlyDatabase);
  EXPECT_EQ(record->Duplicate(&made), automation::kHresultReadOnlyDatabase);
  record->Release();
}

TEST_F(DatabaseObjectRoad, ARecordThatDoesNotExistFailsThroughItsWaiter) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SDatabase* database = databaseOf(window);
  // The sample's records follow one another from the window's first.
  const std::int32_t first = PerWindow::getCurrentRecordNumber(window);
  // Number 1 serves below as one that no record has, which holds only if the sample starts higher.
  ASSERT_GT(first, 1);
  // One number before the sample, the one right after its three records, and one far beyond them.
  for (std::int32_t number : {1, first + 3, 9999}) {
    SCOPED_TRACE(number);
    SRecord* record = SRecord::create(database, RECHDR::get(window->database, number));
    ASSERT_NE(record, nullptr);
    std::int32_t event = 0;
    automation::fields* fields = nullptr;
    // When the fields are not there yet, LoadFields makes an event and passes its id to the
    // caller, who waits for it, closes it and calls again for the result.
    HRESULT loaded = record->LoadFields(&event, &fields);
    if (loaded == COMMAND_PENDING) {
      ASSERT_NE(event, 0);
      EXPECT_TRUE(PumpUntil([&] { return EventOfHandle(event)->isSet(); }));
      (void)CloseHandle(static_cast<EventHandle>(event));
      // The second call finds the load finished and reports how it ended; its result replaces the
      // pending one.
      loaded = record->LoadFields(&event, &fields);
    }
    EXPECT_TRUE(FAILED(loaded));
    EXPECT_NE(loaded, E_NOTIMPL) << "the record's own failure, not an empty record's fields";
    EXPECT_EQ(fields, nullptr);

    TestEvent locked;
    INorvaneWaitForSTA* waiter = nullptr;
    // The refusal may come from the call itself or later through the waiter, depending on what is
    // already known about the record. Both are accepted, provided that no edit is counted
    // afterwards.
    const HRESULT started = record->performEdit(VARIANT_FALSE, locked.id(), &waiter);
    if (SUCCEEDED(started) && waiter != nullptr) {
      EXPECT_TRUE(FAILED(outcome(waiter, locked)));
    } else {
      EXPECT_TRUE(FAILED(started));
    }
    EXPECT_EQ(record->editCount(), 0);
    record->Release();
  }
}

TEST_F(DatabaseObjectRoad, ADeletedRecordIsMarkedAndRefusesAnEditThroughTheWaiter) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SDatabase* database = databaseOf(window);
  // Takes the second record, not the window's current one, so that the record exists only as an
  // object made from its number.
  SRecord* record = SRecord::create(
      database, RECHDR::get(window->database, PerWindow::getCurrentRecordNumber(window) + 1));
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->put_Deleted(VARIANT_TRUE), S_OK);
  VARIANT_BOOL deleted = VARIANT_FALSE;
  // put_Deleted returns before the mark can be read, so the test pumps until get_Deleted shows it.
  // Starting the edit earlier could still meet an undeleted record.
  EXPECT_TRUE(
      PumpUntil([&] { return record->get_Deleted(&deleted) == S_OK && deleted == VARIANT_TRUE; }));
  {
    // The engine refuses to lock a deleted record: the waiter says so.
    TestEvent locked;
    INorvaneWaitForSTA* waiter = nullptr;
    // The start succeeds, since the engine has yet to be asked for the lock. A caller that looks
    // only at this result would take the edit for granted.
    ASSERT_EQ(record->performEdit(VARIANT_FALSE, locked.id(), &waiter), COMMAND_PENDING);
    ASSERT_NE(waiter, nullptr);
    EXPECT_TRUE(FAILED(outcome(waiter, locked)));
    EXPECT_EQ(record->editCount(), 0);
    EXPECT_FALSE(RECHDR::isBeingEdited(record->header()));
  }
  record->Release();
}

TEST_F(DatabaseObjectRoad, AnEventIdThatNamesNoEventIsRefused) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SDatabase* database = databaseOf(window);
  SRecord* record = activeRecord(window);
  ASSERT_NE(record, nullptr);
  EventHandle gone = 0;
  // Creating an event and closing it gives an id of the right form that names nothing any more, a
  // better probe than a made-up number.
  ASSERT_EQ(CreateEventHandle(true, false, &gone), S_OK);
  ASSERT_EQ(CloseHandle(gone), S_OK);
  const auto stale = static_cast<std::int32_t>(gone);
  INorvaneWaitForSTA* waiter = nullptr;
  // The id is checked before anything starts: no edit is counted, no copy is made and no waiter is
  // handed out. The three calls below have to keep the same rule.
  EXPECT_EQ(record->performEdit(VARIANT_FALSE, stale, &waiter), E_HANDLE);
  EXPECT_EQ(record->editCount(), 0);
  EXPECT_EQ(database->get_OrderSpecObject(stale, &waiter), E_HANDLE);
  ScopedBstr sequence(SysAllocString(u"="));
  EXPECT_EQ(database->get_SetCustomSequence(stale, sequence.get(), &waiter), E_HANDLE);
  automation::Record* copy = nullptr;
  EXPECT_EQ(record->performDuplicate(stale, &copy, &waiter), E_HANDLE);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(waiter, nullptr);
  record->Release();
}

TEST_F(DatabaseObjectRoad, OtherProcessesFindTheDatabaseWhileSomethingHoldsIt) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SDatabase* database = databaseOf(window);
  const std::string name = selection::LFCB::getName(window->database);
  ASSERT_FALSE(name.empty());
  EXPECT_TRUE(database->registeredInTable());
  EXPECT_NE(runningEntries().find(name), std::string::npos) << runningEntries();

  // Other processes' connections count with the window's; weak ones do not.
  IExternalConnection* connections = nullptr;
  ASSERT_EQ(
      database->QueryInterface(IID_IExternalConnection, reinterpret_cast<void**>(&connections)),
      S_OK);
  // The window's connection makes the strong count 1. A weak one is not counted and answers 0; a
  // strong one gives 2. The release that must not close reports 2, the count before it, though 1
  // is left; adding again gives 2 and the closing release reports 1.
  EXPECT_EQ(connections->AddConnection(EXTCONN_WEAK, 0), 0u);
  EXPECT_EQ(connections->AddConnection(EXTCONN_STRONG, 0), 2u);
  EXPECT_EQ(connections->ReleaseConnection(EXTCONN_STRONG, 0, false), 2u)
      << "without the last-release close, the count before the release";
  EXPECT_EQ(connections->AddConnection(EXTCONN_STRONG, 0), 2u);
  EXPECT_EQ(connections->ReleaseConnection(EXTCONN_STRONG, 0, true), 1u);
  // Back at the window's single connection: the outside ones came and went without taking the
  // object out of the table.
  EXPECT_EQ(database->connections, 1);
  EXPECT_TRUE(database->registeredInTable());
  connections->Release();

  // A Record keeps the object, and its entry, after the window has gone.
  SRecord* record = activeRecord(window);
  ASSERT_NE(record, nullptr);
  // The record was fetched before the window closes, and from here on it is the sole holder of the
  // Database object in the test.
  window->windowObject().Close(0);
  paint();
  ASSERT_TRUE(TopLevelMdiChildren().empty());
  automation::Database* held = nullptr;
  ASSERT_EQ(record->get_Database(&held), S_OK);
  ScopedBstr fullName;
  // The object must still answer with the full name after its window has gone, as another process
  // might ask for it.
  EXPECT_EQ(held->get_FullName(fullName.put()), S_OK);
  EXPECT_EQ(Utf16ToUtf8(fullName.get() != nullptr ? fullName.get() : u""), name);
  held->Release();
  EXPECT_NE(runningEntries().find(name), std::string::npos);
  record->Release();
  paint();
  // Releasing the record ends the Database object, and its table entry must go with it, or other
  // processes would find a name with nothing behind it.
  EXPECT_EQ(SDatabase::first(), nullptr);
  EXPECT_EQ(runningEntries().find(name), std::string::npos) << runningEntries();
}

// The Database object's file import: a comma-separated file read with
// ReadFromFile's options and field list lands in the sample's records, and
// what the options or the list cannot describe is refused before anything
// runs.
class DatabaseImportRoad : public DatabaseObjectRoad {
 protected:
  static constexpr HRESULT kNothingMapped = hresultFrom(0x80041225u);
  // Set when the first line of the file holds column names and not a record.
  static constexpr std::int32_t kHeadings = 0x10;
  // Set when each line of the file is one record. Without it, and without headings, the number of
  // fields per line has to be given.
  static constexpr std::int32_t kRecordPerLine = 0x20;

  // Writes the file into the sample's folder; its path.
  std::string writeFile(const char* name, const char* text) const {
    const std::string path = folder_ + "/" + name;
    // The temporary stream closes at the end of the statement, so the text is complete on disk
    // before an import opens the path. A file of the same name is replaced.
    std::ofstream(path) << text;
    return path;
  }
  // ReadFromFile from start to end: the start's refusal, else what the
  // waiter ended with.
  static HRESULT readFromFile(SDatabase* database, std::int32_t options, const std::string& path,
                              const char16_t* fields, std::int32_t fieldsPerLine = 0) {
    TestEvent done;
    INorvaneWaitForSTA* waiter = nullptr;
    // An empty path becomes a null BSTR, which is how the table below passes a missing file name.
    ScopedBstr file(path.empty() ? nullptr : SysAllocString(Utf8ToUtf16(path).c_str()));
    ScopedBstr list(SysAllocString(fields));
    const HRESULT started = database->performReadFromFile(
        0, options, file.get(), list.get(), fieldsPerLine, nullptr, 0, done.id(), &waiter);
    // A refusal has to be complete: no waiter to release and an event that was left alone. That is
    // what lets a caller return at once without cleaning up.
    if (FAILED(started)) {
      EXPECT_EQ(waiter, nullptr);
      EXPECT_FALSE(done.isSet()) << "a refused import ran nothing";
      return started;
    }
    EXPECT_NE(waiter, nullptr);
    return waiter != nullptr ? outcome(waiter, done) : E_FAIL;
  }
};

TEST_F(DatabaseImportRoad, WhatTheOptionsOrTheFieldListCannotDescribeIsRefused) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SDatabase* database = databaseOf(window);
  ASSERT_NE(database, nullptr);
  const std::string plain = writeFile("plain.csv", "one,two\nthree,four\n");
  const std::string headed = writeFile("headed.csv", "colour,title\nblue,van\n");
  const std::string strange = writeFile("strange.csv", "size,weight\nbig,heavy\n");
  // The fields after the label are the arguments of readFromFile, so each row is one call and the
  // code it must return.
  struct Case {
    const char* what;
    std::int32_t options;
    std::string path;
    const char16_t* fields;
    std::int32_t fieldsPerLine;
    HRESULT expected;
  };
  // Each row is meant to trip over one rule. The plain file has two columns, so title=3 and a
  // third bare target both point past it; the strange file has proper headings, none of which is a
  // field, and that has a code of its own.
  const std::vector<Case> cases = {
      {"no file name", 0, "", u"", 2, E_INVALIDARG},
      {"no headings, no count, no line per record", 0, plain, u"title", 0, E_INVALIDARG},
      {"XML", 4, plain, u"title", 2, E_INVALIDARG},
      {"a form past External", 5, plain, u"title", 2, E_INVALIDARG},
      {"a character set past 850", 0x3000, plain, u"title", 2, E_INVALIDARG},
      {"a line per record of an empty list", kRecordPerLine, plain, u"", 0, E_INVALIDARG},
      {"an empty list needs headings", 0, plain, u"", 2, E_INVALIDARG},
      {"a target that is no field", 0, plain, u"nosuch=1", 2, E_INVALIDARG},
      {"a column past the file's", 0, plain, u"title=3", 2, E_INVALIDARG},
      {"column 0", 0, plain, u"title=0", 2, E_INVALIDARG},
      {"letters after the column", 0, plain, u"title=2x", 2, E_INVALIDARG},
      {"a heading without headings", 0, plain, u"title=colour", 2, E_INVALIDARG},
      {"a heading the file lacks", kHeadings, headed, u"title=notes", 0, E_INVALIDARG},
      {"a bare target past the last column", 0, plain, u"title,colour,notes", 2, E_INVALIDARG},
      {"headings that name no field", kHeadings, strange, u"", 0, kNothingMapped},
  };
  const std::string before = stored();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(readFromFile(database, c.options, c.path, c.fields, c.fieldsPerLine), c.expected);
  }
  // The dump taken before the loop is compared as a whole, so a record written by any of the
  // refused calls would show.
  EXPECT_EQ(stored(), before) << "nothing was imported";
  // The missing waiter pointer is checked first: the file name is null too, which alone would have
  // given E_INVALIDARG.
  EXPECT_EQ(database->performReadFromFile(0, 0, nullptr, nullptr, 0, nullptr, 0, 0, nullptr),
            E_POINTER);
}

TEST_F(DatabaseImportRoad, TheFieldListPicksColumnsByNumberHeadingOrOrder) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SDatabase* database = databaseOf(window);
  ASSERT_NE(database, nullptr);
  // The imports run one after the other, each waited for, so their records take the numbers 13 to
  // 16 in that order. For the first, the line one,two with title=2,colour=1 stores two as the
  // title and one as the colour.
  const std::string before = stored();
  // Column 2 into title and column 1 into colour, in that order.
  EXPECT_EQ(readFromFile(database, kRecordPerLine, writeFile("numbers.csv", "one,two\n"),
                         u"title=2,colour=1"),
            S_OK);
  // Bare targets without headings take the columns one after the other.
  EXPECT_EQ(readFromFile(database, 0, writeFile("order.csv", "three,four\n"), u"notes,title", 2),
            S_OK);
  // With headings: by the heading named, a bare target by its own name,
  // and an empty list by every heading that names a field.
  EXPECT_EQ(readFromFile(database, kHeadings | kRecordPerLine,
                         writeFile("named.csv", "shade,title\nfive,six\n"), u"colour=shade,title"),
            S_OK);
  EXPECT_EQ(readFromFile(database, kHeadings | kRecordPerLine,
                         writeFile("headed.csv", "notes,title,size\nseven,eight,big\n"), u""),
            S_OK);
  // Record, field (1 title, 2 colour, 3 notes) and text, after the
  // sample's records.
  EXPECT_EQ(stored(), before +
                          "13\t1\ttwo\n13\t2\tone\n"
                          "14\t1\tfour\n14\t3\tthree\n"
                          "15\t1\tsix\n15\t2\tfive\n"
                          "16\t1\teight\n16\t3\tseven\n");
}

// Records copied from another open database's window. Beside the cards
// (Windows text, a picture field of their own) a second sample opens,
// "people": eight cards whose text the engine keeps as UTF-8, the first
// with a stored picture, the last with notes of two lines.
class WindowImportRoad : public DatabaseObjectRoad {
 protected:
  // Importing from a window answers an unknown name in the field list with this code, where
  // importing from a file answers E_INVALIDARG.
  static constexpr HRESULT kNameOfNoField = hresultFrom(0x80041224u);
  static constexpr HRESULT kNothingMapped = hresultFrom(0x80041225u);
  // The source window does not exist, or has closed since it was chosen or while its records were
  // being read.
  static constexpr HRESULT kWindowGone = hresultFrom(0x8004124Eu);

  const char* rows() const override {
    // The colour holds an accented letter, which takes one byte in Windows-1252 and two in UTF-8,
    // so a missing conversion between the two databases shows in the dump. The last cell is empty:
    // this card has no picture.
    return "title,colour,notes,picture\nred car,rouge fonc\xC3\xA9,fast,\n";
  }
  std::string loadOptions() const override { return "--pictures picture"; }

  // A picture of 8 x 8 pixels in one tile, as the coder stores it.
  static picturetest::Bytes Portrait() {
    picturetest::Bytes values;
    for (int y = 0; y < 8; ++y) {
      // The values stay within 0 to 15 and vary along both axes, so swapped or shifted pixels
      // would show: x = 3, y = 2 gives 9, and x = 7, y = 7 gives 56 % 16 = 8.
      for (int x = 0; x < 8; ++x) values.push_back(static_cast<std::uint8_t>((x * y + x) % 16));
    }
    return picturetest::Serialized(picturetest::Description(8, 8, 1, 1, 8, 8),
                                   {{0}, picturetest::TileData(picturetest::Layer(values))});
  }

  void SetUp() override {
    // Goes first because it makes the folder that the files below are written to.
    DatabaseObjectRoad::SetUp();
    const picturetest::Bytes portrait = Portrait();
    std::ofstream(folder_ + "/portrait.pic", std::ios::binary)
        .write(reinterpret_cast<const char*>(portrait.data()),
               static_cast<std::streamsize>(portrait.size()));
    std::ofstream(folder_ + "/people.csv")
        << "Surname,Given,notes,picture\nAdams,Ann,one,portrait.pic\nBaker,Bob,two,\n"
           "Clark,Cy,three,\nDavis,Di,four,\nEvans,Ed,five,\nFox,Flo,six,\n"
           "Grant,Gus,seven,\nHill,Hal,\"eight\nlines\",\n";
    const std::string probe = testing_env::builtProgram("tools/engine-probe/engine-probe");
    const std::string people = "'" + folder_ + "/people'";
    // Loads the people and then rebuilds the database with UTF-8 text. Both steps run before
    // either window opens, and the && makes a failure of one the failure of the whole command.
    ASSERT_EQ(std::system(("cd '" + folder_ + "' && '" + probe + "' load " + people + " '" +
                           folder_ + "/people.csv' --pictures picture >/dev/null && '" + probe +
                           "' rebuild " + people + " --utf8 >/dev/null")
                              .c_str()),
              0);
    if (loadsMany()) {
      // Thirty more people, loaded while the engine is free to end.
      std::string many = "Surname\n";
      for (int i = 1; i <= 30; ++i) many += "person " + std::to_string(i) + "\n";
      std::ofstream(folder_ + "/many.csv") << many;
      ASSERT_EQ(std::system(("'" + probe + "' load '" + folder_ + "/many' '" + folder_ +
                             "/many.csv' >/dev/null")
                                .c_str()),
                0);
    }
    // open() returns the first record window that it meets, so it can be used only while there is
    // one. The second window is found by openSample, which leaves out those that were there
    // before.
    cards_ = open();
    ASSERT_NE(cards_, nullptr);
    people_ = openSample("people");
    ASSERT_NE(people_, nullptr);
  }

  // The people window's current record (the first person) gets the notes.
  void setFirstNotes(const char16_t* text) {
    SRecord* first = activeRecord(people_);
    ASSERT_NE(first, nullptr);
    startEdit(first);
    const std::uint16_t notes = people_->formatFile->findField("notes");
    EXPECT_EQ(RecordEdit(first->header()).setFieldText(notes, text), kStatusOk);
    TestEvent saved;
    INorvaneWaitForSTA* waiter = nullptr;
    // The new text goes through the engine and is waited for, so whatever reads the record after
    // this helper gets the saved notes.
    ASSERT_TRUE(SUCCEEDED(first->performSave(saved.id(), &waiter)));
    EXPECT_EQ(outcome(waiter, saved), S_OK);
    first->Release();
  }

  // The sample "many" is made besides.
  virtual bool loadsMany() const { return false; }

  // Opens the sample of that name in a window of its own: the window's
  // data, null when no new window shows it.
  PerWindow* openSample(const std::string& name) {
    // Remembers the windows from before the open, since titles or the order of the children would
    // not tell the new one for certain.
    std::vector<WindowHandle> before = TopLevelMdiChildren();
    const std::string file = folder_ + "/" + name + ".fil";
    EXPECT_EQ(
        FrameInternalOpenFile(frame_, 0, file.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr),
        S_OK);
    for (WindowHandle child : TopLevelMdiChildren()) {
      if (std::find(before.begin(), before.end(), child) != before.end()) continue;
      if (PerWindow* data = PerWindow::fromWindow(child)) return data;
    }
    return nullptr;
  }
  static std::u16string titleOf(PerWindow* window) { return GetWindowText(window->window); }
  // The stored records of the people sample.
  std::string people() const { return stored("people"); }
  // What the cards gained since before, each line without its record
  // number (the engine chooses those): "FIELD<TAB>TEXT".
  std::string added(const std::string& before) const {
    const std::string now = stored();
    // The dump lists records in the order of their numbers and new ones come last, so the old dump
    // must be the beginning of the new one.
    EXPECT_EQ(now.compare(0, before.size(), before), 0) << now;
    std::string fields;
    // Were the new dump shorter than the old one, the start would lie past its end; the smaller
    // length keeps the loop from running in that case.
    std::size_t at = std::min(before.size(), now.size());
    while (at < now.size()) {
      const std::size_t tab = now.find('\t', at);
      const std::size_t end = now.find('\n', at);
      if (tab == std::string::npos || end == std::string::npos) break;
      fields += now.substr(tab + 1, end + 1 - tab - 1);
      at = end + 1;
    }
    return fields;
  }
  // The cards' title mapped from the people's column of that name.
  FieldMapping* mappingFrom(const char* column) {
    WindowColumns columns;
    // The column object is needed only to turn the heading into a number. The mapping stores that
    // number, so the columns may go at the end of the function.
    columns.setSource(people_->formatFile, people_->database, people_->getScan());
    auto* mapping = new FieldMapping(cards_->formatFile);
    EXPECT_EQ(mapping->resize(1), 1);
    mapping->entry(0)->column = static_cast<std::int16_t>(columns.findColumn(column));
    mapping->entry(0)->field = static_cast<std::int16_t>(cards_->formatFile->findField("title"));
    return mapping;
  }
  // An import into the cards of the people window's Surname, found by the
  // window's name (one reference); null when it cannot be set up.
  ImportCommand* importByName(bool fromCurrent) {
    FieldMapping* mapping = mappingFrom("Surname");
    ImportCommand* command = ImportCommand::create(cards_->formatFile, cards_->database, nullptr);
    EXPECT_NE(command, nullptr);
    if (command != nullptr) {
      EXPECT_EQ(command->setFieldMapping(mapping), S_OK);
      // The source is found by the title of its window, so the people window must be open at this
      // point, though it may close before the command runs.
      EXPECT_EQ(command->setWindowSourceByName(titleOf(people_).c_str(), fromCurrent), S_OK);
    }
    // Gives up the reference from the constructor; the command needs the mapping until its run, so
    // it must hold its own.
    mapping->release();
    return command;
  }
  // Runs the import command to its end; its status.
  static HRESULT run(ImportCommand* command) {
    (void)command->run();
    EXPECT_TRUE(PumpUntil([&] { return command->completed(); }));
    // The status is read before the command's reference, which this helper takes over, is given
    // back.
    const HRESULT status = command->status();
    command->Release();
    return status;
  }
  // ReadFromNorvane of the records of one window into the database of
  // another: the start's refusal, else what the waiter ended with.
  HRESULT readInto(PerWindow* target, PerWindow* source, const char16_t* fields,
                   std::int32_t first = 1, std::int32_t last = -1) {
    SDatabase* database = databaseOf(target);
    automation::Records* records = nullptr;
    EXPECT_EQ(source->windowObject().get_Records(&records), S_OK);
    if (database == nullptr || records == nullptr) return E_FAIL;
    TestEvent done;
    INorvaneWaitForSTA* waiter = nullptr;
    ScopedBstr list(fields != nullptr ? SysAllocString(fields) : nullptr);
    // The range counts from 1, and a last position of -1 means through to the end.
    const HRESULT started = database->performReadFromNorvane(0, 0, records, list.get(), first, last,
                                                             0, done.id(), &waiter);
    // The collection is let go as soon as the import has started; the running import must not
    // depend on the caller keeping it.
    records->Release();
    // Also covers a start that succeeds without a waiter, where there is nothing to wait for and
    // the event must be unset as well.
    if (FAILED(started) || waiter == nullptr) {
      EXPECT_EQ(waiter, nullptr);
      EXPECT_FALSE(done.isSet()) << "a refused import ran nothing";
      return started;
    }
    return outcome(waiter, done);
  }
  HRESULT readFromPeople(const char16_t* fields, std::int32_t first = 1, std::int32_t last = -1) {
    return readInto(cards_, people_, fields, first, last);
  }

  PerWindow* cards_ = nullptr;
  PerWindow* people_ = nullptr;
};

TEST_F(WindowImportRoad, AWindowGivesItsRecordsFromTheCurrentOneOnwardsOrAllOfThem) {
  ASSERT_EQ(Scan::count(people_->getScan()), 8u);
  // Positions count from 0, so 5 is the sixth person, Fox.
  people_->moveToPosition(5);
  paint();
  ASSERT_EQ(people_->getBrowsePosition(), 5);
  for (const bool fromCurrent : {true, false}) {
    SCOPED_TRACE(fromCurrent ? "from the current record" : "all selected records");
    // Taken anew in each pass, because the first pass has already added three records to the
    // cards.
    const std::string before = stored();
    ImportCommand* command = importByName(fromCurrent);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(run(command), S_OK);
    const std::string gained = added(before);
    if (fromCurrent) {
      // Positions 5, 6 and 7 of the eight.
      EXPECT_EQ(gained, "1\tFox\n1\tGrant\n1\tHill\n");
    } else {
      EXPECT_EQ(gained,
                "1\tAdams\n1\tBaker\n1\tClark\n1\tDavis\n1\tEvans\n1\tFox\n1\tGrant\n"
                "1\tHill\n");
    }
  }
  ImportCommand* command = ImportCommand::create(cards_->formatFile, cards_->database, nullptr);
  EXPECT_EQ(command->setWindowSourceByName(u"no such window", false), kWindowGone);
  // Without a mapping every record would arrive empty: refused.
  const std::string before = stored();
  // The same command takes a valid source after the failed one; what stops it now is the missing
  // mapping, and only when it runs.
  EXPECT_EQ(command->setWindowSourceByName(titleOf(people_).c_str(), false), S_OK);
  EXPECT_EQ(run(command), E_INVALIDARG);
  EXPECT_EQ(stored(), before);
}

TEST_F(WindowImportRoad, AWindowThatClosesBeforeItsRecordsAreReadEndsTheImport) {
  const std::string before = stored();
  ImportCommand* command = importByName(false);
  ASSERT_NE(command, nullptr);
  // The window goes between the naming of the source and the run, so the command must notice at
  // its start that the source it was given is no longer there.
  people_->windowObject().Close(0);
  paint();
  // The data goes with its window, so the pointer is cleared to keep the helpers from using it.
  people_ = nullptr;
  EXPECT_EQ(run(command), kWindowGone);
  EXPECT_EQ(stored(), before);
}

// The record windows as installed, but the first record an import
// announces closes the window given.
class ClosingOnFirstImport final : public RecordWindowServicesImpl {
 public:
  explicit ClosingOnFirstImport(PerWindow* window) : window_(window) {}
  void notifyImportedRecord(norvane::PerWindow* target, LFCB* database,
                            std::int32_t record) override {
    // The installed behaviour comes first, so the import's target is told of the record before the
    // source is closed.
    RecordWindowServicesImpl::notifyImportedRecord(target, database, record);
    if (window_ == nullptr) return;
    // The pointer is cleared before Close is called, so later records, or a notice that arrives
    // during the closing, do not close the window twice.
    PerWindow* closing = std::exchange(window_, nullptr);
    closing->windowObject().Close(0);
  }

 private:
  PerWindow* window_;
};

class WindowImportOfManyRoad : public WindowImportRoad {
 protected:
  bool loadsMany() const override { return true; }
};

TEST_F(WindowImportOfManyRoad, AWindowThatClosesDuringTheImportKeepsTheRecordsSavedBeforeIt) {
  // More records than the import has slots: the later ones are read after
  // the window has gone.
  people_ = openSample("many");
  ASSERT_NE(people_, nullptr);
  ASSERT_EQ(Scan::count(people_->getScan()), 30u);
  // The one column of this sample is Surname, which the cards do not have, so an empty list finds
  // nothing to map. importByName gives the mapping explicitly.
  EXPECT_EQ(readInto(cards_, people_, u""), kNothingMapped) << "no name the cards know";
  const std::string before = stored();
  ImportCommand* command = importByName(false);
  ASSERT_NE(command, nullptr);
  ClosingOnFirstImport closing(people_);
  {
    // The replacement is in force only while the import runs, and it is declared outside the block
    // so that it outlives its installation.
    ScopedNeighbour<RecordWindowServices> installed(&closing);
    (void)command->run();
    EXPECT_TRUE(PumpUntil([&] { return command->completed(); }));
  }
  EXPECT_EQ(command->status(), kWindowGone);
  const std::int32_t written = command->recordsWritten();
  command->Release();
  people_ = nullptr;
  EXPECT_GE(written, 1);
  // At least one record was written, since the first one announced is what closes the window, and
  // not all thirty, since the import has to end early.
  EXPECT_LT(written, 30);
  // The records written are the first ones, in order; a save already sent
  // may add one more.
  const std::string gained = added(before);
  std::string expected;
  for (int i = 1; i <= written; ++i) expected += "1\tperson " + std::to_string(i) + "\n";
  // Only the beginning is compared: the record that may come on top would stand at the end.
  EXPECT_EQ(gained.compare(0, expected.size(), expected), 0) << gained;
}

TEST_F(WindowImportRoad, TextFromAUnicodeDatabaseKeepsItsLinesAndWordsInAWindowsOne) {
  // The test means something only if the two databases keep their text differently, so this is
  // made sure of first.
  ASSERT_FALSE(StoresUnicodeText(cards_->database));
  ASSERT_TRUE(StoresUnicodeText(people_->database));
  // The first person's notes in words and lines beyond Windows' ASCII.
  setFirstNotes(u"caf\u00e9 au lait\nsecond line");
  // The dump writes a line break inside a text as a backslash and an n, so that each field stays
  // on one line.
  ASSERT_NE(people().find("\t3\tcaf\xC3\xA9 au lait\\nsecond line\n"), std::string::npos)
      << people();

  const std::string before = stored();
  EXPECT_EQ(readFromPeople(u"notes", 1, 1), S_OK);
  // The cards keep Windows-1252; the dump reads them back as UTF-8.
  EXPECT_EQ(added(before), "3\tcaf\xC3\xA9 au lait\\nsecond line\n");

  // And back: the cards' Windows text becomes UTF-8 in the people.
  EXPECT_EQ(readInto(people_, cards_, u"Surname=title,notes=colour"), S_OK);
  const std::string now = people();
  EXPECT_NE(now.find("\t1\tred car\n"), std::string::npos) << now;
  EXPECT_NE(now.find("\t3\trouge fonc\xC3\xA9\n"), std::string::npos) << now;
}

TEST_F(WindowImportRoad, AFileReadIntoTheUnicodeDatabaseKeepsItsLetters) {
  // A file without a byte-order mark is Windows-1252.
  const std::string path = folder_ + "/more.csv";
  // Byte EF is the i with two dots in Windows-1252; in UTF-8 it must come out as the two bytes C3
  // AF, which the check below looks for. Binary mode keeps the bytes as written.
  std::ofstream(path, std::ios::binary) << "Ives,Ida,na\xEFve\n";
  SDatabase* people = databaseOf(people_);
  ASSERT_NE(people, nullptr);
  TestEvent done;
  INorvaneWaitForSTA* waiter = nullptr;
  ScopedBstr file(SysAllocString(Utf8ToUtf16(path).c_str()));
  ScopedBstr fields(SysAllocString(u"Surname,Given,notes"));
  ASSERT_TRUE(SUCCEEDED(people->performReadFromFile(0, 0x20, file.get(), fields.get(), 0, nullptr,
                                                    0, done.id(), &waiter)));
  ASSERT_NE(waiter, nullptr);
  EXPECT_EQ(outcome(waiter, done), S_OK);
  // The local variable people hides the helper of that name, so the call needs this->.
  const std::string now = this->people();
  EXPECT_NE(now.find("\t3\tna\xC3\xAFve\n"), std::string::npos) << now;
}

TEST_F(WindowImportRoad, ThePictureFieldGivesItsPictureToAPictureFieldAndNothingToText) {
  const std::string before = stored();
  // The list asks for three things at once: text into text, a picture into a text field and a
  // picture into a picture field. The middle one must be dropped without failing the import.
  EXPECT_EQ(readFromPeople(u"title=Surname,colour=picture,picture=picture", 1, 1), S_OK);
  const std::string gained = added(before);
  EXPECT_EQ(gained.find("2\t"), std::string::npos) << "no colour from a picture: " << gained;
  // The title line is followed directly by field 4, the picture, with no line for field 2 between
  // them.
  ASSERT_EQ(gained.find("1\tAdams\n4\t"), 0u) << gained;

  // Read back from either database, the picture has the same digest and
  // the tiles the people were given.
  // Adams' record number in a dump.
  const auto adams = [](const std::string& dump) -> std::uint32_t {
    const std::size_t at = dump.find("\t1\tAdams\n");
    if (at == std::string::npos) return 0;
    // Goes back to the line break before the hit to find where the line starts. On the first line
    // rfind gives npos, and npos + 1 wraps round to 0, the start of the dump. stoul stops at the
    // tab, and 0 stands for "not found".
    return static_cast<std::uint32_t>(std::stoul(dump.substr(dump.rfind('\n', at) + 1)));
  };
  const std::uint32_t copied = adams(stored());
  const std::uint32_t original = adams(people());
  ASSERT_NE(copied, 0u);
  ASSERT_NE(original, 0u);
  std::vector<picturetest::Bytes> read;
  for (const auto& [database, number] :
       {std::pair{cards_->database, copied}, std::pair{people_->database, original}}) {
    SourceRecordFetch fetch;
    ASSERT_EQ(fetch.start(database, number, {}, [] {}), S_OK);
    // The fetch runs through messages, so the record may be read only after the state has left
    // COMMAND_PENDING.
    ASSERT_TRUE(PumpUntil([&] { return fetch.state() != COMMAND_PENDING; }));
    ASSERT_EQ(fetch.state(), S_OK);
    ASSERT_EQ(fieldobjects::CountFieldObjects(fetch.record(), 4), 1);
    RIMAGE* picture = fieldobjects::GetFieldImage(fetch.record(), 4, 0);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->waitUntilLoaded(), 1);
    // The buffer holds the digest first and the header blob behind it, so comparing two buffers
    // compares both parts.
    picturetest::Bytes serialized(RIMAGE::kDigestBytes + picture->headerBlobSize(true));
    picture->writeHeaderBlob(serialized.data(), serialized.data() + RIMAGE::kDigestBytes, true);
    read.push_back(serialized);
  }
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0], read[1]);
  // Without the digest the bytes must equal the picture that was written to the file, so the tiles
  // passed through both databases unchanged.
  EXPECT_EQ(picturetest::Bytes(read[0].begin() + RIMAGE::kDigestBytes, read[0].end()), Portrait());
}

TEST_F(WindowImportRoad, TheFieldListNamesTargetAndSourceFieldsOfTheirOwnSides) {
  // Not taken again further down: the expected text grows over three imports. Positions 2 and 3
  // give Baker and Clark; position 8 gives Hill's notes alone, since notes and picture are the
  // shared names and Hill has no picture.
  const std::string before = stored();
  // Surname into the title; an empty list maps the fields both share.
  EXPECT_EQ(readFromPeople(u"Title=Surname", 2, 3), S_OK);
  EXPECT_EQ(readFromPeople(u"", 8), S_OK);
  // Two sources into one field: a new line between them.
  EXPECT_EQ(readFromPeople(u"notes=Surname,notes=Given", 1, 1), S_OK);
  EXPECT_EQ(added(before), "1\tBaker\n1\tClark\n3\teight\\nlines\n3\tAdams\\nAnn\n");
  // The field before the = is looked up in the cards and the one after it in the people. A bare
  // name has to exist on both sides, and a comma at the end leaves an empty name.
  const struct {
    const char* row;
    const char16_t* fields;
    HRESULT expected;
  } refused[] = {
      {"a source field the people lack", u"title=Nosuch", kNameOfNoField},
      {"a target field the cards lack", u"Surname", kNameOfNoField},
      {"an empty item", u"title=Surname,", kNameOfNoField},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.row);
    EXPECT_EQ(readFromPeople(row.fields), row.expected);
  }
  // A range that ends before it starts holds no records, which counts as a success with nothing to
  // do.
  EXPECT_EQ(readFromPeople(u"title=Surname", 10, 5), S_OK) << "an empty range";
  EXPECT_EQ(added(before), "1\tBaker\n1\tClark\n3\teight\\nlines\n3\tAdams\\nAnn\n");
  SDatabase* cards = databaseOf(cards_);
  INorvaneWaitForSTA* waiter = nullptr;
  EXPECT_EQ(cards->performReadFromNorvane(0, 0, nullptr, nullptr, 1, -1, 0, 0, &waiter),
            E_INVALIDARG);
  // As with the file import, the missing waiter pointer is reported before the missing records.
  EXPECT_EQ(cards->performReadFromNorvane(0, 0, nullptr, nullptr, 1, -1, 0, 0, nullptr), E_POINTER);
}

TEST_F(WindowImportRoad, ThePreviewShowsDotsUntilARecordArrivesThenItsLinesJoinedByDots) {
  WindowColumns columns;
  ASSERT_EQ(columns.setWindowByName(titleOf(people_).c_str()), S_OK);
  EXPECT_TRUE(columns.isUtf8());
  ASSERT_EQ(columns.columnCount(), 4);
  EXPECT_EQ(columns.heading(0), "Surname");
  // Headings are found whatever their case, and columns count from 0, so the third heading is 2.
  const int notes = columns.findColumn("NOTES");
  ASSERT_EQ(notes, 2);
  EXPECT_EQ(columns.columnKind(notes), ImportColumns::kTextColumn);
  EXPECT_EQ(columns.columnKind(columns.findColumn("picture")), ImportColumns::kPictureColumn);
  int repaints = 0;
  // Asking for a cell whose record is not here starts its fetch and gives dots at once; this
  // callback tells when a repaint would show more.
  columns.setRepaint([&] { ++repaints; });
  // The last person is not on the window's page: nothing of it is here yet.
  EXPECT_EQ(columns.cellText(7, notes), "...");
  ASSERT_TRUE(PumpUntil([&] { return repaints > 0; }));
  // The line break in Hill's notes is shown as a middle dot, U+00B7, since a preview cell has a
  // single line.
  EXPECT_EQ(columns.cellText(7, notes), "eight\xC2\xB7lines");
  EXPECT_EQ(columns.cellText(7, 0), "Hill");
  EXPECT_EQ(columns.cellText(8, 0), "") << "past the last row";
  EXPECT_EQ(columns.setWindowByName(u"no such window"), kWindowGone);

  // A cell holds at most 99 bytes, and never part of a character.
  const struct {
    const char* row;
    std::u16string notes;
    std::string shown;
  } cut[] = {
      {"a letter of two bytes past the 99th is left out", std::u16string(98, u'a') + u"\u00e9b",
       std::string(98, 'a')},
      {"one that ends at the 99th stays", std::u16string(97, u'a') + u"\u00e9b",
       std::string(97, 'a') + "\xC3\xA9"},
  };
  for (const auto& row : cut) {
    SCOPED_TRACE(row.row);
    setFirstNotes(row.notes.c_str());
    // A new column object starts without rows read earlier, so it fetches the notes that were
    // saved just now.
    WindowColumns fresh;
    ASSERT_EQ(fresh.setWindowByName(titleOf(people_).c_str()), S_OK);
    (void)fresh.cellText(0, notes);
    // The call before this one starts the fetch; the cell is then asked again after each round of
    // messages until the dots give way to the text.
    ASSERT_TRUE(PumpUntil([&] { return fresh.cellText(0, notes) != "..."; }));
    EXPECT_EQ(fresh.cellText(0, notes), row.shown);
  }
}

}  // namespace
}  // namespace norvane::windows
