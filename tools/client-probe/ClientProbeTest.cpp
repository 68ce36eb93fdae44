#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/shared/CipherKey.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

std::string run(const std::string& command, int* status) {
  return testing_env::runCommand(command, status);
}

TEST(ClientProbe, HelloSignsOnToTheRealEngineAndPrintsItsTextAndLevel) {
  const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
  ASSERT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
  int status = -1;
  const std::string output =
      run("'" + testing_env::builtProgram("tools/client-probe/client-probe") + "' hello", &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("server: "), std::string::npos) << output;
  EXPECT_EQ(output.find("server: \n"), std::string::npos) << output;
  EXPECT_NE(output.find("level: "), std::string::npos) << output;
  EXPECT_EQ(output.find("level: 0\n"), std::string::npos) << output;
}

TEST(ClientProbe, OpenFmtOpensAFormatFileThroughTheRealEngine) {
  const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
  ASSERT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
  const std::string probe =
      "'" + testing_env::builtProgram("tools/client-probe/client-probe") + "' open-fmt ";
  const std::string file = testing_env::makeTempFolder() + "/cards";
  int status = -1;
  const std::string output = run(probe + "'" + file + "'", &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("profiles: 0\ndefault profile: "), std::string::npos) << output;
  EXPECT_NE(output.find("flags: 0x0\n"), std::string::npos) << output;
  const std::size_t blob = output.find("blob: ");
  ASSERT_NE(blob, std::string::npos) << output;
  EXPECT_GT(std::atoi(output.c_str() + blob + 6), 0) << output;

  // Opened again (now existing), the same answer; a name the engine refuses fails.
  EXPECT_EQ(run(probe + "'" + file + "'", &status), output);
  const std::string refused =
      run(probe + "'" + testing_env::makeTempFolder() + "/no/such/folder/x'", &status);
  EXPECT_NE(status, 0) << refused;
  EXPECT_NE(refused.find("open failed: "), std::string::npos) << refused;
}

std::string openDb(const std::string& arguments, int* status) {
  return run("'" + testing_env::builtProgram("tools/client-probe/client-probe") + "' open-db " +
                 arguments + " 2>/dev/null",
             status);
}

void registerEngine() {
  const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
  ASSERT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
}

// Writes the engine probe's sample database at base (.fil, .fmt); what it printed.
std::string writeSample(const std::string& base) {
  int status = -1;
  const std::string written =
      run("'" + testing_env::builtProgram("tools/engine-probe/engine-probe") + "' sample '" + base +
              "'",
          &status);
  EXPECT_EQ(status, 0) << written;
  return written;
}

