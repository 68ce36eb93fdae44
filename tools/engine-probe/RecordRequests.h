#pragma once
// Requests of the record tests on a link (client 1), and what a database
// holds read back with the storage routines once the engine has ended.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/RecordSaveMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileNamedItems.h"
#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/shared/MemHandle.h"
#include "Engine/storage/shared/PasswordDigest.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "tools/engine-probe/ProbeSession.h"
#include "tools/engine-probe/RecordLoader.h"

namespace norvane::probe {

// Gives the format file (the engine not running on it) the profiles 0 and
// 1, both without password, with profile 1 the default: its options are
// these, and with a field list its entry ListOfFields0 is that text.
inline void AddDefaultProfile(const std::string& formatFilePath, uint32_t options,
                              const char* fieldList = nullptr) {
  DataFile* file = nullptr;
  ASSERT_EQ(testing_support::OpenPlain(&file, formatFilePath, kRoleFormatFile), kStatusOk);
  DataFileNamedItems items(file);
  std::string password(8, '\0');
  password.append(reinterpret_cast<const char*>(kNoPasswordDigest), kPasswordDigestBytes);
  const std::string optionBytes{static_cast<char>(options), static_cast<char>(options >> 8),
                                static_cast<char>(options >> 16), static_cast<char>(options >> 24)};
  for (const char* section : {"%Profile0", "%Profile1"}) {
    ASSERT_EQ(items.writeNamedItem(section, "Name", section + 1), kStatusOk);
    ASSERT_EQ(items.writeNamedItem(section, "Password", password), kStatusOk);
  }
  ASSERT_EQ(items.writeNamedItem("%Profile1", "Options", optionBytes), kStatusOk);
  if (fieldList != nullptr) {
    ASSERT_EQ(items.writeNamedItem("%Profile1", "ListOfFields0", fieldList), kStatusOk);
  }
  ASSERT_EQ(items.writeNamedItem("Profile Header", "Default", "1"), kStatusOk);
  ASSERT_EQ(DataFile::flush(file), kStatusOk);
  DataFile::release(file);
}

inline std::vector<uint8_t> on(ProbeLink& link, std::vector<uint8_t> message) {
  wire::setClientId(message, 1);
  EXPECT_TRUE(link.sendMessage(message));
  return link.receiveMessage();
}
inline void post(ProbeLink& link, std::vector<uint8_t> message) {
  wire::setClientId(message, 1);
  EXPECT_TRUE(link.sendMessage(message));
}
// The next message of that number on the link, skipping others; empty when
// none came in time.
inline std::vector<uint8_t> nextOf(ProbeLink& link, uint16_t number) {
  for (std::vector<uint8_t> m = link.receiveMessage(); !m.empty(); m = link.receiveMessage()) {
    if (numberOf(m) == number) return m;
  }
  return {};
}
// Opens the existing database as format file fmt and data file fmt + 1;
// the link announces the numeric fields (left unacknowledged unless the
// test acknowledges them).
inline void openCards(ProbeLink& link, const std::string& db, uint32_t fmt,
                      std::vector<uint8_t>* numericFields = nullptr) {
  wire::FmtFileOpenCommand f;
  f.name = db;
  f.folderDigest = wire::Digest20{};
  ASSERT_EQ(numberOf(on(link, wire::BuildFmtFileOpenCommand(fmt, f))), wire::S_FMTFILE_OPEN);
  wire::DataFileOpenCommand d;
  d.formatFileConversation = fmt;
  d.name = db;
  std::vector<uint8_t> reply = on(link, wire::BuildDataFileOpenCommand(fmt + 1, d));
  while (!reply.empty() && numberOf(reply) != wire::S_DATAFILE_OPEN &&
         numberOf(reply) != wire::S_FAIL) {
    reply = link.receiveMessage();
  }
  ASSERT_EQ(numberOf(reply), wire::S_DATAFILE_OPEN)
      << db << " fails with " << (reply.size() >= 18 ? getLe32(reply.data() + 14) : 0);
  post(link, wire::BuildFmtFileDatabaseLinkCommand(fmt, fmt + 1));
  std::vector<uint8_t> notice = nextOf(link, wire::S_NUMERIC_FIELDS);
  ASSERT_EQ(conversationOf(notice), fmt + 1);
  if (numericFields != nullptr) *numericFields = std::move(notice);
}
// A save through format file fmt and data file fmt + 1, the cells as
// fields 1, 2, ...
inline wire::RecordSaveCommand saveOf(uint32_t fmt, uint32_t record,
                                      std::vector<std::string> cells) {
  wire::RecordSaveCommand save;
  save.replyConversation = 900;
  save.formatFileConversation = fmt;
  save.dataFileConversation = fmt + 1;
  save.record = record;
  save.flags = wire::kSaveOneBytePerCharacter;
  for (size_t i = 0; i < cells.size(); ++i) {
    std::vector<uint8_t> text = CellFieldText(cells[i]);
    const uint32_t n = static_cast<uint32_t>(text.size());
    save.entries.push_back({static_cast<uint16_t>(i + 1), n, std::move(text)});
  }
  return save;
}
// What came after a save was sent, up to its final reply (notices of the
// data-file conversation may come first).
inline std::vector<std::vector<uint8_t>> repliesUntilSaved(ProbeLink& link,
                                                           std::vector<uint8_t> first) {
  std::vector<std::vector<uint8_t>> got{std::move(first)};
  while (!got.back().empty() && numberOf(got.back()) != wire::S_FINAL_RECORD_SAVE &&
         numberOf(got.back()) != wire::S_FAIL) {
    got.push_back(link.receiveMessage());
  }
  return got;
}
// Sends a save and gathers what comes up to its final reply.
inline std::vector<std::vector<uint8_t>> untilSaved(ProbeLink& link, std::vector<uint8_t> save) {
  return repliesUntilSaved(link, on(link, std::move(save)));
}
inline wire::RecordSaveReply saved(const std::vector<uint8_t>& reply) {
  const std::optional<wire::RecordSaveReply> r = wire::ParseRecordSaveReply(reply);
  EXPECT_TRUE(r) << numberOf(reply);
  return r.value_or(wire::RecordSaveReply{0, 0xFFFFFFFF, 0});
}
inline wire::RecordSaveReply saved(const std::vector<std::vector<uint8_t>>& replies) {
  return saved(replies.back());
}

// The live records of the database (its base name).
inline std::vector<uint32_t> LiveRecords(const std::string& db) {
  DataFile* file = nullptr;
  EXPECT_EQ(testing_support::OpenPlain(&file, db + ".fil"), kStatusOk);
  if (file == nullptr) return {};
  std::vector<uint32_t> live;
  RecordBitmap* bitmap = file->baseset_.bitmap();
  if (file->baseset_.ensureLoaded() == kStatusOk) {
    for (uint32_t n = 0; n < bitmap->wordCount() * 16u; ++n) {
      if (RecordBitmap::test(bitmap, n) > 0) live.push_back(n);
    }
  }
  DataFile::release(file);
  return live;
}

// The stored field texts 1 to fields of the record, as cells (separators
// read back as spaces): 0, or the status of the open or read that failed.
// An enciphered database is opened with its key (keyLength bytes).
inline Status ReadStoredCells(const std::string& db, uint32_t record, uint16_t fields,
                              std::vector<std::string>* out, const uint8_t* key = nullptr,
                              size_t keyLength = 0) {
  out->clear();
  DataFile* file = nullptr;
  Status status = OpenDataFile(&file, (db + ".fil").c_str(), kRoleDatabase, 0, key, keyLength,
                               nullptr, nullptr, kStatusOk);
  if (status != kStatusOk) return status;
  DbRecord* r = RecordOpen(file, static_cast<int32_t>(record));
  status = r == nullptr ? kStatusOutOfMemory : RecordReadHeader(r);
  for (uint16_t f = 1; status == kStatusOk && f <= fields; ++f) {
    RecordFieldRef ref;
    std::string text;
    if (RecordGetField(r, f, &ref)) {
      std::vector<uint8_t> bytes(ref.length);
      status = MemHandleReadWrite(ref.handle, ref.offset, bytes.data(), ref.length, 1);
      for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] >= 2 && bytes[i] <= 7) {
          if (i != 0) text += ' ';
        } else {
          text += static_cast<char>(bytes[i]);
        }
      }
    }
    out->push_back(text);
  }
  if (r != nullptr) RecordRelease(r);
  DataFile::release(file);
  return status;
}
inline std::vector<std::string> StoredCells(const std::string& db, uint32_t record,
                                            uint16_t fields) {
  std::vector<std::string> out;
  EXPECT_EQ(ReadStoredCells(db, record, fields, &out), kStatusOk) << record;
  return out;
}

// The warning bits of the database as it opens (kWarningWasInUse, ...).
inline uint32_t OpeningWarnings(const std::string& db) {
  DataFile* file = nullptr;
  EXPECT_EQ(testing_support::OpenPlain(&file, db + ".fil"), kStatusOk);
  if (file == nullptr) return 0;
  const uint32_t warnings = DataFile::warningBits(file);
  DataFile::release(file);
  return warnings;
}

}  // namespace norvane::probe
