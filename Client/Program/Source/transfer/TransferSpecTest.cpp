// Transfer methods and specifications without a server: the section block
// (keys without regard to case, empty values removing their entry, the
// numbers of getInt, damaged blocks refused), the method lists of the
// three kinds, and the saved specifications of a list section (display
// texts, names that differ only in case, items passed over, a damaged
// block listing none).

#include "Client/Program/Source/transfer/TransferSpec.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Platform/core/IniFile.h"

namespace norvane {
namespace {

// Encodes the items with the engine's own encoder, in the order given, so the same helper supplies
// both the input of setData and the bytes expected from data(). Each entry is the key's length,
// the key, a zero byte, the value's length and the value; the damage tests below count on that
// layout.
std::vector<std::uint8_t> Block(const std::vector<std::pair<std::string, std::string>>& items) {
  std::vector<wire::SettingsItem> encoded;
  for (const auto& [key, value] : items) {
    encoded.push_back({key, std::vector<std::uint8_t>(value.begin(), value.end())});
  }
  return wire::EncodeSettingsItems(encoded);
}

// Every test gets a fresh section. It is counted, so TearDown releases it instead of deleting it.
class SectionBlock : public ::testing::Test {
 protected:
  void TearDown() override { section_->release(); }
  IniSection* section_ = IniSection::create();
};

TEST_F(SectionBlock, AnEmptyValueRemovesItsEntryAndKeysIgnoreCase) {
  ASSERT_TRUE(section_->setString("NItems", "1"));
  ASSERT_TRUE(section_->setString("Item0", "Name=1"));
  EXPECT_EQ(section_->data(), Block({{"NItems", "1"}, {"Item0", "Name=1"}}));
  // Setting an empty value succeeds and takes the whole entry out, key included, so the block
  // equals one that never had Item0.
  ASSERT_TRUE(section_->setString("Item0", ""));
  EXPECT_EQ(section_->data(), Block({{"NItems", "1"}}));
  EXPECT_EQ(section_->count(), 1);
  // A key of another case replaces the entry, which goes to the end.
  ASSERT_TRUE(section_->setString("Quote", "1"));
  ASSERT_TRUE(section_->setString("NITEMS", "2"));
  EXPECT_EQ(section_->data(), Block({{"Quote", "1"}, {"NITEMS", "2"}}));
  EXPECT_EQ(section_->getString("nitems"), "2");
  EXPECT_EQ(section_->keyAt(1), "NITEMS");
  // A key may have at most 99 characters; a longer one is refused and not cut.
  EXPECT_FALSE(section_->setString(std::string(100, 'k'), "x")) << "a key of 100 characters";
  EXPECT_TRUE(section_->setString(std::string(99, 'k'), "x"));
  EXPECT_TRUE(section_->setString("", "ignored"));
  EXPECT_TRUE(section_->data().empty()) << "an empty key empties the block";
}

// An entry that holds text without a leading number gives 0, while the default is for a missing
// entry or an empty value. The last case shows that only a limited stretch of the value is read:
// 42 is taken and the 999 behind it is not.
TEST_F(SectionBlock, GetIntReadsTheLeadingNumberAndElseTheDefault) {
  const struct {
    const char* value;  // null: no entry
    int expected;
  } cases[] = {{"12ab", 12},
               {"7", 7},
               {"-3", -3},
               {"x1", 0},
               {"", 99},
               {nullptr, 99},
               {"0000000000000000042999", 42}};
  for (const auto& c : cases) {
    // Clears the entry of the case before, so that the null case really finds none. A null block
    // of length 0 is a valid empty block.
    ASSERT_EQ(section_->setData(nullptr, 0), kStatusOk);
    if (c.value != nullptr) {
      const std::vector<std::uint8_t> block = Block({{"N", c.value}});
      ASSERT_EQ(section_->setData(block.data(), block.size()), kStatusOk);
    }
    EXPECT_EQ(section_->getInt("N", 99), c.expected) << (c.value ? c.value : "(missing)");
  }
  const std::vector<std::uint8_t> block = Block({{"Format", "Labels"}});
  ASSERT_EQ(section_->setData(block.data(), block.size()), kStatusOk);
  char buffer[4];
  // The result counts the characters copied, not the length of the value: "Labels" has six, but a
  // buffer of 4 holds three and the closing zero. The default text is cut in the same way.
  EXPECT_EQ(section_->getString("Format", "none", buffer, sizeof buffer), 3u);
  EXPECT_STREQ(buffer, "Lab");
  EXPECT_EQ(section_->getString("Other", "none", buffer, sizeof buffer), 3u);
  EXPECT_STREQ(buffer, "non");
}

// Each block breaks one rule of the layout, and a refusal must leave the good block loaded before
// it in place.
TEST_F(SectionBlock, ABlockWhoseLengthsRunPastItsBytesIsRefused) {
  const std::vector<std::uint8_t> good = Block({{"NItems", "1"}});
  ASSERT_EQ(section_->setData(good.data(), good.size()), kStatusOk);
  std::vector<std::uint8_t> longValue = Block({{"Item0", "abc"}});
  // The index skips the key's length byte, the five characters of Item0 and the zero byte. The
  // value has three bytes, so a length of 4 runs one byte past the end.
  longValue[1 + 5 + 1] = 4;  // the value's length says 4
  // The key claims nine bytes where only two follow.
  std::vector<std::uint8_t> longKey = {9, 'a', 'b'};
  std::vector<std::uint8_t> noZero = Block({{"K", "v"}});
  // With a key of one character, index 2 is the zero byte that must follow the key.
  noZero[2] = 'x';
  for (const auto& bad : {longValue, longKey, noZero}) {
    EXPECT_EQ(section_->setData(bad.data(), bad.size()), kStatusDamagedFormat);
    EXPECT_EQ(section_->data(), good) << "the block kept";
  }
}

TEST(TransferMethods, EachKindListsItsMethodsUpToTheFirstMissingString) {
  const struct {
    int kind;
    std::vector<std::pair<std::string, std::string>> methods;
  } kinds[] = {
      {kTransferRead,
       {{"Norvane Internal files", "*.dmp"},
        {"Norvane External files", "*.ext"},
        {"Comma-separated (CSV) files", "*.txt;*.csv"}}},
      {kTransferWrite,
       {{"Write a file in Internal format", "*.DMP"},
        {"Write a file in External format", "*.EXT"},
        {"Write a comma-delimited file", "*.TXT"},
        {"Write formatted records to a file", "*.PRN"},
        {"Write XML data", "*.XML"}}},
      {kTransferWindow, {{"Read records from a database window", "window"}}},
  };
  for (const auto& k : kinds) {
    TransferSpecList list(k.kind);
    ASSERT_EQ(list.loadMethods(), kStatusOk);
    // A second load must succeed without adding the methods again; the size check below would see
    // them twice.
    ASSERT_EQ(list.loadMethods(), kStatusOk) << "once";
    ASSERT_EQ(list.size(), k.methods.size()) << k.kind;
    for (std::size_t i = 0; i < list.size(); ++i) {
      // A method's type is its position in the list, which is the number that saved specifications
      // resolve to in the tests below.
      EXPECT_EQ(list.at(i)->type, static_cast<int>(i));
      EXPECT_EQ(list.at(i)->name, k.methods[i].first);
      EXPECT_EQ(list.at(i)->display, k.methods[i].second);
      EXPECT_FALSE(list.at(i)->saved());
    }
  }
}

// The display text of saved specifications depends on a switch in the private settings file, so
// these tests write that file and put the entry back to null after each test.
class SavedSpecs : public ::testing::Test {
 protected:
  void TearDown() override { setFullName(nullptr); }
  static void setFullName(const char* value) {
    const std::string path = GetPrivateIniPath();
    ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
    (void)WriteIniString("Transfer", "CustomShowFullName", "0", GetPrivateIniPath());
    // The write above makes sure that an entry exists, so a null value here has something to act
    // on.
    ASSERT_TRUE(WriteIniString("Transfer", "CustomShowFullName", value, GetPrivateIniPath()));
    // Without this, a value remembered from an earlier read could decide the display texts of the
    // next list.
    ForgetCustomShowFullName();
  }
};

// An item's value is source name, method text and section name, split at its last two commas, so
// the comma in "/data/a,b.csv" stays in the name. CDR3 gives type 2, the third read method, and
// number 3.
TEST_F(SavedSpecs, ASourceNameWithCommasShowsWholeWhenTheSwitchIsOn) {
  const std::vector<std::uint8_t> block =
      Block({{"Cards", "/data/a,b.csv,Comma-separated (CSV) files,CDR3"},
             {"From window", "Window, one,Read records from a database window,RFC0"}});
  for (const char* on : {"1", "0"}) {
    setFullName(on);
    TransferSpecList files(kTransferRead);
    ASSERT_EQ(files.loadMethods(), kStatusOk);
    ASSERT_EQ(files.parseSaved(block.data(), block.size()), kStatusOk);
    TransferSpec* cards = files.findByName("Cards");
    ASSERT_NE(cards, nullptr);
    // With the switch off, the display falls back to the file pattern of the method.
    EXPECT_EQ(cards->display, on[0] == '1' ? "/data/a,b.csv" : "*.txt;*.csv") << on;
    EXPECT_EQ(cards->sourceName, "/data/a,b.csv");
    EXPECT_EQ(cards->type, 2);
    EXPECT_EQ(cards->number, 3);
    EXPECT_EQ(TransferSpecSection(*cards), "CDR3");
    EXPECT_EQ(files.findByName("From window"), nullptr) << "another kind's prefix";

    TransferSpecList windows(kTransferWindow);
    // Saved items are parsed here without loadMethods, so parsing does not depend on the methods
    // being listed first. The last pass has the switch off and still expects the source name.
    ASSERT_EQ(windows.parseSaved(block.data(), block.size()), kStatusOk);
    ASSERT_NE(windows.findByName("From window"), nullptr);
    EXPECT_EQ(windows.findByName("From window")->display, "Window, one") << "always the source";
  }
}

// Of the six items two remain. Passed over are an empty name, a value without commas, the unknown
// prefix ZZZ and a section name too short to hold a prefix; none of them makes parseSaved fail.
TEST_F(SavedSpecs, NamesThatDifferInCaseAreTwoAndItemsWithoutAPrefixArePassedOver) {
  const std::vector<std::uint8_t> block =
      Block({{"Export", "a.txt,Write a comma-delimited file,CDW1"},
             {"EXPORT", "b.xml,Write XML data,xmw2"},
             {"", "c.txt,Write a comma-delimited file,CDW3"},
             {"Reserved", "Reserved"},
             {"Odd", "d.txt,Write a comma-delimited file,ZZZ4"},
             {"Short", "e.txt,CD"}});
  TransferSpecList list(kTransferWrite);
  ASSERT_EQ(list.parseSaved(block.data(), block.size()), kStatusOk);
  ASSERT_EQ(list.size(), 2u);
  TransferSpec* lower = list.findByName("Export");
  TransferSpec* upper = list.findByName("EXPORT");
  ASSERT_NE(lower, nullptr);
  ASSERT_NE(upper, nullptr);
  EXPECT_NE(lower, upper);
  EXPECT_EQ(lower->type, 2);
  EXPECT_EQ(upper->type, 4) << "the prefix without regard to case";
  EXPECT_EQ(upper->number, 2);
  // Names are looked up by exact case, unlike the keys of a section block.
  EXPECT_EQ(list.findByName("export"), nullptr);
}

// Damage in the last entry also discards the intact one before it: a list section is taken whole
// or not at all.
TEST_F(SavedSpecs, ADamagedListSectionListsNone) {
  std::vector<std::uint8_t> block = Block({{"Good", "a.txt,Write a comma-delimited file,CDW1"},
                                           {"Bad", "b.txt,Write a comma-delimited file,CDW2"}});
  block.pop_back();  // the last value is one byte short
  TransferSpecList list(kTransferWrite);
  ASSERT_EQ(list.loadMethods(), kStatusOk);
  EXPECT_EQ(list.parseSaved(block.data(), block.size()), kStatusDamagedFormat);
  EXPECT_EQ(list.findByName("Good"), nullptr);
  EXPECT_EQ(list.findByName("Bad"), nullptr);
  // The five write methods were loaded before the parse and a failed parse must not remove them.
  EXPECT_EQ(list.size(), 5u) << "the methods stay";
}

}  // namespace
}  // namespace norvane
