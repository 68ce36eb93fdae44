/*
 * Holds four global loader pointers, an installed and a library one for each text width, and
 * answers string loads through them. Plain loads go through load, which turns a loader's result
 * into a terminated buffer and a length that fits it. Format loads hand both pointers of a width
 * to LoadCheckedFormat or its wide twin. InstallUiStringLoaders clears the library pair, so
 * library loaders have to be installed after it.
 */
#include "Client/Program/Source/services/text/UiStringLoaders.h"

#include <atomic>

#include "Client/Program/Source/services/text/FormatConversions.h"

namespace norvane {

namespace {
// Each pointer is swapped on its own; the four do not change as one step.
std::atomic<UiStringLoader> g_narrowLoader{nullptr};
std::atomic<UiStringLoaderW> g_wideLoader{nullptr};
std::atomic<UiStringLoader> g_narrowLibraryLoader{nullptr};
std::atomic<UiStringLoaderW> g_wideLibraryLoader{nullptr};

template <class Char, class Loader>
int load(const std::atomic<Loader>& installed, std::uint32_t id, Char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = 0;
  const Loader loader = installed.load();
  if (loader == nullptr) return 0;
  const int length = loader(id, buffer, size);
  if (length <= 0) {
    buffer[0] = 0;
    return 0;
  }
  // A loader may report more than the buffer holds: with size 100, a result of 100 or more is kept
  // as 99, which leaves the last place for the terminator.
  const int kept = length < size ? length : size - 1;
  buffer[kept] = 0;
  return kept;
}
}  // namespace

void InstallUiStringLoaders(UiStringLoader narrow, UiStringLoaderW wide) {
  g_narrowLoader.store(narrow);
  g_wideLoader.store(wide);
  g_narrowLibraryLoader.store(nullptr);
  g_wideLibraryLoader.store(nullptr);
}

void InstallUiLibraryStringLoaders(UiStringLoader narrow, UiStringLoaderW wide) {
  g_narrowLibraryLoader.store(narrow);
  g_wideLibraryLoader.store(wide);
}

InstalledUiStringLoaders CurrentUiStringLoaders() {
  return {g_narrowLoader.load(), g_wideLoader.load(), g_narrowLibraryLoader.load(),
          g_wideLibraryLoader.load()};
}

void RestoreUiStringLoaders(const InstalledUiStringLoaders& loaders) {
  // This call sets the library pair to null, so it has to come before the library pair is stored,
  // or that pair would be lost.
  InstallUiStringLoaders(loaders.narrow, loaders.wide);
  InstallUiLibraryStringLoaders(loaders.libraryNarrow, loaders.libraryWide);
}

int LoadInstalledUiString(std::uint32_t id, char* buffer, int size) {
  return load(g_narrowLoader, id, buffer, size);
}

std::string LoadInstalledUiText(std::uint32_t id) {
  char text[100] = {};
  LoadInstalledUiString(id, text, sizeof text);
  return text;
}

int LoadInstalledUiStringW(std::uint32_t id, char16_t* buffer, int size) {
  return load(g_wideLoader, id, buffer, size);
}

int LoadInstalledUiFormat(std::uint32_t id, char* buffer, int size) {
  return LoadCheckedFormat(g_narrowLoader.load(), g_narrowLibraryLoader.load(), id, buffer, size);
}

int LoadInstalledUiFormatW(std::uint32_t id, char16_t* buffer, int size) {
  return LoadCheckedFormatW(g_wideLoader.load(), g_wideLibraryLoader.load(), id, buffer, size);
}

}  // namespace norvane
