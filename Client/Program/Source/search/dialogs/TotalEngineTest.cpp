// Total against the real engine: the price field of the seven cards the
// engine probe loads, read record by record from the engine, adds up to
// the sum of the prices of the rows loaded.

#include <gtest/gtest.h>

#include "Client/Program/Source/search/EngineSampleTestSupport.h"
#include "Client/Program/Source/search/RulesOnlyFormat.h"
#include "Client/Program/Source/search/dialogs/TotalCommand.h"

namespace norvane::selection {
namespace {

using testing_support::EngineSampleTest;

// The columns title, colour and price are fields 1, 2 and 3.
constexpr std::uint16_t kColourField = 2;
constexpr std::uint16_t kPriceField = 3;

class TotalOnTheEngine : public EngineSampleTest {};

TEST_F(TotalOnTheEngine, ThePricesOfEveryCardAddUpToTheSumOfTheRowsLoaded) {
  ASSERT_NO_FATAL_FAILURE(open());
  RulesOnlyFormat format(rules_);
  const struct {
    std::uint16_t field;
    double sum;
  } rows[] = {{kPriceField, 100 + 250 + 300 + 50 + 120 + 75 + 260}, {kColourField, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.field);
    auto* command = new TotalCommand(&format, database_, baseset_, row.field);
    const HRESULT started = command->run();
    EXPECT_TRUE(started == COMMAND_PENDING || started == S_OK);
    ASSERT_TRUE(linktest::PumpUntil([&] { return command->completed(); }));
    EXPECT_EQ(command->status(), S_OK);
    EXPECT_DOUBLE_EQ(command->sum(), row.sum);
    EXPECT_EQ(command->recordsRead(), 7);
    command->Release();
  }
}

}  // namespace
}  // namespace norvane::selection
