#pragma once
// The clipboard over QClipboard. Formats are numbers as on Windows: the
// standard ones (CF_TEXT is Windows-1252 text, CF_UNICODETEXT UTF-16 text,
// both the clipboard's plain text; CF_HDROP a DROPFILES record, the
// clipboard's URI list) and registered ones (from 0xC000, by name, compared
// without regard to case), each carried as a MIME type of our own, so that
// every client process that registers the name finds the same data.
//
// Data handed over while the clipboard is open is collected and published
// when it is closed. REQUIRES: the UI thread (the one that called
// AttachUiThread), and a QApplication.

#include <cstdint>
#include <string_view>

#include "Platform/com/DataObject.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/core/WindowMessages.h"
#include "Platform/ui/GdiObjects.h"

namespace norvane {

inline constexpr std::uint32_t kFirstRegisteredFormat = 0xC000;

// Fails while this process already has the clipboard open.
bool OpenClipboard(WindowHandle window);
bool CloseClipboard();
// Starts a new content (published at the close); false when not open.
bool EmptyClipboard();
// Takes the block over (it stays valid until the next EmptyClipboard) and
// returns it; null (the block is still the caller's) when the clipboard is
// not open or the format cannot be carried.
HGLOBAL SetClipboardData(std::uint32_t format, HGLOBAL block);
// CF_BITMAP: a copy of the bitmap's picture becomes the clipboard's image
// (the bitmap stays the caller's); false when not open or no bitmap.
bool SetClipboardBitmap(GdiHandle bitmap);
// The data as a block the clipboard owns until it is closed; null when the
// clipboard is not open or lacks the format.
HGLOBAL GetClipboardData(std::uint32_t format);
bool IsClipboardFormatAvailable(std::uint32_t format);
// The formats of the clipboard's content in the order they were put (or
// the offering program's order): 0 gives the first, a format the one
// after it, 0 after the last or while the clipboard is not open. Plain
// text is CF_UNICODETEXT followed by CF_TEXT.
std::uint32_t EnumClipboardFormats(std::uint32_t format);
// The window that opened the clipboard in this process, else 0: nothing
// tells which other program holds it.
WindowHandle GetOpenClipboardWindow();

// The data object becomes the clipboard's content (one reference held
// until it is replaced), its data rendered only when somebody reads it;
// null empties the clipboard.
[[nodiscard]] HRESULT OleSetClipboard(IDataObject* object);

// The number of a registered format (the same for the same name in any
// case); 0 for an empty name.
std::uint32_t RegisterClipboardFormatA(const char* name);
// Copies the registered name (at most size - 1 characters and a 0) and
// returns its length; 0 for a number that is not registered.
int GetClipboardFormatNameA(std::uint32_t format, char* buffer, int size);

// A data object over what the clipboard holds now (a copy).
[[nodiscard]] HRESULT OleGetClipboard(IDataObject** object);

}  // namespace norvane
