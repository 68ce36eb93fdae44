// The Export wizard's field list, the items of a saved export
// specification, the Finish that configures the export command, and the
// form remembered in the registry.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/transfer/ExportCommand.h"
#include "Client/Program/Source/transfer/ExportFieldList.h"
#include "Client/Program/Source/transfer/ExportWizard.h"
#include "Client/Program/Source/transfer/NamedFieldsTestSupport.h"
#include "Client/Program/Source/transfer/RecordWriter.h"

namespace norvane {
namespace {

using transfertest::MapSection;

// Fields 1 Name, 2 Town, 3 Photo (a picture), 4 Notes, 5 Hidden (not
// shown), in the field order 2, 1, 3, 4, 5.
class OrderedFields final : public FormatFile {
 public:
  // Counts field 0 too, so the numbers run from 0 to 5.
  int getFieldCount() override { return 6; }
  // Field 0 has an empty name; a number outside 0 to 5 gives null.
  const char* getFieldName(int field) override {
    static const char* const kNames[] = {"", "Name", "Town", "Photo", "Notes", "Hidden"};
    return field >= 0 && field < 6 ? kNames[field] : nullptr;
  }
  // Photo differs from an ordinary field (0x80) by the bit 0x400 and Hidden by 0x08. Field 0 and
  // numbers out of range have no attributes.
  std::uint16_t fieldAttributes(int field) override {
    if (field == 3) return 0x480;
    if (field == 5) return 0x88;
    return field >= 1 && field < 6 ? 0x80 : 0;
  }
  // Ignores case, which lets the item "notes" find Notes. The search starts at 1, so an empty name
  // is not matched to field 0.
  std::uint16_t findField(const char* name) override {
    for (int f = 1; f < 6; ++f) {
      if (strcasecmp(name, getFieldName(f)) == 0) return static_cast<std::uint16_t>(f);
    }
    return kNoSuchField;
  }
  // A negative field asks for the first one. The walk goes 2, 1, 3, 4, 5 and then -1; ending the
  // loop before the last entry keeps kOrder[i + 1] inside the array.
  int nextFieldInOrder(int field) override {
    static const int kOrder[] = {2, 1, 3, 4, 5};
    if (field < 0) return kOrder[0];
    for (int i = 0; i < 4; ++i) {
      if (kOrder[i] == field) return kOrder[i + 1];
    }
    return -1;
  }
  int pictureField() override { return -1; }
  std::uint32_t getRights() override { return 0xffffffffu; }
  RFORMATFILE* conversation() override { return nullptr; }
};

std::vector<int> FieldsOf(const ExportFieldList& list) {
  std::vector<int> out;
  for (int i = 0; i < list.size(); ++i) out.push_back(list.at(i).field);
  return out;
}

// Looks at the tick alone, so a disabled picture can be listed here even where exportEntries()
// leaves it out.
std::vector<int> CheckedOf(const ExportFieldList& list) {
  std::vector<int> out;
  for (int i = 0; i < list.size(); ++i) {
    if (list.at(i).checked) out.push_back(list.at(i).field);
  }
  return out;
}

// An item is the field name, followed by a comma and a number unless the count is 1. The number is
// the count plus one, except that 0 stays 0: two lines give "Name,3" and 99 give "Name,100".
TEST(ExportItemText, LinesAreWrittenAndReadBack) {
  const struct {
    int lines;
    const char* text;
  } kCases[] = {{1, "Name"}, {0, "Name,0"}, {2, "Name,3"}, {99, "Name,100"}};
  for (const auto& c : kCases) {
    EXPECT_EQ(ExportItemText("Name", c.lines), c.text) << c.lines;
    EXPECT_EQ(ExportItemLines(c.text), c.lines) << c.text;
  }
  // What a hand-edited specification may hold.
  const struct {
    const char* text;
    int lines;
  } kRead[] = {{"Name,", 1}, {"Name,x", 1}, {"Name,2", 1}, {"Name,-3", 0}, {"Name,1", 1}};
  // A missing or unreadable number reads as one line, a negative one as none. "Name,2" gives 1 by
  // taking one off, though the writer puts plain "Name" for that count.
  for (const auto& c : kRead) EXPECT_EQ(ExportItemLines(c.text), c.lines) << c.text;
}

class ExportFieldListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The function decides which fields start ticked: here all but Notes.
    list_.fill(&fields_, [](int field) { return field != 4; });
  }
  OrderedFields fields_;
  ExportFieldList list_;
};

