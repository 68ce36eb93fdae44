#pragma once
// The user-interface string loaders, installed by the user-interface
// toolkit when it starts (it sits above these services). Until then, and
// for an id that has no string, a load gives 0 and an empty buffer.

#include <cstdint>

namespace norvane {

// Load the string of an id into buffer (size in bytes or units, room for a
// terminator included); return its length.
using UiStringLoader = int (*)(std::uint32_t id, char* buffer, int size);
using UiStringLoaderW = int (*)(std::uint32_t id, char16_t* buffer, int size);

void InstallUiStringLoaders(UiStringLoader narrow, UiStringLoaderW wide);

int LoadInstalledUiString(std::uint32_t id, char* buffer, int size);
int LoadInstalledUiStringW(std::uint32_t id, char16_t* buffer, int size);

}  // namespace norvane
