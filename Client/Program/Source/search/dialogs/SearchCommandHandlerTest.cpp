/*
 * Runs the search command path against test windows with a fake dialog in place of the real one. A
 * test sets the answer and flags in the shared Asked object, calls create, and then checks both
 * what the dialog was shown and what the resulting operation holds. The windows show a level of
 * four records whose parent has ten, so scopes and record counts tell which of the two levels was
 * used. SetUp resets the shared object and installs the fake; TearDown puts the real dialog back.
 */
#include "Client/Program/Source/search/dialogs/SearchCommandHandler.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/search/LevelTestSupport.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/search/dialogs/SearchDialogState.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::selection {
namespace {

using testing_support::LevelWindowsFixture;
using testing_support::MakeLevel;
using testing_support::RecordsOf;
using Records = std::vector<std::uint32_t>;

// What the dialogs were asked, and what they answer.
struct Asked {
  int calls = 0;
  std::uint32_t verb = 0;
  int kind = -1;
  int field = 0;
  bool restricted = false;
  Records scope;
  bool scopeIsWholeDatabase = false;
  // Zero stands for a cancelled dialog; another value lets the command be built.
  int answer = 0;
  std::uint32_t flags = 0;
};
// FakeDialog is a free function that cannot reach the fixture, so both sides meet in this one
// object.
Asked& TheAsked() {
  static Asked asked;
  return asked;
}

int FakeDialog(SearchDialogState* state) {
  Asked& asked = TheAsked();
  ++asked.calls;
  asked.verb = state->verb;
  asked.kind = state->kind;
  asked.field = state->field;
  asked.restricted = state->restricted;
  asked.scopeIsWholeDatabase = state->scope == nullptr;
  // The numbers are copied out now because the state's scope is released before
  // CreateSearchCommand returns.
  asked.scope = state->scope != nullptr ? RecordsOf(state->scope) : Records{};
  // Plays the user's choice; these flags later decide whether records are counted.
  state->spec.conditions[0].flags = asked.flags;
  return asked.answer;
}

class SearchCommandHandlerTest : public testing_support::LocalFileTest {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    LocalFileTest::SetUp();
    TheAsked() = Asked{};
    InstallSearchDialogRunner(&FakeDialog);
    base_ = MakeLevel({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    top_ = MakeLevel({2, 4, 6, 8}, base_);
    // The top level keeps its parent alive, so the fixture gives up its own reference here and
    // later releases top_ alone.
    Level::release(base_);
  }
  void TearDown() override {
    if (operation_ != nullptr) operation_->Release();
    InstallSearchDialogRunner(nullptr);
    // The windows go before the level they were made with.
    windows_.reset();
    Level::release(top_);
    LocalFileTest::TearDown();
  }
  // Releases the previous operation first, so one test can create several in a row. The default
  // context 0x8000 means no field, which the dialog sees as -2.
  HRESULT create(std::uint32_t id, WindowHandle window, std::uint32_t context = 0x8000) {
    if (operation_ != nullptr) operation_->Release();
    operation_ = nullptr;
    return CreateSearchCommand(window, id, context, 0, &operation_);
  }

  std::unique_ptr<LevelWindowsFixture> windows_ = std::make_unique<LevelWindowsFixture>();
  Level* base_ = nullptr;
  Level* top_ = nullptr;
  SearchOperation* operation_ = nullptr;
};

TEST_F(SearchCommandHandlerTest, TheHandlerTakesTheSearchCommandsAndLeavesTheOthers) {
  RegisterSearchCommandHandler();
  CommandHandler* handler = FindCommandHandler(1701);
  ASSERT_NE(handler, nullptr);
  for (std::uint32_t id : {762u, 763u, 1707u, 1716u, 1745u, 1765u}) {
    EXPECT_EQ(FindCommandHandler(id), handler) << id;
  }
  // 1708 to 1710 lie inside the range but name no verb; 761, 1700 and 1771 lie outside it.
  for (std::uint32_t id : {761u, 1700u, 1708u, 1709u, 1710u, 1771u}) {
    EXPECT_NE(FindCommandHandler(id), handler) << id;
  }
  Command* command = nullptr;
  // Window 0 has no record window, so execution fails with the out pointer cleared.
  EXPECT_EQ(handler->execute(0, 1701, &command), E_FAIL);
  EXPECT_EQ(command, nullptr);
  EXPECT_EQ(handler->execute(0, 1701, nullptr), E_POINTER);
}

TEST_F(SearchCommandHandlerTest, NoOutOrNoRecordWindowFails) {
  PerWindow* window = windows_->window(top_);
  EXPECT_EQ(CreateSearchCommand(window->getWindow(), 1701, 0x8000, 0, nullptr), E_POINTER);
  EXPECT_EQ(create(1701, 0), E_FAIL);
  EXPECT_EQ(TheAsked().calls, 0);
}

TEST_F(SearchCommandHandlerTest, AWindowWithASameLinkThatEditsRefusesTheSearch) {
  PerWindow* window = windows_->window(top_, "one");
  auto* other = static_cast<TestPerWindow*>(windows_->window(top_, "two", window->getWindow()));
  // The second window is linked to the first, so its flag alone blocks a search started in the
  // first.
  other->state |= kPerWindowFlagged;
  EXPECT_EQ(create(1701, window->getWindow()), kHresultSameWindowEditing);
  EXPECT_EQ(kHresultSameWindowEditing, static_cast<HRESULT>(0x8004121Eu));
  other->state &= ~kPerWindowFlagged;
  // With the flag cleared the call gets as far as the dialog, whose default answer cancels:
  // S_FALSE, not an error.
  EXPECT_EQ(create(1701, window->getWindow()), S_FALSE);
}

TEST_F(SearchCommandHandlerTest, ACancelledDialogGivesSFalseAfterItWasAskedForTheVerbsSearch) {
  PerWindow* window = windows_->window(top_);
  struct Row {
    const char* name;
    std::uint32_t id;
    std::uint32_t verb;
    int kind;
    int field;
    bool whole;
    Records scope;
  };
  // 1722 is 21 past 1701, giving kind 2 and remainder 1, Select also, which searches the ten
  // records of the parent. 1755 is 54 past, kind 5 and Include, whose null scope stands for the
  // whole database.
  const Row rows[] = {
      {"index select of all fields", 1701, kVerbSelect, 0, -2, false, {2, 4, 6, 8}},
      {"step to specific records", 763, kVerbStepBrowse, 0, -2, false, {2, 4, 6, 8}},
      {"kept select also", 1722, kVerbSelectAlso, 2, -2, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"data include", 1755, kVerbInclude, 5, -2, true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(create(row.id, window->getWindow()), S_FALSE);
    EXPECT_EQ(operation_, nullptr);
    EXPECT_EQ(TheAsked().verb, row.verb);
    EXPECT_EQ(TheAsked().kind, row.kind);
    EXPECT_EQ(TheAsked().field, row.field);
    EXPECT_EQ(TheAsked().scopeIsWholeDatabase, row.whole);
    EXPECT_EQ(TheAsked().scope, row.scope);
  }
  // Context 7 lacks the no-field bit, so it arrives as the field itself.
  EXPECT_EQ(create(1701, window->getWindow(), 7), S_FALSE);
  EXPECT_EQ(TheAsked().field, 7);
}

TEST_F(SearchCommandHandlerTest, TagSearchesNeedNoDialog) {
  PerWindow* window = windows_->window(top_);
  // 762 is mapped to 1716: kind 1, the step verb, and colour 0 as long as Shift is not held.
  ASSERT_EQ(create(762, window->getWindow()), S_OK);
  ASSERT_NE(operation_, nullptr);
  EXPECT_EQ(TheAsked().calls, 0);
  const SearchCommand* command = operation_->command();
  EXPECT_EQ(command->verb(), kVerbStepBrowse);
  EXPECT_EQ(command->kind(), kSearchTagged);
  EXPECT_EQ(command->spec().conditions[0].flags, kConditionTags);
  EXPECT_EQ(command->spec().conditions[0].field, 0);
  // 1763 lies in the red range and becomes 1713, which gives kind 1 and Exclude with colour 1.
  ASSERT_EQ(create(1763, window->getWindow()), S_OK);
  EXPECT_EQ(operation_->command()->verb(), kVerbExclude);
  EXPECT_EQ(operation_->command()->spec().conditions[0].field, 1);  // red
}

TEST_F(SearchCommandHandlerTest, AFieldDataSearchCountsTheRecordsItReads) {
  PerWindow* window = windows_->window(top_);
  TheAsked().answer = 1;
  TheAsked().flags = kConditionFieldData;
  // Select reads the current level, so the count is its 4 records.
  ASSERT_EQ(create(1751, window->getWindow()), S_OK);
  EXPECT_EQ(operation_->command()->recordCount(), 4);
  EXPECT_EQ(operation_->command()->options() & (kSearchPassCount | kSearchPassProgress),
            kSearchPassCount | kSearchPassProgress);
  ASSERT_EQ(create(1752, window->getWindow()), S_OK);  // Select also reads the level before
  EXPECT_EQ(operation_->command()->recordCount(), 10);
  // Without the field-data flag no records are read one by one, so the count is -1 and both
  // progress options stay off.
  TheAsked().flags = kConditionAllWords | kConditionKeptKinds;
  ASSERT_EQ(create(1721, window->getWindow()), S_OK);
  EXPECT_EQ(operation_->command()->recordCount(), -1);
  EXPECT_EQ(operation_->command()->options() & (kSearchPassCount | kSearchPassProgress), 0u);
}

}  // namespace
}  // namespace norvane::selection
