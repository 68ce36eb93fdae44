/*
 * Looks up small numeric switches in the registry and keeps the answers in memory. Indexed
 * switches go through a table, with a parallel array of cache cells; named ones each carry their
 * own name, default and cache in a NamedSetting. In both forms an empty cache makes the getter
 * read the registry, and a setter fills the cache before it writes. The password switch skips the
 * cache, and the toolbar getter asks for a mouse first.
 */
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"

#include <iterator>
#include <optional>

#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

// The default is handed to the read and to the write, so what counts as the default, and is
// deleted, is also what a missing value reads as.
struct IndexedSetting {
  int index;
  const char* name;
  std::uint32_t defaultValue;
};

// Rows are found by their index field, not by position: index 6 sits in row 5, and index 5 has no
// row.
constexpr IndexedSetting kIndexedSettings[] = {
    {kBrightMatchesSetting, "Bright Matches", 1},
    {kHighlightByDefaultSetting, "Highlight By Default", 0},
    {kF6ForExtraTextSetting, "F6 for Extra Text", 1},
    {kConfirmDeletionSetting, "Confirm Deletion", 0},
    {kConfirmRelationalUndoSetting, "Confirm Relational Undo", 1},
    {kMarkOverflowTextSetting, "Mark Overflow Text", 0},
};

// A named number with its default and its cache.
struct NamedSetting {
  const char* name;
  std::uint32_t defaultValue;
  // Empty means not read yet, which keeps a stored 0 apart from an unread value.
  std::optional<std::uint32_t> cached;

  std::uint32_t get() {
    if (!cached) cached = GetRegistryDword(kUserInterfaceSubkey, name, defaultValue);
    return *cached;
  }
  void set(std::uint32_t value) {
    // Filled without a read, so a set before the first get spares the registry lookup.
    cached = value;
    SetRegistryDword(kUserInterfaceSubkey, name, value, defaultValue);
  }
};

// Addressed by row, as RowOf returns it, and not by the setting's index.
std::optional<std::uint32_t> indexedCells[std::size(kIndexedSettings)];

NamedSetting relationalUpdateOnStart{"RelationalUpdateOnStart", 0, {}};
NamedSetting allowCopy{"AllowCopy", 1, {}};
NamedSetting toolbar{"Toolbar", 1, {}};
NamedSetting largeButtons{"LargeButtons", 0, {}};
NamedSetting disableValidation{"DisableValidation", 0, {}};
NamedSetting keyScroll{"KeyScroll", 0, {}};
NamedSetting promoteMenus{"Promote Menus", 0, {}};
// Plain constants rather than a NamedSetting, because this switch has no cache; getter and setter
// share the same default.
constexpr const char* kAllowRememberPasswords = "Allow Remember Passwords";
constexpr std::uint32_t kAllowRememberPasswordsDefault = 1;

// The table row of an index; -1 when it has none.
int RowOf(int index) {
  for (std::size_t row = 0; row < std::size(kIndexedSettings); ++row) {
    if (kIndexedSettings[row].index == index) return static_cast<int>(row);
  }
  return -1;
}

}  // namespace

std::uint32_t GetUserInterfaceSetting(int index) {
  const int row = RowOf(index);
  if (row < 0) return 0;
  std::optional<std::uint32_t>& cell = indexedCells[row];
  if (!cell)
    cell = GetRegistryDword(kUserInterfaceSubkey, kIndexedSettings[row].name,
                            kIndexedSettings[row].defaultValue);
  return *cell;
}

void SetUserInterfaceSetting(int index, std::uint32_t value) {
  const int row = RowOf(index);
  if (row < 0) return;
  indexedCells[row] = value;
  SetRegistryDword(kUserInterfaceSubkey, kIndexedSettings[row].name, value,
                   kIndexedSettings[row].defaultValue);
}

std::uint32_t GetRelationalUpdateOnStart() { return relationalUpdateOnStart.get(); }
void SetRelationalUpdateOnStart(std::uint32_t value) { relationalUpdateOnStart.set(value); }
std::uint32_t GetAllowCopy() { return allowCopy.get(); }
void SetAllowCopy(std::uint32_t value) { allowCopy.set(value); }
std::uint32_t GetToolbarShown() {
  // The mouse is checked at each call, ahead of the cache, so the stored choice counts again once
  // a mouse is reported.
  return GetSystemMetrics(kSmCMouseButtons) == 0 ? 0 : toolbar.get();
}
void SetToolbarShown(std::uint32_t value) { toolbar.set(value); }
std::uint32_t GetLargeButtons() { return largeButtons.get(); }
void SetLargeButtons(std::uint32_t value) { largeButtons.set(value); }
std::uint32_t GetDisableValidation() { return disableValidation.get(); }
void SetDisableValidation(std::uint32_t value) { disableValidation.set(value); }
std::uint32_t GetKeyScroll() { return keyScroll.get(); }
void SetKeyScroll(std::uint32_t value) { keyScroll.set(value); }
std::uint32_t GetPromoteMenus() { return promoteMenus.get(); }
void SetPromoteMenus(std::uint32_t value) { promoteMenus.set(value); }

std::uint32_t GetAllowRememberPasswords() {
  return GetRegistryDword(kUserInterfaceSubkey, kAllowRememberPasswords,
                          kAllowRememberPasswordsDefault);
}

void SetAllowRememberPasswords(std::uint32_t value) {
  SetRegistryDword(kUserInterfaceSubkey, kAllowRememberPasswords, value,
                   kAllowRememberPasswordsDefault);
}

// Clears memory alone; the registry keeps its values and the next getters read them again.
void ForgetUserInterfaceSettings() {
  for (std::optional<std::uint32_t>& cell : indexedCells) cell.reset();
  // A new NamedSetting has to join this list, or its value is carried from one test into the next.
  for (NamedSetting* setting : {&relationalUpdateOnStart, &allowCopy, &toolbar, &largeButtons,
                                &disableValidation, &keyScroll, &promoteMenus}) {
    setting->cached.reset();
  }
}

}  // namespace norvane
