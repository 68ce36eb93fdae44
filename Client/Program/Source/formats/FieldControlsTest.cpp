/*
 * Checks that option controls described inside a layout's blob are made for the right fields and
 * painted with the field's value as the chosen option. The fixture writes a format file and a
 * layout as bytes, reads both back through the blob readers and then installs the control hooks,
 * so the tests go through the reading path instead of hand-made objects. The paint test draws on a
 * recording device and judges the result by the calls it kept.
 */
#include "Client/Program/Source/formats/FieldControls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/formats/DrawingSurface.h"
#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/OptionListControl.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::formats {
namespace {

using formats_test::Bytes;

// The body of an 'h' block: field, the three part lengths, the parts.
Bytes ControlBlock(int16_t field, const std::string& kind, const std::string& list,
                   const Bytes& settings) {
  // Two 16-bit and two 32-bit little-endian numbers fill the 12 bytes, and the parts follow
  // without terminators, so the lengths alone separate them. For field 2 below the body is 12 + 12
  // + 10 + 1 = 35 bytes.
  Bytes body(12);
  putLe16(body.data(), static_cast<uint16_t>(field));
  putLe16(body.data() + 2, static_cast<uint16_t>(kind.size()));
  putLe32(body.data() + 4, static_cast<uint32_t>(list.size()));
  putLe32(body.data() + 8, static_cast<uint32_t>(settings.size()));
  body.insert(body.end(), kind.begin(), kind.end());
  body.insert(body.end(), list.begin(), list.end());
  body.insert(body.end(), settings.begin(), settings.end());
  return body;
}

// Fields 0 to 3, field 3 with the native list "A=Alpha B=Beta"; a layout
// whose fields 1 to 3 carry controls from 'h' blocks (field 1's names no
// known kind; field 2 has a label, which its value follows; field 3's
// block holds no list of its own) and whose field 0 is plain text.
class FieldControlsOnAFace : public formats_test::FaceTest {
 protected:
  void SetUp() override {
    FaceTest::SetUp();
    const uint8_t attributes[] = {0x80, 0x80, 0x80, 0x80};
    const char names[] = "ID\0Answer\0Colours\0Town\0";
    const std::string native = "A=Alpha B=Beta";
    const Bytes fields = WrittenBlob([&](BlobWriter* w) {
      // Each name carries its own zero byte, so one is taken off sizeof to drop the extra zero
      // that ends the literal.
      WriteFieldTableItem(w, -1, format_file_blob::kNewFormatFileFlags, attributes, 4,
                          reinterpret_cast<const uint8_t*>(names), sizeof names - 1);
      // Field 3's native list goes in as its number, the length 14 and the text.
      const size_t p = w->beginItem(format_file_blob::kFieldPicturesTag);
      w->put16(1);
      w->put16(3);
      w->put32(static_cast<uint32_t>(native.size()));
      w->putBytes(reinterpret_cast<const uint8_t*>(native.data()), native.size());
      w->endItem(p);
    });
    formatFile_.reset(FormatFile::create());
    ASSERT_EQ(ReadFormatFileBlob(fields.data(), fields.size(), formatFile_.get()), kStatusOk);
    formatFile_->selectTermRules();

    formats_test::LayoutWriter writer(40, 8);
    writer.field(0, 0, 0, 40, 1);
    writer.controlledField(1, 0, 1, 40, 2);
    writer.controlledField(2, 0, 2, 40, 4, "Answer: ");
    writer.controlledField(3, 0, 4, 40, 6);
    const std::vector<Bytes> blocks = {
        ControlBlock(1, "Slider", "1 2 3", {}),
        ControlBlock(2, "RadioButtons", "Y=Yes N=No", {kOptionsTable}),
        ControlBlock(3, "CheckBoxes", "", {kOptionsList}),
    };
    Bytes blob = writer.blob();
    for (const Bytes& block : blocks) {
      blob.push_back(format_blob::kFieldControlTag);
      // The length is written through an offset because resize may move the bytes. It counts the
      // tag and itself too, so the 35-byte body of field 2 is stored with 40.
      const size_t at = blob.size();
      blob.resize(at + 4);
      putLe32(blob.data() + at, static_cast<uint32_t>(block.size() + 5));
      blob.insert(blob.end(), block.begin(), block.end());
    }
    layout_.reset(Format::create(formatFile_.get(), u"Face"));
    ASSERT_EQ(ReadFormatBlob(layout_.get(), blob.data(), blob.size()), kStatusOk);
    InstallFieldControls();
  }
  void TearDown() override {
    // The hooks are not members of the fixture and would outlive its objects, so they are cleared
    // before the base class is torn down.
    InstallFieldControlLookup(nullptr);
    InstallFieldControlPainter(nullptr);
    FaceTest::TearDown();
  }
  OptionListControl* optionsOf(int field) {
    // Gives null both for a missing control and for one of another type, so tests must check the
    // pointer before using it.
    return dynamic_cast<OptionListControl*>(Format::getFieldControl(layout_.get(), field));
  }
};

TEST_F(FieldControlsOnAFace, FieldItemsTakeTheirControlsFromTheirBlocks) {
  OptionListControl* answer = optionsOf(2);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->kind(), kOptionRadioButtons);
  EXPECT_EQ(answer->field(), 2);
  EXPECT_EQ(answer->formatFile(), formatFile_.get());
  EXPECT_EQ(answer->layout(), kOptionsTable);
  EXPECT_FALSE(answer->listIsNative());
  ASSERT_EQ(answer->optionCount(), 2);
  EXPECT_EQ(answer->shownLabel(1), u"No");
  EXPECT_EQ(Format::getFieldControl(layout_.get(), 2), answer)
      << "the layout holds the control it made";

