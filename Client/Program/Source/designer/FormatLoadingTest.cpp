#include "Client/Program/Source/designer/FormatLoading.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/CanvasDrawing.h"
#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/designer/FormatBuilding.h"
#include "Client/Program/Source/designer/FormatItemBlock.h"
#include "Client/Program/Source/designer/FormatItemBlockTestSupport.h"
#include "Client/Program/Source/designer/MergeBlockText.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/SaveChecks.h"
#include "Client/Program/Source/designer/SaveTestSupport.h"
#include "Client/Program/Source/formats/FontTable.h"
#include "Client/Program/Source/formats/FormatPicture.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Engine/storage/shared/FormatBlobItems.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/FormatFileBlobItems.h"

namespace norvane::designer {
namespace {

using namespace format_blob;
using formats_test::FileRef;
using formats_test::FormatRef;
using test::kCellHeight;
using test::kStandardAscent;

// Fields 0 to 4: the extra text, "title", "colour" (deleted), "notes" and
// "hidden" (excluded from the designer); stored order notes, title.
constexpr char kNames[] = "\0title\0colour\0notes\0hidden";
constexpr uint8_t kAttributes[] = {0x80, 0x80, 0x90, 0x84, 0x88};

class FormatLoadingTest : public test::DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    ForgetMergeDefaults();
    file_.reset(formats::FormatFile::create());
    const uint16_t order[] = {3, 1};
    const std::vector<uint8_t> blob = WrittenBlob([&](BlobWriter* w) {
      WriteFieldTableItem(w, -1, format_file_blob::kNewFormatFileFlags, kAttributes,
                          int16_t(sizeof kAttributes), reinterpret_cast<const uint8_t*>(kNames),
                          uint16_t(sizeof kNames));
      WriteFieldListItem(w, format_file_blob::kFieldOrderTag, order, 2);
    });
    ASSERT_EQ(formats::ReadFormatFileBlob(blob.data(), blob.size(), file_.get()), kStatusOk);
  }
  // A layout named name of the file, read from blob.
  FormatRef layout(const std::vector<uint8_t>& blob, std::u16string name = u"") {
    FormatRef format(formats::Format::create(file_.get(), std::move(name)));
    EXPECT_EQ(formats::ReadFormatBlob(format.get(), blob.data(), blob.size()), kStatusOk);
    return format;
  }
  std::vector<FEDObject*> drawingOrder() const {
    std::vector<FEDObject*> order = listOrder();
    return {order.rbegin(), order.rend()};
  }
  FEDField* fieldObject(int16_t number) const { return FindFieldByIdentifier(&editor_, number); }

  FileRef file_;
};

TEST_F(FormatLoadingTest, ANewFormatShowsEveryFieldHiddenOnAOneCellPage) {
  const FormatRef format = layout(formats_test::LayoutBlob(40, 6, [](BlobWriter* w) {
    formats_test::WriteFieldItem(w, 1, {0, 0, 10, 1});
  }));
  uitest::LibraryStrings strings;
  SetUpEditor(&editor_, format.get(), EditMode::kNewFormat, true);
  EXPECT_EQ(editor_.formatName, u"(untitled)");
  EXPECT_EQ((CellRect{editor_.pageLeft, editor_.pageTop, editor_.pageRight, editor_.pageBottom}),
            (CellRect{0, 0, 1, 1}));
  // A new format has a name, so it does not change the file's fields: the
  // deleted field is not offered.
  std::vector<int16_t> numbers;
  for (FEDObject* o : drawingOrder()) {
    EXPECT_EQ(o->kind(), kKindField);
    EXPECT_FALSE(o->isLive());
    numbers.push_back(o->identifier);
  }
  EXPECT_EQ(numbers, (std::vector<int16_t>{1, 3}));
  // Fields in the stored order first.
  EXPECT_EQ(fieldObject(3)->fieldOrder, 1);
  EXPECT_EQ(fieldObject(1)->fieldOrder, 2);
  EXPECT_EQ(fieldObject(3)->options, 0x18);  // of an alternative format, marked
  EXPECT_EQ(std::string(fieldObject(1)->name), "title");
}

