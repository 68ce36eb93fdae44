// The Records automation collection on the real engine: the sample the
// engine probe loads opens through the Open command into a record window,
// whose Window object hands out the view of its selection; selections on
// a Records object run in the background and make new collections, which
// are compared with what the client probe selects for the same search.

#include <gtest/gtest.h>

#include <QPageSize>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "Client/Program/Source/automation/AutomationServices.h"
#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/automation/SDatabase.h"
#include "Client/Program/Source/automation/SRecord.h"
#include "Client/Program/Source/automation/SRecords.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/program/ClientOpenRoadTestSupport.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/windows/SWindow.h"
#include "Client/Program/Source/windows/SWindows.h"
#include "Platform/com/Bstr.h"
#include "Platform/com/Com.h"
#include "Platform/com/ComTestSupport.h"
#include "Platform/com/EventHandles.h"
#include "Platform/com/Variant.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Printing.h"

namespace norvane::windows {
namespace {

using automation::Records;
using automation::SDatabase;
using automation::SRecord;
using automation::SRecords;

// The first line names the fields and the eight rows after it are the records, in the order the
// view gives them. The tests count on three things: "red" stands in the title and colour of rows
// 1, 4 and 5 alone, "wet" in the notes of row 5 alone, and the colours make six different terms. A
// changed row changes the positions expected below.
constexpr const char* kEightCards =
    "title,colour,notes\nred car,red,fast\nblue van,blue,slow\ngreen bus,green,loud\n"
    "red bike,red,quiet\nred boat,red,wet\nblack cab,black,busy\nwhite tram,white,long\n"
    "grey lorry,grey,heavy\n";
// Has to equal the number of rows in kEightCards: it is the highest valid position as well as the
// expected count.
constexpr std::int32_t kSampleCards = 8;

// The answer of get_Item for a position outside 1 to the count. Like the four codes after it, it
// has the top bit set, which marks a failure in an HRESULT.
constexpr HRESULT kOutOfRange = hresultFrom(0x8004124Cu);
// The answer when a record or a collection belongs to another database object than the collection
// it is passed to.
constexpr HRESULT kOtherDatabase = hresultFrom(0x8004120Cu);
// The answer when a collection does not allow the change itself: Remove on a window's view, or Add
// on a tag list.
constexpr HRESULT kUnchangeable = hresultFrom(0x8004120Eu);
// The answer of Add for a record just made by NewRecord.
constexpr HRESULT kNewRecord = hresultFrom(0x8004121Au);
// The answer of the searches and index listings for an unknown field name. Deduplication answers
// E_INVALIDARG for the same mistake.
constexpr HRESULT kBadField = hresultFrom(0x8004121Cu);

namespace callers {
using namespace ::norvane::automation;

// A Records object of a caller's own making: it names the database and
// the application it is given and hands out whatever id it is told to.
class CallersRecords final : public com_test::StackDispatchDouble<Records> {
 public:
  // Both pointers are stored without a reference being taken, so the database and the application
  // have to outlive this object. The application may be null, the database may not.
  CallersRecords(Database* database, _Application* application, std::int32_t id)
      : database_(database), application_(application), id_(id) {}
  // Answers for three interfaces and hands out this object without counting a reference, so its
  // life is that of the scope that declares it, however many pointers are given out.
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_Records ? this : nullptr;
    return *out != nullptr ? S_OK : E_NOINTERFACE;
  }
  // With no application it stores null and answers E_FAIL, which is how a test plays an object
  // whose application cannot be had. Otherwise the caller gets a reference of its own to release.
  HRESULT get_Application(_Application** pVal) override {
    *pVal = application_;
    if (application_ == nullptr) return E_FAIL;
    application_->AddRef();
    return S_OK;
  }
  // Has no null case, so the constructor must be given a database. The reference added here
  // belongs to the caller.
  HRESULT get_Database(Database** pVal) override {
    database_->AddRef();
    *pVal = database_;
    return S_OK;
  }
  // Hands back the number from the constructor without checking it, so a test can offer a live id,
  // a dead one or one that was never given.
  HRESULT getpSRecords(std::int32_t* pRet) override {
    *pRet = id_;
    return S_OK;
  }
  // From here down every member answers E_NOTIMPL and leaves its out parameters as they were. The
  // application, the database and the id are therefore all that can be learned from this object.
  HRESULT get_Count(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_Item(std::int32_t, Record**) override { return E_NOTIMPL; }
  HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
  HRESULT Keep(BSTR, std::int32_t) override { return E_NOTIMPL; }
  HRESULT Add(Record*) override { return E_NOTIMPL; }
  HRESULT Remove(Record*) override { return E_NOTIMPL; }
  HRESULT Find(Record*, std::int32_t*) override { return E_NOTIMPL; }
  HRESULT Contains(Record*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT getStatus(std::int32_t) override { return E_NOTIMPL; }
  HRESULT Select(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t, Records**) override {
    return E_NOTIMPL;
  }
  HRESULT SelectKept(BSTR, std::int32_t, std::int16_t, std::int16_t, Records**) override {
    return E_NOTIMPL;
  }
  HRESULT SelectTagged(std::int32_t, Records**) override { return E_NOTIMPL; }
  HRESULT SelectData(BSTR, VARIANT, std::int32_t, Records**) override { return E_NOTIMPL; }
  HRESULT SelectRecordNumber(std::int32_t, std::int32_t, Records**) override { return E_NOTIMPL; }
  HRESULT SelectFromRecords(Records*, Records**) override { return E_NOTIMPL; }
  HRESULT SelectFromWindow(VARIANT, Records**) override { return E_NOTIMPL; }
  HRESULT SelectFromWindowX(std::int32_t, VARIANT, Records**) override { return E_NOTIMPL; }
  HRESULT SelectRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t, std::int16_t,
                           Records**) override {
    return E_NOTIMPL;
  }
  HRESULT SelectRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                            std::int16_t, Records**) override {
    return E_NOTIMPL;
  }
  HRESULT Exclude(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t, Records**) override {
    return E_NOTIMPL;
  }
  HRESULT ExcludeKept(BSTR, std::int32_t, std::int16_t, std::int16_t, Records**) override {
    return E_NOTIMPL;
  }
  HRESULT ExcludeTagged(std::int32_t, Records**) override { return E_NOTIMPL; }
  HRESULT ExcludeData(BSTR, VARIANT, std::int32_t, Records**) override { return E_NOTIMPL; }
  HRESULT ExcludeRecordNumber(std::int32_t, std::int32_t, Records**) override { return E_NOTIMPL; }
  HRESULT ExcludeFromRecords(Records*, Records**) override { return E_NOTIMPL; }
  HRESULT ExcludeFromWindow(VARIANT, Records**) override { return E_NOTIMPL; }
  HRESULT ExcludeFromWindowX(std::int32_t, VARIANT, Records**) override { return E_NOTIMPL; }
  HRESULT ExcludeRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t, std::int16_t,
                            Records**) override {
    return E_NOTIMPL;
  }
  HRESULT ExcludeRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                             std::int16_t, Records**) override {
    return E_NOTIMPL;
  }
  HRESULT Include(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t, Records**) override {
    return E_NOTIMPL;
  }
  HRESULT IncludeKept(BSTR, std::int32_t, std::int16_t, std::int16_t, Records**) override {
    return E_NOTIMPL;
  }
  HRESULT IncludeTagged(std::int32_t, Records**) override { return E_NOTIMPL; }
  HRESULT IncludeFromRecords(Records*, Records**) override { return E_NOTIMPL; }
  HRESULT IncludeFromWindow(VARIANT, Records**) override { return E_NOTIMPL; }
  HRESULT IncludeFromWindowX(std::int32_t, VARIANT, Records**) override { return E_NOTIMPL; }
  HRESULT IncludeRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t, std::int16_t,
                            Records**) override {
    return E_NOTIMPL;
  }
  HRESULT IncludeRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                             std::int16_t, Records**) override {
    return E_NOTIMPL;
  }
  HRESULT WriteToFile(std::int32_t, BSTR, BSTR, std::int32_t, std::int32_t, BSTR) override {
    return E_NOTIMPL;
  }
  HRESULT performWrite(std::int32_t, BSTR, BSTR, std::int32_t, std::int32_t, BSTR, std::int32_t,
                       INorvaneWaitForSTA**) override {
    return E_NOTIMPL;
  }
  HRESULT Print(std::int32_t, BSTR, BSTR, std::int32_t, std::int32_t, BSTR) override {
    return E_NOTIMPL;
  }
  HRESULT performPrint(std::int32_t, BSTR, BSTR, std::int32_t, std::int32_t, BSTR, std::int32_t,
                       INorvaneWaitForSTA**) override {
    return E_NOTIMPL;
  }
  HRESULT Tag(std::int32_t, std::int32_t, std::int32_t) override { return E_NOTIMPL; }
  HRESULT Deduplicate(BSTR, std::int32_t, BSTR, std::int32_t) override { return E_NOTIMPL; }
  HRESULT performDeduplicate(BSTR, std::int32_t, BSTR, std::int32_t, std::int32_t,
                             INorvaneWaitForSTA**) override {
    return E_NOTIMPL;
  }
  HRESULT WriteToString(std::int32_t, BSTR, std::int32_t, std::int32_t, BSTR, BSTR*) override {
    return E_NOTIMPL;
  }
  HRESULT ListIndex(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t, BSTR*) override {
    return E_NOTIMPL;
  }
  HRESULT ListIndexToFile(std::int32_t, BSTR, BSTR, VARIANT, std::int32_t, std::int16_t,
                          std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT performListIndex(BSTR, std::int32_t, BSTR, VARIANT, VARIANT_BOOL, std::int32_t,
                           std::int16_t, std::int16_t, std::int32_t,
                           INorvaneWaitForSTA**) override {
    return E_NOTIMPL;
  }
  HRESULT ListKept(VARIANT, std::int32_t, std::int16_t, std::int16_t, BSTR*) override {
    return E_NOTIMPL;
  }
  HRESULT ListKeptToFile(std::int32_t, BSTR, VARIANT, std::int32_t, std::int16_t,
                         std::int16_t) override {
    return E_NOTIMPL;
  }

 private:
  // Borrowed, like the application below it: there is no destructor that would release either of
  // them.
  Database* database_;
  _Application* application_;
  std::int32_t id_;
};

}  // namespace callers

