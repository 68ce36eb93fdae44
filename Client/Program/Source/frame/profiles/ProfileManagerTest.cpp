/*
 * Runs the profile manager's dialogs by script against a simulated server and checks both the
 * requests it received and what was applied to the format file. Tests fill profiles_ and the
 * failure or hold switches before open(), because these decide what the dialog is told. A script
 * is a list of steps, each waiting for a condition and then acting; it must exist before the modal
 * call, which returns only when the dialog has closed. Tests that go through RunProfileManager
 * include the gate and the reported failure, while those that look into the manager's entries and
 * pages make their own and show it directly.
 */
#include "Client/Program/Source/frame/profiles/ProfileManager.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/frame/profiles/ProfileManagerTestSupport.h"
#include "Client/Program/Source/frame/profiles/ProfilePages.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Components/qorv3msg/StringIds.h"

namespace norvane::profiles {
namespace {

using dialogtest::Script;
using test::ScriptedProfiles;
using test::StoredProfile;

// Loads the expected wording by its string id, so the tests compare with the installed UI text
// instead of a copy of it.
std::string UiText(std::uint32_t id) {
  char text[512];
  LoadInstalledUiString(id, text, static_cast<int>(sizeof text));
  return text;
}

class ProfileManagerTest : public ScriptedProfiles {};

// Covers the empty database: the New Profile dialog comes up without a press of the New button,
// and cancelling it ends the manager as well. That counts as a normal end, hence S_OK.
TEST_F(ProfileManagerTest, ADatabaseWithoutProfilesAsksForTheMasterProfileAndCancellingCloses) {
  open();
  std::u16string name;
  // Both flags start as the opposite of what is expected, so a step that never ran cannot pass for
  // the right answer.
  bool nameEnabled = true;
  bool okEnabled = true;
  // The step copies the control states into locals because the windows are gone by the time the
  // modal call returns and the expectations run.
  Script script({{[] { return NewProfile() != 0; },
                  [&] {
                    name = GetDlgItemText(NewProfile(), kNewProfileName);
                    nameEnabled = Enabled(NewProfile(), kNewProfileName);
                    // No password yet: the first profile needs one.
                    okEnabled = Enabled(NewProfile(), kIdOk);
                    Press(NewProfile(), kIdCancel);
                  }}});
  EXPECT_EQ(RunProfileManager(0, formatFile_), S_OK);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(name, u"Master Profile");
  EXPECT_FALSE(nameEnabled);
  EXPECT_FALSE(okEnabled);
  EXPECT_EQ(Manager(), 0u);
  EXPECT_EQ(count(wire::C_PROFILE_SAVE), 0);
  // Neither counter goes below zero, so a sum of 0 means the profile was neither applied nor
  // cleared.
  EXPECT_EQ(formatFile_->applied + formatFile_->cleared, 0);
}

TEST_F(ProfileManagerTest, UnderAUserProfileTheGateRefusesBeforeAnythingIsAsked) {
  profiles_[0] = StoredProfile{"Master Profile"};
  profiles_[2] = StoredProfile{"Clerk"};
  open();
  ProfileConversation* load = nullptr;
  // Loading profile 2 by number and applying it makes the clerk's profile the current one, which
  // is the state the gate has to refuse. It has no password, so no key is passed.
  ASSERT_EQ(file_->loadProfile(&load, 2, nullptr, nullptr), kStatusOk);
  ASSERT_EQ(WaitForConversation(load, nullptr), kStatusOk);
  file_->applyProfile(formatFile_->fields, load);
  load->Release();
  EXPECT_EQ(RunProfileManager(0, formatFile_), kHresultProfileNotAllowed);
  EXPECT_EQ(Manager(), 0u);
  // No editing conversation was started, so the refusal came from the client's own check and not
  // from a server reply.
  EXPECT_EQ(count(wire::C_PROFILE_START_EDITING), 0);
}

TEST_F(ProfileManagerTest, AnEditingConversationRefusedEndsTheCommandWithItsFailure) {
  struct Case {
    std::int32_t code;
    HRESULT expected;
  };
  // The two cases take different paths: 54 has a profile message of its own, while 35 goes through
  // the general conversion of conversation statuses.
  const Case cases[] = {{54, kHresultProfilesBusy},
                        {35, ConvStatusToHResult(MakeStatus(35, 0, kStateFailed))}};
  for (const Case& c : cases) {
    editFailure_ = c.code;
    // The file is opened in the first round only. The second round runs the command again on the
    // same file, so a refused conversation must not leave anything behind that blocks the next
    // one.
    if (file_ == nullptr) open();
    EXPECT_EQ(RunProfileManager(0, formatFile_), c.expected) << c.code;
    EXPECT_EQ(Manager(), 0u);
  }
  // The profile list is asked for only once editing has started, so neither round gets that far.
  EXPECT_EQ(count(wire::C_PROFILE_LIST), 0);
}

TEST_F(ProfileManagerTest, ControlsWaitForTheProfileListAndTheFormatsTabForTheFormatList) {
  profiles_[0] = StoredProfile{"Master Profile"};
  // Holding both replies back freezes the dialog in its two waiting states; the script lets them
  // go one at a time, profiles first.
  holdList_ = true;
  holdFormats_ = true;
  open();
  std::vector<bool> enabledBefore;
  int tabsBefore = 0;
  int tabsAfterList = 0;
  bool tabsEnabledAfterList = true;
  std::u16string waiting;
  // Counts the tabs afresh at each call, since the number changes while the dialog is open.
  const auto tabs = [] {
    return static_cast<int>(SendDlgItemMessage(Manager(), kPageTabs, kTcmGetItemCount, 0, 0));
  };
  Script script({{[] { return Manager() != 0; },
                  [&] {
                    for (int id : {kProfileList, kNewButton, kDeleteButton, kPageTabs,
                                   static_cast<int>(kIdOk)}) {
                      enabledBefore.push_back(Enabled(Manager(), id));
                    }
                    tabsBefore = tabs();
                    waiting = GetDlgItemText(Manager(), kPageArea);
                    releaseList();
                  }},
                 {[] { return Enabled(Manager(), kIdOk); },
                  [&] {
                    tabsAfterList = tabs();
                    tabsEnabledAfterList = Enabled(Manager(), kPageTabs);
                    releaseFormats();
                  }},
                 {[&] { return tabs() == 4; }, [] { Press(Manager(), kIdCancel); }}});
  EXPECT_EQ(RunProfileManager(0, formatFile_), S_OK);
  EXPECT_TRUE(script.finished());
  // Five values, one for each control id in the loop of the first step.
  EXPECT_EQ(enabledBefore, std::vector<bool>(5, false));
  EXPECT_EQ(tabsBefore, 3);
  EXPECT_EQ(waiting, u"Retrieving list of profiles...");
  EXPECT_EQ(tabsAfterList, 3);
  // The list alone does not enable the tabs: up to here the script has selected no profile for the
  // pages to show.
  EXPECT_FALSE(tabsEnabledAfterList);
}

// The engine ignores a save it refuses (its current profile is not the
// master's, say) and says nothing: only the list read back shows it.
TEST_F(ProfileManagerTest, ARefusedSaveIsReportedAppliesNothingAndKeepsTheDialogOpen) {
  refuseSaves_ = true;
  open();
  bool stillOpen = false;
  std::vector<Script::Step> steps = NewProfileSteps(nullptr, u"masterpass");
  // The new entry stands in the list before OK is pressed, so a count of 1 says nothing about the
  // server having it.
  steps.push_back({[] { return Manager() != 0 && ListCount(Manager(), kProfileList) == 1; },
                   [] { Press(Manager(), kIdOk); }});
  // The message box is recorded instead of shown, so the script can wait for its record and then
  // look at the dialog behind it.
  steps.push_back({[&] { return !boxes_.boxes().empty(); },
                   [&] {
                     stillOpen = Manager() != 0;
                     Press(Manager(), kIdCancel);
                   }});
  Script script(std::move(steps));
  // The unconfirmed save is told to the user in the dialog and is not a failure of the command,
  // which therefore still ends with S_OK.
  EXPECT_EQ(RunProfileManager(0, formatFile_), S_OK);
  EXPECT_TRUE(script.finished());
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].text, UiText(IDS_PROFILES_NOT_CONFIRMED));
  EXPECT_EQ(boxes_.boxes()[0].caption, "Profile");
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(count(wire::C_PROFILE_SAVE), 1);
  // The read-back came after the save, on the same link.
  EXPECT_EQ(count(wire::C_PROFILE_LIST), 2);
  EXPECT_EQ(formatFile_->applied + formatFile_->cleared, 0);
  EXPECT_EQ(file_->profileCount(), 0u);
  // The file keeps its earlier state: no profiles, and -1 for no default.
  EXPECT_EQ(file_->defaultProfileIndex(), -1);
}