// The format's own shortcuts and toolbar and Special-menu lists come into
// the editor; a new format made from it starts with none of its own, so
// that it shows what its format file defines.
TEST_F(FormatLoadingTest, TheFormatsShortcutsAndToolbarsComeInAndANewFormatHasNone) {
  formats::StoredToolbarBytes lists;
  lists[1] = {0x30, 0x31};
  const std::vector<uint8_t> keys = {5, 6, 7};
  const FormatRef format = layout(WrittenBlob([&](BlobWriter* w) {
    WriteClientLayoutHeaderItem(w, ClientLayoutHeaderRef{40, 6});
    const size_t start = w->beginItem(kLayoutItemsTag);
    w->put8(kLayoutItemEndTag);
    w->endItem(start);
    formats::WriteCustomisationItems(w, keys, lists);
  }));
  for (const EditMode mode : {EditMode::kEdit, EditMode::kNewFormat}) {
    FormatEditor editor;
    SetUpEditor(&editor, format.get(), mode, mode == EditMode::kNewFormat);
    const bool own = mode == EditMode::kEdit;
    EXPECT_EQ(editor.keyboard, own ? keys : std::vector<uint8_t>{});
    EXPECT_EQ(editor.customisation, own ? lists : formats::StoredToolbarBytes{});
  }
}

TEST_F(FormatLoadingTest, EachFieldTakesItsOwnCopiesOfTheFilesValidators) {
  const auto stored = [](uint16_t kind, uint16_t field, const char* data) {
    return CreateValidatorDefinition(kind, field, 0x0C, reinterpret_cast<const uint8_t*>(data),
                                     static_cast<uint32_t>(std::strlen(data)));
  };
  file_->setValidators({stored(kValidateWords, 3, "a b"), stored(kValidateUniqueTerm, 1, ""),
                        stored(kValidateWords, 3, "c")});
  const FormatRef format = layout(formats_test::LayoutBlob(40, 6, [](BlobWriter* w) {
    formats_test::WriteFieldItem(w, 1, {0, 0, 10, 1});
  }));
  uitest::LibraryStrings strings;
  SetUpEditor(&editor_, format.get(), EditMode::kEdit, true);
  ASSERT_EQ(fieldObject(1)->validators.size(), 1u);
  EXPECT_EQ(fieldObject(1)->validators[0]->kind(), kValidateUniqueTerm);
  ASSERT_EQ(fieldObject(3)->validators.size(), 2u);
  const ValidatorDefinition& second = *fieldObject(3)->validators[1];
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.data()), second.dataLength()), "c");
  EXPECT_NE(&second, file_->validators()[2]) << "the field's own, not the file's";
}

TEST_F(FormatLoadingTest, FieldItemsPlaceTheirFieldsAndEveryItemTakesAnIndex) {
  const std::vector<uint8_t> blob = formats_test::LayoutBlob(
      40, 6,
      [](BlobWriter* w) {
        formats_test::WriteFieldItem(w, 0, {0, 0, 80, 1});         // the extra text
        formats_test::WriteFieldItem(w, 2, {0, 1, 10, 2});         // deleted in the file
        formats_test::WriteFieldItem(w, 3, {0, 2, 10, 3}, false);  // not live
        formats_test::WriteFieldItem(w, 1, {0, 3, 12, 5}, true, 0, "Title:");
      },
      {1, 0, 0, 2});
  for (const bool native : {true, false}) {
    SCOPED_TRACE(native);
    FormatEditor editor;
    const FormatRef format = layout(blob, native ? u"" : u"Short");
    SetUpEditor(&editor, format.get(), EditMode::kEdit, false);
    EXPECT_EQ(editor.pageTop, -1);
    EXPECT_EQ(editor.pageBottom, 8);
    EXPECT_EQ(editor.flags & (kEditorExtraTextUsable | kEditorShowsExtraText),
              kEditorExtraTextUsable | kEditorShowsExtraText);
    // The native format offers the deleted field again, ordered after the
    // fields of the stored order.
    FEDField* deleted = FindFieldByIdentifier(&editor, 2);
    ASSERT_EQ(deleted != nullptr, native);
    if (deleted != nullptr) {
      EXPECT_EQ(deleted->fieldOrder, 3);
    }
    EXPECT_FALSE(FindFieldByIdentifier(&editor, 3)->isLive());
    FEDField* title = FindFieldByIdentifier(&editor, 1);
    ASSERT_TRUE(title->isLive());
    EXPECT_EQ(title->itemIndex, 3);
    EXPECT_EQ(title->position, (CellRect{0, 3, 12, 5}));
    EXPECT_EQ(std::u16string(title->text), u"Title:");
    EXPECT_EQ(FindFieldByIdentifier(&editor, 3)->options & 0x10, native ? 0 : 0x10);
  }
}

