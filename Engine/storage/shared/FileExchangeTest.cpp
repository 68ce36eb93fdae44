/*
 * Runs ExchangeFiles on real files in a temporary folder, one table row per test, and checks the
 * status and what the main and backup names hold afterwards. The files start with different texts,
 * "old", "new" and "older", so the text found under a name tells which file ended up there. Two
 * rows succeed; the other three stop at different steps of the exchange.
 */
#include "Engine/storage/shared/FileExchange.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

void Write(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // exchange starts.
  std::ofstream(path, std::ios::binary) << text;
}

// The file's text; "<missing>" when the name is not there.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first flags describe the files before the exchange, the last two strings the expected texts
// after it, with "<missing>" for an absent name.
struct ExchangeCase {
  const char* name;
  bool mainExists;
  bool copyExists;
  bool oldBackupExists;
  bool copyIsFolder;  // the rename of the copy fails
  Status expected;
  const char* main;    // what the main name holds afterwards
  const char* backup;  // ... and the backup name
};

class FileExchangeTest : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(FileExchangeTest, MainNameAlwaysHoldsOldOrNewContents) {
  const ExchangeCase& c = GetParam();
  const std::string folder = testing_env::makeTempFolder();
  const std::string main = folder + "/cards.fil";
  const std::string copy = folder + "/cards.tmp";
  const std::string backup = folder + "/cards.bak";
  if (c.mainExists) Write(main, "old");
  if (c.copyExists) Write(copy, "new");
  // A folder can be synced but not renamed over a plain file, so this row fails only after the
  // backup link was made. copyExists must be false here, or mkdir would find the name taken.
  if (c.copyIsFolder) {
    ASSERT_EQ(::mkdir(copy.c_str(), 0700), 0);
  }
  if (c.oldBackupExists) Write(backup, "older");
  EXPECT_EQ(ExchangeFiles(main, copy, backup), c.expected);
  EXPECT_EQ(Read(main), c.main);
  EXPECT_EQ(Read(backup), c.backup);
  // The copy was renamed, not duplicated, so its own name must be gone.
  if (c.expected == kStatusOk) {
    EXPECT_EQ(::access(copy.c_str(), F_OK), -1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileExchangeTest,
    ::testing::Values(ExchangeCase{"Exchanged", true, true, false, false, kStatusOk, "new", "old"},
                      ExchangeCase{"OlderBackupReplaced", true, true, true, false, kStatusOk, "new",
                                   "old"},
                      ExchangeCase{"NoCopyChangesNothing", true, false, true, false,
                                   kStatusRenameFailed, "old", "older"},
                      // Never delete a backup while the main name is missing: it may be
                      // the only copy of the database.
                      ExchangeCase{"MainMissingKeepsTheBackup", false, true, true, false,
                                   kStatusRenameFailed, "<missing>", "older"},
                      ExchangeCase{"FailedRenameRestores", true, false, false, true,
                                   kStatusRenameFailed, "old", "<missing>"}),
    [](const ::testing::TestParamInfo<ExchangeCase>& info) {
      // The name becomes part of the test's name, so it must be unique and hold only letters,
      // digits and underscores.
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace norvane
