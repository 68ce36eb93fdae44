// Edit record in a record window against the real engine, while a second
// link to the same engine holds or wants the record's edit lock.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/EngineClientTestSupport.h"
#include "Client/Program/Source/serverlink/RecordSave.h"
#include "Client/Program/Source/windows/EditCommands.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::windows {
namespace {

using Bytes = std::vector<std::uint8_t>;
using linktest::PumpUntil;

// A record window on the first link's database of three loaded cards,
// showing its first record on a card of two fields; a second link on the
// same database.
class EditingWithTheEngine : public ::testing::Test, protected windows_test::TestRecordWindow {
 protected:
  void SetUp() override {
    const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
    ASSERT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
    MessageLoop::attachCurrentThread();
    const std::string folder = testing_env::makeTempFolder();
    base_ = folder + "/cards";
    {
      std::ofstream out(folder + "/rows.csv");
      out << "title,colour\nred car,red\nblue bus,blue\ngreen van,green\n";
    }
    const std::string probe = testing_env::builtProgram("tools/engine-probe/engine-probe");
    ASSERT_EQ(std::system(
                  ("'" + probe + "' load '" + base_ + ".fil' '" + folder + "/rows.csv' >/dev/null")
                      .c_str()),
              0);
    first_.open(base_);
    second_.open(base_);
    ASSERT_NE(first_.database, nullptr);
    ASSERT_NE(second_.database, nullptr);
    for (std::int32_t n = 0; n < 16 && number_ < 0; ++n) {
      if (RRecord* record = first_.read(n)) {
        record->Release();
        number_ = n;
      }
    }
    ASSERT_GE(number_, 0);

    ASSERT_TRUE(makeRecordWindow());
    database_ = new LFCB();
    database_->conversation = first_.database;
    first_.database->addRef();
    database_->addRef();
    data->setDatabase(database_);
    data->setFontSet(&face_.set);
    data->viewFlags &= ~kViewNotInitialised;
    data->faceWidth = 200;
    data->faceHeight = 100;
    show({static_cast<std::uint32_t>(number_)});
    const std::uint8_t attributes[] = {0x80, 0x80, 0x80};
    const char names[] = "Notes\0title\0colour\0";
    const Bytes fields = WrittenBlob([&](BlobWriter* w) {
      WriteFieldTableItem(w, -1, format_file_blob::kNewFormatFileFlags, attributes, 3,
                          reinterpret_cast<const std::uint8_t*>(names), sizeof names - 1);
    });
    ASSERT_EQ(formats::ReadFormatFileBlob(fields.data(), fields.size(), file_.get()), kStatusOk);
    data->setFormatFile(file_.get());
    formats_test::LayoutWriter writer(20, 4);
    writer.field(1, 0, 0, 10, 1);
    writer.field(2, 0, 1, 10, 2);
    layout_.reset(formats::Format::create(file_.get(), u"Card"));
    const Bytes blob = writer.blob();
    ASSERT_EQ(formats::ReadFormatBlob(layout_.get(), blob.data(), blob.size()), kStatusOk);
    data->setFormat(layout_.get());
  }
  void TearDown() override {
    if (data != nullptr) {
      PerWindow::leaveEditMode(data);
      data->setFormat(nullptr);
      data->setFormatFile(nullptr);
    }
    destroyRecordWindow();
    layout_.reset();
    file_.reset();
    LFCB::safeRelease(database_);
    first_.close();
    second_.close();
    EXPECT_TRUE(PumpUntil([] { return LSERVER::firstLocal() == nullptr; }));
  }
  // Edit record in the window, waited for: its status.
  HRESULT editInWindow() {
    RECHDR* record = PerWindow::getCurrentRecord(data);
    EXPECT_NE(record, nullptr);
    EXPECT_TRUE(
        PumpUntil([&] { return StatusState(record->recordCopy->status()) != kStatePending; }));
    Command* command = CreateEditRecordCommand(data, kCommandEditRecord);
    (void)command->run();
    EXPECT_TRUE(PumpUntil([&] { return command->completed(); }));
    const HRESULT status = command->status();
    if (status == kHresultInUse) {
      BSTR text = nullptr;
      command->errorText(&text);
      refusal_ = text != nullptr ? std::u16string(text) : std::u16string();
      SysFreeString(text);
    }
    command->Release();
    return status;
  }
  // The second link asks for the record's lock: granted or not.
  bool secondTakesTheLock(RRecord* record, RecordEditRequest** lock) {
    *lock = nullptr;
    const HRESULT asked = record->requestEdit(lock);
    if (asked == COMMAND_PENDING) (void)WaitForConversation(*lock, nullptr);
    return record->editState() == RRecord::kEditGranted;
  }

  std::string base_;
  linktest::EngineClient first_;
  linktest::EngineClient second_;
  std::int32_t number_ = -1;
  LFCB* database_ = nullptr;
  formats_test::TestFace face_;
  formats_test::FileRef file_{formats::FormatFile::create()};
  formats_test::FormatRef layout_;
  std::u16string refusal_;
};

TEST_F(EditingWithTheEngine, EditRecordTakesTheLockThatTheOtherLinkThenWaitsFor) {
  // The second link holds the record: the window is refused and browses.
  RRecord* other = second_.read(number_);
  ASSERT_NE(other, nullptr);
  RecordEditRequest* lock = nullptr;
  ASSERT_TRUE(secondTakesTheLock(other, &lock));
  EXPECT_EQ(editInWindow(), kHresultInUse);
  EXPECT_FALSE(data->inEditMode());
  // The engine names no holder for a client: the text without a name.
  EXPECT_EQ(refusal_, EditRefusalText(u""));
  lock->Release();
  ASSERT_TRUE(PumpUntil([&] { return other->editState() == RRecord::kEditNone; }));

  // Now the window takes it (the engine hears the other link's release on
  // that link, maybe after this window's request on its own), and the
  // second link is refused.
  HRESULT status = kHresultInUse;
  EXPECT_TRUE(PumpUntil(
      [&] {
        status = editInWindow();
        return status != kHresultInUse;
      },
      200));
  ASSERT_EQ(status, S_OK);
  EXPECT_TRUE(data->inEditMode());
  EXPECT_FALSE(secondTakesTheLock(other, &lock));
  const auto dropLock = [&lock] {
    if (lock != nullptr) lock->Release();
    lock = nullptr;
  };
  dropLock();

  // Leaving edit mode gives it back: the second link gets it.
  SendMessage(window, kMsgCommand, kCommandQuitWithoutSaving, 0);
  EXPECT_FALSE(data->inEditMode());
  EXPECT_TRUE(PumpUntil(
      [&] {
        dropLock();
        return secondTakesTheLock(other, &lock);
      },
      200));
  dropLock();
  other->Release();
}

}  // namespace
}  // namespace norvane::windows
