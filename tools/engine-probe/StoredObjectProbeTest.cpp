// The image and lockbytes conversations and the image-format upgrade
// against the real engine. The database is loaded through the engine, its
// format file then given an image field (field 2, "picture") with the
// storage routines; the upgrade's fixture also takes the database back to
// the older form, with its picture in an image file beside it.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Engine/service/shared/ObjectMessages.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/ImageStoreTestSupport.h"
#include "Engine/storage/LegacyImage.h"
#include "Engine/storage/StoredImage.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "tools/engine-probe/ProbeSession.h"
#include "tools/engine-probe/RecordRequests.h"

namespace norvane::probe {
namespace {

using testing_support::ImageBlob;
using testing_support::LegacyFileBuilder;

constexpr uint32_t kFormatFile = 20;
constexpr uint32_t kDataFile = 21;
constexpr uint16_t kPictureField = 2;

const std::vector<uint8_t> kCommonPart = {'c', 'o', 'm'};
const std::vector<uint8_t> kTile0(12, 'p');
const std::vector<uint8_t> kTile1 = {'q', 'r', 's', 't', 'u', 'v'};

wire::ImageCreateCommand CreateOf(uint8_t digestByte, const std::vector<uint8_t>& blob) {
  wire::ImageCreateCommand c;
  c.dataFile = kDataFile;
  for (uint8_t& b : c.digest) b = digestByte;
  c.blob = blob;
  return c;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class StoredObjectProbe : public ProbeSession {
 protected:
  void SetUp() override {
    ProbeSession::SetUp();
    db_ = folder_ + "/cards";
    legacyAddress_ = testing_support::PutTwoTileLegacyImage(fim_, kCommonPart, kTile0, kTile1);
    const std::string address = testing_support::Hex(legacyAddress_);
    std::istringstream in("title,picture\nfirst," + address + "\n");
    std::string error;
    ASSERT_EQ(LoadCsv(link_, db_, in, {}, &error), 1) << error;
    const pid_t engine = link_.enginePid();
    link_.close();
    ASSERT_TRUE(WaitForProcessEnd(engine, 10000));
    record_ = LiveRecords(db_).at(0);
    giveImageField();
  }
  void TearDown() override {
    if (client_.enginePid() != 0) client_.close();
    if (other_.enginePid() != 0) other_.close();
    ProbeSession::TearDown();
  }

  // Field 2 becomes a field whose text names pictures.
  void giveImageField() {
    std::vector<uint8_t> blob = CardFormatFileBlob({"title", "picture"});
    const uint16_t listed[] = {kPictureField};
    BlobWriter measure;
    WriteFieldListItem(&measure, 'i', listed, 1);
    const size_t at = blob.size();
    blob.resize(at + measure.length());
    BlobWriter out(blob.data() + at, measure.length());
    WriteFieldListItem(&out, 'i', listed, 1);
    FmtFile* format = nullptr;
    ASSERT_EQ(OpenFormatFile(&format, (db_ + ".fmt").c_str(), 0, false), kStatusOk);
    ASSERT_EQ(
        SetFormatFileBlobs(format, blob.data(), static_cast<uint32_t>(blob.size()), nullptr, 0),
        kStatusOk);
    ASSERT_EQ(DataFile::flush(format->file_), kStatusOk);
    FmtFileRelease(format);
  }
  // Takes the database back to the older form: no new-form flag, and the
  // picture its record names kept in the image file.
  void makeLegacy() {
    testing_support::WriteFileBytes(db_ + ".fim", fim_.bytes());
    DataFile* file = nullptr;
    ASSERT_EQ(testing_support::OpenPlain(&file, db_ + ".fil"), kStatusOk);
    file->header_.flags &= static_cast<uint8_t>(~kHeaderFlagNewForm);
    file->header_.headerDirty = true;
    ASSERT_EQ(DataFile::flush(file), kStatusOk);
    DataFile::release(file);
  }
  static void bringUp(ProbeLink& link, const char* name) {
    ASSERT_NO_FATAL_FAILURE(OpenAndSayHello(link, 78, name));
  }
  void openClient() {
    bringUp(client_, "client A");
    openCards(client_, db_, kFormatFile);
  }
  std::vector<uint8_t> request(std::vector<uint8_t> message) {
    return on(client_, std::move(message));
  }

  // Stores the picture through its own conversation: S_IMAGE_CREATE, then
  // the tiles -1, 0, 1 (the last flagged) and the acknowledgement of the
  // last; the picture's name.
  std::string storePicture(uint32_t conversation, uint8_t digestByte) {
    const std::optional<wire::ImageCreateReply> created = wire::ParseImageCreateReply(request(
        wire::BuildImageCreateCommand(conversation, CreateOf(digestByte, ImageBlob(2, 1)))));
    EXPECT_TRUE(created);
    if (!created) return {};
    EXPECT_FALSE(created->exists);
    post(client_, wire::BuildImageTileCommand(conversation, -1, 0, kCommonPart));
    post(client_, wire::BuildImageTileCommand(conversation, 0, 0, kTile0));
    const std::vector<uint8_t> ack =
        request(wire::BuildImageTileCommand(conversation, 1, wire::kImageTileLast, kTile1));
    EXPECT_EQ(numberOf(ack), wire::S_IMAGE_TILE_ACK);
    EXPECT_EQ(conversationOf(ack), conversation);
    EXPECT_EQ(ack.size(), 16u);
    EXPECT_EQ(ack.size() >= 16 ? getLe16(ack.data() + 14) : 0, 1);
    return created->name;
  }
  std::vector<uint8_t> tile(uint32_t conversation, int16_t t) {
    const std::optional<wire::ImageTileReply> reply =
        wire::ParseImageTileReply(request(wire::BuildImageGetTileCommand(conversation, t, 0)));
    EXPECT_TRUE(reply);
    if (!reply) return {0xEE};
    EXPECT_EQ(reply->tile, t);
    return reply->bytes;
  }
  std::vector<uint8_t> openImage(uint32_t conversation, const std::string& address) {
    return request(
        wire::BuildObjectOpenCommand(wire::C_IMAGE_OPEN, conversation, {kDataFile, address}));
  }
  void close(uint32_t conversation) {
    post(client_, wire::MessageWriter::command(wire::C_CONV_CLOSE, conversation).finish());
  }
  wire::RecordSaveReply saveNew(const std::string& picture) {
    return saved(
        untilSaved(client_, wire::BuildRecordSaveCommand(
                                saveOf(kFormatFile, wire::kNewRecordNumber, {"added", picture}))));
  }
  std::string storedPicture(uint32_t record) {
    return StoredCells(db_, record, kPictureField).at(1);
  }
  // The lockbytes bytes read through the conversation.
  std::vector<uint8_t> readBytes(uint32_t conversation, uint64_t position, uint32_t length) {
    const std::vector<uint8_t> reply =
        request(wire::BuildLockBytesReadCommand(conversation, position, length));
    const std::optional<wire::ByteRuns> runs = wire::ParseLockBytesReadReply(reply);
    EXPECT_TRUE(runs) << numberOf(reply);
    if (!runs) return {0xEE};
    EXPECT_EQ(runs->position, position);
    EXPECT_EQ(getLe32(reply.data() + 22), runs->lead + runs->middle.size() + runs->trail);
    return runs->expand();
  }
  void write(uint32_t conversation, uint64_t position, const std::vector<uint8_t>& bytes) {
    post(client_, wire::BuildLockBytesWriteCommand(
                      conversation, wire::StripRuns(position, bytes.data(),
                                                    static_cast<uint32_t>(bytes.size()))));
  }
  std::vector<uint8_t> save(uint32_t conversation) {
    return request(wire::BuildLockBytesSaveCommand(conversation, wire::kLockBytesSaveAsNew));
  }

  std::string db_;
  LegacyFileBuilder fim_;
  uint64_t legacyAddress_ = 0;
  uint32_t record_ = 0;
  ProbeLink client_;
  ProbeLink other_;
};

TEST_F(StoredObjectProbe, AStoredPictureSurvivesOnlyWhenASavedRecordNamesItAndIsFoundByItsDigest) {
  openClient();
  const std::string kept = storePicture(30, 0x11);
  const std::string dropped = storePicture(31, 0x22);
  ASSERT_EQ(kept.size(), 33u);
  EXPECT_EQ(kept[0], 'H');
  EXPECT_NE(kept, dropped);
  const wire::RecordSaveReply added = saveNew(kept);
  ASSERT_EQ(added.status, 0u);

  // The same digest again: it exists, and this conversation reads it.
  const std::optional<wire::ImageCreateReply> again = wire::ParseImageCreateReply(
      request(wire::BuildImageCreateCommand(32, CreateOf(0x11, ImageBlob(2, 1)))));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->exists);
  EXPECT_EQ(again->name, kept);
  EXPECT_EQ(tile(32, -1), kCommonPart);
  EXPECT_EQ(tile(32, 0), kTile0);
  EXPECT_EQ(tile(32, 1), kTile1);
  // A tile the picture does not have comes back empty with one 0 byte.
  const std::vector<uint8_t> missing = request(wire::BuildImageGetTileCommand(32, 7, 0));
  EXPECT_EQ(missing.size(), 23u);
  EXPECT_EQ(getLe32(missing.data() + 18), 0u);

  for (const uint32_t c : {30u, 31u, 32u}) close(c);
  EXPECT_EQ(numberOf(openImage(33, kept)), wire::S_IMAGE_OPEN);
  EXPECT_EQ(failCode(openImage(34, dropped)), StatusCode(kStatusAbsent));

  const pid_t engine = client_.enginePid();
  client_.close();
  ASSERT_TRUE(WaitForProcessEnd(engine, 10000));
  EXPECT_EQ(storedPicture(added.record), kept);
  DataFile* file = nullptr;
  ASSERT_EQ(testing_support::OpenPlain(&file, db_ + ".fil"), kStatusOk);
  StoredImage* image = nullptr;
  EXPECT_EQ(OpenStoredImage(&image, file, kept.c_str()), kStatusOk);
  StoredObject::release(image);
  image = nullptr;
  EXPECT_EQ(OpenStoredImage(&image, file, dropped.c_str()), kStatusAbsent);
  DataFile::release(file);
}

// A tile that claims more bytes than its message holds is refused, and the
// half-written picture is not kept.
TEST_F(StoredObjectProbe, ATileLongerThanItsMessageIsRefusedAndItsPictureDropped) {
  openClient();
  const std::optional<wire::ImageCreateReply> created = wire::ParseImageCreateReply(
      request(wire::BuildImageCreateCommand(30, CreateOf(0x33, ImageBlob(2, 1)))));
  ASSERT_TRUE(created);
  post(client_, wire::BuildImageTileCommand(30, -1, 0, kCommonPart));
  std::vector<uint8_t> tileMessage =
      wire::BuildImageTileCommand(30, 0, wire::kImageTileLast, kTile0);
  putLe32(tileMessage.data() + 22, 5000);
  EXPECT_EQ(failCode(request(tileMessage)), StatusCode(kStatusDamagedFormat));
  EXPECT_EQ(failCode(openImage(31, created->name)), StatusCode(kStatusAbsent));
}

TEST_F(StoredObjectProbe, NewVersionsOfLockBytesAreReadBackAndSavedUnderNewNames) {
  openClient();
  const std::vector<uint8_t> head = Bytes("structured storage head");
  EXPECT_EQ(numberOf(request(wire::BuildLockBytesCreateCommand(40, {kDataFile, 0, 10000}))),
            wire::S_LOCKBYTES_CREATE);
  write(40, 0, head);
  write(40, 5000, std::vector<uint8_t>(5000, 'x'));
  // The new object read before its save: the bytes written, zeros between.
  std::vector<uint8_t> expected = head;
  expected.resize(4096, 0);
  EXPECT_EQ(readBytes(40, 0, 4096), expected);
  const std::optional<std::string> first = wire::ParseLockBytesSaveReply(save(40));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 33u);
  EXPECT_EQ((*first)[0], 'L');

