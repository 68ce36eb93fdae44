#pragma once
// The four pages of Manage User Profiles, child dialogs of the manager
// over its page area: General (28854), Identity (28855), Fields (28857)
// and Formats (28856). Each shows the manager's selected entry and writes
// what the user changes into it; the three level lists take clicks as the
// list subclass reports them (a click with Ctrl held applies the previous
// click's value again).
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/ui/DialogObjects.h"

namespace norvane::profiles {

class ProfileManager;
struct ProfileEntry;

inline constexpr std::uint32_t kPageGeneral = 28854;
inline constexpr std::uint32_t kPageIdentity = 28855;
inline constexpr std::uint32_t kPageFormats = 28856;
inline constexpr std::uint32_t kPageFields = 28857;

// Controls of the pages.
inline constexpr int kPasswordProtected = 1038;
inline constexpr int kSetPassword = 1227;
inline constexpr int kHiddenProfile = 1181;
inline constexpr int kDefaultProfile = 1012;
inline constexpr int kRightsList = 1231;
inline constexpr int kLimitedAccessBox = 1427;
inline constexpr int kLimitedAccessEdit = 1428;
inline constexpr int kShortName = 1235;
inline constexpr int kLongName = 1236;
inline constexpr int kLevelList = 1219;
inline constexpr int kLevelLegend = 1220;
inline constexpr int kMainFormat = 1232;

class ProfilePage : public DialogObject {
 public:
  explicit ProfilePage(ProfileManager& manager) : manager_(manager) {}
  // Shows the entry (null: nothing selected).
  virtual void refresh(ProfileEntry* entry) = 0;

 protected:
  ProfileManager& manager_;
  ProfileEntry* entry_ = nullptr;
  // The value of the last click in a level list, which Ctrl repeats.
  int lastValue_ = 0;
};

// The four pages in tab order.
ProfilePage* MakeGeneralPage(ProfileManager& manager);
ProfilePage* MakeIdentityPage(ProfileManager& manager);
ProfilePage* MakeFieldsPage(ProfileManager& manager);
ProfilePage* MakeFormatsPage(ProfileManager& manager);

}  // namespace norvane::profiles
