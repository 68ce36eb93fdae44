/*
 * Checks the format definition stream from both ends: layouts are built in the fixture's editor,
 * written to bytes, and those bytes are compared at fixed offsets, damaged, or read into a scratch
 * editor. Written and Loaded carry each case between editor and bytes, and ListOf turns the linked
 * list into a vector that can be indexed. Because a new object goes to the head of the list, one
 * write and read reverses the order and a second restores it, which is why several tests read
 * twice before comparing bytes. Failure cases check both the HRESULT and that the caller's pointer
 * ends up null.
 */
#include "Client/Program/Source/designer/FormatDefinition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/CollatingSequence.h"
#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/designer/FEDObject.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/ViewControl.h"
#include "Client/Program/Source/formats/BarcodeFieldControl.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/FormatPicture.h"
#include "Client/Program/Source/search/ClientTermRules.h"
#include "Client/Program/Source/search/RulesTextWriter.h"
#include "Client/Program/Source/services/text/WideTextBuffer.h"
#include "Engine/storage/shared/TermRules.h"

namespace norvane::designer {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies rather than casts, because the counts need not be aligned: the first text count lies at
// 284 + 2 + 228 = 514, which is no multiple of four. Nothing checks the offset, so the caller must
// leave four bytes after it.
uint32_t At32(const Bytes& bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
// that returns bytes.
Bytes Written(const FormatEditor& editor, bool selectionOnly) {
  IStream* stream = nullptr;
  EXPECT_EQ(CreateMemoryStream({}, &stream), S_OK);
  EXPECT_EQ(WriteFormatDefinition(&editor, stream, selectionOnly), S_OK);
  Bytes bytes;
  // Writing leaves the position at the end, so without the seek the read would give no bytes.
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(ReadStreamToEnd(stream, &bytes), S_OK);
  stream->Release();
  return bytes;
}

// Hands the HRESULT back unchecked, since some callers want a failure. The stream gets its own
// copy of the bytes, so one buffer can be loaded, altered and loaded again.
HRESULT Loaded(const Bytes& bytes, std::unique_ptr<FormatEditor>* out) {
  IStream* stream = nullptr;
  EXPECT_EQ(CreateMemoryStream(bytes, &stream), S_OK);
  const HRESULT hr = LoadFormatDefinition(stream, out);
  stream->Release();
  return hr;
}

// The pointers are borrowed from the editor and hold only as long as it does. List order is stream
// order for a write.
std::vector<FEDObject*> ListOf(const FormatEditor& editor) {
  std::vector<FEDObject*> list;
  for (FEDObject* o = editor.objects; o != nullptr; o = o->next) list.push_back(o);
  return list;
}

// Rules are compared by their text, as reading builds a new object whose address says nothing. A
// length of zero or less gives an empty string, which callers must rule out before they take two
// equal texts as proof.
std::u16string RulesTextOf(TermRules* rules) {
  WideTextBuffer text;
  const int length = WriteTermRulesText(rules, &text, 1);
  return length > 0 ? std::u16string(text.text(), static_cast<size_t>(length)) : u"";
}

// The name of the control a data object carries, empty for none.
std::string ControlNameOf(const FEDObject* object) {
  // The cast is unchecked: pass only fields and merges, the kinds that have a fieldControl.
  const auto* data = static_cast<const FEDDataObject*>(object);
  return data->fieldControl ? std::string(data->fieldControl->controlName()) : std::string();
}

class FormatDefinitionTest : public test::DesignerTest {
 protected:
  // The new object belongs to editor_, whose destructor deletes it, so tests keep plain pointers
  // and free nothing.
  FEDObject* add(int kind, CellRect position) {
    FEDObject* object = CreateLinkedObject(&editor_, kind);
    object->position = position;
    return object;
  }

  // One object of every kind, with what each kind carries of its own.
  void fillLayout() {
    // Values differ from what InitEditorGeometry sets, so a setting lost on the way shows up as a
    // mismatch instead of passing by default.
    editor_.pageRight = 40;
    editor_.pageBottom = 20;
    editor_.pageHeadingRows = 2;
    editor_.pageFootingRows = 1;
    editor_.flags2 = 0x9;
    FEDObject* text = add(kKindText, {1, 1, 6, 2});
    text->setText(u"Name:");
    text->styleFlags = kObjectOwnStyle;
    text->style.colour[0] = 0x123456;
    add(kKindLine, {0, 3, 30, 4});
    auto* field = static_cast<FEDField*>(add(kKindField, {7, 1, 20, 2}));
    field->identifier = 4;
    field->name = new char[5]{'N', 'A', 'M', 'E', 0};
    field->fieldType = kFieldImage;
    field->indexing = 2;
    field->setText(u"");  // an empty caption, not none
    const char view[] = "view";
    field->viewSettings = GlobalFromBytes(view, sizeof view);
    // Counts the field's use of the block. Blocks go with their last use, so the handle must be
    // counted before the field is deleted.
    ThingUse(kThingGlobal, reinterpret_cast<ThingHandle>(field->viewSettings));
    auto* merge = static_cast<FEDMerge*>(add(kKindMerge, {1, 5, 30, 7}));
    merge->setText(u"{NAME} lives here");
    merge->mergeFlags = kMergeAutomaticHeight | kMergeNewPage;
    auto* button = static_cast<FEDButton*>(add(kKindButton, {1, 8, 5, 9}));
    // A button's text is a list of strings. The literal's own closing zero follows the one written
    // after B, and that double zero marks the end of the list.
    button->setText(u"A\0B\0");
    button->pictureWidth = 3;
    add(kKindGraphic, {20, 8, 25, 12});
  }
};

// The deleted object stays linked in the editor, so the object count of 0 shows that the writer
// skips it by its flag. The twelve bytes after the header are three 32-bit values.
TEST_F(FormatDefinitionTest, EmptyLayoutStillCarriesEverySection) {
  editor_.pageRight = 12;
  FEDObject* gone = add(kKindText, {0, 0, 3, 1});
  gone->flags |= kObjectDeleted;
  const Bytes bytes = Written(editor_, false);
  // Header, no object, the validation-text count, the print marker and the
  // rules count.
  ASSERT_EQ(bytes.size(), kDefinitionHeaderSize + 12);
  EXPECT_EQ(At32(bytes, 0), 0u);
  EXPECT_EQ(At32(bytes, 12), 12u);
  EXPECT_EQ(At32(bytes, 32), 1u);

  std::unique_ptr<FormatEditor> read;
  ASSERT_EQ(Loaded(bytes, &read), S_OK);
  EXPECT_EQ(read->objects, nullptr);
  EXPECT_EQ(read->pageRight, 12);
  ASSERT_NE(read->fontSet, nullptr);
}

TEST_F(FormatDefinitionTest, WithoutFontSetWritesZeroAndReadsNone) {
  // The pointer must be cleared after the release, because the editor's destructor releases
  // fontSet as well.
  FontSet::release(editor_.fontSet);
  editor_.fontSet = nullptr;
  const Bytes bytes = Written(editor_, false);
  EXPECT_EQ(At32(bytes, 32), 0u);
  std::unique_ptr<FormatEditor> read;
  ASSERT_EQ(Loaded(bytes, &read), S_OK);
  EXPECT_EQ(read->fontSet, nullptr);
}

// The selected object stands between two others, so neither taking the head nor taking the tail of
// the list would pass.
TEST_F(FormatDefinitionTest, SelectionOnlyWritesTheSelectedRecord) {
  add(kKindText, {0, 0, 2, 1})->setText(u"one");
  FEDObject* two = add(kKindText, {0, 1, 2, 2});
  two->setText(u"two");
  add(kKindText, {0, 2, 2, 3})->setText(u"three");
  two->flags |= kObjectSelected;
  const Bytes bytes = Written(editor_, true);
  EXPECT_EQ(At32(bytes, 0), 1u);
  std::unique_ptr<FormatEditor> read;
  ASSERT_EQ(Loaded(bytes, &read), S_OK);
  const auto list = ListOf(*read);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(std::u16string(list[0]->text), u"two");
  EXPECT_EQ(list[0]->position, (CellRect{0, 1, 2, 2}));
}

TEST_F(FormatDefinitionTest, ReadsBackEveryKindInReverseOrder) {
  fillLayout();
  // Set to nonzero values so that the zeros expected after reading prove that the reader drops
  // them.
  auto* field = FindFieldByIdentifier(&editor_, 4);
  field->fieldOrder = 5;
  field->tabPosition = 3;
  const Bytes first = Written(editor_, false);
  // The pushbutton's list "A", "B" counts both strings with terminators.
  const Bytes button = [] {
    FormatEditor scratch;
    auto* b = static_cast<FEDButton*>(CreateLinkedObject(&scratch, kKindButton));
    b->setText(u"A\0B\0");
    return Written(scratch, false);
  }();
  // A, zero, B, zero make four units; the extra zero that closes the list is not counted.
  EXPECT_EQ(At32(button, kDefinitionHeaderSize + 2 + kObjectCommonSize), 4u);

  std::unique_ptr<FormatEditor> read;
  ASSERT_EQ(Loaded(first, &read), S_OK);
  const auto original = ListOf(editor_);
  const auto list = ListOf(*read);
  ASSERT_EQ(list.size(), original.size());
  for (size_t i = 0; i < list.size(); ++i) {
    // Index 0 of the read list matches the last of the original. With six objects, list[4] matches
    // original[1], the button, which was added fifth.
    const FEDObject* was = original[original.size() - 1 - i];
    SCOPED_TRACE(was->kind());
    EXPECT_EQ(list[i]->flags, was->flags);
    EXPECT_EQ(list[i]->position, was->position);
    EXPECT_EQ(std::memcmp(&list[i]->style, &was->style, sizeof(ObjectStyle)), 0);
    EXPECT_EQ(list[i]->textLength(list[i]->text), was->textLength(was->text));
  }
  auto* readField = FindFieldByIdentifier(read.get(), 4);
  ASSERT_NE(readField, nullptr);
  EXPECT_STREQ(readField->name, "NAME");
  EXPECT_EQ(readField->fieldType, kFieldImage);
  EXPECT_EQ(readField->indexing, 2);
  // A null text means no caption and an empty one means a blank caption, so the pointer and its
  // first unit are checked apart.
  ASSERT_NE(readField->text, nullptr);
  EXPECT_EQ(readField->text[0], u'\0');
  EXPECT_EQ(readField->fieldOrder, 0);
  EXPECT_EQ(readField->tabPosition, 0);
  ASSERT_NE(readField->viewSettings, nullptr);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(readField->viewSettings)), "view");
  GlobalUnlock(readField->viewSettings);
  EXPECT_EQ(read->pageHeadingRows, 2);
  EXPECT_EQ(read->pageFootingRows, 1);
  EXPECT_EQ(read->flags2 & 0xF, 0x9);
  const auto* readButton = static_cast<const FEDButton*>(list[4]);
  ASSERT_EQ(readButton->kind(), kKindButton);
  // The length is given because a string built from the pointer alone would end at the zero after
  // A.
  EXPECT_EQ(std::u16string(readButton->text, 4), std::u16string(u"A\0B\0", 4));
  EXPECT_EQ(readButton->pictureWidth, 3);

