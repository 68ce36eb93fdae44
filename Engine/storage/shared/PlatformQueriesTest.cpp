/*
 * Checks the Samples folder rule against a temporary folder tree, and the version text against
 * what uname reports, so neither test depends on a particular machine or kernel.
 */
#include "Engine/storage/shared/PlatformQueries.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstdio>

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
  // The folder name fits already, but the program's file is not there yet; creating it is the only
  // change before the next check.
  EXPECT_EQ(IsInSamplesFolder(demo.c_str()), 0);
  std::ofstream(root + "/" + program) << "";
  EXPECT_EQ(IsInSamplesFolder(demo.c_str()), 1);
  EXPECT_EQ(IsInSamplesFolder((root + "/other/demo.fil").c_str()), 0);
  // Nothing precedes "Samples", so there is no parent folder to look in.
  EXPECT_EQ(IsInSamplesFolder("Samples/demo.fil"), 0);
  EXPECT_EQ(IsInSamplesFolderOf("C:\\Program\\Samples\\demo.fil", "none"), 0);
}

TEST(PlatformQueries, VersionTextGivesTheKernelsNumbersAndTheExtraText) {
  struct utsname kernel = {};
  ASSERT_EQ(uname(&kernel), 0);
  const std::string text = FormatWindowsVersion(" (engine)");
  int major = -1, minor = -1, build = -1;
  // The 255 in the format below leaves room for the terminator.
  char release[256] = {};
  ASSERT_EQ(std::sscanf(text.c_str(), "Windows ?? %d.%d (%d) Linux %255s", &major, &minor, &build,
                        release),
            4)
      << text;
  EXPECT_STREQ(release, kernel.release);
  const std::string numbers =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
  // rfind from position 0 finds the numbers only at the very start, so this is a prefix test.
  EXPECT_EQ(std::string(kernel.release).rfind(numbers, 0), 0u) << text << " for " << kernel.release;
  // The extra text is 9 characters long, its leading blank included.
  EXPECT_EQ(text.substr(text.size() - 9), " (engine)");
}

}  // namespace
}  // namespace norvane
