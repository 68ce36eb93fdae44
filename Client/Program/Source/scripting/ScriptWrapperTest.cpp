// The script faces' engine on objects of the test's own, called in the
// faces' apartment: the waits for work the objects report pending (and
// the interrupt that ends them), the record's wait for its fields, its
// nested edits, the collection face's enumerator and class factory, a
// field's wait for its text and the copy of one field into another, and a
// picture's waits for its header and its data and the pictures a field's
// collection takes.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "Client/Program/Source/scripting/MImage.h"
#include "Client/Program/Source/scripting/MRecord.h"
#include "Client/Program/Source/scripting/ScriptingTestSupport.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Platform/com/Apartments.h"
#include "Platform/com/EnumVariant.h"
#include "Platform/com/EventHandles.h"

namespace norvane::scripting {
namespace {

using automation::field;
using automation::fields;
using automation::Image;
using automation::Images;

// The tests compare with the number itself, so a changed constant elsewhere would show up as a
// failure here.
constexpr HRESULT kInterrupted = hresultFrom(0x80041206u);

// Counted the plain way; the tests' objects are used by one thread at a
// time.
template <typename I>
class TestObject : public I {
 public:
  // Answers for one interface besides IUnknown and IDispatch, and with the same pointer for all
  // three, so the tests can compare addresses to see which object a face handed on.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    *object = nullptr;
    if (!(iid == IID_IUnknown || iid == IID_IDispatch || iid == iid_)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<I*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++references; }
  // Reaching zero destroys nothing: the objects are locals or members of the tests. That is why a
  // count can still be read after a face has let go, and why an object must outlive the face that
  // holds it.
  ULONG Release() override { return --references; }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    return E_NOTIMPL;
  }

  // The first reference is the test's own. A test adds one for the face to take over, so a count
  // of 1 at the end means the face gave back everything it took.
  std::atomic<ULONG> references{1};

 protected:
  explicit TestObject(const IID& iid) : iid_(iid) {}

 private:
  IID iid_;
};

// A waiter whose work ends when the test says so.
class TestWaiter final : public INorvaneWaitForSTA {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    *object = nullptr;
    if (!(iid == IID_IUnknown || iid == automation::IID_INorvaneWaitForSTA)) return E_NOINTERFACE;
    AddRef();
    *object = this;
    return S_OK;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  // Gives a string only when the status is S_OK; while pending or after a failure the text is null
  // and the status alone speaks. The count of reads lets a test tell an answer taken at once (one
  // read) from one that was asked for again.
  HRESULT get_Text(BSTR* text) override {
    *text = status == S_OK ? SysAllocString(answer.c_str()) : nullptr;
    ++reads;
    return status;
  }
  // The work ends with the status; the event of the id is set.
  void finish(HRESULT ended) {
    // The status changes before the event is set. A waiting face reads the waiter again as soon as
    // it wakes, and in the other order it could still find COMMAND_PENDING.
    status = ended;
    (void)SetEvent(static_cast<EventHandle>(evid.load()));
  }

