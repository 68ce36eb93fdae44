// The format-file rebuild against the real engine: an old format file whose
// definitions and default format still read is copied and exchanged
// without a scan, an empty one gets definitions made from the fields its
// database's records hold, one rebuilt without a database gets the
// defaults of an empty field table, and the other clients of the format
// file hear of it and go on with the new definitions.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Engine/service/shared/RebuildMessages.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "tools/engine-probe/ProbeSession.h"
#include "tools/engine-probe/RebuildProbe.h"
#include "tools/engine-probe/RecordFixture.h"
#include "tools/engine-probe/RecordLoader.h"
#include "tools/engine-probe/SearchProbe.h"

namespace norvane::probe {
namespace {

constexpr uint32_t kRebuild = 20;
constexpr uint32_t kReopened = 40;

struct Outcome {
  int32_t failCode = -1;  // 0 for S_REBUILDFRM
  uint32_t scanResult = 0;
};

// The numbers of the names in the 'e' item, each with its attribute byte.
struct Definitions {
  FormatFileDefinitions fields;
  std::vector<std::string> names;
};

class FormatFileRebuildProbe : public ProbeSession {
 protected:
  void SetUp() override {
    ProbeSession::SetUp();
    base_ = folder_ + "/cards";
  }
  void TearDown() override {
    other_.close();
    ProbeSession::TearDown();
  }

  void openOther() {
    ASSERT_NO_FATAL_FAILURE(OpenAndSayHello(other_, 78, "other client"));
    ASSERT_EQ(
        OpenDatabaseConversations(other_, base_, kProbeOtherFormatFile, kProbeOtherDatabase, false),
        0);
  }
  Outcome rebuild(uint32_t database, uint32_t conversation = kRebuild) {
    Outcome outcome;
    if (!SendCommand(
            link_, wire::BuildFormatFileRebuildCommand({conversation, kProbeFormatFile, database})))
      return outcome;
    for (;;) {
      const std::vector<uint8_t> reply = ReplyOn(link_, conversation);
      if (reply.empty()) return outcome;
      if (numberOf(reply) == wire::S_FAIL) {
        outcome.failCode = failCode(reply);
        return outcome;
      }
      if (numberOf(reply) == wire::S_REBUILDFRM) {
        outcome.failCode = 0;
        outcome.scanResult = wire::ParseFormatFileRebuildReply(reply)
                                 .value_or(wire::FormatFileRebuildReply{})
                                 .scanResult;
        return outcome;
      }
    }
  }
  // The definitions a new conversation on the format file is given.
  std::optional<Definitions> reopened() {
    const std::vector<uint8_t> reply = openFormatFile(kReopened, base_ + ".fmt", 0, 0);
    const std::optional<wire::FmtFileOpenReply> open =
        wire::ParseFmtFileOpenReply(reply, wire::S_FMTFILE_OPEN);
    if (!open) return std::nullopt;
    Definitions d;
    if (ReadFormatFileDefinitions(open->blob.data(), open->blob.size(), &d.fields) != kStatusOk)
      return std::nullopt;
    BlobItem e;
    if (FindBlobItem(open->blob.data(), open->blob.size(), 'e', kStatusDamagedFormatFile, &e) !=
        kStatusOk) {
      return std::nullopt;
    }
    const uint16_t n = getLe16(e.bytes + 9);
    const char* names = reinterpret_cast<const char*>(e.bytes + 13 + n);
    for (uint16_t i = 0; i < n; ++i) {
      d.names.emplace_back(names);
      names += d.names.back().size() + 1;
    }
    return d;
  }

