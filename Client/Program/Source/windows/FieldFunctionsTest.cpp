/*
 * Checks that a field number leads to the right handler: first that FieldKindOf classifies each
 * field, then that the handler table serves an installed handler and falls back to the default.
 * The FieldKinds fixture writes a format file and a format as blobs, reads them back and hands
 * both to a window, so the classification runs on data that went through the readers.
 * CountingHandler records what reaches charInput, which shows how the base class translates
 * Unicode input. The handler table outlives a test, so a test that installs a handler must take it
 * out again.
 */
#include "Client/Program/Source/windows/FieldFunctions.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::windows {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fields 0 "Notes", 1 "Photo" (the file's picture field), 2 "Name",
// 3 "Object" (0xA0), 4 "Scan" (0x480), 5 "Colour" (its item carries a
// control), 6 "Loose" (0x20 without 0x80), each shown by an item.
class FieldKinds : public ::testing::Test {
 protected:
  // The format is created on the format file, so the file is read first; the window gets both only
  // when they are complete.
  void SetUp() override {
    ui_test::EnsureUiThread();
    data_ = PerWindow::create();
    ASSERT_NE(data_, nullptr);
    const std::uint8_t attributes[] = {0x80, 0x80, 0x80, 0xA0, 0x80, 0x80, 0x20};
    const char names[] = "Notes\0Photo\0Name\0Object\0Scan\0Colour\0Loose\0";
    const Bytes fields = WrittenBlob([&](BlobWriter* w) {
      // The literal ends in its own \0 plus the one the compiler adds; the - 1 drops the second,
      // leaving seven names with one terminator each.
      WriteFieldTableItem(w, 1, format_file_blob::kNewFormatFileFlags, attributes, 7,
                          reinterpret_cast<const std::uint8_t*>(names), sizeof names - 1);
      // Both picture fields carry the key bit 0x400.
      const std::uint16_t keyFields[] = {1, 4};
      WriteFieldListItem(w, 'i', keyFields, 2);
    });
    ASSERT_EQ(formats::ReadFormatFileBlob(fields.data(), fields.size(), file_.get()), kStatusOk);
    // The table gave field 4 only 0x80; the field list adds 0x400, and 0x80 | 0x400 is 0x480. The
    // picture row of the first test rests on this sum.
    ASSERT_EQ(file_->attributes(4), 0x480);
    formats_test::LayoutWriter writer(20, 10);
    for (std::int16_t field = 0; field < 7; ++field) {
      // Field 5 gets its item from the raw writer below, because that item must carry a field
      // control.
      if (field == 5) continue;
      writer.field(field, 0, field, 10, static_cast<std::int16_t>(field + 1));
    }
    writer.raw([](BlobWriter* w) { formats_test::WriteControlledFieldItem(w, 5, {0, 5, 10, 6}); });
    layout_.reset(formats::Format::create(file_.get(), u"Card"));
    const Bytes blob = writer.blob();
    ASSERT_EQ(formats::ReadFormatBlob(layout_.get(), blob.data(), blob.size()), kStatusOk);
    data_->setFormatFile(file_.get());
    data_->setFormat(layout_.get());
  }
  // The window drops both pointers before it is released, while file_ and layout_ still hold their
  // objects; those members are destroyed only after TearDown.
  void TearDown() override {
    data_->setFormat(nullptr);
    data_->setFormatFile(nullptr);
    data_->release();
  }

  PerWindow* data_ = nullptr;
  formats_test::FileRef file_{formats::FormatFile::create()};
  formats_test::FormatRef layout_;
};

TEST_F(FieldKinds, EachFieldGoesToTheHandlerOfItsKind) {
  struct Row {
    const char* name;
    int field;
    int kind;
  } rows[] = {
      {"attributes 0xA0: the object handler", 3, kFieldKindObject},
      {"attributes 0x480: the picture handler", 4, kFieldKindPicture},
      {"the file's picture field", 1, kFieldKindPicture},
      {"an item with a field control", 5, kFieldKindControl},
      {"a plain field: text", 2, kFieldKindText},
      {"the extra text: text", 0, kFieldKindText},
      {"the object bit of an undefined field: text", 6, kFieldKindText},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FieldKindOf(data_, row.field), row.kind);
  }
  // Without a format file only the item decides.
  auto* file = data_->formatFile;
  // The member is changed directly and put back below, so TearDown finds the window as SetUp left
  // it.
  data_->formatFile = nullptr;
  EXPECT_EQ(FieldKindOf(data_, 5), kFieldKindControl);
  // Field 3 is an object only by its attributes, which live in the format file; without the file
  // nothing but its plain item is left, hence text.
  EXPECT_EQ(FieldKindOf(data_, 3), kFieldKindText);
  data_->formatFile = file;
}

// Notes the characters it takes.
class CountingHandler final : public FieldFunctions {
 public:
  // Only charInput is overridden, so a call of unicodeCharInput on this class runs the base class
  // version and comes back here with the translated byte.
  int charInput(PerWindow*, std::uint32_t character, LParam) override {
    taken.push_back(character);
    return kInputDone;
  }
  std::vector<std::uint32_t> taken;
};

TEST_F(FieldKinds, AnInstalledHandlerServesItsKindAndTheDefaultServesTheRest) {
  CountingHandler text;
  EXPECT_EQ(InstallFieldFunctions(kFieldKindText, &text), nullptr);
  EXPECT_EQ(&FieldFunctionsFor(data_, 2), &text);
  EXPECT_EQ(&FieldFunctionsFor(data_, 4), &DefaultFieldFunctions());
  // Kinds run from 0 to 3, so 9 lies outside the table and must still give a usable handler.
  EXPECT_EQ(&FieldFunctionsOfKind(9), &DefaultFieldFunctions());
  // The default's Unicode input goes to charInput in the ANSI code page.
  EXPECT_EQ(text.unicodeCharInput(data_, 0x20AC, 0), kInputDone);
  // Windows-1252 holds the euro sign at byte 0x80, so the handler sees 0x80 and not 0x20AC.
  EXPECT_EQ(text.taken, std::vector<std::uint32_t>{0x80}) << "the euro sign";
  EXPECT_EQ(text.unicodeCharInput(data_, 0x0416, 0), kInputRefused) << "no ANSI form";
  EXPECT_EQ(text.unicodeCharInput(data_, 0x1F600, 0), kInputRefused);
  // Still one entry: the two refused characters were turned away before charInput was reached.
  EXPECT_EQ(text.taken.size(), 1u);
  // The handler is a local object, so it has to leave the table before the test returns, or the
  // table would keep a dangling pointer.
  EXPECT_EQ(InstallFieldFunctions(kFieldKindText, nullptr), &text);
  // The default refuses and answers "inside the selection".
  FieldFunctions& defaults = DefaultFieldFunctions();
  EXPECT_EQ(defaults.charInput(data_, 'a', 0), kInputRefused);
  EXPECT_EQ(defaults.keyDown(data_, 0x41, 0), kInputRefused);
  EXPECT_EQ(defaults.isInSelection(data_, 1, 1), 1);
  EXPECT_EQ(defaults.makeDataObject(data_), nullptr);
}

}  // namespace
}  // namespace norvane::windows
