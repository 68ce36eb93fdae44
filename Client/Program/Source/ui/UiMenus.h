#pragma once
// The client's menus and accelerator tables, resources of the client
// itself in English: menu texts end in '#' and the id of the string that
// replaces them ("&Open...#3002"), and the letter shortcuts of a table are
// strings ("csC" is Ctrl+Shift+C), so a language file translates both.
// Loaded menus register their popups in one table that gives each a
// status-bar prompt id, the shortcut context it was loaded for and the
// generation of the shortcut texts it shows (KeyboardMap.h keeps that); a
// popup leaves it when it is destroyed, however it goes.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/ui/Accelerators.h"
#include "Platform/ui/Menus.h"

namespace norvane {

// The client's own resources (menus and accelerator tables).
ModuleHandle ClientResources();

// Loads a menu resource of the client, translates its texts and registers
// its popups with the shortcut context code (1 database window, 2 record
// editing, 3 format designer, 4 frame); null when the resource is missing.
MenuHandle LoadUiMenu(const ResourceId& name, int contextCode);
// Forgets the menu's popups (at any depth) and destroys it.
bool DestroyUiMenu(MenuHandle menu);
// The prompt id of a registered popup, -1 for one that is not.
int FindPopupMenuId(MenuHandle popup);

// A registered popup's entry; null when it is not registered.
struct LoadedPopup {
  MenuHandle popup = nullptr;
  int promptId = -1;
  int contextCode = 0;
  int32_t shortcutGeneration = -1;  // -1: shortcut texts never filled
};
LoadedPopup* FindLoadedPopup(MenuHandle popup);

// For context menus that show no keyboard cues: in every text with '&', a
// single '&' goes, "&&" becomes "&" and the shortcut column ('\b' on) is
// cut; texts without '&' stay as they are.
void StripMenuMnemonics(MenuHandle menu);

// A menu loaded on first use.
class LazyMenu {
 public:
  LazyMenu(uint16_t resource, int contextCode) : resource_(resource), contextCode_(contextCode) {}
  ~LazyMenu() { release(); }
  LazyMenu(const LazyMenu&) = delete;
  LazyMenu& operator=(const LazyMenu&) = delete;
  MenuHandle get();
  // Destroys the menu; 0 when there was none.
  int release();

 private:
  MenuHandle menu_ = nullptr;
  uint16_t resource_;
  int contextCode_;
};

// A new accelerator table: the client's resource rows followed by the
// table's letter shortcuts in the current language; null when the
// resource is missing. The caller destroys it.
AcceleratorHandle LoadUiAccelerators(const ResourceId& name);

// The letter shortcut of a code string: kFVirtKey | kFNoInvert with the
// modifiers its 'c', 's', 'a' name and the key of its last character (A-Z,
// 0-9); false when the last character is none of those.
bool ParseLetterShortcut(std::u16string_view code, Accelerator* row);

}  // namespace norvane