  // Read twice, the order is the first again, and so are the bytes but for
  // the field's order and tab position.
  std::unique_ptr<FormatEditor> again;
  ASSERT_EQ(Loaded(Written(*read, false), &again), S_OK);
  // The first stream carried 5 and 3 here while the reread editor holds zeros, so the original is
  // cleared before the bytes are compared.
  field->fieldOrder = 0;
  field->tabPosition = 0;
  EXPECT_EQ(Written(*again, false), Written(editor_, false));
}

TEST_F(FormatDefinitionTest, BadStreamsFailAndLeaveNoEditor) {
  fillLayout();
  const Bytes good = Written(editor_, false);
  // The first record is the graphic, added last and so at the head of the list. Its first text
  // count follows the 16-bit flags and the common record.
  const size_t firstRecord = kDefinitionHeaderSize;
  const size_t firstText = firstRecord + 2 + kObjectCommonSize;
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    bool word;
    HRESULT result;
  };
  // A bad kind and a bad count fail with different codes. The text count of 0x40000000 units would
  // need 0x80000000 bytes, more than a signed 32-bit size can hold, so the check must not wrap.
  const Case cases[] = {
      {"kind 0", firstRecord, 0x0000, false, E_OUTOFMEMORY},
      {"kind 7", firstRecord, 0x0007, false, E_OUTOFMEMORY},
      {"object count past the bytes", 0, 0x7FFFFFFF, true, kDefinitionStreamShort},
      {"text count past the bytes", firstText, 0x40000000, true, kDefinitionStreamShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    if (c.word)
      std::memcpy(bad.data() + c.offset, &c.value, 4);
    else
      bad[c.offset] = static_cast<uint8_t>(c.value);
    std::unique_ptr<FormatEditor> read;
    EXPECT_EQ(Loaded(bad, &read), c.result);
    EXPECT_EQ(read, nullptr);
  }
  // Every proper prefix must fail, from no bytes at all to one byte short. No section at the end
  // is therefore optional, and a new one would have to keep to this.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::unique_ptr<FormatEditor> read;
    EXPECT_TRUE(FAILED(Loaded(Bytes(good.begin(), good.begin() + cut), &read))) << cut;
    EXPECT_EQ(read, nullptr) << cut;
  }
}

