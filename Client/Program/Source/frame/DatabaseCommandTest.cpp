/*
 * Tests name canonicalisation, the database command and the windowless open at three levels. The
 * name table calls the function directly. The scripted-peer fixtures hold back or fail opens and
 * count the messages sent, which shows sharing, failure translation, cancelling and password
 * prompts. The last fixture runs the same command against the real engine and a sample database.
 * Commands work asynchronously, so the tests usually start one, pump messages until a condition
 * holds and only then check the result.
 */
#include "Client/Program/Source/frame/DatabaseCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/frame/OpenTestSupport.h"
#include "Client/Program/Source/frame/WindowlessOpenCommand.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/serverlink/ServerNames.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/UiLanguage.h"

namespace norvane {
namespace {

using opentest::OpenRoad;
using opentest::TestSink;

using linktest::Message;
using linktest::numberOf;
using linktest::PumpUntil;

// The command's error text.
std::string textOf(Command* command) {
  // errorText hands over a BSTR that is freed here, and a null one gives an empty result. The cast
  // keeps one byte of a UTF-16 unit, which is enough for the ASCII messages compared in this file.
  BSTR text = nullptr;
  command->errorText(&text);
  std::string result;
  for (UINT i = 0; text != nullptr && i < SysStringLen(text); ++i)
    result += static_cast<char>(text[i]);
  SysFreeString(text);
  return result;
}

// The resource library's strings while alive.
class LibraryStrings {
 public:
  LibraryStrings() { InstallUiLanguageLoaders(); }
  ~LibraryStrings() { InstallUiStringLoaders(nullptr, nullptr); }
};

TEST(CanonicalDatabaseName, LocalNamesGetTheDatabaseExtensionAndServerPathsKeepTheirs) {
  const struct {
    const char* edge;
    const char* name;
    HRESULT result;
    const char* canonical;
  } rows[] = {
      {"blanks trimmed, no extension", "  /data/cards  ", S_OK, "/data/cards.fil"},
      {"format-file extension replaced", "/data/cards.fmt", S_OK, "/data/cards.fil"},
      {"database extension kept", "/data/cards.fil", S_OK, "/data/cards.fil"},
      {"case of a local path kept", "/Data/Cards", S_OK, "/Data/Cards.fil"},
      {"a dot in a folder is no extension", "/data/v1.2/cards", S_OK, "/data/v1.2/cards.fil"},
      {"server path keeps its extension", "norvane://host/db/cards.dat", S_OK,
       "norvane://host/db/cards.dat"},
      {"server path without extension gets none", "NORVANE:\\\\host\\cards", S_OK,
       "norvane://host/cards"},
      {"host with a port", "norvane://host:3105/cards.fil", S_OK, "norvane://host:3105/cards.fil"},
      {"no separator after the host", "norvane://host", kHResultBadFileName, ""},
      {"empty host is this computer", "norvane:///data/cards", S_OK, "/data/cards.fil"},
      {"null", nullptr, E_POINTER, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.edge);
    std::string canonical;
    EXPECT_EQ(CanonicalDatabaseName(row.name, &canonical), row.result);
    // The refused names expect an empty string too, so the output must be cleared on failure.
    EXPECT_EQ(canonical, row.canonical);
  }
}

// A format file open on the scripted peer, for database commands.
class DatabaseCommandRoad : public OpenRoad {
 protected:
  void SetUp() override {
    OpenRoad::SetUp();
    FormatFileCommand* command = formats_.createFormatFileCommand();
    EXPECT_EQ(command->setName("/data/cards"), S_OK);
    command->setSink(&sink_);
    (void)command->run();
    ASSERT_TRUE(PumpUntil([&] { return command->completed(); }));
    ASSERT_EQ(command->status(), S_OK);
    formatFile_ = command->result;
    // The fixture takes its own reference before the command that produced the format file is
    // released.
    formatFile_->addRef();
    command->Release();
  }
  void TearDown() override {
    // The commands hold references on the format file and may have conversations open on the peer,
    // so they go before both.
    for (DatabaseCommand* c : databases_) c->Release();
    formatFile_->release();
    OpenRoad::TearDown();
  }
  DatabaseCommand* start(const char* name) {
    auto* command = new DatabaseCommand(formatFile_);
    // The vector keeps the creation reference until TearDown, so a test may cancel or finish a
    // command and still read its status.
    databases_.push_back(command);
    EXPECT_EQ(command->setName(name), S_OK);
    command->setSink(&sink_);
    (void)command->run();
    return command;
  }

