// Macros through the format-file conversations of two clients on one
// format file (and a third on another format file of the same folder),
// with the files on disk.

#include "Engine/service/proxy/ProxyMacros.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Engine/service/proxy/FormatFileClientTestSupport.h"
#include "Engine/service/shared/ChangedMessages.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/MacroMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/storage/shared/Hash64.h"
#include "Engine/storage/shared/PathRoutines.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::engine {
namespace {

using proxy_testing::FailCode;
using proxy_testing::FileBytes;
using proxy_testing::FormatFileClient;
using proxy_testing::NumberOf;
using proxy_testing::Only;
using Replies = std::vector<std::vector<uint8_t>>;

// The UTF-8 byte order mark, which the macro files and replies below carry when their text is not
// plain.
const std::string kBom = "\xEF\xBB\xBF";

// True for folders as well as files, which the checks on "Tools.qvs" depend on.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Lists one level only and keeps the order in which the search finds the entries.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<FolderEntry> entries;
  SearchFolder(folder + "/*", entries);
  std::vector<std::string> names;
  for (const FolderEntry& e : entries) names.push_back(e.name);
  return names;
}

// Clients a_ and b_ share cards.fmt, while c_ is on other.fmt in the same folder. A change to
// cards' own macros should therefore reach b_ alone, and a change beside the database both b_ and
// c_.
class Macros : public ::testing::Test {
 protected:
  // Runs before each test, so the two registering calls must bear being repeated in one process.
  void SetUp() override {
    RegisterServiceCommands();
    RegisterProxyCommands();
    folder_ = testing_env::makeTempFolder();
    formatFile_ = proxy_testing::CreateFormatFile(folder_ + "/cards.fmt");
    otherFormatFile_ = proxy_testing::CreateFormatFile(folder_ + "/other.fmt");
    ASSERT_NE(formatFile_, nullptr);
    ASSERT_NE(otherFormatFile_, nullptr);
    a_ = std::make_unique<FormatFileClient>(1, formatFile_);
    b_ = std::make_unique<FormatFileClient>(2, formatFile_);
    c_ = std::make_unique<FormatFileClient>(3, otherFormatFile_);
    // New conversations count every change as told until they clear it.
    for (FormatFileClient* client : {a_.get(), b_.get(), c_.get()}) {
      client->formatFileConversation->changeBits_[0] = 0;
    }
  }
  // The clients go first, because their conversations work on the format files released after
  // them.
  void TearDown() override {
    a_.reset();
    b_.reset();
    c_.reset();
    FmtFileRelease(formatFile_);
    FmtFileRelease(otherFormatFile_);
  }

  // The edit number is chosen by the test and names the new conversation; the message also carries
  // the client's format-file conversation as its parent.
  static Replies editStart(FormatFileClient& client, uint32_t edit, const std::string& name,
                           uint8_t flags = 0) {
    return client.run(wire::BuildMacroEditStartCommand({edit, client.number(), flags, name}));
  }
  // A save has no reply, so the result is expected to be empty; what other clients are told is
  // collected with their take().
  static Replies save(FormatFileClient& client, uint32_t edit, const std::string& description,
                      const std::string& body) {
    return client.run(wire::BuildMacroSaveCommand({edit, description, body}));
  }
  // A missing or unreadable reply becomes an empty MacroGetReply, so the caller's checks fail
  // instead of the test reading past the end.
  static wire::MacroGetReply get(FormatFileClient& client, const std::string& name, uint8_t flags) {
    const Replies replies = client.run(wire::BuildMacroGetCommand({client.number(), flags, name}));
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? wire::MacroGetReply{}
                           : wire::ParseMacroGetReply(replies[0]).value_or(wire::MacroGetReply{});
  }
  // One command does three jobs: with both names it moves a macro, with an empty from it makes a
  // folder, and with an empty to it deletes. Both empty is refused as an invalid name.
  static Replies rename(FormatFileClient& client, const std::string& from, const std::string& to) {
    return client.run(wire::BuildMacroRenameCommand({700, client.number(), from, to}));
  }
  // The change bits of the S_CHANGED notices among the messages.
  static std::vector<uint8_t> changedBits(const Replies& messages) {
    std::vector<uint8_t> bits;
    for (const std::vector<uint8_t>& m : Only(messages, wire::S_CHANGED)) {
      // A notice that cannot be parsed adds 0 instead of being skipped, so it spoils the
      // comparison with the expected bits.
      bits.push_back(
          static_cast<uint8_t>(wire::ParseChangedNotice(m).value_or(wire::ChangeWords{}).first));
    }
    return bits;
  }

