#include "Client/Program/Source/services/text/ErrorCodes.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(ErrorCodes, StatusNumbersMapToTheirHresults) {
  struct Case {
    int status;
    std::uint32_t hresult;
  };
  const Case cases[] = {
      {0, 0},
      {4, 0x80041214u},    // read-only
      {54, 0x80041213u},   // in use
      {249, 0x80041206u},  // cancelled
      {255, 0x8007000Eu},  // out of memory
      {300, 0x8004412Cu},  // no HRESULT of its own
      {242, 0x800440F2u},
      {238, 0x800440EEu},      // the "not yet available" code
      {0x12345, 0x80046345u},  // only the low 16 bits count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(ErrorToHResult(c.status)), c.hresult) << c.status;
  }
  EXPECT_EQ(ErrorToHResult(238), kHresultNotYetAvailable);
}

TEST(ErrorCodes, ServerErrorCodesMapAbove0x80048000) {
  EXPECT_EQ(static_cast<std::uint32_t>(ServerErrorToHResult(0x15)), 0x80048015u);
  EXPECT_EQ(static_cast<std::uint32_t>(ServerErrorToHResult(11200)), 0x8004ABC0u);
}

}  // namespace
}  // namespace norvane