TEST_F(ExportFieldListTest, FillsInFieldOrderWithShownFieldsTickedAndPicturesDisabled) {
  // Hidden (0x08) is no export field.
  EXPECT_EQ(FieldsOf(list_), (std::vector<int>{2, 1, 3, 4}));
  EXPECT_EQ(CheckedOf(list_), (std::vector<int>{2, 1, 3}));
  EXPECT_TRUE(list_.at(2).disabled);
  // Entry 2 is Photo. toggle() refuses a disabled entry and says so with false.
  EXPECT_FALSE(list_.toggle(2));
  list_.checkAll(false);
  EXPECT_TRUE(list_.at(2).checked) << "a disabled entry keeps its tick";
  bool standard = true;
  // Photo still has its tick, but a disabled entry is not exported, so nothing is left.
  EXPECT_TRUE(list_.exportEntries(&standard).empty());
}

TEST_F(ExportFieldListTest, PicturesCountOnlyWhereTheFormTakesThem) {
  list_.enablePictures(true);
  list_.checkAll(true);
  bool standard = true;
  EXPECT_EQ(list_.exportEntries(&standard).size(), 4u);
  EXPECT_FALSE(standard) << "a ticked picture is no standard list";
  // Photo's tick is not cleared here, yet the field drops out of the entries, and the other three
  // count as the standard list again.
  list_.enablePictures(false);
  const std::vector<std::uint32_t> entries = list_.exportEntries(&standard);
  ASSERT_EQ(entries.size(), 3u);
  for (const std::uint32_t entry : entries) EXPECT_NE(EntryField(entry), 3);
  EXPECT_TRUE(standard);
}

TEST_F(ExportFieldListTest, MovingLinesAndUntickingEachEndTheStandardList) {
  // SetUp left Notes unticked. Once it is ticked the list is standard: the fields other than
  // pictures, all ticked, in field order, with one line each.
  list_.checkAll(true);
  bool standard = false;
  (void)list_.exportEntries(&standard);
  ASSERT_TRUE(standard);

  // Each change is made on its own copy of the standard list, so that it alone accounts for the
  // result.
  ExportFieldList moved = list_;
  // move() returns the entry's new index: Name goes from 1 to 0, above Town.
  EXPECT_EQ(moved.move(1, -1), 0);
  EXPECT_EQ(moved.move(0, -1), 0) << "the first entry goes no higher";
  EXPECT_EQ(FieldsOf(moved), (std::vector<int>{1, 2, 3, 4}));
  const std::vector<std::uint32_t> entries = moved.exportEntries(&standard);
  EXPECT_FALSE(standard);
  EXPECT_EQ(EntryField(entries[0]), 1);

  ExportFieldList lined = list_;
  lined.setLines(0, 2);
  (void)lined.exportEntries(&standard);
  EXPECT_FALSE(standard);
  // A count out of range does not stop at the nearest limit, nor does it keep the 2 set before.
  lined.setLines(0, 100);
  EXPECT_EQ(lined.at(0).lines, 1) << "out of range stores 1";

  ExportFieldList unticked = list_;
  ASSERT_TRUE(unticked.toggle(3));
  // Notes is now unticked and Photo is disabled, which leaves Town and Name.
  EXPECT_EQ(unticked.exportEntries(&standard).size(), 2u);
  EXPECT_FALSE(standard);
}