  std::string folder_;
  // The test holds one use of each format file and gives it back in TearDown.
  FmtFile* formatFile_ = nullptr;
  FmtFile* otherFormatFile_ = nullptr;
  std::unique_ptr<FormatFileClient> a_, b_, c_;
};

TEST_F(Macros, SavedMacroHasItsDescriptionLineAndOneMarkForMixedText) {
  Replies replies = editStart(*a_, 30, "Report");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(NumberOf(replies[0]), wire::S_MACRO_EDIT_START);
  // A Windows-1252 description beside a UTF-8 body: one mark, both UTF-8.
  EXPECT_TRUE(save(*a_, 30, "Caf\xE9 t", kBom + "Sub Main\r\nEnd Sub\r\n").empty());
  // The description's byte E9 becomes the two bytes C3 A9 (C0 plus its top two bits, 80 plus its
  // low six), while the body's own mark moves to the front of the file.
  EXPECT_EQ(FileBytes(folder_ + "/Report.qvs"),
            kBom + "' Description: Caf\xC3\xA9 t\r\nSub Main\r\nEnd Sub\r\n");

  // The file holds one mark, yet description and body come back with one each, so either can be
  // read alone. The flags repeat what was asked and add the found bit.
  const wire::MacroGetReply read =
      get(*b_, "Report", wire::kMacroGetBody | wire::kMacroGetDescription);
  EXPECT_EQ(read.flags, wire::kMacroGetBody | wire::kMacroGetDescription | wire::kMacroGetFound);
  EXPECT_EQ(read.name, "Report");
  EXPECT_EQ(read.nameHash, HashNameByte("Report"));
  EXPECT_EQ(read.description, kBom + "Caf\xC3\xA9 t");
  EXPECT_EQ(read.body, kBom + "Sub Main\r\nEnd Sub\r\n");

  // Plain text, no description: the body alone, without a mark.
  ASSERT_EQ(NumberOf(editStart(*a_, 31, "./Startup").at(0)), wire::S_MACRO_EDIT_START);
  save(*a_, 31, "", "x = 1\r\n");
  // Nothing made the folder "cards.fil.qvs" beforehand; starting the edit on a "./" name did.
  EXPECT_EQ(FileBytes(folder_ + "/cards.fil.qvs/Startup.qvs"), "x = 1\r\n");
  EXPECT_TRUE(MacroFactsOf(formatFile_).hasStartupMacro);
  EXPECT_FALSE(MacroFactsOf(formatFile_).hasNoMacros);
}

TEST_F(Macros, ASecondEditOfTheSameNameIsRefusedWhileTheFirstIsOpen) {
  ASSERT_EQ(NumberOf(editStart(*a_, 30, "Report").at(0)), wire::S_MACRO_EDIT_START);
  EXPECT_EQ(FailCode(editStart(*b_, 40, "Report").at(0)), StatusCode(kStatusInUse));
  // The client that holds the edit is refused too: the name is what is locked, not the client.
  EXPECT_EQ(FailCode(editStart(*a_, 32, "Report").at(0)), StatusCode(kStatusInUse));
  // The name is compared byte for byte.
  ASSERT_EQ(NumberOf(editStart(*b_, 41, "report").at(0)), wire::S_MACRO_EDIT_START);
  EXPECT_EQ(FailCode(editStart(*b_, 42, "Missing", wire::kMacroEditMustExist).at(0)),
            StatusCode(kStatusAbsent));

  save(*a_, 30, "", "body");
  // The name is freed when the edit object is destroyed, so the conversation is closed before
  // "Report" is tried again.
  a_->run(wire::BuildConversationCommand(wire::C_CONV_CLOSE, 30));
  EXPECT_EQ(FailCode(editStart(*b_, 43, "Report", wire::kMacroEditMustBeNew).at(0)),
            StatusCode(kStatusExistsExclusive));
  // The refused edit 43 left nothing behind in the list of open edits, so the same client can take
  // the name at once.
  EXPECT_EQ(NumberOf(editStart(*b_, 44, "Report", wire::kMacroEditMustExist).at(0)),
            wire::S_MACRO_EDIT_START);
}

