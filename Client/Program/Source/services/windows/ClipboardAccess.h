#pragma once
// The one way the client opens the clipboard: opens are counted, and with
// clipboard tracing on (categories 28 and 31 of the trace log) a failed
// open says why. Also the readable names of clipboard formats for traces,
// the program's own appearance format ("Norvane Appearance", 236 bytes of
// the format designer's appearance record) and small data-transfer helpers.
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>

#include "Platform/com/DataObject.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

inline constexpr std::size_t kAppearanceRecordBytes = 236;

// Nonzero when the clipboard is open (the count raised).
int OpenClipboardChecked(WindowHandle window, const char* label);
// Lowers the count (never below 0) and closes.
int CloseClipboardChecked();
// OleGetClipboard; when it fails and tracing is on, an open reports the
// holder.
[[nodiscard]] HRESULT OleGetClipboardChecked(IDataObject** object, const char* label);
// Opens by this program not yet closed.
std::uint32_t ClipboardOpenCount();

// The name of a format (its low 16 bits): the standard names, a registered
// name, CF_PRIVATEFIRST+n, CF_GDIOBJFIRST+n or CF_#hex. Valid until the
// next call.
const char* ClipboardFormatName(std::uint32_t format);

std::uint32_t GetAppearanceClipboardFormat();
int IsAppearanceOnClipboard();
// The clipboard is open and emptied by the caller. 1 on success.
int PutAppearanceOnClipboard(const std::uint8_t record[kAppearanceRecordBytes]);
// 1 when the clipboard (opened by the caller) holds the format in a block
// of at least 236 bytes, copied out; else 0 and nothing copied.
int GetAppearanceFromClipboard(std::uint8_t record[kAppearanceRecordBytes]);

// IDataObject::GetData of the format and index as global memory.
[[nodiscard]] HRESULT GetDataHGlobal(IDataObject* data, STGMEDIUM* medium, std::uint32_t format,
                                     std::int32_t index);
// A new block with a copy of the contents; null for null or out of memory.
HGLOBAL DuplicateGlobalMemory(HGLOBAL block);

// Puts salt and scrambled key (20 bytes as "%02X " each, the last blank
// dropped: 59 characters) on the clipboard as CF_TEXT. 1 on success.
int PutPasswordHashText(std::uint32_t salt, const std::uint8_t scrambled[16]);

}  // namespace norvane
