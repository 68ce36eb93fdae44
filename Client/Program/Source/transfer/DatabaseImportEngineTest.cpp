// Imports from an external table against the real engine: a SQLite table
// of text, number, true/false, date, binary and NULL columns read through
// the ODBC driver into the records, two columns feeding one field, and
// an import without its table refused.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Client/Program/Source/search/EngineSampleTestSupport.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/transfer/DatabaseColumns.h"
#include "Client/Program/Source/transfer/EngineImportTestSupport.h"
#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Client/Program/Source/transfer/ImportWizard.h"
#include "Client/Program/Source/transfer/MappingList.h"
#include "Client/Program/Source/transfer/NamedFieldsTestSupport.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/odbc/OdbcTestSupport.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using namespace transfertest;

// Fixture for imports that run against a real database and a real ODBC source. SetUp loads seven
// records into the engine, creates a three-row SQLite table, opens DatabaseColumns on it and lets
// the mapping take its headings. Tests link columns to fields, run a command, and compare what
// imported() finds beyond the seven records.
class DatabaseImportOnTheEngine : public selection::testing_support::EngineSampleTest {
 protected:
  void SetUp() override {
    EngineSampleTest::SetUp();
    // A database of five fields holding seven records of its own.
    {
      std::ofstream csv(folder_ + "/club.csv");
      csv << "Name,Count,Member,Born,Notes\n";
      // Seven rows here and the skip count in imported() belong together: changing one without the
      // other shifts the records compared.
      for (int i = 0; i < 7; ++i) csv << "old,1,x,x,x\n";
    }
    base_ = folder_ + "/club";
    // The probe runs through the shell, so the paths stand in single quotes to survive blanks. A
    // non-zero exit ends SetUp before anything tries to open the base.
    ASSERT_EQ(std::system(("'" + probe() + "' load '" + base_ + ".fil' '" + folder_ +
                           "/club.csv' >/dev/null")
                              .c_str()),
              0);
    // A fatal failure inside a helper returns only from that helper; the wrapper makes SetUp stop
    // as well.
    ASSERT_NO_FATAL_FAILURE(open());
    fields_ = new NamedFields({"Name", "Count", "Member", "Born", "Notes"}, 6);
    fields_->setConversation(formatFile_);
    const std::string path = folder_ + "/external.db";
    // The table name holds a blank, so SQL needs it quoted. Over the three rows each column has a
    // value at least once and NULL at least once, and the first note carries a CR LF pair in its
    // middle.
    odbc::testing::MakeSqliteFile(
        path,
        "CREATE TABLE \"club members\" (name TEXT, visits INTEGER, photo BLOB, member BOOLEAN,"
        " born DATE, notes TEXT, town TEXT);"
        "INSERT INTO \"club members\" VALUES ('Ann \xc3\x81lvarez', 12, x'0102', 1, '1976-07-04',"
        " 'tall' || char(13, 10) || 'quiet', 'Leeds');"
        "INSERT INTO \"club members\" VALUES ('Bob', NULL, NULL, 0, NULL, NULL, 'York');"
        "INSERT INTO \"club members\" VALUES (NULL, 3, NULL, NULL, '2003-12-25', 'new', NULL);");
    ASSERT_TRUE(source_.open(odbc::testing::SqliteConnection(path))) << source_.diagnostics().text;
    columns_ = new DatabaseColumns();
    // The columns get a pointer to source_, not a source of their own, so source_ is a member that
    // outlives the release in TearDown.
    ASSERT_EQ(columns_->open(&source_, "club members", nullptr), S_OK);
    mapping_ = new FieldMapping(fields_);
    mapping_->takeHeadings(columns_);
  }
  // GoogleTest calls TearDown even after a fatal failure in SetUp, so each pointer may still be
  // null here.
  void TearDown() override {
    if (mapping_ != nullptr) mapping_->release();
    if (columns_ != nullptr) columns_->release();
    if (fields_ != nullptr) {
      // The fields let go of formatFile_ before the base fixture is torn down.
      fields_->setConversation(nullptr);
      fields_->release();
    }
    EngineSampleTest::TearDown();
  }
  ImportCommand* command() {
    ImportCommand* made = ImportCommand::create(fields_, database_, nullptr);
    // ASSERT_NE cannot stand in a function that returns a value, so a null command is only
    // reported here and still handed to the caller.
    EXPECT_NE(made, nullptr);
    return made;
  }
  // Reads the database back through the probe, one map of field number to text per record, in dump
  // order. It counts on the dump listing the seven loaded records first. A field without text has
  // no key in the map, so the expected maps also prove which fields stayed empty.
  std::vector<std::map<int, std::string>> imported() {
    std::vector<std::map<int, std::string>> out;
    std::size_t skip = 7;  // the database's own records
    for (const auto& [record, fields] : DumpRecords(probe(), base_, folder_ + "/dump.txt")) {
      (void)record;
      if (skip > 0) {
        --skip;
        continue;
      }
      out.push_back(fields);
    }
    return out;
  }