  const std::optional<uint64_t> size = wire::ParseLockBytesOpenReply(
      request(wire::BuildObjectOpenCommand(wire::C_LOCKBYTES_OPEN, 41, {kDataFile, *first})));
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, 10000u);
  // A block of one byte travels as a run; a length of 4 GB asked at 9,000
  // gets the 1,000 bytes up to the end, and a read at the end nothing.
  const std::vector<uint8_t> reply = request(wire::BuildLockBytesReadCommand(41, 5000, 4096));
  EXPECT_EQ(reply.size(), 40u);
  EXPECT_EQ(getLe32(reply.data() + 26), 4096u);
  EXPECT_EQ(reply[38], 'x');
  EXPECT_EQ(readBytes(41, 9000, 0xFFFFFFFF), std::vector<uint8_t>(1000, 'x'));
  EXPECT_TRUE(readBytes(41, 10000, 4096).empty());

  // A new version of it changes 10 bytes; the rest comes from the source.
  EXPECT_EQ(numberOf(request(wire::BuildLockBytesCreateCommand(42, {kDataFile, 41, 10000}))),
            wire::S_LOCKBYTES_CREATE);
  write(42, 9, Bytes("0123456789"));
  const std::optional<std::string> second = wire::ParseLockBytesSaveReply(save(42));
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_EQ(numberOf(request(
                wire::BuildObjectOpenCommand(wire::C_LOCKBYTES_OPEN, 43, {kDataFile, *second}))),
            wire::S_LOCKBYTES_OPEN);
  std::vector<uint8_t> changed = head;
  std::copy_n(Bytes("0123456789").begin(), 10, changed.begin() + 9);
  changed.resize(100, 0);
  EXPECT_EQ(readBytes(43, 0, 100), changed);
  EXPECT_EQ(readBytes(43, 9990, 10), std::vector<uint8_t>(10, 'x'));
  // The source itself is unchanged.
  expected.resize(100);
  EXPECT_EQ(readBytes(41, 0, 100), expected);
}

