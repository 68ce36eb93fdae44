#pragma once
// The commands on the pictures of one picture field of one record: read
// pictures from files, paste them, copy or cut one, and mark one for
// removal. New pictures go into the field's working object list and
// become part of the record when it is saved. Results of 1 or more tell
// the caller that the field changed.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/search/RECHDR.h"
#include "Platform/com/DataObject.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

class FieldImageInserter;

// The Open dialog's title, and the help context while it is up.
inline constexpr std::uint32_t kReadImageTitle = 6101;
inline constexpr std::uint32_t kReadImageHelp = 10081;
// The frame command that refreshes whatever shows the record's pictures.
inline constexpr std::uint32_t kPicturesChangedCommand = 738;
// To the frame: the image window's current picture changed (wParam its
// position, lParam 1).
inline constexpr std::uint32_t kImagePositionMessage = 1090;

// The pictures added to the field from files the user chooses; 0 without
// working list or when cancelled.
int ReadImagesIntoField(WindowHandle owner, selection::RECHDR* record, int field);
// The Open dialog (any number of files), then each file read into the
// inserter in turn until one is refused: the inserter's count.
int InsertImagesFromFiles(WindowHandle owner, FieldImageInserter* sink);
// One file chosen in the same dialog, read whole as a packed DIB (a global
// block, the caller's): what a customised button takes as its picture.
// Null when cancelled or when the file gives no picture.
HGLOBAL ReadPictureFileAsDib(WindowHandle owner);
// Reads each path of the list, separated by CR and/or LF, into the sink
// until one gives 0; paths of PATH_MAX bytes or more are passed over.
void InsertImageFileList(const std::string& paths, FieldImageInserter* sink);
// The full paths of a multiple-selection dialog's result: the folder, then
// each name, every part ended by a zero and the list by a second one; a
// single path stands alone. Joined by LF.
std::string ChosenFileList(const char16_t* result, std::size_t size);

int PasteImageFromDataObject(selection::RECHDR* record, int field, IDataObject* data);
// The clipboard's pictures; a beep and 0 when the clipboard cannot be had.
int PasteImage(selection::RECHDR* record, int field);

// 0 for a picture marked for removal. Without doIt whether the picture at
// position can be copied; else it is copied to the clipboard (a beep when
// that fails) and, with cut, marked removed: 1.
int CopyFieldImage(WindowHandle owner, selection::RECHDR* record, int field, std::int32_t position,
                   bool doIt, bool cut);
// Flips the removal mark of the object at position and tells the frame.
void ToggleImageRemoved(selection::RECHDR* record, int field, std::int32_t position);

}  // namespace norvane
