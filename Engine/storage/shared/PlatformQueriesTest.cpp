#include "Engine/storage/shared/PlatformQueries.h"

#include <sys/stat.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

TEST(PlatformQueries, SamplesFolderNeedsTheProgramBesideIt) {
  std::string root = testing_env::makeTempFolder("program");
  const std::string& module = GetModulePath();
  std::string program = module.substr(module.rfind('/') + 1);
  ASSERT_FALSE(program.empty());
  ASSERT_EQ(mkdir((root + "/samples").c_str(), 0700), 0);
  std::string demo = root + "/samples/demo.fil";
  EXPECT_EQ(IsInSamplesFolder(demo.c_str()), 0);
  std::ofstream(root + "/" + program) << "";
  EXPECT_EQ(IsInSamplesFolder(demo.c_str()), 1);
  EXPECT_EQ(IsInSamplesFolder((root + "/other/demo.fil").c_str()), 0);
  EXPECT_EQ(IsInSamplesFolder("Samples/demo.fil"), 0);
  EXPECT_EQ(IsInSamplesFolderOf("C:\\Program\\Samples\\demo.fil", "none"), 0);
}

TEST(PlatformQueries, VersionTextCarriesTheExtraText) {
  std::string text = FormatWindowsVersion(" (engine)");
  EXPECT_EQ(text.rfind("Windows ?? ", 0), 0u) << text;
  EXPECT_NE(text.find("Linux "), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 9), " (engine)");
  EXPECT_EQ(IsRunningOnWine(), 0);
}

}  // namespace
}  // namespace norvane
