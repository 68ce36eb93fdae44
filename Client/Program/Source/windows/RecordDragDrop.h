#pragma once
// Drag and drop of record windows: the process-wide paste permissions and
// their refresh from the clipboard, the effect a drop over a field kind
// gets, the test of a drag that belongs to the frame (a file list no field
// takes), the names of a dropped file-group descriptor for the trace, and
// the test that tells a quick click from the end of an internal drag.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/com/DataObject.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::windows {

class PerWindow;

// Drop effects as data objects' drags give them.
inline constexpr std::uint32_t kDropEffectNone = 0;
inline constexpr std::uint32_t kDropEffectCopy = 1;
inline constexpr std::uint32_t kDropEffectMove = 2;
inline constexpr std::uint32_t kDropEffectLink = 4;

// Key-state bits of a drag.
inline constexpr std::uint32_t kDragKeyLeftButton = 0x1;
inline constexpr std::uint32_t kDragKeyShift = 0x4;
inline constexpr std::uint32_t kDragKeyControl = 0x8;

// [Norvane] "Fix Clipboard Listener Bug" (default 0) and [Debug] "List
// Dropped Formats" (default 0), read once and kept; [Norvane] "DragDrop"
// (default 1), read on every call. Tests forget the kept values to read
// them again.
bool FixClipboardListenerBug();
bool ListDroppedFormats();
bool OleDragDropEnabled();
void ForgetDragDropSettings();

// The paste permission word (kPaste... bits) of the process.
std::uint32_t PastePermissions();
void SetPastePermissions(std::uint32_t permissions);

// Refreshes the paste permissions: all four bits with "Fix Clipboard
// Listener Bug"; otherwise, only when the frame saw the clipboard change
// (the flag is cleared), the queryPaste answers of the text, picture and
// object handlers.
void UpdatePastePermissions(PerWindow* window);

// The effect a drop over a field of the kind (kFieldKind..., -1 for a spot
// that takes nothing) gets, from the kind's permissions for the dragged
// data, the key state and the effects the source allows.
std::uint32_t ChooseDropEffect(std::uint32_t keyState, std::uint32_t allowed, int kind,
                               std::uint32_t permissions);

// What dragged data permit over a field of the kind: a text field 1 when
// the data paste as text, plus 2 when they offer a URL; a picture field 8
// and an object field 4 and 2 as the picture code says; a control field 0.
std::uint32_t DropPermissionsForKind(::IDataObject* data, int kind);

// The drag belongs to the frame: the data offer an intact CF_HDROP whose
// files no text field takes. A damaged file list counts as not offered.
bool DropGoesToFrame(::IDataObject* data);

// The names of a file-group descriptor block (a 32-bit count, then
// descriptors of 332 bytes with the 260-byte name 72 bytes into each).
// False, with nothing read, when the count is more than the block holds.
bool ReadGroupDescriptorNames(const void* block, std::size_t size, std::vector<std::string>* names);

// Where and when the button went down for a drag; no time for a drag
// started without the mouse.
struct DragPress {
  bool timeKnown = false;
  std::uint32_t tick = 0;
  Point screen;
};
// The release was a click: a press time is known, the release came less
// than doubleClickMs after it and lies less than cx horizontally and cy
// vertically from the press.
bool IsQuickRelease(const DragPress& press, std::uint32_t releaseTick, Point release,
                    std::uint32_t doubleClickMs, int cx, int cy);

}  // namespace norvane::windows