TEST_F(ProfileManagerTest, NewProfilePasswordsNeedEightCharactersAndAMatchingConfirmation) {
  open();
  bool refusedShort = false;
  Script script({{[] { return NewProfile() != 0; },
                  [] {
                    // Seven characters are one too few. OK is pressed all the same, to show that
                    // the dialog stays even if the command reaches it.
                    Type(NewProfile(), kPasswordEdit, u"seven77");
                    Press(NewProfile(), kIdOk);
                  }},
                 {[] { return NewProfile() != 0; },
                  [&] {
                    // Still being in New Profile, with no confirmation dialog and OK disabled, is
                    // how the short password shows as refused.
                    refusedShort = Confirm() == 0 && !Enabled(NewProfile(), kIdOk);
                    Type(NewProfile(), kPasswordEdit, u"eight888");
                    Press(NewProfile(), kIdOk);
                  }},
                 {[] { return Confirm() != 0; },
                  [] {
                    // The confirmation differs from eight888 in its last character only, which
                    // must be enough to send the user back.
                    Type(Confirm(), kPasswordEdit, u"eight889");
                    Press(Confirm(), kIdOk);
                  }},
                 {[&] { return boxes_.boxes().size() == 1 && NewProfile() != 0 && Confirm() == 0; },
                  [] { Press(NewProfile(), kIdOk); }},
                 {[] { return Confirm() != 0; },
                  [] {
                    Type(Confirm(), kPasswordEdit, u"eight888");
                    Press(Confirm(), kIdOk);
                  }},
                 {[] { return Manager() != 0 && NewProfile() == 0 && Enabled(Manager(), kIdOk); },
                  [] { Press(Manager(), kIdOk); }}});
  EXPECT_EQ(RunProfileManager(0, formatFile_), S_OK);
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(refusedShort);
  // Only the mismatch brings up a box; the short password was refused without one.
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].text, UiText(IDSPROF_PASSWORD_CHANGED));
  // Confirmed by the read-back: the master profile is applied.
  const std::map<int, StoredProfile> saved = stored();
  ASSERT_EQ(saved.count(0), 1u);
  EXPECT_EQ(saved.at(0).name, "Master Profile");
  EXPECT_TRUE(saved.at(0).isProtected);
  EXPECT_EQ(formatFile_->applied, 1);
  EXPECT_EQ(formatFile_->appliedName, "Master Profile");
  EXPECT_EQ(formatFile_->appliedNumber, 0);
  EXPECT_EQ(file_->profileCount(), 1u);
  std::int16_t number = -1;
  std::uint8_t key[16];
  std::uint8_t typed[16];
  file_->getProfileKey(&number, key);
  PasswordKeyFromText(typed, "eight888");
  EXPECT_EQ(std::memcmp(key, typed, 16), 0) << "the password typed in this run is the key";
}

