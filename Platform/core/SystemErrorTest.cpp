/*
 * Checks that an error number's text is the strerror message of its errno, and that a number with
 * no errno leaves an empty buffer.
 */
#include "Platform/core/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace norvane::platform {
namespace {

TEST(SystemError, TextIsTheMessageOfTheErrnoBehindTheNumber) {
  struct Case {
    SystemError error;
    int errnoValue;
  };
  const Case cases[] = {{kErrorFileNotFound, ENOENT},
                        {kErrorAccessDenied, EACCES},
                        {14, ENOMEM},
                        {112, ENOSPC},
                        {1223, ECANCELED}};
  for (const Case& c : cases) {
    char buffer[200];
    const size_t length = systemErrorText(c.error, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), std::string(std::strerror(c.errnoValue))) << c.error;
    EXPECT_EQ(length, std::strlen(buffer));
  }
}

TEST(SystemError, NumbersWithoutAnErrnoHaveNoTextAndLongTextsAreCut) {
  // Filled beforehand, so the check for an empty string proves that the call itself wrote the
  // terminator.
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(systemErrorText(0x4000, buffer, sizeof buffer), 0u);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(errnoFromSystemError(kErrorSuccess), 0);
  // Eight bytes hold seven characters and the terminator, so the longer ENOENT message is cut to
  // 7.
  EXPECT_EQ(systemErrorText(kErrorFileNotFound, buffer, sizeof buffer), 7u);
  EXPECT_EQ(std::string(buffer), std::string(std::strerror(ENOENT)).substr(0, 7));
}

}  // namespace
}  // namespace norvane::platform
