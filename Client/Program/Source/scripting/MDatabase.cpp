/*
 * Carries a script's calls on a database, or on the collection of databases, to the frame thread's
 * object and turns the answers into results the script thread can use. Simple members clear the
 * result and forward the call; members that return records, windows or databases wrap the proxy
 * they get in a new face. Lengthy work goes through RunAsync, which gives a hidden member of the
 * inner object an event id and a slot for a waiter. The same hidden members are refused on the
 * face itself, so a script comes to them only through the public member, which first checks the
 * macro's level where files or foreign records are involved.
 */
#include "Client/Program/Source/scripting/MDatabase.h"

#include "Client/Program/Source/scripting/MRecord.h"
#include "Client/Program/Source/scripting/MacroContext.h"
#include "Client/Program/Source/scripting/WrapperEnumerator.h"
#include "Client/Program/Source/scripting/WrapperFactory.h"
#include "Platform/com/ComObject.h"
#include "Platform/com/Variant.h"

namespace norvane::scripting {
namespace {

WrapperClass g_databaseClass{automation::IID_Database};
WrapperClass g_databasesClass{automation::IID_Databases};

// Plain functions, so that WrapResult can take their address. The create they call takes over the
// proxy's reference even when it fails, so nothing is left to release here.
MDatabase* WrapDatabase(Database* proxy) { return MDatabase::create(proxy); }
MRecords* WrapRecords(Records* proxy) { return MRecords::create(proxy); }

// The Databases face's Item with an index from 1.
HRESULT FetchDatabase(MDatabases* collection, std::int32_t index, IDispatch** out) {
  // get_Item takes a VARIANT, so the position travels as a VT_I4: index 3 becomes a variant with
  // lVal 3. Such a variant owns nothing and needs no VariantClear.
  VARIANT at;
  VariantInit(&at);
  at.vt = VT_I4;
  at.lVal = index;
  // Null from the start, so that *out is null and not a stray pointer if get_Item fails before it
  // writes. On success the reference passes to the caller.
  Database* element = nullptr;
  const HRESULT hr = collection->get_Item(at, &element);
  *out = element;
  return hr;
}

using DatabasesEnumerator = WrapperEnumerator<MDatabases, &FetchDatabase>;

}  // namespace

// ---- Database.

MDatabase::MDatabase(Database* inner) : ScriptWrapper(&g_databaseClass, inner) {}

MDatabase* MDatabase::create(Database* inner) {
  auto* made = new (std::nothrow) MDatabase(inner);
  // When the allocation fails no constructor has run to take the reference, so it is dropped here.
  // The caller therefore never releases inner after this call, whatever comes back.
  if (made == nullptr && inner != nullptr) inner->Release();
  return made;
}

HRESULT MDatabase::get_Application(_Application** pVal) {
  return ForwardObject(inner(), pVal,
                       [&](_Application** raw) { return inner()->get_Application(raw); });
}

HRESULT MDatabase::get_FullName(BSTR* pVal) {
  // Clearing comes before the forward, so the result is defined even if the call then fails. Any
  // answer but S_OK ends the member before the frame thread is asked. The other simple getters
  // keep the same order.
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->get_FullName(pVal); });
}

HRESULT MDatabase::get_Windows(Windows** pVal) {
  // Asks the inner object for get_WindowsX and not get_Windows, so that the calling macro's
  // context goes along. The face comes from the maker for kWindows, which
  // InstallWindowAndFieldFaces must have registered before.
  return WrapResult<Windows>(
      inner(), pVal,
      [&](Windows** raw) { return inner()->get_WindowsX(CallingMacroContext(), raw); },
      [](Windows* proxy) { return WrapByMaker(WrapperKind::kWindows, proxy); });
}

// Refused because the context is filled in by get_Windows from the calling macro; a script must
// not choose one itself.
HRESULT MDatabase::get_WindowsX(std::int32_t, Windows** pVal) { return Refuse(pVal); }

HRESULT MDatabase::get_FieldDefinitions(FieldDefinitions** pVal) {
  return ForwardObject(inner(), pVal,
                       [&](FieldDefinitions** raw) { return inner()->get_FieldDefinitions(raw); });
}

