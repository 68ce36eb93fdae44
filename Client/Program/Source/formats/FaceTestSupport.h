#pragma once
// For the face geometry and line tests of this folder: layouts written
// item by item, a record of fields 0 to 3 on the record conversation's
// scripted server, face font sets of chosen metrics, and a line breaker
// that counts characters (ten pixels each), so every line is known
// without fonts.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/formats/GrowthCache.h"
#include "Client/Program/Source/formats/LineTable.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/RecordTestSupport.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/FormatBlobItems.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"

namespace norvane::formats_test {

using Bytes = std::vector<uint8_t>;

inline constexpr int kTestCharWidth = 10;

// Lines of width / 10 characters; a line also ends after a line break
// (cell character 4 or 5). Unlimited width: only line breaks end lines.
inline int CharacterBreaker(formats::TextGenerator* generator, DcHandle, FontSet*,
                            int32_t lineStart, int32_t width, uint32_t, int32_t* nextStart,
                            int32_t* xOffset) {
  const int32_t room =
      width == formats::kUnlimitedWidth ? 0x7FFFFFF : std::max(width / kTestCharWidth, 1);
  int32_t at = lineStart;
  for (int32_t taken = 0; taken < room; ++taken) {
    uint8_t cell[2] = {};
    if (generator->readText(at, cell, 1) != 1) break;
    ++at;
    if (cell[0] == 4 || cell[0] == 5) break;
  }
  *nextStart = at;
  *xOffset = lineStart % 3;  // something other than 0, to see it carried
  return at > lineStart ? 1 : 0;
}

// One layout, item by item, in cells.
class LayoutWriter {
 public:
  LayoutWriter(uint16_t width, uint16_t height) { header_.width = width, header_.height = height; }
  ClientLayoutHeaderRef& header() { return header_; }

  // An 'F' item; label is the text the item shows ahead of the field's.
  void field(int16_t field, int16_t left, int16_t top, int16_t right, int16_t bottom,
             uint16_t position = 0, const std::string& label = {}) {
    items_.push_back([=](BlobWriter* w) {
      WriteFieldItem(w, field, {left, top, right, bottom}, true, position, label);
    });
  }
  // An 'F' item that carries a field control.
  void controlledField(int16_t field, int16_t left, int16_t top, int16_t right, int16_t bottom,
                       const std::string& label = {}) {
    items_.push_back([=](BlobWriter* w) {
      WriteControlledFieldItem(w, field, {left, top, right, bottom}, label);
    });
  }
  // An 'M' item numbered 0x4000 + number showing `field`'s text (code
  // 1..26 for fields 1..26) with its third merge setting; fixedLines >= 0
  // stores a fixed height after the text; itemFlags are the item's flags
  // (kItemFieldShown for an item the face draws).
  void merge(int number, int field, int16_t left, int16_t top, int16_t right, int16_t bottom,
             uint16_t topPosition, uint16_t bottomPosition, uint16_t setting, int fixedLines = -1,
             uint8_t itemFlags = 0) {
    items_.push_back([=](BlobWriter* w) {
      Bytes text{0, uint8_t(field), 0, 0};  // "" field, "" end
      if (fixedLines >= 0) text.push_back(uint8_t(fixedLines)), text.push_back(0);
      WriteMergeItem(w, uint16_t(formats::kFirstMergeNumber + number), {left, top, right, bottom},
                     setting, text, topPosition, bottomPosition, itemFlags);
    });
  }
  // A box ('B') or line ('L') item.
  void box(uint8_t tag, int16_t left, int16_t top, int16_t right, int16_t bottom,
           uint16_t topPosition = 0, uint16_t bottomPosition = 0) {
    items_.push_back([=](BlobWriter* w) {
      const bool bitmap = tag == format_blob::kBitmapItemTag;
      w->put8(tag);
      w->put8(0);
      w->put16(bitmap ? format_blob::BitmapLayoutItem::kLength
                      : format_blob::LineLayoutItem::kLength);
      w->put16(topPosition);
      w->put16(bottomPosition);
      if (bitmap) w->put16(0);
      putRectangle(w, left, top, right, bottom);
      if (bitmap) w->putZeros(4);
    });
  }
  // Any other item, written as given.
  void raw(std::function<void(BlobWriter*)> item) { items_.push_back(std::move(item)); }
  // The '>' item: N positions, the top position of each growing item and
  // the K + 1 rows as lists of positions.
  void growth(uint16_t positions, std::vector<uint16_t> tops, std::vector<std::vector<int>> rows) {
    items_.push_back([=](BlobWriter* w) {
      const uint16_t rowBytes = uint16_t(positions / 8 + 1);
      w->put8(format_blob::kGrowthItemTag);
      w->put8(0);
      w->put16(uint16_t(format_blob::GrowthLayoutItem::kFixedLength + 2 * tops.size() +
                        rows.size() * rowBytes));
      w->put16(positions);
      w->put16(uint16_t(tops.size()));
      w->put16(rowBytes);
      for (uint16_t top : tops) w->put16(top);
      for (const std::vector<int>& row : rows) {
        Bytes bits(rowBytes);
        for (int p : row) bits[size_t(p / 8)] |= uint8_t(1 << (p % 8));
        w->putBytes(bits.data(), bits.size());
      }
    });
  }
  Bytes blob() const {
    return LayoutBlob(header_, [&](BlobWriter* w) {
      for (const auto& item : items_) item(w);
    });
  }

