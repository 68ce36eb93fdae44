/*
 * Carries a macro's calls on a record or a set of records to the frame-thread objects behind them,
 * and makes slow work look synchronous to the script. Simple calls are forwarded; storing,
 * writing, printing and searching are started there and waited for on the script thread. MRecord
 * keeps state of its own: the fields face once it has arrived, the event to wait for until then,
 * and a count of nested edits. Returned records and sets are wrapped in faces again, and
 * withRecord unwraps a record passed in. The perform members refuse scripts, since the faces call
 * them on the inner objects.
 */
#include "Client/Program/Source/scripting/MRecord.h"

#include <cmath>

#include "Client/Program/Source/scripting/MacroContext.h"
#include "Client/Program/Source/scripting/WrapperEnumerator.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Platform/com/EventHandles.h"
#include "Platform/com/Variant.h"

namespace norvane::scripting {
namespace {

WrapperClass g_recordClass{automation::IID_Record};
WrapperClass g_recordsClass{automation::IID_Records};

MDatabase* DatabaseFace(Database* proxy) { return MDatabase::create(proxy); }
MRecords* RecordsFace(Records* proxy) { return MRecords::create(proxy); }

// Seconds of Wait and Waiting as the wait's milliseconds: truncated to a
// 32-bit number and taken as unsigned, so -1 is in effect no limit.
std::uint32_t WaitMilliseconds(double seconds) {
  // 1.5 seconds gives 1500 ms. -1 gives -1000, which as an unsigned number is 4294966296 ms, about
  // 49 days. Truncation goes toward zero, so 0.0004 seconds becomes a wait of 0 ms.
  const double ms = std::trunc(seconds * 1000.0);
  // The negated test also catches NaN, for which both comparisons are false. It has to come before
  // the cast, because converting a double outside the 32-bit range is undefined. 3000000 seconds,
  // or 3000000000 ms, thus waits without limit.
  if (!(ms >= -2147483648.0 && ms <= 2147483647.0)) return platform::kInfinite;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(ms));
}

// The Records face's Item with an index from 1.
HRESULT FetchRecord(MRecords* collection, std::int32_t index, IDispatch** out) {
  Record* element = nullptr;
  const HRESULT hr = collection->get_Item(index, &element);
  *out = element;
  return hr;
}

using RecordsEnumerator = WrapperEnumerator<MRecords, &FetchRecord>;

}  // namespace

// start receives context untouched and begins the work; the set it gives back may still be
// filling. The function returns a face only after the set has reported its outcome, and *out stays
// cleared on every other path.
HRESULT RecordSetResultStart(IUnknown* inner, Records** out, RecordSetStart start, void* context) {
  if (HRESULT cleared = ClearOut(out); cleared != S_OK) return cleared;
  if (inner == nullptr) return E_FAIL;
  EventHandle complete = 0;
  // Made before start runs, so a lack of handles is found while there is no search to abandon.
  if (CreateEventHandle(true, false, &complete) != S_OK) return E_OUTOFMEMORY;
  Records* raw = nullptr;
  HRESULT hr = start(context, &raw);
  Records* set = nullptr;
  // A success status without a set counts as a failure, so set is non-null wherever hr is still a
  // success further down.
  if (SUCCEEDED(hr) && raw == nullptr) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = ProxyBeside(inner, raw, &set);
  // This first getStatus hands the event to the set; the second, with 0 and after the wait, brings
  // the outcome. Without the first call the set would not know which event to signal, and the wait
  // has no time limit.
  if (SUCCEEDED(hr)) hr = set->getStatus(static_cast<std::int32_t>(complete));
  if (SUCCEEDED(hr)) {
    std::shared_ptr<platform::Event> event = EventOfHandle(complete);
    // A macro's interrupt ends the wait early. Its status then stays in hr, skips the second
    // getStatus and leads to the release further down.
    hr = event != nullptr ? WaitOrInterrupt(event.get(), platform::kInfinite) : E_HANDLE;
    if (hr == kWaitTimedOut || hr == kWaitFailed) hr = E_FAIL;
  }
  (void)CloseHandle(complete);
  if (hr == S_OK) hr = set->getStatus(0);
  // kHresultCancelled is tested by itself, so that an interrupted search is dropped even if that
  // status does not read as a failure.
  if (FAILED(hr) || hr == kHresultCancelled) {
    if (set != nullptr) set->Release();
    return ReportForScript(hr);
  }
  // create takes over set and drops it when memory runs out, so neither outcome needs a Release
  // here.
  MRecords* face = MRecords::create(set);
  if (face == nullptr) return E_OUTOFMEMORY;
  *out = face;
  return ReportForScript(hr);
}

