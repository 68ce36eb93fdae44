#pragma once
// The toolbar and Special-menu sets of format files (level 3) and layouts
// (level 4), made here for the formats library, which cannot depend on
// this one (formats/FormatToolbarSets.h): a format file's four sets below
// the program's workspace sets of their modes (viewing for the first
// toolbar and menu, editing for the second), a layout's below its format
// file's, each filled from the object's 'T' list and writing its own list
// back there when it is given a new one.
//
// REQUIRES: the frame thread.

namespace norvane {

// Installs the maker into the formats library; called at start-up.
void InstallFormatSetMaker();
// Removes it (tests).
void RemoveFormatSetMaker();

}  // namespace norvane
