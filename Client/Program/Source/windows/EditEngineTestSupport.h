#pragma once
// For the tests of this folder that edit records in a record window
// against the real engine: cards the engine probe loads, two links to the
// engine on its database, and a record window on the first link's.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/EngineClientTestSupport.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/serverlink/RecordSave.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/windows/EditCommands.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/RecordWindowServicesImpl.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::windows::engine_test {

using Bytes = std::vector<std::uint8_t>;
using linktest::PumpUntil;

// A record window on the first link's database of three loaded cards (or
// the cards a test gives), showing its first record (or all of them) on a card of two fields; a
// second link on the same database.
class EditingWithTheEngine : public ::testing::Test, protected windows_test::TestRecordWindow {
 protected:
  void SetUp() override {
    // The application object first: making it writes the environment,
    // which the links' threads read once they run.
    ui_test::EnsureUiThread();
    base_ = linktest::LoadCardsIntoEngine(cards_, loadOptions_);
    first_.open(base_);
    second_.open(base_);
    ASSERT_NE(first_.database, nullptr);
    ASSERT_NE(second_.database, nullptr);
    for (std::int32_t n = 0; n < 16; ++n) {
      if (RRecord* record = first_.read(n)) {
        record->Release();
        if (number_ < 0) number_ = n;
        records_.push_back(static_cast<std::uint32_t>(n));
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
    if (showAllRecords_) {
      show(records_);
    } else {
      show({static_cast<std::uint32_t>(number_)});
    }
    const Bytes fields = formatFileBlob();
    // The format file over the first link's, which a save names.
    file_.reset(formats::FormatFile::createForConversation(first_.format, 3));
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
  // The fields of the format file the window reads: of its own by default.
  virtual Bytes formatFileBlob() {
    const std::uint8_t attributes[] = {0x80, 0x80, 0x80};
    const char names[] = "Notes\0title\0colour\0";
    return WrittenBlob([&](BlobWriter* w) {
      WriteFieldTableItem(w, -1, format_file_blob::kNewFormatFileFlags, attributes, 3,
                          reinterpret_cast<const std::uint8_t*>(names), sizeof names - 1);
    });
  }
  // The format file as the engine keeps it (with the validators the
  // probe's load gave it).
  Bytes engineFormatFileBlob() {
    Bytes blob;
    RFORMATFILE* format = nullptr;
    const auto keep = [](void* user, const void* bytes, std::size_t length) {
      const auto* from = static_cast<const std::uint8_t*>(bytes);
      static_cast<Bytes*>(user)->assign(from, from + length);
      return 0;
    };
    EXPECT_EQ(OpenFormatFileSync(&format, (base_ + ".fmt").c_str(), nullptr, 0, false, keep, &blob,
                                 nullptr),
              kStatusOk);
    if (format != nullptr) format->Release();
    return blob;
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

  // Every field of the edited record here, as a paint would fetch them.
  void fetchEditedRecord() {
    RRecord* edited = data->edit.recordCopy->recordCopy;
    RRECREQUEST* requester = nullptr;
    ASSERT_EQ(edited->newRequester(&requester, nullptr), kStatusOk);
    requester->wantAll();
    ASSERT_EQ(requester->requestMissing(), kStatusOk);
    EXPECT_EQ(WaitForConversation(requester, nullptr), kStatusOk);
    requester->Release();
  }
  // The edited record's field takes the text, counted as one change.
  void setEditedField(std::uint16_t field, const std::string& text) {
    ASSERT_NE(data->edit.recordCopy, nullptr);
    fetchEditedRecord();
    AttributedText* value = nullptr;
    ASSERT_EQ(data->edit.recordCopy->recordCopy->getFieldValue(&value, field), kStatusOk);
    std::vector<TextCell> cells;
    for (char c : text) cells.push_back(MakeCell(static_cast<std::uint8_t>(c), 1));
    ASSERT_EQ(value->setCells(cells.data(), static_cast<std::int32_t>(cells.size())), 1);
    PerWindow::countChange(data, field);
  }
  // The field's characters in record number as the second link reads it.
  std::string readBySecond(std::int32_t number, std::uint16_t field) {
    RRecord* record = second_.read(number);
    if (record == nullptr) return "(none)";
    std::int32_t count = 0;
    const TextCell* cells = record->fieldCells(field, &count);
    std::string text;
    for (std::int32_t i = 0; cells != nullptr && i < count; ++i) {
      if (CellChar(cells[i]) >= ' ') text += static_cast<char>(CellChar(cells[i]));
    }
    record->Release();
    return text;
  }
  // The records the second link can read among the first 16 numbers.
  std::vector<std::int32_t> recordsOfSecond() {
    std::vector<std::int32_t> out;
    for (std::int32_t n = 0; n < 16; ++n) {
      if (RRecord* record = second_.read(n)) {
        record->Release();
        out.push_back(n);
      }
    }
    return out;
  }

  std::string cards_ = "title,colour\nred car,red\nblue bus,blue\ngreen van,green\n";
  std::string loadOptions_;             // more arguments of the probe's load
  bool showAllRecords_ = false;         // else the first record alone
  std::vector<std::uint32_t> records_;  // the records loaded
  std::string base_;
  linktest::EngineClient first_;
  linktest::EngineClient second_;
  std::int32_t number_ = -1;
  LFCB* database_ = nullptr;
  formats_test::TestFace face_;
  formats_test::FileRef file_{formats::FormatFile::create()};
  formats_test::FormatRef layout_;
  std::u16string refusal_;
  RecordWindowServicesImpl services_;
  ScopedNeighbour<RecordWindowServices> installed_{&services_};
};

}  // namespace norvane::windows::engine_test
