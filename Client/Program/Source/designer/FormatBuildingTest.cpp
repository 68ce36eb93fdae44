#include "Client/Program/Source/designer/FormatBuilding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/FormatFileBlobItems.h"

namespace norvane::designer {
namespace {

using FieldNumbers = std::vector<uint16_t>;

class FormatBuildingTest : public test::DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    ForgetMergeDefaults();
    editor_.pageRight = 40;
    editor_.pageBottom = 10;
  }
  FEDField* ordered(int16_t number, int32_t order) {
    FEDField* f = field(number, {0, number, 10, number + 1});
    f->fieldOrder = order;
    return f;
  }
  // A format file of fields with these attributes and names (each name
  // ended by its NUL).
  static void readFields(formats::FormatFile* file, const std::vector<uint8_t>& attributes,
                         const std::string& names) {
    const std::vector<uint8_t> fields = WrittenBlob([&](BlobWriter* w) {
      WriteFieldTableItem(w, -1, format_file_blob::kNewFormatFileFlags, attributes.data(),
                          static_cast<int16_t>(attributes.size()),
                          reinterpret_cast<const uint8_t*>(names.data()),
                          static_cast<uint16_t>(names.size()));
    });
    ASSERT_EQ(formats::ReadFormatFileBlob(fields.data(), fields.size(), file), kStatusOk);
  }
};

TEST_F(FormatBuildingTest, FieldsSortByTheirKeyLaterObjectsFirstAmongEqualKeys) {
  ordered(1, 2);
  ordered(2, 2);   // later in the list than 3, so before it
  ordered(3, -4);  // below 1: first
  ordered(4, 1);
  FEDField* gone = ordered(5, 0);
  gone->flags |= kObjectDeleted | kObjectNew;  // never saved: does not count
  FieldNumbers list;
  // List order is 4, 3, 2, 1 (head first): 1 is the latest of the equal keys.
  EXPECT_EQ(SortFieldsByKey(&editor_, FieldMember::kFieldOrder, &list), 4);
  EXPECT_EQ(list, (FieldNumbers{3, 4, 1, 2, 0}));

  // The extra text as a field of the file makes room for field 0.
  editor_.flags |= kEditorFileFieldUsable;
  EXPECT_EQ(SortFieldsByKey(&editor_, FieldMember::kFieldOrder, &list), 5);
  EXPECT_EQ(list, (FieldNumbers{3, 4, 1, 2, 0, 0}));
  const std::string names = BuildFieldNames(&editor_, 3);
  EXPECT_EQ(names, std::string("**\0\0\0", 5));
}

TEST_F(FormatBuildingTest, FieldsWithoutADescriptionPointAtTheSharedEmptyText) {
  field(1);
  field(2)->text2 = DuplicateText(u"Colour of the car");
  field(3);
  const std::vector<uint8_t> block = BuildFieldDescriptions(&editor_, 4);
  ASSERT_GE(block.size(), 11u);
  EXPECT_EQ(getLe16(block.data()), 4);
  const uint16_t empty = 2 * 4 + 2;
  EXPECT_EQ(block[empty], 0);
  for (int i : {0, 1, 3}) EXPECT_EQ(getLe16(block.data() + 2 + 2 * i), empty) << i;
  const uint16_t at = getLe16(block.data() + 2 + 2 * 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + at)), "Colour of the car");
  EXPECT_EQ(block.back(), 0);
}

TEST_F(FormatBuildingTest, TheOptionWordFitsThePage) {
  const struct {
    int16_t heading, continuation;
    uint16_t flags2, word;
  } rows[] = {
      {1, 0, 0x0F, 0x0C00},  // a one-line heading keeps no heading
      {2, 0, 0x0F, 0x3C00},
      {2, 1, 0x0F, 0x0C00},  // nor does one with a continuation heading
  };
  for (const auto& row : rows) {
    editor_.pageHeadingRows = row.heading;
    editor_.continuationHeadingRows = row.continuation;
    editor_.flags2 = row.flags2;
    EXPECT_EQ(FormatOptionWord(&editor_), row.word) << row.heading << row.continuation;
  }
  // The break line stays within the body.
  editor_.pageBottom = 3;
  editor_.pageFootingRows = 1;
  editor_.flags2 = 0x03;
  EXPECT_EQ(FormatOptionWord(&editor_) & 0x0C00, 0x0400);
  EXPECT_EQ(editor_.flags2, 1);
}