TEST_F(Macros, ListComesInListsOfAtMost400BytesThenEnd) {
  std::set<std::string> expected;
  for (int i = 0; i < 30; ++i) {
    // Each name has 46 characters (13 + 3 + 30) and takes 47 bytes with its terminator. Thirty of
    // them need 1410 bytes, which cannot fit in one list of 400.
    const std::string name = "macro number " + std::to_string(100 + i) + std::string(30, 'm');
    proxy_testing::WriteFileBytes(folder_ + "/" + name + ".qvs", "x");
    expected.insert(name);
  }
  ASSERT_EQ(MakeFolder((folder_ + "/tools.qvs").c_str()), kStatusOk);
  proxy_testing::WriteFileBytes(folder_ + "/tools.qvs/inner.qvs", "x");
  // Descending gives the folder as "tools/", its macro as plain "inner", and a separate entry "/".
  expected.insert({"tools/", "inner", "/"});

  const Replies replies = a_->run(wire::BuildMacroListCommand(
      {600, a_->number(), wire::kMacroListFolders | wire::kMacroListDescend, false}));
  ASSERT_GE(replies.size(), 3u);
  EXPECT_EQ(NumberOf(replies.back()), wire::S_END);
  std::set<std::string> listed;
  // Stops before the last reply, which was just checked to be S_END.
  for (size_t i = 0; i + 1 < replies.size(); ++i) {
    ASSERT_EQ(NumberOf(replies[i]), wire::S_LIST);
    const std::optional<std::vector<uint8_t>> bytes =
        wire::ParseCountedReply(replies[i], wire::S_LIST);
    ASSERT_TRUE(bytes);
    EXPECT_LE(bytes->size(), wire::kMacroListChunk);
    // A list must end with a terminator; any other last byte would mean a name runs on into the
    // next list.
    EXPECT_EQ(bytes->back(), 0) << "an entry was split";
    const std::vector<std::string> names = wire::ParseNameListReply(replies[i]).value();
    listed.insert(names.begin(), names.end());
  }
  // Comparing sets proves that no name is missing or extra, but says nothing about order or
  // repeats.
  EXPECT_EQ(listed, expected);
}

TEST_F(Macros, AnotherClientThatReadTheMacroGetsOneFlushAndTheFolderHearsOfTheNewMacro) {
  get(*b_, "X", wire::kMacroGetBody);
  // The macro X does not exist yet. Asking for it still marks it as cached for that client, which
  // is why a flush is expected once it is saved.
  c_->run(wire::BuildMacroGetCommand({c_->number(), wire::kMacroGetBody, "X"}));
  // Empties what the clients have received so far, so that only the messages caused by the save
  // are counted below.
  a_->take();
  b_->take();
  c_->take();

  ASSERT_EQ(NumberOf(editStart(*a_, 30, "X").at(0)), wire::S_MACRO_EDIT_START);
  EXPECT_TRUE(save(*a_, 30, "", "first").empty());
  for (FormatFileClient* reader : {b_.get(), c_.get()}) {
    const Replies told = reader->take();
    const Replies flushes = Only(told, wire::S_MACRO_FLUSH_CACHE);
    // One flush per client: the hash leaves the reader's set as the notice is sent.
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_EQ(wire::ParseMacroFlushCacheNotice(flushes[0]), HashNameByte("X"));
    // A new macro beside the database: both format files of the folder.
    EXPECT_EQ(changedBits(told), std::vector<uint8_t>{kChangedMacrosBeside});
  }

  // Nobody read it again: a second save flushes nothing and, the file not
  // being new, announces nothing.
  ASSERT_EQ(NumberOf(editStart(*a_, 31, "X").at(0)), wire::S_MACRO_EDIT_START);
  save(*a_, 31, "", "second");
  // Empty for two reasons: the first flush took the hash out of the set, and the file already had
  // text when this edit opened it.
  EXPECT_TRUE(b_->take().empty());
  EXPECT_TRUE(c_->take().empty());
}

