/*
 * Checks on the real file system the folder's mode, the filtered extension, the refusal of
 * existing names and the removal at the end of the scope.
 */
#include "Platform/core/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace norvane::platform {
namespace {

// lstat looks at the name itself, so a link whose target is missing still counts as existing.
bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

TEST(TemporaryFolder, IsTheOwnersAloneAndGoesWithItsFiles) {
  std::string folder, file;
  {
    TemporaryFolder temporary;
    ASSERT_TRUE(temporary.create());
    folder = temporary.path();
    struct stat info;
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(temporary.writeFile("p/../df", "x", 1, &file), 0);
    EXPECT_EQ(file, folder + "/copy.pdf");  // only the letters of the extension
    ASSERT_TRUE(Exists(file));
    std::string again;
    EXPECT_EQ(temporary.writeFile("pdf", "y", 1, &again), EEXIST);  // never an existing file
  }
  EXPECT_FALSE(Exists(file));
  EXPECT_FALSE(Exists(folder));
}

TEST(TemporaryFolder, NeverWritesThroughALink) {
  TemporaryFolder temporary;
  ASSERT_TRUE(temporary.create());
  const std::string target = temporary.path() + "/target";
  // The link dangles and bears the name writeFile uses for an empty extension, so following it
  // would create target.
  ASSERT_EQ(::symlink(target.c_str(), (temporary.path() + "/copy").c_str()), 0);
  std::string path;
  EXPECT_EQ(temporary.writeFile("", "x", 1, &path), EEXIST);
  EXPECT_FALSE(Exists(target));
}

}  // namespace
}  // namespace norvane::platform