TEST_F(ProfileManagerTest, OkWithoutChangesSendsNothingButAppliesTheMasterAndKeepsTheDefault) {
  profiles_[0] = StoredProfile{"Master Profile"};
  profiles_[1] = StoredProfile{"Guest"};
  defaultProfile_ = 1;
  open();
  Script script({{[] { return Manager() != 0 && Enabled(Manager(), kIdOk); },
                  [] { Press(Manager(), kIdOk); }}});
  EXPECT_EQ(RunProfileManager(0, formatFile_), S_OK);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(count(wire::C_PROFILE_SAVE) + count(wire::C_PROFILE_DELETE), 0);
  // The single request is the one made on opening. With nothing sent there is nothing to read
  // back, so OK asks for no second list.
  EXPECT_EQ(count(wire::C_PROFILE_LIST), 1);
  EXPECT_EQ(formatFile_->applied, 1);
  EXPECT_EQ(formatFile_->appliedNumber, 0);
  // Applying the master, number 0, does not touch the default, which stays at Guest's number 1.
  EXPECT_EQ(file_->defaultProfileIndex(), 1);
  EXPECT_EQ(file_->profileCount(), 2u);
}

TEST_F(ProfileManagerTest, NewNamesRevivingDeletedOnesTakingNoDuplicateAndTheSmallestNumber) {
  profiles_[0] = StoredProfile{"Master Profile"};
  profiles_[2] = StoredProfile{"Guest"};
  open();
  // The manager is made here and not by RunProfileManager, so that the steps can watch its
  // selected entry.
  ProfileManager manager(formatFile_);
  std::vector<Script::Step> steps = {
      {[] { return Manager() != 0 && ListCount(Manager(), kProfileList) == 2; },
       [] { Select(Manager(), 1); }},  // Guest
      {[&] { return manager.selected() != nullptr && manager.selected()->has(kEntryLoaded); },
       [] { Press(Manager(), kDeleteButton); }},
      {[] { return ListCount(Manager(), kProfileList) == 1; },
       [] { Press(Manager(), kNewButton); }}};
  // The name differs from the deleted Guest in letter case only. It must bring that entry back
  // instead of making a second one.
  for (const Script::Step& step : NewProfileSteps(u"guest", u"")) steps.push_back(step);
  steps.push_back({[] { return NewProfile() == 0 && ListCount(Manager(), kProfileList) == 2; },
                   [] { Press(Manager(), kNewButton); }});
  steps.push_back({[] { return NewProfile() != 0; },
                   [] {
                     // Differs from the master's name in case only, so it counts as a duplicate.
                     Type(NewProfile(), kNewProfileName, u"MASTER profile");
                     Press(NewProfile(), kIdOk);
                   }});
  // The confirmation comes up for an empty password too, and the duplicate name is reported only
  // after it.
  steps.push_back({[] { return Confirm() != 0; }, [] { Press(Confirm(), kIdOk); }});
  steps.push_back({[&] { return boxes_.boxes().size() == 1; },
                   [] {
                     // New Profile is still open after the refusal, so the name is simply replaced
                     // and OK pressed again.
                     Type(NewProfile(), kNewProfileName, u"Clerk");
                     Press(NewProfile(), kIdOk);
                   }});
  steps.push_back({[] { return Confirm() != 0; }, [] { Press(Confirm(), kIdOk); }});
  steps.push_back({[] { return NewProfile() == 0 && ListCount(Manager(), kProfileList) == 3; },
                   [] { Press(Manager(), kIdOk); }});
  Script script(std::move(steps));
  HelpContextScope help(kHelpUserProfiles);
  EXPECT_EQ(DoModalDialogObject(kDialogProfileManager, 0, &manager), 1);
  EXPECT_TRUE(script.finished());
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].text, "The profile name 'MASTER profile' has already been defined.");
  // Guest came back under its own number: a save, no delete.
  EXPECT_EQ(count(wire::C_PROFILE_DELETE), 0);
  const std::map<int, StoredProfile> saved = stored();
  ASSERT_EQ(saved.size(), 3u);
  // The revived entry keeps its stored spelling, not the typed "guest".
  EXPECT_EQ(saved.at(2).name, "Guest");
  // With 0 and 2 in use, the smallest free number is 1, so Clerk fills the gap instead of taking
  // 3.
  EXPECT_EQ(saved.at(1).name, "Clerk");
}