TEST_F(Macros, OwnMacrosAreToldOnlyOnTheSameFormatFileUntilListed) {
  EXPECT_EQ(NumberOf(rename(*a_, "", "./Tools").at(0)), wire::S_END);
  // The client's name "./Tools" becomes a folder with the ".qvs" ending inside the database's own
  // macro folder.
  EXPECT_TRUE(Exists(folder_ + "/cards.fil.qvs/Tools.qvs"));
  EXPECT_EQ(changedBits(b_->take()), std::vector<uint8_t>{kChangedOwnMacros});
  // c_ is on another format file, so cards' own macros do not concern it although the folder is
  // the same.
  EXPECT_TRUE(c_->take().empty());

  // Told once until the scope is listed again.
  ASSERT_EQ(NumberOf(editStart(*a_, 30, "./Tools/Run").at(0)), wire::S_MACRO_EDIT_START);
  // Creates a new macro, but b_ still has the own-macros bit set from the folder made above, so it
  // hears nothing.
  save(*a_, 30, "", "run");
  EXPECT_TRUE(changedBits(b_->take()).empty());
  const Replies listed =
      b_->run(wire::BuildMacroListCommand({601, b_->number(), wire::kMacroListFolders, true}));
  // Listing the own macros is what clears the bit for b_. Without the descend flag only "Tools/"
  // appears, not the macro inside it.
  EXPECT_EQ(wire::ParseNameListReply(listed.at(0)).value(), std::vector<std::string>{"Tools/"});
  EXPECT_EQ(NumberOf(rename(*a_, "./Tools/Run", "./Tools/Go").at(0)), wire::S_END);
  // The bit was cleared by the listing, so the rename is told again.
  EXPECT_EQ(changedBits(b_->take()), std::vector<uint8_t>{kChangedOwnMacros});
  EXPECT_TRUE(Exists(folder_ + "/cards.fil.qvs/Tools.qvs/Go.qvs"));

  EXPECT_EQ(NumberOf(rename(*a_, "./Tools/Go", "").at(0)), wire::S_END);
  EXPECT_FALSE(Exists(folder_ + "/cards.fil.qvs/Tools.qvs/Go.qvs"));
  // Deleting twice is an error, not a quiet success.
  EXPECT_EQ(FailCode(rename(*a_, "./Tools/Go", "").at(0)), StatusCode(kStatusAbsent));
  // Making a folder that exists is refused when a client asks for it, whereas MakeOwnMacroFolder
  // accepts an existing one.
  EXPECT_EQ(FailCode(rename(*a_, "", "./Tools").at(0)), StatusCode(kStatusExistsExclusive));
  EXPECT_EQ(FailCode(rename(*a_, "", "").at(0)), StatusCode(kStatusInvalidName));
}

TEST_F(Macros, AChangeTheClientAcknowledgedIsToldAgain) {
  EXPECT_EQ(NumberOf(rename(*a_, "", "./One").at(0)), wire::S_END);
  EXPECT_EQ(changedBits(b_->take()), std::vector<uint8_t>{kChangedOwnMacros});
  // Acknowledging other bits clears nothing: the next change is not told.
  EXPECT_TRUE(b_->run(wire::BuildChangedAck(b_->number(), {kChangedMacrosBeside, 0})).empty());
  // b_ still counts the own-macros change as told, because it acknowledged a different bit.
  EXPECT_EQ(NumberOf(rename(*a_, "", "./Two").at(0)), wire::S_END);
  EXPECT_TRUE(changedBits(b_->take()).empty());
  // Acknowledging the bit it was told: the next change is told again.
  EXPECT_TRUE(b_->run(wire::BuildChangedAck(b_->number(), {kChangedOwnMacros, 0})).empty());
  EXPECT_EQ(NumberOf(rename(*a_, "", "./Three").at(0)), wire::S_END);
  EXPECT_EQ(changedBits(b_->take()), std::vector<uint8_t>{kChangedOwnMacros});
}

TEST_F(Macros, ChangesNeedTheMacroRight) {
  proxy_testing::WriteFileBytes(folder_ + "/Keep.qvs", "x");
  // a_ is left with just the macro right, which shows at the end that this right alone is enough
  // for a rename.
  a_->restrictTo(kOptionChangeMacros);
  b_->restrictTo(0x800);  // may change the field definitions, not macros
  EXPECT_EQ(FailCode(rename(*b_, "Keep", "").at(0)), StatusCode(kStatusRefusedByRights));
  EXPECT_EQ(FailCode(rename(*b_, "Keep", "Moved").at(0)), StatusCode(kStatusRefusedByRights));
  EXPECT_EQ(FailCode(rename(*b_, "", "folder").at(0)), StatusCode(kStatusRefusedByRights));
  EXPECT_EQ(FailCode(editStart(*b_, 40, "Keep").at(0)), StatusCode(kStatusRefusedByRights));
  // Proves that the refusals came before the file was touched.
  EXPECT_EQ(FileBytes(folder_ + "/Keep.qvs"), "x");
  // Reading needs no right.
  EXPECT_NE(get(*b_, "Keep", wire::kMacroGetBody).flags & wire::kMacroGetFound, 0);
  EXPECT_EQ(NumberOf(rename(*a_, "Keep", "Moved").at(0)), wire::S_END);
  EXPECT_TRUE(Exists(folder_ + "/Moved.qvs"));
}

