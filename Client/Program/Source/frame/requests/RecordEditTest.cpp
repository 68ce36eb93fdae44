/*
 * Follows a field's text through RecordEdit into the record's own copy and reads it back cell by
 * cell. A second database that reports Unicode storage stands beside the fixture's, so the same
 * text can be compared in both encodings. The null record covers the refusals, after which the
 * server queue must hold nothing.
 */
#include "Client/Program/Source/frame/requests/RecordEdit.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/frame/requests/RequestsTestSupport.h"
#include "Client/Program/Source/services/text/AttributedText.h"

namespace norvane {
namespace {

using requesttest::QueueDatabaseTest;
using selection::RECHDR;

class RecordEditTest : public QueueDatabaseTest {
 protected:
  // A database whose S_DATAFILE_OPEN says it stores Unicode text.
  selection::LFCB* unicodeDatabase() {
    DatabaseKey key;
    ROpenDataFile* file = nullptr;
    EXPECT_EQ(
        ROpenDataFile::openOnServer(&file, server_, "/data/wide.fil", 0, 0, nullptr, key, nullptr),
        kStatusOk);
    // The 0x8 in this reply is what makes the database a Unicode one; the fixture's own database
    // is answered with 0.
    server_->dispatch(
        wire::MessageWriter::reply(wire::S_DATAFILE_OPEN, file->convId()).u32(0x8).finish());
    server_->takeSent();
    auto* database = new selection::LFCB();
    database->conversation = file;
    database->addRef();
    return database;
  }
  // The field's edit data: its characters, and whether every cell is
  // marked for the index.
  static std::string editData(RECHDR* record, std::uint16_t field, bool* indexed) {
    AttributedText* value = nullptr;
    EXPECT_EQ(record->recordCopy->findFieldValue(&value, field), kStatusOk);
    std::string bytes;
    *indexed = true;
    // A null value skips the loop and leaves an empty text with indexed true, so the flag means
    // something only together with the text.
    for (std::int32_t i = 0; value != nullptr && i < value->length(); ++i) {
      bytes += static_cast<char>(CellChar(value->cells()[i]));
      *indexed = *indexed && (CellAttribute(value->cells()[i]) & 3) == 2;
    }
    return bytes;
  }
};

TEST_F(RecordEditTest, AFieldsTextIsKeptInTheDatabasesEncodingAndMarkedForTheIndex) {
  selection::LFCB* wide = unicodeDatabase();
  RECHDR* narrowRecord = record(4);
  RECHDR* wideRecord = RECHDR::get(wide, 5);
  ASSERT_NE(wideRecord, nullptr);
  // record() works on the fixture's database alone, so this record gets its header, and later its
  // release, by hand.
  server_->dispatch(wire::BuildRecordHeaderReply({wideRecord->recordCopy->convId(), {1, 2}, 0}));
  ASSERT_EQ(RecordEdit(narrowRecord).setFieldText(2, u"caf\u00E9"), kStatusOk);
  ASSERT_EQ(RecordEdit(wideRecord).setFieldText(2, u"caf\u00E9"), kStatusOk);
  bool indexed = false;
  // U+00E9 is the one byte E9 in Windows-1252 but C3 A9 in UTF-8, so the same four characters fill
  // four cells here and five in the wide record.
  EXPECT_EQ(editData(narrowRecord, 2, &indexed), "caf\xE9");
  EXPECT_TRUE(indexed);
  EXPECT_EQ(editData(wideRecord, 2, &indexed), "caf\xC3\xA9");
  EXPECT_TRUE(indexed);
  RECHDR::release(wideRecord);
  selection::LFCB::safeRelease(wide);
}

TEST_F(RecordEditTest, TheNullRecordHasNoEditObject) {
  RECHDR* none = record(RECHDR::kNullRecord);
  RecordEdit edit(none);
  EXPECT_FALSE(edit.available());
  EXPECT_EQ(edit.setFieldText(2, u"red"), kStatusObjectMissing);
  // A non-null start value makes the null check below prove that the refused add cleared *out.
  RRECSAVE* save = reinterpret_cast<RRECSAVE*>(1);
  EXPECT_EQ(edit.add(&save, database_->conversation, nullptr, nullptr), kStatusObjectMissing);
  EXPECT_EQ(save, nullptr);
  EXPECT_EQ(edit.update(&save, 3, database_->conversation, nullptr, nullptr), kStatusObjectMissing);
  edit.reset(formatFile_);
  EXPECT_TRUE(server_->takeSent().empty());
}

}  // namespace
}  // namespace norvane