  OptionListControl* colours = optionsOf(3);
  ASSERT_NE(colours, nullptr);
  EXPECT_EQ(colours->kind(), kOptionCheckBoxes);
  EXPECT_TRUE(colours->listIsNative()) << "a block without a list takes the field's own";
  EXPECT_EQ(colours->layout(), kOptionsList);
  ASSERT_EQ(colours->optionCount(), 2);
  EXPECT_EQ(colours->optionCode(1), u"B");
  EXPECT_EQ(colours->shownLabel(0), u"Alpha");

  EXPECT_EQ(Format::getFieldControl(layout_.get(), 1), nullptr) << "an unknown kind";
  EXPECT_TRUE(Format::hasFieldControl(layout_.get(), 1));
  EXPECT_EQ(Format::getFieldControl(layout_.get(), 0), nullptr) << "a plain field";
}

TEST_F(FieldControlsOnAFace, ThePainterDrawsTheFieldsValueAsTheChosenOption) {
  ui_test::EnsureUiThread();
  // The values stand in field order: field 2 holds N and field 3 holds B, in both cases the second
  // code of the list, so index 1 is the option expected to be chosen.
  TextGenerator* generator = generatorWith({"", "", "N", "B"}, 2);
  const DcHandle dc = CreateRecordingDc(400, 200, 96);
  DrawingSurface surface;
  surface.init(dc);
  FontSet* set = layout_->getFontSet();
  ASSERT_NE(set, nullptr);
  const auto drawn = [&](int field, const Rect& rect) {
    // The device keeps its calls from one painting to the next, so the calls made earlier are
    // counted first and skipped below.
    const size_t before = RecordedCalls(dc).size();
    EXPECT_TRUE(PaintOptionFieldControl(&surface, rect, generator, set, 0, field));
    const std::vector<std::string> calls = RecordedCalls(dc);
    std::vector<std::string> marks;
    for (size_t i = before; i < calls.size(); ++i) {
      if (calls[i].rfind("Ellipse", 0) == 0 || calls[i].rfind("Rectangle", 0) == 0 ||
          calls[i].rfind("LineTo", 0) == 0)
        marks.push_back(calls[i]);
    }
    return marks;
  };
  // Option buttons: two circles, the second with its dot.
  const std::vector<std::string> answer = drawn(2, Rect{0, 20, 400, 60});
  // Two outlines and one dot make three; a third ellipse would also be missing if the value
  // matched no option.
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[0].rfind("Ellipse", 0), 0u);
  EXPECT_EQ(answer[1].rfind("Ellipse", 0), 0u);
  EXPECT_EQ(answer[2].rfind("Ellipse", 0), 0u) << "the dot of the chosen option";
  OptionListControl* options = optionsOf(2);
  EXPECT_FALSE(options->options()[0].chosen);
  EXPECT_TRUE(options->options()[1].chosen);
  // Check boxes one a row, the second crossed.
  const std::vector<std::string> colours = drawn(3, Rect{0, 60, 400, 100});
  // The line at index 2 shows that the cross comes after two earlier marks, one for each option's
  // box.
  ASSERT_EQ(colours.size(), 4u);
  EXPECT_EQ(colours[2].rfind("LineTo", 0), 0u);
  EXPECT_EQ(optionsOf(3)->options()[1].y,
            optionsOf(3)->options()[0].y + set->words[kWordLineHeight]);

  // False tells the caller that no control was drawn, here and for field 1, whose block names an
  // unknown kind.
  EXPECT_FALSE(PaintOptionFieldControl(&surface, Rect{0, 0, 400, 20}, generator, set, 0, 0))
      << "a plain field is drawn as text";
  EXPECT_FALSE(PaintOptionFieldControl(&surface, Rect{0, 20, 400, 40}, generator, set, 0, 1))
      << "a block that made no control";
  DeleteDC(dc);
}

}  // namespace
}  // namespace norvane::formats
