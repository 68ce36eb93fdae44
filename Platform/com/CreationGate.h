#pragma once
// The one place where a program may gate the creation of objects: once a
// gate is installed, CoCreateInstance and CoGetClassObject hand every call
// to it, and the gate decides, creating through the ungated forms below.
// Without a gate both create directly. The client installs one that
// refuses unsafe objects to the macros' script threads.
//
// REQUIRES: the gate is installed before other threads create objects and
// stays valid for the life of the process (it may be replaced, not freed).

#include "Platform/com/Com.h"

using CreateInstanceFunction = HRESULT (*)(const CLSID& clsid, IUnknown* outer, DWORD clsctx,
                                           const IID& iid, void** object);
using GetClassObjectFunction = HRESULT (*)(const CLSID& clsid, DWORD clsctx, const IID& iid,
                                           void** object);

struct CreationGate {
  CreateInstanceFunction createInstance = nullptr;
  GetClassObjectFunction getClassObject = nullptr;
};

// Installs the gate; a gate with null functions removes it.
void InstallCreationGate(const CreationGate& gate);

// CoCreateInstance and CoGetClassObject as they are without a gate.
[[nodiscard]] HRESULT UngatedCoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD clsctx,
                                              const IID& iid, void** object);
[[nodiscard]] HRESULT UngatedCoGetClassObject(const CLSID& clsid, DWORD clsctx, const IID& iid,
                                              void** object);

// The class of a programmatic identifier: the default value of HKCR
// "<progId>\CLSID". E_INVALIDARG for null arguments; CO_E_CLASSSTRING when
// the name is empty, not registered or its class text is no braced GUID.
[[nodiscard]] HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid);