  std::atomic<ULONG> references{1};
  std::atomic<HRESULT> status{COMMAND_PENDING};
  std::atomic<int> reads{0};
  // Written on the script thread when the work starts and read on the test's thread in finish,
  // hence atomic. It holds the id of the latest start only.
  std::atomic<std::int32_t> evid{0};
  std::u16string answer;
};

// Hands out the waiter for each start, with the id of the face's event.
inline HRESULT StartWith(TestWaiter* waiter, std::int32_t evid, INorvaneWaitForSTA** out) {
  // The id is noted before the waiter is handed out, so finish can reach the event of this start.
  // The added reference belongs to the caller, which must release it.
  waiter->evid = evid;
  waiter->AddRef();
  *out = waiter;
  // Only pending work is reported as such. A waiter whose status is a failure, such as
  // E_ACCESSDENIED, still starts with S_OK, and the failure comes out when its text is read.
  return waiter->status == COMMAND_PENDING ? COMMAND_PENDING : S_OK;
}

// Needed only for its address and its reference count, by which the record's tests see that one
// fields object is handed out and later released; its own members do no work.
class TestFields final : public TestObject<fields> {
 public:
  TestFields() : TestObject(automation::IID_fields) {}
  HRESULT get_Application(_Application**) override { return E_NOTIMPL; }
  HRESULT get_Count(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_Item(VARIANT, field**) override { return E_NOTIMPL; }
  HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_TextFormat(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_TextFormat(std::int32_t) override { return E_NOTIMPL; }
  HRESULT Preload(VARIANT) override { return E_NOTIMPL; }
};

// A record whose fields arrive when the test says so, and whose edit and
// save run through the test's waiter.
class TestRecord final : public TestObject<Record> {
 public:
  TestRecord() : TestObject(automation::IID_Record) {
    // One event serves the record for its whole life, so each LoadFields made before the arrival
    // gives the same id.
    EXPECT_EQ(CreateEventHandle(true, false, &arrival_), S_OK);
  }
  ~TestRecord() { (void)CloseHandle(arrival_); }

  void fieldsArrive() {
    // The flag goes up before the event is set: a face that wakes and calls LoadFields again must
    // find the fields there, not another pending answer.
    arrived = true;
    (void)SetEvent(arrival_);
  }

  HRESULT LoadFields(std::int32_t* pevid, fields** pRet) override {
    // Counts the calls that reach the record, so a test can tell a cached fields object from one
    // asked for again.
    ++loads;
    *pevid = 0;
    *pRet = nullptr;
    // While the fields are missing, the answer is an event id and a null object. With
    // pendingReadsAsOk the status is S_OK as well, so a face can recognise the pending case only
    // by the id and the missing object.
    if (!arrived) {
      *pevid = static_cast<std::int32_t>(arrival_);
      return pendingReadsAsOk ? S_OK : COMMAND_PENDING;
    }
    theFields.AddRef();
    *pRet = &theFields;
    return S_OK;
  }
  HRESULT performEdit(VARIANT_BOOL, std::int32_t evid, INorvaneWaitForSTA** pRet) override {
    // Counts the edits that reach the record. Nested edits kept within the face do not show here,
    // which is what the nesting test relies on.
    ++edits;
    return StartWith(&waiter, evid, pRet);
  }
  HRESULT performSave(std::int32_t evid, INorvaneWaitForSTA** pRet) override {
    ++saves;
    return StartWith(&waiter, evid, pRet);
  }
  HRESULT get_Application(_Application**) override { return E_NOTIMPL; }
  HRESULT get_Database(Database**) override { return E_NOTIMPL; }
  HRESULT get_SlotNumber(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_fields(fields**) override { return E_NOTIMPL; }
  HRESULT Wait(double) override { return E_NOTIMPL; }
  HRESULT Waiting(double, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_Tagged(std::int32_t, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT put_Tagged(std::int32_t, VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT getS(Record**) override { return E_NOTIMPL; }
  HRESULT get_Editing(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_UserEditing(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Edit(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT StartEdit(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT Save(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT Duplicate(Record**) override { return E_NOTIMPL; }
  HRESULT performDuplicate(std::int32_t, Record**, INorvaneWaitForSTA**) override {
    return E_NOTIMPL;
  }
  HRESULT get_Deleted(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT put_Deleted(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT get_Images(Images**) override { return E_NOTIMPL; }
  HRESULT Preload(VARIANT) override { return E_NOTIMPL; }
  HRESULT get_TextFormat(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_TextFormat(std::int32_t) override { return E_NOTIMPL; }
  HRESULT WriteToFile(std::int32_t, BSTR, BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT WriteToString(std::int32_t, BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT Print(std::int32_t, BSTR, BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT getSingleRecords(Records**) override { return E_NOTIMPL; }

  std::atomic<bool> arrived{false};
  // As a pending status reads across the apartments.
  std::atomic<bool> pendingReadsAsOk{false};
  std::atomic<int> loads{0};
  std::atomic<int> edits{0};
  std::atomic<int> saves{0};
  TestFields theFields;
  TestWaiter waiter;

 private:
  EventHandle arrival_ = 0;
};

// A database whose index listing runs through the test's waiter.
class TestDatabase final : public TestObject<Database> {
 public:
  TestDatabase() : TestObject(automation::IID_Database) {}

  HRESULT performListIndex(BSTR, std::int32_t, BSTR, VARIANT, VARIANT_BOOL kept, std::int32_t,
                           std::int16_t, std::int16_t, std::int32_t evid,
                           INorvaneWaitForSTA** pRet) override {
    // ListIndex and ListKept of the face both arrive at this one member; the flag noted here tells
    // which of the two was called.
    keptSearch = kept;
    return StartWith(&waiter, evid, pRet);
  }
  // Gives the enumeration test a forwarded call that succeeds, to show that a face taken from the
  // enumerator reaches the database behind it.
  HRESULT get_FullName(BSTR* pVal) override {
    *pVal = SysAllocString(u"cards");
    return S_OK;
  }
  HRESULT get_Application(_Application**) override { return E_NOTIMPL; }
  HRESULT get_Windows(Windows**) override { return E_NOTIMPL; }
  HRESULT get_WindowsX(std::int32_t, Windows**) override { return E_NOTIMPL; }
  HRESULT get_FieldDefinitions(FieldDefinitions**) override { return E_NOTIMPL; }
  HRESULT get_CustomSequence(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_CustomSequence(BSTR) override { return E_NOTIMPL; }
  HRESULT get_CustomSequenceStale(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CustomSequenceRefresh() override { return E_NOTIMPL; }
  HRESULT get_OrderSpecObject(std::int32_t, INorvaneWaitForSTA**) override { return E_NOTIMPL; }
  HRESULT get_SetCustomSequence(std::int32_t, BSTR, INorvaneWaitForSTA**) override {
    return E_NOTIMPL;
  }
  HRESULT NoRecords(Records**) override { return E_NOTIMPL; }
  HRESULT get_AllRecords(Records**) override { return E_NOTIMPL; }
  HRESULT get_TaggedRecords(std::int32_t, Records**) override { return E_NOTIMPL; }
  HRESULT getBaseset(Records**) override { return E_NOTIMPL; }
  HRESULT ClearKept(BSTR, std::int32_t) override { return E_NOTIMPL; }
  HRESULT ClearTagged(std::int32_t) override { return E_NOTIMPL; }
  HRESULT NewRecord(Record**) override { return E_NOTIMPL; }
  HRESULT get_ShortUserName(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_LongUserName(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Profile(BSTR*) override { return E_NOTIMPL; }
  HRESULT SetProfile(BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT get_RealSetProfile(std::int32_t, BSTR, BSTR, INorvaneWaitForSTA**) override {
    return E_NOTIMPL;
  }
  HRESULT ReadFromNorvane(std::int32_t, Records*, BSTR, std::int32_t, std::int32_t) override {
    return E_NOTIMPL;
  }
  HRESULT performReadFromNorvane(std::int32_t, std::int32_t, Records*, BSTR, std::int32_t,
                                 std::int32_t, std::int32_t, std::int32_t,
                                 INorvaneWaitForSTA**) override {
    return E_NOTIMPL;
  }
  HRESULT ReadFromFile(std::int32_t, BSTR, BSTR, std::int32_t, BSTR) override { return E_NOTIMPL; }
  HRESULT performReadFromFile(std::int32_t, std::int32_t, BSTR, BSTR, std::int32_t, BSTR,
                              std::int32_t, std::int32_t, INorvaneWaitForSTA**) override {
    return E_NOTIMPL;
  }
  HRESULT Download(BSTR, std::int32_t) override { return E_NOTIMPL; }
  HRESULT performDownload(BSTR, std::int32_t, std::int32_t, INorvaneWaitForSTA**) override {
    return E_NOTIMPL;
  }
  HRESULT Upload(BSTR, std::int32_t, BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT performUpload(BSTR, std::int32_t, BSTR, BSTR, std::int32_t,
                        INorvaneWaitForSTA**) override {
    return E_NOTIMPL;
  }
  HRESULT ListIndex(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t, BSTR*) override {
    return E_NOTIMPL;
  }
  HRESULT ListIndexToFile(std::int32_t, BSTR, BSTR, VARIANT, std::int32_t, std::int16_t,
                          std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT get_SafetyLevel(BSTR*) override { return E_NOTIMPL; }
  HRESULT NextIndexTerm(BSTR, VARIANT, std::int32_t, BSTR*) override { return E_NOTIMPL; }
  HRESULT performNextIndexTerm(BSTR, VARIANT, std::int32_t, std::int32_t,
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

  TestWaiter waiter;
  std::atomic<VARIANT_BOOL> keptSearch{0};
};

class TestDatabases final : public TestObject<Databases> {
 public:
  TestDatabases() : TestObject(automation::IID_Databases) {}
  HRESULT get_Count(std::int32_t* pVal) override {
    *pVal = 3;
    return S_OK;
  }
  HRESULT get_Item(VARIANT Index, Database** pVal) override {
    *pVal = nullptr;
    // Positions count from 1 and must come as VT_I4: 1 gives items[0], 3 gives items[2], while 0
    // and 4 are refused with DISP_E_BADINDEX. The range must stay in step with get_Count and the
    // size of items.
    if (Index.vt != VT_I4 || Index.lVal < 1 || Index.lVal > 3) return DISP_E_BADINDEX;
    items[Index.lVal - 1].AddRef();
    *pVal = &items[Index.lVal - 1];
    return S_OK;
  }
  HRESULT get_Application(_Application**) override { return E_NOTIMPL; }
  HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
  HRESULT putS(Databases*) override { return E_NOTIMPL; }

  // Members rather than heap objects, so their counts can be checked after the face and its
  // enumerator are gone.
  TestDatabase items[3];
};

// A field whose text arrives when the test says so; its setters and its
// dispatch note what they were given.
class TestField final : public TestObject<field> {
 public:
  TestField() : TestObject(automation::IID_field) {}

  HRESULT get_Text(BSTR* pVal) override { return textOf(answer, pVal); }
  HRESULT get_TextWithIndex(BSTR* pVal) override { return textOf(answer, pVal); }
  HRESULT get_TextNoIndex(BSTR* pVal) override { return textOf(plain, pVal); }
  // Unlike the record, the field brings no event of its own: it keeps the id the caller passed and
  // sets that one in arrive. The pending answer is a null text with S_FALSE, or with S_OK when
  // pendingReadsAsOk is set.
  HRESULT StartGetText(std::int32_t evid, std::int32_t, BSTR* pRet) override {
    ++starts;
    *pRet = nullptr;
    if (!arrived) {
      arrival = evid;
      return pendingReadsAsOk ? S_OK : S_FALSE;
    }
    *pRet = SysAllocString(answer.c_str());
    return S_OK;
  }
  HRESULT get_TextLength(std::int32_t* pVal) override {
    // Fails like the plain text getters until the text has arrived. Afterwards the length counts
    // UTF-16 units with the index marks included, so the default answer gives 9.
    if (!arrived) return kHresultFieldsNotLoaded;
    *pVal = static_cast<std::int32_t>(answer.size());
    return S_OK;
  }
  HRESULT put_Text(BSTR newValue) override { return note(u"Text", newValue); }
  HRESULT put_TextWithIndex(BSTR newValue) override { return note(u"TextWithIndex", newValue); }
  HRESULT put_TextNoIndex(BSTR newValue) override { return note(u"TextNoIndex", newValue); }
  HRESULT Invoke(DISPID member, const IID&, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    invoked = member;
    // Only the type of a single argument is noted; none or several read as VT_EMPTY. Nothing is
    // passed on to the setters, so a put that came through the dispatch leaves putMember empty and
    // the two routes can be told apart.
    invokedType = params != nullptr && params->cArgs == 1 ? params->rgvarg[0].vt
                                                          : static_cast<VARTYPE>(VT_EMPTY);
    return S_OK;
  }
  HRESULT get_Application(_Application**) override { return E_NOTIMPL; }
  HRESULT get_TextFormat(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_TextFormat(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_Definition(automation::FieldDefinition**) override { return E_NOTIMPL; }
  HRESULT StartWait(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_Images(Images**) override { return E_NOTIMPL; }
  HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }

  // The text is there: the waiting read's event is set.
  void arrive() {
    // Set before the event, so that a read woken by it finds the text. An arrival of 0 means that
    // no read has left an id to set.
    arrived = true;
    if (arrival != 0) {
      EXPECT_EQ(SetEvent(EventHandle(arrival.load())), S_OK);
    }
  }

  // The two texts differ by one asterisk, so the text that lands in a target shows which getter of
  // the source was used.
  std::u16string answer = u"**red car";
  std::u16string plain = u"*red car";
  std::atomic<bool> arrived{true};
  std::atomic<bool> pendingReadsAsOk{false};
  std::atomic<std::int32_t> arrival{0};
  std::atomic<int> starts{0};
  std::u16string putMember;
  std::u16string putText;
  // Starts at -1 because 0 is a real member here, the Text property; a test can so tell an
  // untouched dispatch from a call to that member.
  DISPID invoked = -1;
  VARTYPE invokedType = VT_EMPTY;

 private:
  HRESULT textOf(const std::u16string& text, BSTR* out) {
    *out = nullptr;
    if (!arrived) return kHresultFieldsNotLoaded;
    *out = SysAllocString(text.c_str());
    return S_OK;
  }
  HRESULT note(const char16_t* member, BSTR text) {
    putMember = member;
    // A null BSTR has length 0 and is noted as an empty text. Taking the length from the BSTR
    // rather than from a terminator keeps embedded nulls.
    putText.assign(text != nullptr ? text : u"", SysStringLen(text));
    return S_OK;
  }
};

// A picture whose header and data arrive when the test sets their events;
// it hands them out as shared event ids, as the frame-thread picture does.
class TestImage final : public TestObject<Image> {
 public:
  TestImage() : TestObject(automation::IID_Image) {}

  // Both ids stand for the events held below, so setting header or data on the test's thread wakes
  // a face that waits by id. The calls are counted to show whether a face keeps the ids or asks
  // again.
  HRESULT GetE(std::int32_t* pe1, std::int32_t* pe2) override {
    ++events;
    EventHandle id = 0;
    EXPECT_EQ(ShareEventHandle(header, &id), S_OK);
    *pe1 = static_cast<std::int32_t>(id);
    EXPECT_EQ(ShareEventHandle(data, &id), S_OK);
    *pe2 = static_cast<std::int32_t>(id);
    return S_OK;
  }
  HRESULT Preload() override {
    ++preloads;
    return S_OK;
  }
  // Answers at once whether or not the header event is set. A delay seen by the test therefore
  // comes from the face's own wait.
  HRESULT get_Width(std::int32_t* pVal) override {
    *pVal = 640;
    return S_OK;
  }
  // The caller gets a reference of its own and must release it. Without a picture the out argument
  // is null and the call fails.
  HRESULT get_Picture(SharedPicture** pVal) override {
    *pVal = picture;
    if (picture != nullptr) picture->AddRef();
    return picture != nullptr ? S_OK : E_FAIL;
  }
  HRESULT get_Application(_Application**) override { return E_NOTIMPL; }
  HRESULT get_Height(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT CopyToClipboard() override { return E_NOTIMPL; }
  HRESULT WriteToFile(BSTR, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
    return E_NOTIMPL;
  }
  HRESULT get_IsNew(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_Type(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_Type(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_NewWidth(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_NewWidth(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_NewHeight(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_NewHeight(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_Rotate(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_Rotate(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_Compress(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT put_Compress(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT get_ResolutionX(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_ResolutionY(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_NewResolutionX(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_NewResolutionX(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_NewResolutionY(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_NewResolutionY(std::int32_t) override { return E_NOTIMPL; }
  HRESULT UpdateDisplay() override { return E_NOTIMPL; }
  HRESULT getpSImage(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_Exif(std::int32_t, BSTR*) override { return E_NOTIMPL; }
  HRESULT get_IsFractal(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT put_Exif(std::int32_t, VARIANT) override { return E_NOTIMPL; }
  HRESULT WriteToBytes(std::int32_t, std::int32_t, std::int32_t, std::int32_t, VARIANT*) override {
    return E_NOTIMPL;
  }

  // Manual reset, so the event stays set once the header is there and later waits pass at once.
  // The data event works the same way.
  std::shared_ptr<platform::Event> header =
      std::make_shared<platform::Event>(platform::Event::Reset::kManual, false);
  std::shared_ptr<platform::Event> data =
      std::make_shared<platform::Event>(platform::Event::Reset::kManual, false);
  // Not counted: the test that sets it must keep the shared picture alive as long as this object
  // is used.
  SharedPicture* picture = nullptr;
  std::atomic<int> events{0};
  std::atomic<int> preloads{0};
};

// A shared picture that is only that.
class TestSharedPicture final : public TestObject<SharedPicture> {
 public:
  TestSharedPicture() : TestObject(automation::IID_SharedPicture) {}
  HRESULT get_Picture(IPictureDisp**) override { return E_NOTIMPL; }
  HRESULT put_Picture(IPictureDisp*) override { return E_NOTIMPL; }
  HRESULT put_Stream(IUnknown*) override { return E_NOTIMPL; }
};

// A field's pictures that note what Add and AddDirect were given; AddDirect
// takes a picture of another record when told.
class TestImages final : public TestObject<Images> {
 public:
  TestImages() : TestObject(automation::IID_Images) {}
  HRESULT Add(IDispatch* Image_, std::int32_t* pRet) override {
    // Add answers position 5 and AddDirect 6, so the number a script gets back shows which of the
    // two gave the final answer.
    added = Image_;
    *pRet = 5;
    return S_OK;
  }
  HRESULT AddDirect(Image* Image_, std::int32_t* pRet) override {
    // The picture is noted even when the call is then refused with E_NOTIMPL, so a set pointer
    // here shows that the direct way was tried, not that it worked.
    direct = Image_;
    *pRet = 6;
    return takesDirect ? S_OK : E_NOTIMPL;
  }
  HRESULT get_Application(_Application**) override { return E_NOTIMPL; }
  HRESULT get_Count(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_Item(std::int32_t, Image**) override { return E_NOTIMPL; }
  HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
  HRESULT ReadFromFile(BSTR, std::int32_t, std::int32_t, std::int32_t, std::int32_t, VARIANT_BOOL,
                       std::int32_t, std::int32_t, std::int32_t*) override {
    return E_NOTIMPL;
  }
  HRESULT Paste(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT MoveFromTo(std::int32_t, std::int32_t) override { return E_NOTIMPL; }
  HRESULT Remove(std::int32_t) override { return E_NOTIMPL; }

  IDispatch* added = nullptr;
  Image* direct = nullptr;
  bool takesDirect = true;
};

// An object that counts what is asked of it and answers nothing.
class Stranger final : public TestObject<IDispatch> {
 public:
  Stranger() : TestObject(IID_IDispatch) {}
  HRESULT QueryInterface(const IID& iid, void** object) override {
    // Shows that a refused object was really asked for its interfaces first, and not turned away
    // unseen.
    ++asked;
    return TestObject::QueryInterface(iid, object);
  }
  int asked = 0;
};

// Runs body on a script thread of the multithreaded apartment with a
// macro context; the test goes on meanwhile and waits for the end.
class ScriptWrapperTest : public ::testing::Test {
 protected:
  // The context starts with one reference, which TearDown gives back. Each test's script thread is
  // a local that ends before that.
  void SetUp() override { context_ = new MacroContext(nullptr); }
  void TearDown() override { context_->Release(); }

  MacroContext* context_ = nullptr;
};

TEST_F(ScriptWrapperTest, ARecordsFieldsAreWaitedForOnlyWhileTheyArrive) {
  TestRecord record;
  // This reference is for the face, which takes it over in create and drops it when it dies; the
  // count goes from 1 to 2 here and must be 1 at the end.
  record.AddRef();
  MRecord* face = MRecord::create(&record, 0);
  std::atomic<int> step{0};
  scripting_test::TestScriptThread script(context_);
  script.start([&] {
    VARIANT_BOOL waiting = VARIANT_FALSE;
    EXPECT_EQ(face->Waiting(0, &waiting), S_OK);
    EXPECT_EQ(waiting, VARIANT_TRUE) << "still arriving, and no wait";
    // A limit that runs out is no error: the script gets S_FALSE and may wait again, as it does
    // next.
    EXPECT_EQ(face->Wait(0.001), S_FALSE);
    step = 1;
    EXPECT_EQ(face->Wait(-1), S_OK);
    step = 2;
    fields* first = nullptr;
    fields* second = nullptr;
    EXPECT_EQ(face->get_fields(&first), S_OK);
    EXPECT_EQ(face->get_fields(&second), S_OK);
    EXPECT_EQ(first, second) << "one cached fields object";
    EXPECT_EQ(first, static_cast<fields*>(&record.theFields));
    if (first != nullptr) first->Release();
    if (second != nullptr) second->Release();
    EXPECT_EQ(face->Waiting(0, &waiting), S_OK);
    EXPECT_EQ(waiting, VARIANT_FALSE);
  });
  while (step != 1) std::this_thread::yield();
  EXPECT_FALSE(script.ended(50)) << "Wait without a limit blocks until the fields arrive";
  // Taken while the script sits in its unlimited wait, so the count stands still. Whatever is
  // added after this comes from the arrival and the calls that follow it.
  const int asked = record.loads;
  record.fieldsArrive();
  EXPECT_TRUE(script.ended(platform::kInfinite));
  // The wait asks once more and gets the fields; both get_fields calls and the last Waiting must
  // then be served by the face, or the difference would be larger than 1.
  EXPECT_EQ(record.loads, asked + 1) << "asked once more when they had arrived, then cached";
  face->Release();
  EXPECT_EQ(record.references, 1u) << "the face let go of the record";
  EXPECT_EQ(record.theFields.references, 1u) << "and of its fields";
}

TEST_F(ScriptWrapperTest, AnInterruptEndsTheWaitsOfTheFieldsAndOfPendingWork) {
  TestRecord record;
  record.AddRef();
  // The harder case: LoadFields answers S_OK with no fields, and the face must still wait rather
  // than take the status at its word.
  record.pendingReadsAsOk = true;
  MRecord* face = MRecord::create(&record, 0);
  std::vector<HRESULT> results;
  std::atomic<int> step{0};
  scripting_test::TestScriptThread script(context_);
  script.start([&] {
    step = 1;
    results.push_back(face->Wait(-1));
    // The interrupt is set once and not reset in this test, so the edit finds it already set. The
    // waiter never finishes, which leaves the interrupt as the only way out of this wait.
    results.push_back(face->Edit(VARIANT_FALSE));
    VARIANT_BOOL editing = VARIANT_TRUE;
    (void)face->get_Editing(&editing);
    // Turned into a status so that one vector holds all three outcomes in order. The flag starts
    // as VARIANT_TRUE, so a getter that left it alone would fail the test.
    results.push_back(editing == VARIANT_FALSE ? S_OK : E_FAIL);
  });
  while (step != 1) std::this_thread::yield();
  script.interrupt.set();
  EXPECT_TRUE(script.ended(platform::kInfinite));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], kInterrupted);
  EXPECT_EQ(results[1], kInterrupted) << "the edit's wait ends too";
  EXPECT_EQ(results[2], S_OK) << "an interrupted edit leaves the record not edited";
  // The start added a reference for the face; a count of 1 shows that the interrupted path
  // releases the waiter as the normal one does.
  EXPECT_EQ(record.waiter.references, 1u) << "the waiter is let go";
  face->Release();
}

TEST_F(ScriptWrapperTest, OnlyTheFirstEditAndTheOutermostSaveReachTheRecord) {
  TestRecord record;
  record.AddRef();
  record.waiter.status = S_OK;  // every edit and save ends at once
  MRecord* face = MRecord::create(&record, 0);
  scripting_test::TestScriptThread script(context_);
  script.start([&] {
    EXPECT_EQ(face->Save(VARIANT_TRUE), kHresultNotEditingRecord) << "nothing to save yet";
    EXPECT_EQ(face->Edit(VARIANT_FALSE), S_OK);
    // The edit count goes to 2 without a second performEdit. The next Save only brings it back to
    // 1, and the record sees nothing of it.
    EXPECT_EQ(face->StartEdit(VARIANT_FALSE), S_OK);
    EXPECT_EQ(face->Save(VARIANT_TRUE), S_OK);
    EXPECT_EQ(record.saves, 0);
    EXPECT_EQ(face->editCount(), 1);
    // A store that fails leaves the record being edited.
    record.waiter.status = E_ACCESSDENIED;
    // This save is the outermost and does reach the record. Because the store fails, the count
    // stays at 1 and the script can try again.
    EXPECT_EQ(face->Save(VARIANT_TRUE), E_ACCESSDENIED);
    EXPECT_EQ(face->editCount(), 1);
    record.waiter.status = S_OK;
    EXPECT_EQ(face->Save(VARIANT_TRUE), S_OK);
    EXPECT_EQ(face->editCount(), 0);
  });
  EXPECT_TRUE(script.ended(platform::kInfinite));
  EXPECT_EQ(record.edits, 1);
  // Three saves were made while editing: the nested one stayed in the face, the failed one and the
  // last one reached the record. The refused Save before the first edit is not among them.
  EXPECT_EQ(record.saves, 2);
  face->Release();
}

TEST_F(ScriptWrapperTest, AListAnsweredAtOnceIsNotWaitedForAndARunningOneIs) {
  TestDatabase database;
  database.AddRef();
  database.waiter.answer = u"red\r\nblue";
  MDatabase* face = MDatabase::create(&database);
  std::atomic<int> step{0};
  scripting_test::TestScriptThread script(context_);
  script.start([&] {
    BSTR list = nullptr;
    VARIANT all;
    VariantInit(&all);
    // With this status the start returns S_OK and the first read already has the text, so no event
    // is needed.
    database.waiter.status = S_OK;
    EXPECT_EQ(face->ListIndex(nullptr, all, 0, 0, 0, &list), S_OK);
    EXPECT_EQ(std::u16string(list, SysStringLen(list)), u"red\r\nblue");
    SysFreeString(list);
    EXPECT_EQ(database.waiter.reads, 1) << "read once, without a wait";
    // The work must be pending before step lets the test go on; otherwise the test could finish it
    // first and this line would turn it back to pending for good.
    database.waiter.status = COMMAND_PENDING;
    step = 1;
    EXPECT_EQ(face->ListKept(all, 0, 0, 0, &list), S_OK);
    EXPECT_EQ(database.keptSearch, VARIANT_TRUE);
    EXPECT_EQ(std::u16string(list, SysStringLen(list)), u"red\r\nblue");
    SysFreeString(list);
    // A running list that the macro's interrupt ends.
    database.waiter.status = COMMAND_PENDING;
    step = 2;
    // The old value points to a string already freed. Clearing it keeps the check below from
    // passing or failing on that leftover.
    list = nullptr;
    EXPECT_EQ(face->ListIndex(nullptr, all, 0, 0, 0, &list), kInterrupted);
    EXPECT_EQ(list, nullptr);
  });
  while (step != 1) std::this_thread::yield();
  EXPECT_FALSE(script.ended(50)) << "the running list is waited for";
  // Wakes the list of ListKept: the first read was pending, and the second, after the event, gets
  // the text.
  database.waiter.finish(S_OK);
  while (step != 2) std::this_thread::yield();
  // Also gives the script time to enter the last wait, so that the interrupt most likely meets a
  // wait in progress.
  EXPECT_FALSE(script.ended(50));
  script.interrupt.set();
  EXPECT_TRUE(script.ended(platform::kInfinite));
  EXPECT_EQ(database.waiter.references, 1u);
  face->Release();
}

TEST_F(ScriptWrapperTest, TheDatabasesFaceGetsItsCollectionLaterAndEnumeratesFaces) {
  IClassFactory* factory = MakeDatabasesFactory();
  ASSERT_NE(factory, nullptr);
  void* made = nullptr;
  // The outer object only has to be non-null to ask for aggregation, and the factory is at hand
  // for that.
  EXPECT_EQ(factory->CreateInstance(factory, automation::IID_Databases, &made),
            CLASS_E_NOAGGREGATION);
  ASSERT_EQ(factory->CreateInstance(nullptr, automation::IID_Databases, &made), S_OK);
  // Let go before the face is used, so the face has to work without its factory.
  factory->Release();
  auto* face = static_cast<Databases*>(made);
  TestDatabases collection;
  // Without a context the thread runs no macro, so the pause wait of each forwarded member returns
  // at once.
  scripting_test::TestScriptThread script(nullptr);
  script.start([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // Starts at 7 so that the 0 expected after the failed call proves the out argument was
    // cleared.
    std::int32_t count = 7;
    EXPECT_EQ(face->get_Count(&count), E_UNEXPECTED) << "no collection yet";
    EXPECT_EQ(count, 0);
    EXPECT_EQ(face->putS(nullptr), E_POINTER);
    ASSERT_EQ(face->putS(&collection), S_OK);
    // One reference is the test's, the other is held through the face since putS. The refused null
    // before it changed nothing.
    EXPECT_EQ(collection.references, 2u);

    IUnknown* items = nullptr;
    ASSERT_EQ(face->get__NewEnum(&items), S_OK);
    IEnumVARIANT* each = nullptr;
    ASSERT_EQ(items->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&each)), S_OK);
    items->Release();
    VARIANT got[2];
    ULONG fetched = 0;
    // Three items are read two at a time: the first call fills both places and gives S_OK, the
    // second gets only one and answers S_FALSE, with the unused place left VT_EMPTY.
    EXPECT_EQ(each->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    for (VARIANT& v : got) {
      ASSERT_EQ(v.vt, VT_DISPATCH);
      auto* element = static_cast<Database*>(v.pdispVal);
      EXPECT_NE(dynamic_cast<MDatabase*>(element), nullptr) << "a face, not the object";
      BSTR name = nullptr;
      EXPECT_EQ(element->get_FullName(&name), S_OK);
      SysFreeString(name);
      // Each fetched element carries a reference; clearing it here lets the face go and, with it,
      // the database, whose count is checked at the end.
      VariantClear(&v);
    }
    EXPECT_EQ(each->Next(2, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    VariantClear(&got[0]);
    EXPECT_EQ(got[1].vt, VT_EMPTY);
    EXPECT_EQ(each->Reset(), S_OK);
    // Skipping 3 of 3 lands exactly on the end, and the test fixes S_FALSE as the answer for that;
    // the following Next then finds nothing to fetch.
    EXPECT_EQ(each->Skip(3), S_FALSE);
    EXPECT_EQ(each->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    each->Release();
    face->Release();
    CoUninitialize();
  });
  EXPECT_TRUE(script.ended(platform::kInfinite));
  EXPECT_EQ(collection.references, 1u);
  for (TestDatabase& item : collection.items) EXPECT_EQ(item.references, 1u);
}

TEST_F(ScriptWrapperTest, AFieldsTextIsWaitedForWhileItArrivesAndThenReadAtOnce) {
  // Whether the frame thread's pending answer comes as it is or reads as
  // S_OK, the read waits until the text is there.
  for (bool pendingReadsAsOk : {false, true}) {
    SCOPED_TRACE(pendingReadsAsOk);
    TestField inner;
    inner.AddRef();
    // Cleared before the face exists, since a TestField starts with its text already there and
    // would answer without a wait.
    inner.arrived = false;
    inner.pendingReadsAsOk = pendingReadsAsOk;
    MField* face = MField::create(&inner);
    std::atomic<int> step{0};
    BSTR first = nullptr;
    BSTR again = nullptr;
    std::int32_t length = 0;
    scripting_test::TestScriptThread script(context_);
    script.start([&] {
      step = 1;
      EXPECT_EQ(face->get_Text(&first), S_OK);
      step = 2;
      EXPECT_EQ(face->get_Text(&again), S_OK);
      EXPECT_EQ(face->get_TextLength(&length), S_OK);
    });
    while (step != 1 || inner.starts == 0) std::this_thread::yield();
    // The loop above has seen a start, so the face has asked for the text and been told it is
    // pending. The script must now be blocked in its first read.
    EXPECT_FALSE(script.ended(300)) << "no text yet";
    EXPECT_EQ(step, 1);
    inner.arrive();
    EXPECT_TRUE(script.ended(platform::kInfinite));
    EXPECT_EQ(std::u16string(first), u"**red car");
    EXPECT_EQ(std::u16string(again), u"**red car");
    EXPECT_EQ(length, 9);
    // The second read and the length asked the field itself.
    EXPECT_LE(inner.starts, pendingReadsAsOk ? 3 : 1);
    SysFreeString(first);
    SysFreeString(again);
    face->Release();
    EXPECT_EQ(inner.references, 1u);
  }
}

TEST_F(ScriptWrapperTest, AnInterruptEndsAFieldsWaitForItsText) {
  TestField inner;
  inner.AddRef();
  inner.arrived = false;
  MField* face = MField::create(&inner);
  // Starts as S_OK so that a read that never stored its result could not pass for an interrupted
  // one.
  HRESULT read = S_OK;
  scripting_test::TestScriptThread script(context_);
  script.start([&] {
    BSTR text = nullptr;
    read = face->get_Text(&text);
    EXPECT_EQ(text, nullptr);
  });
  while (inner.starts == 0) std::this_thread::yield();
  script.interrupt.set();
  EXPECT_TRUE(script.ended(platform::kInfinite));
  EXPECT_EQ(read, kInterrupted);
  face->Release();
}

// The texts put as a script's dispatch puts them: DISPID_PROPERTYPUT
// names the one argument.
HRESULT PutThroughDispatch(IDispatch* target, DISPID member, VARIANT value) {
  // A property put passes its new value as an argument named DISPID_PROPERTYPUT, so the one
  // argument counts as named too. The variant is not cleared here: the object in it still belongs
  // to the caller.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &named, 1, 1};
  return target->Invoke(member, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                        nullptr);
}

TEST_F(ScriptWrapperTest, AFieldPutIntoAnothersTextBringsItsIndexMarksExceptThroughTextNoIndex) {
  TestField source;
  source.AddRef();
  TestField other;
  other.AddRef();
  constexpr DISPID kText = 0;
  constexpr DISPID kTextWithIndex = 0x18b;
  constexpr DISPID kTextNoIndex = 0x18a;
  // Each row gives the member put on the target, the setter the target must see and the text it
  // must get. A put to Text is expected to arrive at TextWithIndex, because the source's marked
  // text is what gets copied.
  const struct {
    const char* row;
    DISPID member;
    const char16_t* putMember;
    const char16_t* putText;
  } rows[] = {
      {"Text", kText, u"TextWithIndex", u"**red car"},
      {"TextWithIndex", kTextWithIndex, u"TextWithIndex", u"**red car"},
      {"TextNoIndex", kTextNoIndex, u"TextNoIndex", u"*red car"},
  };
  scripting_test::TestScriptThread script(context_);
  script.start([&] {
    MField* from = MField::create(&source);
    // A further reference that the test keeps to itself: the count goes 1, 2, 3, and the face's
    // release takes it to the 2 expected at the end.
    source.AddRef();
    for (const auto& row : rows) {
      SCOPED_TRACE(row.row);
      // A fresh target for each row, so nothing noted by the row before can satisfy the checks.
      // Its face is released inside the loop, before the target it points to goes out of scope.
      TestField target;
      target.AddRef();
      MField* to = MField::create(&target);
      VARIANT value;
      VariantInit(&value);
      value.vt = VT_DISPATCH;
      value.pdispVal = from;
      EXPECT_EQ(PutThroughDispatch(to, row.member, value), S_OK);
      EXPECT_EQ(target.putMember, row.putMember);
      EXPECT_EQ(target.putText, row.putText);
      EXPECT_EQ(target.invoked, -1) << "not through the frame thread's dispatch";
      to->Release();
    }
    // An object that is no field goes to the frame thread as it is; no
    // object at all is refused.
    TestField target;
    target.AddRef();
    MField* to = MField::create(&target);
    // Not a field, but an object with a dispatch, so the face has nothing to copy from and must
    // pass the whole variant on, with its type unchanged.
    TestDatabase stranger;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    value.pdispVal = &stranger;
    EXPECT_EQ(PutThroughDispatch(to, kText, value), S_OK);
    EXPECT_EQ(target.invoked, kText);
    EXPECT_EQ(target.invokedType, VT_DISPATCH);
    EXPECT_TRUE(target.putMember.empty());
    // The type still says object while the pointer is null. The face has to refuse this itself,
    // before a setter of the target is reached.
    value.pdispVal = nullptr;
    EXPECT_EQ(PutThroughDispatch(to, kTextNoIndex, value), DISP_E_TYPEMISMATCH);
    EXPECT_TRUE(target.putMember.empty());
    to->Release();
    from->Release();
  });
  EXPECT_TRUE(script.ended(platform::kInfinite));
  EXPECT_EQ(source.references, 2u);
}

TEST_F(ScriptWrapperTest, APicturesSizeWaitsForItsHeaderOnlyAndItsPictureForTheWhole) {
  TestSharedPicture shared;
  TestImage inner;
  inner.AddRef();
  inner.picture = &shared;
  MImage* face = MImage::create(&inner);
  std::atomic<int> step{0};
  std::int32_t width = 0;
  SharedPicture* got = nullptr;
  scripting_test::TestScriptThread script(context_);
  script.start([&] {
    EXPECT_EQ(face->get_Width(&width), S_OK);
    step = 1;
    EXPECT_EQ(face->get_Picture(&got), S_OK);
    step = 2;
  });
  // Neither event is set yet. The step of 0 checked next shows that it is the width that blocks,
  // since the picture is asked for only after step 1.
  EXPECT_FALSE(script.ended(200)) << "no header yet";
  EXPECT_EQ(step, 0);
  inner.header->set();
  while (step != 1) std::this_thread::yield();
  // The width can be read from this thread because the script stored it before it set step to 1,
  // and the loop above has seen that value.
  EXPECT_EQ(width, 640);
  EXPECT_FALSE(script.ended(200)) << "the header is not the whole picture";
  EXPECT_EQ(step, 1);
  inner.data->set();
  EXPECT_TRUE(script.ended(platform::kInfinite));
  // The face hands the shared picture on as the same object, with a reference that the test
  // releases on the next line.
  EXPECT_EQ(got, &shared);
  if (got != nullptr) got->Release();
  EXPECT_EQ(inner.events, 1) << "the events are asked for once";
  EXPECT_EQ(inner.preloads, 1) << "only the whole picture is loaded";
  face->Release();
  EXPECT_EQ(inner.references, 1u);
}

TEST_F(ScriptWrapperTest, AFieldsPicturesTakeASharedPictureOrAnotherRecordsPictureAndNothingElse) {
  TestSharedPicture shared;
  TestImage another;
  another.picture = &shared;
  // Set beforehand, so a wait for the whole of this picture would pass at once; the test is about
  // where pictures go, not about waiting.
  another.data->set();
  TestImages inner;
  inner.AddRef();
  MImages* face = MImages::create(&inner);
  Stranger stranger;
  scripting_test::TestScriptThread script(context_);
  script.start([&] {
    std::int32_t at = 0;
    EXPECT_EQ(face->Add(&shared, &at), S_OK);
    EXPECT_EQ(inner.added, static_cast<IDispatch*>(&shared));
    EXPECT_EQ(at, 5);
    // Another record's picture: as it is, or by its picture when the
    // frame thread does not take it so.
    inner.added = nullptr;
    // The other record's picture is offered to AddDirect first. It is taken there, so Add stays
    // untouched and the position is 6.
    EXPECT_EQ(face->Add(&another, &at), S_OK);
    EXPECT_EQ(inner.direct, &another);
    EXPECT_EQ(inner.added, nullptr);
    EXPECT_EQ(at, 6);
    inner.takesDirect = false;
    // AddDirect now answers E_NOTIMPL, and the face falls back to the shared picture inside the
    // other picture and passes that to Add. The position 5 overwrites the 6 that the refused call
    // had written.
    EXPECT_EQ(face->Add(&another, &at), S_OK);
    EXPECT_EQ(inner.added, static_cast<IDispatch*>(&shared));
    EXPECT_EQ(at, 5);
    inner.added = nullptr;
    EXPECT_EQ(face->Add(&stranger, &at), DISP_E_TYPEMISMATCH);
    EXPECT_GT(stranger.asked, 0);
    EXPECT_EQ(face->Add(nullptr, &at), E_POINTER);
    // Covers both refusals above: neither the stranger nor the null object got as far as the inner
    // collection.
    EXPECT_EQ(inner.added, nullptr);
    // AddDirect is for use between the two apartments; a script that calls it on the face is
    // turned away, even with a picture that the inner would know.
    EXPECT_EQ(face->AddDirect(&another, &at), E_UNEXPECTED);
  });
  EXPECT_TRUE(script.ended(platform::kInfinite));
  face->Release();
  EXPECT_EQ(inner.references, 1u);
  // The fallback got this picture through get_Picture, which adds a reference, so a count of 1
  // shows that the face released it after the call to Add.
  EXPECT_EQ(shared.references, 1u);
  EXPECT_EQ(another.references, 1u);
}

}  // namespace
}  // namespace norvane::scripting
