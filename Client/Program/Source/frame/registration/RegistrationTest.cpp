/*
 * Runs the registration against the registry and checks the keys and texts it leaves. Each fixture
 * test builds a context around the fixture's CountingStore, through which the registration's
 * writes are counted or turned away from the machine's root. Preparations and checks call the
 * registry directly and so leave the count alone. Within a test the steps build on one another:
 * later calls see what earlier ones registered, so their order matters. The mount table test needs
 * no registry and passes its table as text.
 */
#include "Client/Program/Source/frame/registration/Registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/frame/WorkspaceSettingsTestSupport.h"
#include "Client/Program/Source/frame/registration/RegistrationTestSupport.h"
#include "Platform/core/Registry.h"

namespace norvane {
namespace {

namespace reg = registry;
using registration_test::CountingStore;
using registration_test::KeyThere;
using registration_test::kProgram;
using registration_test::MakeContext;
using registration_test::TextAt;

constexpr const char* kApplicationKey = "CLSID\\{F06B7AE0-66DD-1069-8FB7-AA0004004D05}";
// Registration and the engine's own -regserver both write below this key, which is why removing it
// needs a test of its own.
constexpr const char* kEngineKey = "CLSID\\{F06B7AF7-66DD-1069-8FB7-AA0004004D05}";

// Every test gets a fresh store with a count of 0. Contexts hold a pointer to store_, so changing
// its members also affects a context made earlier.
class RegistrationTest : public frame_test::WorkspaceSettingsTest {
 protected:
  CountingStore store_;
};

// One expected value: a key under the classes root, a value name, where "" is the key's default
// value, and the exact text.
struct ExpectedText {
  const char* key;
  const char* name;
  const char* text;
};

TEST_F(RegistrationTest, TheForcedRegistrationWritesTheClassesWithTheirExactTexts) {
  RegistrationContext context = MakeContext(&store_);
  // The second argument forces the registration, whatever is already there. The result says
  // whether anything was registered, as the unforced second start below shows with false.
  EXPECT_TRUE(Register(context, true));
  const ExpectedText expected[] = {
      {".qvw", "", "Norvane.Workspace"},
      {".fil", "", "Norvane.Database"},
      {".fmt", "", "Norvane.FormatFile"},
      {"Norvane.Application", "", "Norvane Application"},
      {"Norvane.Application\\CurVer", "", "Norvane.Application.3"},
      {"Norvane.Application\\CLSID", "", "{F06B7AE0-66DD-1069-8FB7-AA0004004D05}"},
      {"Norvane.Application.3\\CLSID", "", "{F06B7AE0-66DD-1069-8FB7-AA0004004D05}"},
      {kApplicationKey, "", "Norvane Application"},
      {kApplicationKey, "AppID", "{F06B7AE0-66DD-1069-8FB7-AA0004004D05}"},
      {"CLSID\\{F06B7AE0-66DD-1069-8FB7-AA0004004D05}\\ProgID", "", "Norvane.Application.3"},
      {"CLSID\\{F06B7AE0-66DD-1069-8FB7-AA0004004D05}\\VersionIndependentProgID", "",
       "Norvane.Application"},
      // The blank after the switch is part of the text.
      {"CLSID\\{F06B7AE0-66DD-1069-8FB7-AA0004004D05}\\LocalServer32", "",
       "\"/opt/norvane/bin/norvane3\" /Automation "},
      {"CLSID\\{F06B7AF7-66DD-1069-8FB7-AA0004004D05}\\LocalServer32", "",
       "\"/opt/norvane/bin/qorv3eng\""},
      {"CLSID\\{F06B7AFA-66DD-1069-8FB7-AA0004004D05}", "", "Norvane.Applications"},
      {"CLSID\\{F06B7AFA-66DD-1069-8FB7-AA0004004D05}\\InprocServer32", "",
       "/opt/norvane/bin/libQorv32.so"},
      {"CLSID\\{F06B7AF6-66DD-1069-8FB7-AA0004004D05}\\InprocServer32", "ThreadingModel", "Both"},
      {"CLSID\\{F06B7AF5-66DD-1069-8FB7-AA0004004D05}\\InprocServer32", "",
       "/opt/norvane/bin/libQorv32.so"},
      {"CLSID\\{F06B7AFC-66DD-1069-8FB7-AA0004004D05}", "", "Norvane Icon Handler"},
      {"Norvane.SharedPicture\\CLSID", "", "{F06B7AF6-66DD-1069-8FB7-AA0004004D05}"},
      {"Norvane.Workspace", "", "Norvane workspace"},
      {"Norvane.Workspace\\CurVer", "", "Norvane.Workspace.3"},
      {"Norvane.Database.3\\CLSID", "", "{F06B7A84-66DD-1069-8FB7-AA0004004D05}"},
      {"Norvane.FormatFile", "", "Norvane format file"},
      {"CLSID\\{F06B7A94-66DD-1069-8FB7-AA0004004D05}", "", "Norvane fractal decoder"},
      {"TypeLib\\{F06B7A85-66DD-1069-8FB7-AA0004004D05}\\3.0", "", "Norvane"},
      {"TypeLib\\{F06B7A85-66DD-1069-8FB7-AA0004004D05}\\3.0\\0\\win32", "",
       "/opt/norvane/bin/libQorv32.so"},
      {"TypeLib\\{F06B7A85-66DD-1069-8FB7-AA0004004D05}\\Flags", "", "0"},
      {"TypeLib\\{F06B7A85-66DD-1069-8FB7-AA0004004D05}\\HELPDIR", "", "/opt/norvane/bin"},
      {"Interface\\{F06B7AE1-66DD-1069-8FB7-AA0004004D05}", "", "_Application"},
      {"Interface\\{F06B7AFA-66DD-1069-8FB7-AA0004004D05}", "", "Applications"},
      {"Interface\\{F06B7AEC-66DD-1069-8FB7-AA0004004D05}\\ProxyStubClsid32", "",
       "{00020424-0000-0000-C000-000000000046}"},
      {"Interface\\{F06B7AEC-66DD-1069-8FB7-AA0004004D05}\\TypeLib", "",
       "{F06B7A85-66DD-1069-8FB7-AA0004004D05}"},
      {"Interface\\{F06B7AEC-66DD-1069-8FB7-AA0004004D05}\\TypeLib", "Version", "3.0"},
  };
  // TextAt gives "<missing>" for a value it cannot read, so an absent key fails with its name like
  // a wrong text does.
  for (const ExpectedText& row : expected) {
    EXPECT_EQ(TextAt(reg::kClassesRoot, row.key, row.name), row.text)
        << row.key << " : " << row.name;
  }
  // The build text is kept under the user's root, not with the classes. "3.0 one" is the default
  // of MakeContext, and later starts are measured against it.
  EXPECT_EQ(TextAt(reg::kCurrentUser, kRegistrationBuildKey), "3.0 one");
  for (const char* reserved : {"CLSID\\{F06B7AFD-66DD-1069-8FB7-AA0004004D05}",
                               "CLSID\\{F06B7B01-66DD-1069-8FB7-AA0004004D05}"}) {
    // Only the presence of these two keys is checked, as they are expected to exist without a
    // given text.
    EXPECT_TRUE(KeyThere(reg::kClassesRoot, reserved)) << reserved;
  }
}

TEST_F(RegistrationTest, UnregisteringRemovesTheClassesAndKeepsTheEnginesOwnEntry) {
  // The engine's own registration, as "qorv3eng -regserver" writes it.
  ASSERT_EQ(reg::WriteString(reg::kClassesRoot, std::string(kEngineKey) + "\\LocalServer", "",
                             "\"/build/qorv3eng\""),
            reg::kSuccess);
  RegistrationContext context = MakeContext(&store_);
  ASSERT_TRUE(Register(context, true));

  // With true, the class and extension keys go, but the application's name stays; the call with
  // false below removes the names as well.
  Unregister(context, true);
  EXPECT_FALSE(KeyThere(reg::kClassesRoot, kApplicationKey));
  EXPECT_FALSE(KeyThere(reg::kClassesRoot, ".fil"));
  EXPECT_EQ(TextAt(reg::kClassesRoot, "Norvane.Application"), "Norvane Application");

  Unregister(context, false);
  for (const char* gone : {kApplicationKey, "Norvane.Application", "Norvane.Application.3",
                           "Norvane.Workspace", "Norvane.Database", "Norvane.FormatFile", "Norvane",
                           ".qvw", ".fmt", "Interface\\{F06B7A87-66DD-1069-8FB7-AA0004004D05}",
                           "TypeLib\\{F06B7A85-66DD-1069-8FB7-AA0004004D05}",
                           "CLSID\\{F06B7AFA-66DD-1069-8FB7-AA0004004D05}",
                           "CLSID\\{F06B7AFD-66DD-1069-8FB7-AA0004004D05}",
                           "CLSID\\{F06B7A94-66DD-1069-8FB7-AA0004004D05}",
                           "CLSID\\{F06B7AF7-66DD-1069-8FB7-AA0004004D05}\\LocalServer32"}) {
    EXPECT_FALSE(KeyThere(reg::kClassesRoot, gone)) << gone;
  }
  // LocalServer and LocalServer32 are siblings under the engine's class key. Only the second
  // belongs to this registration, so the class key has to survive as the parent of the first.
  EXPECT_EQ(TextAt(reg::kClassesRoot, std::string(kEngineKey) + "\\LocalServer"),
            "\"/build/qorv3eng\"");
  // Without a build of its own, the engine's class key goes too.
  ASSERT_EQ(reg::DeleteTree(reg::kClassesRoot, kEngineKey), reg::kSuccess);
  // After the whole tree is deleted, this puts back only the registration's own part of the
  // engine's key, so the next Unregister finds nothing foreign in it.
  ASSERT_TRUE(Register(context, true));
  Unregister(context, false);
  EXPECT_FALSE(KeyThere(reg::kClassesRoot, kEngineKey));
  // The build text goes too; left behind, it would make removed classes look registered by this
  // build.
  EXPECT_EQ(TextAt(reg::kCurrentUser, kRegistrationBuildKey), "<missing>");
}

TEST_F(RegistrationTest, ASecondStartOfTheSameBuildWritesNothingAndANewBuildRegistersAgain) {
  RegistrationContext context = MakeContext(&store_);
  EXPECT_TRUE(Register(context, false));
  // A low bound, not an exact count: it proves that a full registration passes through the store,
  // so the 0 below means something.
  EXPECT_GT(store_.writes, 100);

  // Reset so that the count covers the second start alone.
  store_.writes = 0;
  EXPECT_FALSE(Register(context, false));
  EXPECT_EQ(store_.writes, 0);

  // A case change is no difference.
  ASSERT_EQ(reg::WriteString(reg::kClassesRoot, "Norvane.Application\\CurVer", "",
                             "NORVANE.APPLICATION.3"),
            reg::kSuccess);
  // The altered text was written past the store. Were the comparison exact, this start would find
  // a difference and return true.
  EXPECT_FALSE(Register(context, false));

  // Only the build text changes here while all registered texts still fit, so it alone must cause
  // the new registration.
  context.buildText = "3.0 two";
  store_.writes = 0;
  EXPECT_TRUE(Register(context, false));
  // The classes went and came back; the application's names stayed as they were.
  EXPECT_GT(store_.writes, 20);
  EXPECT_EQ(TextAt(reg::kCurrentUser, kRegistrationBuildKey), "3.0 two");
  EXPECT_EQ(TextAt(reg::kClassesRoot, std::string(kApplicationKey) + "\\LocalServer32"),
            "\"/opt/norvane/bin/norvane3\" /Automation ");

  // A moved program changes its servers' entries, and that opens the rest.
  context.program = "/elsewhere/norvane3";
  // The build text is still "3.0 two", so the difference comes from the program's path alone.
  // HELPDIR is the program's folder: "/elsewhere/norvane3" gives "/elsewhere".
  EXPECT_TRUE(Register(context, false));
  EXPECT_EQ(TextAt(reg::kClassesRoot, "TypeLib\\{F06B7A85-66DD-1069-8FB7-AA0004004D05}\\HELPDIR"),
            "/elsewhere");
}

// The build text stays the same throughout, so the damaged values alone must make the second start
// register.
TEST_F(RegistrationTest, ValuesOfTheWrongTypeOrTooLongAreReplacedAndTheRegistrationGoesOn) {
  RegistrationContext context = MakeContext(&store_);
  ASSERT_TRUE(Register(context, false));
  reg::Key key = 0;
  ASSERT_EQ(reg::CreateKey(reg::kClassesRoot, "Norvane.Application", &key), reg::kSuccess);
  const std::uint32_t number = 7;
  // A number now stands where a string belongs, so reading the value succeeds but its type is
  // wrong.
  ASSERT_EQ(reg::SetValue(key, "", reg::kRegDword, &number, sizeof number), reg::kSuccess);
  reg::CloseKey(key);
  // 300 characters are far more than the expected "Norvane.Database.3", which exercises the path
  // for values too long to be compared.
  ASSERT_EQ(
      reg::WriteString(reg::kClassesRoot, "Norvane.Database\\CurVer", "", std::string(300, 'x')),
      reg::kSuccess);

  // Both damaged values are mended in one call: meeting the first must not stop the registration
  // before it reaches the second.
  EXPECT_TRUE(Register(context, false));
  EXPECT_EQ(TextAt(reg::kClassesRoot, "Norvane.Application"), "Norvane Application");
  EXPECT_EQ(TextAt(reg::kClassesRoot, "Norvane.Database\\CurVer"), "Norvane.Database.3");
}

TEST_F(RegistrationTest, WithoutTheMachineRootEverythingGoesToTheUsersClasses) {
  // The store now answers that the machine's classes root cannot be written, though the registry
  // underneath would still accept it.
  store_.machineRootWritable = false;
  RegistrationContext context = MakeContext(&store_);
  ASSERT_TRUE(Register(context, true));
  EXPECT_EQ(TextAt(reg::kCurrentUser, "Software\\Classes\\.fil"), "Norvane.Database");
  EXPECT_EQ(TextAt(reg::kCurrentUser, "Software\\Classes\\Norvane.Application\\CurVer"),
            "Norvane.Application.3");
  // The user's classes do not show through the classes root here, so this tells the two places
  // apart.
  EXPECT_FALSE(KeyThere(reg::kClassesRoot, ".fil"));

  // Once the machine root can be written, the user's copy is cleaned away.
  store_.machineRootWritable = true;
  // The same context serves again, since it asks store_ anew. This call has to write the machine's
  // entries and also remove the user's, which would otherwise remain as a second copy.
  ASSERT_TRUE(Register(context, true));
  EXPECT_EQ(TextAt(reg::kClassesRoot, ".fil"), "Norvane.Database");
  EXPECT_FALSE(KeyThere(reg::kCurrentUser, "Software\\Classes\\.fil"));
  EXPECT_FALSE(KeyThere(reg::kCurrentUser, "Software\\Classes\\Norvane.Application"));
}

TEST_F(RegistrationTest, DeleteKeyTreeRemovesTwentyLevelsAndGivesUpBelowThat) {
  std::string path = "Deep";
  // "Deep" is level 1 and the loop adds L2 to L20, which makes exactly 20 levels.
  for (int level = 2; level <= 20; ++level) path += "\\L" + std::to_string(level);
  reg::Key key = 0;
  ASSERT_EQ(reg::CreateKey(reg::kCurrentUser, path, &key), reg::kSuccess);
  reg::CloseKey(key);
  // A side branch gives L2 two subkeys, so the deletion has to handle siblings and not just a
  // single chain.
  ASSERT_EQ(reg::WriteString(reg::kCurrentUser, "Deep\\L2\\Side", "v", "x"), reg::kSuccess);
  // The parent path is empty and the key's name comes separately; 0 means that the whole tree
  // went.
  EXPECT_EQ(DeleteKeyTree(store_, reg::kCurrentUser, "", "Deep"), 0);
  EXPECT_FALSE(KeyThere(reg::kCurrentUser, "Deep"));

  // Creating the deepest key brings back all its parents, now with a 21st level, one more than
  // DeleteKeyTree accepts.
  ASSERT_EQ(reg::CreateKey(reg::kCurrentUser, path + "\\L21", &key), reg::kSuccess);
  reg::CloseKey(key);
  EXPECT_EQ(DeleteKeyTree(store_, reg::kCurrentUser, "", "Deep"), kStatusKeyTreeTooDeep);
  // Only the top key is checked: after giving up, the tree must still be there, but how much of it
  // remains below is left open.
  EXPECT_TRUE(KeyThere(reg::kCurrentUser, "Deep"));
  // A missing key is reported as such and not taken for a finished deletion.
  EXPECT_EQ(DeleteKeyTree(store_, reg::kCurrentUser, "", "Missing"), reg::kFileNotFound);
}

TEST(OpticalMedia, TheLongestMountPointThatHoldsThePathDecides) {
  // Mount tables write a blank in a path as \040, so the third line must match "/media/My Disc".
  // The last line has too few fields and must not disturb the others.
  const char* mounts =
      "/dev/sda1 / ext4 rw 0 0\n"
      "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
      "/dev/sr1 /media/My\\040Disc udf ro 0 0\n"
      "tmpfs /media/cdrom/inner tmpfs rw 0 0\n"
      "garbage\n";
  // For "/media/cdrom/inner/norvane3" three mount points fit: "/", "/media/cdrom" and
  // "/media/cdrom/inner". The longest is a tmpfs, so the answer is false although a disc lies
  // above it.
  struct Case {
    const char* path;
    bool optical;
  } cases[] = {
      {"/media/cdrom/norvane3", true},        {"/media/My Disc/bin/norvane3", true},
      {"/media/cdromx/norvane3", false},  // a name that only starts like the mount point
      {"/media/cdrom/inner/norvane3", false}, {"/usr/bin/norvane3", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsOnOpticalMedia(c.path, mounts), c.optical) << c.path;
}

TEST_F(RegistrationTest, FromOpticalMediaTheRegistrationIsTemporaryAndLeavesOutWorkspaces) {
  RegistrationContext context = MakeContext(&store_);
  context.onOpticalMedia = true;
  bool temporary = false;
  // RegisterAtStart reports through temporary whether the entries are to be taken back at exit;
  // UnregisterAtExit below is the other half of the pair.
  RegisterAtStart(context, &temporary);
  EXPECT_TRUE(temporary);
  EXPECT_EQ(TextAt(reg::kClassesRoot, ".fil"), "Norvane.Database");
  // The workspace extension is left out on a disc, and the next step uses its presence as the sign
  // of an installed copy.
  EXPECT_FALSE(KeyThere(reg::kClassesRoot, ".qvw"));
  UnregisterAtExit(context);
  EXPECT_FALSE(KeyThere(reg::kClassesRoot, ".fil"));
  EXPECT_FALSE(KeyThere(reg::kClassesRoot, kApplicationKey));

  // An installed copy's workspace type: the disc registers nothing.
  ASSERT_EQ(reg::WriteString(reg::kClassesRoot, ".qvw", "", "Norvane.Workspace"), reg::kSuccess);
  store_.writes = 0;
  // temporary is still true from the first start, so the false below proves that the call sets it
  // even when it registers nothing.
  RegisterAtStart(context, &temporary);
  EXPECT_FALSE(temporary);
  EXPECT_EQ(store_.writes, 0);
  EXPECT_FALSE(KeyThere(reg::kClassesRoot, ".fil"));

  // An ordinary start registers for good.
  context.onOpticalMedia = false;
  // The .qvw entry is still there, but away from a disc it does not hold the registration back.
  RegisterAtStart(context, &temporary);
  EXPECT_FALSE(temporary);
  EXPECT_EQ(TextAt(reg::kClassesRoot, ".fil"), "Norvane.Database");
}

TEST_F(RegistrationTest, TheIniSettingsMoveOnlyWithAChangedRegistration) {
  RegistrationContext context = MakeContext(&store_);
  int moves = 0;
  // The callback only counts, so the test sees when the registration would move settings without
  // any ini file.
  context.moveIniSettings = [&moves] { ++moves; };
  ASSERT_EQ(reg::WriteString(reg::kClassesRoot, "Norvane.Options\\Old", "", "x"), reg::kSuccess);
  (void)Register(context, false);
  (void)Register(context, false);
  // Two calls but one move: the second start found nothing to change.
  EXPECT_EQ(moves, 1);
  // The old options key planted above is removed by the same registration that moves the settings.
  EXPECT_FALSE(KeyThere(reg::kClassesRoot, "Norvane.Options"));
  context.onOpticalMedia = true;
  (void)Register(context, true);
  // A forced registration moves the settings even from a disc.
  EXPECT_EQ(moves, 2);
  context.buildText = "3.0 two";
  (void)Register(context, false);  // portable: no ini work
  // The build text differs, yet an unforced call from a disc leaves the count at 2.
  EXPECT_EQ(moves, 2);
}

}  // namespace
}  // namespace norvane
