#pragma once
// The language commands of the frame window's system menu: one item per
// available language (command 3000 + its index in the list), the current
// one checked. SelectLanguage (UiLanguage.h) runs the commands.
//
// REQUIRES: the UI thread.

#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/ui/Menus.h"

namespace norvane {

// With two or more languages: a separator and the languages' names
// appended to the window's system menu, which is kept for
// UpdateLanguageMenu; with fewer, nothing.
void AddLanguageMenu(WindowHandle frame, UiLanguageList& languages = UiLanguages());
// Checks the current language's item and clears the others' checks.
void UpdateLanguageMenu(UiLanguageList& languages = UiLanguages());
// The system menu that holds the language commands; null before
// AddLanguageMenu added them.
MenuHandle LanguageMenu();

}  // namespace norvane