// Opens the eight sample records in a record window and keeps that window and its database for the
// tests. The helpers turn collections into plain record numbers, so results can be compared as
// vectors. As to references, view hands one to the test, finish uses up the waiter it is given,
// and settle and numbers leave their argument's reference alone.
class RecordsObjectRoad : public ClientOnSample {
 protected:
  const char* rows() const override { return kEightCards; }

  void SetUp() override {
    // COM is started before the client is set up and ended after the client is torn down, so the
    // client's objects live wholly inside that span. A failed assertion in this method skips the
    // test body, but TearDown still runs.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ClientOnSample::SetUp();
    window_ = open();
    ASSERT_NE(window_, nullptr);
    automation::Database* database = nullptr;
    // The call gives a reference, which database_ keeps until TearDown. The cast below is
    // unchecked and relies on the window's database object being an SDatabase.
    ASSERT_EQ(window_->windowObject().get_Database(&database), S_OK);
    database_ = static_cast<SDatabase*>(database);
    // The Windows collection finds a window by name, as the program's
    // wiring has it.
    automation::SApplication::instance().setCollectionMakers(
        [](std::int32_t macroContext) -> IDispatch* {
          // A collection that could not be made is passed on as null, since face may not be called
          // on it.
          SWindows* collection = SWindows::create(macroContext);
          return collection != nullptr ? collection->face() : nullptr;
        },
        nullptr);
  }
  void TearDown() override {
    // The application object is shared by the whole process, so the maker set in SetUp is taken
    // out again before anything else goes.
    automation::SApplication::instance().setCollectionMakers(nullptr, nullptr);
    // Null when SetUp stopped before it got the database. The reference is dropped while the
    // client still stands, ahead of the base class's teardown.
    if (database_ != nullptr) database_->Release();
    ClientOnSample::TearDown();
    CoUninitialize();
  }