TEST_F(FormatBuildingTest, AnAlternativeFormatSharesItsFormatFile) {
  formats_test::FileRef file(formats::FormatFile::create());
  ASSERT_EQ(formats_test::ReadNamedFields(file.get(), "\0title", 7), kStatusOk);
  editor_.formatName = u"Short";
  editor_.pageHeadingRows = 2;
  editor_.headerExtra = 0x12345678;
  editor_.pageTop = -2;
  field(1, {0, 0, 10, 1});
  place(kKindLine, {0, 2, 10, 3});
  formats::Format* format = nullptr;
  FEDObject* failed = nullptr;
  ASSERT_EQ(BuildFormat(&editor_, file.get(), &format, &failed), kStatusOk);
  const formats_test::FormatRef held(format);
  EXPECT_EQ(format->formatFile(), file.get());
  EXPECT_EQ(format->getName(), u"Short");
  EXPECT_EQ(format->header().width, 40);
  EXPECT_EQ(format->header().height, 10);
  EXPECT_EQ(format->header().bandHeights[0], 2);
  EXPECT_EQ(format->header().headerValue8, 0x12345678u);
  EXPECT_EQ(format->items().size(), 2u);
  EXPECT_TRUE(format->isFieldLive(1));
}

TEST_F(FormatBuildingTest, TheNativeFormatMakesAFormatFileOfItsFields) {
  formats_test::FileRef file(formats::FormatFile::create());
  // Field 4 is excluded from the designer: no object stands for it.
  readFields(file.get(), {0x80, 0x80, 0x80, 0x80, 0x88},
             std::string("\0title\0colour\0photo\0secret", 27));
  editor_.flags |= kEditorFileFieldUsable;
  FEDField* title = ordered(1, 2);
  title->name = new char[6];
  std::memcpy(title->name, "title", 6);
  title->text2 = DuplicateText(u"What it is");
  title->fieldFlags |= kFieldHighlightDubiousSpellings;
  FEDField* image = ordered(3, 1);
  image->name = new char[6];
  std::memcpy(image->name, "photo", 6);
  image->fieldType = kFieldImage;
  FEDField* unplaced = ordered(2, 3);
  unplaced->flags |= kObjectDeleted | kObjectFileFieldOnly;
  // The Spelling page's settings and the extra text's check.
  const uint32_t spelling[5] = {0x0409, 0x8, 0x4 | 0x1, 7, 9};
  std::copy(std::begin(spelling), std::end(spelling), std::begin(editor_.spelling));
  editor_.flags2 |= 0x20;
  formats::Format* format = nullptr;
  FEDObject* failed = nullptr;
  ASSERT_EQ(BuildFormat(&editor_, file.get(), &format, &failed), kStatusOk);
  const formats_test::FormatRef held(format);
  const formats::FormatFile* made = formats::Format::getFormatFile(format);
  ASSERT_NE(made, file.get());
  ASSERT_EQ(made->getFieldCount(), 5);
  EXPECT_EQ(std::string(made->getFieldName(4)), "secret");
  EXPECT_EQ(made->attributes(4) & 0xFF, 0x88);
  EXPECT_EQ(std::string(made->getFieldName(0)), "**");
  EXPECT_EQ(made->attributes(0) & 0xFF, 144);
  EXPECT_EQ(std::string(made->getFieldName(1)), "title");
  EXPECT_EQ(made->attributes(2) & 0x90, 0x90);  // deleted, as the layout does not place it
  EXPECT_EQ(made->attributes(3) & 0x480, 0x480);
  EXPECT_EQ(*made->getFieldDescription(1), "What it is");
  EXPECT_TRUE(made->spellingFieldBit(1));
  EXPECT_FALSE(made->spellingFieldBit(3));
  EXPECT_TRUE(made->spellingFieldBit(0));
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(made->spellingValue(i), spelling[i]) << i;
  EXPECT_EQ(made->fieldOrder().front(), 3);
  EXPECT_EQ(made->fieldOrder()[1], 1);
}

