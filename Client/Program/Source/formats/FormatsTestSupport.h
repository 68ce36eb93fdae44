#pragma once
// For the tests of this folder: the UI thread, an empty font cache, and
// the handle tracker freeing what it tracks; format files and layouts
// released by their holders.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Client/Program/Source/formats/FontCache.h"
#include "Client/Program/Source/formats/FontSetDescription.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/services/HandleTracker.h"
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

}  // namespace norvane::formats_test
