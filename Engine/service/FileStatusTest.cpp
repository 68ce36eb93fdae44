/*
 * Runs the delete and rename helpers on real files in a temporary folder and checks both the
 * status and what is left on disk. The steps build on each other, so their order matters.
 */
#include "Engine/service/FileStatus.h"

#include <sys/stat.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

// A file that cannot be opened reads as an empty string.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileStatus, RenameNeverReplacesAndDeleteReportsMissingFiles) {
  std::string folder = testing_env::makeTempFolder("status");
  std::string a = folder + "/a.qvs", b = folder + "/b.qvs", c = folder + "/c.qvs";
  std::ofstream(a) << "first";
  std::ofstream(b) << "second";
  EXPECT_EQ(RenameFileStatus(a.c_str(), b.c_str()), kStatusExistsExclusive);
  EXPECT_EQ(readAll(b), "second");
  EXPECT_EQ(RenameFileStatus(a.c_str(), c.c_str()), kStatusOk);
  EXPECT_EQ(readAll(c), "first");
  // The rename above moved a away, so the source is now missing.
  EXPECT_EQ(RenameFileStatus(a.c_str(), c.c_str()), kStatusAbsent);
  ASSERT_EQ(mkdir((folder + "/sub.qvs").c_str(), 0700), 0);
  EXPECT_EQ(RenameFileStatus((folder + "/sub.qvs").c_str(), (folder + "/new.qvs").c_str()),
            kStatusOk);
  EXPECT_EQ(DeleteFileStatus(c.c_str()), kStatusOk);
  EXPECT_EQ(DeleteFileStatus(c.c_str()), kStatusAbsent);
  // The path is a folder, not a missing file, so the failed removal gives the general code.
  EXPECT_EQ(DeleteFileStatus((folder + "/new.qvs").c_str()), kStatusReadOnly);
}

}  // namespace
}  // namespace norvane
