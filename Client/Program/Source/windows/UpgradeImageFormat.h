#pragma once
// Upgrade Image Format (40053): the active record window's database
// reformatted on its engine so that it can hold images, after the user
// confirmed that earlier versions will not read it any more.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

inline constexpr std::uint32_t kCommandUpgradeImageFormat = 40053;
inline constexpr std::uint32_t kTextUpgradeImageFormatCaption = 6073;
inline constexpr std::uint32_t kTextUpgradeImageFormatQuestion = 6074;
inline constexpr std::uint32_t kTextUpgradingImageFormat = 426;
// The engine's refusal of a database that is in use elsewhere, and what the
// command then ends with.
inline constexpr std::uint32_t kEngineDatabaseInUse = 54;
inline constexpr HRESULT kHresultDatabaseInUse = hresultFrom(0x8004121Bu);

// The upgrade of the window's database: the engine's request started and
// waited for through its status; its result, 0x8004121B when the engine
// refused it with 54, or 0x80041206 when cancelled while pending. Null
// when memory runs out.
Command* CreateUpgradeImageFormatCommand(PerWindow* window);

// The static handler of 40053 (once only): 0x80041201 without an active
// record window; S_FALSE unless the user answers Yes.
void RegisterUpgradeImageFormatHandler();

}  // namespace norvane::windows
