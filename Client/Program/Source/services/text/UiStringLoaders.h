#pragma once
// The user-interface string loaders, installed by the user-interface
// toolkit when it starts (it sits above these services). Until then, and
// for an id that has no string, a load gives 0 and an empty buffer.

#include <cstdint>
#include <string>

namespace norvane {

// Load the string of an id into buffer (size in bytes or units, room for a
// terminator included); return its length.
using UiStringLoader = int (*)(std::uint32_t id, char* buffer, int size);
using UiStringLoaderW = int (*)(std::uint32_t id, char16_t* buffer, int size);

void InstallUiStringLoaders(UiStringLoader narrow, UiStringLoaderW wide);
// The loaders of the resource library's own strings (no language file),
// against which a loaded format is checked. Until they are installed (and
// after InstallUiStringLoaders) the installed loaders count as giving the
// library's own strings.
void InstallUiLibraryStringLoaders(UiStringLoader narrow, UiStringLoaderW wide);

// What is installed, for one who installs others for a while and then puts
// these back.
struct InstalledUiStringLoaders {
  UiStringLoader narrow = nullptr;
  UiStringLoaderW wide = nullptr;
  UiStringLoader libraryNarrow = nullptr;
  UiStringLoaderW libraryWide = nullptr;
};
InstalledUiStringLoaders CurrentUiStringLoaders();
void RestoreUiStringLoaders(const InstalledUiStringLoaders& loaders);

int LoadInstalledUiString(std::uint32_t id, char* buffer, int size);
int LoadInstalledUiStringW(std::uint32_t id, char16_t* buffer, int size);
// A short string of an id (up to 99 characters), empty for none.
std::string LoadInstalledUiText(std::uint32_t id);

// The string of an id for use as a printf format of the caller's arguments:
// the installed loader's text when it reads the arguments as the library's
// own text does (LoadCheckedFormat, FormatConversions.h), else the
// library's own text.
int LoadInstalledUiFormat(std::uint32_t id, char* buffer, int size);
int LoadInstalledUiFormatW(std::uint32_t id, char16_t* buffer, int size);

}  // namespace norvane