// ---- Record.

MRecord::MRecord(Record* inner, std::int32_t editCount)
    : ScriptWrapper(&g_recordClass, inner), editCount_(editCount) {}

// Drops the reference that askForFields kept. loadEvent_ is only lent by the record, so it is not
// closed here.
MRecord::~MRecord() {
  if (fields_ != nullptr) fields_->Release();
}

// editCount is 0 for a record taken from a set and 1 for a fresh duplicate, which counts as being
// edited from the start.
MRecord* MRecord::create(Record* inner, std::int32_t editCount) {
  auto* made = new (std::nothrow) MRecord(inner, editCount);
  if (made == nullptr && inner != nullptr) inner->Release();
  return made;
}

HRESULT MRecord::get_Application(_Application** pVal) {
  return ForwardObject(inner(), pVal,
                       [&](_Application** raw) { return inner()->get_Application(raw); });
}

HRESULT MRecord::get_Database(Database** pVal) {
  return WrapResult<Database>(
      inner(), pVal, [&](Database** raw) { return inner()->get_Database(raw); }, &DatabaseFace);
}

HRESULT MRecord::get_SlotNumber(std::int32_t* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->get_SlotNumber(pVal); });
}

// LoadFields answers in one of two ways: with the fields, kept in fields_ as a face, or with an
// event to wait for, kept in loadEvent_. An answer with neither is a failure. The caller must have
// checked inner() for null.
HRESULT MRecord::askForFields() {
  std::int32_t evid = 0;
  fields* raw = nullptr;
  const HRESULT hr = inner()->LoadFields(&evid, &raw);
  if (FAILED(hr)) return ReportForScript(hr);
  if (raw != nullptr) {
    fields* proxy = nullptr;
    if (HRESULT made = ProxyBeside(inner(), raw, &proxy); FAILED(made)) return made;
    fields* face = WrapByMaker(WrapperKind::kFields, proxy);
    if (face == nullptr) {
      proxy->Release();
      return E_OUTOFMEMORY;
    }
    // From here on loadWait finds fields_ set and loadEvent_ 0 and returns at once, so the frame
    // thread is not asked again.
    fields_ = face;
    loadEvent_ = 0;
    return S_OK;
  }
  // Still arriving: the pending status may read as S_OK across the
  // apartments, the lent event tells.
  loadEvent_ = evid;
  return evid != 0 ? COMMAND_PENDING : E_FAIL;
}