TEST_F(FormatLoadingTest, MergeBlocksTextsAndStylesComeBackAsTheyWereStored) {
  const std::vector<uint8_t> text = {'H', 'i', 0, 0};
  FontTableEntry entry{1, formats_test::MakeStoredFont("Arial", 200)};
  const std::vector<uint8_t> blob = WrittenBlob([&](BlobWriter* w) {
    WriteClientLayoutHeaderItem(w, ClientLayoutHeaderRef{40, 6});
    const size_t start = w->beginItem(kLayoutItemsTag);
    // The stored growth limit (at 12) is not the right edge (at 18).
    formats_test::WriteMergeItem(w, 0x4000, {2, 1, 30, 3}, 0, text, 0, 0, 0, 12);
    w->put8(kTextItemTag);
    w->put8(1);  // centred
    w->put16(16);
    w->put16(1);
    w->put16(9);  // anchor column
    w->put16(4);
    w->put16(3);
    w->putBytes(reinterpret_cast<const uint8_t*>("abc\0"), 4);
    w->put8(kLayoutItemEndTag);
    w->endItem(start);
    const size_t table = w->beginItem(kFontTableTag);
    w->put16(entry.useCount);
    w->putBytes(reinterpret_cast<const uint8_t*>(&entry.font), sizeof entry.font);
    w->endItem(table);
    const size_t appearance = w->beginItem(kItemAppearanceTag);
    for (uint16_t item : {0, 1}) {
      w->put8(item == 0 ? kMergeItemTag : kTextItemTag);
      w->put8(0);
      w->put16(item);
      w->put16(20);
      w->put16(7);
      w->put16(10);
      w->put16(item == 0 ? 0 : 5);  // the text's font is outside the table
      w->put32(0x123456);
      w->put32(kNoBackground);
    }
    w->putZeros(kItemAppearanceEndSize);
    w->endItem(appearance);
  });
  const FormatRef format = layout(blob);
  SetUpEditor(&editor_, format.get(), EditMode::kEdit, false);
  std::vector<FEDObject*> items;
  for (FEDObject* o : drawingOrder())
    if (o->isLive()) items.push_back(o);
  ASSERT_EQ(items.size(), 2u);
  auto* merge = static_cast<FEDMerge*>(items[0]);
  EXPECT_EQ(merge->position.right, 12);  // the right edge as stored, not the 30 at 12
  EXPECT_EQ(merge->workValue, 30);
  EXPECT_EQ(std::u16string(merge->text), u"Hi");
  EXPECT_EQ(merge->style.fontCount, 1);
  EXPECT_EQ(std::string(merge->style.font[0].faceName), "Arial");
  EXPECT_EQ(merge->style.colour[0], 0x123456u);
  EXPECT_EQ(merge->style.lineHeight, -1);
  FEDObject* fixed = items[1];
  EXPECT_EQ(fixed->position, (CellRect{9, 4, 9, 4}));  // empty at its anchor until measured
  EXPECT_EQ(std::u16string(fixed->text), u"abc");
  EXPECT_EQ(fixed->style.font[0].height, 0);
  EXPECT_EQ(fixed->style.font[0].faceName[0], 0);
}

// The extra text's 'F' item makes no object: it shows the extra text,
// visibly from the start when the layout's flags say so, and takes its
// item index.
TEST_F(FormatLoadingTest, TheExtraTextsItemOnlySwitchesTheExtraTextOn) {
  for (const uint16_t layoutFlags : {0x00, 0x04}) {
    SCOPED_TRACE(layoutFlags);
    ClientLayoutHeaderRef header{40, 6};
    header.layoutFlags = layoutFlags;
    const FormatRef format = layout(formats_test::LayoutBlob(header, [](BlobWriter* w) {
      formats_test::WriteFieldItem(w, 0, {0, 0, 80, 1});
      formats_test::WriteFieldItem(w, 1, {0, 1, 10, 2});
    }));
    FormatEditor editor;
    SetUpEditor(&editor, format.get(), EditMode::kEdit, false);
    EXPECT_NE(editor.flags & kEditorShowsExtraText, 0u);
    EXPECT_EQ((editor.flags & kEditorExtraTextVisible) != 0, layoutFlags == 0x04);
    EXPECT_EQ(FindFieldByIdentifier(&editor, 0), nullptr);
    EXPECT_EQ(FindFieldByIdentifier(&editor, 1)->itemIndex, 1);
  }
}

