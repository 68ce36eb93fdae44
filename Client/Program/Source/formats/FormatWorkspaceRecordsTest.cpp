/*
 * Checks that format-file and layout records survive being built and read again, that over-long or
 * damaged ones are refused, and that a saved record turns into a command that opens its object
 * again. The freezing tests write into MemoryItems, whose public maps show what was written and
 * under which type. The reader tests use hand-made or built bytes, so sizes and offsets are
 * checked against literal numbers. The last test looks up handlers by item type.
 */
#include "Client/Program/Source/formats/FormatWorkspaceRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FormatCommands.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/seams/FormatServices.h"

namespace norvane::formats {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Items in memory: one id per (type, object), written once.
class MemoryItems final : public WorkspaceItemWriter {
 public:
  // The new id is worked out from the map's size before the insertion, so ids run 1, 2, 3 in the
  // order of first request. A pair seen before keeps its id and gives 1 instead of 0, which tells
  // the freezing code that the item is already known.
  int itemFor(std::uint32_t type, std::uintptr_t identity, std::int32_t* itemId) override {
    auto [at, added] =
        ids_.try_emplace({type, identity}, static_cast<std::int32_t>(ids_.size() + 1));
    *itemId = at->second;
    types[at->second] = type;
    return added ? 0 : 1;
  }
  int writeItem(std::int32_t itemId, const void* data, std::uint32_t length) override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    items[itemId].assign(bytes, bytes + length);
    return 0;
  }
  std::map<std::int32_t, Bytes> items;
  std::map<std::int32_t, std::uint32_t> types;

 private:
  std::map<std::pair<std::uint32_t, std::uintptr_t>, std::int32_t> ids_;
};

TEST(FormatWorkspaceRecords, FileAndLayoutRecordsRoundTripAndTheLayoutNamesItsFile) {
  formats_test::FileRef file(FormatFile::create());
  file->setFilePath("/data/cards.fmt");
  formats_test::FormatRef layout(Format::create(file.get(), u"Brief"));
  MemoryItems items;
  const std::int32_t layoutItem = FreezeFormatRecord(layout.get(), &items);
  EXPECT_EQ(FreezeFormatRecord(layout.get(), &items), layoutItem) << "written once";
  // Freezing the layout alone leaves two items, since its file is written along with it. The file
  // takes id 1 and the layout id 2, as the dump text below shows.
  ASSERT_EQ(items.items.size(), 2u);
  const std::int32_t fileItem = FreezeFormatFileRecord(file.get(), &items);
  EXPECT_EQ(items.types[fileItem], kItemFormatFile);
  EXPECT_EQ(items.types[layoutItem], kItemFormat);

  FormatFileRecord fileRecord;
  const Bytes& fileBytes = items.items[fileItem];
  ASSERT_EQ(ReadFormatFileRecord(fileBytes.data(), fileBytes.size(), &fileRecord), kStatusOk);
  EXPECT_EQ(fileRecord.name, "/data/cards.fmt");
  EXPECT_EQ(fileRecord.credentialKind, kCredentialNone);
  FormatRecord layoutRecord;
  const Bytes& layoutBytes = items.items[layoutItem];
  ASSERT_EQ(ReadFormatRecord(layoutBytes.data(), layoutBytes.size(), &layoutRecord), kStatusOk);
  EXPECT_EQ(layoutRecord.name, "Brief");
  EXPECT_EQ(layoutRecord.formatFileRecord, fileItem);
  EXPECT_EQ(FormatDumpText(layoutItem, layoutRecord),
            "0002 Format:\r\n\t\"Brief\"\r\n\tFormatFile=0001");
  EXPECT_EQ(FormatFileDumpText(0x1A, fileRecord),
            "001A FormatFile:\r\n\t\"/data/cards.fmt\"\r\n\tnProfile=0, bPasswordStored=0");

  FormatFileRecord withState{0x0F, 3, kCredentialNone, "norvane://host/cards.fmt", {}, {7, 8, 9}};
  const Bytes built = BuildFormatFileRecord(withState);
  FormatFileRecord back;
  ASSERT_EQ(ReadFormatFileRecord(built.data(), built.size(), &back), kStatusOk);
  EXPECT_EQ(back.openOptions, 0x07) << "bit 0x08 is not kept";
  EXPECT_EQ(back.profile, 3);
  EXPECT_EQ(back.name, withState.name);
  EXPECT_EQ(back.savedState, withState.savedState);
}