TEST_F(ProfileManagerTest, TheMasterIsDeletableOnlyAloneAndItsPasswordStays) {
  profiles_[0] = StoredProfile{"Master Profile"};
  profiles_[0].isProtected = true;
  profiles_[3] = StoredProfile{"Guest"};
  open();
  ProfileManager manager(formatFile_);
  bool masterDeletable = true;
  bool masterPasswordRemovable = true;
  bool guestDeletable = false;
  bool guestHidden = true;
  bool limitedShownListed = true;
  bool limitedShownHidden = false;
  std::uint32_t guestRights = 0;
  // Control states are meaningful only once the selected profile's data is on the pages, so the
  // steps wait for this first.
  const auto loaded = [&manager] { return PagesShowSelected(manager); };
  Script script(
      {{[] { return Manager() != 0 && Enabled(Manager(), kIdOk); }, [] { Select(Manager(), 0); }},
       {loaded,
        [&] {
          masterDeletable = Enabled(Manager(), kDeleteButton);
          masterPasswordRemovable = Enabled(manager.pageWindow(0), kPasswordProtected);
          // Row 1 is Guest, whose profile number is 3; list rows and profile numbers are not the
          // same thing.
          Select(Manager(), 1);
        }},
       {[&] { return loaded() && manager.selected()->number == 3; },
        [&] {
          const WindowHandle general = manager.pageWindow(0);
          guestDeletable = Enabled(Manager(), kDeleteButton);
          guestHidden = SendDlgItemMessage(general, kHiddenProfile, kBmGetCheck, 0, 0) != 0;
          limitedShownListed = IsWindowVisible(GetDlgItem(general, kLimitedAccessBox));
          // Setting the check mark by message sends the page no notification, so the press that
          // follows is what makes it read the box.
          SendDlgItemMessage(general, kHiddenProfile, kBmSetCheck, 1, 0);
          Press(general, kHiddenProfile);
        }},
       {[&] { return (manager.selected()->rights & kRightListed) == 0; },
        [&] {
          limitedShownHidden =
              IsWindowVisible(GetDlgItem(manager.pageWindow(0), kLimitedAccessBox));
          guestRights = manager.selected()->rights;
          Press(Manager(), kIdCancel);
        }}});
  HelpContextScope help(kHelpUserProfiles);
  EXPECT_EQ(DoModalDialogObject(kDialogProfileManager, 0, &manager), 0);
  EXPECT_TRUE(script.finished());
  // The master cannot go while Guest exists, whereas Guest can be deleted at the same moment.
  EXPECT_FALSE(masterDeletable);
  EXPECT_FALSE(masterPasswordRemovable);
  EXPECT_TRUE(guestDeletable);
  EXPECT_FALSE(guestHidden) << "\"Hidden profile\" is the inverse of the listed bit";
  EXPECT_FALSE(limitedShownListed);
  // The limited-access box follows the hidden mark: absent for a listed profile, shown as soon as
  // it is hidden.
  EXPECT_TRUE(limitedShownHidden);
  EXPECT_EQ(guestRights & kRightListed, 0u);
  EXPECT_EQ(count(wire::C_PROFILE_SAVE), 0) << "Cancel writes nothing";
}

