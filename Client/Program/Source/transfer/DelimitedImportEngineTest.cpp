// Imports of comma-separated and External files against the real engine
// through the local link: a thousand rows of the package list mapped by
// their headings read back as the engine probe's own load of the same rows
// stores them, and an External file written by hand gives its records.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Program/Source/search/EngineSampleTestSupport.h"
#include "Client/Program/Source/transfer/DelimitedColumns.h"
#include "Client/Program/Source/transfer/EngineImportTestSupport.h"
#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Client/Program/Source/transfer/NamedFieldsTestSupport.h"
#include "Client/Program/Source/transfer/TransferTestSupport.h"

namespace norvane {
namespace {

using namespace transfertest;

// Tries two places relative to the source directory and returns the first readable one. An empty
// result makes the test skip instead of fail.
std::string PackageList() {
  for (const char* relative : {"/../shared/data/", "/../../shared/data/"}) {
    const std::string path =
        std::string(NORVANE_TRANSFER_SOURCE_DIR) + relative + "debian-packages.csv.gz";
    if (access(path.c_str(), R_OK) == 0) return path;
  }
  return {};
}

class FileImportOnTheEngine : public selection::testing_support::EngineSampleTest {
 protected:
  // The named fields let go of the open database's format file before the base class tears that
  // database down.
  void TearDown() override {
    if (fields_ != nullptr) {
      fields_->setConversation(nullptr);
      fields_->release();
    }
    EngineSampleTest::TearDown();
  }
  // The format file of the open database with fields 1, 2, ... named.
  void nameFields(const std::vector<std::string>& names) {
    // Field numbers start at 1, so three names take the numbers 1 to 3 and the second argument is
    // 4.
    fields_ = new NamedFields(names, static_cast<int>(names.size()) + 1);
    fields_->setConversation(formatFile_);
  }
  // The probe loads the rows as a process of its own, and its exit status must be 0. The base is
  // given without its extension. Callers wrap the call in ASSERT_NO_FATAL_FAILURE, since an
  // assertion in here would not stop them.
  void load(const std::string& base, const std::string& csv) {
    ASSERT_EQ(
        std::system(("'" + probe() + "' load '" + base + ".fil' '" + csv + "' >/dev/null").c_str()),
        0);
  }
  // Runs the import of the file to its end: its status.
  HRESULT import(const std::string& path, int format, FieldMapping* mapping,
                 std::int32_t* written) {
    // The mapping stays the caller's and may be null. RunImport() releases the command, so nothing
    // may use it after the last line.
    ImportCommand* command = ImportCommand::create(fields_, database_, nullptr);
    EXPECT_NE(command, nullptr);
    if (command == nullptr) return E_FAIL;
    EXPECT_EQ(command->setFile(path.c_str(), ImportCommand::kSourceFile), S_OK);
    EXPECT_EQ(command->setFileFormat(format), S_OK);
    EXPECT_EQ(command->setFieldMapping(mapping), S_OK);
    return RunImport(command, written);
  }
  Dump dumped(const std::string& base) const {
    return DumpRecords(probe(), base, folder_ + "/dump.txt");
  }
  // Drops the record numbers and keeps the order, which the map sorts by number. Imported records
  // that follow seven older ones can so be compared with a reference file whose numbers start
  // earlier.
  static std::vector<std::map<int, std::string>> InOrder(const Dump& dump, std::size_t skip) {
    std::vector<std::map<int, std::string>> out;
    for (const auto& [record, fields] : dump) {
      (void)record;
      // The skip counts records, not numbers, so a gap in the numbering does not shift the result.
      if (skip > 0) {
        --skip;
        continue;
      }
      out.push_back(fields);
    }
    return out;
  }
  static void WriteLines(const std::string& path, const std::vector<std::string>& lines,
                         std::size_t from, std::size_t to, const char* mark = "") {
    // The heading line is written every time, then the lines from the first index up to but not
    // including the second. The mark goes before the heading, at the very start of the file, where
    // a byte-order mark has to be.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << mark << lines[0] << "\n";
    for (std::size_t i = from; i < to; ++i) out << lines[i] << "\n";
  }

