// The validation of a field against another database's index on the real
// engine: a card database that the engine probe loaded.

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/formats/FormatServiceObjects.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/frame/validation/ValidationSource.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/services/localfiles/LocalFiles.h"
#include "Client/Program/Source/services/localfiles/LocalFilesTestSupport.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

class ValidationOnTheEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    formattest::WriteSampleForEngine();  // registers the engine
    base_ = formats_test::LoadCardDatabase();
    testing_support::WritePrivateIni("");
    // The local data file must be installed before a source opens, because open makes its cache in
    // that file and fails without it.
    ASSERT_EQ(
        OpenLocalDataFile(&localFile_, nullptr,
                          kLocalOpenCreate | kLocalOpenTemporary | (3u << kLocalOpenLayoutShift)),
        kStatusOk);
    selection::SetClientLocalDataFile(localFile_);
  }
  void TearDown() override {
    // The client's pointer is cleared first, so that it does not lead to a deleted file.
    selection::SetClientLocalDataFile(nullptr);
    DeleteLocalDataFile(localFile_);
  }

  std::string base_;
  LLFCB* localFile_ = nullptr;
  formats::FormatServiceObjects formats_;
  // Declared after formats_ and so destroyed before it: the services it points to outlive it.
  ScopedNeighbour<FormatServices> formatsInstalled_{&formats_};
};

TEST_F(ValidationOnTheEngine, AcceptsATermOfTheIndexedFieldAndRefusesAnother) {
  // The rule lives in another database's format file.
  ValidationSource* source =
      ValidationSource::find(("Colour " + base_).c_str(), "/elsewhere.fmt", 1);
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(source->open(), S_OK);
  EXPECT_EQ(source->fieldNumber(), 2);
  EXPECT_EQ(source->addValue(false, "red", false), 1);
  EXPECT_EQ(source->addValue(false, "blue", false), 1);
  // The 1 says only that the key is queued; whether the index holds it is known after check.
  EXPECT_EQ(source->addValue(false, "fast", false), 1);
  ASSERT_EQ(source->check(1), S_OK);
  // Answers are looked up by key, and "Red" makes the same key as the queued "red".
  EXPECT_EQ(source->test(false, "Red"), 1);
  EXPECT_EQ(source->test(false, "blue"), 0);
  // A term of another field is not this field's.
  EXPECT_EQ(source->test(false, "fast"), 0);

  IRConv* dataFile = source->database()->dataFile();
  ASSERT_NE(dataFile, nullptr);
  // The source's release gives back its database and what that holds. This extra use keeps the
  // conversation for the engine's orderly end below.
  dataFile->addRef();
  source->release();
  formattest::ReleaseAndEndEngine(dataFile);
}

}  // namespace
}  // namespace norvane
