/*
 * Turns installed strings of the form "name|patterns" into the NUL-separated text a file dialog
 * takes as its filter. One template serves narrow and wide characters, the type of its buffer
 * choosing the loader. A single pass gathers the entries of the formats and the joined patterns
 * side by side, and the entry for all images is then put in front of them. Each getter builds its
 * filter once and hands out a pointer into the kept string.
 */
#include "Client/Program/Source/pictures/ImageFileFilter.h"

#include <cstdint>

#include "Client/Program/Source/pictures/PdfFiles.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Platform/core/IniFile.h"

namespace norvane {
namespace {

constexpr std::uint32_t kAllImagesText = 26301;
constexpr std::uint32_t kFirstFormatText = 26302;
constexpr std::uint32_t kPngFormatText = 26304;
constexpr std::uint32_t kPdfFormatText = 26307;
constexpr int kFormatTextSize = 512;

int LoadText(std::uint32_t id, char* buffer, int size) {
  return LoadInstalledUiString(id, buffer, size);
}

int LoadText(std::uint32_t id, char16_t* buffer, int size) {
  return LoadInstalledUiStringW(id, buffer, size);
}

template <class Char>
std::basic_string<Char> BuildFilter(bool png, bool pdf) {
  using Text = std::basic_string<Char>;
  Text entries;
  Text patterns;
  Char buffer[kFormatTextSize];
  // Without an upper bound, the first id that gives no text ends the loop, so a gap in the ids
  // hides the formats behind it.
  for (std::uint32_t id = kFirstFormatText;; ++id) {
    const int length = LoadText(id, buffer, kFormatTextSize);
    if (length <= 0) break;
    if ((id == kPngFormatText && !png) || (id == kPdfFormatText && !pdf)) {
      continue;
    }
    const Text text(buffer, static_cast<std::size_t>(length));
    const std::size_t bar = text.find(Char('|'));
    if (bar == Text::npos) continue;
    // A second bar ends the patterns: in "Two|*.b;*.c|extra|" the bars are at 3 and 11, so own is
    // the 11 - 3 - 1 = 7 characters "*.b;*.c".
    const std::size_t end = text.find(Char('|'), bar + 1);
    const Text own = text.substr(bar + 1, end == Text::npos ? Text::npos : end - bar - 1);
    entries += text.substr(0, bar);
    entries += Char(0);
    entries += own;
    entries += Char(0);
    if (!patterns.empty()) patterns += Char(';');
    patterns += own;
  }
  const int length = LoadText(kAllImagesText, buffer, kFormatTextSize);
  Text filter(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
  filter += Char(0);
  filter += patterns;
  filter += Char(0);
  filter += entries;
  // The text so far already ends in a NUL, so this one forms the empty text that closes the list.
  filter += Char(0);
  return filter;
}

bool PngListed() { return ReadIniInt("Test", "PNG", 1, GetPrivateIniPath()) != 0; }

}  // namespace

std::string BuildImageFileFilter(bool png, bool pdf) { return BuildFilter<char>(png, pdf); }

std::u16string BuildImageFileFilterW(bool png, bool pdf) { return BuildFilter<char16_t>(png, pdf); }

int GetImageFileFilter(const char** filter, const char** defaultExtension) {
  // Built once and not changed afterwards, so the pointer handed out stays valid, and a later
  // change of the PNG setting has no effect on it.
  static const std::string kept = BuildImageFileFilter(PngListed(), PdfReaderAvailable() != 0);
  if (filter != nullptr) *filter = kept.c_str();
  if (defaultExtension != nullptr) *defaultExtension = "bmp";
  return 1;
}

int GetImageFileFilterW(const char16_t** filter, const char16_t** defaultExtension) {
  static const std::u16string kept = BuildImageFileFilterW(PngListed(), PdfReaderAvailable() != 0);
  if (filter != nullptr) *filter = kept.c_str();
  if (defaultExtension != nullptr) *defaultExtension = u"bmp";
  return 1;
}

}  // namespace norvane