  // The window's view of its selection (one reference).
  SRecords* view() {
    // Starts as null and stays null through the cast if the call fails, so each test can check the
    // result before it uses it.
    Records* records = nullptr;
    EXPECT_EQ(window_->windowObject().get_Records(&records), S_OK);
    return static_cast<SRecords*>(records);
  }
  // The status the collection ends with: pending until its selection has
  // run, then the event getStatus was given is set.
  static HRESULT settle(Records* records) {
    // One event serves one wait. The first getStatus both asks for the status and leaves the
    // event's id to be set at the end.
    TestEvent done;
    const HRESULT status = records->getStatus(done.id());
    if (status != COMMAND_PENDING) {
      EXPECT_TRUE(done.isSet()) << "an ended status sets the event at once";
      return status;
    }
    // Waits by pumping messages instead of blocking, because the end of a selection is served on
    // this thread.
    EXPECT_TRUE(PumpUntil([&] { return done.isSet(); }));
    // An id of 0 asks for the status without naming an event. If the wait above failed, the status
    // is still read, and the caller's comparison shows what it was.
    return records->getStatus(0);
  }
  // The record numbers of the collection, in its order.
  static std::vector<std::int32_t> numbers(Records* records) {
    // Zero is also what a failed count leaves, and the result is then an empty vector. The checks
    // here are EXPECT and not ASSERT because a fatal assertion can stand only in a function that
    // returns void.
    std::int32_t count = 0;
    EXPECT_EQ(records->get_Count(&count), S_OK);
    std::vector<std::int32_t> found;
    // Positions start at 1, so the last one is the count itself. A record that could not be had is
    // skipped, which leaves the vector shorter than the count.
    for (std::int32_t i = 1; i <= count; ++i) {
      automation::Record* record = nullptr;
      EXPECT_EQ(records->get_Item(i, &record), S_OK);
      if (record == nullptr) continue;
      std::int32_t number = 0;
      EXPECT_EQ(record->get_SlotNumber(&number), S_OK);
      found.push_back(number);
      record->Release();
    }
    return found;
  }
  // The outcome of a waiter once the event it was given is set: its
  // answer, and its text in *text.
  static HRESULT finish(automation::INorvaneWaitForSTA* waiter, const TestEvent& done,
                        std::u16string* text = nullptr) {
    // The event has to be set before the waiter is read. The wait pumps messages, as the one in
    // settle does.
    EXPECT_TRUE(PumpUntil([&] { return done.isSet(); }));
    BSTR result = nullptr;
    const HRESULT hr = waiter->get_Text(&result);
    // SysStringLen gives 0 for a null string, so a waiter without text yields an empty one. The
    // explicit length also keeps any zero characters inside the text.
    if (text != nullptr) text->assign(result != nullptr ? result : u"", SysStringLen(result));
    SysFreeString(result);
    // The caller's reference is used up here, whatever the outcome, so a test must not touch the
    // waiter after this call.
    waiter->Release();
    return hr;
  }
  // The records of the database's tag list of the colour (1 black, 2 red).
  std::vector<std::int32_t> tagged(std::int32_t which) const {
    // The status is checked because the empty vector returned for a missing list looks the same as
    // a list with no tagged records.
    Records* list = nullptr;
    EXPECT_EQ(database_->get_TaggedRecords(which, &list), S_OK);
    if (list == nullptr) return {};
    std::vector<std::int32_t> found = numbers(list);
    list->Release();
    return found;
  }
  // What the client probe prints for a words search of the sample.
  std::string probeSelect(const char* field, const char* text) const {
    // Runs the built probe as a separate process on the same sample file and returns what it
    // prints. The paths are quoted for the shell but the field and the text are not, so both have
    // to be single plain words, as in "--field title red".
    const std::string probe = testing_env::builtProgram("tools/client-probe/client-probe");
    std::string printed;
    const std::string command = "'" + probe + "' select '" + folder_ + "/cards.fil' --field " +
                                field + " " + text + " 2>/dev/null";
    // A probe that could not be started leaves the text empty, and the searches for its result
    // lines then fail in the test.
    if (FILE* pipe = popen(command.c_str(), "r")) {
      // A line longer than the buffer arrives in several pieces, and appending them puts it
      // together again.
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) printed += buffer;
      pclose(pipe);
    }
    return printed;
  }

  // As a member it is in place before SetUp runs and goes after TearDown has ended, so the
  // automation services are there for the client's whole life in a test.
  ScopedNeighbour<AutomationServices> objectModel_{&ObjectModel()};
  // Not released in TearDown, and one test destroys the window itself, so nothing in TearDown may
  // use this pointer.
  PerWindow* window_ = nullptr;
  // Holds one reference from SetUp to TearDown.
  SDatabase* database_ = nullptr;
};

// Checks the view from both sides: by position through get_Item and by walking its enumerator,
// which must give the same records in the same order.
TEST_F(RecordsObjectRoad, TheViewCountsAndHandsOutItsRecordsInsideItsRange) {
  SRecords* records = view();
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(records->kind(), SRecords::kView);
  std::int32_t count = 0;
  ASSERT_EQ(records->get_Count(&count), S_OK);
  EXPECT_EQ(count, kSampleCards);
  // The two nearest positions below the range and the nearest above it: with eight records, 0, -1
  // and 9 are refused while 1 and 8 are valid.
  for (const std::int32_t outside : {0, -1, kSampleCards + 1}) {
    SCOPED_TRACE(outside);
    automation::Record* record = nullptr;
    EXPECT_EQ(records->get_Item(outside, &record), kOutOfRange);
    EXPECT_EQ(record, nullptr);
  }
  const std::vector<std::int32_t> all = numbers(records);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kSampleCards));
  // Strictly rising numbers mean that no record comes twice. The tests do not assume that the
  // numbers run from 1 to 8: they read them first and name a record as all[position - 1].
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1], all[i]);

  // The enumeration walks the same records, and a clone goes on from where
  // it was made.
  IUnknown* made = nullptr;
  // The enumerator comes as a plain IUnknown and has to be asked for IEnumVARIANT. That gives a
  // second reference, so the first can be released at once.
  ASSERT_EQ(records->get__NewEnum(&made), S_OK);
  IEnumVARIANT* items = nullptr;
  ASSERT_EQ(made->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items)), S_OK);
  made->Release();
  std::vector<std::int32_t> walked;
  VARIANT item;
  ULONG fetched = 0;
  // Next answers S_OK only when it delivers as many items as were asked for, so the end of the
  // collection ends the loop.
  while (items->Next(1, &item, &fetched) == S_OK && fetched == 1) {
    auto* record = static_cast<automation::Record*>(item.pdispVal);
    std::int32_t number = 0;
    EXPECT_EQ(record->get_SlotNumber(&number), S_OK);
    walked.push_back(number);
    // Clearing the variant releases the record inside it. Without this each step would leave a
    // reference behind.
    VariantClear(&item);
  }
  EXPECT_EQ(walked, all);
  items->Release();

  // Nothing leaves the view; a record added joins it once.
  automation::Record* first = nullptr;
  ASSERT_EQ(records->get_Item(1, &first), S_OK);
  EXPECT_EQ(records->Remove(first), kUnchangeable);
  // The record is already in the view, so adding it succeeds and the count stays at eight.
  EXPECT_EQ(records->Add(first), S_OK);
  ASSERT_EQ(records->get_Count(&count), S_OK);
  EXPECT_EQ(count, kSampleCards);
  std::int32_t position = 0;
  EXPECT_EQ(records->Find(first, &position), S_OK);
  EXPECT_EQ(position, 1);
  first->Release();
  records->Release();
}

