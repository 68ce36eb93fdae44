/*
 * Wraps the clipboard so that opens by this program are counted and a failed open can be explained
 * in the trace log. A successful open raises g_openCount and a close lowers it, which lets a
 * failure tell the program's own earlier open from one held elsewhere. The functions that move an
 * appearance record expect an open clipboard, while the one for the password hash opens and closes
 * it itself. A block belongs to the clipboard once SetClipboardData succeeds and is freed here
 * when it fails.
 */
#include "Client/Program/Source/services/windows/ClipboardAccess.h"

#include <cstdio>
#include <cstring>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Platform/ui/Clipboard.h"

namespace norvane {
namespace {

// Either of the two categories is enough to turn the failure messages on.
constexpr std::uint32_t kClipboardTraceMask = (1u << 28) | (1u << 31);
constexpr std::size_t kFormatNameChars = 100;
constexpr std::uint32_t kPrivateFirst = 0x0200;
constexpr std::uint32_t kGdiObjectFirst = 0x0300;
constexpr std::uint32_t kGdiObjectLast = 0x03FF;
constexpr std::size_t kPasswordHashBytes = 20;

std::uint32_t g_openCount = 0;

bool clipboardTracing() { return (LogMask0.load() & kClipboardTraceMask) != 0; }

const char* standardFormatName(std::uint32_t format) {
  static constexpr const char* kNames[] = {
      nullptr,      "CF_TEXT",   "CF_BITMAP",  "CF_METAFILEPICT", "CF_SYLK",
      "CF_DIF",     "CF_TIFF",   "CF_OEMTEXT", "CF_DIB",          "CF_PALETTE",
      "CF_PENDATA", "CF_RIFF",   "CF_WAVE",    "CF_UNICODETEXT",  "CF_ENHMETAFILE",
      "CF_HDROP",   "CF_LOCALE", "CF_DIBV5",   "CF_MAX"};
  // The table is indexed by format number and ends at 18. Entry 0 is null, so format 0 is treated
  // like a number without a standard name.
  if (format < sizeof kNames / sizeof kNames[0]) return kNames[format];
  switch (format) {
    case 128:
      return "CF_OWNERDISPLAY";
    case 129:
      return "CF_DSPTEXT";
    case 130:
      return "CF_DSPBITMAP";
    case 131:
      return "CF_DSPMETAFILEPICT";
    case 142:
      return "CF_DSPENHMETAFILE";
    default:
      return nullptr;
  }
}

}  // namespace

int OpenClipboardChecked(WindowHandle window, const char* label) {
  if (OpenClipboard(window)) {
    ++g_openCount;
    return 1;
  }
  if (!clipboardTracing()) return 0;
  if (label != nullptr) TraceLog(1, 0, "OpenClipboard: %s", label);
  if (g_openCount > 0) {
    TraceLogText(1, 0, "OpenClipboard ERROR: Norvane already has the clipboard open.");
  } else {
    // Nothing tells which other program holds the clipboard.
    TraceLogText(1, 0, "OpenClipboard ERROR: an unknown program already has the clipboard open.");
  }
  return 0;
}

int CloseClipboardChecked() {
  // An unmatched close leaves the count at 0 instead of wrapping to 4294967295, but CloseClipboard
  // is still called.
  if (g_openCount > 0) --g_openCount;
  return CloseClipboard() ? 1 : 0;
}

HRESULT OleGetClipboardChecked(IDataObject** object, const char* label) {
  const HRESULT result = OleGetClipboard(object);
  // The open is tried only for the trace lines it writes on failure. If it succeeds it is undone
  // at once, and the caller gets the original error either way.
  if (FAILED(result) && clipboardTracing() && OpenClipboardChecked(0, label) != 0)
    CloseClipboardChecked();
  return result;
}

std::uint32_t ClipboardOpenCount() { return g_openCount; }

const char* ClipboardFormatName(std::uint32_t format) {
  static char name[kFormatNameChars + 1];
  format &= 0xFFFF;
  if (const char* standard = standardFormatName(format)) return standard;
  // Registered names are asked for before the number ranges, so the forms below serve formats
  // without a name: 600 is 0x258 and gives CF_PRIVATEFIRST+88, 800 is 0x320 and gives
  // CF_GDIOBJFIRST+32.
  if (GetClipboardFormatNameA(format, name, static_cast<int>(sizeof name)) > 0) return name;
  if (format >= kPrivateFirst && format < kGdiObjectFirst) {
    std::snprintf(name, sizeof name, "CF_PRIVATEFIRST+%d",
                  static_cast<int>(format - kPrivateFirst));
  } else if (format >= kGdiObjectFirst && format <= kGdiObjectLast) {
    std::snprintf(name, sizeof name, "CF_GDIOBJFIRST+%d",
                  static_cast<int>(format - kGdiObjectFirst));
  } else {
    std::snprintf(name, sizeof name, "CF_#%X", format);
  }
  return name;
}

std::uint32_t GetAppearanceClipboardFormat() {
  static const std::uint32_t format = RegisterClipboardFormatA("Norvane Appearance");
  return format;
}

int IsAppearanceOnClipboard() {
  return IsClipboardFormatAvailable(GetAppearanceClipboardFormat()) ? 1 : 0;
}

int PutAppearanceOnClipboard(const std::uint8_t record[kAppearanceRecordBytes]) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, kAppearanceRecordBytes);
  if (block == nullptr) return 0;
  std::memcpy(GlobalLock(block), record, kAppearanceRecordBytes);
  GlobalUnlock(block);
  if (SetClipboardData(GetAppearanceClipboardFormat(), block) == nullptr) {
    GlobalFree(block);
    return 0;
  }
  return 1;
}

