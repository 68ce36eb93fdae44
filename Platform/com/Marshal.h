#pragma once
// Custom marshalling: an object that implements IMarshal travels between
// processes by value. Its marshalled form, as CoMarshalInterface writes it
// and CoUnmarshalInterface reads it, is the class identifier of its
// unmarshaller (Data1 32, Data2 16, Data3 16, Data4 8 bytes, little-endian)
// followed by what the object's MarshalInterface wrote. The reading side
// creates the unmarshaller as an in-process object (never by starting a
// program) and lets it rebuild the object from the stream.

#include "Platform/com/ComInterfaces.h"
#include "Platform/com/Stream.h"

inline constexpr IID IID_IMarshal = {
    0x00000003, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Destination contexts and marshalling flags; this layer marshals only for
// another process of the same machine (MSHCTX_LOCAL, MSHLFLAGS_NORMAL).
inline constexpr DWORD MSHCTX_LOCAL = 0;
inline constexpr DWORD MSHCTX_INPROC = 3;
inline constexpr DWORD MSHLFLAGS_NORMAL = 0;

struct IMarshal : IUnknown {
  virtual HRESULT GetUnmarshalClass(const IID& iid, void* object, DWORD destContext, void* reserved,
                                    DWORD flags, CLSID* unmarshaller) = 0;
  virtual HRESULT GetMarshalSizeMax(const IID& iid, void* object, DWORD destContext, void* reserved,
                                    DWORD flags, DWORD* size) = 0;
  virtual HRESULT MarshalInterface(IStream* stream, const IID& iid, void* object, DWORD destContext,
                                   void* reserved, DWORD flags) = 0;
  virtual HRESULT UnmarshalInterface(IStream* stream, const IID& iid, void** object) = 0;
  virtual HRESULT ReleaseMarshalData(IStream* stream) = 0;
  virtual HRESULT DisconnectObject(DWORD reserved) = 0;

 protected:
  ~IMarshal() = default;
};

// Writes the marshalled form of object's interface iid. E_NOINTERFACE when
// the object does not marshal itself (no IMarshal); else the first failure
// of the object's calls or of the stream.
[[nodiscard]] HRESULT CoMarshalInterface(IStream* stream, const IID& iid, IUnknown* object,
                                         DWORD destContext, void* reserved, DWORD flags);
// Reads a marshalled form and gives the rebuilt object as interface iid.
// E_FAIL when the stream ends inside the class identifier; the activation's
// error when the unmarshaller cannot be created; else the unmarshaller's.
[[nodiscard]] HRESULT CoUnmarshalInterface(IStream* stream, const IID& iid, void** object);