HRESULT MDatabase::get_CustomSequence(BSTR* pVal) {
  // The null test has to stand here: RunAsync takes a null text pointer to mean that no text is
  // wanted, as in put_CustomSequence, and would not report it as an error.
  if (pVal == nullptr) return E_POINTER;
  return RunAsync(inner(), pVal, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
    return inner()->get_OrderSpecObject(evid, waiter);
  });
}

HRESULT MDatabase::put_CustomSequence(BSTR newValue) {
  // Despite its name, get_SetCustomSequence starts the write. No text comes back, hence the null,
  // but the script still waits for the outcome.
  return RunAsync(inner(), nullptr, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
    return inner()->get_SetCustomSequence(evid, newValue, waiter);
  });
}

HRESULT MDatabase::get_CustomSequenceStale(VARIANT_BOOL* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->get_CustomSequenceStale(pVal); });
}

HRESULT MDatabase::CustomSequenceRefresh() {
  // "=" has the frame thread recompute the sequence from its definition.
  BSTR again = SysAllocString(u"=");
  if (again == nullptr) return E_OUTOFMEMORY;
  // Takes the same path as a script's own assignment, so it waits and reports errors the same way.
  // The string belongs to this method and is freed once the call is back, on success and failure
  // alike.
  const HRESULT hr = put_CustomSequence(again);
  SysFreeString(again);
  return hr;
}

HRESULT MDatabase::get_OrderSpecObject(std::int32_t, INorvaneWaitForSTA** pVal) {
  return Refuse(pVal);
}

HRESULT MDatabase::get_SetCustomSequence(std::int32_t, BSTR, INorvaneWaitForSTA** pVal) {
  return Refuse(pVal);
}

HRESULT MDatabase::NoRecords(Records** pRet) {
  return WrapResult<Records>(
      inner(), pRet, [&](Records** raw) { return inner()->NoRecords(raw); }, &WrapRecords);
}

HRESULT MDatabase::get_AllRecords(Records** pVal) {
  // Goes to the inner object's getBaseset, which this face refuses to scripts, and has
  // RecordSetResult make the face in place of WrapResult.
  return RecordSetResult(inner(), pVal, [&](Records** raw) { return inner()->getBaseset(raw); });
}

HRESULT MDatabase::get_TaggedRecords(std::int32_t which, Records** pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  // Only 1 and 2 are accepted: 0 or 3 gives E_INVALIDARG without a call to the frame thread. As
  // the result was cleared first, the script sees no stale record set.
  if (which != 1 && which != 2) return E_INVALIDARG;
  return WrapResult<Records>(
      inner(), pVal, [&](Records** raw) { return inner()->get_TaggedRecords(which, raw); },
      &WrapRecords);
}

HRESULT MDatabase::getBaseset(Records** pRet) { return Refuse(pRet); }

HRESULT MDatabase::ClearKept(BSTR Name, std::int32_t options) {
  return Forward(inner(), [&] { return inner()->ClearKept(Name, options); });
}

HRESULT MDatabase::ClearTagged(std::int32_t which) {
  // Unlike get_TaggedRecords, passes the number on as it came and leaves its range to the inner
  // object.
  return Forward(inner(), [&] { return inner()->ClearTagged(which); });
}

HRESULT MDatabase::NewRecord(Record** pRet) {
  // The new record is being edited: its first Save stores it.
  return WrapResult<Record>(
      inner(), pRet, [&](Record** raw) { return inner()->NewRecord(raw); },
      [](Record* proxy) { return MRecord::create(proxy, 1); });
}

HRESULT MDatabase::get_ShortUserName(BSTR* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->get_ShortUserName(pVal); });
}

HRESULT MDatabase::get_LongUserName(BSTR* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->get_LongUserName(pVal); });
}

HRESULT MDatabase::get_Profile(BSTR* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->get_Profile(pVal); });
}

HRESULT MDatabase::SetProfile(BSTR Name, BSTR password) {
  return RunAsync(inner(), nullptr, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
    return inner()->get_RealSetProfile(evid, Name, password, waiter);
  });
}