TEST(ClientProbe, OpenDbPrintsTheOpenFlagsCharacterSetAndBasesetRecordCount) {
  registerEngine();
  const std::string base = testing_env::makeTempFolder() + "/cars";
  int status = -1;
  const std::string written = writeSample(base);
  const std::size_t count = written.find(": ");
  ASSERT_NE(count, std::string::npos) << written;
  const int records = std::atoi(written.c_str() + count + 2);
  ASSERT_GT(records, 0) << written;

  const std::string output = openDb("'" + base + ".fil'", &status);
  EXPECT_EQ(status, 0) << output;
  // A database of format version 3: the engine marks it old (open flag bit
  // 17); its character set travels as (set + 1) mod 4.
  EXPECT_NE(output.find("flags: 0x20000\ncharacter set: 3\n"), std::string::npos) << output;
  EXPECT_NE(output.find("records: " + std::to_string(records) + "\n"), std::string::npos) << output;

  const std::string missing = openDb("'" + base + "-missing.fil'", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(missing.find("open failed: "), std::string::npos) << missing;
}

TEST(ClientProbe, OpenDbOpensAnEncryptedDatabaseOnlyWithItsKey) {
  registerEngine();
  const std::string keyText = "correct horse battery";
  uint8_t key[32];
  uint8_t check[20];
  ASSERT_EQ(DeriveKeyFromPassword(key, keyText), kStatusOk);
  ASSERT_EQ(KeyCheckValue(check, key), kStatusOk);
  const std::string file = testing_env::makeTempFolder() + "/secret.fil";
  ASSERT_EQ(testing_support::CreateDatabase(file, 1, 3, kRoleDatabase, key, check), kStatusOk);

  int status = -1;
  const std::string withoutKey = openDb("'" + file + "'", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(withoutKey.find("open failed: 48\n"), std::string::npos) << withoutKey;
  const std::string wrongKey = openDb("'" + file + "' 'another key text'", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(wrongKey.find("open failed: 48\n"), std::string::npos) << wrongKey;

  const std::string opened = openDb("'" + file + "' '" + keyText + "'", &status);
  EXPECT_EQ(status, 0) << opened;
  EXPECT_NE(opened.find("character set: "), std::string::npos) << opened;
  EXPECT_NE(opened.find("records: 0\n"), std::string::npos) << opened;
}

TEST(ClientProbe, ReadRecPrintsTheHeaderFieldsAndTheirTextFetchedInOneRequest) {
  registerEngine();
  const std::string base = testing_env::makeTempFolder() + "/cars";
  writeSample(base);
  int status = -1;
  const std::string probe = "'" + testing_env::builtProgram("tools/client-probe/client-probe") +
                            "' read-rec '" + base + ".fil' ";

  // The sample's cards: field 1 the vehicle, field 2 its description, each
  // word a value of its own.
  const std::string cards[] = {
      "field 1: red|car\nfield 2: fast|and|small\n", "field 1: blue|car\nfield 2: slow\n",
      "field 1: red|bus\nfield 2: big|red|bus\n", "field 1: green|bicycle\nfield 2: small\n",
      "field 1: old|red|sports|car\nfield 2: fast\n"};
  int found = 0;
  int freeSlots = 0;
  for (int number = 0; number < 16; ++number) {
    const std::string output = run(probe + std::to_string(number) + " 2>/dev/null", &status);
    if (status != 0) {
      // Free slots of the file and numbers beyond it.
      EXPECT_TRUE(output == "read failed: 23\n" || output == "read failed: 7\n") << output;
      freeSlots += output == "read failed: 23\n" ? 1 : 0;
      continue;
    }
    ++found;
    EXPECT_EQ(output.rfind("fields: 1,2\n", 0), 0u) << output;
    bool known = false;
    for (const std::string& card : cards) known = known || output.find(card) != std::string::npos;
    EXPECT_TRUE(known) << output;
    // Both fields in one request for just those fields.
    EXPECT_NE(output.find("sent: C_RECORD_DATA_FIELDS(1,2)\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("sent: ", output.find("sent: ") + 1), std::string::npos) << output;
  }
  EXPECT_EQ(found, 5);
  EXPECT_GT(freeSlots, 0);
}

// The engine registered is a program that ends as soon as it is started:
// each verb ends at once on the failed start and names what failed by the
// start's HRESULT, also the verbs whose conversations keep only a status;
// none waits out the time it gives the engine to answer.
TEST(ClientProbe, VerbsOnAnEngineThatHasGoneFailAtOnceAndSaySo) {
  registerEngine();
  const std::string folder = testing_env::makeTempFolder();
  const std::string base = folder + "/cars";
  (void)writeSample(base);
  const std::string gone = folder + "/qorv3eng";
  std::filesystem::copy_file(testing_env::builtProgram("Engine/service/qorv3eng"), gone);
  ASSERT_EQ(std::system(("'" + gone + "' -regserver 2>/dev/null").c_str()), 0);
  std::filesystem::remove(gone);
  std::ofstream(gone) << "#!/bin/sh\nexit 1\n";
  std::filesystem::permissions(gone, std::filesystem::perms::owner_all);

  const struct {
    std::string verb;
    const char* said;
  } rows[] = {
      {"hello", "open failed: 0x80080005"},
      {"open-db '" + base + ".fil'", "open failed: 0x80080005"},
      {"open-fmt '" + base + ".fmt'", "open failed: 0x80080005"},
      {"select '" + base + "' car", "select failed: 0x80080005"},
      {"open-layout '" + base + ".fmt'", "format file failed: 0x80080005"},
      {"open '" + base + ".fil'", "open failed: 0x80080005"},
  };
  for (const auto& row : rows) {
    int status = -1;
    const std::string output =
        run("'" + testing_env::builtProgram("tools/client-probe/client-probe") + "' " + row.verb +
                " 2>&1",
            &status);
    EXPECT_NE(status, 0) << row.verb << "\n" << output;
    EXPECT_NE(output.find(row.said), std::string::npos) << row.verb << "\n" << output;
  }
  registerEngine();  // the built engine again, for the tests after
}

TEST(ClientProbe, UnknownCommandGivesUsage) {
  int status = -1;
  const std::string output =
      run("'" + testing_env::builtProgram("tools/client-probe/client-probe") + "' frobnicate 2>&1",
          &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(
      output.find(
          "usage: client-probe [--server HOST:PORT] hello | open-fmt FILE [--fields] | "
          "open-db FILE [KEY] | read-rec FILE N | select FILE [--field NAME] TEXT [VERB TEXT]... | "
          "open FILE [--key TEXT] | open-layout FILE [NAME] [--record N]"),
      std::string::npos)
      << output;
}

// The fields and the card layout that engine-probe load makes of a
// three-column file, as the client reads them back through its own link.
TEST(ClientProbe, OpenFmtFieldsShowsTheFieldsAndCardLayoutThatALoadMade) {
  registerEngine();
  const std::string folder = testing_env::makeTempFolder();
  const std::string csv = folder + "/cards.csv";
  {
    FILE* out = std::fopen(csv.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("title,colour,notes\nred car,red,fast\n", out);
    std::fclose(out);
  }
  int status = -1;
  const std::string loaded =
      run("'" + testing_env::builtProgram("tools/engine-probe/engine-probe") + "' load '" + folder +
              "/cards' '" + csv + "'",
          &status);
  ASSERT_EQ(status, 0) << loaded;

  const std::string output =
      run("'" + testing_env::builtProgram("tools/client-probe/client-probe") + "' open-fmt '" +
              folder + "/cards' --fields",
          &status);
  EXPECT_EQ(status, 0) << output;
  // Field 0 has no attributes; every column's field is defined and indexes
  // all its words (0x03). The layout has a line for each, in column order.
  EXPECT_NE(output.find("field 0:  attributes 0x0\n"
                        "field 1: title attributes 0x83\n"
                        "field 2: colour attributes 0x83\n"
                        "field 3: notes attributes 0x83\n"
                        "order: 1 2 3\n"
                        "protection: none, data empty\n"
                        "layout: 60 x 3, 3 items\n"
                        "item 0: F field 1 \"title: \" shown at 0,0-60,1\n"
                        "item 1: F field 2 \"colour: \" shown at 0,1-60,2\n"
                        "item 2: F field 3 \"notes: \" shown at 0,2-60,3\n"),
            std::string::npos)
      << output;
}

// Many records read with several in flight come whole and in order: the
// same texts (digest) as one after another, and the same again when read
// over, on a load whose rows differ.
TEST(ClientProbe, ReadManyWithRecordsInFlightReadsTheSameAsOneAfterAnother) {
  registerEngine();
  const std::string folder = testing_env::makeTempFolder();
  const std::string csv = folder + "/rows.csv";
  constexpr int kRows = 40;
  {
    FILE* out = std::fopen(csv.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("title,notes\n", out);
    for (int row = 1; row <= kRows; ++row) {
      std::fprintf(out, "row %d,%s\n", row,
                   std::string(static_cast<size_t>(row * 37), 'n').c_str());
    }
    std::fclose(out);
  }
  int status = -1;
  const std::string loaded =
      run("'" + testing_env::builtProgram("tools/engine-probe/engine-probe") + "' load '" + folder +
              "/rows' '" + csv + "'",
          &status);
  ASSERT_EQ(status, 0) << loaded;
  const std::string probe = "'" + testing_env::builtProgram("tools/client-probe/client-probe") +
                            "' read-many '" + folder + "/rows.fil' " + std::to_string(kRows);
  std::string first;
  // Read again over the same link, the records come the same.
  for (const char* options : {" --depth 1", " --depth 8", " --depth 64", " --passes 3 --depth 8"}) {
    SCOPED_TRACE(options);
    const std::string output = run(probe + options + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.rfind("read: " + std::to_string(kRows) + "\ndigest: ", 0), 0u) << output;
    if (first.empty()) first = output;
    EXPECT_EQ(output, first);
  }
}

}  // namespace
}  // namespace norvane