int GetAppearanceFromClipboard(std::uint8_t record[kAppearanceRecordBytes]) {
  HGLOBAL block = GetClipboardData(GetAppearanceClipboardFormat());
  // A larger block is accepted, since GlobalAlloc may round a size up, and just the first 236
  // bytes are read. The block stays the clipboard's and is not freed here.
  if (block == nullptr || GlobalSize(block) < kAppearanceRecordBytes) return 0;
  std::memcpy(record, GlobalLock(block), kAppearanceRecordBytes);
  GlobalUnlock(block);
  return 1;
}

// On success the medium is the caller's to release with ReleaseStgMedium. An index of -1 asks for
// the whole content.
HRESULT GetDataHGlobal(IDataObject* data, STGMEDIUM* medium, std::uint32_t format,
                       std::int32_t index) {
  if (data == nullptr || medium == nullptr) return E_POINTER;
  FORMATETC request{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, index,
                    TYMED_HGLOBAL};
  return data->GetData(&request, medium);
}

HGLOBAL DuplicateGlobalMemory(HGLOBAL block) {
  if (block == nullptr) return nullptr;
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, GlobalSize(block));
  if (copy == nullptr) return nullptr;
  std::memcpy(GlobalLock(copy), GlobalLock(block), GlobalSize(block));
  GlobalUnlock(block);
  GlobalUnlock(copy);
  return copy;
}

int PutPasswordHashText(std::uint32_t salt, const std::uint8_t scrambled[16]) {
  std::uint8_t bytes[kPasswordHashBytes];
  // Lowest byte first, whatever the machine's byte order: a salt of 0x11223344 starts the text
  // with 44 33 22 11.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(salt >> (8 * i));
  std::memcpy(bytes + 4, scrambled, 16);
  // Three characters a byte; the last space becomes the text's end. One
  // byte more for the terminator snprintf writes after the last space.
  constexpr std::size_t kTextBytes = kPasswordHashBytes * 3;
  char text[kTextBytes + 1];
  for (std::size_t i = 0; i < kPasswordHashBytes; ++i)
    std::snprintf(text + 3 * i, 4, "%02X ", bytes[i]);
  // The last triple starts at 57 and its terminator lands at 60. Cutting at 59 drops the trailing
  // space, so the 60 bytes passed on are 59 characters and the terminator.
  text[kTextBytes - 1] = '\0';
  if (OpenClipboardChecked(0, "CopyPasswordHashToClipboard") == 0) return 0;
  EmptyClipboard();
  HGLOBAL block = GlobalFromBytes(text, kTextBytes);
  int put = 0;
  if (block != nullptr) {
    put = SetClipboardData(CF_TEXT, block) != nullptr ? 1 : 0;
    if (put == 0) GlobalFree(block);
  }
  CloseClipboardChecked();
  return put;
}

}  // namespace norvane