// Checks how the two ends of a number range are read. They are positions in the source collection
// and not record numbers.
TEST_F(RecordsObjectRoad, RecordNumberSelectionsEndPendingThenHoldTheirRange) {
  SRecords* records = view();
  ASSERT_NE(records, nullptr);
  const std::vector<std::int32_t> all = numbers(records);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kSampleCards));
  // The records at those positions of the view.
  const auto at = [&](std::vector<std::int32_t> positions) {
    for (std::int32_t& p : positions) p = all[static_cast<std::size_t>(p - 1)];
    return positions;
  };
  // The last position has two special values: -1 selects the first position alone and 0 runs to
  // the end. With eight records, 5 and 0 give positions 5 to 8.
  const struct {
    const char* row;
    std::int32_t first;
    std::int32_t last;
    std::vector<std::int32_t> selected;
  } ranges[] = {{"one number alone", 5, -1, {5}},
                {"0 as the last runs to the end", 5, 0, {5, 6, 7, 8}},
                {"a first below 1 starts at 1", 0, 3, {1, 2, 3}},
                {"a last past the end stops there", 7, 20, {7, 8}}};
  for (const auto& range : ranges) {
    SCOPED_TRACE(range.row);
    Records* selected = nullptr;
    const HRESULT ran = records->SelectRecordNumber(range.first, range.last, &selected);
    // A selection may run in the background or end within the call. Both are fine here, since
    // settle deals with either.
    ASSERT_TRUE(ran == COMMAND_PENDING || ran == S_OK) << std::hex << ran;
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(settle(selected), S_OK);
    EXPECT_EQ(numbers(selected), at(range.selected));
    selected->Release();
  }
  // Exclude keeps what the range leaves.
  Records* rest = nullptr;
  (void)records->ExcludeRecordNumber(2, 7, &rest);
  // The status of the call was dropped because the new collection carries its own, which settle
  // reads next.
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(settle(rest), S_OK);
  // Taking positions 2 to 7 out of eight leaves the first and the last.
  EXPECT_EQ(numbers(rest), at({1, 8}));
  rest->Release();
  records->Release();
}

// Follows one search through a chain of collections, each made from the one before, and compares
// the first result with that of the separate probe program.
TEST_F(RecordsObjectRoad, AWordsSelectionFindsWhatTheProbeFindsAndNarrowsFurther) {
  SRecords* records = view();
  ASSERT_NE(records, nullptr);
  const std::vector<std::int32_t> all = numbers(records);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kSampleCards));
  Text title(u"title");
  VARIANT red = com_test::str(u"red");
  Records* reds = nullptr;
  const HRESULT ran = records->Select(title, red, 0, 0, 0, &reds);
  EXPECT_EQ(ran, COMMAND_PENDING) << "a words search waits for the engine";
  ASSERT_NE(reds, nullptr);
  // Nothing has pumped messages since the call, so the selection has to be pending still.
  EXPECT_EQ(reds->getStatus(0), COMMAND_PENDING);
  EXPECT_EQ(settle(reds), S_OK);
  const std::vector<std::int32_t> found = numbers(reds);
  // Rows 1, 4 and 5 have "red" in the title. The order counts too, since whole vectors are
  // compared.
  EXPECT_EQ(found, (std::vector<std::int32_t>{all[0], all[3], all[4]}));
  // Builds the line as the probe prints it, so numbers a, b and c become "record numbers: a b c".
  // Count and numbers are looked for separately in the printed text.
  std::string listed = "record numbers:";
  for (const std::int32_t number : found) listed += " " + std::to_string(number);
  const std::string probed = probeSelect("title", "red");
  EXPECT_NE(probed.find("records found: " + std::to_string(found.size())), std::string::npos)
      << probed;
  EXPECT_NE(probed.find(listed), std::string::npos) << probed;

  // A selection of the result searches only its records.
  Text notes(u"notes");
  VARIANT wet = com_test::str(u"wet");
  Records* narrowed = nullptr;
  (void)reds->Exclude(notes, wet, 0, 0, 0, &narrowed);
  ASSERT_NE(narrowed, nullptr);
  EXPECT_EQ(settle(narrowed), S_OK);
  // Of the three red cards the boat has "wet" in its notes, so excluding it leaves the car and the
  // bike.
  EXPECT_EQ(numbers(narrowed), (std::vector<std::int32_t>{all[0], all[3]}));
  // And one made from it selects those records from the whole view.
  Records* again = nullptr;
  (void)records->SelectFromRecords(narrowed, &again);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(settle(again), S_OK);
  EXPECT_EQ(numbers(again), (std::vector<std::int32_t>{all[0], all[3]}));
  again->Release();

  // The window found by its name gives its selection.
  BSTR name = nullptr;
  ASSERT_EQ(window_->windowObject().get_Name(&name), S_OK);
  VARIANT named;
  VariantInit(&named);
  // The variant takes over the name string, so VariantClear frees it below and no SysFreeString
  // may follow.
  named.vt = VT_BSTR;
  named.bstrVal = name;
  Records* shown = nullptr;
  (void)narrowed->SelectFromWindow(named, &shown);
  VariantClear(&named);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(settle(shown), S_OK);
  // The window still shows all eight records, so a result of two shows that the search stayed
  // within the source collection.
  EXPECT_EQ(numbers(shown), (std::vector<std::int32_t>{all[0], all[3]}))
      << "the window's records among the collection's";
  shown->Release();
  narrowed->Release();
  VariantClear(&wet);
  VariantClear(&red);
  reds->Release();
  records->Release();
}