// A save keeps what the format holds beside its items: its font set, its
// shortcuts and its toolbar and Special-menu lists; the native format's new
// format file keeps the file's, with a list a customising dialog confirmed
// for the file (shortcuts or a list) in place of the file's own.
TEST_F(FormatBuildingTest, ASaveKeepsTheFontSetShortcutsAndToolbarsOfFormatAndFile) {
  const std::vector<uint8_t> fileKeys = {1, 2, 3, 4};
  formats::StoredToolbarBytes fileLists;
  fileLists[0] = {0x10, 0x11};
  fileLists[2] = {0x20, 0x21, 0x22};
  for (const bool native : {true, false}) {
    SCOPED_TRACE(native);
    formats_test::FileRef file(formats::FormatFile::create());
    const std::string names("\0title", 7);
    const uint8_t attributes[] = {0x80, 0x80};
    const std::vector<uint8_t> blob = WrittenBlob([&](BlobWriter* w) {
      WriteFieldTableItem(w, -1, format_file_blob::kNewFormatFileFlags, attributes, 2,
                          reinterpret_cast<const uint8_t*>(names.data()),
                          static_cast<uint16_t>(names.size()));
      formats::WriteCustomisationItems(w, fileKeys, fileLists);
    });
    ASSERT_EQ(formats::ReadFormatFileBlob(blob.data(), blob.size(), file.get()), kStatusOk);
    FormatEditor editor;
    FontSetDescription look = DefaultFontSetDescription();
    look.textColours[1] = 0x123456;
    look.widthPercentage = 40;
    editor.fontSet = CreateFontSet(0, look, false);
    editor.pageRight = 40;
    editor.pageBottom = 4;
    editor.formatName = native ? u"" : u"Short";
    editor.keyboard = {9, 8, 7};
    editor.customisation[1] = {0x30};
    editor.customisation[3] = {0x40, 0x41};
    editor.fileCustomised[2] = true;
    editor.fileCustomisation[2] = {0x50};
    editor.fileKeyboardEdited = true;
    editor.fileKeyboard = {6};
    auto* title = static_cast<FEDField*>(CreateLinkedObject(&editor, kKindField));
    title->identifier = 1;
    title->position = {0, 0, 10, 1};
    formats::Format* format = nullptr;
    FEDObject* failed = nullptr;
    ASSERT_EQ(BuildFormat(&editor, file.get(), &format, &failed), kStatusOk);
    const formats_test::FormatRef held(format);
    ASSERT_TRUE(format->hasOwnFontSet());
    uint8_t was[kFontSetDescriptionSize];
    uint8_t now[kFontSetDescriptionSize];
    WriteFontSetDescription(look, was);
    WriteFontSetDescription(format->fontSet(), now);
    EXPECT_EQ(std::memcmp(now, was, sizeof was), 0);
    EXPECT_EQ(format->keyboardBytes(), editor.keyboard);
    EXPECT_EQ(format->customisationBytes(), editor.customisation);
    const formats::FormatFile* made = formats::Format::getFormatFile(format);
    EXPECT_EQ(made != file.get(), native);
    // Only a new file takes the confirmed shortcuts and list.
    EXPECT_EQ(made->keyboardBytes(), native ? std::vector<uint8_t>{6} : fileKeys);
    formats::StoredToolbarBytes expected = fileLists;
    if (native) expected[2] = {0x50};
    EXPECT_EQ(made->customisationBytes(), expected);
  }
}

TEST_F(FormatBuildingTest, ANewFormatFileKeepsTheValidatorsAndNamedLists) {
  formats_test::FileRef file(formats::FormatFile::create());
  // Field 3 is excluded from the designer: its validators stay the file's.
  readFields(file.get(), {0x80, 0x80, 0x80, 0x88}, std::string("\0title\0colour\0secret", 21));
  const auto stored = [](uint16_t kind, uint16_t field, uint16_t options, const char* data) {
    return CreateValidatorDefinition(kind, field, options, reinterpret_cast<const uint8_t*>(data),
                                     static_cast<uint32_t>(std::strlen(data)));
  };
  file->setValidators(
      {stored(kValidateUniqueTerm, 1, 0, ""), stored(kValidateWords, 3, 0x3000, "colours")});
  file->setNamedLists({MakeNamedList(u"colours", "red green")});
  editor_.flags |= kEditorFileFieldUsable;
  // The designer changed field 1's validators and moved field 2 to number 2.
  FEDField* title = ordered(1, 1);
  title->name = new char[6];
  std::memcpy(title->name, "title", 6);
  title->validators.emplace_back(stored(kValidateDefaultEntry, 1, 0x01, "none"));
  title->validators.emplace_back(stored(kValidateChangeCase, 1, 0x20, ""));
  FEDField* colour = ordered(2, 2);
  colour->name = new char[7];
  std::memcpy(colour->name, "colour", 7);
  colour->validators.emplace_back(stored(kValidateCountTerms, 9, 0x2C, "1:3"));

  formats::Format* format = nullptr;
  FEDObject* failed = nullptr;
  ASSERT_EQ(BuildFormat(&editor_, file.get(), &format, &failed), kStatusOk);
  const formats_test::FormatRef held(format);
  const formats::FormatFile* made = formats::Format::getFormatFile(format);
  ASSERT_NE(made, file.get());
  struct Expected {
    uint16_t kind, field, options;
    std::string data;
  };
  const std::vector<Expected> expected = {{kValidateDefaultEntry, 1, 0x01, "none"},
                                          {kValidateChangeCase, 1, 0x20, ""},
                                          {kValidateCountTerms, 2, 0x2C, "1:3"},
                                          {kValidateWords, 3, 0x3000, "colours"}};
  ASSERT_EQ(made->validators().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const ValidatorDefinition& v = *made->validators()[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(v.kind(), expected[i].kind);
    EXPECT_EQ(v.field(), expected[i].field);
    EXPECT_EQ(v.options(), expected[i].options);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.data()), v.dataLength()),
              expected[i].data);
  }
  ASSERT_EQ(made->namedLists().size(), 1u);
  EXPECT_EQ(made->namedLists()[0].text, "red green");
}

