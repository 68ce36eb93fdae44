#pragma once
// The lists of allowed values as picklists: the items a validated field
// offers, as items of the edit window's context menu (before "Pic&k...")
// and as the values of the drop-down that command opens.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/Menus.h"

namespace norvane::windows {

struct FieldValidationEntry;

inline constexpr std::uint32_t kCommandPickList = 864;
inline constexpr std::uint32_t kPicklistCommandBase = 12000;
// The check-mark image of picklist menu items (a bitmap of the program).
inline constexpr std::uint32_t kPicklistCheckBitmap = 117;

// Bitmap kPicklistCheckBitmap, loaded once and kept (0 when missing).
GdiHandle PicklistCheckMark();

struct PicklistItem {
  std::u16string value;
  std::u16string description;
};

// The field's items: those of each rule but "Unindex", in the entry's
// order (the plain items of each list, then of its chained lists).
std::vector<PicklistItem> CollectPicklistItems(FieldValidationEntry* entry);

// When the menu holds "Pic&k..." enabled, inserts before it at most
// `limit` items (command base + number; the text "value\bdescription";
// the check-mark image; an item whose value equals the whole text of one
// already inserted is left out), then a separator when any went in. The values of the items
// inserted, in command order.
std::vector<std::u16string> InsertPicklistMenuItems(MenuHandle menu,
                                                    const std::vector<PicklistItem>& items,
                                                    int limit, GdiHandle checkMark);

// The values of the drop-down: each once, values that differ only in case
// counting as the same.
std::vector<std::u16string> PicklistDropDownValues(const std::vector<PicklistItem>& items);

}  // namespace norvane::windows
