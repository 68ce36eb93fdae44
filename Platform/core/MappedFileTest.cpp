/*
 * Runs the mapping against a real temporary file, first holding twelve bytes, then truncated to
 * none.
 */
#include "Platform/core/MappedFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

namespace norvane::platform {
namespace {

TEST(MappedFile, ShowsTheWholeFileAfterItsDescriptorIsClosedAndRefusesEmptyOnes) {
  const std::string path = testing::TempDir() + "mapped-file-test.bin";
  { std::ofstream(path, std::ios::binary) << "twelve bytes"; }
  MappedFile view;
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(view.map(fd), 0);
  ::close(fd);
  ASSERT_EQ(view.size(), 12u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.bytes()), view.size()), "twelve bytes");
  { std::ofstream(path, std::ios::binary | std::ios::trunc); }
  // The first object still holds its mapping and would return EBUSY, so a fresh one is needed.
  MappedFile empty;
  const int again = ::open(path.c_str(), O_RDONLY);
  EXPECT_EQ(empty.map(again), EINVAL);
  EXPECT_EQ(empty.bytes(), nullptr);
  ::close(again);
  // The refused call left bytes_ null, so this one gets past the EBUSY check and fails in fstat.
  EXPECT_EQ(empty.map(-1), EBADF);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace norvane::platform
