// An index listing against the real engine, restricted to a record set:
// only the terms of its records are listed, with their counts within it,
// and the record set the caller passed is left as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/frame/requests/ListIndexCommand.h"
#include "Client/Program/Source/frame/requests/RequestsTestSupport.h"
#include "Client/Program/Source/search/EngineSampleTestSupport.h"
#include "Client/Program/Source/search/RulesOnlyFormat.h"
#include "Client/Program/Source/search/SelectionEvaluation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"

namespace norvane {
namespace {

using selection::BMCB;
using selection::RulesOnlyFormat;
using namespace selection::testing_support;

class ListIndexOnTheEngine : public EngineSampleTest {};

TEST_F(ListIndexOnTheEngine, ARecordSetRestrictsTheTermsAndTheirCountsAndStaysAsItWas) {
  ASSERT_NO_FATAL_FAILURE(open());
  RulesOnlyFormat format(rules_);
  const Records blueOrGreen = probeSearch("blue green");
  ASSERT_EQ(blueOrGreen.size(), 3u);
  const struct {
    const char* name;
    std::uint32_t options;
    std::u16string text;
  } rows[] = {
      {"without counts", 0, u"BLUE\r\nGREEN\r\n"},
      {"with counts", kListIndexWithCounts, u"BLUE,2\r\nGREEN,1\r\n"},
  };
  for (const auto& row : rows) {
    BMCB* records = MakeBitmap(blueOrGreen);
    SearchSpec spec;
    spec.conditions[0].field = 2;
    ASSERT_EQ(SearchSpec::parseWordsText(&format, u"*", &spec, false, false), kParseOk);
    auto* command = new ListIndexCommand(0, row.options);
    ASSERT_TRUE(command->setSpec(spec));
    command->setFormat(&format);
    command->setDatabase(database_);
    command->setSelection(records);
    requesttest::CountingSink sink;
    command->setSink(&sink);
    (void)command->run();  // its end is read from status() once completed
    ASSERT_TRUE(linktest::PumpUntil([&] { return command->completed(); })) << row.name;
    EXPECT_EQ(command->status(), S_OK) << row.name;
    EXPECT_EQ(command->mode(), selection::kListTermsCounted) << row.name;
    EXPECT_EQ(command->text(), row.text) << row.name;
    command->Release();
    EXPECT_EQ(RecordsOf(records), blueOrGreen) << row.name;
    BMCB::release(records);
  }
}

}  // namespace
}  // namespace norvane