TEST_F(FormatDefinitionTest, AButtonListWhoseLastStringLacksItsTerminatorIsClosed) {
  FormatEditor scratch;
  static_cast<FEDButton*>(CreateLinkedObject(&scratch, kKindButton))->setText(u"AB\0");
  Bytes bytes = Written(scratch, false);
  const size_t count = kDefinitionHeaderSize + 2 + kObjectCommonSize;
  // The three units are A, B and the terminator.
  ASSERT_EQ(At32(bytes, count), 3u);
  // Damaged: the count leaves out the terminator, so "AB" ends the units.
  bytes[count] = 2;
  // Skips the four bytes of the count and the four of "AB", then removes the two of the terminator
  // so that the bytes agree with the lowered count.
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(count + 4 + 4),
              bytes.begin() + static_cast<std::ptrdiff_t>(count + 4 + 6));
  std::unique_ptr<FormatEditor> read;
  ASSERT_EQ(Loaded(bytes, &read), S_OK);
  // The reader puts the missing terminator back, so the length is 3 again and walking the list
  // stops inside the buffer.
  EXPECT_EQ(read->objects->textLength(read->objects->text), 3);
}

TEST_F(FormatDefinitionTest, BitmapOfADepthNotHeldIsRefused) {
  FormatEditor scratch;
  CreateLinkedObject(&scratch, kKindGraphic);
  Bytes bytes = Written(scratch, false);
  // The graphic's extras after its two empty texts: width, height, form.
  const size_t form = kDefinitionHeaderSize + 2 + kObjectCommonSize + 8 + 8;
  // All bits set means that the graphic holds no picture; the four bytes are replaced below by a
  // form with a bitmap after it.
  ASSERT_EQ(At32(bytes, form), 0xFFFFFFFFu);
  Bytes record(28, 0);
  const uint32_t zero = 0;
  // Eight pixels at 8 bits take 8 bytes a row, and two rows give the 16 bytes that follow. The
  // sizes agree, so the depth alone is left to be refused.
  const int32_t width = 8, height = 2, widthBytes = 8;
  const uint16_t planes = 1, bits = 8;
  std::memcpy(record.data(), &zero, 4);
  std::memcpy(record.data() + 8, &width, 4);
  std::memcpy(record.data() + 12, &height, 4);
  std::memcpy(record.data() + 16, &widthBytes, 4);
  std::memcpy(record.data() + 20, &planes, 2);
  std::memcpy(record.data() + 22, &bits, 2);
  // Form 0, the BITMAP record, 16 bytes of bits.
  record.insert(record.end(), {16, 0, 0, 0});
  record.insert(record.end(), 16, 0xAA);
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(form),
              bytes.begin() + static_cast<std::ptrdiff_t>(form) + 4);
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(form), record.begin(), record.end());
  std::unique_ptr<FormatEditor> read;
  EXPECT_EQ(Loaded(bytes, &read), E_OUTOFMEMORY);
  EXPECT_EQ(read, nullptr);

  // The same at 1 bit per pixel is made.
  const uint16_t mono = 1;
  // Offset 18 in the BITMAP record is the bits per pixel, written at 22 in record, where the form
  // takes the first four bytes. Row width and byte count stay as they were.
  std::memcpy(bytes.data() + form + 4 + 18, &mono, 2);
  ASSERT_EQ(Loaded(bytes, &read), S_OK);
  const auto* graphic = static_cast<const FEDPictureObject*>(read->objects);
  EXPECT_NE(graphic->picture->bitmap(), 0u);
}

}  // namespace
}  // namespace norvane::designer