TEST_F(ProfileManagerTest, ADamagedProfileRecordLeavesThatProfileUnloaded) {
  profiles_[0] = StoredProfile{"Master Profile"};
  profiles_[1] = StoredProfile{"Guest"};
  profiles_[1].damaged = true;
  open();
  ProfileManager manager(formatFile_);
  bool tabsEnabled = true;
  bool loaded = true;
  Script script(
      {{[] { return Manager() != 0 && Enabled(Manager(), kIdOk); }, [] { Select(Manager(), 1); }},
       {[&] { return manager.fullProfileStatus() != kStatusOk; },
        [&] {
          tabsEnabled = Enabled(Manager(), kPageTabs);
          loaded = manager.selected()->has(kEntryLoaded);
          Press(Manager(), kIdCancel);
        }}});
  HelpContextScope help(kHelpUserProfiles);
  DoModalDialogObject(kDialogProfileManager, 0, &manager);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(manager.fullProfileStatus(), kStatusDamagedFormat);
  EXPECT_FALSE(loaded);
  // With the tabs disabled, an entry whose data could not be read offers no pages to edit.
  EXPECT_FALSE(tabsEnabled);
}

TEST_F(ProfileManagerTest, ChangeProfilePasswordNeedsEightCharactersAndKeepsTheMastersPassword) {
  profiles_[0] = StoredProfile{"Master Profile"};
  profiles_[0].isProtected = true;
  profiles_[4] = StoredProfile{"Guest"};
  profiles_[4].isProtected = true;
  open();
  ProfileManager manager(formatFile_);
  const auto change = [] { return dialogtest::TopWindow(u"Change Profile Password"); };
  // Makes the wait condition for one profile. The number is captured by value because the returned
  // lambda outlives this call.
  const auto shown = [&manager](int number) {
    return [&manager, number] {
      return PagesShowSelected(manager) && manager.selected()->number == number;
    };
  };
  bool masterKeptDialog = false;
  bool sevenRefused = false;
  std::uint32_t masterState = 0;
  std::uint32_t guestState = 0;
  Script script(
      {{[] { return Manager() != 0 && Enabled(Manager(), kIdOk); }, [] { Select(Manager(), 0); }},
       {shown(0), [&manager] { Press(manager.pageWindow(0), kSetPassword); }},
       {[&] { return change() != 0; }, [&] { Press(change(), kIdOk); }},  // empty
       {[&] { return change() != 0; },
        [&] {
          masterKeptDialog = true;
          Type(change(), kPasswordEdit, u"seven77");
          sevenRefused = !Enabled(change(), kIdOk);
          Press(change(), kIdOk);
        }},
       {[&] { return change() != 0 && Confirm() == 0; },
        [&] {
          Type(change(), kPasswordEdit, u"eight888");
          Press(change(), kIdOk);
        }},
       {[] { return Confirm() != 0; },
        [] {
          Type(Confirm(), kPasswordEdit, u"eight888");
          Press(Confirm(), kIdOk);
        }},
       {[&] { return change() == 0 && Confirm() == 0; },
        [&] {
          // Both dialogs are closed here, so the entry already carries the result of the change.
          // It is read before the selection moves to Guest.
          masterState = manager.selected()->state;
          Select(Manager(), 1);
        }},
       {shown(4), [&manager] { Press(manager.pageWindow(0), kSetPassword); }},
       {[&] { return change() != 0; }, [&] { Press(change(), kIdOk); }},
       {[&] { return change() == 0; },
        [&] {
          guestState = manager.selected()->state;
          Press(Manager(), kIdCancel);
        }}});
  HelpContextScope help(kHelpUserProfiles);
  DoModalDialogObject(kDialogProfileManager, 0, &manager);
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(masterKeptDialog) << "an empty password does not remove the master's";
  EXPECT_TRUE(sevenRefused);
  // All four bits must be set: the entry is protected, has a key to send, counts as changed and
  // remembers that its password was typed in this run.
  EXPECT_EQ(masterState & (kEntryProtected | kEntrySendKey | kEntryModified | kEntryPasswordTyped),
            kEntryProtected | kEntrySendKey | kEntryModified | kEntryPasswordTyped);
  // Of the two bits masked only the modified one may remain, so protection is gone and the change
  // is still due to be saved.
  EXPECT_EQ(guestState & (kEntryProtected | kEntryModified), kEntryModified);
}

