// The private ini file's place and switches, and the version answers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Engine/storage/shared/PlatformQueries.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/KnownFolders.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/core/Window.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

TEST(PrivateIniFile, LivesInTheConfigurationFolderAndStaysWhereItWasFirstFound) {
  const std::string first = GetPrivateIniPath();
  // This is a prefix test: the exact path is checked only when the kept path lies below the test
  // root.
  if (first.rfind(testing_env::root(), 0) == 0) {
    EXPECT_EQ(first, platform::ConfigurationFolder() + "/NORVANE3.INI");
  }
  // A different configuration folder would change the answer if the path were computed again, so
  // an equal result below shows that the first one was kept.
  const std::string moved = testing_env::makeTempFolder("elsewhere");
  const char* before = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = before != nullptr ? before : "";
  ::setenv("XDG_CONFIG_HOME", moved.c_str(), 1);
  EXPECT_EQ(std::string(GetPrivateIniPath()), first);
  ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

TEST(PrivateIniFile, SwitchesAndNumbersGoThroughThePrivateFile) {
  // The null file selects the private ini file, and a negative number shows that the sign survives
  // the trip through text.
  EXPECT_EQ(WritePrivateProfileInt("Debug", "Security", -2, nullptr), 1);
  EXPECT_EQ(GetDebugSecurity(), -2);
  EXPECT_EQ(WritePrivateProfileInt("Debug", "Security", 0, nullptr), 1);
  EXPECT_EQ(GetDebugSecurity(), 0) << "read on every call";
  char text[16];
  // Reading the raw text checks the stored form itself, which a numeric read would not show.
  ReadIniString("Debug", "Security", "", text, sizeof text, GetPrivateIniPath());
  EXPECT_STREQ(text, "0");

  const std::string other = testing_env::makeTempFolder("ini") + "/link.qvl";
  // A named file is used as given, and the value must come back from that same file.
  EXPECT_EQ(WritePrivateProfileInt("Norvane Link", "Port", 3105, other.c_str()), 1);
  EXPECT_EQ(ReadIniInt("Norvane Link", "Port", 0, other), 3105);
  // The section name contains the bracket that closes a section header; the write is expected to
  // be refused and reported as 0.
  EXPECT_EQ(WritePrivateProfileInt("Bad]", "Key", 1, other.c_str()), 0);
}

TEST(PrivateIniFile, PathBesideTheProgramFitsOrIsEmpty) {
  char buffer[4096];
  ASSERT_EQ(GetPathBesideProgram("versions.txt", buffer, sizeof buffer), 1);
  const std::string& module = GetModulePath();
  EXPECT_EQ(std::string(buffer), module.substr(0, module.rfind('/') + 1) + "versions.txt");
  // Four bytes cannot hold the 12-character name whatever the folder is. The first byte starts as
  // 'x', so the zero found below must have been written by the call.
  char small[4] = {'x'};
  EXPECT_EQ(GetPathBesideProgram("versions.txt", small, sizeof small), 0);
  EXPECT_EQ(small[0], '\0');
}

TEST(VersionTests, AnswerAsThisSystemIs) {
  EXPECT_EQ(IsWindows9xPlatform(), 0);
  EXPECT_EQ(IsWindows98OrLater(), 1);
  EXPECT_EQ(IsWindows2000OrLater(), 1);
  EXPECT_EQ(IsWindows2000Only(), 0);
  EXPECT_EQ(IsWindowsXPOrLater(), 1);
  EXPECT_EQ(IsCommonControls471OrLater(), 1);
  EXPECT_EQ(IsWindowUnicodeSafe(0), 0);
  // The class has to be registered before CreateWindow can name it.
  ASSERT_NE(RegisterClass(WindowClass{"VersionTestWindow", DefWindowProc, 1}),
            kPlatformBadArgument);
  const WindowHandle window = CreateWindow("VersionTestWindow", "", nullptr);
  ASSERT_NE(window, 0u);
  // Handle 0 was refused above; a window that really exists must be accepted while it is still
  // open.
  EXPECT_EQ(IsWindowUnicodeSafe(window), 1);
  DestroyWindow(window);
  const SimpleWString text = GetWindowsVersionText();
  // Equality with the plain version text also shows that no Wine suffix was added.
  EXPECT_EQ(Utf16ToUtf8(text.text()), FormatWindowsVersion(""));
}

}  // namespace
}  // namespace norvane
