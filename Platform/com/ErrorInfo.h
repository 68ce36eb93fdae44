#pragma once
// Per-thread error information of the object model: an object that carries
// a failure's GUID, source, description, help file and help context from the
// code that failed to whoever reports it. Each thread has its own current
// error object; SetErrorInfo replaces it and GetErrorInfo hands it over and
// clears it, so what one thread sets is never seen on another.

#include "Platform/com/ComInterfaces.h"

inline constexpr IID IID_IErrorInfo = {
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ICreateErrorInfo = {
    0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

// The read side. Each getter gives a new BSTR (null when the field was never
// set) that the caller frees; E_POINTER for a null out.
struct IErrorInfo : IUnknown {
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;

 protected:
  ~IErrorInfo() = default;
};

// The write side of the same object. Texts are copied; null clears a field.
struct ICreateErrorInfo : IUnknown {
  virtual HRESULT SetGUID(const GUID& guid) = 0;
  virtual HRESULT SetSource(const OLECHAR* source) = 0;
  virtual HRESULT SetDescription(const OLECHAR* description) = 0;
  virtual HRESULT SetHelpFile(const OLECHAR* helpFile) = 0;
  virtual HRESULT SetHelpContext(DWORD helpContext) = 0;

 protected:
  ~ICreateErrorInfo() = default;
};

// Answered by objects whose failures leave error information behind.
struct ISupportErrorInfo : IUnknown {
  // S_OK when failures of interface iid set error information, else S_FALSE.
  virtual HRESULT InterfaceSupportsErrorInfo(const IID& iid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};

// A new, empty error object with one reference, through its write side; it
// also answers IErrorInfo. E_POINTER for a null out, E_OUTOFMEMORY.
[[nodiscard]] HRESULT CreateErrorInfo(ICreateErrorInfo** object);

// Makes info (null clears) the calling thread's error information; the
// thread takes its own reference and drops the one it held. The reserved
// argument must be 0 (else E_INVALIDARG, the only failure: a call with 0
// may drop the result).
HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);

// Hands the calling thread's error information over (the caller now owns
// the reference) and clears it: S_OK with the object, S_FALSE and null when
// there is none. E_POINTER for a null out; the reserved argument must be 0.
[[nodiscard]] HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);
