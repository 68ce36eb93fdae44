#pragma once
// The icon handler of database (".fil") and format (".fmt") files: the shell
// gives it a file name (IPersistFile::Load) and asks which of the library's
// icons to show (IExtractIconA::GetIconLocation). A database and its format
// file normally sit side by side under one name; the icon tells whether the
// partner is there.

#include <atomic>
#include <cstdint>
#include <string>

#include "Platform/com/Persist.h"

namespace qorv32 {

inline constexpr CLSID CLSID_IconHandler = {
    0xF06B7AFC, 0x66DD, 0x1069, {0x8F, 0xB7, 0xAA, 0x00, 0x04, 0x00, 0x4D, 0x05}};

inline constexpr IID IID_IExtractIconA = {
    0x000214EB, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

inline constexpr UINT GIL_PERINSTANCE = 0x2;
inline constexpr UINT GIL_DONTCACHE = 0x10;

using IconHandle = void*;

struct IExtractIconA : IUnknown {
  // The file holding the icon (at most `size` bytes with the final zero) and
  // its index there.
  virtual HRESULT GetIconLocation(UINT flags, char* iconFile, UINT size, int* index,
                                  UINT* outFlags) = 0;
  virtual HRESULT Extract(const char* iconFile, UINT index, IconHandle* large, IconHandle* small,
                          UINT sizes) = 0;

 protected:
  ~IExtractIconA() = default;
};

// The icon index of a file name: 0 or 1 for a database or format file (see
// IconHandler.cpp), -1 for any other name.
int IconIndexOf(const std::u16string& fileName);

class IconHandler final : public IExtractIconA, public IPersistFile {
 public:
  IconHandler();

  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetIconLocation(UINT flags, char* iconFile, UINT size, int* index,
                          UINT* outFlags) override;
  HRESULT Extract(const char* iconFile, UINT index, IconHandle* large, IconHandle* small,
                  UINT sizes) override;

  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT IsDirty() override;
  HRESULT Load(const OLECHAR* fileName, DWORD mode) override;
  HRESULT Save(const OLECHAR* fileName, bool remember) override;
  HRESULT SaveCompleted(const OLECHAR* fileName) override;
  HRESULT GetCurFile(OLECHAR** fileName) override;

 private:
  ~IconHandler();

  std::atomic<ULONG> references_{1};
  BSTR fileName_ = nullptr;
};

}  // namespace qorv32