// A fixed text comes in as an empty rectangle at its anchor column; once
// measured it keeps that column as its left edge, centre or right edge by
// its alignment, so that it is built at the same anchor again.
TEST_F(FormatLoadingTest, AFixedTextIsMeasuredAboutItsAnchorColumn) {
  const std::vector<uint8_t> blob = formats_test::LayoutBlob(40, 6, [](BlobWriter* w) {
    for (uint8_t alignment = 0; alignment < 3; ++alignment) {
      w->put8(kTextItemTag);
      w->put8(alignment);
      w->put16(16);
      w->put16(alignment);
      w->put16(9);          // anchor column
      w->put16(alignment);  // row
      w->put16(3);
      w->putBytes(reinterpret_cast<const uint8_t*>("abc\0"), 4);
    }
  });
  const FormatRef format = layout(blob);
  SetUpEditor(&editor_, format.get(), EditMode::kEdit, false);
  const std::vector<FEDObject*> texts = drawingOrder();
  ASSERT_EQ(texts.size(), 3u + 3u);  // and the three hidden fields
  for (FEDObject* text : texts) {
    if (text->kind() != kKindText) continue;
    const int alignment = text->options & 0x03;
    SCOPED_TRACE(alignment);
    EXPECT_EQ(text->position, (CellRect{9, alignment, 9, alignment}));
    MeasureFixedText(&editor_, text);
    const CellRect& p = text->position;
    EXPECT_GT(p.right, p.left);
    EXPECT_EQ(p.bottom, alignment + 1);
    const int anchor = alignment == 0 ? p.left : alignment == 1 ? (p.left + p.right) / 2 : p.right;
    EXPECT_EQ(anchor, 9);
  }
  FormatItemBlock block;
  FEDObject* failed = nullptr;
  ASSERT_EQ(BuildFormatItemBlock(&editor_, &block, &failed), kStatusOk);
  ASSERT_EQ(block.items.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(block.items[i].bytes, format->items()[i].bytes) << i;
}

// Fields outside the file's field order are numbered after its fields, by
// field number; tab positions follow the same rule over the layout's own
// tab order, which a save of the alternative format keeps.
TEST_F(FormatLoadingTest, FieldsOutsideAnOrderComeAfterItsFieldsByNumber) {
  FileRef file(formats::FormatFile::create());
  const char names[] = "\0one\0two\0three\0four\0five";
  const uint8_t attributes[] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
  const uint16_t fileOrder[] = {4, 2};
  const std::vector<uint8_t> fileBlob = WrittenBlob([&](BlobWriter* w) {
    WriteFieldTableItem(w, -1, 0, attributes, 6, reinterpret_cast<const uint8_t*>(names),
                        uint16_t(sizeof names));
    WriteFieldListItem(w, format_file_blob::kFieldOrderTag, fileOrder, 2);
  });
  ASSERT_EQ(formats::ReadFormatFileBlob(fileBlob.data(), fileBlob.size(), file.get()), kStatusOk);
  const uint16_t tabOrder[] = {5, 1};
  const std::vector<uint8_t> blob = WrittenBlob([&](BlobWriter* w) {
    WriteClientLayoutHeaderItem(w, ClientLayoutHeaderRef{40, 6});
    const size_t start = w->beginItem(kLayoutItemsTag);
    for (int16_t field : {1, 3, 5})
      formats_test::WriteFieldItem(w, field, {0, field, 10, int16_t(field + 1)});
    w->put8(kLayoutItemEndTag);
    w->endItem(start);
    WriteFieldListItem(w, kTabOrderTag, tabOrder, 2);
  });
  const FormatRef format(formats::Format::create(file.get(), u"Short"));
  ASSERT_EQ(formats::ReadFormatBlob(format.get(), blob.data(), blob.size()), kStatusOk);
  ASSERT_EQ(format->tabOrder(), (std::vector<int>{5, 1, 3}));
  FormatEditor editor;
  editor.fontSet = editor_.fontSet;
  editor_.fontSet->addRef();
  SetUpEditor(&editor, format.get(), EditMode::kEdit, false);
  const struct {
    int16_t field;
    int32_t order, tab;
  } rows[] = {{4, 1, 5}, {2, 2, 4}, {1, 3, 2}, {3, 4, 3}, {5, 5, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.field);
    const FEDField* f = FindFieldByIdentifier(&editor, row.field);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fieldOrder, row.order);
    EXPECT_EQ(f->tabPosition, row.tab);
  }
  formats::Format* made = nullptr;
  FEDObject* failed = nullptr;
  ASSERT_EQ(BuildFormat(&editor, file.get(), &made, &failed), kStatusOk);
  const FormatRef built(made);
  EXPECT_TRUE(built->hasOwnTabOrder());
  EXPECT_EQ(built->tabOrder(), format->tabOrder());
}