HRESULT MDatabase::get_RealSetProfile(std::int32_t, BSTR, BSTR, INorvaneWaitForSTA** pVal) {
  return Refuse(pVal);
}

HRESULT MDatabase::ReadFromNorvane(std::int32_t options, Records* fromRecords, BSTR fields_,
                                   std::int32_t firstRecord, std::int32_t lastRecord) {
  // Checked before RunAsync, so a refused macro starts no work on the frame thread. Records from
  // another set need level 3, while the members that touch files need level 4.
  if (HRESULT level = CheckLevel(kLevelReadFromNorvane); level != S_OK) return level;
  // The import belongs to the database, not to a window: no window handle.
  return RunAsync(inner(), nullptr, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
    return inner()->performReadFromNorvane(CallingMacroContext(), options, fromRecords, fields_,
                                           firstRecord, lastRecord, 0, evid, waiter);
  });
}

HRESULT MDatabase::performReadFromNorvane(std::int32_t, std::int32_t, Records*, BSTR, std::int32_t,
                                          std::int32_t, std::int32_t, std::int32_t,
                                          INorvaneWaitForSTA** pRet) {
  return Refuse(pRet);
}

HRESULT MDatabase::ReadFromFile(std::int32_t options, BSTR filename, BSTR fields_,
                                std::int32_t FieldsPerLine, BSTR Details) {
  if (HRESULT level = CheckLevel(kLevelFiles); level != S_OK) return level;
  return RunAsync(inner(), nullptr, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
    // The macro's context goes along as in ReadFromNorvane, and the 0 after Details is again the
    // window handle, here none.
    return inner()->performReadFromFile(CallingMacroContext(), options, filename, fields_,
                                        FieldsPerLine, Details, 0, evid, waiter);
  });
}

HRESULT MDatabase::performReadFromFile(std::int32_t, std::int32_t, BSTR, BSTR, std::int32_t, BSTR,
                                       std::int32_t, std::int32_t, INorvaneWaitForSTA** pRet) {
  return Refuse(pRet);
}

HRESULT MDatabase::Download(BSTR filename, std::int32_t options) {
  if (HRESULT level = CheckLevel(kLevelFiles); level != S_OK) return level;
  return RunAsync(inner(), nullptr, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
    // Takes neither a macro context nor a window handle, unlike the two imports, so only the event
    // id and the waiter are added to the script's arguments.
    return inner()->performDownload(filename, options, evid, waiter);
  });
}

HRESULT MDatabase::performDownload(BSTR, std::int32_t, std::int32_t, INorvaneWaitForSTA** pRet) {
  return Refuse(pRet);
}

HRESULT MDatabase::Upload(BSTR filename, std::int32_t options, BSTR MasterPassword,
                          BSTR encryptionKey) {
  if (HRESULT level = CheckLevel(kLevelFiles); level != S_OK) return level;
  return RunAsync(inner(), nullptr, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
    return inner()->performUpload(filename, options, MasterPassword, encryptionKey, evid, waiter);
  });
}

HRESULT MDatabase::performUpload(BSTR, std::int32_t, BSTR, BSTR, std::int32_t,
                                 INorvaneWaitForSTA** pRet) {
  return Refuse(pRet);
}

HRESULT MDatabase::ListIndex(BSTR field_, VARIANT searchString, std::int32_t options,
                             std::int16_t fuzziness, std::int16_t fuzzSkip, BSTR* pRet) {
  // Tested here because a null text pointer means a listing to a file further down. The IndexList
  // then says: no file, no file options, this field, not the kept searches.
  if (pRet == nullptr) return E_POINTER;
  return ListIndexThrough(inner(), IndexList{nullptr, 0, field_, false}, searchString, options,
                          fuzziness, fuzzSkip, pRet);
}

HRESULT MDatabase::ListIndexToFile(std::int32_t outputOptions, BSTR filename, BSTR field_,
                                   VARIANT searchString, std::int32_t options,
                                   std::int16_t fuzziness, std::int16_t fuzzSkip) {
  // ListIndexThrough makes no level check of its own, so the check must come before it. The null
  // at the end drops the text, since the list goes to the file.
  if (HRESULT level = CheckLevel(kLevelFiles); level != S_OK) return level;
  return ListIndexThrough(inner(), IndexList{filename, outputOptions, field_, false}, searchString,
                          options, fuzziness, fuzzSkip, nullptr);
}