  TestSink sink_{false};
  FormatFile* formatFile_ = nullptr;
  std::vector<DatabaseCommand*> databases_;
};

TEST_F(DatabaseCommandRoad, TwoCommandsForOneDatabaseSendOneOpenAndCompleteTogether) {
  // The peer holds back its reply to the open, which keeps the first command pending while the
  // others start.
  holdDatabase_ = true;
  DatabaseCommand* first = start("/data/cards");
  ASSERT_TRUE(PumpUntil([&] { return sent(wire::C_DATAFILE_OPEN) == 1; }));
  // The same file by another spelling of its name.
  DatabaseCommand* second = start("/data/cards.fmt");
  // Both spellings become /data/cards.fil, so the second command finds the pending conversation
  // and joins it.
  EXPECT_EQ(second->status(), COMMAND_PENDING);
  EXPECT_EQ(second->database(), first->database());
  // A local path in another letter case is another file.
  DatabaseCommand* other = start("/data/CARDS");
  // The second open on the wire comes from /data/CARDS; the command for cards.fmt sent none.
  ASSERT_TRUE(PumpUntil([&] { return sent(wire::C_DATAFILE_OPEN) == 2; }));
  const ROpenDataFile* conversation = first->database()->conversation;
  // The reply carries the id of the shared conversation, so it completes first and second but
  // leaves other pending.
  peer_.reply(wire::BuildDataFileOpenReply(conversation->drawnId(), 0));
  ASSERT_TRUE(PumpUntil([&] { return second->completed(); }));
  EXPECT_EQ(first->status(), S_OK);
  EXPECT_EQ(second->status(), S_OK);
  EXPECT_TRUE(first->completed());
  EXPECT_FALSE(other->completed());
  EXPECT_NE(other->database(), first->database());
  EXPECT_EQ(sent(wire::C_DATAFILE_OPEN), 2);
}

TEST_F(DatabaseCommandRoad, OpenFailuresSayWhetherTheEngineOrAServerCouldNotOpenTheFile) {
  LibraryStrings strings;
  // The peer's code is the low part of the status: 10 is 0x0A and arrives as 0x8004800A, which
  // turns into the server or the local file-not-found status according to the name. 48 is 0x30 and
  // gives 0x80048030, which ReplaceDatabaseOpenFailure passes unchanged.
  const struct {
    std::int32_t code;
    const char* name;
    HRESULT expected;
    const char* text;
  } rows[] = {
      {10, "norvane://srv/a.fil", kHresultServerFileNotFound,
       "The Norvane Server cannot open this database file (file not found)."},
      {11, "norvane://srv/b.fil", kHresultServerAccessDenied,
       "The Norvane Server cannot open this database file (access or permission denied)."},
      {13, "norvane://srv/c.fil", kHresultServerNoFolder,
       "The Norvane Server cannot create this database file (directory/folder not found)."},
      {15, "norvane://srv/d.fil", kHresultServerCreateDenied,
       "The Norvane Server cannot create this database file (access or permission denied)."},
      {10, "/data/a", kHresultLocalFileNotFound,
       "Norvane cannot open this database file (file not found)."},
      {11, "/data/b", kHresultLocalAccessDenied,
       "Norvane cannot open this database file (access or permission denied)."},
      {13, "/data/c", kHresultLocalNoFolder,
       "Norvane cannot create this database file (directory/folder not found)."},
      {15, "/data/d", kHresultLocalCreateDenied,
       "Norvane cannot create this database file (access or permission denied)."},
      {48, "/data/e", kHresultDatabaseEncrypted, "The database is encrypted."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    databaseFailure_ = row.code;
    DatabaseCommand* command = start(row.name);
    ASSERT_TRUE(PumpUntil([&] { return command->completed(); }));
    EXPECT_EQ(command->status(), row.expected);
    EXPECT_EQ(textOf(command), row.text);
  }
}

TEST_F(DatabaseCommandRoad, CancelWhilePendingGivesTheCancelStatus) {
  holdDatabase_ = true;
  DatabaseCommand* command = start("/data/cards");
  ASSERT_TRUE(PumpUntil([&] { return sent(wire::C_DATAFILE_OPEN) == 1; }));
  const int before = sink_.completions;
  // cancel completes the command within the call, so status and completion count are checked
  // without pumping. The cancel message goes out because no other command shares the conversation,
  // and the peer sees it only after pumping.
  command->cancel();
  EXPECT_EQ(command->status(), kHresultCancelled);
  EXPECT_EQ(sink_.completions, before + 1);
  ASSERT_TRUE(PumpUntil([&] { return sent(wire::C_CONV_CANCEL) == 1; }));
}

TEST_F(DatabaseCommandRoad, StartNeedsANameAndAFormatFile) {
  // A missing name or format file fails inside start, before anything is sent; a server address
  // without a path is refused earlier, by setName.
  auto* unnamed = new DatabaseCommand(formatFile_);
  EXPECT_EQ(unnamed->run(), E_POINTER);
  unnamed->Release();
  auto* noFile = new DatabaseCommand(nullptr);
  (void)noFile->setName("/data/cards");
  EXPECT_EQ(noFile->run(), E_POINTER);
  noFile->Release();
  auto* bad = new DatabaseCommand(formatFile_);
  EXPECT_EQ(bad->setName("norvane://host"), kHResultBadFileName);
  bad->Release();
}

// The windowless open on the scripted peer.
class WindowlessOpen : public OpenRoad {
 protected:
  void SetUp() override {
    // Without user profiles no profile question arises.
    profileCount_ = 0;
    OpenRoad::SetUp();
  }
  void TearDown() override {
    for (WindowlessOpenCommand* c : opens_) c->Release();
    OpenRoad::TearDown();
  }
  WindowlessOpenCommand* start(const char* name, CommandSink* sink) {
    auto* command = new WindowlessOpenCommand();
    opens_.push_back(command);
    command->setFileName(name);
    command->setSink(sink);
    (void)command->run();
    return command;
  }
  std::vector<WindowlessOpenCommand*> opens_;
};

TEST_F(WindowlessOpen, LinksTheDatabaseToItsFormatFile) {
  TestSink sink(false);
  WindowlessOpenCommand* command = start("/data/lookup", &sink);
  ASSERT_TRUE(finish({command}));
  EXPECT_EQ(command->status(), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return sent(wire::C_FMTFILE_DATABASE_LINK) == 1; }));
  const std::vector<Message> commands = peer_.commands();
  std::uint32_t linked = 0;
  // The id of the linked database is read from offset 18 of the message, least significant byte
  // first, and must be the one its conversation drew.
  for (const Message& m : commands)
    if (numberOf(m) == wire::C_FMTFILE_DATABASE_LINK) linked = getLe32(m.data() + 18);
  EXPECT_EQ(sent(wire::C_FMTFILE_DATABASE_LINK), 1);
  EXPECT_EQ(linked, command->database()->conversation->drawnId());
  EXPECT_EQ(sent(wire::C_BITMAP_BASESET), 0);
}

TEST_F(WindowlessOpen, AnEncryptionKeyOrCreationPasswordNeedFailsAtOnce) {
  TestSink sink(true);
  // 63 is 0x3F and stands for 0x8004803F. The encryption row sets no failure code but the peer's
  // encrypted_ switch.
  const struct {
    const char* edge;
    bool encrypted;
    std::int32_t failure;
    HRESULT expected;
  } rows[] = {{"encryption key", true, 0, kHresultDatabaseEncrypted},
              {"creation password", false, 63, kHresultCreationPasswordNeeded}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.edge);
    encrypted_ = row.encrypted;
    databaseFailure_ = row.failure;
    WindowlessOpenCommand* command = start(row.encrypted ? "/data/secret" : "/data/new", &sink);
    ASSERT_TRUE(finish({command}));
    EXPECT_EQ(command->status(), row.expected);
  }
  // Neither need leads to a question to the user: the prompt records stay empty.
  EXPECT_TRUE(prompts_.asked.empty());
  EXPECT_EQ(prompts_.creations, 0);
}

