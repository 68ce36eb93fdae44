#pragma once
// The spelling settings a record window's session is made from, the
// languages the lexicon folder has main dictionaries for (sp*.clx), and
// the languages' display names.
//
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/core/WindowMessages.h"

namespace norvane {

inline constexpr std::uint32_t kSpellingVariantMedical = 1;
inline constexpr std::uint32_t kSpellingVariantLegal = 2;
inline constexpr std::uint32_t kSpellingDefaultLanguage = 0x0809;

// The settings: option word 1 the ignore options (1 starting with a
// capital, 2 capitals in the middle, 4 letters and numbers, 8 all
// capitals); option word 2 bits 0-1 the variant, bits 2-3 a format file's
// user dictionary; words 3 and 4 kept; the language (0 in a format file's
// copy: none set); the program's "Override Database Settings" (bit 0).
struct SpellingOptions {
  std::uint32_t options[4] = {};
  std::uint32_t language = 0;
  std::uint32_t overrideFlag = 0;
  std::string folder;
  bool hasFolder = false;

  bool equals(const SpellingOptions& other) const;
  void assign(const SpellingOptions& other) { *this = other; }
  void setFolder(const char* text);
  std::uint32_t variant() const { return options[1] & 3; }
  // The chosen language entry and the four ignore boxes of dialog's
  // option controls (FillSpellingLanguageList) into the settings; without
  // a chosen entry the language and variant stay.
  void readFromDialog(WindowHandle dialog);
};

// The option controls the program's and a format file's Spelling pages
// share: the main dictionary's label and combo box, the ignore group and
// its four boxes.
inline constexpr int kSpellingLanguageLabel = 1233;
inline constexpr int kSpellingLanguageCombo = 1341;
inline constexpr int kSpellingIgnoreGroup = 1067;
inline constexpr int kSpellingIgnoreCapital = 1181;      // option 1
inline constexpr int kSpellingIgnoreAllCapitals = 1182;  // option 8
inline constexpr int kSpellingIgnoreMixedCase = 1183;    // option 2
inline constexpr int kSpellingIgnoreWithDigits = 1184;   // option 4

// Fills the language combo box from the lexicon folder (the no-language
// entry first when asked, "NOT FOUND: " for a language it lacks), selects
// the settings' language and variant, sets the ignore boxes and enables
// them; with showLanguageControls false every option control is hidden.
void FillSpellingLanguageList(WindowHandle dialog, const SpellingOptions& options,
                              bool withNoLanguage, bool showLanguageControls);
// The ignore group and boxes enabled exactly when the chosen entry names a
// language.
void EnableSpellingOptionControls(WindowHandle dialog);

// An entry of the language list: the language in the low word, the
// variant in bits 16 and 17, a file's extension number shifted left by 16.
struct SpellingLanguageEntry {
  std::uint32_t number = 0;
  std::u16string name;
};

// The language's name in English, or "Unknown language (%X)"; then
// "& medical" and "& legal" for the variant's bits; then " + %d" with the
// number's high word when it is not 0. Always terminated.
void LanguageDisplayName(char16_t* out, std::size_t size, std::uint32_t number,
                         std::uint32_t variant);

// The entries for the main dictionaries in folder, by file name: each
// sp<4 hex>.clx, or sp<4 hex><6 hex>.clx with an extension number, gives
// its language, and one entry more for each of its medical (sM/sm…) and
// legal (sL/sl…) files.
std::vector<SpellingLanguageEntry> ListSpellingLanguages(const std::string& folder);

// The whole list the option pages show: "(no language specified)" first
// when asked, the folder's entries, and "NOT FOUND: " with the name of the
// record's language when the folder has none for it. *selected the entry
// for the record's language and variant (2057 when none is set and there
// is no no-language entry).
std::vector<SpellingLanguageEntry> BuildSpellingLanguageList(const SpellingOptions& options,
                                                             bool withNoLanguage,
                                                             const std::string& folder,
                                                             int* selected);

// A chosen entry's number into the settings: the variant to option word
// 2, the number with bits 16 and 17 cleared as the language.
void TakeSpellingLanguageEntry(std::uint32_t number, SpellingOptions* options);

}  // namespace norvane