TEST_F(Macros, NamesNeverMakeAPathOutsideTheMacroFolders) {
  // Lies in the test folder but lacks the ".qvs" ending, so it is not a macro folder and no macro
  // name may lead there.
  const std::string outside = folder_ + "/outside";
  ASSERT_EQ(MakeFolder(outside.c_str()), kStatusOk);
  proxy_testing::WriteFileBytes(outside + "/victim.qvs", "keep");
  // Taken after the outside folder is made, so that any entry added later shows up as a
  // difference.
  const std::vector<std::string> before = FolderNames(folder_);
  // The names cover climbing with "..", an absolute path, backslashes, a trailing slash, a leading
  // blank, a line break and an empty component.
  const char* const names[] = {"../outside/victim",
                               "a/../../outside/victim",
                               "./../outside/victim",
                               "/etc/x",
                               "a\\..\\b",
                               "..",
                               "a/",
                               " a",
                               "a\nb",
                               "sub//x"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FailCode(editStart(*a_, 50, name).at(0)), StatusCode(kStatusInvalidName));
    EXPECT_EQ(FailCode(editStart(*a_, 51, name, wire::kMacroEditDelete).at(0)),
              StatusCode(kStatusInvalidName));
    EXPECT_EQ(FailCode(rename(*a_, name, "").at(0)), StatusCode(kStatusInvalidName));
    // The source "x" does not exist either; getting kStatusInvalidName instead of kStatusAbsent
    // shows that the target name is checked before the source is looked for.
    EXPECT_EQ(FailCode(rename(*a_, "x", name).at(0)), StatusCode(kStatusInvalidName));
    // Reading answers a bad name with an ordinary reply instead of S_FAIL: the name comes back
    // unchanged, with no found bit and no body.
    const wire::MacroGetReply read = get(*a_, name, wire::kMacroGetBody);
    EXPECT_EQ(read.flags & wire::kMacroGetFound, 0);
    EXPECT_EQ(read.name, name);
    EXPECT_TRUE(read.body.empty());
  }
  EXPECT_EQ(FolderNames(folder_), before);
  // The listing above sees only the top level, so the file inside the outside folder is checked by
  // its content.
  EXPECT_EQ(FileBytes(outside + "/victim.qvs"), "keep");

  // Leading dots of a component are dropped: ".x" is the macro x here.
  ASSERT_EQ(NumberOf(editStart(*a_, 52, ".x").at(0)), wire::S_MACRO_EDIT_START);
  save(*a_, 52, "", "dots");
  EXPECT_EQ(FileBytes(folder_ + "/x.qvs"), "dots");
}

TEST_F(Macros, DeletingThroughAnEditLeavesTheEditOpenUntilClosed) {
  proxy_testing::WriteFileBytes(folder_ + "/Old.qvs", "x");
  // A macro beside the database is enough to make this false; the own folder does not exist here.
  EXPECT_FALSE(MacroFactsOf(formatFile_).hasNoMacros);
  ASSERT_EQ(NumberOf(editStart(*a_, 30, "Old", wire::kMacroEditDelete).at(0)),
            wire::S_MACRO_EDIT_START);
  EXPECT_FALSE(Exists(folder_ + "/Old.qvs"));
  // The deletion is announced when the edit starts, without waiting for a save.
  EXPECT_EQ(changedBits(b_->take()), std::vector<uint8_t>{kChangedMacrosBeside});
  EXPECT_TRUE(MacroFactsOf(formatFile_).hasNoMacros);
  // The deleting edit still holds the name, so nobody can create the macro again until it ends.
  EXPECT_EQ(FailCode(editStart(*b_, 40, "Old").at(0)), StatusCode(kStatusInUse));
  // Saving a deletion writes nothing.
  save(*a_, 30, "", "back");
  // The edit opened no file, so save skips the writing and only ends the conversation.
  EXPECT_FALSE(Exists(folder_ + "/Old.qvs"));
}

}  // namespace
}  // namespace norvane::engine
