/*
 * Checks the text generator against a record fed through the conversation fixture, and the merge
 * code and environment text helpers on their own. The fixture reads a file of four fields; a test
 * then builds a layout with a field item and a merge item, opens a record with or without data,
 * and creates a generator over both. Selecting an item fetches its text, and many checks compare
 * generation numbers before and after a step, since layout caches are keyed by them. A generator
 * is released before its layout, header or record goes, because it holds plain pointers to the
 * layout and the header.
 */
#include "Client/Program/Source/formats/TextGenerator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/RecordTestSupport.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/FormatBlobItems.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"

namespace norvane::formats {
namespace {

using Bytes = std::vector<uint8_t>;

// The number of the layout's merge item. Numbers below it select fields.
constexpr uint16_t kMergeNumber = 0x4000;

// Fields 0 to 3; field 3 is hidden.
Bytes fourFieldsBlob() {
  // Field 3 has 0x88, which is 0x80 with the hidden bit 0x08 added; the other three have the plain
  // 0x80.
  const uint8_t attributes[] = {0x80, 0x80, 0x80, 0x88};
  const char names[] = "ID\0Name\0Town\0Secret\0";
  return WrittenBlob([&](BlobWriter* w) {
    // The literal already ends in a written NUL, so the one the language adds is taken off: 20
    // bytes go in, with one NUL after each name.
    WriteFieldTableItem(w, -1, format_file_blob::kNewFormatFileFlags, attributes, 4,
                        reinterpret_cast<const uint8_t*>(names), sizeof names - 1);
  });
}

// A merge text of runs: each literal text, then its code.
Bytes mergeText(std::initializer_list<std::pair<std::string, Bytes>> runs) {
  // {"Name: ", {1}}, {"", {0}} becomes the bytes of "Name: ", then 0, 1, 0, 0: the literal's end,
  // field 1, an empty literal and the end code. A code may bring bytes of its own, such as a
  // picture after 91 or the field number after 95.
  Bytes text;
  for (const auto& [literal, code] : runs) {
    text.insert(text.end(), literal.begin(), literal.end());
    text.push_back(0);
    text.insert(text.end(), code.begin(), code.end());
  }
  return text;
}

class TextGeneratorTest : public recordtest::RecordConversationTest {
 protected:
  // The field table has to be read before makeLayout, which creates its layout on this file.
  void SetUp() override {
    RecordConversationTest::SetUp();
    const Bytes fields = fourFieldsBlob();
    ASSERT_EQ(ReadFormatFileBlob(fields.data(), fields.size(), formatFile_.get()), kStatusOk);
  }
  // recordCopy was set by plain assignment, with no reference taken for it, so it is cleared
  // before the header is deleted and the base class disposes of the record. The layout goes before
  // the file it was created on.
  void TearDown() override {
    if (header_) {
      header_->recordCopy = nullptr;
      delete header_;
    }
    layout_.reset();
    formatFile_.reset();
    RecordConversationTest::TearDown();
  }
  // The setting goes into the merge item. With 0x08 the item counts as showing merge values, with
  // 0x01 as growing with its text, and with 0 as neither. A second call replaces the layout, so
  // generators on the old one must be released first.
  void makeLayout(const Bytes& text, uint16_t setting = 0x08) {
    layout_.reset(Format::create(formatFile_.get(), u"Card"));
    const Bytes blob = formats_test::FieldAndMergeLayoutBlob(text, setting);
    ASSERT_EQ(ReadFormatBlob(layout_.get(), blob.data(), blob.size()), kStatusOk);
  }
  // Record 7 with fields 1 and 2 in its header and the data given.
  RECHDR* recordWith(std::vector<wire::RecordDataEntry> entries) {
    // Opening gives the record its header fields without data; the whole record is then requested,
    // and data() delivers the entries. Tests that need a record still waiting for data do the
    // first step alone.
    openWithHeader({1, 2});
    record_->wantWholeRecord();
    (void)record_->requestData();
    data(std::move(entries));
    // header_ is overwritten here, so a test that calls this more than once deletes the earlier
    // header itself.
    header_ = new RECHDR;
    header_->recordCopy = record_;
    header_->recordNumber = 7;
    return header_;
  }
  // The count readChars returns becomes the string's length, so no terminator is needed. A text
  // longer than 64 characters comes back cut.
  std::string textOf(TextGenerator* generator) {
    char buffer[64] = {};
    return std::string(buffer, generator->readChars(buffer, 0, sizeof buffer));
  }

