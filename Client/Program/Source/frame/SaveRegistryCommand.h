#pragma once
// Command 40098: exports the client's registry settings (the whole program
// key, as the services' registry export writes it) to a ".reg" file that
// the user picks in a save dialog, starting in the folder used last.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/WindowMessages.h"
#include "Platform/ui/FileDialogs.h"

namespace norvane {

inline constexpr std::uint32_t kSaveRegistryCommandId = 40098;
// The folder of the last export: the text "Directory" under "Save Registry".
inline constexpr std::uint32_t kSaveRegistryTitleId = IDS_SAVE_REGISTRY;
inline constexpr std::uint32_t kSaveRegistryFailedId = IDS_SAVE_REGISTRY_FAILED;
inline constexpr std::uint32_t kSaveRegistryFilterId = IDS_SAVE_REGISTRY_FILTER;

// 0 when the settings were written; 1 when the user cancelled or the
// export failed (a message box said why).
int SaveRegistryCommand(WindowHandle frame);

// The save dialog the command runs (null: the layer's own). Tests answer
// it through a function of their own.
using SaveFileDialogFunction = bool (*)(OpenFileNameW* record);
void InstallSaveRegistryDialog(SaveFileDialogFunction dialog);

}  // namespace norvane
