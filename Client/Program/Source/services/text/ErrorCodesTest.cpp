/*
 * Checks the conversions between status numbers, server error codes and HRESULTs. The first two
 * tests go from a number to an HRESULT and compare with values written out in full. The third goes
 * back through StatusOfHResult and feeds it some results of the forward functions, so both
 * directions have to stay in step.
 */
#include "Client/Program/Source/services/text/ErrorCodes.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(ErrorCodes, StatusNumbersMapToTheirHresults) {
  struct Case {
    int status;
    std::uint32_t hresult;
  };
  // 300 is 0x12C, so 0x80044000 + 0x12C gives 0x8004412C; 0x12345 is first cut to 0x2345, which
  // gives 0x80046345.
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
    EXPECT_EQ(static_cast<std::uint32_t>(ErrorToHResult(Status{c.status})), c.hresult) << c.status;
  }
  EXPECT_EQ(ErrorToHResult(Status{238}), kHresultNotYetAvailable);
}

TEST(ErrorCodes, ServerErrorCodesMapAbove0x80048000) {
  EXPECT_EQ(static_cast<std::uint32_t>(ServerErrorToHResult(0x15)), 0x80048015u);
  // 11200 is 0x2BC0, and 0x80048000 + 0x2BC0 is 0x8004ABC0.
  EXPECT_EQ(static_cast<std::uint32_t>(ServerErrorToHResult(11200)), 0x8004ABC0u);
}

TEST(ErrorCodes, AnHresultGivesBackTheStatusItWasMadeFrom) {
  struct Case {
    const char* edge;
    HRESULT hresult;
    Status status;
  };
  // 0x80047FFF less 0x80044000 is 0x3FFF; the next value up already belongs to the server codes.
  // E_FAIL lies below both ranges and E_INVALIDARG above them.
  const Case cases[] = {
      {"success", S_OK, kStatusOk},
      {"a success code other than S_OK", COMMAND_PENDING, kStatusOk},
      {"read-only has a code of its own", kHresultReadOnly, kStatusReadOnly},
      {"in use", kHresultInUse, kStatusInUse},
      {"cancelled", kHresultCancelled, kStatusCancelled},
      {"out of memory", E_OUTOFMEMORY, kStatusOutOfMemory},
      {"a status without an HRESULT of its own", ErrorToHResult(kStatusDiskFull), kStatusDiskFull},
      {"the highest status below the server codes", hresultFrom(0x80047FFFu), Status{0x3FFF}},
      {"a server's error code", ServerErrorToHResult(10061), Status{10061}},
      {"an HRESULT of no status", E_FAIL, kStatusFailed},
      {"another facility's failure", E_INVALIDARG, kStatusFailed},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusOfHResult(c.hresult), c.status) << c.edge;
}

}  // namespace
}  // namespace norvane
