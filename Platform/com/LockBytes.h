#pragma once
// Byte arrays under structured storage (ILockBytes): the storage reads and
// writes them at 64-bit offsets and asks their size through Stat, which
// fills a STATSTG. The storage error codes and the task memory that Stat's
// name is handed out in come with them.

#include <cstddef>
#include <cstdint>

#include "Platform/com/ComInterfaces.h"
#include "Platform/com/Stream.h"
#include "Platform/com/VariantTime.h"

inline constexpr IID IID_ILockBytes = {
    0x0000000A, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

inline constexpr HRESULT STG_E_FILENOTFOUND = hresultFrom(0x80030002u);
inline constexpr HRESULT STG_E_WRITEFAULT = hresultFrom(0x8003001Du);
inline constexpr HRESULT STG_E_READFAULT = hresultFrom(0x8003001Eu);

// What a STATSTG describes.
inline constexpr DWORD STGTY_STORAGE = 1;
inline constexpr DWORD STGTY_STREAM = 2;
inline constexpr DWORD STGTY_LOCKBYTES = 3;
// Access modes.
inline constexpr DWORD STGM_READ = 0;
inline constexpr DWORD STGM_WRITE = 1;
inline constexpr DWORD STGM_READWRITE = 2;
// Stat's flag: the name is left out with STATFLAG_NONAME.
inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;

struct STATSTG {
  // In task memory (CoTaskMemAlloc), the caller's to free; null without a name.
  OLECHAR* pwcsName;
  DWORD type;
  std::uint64_t cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

struct ILockBytes : IUnknown {
  // *read (may be null) receives the bytes read: fewer than asked, with
  // S_OK, at the end of the array.
  virtual HRESULT ReadAt(std::uint64_t offset, void* buffer, ULONG size, ULONG* read) = 0;
  virtual HRESULT WriteAt(std::uint64_t offset, const void* buffer, ULONG size, ULONG* written) = 0;
  virtual HRESULT Flush() = 0;
  virtual HRESULT SetSize(std::uint64_t size) = 0;
  virtual HRESULT LockRegion(std::uint64_t offset, std::uint64_t size, DWORD type) = 0;
  virtual HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t size, DWORD type) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flag) = 0;

 protected:
  ~ILockBytes() = default;
};

// Task memory: blocks that one side allocates and the other frees. Any
// thread; null when memory is exhausted; CoTaskMemFree ignores null.
void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* block);