// Returns S_FALSE when the time runs out, which is a success status, so callers must tell it from
// S_OK. A timeout leaves loadEvent_ set, and the next call waits on the same event without asking
// again.
HRESULT MRecord::loadWait(std::uint32_t milliseconds) {
  if (inner() == nullptr) return E_FAIL;
  if (fields_ == nullptr && loadEvent_ == 0) {
    // COMMAND_PENDING passes this test just as S_OK does; loadEvent_ then tells the two apart.
    if (HRESULT hr = askForFields(); FAILED(hr)) return hr;
  }
  if (loadEvent_ == 0) return S_OK;
  std::shared_ptr<platform::Event> event = EventOfHandle(static_cast<EventHandle>(loadEvent_));
  if (event != nullptr) {
    const HRESULT waited = WaitOrInterrupt(event.get(), milliseconds);
    if (waited == kWaitTimedOut) return S_FALSE;
    if (waited != S_OK) return waited == kWaitFailed ? E_FAIL : waited;
  }
  // Arrived (or the record let its event go): ask once more.
  loadEvent_ = 0;
  // The event only says that the fields have come; this second LoadFields fetches them. Another
  // pending answer also becomes S_OK here, which is why get_fields still tests fields_ for null.
  const HRESULT hr = askForFields();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT MRecord::get_fields(fields** pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  // There is no time limit, but a macro's interrupt may still end the wait. A status that is
  // neither S_OK nor a failure becomes E_FAIL, so success from this method means a non-null *pVal.
  if (HRESULT hr = loadWait(platform::kInfinite); hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  if (fields_ == nullptr) return E_FAIL;
  // The record face keeps its own reference for later calls, so the caller gets another.
  fields_->AddRef();
  *pVal = fields_;
  return S_OK;
}

HRESULT MRecord::Wait(double Seconds) { return loadWait(WaitMilliseconds(Seconds)); }

HRESULT MRecord::Waiting(double Seconds, VARIANT_BOOL* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  // Waiting(0.25) waits up to 250 ms and gives VARIANT_TRUE if the fields are still on their way.
  // Only the timeout status S_FALSE counts as still waiting.
  const HRESULT hr = loadWait(WaitMilliseconds(Seconds));
  if (FAILED(hr)) return hr;
  *pRet = hr == S_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT MRecord::LoadFields(std::int32_t* pevid, fields** pRet) { return Refuse(pevid, pRet); }

HRESULT MRecord::get_Tagged(std::int32_t which, VARIANT_BOOL* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->get_Tagged(which, pVal); });
}

HRESULT MRecord::put_Tagged(std::int32_t which, VARIANT_BOOL newValue) {
  return Forward(inner(), [&] { return inner()->put_Tagged(which, newValue); });
}

// Hands out the pointer behind the face, with a reference the caller must release.
// MRecords::withRecord relies on it to pass the frame thread its own record.
HRESULT MRecord::getS(Record** pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (inner() == nullptr) return E_FAIL;
  inner()->AddRef();
  *pRet = inner();
  return S_OK;
}

// Answered from this face's own count without a call to the frame thread, so it tells of edits
// begun through this face. get_UserEditing asks the record itself.
HRESULT MRecord::get_Editing(VARIANT_BOOL* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  *pVal = editCount_.load() > 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT MRecord::get_UserEditing(VARIANT_BOOL* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->get_UserEditing(pVal); });
}

HRESULT MRecord::Edit(VARIANT_BOOL EvenIfUserIsEditing) {
  // Edits nest: Edit, Edit, Save, Save takes the count through 1, 2, 1 and 0, and only the last
  // Save stores. A nested call does not reach the frame thread, so its EvenIfUserIsEditing has no
  // effect.
  if (editCount_.load() > 0) {
    ++editCount_;
    return S_OK;
  }
  const HRESULT hr =
      RunAsync(inner(), nullptr, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
        return inner()->performEdit(EvenIfUserIsEditing, evid, waiter);
      });
  // Set only after success, so that after a refused edit Save still answers that the record is not
  // being edited.
  if (SUCCEEDED(hr)) editCount_ = 1;
  return hr;
}

// Does the same as Edit, including the wait for its completion.
HRESULT MRecord::StartEdit(VARIANT_BOOL EvenIfUserIsEditing) { return Edit(EvenIfUserIsEditing); }

HRESULT MRecord::Save(VARIANT_BOOL) {
  // The script always waits for the store.
  const std::int32_t count = editCount_.load();
  if (count == 0) return ReportForScript(kHresultNotEditingRecord);
  // An inner Save only takes back its own Edit and reports S_OK, though nothing is stored yet.
  if (count > 1) {
    --editCount_;
    return S_OK;
  }
  const HRESULT hr =
      RunAsync(inner(), nullptr, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
        return inner()->performSave(evid, waiter);
      });
  // A failed store leaves the record being edited, to be put right and
  // saved again.
  if (SUCCEEDED(hr)) editCount_ = 0;
  return hr;
}

HRESULT MRecord::Duplicate(Record** pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  Record* raw = nullptr;
  const HRESULT hr =
      RunAsync(inner(), nullptr, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
        return inner()->performDuplicate(evid, &raw, waiter);
      });
  // raw can be filled in even when the run fails. It is turned into a proxy before hr is looked
  // at, so that the new record is released through the proxy in that case instead of leaking.
  if (raw == nullptr) return FAILED(hr) ? hr : E_FAIL;
  Record* proxy = nullptr;
  if (HRESULT made = ProxyBeside(inner(), raw, &proxy); FAILED(made)) return made;
  if (FAILED(hr)) {
    proxy->Release();
    return hr;
  }
  // With a count of 1 the copy's first Save stores it, with no Edit before it. The count of the
  // record it was copied from does not change.
  MRecord* face = MRecord::create(proxy, 1);
  if (face == nullptr) return E_OUTOFMEMORY;
  *pRet = face;
  return hr;
}

