#pragma once
// For the tests of this folder that edit a record: a record window of one
// slot on records 10 and 20 of a database on the server queue, its format
// file and card, and the steps that open the current record for editing.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/LineTable.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/RecordTestSupport.h"
#include "Client/Program/Source/windows/EditCommands.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::windows::edit_test {

using Bytes = std::vector<std::uint8_t>;

// A record window of one slot on records 10 and 20 of a database on the
// server queue. Fields 0 "Notes", 1 "Photo" (the picture field), 2 "Name"
// and 3 "Town"; the card shows 2 on line 0, 3 on lines 1-3, the picture
// beside them and the extra text below.
class EditingARecord : public selection::testing_support::OpenDatabaseTest,
                       protected windows_test::TestRecordWindow {
 protected:
  void SetUp() override {
    OpenDatabaseTest::SetUp();
    ASSERT_TRUE(makeRecordWindow());
    formats::SetLineBreakFunction(formats_test::CharacterBreaker);
    database_ = openDatabase();
    data->setDatabase(database_);
    data->setFontSet(&face_.set);
    data->viewFlags &= ~kViewNotInitialised;
    data->faceWidth = 200;
    data->faceHeight = 160;
    show({10, 20});
    MoveWindow(data->hFront, 0, 0, 400, 400, false);
    const std::uint8_t attributes[] = {0x80, 0x80, 0x80, 0x80};
    const char names[] = "Notes\0Photo\0Name\0Town\0";
    const Bytes fields = WrittenBlob([&](BlobWriter* w) {
      WriteFieldTableItem(w, 1, format_file_blob::kNewFormatFileFlags, attributes, 4,
                          reinterpret_cast<const std::uint8_t*>(names), sizeof names - 1);
    });
    ASSERT_EQ(formats::ReadFormatFileBlob(fields.data(), fields.size(), file_.get()), kStatusOk);
    data->setFormatFile(file_.get());
    formats_test::LayoutWriter writer(20, 8);
    writer.field(2, 1, 0, 11, 1);
    writer.field(3, 0, 1, 10, 4);
    writer.field(1, 12, 0, 18, 4);
    writer.field(0, 0, 5, 20, 8);
    layout_.reset(load(writer));
    data->setFormat(layout_.get());
  }
  void TearDown() override {
    PerWindow::leaveEditMode(data);
    data->setFormat(nullptr);
    data->setFormatFile(nullptr);
    destroyRecordWindow();
    formats::SetLineBreakFunction(nullptr);
    formats::LineTable::instance().resetToInline();
    layout_.reset();
    empty_.reset();
    file_.reset();
    OpenDatabaseTest::TearDown();
  }
  // The window shown and focused on a card of two text fields, 2 and 3.
  void showTextCard() {
    formats_test::LayoutWriter writer(20, 8);
    writer.field(2, 1, 0, 11, 1);
    writer.field(3, 0, 1, 10, 4);
    empty_.reset(load(writer));
    data->setFormat(empty_.get());
    ShowWindow(window, kSwShow);
    SetFocus(window);
    ui_test::Pump();
  }
  formats::Format* load(const formats_test::LayoutWriter& writer) {
    formats::Format* layout = formats::Format::create(file_.get(), u"Card");
    const Bytes blob = writer.blob();
    EXPECT_EQ(formats::ReadFormatBlob(layout, blob.data(), blob.size()), kStatusOk);
    return layout;
  }
  // The current record with its header (fields 0 to 3) delivered.
  RECHDR* current() {
    RECHDR* record = PerWindow::getCurrentRecord(data);
    EXPECT_NE(record, nullptr);
    if (record == nullptr) return nullptr;
    server_->dispatch(
        wire::BuildRecordHeaderReply({record->recordCopy->convId(), {0, 1, 2, 3}, 0}));
    server_->takeSent();
    return record;
  }
  void answerEdit(RECHDR* record, std::uint32_t status, const std::string& holder = {}) {
    wire::RecordEditStartReply reply;
    reply.conversation = record->recordCopy->convId();
    reply.status = status;
    reply.holder = holder;
    server_->dispatch(wire::BuildRecordEditStartReply(reply));
  }
  // Edit record, granted.
  RECHDR* edit() {
    RECHDR* record = current();
    Command* command = CreateEditRecordCommand(data, kCommandEditRecord);
    EXPECT_EQ(command->run(), COMMAND_PENDING);
    answerEdit(record, 0);
    EXPECT_EQ(command->status(), S_OK);
    command->Release();
    return record;
  }
  std::vector<std::uint16_t> sent() {
    std::vector<std::uint16_t> numbers;
    for (const linktest::Message& m : server_->takeSent()) numbers.push_back(linktest::numberOf(m));
    return numbers;
  }
  static bool has(const std::vector<std::uint16_t>& numbers, std::uint16_t number) {
    return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
  }
  void makeReadOnly() {
    server_->dispatch(wire::BuildDataFileOpenReply(database_->conversation->convId(), 1));
  }

  LFCB* database_ = nullptr;
  formats_test::TestFace face_;
  formats_test::FileRef file_{formats::FormatFile::create()};
  formats_test::FormatRef layout_;
  formats_test::FormatRef empty_;
};

}  // namespace norvane::windows::edit_test
