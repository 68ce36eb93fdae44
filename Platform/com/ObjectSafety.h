#pragma once
// The object-safety conventions of scripting: IObjectSafety, by which an
// object agrees to be driven by callers it cannot trust, and the component
// category of classes that declare themselves safe for scripting.

#include "Platform/com/ComInterfaces.h"

inline constexpr IID IID_IObjectSafety = {
    0xCB5BDC81, 0x93C1, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
// "Implemented Categories\{...}" of a class safe for scripting.
inline constexpr GUID CATID_SafeForScripting = {
    0x7DD95802, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};

inline constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x1;
inline constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x2;

inline constexpr HRESULT CLASS_E_NOTLICENSED = hresultFrom(0x80040112u);

struct IObjectSafety : IUnknown {
  virtual HRESULT GetInterfaceSafetyOptions(const IID& iid, DWORD* supported, DWORD* enabled) = 0;
  // Fails when the object cannot be made safe in the options of mask.
  virtual HRESULT SetInterfaceSafetyOptions(const IID& iid, DWORD mask, DWORD enabled) = 0;

 protected:
  ~IObjectSafety() = default;
};
