#pragma once
// Tests of tagging the rest and of the keep dialogs: a record window whose
// current level holds records 1 to n, on a database open on an in-process
// server queue with its tag lists, the client's local data file and a
// format file with the built-in term rules; the statements recorded.

#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/LevelTestSupport.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Client/Program/Source/search/RulesOnlyFormat.h"
#include "Client/Program/Source/search/SearchSpecTestSupport.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::selection::testing_support {

class StatementsRecorder final : public MacroRecorder {
 public:
  int notRecording() override { return 0; }
  void appendText(const char* text) override { statement += text; }
  void appendQuoted(const char16_t* text) override {
    statement += '"';
    for (const char16_t* p = text; *p != 0; ++p) statement += static_cast<char>(*p);
    statement += '"';
  }
  void endStatement(int) override {
    statements.push_back(statement);
    statement.clear();
  }
  std::string statement;
  std::vector<std::string> statements;
};

class KeepFormatFile final : public FormatFile {
 public:
  std::uint32_t getRights() override { return rights; }
  const TermRules* termRules() override { return search_test::Rules(); }
  std::uint32_t rights = 0x40;
};

class RecordWindowTest : public OpenDatabaseTest {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    OpenDatabaseTest::SetUp();
    SetClientLocalDataFile(file_);
    database_ = openDatabase();
  }
  void TearDown() override {
    windows_.reset();
    for (Level* level : levels_) Level::release(level);
    SetClientLocalDataFile(nullptr);
    OpenDatabaseTest::TearDown();
  }
  // A window on the database showing records 1 to count, at the position.
  TestPerWindow* window(std::uint32_t count, std::int32_t position = 0) {
    std::vector<std::uint32_t> records;
    for (std::uint32_t r = 1; r <= count; ++r) records.push_back(r);
    Level* level = MakeLevel(records);
    levels_.push_back(level);
    auto* data = static_cast<TestPerWindow*>(windows_->window(level));
    data->database = database_;
    data->formatFile = &formatFile_;
    data->format = &format_;
    data->browsePosition = position;
    return data;
  }

  LFCB* database_ = nullptr;
  KeepFormatFile formatFile_;
  RulesOnlyFormat format_{search_test::Rules()};
  StatementsRecorder recorder_;
  ScopedNeighbour<MacroRecorder> recording_{&recorder_};
  std::unique_ptr<LevelWindowsFixture> windows_ = std::make_unique<LevelWindowsFixture>();
  std::vector<Level*> levels_;
};

}  // namespace norvane::selection::testing_support
