/*
 * Serves the collection of open databases to scripts, by count, by index and by enumeration. The
 * collection object keeps no list of its own here: the count is asked of LFCB and items are looked
 * up in SDatabase's list at each call. Enumeration goes back through get_Item, so both ways of
 * reading share one lookup and one reference rule.
 */
#include "Client/Program/Source/automation/SDatabases.h"

#include <new>
#include <string>

#include "Client/Program/Source/automation/PositionEnumerator.h"
#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/automation/SDatabase.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/services/text/AnsiText.h"

namespace norvane::automation {
namespace {

ClassTypeInfo gDatabasesType{IID_Databases};

// Turns the enumerator's position from 0 into the index from 1 that get_Item takes: position 0
// asks for index 1, which get_Item looks up as at(0). On failure *out is null.
HRESULT DatabasesItem(IDispatch* collection, std::int32_t position, IDispatch** out) {
  VARIANT index;
  VariantInit(&index);
  index.vt = VT_I4;
  index.lVal = position + 1;
  Database* item = nullptr;
  const HRESULT hr = static_cast<Databases*>(collection)->get_Item(index, &item);
  *out = item;
  return hr;
}

// The index as 8-bit text, the way a name is compared.
bool IndexText(const VARIANT& index, std::string* out) {
  VARIANT text;
  VariantInit(&text);
  if (VariantChangeType(&text, &index, 0, VT_BSTR) != S_OK) return false;
  *out = Utf16ToAnsiText(std::u16string_view(text.bstrVal != nullptr ? text.bstrVal : u"",
                                             SysStringLen(text.bstrVal)));
  // Frees the string that the conversion allocated; the text has been copied by now.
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

// A number is tried before a name, so the text "2" means the second database, and one named "2" is
// sought only when that position is empty.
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
  // Neither lookup adds a reference, so the caller's is added here.
  found->AddRef();
  *pVal = found;
  return S_OK;
}

HRESULT SDatabases::get__NewEnum(IUnknown** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  std::int32_t count = 0;
  (void)get_Count(&count);
  auto* enumerator = new (std::nothrow) PositionEnumerator(face(), &DatabasesItem, 0, count);
  if (enumerator == nullptr) return E_OUTOFMEMORY;
  *pVal = enumerator;
  return S_OK;
}

HRESULT SDatabases::putS(Databases*) { return E_UNEXPECTED; }

}  // namespace norvane::automation