TEST_F(WindowlessOpen, AsksForTheDatabasePasswordAtMostThreeTimes) {
  TestSink sink(true);
  // 35 is 0x23 and gives 0x80048023, the password failure. The first open and one more after each
  // of the three password prompts make the four opens counted below.
  databaseFailure_ = 35;
  WindowlessOpenCommand* command = start("/data/guarded", &sink);
  ASSERT_TRUE(finish({command}));
  EXPECT_EQ(command->status(), kHresultDatabasePassword);
  EXPECT_EQ(prompts_.passwords, 3);
  EXPECT_EQ(sent(wire::C_DATAFILE_OPEN), 4);
}

// The real engine: the engine probe's sample database.
class DatabaseCommandOnTheEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = formattest::WriteSampleForEngine();
    // The format file is opened synchronously, so a failure stops the fixture before any command
    // is made.
    ASSERT_EQ(OpenFormatFileSync(&conversation_, (base_ + ".fmt").c_str(), nullptr, 0, false,
                                 nullptr, nullptr, nullptr),
              kStatusOk);
    formatFile_ = formats::FormatFile::createForConversation(conversation_, 0);
    ASSERT_NE(formatFile_, nullptr);
  }
  void TearDown() override {
    // The commands hold references on the format file, so they are released first and the engine
    // is ended last.
    for (DatabaseCommand* c : commands_) c->Release();
    formats::FormatFile::release(formatFile_);
    formattest::ReleaseAndEndEngine(conversation_);
  }
  DatabaseCommand* start(const std::string& name) {
    auto* command = new DatabaseCommand(formatFile_);
    commands_.push_back(command);
    (void)command->setName(name.c_str());
    command->setSink(&sink_);
    (void)command->run();
    return command;
  }

  std::string base_;
  RFORMATFILE* conversation_ = nullptr;
  formats::FormatFile* formatFile_ = nullptr;
  TestSink sink_{false};
  std::vector<DatabaseCommand*> commands_;
};

TEST_F(DatabaseCommandOnTheEngine, AMissingFileIsNotFoundAndAnOpenDatabaseIsShared) {
  LibraryStrings strings;
  // This becomes a local name ending in -missing.fil, so the failure must give the local text, not
  // the server one.
  DatabaseCommand* missing = start(base_ + "-missing");
  ASSERT_TRUE(PumpUntil([&] { return missing->completed(); }));
  EXPECT_EQ(textOf(missing), "Norvane cannot open this database file (file not found).");

  DatabaseCommand* first = start(base_);
  // base_ with and without .fil has the same canonical name, so this start joins the first open
  // whether that is still pending or already done; both the LFCB and its conversation must be
  // identical.
  DatabaseCommand* second = start(base_ + ".fil");
  ASSERT_TRUE(PumpUntil([&] { return first->completed() && second->completed(); }));
  EXPECT_EQ(first->status(), S_OK);
  EXPECT_EQ(second->status(), S_OK);
  EXPECT_EQ(second->database(), first->database());
  EXPECT_EQ(second->database()->conversation, first->database()->conversation);
}

}  // namespace
}  // namespace norvane
