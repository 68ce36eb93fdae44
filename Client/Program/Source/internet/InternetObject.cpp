/*
 * Keeps one process-wide type library and draws each class's type information from it on demand.
 * TypeInfoOf looks in the class's own cache first and goes to the library only when that is empty,
 * so the library has to be set before the first lookup can succeed.
 */
#include "Client/Program/Source/internet/InternetObject.h"

#include "Platform/core/Ref.h"

namespace norvane {

namespace {
std::mutex g_libraryLock;
ITypeLib* g_library = nullptr;
}  // namespace

void SetInternetTypeLibrary(ITypeLib* library) {
  // The new reference is taken before the old one is dropped, so setting the same library again
  // cannot free it.
  if (library != nullptr) library->AddRef();
  ITypeLib* old = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_libraryLock);
    old = g_library;
    g_library = library;
  }
  if (old != nullptr) old->Release();
}

ITypeLib* InternetTypeLibrary() {
  std::lock_guard<std::mutex> guard(g_libraryLock);
  return g_library;
}

ITypeInfo* TypeInfoOf(ClassTypeInfo& classInfo) {
  ITypeInfo* cached = classInfo.info.load();
  if (cached != nullptr) return cached;
  std::lock_guard<std::mutex> guard(classInfo.filling);
  // Another thread may have filled the cache during the wait for the lock.
  cached = classInfo.info.load();
  if (cached != nullptr) return cached;
  ITypeLib* library = InternetTypeLibrary();
  // A failure is not cached, so a later call tries again.
  if (library == nullptr || FAILED(library->GetTypeInfoOfGuid(classInfo.iid, &cached))) {
    return nullptr;
  }
  // Kept for the life of the process.
  classInfo.info.store(cached);
  return cached;
}

HRESULT SetInternetError(HRESULT hr, const char16_t* text) {
  Ref<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.put()))) return E_FAIL;
  create->SetDescription(text != nullptr ? text : u"");
  Ref<IErrorInfo> info;
  if (FAILED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(info.put()))) ||
      !info) {
    return E_FAIL;
  }
  SetErrorInfo(0, info.get());
  return hr;
}

}  // namespace norvane