TEST_F(ExportFieldListTest, ItemsSaveAndLoadBackInTheirOrderWithTheRestBelow) {
  list_.setLines(0, 0);     // Town, no lines
  list_.setLines(1, 2);     // Name, two lines
  (void)list_.move(1, -1);  // Name before Town
  MapSection section;
  // Two items are written, since Notes is unticked and Photo is disabled.
  list_.saveItems(&section, &fields_);
  EXPECT_EQ(section.values["NItems"], "2");
  EXPECT_EQ(section.values["Item0"], "Name,3");
  EXPECT_EQ(section.values["Item1"], "Town,0");

  ExportFieldList fresh;
  fresh.fill(&fields_, {});
  // Notes is listed first in the section; Photo is disabled and not taken.
  section.values["NItems"] = "4";
  // The items move down from the end, so Item1 is copied before it is overwritten. The section
  // then reads notes, "Name,3", "Town,0", Photo.
  section.values["Item2"] = section.values["Item1"];
  section.values["Item1"] = section.values["Item0"];
  section.values["Item0"] = "notes";
  section.values["Item3"] = "Photo";
  // Loading puts the fields it takes at the top in item order, ticked and with their lines. Photo
  // is passed over and ends at the bottom without a tick.
  fresh.loadItems(&section, &fields_);
  EXPECT_EQ(FieldsOf(fresh), (std::vector<int>{4, 1, 2, 3}));
  EXPECT_EQ(CheckedOf(fresh), (std::vector<int>{4, 1, 2}));
  EXPECT_EQ(fresh.at(1).lines, 2);
  EXPECT_EQ(fresh.at(2).lines, 0);
}

// Calls finish() with no pages open. A test starts from a remembered "Print to Disk", ticked
// fields and a file name, and changes just what it is about.
class ExportFinish : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)WriteSettingsText("Export", "Format", "Print to Disk");
    ForgetRememberedExport();
    command_ = ExportCommand::create(&fields_, nullptr);
    wizard_ = new ExportWizard(&fields_, nullptr, 4, 10, false);
    wizard_->fields.fill(&fields_, {});
    wizard_->setCommand(command_);
    wizard_->fileName = u"/tmp/out.txt";
  }
  void TearDown() override {
    // The wizard was handed the command, so it is deleted before the command's reference is given
    // back.
    delete wizard_;
    command_->Release();
  }
  std::string remembered() {
    std::string text;
    (void)ReadSettingsText("Export", "Format", &text);
    return text;
  }
  OrderedFields fields_;
  ExportCommand* command_ = nullptr;
  ExportWizard* wizard_ = nullptr;
};

TEST_F(ExportFinish, ACommaSeparatedExportWithoutFieldsOrFileCannotFinish) {
  wizard_->form = ExportCommand::kFormCsv;
  wizard_->fields.checkAll(false);
  EXPECT_NE(wizard_->finish(nullptr), 0);
  EXPECT_FALSE(wizard_->finished());
  // The ticks are put back so that the second refusal can come only from the missing file name.
  wizard_->fields.checkAll(true);
  wizard_->fileName.clear();
  EXPECT_NE(wizard_->finish(nullptr), 0);
  EXPECT_EQ(remembered(), "Print to Disk") << "nothing is remembered from a failed Finish";
}

TEST_F(ExportFinish, PicturesTickedForInternalAreLeftOutOfACommaSeparatedExport) {
  wizard_->form = ExportCommand::kFormInternal;
  wizard_->fields.enablePictures(true);
  wizard_->fields.checkAll(true);
  // The form changes while pictures are still enabled and Photo is ticked, so finish() itself has
  // to leave field 3 out.
  wizard_->form = ExportCommand::kFormCsv;
  wizard_->fieldHeading = true;
  wizard_->alwaysQuote = true;
  wizard_->fromCurrentRecord = true;
  ASSERT_EQ(wizard_->finish(nullptr), 0);
  EXPECT_TRUE(wizard_->finished());
  const ExportSettings& settings = command_->settings();
  std::vector<int> exported;
  for (const std::uint32_t entry : settings.fields) exported.push_back(EntryField(entry));
  EXPECT_EQ(exported, (std::vector<int>{2, 1, 4}));
  EXPECT_TRUE(settings.fieldHeading);
  EXPECT_TRUE(settings.alwaysQuote);
  EXPECT_EQ(settings.fileName, "/tmp/out.txt");
  EXPECT_EQ(remembered(), "Comma-Separated");
}

