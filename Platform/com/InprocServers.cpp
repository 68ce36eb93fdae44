// In-process servers: libraries loaded with dlopen from the path registered
// for a class, kept loaded until CoFreeUnusedLibraries finds that they allow
// their unloading.

#include <dlfcn.h>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/com/Com.h"
#include "Platform/com/ComRuntime.h"
#include "Platform/com/CreationGate.h"
#include "Platform/com/LocalServerRegistry.h"

namespace {

struct InprocLibrary {
  std::string path;
  void* handle;
  DllGetClassObjectFunction getClassObject;
  DllCanUnloadNowFunction canUnloadNow;
};

// Held while a library's entry points run, so that no thread unloads a
// library another one is calling. Recursive: a library's class object may
// itself create objects of other in-process classes.
std::recursive_mutex g_librariesMutex;
std::vector<InprocLibrary> g_libraries;

HRESULT loadLibrary(const std::string& path, InprocLibrary** library) {
  for (InprocLibrary& loaded : g_libraries) {
    if (loaded.path == path) {
      *library = &loaded;
      return S_OK;
    }
  }
  // Only an absolute path: a bare name would be looked for along the
  // loader's search path, where another library could stand in for it.
  if (path.empty() || path[0] != '/') return CO_E_DLLNOTFOUND;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return CO_E_DLLNOTFOUND;
  auto getClassObject =
      reinterpret_cast<DllGetClassObjectFunction>(::dlsym(handle, "DllGetClassObject"));
  auto canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction>(::dlsym(handle, "DllCanUnloadNow"));
  if (getClassObject == nullptr || canUnloadNow == nullptr) {
    ::dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  g_libraries.push_back(InprocLibrary{path, handle, getClassObject, canUnloadNow});
  *library = &g_libraries.back();
  return S_OK;
}

}  // namespace

HRESULT UngatedCoGetClassObject(const CLSID& clsid, DWORD clsctx, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!com_internal::threadInitialized()) return CO_E_NOTINITIALIZED;
  if ((clsctx & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER)) == 0) return E_INVALIDARG;
  std::string path;
  HRESULT hr =
      (clsctx & CLSCTX_INPROC_SERVER) != 0 ? LookupInprocServer(clsid, &path) : REGDB_E_CLASSNOTREG;
  if (hr == REGDB_E_CLASSNOTREG && (clsctx & CLSCTX_LOCAL_SERVER) != 0) {
    return com_internal::localClassObject(clsid, iid, object);
  }
  if (FAILED(hr)) return hr;
  std::lock_guard<std::recursive_mutex> lock(g_librariesMutex);
  InprocLibrary* library = nullptr;
  hr = loadLibrary(path, &library);
  if (FAILED(hr)) return hr;
  return library->getClassObject(clsid, iid, object);
}

void CoFreeUnusedLibraries() {
  std::lock_guard<std::recursive_mutex> lock(g_librariesMutex);
  std::erase_if(g_libraries, [](const InprocLibrary& library) {
    if (library.canUnloadNow() != S_OK) return false;
    ::dlclose(library.handle);
    return true;
  });
}