// A write whose bytes pass its message, or whose runs pass the object's
// size, writes nothing, and the save answers it instead of committing.
TEST_F(StoredObjectProbe, ARefusedWriteFailsTheSave) {
  openClient();
  struct Case {
    const char* name;
    uint32_t mField;     // 0: as built
    uint32_t leadField;  // 0: as built
    Status status;
  } const cases[] = {
      {"bytes past the message", 4000, 0, kStatusDamagedFormat},
      {"runs past the size", 0, 0xFFFFFFF0u, kStatusOffsetBeyondObject},
  };
  uint32_t conversation = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(
        numberOf(request(wire::BuildLockBytesCreateCommand(conversation, {kDataFile, 0, 100}))),
        wire::S_LOCKBYTES_CREATE);
    std::vector<uint8_t> bad =
        wire::BuildLockBytesWriteCommand(conversation, wire::StripRuns(0, Bytes("abc").data(), 3));
    if (c.mField != 0) putLe32(bad.data() + 38, c.mField);
    if (c.leadField != 0) putLe32(bad.data() + 30, c.leadField);
    post(client_, bad);
    write(conversation, 10, Bytes("fine"));
    EXPECT_EQ(Status{failCode(save(conversation))}, c.status);
    ++conversation;
  }
}

TEST_F(StoredObjectProbe, TheUpgradeConvertsEveryRecordAndTellsEveryDataFileConversation) {
  makeLegacy();
  openClient();
  bringUp(other_, "client B");
  openCards(other_, db_, kFormatFile);
  const std::string address = testing_support::Hex(legacyAddress_);

  // The legacy picture is read by its address, named at offset 18's
  // data-file conversation.
  wire::ImageGetHeaderCommand get;
  get.dataFile = kDataFile;
  get.address = legacyAddress_;
  const std::vector<uint8_t> header = request(wire::BuildImageGetHeaderCommand(30, get));
  ASSERT_EQ(numberOf(header), wire::S_IMAGE_HEADER);
  EXPECT_EQ(header.size(), wire::kImageHeaderReplyLength);
  EXPECT_EQ(getLe32(header.data() + image_header_wire::kWidth), 64u);
  EXPECT_EQ(tile(30, 1), kTile1);
  // It takes no tiles: the last is answered with a failure, not acknowledged.
  EXPECT_EQ(failCode(request(wire::BuildImageTileCommand(30, 0, wire::kImageTileLast, kTile0))),
            StatusCode(kStatusPictureNotWritable));
  EXPECT_EQ(failCode(request(wire::BuildImageCreateCommand(31, CreateOf(0x55, ImageBlob(1, 1))))),
            StatusCode(kStatusReadOnly));

  post(client_, wire::BuildUpgradeImageFormatCommand(50, kDataFile));
  const std::vector<uint8_t> notice = nextOf(client_, wire::S_IMAGE_FORMAT_UPGRADED);
  ASSERT_EQ(notice.size(), 14u);
  EXPECT_EQ(conversationOf(notice), kDataFile);
  const std::vector<uint8_t> end = nextOf(client_, wire::S_END);
  EXPECT_EQ(conversationOf(end), 50u);
  EXPECT_EQ(conversationOf(nextOf(other_, wire::S_IMAGE_FORMAT_UPGRADED)), kDataFile);
  // Once the form is current, a second upgrade has nothing to do.
  post(client_, wire::BuildUpgradeImageFormatCommand(51, kDataFile));
  EXPECT_EQ(conversationOf(nextOf(client_, wire::S_END)), 51u);

  // A record saved afterwards through a conversation that opened the older
  // form has its legacy address converted as well.
  const wire::RecordSaveReply added = saveNew(address);
  ASSERT_EQ(added.status, 0u);

  const pid_t engine = client_.enginePid();
  client_.close();
  other_.close();
  ASSERT_TRUE(WaitForProcessEnd(engine, 10000));
  const std::string converted = storedPicture(record_);
  ASSERT_EQ(converted.size(), 33u);
  EXPECT_EQ(converted[0], 'H');
  EXPECT_EQ(storedPicture(added.record), converted);
  DataFile* file = nullptr;
  ASSERT_EQ(testing_support::OpenPlain(&file, db_ + ".fil"), kStatusOk);
  EXPECT_NE(file->header_.flags & kHeaderFlagNewForm, 0);
  EXPECT_GE(file->header_.version, 7);
  StoredImage* image = nullptr;
  ASSERT_EQ(OpenStoredImage(&image, file, converted.c_str()), kStatusOk);
  EXPECT_EQ(testing_support::TileBytes(*image, 0), kTile0);
  StoredObject::release(image);
  DataFile::release(file);
}

}  // namespace
}  // namespace norvane::probe
