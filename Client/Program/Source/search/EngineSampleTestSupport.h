#pragma once
// Tests against the real engine: a database of seven cards that the engine
// probe loads from rows of text (title, colour, price), opened with its
// format file as a client opens it, with its baseset and term rules, and
// the engine probe's own search for comparison.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/BasesetCommand.h"
#include "Client/Program/Source/search/ClientTermRules.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/SelectionTestSupport.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/ProfileRequests.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/shared/TermRules.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::selection::testing_support {

class NoInteraction final : public CommandSink {
 public:
  void onCommandComplete(Command*) override {}
  bool canInteract() override { return false; }
};

class EngineSampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
    ASSERT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
    MessageLoop::attachCurrentThread();
    folder_ = testing_env::makeTempFolder();
    base_ = folder_ + "/cards";
    {
      std::ofstream out(folder_ + "/rows.csv");
      out << "title,colour,price\n"
             "red car,red,100\nblue car,blue,250\nred bus,red,300\n"
             "old red sports car,red,50\ngreen van,green,120\nblue bus,blue,75\n"
             "red van with a car,red,260\n";
    }
    ASSERT_EQ(std::system(("'" + probe() + "' load '" + base_ + ".fil' '" + folder_ +
                           "/rows.csv' >/dev/null")
                              .c_str()),
              0);
  }
  void TearDown() override { closeBase(); }
  // What open() opened is released and the engine ended, so that open()
  // may start again on another base.
  void closeBase() {
    BMCB::release(baseset_);
    baseset_ = nullptr;
    if (rules_ != nullptr) rules_->release();
    rules_ = nullptr;
    if (database_ != nullptr) database_->release();
    database_ = nullptr;
    if (formatFile_ != nullptr) formattest::ReleaseAndEndEngine(formatFile_);
    formatFile_ = nullptr;
  }
  static std::string probe() {
    return testing_env::builtProgram("tools/engine-probe/engine-probe");
  }

  using Records = std::vector<uint32_t>;

  // The records the engine probe's own search finds.
  Records probeSearch(const std::string& arguments) {
    const std::string output = folder_ + "/probe.txt";
    EXPECT_EQ(
        std::system(("'" + probe() + "' search '" + base_ + "' " + arguments + " >'" + output + "'")
                        .c_str()),
        0);
    std::ifstream in(output);
    Records records;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("record numbers:", 0) != 0) continue;
      std::istringstream numbers(line.substr(15));
      for (uint32_t n = 0; numbers >> n;) records.push_back(n);
    }
    return records;
  }

  // Gives the format file a default profile 0 without password that may
  // keep shared lists, or have the rights given (a format file without
  // profiles grants no rights).
  void addKeepingProfile(std::uint32_t rights = kRightKeepSharedSelections) {
    RFORMATFILE* admin = nullptr;
    ASSERT_EQ(OpenFormatFileSync(&admin, (base_ + ".fmt").c_str(), nullptr, 0, false, nullptr,
                                 nullptr, nullptr),
              kStatusOk);
    REditProfileConv* edit = nullptr;
    ASSERT_EQ(admin->startProfileEditing(&edit, 0), kStatusOk);
    ASSERT_EQ(WaitForConversation(edit, nullptr), kStatusOk);
    const std::uint8_t noFormats[1] = {0};
    ProfileSaveData save;
    save.name = "Keeper";
    save.textList = noFormats;
    save.textListLength = sizeof noFormats;
    save.value = rights | 0x10000;  // listed
    std::uint8_t noPassword[16];
    PasswordKeyFromText(noPassword, nullptr);
    save.key = noPassword;
    ASSERT_EQ(SaveProfileCommand(edit, 0, true, save), 1);
    edit->Release();
    // The engine ends with the session, so that the test's own session
    // starts on a fresh one.
    formattest::ReleaseAndEndEngine(admin);
    profiled_ = true;
  }

  // The format file and the database open and linked, and the baseset
  // of the records the base holds.
  void open(std::uint32_t records = 7) {
    ASSERT_EQ(OpenFormatFileSync(&formatFile_, (base_ + ".fmt").c_str(), nullptr, 0, false, nullptr,
                                 nullptr, nullptr),
              kStatusOk);
    ROpenDataFile* file = nullptr;
    ASSERT_EQ(ROpenDataFile::open(&file, (base_ + ".fil").c_str(), 0, formatFile_->convId(),
                                  nullptr, DatabaseKey(), nullptr),
              kStatusOk);
    database_ = new LFCB();
    database_->conversation = file;
    database_->addRef();
    ASSERT_EQ(WaitForConversation(file, nullptr), kStatusOk);
    const std::vector<std::uint8_t> link = wire::BuildFmtFileDatabaseLinkCommand(0, file->convId());
    ASSERT_EQ(formatFile_->sendBlock(wire::C_FMTFILE_DATABASE_LINK, link.data(), link.size(), 0),
              1);
    if (profiled_) {
      // The profile is taken with its (empty) password, as the open
      // command does.
      std::uint8_t noPassword[16];
      PasswordKeyFromText(noPassword, nullptr);
      ProfileConversation* load = nullptr;
      ASSERT_EQ(formatFile_->loadProfile(&load, 0, nullptr, noPassword), kStatusOk);
      ASSERT_EQ(WaitForConversation(load, nullptr), kStatusOk);
      EXPECT_TRUE(load->passwordAccepted());
      EXPECT_EQ(load->makeCurrent(), kStatusOk);
      load->Release();
    }
    rules_ = CreateTermRules(file->characterSet(), false);
    ASSERT_NE(rules_, nullptr);
    auto* command = new BasesetCommand(file);
    NoInteraction sink;
    command->setSink(&sink);
    (void)command->run();
    ASSERT_TRUE(linktest::PumpUntil([&] { return command->completed(); }));
    ASSERT_EQ(command->status(), S_OK);
    baseset_ = BMCB::duplicate(command->baseset());
    command->Release();
    ASSERT_EQ(BMCB::countUpTo(baseset_, BMCB::kNoRecord), records);
  }

  std::string folder_;
  std::string base_;
  RFORMATFILE* formatFile_ = nullptr;
  LFCB* database_ = nullptr;
  TermRules* rules_ = nullptr;
  BMCB* baseset_ = nullptr;
  bool profiled_ = false;
};

}  // namespace norvane::selection::testing_support
