/*
 * Puts one command per interface language into a window's system menu and keeps the check mark on
 * the current one. Adding remembers the menu handle in a function-local static; updating and
 * querying read it back and test it with IsMenu first, since the menu can die with its window.
 */
#include "Client/Program/Source/ui/LanguageMenu.h"

namespace norvane {
namespace {

MenuHandle& KeptMenu() {
  static MenuHandle menu = nullptr;
  return menu;
}

}  // namespace

void AddLanguageMenu(WindowHandle frame, UiLanguageList& languages) {
  const auto& list = languages.languages();
  if (list.size() < 2) return;
  MenuHandle menu = GetSystemMenu(frame, false);
  if (menu == nullptr) return;
  KeptMenu() = menu;
  AppendMenuW(menu, kMfSeparator, 0, u"");
  for (size_t i = 0; i < list.size(); ++i) {
    std::u16string name = LanguageDisplayName(list[i]);
    if (!name.empty()) AppendMenuW(menu, kMfString, kLanguageCommandFirst + i, name);
  }
}

void UpdateLanguageMenu(UiLanguageList& languages) {
  MenuHandle menu = KeptMenu();
  if (!IsMenu(menu)) return;
  const auto& list = languages.languages();
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    // The id, not the position, gives the language, because a language with an empty name gets no
    // item: id 3002 is list[2].
    int id = GetMenuItemID(menu, i);
    if (id < static_cast<int>(kLanguageCommandFirst) ||
        id >= static_cast<int>(kLanguageCommandFirst + list.size())) {
      continue;
    }
    bool current = list[static_cast<size_t>(id) - kLanguageCommandFirst] == languages.current();
    CheckMenuItem(menu, static_cast<uint32_t>(i), kMfByPosition | (current ? kMfChecked : 0));
  }
}

MenuHandle LanguageMenu() { return IsMenu(KeptMenu()) ? KeptMenu() : nullptr; }

}  // namespace norvane
