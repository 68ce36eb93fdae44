/*
 * Reads and writes the text of a record's fields for a script, and holds the script thread until a
 * field's data has arrived. The centre is the loop in readText: it tries the direct getter, notes
 * in textPending_ that the data is missing, has StartGetText signal an event, waits and tries
 * again. The text length and the images depend on the same data and use that loop to wait for it.
 * An object assigned to a text property is caught in Invoke and copied as text by writeObject. The
 * collection hands out its items as field faces.
 */
#include "Client/Program/Source/scripting/MField.h"

#include "Client/Program/Source/scripting/WrapperEnumerator.h"
#include "Platform/com/EventHandles.h"
#include "Platform/com/Variant.h"

namespace norvane::scripting {
namespace {

WrapperClass g_fieldClass{automation::IID_field};
WrapperClass g_fieldsClass{automation::IID_fields};

// The dispatch ids of the three texts.
constexpr DISPID kDispidText = 0;
// These ids must agree with those of the field interface, because Invoke compares the incoming
// member with them to recognise a text assignment.
constexpr DISPID kDispidTextWithIndex = 0x18b;
constexpr DISPID kDispidTextNoIndex = 0x18a;

// How long a read waits before it asks again when the frame thread's
// answer did not tell whether the text is on its way (a pending status
// reads as S_OK across the apartments).
constexpr std::uint32_t kTextRecheckMilliseconds = 250;

// The fields' Item with an index from 1.
HRESULT FetchField(MFields* collection, std::int32_t index, IDispatch** out) {
  VARIANT at;
  VariantInit(&at);
  at.vt = VT_I4;
  at.lVal = index;
  field* element = nullptr;
  const HRESULT hr = collection->get_Item(at, &element);
  *out = element;
  return hr;
}

using FieldsEnumerator = WrapperEnumerator<MFields, &FetchField>;

// The object a property put carries, else null.
IDispatch* ObjectOf(const VARIANT& value) {
  // The pointer is borrowed, with no reference added, so it is good only as long as the variant. A
  // variant inside a variant is followed down to the object.
  if (value.vt == VT_DISPATCH) return value.pdispVal;
  if (value.vt == (VT_DISPATCH | VT_BYREF)) return *static_cast<IDispatch**>(value.byref);
  if (value.vt == (VT_VARIANT | VT_BYREF)) return ObjectOf(*static_cast<VARIANT*>(value.byref));
  return nullptr;
}

// Looks at the type and not at the pointer: a VT_DISPATCH holding null counts as an object here,
// while ObjectOf gives null for it. writeObject answers that case with DISP_E_TYPEMISMATCH.
bool CarriesObject(const VARIANT& value) {
  if (value.vt == VT_DISPATCH || value.vt == (VT_DISPATCH | VT_BYREF)) return true;
  return value.vt == (VT_VARIANT | VT_BYREF) && CarriesObject(*static_cast<VARIANT*>(value.byref));
}

// The cast down from IDispatch is unchecked, so this maker may be registered only for the kind
// whose proxies really are fields.
IDispatch* WrapFields(IDispatch* inner) {
  return MFields::create(static_cast<fields*>(static_cast<IDispatch*>(inner)));
}

IDispatch* WrapWindows(IDispatch* inner) {
  return MWindows::create(static_cast<Windows*>(static_cast<IDispatch*>(inner)));
}

}  // namespace

// Must run before WrapByMaker is asked for either kind, for instance by MDatabase::get_Windows.
// The maker for kImages, which get_Images needs, is not set here.
void InstallWindowAndFieldFaces() {
  SetWrapperMaker(WrapperKind::kWindows, &WrapWindows);
  SetWrapperMaker(WrapperKind::kFields, &WrapFields);
}

// ---- field.

MField::MField(field* inner) : ScriptWrapper(&g_fieldClass, inner) {}

MField* MField::create(field* inner) {
  auto* made = new (std::nothrow) MField(inner);
  if (made == nullptr && inner != nullptr) inner->Release();
  return made;
}

// Format 0 reads without the index, 1 with it, and any other value, such as the -1 of get_Text,
// uses the inner object's get_Text.
HRESULT MField::readText(std::int32_t format, BSTR* out) {
  if (HRESULT cleared = ClearOut(out); cleared != S_OK) return cleared;
  if (inner() == nullptr) return E_FAIL;
  for (;;) {
    // While the flag is set the direct getter is skipped and the loop goes straight to
    // StartGetText. A failed or interrupted wait leaves it set, so the next read resumes there.
    if (!textPending_.load()) {
      HRESULT hr = format == 0   ? inner()->get_TextNoIndex(out)
                   : format == 1 ? inner()->get_TextWithIndex(out)
                                 : inner()->get_Text(out);
      if (hr != kHresultFieldsNotLoaded) return ReportForScript(hr);
      textPending_ = true;
    }
    // Each round makes its own event, and every path below closes the handle before it returns or
    // loops.
    EventHandle arrival = 0;
    if (CreateEventHandle(true, false, &arrival) != S_OK) return E_OUTOFMEMORY;
    BSTR text = nullptr;
    const HRESULT started =
        inner()->StartGetText(static_cast<std::int32_t>(arrival), format, &text);
    // A text that is already there ends the read without a wait; its ownership passes to the
    // caller.
    if (FAILED(started) || text != nullptr) {
      (void)CloseHandle(arrival);
      if (FAILED(started)) return ReportForScript(started);
      textPending_ = false;
      *out = text;
      return S_OK;
    }
    // On its way (or an empty text that came at once: asked again soon).
    std::shared_ptr<platform::Event> event = EventOfHandle(arrival);
    // The shared pointer keeps the event alive during the wait. S_OK without a text is ambiguous,
    // so that wait ends after 250 ms; any other success code means the text is coming, and the
    // wait has no limit.
    HRESULT waited = event != nullptr
                         ? WaitOrInterrupt(event.get(), started == S_OK ? kTextRecheckMilliseconds
                                                                        : platform::kInfinite)
                         : E_HANDLE;
    (void)CloseHandle(arrival);
    // A timeout counts as an arrival: the flag is cleared and the getter is asked again. If the
    // data is still missing, the getter says so and a new round begins with a new event.
    if (waited == kWaitTimedOut) waited = S_OK;
    if (waited != S_OK) return waited == kWaitFailed ? E_FAIL : waited;
    textPending_ = false;
  }
}

HRESULT MField::get_Text(BSTR* pVal) { return readText(-1, pVal); }

HRESULT MField::get_TextNoIndex(BSTR* pVal) { return readText(0, pVal); }

HRESULT MField::get_TextWithIndex(BSTR* pVal) { return readText(1, pVal); }

// If the length is not available, the flag is set and the next round calls readText, which then
// starts at StartGetText, waits and clears the flag. After that the length is asked for again.
HRESULT MField::get_TextLength(std::int32_t* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  if (inner() == nullptr) return E_UNEXPECTED;
  for (;;) {
    if (textPending_.load()) {
      // The text read waits for the field's data.
      BSTR text = nullptr;
      const HRESULT read = readText(-1, &text);
      SysFreeString(text);
      if (FAILED(read)) return read;
    }
    const HRESULT hr = inner()->get_TextLength(pVal);
    if (hr != kHresultFieldsNotLoaded) return ReportForScript(hr);
    textPending_ = true;
  }
}

HRESULT MField::put_Text(BSTR newValue) {
  return Forward(inner(), [&] { return inner()->put_Text(newValue); });
}

HRESULT MField::put_TextWithIndex(BSTR newValue) {
  return Forward(inner(), [&] { return inner()->put_TextWithIndex(newValue); });
}

HRESULT MField::put_TextNoIndex(BSTR newValue) {
  return Forward(inner(), [&] { return inner()->put_TextNoIndex(newValue); });
}

HRESULT MField::Invoke(DISPID member, const IID& iid, LCID locale, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* exception, UINT* argError) {
  // Id 0 is the default member, so assigning to the field without naming a property also counts as
  // a text assignment.
  const bool textPut =
      (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0 &&
      (member == kDispidText || member == kDispidTextWithIndex || member == kDispidTextNoIndex);
  // Only an assignment with exactly one argument that carries an object is handled here; strings,
  // numbers and reads go the usual way through ScriptWrapper.
  if (!textPut || !(iid == IID_NULL) || params == nullptr || params->cArgs != 1 ||
      params->rgvarg == nullptr || !CarriesObject(params->rgvarg[0])) {
    return ScriptWrapper::Invoke(member, iid, locale, flags, params, result, exception, argError);
  }
  // This path bypasses ScriptWrapper::Invoke, so error information left by an earlier call is
  // cleared here and cannot be taken for this one's.
  SetErrorInfo(0, nullptr);
  return writeObject(member, ObjectOf(params->rgvarg[0]), &params->rgvarg[0], locale, flags, params,
                     exception, argError);
}

HRESULT MField::writeObject(DISPID member, IDispatch* object, VARIANT*, LCID locale, WORD flags,
                            DISPPARAMS* params, EXCEPINFO* exception, UINT* argError) {
  if (inner() == nullptr) return E_UNEXPECTED;
  // The calls below go to the inner object directly and not through Forward, so a paused macro is
  // held here.
  if (HRESULT paused = WaitWhilePaused(); FAILED(paused)) return paused;
  if (object == nullptr) return DISP_E_TYPEMISMATCH;
  field* source = nullptr;
  if (FAILED(object->QueryInterface(automation::IID_field, reinterpret_cast<void**>(&source))) ||
      source == nullptr) {
    // Not a field: the frame thread's own setter decides what it makes of
    // it.
    return inner()->Invoke(member, IID_NULL, locale, flags, params, nullptr, exception, argError);
  }
  // Source and target use the same form: id 0x18a copies without the index, while 0x18b and the
  // default id 0 both copy with it.
  const bool plain = member == kDispidTextNoIndex;
  BSTR text = nullptr;
  HRESULT hr = plain ? source->get_TextNoIndex(&text) : source->get_TextWithIndex(&text);
  source->Release();
  // The target is written only after a successful read, so a failed read leaves it unchanged.
  if (SUCCEEDED(hr)) {
    hr = plain ? inner()->put_TextNoIndex(text) : inner()->put_TextWithIndex(text);
  }
  SysFreeString(text);
  return ReportForScript(hr);
}

HRESULT MField::get_Application(_Application** pVal) {
  return ForwardObject(inner(), pVal,
                       [&](_Application** raw) { return inner()->get_Application(raw); });
}

HRESULT MField::get_TextFormat(std::int32_t* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->get_TextFormat(pVal); });
}

