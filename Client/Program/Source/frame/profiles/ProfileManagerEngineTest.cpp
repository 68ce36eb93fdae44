// Manage User Profiles on the built engine: profiles made in the dialog
// are the ones the database opens with afterwards.

#include <gtest/gtest.h>

#include "Client/Program/Source/frame/profiles/ProfileManager.h"
#include "Client/Program/Source/frame/profiles/ProfileManagerTestSupport.h"
#include "Client/Program/Source/frame/profiles/ProfilePages.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/windows/ListBoxHelpers.h"

namespace norvane::profiles {
namespace {

using dialogtest::Script;
using test::ManagedFormatFile;
using test::ScriptedProfiles;

// Each test gets a sample format file freshly written to disk, and open() may be called again on
// it, so a test can check what a second open finds after the first one was released.
class ProfileManagerOnEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    InstallUiLanguageLoaders();
    base_ = formattest::WriteSampleForEngine();
  }
  // The caller owns the returned reference and must release it. A failed open is only recorded
  // here, so the caller has to check for null before going on.
  RFORMATFILE* open() {
    RFORMATFILE* file = nullptr;
    EXPECT_EQ(OpenFormatFileSync(&file, (base_ + ".fmt").c_str(), nullptr, 0, false, nullptr,
                                 nullptr, nullptr),
              kStatusOk);
    return file;
  }
  // Clicks a row of a level list as the list's subclass reports it.
  static void Click(WindowHandle page, int row) {
    // The row travels in WParam and the list's own handle in LParam. SendMessage returns after the
    // page has handled the click, so clicks can follow each other without waiting.
    SendMessage(page, GetListMouseClickMessage(), static_cast<WParam>(row),
                GetDlgItem(page, kLevelList));
  }

  std::string base_;
  uitest::RecordingBoxes boxes_;
};

TEST_F(ProfileManagerOnEngine, AMasterAndAViewOnlyProfileMadeHereOpenTheDatabaseAfterwards) {
  RFORMATFILE* file = open();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->profileCount(), 0u);
  {
    // The inner scope ends the manager and the format file, which both use file, before file is
    // released below.
    ManagedFormatFile formatFile(file, {"Title", "Author"});
    file->clearProfile(formatFile.fields);
    ProfileManager manager(&formatFile);
    // The first profile of a file is the master, whose name cannot be edited, so no name is
    // passed.
    std::vector<Script::Step> steps = ScriptedProfiles::NewProfileSteps(nullptr, u"masterpass");
    steps.push_back(
        {[] {
           return ScriptedProfiles::Manager() != 0 && ScriptedProfiles::NewProfile() == 0 &&
                  ScriptedProfiles::ListCount(ScriptedProfiles::Manager(), kProfileList) == 1;
         },
         [] { ScriptedProfiles::Press(ScriptedProfiles::Manager(), kNewButton); }});
    for (const Script::Step& step : ScriptedProfiles::NewProfileSteps(u"Viewer", u"viewerpass")) {
      steps.push_back(step);
    }
    // Number 1 is the smallest free one beside the master's 0. Waiting for it keeps the clicks
    // below off the master's pages.
    steps.push_back({[&manager] {
                       return ScriptedProfiles::PagesShowSelected(manager) &&
                              manager.selected()->number == 1;
                     },
                     [&manager] {
                       // Field 0 invisible, field 1 view only.
                       const WindowHandle fields = manager.pageWindow(2);
                       // Each click moves a row one level on: one click makes a field view only, a
                       // second makes it invisible.
                       Click(fields, 0);
                       Click(fields, 0);
                       Click(fields, 1);
                       ScriptedProfiles::Press(ScriptedProfiles::Manager(), kIdOk);
                     }});
    Script script(std::move(steps));
    EXPECT_EQ(DoModalDialogObject(kDialogProfileManager, 0, &manager), 1);
    EXPECT_TRUE(script.finished());
    // The streamed text is evaluated only on failure, when a box exists, so index 0 is valid
    // there.
    EXPECT_TRUE(boxes_.boxes().empty()) << boxes_.boxes()[0].text;
    EXPECT_EQ(formatFile.applied, 1);
    EXPECT_EQ(file->profileCount(), 2u);
  }
  file->Release();

  RFORMATFILE* reopened = open();
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->profileCount(), 2u);
  std::uint8_t key[16];
  PasswordKeyFromText(key, "viewerpass");
  ProfileConversation* viewer = nullptr;
  // With -1 as the number the profile is found by name; the master below is loaded by number 0 and
  // needs none.
  ASSERT_EQ(reopened->loadProfile(&viewer, -1, "Viewer", key), kStatusOk);
  ASSERT_EQ(WaitForConversation(viewer, nullptr), kStatusOk);
  EXPECT_TRUE(viewer->passwordAccepted());
  // Both words start at 0, so the bits checked below can come only from the applied profile.
  profiletest::FieldTable fields({0, 0});
  reopened->applyProfile(fields, viewer);
  viewer->Release();
  EXPECT_EQ(fields.profile, 1);
  EXPECT_EQ(fields.words[0] & kAttributeProfileHidden, kAttributeProfileHidden)
      << "the invisible field is not shown";
  // Masking with both bits also proves that field 1 is not hidden.
  EXPECT_EQ(fields.words[1] & (kAttributeProfileHidden | kAttributeProfileReadOnly),
            kAttributeProfileReadOnly);

  PasswordKeyFromText(key, "masterpass");
  ProfileConversation* master = nullptr;
  ASSERT_EQ(reopened->loadProfile(&master, 0, nullptr, key), kStatusOk);
  ASSERT_EQ(WaitForConversation(master, nullptr), kStatusOk);
  EXPECT_TRUE(master->passwordAccepted());
  master->Release();
  formattest::ReleaseAndEndEngine(reopened);
}

}  // namespace
}  // namespace norvane::profiles
