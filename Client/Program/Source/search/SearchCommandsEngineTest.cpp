// The search commands against the real engine: a record window's levels
// over a database the engine probe loads hold what the probe's own search
// finds for the same combination of words.
#include <gtest/gtest.h>

#include "Client/Program/Source/search/EngineSampleTestSupport.h"
#include "Client/Program/Source/search/LevelTestSupport.h"
#include "Client/Program/Source/search/RulesOnlyFormat.h"
#include "Client/Program/Source/search/SearchCommands.h"

namespace norvane::selection {
namespace {

using namespace testing_support;

class SearchCommandsOnTheEngine : public EngineSampleTest {
 protected:
  void TearDown() override {
    // The windows keep levels that share the bitmap and records of the base fixture, so they are
    // dropped before the base class takes its own state down.
    windows_.reset();
    EngineSampleTest::TearDown();
  }

  std::unique_ptr<LevelWindowsFixture> windows_ = std::make_unique<LevelWindowsFixture>();
};

TEST_F(SearchCommandsOnTheEngine, EachStepGivesTheLevelAndTheRecordsOfTheEnginesOwnSearch) {
  ASSERT_NO_FATAL_FAILURE(open());
  Level* bottom = Level::create();
  Level::setBitmap(bottom, baseset_);
  bottom->recordCount = static_cast<std::int32_t>(Scan::attach(bottom->records, nullptr, baseset_));
  PerWindow* window = windows_->window(bottom);
  // The window keeps its own use of the level, which is why the test can give up its use here and
  // still read the level through getCurrentLevel() below.
  Level::release(bottom);
  ASSERT_EQ(window->getCurrentLevel()->number, 0);
  ASSERT_EQ(RecordsOf(window->getCurrentLevel()->bitmap), RecordsOf(baseset_));

  // The steps build on each other: each one searches the level that the step before it left, so
  // their order matters. "bus" under Select also widens level 1 to car or bus and the number stays
  // 1; Exclude and Include then put levels 2 and 3 on top.
  struct Step {
    std::uint32_t verb;
    const char16_t* text;
    std::int32_t level;
    const char* probeArguments;
  };
  const Step steps[] = {
      {kVerbSelect, u"car", 1, "car"},
      {kVerbSelectAlso, u"bus", 1, "car bus"},
      {kVerbExclude, u"red", 2, "--expr '=1=1|=1~' car bus red"},
      {kVerbInclude, u"green", 3, "--expr '=1=1|=1~=1|' car bus red green"},
  };
  RulesOnlyFormat format(rules_);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.probeArguments);
    SearchSpec spec;
    spec.conditions[0].field = kConditionAllFields;
    ASSERT_EQ(SearchSpec::parseWordsText(&format, step.text, &spec, false, false), kParseOk);
    auto* command = new SearchCommand();
    ASSERT_TRUE(command->setVerb(step.verb, kSearchIndexTerms, spec));
    command->setWindowObjects(database_, &format, window->getCurrentLevel()->records);
    ASSERT_EQ(command->prepareForLevel(window->getCurrentLevel()), S_OK);
    auto* operation = new SearchOperation(command, window->getWindow());
    // The operation has taken its own use of the command.
    command->Release();
    NoInteraction sink;
    operation->setSink(&sink);
    (void)operation->run();
    ASSERT_TRUE(linktest::PumpUntil([&] { return operation->completed(); }));
    EXPECT_EQ(operation->status(), S_OK);
    // Released inside the pass, while the local sink it was given still exists.
    operation->Release();

    const Records expected = probeSearch(step.probeArguments);
    // An empty expectation would also be met by a search that found nothing by mistake.
    ASSERT_FALSE(expected.empty());
    Level* level = window->getCurrentLevel();
    EXPECT_EQ(level->number, step.level);
    EXPECT_EQ(RecordsOf(level->bitmap), expected);
    EXPECT_EQ(level->recordCount, static_cast<std::int32_t>(expected.size()));
    // Index terms are kind 0, so the history code, verb + 10 * kind, is the bare verb.
    EXPECT_EQ(level->history->command, static_cast<std::int32_t>(step.verb));
  }
}

}  // namespace
}  // namespace norvane::selection
