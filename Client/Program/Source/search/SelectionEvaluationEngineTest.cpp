// Selections against the real engine on a database the engine probe loads
// from rows of text: each finds exactly what the probe's own search finds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Program/Source/search/BasesetCommand.h"
#include "Client/Program/Source/search/ClientTermRules.h"
#include "Client/Program/Source/search/EngineSampleTestSupport.h"
#include "Client/Program/Source/search/KeptLists.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RulesOnlyFormat.h"
#include "Client/Program/Source/search/SelectionEvaluation.h"
#include "Client/Program/Source/search/SelectionTestSupport.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/ProfileRequests.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/shared/TermRules.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::selection {
namespace {

using testing_support::MakeBitmap;
using testing_support::RecordsOf;
using Records = std::vector<uint32_t>;

constexpr uint16_t kColourField = 2;

class SelectionOnTheEngine : public testing_support::EngineSampleTest {
 protected:
  // Runs the search over a copy of the baseset: the found records, with the
  // pool left holding the rest; pool only, the records left in the pool.
  Records select(SearchSpec* spec, bool poolOnly = false) {
    BMCB* pool = BMCB::duplicate(baseset_);
    BMCB* found = poolOnly ? nullptr : BMCB::create();
    RulesOnlyFormat format(rules_);
    IRConv* request = nullptr;
    EXPECT_EQ(RunSelection(&request, kSelectRecords, spec, nullptr, database_, nullptr, &format,
                           pool, found, nullptr, nullptr, nullptr),
              kStatusOk);
    EXPECT_NE(request, nullptr);
    if (request != nullptr) {
      EXPECT_EQ(WaitForConversation(request, nullptr), kStatusOk);
      request->Release();
    }
    Records result = RecordsOf(poolOnly ? pool : found);
    if (!poolOnly) {
      // Pool and found set share no record and make up the baseset.
      BMCB* both = BMCB::duplicate(pool);
      (void)BMCB::unionWith(both, found);
      EXPECT_EQ(RecordsOf(both), RecordsOf(baseset_));
      EXPECT_EQ(BMCB::countUpTo(pool, BMCB::kNoRecord) + result.size(),
                BMCB::countUpTo(baseset_, BMCB::kNoRecord));
      BMCB::release(both);
    }
    BMCB::release(pool);
    BMCB::release(found);
    return result;
  }
  Records selectText(const std::u16string& text, int16_t field = kConditionAllFields,
                     bool poolOnly = false) {
    SearchSpec spec;
    spec.conditions[0].field = field;
    RulesOnlyFormat format(rules_);
    EXPECT_EQ(SearchSpec::parseWordsText(&format, text.c_str(), &spec, false, false), kParseOk)
        << std::string(text.begin(), text.end());
    return select(&spec, poolOnly);
  }
};

TEST_F(SelectionOnTheEngine, EachKindOfSearchSelectsWhatTheEnginesOwnSearchFinds) {
  struct Row {
    const char16_t* text;
    int16_t field;
    const char* probeArguments;
  };
  const Row rows[] = {
      {u"car", kConditionAllFields, "car"},
      {u"car bus", kConditionAllFields, "car bus"},
      {u"red +car", kConditionAllFields, "--and red car"},
      {u"car -red", kConditionAllFields, "--expr '=1=1~' car red"},
      {u"\"red car\"", kConditionAllFields, "--expr '=2' red car"},
      {u"100:250", kConditionAllFields, "100:250"},
      {u"red", static_cast<int16_t>(kColourField), "--field 2 red"},
  };
  std::vector<Records> expected;
  for (const Row& row : rows) {
    expected.push_back(probeSearch(row.probeArguments));
    EXPECT_FALSE(expected.back().empty()) << row.probeArguments;
  }
  ASSERT_NO_FATAL_FAILURE(open());
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].probeArguments);
    EXPECT_EQ(selectText(rows[i].text, rows[i].field), expected[i]);
  }
  // Pool only: the matches leave the pool.
  Records rest = RecordsOf(baseset_);
  for (const uint32_t record : expected[0]) std::erase(rest, record);
  EXPECT_EQ(selectText(u"car", kConditionAllFields, true), rest);
}

TEST_F(SelectionOnTheEngine, ASharedKeptTermIsFoundAgainByAKeptTermsSelection) {
  const Records cars = probeSearch("car");
  ASSERT_NO_FATAL_FAILURE(addKeepingProfile());
  ASSERT_NO_FATAL_FAILURE(open());
  BMCB* kept = MakeBitmap(cars);
  ASSERT_EQ(KeepTerm(database_, nullptr, rules_, kept, u"fleet", 5, false), kStatusOk);
  SearchSpec spec;
  spec.conditions[0].flags = kConditionSharedKept;
  RulesOnlyFormat format(rules_);
  ASSERT_EQ(SearchSpec::parseKeptText(&format, u"fleet", &spec, false), kParseOk);
  EXPECT_EQ(select(&spec), cars);
  // C_KEEP is never answered, and the engine may run it after a close of
  // the bitmap's copy that was sent later: the copy lives until the end.
  BMCB::release(kept);
}

}  // namespace
}  // namespace norvane::selection