TEST_F(ProfileManagerTest, TheMasterAloneMayBeDeletedAndOkThenClearsTheProfile) {
  profiles_[0] = StoredProfile{"Master Profile"};
  open();
  ProfileManager manager(formatFile_);
  bool deletable = false;
  Script script(
      {{[] { return Manager() != 0 && Enabled(Manager(), kIdOk); }, [] { Select(Manager(), 0); }},
       {[&manager] { return manager.selected() != nullptr; },
        [&] {
          deletable = Enabled(Manager(), kDeleteButton);
          Press(Manager(), kDeleteButton);
        }},
       {[] { return ListCount(Manager(), kProfileList) == 0; }, [] { Press(Manager(), kIdOk); }}});
  HelpContextScope help(kHelpUserProfiles);
  EXPECT_EQ(DoModalDialogObject(kDialogProfileManager, 0, &manager), 1);
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(deletable);
  EXPECT_EQ(count(wire::C_PROFILE_DELETE), 1);
  EXPECT_TRUE(stored().empty());
  // Without a master there is nothing to apply, so the format file's profile is cleared instead.
  EXPECT_EQ(formatFile_->cleared, 1);
  EXPECT_EQ(formatFile_->applied, 0);
  EXPECT_EQ(file_->profileCount(), 0u);
}

