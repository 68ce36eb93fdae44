/*
 * Turns the dictionary files of a lexicon folder into a language list and moves a chosen entry
 * into the spelling settings. ListSpellingLanguages reads the numbers from the file names, and
 * BuildSpellingLanguageList adds the entries the folder cannot give and finds the one the settings
 * ask for. The entry's number links list and settings: TakeSpellingLanguageEntry splits it into
 * language and variant, and BuildSpellingLanguageList joins the two again to search for it.
 * Nothing is cached, so each call reads the folder anew.
 */
#include "Client/Program/Source/ui/SpellingOptions.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/text/WideFormat.h"
#include "Platform/spelling/SpellingEngine.h"

namespace norvane {
namespace {

constexpr std::uint32_t kTextNotFound = 4528;
constexpr std::uint32_t kTextUnknownLanguage = 4529;
constexpr std::uint32_t kTextNoLanguage = 4530;
constexpr std::uint32_t kTextMedical = 4531;
constexpr std::uint32_t kTextLegal = 4532;

// The buffer starts zeroed, so the result is an empty string if the loader writes nothing.
std::u16string uiString(std::uint32_t id) {
  char16_t text[256] = {};
  LoadInstalledUiStringW(id, text, 256);
  return text;
}

// Needs size of at least 1 and *used below size. One unit is held back for the terminator, so a
// buffer of 6 takes 5 units; *used carries over between calls, which lets the parts of a name
// follow one another.
void appendTo(char16_t* out, std::size_t size, std::size_t* used, std::u16string_view text) {
  for (const char16_t unit : text) {
    if (*used + 1 >= size) break;
    out[(*used)++] = unit;
  }
  out[*used] = u'\0';
}

bool hexDigits(const std::string& text, std::size_t from, std::size_t count) {
  if (text.size() < from + count) return false;
  for (std::size_t i = from; i < from + count; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// The number a main dictionary's file name gives, or 0 for another name.
std::uint32_t numberOfFileName(const std::string& name) {
  if (name.size() < 2 || name.compare(0, 2, "sp") != 0) return 0;
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".clx") != 0) return 0;
  if (!hexDigits(name, 2, 4)) return 0;
  const std::uint32_t language = std::stoul(name.substr(2, 4), nullptr, 16);
  // The length tells the two forms apart: sp0809.clx has 10 characters and gives 0x0809,
  // sp0c0c000002.clx has 16 and gives 0x20C0C. Another length, such as the 11 of sp04070.clx,
  // gives 0 and the file is skipped.
  if (name.size() == 10) return language;
  if (name.size() == 16 && hexDigits(name, 6, 6))
    return language | (std::stoul(name.substr(6, 6), nullptr, 16) << 16);
  return 0;
}

bool fileIn(const std::string& folder, const std::string& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(folder + "/" + name, error);
}

SpellingLanguageEntry entryFor(std::uint32_t number, std::uint32_t variant) {
  char16_t name[200];
  LanguageDisplayName(name, 200, number, variant);
  return {number | (variant << 16), name};
}

}  // namespace

// The folder text is compared only when both sides have a folder.
bool SpellingOptions::equals(const SpellingOptions& other) const {
  return std::equal(std::begin(options), std::end(options), std::begin(other.options)) &&
         language == other.language && hasFolder == other.hasFolder &&
         (!hasFolder || folder == other.folder) && overrideFlag == other.overrideFlag;
}

// Null means no folder; other text, even empty, counts as a folder, and equals tells the two
// apart.
void SpellingOptions::setFolder(const char* text) {
  hasFolder = text != nullptr;
  folder = text != nullptr ? text : "";
}

void LanguageDisplayName(char16_t* out, std::size_t size, std::uint32_t number,
                         std::uint32_t variant) {
  if (out == nullptr || size == 0) return;
  std::size_t used = 0;
  out[0] = u'\0';
  std::u16string name = spelling::LanguageNameOf(number & 0xFFFF);
  if (name.size() > 80) name.resize(80);
  if (name.empty()) {
    char16_t text[128];
    FormatWide(text, 128, uiString(kTextUnknownLanguage).c_str(),
               static_cast<unsigned>(number & 0xFFFF));
    name = text;
  }
  appendTo(out, size, &used, name);
  if ((variant & kSpellingVariantMedical) != 0) appendTo(out, size, &used, uiString(kTextMedical));
  if ((variant & kSpellingVariantLegal) != 0) appendTo(out, size, &used, uiString(kTextLegal));
  if ((number >> 16) != 0) {
    char16_t text[32];
    FormatWide(text, 32, u" + %d", static_cast<int>(number >> 16));
    appendTo(out, size, &used, text);
  }
}

std::vector<SpellingLanguageEntry> ListSpellingLanguages(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be read ends the loop at once and leaves the list empty; the error codes
  // keep the iterator from throwing.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified; sorting gives the list a fixed order.
  std::sort(names.begin(), names.end());
  std::vector<SpellingLanguageEntry> out;
  for (const std::string& name : names) {
    const std::uint32_t number = numberOfFileName(name);
    if (number == 0) continue;
    out.push_back(entryFor(number, 0));
    std::string variantName = name;
    for (const auto& [letters, variant] :
         {std::pair{"Mm", kSpellingVariantMedical}, std::pair{"Ll", kSpellingVariantLegal}}) {
      // The second letter of the name is replaced, so sp0809.clx leads to sM0809.clx and then
      // sm0809.clx. The first file found ends the search, so both spellings together still give
      // one entry.
      for (const char* letter = letters; *letter != '\0'; ++letter) {
        variantName[1] = *letter;
        if (fileIn(folder, variantName)) {
          out.push_back(entryFor(number, variant));
          break;
        }
      }
    }
  }
  return out;
}

std::vector<SpellingLanguageEntry> BuildSpellingLanguageList(const SpellingOptions& options,
                                                             bool withNoLanguage,
                                                             const std::string& folder,
                                                             int* selected) {
  std::vector<SpellingLanguageEntry> out;
  if (withNoLanguage) out.push_back({0, uiString(kTextNoLanguage)});
  for (SpellingLanguageEntry& entry : ListSpellingLanguages(folder))
    out.push_back(std::move(entry));
  std::uint32_t language = options.language;
  if (language == 0 && !withNoLanguage) language = kSpellingDefaultLanguage;
  // The variant counts only with a language; without one the number is 0, which is the no-language
  // entry.
  const std::uint32_t wanted = language == 0 ? 0 : language | (options.variant() << 16);
  int found = -1;
  // Searched from the end, so the later of two entries with equal numbers is selected.
  for (int i = static_cast<int>(out.size()); i-- > 0;) {
    if (out[static_cast<std::size_t>(i)].number == wanted) {
      found = i;
      break;
    }
  }
  if (found < 0) {
    SpellingLanguageEntry missing = entryFor(language, options.variant());
    missing.number = wanted;
    missing.name = uiString(kTextNotFound) + missing.name;
    out.push_back(std::move(missing));
    found = static_cast<int>(out.size()) - 1;
  }
  if (selected != nullptr) *selected = found;
  return out;
}

void TakeSpellingLanguageEntry(std::uint32_t number, SpellingOptions* options) {
  // Only the two variant bits change: entry 0x10809 with the word at 4 gives 5 and language
  // 0x0809.
  options->options[1] = (options->options[1] & ~3u) | ((number >> 16) & 3);
  options->language = number & ~0x30000u;
}

}  // namespace norvane
