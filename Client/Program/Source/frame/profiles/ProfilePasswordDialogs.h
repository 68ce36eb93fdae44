#pragma once
// The small dialogs of Manage User Profiles: "New Profile" (10168),
// "Confirm Password" (10169) and "Change Profile Password" (10170). Each is
// modal over its owner with its own help context; typed passwords are
// wiped before they are released and only their keys are kept.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/frame/profiles/ProfileEntry.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::profiles {

inline constexpr std::uint32_t kDialogNewProfile = 10168;
inline constexpr std::uint32_t kDialogConfirmPassword = 10169;
inline constexpr std::uint32_t kDialogChangePassword = 10170;
inline constexpr int kNewProfileName = 112;
inline constexpr int kNewProfileDefault = 117;
inline constexpr int kNewProfileCopy = 118;
inline constexpr int kPasswordLimit = 63;
// The messages' caption and texts.
inline constexpr std::uint32_t kProfileCaption = 28900;
inline constexpr std::uint32_t kProfileNameTaken = 28901;
inline constexpr std::uint32_t kConfirmationDiffers = 28904;
inline constexpr std::uint32_t kProfileNameMissing = 28905;

// "Confirm Password": true when the key of the typed text equals the
// expected key in all 16 bytes; a different one is reported (28904).
bool ConfirmPassword(WindowHandle owner, const std::uint8_t expected[16]);

// "New Profile" for the run: the name is fixed to "Master Profile" while
// the run has no entry. selected (may be null) is what "Copy from current
// profile" copies. The entry made or revived, or null when cancelled.
ProfileEntry* RunNewProfile(WindowHandle owner, ProfileRun& run, const ProfileEntry* selected);

// "Change Profile Password" for the entry; true when it changed.
bool RunChangePassword(WindowHandle owner, ProfileEntry& entry);

}  // namespace norvane::profiles