// Each row breaks a single rule and has to be answered with its own error from the call itself,
// without a collection being made.
TEST_F(RecordsObjectRoad, BadArgumentsAreRefusedBeforeAnySelectionRuns) {
  SRecords* records = view();
  ASSERT_NE(records, nullptr);
  Text text(u"red");
  Text nowhere(u"nowhere");
  VARIANT red = com_test::str(u"red");
  // Two operators in a row, which the search parser does not accept.
  VARIANT open = com_test::str(u"red + + car");
  Text title(u"title");
  VARIANT window;
  VariantInit(&window);
  window.vt = VT_DISPATCH;
  // VariantClear would release the interface pointer put in here. Unlike the two text variants,
  // this one is not cleared at the end.
  window.pdispVal = window_->windowObject().dispatch();
  const struct {
    const char* row;
    HRESULT expected;
    std::function<HRESULT(Records**)> member;
  } cases[] = {
      {"indexed only and unindexed only at once", E_INVALIDARG,
       [&](Records** out) {
         // The option value 3 sets two bits at once, 1 and 2, and the two choices they stand for
         // exclude each other.
         return records->SelectRelational(title, window, title, 3, 0, 0, out);
       }},
      {"a range both from and up to", E_INVALIDARG,
       [&](Records** out) {
         // The same kind of clash in other bits: 0x180 is 0x100 and 0x80 together.
         return records->SelectRelational(title, window, title, 0x180, 0, 0, out);
       }},
      {"a window field no one has", kBadField,
       [&](Records** out) {
         // The searched field exists here and the field to read from the window does not, so the
         // error is about the third argument.
         return records->SelectRelational(title, window, nowhere, 0, 0, 0, out);
       }},
      {"a window name no window has", kHresultNoWindowNamed,
       [&](Records** out) { return records->SelectFromWindow(red, out); }},
      {"kept lists need a choice of lists", E_INVALIDARG,
       [&](Records** out) { return records->SelectKept(text, 0, 0, 0, out); }},
      {"a tag colour past red", E_INVALIDARG,
       [&](Records** out) { return records->SelectTagged(3, out); }},
      {"a field no one has", kBadField,
       [&](Records** out) { return records->Select(nowhere, red, 0, 0, 0, out); }},
      {"words and numbers both", E_INVALIDARG,
       [&](Records** out) { return records->Select(title, red, 3, 0, 0, out); }},
      {"a text the parser refuses", E_INVALIDARG,
       [&](Records** out) { return records->Select(title, open, 0, 0, 0, out); }},
      {"a data search in a field no one has", kBadField,
       [&](Records** out) { return records->SelectData(nowhere, red, 0, out); }},
      {"no Records object", E_INVALIDARG,
       [&](Records** out) { return records->SelectFromRecords(nullptr, out); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // A fresh null for every row, so a pointer left by an earlier row cannot hide one that was
    // wrongly filled in.
    Records* made = nullptr;
    EXPECT_EQ(c.member(&made), c.expected);
    EXPECT_EQ(made, nullptr);
  }
  VariantClear(&open);
  VariantClear(&red);
  records->Release();
}

// Works on a collection that may be changed, made empty by the database, and shows which records
// it takes in.
TEST_F(RecordsObjectRoad, OwnRecordsTakeRecordsOfTheirDatabaseOnly) {
  Records* own = nullptr;
  ASSERT_EQ(database_->NoRecords(&own), S_OK);
  automation::Record* second = nullptr;
  SRecords* records = view();
  ASSERT_EQ(records->get_Item(2, &second), S_OK);
  // The record stays valid without the view, because get_Item gave it a reference of its own.
  records->Release();
  ASSERT_EQ(own->Add(second), S_OK);
  ASSERT_EQ(own->Add(second), S_OK) << "a record already there stays once";
  std::int32_t secondNumber = 0;
  ASSERT_EQ(second->get_SlotNumber(&secondNumber), S_OK);
  EXPECT_EQ(numbers(own), (std::vector<std::int32_t>{secondNumber}));
  std::int32_t position = 0;
  VARIANT_BOOL contains = VARIANT_FALSE;
  EXPECT_EQ(own->Find(second, &position), S_OK);
  EXPECT_EQ(own->Contains(second, &contains), S_OK);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(contains, VARIANT_TRUE);
  EXPECT_EQ(own->Remove(second), S_OK);
  EXPECT_EQ(numbers(own), std::vector<std::int32_t>{});
  // Still true although the collection is as empty as when it was made: the mark tells that
  // changes happened, not that the contents differ.
  EXPECT_EQ(static_cast<SRecords*>(own)->changed(), true);

  // A new record has no number to keep.
  automation::Record* fresh = nullptr;
  ASSERT_EQ(database_->NewRecord(&fresh), S_OK);
  EXPECT_EQ(own->Add(fresh), kNewRecord);
  // A record that is not in the collection is no error for Find. The call succeeds and gives
  // position 0.
  EXPECT_EQ(own->Find(fresh, &position), S_OK);
  EXPECT_EQ(position, 0);
  fresh->Release();

  // Another database's objects are refused, records and collections alike.
  auto* bare = new selection::LFCB();
  bare->addRef();
  formats::FormatFile* otherFile = formats::FormatFile::create();
  SDatabase* other = SDatabase::findOrCreate(bare, otherFile);
  ASSERT_NE(other, nullptr);
  // The record header comes from the window's own database, and just the SDatabase around it is
  // foreign. The refusals below thus rest on the database object a record names and not on where
  // its data lies.
  SRecord* stranger = SRecord::create(other, selection::RECHDR::get(window_->database, 3));
  ASSERT_NE(stranger, nullptr);
  EXPECT_EQ(own->Add(stranger), kOtherDatabase);
  // The refusal comes before the question whether the record is in the collection at all.
  EXPECT_EQ(own->Remove(stranger), kOtherDatabase);
  Records* elsewhere = nullptr;
  ASSERT_EQ(other->NoRecords(&elsewhere), S_OK);
  Records* made = nullptr;
  EXPECT_EQ(own->SelectFromRecords(elsewhere, &made), kOtherDatabase);
  EXPECT_EQ(made, nullptr);
  elsewhere->Release();
  stranger->Release();
  other->Release();
  otherFile->release();
  bare->release();
  second->Release();
  own->Release();
}

// Tags two records in black and uses the resulting list in three ways: as a collection to read, as
// the source named in another selection, and as the collection a selection starts from.
TEST_F(RecordsObjectRoad, TheTagListStandsForItsTaggedRecordsAndSelectsThem) {
  SRecords* records = view();
  ASSERT_NE(records, nullptr);
  const std::vector<std::int32_t> all = numbers(records);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kSampleCards));
  // The blue van and the black cab. Neither has "red" in its title, which the last search of this
  // test relies on.
  for (const std::int32_t position : {2, 6}) {
    automation::Record* record = nullptr;
    ASSERT_EQ(records->get_Item(position, &record), S_OK);
    EXPECT_EQ(record->put_Tagged(1, VARIANT_TRUE), S_OK);
    record->Release();
  }
  Records* tagged = nullptr;
  // Colours are 1 and 2, so 3 is refused.
  EXPECT_EQ(database_->get_TaggedRecords(3, &tagged), E_INVALIDARG);
  ASSERT_EQ(database_->get_TaggedRecords(1, &tagged), S_OK);
  EXPECT_EQ(numbers(tagged), (std::vector<std::int32_t>{all[1], all[5]}));
  automation::Record* first = nullptr;
  ASSERT_EQ(records->get_Item(1, &first), S_OK);
  EXPECT_EQ(tagged->Add(first), kUnchangeable) << "tags change through the records only";
  first->Release();

  // As a source it is a search of the tags of its colour.
  Records* selected = nullptr;
  (void)records->SelectFromRecords(tagged, &selected);
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(settle(selected), S_OK);
  EXPECT_EQ(numbers(selected), (std::vector<std::int32_t>{all[1], all[5]}));
  selected->Release();
  Records* untagged = nullptr;
  (void)records->ExcludeFromRecords(tagged, &untagged);
  ASSERT_NE(untagged, nullptr);
  EXPECT_EQ(settle(untagged), S_OK);
  // Eight records less the two tagged ones.
  EXPECT_EQ(numbers(untagged).size(), static_cast<std::size_t>(kSampleCards - 2));
  untagged->Release();

  // A selection of the tag list searches its records.
  Records* last = nullptr;
  (void)tagged->SelectRecordNumber(2, -1, &last);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(settle(last), S_OK);
  EXPECT_EQ(numbers(last), (std::vector<std::int32_t>{all[5]}));
  Text title(u"title");
  VARIANT red = com_test::str(u"red");
  Records* redTagged = nullptr;
  (void)tagged->Select(title, red, 0, 0, 0, &redTagged);
  // The search text is freed while the search may still be running, so the selection cannot depend
  // on the caller's variant once the call has returned.
  VariantClear(&red);
  ASSERT_NE(redTagged, nullptr);
  EXPECT_EQ(settle(redTagged), S_OK);
  // A search that finds nothing still ends with S_OK and leaves an empty collection.
  EXPECT_EQ(numbers(redTagged), std::vector<std::int32_t>{}) << "no tagged card is red";
  redTagged->Release();
  last->Release();
  tagged->Release();
  records->Release();
}