  // Declared before layout_, so that member destruction, which runs in reverse order, also drops
  // the layout first.
  formats_test::FileRef formatFile_{FormatFile::create()};
  formats_test::FormatRef layout_;
  RECHDR* header_ = nullptr;
};

TEST_F(TextGeneratorTest, TheShareFlagGivesTheLiveGeneratorOfTheSameLayoutAndRecord) {
  makeLayout(mergeText({{"x", {0}}}));
  RECHDR* record = recordWith({{1, recordtest::stored("red car")}});
  TextGenerator* first = TextGenerator::create(layout_.get(), record, true);
  TextGenerator* shared = TextGenerator::create(layout_.get(), record, true);
  TextGenerator* own = TextGenerator::create(layout_.get(), record, false);
  EXPECT_EQ(shared, first);
  EXPECT_EQ(first->uses(), 2);
  EXPECT_NE(own, first);
  // The shared generator counts once however many uses it has; the second live one is own.
  EXPECT_EQ(TextGenerator::liveCount(), 2);
  EXPECT_EQ(first->status(), kStatusOk);
  // Dropping shared takes the first generator from two uses to one, so it is the last release that
  // destroys it.
  TextGenerator::releaseUse(own);
  TextGenerator::releaseUse(shared);
  TextGenerator::releaseUse(first);
  EXPECT_EQ(TextGenerator::liveCount(), 0);
  EXPECT_EQ(record->useCount, 1u) << "the record's references are given back";
}

TEST_F(TextGeneratorTest, ASecondSelectionKeepsTheGenerationUntilInvalidated) {
  makeLayout(mergeText({{"x", {0}}}));
  TextGenerator* generator =
      TextGenerator::create(layout_.get(), recordWith({{1, recordtest::stored("red car")}}), false);
  generator->selectField(1);
  const int32_t fetched = generator->generation();
  EXPECT_EQ(textOf(generator), "red car");
  ASSERT_NE(generator->currentItem(), nullptr);
  EXPECT_EQ(generator->currentItem()->tag(), 'F');
  // The source pointer is kept to show that selecting the same field again leaves the same object
  // in place, not an equal one.
  TextSource* text = generator->fieldText();

  generator->selectField(1);
  EXPECT_EQ(generator->generation(), fetched);
  EXPECT_EQ(generator->fieldText(), text) << "not fetched again";

  // The generation moves at once, before the next selection fetches anything, so a cache keyed by
  // it is out of date from here on.
  generator->invalidate();
  EXPECT_NE(generator->generation(), fetched);
  generator->selectField(1);
  EXPECT_EQ(textOf(generator), "red car");
  TextGenerator::releaseUse(generator);

  // Without a record there is no text.
  TextGenerator* bare = TextGenerator::create(layout_.get(), nullptr, false);
  // Having no record is not an error: the status stays OK and the text is null.
  bare->selectField(1);
  EXPECT_EQ(bare->fieldText(), nullptr);
  EXPECT_EQ(bare->refreshStatus(), kStatusOk);
  TextGenerator::releaseUse(bare);
}

// Data fetched for the record by someone else leave the record's version as
// it was; the field selected before they came still gets its text.
TEST_F(TextGeneratorTest, AFieldSelectedBeforeItsDataArrivedReadsThemOnTheNextSelection) {
  makeLayout(mergeText({{"x", {0}}}));
  openWithHeader({1, 2});
  header_ = new RECHDR;
  header_->recordCopy = record_;
  TextGenerator* generator = TextGenerator::create(layout_.get(), header_, false);
  // The record is open but its data have not come, so the selection succeeds with a null text.
  generator->selectField(1);
  EXPECT_EQ(generator->fieldText(), nullptr);
  const int32_t before = generator->generation();
  generator->selectField(1);
  EXPECT_EQ(generator->generation(), before) << "still nothing: the layouts stay current";

  record_->wantWholeRecord();
  (void)record_->requestData();
  data({{1, recordtest::stored("red car")}});
  generator->selectField(1);
  EXPECT_NE(generator->generation(), before);
  EXPECT_EQ(textOf(generator), "red car");
  TextGenerator::releaseUse(generator);
}

TEST_F(TextGeneratorTest, MergeValuesChangeTheGenerationOnlyWhereTheyCanShow) {
  makeLayout(mergeText({{"Page ", {94}}, {"", {0}}}));
  TextGenerator* generator = TextGenerator::create(layout_.get(), nullptr, false);
  // Two separate blocks with equal content, so the comparison cannot pass by pointer alone.
  ExpandedTextRef* block = CreateExpandedTextRef(0x07EA0C11, 0, "Title");
  ExpandedTextRef* equal = CreateExpandedTextRef(0x07EA0C11, 0, "Title");
  // This first call sets the values the later calls are compared with.
  generator->setMergeEnvironment(0, 0, 5, block);
  int32_t before = generator->generation();
  generator->setMergeEnvironment(0, 0, 5, equal);
  EXPECT_EQ(generator->generation(), before) << "an equal block costs nothing";

  generator->setMergeEnvironment(1, 0, 5, equal);
  EXPECT_NE(generator->generation(), before) << "no current item";

  generator->selectField(1);
  before = generator->generation();
  generator->setMergeEnvironment(2, 0, 5, equal);
  EXPECT_EQ(generator->generation(), before) << "an 'F' item";

  generator->selectField(kMergeNumber);
  before = generator->generation();
  generator->setMergeEnvironment(3, 0, 5, equal);
  EXPECT_NE(generator->generation(), before) << "an 'M' item that shows merge values";
  TextCell cells[8];
  // The page is kept as an index from 0 and shown from 1, so index 3 gives "4".
  ASSERT_EQ(generator->pageNumber(cells), 1);
  EXPECT_EQ(CellChar(cells[0]), '4');
  // With a null buffer the cells are counted and not written; "Title" gives 5.
  EXPECT_EQ(generator->title(nullptr), 5);
  TextGenerator::releaseUse(generator);
  ReleaseExpandedTextRef(block);
  ReleaseExpandedTextRef(equal);

  // The text still holds code 94 and the setting alone differs: it is the setting that decides
  // whether new merge values matter to the item.
  makeLayout(mergeText({{"Page ", {94}}, {"", {0}}}), 0);
  generator = TextGenerator::create(layout_.get(), nullptr, false);
  generator->selectField(kMergeNumber);
  before = generator->generation();
  generator->setMergeEnvironment(4, 0, 5, nullptr);
  EXPECT_EQ(generator->generation(), before) << "an 'M' item without merge values";
  TextGenerator::releaseUse(generator);
}

TEST_F(TextGeneratorTest, MergeContentIsAFieldWithTextOrPlainText) {
  // The record gets data for fields 1 and 3, so field 2 is the empty one. Code 95 with 0x00, 0x03
  // names field 3, which has text but is hidden, so it does not count as content. A page number is
  // neither a field nor plain text.
  struct Row {
    const char* name;
    Bytes text;
    bool content;
  } rows[] = {
      {"label and an empty field", mergeText({{"Name: ", {2}}, {"", {0}}}), false},
      {"label and a field with text", mergeText({{"Name: ", {1}}, {"", {0}}}), true},
      {"plain text", mergeText({{"Only words", {0}}}), true},
      {"a page number alone", mergeText({{"", {94}}, {"", {0}}}), false},
      {"a hidden field with text", mergeText({{"", {95, 0x00, 0x03}}, {"", {0}}}), false},
  };
  for (const Row& row : rows) {
    makeLayout(row.text);
    header_ = nullptr;
    RECHDR* record =
        recordWith({{1, recordtest::stored("Ann")}, {3, recordtest::stored("secret")}});
    TextGenerator* generator = TextGenerator::create(layout_.get(), record, false);
    generator->selectField(kMergeNumber);
    EXPECT_EQ(generator->hasMergeContent(), row.content ? 1 : 0) << row.name;
    TextGenerator::releaseUse(generator);
    // Each row opens its own record and database, so the work of TearDown is done here by hand:
    // detach the copy, delete the header, then release the record before its database.
    header_->recordCopy = nullptr;
    delete header_;
    header_ = nullptr;
    record_->Release();
    record_ = nullptr;
    file_->Release();  // the database, opened again for the next row
    file_ = nullptr;
  }
}

TEST_F(TextGeneratorTest, AMergeItemShowsItsLiteralTextWithTheFieldsItNames) {
  // The last run has an empty literal; it is there to carry the end code.
  makeLayout(mergeText({{"Name: ", {1}}, {" in ", {2}}, {"", {0}}}));
  TextGenerator* generator = TextGenerator::create(
      layout_.get(), recordWith({{1, recordtest::stored("Ann")}, {2, recordtest::stored("Bath")}}),
      false);
  generator->selectField(kMergeNumber);
  EXPECT_EQ(textOf(generator), "Name: Ann in Bath");
  ASSERT_NE(generator->currentItem(), nullptr);
  EXPECT_EQ(generator->currentItem()->tag(), 'M');
  EXPECT_FALSE(generator->isFieldPending(nullptr, kMergeNumber));
  TextGenerator::releaseUse(generator);
}

TEST_F(TextGeneratorTest, AGrowingMergeItemIsPendingUntilTheFieldsItNamesArrive) {
  makeLayout(mergeText({{"Town: ", {2}}, {"", {0}}}), 0x01);
  openWithHeader({1, 2});
  header_ = new RECHDR;
  header_->recordCopy = record_;
  TextGenerator* generator = TextGenerator::create(layout_.get(), header_, false);
  // No item has been selected: the check looks through the layout's merge items itself, and field
  // 2 has no data yet.
  EXPECT_TRUE(HasPendingGrowingItem(generator));
  record_->wantWholeRecord();
  (void)record_->requestData();
  data({{1, recordtest::stored("Ann")}, {2, recordtest::stored("Bath")}});
  // The answer changes as soon as the data are in, without a selection or an invalidate in
  // between.
  EXPECT_FALSE(HasPendingGrowingItem(generator));
  TextGenerator::releaseUse(generator);

  makeLayout(mergeText({{"Town: ", {2}}, {"", {0}}}), 0);
  generator = TextGenerator::create(layout_.get(), nullptr, false);
  EXPECT_FALSE(HasPendingGrowingItem(generator)) << "no record";
  TextGenerator::releaseUse(generator);
}

TEST(MergeTextCodes, PicturesAreSkippedWholeAndCode95NamesAFieldOfTwoSevenBitBytes) {
  // The picture holds a byte 0x01, which is not a field reference.
  const Bytes dated = mergeText({{"On ", {91, 'd', 0x01, 'y', 0}}, {"", {2}}, {"", {0}}});
  EXPECT_FALSE(MergeTextRefersToField(dated.data(), dated.size(), 1));
  EXPECT_TRUE(MergeTextRefersToField(dated.data(), dated.size(), 2));
  const Bytes explicitField = mergeText({{"", {95, 0x01, 0x05}}, {"", {0}}});
  // The first byte is the high part: 1 * 128 + 5 = 133.
  EXPECT_TRUE(MergeTextRefersToField(explicitField.data(), explicitField.size(), 133));
  EXPECT_EQ(MergeCodeField(95, 0x81, 0x85), 133) << "the high bits do not count";
  // The rows sit on the edges of the code ranges: 26 is field 26, 27 is field 0, 28 goes on with
  // field 27, and 64 to 89 are the code less 33. Codes from 32 to 63, and those from 90 on other
  // than 95, name no field.
  struct Code {
    uint8_t code;
    int field;
  } codes[] = {{1, 1},   {26, 26}, {27, 0},  {28, 27}, {31, 30}, {64, 31}, {89, 56},
               {32, -1}, {63, -1}, {90, -1}, {94, -1}, {96, -1}, {255, -1}};
  for (const Code& c : codes) EXPECT_EQ(MergeCodeField(c.code, 0, 0), c.field) << int(c.code);
}

TEST(ExpandedTextRef, NamesOfSetVariablesAreExpandedAndBlocksCompareByContent) {
  ::setenv("NORVANE_TEST_DEPT", "Sales", 1);
  ::unsetenv("NORVANE_TEST_UNSET");
  EXPECT_EQ(ExpandEnvironmentText("%NORVANE_TEST_DEPT% report"), "Sales report");
  EXPECT_EQ(ExpandEnvironmentText("50% of %NORVANE_TEST_UNSET%"), "50% of %NORVANE_TEST_UNSET%");
  // The name between the first two percent signs is empty, so the first sign stays as text and the
  // second one opens the variable's name.
  EXPECT_EQ(ExpandEnvironmentText("100%%NORVANE_TEST_DEPT%"), "100%Sales");
  EXPECT_EQ(ExpandEnvironmentText(nullptr), "");

  // Names are expanded when the block is created, so this block holds "Sales" and equals the next
  // one; the third differs in its time.
  ExpandedTextRef* a = CreateExpandedTextRef(1, 2, "%NORVANE_TEST_DEPT%");
  ExpandedTextRef* b = CreateExpandedTextRef(1, 2, "Sales");
  ExpandedTextRef* c = CreateExpandedTextRef(1, 3, "Sales");
  EXPECT_EQ(ExpandedTextRefDiffers(a, b), 0);
  EXPECT_EQ(ExpandedTextRefDiffers(a, a), 0);
  EXPECT_EQ(ExpandedTextRefDiffers(b, c), 1);
  EXPECT_EQ(ExpandedTextRefDiffers(a, nullptr), 1);
  EXPECT_EQ(ExpandedTextRefDiffers(nullptr, nullptr), 0);
  for (ExpandedTextRef* block : {a, b, c}) ReleaseExpandedTextRef(block);
}

}  // namespace
}  // namespace norvane::formats
