// Transfer specifications through the real engine: one saved by this
// client is listed by another with its settings, a second save of it
// replaces its section, and a specification deleted is gone for both.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Client/Program/Source/search/EngineSampleTestSupport.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/transfer/TransferSpec.h"

namespace norvane {
namespace {

// Gives each test two connections to one format file, formatFile_ and other_, so that what one
// list saves can reach a list on the other only through the engine.
class SpecsOnTheEngine : public selection::testing_support::EngineSampleTest {
 protected:
  void SetUp() override {
    EngineSampleTest::SetUp();
    // A fatal failure inside open() leaves only open(); this wrapper stops SetUp as well.
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(OpenFormatFileSync(&other_, (base_ + ".fmt").c_str(), nullptr, 0, false, nullptr,
                                 nullptr, nullptr),
              kStatusOk);
  }
  void TearDown() override {
    // Null when SetUp ended early or the test has released it itself; TearDown runs in both cases.
    if (other_ != nullptr) other_->Release();
    EngineSampleTest::TearDown();
  }
  // A new specification of the comma-separated method.
  static Ref<TransferSpec> NewSpec(const std::string& name, const std::string& source) {
    Ref<TransferSpec> spec = Ref<TransferSpec>::adopt(TransferSpec::create());
    spec->name = name;
    // Read type 2 saves under the prefix CDR. The number stays -1, which makes the first save ask
    // the engine for one.
    spec->type = 2;
    spec->sourceName = source;
    return spec;
  }
  static Ref<IniSection> Settings(const std::string& first) {
    Ref<IniSection> settings = Ref<IniSection>::adopt(IniSection::create());
    // EXPECT, because the ASSERT macros return without a value and do not compile in a function
    // that returns one.
    EXPECT_TRUE(settings->setString("NItems", "2"));
    EXPECT_TRUE(settings->setString("Item0", first));
    EXPECT_TRUE(settings->setString("Item1", "Colour=2"));
    EXPECT_TRUE(settings->setString("WORDHeader", "1"));
    return settings;
  }

  // The entries of a section, key to value (the engine keeps them in an
  // order of its own).
  static std::map<std::string, std::string> Entries(IniSection* section) {
    std::map<std::string, std::string> out;
    for (int i = 0; i < section->count(); ++i) {
      out[section->keyAt(i)] = section->getString(section->keyAt(i));
    }
    return out;
  }

  RFORMATFILE* other_ = nullptr;
};

TEST_F(SpecsOnTheEngine, ASavedSpecificationLoadsBackEqualInAnotherClient) {
  TransferSpecList mine(kTransferRead);
  ASSERT_EQ(mine.loadMethods(), kStatusOk);
  // The comma in the source name checks that the stored value is taken apart from its right end.
  Ref<TransferSpec> cards = NewSpec("Cards", "/data/rows, first.csv");
  Ref<TransferSpec> prices = NewSpec("Prices", "/data/other.csv");
  Ref<IniSection> settings = Settings("Title=1");
  ASSERT_EQ(mine.save(cards.get(), settings.get(), formatFile_), kStatusOk);
  // The settings are a temporary whose Ref ends with this statement; save holds its own reference.
  ASSERT_EQ(mine.save(prices.get(), Settings("Price=3").get(), formatFile_), kStatusOk);
  // With equal numbers the two would share one section, as both have the prefix CDR.
  EXPECT_NE(cards->number, prices->number);

  TransferSpecList theirs(kTransferRead);
  ASSERT_EQ(theirs.loadSaved(other_), kStatusOk);
  TransferSpec* loaded = theirs.findByName("Cards");
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(theirs.findByName("Prices"), nullptr);
  // The type is not stored as a number but found again from the section's prefix.
  EXPECT_EQ(loaded->type, 2);
  EXPECT_EQ(loaded->number, cards->number);
  EXPECT_EQ(loaded->sourceName, "/data/rows, first.csv");
  // loadSaved brings only the list items; the settings take a request of their own.
  ASSERT_EQ(theirs.loadSettings(loaded, other_), kStatusOk);
  ASSERT_TRUE(loaded->settings);
  EXPECT_EQ(Entries(loaded->settings.get()), Entries(settings.get()));
  EXPECT_EQ(theirs.getItem(loaded, 0), "Title=1");

  // Saved again with fewer items: the old section goes first.
  Ref<IniSection> fewer = Ref<IniSection>::adopt(IniSection::create());
  ASSERT_TRUE(fewer->setString("NItems", "1"));
  ASSERT_TRUE(fewer->setString("Item0", "Colour=1"));
  // cards has its number by now, so save empties its section first. Had the old entries stayed,
  // Item1 and WORDHeader would come back beside the two sent here.
  ASSERT_EQ(mine.save(cards.get(), fewer.get(), formatFile_), kStatusOk);
  ASSERT_EQ(theirs.loadSettings(loaded, other_), kStatusOk);
  EXPECT_EQ(Entries(loaded->settings.get()), Entries(fewer.get()));

  // Only marks the object on this side; the engine hears of it in deleteMarked. cards outlives its
  // place in the list through the Ref held here.
  cards->markForDeletion(true);
  ASSERT_EQ(mine.deleteMarked(formatFile_), kStatusOk);
  EXPECT_EQ(mine.findByName("Cards"), nullptr);
  ASSERT_EQ(theirs.loadSaved(other_), kStatusOk);
  EXPECT_EQ(theirs.findByName("Cards"), nullptr);
  EXPECT_NE(theirs.findByName("Prices"), nullptr);
  EXPECT_NE(theirs.loadSettings(loaded, other_), kStatusOk) << "its section removed";
}

TEST_F(SpecsOnTheEngine, ASavedSpecificationIsThereForAClientOfTheNextEngine) {
  TransferSpecList mine(kTransferWrite);
  ASSERT_EQ(mine.loadMethods(), kStatusOk);
  Ref<TransferSpec> styled = Ref<TransferSpec>::adopt(TransferSpec::create());
  styled->name = "Styled";
  styled->type = 4;
  styled->sourceName = "/data/out.xml";
  Ref<IniSection> settings = Settings("Title=1");
  ASSERT_TRUE(settings->setString("XSLT", "/data/titles.xsl"));
  ASSERT_EQ(mine.save(styled.get(), settings.get(), formatFile_), kStatusOk);

  // Every client gone and the engine ended: what the format file kept.
  other_->Release();
  // Set to null so that TearDown does not release it a second time.
  other_ = nullptr;
  database_->release();
  database_ = nullptr;
  formattest::ReleaseAndEndEngine(formatFile_);
  formatFile_ = nullptr;
  ASSERT_EQ(OpenFormatFileSync(&formatFile_, (base_ + ".fmt").c_str(), nullptr, 0, false, nullptr,
                               nullptr, nullptr),
            kStatusOk);
  TransferSpecList theirs(kTransferWrite);
  ASSERT_EQ(theirs.loadSaved(formatFile_), kStatusOk);
  TransferSpec* loaded = theirs.findByName("Styled");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->type, 4);
  // Equal section names show that both the type and the number survived.
  EXPECT_EQ(TransferSpecSection(*loaded), TransferSpecSection(*styled));
  EXPECT_EQ(TransferSpecSection(*loaded).substr(0, 3), "XMW");
  ASSERT_EQ(theirs.loadSettings(loaded, formatFile_), kStatusOk);
  // settings was filled before the engine ended and not loaded again, so it is an independent
  // record of what was sent.
  EXPECT_EQ(Entries(loaded->settings.get()), Entries(settings.get()));
}

}  // namespace
}  // namespace norvane