// The size of the action picks the colour and its sign tells tagging from untagging: 2 tags in red
// and -2 takes the red tags away.
TEST_F(RecordsObjectRoad, ARangeIsTaggedAndUntaggedInEitherColour) {
  SRecords* records = view();
  ASSERT_NE(records, nullptr);
  const std::vector<std::int32_t> all = numbers(records);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kSampleCards));
  // Three actions that are no colour, 0, 3 and -3, and one valid action whose last position lies
  // before its first.
  for (const auto& [action, first, last] :
       {std::tuple{0, 1, 2}, std::tuple{3, 1, 2}, std::tuple{-3, 1, 2}, std::tuple{1, 4, 2}}) {
    SCOPED_TRACE(::testing::Message() << action << " " << first << " " << last);
    EXPECT_EQ(records->Tag(action, first, last), E_INVALIDARG);
  }
  EXPECT_EQ(tagged(1), std::vector<std::int32_t>{}) << "a refused range tags nothing";

  // Positions 2 to 4 turn red. The black range after it asks for 7 to 20 and is cut to 7 and 8, so
  // the two colours do not overlap.
  ASSERT_EQ(records->Tag(2, 2, 4), S_OK);
  ASSERT_EQ(records->Tag(1, 7, 20), S_OK) << "a last past the end stops there";
  EXPECT_EQ(tagged(2), (std::vector<std::int32_t>{all[1], all[2], all[3]}));
  EXPECT_EQ(tagged(1), (std::vector<std::int32_t>{all[6], all[7]}));

  // The red list untags all of itself, though each record untagged leaves
  // it; the black tags stay.
  Records* red = nullptr;
  ASSERT_EQ(database_->get_TaggedRecords(2, &red), S_OK);
  // Here a last position of -1 runs to the end, whereas for SelectRecordNumber it means the first
  // position alone. All three red records have to lose their tag, although the list shrinks with
  // each one.
  EXPECT_EQ(red->Tag(-2, 1, -1), S_OK);
  // Starts at a value no count can have, so the 0 checked below must have been written by the
  // call.
  std::int32_t count = -1;
  EXPECT_EQ(red->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  red->Release();
  EXPECT_EQ(tagged(2), std::vector<std::int32_t>{});
  EXPECT_EQ(tagged(1), (std::vector<std::int32_t>{all[6], all[7]}));
  records->Release();
}

// Lists the colour index twice for two records, into the waiter's text, and once for the whole
// database, into a file. The difference shows that the listing is cut down to the collection.
TEST_F(RecordsObjectRoad, AnIndexListingOfRecordsListsOnlyTheTermsOfItsRecords) {
  SRecords* records = view();
  ASSERT_NE(records, nullptr);
  Records* some = nullptr;
  (void)records->SelectRecordNumber(1, 2, &some);  // red car, blue van
  ASSERT_NE(some, nullptr);
  ASSERT_EQ(settle(some), S_OK);
  Text colour(u"colour");
  VARIANT every = com_test::str(u"*");
  VARIANT nothing = com_test::str(u"");
  // A star and an empty text have to list the same terms, so both run against one expected result.
  for (const VARIANT* text : {&every, &nothing}) {
    SCOPED_TRACE(text == &every ? "every term" : "an empty text");
    TestEvent done;
    automation::INorvaneWaitForSTA* waiter = nullptr;
    const HRESULT ran = some->performListIndex(nullptr, 0, colour, *text, VARIANT_FALSE, 0, 0, 0,
                                               done.id(), &waiter);
    ASSERT_TRUE(ran == COMMAND_PENDING || ran == S_OK) << std::hex << ran;
    ASSERT_NE(waiter, nullptr);
    std::u16string listed;
    EXPECT_EQ(finish(waiter, done, &listed), S_OK);
    // The terms come in upper case and in alphabetical order, each ended by a carriage return and
    // a line feed. The red car is the first record, yet BLUE is listed first.
    EXPECT_EQ(listed, u"BLUE\r\nRED\r\n");
  }
  VariantClear(&nothing);
  {
    // The database's listing has every record's terms, here into a file.
    const std::string path = folder_ + "/colours.txt";
    // Widens the path byte by byte, which is right as long as it holds plain ASCII.
    const std::u16string wide(path.begin(), path.end());
    Text file(wide.c_str());
    TestEvent done;
    automation::INorvaneWaitForSTA* waiter = nullptr;
    (void)database_->performListIndex(file, 0, colour, every, VARIANT_FALSE, 0, 0, 0, done.id(),
                                      &waiter);
    ASSERT_NE(waiter, nullptr);
    EXPECT_EQ(finish(waiter, done), S_OK);
    std::string written;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
      char buffer[256];
      // One read is enough: the six terms with their line ends come to 38 bytes, well within the
      // buffer. If the file is missing, the text stays empty and the comparison fails.
      written.assign(buffer, std::fread(buffer, 1, sizeof buffer, in));
      std::fclose(in);
    }
    // Eight records but six terms: the three red cards share one line.
    EXPECT_EQ(written, "BLACK\r\nBLUE\r\nGREEN\r\nGREY\r\nRED\r\nWHITE\r\n");
  }
  Text nowhere(u"nowhere");
  const struct {
    const char* row;
    BSTR field;
    VARIANT_BOOL kept;
    std::int32_t options;
    HRESULT expected;
  } refused[] = {
      {"a field no one has", nowhere, VARIANT_FALSE, 0, kBadField},
      {"words and numbers both", colour, VARIANT_FALSE, 3, E_INVALIDARG},
      {"kept terms of no lists", nullptr, VARIANT_TRUE, 0, E_INVALIDARG},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.row);
    TestEvent done;
    automation::INorvaneWaitForSTA* waiter = nullptr;
    EXPECT_EQ(some->performListIndex(nullptr, 0, row.field, every, row.kept, row.options, 0, 0,
                                     done.id(), &waiter),
              row.expected);
    EXPECT_EQ(waiter, nullptr);
    // A refused listing leaves no waiter and does not set the event, so a caller must go by the
    // returned status and not wait.
    EXPECT_FALSE(done.isSet());
  }
  // Without a place to put the waiter the call is refused, even though every other argument is
  // good.
  EXPECT_EQ(some->performListIndex(nullptr, 0, colour, every, VARIANT_FALSE, 0, 0, 0, 0, nullptr),
            E_POINTER);
  VariantClear(&every);
  some->Release();
  records->Release();
}

