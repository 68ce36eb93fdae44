#pragma once
// The file dialogs a macro asks for (GetOpenFilename, GetOpenFilenames,
// GetSaveFilename of the Application and Scripting objects): filters
// written with "|" between their parts, folders remembered by name
// ("=name") under the client's "Macro GetOpenFilename" key, and the chosen
// files of a multiple choice one full path a line.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>

#include "Platform/com/Com.h"
#include "Platform/core/Window.h"

namespace norvane::automation {

inline constexpr std::int32_t kFileDialogMultiple = 0x200;
inline constexpr std::int32_t kFileDialogSave = 0x20;
inline constexpr char kRememberedFoldersKey[] = "Macro GetOpenFilename";

// Runs the dialog over owner; *result is the chosen path or paths (CR LF
// between them), or null when the user cancelled. E_POINTER without result.
HRESULT RunScriptFileDialog(WindowHandle owner, BSTR fileTypes, BSTR folder, BSTR title,
                            std::int32_t options, BSTR* result);

// The filter of the dialog record from the "|" form: each part ended by a
// NUL and the whole by a second one; *defaultExtension the first
// pattern's extension (at most three characters, none for a wildcard).
std::u16string FileDialogFilter(std::u16string_view fileTypes, std::u16string* defaultExtension);

}  // namespace norvane::automation
