// The date language setting and the two choice lists of the date-field
// settings dialog.

#include <unicode/uchar.h>
#include <unicode/uloc.h>

#include <string>

#include "Client/Program/Source/services/dates/DateFormat.h"
#include "Client/Program/Source/services/dates/DateNames.h"
#include "Client/Program/Source/services/drawing/DrawingResources.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {
namespace {

constexpr char kUserInterfaceKey[] = "User Interface";
constexpr char kDateLanguageName[] = "Date Language";
constexpr std::uint16_t kSampleMenu = 10;
// These three ids mark sample menu items with a special rule; another id is compared with the
// primary language number and offered only when they are equal.
constexpr std::uint32_t kOfferedAlways = 65535;
constexpr std::uint32_t kOfferedAsShortMonth = 65534;
constexpr std::uint32_t kOfferedAsSunday = 65533;

// g_language counts as loaded only once this is true; until then GetDateLanguage reads the
// registry.
bool g_languageRead = false;
std::uint32_t g_language = kEnglishUnitedKingdom;

std::uint32_t userDefaultLanguage() {
  // ICU gives 0 for a locale without a language number, and then English (United Kingdom) is used.
  const std::uint32_t language = uloc_getLCID(uloc_getDefault());
  return language != 0 ? language : kEnglishUnitedKingdom;
}

void addChoice(WindowHandle combo, const std::u16string& text) {
  SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(text.c_str()));
}

std::u16string upperCased(std::u16string text) {
  // Mapped unit by unit, so the length stays the same.
  for (char16_t& c : text) c = static_cast<char16_t>(u_toupper(c));
  return text;
}

// All day and month names, for telling sublanguages apart.
std::u16string allNames(std::uint32_t language) {
  std::u16string names;
  const DateNameKind kinds[] = {DateNameKind::kWeekday, DateNameKind::kShortWeekday,
                                DateNameKind::kMonth, DateNameKind::kShortMonth};
  for (DateNameKind kind : kinds) {
    const bool weekday = kind == DateNameKind::kWeekday || kind == DateNameKind::kShortWeekday;
    for (int index = 1; index <= (weekday ? 7 : 12); ++index) {
      std::u16string name;
      LocaleDateName(language, kind, index, &name);
      names += upperCased(name);
      // The bar keeps neighbouring names apart, so two lists compare equal only when the names
      // also divide at the same places.
      names.push_back(u'|');
    }
  }
  return names;
}

std::u16string displayName(const std::string& locale, bool languageOnly) {
  UChar buffer[128];
  UErrorCode error = U_ZERO_ERROR;
  const int32_t length = languageOnly
                             ? uloc_getDisplayLanguage(locale.c_str(), "en", buffer, 128, &error)
                             : uloc_getDisplayName(locale.c_str(), "en", buffer, 128, &error);
  if (U_FAILURE(error) || length <= 0) return std::u16string();
  // ICU can fill all 128 units without a terminator and report only a warning; the text is then
  // cut to 127. A longer name counts as a failure above and gives an empty string.
  return std::u16string(reinterpret_cast<const char16_t*>(buffer),
                        static_cast<std::size_t>(std::min(length, 127)));
}

// The locale of exactly this language number, when ICU maps it both ways.
std::string exactLocale(std::uint32_t language) {
  char name[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode error = U_ZERO_ERROR;
  const int32_t length = uloc_getLocaleForLCID(language, name, sizeof name, &error);
  // ICU may answer an unknown number with a related locale, so the name must map back to the same
  // number.
  if (U_FAILURE(error) || length <= 0 || uloc_getLCID(name) != language) return std::string();
  return name;
}

}  // namespace

std::uint32_t GetDateLanguage() {
  if (!g_languageRead) {
    g_language = GetRegistryDword(kUserInterfaceKey, kDateLanguageName, userDefaultLanguage());
    g_languageRead = true;
  }
  return g_language;
}

