// Objects made or found by name for the macros of either language.

#include "Platform/script/ScriptObjects.h"

#include <string>

#include "Platform/com/Com.h"
#include "Platform/com/CreationGate.h"
#include "Platform/com/Moniker.h"
#include "Platform/com/RunningObjectTable.h"
#include "Platform/script/VbsFileSystem.h"
#include "Platform/script/VbsSyntax.h"

namespace norvane {

namespace {

// Resolves a name to an object a script can call, by creating it, by looking it up in the running
// object table, or by asking for a class's active object. Class names pass through ClassOfName
// first, so an unknown one fails before anything is created or searched. Whatever the route, the
// caller receives an IDispatch or a failure code.
HRESULT ClassOfName(std::u16string_view name, CLSID* clsid) {
  if (GuidFromString(name, clsid)) return S_OK;
  // CLSIDFromProgID needs a terminated string, which a view does not promise, hence the copy.
  const std::u16string text(name);
  return CLSIDFromProgID(text.c_str(), clsid);
}

// Takes over the reference to found and releases it on both outcomes. Success is judged by the
// pointer, so callers must have set *object to null beforehand.
HRESULT AsDispatch(IUnknown* found, IDispatch** object) {
  found->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(object));
  found->Release();
  return *object != nullptr ? S_OK : E_NOINTERFACE;
}

HRESULT CreateOfClass(const CLSID& clsid, IDispatch** object) {
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                IID_IDispatch, reinterpret_cast<void**>(object));
  if (FAILED(hr)) return hr;
  return *object != nullptr ? S_OK : E_NOINTERFACE;
}

}  // namespace

HRESULT CreateScriptObject(std::u16string_view name, IDispatch** object) {
  *object = nullptr;
  // Tested before any class lookup, so this object is made without consulting the registry.
  if (EqualVbsNames(name, kVbsFileSystemProgId)) {
    *object = NewVbsFileSystemObject();
    return S_OK;
  }
  CLSID clsid{};
  const HRESULT hr = ClassOfName(name, &clsid);
  if (FAILED(hr)) return hr;
  return CreateOfClass(clsid, object);
}

HRESULT GetScriptObject(std::u16string_view path, IDispatch** object) {
  *object = nullptr;
  if (path.empty()) return E_INVALIDARG;
  std::u16string item(path);
  IMoniker* moniker = nullptr;
  IRunningObjectTable* table = nullptr;
  IUnknown* found = nullptr;
  HRESULT hr = CreateItemMoniker(u"!", item.c_str(), &moniker);
  if (SUCCEEDED(hr)) hr = GetRunningObjectTable(0, &table);
  if (SUCCEEDED(hr)) hr = table->GetObject(moniker, &found);
  // The moniker served just for the lookup and is released whether or not that succeeded.
  if (moniker != nullptr) moniker->Release();
  if (FAILED(hr) || found == nullptr) return FAILED(hr) ? hr : E_FAIL;
  return AsDispatch(found, object);
}

HRESULT GetScriptObjectOfClass(const std::u16string_view* path, std::u16string_view className,
                               IDispatch** object) {
  *object = nullptr;
  if (path != nullptr && !path->empty()) return E_INVALIDARG;
  CLSID clsid{};
  HRESULT hr = ClassOfName(className, &clsid);
  if (FAILED(hr)) return hr;
  // A null path and an empty one differ: empty creates a new object, null goes on to the active
  // one.
  if (path != nullptr) return CreateOfClass(clsid, object);
  IUnknown* found = nullptr;
  hr = GetActiveObject(clsid, nullptr, &found);
  if (FAILED(hr) || found == nullptr) return FAILED(hr) ? hr : E_FAIL;
  return AsDispatch(found, object);
}

}  // namespace norvane