TEST_F(ProfileManagerTest, MovingTheDefaultSavesOnlyTheNewDefaultNotTheUnreadOldOne) {
  profiles_[0] = StoredProfile{"Master Profile"};
  profiles_[1] = StoredProfile{"Guest"};
  // These levels differ from an empty table, so a save of Guest without its data having been read
  // would show in the store.
  profiles_[1].fields = {2, 1};
  defaultProfile_ = 1;
  open();
  ProfileManager manager(formatFile_);
  bool shownAsDefault = true;
  Script script(
      {{[] { return Manager() != 0 && Enabled(Manager(), kIdOk); }, [] { Select(Manager(), 0); }},
       {[&manager] { return PagesShowSelected(manager); },
        [&manager, &shownAsDefault] {
          const WindowHandle general = manager.pageWindow(0);
          // Read before the mark is set, to show that the master did not start as the default.
          shownAsDefault = SendDlgItemMessage(general, kDefaultProfile, kBmGetCheck, 0, 0) != 0;
          SendDlgItemMessage(general, kDefaultProfile, kBmSetCheck, 1, 0);
          Press(general, kDefaultProfile);
        }},
       {[&manager] { return manager.defaultEntry() == manager.selected(); },
        [] { Press(Manager(), kIdOk); }}});
  HelpContextScope help(kHelpUserProfiles);
  EXPECT_EQ(DoModalDialogObject(kDialogProfileManager, 0, &manager), 1);
  EXPECT_TRUE(script.finished());
  EXPECT_FALSE(shownAsDefault);
  // Guest loses the default as well, but it was never selected and so never loaded. Its save is
  // left out and only the master is sent.
  EXPECT_EQ(count(wire::C_PROFILE_SAVE), 1);
  EXPECT_EQ(stored().at(1).fields, (std::vector<std::uint8_t>{2, 1}));
  // The simulated server's default moves with the master's save; the next line checks that the
  // local file follows.
  EXPECT_EQ(defaultProfile_, 0);
  EXPECT_EQ(file_->defaultProfileIndex(), 0);
}

TEST_F(ProfileManagerTest, IdentityNamesMarkTheEntryOnlyWhenTheyChangeBeyondLetterCase) {
  profiles_[0] = StoredProfile{"Master Profile"};
  profiles_[5] = StoredProfile{"Guest"};
  open();
  ProfileManager manager(formatFile_);
  std::vector<bool> modified;
  // Looks the Identity page up at each use, because its window does not exist until the dialog is
  // open.
  const auto page = [&manager] { return manager.pageWindow(1); };
  Script script(
      {{[] { return Manager() != 0 && Enabled(Manager(), kIdOk); }, [] { Select(Manager(), 1); }},
       {[&manager] { return PagesShowSelected(manager); },
        [&] {
          Type(page(), kShortName, u"Gu");
          modified.push_back(manager.selected()->has(kEntryModified));
          // Clears the mark by hand, so that the next reading shows the effect of the next change
          // alone.
          manager.selected()->state &= ~kEntryModified;
          // From "Gu" to "GU" only the case changes, which must leave the mark clear.
          Type(page(), kShortName, u"GU");
          modified.push_back(manager.selected()->has(kEntryModified));
          Type(page(), kLongName, u"A guest");
          modified.push_back(manager.selected()->has(kEntryModified));
          Press(Manager(), kIdCancel);
        }}});
  HelpContextScope help(kHelpUserProfiles);
  DoModalDialogObject(kDialogProfileManager, 0, &manager);
  EXPECT_TRUE(script.finished());
  // In order: a new short name marks the entry, a change of case does not, and a long name marks
  // it again.
  EXPECT_EQ(modified, (std::vector<bool>{true, false, true}));
}

}  // namespace
}  // namespace norvane::profiles
