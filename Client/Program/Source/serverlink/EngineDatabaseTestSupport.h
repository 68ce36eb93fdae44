#pragma once
// Tests only: the engine probe's sample database open on the real engine,
// its format file opened first and linked to it; the engine ends with the
// fixture.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Engine/service/shared/OpeningMessages.h"

namespace norvane::enginetest {

class EngineDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = formattest::WriteSampleForEngine();
    ASSERT_EQ(OpenFormatFileSync(&formatFile_, (base_ + ".fmt").c_str(), nullptr, 0, false, nullptr,
                                 nullptr, nullptr),
              kStatusOk);
    ASSERT_NO_FATAL_FAILURE(openDatabase(&database_));
  }
  void TearDown() override {
    if (database_ != nullptr) database_->Release();
    if (formatFile_ != nullptr) formattest::ReleaseAndEndEngine(formatFile_);
  }
  // Opens the sample's database (with the key, when given) on the format
  // file's server and links it to the format file.
  void openDatabase(ROpenDataFile** out, const DatabaseKey& key = DatabaseKey()) {
    ASSERT_EQ(ROpenDataFile::open(out, (base_ + ".fil").c_str(), 0, formatFile_->convId(), nullptr,
                                  key, nullptr),
              kStatusOk);
    ASSERT_EQ(WaitForConversation(*out, nullptr), kStatusOk);
    const std::vector<std::uint8_t> link =
        wire::BuildFmtFileDatabaseLinkCommand(0, (*out)->convId());
    ASSERT_EQ(formatFile_->sendBlock(wire::C_FMTFILE_DATABASE_LINK, link.data(), link.size(), 0),
              1);
  }

  std::string base_;
  RFORMATFILE* formatFile_ = nullptr;
  ROpenDataFile* database_ = nullptr;
};

}  // namespace norvane::enginetest
