#include "Client/Program/Source/pictures/FieldObjectServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/pictures/RImageDest.h"
#include "Client/Program/Source/pictures/commands/PictureCommandsTestSupport.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/RecordTestSupport.h"
#include "Client/Program/Source/services/text/AttributedText.h"
#include "Engine/service/shared/ObjectMessages.h"

namespace norvane::fieldobjects {
namespace {

using recordtest::Message;

// Fields 1 and 2 are text, field 3 the picture field.
class PictureFieldFile final : public FormatFile {
 public:
  int getFieldCount() override { return 4; }
  const char* getFieldName(int) override { return "field"; }
  std::uint16_t findFieldByName(const char*) override { return kNoSuchField; }
  std::uint16_t fieldAttributes(int) override { return 0; }
  int pictureField() override { return 3; }
  RFORMATFILE* conversation() override { return nullptr; }
};

constexpr int kPictures = 3;

// A record with a stored picture "OLD" in its picture field, on a database
// whose engine the test plays.
class SavingFieldPictures : public recordtest::RecordConversationTest {
 protected:
  void SetUp() override {
    RecordConversationTest::SetUp();
    open();
    database_ = new LFCB();
    database_->addRef();
    database_->conversation = file_;
    file_->addRef();
    record_header_.database = database_;
    record_header_.recordCopy = record_;
    FieldObjectEntry* entry = AddFieldObjectEntry(&record_header_, kPictures, kPictureReferences);
    RIMAGE* old = RIMAGE::create("");
    old->setName("OLD");
    auto* stored = new FieldObjectList;
    stored->items.push_back(FieldPicture::make(old));
    stored->items.back()->setStored(true);
    entry->stored = stored;
  }
  void TearDown() override {
    FreeFieldObjectTable(&record_header_);
    database_->release();
    RecordConversationTest::TearDown();
  }
  // A new 8-bit picture of bands appended to the field's working list.
  RIMAGE* append(int width) {
    std::vector<std::uint32_t> table;
    for (std::uint32_t i = 0; i < 8; ++i) table.push_back(i * 0x1F2F3F);
    test::TestDib dib = test::MakeTestDib(width, 40, 8, 8, table);
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < width; ++x) dib.row(y)[x] = static_cast<std::uint8_t>((x / 7 + y) % 8);
    }
    RIMAGE* picture = RIMAGE::create("Paste");
    picture->setDib(GlobalFromBytes(dib.data(), dib.size()));
    EXPECT_TRUE(AppendFieldPicture(GetFieldObjectsForEdit(&record_header_, kPictures), picture));
    return picture;
  }
  // The engine names the picture whose store is number and keeps every
  // tile.
  void storeAnswered(std::uint32_t number, const std::string& name, int tiles) {
    Message body = {0, 0};
    body.insert(body.end(), name.begin(), name.end());
    body.resize(2 + 41, 0);
    server_->dispatch(recordtest::replyTo(number, wire::S_IMAGE_CREATE, body));
    for (int tile = -1; tile < tiles; ++tile) {
      server_->dispatch(wire::BuildImageTileAckReply(number, tile));
    }
  }
  // The field's new value as text and attributes; "-" when it has none.
  std::string valueOf(int field, std::vector<std::uint8_t>* attributes = nullptr) {
    AttributedText* value = nullptr;
    if (record_->findFieldValue(&value, static_cast<std::uint16_t>(field)) != kStatusOk ||
        value == nullptr) {
      return "-";
    }
    std::string text;
    for (std::int32_t i = 0; i < value->length(); ++i) {
      text += char(CellChar(value->cells()[i]));
      if (attributes != nullptr) attributes->push_back(CellAttribute(value->cells()[i]));
    }
    return text;
  }
  int creates() {
    int count = 0;
    for (const Message& m : server_->takeSent()) {
      if (recordtest::numberOf(m) == wire::C_IMAGE_CREATE) ++count;
    }
    return count;
  }

  PictureFieldFile formatFile_;
  LFCB* database_ = nullptr;
  selection::RECHDR record_header_;
};

