#pragma once
// Data objects: what the clipboard and drag and drop hand over, one format
// at a time, as global memory (TYMED_HGLOBAL) or as a stream
// (TYMED_ISTREAM); and the records carried in the formats of dropped files
// (CF_HDROP's DROPFILES) and of virtual files (file-group descriptors).

#include <cstdint>

#include "Platform/com/ComInterfaces.h"
#include "Platform/com/Stream.h"
#include "Platform/com/VariantTime.h"
#include "Platform/core/GlobalMemory.h"

using CLIPFORMAT = std::uint16_t;

// The standard clipboard formats the system uses.
inline constexpr CLIPFORMAT CF_TEXT = 1;
// A bitmap object (SetClipboardBitmap), and a packed DIB in a block.
inline constexpr CLIPFORMAT CF_BITMAP = 2;
inline constexpr CLIPFORMAT CF_DIB = 8;
inline constexpr CLIPFORMAT CF_PALETTE = 9;
inline constexpr CLIPFORMAT CF_UNICODETEXT = 13;
inline constexpr CLIPFORMAT CF_HDROP = 15;

inline constexpr DWORD DVASPECT_CONTENT = 1;
inline constexpr DWORD TYMED_NULL = 0;
inline constexpr DWORD TYMED_HGLOBAL = 1;
inline constexpr DWORD TYMED_ISTREAM = 4;

inline constexpr HRESULT DV_E_FORMATETC = hresultFrom(0x80040064u);
inline constexpr HRESULT DV_E_TYMED = hresultFrom(0x80040069u);
inline constexpr HRESULT DV_E_LINDEX = hresultFrom(0x80040068u);
inline constexpr HRESULT CLIPBRD_E_CANT_OPEN = hresultFrom(0x800401D0u);

inline constexpr IID IID_IDataObject = {
    0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct FORMATETC {
  CLIPFORMAT cfFormat;
  void* ptd;  // target device: always null here
  DWORD dwAspect;
  std::int32_t lindex;  // -1 for all, else the item (a virtual file's number)
  DWORD tymed;
};

struct STGMEDIUM {
  DWORD tymed;
  union {
    norvane::HGLOBAL hGlobal;
    IStream* pstm;
  };
  IUnknown* pUnkForRelease;  // when set, released instead of freeing the medium
};

// Frees what the medium holds (the block, the stream's reference) and sets
// it to TYMED_NULL.
void ReleaseStgMedium(STGMEDIUM* medium);

inline constexpr IID IID_IEnumFORMATETC = {
    0x00000103, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr DWORD DATADIR_GET = 1;
inline constexpr HRESULT DATA_S_SAMEFORMATETC = 0x00040130;

// The formats a data object gives, one after another.
struct IEnumFORMATETC : IUnknown {
  // Up to count entries into formats; S_FALSE when fewer were left.
  // fetched (may be null) receives the number written.
  virtual HRESULT Next(ULONG count, FORMATETC* formats, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFORMATETC** out) = 0;

 protected:
  ~IEnumFORMATETC() = default;
};

// An enumerator over a copy of the entries, its position at the first.
[[nodiscard]] HRESULT CreateFormatEnumerator(const FORMATETC* formats, ULONG count,
                                             IEnumFORMATETC** out);

struct IDataObject : IUnknown {
  // The data in the format, as one of the media the request's tymed bits
  // allow; the caller owns the medium. DV_E_FORMATETC for a format it does
  // not hold, DV_E_TYMED when it cannot give one of the asked media.
  virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  // S_OK when GetData with this request would succeed.
  virtual HRESULT QueryGetData(FORMATETC* format) = 0;
  // For DATADIR_GET an enumerator of the formats GetData gives, in the
  // object's order of preference. An object that cannot list them says
  // E_NOTIMPL.
  virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
    (void)direction;
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  // Gives the object data in the format. With release set the object owns
  // the medium once it succeeded (a refused medium stays the caller's);
  // else it copies what it keeps and the caller frees the medium. An object that takes no data
  // says E_NOTIMPL.
  virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, int release) {
    (void)format;
    (void)medium;
    (void)release;
    return E_NOTIMPL;
  }

 protected:
  ~IDataObject() = default;
};

// CF_HDROP: the names follow the record at pFiles, each NUL-terminated,
// the list ended by an empty name; UTF-16 when fWide, else 8-bit.
struct DROPFILES {
  DWORD pFiles;
  std::int32_t ptX;
  std::int32_t ptY;
  std::int32_t fNC;
  std::int32_t fWide;
};

inline constexpr DWORD FD_FILESIZE = 0x0040;
inline constexpr int kFileDescriptorNameChars = 260;

template <typename Char>
struct FileDescriptorT {
  DWORD dwFlags;
  GUID clsid;
  std::int32_t sizelCx;
  std::int32_t sizelCy;
  std::int32_t pointlX;
  std::int32_t pointlY;
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  Char cFileName[kFileDescriptorNameChars];
};
using FILEDESCRIPTORA = FileDescriptorT<char>;
using FILEDESCRIPTORW = FileDescriptorT<char16_t>;

// cItems descriptors follow the count (the array is declared with one).
template <typename Char>
struct FileGroupDescriptorT {
  UINT cItems;
  FileDescriptorT<Char> fgd[1];
};
using FILEGROUPDESCRIPTORA = FileGroupDescriptorT<char>;
using FILEGROUPDESCRIPTORW = FileGroupDescriptorT<char16_t>;
