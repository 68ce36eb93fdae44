#pragma once
// "Manage User Profiles" (template 28853, menu command 8902): the master
// user lists, creates, deletes and edits the user profiles of the active
// record window's format file, through a profile-editing conversation on
// the format file's server, and writes every change when OK is pressed.
//
// Saves and deletes get no reply of their own, so OK asks for the profile
// list (and each saved profile) again on the same link after the last of
// them and applies the master profile and the default profile number to
// the format file only when every change shows there; otherwise it says
// so, applies nothing and the dialog stays open. The engine refuses
// editing to any profile but the master's whatever the client does; the
// master-password gate before the dialog is the client's courtesy.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/profiles/ProfileEntry.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/serverlink/ProfileRequests.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Platform/com/HResult.h"

namespace norvane {
class RListFormats;
class ServerSink;
}  // namespace norvane

namespace norvane::profiles {

inline constexpr std::uint32_t kCommandUserProfiles = 8902;
inline constexpr std::uint32_t kHelpUserProfiles = 27284;
inline constexpr std::uint32_t kDialogProfileManager = 28853;
// "The current user profile does not allow this operation."
inline constexpr HRESULT kHresultProfileNotAllowed = hresultFrom(0x80041215u);
// "The database is currently busy. Please try later."
inline constexpr HRESULT kHresultProfilesBusy = hresultFrom(0x8004123au);

// Controls of the manager.
inline constexpr int kProfileList = 1225;
inline constexpr int kNewButton = 1034;
inline constexpr int kDeleteButton = 1013;
inline constexpr int kPageTabs = 1223;
inline constexpr int kPageArea = 1098;
inline constexpr int kDivider = 1224;
// Commands the conversations' outcomes are posted as.
inline constexpr std::uint32_t kEditingStarted = 1232;
inline constexpr std::uint32_t kProfileListDone = 1234;
inline constexpr std::uint32_t kFormatListDone = 1235;
inline constexpr std::uint32_t kFullProfileDone = 1236;

class ProfilePage;

class ProfileManager final : public DialogObject {
 public:
  // Empties the run's entry list.
  explicit ProfileManager(FormatFile* formatFile);
  ~ProfileManager() override;
  ProfileManager(const ProfileManager&) = delete;
  ProfileManager& operator=(const ProfileManager&) = delete;

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) override;

  // The failure the menu command reports (S_OK: none).
  HRESULT failure() const { return failure_; }

  // What the pages read and change.
  ProfileEntry* selected() const { return selected_; }
  ProfileEntry* defaultEntry() const { return default_; }
  // Makes the entry the default (null: none); both marked modified.
  void setDefaultEntry(ProfileEntry* entry);
  FormatFile* formatFile() const { return formatFile_; }
  const std::vector<std::string>& formatNames() const { return formatNames_; }
  // Shows the entry's data on every page again.
  void refreshPages();
  // The page window of tab index (0 General .. 3 Formats), or 0.
  WindowHandle pageWindow(int index) const;
  // The status the last full profile was refused with (0: none).
  Status fullProfileStatus() const { return fullProfileStatus_; }

  // The entries of the current run (emptied when a manager is made).
  static ProfileRun& run();

 private:
  class FullProfileSink;
  class FormatNameSink;

  void onInit();
  void onCommand(std::uint32_t id, std::uint32_t code);
  void onEditingStarted();
  void onEditingFailed(std::uint32_t status);
  void onListDone();
  void onFormatListDone();
  void onFullProfileDone();
  void onSelectionChanged();
  void onNew();
  void onDelete();
  void onOk();
  void showPage(int index);
  void selectEntry(ProfileEntry* entry);
  int addToList(ProfileEntry* entry);
  void updateDelete();
  void releaseConversations();

  // OK: sends the deletes and saves; false when one could not be sent.
  bool sendChanges();
  // Reads the list and every saved profile back; true when every change
  // shows there.
  bool changesConfirmed();
  // Applies the master profile (or none) and the default number.
  void applyLocally();

  static void onEditStatus(void* user, std::uint32_t status);
  static void onListStatus(void* user, std::uint32_t status);
  static void onFormatListStatus(void* user, std::uint32_t status);
  static void onFullProfileStatus(void* user, std::uint32_t status);
  static void onListedProfile(void* user, std::int16_t number, const char* name);

  FormatFile* formatFile_;
  RFORMATFILE* file_ = nullptr;
  REditProfileConv* edit_ = nullptr;
  ConvCallbackNode* editNode_ = nullptr;
  RListProfiles* list_ = nullptr;
  ConvCallbackNode* listNode_ = nullptr;
  RListFormats* formats_ = nullptr;
  ConvCallbackNode* formatsNode_ = nullptr;
  FormatNameSink* formatSink_ = nullptr;
  RLoadFullProfile* full_ = nullptr;
  ConvCallbackNode* fullNode_ = nullptr;
  FullProfileSink* fullSink_ = nullptr;
  ProfileEntry* selected_ = nullptr;
  ProfileEntry* default_ = nullptr;
  bool firstProfile_ = false;
  bool closing_ = false;
  HRESULT failure_ = S_OK;
  Status fullProfileStatus_ = kStatusOk;
  ProfilePage* pages_[4] = {};
  int shownPage_ = -1;
  std::vector<std::string> formatNames_;
};

// Menu command 8902 for the format file over owner: the master-profile
// gate (refused: kHresultProfileNotAllowed), then the dialog; S_OK, or
// the failure the dialog recorded.
[[nodiscard]] HRESULT RunProfileManager(WindowHandle owner, FormatFile* formatFile);

// The command handler of 8902, registered at start-up.
void RegisterProfileCommandHandler();

}  // namespace norvane::profiles