  NamedFields* fields_ = nullptr;
  odbc::DataSource source_;
  DatabaseColumns* columns_ = nullptr;
  FieldMapping* mapping_ = nullptr;
  AnnouncedRecords announced_;
  // Declared after announced_, whose address it takes, so it is constructed later and destroyed
  // first.
  ScopedNeighbour<RecordWindowServices> installed_{&announced_};
};

TEST_F(DatabaseImportOnTheEngine, ColumnsOfEveryKindBecomeTheRecordsFields) {
  // The binary column is left out: name, visits, member, born, notes, town.
  ASSERT_EQ(mapping_->count(), 6);
  // Columns count from 0 and fields from 1. Since the binary column has no number, member is
  // column 2 although it stands fourth in the table, and born is column 3.
  for (const auto& [column, field] :
       std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}) {
    mapping_->findByColumn(column)->field = static_cast<std::int16_t>(field);
  }
  // The town goes below the name; the true/false column in words.
  mapping_->findByColumn(5)->field = 1;
  // A form is given as a sample of the wanted output. The second date in the table, 2003-12-25,
  // must come out as 2003.12.25, which shows that the sample's pattern is applied and not its
  // text.
  columns_->setPresentationText(2, "Yes/No");
  columns_->setPresentationText(3, "1976.07.04");

  ImportCommand* import = command();
  // The command needs the table name, open columns and a mapping before it runs; the next test
  // leaves out the columns.
  ASSERT_EQ(import->setTableName("club members"), S_OK);
  ASSERT_EQ(import->setColumnSource(columns_), S_OK);
  ASSERT_EQ(import->setFieldMapping(mapping_), S_OK);
  std::int32_t written = 0;
  EXPECT_EQ(RunImport(import, &written), S_OK);
  EXPECT_EQ(written, 3);
  const auto records = imported();
  ASSERT_EQ(records.size(), 3u);
  // Name and town share field 1, in column order, and the line break between them shows in the
  // dump as a backslash and an n. The CR LF inside the note shows as one middle dot.
  EXPECT_EQ(records[0], (std::map<int, std::string>{{1, "Ann \xc3\x81lvarez\\nLeeds"},
                                                    {2, "12"},
                                                    {3, "Yes"},
                                                    {4, "1976.07.04"},
                                                    {5, "tall\xc2\xb7quiet"}}));
  // Bob's visits, birth date and note are NULL, so fields 2, 4 and 5 are absent. His member value
  // 0 is a real value and gives No.
  EXPECT_EQ(records[1], (std::map<int, std::string>{{1, "Bob\\nYork"}, {3, "No"}}));
  // Name and town are both NULL here, so field 1 is absent, with no stray line break; a NULL
  // member gives neither Yes nor No.
  EXPECT_EQ(records[2], (std::map<int, std::string>{{2, "3"}, {4, "2003.12.25"}, {5, "new"}}));
}