 private:
  static void putRectangle(BlobWriter* w, int16_t left, int16_t top, int16_t right,
                           int16_t bottom) {
    for (int16_t v : {left, top, right, bottom}) w->put16(uint16_t(v));
  }
  ClientLayoutHeaderRef header_;
  std::vector<std::function<void(BlobWriter*)>> items_;
};

// A face set of the given group-0 metrics that owns no fonts.
struct TestFace {
  explicit TestFace(int32_t cellWidth = kTestCharWidth, int32_t lineHeight = 20,
                    int32_t ascent = 16) {
    std::memset(static_cast<void*>(&set), 0, sizeof set);
    set.refCount = 1;
    set.words[kWordNominalWidth] = cellWidth;
    set.words[kWordLineHeight] = lineHeight;
    set.words[kWordAscent] = ascent;
    set.words[kWordLineHeight + 1] = lineHeight;
    set.words[kWordAscent + 1] = ascent;
  }
  FontSet set;
};

// Fields 0 to 3 (all defined and visible) and record 7 with their texts,
// the character breaker installed.
class FaceTest : public recordtest::RecordConversationTest {
 protected:
  void SetUp() override {
    RecordConversationTest::SetUp();
    formats::SetLineBreakFunction(CharacterBreaker);
    formats::LineTable::instance().resetToInline();
    const uint8_t attributes[] = {0x80, 0x80, 0x80, 0x80};
    const char names[] = "ID\0Name\0Notes\0Town\0";
    const Bytes fields = WrittenBlob([&](BlobWriter* w) {
      WriteFieldTableItem(w, -1, format_file_blob::kNewFormatFileFlags, attributes, 4,
                          reinterpret_cast<const uint8_t*>(names), sizeof names - 1);
    });
    ASSERT_EQ(formats::ReadFormatFileBlob(fields.data(), fields.size(), formatFile_.get()),
              kStatusOk);
    formatFile_->selectTermRules();
  }
  void TearDown() override {
    dropRecord();
    formats::GrowthCache::discard(nullptr, nullptr);
    formats::SetLineBreakFunction(nullptr);
    formats::LineTable::instance().resetToInline();
    layout_.reset();
    formatFile_.reset();
    RecordConversationTest::TearDown();
  }
  void load(const LayoutWriter& writer) {
    layout_.reset(formats::Format::create(formatFile_.get(), u"Face"));
    const Bytes blob = writer.blob();
    ASSERT_EQ(formats::ReadFormatBlob(layout_.get(), blob.data(), blob.size()), kStatusOk);
  }
  // A generator over record 7 whose fields 0 to 3 hold the texts given
  // ('\x04' breaks a line); leading is the stored byte before each text
  // (an even one marks the first run).
  formats::TextGenerator* generatorWith(std::initializer_list<std::string> texts,
                                        uint8_t leading = 5) {
    std::vector<uint16_t> numbers;
    std::vector<wire::RecordDataEntry> entries;
    uint16_t field = 0;
    for (const std::string& text : texts) {
      numbers.push_back(field);
      entries.push_back({field, recordtest::stored(text, leading)});
      ++field;
    }
    openWithHeader(numbers);
    record_->wantWholeRecord();
    (void)record_->requestData();
    data(std::move(entries));
    return generatorOverRecord();
  }
  // A generator over record 7 whose header says why it cannot be read
  // (wire::kRecordUnreadableSlotFree: a deleted record).
  formats::TextGenerator* unreadableRecord(uint16_t reason) {
    open(7);
    header({}, reason);
    return generatorOverRecord();
  }
  // A generator over record 7 as its header and data stand.
  formats::TextGenerator* generatorOverRecord() {
    header_ = new RECHDR;
    header_->recordCopy = record_;
    header_->recordNumber = 7;
    generator_ = formats::TextGenerator::create(layout_.get(), header_, false);
    return generator_;
  }

  // The generator, the record and its database go, so a test may make
  // another.
  void dropRecord() {
    if (generator_) formats::TextGenerator::releaseUse(generator_);
    generator_ = nullptr;
    if (header_) {
      header_->recordCopy = nullptr;
      delete header_;
    }
    header_ = nullptr;
    if (record_) record_->Release();
    record_ = nullptr;
    if (file_) file_->Release();
    file_ = nullptr;
  }

  FileRef formatFile_{formats::FormatFile::create()};
  FormatRef layout_;
  RECHDR* header_ = nullptr;
  formats::TextGenerator* generator_ = nullptr;
};

}  // namespace norvane::formats_test
