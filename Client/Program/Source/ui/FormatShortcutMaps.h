#pragma once
// The keyboard maps of format files and layouts, made here for the formats
// library, which cannot depend on the toolkit (formats/FormatKeyboardMaps.h):
// a format file's map (kind 3) below the program-wide map, a layout's (kind
// 4) below its format file's, each loaded with the object's 'K' records.
//
// REQUIRES: the UI thread.

namespace norvane {

// Installs the maker into the formats library; called at start-up.
void InstallFormatShortcutMaps();
// Removes it (tests).
void RemoveFormatShortcutMaps();

}  // namespace norvane
