#pragma once
// Tests of the import: a format file whose fields the test defines, the
// bytes of Internal files written as the format's writer writes them, a
// recording of the records announced to the record windows, and a target
// database open on an in-process server queue.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/frame/requests/RequestsTestSupport.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/LocalServer.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Engine/storage/shared/ImageContent.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::transfertest {

using Bytes = std::vector<std::uint8_t>;

// Attributes of the fields of the tests.
inline constexpr std::uint16_t kTextField = 0x80;
inline constexpr std::uint16_t kPictureField = 0x480;
inline constexpr std::uint16_t kObjectField = 0xa0;

// count field slots, every one a text field unless set otherwise; the
// profile may import.
class FieldsFile final : public FormatFile {
 public:
  explicit FieldsFile(int count) : attributes_(static_cast<std::size_t>(count), kTextField) {}
  int getFieldCount() override { return static_cast<int>(attributes_.size()); }
  std::uint16_t fieldAttributes(int field) override {
    // Asked while a record is read.
    if (LinkMessageNesting() > 0) ++readsInsideLink;
    return field >= 0 && field < getFieldCount() ? attributes_[static_cast<std::size_t>(field)] : 0;
  }
  int pictureField() override { return pictureField_; }
  std::uint32_t getRights() override { return rights_; }
  RFORMATFILE* conversation() override { return conversation_; }
  // The fields in number order.
  int nextFieldInOrder(int field) override { return field + 1 < getFieldCount() ? field + 1 : -1; }

  void setAttributes(int field, std::uint16_t attributes) {
    attributes_[static_cast<std::size_t>(field)] = attributes;
  }
  void setPictureField(int field) { pictureField_ = field; }
  void setRights(std::uint32_t rights) { rights_ = rights; }
  void setConversation(RFORMATFILE* conversation) { conversation_ = conversation; }

  int readsInsideLink = 0;

 private:
  std::vector<std::uint16_t> attributes_;
  int pictureField_ = -1;
  std::uint32_t rights_ = 0xffffffffu;
  RFORMATFILE* conversation_ = nullptr;
};

// The Internal format as its writer writes it.
inline Bytes FieldCode(int field) {
  const int m = field == 0 ? 27 : field <= 26 ? field : field + 1;
  if (m < 128) return {static_cast<std::uint8_t>(m)};
  return {static_cast<std::uint8_t>(m / 128 + 127), static_cast<std::uint8_t>(m % 128 + 128)};
}
inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
// A text entry: the code, the separator code 5 and the text, and its zero byte.
inline Bytes TextEntry(int field, const std::string& text) {
  return FieldCode(field) + Bytes{5} + Text(text) + Bytes{0};
}
// An embedded block: 0x01, the type, the 64-bit length and the data.
inline Bytes Block(std::uint8_t type, const Bytes& data, std::uint64_t length) {
  Bytes out{1, type};
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  return out + data;
}
inline Bytes Block(std::uint8_t type, const Bytes& data) { return Block(type, data, data.size()); }
inline Bytes BlockEntry(int field, std::uint8_t type, const Bytes& data) {
  return FieldCode(field) + Block(type, data) + Bytes{0};
}
inline const Bytes kRecordEnd{0};

// A picture in its transfer form: the identity, the header of a picture
// of one tile of side x side, then the tile records given.
inline Bytes PictureBlock(std::uint32_t side, const Bytes& tiles) {
  ImageDescription description;
  description.values[image_item::kWidth] = side;
  description.values[image_item::kHeight] = side;
  description.values[image_item::kTilesAcross] = 1;
  description.values[image_item::kTilesDown] = 1;
  description.values[image_item::kTileWidth] = side;
  description.values[image_item::kTileHeight] = side;
  Bytes blob;
  AppendImageDescription(description, &blob);
  Bytes block{'H'};
  block.insert(block.end(), 20, 0x5A);
  return block + blob + tiles;
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The records announced to the record windows, in order.
class AnnouncedRecords final : public RecordWindowServices {
 public:
  void notifyImportedRecord(PerWindow* target, LFCB* database, std::int32_t record) override {
    records.push_back(record);
    targets.push_back(target);
    databases.push_back(database);
  }
  std::vector<std::int32_t> records;
  std::vector<PerWindow*> targets;
  std::vector<LFCB*> databases;
};

class Sink final : public CommandSink {
 public:
  explicit Sink(bool interactive = false) : interactive_(interactive) {}
  void onCommandComplete(Command*) override { ++completions; }
  bool canInteract() override { return interactive_; }
  int completions = 0;

 private:
  bool interactive_;
};

// The cells of a field of a record's values: characters and attributes.
inline std::vector<std::pair<char, int>> CellsOf(RECHDR* record, std::uint16_t field) {
  std::vector<std::pair<char, int>> out;
  AttributedText* value = nullptr;
  if (record->recordCopy->findFieldValue(&value, field) != kStatusOk) return out;
  for (std::int32_t i = 0; i < value->length(); ++i) {
    out.emplace_back(static_cast<char>(CellChar(value->cells()[i])),
                     CellAttribute(value->cells()[i]) & 3);
  }
  return out;
}

// The queue's database with a format file of fields 0 to 2199 that the
// tests define.
class QueueTargetTest : public requesttest::QueueDatabaseTest {
 protected:
  void SetUp() override {
    QueueDatabaseTest::SetUp();
    ASSERT_EQ(RFORMATFILE::openOnServer(&formatConversation_, server_, "/data/cards", nullptr, 0,
                                        false, nullptr, nullptr),
              S_OK);
    server_->takeSent();
    fields_ = new FieldsFile(2200);
    fields_->setConversation(formatConversation_);
    folder_ = testing_env::makeTempFolder("transfer");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    fields_->setConversation(nullptr);
    fields_->release();
    formatConversation_->Release();
    QueueDatabaseTest::TearDown();
  }
  std::string file(const std::string& name, const Bytes& bytes) {
    const std::string path = folder_ + "/" + name;
    WriteBytes(path, bytes);
    return path;
  }
  // The numbers of the messages sent since the last call.
  std::vector<std::uint16_t> sentNumbers() {
    std::vector<std::uint16_t> numbers;
    for (const linktest::Message& m : server_->takeSent()) numbers.push_back(linktest::numberOf(m));
    return numbers;
  }

  RFORMATFILE* formatConversation_ = nullptr;
  FieldsFile* fields_ = nullptr;
  std::string folder_;
};

}  // namespace norvane::transfertest
