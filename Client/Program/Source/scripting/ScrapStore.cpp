/*
 * Keeps a process-wide array of VARIANTs behind one mutex. Both writers first build a value they
 * own outside the lock and then swap it into the slot through ReplaceScrap. A reader gets its own
 * copy, made under the lock. Displaced values are cleared once the lock is given up.
 */
#include "Client/Program/Source/scripting/ScrapStore.h"

#include <mutex>
#include <vector>

namespace norvane::scripting {

namespace {

std::mutex g_scrapLock;
VARIANT g_scrap[kScrapSlots] = {};

// A copy of value with references resolved.
HRESULT CopyResolved(VARIANT* dest, const VARIANT* value) {
  VariantInit(dest);
  if ((value->vt & VT_BYREF) == 0) return VariantCopy(dest, value);
  // Removing the flag leaves the type of the target: VT_BYREF | VT_I4 (0x4003) becomes VT_I4 (3),
  // the type the last line converts to.
  const VARTYPE base = static_cast<VARTYPE>(value->vt & ~VT_BYREF);
  if (value->byref == nullptr) return E_POINTER;
  if (base == VT_VARIANT) return CopyResolved(dest, static_cast<const VARIANT*>(value->byref));
  if (base == VT_DISPATCH) {
    VARIANT object;
    VariantInit(&object);
    object.vt = VT_DISPATCH;
    // The pointer is only borrowed: VariantCopy adds the reference that dest owns, so the local is
    // not cleared. A null object passes through here and is turned down by LetScrap.
    object.pdispVal = *static_cast<IDispatch**>(value->byref);
    return VariantCopy(dest, &object);
  }
  return VariantChangeTypeEx(dest, value, 2048, 0, base);
}

bool ScrapIndexValid(std::int32_t index) { return index >= 1 && index <= kScrapSlots; }

// Takes over the contents of value bit by bit, so the caller must not clear it afterwards. The
// index must already have been checked, as 1 maps to element 0 and 100 to element 99.
void ReplaceScrap(std::int32_t index, VARIANT* value) {
  VARIANT old;
  {
    std::lock_guard<std::mutex> lock(g_scrapLock);
    old = g_scrap[index - 1];
    g_scrap[index - 1] = *value;
  }
  VariantClear(&old);
}

}  // namespace

HRESULT GetScrap(std::int32_t index, VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  VariantInit(value);
  if (!ScrapIndexValid(index)) return DISP_E_BADINDEX;
  std::lock_guard<std::mutex> lock(g_scrapLock);
  return VariantCopy(value, &g_scrap[index - 1]);
}

HRESULT LetScrap(std::int32_t index, VARIANT newValue) {
  if (!ScrapIndexValid(index)) return DISP_E_BADINDEX;
  VARIANT value;
  VariantInit(&value);
  if (HRESULT hr = CopyResolved(&value, &newValue); FAILED(hr)) return hr;
  if (value.vt == VT_DISPATCH) {
    IDispatch* object = value.pdispVal;
    if (object == nullptr) return DISP_E_TYPEMISMATCH;
    VARIANT fallback;
    VariantInit(&fallback);
    DISPPARAMS none{};
    const HRESULT hr =
        object->Invoke(0, IID_NULL, 2048, DISPATCH_PROPERTYGET, &none, &fallback, nullptr, nullptr);
    // The object is released only after its default value has been read. On failure the slot still
    // holds its former value.
    VariantClear(&value);
    if (FAILED(hr)) return hr;
    value = fallback;
  }
  ReplaceScrap(index, &value);
  return S_OK;
}

HRESULT SetScrap(std::int32_t index, IDispatch* newValue) {
  if (!ScrapIndexValid(index)) return DISP_E_BADINDEX;
  VARIANT value;
  VariantInit(&value);
  if (newValue != nullptr) {
    newValue->AddRef();
    value.vt = VT_DISPATCH;
    value.pdispVal = newValue;
  }
  ReplaceScrap(index, &value);
  return S_OK;
}

void EmptyObjectScraps() {
  // The objects are released outside the lock: a release may run anything.
  std::vector<VARIANT> objects;
  {
    std::lock_guard<std::mutex> lock(g_scrapLock);
    for (VARIANT& slot : g_scrap) {
      if (slot.vt != VT_DISPATCH) continue;
      objects.push_back(slot);
      // Marks the slot empty without releasing anything, because the reference now belongs to the
      // entry in the vector.
      VariantInit(&slot);
    }
  }
  for (VARIANT& object : objects) VariantClear(&object);
}

}  // namespace norvane::scripting