HRESULT MRecord::performEdit(VARIANT_BOOL, std::int32_t, INorvaneWaitForSTA** pRet) {
  return Refuse(pRet);
}

HRESULT MRecord::performDuplicate(std::int32_t, Record** pRetRecord,
                                  INorvaneWaitForSTA** pRetWaiter) {
  return Refuse(pRetRecord, pRetWaiter);
}

HRESULT MRecord::performSave(std::int32_t, INorvaneWaitForSTA** pRet) { return Refuse(pRet); }

HRESULT MRecord::get_Deleted(VARIANT_BOOL* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->get_Deleted(pVal); });
}

HRESULT MRecord::put_Deleted(VARIANT_BOOL newValue) {
  return Forward(inner(), [&] { return inner()->put_Deleted(newValue); });
}

HRESULT MRecord::get_Images(Images** pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  fields* all = nullptr;
  // get_fields returns either S_OK or a failure, so all is non-null after this test. The call may
  // block until the fields have arrived.
  if (HRESULT hr = get_fields(&all); FAILED(hr)) return hr;
  // The record's picture field: Item with an empty index.
  VARIANT none;
  // An empty variant owns nothing, so no VariantClear is needed afterwards.
  VariantInit(&none);
  automation::field* picture = nullptr;
  HRESULT hr = all->get_Item(none, &picture);
  all->Release();
  if (FAILED(hr)) return hr;
  if (picture == nullptr) return E_FAIL;
  hr = picture->get_Images(pVal);
  picture->Release();
  return hr;
}

HRESULT MRecord::Preload(VARIANT Index) {
  return Forward(inner(), [&] { return inner()->Preload(Index); });
}

HRESULT MRecord::get_TextFormat(std::int32_t* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->get_TextFormat(pVal); });
}

HRESULT MRecord::put_TextFormat(std::int32_t newValue) {
  return Forward(inner(), [&] { return inner()->put_TextFormat(newValue); });
}

// A set made for this one record lets the members of MRecords do its writing and printing; the
// callers pass the range 1 to 1 and release the set afterwards.
HRESULT MRecord::singleRecords(Records** out) {
  return WrapResult<Records>(
      inner(), out, [&](Records** raw) { return inner()->getSingleRecords(raw); }, &RecordsFace);
}

HRESULT MRecord::WriteToFile(std::int32_t options, BSTR filename, BSTR fields_, BSTR xmlTransform) {
  // MRecords::WriteToFile checks the level too; checking here refuses the macro before the set is
  // made.
  if (HRESULT level = CheckLevel(kLevelFiles); level != S_OK) return level;
  Records* one = nullptr;
  if (HRESULT hr = singleRecords(&one); FAILED(hr)) return hr;
  // fields_ is the parameter here and hides the member of the same name.
  const HRESULT hr = one->WriteToFile(options, filename, fields_, 1, 1, xmlTransform);
  one->Release();
  return hr;
}

HRESULT MRecord::WriteToString(std::int32_t options, BSTR fields_, BSTR xmlTransform, BSTR* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  Records* one = nullptr;
  if (HRESULT hr = singleRecords(&one); FAILED(hr)) return hr;
  // The level needed for a stylesheet is checked in MRecords::WriteToString, where this call
  // leads.
  const HRESULT hr = one->WriteToString(options, fields_, 1, 1, xmlTransform, pRet);
  one->Release();
  return hr;
}

HRESULT MRecord::Print(std::int32_t options, BSTR FormatName, BSTR PrintJobID, BSTR Printer) {
  Records* one = nullptr;
  if (HRESULT hr = singleRecords(&one); FAILED(hr)) return hr;
  const HRESULT hr = one->Print(options, FormatName, PrintJobID, 1, 1, Printer);
  one->Release();
  return hr;
}

HRESULT MRecord::getSingleRecords(Records** pRet) { return Refuse(pRet); }

// ---- Records.

MRecords::MRecords(Records* inner) : ScriptWrapper(&g_recordsClass, inner) {}

MRecords* MRecords::create(Records* inner) {
  auto* made = new (std::nothrow) MRecords(inner);
  if (made == nullptr && inner != nullptr) inner->Release();
  return made;
}