namespace norvane::designer {
namespace {

TEST_F(FormatDefinitionTest, CollatingRulesTravelAsTheirTextAndBadTextFails) {
  editor_.collatingKind = 1;
  TermRules* rules = CreateTermRules(1, true);
  ASSERT_NE(rules, nullptr);
  SetCollatingRules(&editor_, rules, rules);
  // Gives up the creator's reference; the editor keeps its own for each of the two pointers.
  rules->release();
  const std::u16string text = RulesTextOf(editor_.collatingRules);
  ASSERT_FALSE(text.empty());
  const Bytes bytes = Written(editor_, false);
  // The rules close the stream: their count, then the units.
  const size_t rulesAt = bytes.size() - text.size() * 2 - 4;
  EXPECT_EQ(At32(bytes, kDefinitionHeaderSize - 4), 1u);
  EXPECT_EQ(At32(bytes, rulesAt), text.size());

  std::unique_ptr<FormatEditor> read;
  ASSERT_EQ(Loaded(bytes, &read), S_OK);
  EXPECT_EQ(read->collatingKind, 1u);
  ASSERT_NE(read->collatingRules, nullptr);
  // One text serves both pointers, so reading must share a single object between them and not
  // build two.
  EXPECT_EQ(read->secondaryRules, read->collatingRules);
  EXPECT_EQ(RulesTextOf(read->collatingRules), text);
  EXPECT_EQ(Written(*read, false), bytes);

  // A text the rules reader refuses: a duplicated item on one line.
  const std::u16string broken = u"A a a\r\nB b b b\r\n";
  Bytes bad(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(rulesAt));
  const uint32_t count = static_cast<uint32_t>(broken.size());
  bad.insert(bad.end(), reinterpret_cast<const uint8_t*>(&count),
             reinterpret_cast<const uint8_t*>(&count) + 4);
  for (char16_t unit : broken) bad.insert(bad.end(), {uint8_t(unit), uint8_t(unit >> 8)});
  EXPECT_EQ(Loaded(bad, &read), E_FAIL);
  // The pointer still held the editor from the good read, so this also shows that a failed load
  // clears what was there.
  EXPECT_EQ(read, nullptr);
}

TEST_F(FormatDefinitionTest, FieldControlsTravelInTheirStreamForm) {
  auto* field = static_cast<FEDField*>(add(kKindField, {0, 0, 5, 1}));
  field->identifier = 2;
  const uint8_t list[] = {'Y', 'e', 's', 2, 'N', 'o'};
  field->fieldControl = AdoptFieldControl(formats::CreateFieldControl(
      false, "CheckBoxes", list, sizeof list, false, nullptr, 0, nullptr, 2));
  auto* merge = static_cast<FEDMerge*>(add(kKindMerge, {0, 2, 9, 4}));
  merge->fieldControl = AdoptFieldControl(
      formats::CreateFieldControl(true, "Code39", nullptr, 0, false, nullptr, 0, nullptr, -1));
  // A field without a control stands beside the two that have one, so its absence must survive the
  // trip too.
  add(kKindField, {0, 5, 5, 6})->identifier = 3;
  ASSERT_TRUE(field->fieldControl && merge->fieldControl);

  const Bytes bytes = Written(editor_, false);
  std::unique_ptr<FormatEditor> read;
  ASSERT_EQ(Loaded(bytes, &read), S_OK);
  const auto objects = ListOf(*read);
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(ControlNameOf(objects[0]), "CheckBoxes");
  EXPECT_EQ(ControlNameOf(objects[1]), "Code39");
  EXPECT_EQ(ControlNameOf(objects[2]), "");
  // Written again, the controls give the same bytes.
  std::unique_ptr<FormatEditor> again;
  ASSERT_EQ(Loaded(Written(*read, false), &again), S_OK);
  EXPECT_EQ(Written(*again, false), bytes);
  // A stream cut inside a control fails and leaves nothing.
  for (size_t cut = kDefinitionHeaderSize; cut < bytes.size(); cut += 7) {
    EXPECT_TRUE(FAILED(Loaded(Bytes(bytes.begin(), bytes.begin() + cut), &read))) << cut;
    EXPECT_EQ(read, nullptr) << cut;
  }
}

}  // namespace
}  // namespace norvane::designer