  std::string base_;
  std::vector<uint32_t> numbers_;
  ProbeLink other_;
};

TEST_F(FormatFileRebuildProbe, AReadableFormatFileIsCopiedWithoutAScanAndKeptAsTheBackup) {
  ASSERT_EQ(CreateCardFormatFile(base_, {"title"}), kStatusOk);
  std::vector<FixtureRecord> records(1);
  records[0].fields = {{1, FixtureText("alpha one")}};
  ASSERT_EQ(BuildFixtureDatabase(base_ + ".fil", records, {}, &numbers_), kStatusOk);
  const std::string before = FileText(base_ + ".fmt");
  ASSERT_EQ(OpenDatabaseConversations(link_, base_, kProbeFormatFile, kProbeDatabase, false), 0);
  openOther();

  const Outcome outcome = rebuild(kProbeDatabase);
  ASSERT_EQ(outcome.failCode, 0);
  EXPECT_EQ(outcome.scanResult, 0u);

  // The other client heard the rebuild start and end, and that its
  // definitions changed.
  EXPECT_EQ(RepliesUntil(other_, kProbeOtherFormatFile, wire::S_FMTFILE_CHANGED),
            (std::vector<uint16_t>{wire::S_REBUILDING, wire::S_REBUILT, wire::S_FMTFILE_CHANGED}));
  EXPECT_TRUE(exists(base_ + ".fmt"));
  EXPECT_FALSE(exists(base_ + ".tmp"));
  EXPECT_EQ(FileText(base_ + ".fmt.old"), before);
  const std::optional<Definitions> d = reopened();
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->names, (std::vector<std::string>{"", "title"}));
}

TEST_F(FormatFileRebuildProbe, AnEmptyFormatFileGetsTheFieldsTheRecordsHold) {
  std::vector<FixtureRecord> records(2);
  records[0].fields = {{1, FixtureText("alpha one")}, {3, FixtureText("red")}};
  records[1].fields = {{3, FixtureText("green blue")}};
  ASSERT_EQ(BuildFixtureDatabase(base_ + ".fil", records, {}, &numbers_), kStatusOk);
  // Opening creates the format file, which is then only a placeholder.
  ASSERT_EQ(OpenDatabaseConversations(link_, base_, kProbeFormatFile, kProbeDatabase, false), 0);

  const Outcome outcome = rebuild(kProbeDatabase);
  ASSERT_EQ(outcome.failCode, 0);
  EXPECT_EQ(outcome.scanResult, 1u);  // an older database: object names may be there

  const std::optional<Definitions> d = reopened();
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->fields.fieldCount, 4);
  EXPECT_EQ(d->names, (std::vector<std::string>{"", "X1", "", "X2"}));
  EXPECT_NE(d->fields.attributes[1] & format_file_blob::kAttributeExists, 0);
  EXPECT_EQ(d->fields.attributes[2], 0);
  EXPECT_NE(d->fields.attributes[3] & format_file_blob::kAttributeExists, 0);
  EXPECT_FALSE(exists(base_ + ".tmp"));
}

TEST_F(FormatFileRebuildProbe, WithoutADatabaseAnEmptyFormatFileGetsTheFirstFieldAlone) {
  ASSERT_EQ(numberOf(openFormatFile(kProbeFormatFile, base_ + ".fmt", 0)), wire::S_FMTFILE_OPEN);
  const Outcome outcome = rebuild(0);
  ASSERT_EQ(outcome.failCode, 0);
  EXPECT_EQ(outcome.scanResult, 0u);
  const std::optional<Definitions> d = reopened();
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->fields.fieldCount, 2);
  EXPECT_EQ(d->names, (std::vector<std::string>{"", "X1"}));
}

TEST_F(FormatFileRebuildProbe, ARebuildThatCannotStartIsRefused) {
  ASSERT_EQ(CreateCardFormatFile(base_, {"title"}), kStatusOk);
  ASSERT_EQ(BuildFixtureDatabase(base_ + ".fil", {}, {}, &numbers_), kStatusOk);
  ASSERT_EQ(OpenDatabaseConversations(link_, base_, kProbeFormatFile, kProbeDatabase, false), 0);
  // No data-file conversation 99.
  EXPECT_EQ(rebuild(99).failCode, StatusCode(kStatusObjectMissing));
  EXPECT_FALSE(exists(base_ + ".tmp"));
  EXPECT_FALSE(exists(base_ + ".fmt.old"));
  // The format file is free again: a rebuild now runs.
  EXPECT_EQ(rebuild(kProbeDatabase, kRebuild + 1).failCode, 0);
}

}  // namespace
}  // namespace norvane::probe
