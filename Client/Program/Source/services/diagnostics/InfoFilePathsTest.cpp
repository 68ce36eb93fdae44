#include "Client/Program/Source/services/diagnostics/InfoFilePaths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Platform/core/IniFile.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

std::string pathOf(int kind, std::uint32_t size = 260) {
  std::string buffer(size, 'x');
  GetInfoFilePath(kind, buffer.data(), size);
  return buffer.c_str();
}

TEST(InfoFilePaths, ErrorLogAndOtherKinds) {
  const std::string log = testing_env::makeTempFolder("info") + "/errors.log";
  const std::string ini = GetPrivateIniPath();
  ::mkdir(ini.substr(0, ini.rfind('/')).c_str(), 0700);
  ASSERT_TRUE(WriteIniString("Files", "NORVANE.LOG", log.c_str(), ini));
  EXPECT_EQ(pathOf(kInfoFileErrorLog), log);
  (void)WriteIniString("Files", "NORVANE.LOG", nullptr, ini);
  for (int kind : {0, 7, 20, 22}) EXPECT_EQ(pathOf(kind), "") << kind;
}

// ZIZEDOD.INI beside the program: its own path, unless its [Files] key of
// the same name names another, which must fit whole.
TEST(InfoFilePaths, ZizedodIniBesideTheProgramOrWhereItsKeySays) {
  char beside[4096];
  ASSERT_EQ(GetPathBesideProgram("ZIZEDOD.INI", beside, sizeof beside), 1);
  ASSERT_LT(std::string(beside).size(), 200u);
  ::unlink(beside);
  EXPECT_EQ(pathOf(kInfoFileZizedodIni), beside);

  const std::string fits(259, 'a');
  const std::string cut(260, 'b');
  const struct {
    std::string named, expected;
  } cases[] = {
      {"/srv/norvane/zizedod.ini", "/srv/norvane/zizedod.ini"},
      {"", beside},
      {fits, fits},
      {cut, ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteIniString("Files", "ZIZEDOD.INI", c.named.c_str(), beside));
    EXPECT_EQ(pathOf(kInfoFileZizedodIni), c.expected) << c.named.size();
  }
  // A buffer too small for the program's folder gives an empty text too.
  EXPECT_EQ(pathOf(kInfoFileZizedodIni, 8), "");
  ::unlink(beside);
}

}  // namespace
}  // namespace norvane
