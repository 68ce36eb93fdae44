/*
 * Drives the picker against a real format file on the engine instead of hand-made requests. The
 * test saves one format, starts a listing with the file itself as owner, and pumps messages until
 * the answers have arrived, since they come asynchronously.
 */
#include "Client/Program/Source/ui/FormatPickerRequests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/serverlink/FormatSyncWaits.h"
#include "Client/Program/Source/ui/ControlClasses.h"
#include "Client/Program/Source/ui/FormatPicker.h"
#include "Engine/storage/shared/FormatBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using namespace ui_test;

class BlobPart final : public FormatPart {
 public:
  // Writes the blob twice: a writer without a buffer only measures the length, then a second one
  // fills a buffer of exactly that size.
  BlobPart() {
    BlobWriter measure;
    WriteNewFormatBlob(&measure);
    bytes_.resize(measure.length());
    BlobWriter w(bytes_.data(), bytes_.size());
    WriteNewFormatBlob(&w);
  }
  std::size_t size() const override { return bytes_.size(); }
  void write(std::uint8_t* destination) const override {
    std::memcpy(destination, bytes_.data(), bytes_.size());
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

class PickerOnTheEngine : public formattest::EngineFormatFile {
 protected:
  void SetUp() override {
    EnsureUiThread();
    formattest::EngineFormatFile::SetUp();
    ASSERT_EQ(RegisterToolkitControlClasses(), 1);
    // Null makes the owner the format file itself, so the test can pass file_ with the start
    // message.
    InstallFormatFilePickerRequests(nullptr);
  }
  void TearDown() override {
    // Uninstalled before the base fixture takes down the engine.
    InstallFormatPickerRequests(nullptr);
    formattest::EngineFormatFile::TearDown();
  }
};

TEST_F(PickerOnTheEngine, ThePickerListsTheFormatsOfTheSampleAndDescribesTheChosenOne) {
  const BlobPart blob;
  RFORMAT* format = nullptr;
  ASSERT_EQ(CreateFormatSync(&format, file_, "Brief", nullptr, false), kStatusOk);
  ASSERT_EQ(SaveFormatSync(format, &blob, 0, nullptr, nullptr, nullptr, nullptr), kStatusOk);
  format->Release();

  const WindowHandle picker =
      CreateWindowEx(0, kFormatPickerClass, "", kWsVisible, 0, 0, 280, 180, 0, 0, nullptr);
  ASSERT_NE(picker, 0u);
  SendMessage(picker, kPickerStartListing, reinterpret_cast<WParam>(file_), 0);
  const WindowHandle combo = GetDlgItem(picker, kPickerComboItem);
  // The status line shows a text while the listing runs and becomes empty only when it is done, so
  // this waits for the complete list.
  ASSERT_TRUE(
      formattest::PumpUntil([&] { return GetDlgItemText(picker, kPickerStatusItem).empty(); }));
  // The format without a name and the saved one; the selection below therefore has index 1.
  EXPECT_EQ(SendMessage(combo, kCbGetCount, 0, 0), 2);
  SendMessage(picker, kPickerSelectName, 0, reinterpret_cast<LParam>("Brief"));
  EXPECT_EQ(SendMessage(combo, kCbGetCurSel, 0, 0), 1);
  char name[kPickerNameBytes] = {};
  // The result is the length of "Brief", without the terminator.
  EXPECT_EQ(SendMessage(picker, kPickerGetName, sizeof name, reinterpret_cast<LParam>(name)), 5);
  EXPECT_STREQ(name, "Brief");
  // The description request goes out with the selection; its answer (empty
  // for a new format) leaves the file holding it.
  ASSERT_TRUE(formattest::PumpUntil([&] { return file_->formatDescriptions().valid(); }));
  // Destroying the window releases the picker's requests while the file and the engine still
  // exist.
  DestroyWindow(picker);
  Pump();
}

}  // namespace
}  // namespace norvane