void SetDateLanguage(std::uint32_t language) {
  // The comparison also loads the cache, so a later GetDateLanguage cannot replace the new value
  // with the one from the registry.
  if (language == GetDateLanguage()) return;
  g_language = language;
  SetRegistryDword(kUserInterfaceKey, kDateLanguageName, language, kEnglishUnitedKingdom);
}

void ResetDateLanguageForTests() { g_languageRead = false; }

void FillDatePictureChoices(WindowHandle combo, std::uint32_t language) {
  // Cleared before the menu is loaded, so a failed load leaves an empty list rather than the
  // choices of another language.
  SendMessage(combo, kCbResetContent, 0, 0);
  MenuHandle menu = LoadMenuW(DrawingResourceModule(), kSampleMenu);
  if (menu == nullptr) return;
  MenuHandle samples = GetSubMenu(menu, 0);
  const std::uint32_t primary = language & kPrimaryLanguageMask;
  const bool english = primary == kEnglishLanguage;
  for (int i = 0; samples != nullptr && i < GetMenuItemCount(samples); ++i) {
    MenuItemInfo item;
    item.mask = kMiimId | kMiimString;
    if (!GetMenuItemInfoW(samples, static_cast<std::uint32_t>(i), true, &item)) continue;
    std::u16string name;
    if (item.id == kOfferedAlways || item.id == primary) {
      addChoice(combo, item.text);
    } else if (item.id == kOfferedAsSunday) {
      // A foreign language offers its own name for Sunday, index 1; English, or a language without
      // that name, gets the menu's text.
      addChoice(combo, !english && LocaleDateName(language, DateNameKind::kWeekday, 1, &name)
                           ? name
                           : item.text);
    } else if (item.id == kOfferedAsShortMonth) {
      // The sample is built from the language's short July: "jul" becomes "04-JUL-76".
      if (!LocaleDateName(language, DateNameKind::kShortMonth, kJuly, &name)) name = u"jul";
      addChoice(combo, upperCased(u"04-" + name + u"-76"));
    }
  }
  // Destroying the menu also destroys its submenu samples, so samples needs no call of its own.
  DestroyMenu(menu);
}

void FillDateLanguageChoices(WindowHandle combo) {
  SendMessage(combo, kCbResetContent, 0, 0);
  const std::uint32_t current = GetDateLanguage();
  LResult exact = kCbErr;
  LResult samePrimary = kCbErr;
  for (std::uint32_t primary = 1; primary <= 1023; ++primary) {
    std::uint32_t first = 0;
    std::u16string firstNames;
    for (std::uint32_t sub = 1; sub <= 63; ++sub) {
      // A language number has the sublanguage above its ten primary bits: 1031 is (1 << 10) | 7.
      const std::uint32_t language = (sub << 10) | primary;
      const std::string locale = exactLocale(language);
      if (locale.empty()) continue;
      std::u16string text;
      if (first == 0) {
        // The first sublanguage ICU knows stands for the whole language and is shown by the
        // language name alone. Later ones appear, with their full names, only if their day or
        // month names differ from it.
        first = language;
        firstNames = allNames(language);
        text = displayName(locale, true);
      } else {
        if (allNames(language) == firstNames) continue;
        text = displayName(locale, false);
      }
      if (text.empty()) continue;
      const LResult at =
          SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(text.c_str()));
      if (at < 0) continue;
      SendMessage(combo, kCbSetItemData, static_cast<WParam>(at), static_cast<LParam>(language));
      // Both positions are remembered as the strings are added, so they hold only while later
      // strings do not go in before them.
      if (language == current) exact = at;
      if (samePrimary == kCbErr && primary == (current & kPrimaryLanguageMask)) samePrimary = at;
    }
  }
  // The current language may have been skipped for having the same names as the first; the first
  // listed entry with its primary language is selected instead.
  const LResult selected = exact != kCbErr ? exact : samePrimary;
  if (selected != kCbErr) SendMessage(combo, kCbSetCurSel, static_cast<WParam>(selected), 0);
}

}  // namespace norvane