// The new file's shared lists are those its validators take their words
// from, in the order of the lists they come from: the file's, or the
// editor's once the Shared Validation Lists dialog changed them. A list
// named by a field the designer does not show still counts; one no
// validator names, or named only as an inline list's words, goes.
TEST_F(FormatBuildingTest, ANewFormatFileKeepsTheSharedListsItsValidatorsName) {
  const auto stored = [](uint16_t kind, uint16_t field, uint16_t options, const char* data) {
    return CreateValidatorDefinition(kind, field, options, reinterpret_cast<const uint8_t*>(data),
                                     static_cast<uint32_t>(std::strlen(data) + 1));
  };
  const std::vector<NamedList> fileLists = {
      MakeNamedList(u"colours", "red green"), MakeNamedList(u"sizes", "S M L"),
      MakeNamedList(u"unused", "x"), MakeNamedList(u"words", "a b")};
  const struct {
    bool edited;
    std::vector<NamedList> editorLists;
    std::vector<std::pair<std::u16string, std::string>> kept;
  } rows[] = {
      {false, {}, {{u"colours", "red green"}, {u"sizes", "S M L"}}},
      // Edited: the editor's lists stand, in their order, with their texts.
      {true,
       {MakeNamedList(u"sizes", "XS XL"), MakeNamedList(u"more", "m"),
        MakeNamedList(u"colours", "blue")},
       {{u"sizes", "XS XL"}, {u"colours", "blue"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.edited);
    FormatEditor editor;
    editor.pageRight = 40;
    editor.pageBottom = 10;
    formats_test::FileRef file(formats::FormatFile::create());
    // Field 3 is excluded from the designer: its validator is the file's.
    readFields(file.get(), {0x80, 0x80, 0x80, 0x88}, std::string("\0title\0colour\0secret", 21));
    file->setValidators({stored(kValidateWords, 3, 0x3000, "colours")});
    file->setNamedLists(fileLists);
    editor.namedListsEdited = row.edited;
    editor.namedLists = row.editorLists;
    auto* title = static_cast<FEDField*>(CreateLinkedObject(&editor, kKindField));
    title->identifier = 1;
    title->position = {0, 0, 10, 1};
    // Named with blanks around the name; an inline list whose words are a
    // list's name; a check that is no list.
    title->validators.emplace_back(stored(kValidateIndex, 1, 0x3004, " sizes "));
    title->validators.emplace_back(stored(kValidateWords, 1, 0x0004, "words"));
    title->validators.emplace_back(stored(kValidateFieldLength, 1, 0, "unused"));
    formats::Format* format = nullptr;
    FEDObject* failed = nullptr;
    ASSERT_EQ(BuildFormat(&editor, file.get(), &format, &failed), kStatusOk);
    const formats_test::FormatRef held(format);
    const formats::FormatFile* made = formats::Format::getFormatFile(format);
    ASSERT_NE(made, file.get());
    std::vector<std::pair<std::u16string, std::string>> kept;
    for (const NamedList& list : made->namedLists()) kept.emplace_back(list.name, list.text);
    EXPECT_EQ(kept, row.kept);
  }
}

}  // namespace
}  // namespace norvane::designer
