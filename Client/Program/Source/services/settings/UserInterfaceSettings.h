#pragma once
// The small per-user switches under the program key's "User Interface":
// the indexed ones of the record windows and the named ones of the toolbar,
// relational updates, validation, copying and keys. Each is read once and
// cached for the life of the process (a change by another program is not
// seen); a setter writes the value with its default, so the default deletes
// it, and updates the cache at once. Numbers are read as the services'
// number reader does (REG_DWORD or decimal text; anything else is the
// default).
//
// REQUIRES: the UI thread (the caches are plain memory).

#include <cstdint>

namespace norvane {

inline constexpr const char* kUserInterfaceSubkey = "User Interface";

// Indexes of the indexed settings.
inline constexpr int kBrightMatchesSetting = 0;
inline constexpr int kHighlightByDefaultSetting = 1;
inline constexpr int kF6ForExtraTextSetting = 2;
inline constexpr int kConfirmDeletionSetting = 3;
inline constexpr int kConfirmRelationalUndoSetting = 4;
inline constexpr int kMarkOverflowTextSetting = 6;

// The cached value; 0 for an index the table does not list (the registry
// is not read then).
std::uint32_t GetUserInterfaceSetting(int index);
// Stores and writes an indexed setting; any other index does nothing.
void SetUserInterfaceSetting(int index, std::uint32_t value);

// The named settings.
std::uint32_t GetRelationalUpdateOnStart();
void SetRelationalUpdateOnStart(std::uint32_t value);
std::uint32_t GetAllowCopy();
void SetAllowCopy(std::uint32_t value);
// 0 whatever the registry holds when the system reports no mouse buttons.
std::uint32_t GetToolbarShown();
void SetToolbarShown(std::uint32_t value);
std::uint32_t GetLargeButtons();
void SetLargeButtons(std::uint32_t value);
std::uint32_t GetDisableValidation();
void SetDisableValidation(std::uint32_t value);
std::uint32_t GetKeyScroll();
void SetKeyScroll(std::uint32_t value);
// The menu promotion byte; the frame's menu code reads it once at start-up.
std::uint32_t GetPromoteMenus();
void SetPromoteMenus(std::uint32_t value);
// Not cached: read at every call.
std::uint32_t GetAllowRememberPasswords();
void SetAllowRememberPasswords(std::uint32_t value);

// Tests: every cache back to unread.
void ForgetUserInterfaceSettings();

}  // namespace norvane