TEST_F(SavingFieldPictures, NewPicturesAreStoredAndTheFieldNamesTheKeptOnesOnly) {
  RIMAGE* first = append(60);
  RIMAGE* removed = append(50);
  RIMAGE* second = append(30);
  MarkFieldObjectRemoved(&record_header_, kPictures, 2, true);  // after OLD and first
  FieldObjectStorageList requests;
  ASSERT_EQ(BeginStoreFieldObjects(&formatFile_, &record_header_, &requests), kStatusOk);
  // The stored picture and the removed one are not sent.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].request, first->dest());
  EXPECT_EQ(requests[1].request, second->dest());
  EXPECT_EQ(creates(), 2);
  EXPECT_EQ(removed->dest()->tilesSent(), 0);
  // No field is written while a picture has no name yet.
  EXPECT_EQ(WriteFieldObjectTexts(&formatFile_, &record_header_), kStatusFailed);
  EXPECT_EQ(valueOf(kPictures), "-");

  storeAnswered(first->dest()->convId(), "P1", 1);
  EXPECT_EQ(WriteFieldObjectTexts(&formatFile_, &record_header_), kStatusFailed);
  storeAnswered(second->dest()->convId(), "P2", 1);
  for (const FieldObjectStorage& entry : requests) {
    EXPECT_EQ(StatusState(entry.request->status()), kStateDone);
    entry.request->Release();
  }
  ASSERT_EQ(WriteFieldObjectTexts(&formatFile_, &record_header_), kStatusOk);
  std::vector<std::uint8_t> attributes;
  EXPECT_EQ(valueOf(kPictures, &attributes), "OLD\x03P1\x03P2");
  EXPECT_EQ(attributes, std::vector<std::uint8_t>(attributes.size(), kReferenceAttribute));
  // Unchanged fields are left alone.
  EXPECT_EQ(valueOf(1), "-");

  // Once committed, a second save has nothing to store.
  ASSERT_EQ(EndFieldObjectEdit(&record_header_, kPictures, kPictureReferences, false), kStatusOk);
  EXPECT_EQ(CountFieldObjects(&record_header_, kPictures), 3);
  ASSERT_EQ(BeginStoreFieldObjects(&formatFile_, &record_header_, &requests), kStatusOk);
  EXPECT_EQ(requests.size(), 2u);  // nothing added
  EXPECT_EQ(creates(), 0);
}

TEST_F(SavingFieldPictures, AFailedStoreKeepsTheFieldUnwrittenAndIsSentAgain) {
  RIMAGE* picture = append(60);
  // The stored picture deleted: the saved field must not name it.
  MarkFieldObjectRemoved(&record_header_, kPictures, 0, true);
  FieldObjectStorageList requests;
  ASSERT_EQ(BeginStoreFieldObjects(&formatFile_, &record_header_, &requests), kStatusOk);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(creates(), 1);
  server_->dispatch(
      recordtest::replyTo(picture->dest()->convId(), wire::S_FAIL, Message{0xF2, 0, 0, 0}));
  EXPECT_EQ(StatusState(requests[0].request->status()), kStateFailed);
  EXPECT_EQ(WriteFieldObjectTexts(&formatFile_, &record_header_), Status{242});
  EXPECT_EQ(valueOf(kPictures), "-");
  requests[0].request->Release();
  requests.clear();
  // The next save sends the picture again.
  ASSERT_EQ(BeginStoreFieldObjects(&formatFile_, &record_header_, &requests), kStatusOk);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(creates(), 1);
  storeAnswered(picture->dest()->convId(), "AGAIN", 1);
  requests[0].request->Release();
  ASSERT_EQ(WriteFieldObjectTexts(&formatFile_, &record_header_), kStatusOk);
  EXPECT_EQ(valueOf(kPictures), "AGAIN");
}

}  // namespace
}  // namespace norvane::fieldobjects

namespace norvane {
namespace {

using picturecommandstest::NewRampPicture;
using picturecommandstest::PictureFieldRecord;

constexpr int kPictureField = 3;

// What a print job finds before it prints a record: a field that shows no
// picture, or one that is whole already, starts no load and lets the
// record print at once.
TEST(FieldImageLoad, NothingToLoadWhenTheFieldShowsNoPictureOrAWholeOne) {
  struct Case {
    const char* what;
    bool holds;
    bool removed;
    int field;
  };
  const Case cases[] = {
      {"a new picture is whole", true, false, kPictureField},
      {"a removed picture is not printed", true, true, kPictureField},
      {"an empty list", false, false, kPictureField},
      {"another field", true, false, kPictureField + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PictureFieldRecord record;
    if (c.holds) {
      RIMAGE* picture = NewRampPicture(40, 30);
      ASSERT_NE(picture, nullptr);
      record.hold(kPictureField, {picture});
      if (c.removed) {
        fieldobjects::FieldObjectEntry* entry = fieldobjects::GetFieldObjectEntry(
            fieldobjects::kPictureReferences, &record.record, kPictureField);
        ASSERT_NE(entry, nullptr);
        fieldobjects::ObjectAt(entry->current(), 0)->setRemoved(true);
      }
    } else {
      record.hold(kPictureField, {});
    }
    IRConv* load = reinterpret_cast<IRConv*>(1);
    EXPECT_EQ(fieldobjects::LoadShownPictureWhole(&record.record, c.field, &load), kStatusOk);
    EXPECT_EQ(load, nullptr);
  }
}

}  // namespace
}  // namespace norvane