// Reads the index one term at a time: the answer is the first term strictly after the given text,
// which need not be a term itself.
TEST_F(RecordsObjectRoad, TheNextIndexTermIsReadFromTheWaiterAndAnUnknownFieldIsRefused) {
  Text colour(u"colour");
  // The index holds BLACK, BLUE, GREEN, GREY, RED and WHITE. "GRA" falls between BLUE and GREEN
  // and gives GREEN, while GREEN itself gives GREY. Nothing follows "X", which is a success with
  // an empty text.
  const struct {
    const char16_t* start;
    const char16_t* expected;
  } cases[] = {{u"GRA", u"GREEN"}, {u"GREEN", u"GREY"}, {u"A", u"BLACK"}, {u"X", u""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.start));
    VARIANT start = com_test::str(c.start);
    TestEvent done;
    automation::INorvaneWaitForSTA* waiter = nullptr;
    const HRESULT ran = database_->performNextIndexTerm(colour, start, 0, done.id(), &waiter);
    // The start text is freed before the answer is in, so the running command cannot depend on it.
    VariantClear(&start);
    ASSERT_TRUE(ran == COMMAND_PENDING || ran == S_OK) << std::hex << ran;
    ASSERT_NE(waiter, nullptr);
    std::u16string found;
    EXPECT_EQ(finish(waiter, done, &found), S_OK);
    EXPECT_EQ(found, c.expected);
  }
  Text nowhere(u"nowhere");
  VARIANT start = com_test::str(u"A");
  TestEvent unused;
  automation::INorvaneWaitForSTA* waiter = nullptr;
  EXPECT_EQ(database_->performNextIndexTerm(nowhere, start, 0, unused.id(), &waiter), kBadField);
  EXPECT_EQ(waiter, nullptr);
  EXPECT_FALSE(unused.isSet());
  EXPECT_EQ(database_->performNextIndexTerm(colour, start, 0, unused.id(), nullptr), E_POINTER);
  VariantClear(&start);
}

// Compares the records by colour and reads the outcome from the tag lists, since the waiter gives
// just the status.
TEST_F(RecordsObjectRoad, DeduplicationTagsTheRecordsThatShareAField) {
  SRecords* records = view();
  ASSERT_NE(records, nullptr);
  const std::vector<std::int32_t> all = numbers(records);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kSampleCards));
  Text colour(u"colour");
  Text byColour(u"+colour");
  Text nowhere(u"nowhere");
  automation::INorvaneWaitForSTA* waiter = nullptr;
  // The unknown name is the field to compare, while the sort order is valid. The waiter stays
  // null, so the same variable serves the real run below.
  EXPECT_EQ(records->performDeduplicate(nowhere, 0, byColour, 0, 0, &waiter), E_INVALIDARG);
  EXPECT_EQ(waiter, nullptr);
  TestEvent done;
  const HRESULT ran = records->performDeduplicate(colour, 0, byColour, 0, done.id(), &waiter);
  ASSERT_TRUE(ran == COMMAND_PENDING || ran == S_OK) << std::hex << ran;
  ASSERT_NE(waiter, nullptr);
  EXPECT_EQ(finish(waiter, done), S_OK);
  // The three red cards are a group; all but its head are black too.
  EXPECT_EQ(tagged(2), (std::vector<std::int32_t>{all[0], all[3], all[4]}));
  // Three red cards less the head of their group. Which of them is the head is left open, so the
  // size alone is checked.
  EXPECT_EQ(tagged(1).size(), 2u);
  records->Release();
}

// Covers calls that end without a waiter, either as a success with nothing to do or as a refusal,
// and then a real print whose output is looked at on disk.
TEST_F(RecordsObjectRoad, APrintReachesAPrintersFileAndAnEmptyRangeEndsAtOnceWithoutAWaiter) {
  SRecords* records = view();
  ASSERT_NE(records, nullptr);
  Text format(u"");
  automation::INorvaneWaitForSTA* waiter = nullptr;
  TestEvent done;
  // A first position of 10 with a last of 5 holds no records: the call is done at once and
  // succeeds, so a caller has to expect S_OK together with a null waiter.
  EXPECT_EQ(records->performPrint(0, format, nullptr, 10, 5, nullptr, done.id(), &waiter), S_OK);
  EXPECT_EQ(waiter, nullptr);
  EXPECT_EQ(records->performPrint(0, format, nullptr, 1, -1, nullptr, -12345, &waiter), E_HANDLE)
      << "an event id that names no event";
  EXPECT_EQ(waiter, nullptr);

  Text none(u"");
  EXPECT_EQ(records->performWrite(0, none, none, 10, 5, none, done.id(), &waiter), S_OK);
  EXPECT_EQ(waiter, nullptr);
  // The range is valid here, so it is the form number 5 that gets refused.
  EXPECT_EQ(records->performWrite(5, none, none, 1, -1, none, done.id(), &waiter), E_INVALIDARG)
      << "no such form";
  EXPECT_EQ(records->performWrite(0, none, none, 1, -1, none, done.id(), nullptr), E_POINTER);

  // Two records printed through the window's format on a printer, into a
  // file.
  TestPrinter cards;
  cards.name = "Cards";
  cards.papers = {QPageSize::A4};
  InstallTestPrinters({cards}, "Cards");
  // Takes the test printers out again on every way out of the test, including a failed assertion
  // that returns early. The next tests would otherwise still find them.
  struct Removed {
    ~Removed() { RemoveTestPrinters(); }
  } removed;
  BSTR layout = nullptr;
  ASSERT_EQ(window_->windowObject().get_format(&layout), S_OK);
  const std::string pdf = folder_ + "/records.pdf";
  // The printer argument holds the printer's name, a comma and then the file to print into.
  const std::u16string output = u"Cards," + std::u16string(pdf.begin(), pdf.end());
  Text printer(output.c_str());
  const HRESULT started =
      records->performPrint(0, layout, nullptr, 2, 3, printer, done.id(), &waiter);
  // Freed before the status is asserted, so a failure there does not leak the string.
  SysFreeString(layout);
  ASSERT_EQ(started, COMMAND_PENDING) << std::hex << started;
  ASSERT_NE(waiter, nullptr);
  EXPECT_EQ(finish(waiter, done), S_OK);
  std::ifstream file(pdf, std::ios::binary);
  // Starts as four zero characters, so a missing or shorter file cannot match the mark that opens
  // a PDF.
  std::string head(4, '\0');
  file.read(head.data(), 4);
  EXPECT_EQ(head, "%PDF");
  records->Release();
}