TEST_F(DatabaseImportOnTheEngine, WithoutItsOpenTableOrMappingTheImportIsRefused) {
  ImportCommand* import = command();
  ASSERT_EQ(import->setTableName("club members"), S_OK);
  ASSERT_EQ(import->setFieldMapping(mapping_), S_OK);
  // No column source has been set yet.
  EXPECT_EQ(import->start(), E_INVALIDARG);
  // Now a source is set, but its table is closed, which start() must refuse in the same way.
  columns_->close();
  ASSERT_EQ(import->setColumnSource(columns_), S_OK);
  EXPECT_EQ(import->start(), E_INVALIDARG);
  import->Release();
  // Neither refused start may leave a record behind.
  EXPECT_TRUE(imported().empty());
}

// Filled by NotingBoxW and shared by the tests of this file, so the wizard fixture clears it in
// SetUp.
std::vector<std::pair<std::string, std::string>> g_boxes;  // caption, text
// The narrow variant answers OK without noting anything, so g_boxes counts wide boxes alone.
int NotingBox(WindowHandle, std::uint32_t, const char*, const char*, std::uint32_t) {
  return kIdOk;
}
// Answers at once, so no test waits for a user. The text arrives before the caption but is stored
// after it.
int NotingBoxW(WindowHandle, std::uint32_t, const char16_t* text, const char16_t* caption,
               std::uint32_t) {
  g_boxes.emplace_back(Utf16ToUtf8(caption), Utf16ToUtf8(text));
  return kIdOk;
}

// Adds a wizard to the base fixture. The wizard opens its own connection to the same SQLite file
// and has its own columns and mapping; the base members source_, columns_ and mapping_ play no
// part in it.
class DatabaseWizardOnTheEngine : public DatabaseImportOnTheEngine {
 protected:
  void SetUp() override {
    DatabaseImportOnTheEngine::SetUp();
    ui_test::EnsureUiThread();
    // Installed before the wizard exists, so that no real box can open.
    InstallUiMessageBoxes(NotingBox, NotingBoxW);
    g_boxes.clear();
    wizard_ = new DatabaseImportWizard(fields_, database_, nullptr);
  }
  void TearDown() override {
    // The wizard was built with fields_ and database_, so it goes before the base fixture releases
    // them.
    delete wizard_;
    InstallUiMessageBoxes(nullptr, nullptr);
    DatabaseImportOnTheEngine::TearDown();
  }
  std::string connection() const {
    return odbc::testing::SqliteConnection(folder_ + "/external.db");
  }

  DatabaseImportWizard* wizard_ = nullptr;
};

TEST_F(DatabaseWizardOnTheEngine, AFailedConnectionGivesTheDriversTextAndKeepsTheSourceOpen) {
  std::string error;
  EXPECT_EQ(wizard_->openConnection("Driver=No Such Driver;Database=/x", &error), E_FAIL);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(wizard_->dataSource().isOpen());
  ASSERT_EQ(wizard_->openConnection(connection(), &error), S_OK) << error;
  // The bad connection is tried again, this time with a good one open: openConnection opens into a
  // separate source and replaces the old one only on success.
  EXPECT_EQ(wizard_->openConnection("Driver=No Such Driver;Database=/x", &error), E_FAIL);
  EXPECT_TRUE(wizard_->dataSource().isOpen()) << "the source open before stays";

  // A table that cannot be opened shows the driver's text, then the
  // wizard's, and the page stays.
  wizard_->tableName = "no such table";
  EXPECT_EQ(wizard_->prepareMapping(0), E_FAIL);
  // Exactly two boxes since SetUp also means that the failed connections above showed none; they
  // report through the error string alone.
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_NE(g_boxes[0].second.find("no such table"), std::string::npos) << g_boxes[0].second;
  EXPECT_EQ(g_boxes[1],
            std::make_pair(std::string("Import From Database"),
                           std::string("The data source cannot open the specified table.")));
}