// A layout whose merge item leaves its own right edge unwritten (0), or
// writes one not past the left edge, would give a block of no width, which
// the record draws nothing in once saved: the rectangle's right edge stands
// for it, in the editor and in the item the save builds.
TEST_F(FormatLoadingTest, AMergeBlockWithoutItsOwnRightEdgeKeepsTheRectanglesWidth) {
  for (uint16_t rightEdge : {0, 2, 1}) {
    SCOPED_TRACE(rightEdge);
    const std::vector<uint8_t> text = {'A', 0, 0};
    const std::vector<uint8_t> blob = WrittenBlob([&](BlobWriter* w) {
      WriteClientLayoutHeaderItem(w, ClientLayoutHeaderRef{40, 6});
      const size_t start = w->beginItem(kLayoutItemsTag);
      formats_test::WriteMergeItem(w, 0x4000, {2, 1, 30, 3}, 0, text, 0, 0, 0, rightEdge);
      w->put8(kLayoutItemEndTag);
      w->endItem(start);
    });
    const FormatRef format = layout(blob);
    FormatEditor editor;
    editor.fontSet = editor_.fontSet;
    editor_.fontSet->addRef();
    SetUpEditor(&editor, format.get(), EditMode::kEdit, false);
    FEDMerge* merge = nullptr;
    for (FEDObject* o = editor.objects; o != nullptr; o = o->next)
      if (o->kind() == kKindMerge) merge = static_cast<FEDMerge*>(o);
    ASSERT_NE(merge, nullptr);
    EXPECT_EQ(merge->position, (CellRect{2, 1, 30, 3}));
    // The save prepares the blocks (the growth limit becomes the right
    // edge) before the items are built.
    ASSERT_TRUE(PrepareMergeBlocks(&editor, nullptr));
    FormatItemBlock block;
    FEDObject* failed = nullptr;
    ASSERT_EQ(BuildFormatItemBlock(&editor, &block, &failed), kStatusOk);
    ASSERT_EQ(block.items.size(), 1u);
    const std::vector<uint8_t>& bytes = block.items[0].bytes;
    EXPECT_EQ(getLe16(bytes.data() + FieldLayoutItem::kRightOffset), 30);
    EXPECT_EQ(getLe16(bytes.data() + MergeLayoutItem::kSettingsOffset + 2), 30);
  }
}

TEST_F(FormatLoadingTest, ALayoutReadAndBuiltAgainGivesTheSameItems) {
  // Items of even lengths, as a save stores them; a space in a merge text
  // is stored as 3.
  const std::vector<uint8_t> text = {'A', 'b', 3, 'c', 0, 0};
  const std::vector<uint8_t> blob = WrittenBlob([&](BlobWriter* w) {
    WriteClientLayoutHeaderItem(w, ClientLayoutHeaderRef{40, 12});
    const size_t start = w->beginItem(kLayoutItemsTag);
    w->put8(kTextItemTag);
    w->put8(0);
    w->put16(16);
    w->put16(0);
    w->put16(1);
    w->put16(0);
    w->put16(4);
    w->putBytes(reinterpret_cast<const uint8_t*>("Name"), 4);
    formats_test::WriteFieldItem(w, 1, {6, 0, 30, 1}, true, 1);
    w->put8(kLineItemTag);
    w->put8(0);
    w->put16(16);
    w->put16(2);
    w->put16(3);
    for (int16_t v : {0, 2, 30, 5}) w->put16(uint16_t(v));
    formats_test::WriteMergeItem(w, 0x4000, {0, 6, 30, 8}, 0x08, text, 4, 4, 0x04, 30);
    formats_test::WriteFieldItem(w, 3, {0, 9, 30, 11}, true, 5, "Notes:");
    w->put8(kLayoutItemEndTag);
    w->endItem(start);
  });
  const FormatRef format = layout(blob);
  SetUpEditor(&editor_, format.get(), EditMode::kEdit, false);
  FormatItemBlock block;
  FEDObject* failed = nullptr;
  ASSERT_EQ(BuildFormatItemBlock(&editor_, &block, &failed), kStatusOk);
  ASSERT_EQ(block.items.size(), format->items().size());
  for (size_t i = 0; i < block.items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(block.items[i].bytes, format->items()[i].bytes);
  }
}