// A Records object passed in by a caller is matched to a collection of this client through its
// application and its id. Each row spoils that in another way, and both the collection and the
// window have to refuse it with the same error.
TEST_F(RecordsObjectRoad, ARecordsObjectNotOfThisClientIsRefusedWhateverIdItGives) {
  SRecords* records = view();
  ASSERT_NE(records, nullptr);
  automation::_Application* application = nullptr;
  ASSERT_EQ(database_->get_Application(&application), S_OK);
  // The id of a collection that has gone.
  Records* gone = nullptr;
  ASSERT_EQ(database_->NoRecords(&gone), S_OK);
  std::int32_t goneId = 0;
  // The id is read while the collection lives. The release right after it makes the id stale.
  ASSERT_EQ(gone->getpSRecords(&goneId), S_OK);
  gone->Release();
  std::int32_t liveId = 0;
  ASSERT_EQ(records->getpSRecords(&liveId), S_OK);
  automation::ICommandContext* context = nullptr;
  ASSERT_EQ(window_->windowObject().get_CommandContext(0, &context), S_OK);
  // The first row offers a live id without an application, so a right id alone is not enough. The
  // other rows have the right application and an id that names no live collection.
  const struct {
    const char* row;
    automation::_Application* application;
    std::int32_t id;
  } strangers[] = {
      {"of another client (its application cannot be had here)", nullptr, liveId},
      {"an id that was never given", application, liveId + 100000},
      {"the id of a collection that has gone", application, goneId},
      {"an address for an id", application,
       static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(records))},
  };
  for (const auto& stranger : strangers) {
    SCOPED_TRACE(stranger.row);
    // Made anew on the stack for every row. It borrows the application, which is therefore
    // released after the loop.
    callers::CallersRecords forged(database_, stranger.application, stranger.id);
    Records* made = nullptr;
    EXPECT_EQ(records->SelectFromRecords(&forged, &made), automation::kHresultOtherApplication);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(window_->windowObject().SelectFromRecords(&forged),
              automation::kHresultOtherApplication);
  }
  context->Release();
  application->Release();
  records->Release();
}

// Stores two records under a name and finds them again by it, starting from the whole view, so the
// result can come from nothing but the kept list.
TEST_F(RecordsObjectRoad, AKeptListHoldsTheCollectionsRecordsForAKeptSearch) {
  SRecords* records = view();
  ASSERT_NE(records, nullptr);
  Records* some = nullptr;
  (void)records->SelectRecordNumber(3, 4, &some);
  ASSERT_NE(some, nullptr);
  ASSERT_EQ(settle(some), S_OK);
  const std::vector<std::int32_t> kept = numbers(some);
  Text name(u"chosen");
  // The list is written from a selection that has already ended, as the assertion on settle makes
  // sure.
  ASSERT_EQ(some->Keep(name, 0), S_OK);
  Records* found = nullptr;
  (void)records->SelectKept(name, 1, 0, 0, &found);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(settle(found), S_OK);
  // The same records in the same order as were kept.
  EXPECT_EQ(numbers(found), kept);
  found->Release();
  some->Release();
  records->Release();
}

// Follows ids through the life of their collections: fromId finds a collection while it is
// referenced and gives null as soon as the last reference has gone.
TEST_F(RecordsObjectRoad, IdsNameOnlyLiveCollectionsAndOutliveNothing) {
  SRecords* records = view();
  ASSERT_NE(records, nullptr);
  std::int32_t id = 0;
  ASSERT_EQ(records->getpSRecords(&id), S_OK);
  // The pointer is just compared and no reference is released for it.
  EXPECT_EQ(SRecords::fromId(id), records);
  EXPECT_NE(static_cast<std::intptr_t>(id), reinterpret_cast<std::intptr_t>(records))
      << "an id is no address";
  EXPECT_EQ(SRecords::fromId(id + 1000), nullptr);
  EXPECT_EQ(SRecords::fromId(0), nullptr);

  // A selection let go before it ends goes quietly; the view outlives its
  // window's selection and still answers.
  Records* pending = nullptr;
  Text title(u"title");
  VARIANT red = com_test::str(u"red");
  (void)records->Select(title, red, 0, 0, 0, &pending);
  VariantClear(&red);
  ASSERT_NE(pending, nullptr);
  std::int32_t pendingId = 0;
  ASSERT_EQ(pending->getpSRecords(&pendingId), S_OK);
  // Drops the only reference the test has while the search may still be running. The id has to be
  // dead at once and not when the search ends.
  pending->Release();
  EXPECT_EQ(SRecords::fromId(pendingId), nullptr);
  // Gives an end of the dropped selection that is still on its way the chance to arrive, now that
  // its collection has gone.
  ui_test::Pump();

  // The window goes while the test still holds the view. The view must keep its eight records by
  // itself, and window_ may not be used from here on.
  DestroyWindow(window_->window);
  ui_test::Pump();
  std::int32_t count = -1;
  EXPECT_EQ(records->get_Count(&count), S_OK);
  EXPECT_EQ(count, kSampleCards);
  records->Release();
  // With the window gone, the test's release was the last one. A live id here would mean that
  // something still held the view.
  EXPECT_EQ(SRecords::fromId(id), nullptr);
}

}  // namespace
}  // namespace norvane::windows
