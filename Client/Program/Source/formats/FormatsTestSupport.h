#pragma once
// For the tests of this folder: the UI thread, an empty font cache, and
// the handle tracker freeing what it tracks; format files and layouts
// released by their holders.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Client/Program/Source/formats/FontCache.h"
#include "Client/Program/Source/formats/FontSetDescription.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/services/HandleTracker.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/FormatBlobItems.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "Platform/core/GlobalMemory.h"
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

// A layout 40 columns by 2 lines with an 'F' item of field 1 and an 'M'
// item (0x4000) of the merge text and its third merge setting (0x08 shows
// merge values, 0x01 grows with the text).
inline std::vector<uint8_t> FieldAndMergeLayoutBlob(const std::vector<uint8_t>& text,
                                                    uint16_t setting) {
  return WrittenBlob([&](BlobWriter* w) {
    ClientLayoutHeaderRef header;
    header.width = 40;
    header.height = 2;
    WriteClientLayoutHeaderItem(w, header);
    const size_t start = w->beginItem(format_blob::kLayoutItemsTag);
    FieldLayoutItemValues field;
    field.flags = format_blob::kFieldItemShown;
    field.field = 1;
    field.right = 40;
    field.bottom = 1;
    WriteFieldLayoutItem(w, field);
    w->put8('M');
    w->put8(0);
    w->put16(static_cast<uint16_t>(format_blob::MergeLayoutItem::kFixedLength + text.size()));
    w->put16(1);
    w->put16(0x4000);
    w->putZeros(format_blob::MergeLayoutItem::kMergeFlagsOffset - 8);
    w->put16(setting);
    w->putBytes(text.data(), text.size());
    w->put8(format_blob::kLayoutItemEndTag);
    w->endItem(start);
  });
}

}  // namespace norvane::formats_test