TEST(DatabaseTableNameTest, QuotesAroundANameAreTakenOff) {
  // Quotes come off only as a matching pair at both ends. A doubled double quote inside becomes
  // one, a lone apostrophe is too short to be a pair, and the one in it's is not at an end.
  const std::pair<const char*, const char*> cases[] = {{"club members", "club members"},
                                                       {"\"club members\"", "club members"},
                                                       {"\"say \"\"hi\"\"\"", "say \"hi\""},
                                                       {"'Sheet1$'", "Sheet1$"},
                                                       {"'", "'"},
                                                       {"it's", "it's"}};
  for (const auto& [given, opened] : cases)
    EXPECT_EQ(DatabaseImportWizard::TableNameToOpen(given), opened) << given;
}

TEST_F(DatabaseWizardOnTheEngine, ASavedSpecificationOpensAgainWithItsTableMappingAndForms) {
  std::string error;
  // The password is added only to check below that saving leaves it out.
  ASSERT_EQ(wizard_->openConnection(connection() + ";PWD=secret", &error), S_OK) << error;
  // Typed with quotes, the name comes back below without them.
  wizard_->tableName = "\"club members\"";
  ASSERT_EQ(wizard_->prepareMapping(0), S_OK);
  MappingList* mapping = wizard_->mapping();
  mapping->findByColumn(0)->field = 1;
  mapping->findByColumn(2)->field = 3;
  wizard_->tableColumns()->setPresentationText(2, "Y/N");
  const std::string link = folder_ + "/club.udl";
  ASSERT_TRUE(wizard_->saveSpecification(link));
  {
    std::ifstream file(link);
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line.find("secret"), std::string::npos) << "no password in the data link file";
    EXPECT_NE(line.find("Driver=SQLite3"), std::string::npos) << line;
  }
  // The folder does not exist, so the link file cannot be created and saving must report it.
  EXPECT_FALSE(wizard_->saveSpecification(folder_ + "/no such folder/club.udl"));

  // A second wizard starts with nothing set, so whatever it knows below came from the two saved
  // files.
  DatabaseImportWizard again(fields_, database_, nullptr);
  ASSERT_EQ(again.openLinkFile(link, &error), S_OK) << error;
  EXPECT_EQ(again.tableName, "club members");
  EXPECT_EQ(again.linkName, link);
  // Opening the link file restores only the table name and the path; the form and the links are
  // read here.
  ASSERT_EQ(again.prepareMapping(0), S_OK);
  EXPECT_EQ(again.tableColumns()->presentationText(2), "Y/N");
  EXPECT_EQ(again.mapping()->entries()[0].field, 1);
  // The visits column was linked to nothing and does not come back between the two links: the
  // second entry is column 2.
  EXPECT_EQ(again.mapping()->entries()[1].column, 2);
  EXPECT_EQ(again.mapping()->entries()[1].field, 3);

  // Finish hands the table, its columns and the mapping to the command.
  ImportCommand* import = command();
  again.setCommand(import);
  // Zero is success; finish() returns 1 without a command or an open table.
  EXPECT_EQ(again.finish(nullptr), 0);
  EXPECT_TRUE(again.finished());
  import->AddRef();
  std::int32_t written = 0;
  EXPECT_EQ(RunImport(import, &written), S_OK);
  import->Release();
  // Three records are written although the dump lists two, so the count and the list are checked
  // apart.
  EXPECT_EQ(written, 3);
  // The third row's mapped columns are NULL: its record has no field to list.
  const auto records = imported();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], (std::map<int, std::string>{{1, "Ann \xc3\x81lvarez"}, {3, "Y"}}));
  EXPECT_EQ(records[1], (std::map<int, std::string>{{1, "Bob"}, {3, "N"}}));
}

