#pragma once
// Objects that save themselves into a stream (IPersistStream) or load from a
// file by name (IPersistFile).

#include <cstdint>

#include "Platform/com/ComInterfaces.h"
#include "Platform/com/Stream.h"

inline constexpr IID IID_IPersist = {
    0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersistStream = {
    0x00000109, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersistFile = {
    0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IPersist : IUnknown {
  virtual HRESULT GetClassID(CLSID* clsid) = 0;

 protected:
  ~IPersist() = default;
};

struct IPersistStream : IPersist {
  // S_OK when changed since the last save that cleared the mark, else S_FALSE.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, bool clearDirty) = 0;
  virtual HRESULT GetSizeMax(std::uint64_t* size) = 0;

 protected:
  ~IPersistStream() = default;
};

struct IPersistFile : IPersist {
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(const OLECHAR* fileName, DWORD mode) = 0;
  virtual HRESULT Save(const OLECHAR* fileName, bool remember) = 0;
  virtual HRESULT SaveCompleted(const OLECHAR* fileName) = 0;
  virtual HRESULT GetCurFile(OLECHAR** fileName) = 0;

 protected:
  ~IPersistFile() = default;
};