TEST_F(ExportFinish, TheSameFormAsLastTimeWritesNothing) {
  (void)WriteSettingsText("Export", "Format", "print to disk");
  ForgetRememberedExport();
  // This read fills the cache with the formatted form, which the Finish below is measured against.
  ASSERT_EQ(ReadRememberedExport().form, ExportCommand::kFormFormatted);
  // The registry changed behind the cached value: a write would show.
  (void)WriteSettingsText("Export", "Format", "untouched");
  wizard_->form = ExportCommand::kFormFormatted;
  wizard_->formatName = "Labels";
  ASSERT_EQ(wizard_->finish(nullptr), 0);
  EXPECT_EQ(remembered(), "untouched");
  // RememberExport() returns true when the choice is new and has been written.
  EXPECT_TRUE(RememberExport(ExportCommand::kFormXml, {}));
  EXPECT_EQ(remembered(), "XML");
  EXPECT_TRUE(RememberExport(ExportCommand::kFormXml, "Monthly"));
  EXPECT_EQ(remembered(), "Custom=Monthly");
  // The specification's name is compared without regard to case and settles the matter: the form
  // differs from the XML before it, yet nothing new is found.
  EXPECT_FALSE(RememberExport(ExportCommand::kFormCsv, "MONTHLY"));
}

// Form texts and the "Custom=" prefix match in any case. A "Custom=" with no name after it and an
// unknown text both fall back to comma-separated.
TEST(RememberedExportForm, RegistryTextsGiveTheirForms) {
  const struct {
    const char* text;
    int form;
    const char* specification;
  } kCases[] = {
      {"Norvane Internal", ExportCommand::kFormInternal, ""},
      {"norvane external", ExportCommand::kFormExternal, ""},
      {"XML", ExportCommand::kFormXml, ""},
      {"custom=Monthly", kExportFormSaved, "Monthly"},
      {"Custom=", ExportCommand::kFormCsv, ""},
      {"Something else", ExportCommand::kFormCsv, ""},
  };
  for (const auto& c : kCases) {
    (void)WriteSettingsText("Export", "Format", c.text);
    ForgetRememberedExport();
    const RememberedExport read = ReadRememberedExport();
    EXPECT_EQ(read.form, c.form) << c.text;
    EXPECT_EQ(read.specification, c.specification) << c.text;
  }
  (void)WriteSettingsText("Export", "Format", ("Custom=" + std::string(90, 'x')).c_str());
  ForgetRememberedExport();
  EXPECT_EQ(ReadRememberedExport().form, ExportCommand::kFormCsv) << "longer than 88 bytes";
  (void)WriteSettingsText("Export", "Format", nullptr);
  ForgetRememberedExport();
  EXPECT_EQ(ReadRememberedExport().form, ExportCommand::kFormCsv);
}

TEST(ExportSpecificationItems, EachFormWritesItsOwnItems) {
  OrderedFields fields;
  ExportWizard wizard(&fields, nullptr, 0, 0, false);
  wizard.fields.fill(&fields, {});
  wizard.translateUnderlines = true;

  wizard.form = ExportCommand::kFormFormatted;
  wizard.formatName = "(Standard)";
  wizard.omitBlankLines = true;
  MapSection formatted;
  wizard.saveItems(&formatted);
  // The whole map is compared: a formatted export stores the count 3 but no Item lines, and the
  // format name "(Standard)" leaves no item either.
  EXPECT_EQ(formatted.values, (std::map<std::string, std::string>{
                                  {"NItems", "3"}, {"Translate", "1"}, {"Omit", "1"}}));

  wizard.form = ExportCommand::kFormXml;
  wizard.stylesheet = u"/s/list.xsl";
  MapSection xml;
  wizard.saveItems(&xml);
  EXPECT_EQ(xml.values["XSLT"], "/s/list.xsl");
  EXPECT_EQ(xml.values["NItems"], "3");
  // count() is used because operator[] would add the missing key.
  EXPECT_EQ(xml.values.count("Quote"), 0u);

  wizard.form = ExportCommand::kFormCsv;
  MapSection csv;
  wizard.saveItems(&csv);
  // Off is written as "0" and not left out. For Quote this matters, since its absence is read as
  // on, as the end of this test shows.
  EXPECT_EQ(csv.values["WORDHeader"], "0");
  EXPECT_EQ(csv.values["Quote"], "0");
  EXPECT_EQ(csv.values["Translate"], "1");

  // Read back: a missing "Quote" means quoting.
  csv.values.erase("Quote");
  ExportWizard reader(&fields, nullptr, 0, 0, false);
  reader.fields.fill(&fields, {});
  reader.form = ExportCommand::kFormCsv;
  reader.loadItems(&csv);
  EXPECT_TRUE(reader.alwaysQuote);
  EXPECT_TRUE(reader.translateUnderlines);
}

}  // namespace
}  // namespace norvane