HRESULT MField::put_TextFormat(std::int32_t newValue) {
  return Forward(inner(), [&] { return inner()->put_TextFormat(newValue); });
}

HRESULT MField::get_Definition(FieldDefinition** pVal) {
  return ForwardObject(inner(), pVal,
                       [&](FieldDefinition** raw) { return inner()->get_Definition(raw); });
}

HRESULT MField::get_Name(BSTR* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->get_Name(pVal); });
}

// Refused on the face, as is StartGetText: readText does the waiting, and scripts have no event to
// offer.
HRESULT MField::StartWait(std::int32_t) { return E_UNEXPECTED; }

HRESULT MField::StartGetText(std::int32_t, std::int32_t, BSTR* pRet) { return Refuse(pRet); }

HRESULT MField::get_Images(Images** pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  // The field's data first, so that its pictures are there.
  BSTR text = nullptr;
  // The text is wanted only for the wait and is freed at once. If the read fails, the script gets
  // that error and a cleared result.
  const HRESULT read = readText(-1, &text);
  SysFreeString(text);
  if (FAILED(read)) return read;
  return WrapResult<Images>(
      inner(), pVal, [&](Images** raw) { return inner()->get_Images(raw); },
      [](Images* proxy) { return WrapByMaker(WrapperKind::kImages, proxy); });
}

