/*
 * Checks the exact macro text that FindStatements produces, using a recorder that collects
 * everything in one string. Each test sets up a FindSpecification, makes the record calls in the
 * order a user's actions would, and compares the collected string. A find shows up there only
 * after a flush or a later recorded action, so the tests that end with a find call flush before
 * comparing.
 */
#include "Client/Program/Source/search/find/FindStatements.h"

#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Platform/core/Utf16Text.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

// Appends a "|" at each endStatement, so the expected strings also show where one statement stops
// and the next begins.
class StatementRecorder final : public MacroRecorder {
 public:
  int notRecording() override { return recording ? 0 : 1; }
  void appendText(const char* text) override { statements += text; }
  void appendQuoted(const char16_t* text) override { statements += '"' + Utf16ToUtf8(text) + '"'; }
  void endStatement(int) override { statements += "|"; }
  bool recording = true;
  std::string statements;
};

// Sets the changed flag, without which recordFind would write "FindNext" and ignore the text and
// options.
FindSpecification Changed(const char16_t* find, std::uint32_t options,
                          const char16_t* replacement = u"") {
  FindSpecification specification;
  specification.findText = find;
  specification.replacementText = replacement;
  specification.options = options;
  specification.changed = true;
  return specification;
}

TEST(FindStatements, FindListsLookAtThenTheMatchOptions) {
  struct Row {
    std::uint32_t options;
    const char* expected;
  };
  // kFindEverything yields no look-at option, so in the last row the first match option directly
  // follows the find text, still after a comma.
  for (const Row& row : {Row{kFindIndexed | kFindMatchCase | kFindMatchWords,
                             "Find \"abc\",qvxFindindexed,qvxFindMatchCase+qvxFindMatchWords|"},
                         Row{kFindEverything, "Find \"abc\"|"},
                         Row{kFindUnindexed, "Find \"abc\",qvxFindUnindexed|"},
                         Row{kFindEverything | kFindMatchAccents | kFindSearchAllFields,
                             "Find \"abc\",qvxFindMatchAccents+qvxFindSearchAllFields|"}}) {
    StatementRecorder recorder;
    FindStatements statements;
    auto specification = Changed(u"abc", row.options);
    statements.recordFind(&recorder, specification);
    EXPECT_TRUE(statements.hasPending());
    EXPECT_FALSE(specification.changed);
    statements.flush(&recorder);
    EXPECT_EQ(recorder.statements, row.expected);
  }
}

TEST(FindStatements, AnUnchangedSearchIsFindNextAndNothingIsKeptWhileNotRecording) {
  StatementRecorder recorder;
  FindStatements statements;
  auto specification = Changed(u"abc", kFindEverything);
  recorder.recording = false;
  statements.recordFind(&recorder, specification);
  // The flag survives the call made while not recording, so the first find after recording resumes
  // is written in full.
  EXPECT_TRUE(specification.changed);
  EXPECT_FALSE(statements.hasPending());
  recorder.recording = true;
  statements.recordFind(&recorder, specification);
  // This second call writes out the held "Find" and holds a "FindNext", which the flush below then
  // writes.
  statements.recordFind(&recorder, specification);
  statements.flush(&recorder);
  EXPECT_EQ(recorder.statements, "Find \"abc\"|FindNext|");
}

TEST(FindStatements, ReplaceHereMakesThePendingFindItsCondition) {
  StatementRecorder recorder;
  FindStatements statements;
  auto specification = Changed(u"abc", kFindEverything | kReplaceSetIndexOn, u"x\ny");
  statements.recordFind(&recorder, specification);
  statements.recordReplaceHere(&recorder, specification);
  // The first ReplaceHere used up the held find, so this one is written without a condition. In
  // both, the line feed of the replacement text comes out as "\r\n".
  statements.recordReplaceHere(&recorder, specification);
  EXPECT_EQ(recorder.statements,
            "If Find \"abc\" Then _\r\n ReplaceHere \"x\r\ny\",qvxReplaceSetIndexOn|"
            "ReplaceHere \"x\r\ny\",qvxReplaceSetIndexOn|");
}

TEST(FindStatements, ReplaceAllWritesBothTextsTheOptionsAndTheIndexBit) {
  StatementRecorder recorder;
  FindStatements statements;
  auto specification = Changed(u"a", kFindIndexed | kReplaceSetIndexOff, u"b");
  statements.recordReplaceAll(&recorder, specification);
  // With a match option present the index option is joined by '+'; in the first statement, which
  // has only a look-at option, it follows a comma.
  specification.options = kFindEverything | kFindMatchCase | kReplaceSetIndexOn;
  statements.recordReplaceAll(&recorder, specification);
  EXPECT_EQ(recorder.statements,
            "ReplaceAll \"a\",\"b\",qvxFindindexed,qvxReplaceSetIndexOff|"
            "ReplaceAll \"a\",\"b\",qvxFindMatchCase+qvxReplaceSetIndexOn|");
}

}  // namespace
}  // namespace norvane