// The limit counts the whole record: 14 fixed bytes, the name and its zero. 711 letters give 14 +
// 711 + 1 = 726 and fit; 712 give 727, and the builder answers with an empty vector.
TEST(FormatWorkspaceRecords, ARecordOver726BytesIsNotWritten) {
  const FormatFileRecord fits{0, 0, 0, std::string(711, 'a'), {}, {}};
  EXPECT_EQ(BuildFormatFileRecord(fits).size(), 726u);
  const FormatFileRecord tooLong{0, 0, 0, std::string(712, 'a'), {}, {}};
  EXPECT_TRUE(BuildFormatFileRecord(tooLong).empty());

  formats_test::FileRef file(FormatFile::create());
  // The slash makes this name 712 characters, one too many. Freezing then gives -1 in place of an
  // item id and must not have written an item.
  file->setFilePath("/" + std::string(711, 'b'));
  MemoryItems items;
  EXPECT_EQ(FreezeFormatFileRecord(file.get(), &items), -1);
  EXPECT_TRUE(items.items.empty());
}

TEST(FormatWorkspaceRecords, CredentialsAreReadForOldRecordsAndNeverWrittenBack) {
  struct Row {
    const char* name;
    std::uint16_t kind;
    std::size_t credentialBytes;
    Status status;
    std::size_t kept;
  } rows[] = {
      {"none", kCredentialNone, 0, kStatusOk, 0},
      {"plain, from an old workspace", kCredentialPlain, 40, kStatusOk, 40},
      {"protected by another program", kCredentialProtected, 40, kStatusOk, 0},
      {"plain, cut short", kCredentialPlain, 39, kStatusDamagedFormat, 0},
      {"an unknown kind", 1, 40, kStatusDamagedFormat, 0},
  };
  for (const Row& row : rows) {
    // The fixed part of 14 bytes, low byte first: profile 2 at offset 2 and the credential kind at
    // offset 4.
    Bytes bytes = {1, 0, 2, 0, static_cast<std::uint8_t>(row.kind), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), {'f', '.', 'f', 'm', 't', 0});
    bytes.insert(bytes.end(), row.credentialBytes, 0xC5);
    // The state goes in only behind a full credential. After one of 39 bytes, its first byte would
    // be taken as the 40th and the row would no longer be cut short.
    if (row.credentialBytes == kCredentialBytes) bytes.insert(bytes.end(), {0xAA, 0xBB});
    FormatFileRecord record;
    EXPECT_EQ(ReadFormatFileRecord(bytes.data(), bytes.size(), &record), row.status) << row.name;
    if (row.status != kStatusOk) continue;
    EXPECT_EQ(record.credential.size(), row.kept) << row.name;
    EXPECT_EQ(record.profile, 2) << row.name;
    // Finding exactly AA BB shows that the reader steps over all 40 credential bytes, even for the
    // protected kind, where it keeps none of them.
    EXPECT_EQ(record.savedState, row.kind == kCredentialNone ? Bytes{} : (Bytes{0xAA, 0xBB}))
        << row.name;
    const Bytes again = BuildFormatFileRecord(record);
    EXPECT_EQ(again[4], 0) << row.name << ": written back without a credential";
    // 14 fixed bytes, 6 for f.fmt and its zero, then the state: 22 for the rows with a state and
    // 20 for the first row.
    EXPECT_EQ(again.size(), 14u + 6u + record.savedState.size()) << row.name;
    EXPECT_EQ(FormatFileDumpText(1, record).find('\xC5'), std::string::npos);
  }
  // The fixed part is complete, but the name x runs to the end of the bytes without a zero.
  const Bytes noNul = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'x'};
  FormatFileRecord record;
  EXPECT_EQ(ReadFormatFileRecord(noNul.data(), noNul.size(), &record), kStatusDamagedFormat);
  FormatRecord layout;
  EXPECT_EQ(ReadFormatRecord(noNul.data(), 3, &layout), kStatusDamagedFormat);
}