TEST_F(DatabaseWizardOnTheEngine, ThePagesShowTheTableAndTheFormOfTheChosenColumn) {
  std::string error;
  ASSERT_EQ(wizard_->openConnection(connection(), &error), S_OK) << error;
  auto* pages = new ImportPages(wizard_);
  ImportCommand* import = command();
  wizard_->setCommand(import);
  // Gives 0 for a page that is not found, so the conditions below can be asked before the page
  // exists.
  const auto page = [&](std::uint32_t id) {
    WizardPage* found = wizard_->findPage(id);
    return found != nullptr ? found->window : 0;
  };
  const auto current = [&](std::uint32_t id) {
    const WindowHandle window = page(id);
    return window != 0 && dialogtest::CurrentPage(GetParent(window)) == window;
  };
  std::u16string table;
  std::u16string technical;
  bool dateHidden = false;
  bool truthShown = false;
  std::u16string truthForm;
  // Each step pairs a condition with an action. The script is set up before run(), and the actions
  // copy control texts into locals that are checked once run() has returned.
  dialogtest::Script script(
      {{[&] { return current(kDatabasePageId); },
        [&] {
          table = GetDlgItemText(page(kDatabasePageId), 1208);
          technical = GetDlgItemText(page(kDatabasePageId), 1090);
          wizard_->findPage(kDatabasePageId)->pressNext();
        }},
       {[&] { return current(kDatabaseMappingPageId) && wizard_->mapping()->count() == 6; },
        [&] {
          const WindowHandle mapping = page(kDatabaseMappingPageId);
          wizard_->mapping()->select(2, true);  // the true/false column
          // Selecting a true/false column must hide the date forms and show the true/false ones.
          dateHidden = !IsWindowVisible(GetDlgItem(mapping, 1212));
          truthShown = IsWindowVisible(GetDlgItem(mapping, 1213));
          truthForm = GetDlgItemText(mapping, 1213);
          // Setting a combo box selection by message does not notify the parent, so the next call
          // sends the notification itself: control number in the low word, notification code in
          // the high word.
          SendDlgItemMessage(mapping, 1213, kCbSetCurSel, 1, 0);  // Yes/No
          SendMessage(mapping, kMsgCommand, static_cast<WParam>(1213 | (kCbnSelChange << 16)),
                      static_cast<LParam>(GetDlgItem(mapping, 1213)));
          wizard_->findPage(kDatabaseMappingPageId)->pressFinish();
        }}});
  (void)wizard_->run(0, IDS_IMPORT_DATA, kDatabasePageId);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(table, u"club members");
  EXPECT_NE(technical.find(u" - "), std::u16string::npos) << Utf16ToUtf8(technical);
  EXPECT_TRUE(dateHidden);
  EXPECT_TRUE(truthShown);
  EXPECT_EQ(truthForm, u"True/False");
  EXPECT_EQ(wizard_->tableColumns()->presentationText(2), "Yes/No");
  EXPECT_TRUE(wizard_->finished());
  // The pages were made for wizard_, which lives until TearDown, so they are deleted first.
  delete pages;
  import->Release();
}

TEST_F(DatabaseWizardOnTheEngine, ALinkFileThatIsNoConnectionIsRefused) {
  const std::string link = folder_ + "/bad.udl";
  { std::ofstream(link) << "Driver=Nothing Here;Database=/nowhere\n"; }
  std::string error;
  // The file itself can be read, but its driver does not exist, so the error is the driver's text
  // and linkName stays empty.
  EXPECT_EQ(wizard_->openLinkFile(link, &error), E_FAIL);
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(wizard_->linkName.empty());
  // A file that cannot be read gets the wizard's fixed text instead.
  EXPECT_EQ(wizard_->openLinkFile(folder_ + "/missing.udl", &error), E_FAIL);
  EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}

}  // namespace
}  // namespace norvane