HRESULT MRecords::get_Application(_Application** pVal) {
  return ForwardObject(inner(), pVal,
                       [&](_Application** raw) { return inner()->get_Application(raw); });
}

HRESULT MRecords::get_Database(Database** pVal) {
  return WrapResult<Database>(
      inner(), pVal, [&](Database** raw) { return inner()->get_Database(raw); }, &DatabaseFace);
}

HRESULT MRecords::get_Count(std::int32_t* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->get_Count(pVal); });
}

HRESULT MRecords::get_Item(std::int32_t Index, Record** pVal) {
  return WrapResult<Record>(
      inner(), pVal, [&](Record** raw) { return inner()->get_Item(Index, raw); },
      [](Record* proxy) { return MRecord::create(proxy, 0); });
}

// Walks this face and not inner(), so each record comes through get_Item as an MRecord with an
// edit count of 0.
HRESULT MRecords::get__NewEnum(IUnknown** pVal) { return RecordsEnumerator::create(this, pVal); }

HRESULT MRecords::Keep(BSTR Name, std::int32_t options) {
  return Forward(inner(), [&] { return inner()->Keep(Name, options); });
}

// A script passes a face, while the inner set has to be given the record behind it, so getS
// exchanges one for the other. The reference getS gives is held until call returns and is then
// released whatever the outcome. A null record is refused before anything is asked of it.
template <typename Call>
HRESULT MRecords::withRecord(Record* record, Call call) {
  if (record == nullptr) return E_POINTER;
  if (inner() == nullptr) return E_UNEXPECTED;
  Record* own = nullptr;
  if (HRESULT hr = record->getS(&own); FAILED(hr)) return hr;
  const HRESULT hr = call(own);
  own->Release();
  return ReportForScript(hr);
}

HRESULT MRecords::Add(Record* Record_) {
  return withRecord(Record_, [&](Record* own) { return inner()->Add(own); });
}

HRESULT MRecords::Remove(Record* Record_) {
  return withRecord(Record_, [&](Record* own) { return inner()->Remove(own); });
}

HRESULT MRecords::Find(Record* Record_, std::int32_t* pRet) {
  // Cleared here because withRecord knows nothing of the out parameter and can return before call
  // runs.
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  return withRecord(Record_, [&](Record* own) { return inner()->Find(own, pRet); });
}

HRESULT MRecords::Contains(Record* Record_, VARIANT_BOOL* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  return withRecord(Record_, [&](Record* own) { return inner()->Contains(own, pRet); });
}

HRESULT MRecords::getpSRecords(std::int32_t* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (inner() == nullptr) return E_UNEXPECTED;
  // This call does not go through Forward, so it waits out a pause itself.
  if (HRESULT paused = WaitWhilePaused(); FAILED(paused)) return paused;
  return inner()->getpSRecords(pRet);
}

// RecordSetResultStart calls getStatus on the set's proxy, before a face exists; through the face
// there is no status to be had.
HRESULT MRecords::getStatus(std::int32_t) { return E_UNEXPECTED; }