TEST(FormatWorkspaceRecords, TheSavedStatesBecomeTheContextsOfTheCommandsThatOpenAgain) {
  MessageCache reply;
  const std::uint8_t body[] = {1, 2, 3, 4, 5, 6};
  reply.set(body, sizeof body, false);
  Bytes state(reply.serializedSize());
  reply.serialize(state.data());

  FormatFileRecord fileRecord{0x05, 2, kCredentialPlain, "/data/cards.fmt", Bytes(40, 1), state};
  FormatFileCommand* reopen = MakeReopenCommand(fileRecord);
  ASSERT_NE(reopen, nullptr);
  EXPECT_EQ(reopen->name(), "/data/cards.fmt");
  EXPECT_EQ(reopen->openMode, 0x05u);
  ASSERT_TRUE(reopen->context().holdsBody());
  EXPECT_TRUE(reopen->context().enciphered());
  // The serialized form starts with the 20-byte identifier, so a match with the start of state
  // shows that the context came out of the record.
  EXPECT_EQ(std::memcmp(reopen->context().identifier(), state.data(), 20), 0);
  reopen->Release();

  formats_test::FileRef file(FormatFile::create());
  FormatCommand* reload = MakeReloadCommand(file.get(), {1, "Brief", {}});
  ASSERT_NE(reload, nullptr);
  EXPECT_EQ(reload->name(), "Brief");
  EXPECT_EQ(reload->formatFile, file.get());
  EXPECT_FALSE(reload->context().holdsBody()) << "no saved state";
  reload->Release();
}

// Handlers of workspace records.
class KindHandler final : public StaticHandler {
 public:
  explicit KindHandler(std::uint32_t kind) : kind_(kind) {}
  bool takesItem(std::uint32_t itemType) override { return itemType == kind_; }
  void receiveItem(std::uint32_t, const std::uint8_t*, std::uint32_t length) override {
    received.push_back(length);
  }
  std::vector<std::uint32_t> received;

 private:
  std::uint32_t kind_;
};

TEST(StaticHandlers, TheHandlerBuiltLastGetsTheRecordsOfItsKind) {
  // Construction alone puts a handler in reach of FindStaticHandler, so the order of these lines
  // decides the outcome: second is built after first and hides it, while layouts takes another
  // type.
  KindHandler first(kItemFormatFile);
  KindHandler second(kItemFormatFile);
  KindHandler layouts(kItemFormat);
  EXPECT_EQ(FindStaticHandler(kItemFormatFile), &second);
  EXPECT_EQ(FindStaticHandler(kItemFormat), &layouts);
  EXPECT_EQ(FindStaticHandler(77777), nullptr) << "left to the workspace code";
  const Bytes record = BuildFormatFileRecord({0, 0, 0, "f.fmt", {}, {}});
  FindStaticHandler(kItemFormatFile)
      ->receiveItem(kItemFormatFile, record.data(), static_cast<std::uint32_t>(record.size()));
  EXPECT_TRUE(first.received.empty());
  // 14 fixed bytes, 5 for the name and 1 for its zero make 20.
  EXPECT_EQ(second.received, std::vector<std::uint32_t>{20});
}

}  // namespace
}  // namespace norvane::formats