HRESULT MDatabase::performListIndex(BSTR, std::int32_t, BSTR, VARIANT, VARIANT_BOOL, std::int32_t,
                                    std::int16_t, std::int16_t, std::int32_t,
                                    INorvaneWaitForSTA** pRet) {
  // Takes a file name but checks no level, so it has to stay refused: otherwise a macro could
  // write a listing without passing the check in ListIndexToFile.
  return Refuse(pRet);
}

HRESULT MDatabase::get_SafetyLevel(BSTR* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->get_SafetyLevel(pVal); });
}

HRESULT MDatabase::NextIndexTerm(BSTR field_, VARIANT searchString, std::int32_t options,
                                 BSTR* pRet) {
  // As with ListIndex, a null result pointer must be caught before RunAsync, which would take it
  // as a wish for no text.
  if (pRet == nullptr) return E_POINTER;
  return RunAsync(inner(), pRet, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
    return inner()->performNextIndexTerm(field_, searchString, options, evid, waiter);
  });
}

HRESULT MDatabase::performNextIndexTerm(BSTR, VARIANT, std::int32_t, std::int32_t,
                                        INorvaneWaitForSTA** pRet) {
  return Refuse(pRet);
}

HRESULT MDatabase::ListKept(VARIANT searchString, std::int32_t options, std::int16_t fuzziness,
                            std::int16_t fuzzSkip, BSTR* pRet) {
  if (pRet == nullptr) return E_POINTER;
  // Shares the index listing's path: the field is null and kept is true, so performListIndex
  // receives VARIANT_TRUE for bKeptSearch and no field name.
  return ListIndexThrough(inner(), IndexList{nullptr, 0, nullptr, true}, searchString, options,
                          fuzziness, fuzzSkip, pRet);
}

HRESULT MDatabase::ListKeptToFile(std::int32_t outputOptions, BSTR filename, VARIANT searchString,
                                  std::int32_t options, std::int16_t fuzziness,
                                  std::int16_t fuzzSkip) {
  // Same rule as ListIndexToFile: the level is checked before the file name goes any further.
  if (HRESULT level = CheckLevel(kLevelFiles); level != S_OK) return level;
  return ListIndexThrough(inner(), IndexList{filename, outputOptions, nullptr, true}, searchString,
                          options, fuzziness, fuzzSkip, nullptr);
}

// ---- Databases.

MDatabases::MDatabases(Databases* inner) : ScriptWrapper(&g_databasesClass, inner) {}

MDatabases* MDatabases::create(Databases* inner) {
  auto* made = new (std::nothrow) MDatabases(inner);
  // A null inner is allowed, as putS can supply the collection later; in that case there is no
  // reference to drop.
  if (made == nullptr && inner != nullptr) inner->Release();
  return made;
}

HRESULT MDatabases::get_Application(_Application** pVal) {
  return ForwardObject(inner(), pVal,
                       [&](_Application** raw) { return inner()->get_Application(raw); });
}

HRESULT MDatabases::get_Count(std::int32_t* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->get_Count(pVal); });
}

HRESULT MDatabases::get_Item(VARIANT Index, Database** pVal) {
  // The index is passed on untouched, so the inner object decides which kinds of value it accepts.
  // FetchDatabase relies on it taking a VT_I4.
  return WrapResult<Database>(
      inner(), pVal, [&](Database** raw) { return inner()->get_Item(Index, raw); }, &WrapDatabase);
}

HRESULT MDatabases::get__NewEnum(IUnknown** pVal) {
  // The enumerator is given this face and not the inner collection, so each element is fetched
  // through get_Item and reaches the script as a face.
  return DatabasesEnumerator::create(this, pVal);
}

HRESULT MDatabases::putS(Databases* p) { return takeFrameObject(p); }

IClassFactory* MakeDatabasesFactory() { return WrapperFactory<MDatabases>::make(); }

}  // namespace norvane::scripting
