/*
 * Describes the fields of a database's format file to automation callers: position, number, name,
 * description, index mode and type. The collection turns an index into a field number and makes a
 * new definition object for it on each request. Nothing is cached, so each property is read from
 * the format file when it is asked for. Both classes pair TakeUses in the constructor with
 * DropUses in the destructor, which keeps the file and the layout alive behind their plain
 * pointers.
 */
#include "Client/Program/Source/automation/SFieldDefinitions.h"

#include <new>
#include <string>

#include "Client/Program/Source/automation/FieldOrder.h"
#include "Client/Program/Source/automation/PositionEnumerator.h"
#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Platform/com/Variant.h"

namespace norvane::automation {
namespace {

ClassTypeInfo gFieldDefinitionType{IID_FieldDefinition};
ClassTypeInfo gFieldDefinitionsType{IID_FieldDefinitions};

// The attribute word's bits of a picture field and the byte's of an
// object field.
constexpr std::uint16_t kPictureFieldBits = 0x480;
// Both masks contain 0x80, so a test must compare with the whole mask: 0x80 alone is neither a
// picture nor an object field.
constexpr std::uint16_t kObjectFieldBits = 0xA0;
// English (United Kingdom): the texts of numbers the system reads.
constexpr LCID kTextLocale = 2057;

// A null text becomes an empty string, so callers may pass on what the format file returns without
// a check.
HRESULT ReturnAnsiText(const char* text, BSTR* out) {
  const std::u16string wide = AnsiToUtf16Text(text != nullptr ? text : "");
  *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Called by the enumerator with the face that get__NewEnum gave it. The cast goes through the
// interface to the class, so it holds only for an SFieldDefinitions.
HRESULT DefinitionsItem(IDispatch* collection, std::int32_t position, IDispatch** out) {
  FieldDefinition* item = nullptr;
  const HRESULT hr = static_cast<SFieldDefinitions*>(static_cast<FieldDefinitions*>(collection))
                         ->definitionAt(position, &item);
  *out = item;
  return hr;
}

// The file must not be null, the layout may be. Each call needs one DropUses with the same two
// pointers.
void TakeUses(FormatFile* file, Format* format) {
  file->addRef();
  if (format != nullptr) format->addRef();
}

void DropUses(FormatFile* file, Format* format) {
  if (format != nullptr) format->release();
  file->release();
}

}  // namespace

// ---- SFieldDefinition

SFieldDefinition::SFieldDefinition(FormatFile* file, Format* format, std::uint16_t field)
    : CountedFrameDispatch(&gFieldDefinitionType), file_(file), format_(format), field_(field) {
  TakeUses(file_, format_);
}

SFieldDefinition::~SFieldDefinition() { DropUses(file_, format_); }

SFieldDefinition* SFieldDefinition::create(FormatFile* file, Format* format, std::uint16_t field) {
  return new (std::nothrow) SFieldDefinition(file, format, field);
}

HRESULT SFieldDefinition::get_Application(_Application** pVal) {
  return SApplication::applicationFace(pVal);
}

HRESULT SFieldDefinition::get_Index(std::int32_t* pVal) {
  // Positions count from 0 inside and from 1 outside; a field that is not in the order comes out
  // as 0.
  if (pVal == nullptr) return E_POINTER;
  *pVal = PositionOfField(file_, format_, field_) + 1;
  return S_OK;
}

HRESULT SFieldDefinition::get_InternalNumber(std::int16_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = static_cast<std::int16_t>(field_);
  return S_OK;
}

HRESULT SFieldDefinition::get_Name(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  const char* name = file_->getFieldName(field_);
  // A field without a name is an error here, while a missing description is returned as an empty
  // text.
  if (name == nullptr || *name == '\0') return E_OUTOFMEMORY;
  return ReturnAnsiText(name, pVal);
}

HRESULT SFieldDefinition::get_Description(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return ReturnAnsiText(file_->getFieldDescription(field_), pVal);
}

HRESULT SFieldDefinition::get_IndexMode(std::int16_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  // Field 0 passes this range check, unlike in get_Type, which takes numbers from 1 only. The
  // count itself is already out of range.
  const std::uint16_t attributes = file_->fieldAttributes(field_);
  *pVal = field_ < file_->getFieldCount() && IsDefinedField(attributes)
              ? static_cast<std::int16_t>(attributes & 3)
              : std::int16_t{-1};
  return S_OK;
}

HRESULT SFieldDefinition::get_Type(std::int16_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  const std::uint16_t attributes = file_->fieldAttributes(field_);
  const bool numbered = field_ >= 1 && field_ < file_->getFieldCount();
  // The format file's own picture field is an image whatever its bits are. Pictures are tested
  // before objects, so attributes of 0x4A0, which satisfy both masks, give an image.
  if (field_ == file_->pictureField() ||
      (numbered && (attributes & kPictureFieldBits) == kPictureFieldBits)) {
    *pVal = static_cast<std::int16_t>(qvxFieldTypeImage);
  } else if (numbered && (attributes & kObjectFieldBits) == kObjectFieldBits) {
    *pVal = static_cast<std::int16_t>(qvxFieldTypeObject);
  } else {
    *pVal = static_cast<std::int16_t>(qvxFieldTypeText);
  }
  return S_OK;
}

// ---- SFieldDefinitions

SFieldDefinitions::SFieldDefinitions(FormatFile* file, Format* format)
    : CountedFrameDispatch(&gFieldDefinitionsType), file_(file), format_(format) {
  TakeUses(file_, format_);
}

SFieldDefinitions::~SFieldDefinitions() { DropUses(file_, format_); }

SFieldDefinitions* SFieldDefinitions::create(FormatFile* file, Format* format) {
  return new (std::nothrow) SFieldDefinitions(file, format);
}

HRESULT SFieldDefinitions::get_Application(_Application** pVal) {
  return SApplication::applicationFace(pVal);
}

HRESULT SFieldDefinitions::get_Count(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = CountFieldsInOrder(file_, format_);
  return S_OK;
}

// Serves both get_Item and the enumerator. The layout is handed on so that the new definition's
// Index counts in the order it was found in.
HRESULT SFieldDefinitions::definitionAt(std::int32_t position, FieldDefinition** out) {
  *out = nullptr;
  const std::int32_t field = FieldAtPosition(file_, format_, position);
  if (field < 0) return kHresultInvalidField;
  *out = SFieldDefinition::create(file_, format_, static_cast<std::uint16_t>(field));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SFieldDefinitions::get_Item(VARIANT Index, FieldDefinition** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  VARIANT number;
  VariantInit(&number);
  if (VariantChangeTypeEx(&number, &Index, kTextLocale, 0, VT_I4) == S_OK) {
    // Index 3 asks for position 2. Only a position without a field falls through to the name
    // search; running out of memory is returned at once. So the text 12 means the twelfth field if
    // there is one, and otherwise a field named 12.
    const HRESULT hr = definitionAt(number.lVal - 1, pVal);
    if (hr != kHresultInvalidField) return hr;
  }
  VARIANT text;
  VariantInit(&text);
  if (VariantChangeTypeEx(&text, &Index, kTextLocale, 0, VT_BSTR) != S_OK) {
    return kHresultInvalidField;
  }
  // The name is copied into bytes before VariantClear frees the string it is read from.
  const std::string name = Utf16ToAnsiText(std::u16string_view(
      text.bstrVal != nullptr ? text.bstrVal : u"", SysStringLen(text.bstrVal)));
  VariantClear(&text);
  const std::uint16_t field = file_->findField(name.c_str());
  if (field == kNoSuchField) return kHresultInvalidField;
  *pVal = SFieldDefinition::create(file_, format_, field);
  return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SFieldDefinitions::get__NewEnum(IUnknown** pVal) {
  // get_Count fails only for a null pointer, so its result needs no check. The enumerator keeps
  // this count, even if the fields change later.
  std::int32_t count = 0;
  (void)get_Count(&count);
  return NewPositionEnumerator(face(), &DefinitionsItem, count, pVal);
}

}  // namespace norvane::automation
