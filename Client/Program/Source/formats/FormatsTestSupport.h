#pragma once
// For the tests of this folder: the UI thread, an empty font cache, and
// the handle tracker freeing what it tracks; format files and layouts
// released by their holders.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FontCache.h"
#include "Client/Program/Source/formats/FontSetDescription.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatItems.h"
#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/FormatBlobItems.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::formats_test {

class DrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    FontCache::resetForTests();
    ThingResetForTests();
    ThingFreeFunctions free;
    free.deleteObject = [](uint32_t handle) { DeleteObject(handle); };
    free.globalFree = [](ThingHandle handle) { GlobalFree(reinterpret_cast<HGLOBAL>(handle)); };
    SetThingFreeFunctions(free);
  }
  void TearDown() override {
    FontCache::resetForTests();
    SetThingFreeFunctions(ThingFreeFunctions{});
  }
};

// Format files and layouts released at the end of a test.
struct FormatReleaser {
  void operator()(formats::FormatFile* file) const { formats::FormatFile::release(file); }
  void operator()(formats::Format* format) const { formats::Format::release(format); }
};
using FileRef = std::unique_ptr<formats::FormatFile, FormatReleaser>;
using FormatRef = std::unique_ptr<formats::Format, FormatReleaser>;

// A stored font of the face, height in twips and weight.
inline StoredFont MakeStoredFont(const char* face, int16_t height, int16_t weight = 400) {
  StoredFont font;
  ClearStoredFont(&font);
  font.height = height;
  font.weight = weight;
  std::strncpy(font.faceName, face, sizeof font.faceName - 1);
  return font;
}

// An 'M' item of the merge number over the cells given, with its third
// merge setting (0x08 shows merge values, 0x01 grows with the text, 0x20
// leaves it out of the merge-item walk) and merge text; the top position,
// and the bottom one as its first merge setting; the block's own right
// edge as the second (the rectangle's right is how far it may grow).
inline void WriteMergeItem(BlobWriter* w, uint16_t number, formats::ItemRectangle cells,
                           uint16_t setting, const std::vector<uint8_t>& text,
                           uint16_t topPosition = 1, uint16_t bottomPosition = 0,
                           uint8_t itemFlags = 0, uint16_t rightEdge = 0) {
  w->put8(format_blob::kMergeItemTag);
  w->put8(itemFlags);
  w->put16(static_cast<uint16_t>(format_blob::MergeLayoutItem::kFixedLength + text.size()));
  w->put16(topPosition);
  w->put16(number);
  for (int32_t edge : {cells.left, cells.top, cells.right, cells.bottom})
    w->put16(static_cast<uint16_t>(edge));
  w->put16(bottomPosition);
  w->put16(rightEdge);
  w->put16(setting);
  w->putBytes(text.data(), text.size());
}

// An 'F' item showing the field over the cells given, at the position.
inline void WriteFieldItem(BlobWriter* w, int16_t field, formats::ItemRectangle cells,
                           bool live = true, uint16_t position = 0, const std::string& label = {}) {
  FieldLayoutItemValues item;
  item.flags = live ? format_blob::kFieldItemShown : 0;
  item.field = field;
  item.value1 = position;
  item.left = static_cast<int16_t>(cells.left);
  item.top = static_cast<int16_t>(cells.top);
  item.right = static_cast<int16_t>(cells.right);
  item.bottom = static_cast<int16_t>(cells.bottom);
  item.label = reinterpret_cast<const uint8_t*>(label.data());
  item.labelLength = static_cast<uint16_t>(label.size());
  WriteFieldLayoutItem(w, item);
}

// An 'F' item that carries a field control (flags 0x84, its 4-byte slot).
inline void WriteControlledFieldItem(BlobWriter* w, int16_t field, formats::ItemRectangle cells,
                                     const std::string& label = {}) {
  w->put8(format_blob::kFieldItemTag);
  w->put8(formats::kItemHasControl | formats::kItemFieldShown);
  w->put16(static_cast<uint16_t>(format_blob::FieldLayoutItem::kLabelOffset +
                                 format_blob::FieldLayoutItem::kControlSlotSize + label.size()));
  w->put16(0);
  w->put16(static_cast<uint16_t>(field));
  for (int v : {cells.left, cells.top, cells.right, cells.bottom})
    w->put16(static_cast<uint16_t>(v));
  w->put16(static_cast<uint16_t>(label.size()));
  w->putZeros(format_blob::FieldLayoutItem::kControlSlotSize);
  w->putBytes(reinterpret_cast<const uint8_t*>(label.data()), label.size());
}

// A layout of the header given whose items `items` writes.
template <typename Items>
std::vector<uint8_t> LayoutBlob(const ClientLayoutHeaderRef& header, Items items) {
  return WrittenBlob([&](BlobWriter* w) {
    WriteClientLayoutHeaderItem(w, header);
    const size_t start = w->beginItem(format_blob::kLayoutItemsTag);
    items(w);
    w->put8(format_blob::kLayoutItemEndTag);
    w->endItem(start);
  });
}

// A layout of the size (and band heights) given whose items `items` writes.
template <typename Items>
std::vector<uint8_t> LayoutBlob(uint16_t width, uint16_t height, Items items,
                                std::array<int16_t, 4> bands = {}) {
  ClientLayoutHeaderRef header;
  header.width = width;
  header.height = height;
  for (size_t i = 0; i < bands.size(); ++i) header.bandHeights[i] = bands[i];
  return LayoutBlob(header, items);
}

// A layout 40 columns by 2 lines with an 'F' item of field 1 and an 'M'
// item (0x4000) of the merge text and its third merge setting.
inline std::vector<uint8_t> FieldAndMergeLayoutBlob(const std::vector<uint8_t>& text,
                                                    uint16_t setting) {
  return LayoutBlob(40, 2, [&](BlobWriter* w) {
    WriteFieldItem(w, 1, {0, 0, 40, 1});
    WriteMergeItem(w, 0x4000, {}, setting, text);
  });
}

// Reads a field table into file: fields 0 to n - 1 named by names (each
// name ended by its zero, length bytes in all), each defined and shown.
inline Status ReadNamedFields(formats::FormatFile* file, const char* names, size_t length) {
  const std::vector<uint8_t> attributes(size_t(std::count(names, names + length, '\0')), 0x80);
  const std::vector<uint8_t> fields = WrittenBlob([&](BlobWriter* w) {
    WriteFieldTableItem(w, -1, format_file_blob::kNewFormatFileFlags, attributes.data(),
                        int16_t(attributes.size()), reinterpret_cast<const uint8_t*>(names),
                        uint16_t(length));
  });
  return formats::ReadFormatFileBlob(fields.data(), fields.size(), file);
}

// A database of one three-column card that the engine probe loaded, in a
// fresh folder, with the probe's further options (already quoted); its base
// path (the engine is registered first).
inline std::string LoadCardDatabase(const std::string& options = {}) {
  const std::string folder = testing_env::makeTempFolder();
  const std::string csv = folder + "/cards.csv";
  std::ofstream(csv) << "title,colour,notes\nred car,red,fast\n";
  const std::string base = folder + "/cards";
  const std::string probe = testing_env::builtProgram("tools/engine-probe/engine-probe");
  EXPECT_EQ(
      std::system(
          ("'" + probe + "' load '" + base + "' '" + csv + "' " + options + " >/dev/null").c_str()),
      0);
  return base;
}

}  // namespace norvane::formats_test
