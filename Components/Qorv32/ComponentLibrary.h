#pragma once
// The component library libQorv32.so, an in-process server. Its compiled
// resources hold the automation type library as resource TYPELIB 1 (the
// table of Platform/com/TypeLibFormat.h, generated from Norvane.idl);
// LoadTypeLib finds them through the exported NorvaneModuleResources.
//
// The entry points the object model calls: DllGetClassObject gives the
// class objects of the shared picture, its unmarshaller, the collection of
// running clients and the icon handler (E_NOTIMPL for any other class);
// DllCanUnloadNow is S_FALSE while an object or a lock remains. The library
// registers nothing itself: the client writes its registration.

#include "Platform/com/Com.h"
#include "Platform/core/ResourceData.h"

extern "C" {
norvane::ModuleHandle NorvaneModuleResources();
HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object);
HRESULT DllCanUnloadNow();
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
}