  NamedFields* fields_ = nullptr;
  // Declared before the member below, which takes its address: it is built first and destroyed
  // last.
  AnnouncedRecords announced_;
  ScopedNeighbour<RecordWindowServices> installed_{&announced_};
};

TEST_F(FileImportOnTheEngine, AThousandPackagesMappedByHeadingReadBackAsTheProbeLoadsThem) {
  const std::string list = PackageList();
  if (list.empty()) GTEST_SKIP() << "no package list beside the repository";
  // None of the first rows holds a line break, so lines are rows.
  const std::string rows = folder_ + "/rows.txt";
  // The status is that of head, the last command of the pipe, so gzip being stopped once head has
  // its lines does not fail the step.
  ASSERT_EQ(std::system(("gzip -dc '" + list + "' | head -n 1008 >'" + rows + "'").c_str()), 0);
  std::vector<std::string> lines;
  {
    std::ifstream in(rows);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  // Index 0 is the heading, 1 to 1000 are the rows to import and 1001 to 1007 are the seven
  // packages the target starts with.
  ASSERT_EQ(lines.size(), 1008u);
  // The target holds seven packages from further down; the reference is
  // the probe's own load of the thousand. The list is UTF-8, which the
  // import takes from the mark (a file without one is Windows-1252).
  WriteLines(folder_ + "/seven.csv", lines, 1001, 1008);
  WriteLines(folder_ + "/reference.csv", lines, 1, 1001);
  WriteLines(folder_ + "/thousand.csv", lines, 1, 1001, "\xEF\xBB\xBF");
  // The base is replaced before the database is opened; the dump after the import reads this same
  // base.
  base_ = folder_ + "/packages";
  ASSERT_NO_FATAL_FAILURE(load(base_, folder_ + "/seven.csv"));
  ASSERT_NO_FATAL_FAILURE(load(folder_ + "/reference", folder_ + "/reference.csv"));
  ASSERT_NO_FATAL_FAILURE(open());
  nameFields({"Package", "Version", "Section", "Priority", "Maintainer", "Homepage", "Depends",
              "Description"});

  auto* mapping = new FieldMapping(fields_);
  // These columns serve only to give the mapping its headings. The import is handed the path and
  // reads the file itself.
  auto* columns = new DelimitedColumns();
  const std::string path = folder_ + "/thousand.csv";
  ASSERT_EQ(columns->open(path.c_str(), 0), S_OK);
  mapping->resetOptions(true);
  mapping->takeHeadings(columns);
  columns->release();
  ASSERT_EQ(mapping->count(), 8);
  EXPECT_EQ(mapping->matchAll([this](const std::string& heading) {
    const std::uint16_t field = fields_->findField(heading.c_str());
    // A mapping entry without a field holds -1, so the special number for an unknown name has to
    // be turned into that; passed on as it is, it would look like a field number.
    return field == kNoSuchField ? -1 : int{field};
  }),
            S_OK);
  EXPECT_EQ(mapping->mappingText(),
            "Package,Version,Section,Priority,Maintainer,Homepage,Depends,Description");

  std::int32_t written = 0;
  EXPECT_EQ(import(path, ImportCommand::kFormatDelimited, mapping, &written), S_OK);
  // The test's own reference to the mapping is kept until the import has run to its end.
  mapping->release();
  EXPECT_EQ(written, 1000);
  EXPECT_EQ(announced_.records.size(), 1000u);
  // The first seven records are the packages loaded beforehand; the reference has none of these,
  // so nothing is skipped there.
  const auto imported = InOrder(dumped(base_), 7);
  const auto expected = InOrder(dumped(folder_ + "/reference"), 0);
  ASSERT_EQ(expected.size(), 1000u);
  ASSERT_EQ(imported.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Stops at the first row that differs, since one missing record would make every later row
    // differ too.
    ASSERT_EQ(imported[i], expected[i]) << "row " << i + 1;
  }
}

TEST_F(FileImportOnTheEngine, AnExternalFileWrittenByHandGivesItsRecords) {
  ASSERT_NO_FATAL_FAILURE(open());
  nameFields({"title", "colour", "price"});
  const std::string path = folder_ + "/cards.ext";
  // A blank line ends a record. A field is given by its name in either case or by its letter: A is
  // field 1 and C is field 3, the price. The line with a blank before the colon continues the
  // field above it, which the dump shows as \n inside the text.
  WriteBytes(path, Text("title:grey lorry\r\ncolour:grey\r\nC:410\r\n\r\n"
                        "A:white van\r\n :with a roof rack\r\n\r\n"
                        "Colour:black\r\n"));
  std::int32_t written = 0;
  // No mapping is needed, because an External file names the field on its lines.
  EXPECT_EQ(import(path, ImportCommand::kFormatExternal, nullptr, &written), S_OK);
  EXPECT_EQ(written, 3);
  // The opened database already holds seven records, so the imported ones start at the eighth.
  const auto imported = InOrder(dumped(base_), 7);
  ASSERT_EQ(imported.size(), 3u);
  EXPECT_EQ(imported[0], (std::map<int, std::string>{{1, "grey lorry"}, {2, "grey"}, {3, "410"}}));
  EXPECT_EQ(imported[1], (std::map<int, std::string>{{1, "white van\\nwith a roof rack"}}));
  EXPECT_EQ(imported[2], (std::map<int, std::string>{{2, "black"}}));
}

TEST_F(FileImportOnTheEngine, AnExternalFileCutInsideALineKeepsTheRecordsBeforeIt) {
  ASSERT_NO_FATAL_FAILURE(open());
  nameFields({"title", "colour", "price"});
  const std::string path = folder_ + "/cut.ext";
  // The third record stops inside its line, without a line end.
  WriteBytes(path, Text("title:one\n\ntitle:two\n\ntitle:thr"));
  std::int32_t written = 0;
  // The import ends with a failure status and still leaves the two complete records in the
  // database; the cut third one is not written.
  EXPECT_EQ(import(path, ImportCommand::kFormatExternal, nullptr, &written),
            kHresultImportTruncated);
  EXPECT_EQ(written, 2);
  EXPECT_EQ(InOrder(dumped(base_), 7).size(), 2u);
}

}  // namespace
}  // namespace norvane
