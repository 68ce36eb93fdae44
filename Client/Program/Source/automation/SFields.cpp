/*
 * Turns the index an automation caller gives into a list of field numbers and makes field objects
 * from it. FieldListFromIndex first looks through references with View, then sends an array to
 * AddArray and any other value to AddValue, which reads it as positions or names. One index can
 * therefore name several fields, and the resulting object covers them all in the order given. The
 * collection has no reference count of its own: it borrows that of its record.
 */
#include "Client/Program/Source/automation/SFields.h"

#include <cmath>
#include <new>
#include <string>

#include "Client/Program/Source/automation/FieldOrder.h"
#include "Client/Program/Source/automation/FieldTextForms.h"
#include "Client/Program/Source/automation/PositionEnumerator.h"
#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/automation/SDatabase.h"
#include "Client/Program/Source/automation/SFieldDefinitions.h"
#include "Client/Program/Source/automation/SRecord.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Platform/com/SafeArray.h"
#include "Platform/com/Variant.h"

namespace norvane::automation {
namespace {

ClassTypeInfo gFieldsType{IID_fields};

// English (United Kingdom): the texts of numbers the system reads.
constexpr LCID kFieldIndexLocale = 2057;
// The longest field name the format file keeps, in bytes.
constexpr std::size_t kLongestFieldName = 63;

// The value a VARIANT passed by reference points at, as a view that owns
// nothing; a type not read here stays by reference for the conversions.
VARIANT View(const VARIANT& value) {
  // The result shares strings and arrays with the caller's value, so it must not be cleared and
  // must not outlive that value.
  if ((value.vt & VT_BYREF) == 0 || value.byref == nullptr) return value;
  const auto type = static_cast<VARTYPE>(value.vt & ~VT_BYREF);
  if (type == VT_VARIANT) {
    const VARIANT& inner = *static_cast<const VARIANT*>(value.byref);
    // Only one level is followed; a reference inside a reference is left as it came.
    return (inner.vt & VT_BYREF) == 0 ? inner : value;
  }
  VARIANT plain;
  VariantInit(&plain);
  plain.vt = type;
  // Tested before the switch, since a type that still carries the array bit matches none of its
  // cases.
  if ((type & VT_ARRAY) != 0) {
    plain.parray = *static_cast<SAFEARRAY* const*>(value.byref);
    return plain;
  }
  switch (type) {
    case VT_UI1:
      plain.bVal = *static_cast<const std::uint8_t*>(value.byref);
      return plain;
    case VT_I2:
      plain.iVal = *static_cast<const std::int16_t*>(value.byref);
      return plain;
    case VT_I4:
      plain.lVal = *static_cast<const std::int32_t*>(value.byref);
      return plain;
    case VT_R4:
      plain.fltVal = *static_cast<const float*>(value.byref);
      return plain;
    case VT_R8:
      plain.dblVal = *static_cast<const double*>(value.byref);
      return plain;
    case VT_BSTR:
      plain.bstrVal = *static_cast<BSTR const*>(value.byref);
      return plain;
    default:
      return value;
  }
}

bool IsNumberType(VARTYPE type) {
  return type == VT_I2 || type == VT_I4 || type == VT_R4 || type == VT_R8 || type == VT_UI1;
}

// A number's position from 1, fractions cut; false outside the 32-bit range.
bool PositionOfNumber(const VARIANT& value, std::int32_t* out) {
  // A double holds every value of these types exactly, so one range test serves them all.
  double number = 0;
  switch (value.vt) {
    case VT_UI1:
      number = value.bVal;
      break;
    case VT_I2:
      number = value.iVal;
      break;
    case VT_I4:
      number = value.lVal;
      break;
    case VT_R4:
      number = value.fltVal;
      break;
    // Stands for VT_R8: callers must have checked the type with IsNumberType.
    default:
      number = value.dblVal;
      break;
  }
  // Cutting comes before the range test, so 2147483647.5 is still accepted as 2147483647, and 2.9
  // means position 2.
  number = std::trunc(number);
  // Written as a negation so that NaN, for which both comparisons are false, is refused too.
  if (!(number >= -2147483648.0 && number <= 2147483647.0)) return false;
  *out = static_cast<std::int32_t>(number);
  return true;
}

// Takes a position from 1 and looks it up from 0 in the format file's own order, as no layout is
// given.
bool AddPosition(FormatFile* file, std::int32_t position, std::vector<std::uint16_t>* out) {
  const std::int32_t field = FieldAtPosition(file, nullptr, position - 1);
  if (field < 0) return false;
  out->push_back(static_cast<std::uint16_t>(field));
  return true;
}

std::uint16_t FindName(FormatFile* file, std::u16string_view name) {
  std::string bytes = Utf16ToAnsiText(name);
  // Cut after the conversion because the limit is in bytes. A longer name is thus looked up by its
  // first 63 bytes.
  if (bytes.size() > kLongestFieldName) bytes.resize(kLongestFieldName);
  return file->findField(bytes.c_str());
}

// Names separated by commas; empty ones are passed over.
HRESULT AddNames(FormatFile* file, std::u16string_view names, std::vector<std::uint16_t>* out) {
  // From Title,,Year this adds Title and then Year. Spaces are not trimmed, a field named twice is
  // added twice, and a text without names succeeds with nothing added. The first unknown name ends
  // the search with earlier fields already in the list.
  while (!names.empty()) {
    const std::size_t comma = names.find(u',');
    const std::u16string_view name = names.substr(0, comma);
    names = comma == std::u16string_view::npos ? std::u16string_view() : names.substr(comma + 1);
    if (name.empty()) continue;
    const std::uint16_t field = FindName(file, name);
    if (field == kNoSuchField) return kHresultInvalidField;
    out->push_back(field);
  }
  return S_OK;
}

std::u16string_view BstrView(BSTR text) {
  return text != nullptr ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

// One index that is not an array: a number is a position; any other value
// is first a name, then a number, and last a list of names.
HRESULT AddValue(FormatFile* file, const VARIANT& index, std::vector<std::uint16_t>* out) {
  const VARIANT value = View(index);
  // A string is never tried as a position: the text 3 looks for a field named 3.
  // SFieldDefinitions::get_Item differs and tries the number first.
  if (value.vt == VT_BSTR) return AddNames(file, BstrView(value.bstrVal), out);
  std::int32_t position = 0;
  if (IsNumberType(value.vt)) {
    // An actual number is final: if no field stands at that position, no name is tried.
    return PositionOfNumber(value, &position) && AddPosition(file, position, out)
               ? S_OK
               : kHresultInvalidField;
  }
  VARIANT text;
  VariantInit(&text);
  const bool hasText = VariantChangeTypeEx(&text, &value, kFieldIndexLocale, 0, VT_BSTR) == S_OK;
  HRESULT hr = kHresultInvalidField;
  // The whole text is tried as one name first, so a name that contains a comma or reads as a
  // number is found before the text is taken any other way.
  const std::uint16_t named = hasText ? FindName(file, BstrView(text.bstrVal)) : kNoSuchField;
  VARIANT number;
  VariantInit(&number);
  if (named != kNoSuchField) {
    out->push_back(named);
    hr = S_OK;
  } else if (VariantChangeTypeEx(&number, &value, kFieldIndexLocale, 0, VT_I4) == S_OK &&
             AddPosition(file, number.lVal, out)) {
    hr = S_OK;
  } else if (hasText) {
    hr = AddNames(file, BstrView(text.bstrVal), out);
  }
  // Only the text can own memory here; number holds at most an integer, and value is a view of the
  // caller's data.
  VariantClear(&text);
  return hr;
}

// Adds the fields of a one-dimensional array of numbers, strings or variants in element order. An
// empty array adds nothing and succeeds; the first bad element ends the whole call with its error.
HRESULT AddArray(FormatFile* file, const VARIANT& array, std::vector<std::uint16_t>* out) {
  const auto type = static_cast<VARTYPE>(array.vt & ~VT_ARRAY);
  if (!IsNumberType(type) && type != VT_BSTR && type != VT_VARIANT) return E_INVALIDARG;
  if (array.parray == nullptr || SafeArrayGetDim(array.parray) != 1) return E_INVALIDARG;
  std::int32_t low = 0;
  std::int32_t high = -1;
  if (SafeArrayGetLBound(array.parray, 1, &low) != S_OK ||
      SafeArrayGetUBound(array.parray, 1, &high) != S_OK) {
    return E_INVALIDARG;
  }
  // Counts in 64 bits, so that an upper bound of 2147483647 can be passed and the loop ends.
  for (std::int64_t at = low; at <= high; ++at) {
    const auto index = static_cast<std::int32_t>(at);
    VARIANT element;
    VariantInit(&element);
    if (SafeArrayGetElement(array.parray, &index, &element) != S_OK) return E_INVALIDARG;
    HRESULT hr = S_OK;
    if (type != VT_VARIANT && element.vt != type) {
      // An element of another type than the array's own.
      hr = E_INVALIDARG;
    } else {
      hr = AddValue(file, element, out);
    }
    // Cleared before the error check, so that a refused element is freed as well; the list keeps
    // only field numbers.
    VariantClear(&element);
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

// The enumerator's callback: the collection is the face passed in get__NewEnum, hence an SFields.
// The item is null whenever the result is an error.
HRESULT FieldsItem(IDispatch* collection, std::int32_t position, IDispatch** out) {
  field* item = nullptr;
  const HRESULT hr =
      static_cast<SFields*>(static_cast<fields*>(collection))->fieldAt(position, &item);
  *out = item;
  return hr;
}

}  // namespace

// The output is emptied at the start and filled only on success, so after an error its list is
// empty. An empty list can also come with S_OK: from an empty index when there is no picture
// field, from an empty array, or from a text without names.
HRESULT FieldListFromIndex(FormatFile* file, const VARIANT& index, FieldList* out) {
  out->fields.clear();
  out->plainText = false;
  const VARIANT value = View(index);
  if (value.vt == VT_EMPTY) {
    // The field that holds the record's pictures, as text without marks.
    out->plainText = true;
    const int picture = file->pictureField();
    if (picture >= 0) out->fields.push_back(static_cast<std::uint16_t>(picture));
    return S_OK;
  }
  // Nothing of a refused index is kept.
  FieldList list;
  const HRESULT hr = (value.vt & VT_ARRAY) != 0 ? AddArray(file, value, &list.fields)
                                                : AddValue(file, value, &list.fields);
  if (hr == S_OK) out->fields = std::move(list.fields);
  return hr;
}

// ---- SFields

SFields::SFields(SRecord* record, std::int32_t form)
    : FrameDispatch(&gFieldsType), record_(record), form_(form) {}

SFields* SFields::create(SRecord* record, std::int32_t form) {
  return new (std::nothrow) SFields(record, form);
}

// Counting on the record means that holding the collection, or a field made from it, holds the
// record. Nothing here deletes the collection, so its lifetime is the record's business.
ULONG SFields::AddRef() { return record_->AddRef(); }

ULONG SFields::Release() { return record_->Release(); }

HRESULT SFields::get_Application(_Application** pVal) {
  return SApplication::applicationFace(pVal);
}

HRESULT SFields::get_Count(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = CountFieldsInOrder(record_->databaseObject()->formatFile(), nullptr);
  return S_OK;
}

HRESULT SFields::get_Item(VARIANT Index, field** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  FieldList list;
  const HRESULT hr = FieldListFromIndex(record_->databaseObject()->formatFile(), Index, &list);
  if (hr != S_OK) return hr;
  // The empty index always gives text without marks; any other takes the collection's form as it
  // is now.
  const std::int32_t form = list.plainText ? qvxTextNormal : form_;
  *pVal = SField::create(this, std::move(list), form);
  return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The enumerator's way to a field: position from 0, one field to an object, in the collection's
// form.
HRESULT SFields::fieldAt(std::int32_t position, field** out) {
  *out = nullptr;
  const std::int32_t number =
      FieldAtPosition(record_->databaseObject()->formatFile(), nullptr, position);
  if (number < 0) return kHresultInvalidField;
  FieldList list;
  list.fields.push_back(static_cast<std::uint16_t>(number));
  *out = SField::create(this, std::move(list), form_);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SFields::get__NewEnum(IUnknown** pVal) {
  std::int32_t count = 0;
  (void)get_Count(&count);
  // The count is taken once, when the enumerator is made.
  return NewPositionEnumerator(face(), &FieldsItem, count, pVal);
}

HRESULT SFields::get_TextFormat(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = form_;
  return S_OK;
}

HRESULT SFields::put_TextFormat(std::int32_t newValue) {
  if (!IsTextForm(newValue)) return E_INVALIDARG;
  // Affects only field objects made from now on; those already handed out keep the form they were
  // given.
  form_ = newValue;
  return S_OK;
}

HRESULT SFields::Preload(VARIANT Index) { return record_->Preload(Index); }

}  // namespace norvane::automation