// The three tagged members take only the two tag colours.
#define NORVANE_MRECORDS_FAMILY(Op)                                                                \
  HRESULT MRecords::Op(BSTR field_, VARIANT searchString, std::int32_t options,                    \
                       std::int16_t fuzziness, std::int16_t fuzzSkip, Records** pRet) {            \
    return RecordSetResult(inner(), pRet, [&](Records** raw) {                                     \
      return inner()->Op(field_, searchString, options, fuzziness, fuzzSkip, raw);                 \
    });                                                                                            \
  }                                                                                                \
  HRESULT MRecords::Op##Kept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,      \
                             std::int16_t fuzzSkip, Records** pRet) {                              \
    return RecordSetResult(inner(), pRet, [&](Records** raw) {                                     \
      return inner()->Op##Kept(searchString, options, fuzziness, fuzzSkip, raw);                   \
    });                                                                                            \
  }                                                                                                \
  HRESULT MRecords::Op##Tagged(std::int32_t which, Records** pRet) {                               \
    if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;                         \
    if (which != 1 && which != 2) return E_INVALIDARG;                                             \
    return RecordSetResult(inner(), pRet,                                                          \
                           [&](Records** raw) { return inner()->Op##Tagged(which, raw); });        \
  }                                                                                                \
  HRESULT MRecords::Op##FromRecords(Records* Records_, Records** pRet) {                           \
    return RecordSetResult(                                                                        \
        inner(), pRet, [&](Records** raw) { return inner()->Op##FromRecords(Records_, raw); });    \
  }                                                                                                \
  HRESULT MRecords::Op##FromWindow(VARIANT Window_, Records** pRet) {                              \
    return RecordSetResult(inner(), pRet, [&](Records** raw) {                                     \
      return inner()->Op##FromWindowX(CallingMacroContext(), Window_, raw);                        \
    });                                                                                            \
  }                                                                                                \
  HRESULT MRecords::Op##FromWindowX(std::int32_t, VARIANT, Records** pRet) {                       \
    return Refuse(pRet);                                                                           \
  }                                                                                                \
  HRESULT MRecords::Op##Relational(BSTR field_, VARIANT Window_, BSTR windowField,                 \
                                   std::int32_t options, std::int16_t fuzziness,                   \
                                   std::int16_t fuzzSkip, Records** pRet) {                        \
    return RecordSetResult(inner(), pRet, [&](Records** raw) {                                     \
      return inner()->Op##RelationalX(CallingMacroContext(), field_, Window_, windowField,         \
                                      options, fuzziness, fuzzSkip, raw);                          \
    });                                                                                            \
  }                                                                                                \
  HRESULT MRecords::Op##RelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t, std::int16_t, \
                                    std::int16_t, Records** pRet) {                                \
    return Refuse(pRet);                                                                           \
  }
// Each use defines eight members for one operation. Those ending in X take the calling macro's
// context as a number and refuse scripts; the forms without X call them on the inner set and fill
// in CallingMacroContext(), so a script cannot name another macro's context. In the tagged form a
// number other than 1 or 2 gives E_INVALIDARG before any search starts.
NORVANE_MRECORDS_FAMILY(Select)
NORVANE_MRECORDS_FAMILY(Exclude)
NORVANE_MRECORDS_FAMILY(Include)
#undef NORVANE_MRECORDS_FAMILY

HRESULT MRecords::SelectData(BSTR field_, VARIANT searchString, std::int32_t options,
                             Records** pRet) {
  return RecordSetResult(inner(), pRet, [&](Records** raw) {
    return inner()->SelectData(field_, searchString, options, raw);
  });
}

HRESULT MRecords::SelectRecordNumber(std::int32_t first, std::int32_t last, Records** pRet) {
  return RecordSetResult(
      inner(), pRet, [&](Records** raw) { return inner()->SelectRecordNumber(first, last, raw); });
}

HRESULT MRecords::ExcludeData(BSTR field_, VARIANT searchString, std::int32_t options,
                              Records** pRet) {
  return RecordSetResult(inner(), pRet, [&](Records** raw) {
    return inner()->ExcludeData(field_, searchString, options, raw);
  });
}

HRESULT MRecords::ExcludeRecordNumber(std::int32_t first, std::int32_t last, Records** pRet) {
  return RecordSetResult(
      inner(), pRet, [&](Records** raw) { return inner()->ExcludeRecordNumber(first, last, raw); });
}

HRESULT MRecords::WriteToFile(std::int32_t options, BSTR filename, BSTR fields_,
                              std::int32_t firstRecord, std::int32_t lastRecord,
                              BSTR xmlTransform) {
  if (HRESULT level = CheckLevel(kLevelFiles); level != S_OK) return level;
  return RunAsync(inner(), nullptr, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
    return inner()->performWrite(options, filename, fields_, firstRecord, lastRecord, xmlTransform,
                                 evid, waiter);
  });
}

HRESULT MRecords::performWrite(std::int32_t, BSTR, BSTR, std::int32_t, std::int32_t, BSTR,
                               std::int32_t, INorvaneWaitForSTA** pRet) {
  return Refuse(pRet);
}

HRESULT MRecords::Print(std::int32_t options, BSTR FormatName, BSTR PrintJobID,
                        std::int32_t firstRecord, std::int32_t lastRecord, BSTR Printer) {
  return RunAsync(inner(), nullptr, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
    return inner()->performPrint(options, FormatName, PrintJobID, firstRecord, lastRecord, Printer,
                                 evid, waiter);
  });
}

HRESULT MRecords::performPrint(std::int32_t, BSTR, BSTR, std::int32_t, std::int32_t, BSTR,
                               std::int32_t, INorvaneWaitForSTA** pRet) {
  return Refuse(pRet);
}

