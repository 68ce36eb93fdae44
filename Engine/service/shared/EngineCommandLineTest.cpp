/*
 * Checks how a line is split into words, which words count as switches, and that arguments survive
 * being joined into a line. The switch rules run as a table of lines, and the last test follows
 * one CommandLine through several readers.
 */
#include "Engine/service/shared/EngineCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane::engine {
namespace {

// Collects words until the empty one that marks the end, the same loop the switch searches use.
std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  size_t position = 0;
  for (auto word = CmdLineNextToken(line, &position); !word.empty();
       word = CmdLineNextToken(line, &position)) {
    out.emplace_back(word);
  }
  return out;
}

TEST(EngineCommandLine, QuotedStretchIsOneWordWithItsQuotes) {
  // The closing quote does not end the word, so d stays attached until the tab. Leading and
  // trailing blanks produce no empty words.
  EXPECT_EQ(words("  a \"b c\"d\t-e  "), (std::vector<std::string>{"a", "\"b c\"d", "-e"}));
  EXPECT_TRUE(words("   ").empty());
}

// One row of the table: name becomes the test's suffix, so it must be unique and made of letters,
// digits or underscores.
struct SwitchCase {
  const char* name;
  const char* line;
  RegistrationSwitch registration;
  bool byCom;
};

class EngineSwitches : public ::testing::TestWithParam<SwitchCase> {};

// Both searches run on each line, so a row also shows that a switch of one kind is not taken for
// the other.
TEST_P(EngineSwitches, AreFoundAsTheRulesSay) {
  EXPECT_EQ(FirstRegistrationSwitch(GetParam().line), GetParam().registration);
  EXPECT_EQ(StartedByCom(GetParam().line), GetParam().byCom);
}

// In the last row the blank before -regserver lies inside quotes and starts no new word, while
// -embedding after the closing quote is found.
INSTANTIATE_TEST_SUITE_P(
    Lines, EngineSwitches,
    ::testing::Values(
        SwitchCase{"Dash", "-regserver", RegistrationSwitch::kRegister, false},
        SwitchCase{"SlashMixedCase", "/RegServer", RegistrationSwitch::kRegister, false},
        SwitchCase{"NoLeadingMark", "regserver", RegistrationSwitch::kNone, false},
        SwitchCase{"Unregister", "x /UNREGSERVER", RegistrationSwitch::kUnregister, false},
        SwitchCase{"FirstOfTwoWins", "-unregserver -regserver", RegistrationSwitch::kUnregister,
                   false},
        SwitchCase{"FirstOfTwoWinsOtherWay", "/regserver -unregserver",
                   RegistrationSwitch::kRegister, false},
        SwitchCase{"LongerWordIsNoSwitch", "-regserverx -embeddings", RegistrationSwitch::kNone,
                   false},
        SwitchCase{"Embedding", "-Embedding", RegistrationSwitch::kNone, true},
        SwitchCase{"Automation", "/AUTOMATION", RegistrationSwitch::kNone, true},
        SwitchCase{"QuotedWordIsNoSwitch", "\"-automation x\" \"-regserver\"",
                   RegistrationSwitch::kNone, false},
        SwitchCase{"QuotedBlanksDoNotSplit", "\"a -regserver\" -embedding",
                   RegistrationSwitch::kNone, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EngineCommandLine, ArgumentsWithBlanksStayOneQuotedWord) {
  // The second argument looks like a switch but holds a blank, so it is quoted and then begins
  // with a quote instead of '-'. The empty one must survive as two quotes.
  const char* argv[] = {"-Embedding", "-automation x", ""};
  const std::string line = CommandLineFromArguments(3, argv);
  EXPECT_EQ(line, "-Embedding \"-automation x\" \"\"");
  EXPECT_TRUE(CmdLineHasSwitch(line, "embedding"));
  EXPECT_FALSE(CmdLineHasSwitch(line, "automation"));
}

}  // namespace
}  // namespace norvane::engine

namespace norvane::engine {
namespace {

TEST(CommandLine, EveryReaderStartsAgainFromTheFirstWord) {
  CommandLine line;
  line.assign("\"a b\" /RegServer -Automation");
  EXPECT_EQ(line.nextToken(), "\"a b\"");
  EXPECT_EQ(line.registrationSwitch(), 'I');
  EXPECT_TRUE(line.hasAutomation());
  EXPECT_FALSE(line.hasEmbedding());
  // The searches above have reset the position, so the first word comes again although it was
  // already read once.
  EXPECT_EQ(line.nextToken(), "\"a b\"");
  EXPECT_EQ(line.keepText("kept"), "kept");
  // This line holds both registration switches; the earlier one decides the answer.
  line.assign("x -unregserver -regserver");
  EXPECT_EQ(line.registrationSwitch(), 'U');
}

}  // namespace
}  // namespace norvane::engine
