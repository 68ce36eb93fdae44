// The event interface of an object: its class's default source
// interface, found through the class information or the coclass walk of
// its own type library.

#include "Platform/com/ConnectionPoints.h"

namespace {

constexpr int kSourceAndDefault = IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE;

// The implemented interface of a class whose flags, masked to default and
// source, are `wanted`; null when there is none.
ITypeInfo* ImplementedWith(ITypeInfo* coclass, int wanted) {
  TYPEATTR* attr = nullptr;
  if (FAILED(coclass->GetTypeAttr(&attr)) || attr == nullptr) return nullptr;
  const bool isClass = attr->typekind == TKIND_COCLASS;
  const UINT count = attr->cImplTypes;
  coclass->ReleaseTypeAttr(attr);
  if (!isClass) return nullptr;
  for (UINT i = 0; i < count; ++i) {
    int flags = 0;
    HREFTYPE ref = 0;
    ITypeInfo* implemented = nullptr;
    if (FAILED(coclass->GetImplTypeFlags(i, &flags)) || (flags & kSourceAndDefault) != wanted ||
        FAILED(coclass->GetRefTypeOfImplType(i, &ref)) ||
        FAILED(coclass->GetRefTypeInfo(ref, &implemented)) || implemented == nullptr) {
      continue;
    }
    return implemented;
  }
  return nullptr;
}

GUID GuidOf(ITypeInfo* info) {
  GUID guid = GUID_NULL;
  TYPEATTR* attr = nullptr;
  if (SUCCEEDED(info->GetTypeAttr(&attr)) && attr != nullptr) {
    guid = attr->guid;
    info->ReleaseTypeAttr(attr);
  }
  return guid;
}

ITypeInfo* ThroughClassInfo(IUnknown* object) {
  IProvideClassInfo* provider = nullptr;
  if (FAILED(object->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&provider))) ||
      provider == nullptr) {
    return nullptr;
  }
  ITypeInfo* coclass = nullptr;
  ITypeInfo* events = nullptr;
  if (SUCCEEDED(provider->GetClassInfo(&coclass)) && coclass != nullptr) {
    events = ImplementedWith(coclass, kSourceAndDefault);
    coclass->Release();
  }
  provider->Release();
  return events;
}

// In the library of the object's own type information, the coclass whose
// default interface is the object's gives its default source interface.
ITypeInfo* ThroughOwnLibrary(IUnknown* object) {
  IDispatch* dispatch = nullptr;
  if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) ||
      dispatch == nullptr) {
    return nullptr;
  }
  ITypeInfo* own = nullptr;
  ITypeLib* library = nullptr;
  if (FAILED(dispatch->GetTypeInfo(0, 0, &own)) || own == nullptr) own = nullptr;
  dispatch->Release();
  if (own == nullptr) return nullptr;
  const GUID ownIid = GuidOf(own);
  UINT index = 0;
  if (FAILED(own->GetContainingTypeLib(&library, &index))) library = nullptr;
  own->Release();
  if (library == nullptr) return nullptr;
  ITypeInfo* events = nullptr;
  const UINT count = library->GetTypeInfoCount();
  for (UINT i = 0; i < count && events == nullptr; ++i) {
    TYPEKIND kind{};
    ITypeInfo* coclass = nullptr;
    if (FAILED(library->GetTypeInfoType(i, &kind)) || kind != TKIND_COCLASS ||
        FAILED(library->GetTypeInfo(i, &coclass)) || coclass == nullptr) {
      continue;
    }
    if (ITypeInfo* main = ImplementedWith(coclass, IMPLTYPEFLAG_FDEFAULT)) {
      if (GuidOf(main) == ownIid) events = ImplementedWith(coclass, kSourceAndDefault);
      main->Release();
    }
    coclass->Release();
  }
  library->Release();
  return events;
}

}  // namespace

ITypeInfo* DefaultSourceTypeInfo(IUnknown* object, IID* eventIid) {
  if (object == nullptr) return nullptr;
  ITypeInfo* events = ThroughClassInfo(object);
  if (events == nullptr) events = ThroughOwnLibrary(object);
  if (events != nullptr && eventIid != nullptr) *eventIid = GuidOf(events);
  return events;
}