// Forwarded directly and not through RunAsync, so there is no completion event: the work counts as
// done when the inner call returns.
HRESULT MRecords::Tag(std::int32_t action, std::int32_t firstRecord, std::int32_t lastRecord) {
  return Forward(inner(), [&] { return inner()->Tag(action, firstRecord, lastRecord); });
}

HRESULT MRecords::Deduplicate(BSTR DedupFields, std::int32_t Adjacency, BSTR SequenceFields,
                              std::int32_t options) {
  return RunAsync(inner(), nullptr, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
    return inner()->performDeduplicate(DedupFields, Adjacency, SequenceFields, options, evid,
                                       waiter);
  });
}

HRESULT MRecords::performDeduplicate(BSTR, std::int32_t, BSTR, std::int32_t, std::int32_t,
                                     INorvaneWaitForSTA** pRet) {
  return Refuse(pRet);
}

HRESULT MRecords::WriteToString(std::int32_t options, BSTR fields_, std::int32_t firstRecord,
                                std::int32_t lastRecord, BSTR xmlTransform, BSTR* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  // A stylesheet is read from a file: that needs the level of the members
  // that read files.
  if (SysStringLen(xmlTransform) > 0) {
    // SysStringLen gives 0 for a null BSTR, so a missing and an empty stylesheet both skip this
    // check.
    if (HRESULT level = CheckLevel(kLevelFiles); level != S_OK) return level;
  }
  return RunAsync(inner(), pRet, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
    // performWrite serves both forms. Here the file name is null and RunAsync is given pRet for
    // the text; WriteToFile passes a name and gives RunAsync a null out pointer.
    return inner()->performWrite(options, nullptr, fields_, firstRecord, lastRecord, xmlTransform,
                                 evid, waiter);
  });
}

HRESULT MRecords::ListIndex(BSTR field_, VARIANT searchString, std::int32_t options,
                            std::int16_t fuzziness, std::int16_t fuzzSkip, BSTR* pRet) {
  // Null is refused here because the ToFile forms give ListIndexThrough a null out pointer to say
  // that no text is wanted; a script's null passed on would look like that form without a file
  // name.
  if (pRet == nullptr) return E_POINTER;
  return ListIndexThrough(inner(), IndexList{nullptr, 0, field_, false}, searchString, options,
                          fuzziness, fuzzSkip, pRet);
}

HRESULT MRecords::ListIndexToFile(std::int32_t outputOptions, BSTR filename, BSTR field_,
                                  VARIANT searchString, std::int32_t options,
                                  std::int16_t fuzziness, std::int16_t fuzzSkip) {
  if (HRESULT level = CheckLevel(kLevelFiles); level != S_OK) return level;
  return ListIndexThrough(inner(), IndexList{filename, outputOptions, field_, false}, searchString,
                          options, fuzziness, fuzzSkip, nullptr);
}

HRESULT MRecords::performListIndex(BSTR, std::int32_t, BSTR, VARIANT, VARIANT_BOOL, std::int32_t,
                                   std::int16_t, std::int16_t, std::int32_t,
                                   INorvaneWaitForSTA** pRet) {
  return Refuse(pRet);
}

HRESULT MRecords::ListKept(VARIANT searchString, std::int32_t options, std::int16_t fuzziness,
                           std::int16_t fuzzSkip, BSTR* pRet) {
  if (pRet == nullptr) return E_POINTER;
  // The true flag asks for the kept list in place of a field's index, so the field stays null.
  return ListIndexThrough(inner(), IndexList{nullptr, 0, nullptr, true}, searchString, options,
                          fuzziness, fuzzSkip, pRet);
}

HRESULT MRecords::ListKeptToFile(std::int32_t outputOptions, BSTR filename, VARIANT searchString,
                                 std::int32_t options, std::int16_t fuzziness,
                                 std::int16_t fuzzSkip) {
  if (HRESULT level = CheckLevel(kLevelFiles); level != S_OK) return level;
  // With a null out pointer the script gets only the status; the list itself goes to the named
  // file.
  return ListIndexThrough(inner(), IndexList{filename, outputOptions, nullptr, true}, searchString,
                          options, fuzziness, fuzzSkip, nullptr);
}

}  // namespace norvane::scripting
