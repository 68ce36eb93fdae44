// client-probe next-term, list-index and save-record: the commands the
// object model waits for, against the real engine on a sample the engine
// probe loads; a second client of this process holds a record's edit lock.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Client/Program/Source/serverlink/EngineClientTestSupport.h"
#include "Client/Program/Source/serverlink/RecordSave.h"
#include "Client/Program/Source/services/files/FileFaultTestSupport.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using testing_env::runCommand;

constexpr const char* kRows =
    "title,colour,price\n"
    "red car,red,100\nblue car,blue,250\nred bus,red,300\n"
    "old red sports car,red,50\ngreen van,green,120\nblue bus,blue,75\n"
    "red van with a car,red,260\n";

class ClientProbeRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = linktest::LoadCardsIntoEngine(kRows);
    folder_ = base_.substr(0, base_.rfind('/'));
  }
  std::string probe(const std::string& arguments, int* status = nullptr) {
    int code = -1;
    const std::string output =
        runCommand("'" + testing_env::builtProgram("tools/client-probe/client-probe") + "' " +
                       arguments + " 2>/dev/null",
                   &code);
    if (status != nullptr) *status = code;
    return output;
  }
  std::string nextTerm(const std::string& field, const std::string& text,
                       const std::string& options = "") {
    return probe("next-term '" + base_ + ".fil' " + field + " '" + text + "'" + options);
  }

  std::string base_;
  std::string folder_;
};

TEST_F(ClientProbeRequests, NextTermWalksTheTermsOfAFieldInOrder) {
  EXPECT_EQ(nextTerm("colour", ""), "term: BLUE\n");
  EXPECT_EQ(nextTerm("colour", "BLUE"), "term: GREEN\n");
  EXPECT_EQ(nextTerm("colour", "GREEN"), "term: RED\n");
  EXPECT_EQ(nextTerm("colour", "RED"), "no term\n");
  // Price terms are numbers: kept when numbers are asked for, dropped
  // when words are.
  EXPECT_EQ(nextTerm("price", "100", " --options 2"), "term: 120\n");
  EXPECT_EQ(nextTerm("price", "100", " --options 1"), "no term\n");
  EXPECT_EQ(nextTerm("colour", "", " --options 2"), "no term\n");
  EXPECT_EQ(nextTerm("size", ""), "next term failed: 0x8004121C Invalid field name or number.\n");
}

TEST_F(ClientProbeRequests, AListingWithCountsToAFileHasEachTermWithItsNumberOfRecords) {
  const std::string expected = "BLUE,2\r\nGREEN,1\r\nRED,4\r\n";
  int status = -1;
  EXPECT_EQ(probe("list-index '" + base_ + ".fil' colour '' --counts", &status), expected);
  EXPECT_EQ(status, 0);
  const struct {
    const char* name;
    const char* options;
    std::string bytes;
  } rows[] = {
      {"Windows-1252", "", expected},
      {"UTF-8", " --utf8", "\xEF\xBB\xBF" + expected},
      {"UTF-8 without its mark", " --utf8 --no-prefix", expected},
  };
  for (const auto& row : rows) {
    const std::string out = folder_ + "/terms.txt";
    const std::string output =
        probe("list-index '" + base_ + ".fil' colour '' --counts --out '" + out + "'" + row.options,
              &status);
    EXPECT_EQ(status, 0) << row.name << ": " << output;
    EXPECT_EQ(filetest::ReadWholeFile(out), row.bytes) << row.name;
  }
  // Terms of one letter, without counts.
  EXPECT_EQ(probe("list-index '" + base_ + ".fil' title 'b*'"), "BLUE\r\nBUS\r\n");
  // A folder is no file to write.
  ::mkdir((folder_ + "/sub").c_str(), 0700);
  const std::string refused =
      probe("list-index '" + base_ + ".fil' colour '' --out '" + folder_ + "/sub'", &status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(refused.rfind("list failed: 0x80070005", 0), 0u) << refused;
}

TEST_F(ClientProbeRequests, ASaveIsRefusedWhileAnotherClientEditsTheRecordAndThenStored) {
  linktest::EngineClient other;
  ASSERT_NO_FATAL_FAILURE(other.open(base_));
  // The first record of the sample.
  std::int32_t number = -1;
  RRecord* record = nullptr;
  for (std::int32_t n = 0; n < 64 && record == nullptr; ++n) {
    record = other.read(n);
    if (record != nullptr) number = n;
  }
  ASSERT_NE(record, nullptr);
  RecordEditRequest* lock = nullptr;
  EXPECT_EQ(record->requestEdit(&lock), COMMAND_PENDING);
  ASSERT_EQ(WaitForConversation(lock, nullptr), kStatusOk);

  const std::string save =
      "save-record '" + base_ + ".fil' " + std::to_string(number) + " colour=purple";
  int status = -1;
  const std::string refused = probe(save, &status);
  EXPECT_NE(status, 0);
  // Clients of the local link sign on without a name, so the engine names
  // none and the refusal says only that another client edits the record.
  EXPECT_EQ(refused, "edit failed: 0x80041213 This record is already being edited.\n");

  lock->Release();
  // A round trip on the holder's own link: the engine has taken the lock
  // back before the probe asks again.
  RRecord* again = other.read(number);
  ASSERT_NE(again, nullptr);
  again->Release();
  EXPECT_EQ(probe(save, &status), "saved: record " + std::to_string(number) + "\n");
  EXPECT_EQ(status, 0);

  RRecord* fresh = other.read(number);
  ASSERT_NE(fresh, nullptr);
  std::int32_t count = 0;
  const TextCell* cells = fresh->fieldCells(2, &count);
  std::string colour;
  for (std::int32_t i = 0; i < count; ++i) colour += static_cast<char>(CellChar(cells[i]));
  EXPECT_EQ(colour, "purple");
  fresh->Release();
  record->Release();
  other.close();
  EXPECT_TRUE(linktest::PumpUntil([] { return LSERVER::firstLocal() == nullptr; }));
  // The saved text is in the index.
  EXPECT_EQ(nextTerm("colour", "GREEN"), "term: PURPLE\n");
}

}  // namespace
}  // namespace norvane