// ---- fields.

MFields::MFields(fields* inner) : ScriptWrapper(&g_fieldsClass, inner) {}

MFields* MFields::create(fields* inner) {
  auto* made = new (std::nothrow) MFields(inner);
  if (made == nullptr && inner != nullptr) inner->Release();
  return made;
}

HRESULT MFields::get_Application(_Application** pVal) {
  return ForwardObject(inner(), pVal,
                       [&](_Application** raw) { return inner()->get_Application(raw); });
}

HRESULT MFields::get_Count(std::int32_t* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->get_Count(pVal); });
}

HRESULT MFields::get_Item(VARIANT Index, field** pVal) {
  return WrapResult<field>(
      inner(), pVal, [&](field** raw) { return inner()->get_Item(Index, raw); },
      [](field* proxy) { return MField::create(proxy); });
}

// Walks this face, so the elements come through get_Item as MField objects.
HRESULT MFields::get__NewEnum(IUnknown** pVal) { return FieldsEnumerator::create(this, pVal); }

HRESULT MFields::get_TextFormat(std::int32_t* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->get_TextFormat(pVal); });
}

HRESULT MFields::put_TextFormat(std::int32_t newValue) {
  return Forward(inner(), [&] { return inner()->put_TextFormat(newValue); });
}

HRESULT MFields::Preload(VARIANT Index) {
  // Does not wait for the data itself; a read that comes too early still waits in readText.
  return Forward(inner(), [&] { return inner()->Preload(Index); });
}

}  // namespace norvane::scripting