TEST_F(FormatLoadingTest, EveryKindOfItemBuiltReadAndBuiltAgainComesOutTheSame) {
  editor_.pageRight = 40;
  editor_.pageBottom = 20;
  FEDText* caption = place<FEDText>(kKindText, {0, 0, 5, 1});
  caption->setText(u"Title");
  caption->options = 2;  // right-aligned: anchored at its right edge
  giveOwnLines(caption, kCellHeight, kStandardAscent);
  caption->style.fontCount = 1;
  caption->style.font[0] = formats_test::MakeStoredFont("Arial", 240, 700);
  FEDField* title = field(1, {6, 0, 30, 1});
  title->name = new char[6];
  std::memcpy(title->name, "title", 6);
  title->setText(u"\u4E2D:");
  giveOwnLines(title, kCellHeight, kStandardAscent);
  title->style.fontCount = 3;
  for (auto& font : title->style.font) font = formats_test::MakeStoredFont("Courier", 200);
  place(kKindLine, {0, 2, 30, 5});
  auto* graphic = place<FEDGraphic>(kKindGraphic, {31, 2, 39, 6});
  graphic->picture->setData(GlobalFromBytes(PlaceholderDib(), kPictureMarkerSize));
  graphic->pictureWidth = 1;
  graphic->pictureHeight = 1;
  auto* block = place<FEDMerge>(kKindMerge, {0, 6, 30, 8});
  block->mergeFlags = kMergeAutomaticHeight;
  block->identifier = kFirstMergeItemNumber;
  block->workValue = 30;
  block->setText(u"A {title} b");
  auto* button = place<FEDButton>(kKindButton, {0, 10, 8, 12});
  button->text2 = DuplicateText(u"Go");
  button->setText(u"Next\0Record\0");
  field(3, {0, 13, 30, 15});

  FormatItemBlock first;
  FEDObject* failed = nullptr;
  ASSERT_EQ(BuildFormatItemBlock(&editor_, &first, &failed), kStatusOk);
  ASSERT_EQ(first.items.size(), 8u);  // and the growth item
  const FormatRef format = layout(test::BlobOf(first, 40, 20));
  FormatEditor again;
  again.fontSet = editor_.fontSet;
  editor_.fontSet->addRef();
  SetUpEditor(&again, format.get(), EditMode::kEdit, false);
  FormatItemBlock second;
  ASSERT_EQ(BuildFormatItemBlock(&again, &second, &failed), kStatusOk);
  ASSERT_EQ(second.items.size(), first.items.size());
  for (size_t i = 0; i < first.items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(second.items[i], first.items[i]);
  }
  EXPECT_EQ(second.appearance, first.appearance);
  ASSERT_NE(second.fonts, nullptr);
  EXPECT_EQ(second.fonts->size(), 2);
}

// The 'w' item a format file is written with; empty when it has none.
std::vector<uint8_t> ProtectionItemOf(const formats::FormatFile& file) {
  std::vector<uint8_t> blob(formats::WriteFormatFileBlob(file, nullptr, 0));
  formats::WriteFormatFileBlob(file, blob.data(), blob.size());
  BlobItemWalk walk(blob.data(), blob.size(), kStatusDamagedFormatFile);
  BlobItem item;
  while (walk.next(&item))
    if (item.tag == format_file_blob::kScrambledTag)
      return std::vector<uint8_t>(item.bytes, item.bytes + item.length);
  return {};
}

// The native format edited and saved with a field more makes a new format
// file: it keeps the old file's protection data byte for byte, in force
// when they were, and the file's flag of new files; a file without them
// gets none.
TEST_F(FormatLoadingTest, ANewFormatFileKeepsTheProtectionAndFlagsOfTheFile) {
  uint8_t secret[16];
  for (size_t i = 0; i < sizeof secret; ++i) secret[i] = static_cast<uint8_t>(0xA5 ^ (i * 17));
  const struct {
    bool protectedFile;
    uint16_t fileFlags;
  } rows[] = {{true, format_file_blob::kNewFormatFileFlags}, {false, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.protectedFile);
    FileRef file(formats::FormatFile::create());
    const std::vector<uint8_t> blob = WrittenBlob([&](BlobWriter* w) {
      WriteFieldTableItem(w, -1, row.fileFlags, kAttributes, int16_t(sizeof kAttributes),
                          reinterpret_cast<const uint8_t*>(kNames), uint16_t(sizeof kNames));
      if (row.protectedFile) WriteScrambledItem(w, 1, 0x3C5A, secret);
    });
    ASSERT_EQ(formats::ReadFormatFileBlob(blob.data(), blob.size(), file.get()), kStatusOk);
    const std::vector<uint8_t> was = ProtectionItemOf(*file);
    ASSERT_EQ(was.empty(), !row.protectedFile);
    FormatRef format(formats::Format::create(file.get(), u""));
    const std::vector<uint8_t> layoutBlob = formats_test::LayoutBlob(40, 6, [](BlobWriter* w) {
      formats_test::WriteFieldItem(w, 1, {0, 0, 10, 1});
    });
    ASSERT_EQ(formats::ReadFormatBlob(format.get(), layoutBlob.data(), layoutBlob.size()),
              kStatusOk);
    FormatEditor editor;
    editor.fontSet = editor_.fontSet;
    editor_.fontSet->addRef();
    SetUpEditor(&editor, format.get(), EditMode::kEdit, false);
    auto* added = static_cast<FEDField*>(CreateLinkedObject(&editor, kKindField));
    added->identifier = 5;
    added->position = {0, 2, 10, 3};
    formats::Format* made = nullptr;
    FEDObject* failed = nullptr;
    ASSERT_EQ(BuildFormat(&editor, file.get(), &made, &failed), kStatusOk);
    const FormatRef built(made);
    const formats::FormatFile* newFile = formats::Format::getFormatFile(made);
    ASSERT_NE(newFile, file.get());
    ASSERT_EQ(newFile->getFieldCount(), 6);
    EXPECT_EQ(newFile->flags() &
                  (formats::kFormatFileCompatibilityCancelled | formats::kFormatFileScrambled),
              file->flags() &
                  (formats::kFormatFileCompatibilityCancelled | formats::kFormatFileScrambled));
    EXPECT_EQ(newFile->protectionValue(), row.protectedFile ? 0x3C5A : 0);
    EXPECT_EQ(ProtectionItemOf(*newFile), was);
  }
}

