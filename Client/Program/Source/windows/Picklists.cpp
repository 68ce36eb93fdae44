/*
 * Gathers the picklist values of a field and prepares them for two uses: entries in a menu and the
 * list of a combo box. CollectPicklistItems reads the validation rules into plain items, which
 * either of the other two functions then turns into a list of values. Items keep the order in
 * which the rules give them.
 */
#include "Client/Program/Source/windows/Picklists.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "Client/Program/Source/ui/UiMenus.h"
#include "Client/Program/Source/windows/ValidationRules.h"
#include "Platform/ui/Bitmaps.h"

namespace norvane::windows {
namespace {

// Compares unit by unit with simple case folding, so strings of different length never match.
bool equalIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (u_foldCase(a[i], U_FOLD_CASE_DEFAULT) != u_foldCase(b[i], U_FOLD_CASE_DEFAULT)) {
      return false;
    }
  }
  return true;
}

}  // namespace

GdiHandle PicklistCheckMark() {
  // Loaded on the first call and kept for the life of the process; later calls share the same
  // handle, so callers must not delete it.
  static const GdiHandle mark =
      LoadBitmap(ClientResources(), static_cast<std::uint16_t>(kPicklistCheckBitmap));
  return mark;
}

std::vector<PicklistItem> CollectPicklistItems(FieldValidationEntry* entry) {
  std::vector<PicklistItem> items;
  if (entry == nullptr) return items;
  // Copies each pair, so the items do not depend on the rule's text. It refers to the local vector
  // and must not be kept beyond this call.
  const PicklistSink sink = [&items](std::u16string_view value, std::u16string_view description) {
    items.push_back({std::u16string(value), std::u16string(description)});
  };
  for (ValidationRule* rule : entry->rules) {
    if (rule->kind() == kValidateUnindex) continue;
    rule->enumPicklist(&sink);
  }
  return items;
}

// Puts the values directly above the pick command and returns them in command order: the entry
// with id kPicklistCommandBase + 2 stands for element 2 of the result. The result is empty, and
// the menu unchanged, when the command is absent, greyed or disabled.
std::vector<std::u16string> InsertPicklistMenuItems(MenuHandle menu,
                                                    const std::vector<PicklistItem>& items,
                                                    int limit, GdiHandle checkMark) {
  std::vector<std::u16string> values;
  const std::uint32_t state = GetMenuState(menu, kCommandPickList, kMfByCommand);
  if (state == 0xFFFFFFFF || (state & (kMfGrayed | kMfDisabled)) != 0) return values;
  int position = -1;
  // The state lookup by command also searches submenus, while this loop accepts only a direct
  // entry of this menu.
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    if (GetMenuItemID(menu, i) == static_cast<int>(kCommandPickList)) position = i;
  }
  if (position < 0) return values;
  std::vector<std::u16string> texts;
  for (const PicklistItem& item : items) {
    if (static_cast<int>(values.size()) >= limit) break;
    if (std::find(texts.begin(), texts.end(), item.value) != texts.end()) continue;
    std::u16string text = item.value;
    if (!item.description.empty()) text += u'\b' + item.description;
    const auto command = kPicklistCommandBase + static_cast<std::uint32_t>(values.size());
    if (!InsertMenuW(menu, static_cast<std::uint32_t>(position), kMfByPosition | kMfString, command,
                     text)) {
      // Entries already inserted stay and are returned, so their ids still match.
      break;
    }
    SetMenuItemBitmaps(menu, command, kMfByCommand, checkMark, checkMark);
    // Moves past the new entry to keep the order. With the command at position 4 and three values,
    // these take 4 to 6, the separator 7 and the command ends at 8.
    ++position;
    texts.push_back(text);
    values.push_back(item.value);
  }
  if (!values.empty()) {
    InsertMenuW(menu, static_cast<std::uint32_t>(position), kMfByPosition | kMfSeparator, 0, u"");
  }
  return values;
}

// Drops repeats regardless of case and keeps the first spelling: Red, red, Blue gives Red, Blue.
std::vector<std::u16string> PicklistDropDownValues(const std::vector<PicklistItem>& items) {
  std::vector<std::u16string> values;
  for (const PicklistItem& item : items) {
    const bool known = std::any_of(values.begin(), values.end(), [&](const std::u16string& v) {
      return equalIgnoringCase(v, item.value);
    });
    if (!known) values.push_back(item.value);
  }
  return values;
}

}  // namespace norvane::windows
