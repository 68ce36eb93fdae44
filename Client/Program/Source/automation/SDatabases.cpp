#include "Client/Program/Source/automation/SDatabases.h"

#include <new>
#include <string>

#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/automation/SDatabase.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/services/text/AnsiText.h"

namespace norvane::automation {
namespace {

ClassTypeInfo gDatabasesType{IID_Databases};

// The index as 8-bit text, the way a name is compared.
bool IndexText(const VARIANT& index, std::string* out) {
  VARIANT text;
  VariantInit(&text);
  if (VariantChangeType(&text, &index, 0, VT_BSTR) != S_OK) return false;
  *out = Utf16ToAnsiText(std::u16string_view(text.bstrVal != nullptr ? text.bstrVal : u"",
                                             SysStringLen(text.bstrVal)));
  VariantClear(&text);
  return true;
}

}  // namespace

SDatabases::SDatabases() : CountedFrameDispatch(&gDatabasesType) {}

SDatabases* SDatabases::create() { return new (std::nothrow) SDatabases(); }

HRESULT SDatabases::get_Application(_Application** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return SApplication::instance().QueryInterface(IID__Application, reinterpret_cast<void**>(pVal));
}

HRESULT SDatabases::get_Count(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = static_cast<std::int32_t>(selection::LFCB::countOpen());
  return S_OK;
}

HRESULT SDatabases::get_Item(VARIANT Index, Database** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  SDatabase* found = nullptr;
  VARIANT number;
  VariantInit(&number);
  if (VariantChangeType(&number, &Index, 0, VT_I4) == S_OK) found = SDatabase::at(number.lVal - 1);
  std::string name;
  if (found == nullptr && IndexText(Index, &name)) found = SDatabase::findByName(name.c_str());
  if (found == nullptr) return DISP_E_BADINDEX;
  found->AddRef();
  *pVal = found;
  return S_OK;
}

HRESULT SDatabases::get__NewEnum(IUnknown** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  std::int32_t count = 0;
  (void)get_Count(&count);
  auto* enumerator = new (std::nothrow) DatabasesEnumerator(this, 0, count);
  if (enumerator == nullptr) return E_OUTOFMEMORY;
  *pVal = enumerator;
  return S_OK;
}

HRESULT SDatabases::putS(Databases*) { return E_UNEXPECTED; }

// ---- the enumerator.

DatabasesEnumerator::DatabasesEnumerator(SDatabases* collection, std::int32_t position,
                                         std::int32_t count)
    : collection_(collection), position_(position), count_(count) {
  collection_->AddRef();
}

DatabasesEnumerator::~DatabasesEnumerator() { collection_->Release(); }

HRESULT DatabasesEnumerator::QueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!(iid == IID_IUnknown) && !(iid == IID_IEnumVARIANT)) return E_NOINTERFACE;
  *out = static_cast<IEnumVARIANT*>(this);
  AddRef();
  return S_OK;
}

ULONG DatabasesEnumerator::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT DatabasesEnumerator::Next(ULONG count, VARIANT* values, ULONG* fetched) {
  if (fetched != nullptr) *fetched = 0;
  if (values == nullptr && count > 0) return E_POINTER;
  for (ULONG i = 0; i < count; ++i) VariantInit(&values[i]);
  for (ULONG i = 0; i < count; ++i) {
    if (position_ >= count_) return S_FALSE;
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = position_ + 1;
    Database* item = nullptr;
    const HRESULT hr = collection_->get_Item(index, &item);
    if (FAILED(hr)) {
      for (ULONG j = 0; j < count; ++j) VariantClear(&values[j]);
      if (fetched != nullptr) *fetched = 0;
      return hr;
    }
    values[i].vt = VT_DISPATCH;
    values[i].pdispVal = item;
    ++position_;
    if (fetched != nullptr) *fetched = i + 1;
  }
  return S_OK;
}

HRESULT DatabasesEnumerator::Skip(ULONG count) {
  const std::int64_t target = std::int64_t{position_} + count;
  if (target >= count_) {
    position_ = count_;
    return S_FALSE;
  }
  position_ = static_cast<std::int32_t>(target);
  return S_OK;
}

HRESULT DatabasesEnumerator::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT DatabasesEnumerator::Clone(IEnumVARIANT** copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = new (std::nothrow) DatabasesEnumerator(collection_, position_, count_);
  return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace norvane::automation