// The real engine: a database the engine probe loaded, its format file
// open and its card layout read.
class FormatLoadingOnTheEngine : public testing::Test {
 protected:
  void load(const std::string& options = {}) {
    ui_test::EnsureUiThread();
    formattest::WriteSampleForEngine();  // registers the engine
    const std::string base = formats_test::LoadCardDatabase(options);
    file_.reset(formats::FormatFile::create());
    ASSERT_EQ(file_->open(base.c_str(), nullptr, 0, false, nullptr, &conversation_),
              COMMAND_PENDING);
    ASSERT_EQ(WaitForConversation(conversation_, nullptr), kStatusOk);
    card_.reset(formats::Format::create(file_.get(), u""));
    RFORMAT* request = nullptr;
    ASSERT_EQ(card_->startLoad(&request), COMMAND_PENDING);
    ASSERT_EQ(WaitForConversation(request, nullptr), kStatusOk);
    request->Release();
  }
  void TearDown() override {
    card_.reset();
    file_.reset();
    if (conversation_ != nullptr) formattest::ReleaseAndEndEngine(conversation_);
  }

  FileRef file_;
  FormatRef card_;
  RFORMATFILE* conversation_ = nullptr;
};

// The card layout the engine probe made of a three-column file, read into
// the editor as the designer reads it, built again.
TEST_F(FormatLoadingOnTheEngine, TheCardLayoutOfALoadedDatabaseBuildsAgainAsItWas) {
  ASSERT_NO_FATAL_FAILURE(load());
  {
    FormatEditor editor;
    editor.fontSet = CreateFontSet(0, DefaultFontSetDescription(), false);
    SetUpEditor(&editor, card_.get(), EditMode::kEdit, false);
    EXPECT_EQ(editor.pageRight, 60);
    EXPECT_EQ(editor.pageBottom, 3);
    for (int16_t number = 1; number <= 3; ++number) {
      const FEDField* field = FindFieldByIdentifier(&editor, number);
      ASSERT_NE(field, nullptr);
      EXPECT_TRUE(field->isLive());
      EXPECT_EQ(field->position, (CellRect{0, number - 1, 60, number}));
    }
    EXPECT_EQ(std::string(FindFieldByIdentifier(&editor, 2)->name), "colour");
    FormatItemBlock block;
    FEDObject* failed = nullptr;
    ASSERT_EQ(BuildFormatItemBlock(&editor, &block, &failed), kStatusOk);
    // The engine writes its items unnumbered and unpadded; the built ones
    // are numbered and even, and show what the engine's show.
    const std::vector<uint8_t> blob = test::BlobOf(block, 60, 3);
    const FormatRef built(formats::Format::create(file_.get(), u""));
    ASSERT_EQ(formats::ReadFormatBlob(built.get(), blob.data(), blob.size()), kStatusOk);
    ASSERT_EQ(built->itemObjects().size(), card_->itemObjects().size());
    for (size_t i = 0; i < built->itemObjects().size(); ++i) {
      SCOPED_TRACE(i);
      const auto* was = dynamic_cast<const formats::FieldItem*>(card_->itemObjects()[i].get());
      const auto* now = dynamic_cast<const formats::FieldItem*>(built->itemObjects()[i].get());
      ASSERT_NE(now, nullptr);
      EXPECT_EQ(now->fieldNumber(), was->fieldNumber());
      EXPECT_EQ(now->rectangle(), was->rectangle());
      EXPECT_EQ(now->label(), was->label());
      EXPECT_EQ(now->item().flags(), was->item().flags());
      EXPECT_EQ(now->item().value1(), i);
      EXPECT_EQ(now->item().bytes.size() % 2, 0u);
    }
  }
}

