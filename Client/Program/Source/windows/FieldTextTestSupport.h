#pragma once
// For the field-text editing tests of this folder: record 7 with fields 0
// to 3 in a layout of three 'F' items, drawn with 12-point Arial made on
// the fixed-metric device, and a field editor over each field. Field 1 is
// one line, field 2 several lines and indexed by default, field 3 always
// wholly indexed, its item allowing line breaks.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/FontSetDescription.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/windows/FieldTextCells.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::windows_test {

using windows::FieldEditorGeometry;
using windows::ReadFieldCells;

using formats_test::Bytes;

class FieldTextEditingTest : public formats_test::FaceTest {
 protected:
  static constexpr int kFieldWidth = 240;

  void SetUp() override {
    FaceTest::SetUp();
    formats::SetLineBreakFunction(nullptr);
    ui_test::EnsureUiThread();
    dc_ = CreateFixedMetricDc(400, 200, 96, 32);
    FontSetDescription d = DefaultFontSetDescription();
    for (StoredFont& font : d.fonts) font = formats_test::MakeStoredFont("Arial", -240);
    set_ = CreateFontSet(dc_, d, false);
    ASSERT_NE(set_, nullptr);
    useAttributes({0x80, 0x80, 0x82, 0x83});
    formats_test::LayoutWriter w(40, 12);
    w.field(1, 0, 0, 30, 1);
    w.field(2, 0, 1, 30, 6);
    w.raw([](BlobWriter* b) { acceptingNewLines(b, 3, 7, 9); });
    load(w);
  }
  void TearDown() override {
    formats::LineTable::instance().reset();
    FontSet::release(set_);
    DeleteDC(dc_);
    FaceTest::TearDown();
  }

  // The field table again with these attribute bytes for fields 0 to 3.
  void useAttributes(std::vector<uint8_t> attributes) {
    formatFile_.reset(formats::FormatFile::create());
    const char names[] = "ID\0Name\0Notes\0Town\0";
    const Bytes fields = WrittenBlob([&](BlobWriter* w) {
      WriteFieldTableItem(w, -1, format_file_blob::kNewFormatFileFlags, attributes.data(), 4,
                          reinterpret_cast<const uint8_t*>(names), sizeof names - 1);
    });
    ASSERT_EQ(formats::ReadFormatFileBlob(fields.data(), fields.size(), formatFile_.get()),
              kStatusOk);
    formatFile_->selectTermRules();
  }
  static void acceptingNewLines(BlobWriter* w, int16_t field, int16_t top, int16_t bottom) {
    FieldLayoutItemValues item;
    item.flags = format_blob::kFieldItemShown | formats::kItemSeveralLines;
    item.field = field;
    item.right = 30;
    item.top = top;
    item.bottom = bottom;
    WriteFieldLayoutItem(w, item);
  }

  // Record 7 with these texts in fields 0 to 3 (in a Unicode database when
  // asked); '\x04' breaks a line.
  formats::TextGenerator* record(std::vector<std::string> texts, bool unicode = false) {
    std::vector<uint16_t> numbers;
    std::vector<wire::RecordDataEntry> entries;
    for (uint16_t field = 0; field < texts.size(); ++field) {
      numbers.push_back(field);
      entries.push_back({field, recordtest::stored(texts[field])});
    }
    openWithHeader(numbers, unicode);
    record_->wantWholeRecord();
    (void)record_->requestData();
    data(std::move(entries));
    return unicodeAware(unicode);
  }
  // The generator over the record as it stands, its header saying
  // whether the database is a Unicode one.
  formats::TextGenerator* unicodeAware(bool unicode) {
    header_ = new RECHDR;
    header_->recordCopy = record_;
    header_->recordNumber = 7;
    header_->unicode = unicode;
    generator_ = formats::TextGenerator::create(layout_.get(), header_, false);
    return generator_;
  }

  FieldEditorGeometry editor(int field) const {
    FieldEditorGeometry e;
    e.rect = Rect{0, 20 * field, kFieldWidth, 20 * field + 100};
    e.fontSet = set_;
    e.field = field;
    e.lineHeight = FontSet::metric(set_, 0);
    e.generator = generator_;
    return e;
  }

  // The field's characters as the record copy now holds them.
  std::string text(int field) const {
    std::vector<TextCell> cells;
    EXPECT_TRUE(ReadFieldCells(generator_, field, &cells));
    std::string s;
    for (TextCell c : cells) s.push_back(char(CellChar(c)));
    return s;
  }
  std::vector<uint8_t> indexStates(int field) const {
    std::vector<TextCell> cells;
    EXPECT_TRUE(ReadFieldCells(generator_, field, &cells));
    std::vector<uint8_t> states;
    for (TextCell c : cells) states.push_back(CellAttribute(c) & 3);
    return states;
  }

  DcHandle dc_ = 0;
  FontSet* set_ = nullptr;
};

// The trace lines written while it lived.
class TraceCapture {
 public:
  TraceCapture() : path_(testing::TempDir() + "/field-text-trace.log") {
    EXPECT_NE(StartTraceLog(path_.c_str(), 0), nullptr);
  }
  std::string stop() {
    StopTraceLog();
    std::ifstream in(path_);
    std::stringstream read;
    read << in.rdbuf();
    return read.str();
  }

 private:
  std::string path_;
};

}  // namespace norvane::windows_test