// The card layout the engine probe made with a barcode merge block and a
// picture button, read into a duplicate's editor and built for its save:
// every item comes back, the button with its picture and the barcode block
// with its control.
TEST_F(FormatLoadingOnTheEngine, ADuplicateOfACardWithABarcodeAndAButtonBuilds) {
  ASSERT_NO_FATAL_FAILURE(load("--barcode notes --button Next"));
  {
    FormatEditor editor;
    editor.fontSet = CreateFontSet(0, DefaultFontSetDescription(), false);
    SetUpEditor(&editor, card_.get(), EditMode::kDuplicate, false);
    FormatItemBlock block;
    FEDObject* failed = nullptr;
    ASSERT_EQ(BuildFormatItemBlock(&editor, &block, &failed), kStatusOk);
    ASSERT_EQ(block.items.size(), card_->items().size());
    int pictures = 0;
    int controls = 0;
    for (size_t i = 0; i < block.items.size(); ++i) {
      SCOPED_TRACE(i);
      const formats::LayoutItemData& was = card_->items()[i];
      EXPECT_EQ(block.items[i].tag(), was.tag());
      // The barcode block keeps its control and the block it is stored in.
      EXPECT_EQ(block.items[i].flags() & formats::kItemHasControl,
                was.flags() & formats::kItemHasControl);
      ASSERT_EQ(block.items[i].hasControl, was.hasControl);
      if (was.hasControl) {
        ++controls;
        EXPECT_EQ(block.items[i].control, was.control);
      }
      ASSERT_EQ(block.items[i].hasPicture, was.hasPicture);
      if (!was.hasPicture) continue;
      // The button's 8-bit picture keeps its pixels through the copy.
      ++pictures;
      EXPECT_EQ(block.items[i].picture.tag, was.picture.tag);
      EXPECT_EQ(block.items[i].picture.body, was.picture.body);
    }
    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(controls, 1);
    // The checks of the save find nothing to ask or repair, and the built
    // layout keeps the card's size: the body ends where it did.
    test::ScriptedBoxes boxes;
    ASSERT_TRUE(CheckLayoutForSave(&editor));
    EXPECT_TRUE(boxes.take().empty());
    formats::Format* made = nullptr;
    ASSERT_EQ(BuildFormat(&editor, file_.get(), &made, &failed), kStatusOk);
    const FormatRef built(made);
    EXPECT_EQ(built->header().width, card_->header().width);
    EXPECT_EQ(built->header().height, card_->header().height);
    for (size_t i = 0; i < std::size(card_->header().bandHeights); ++i)
      EXPECT_EQ(built->header().bandHeights[i], card_->header().bandHeights[i]) << i;
    // Its static bottom is the button's bottom row, the end of the body.
    EXPECT_EQ(built->header().headerValue3, card_->header().height);
    EXPECT_EQ(built->header().layoutFlags, card_->header().layoutFlags);
    EXPECT_EQ(built->header().headerValue8, card_->header().headerValue8);
    // The saved barcode block keeps the card's rectangle, where the record
    // draws the code, and its block is found by its number.
    const formats::LayoutItemData* code = formats::Format::findItemRecord(built.get(), 0x4000);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->tag(), kMergeItemTag);
    EXPECT_TRUE(code->hasControl);
    const formats::LayoutItemData* was = formats::Format::findItemRecord(card_.get(), 0x4000);
    for (size_t at = FieldLayoutItem::kLeftOffset; at <= FieldLayoutItem::kBottomOffset; at += 2)
      EXPECT_EQ(getLe16(code->bytes.data() + at), getLe16(was->bytes.data() + at)) << at;

    // The saved layout read into the designer again and saved gives the
    // same items byte for byte, with their pictures and control blocks.
    FormatEditor again;
    again.fontSet = CreateFontSet(0, DefaultFontSetDescription(), false);
    SetUpEditor(&again, built.get(), EditMode::kEdit, false);
    ASSERT_TRUE(CheckLayoutForSave(&again));
    EXPECT_TRUE(boxes.take().empty());
    formats::Format* remade = nullptr;
    ASSERT_EQ(BuildFormat(&again, file_.get(), &remade, &failed), kStatusOk);
    const FormatRef second(remade);
    ASSERT_EQ(second->items().size(), built->items().size());
    for (size_t i = 0; i < built->items().size(); ++i) {
      SCOPED_TRACE(i);
      const formats::LayoutItemData& first = built->items()[i];
      const formats::LayoutItemData& next = second->items()[i];
      EXPECT_EQ(next.bytes, first.bytes);
      EXPECT_EQ(next.hasControl, first.hasControl);
      EXPECT_EQ(next.control, first.control);
      EXPECT_EQ(next.hasPicture, first.hasPicture);
      EXPECT_EQ(next.picture.body, first.picture.body);
    }
  }
}

}  // namespace
}  // namespace norvane::designer
