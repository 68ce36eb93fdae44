// Spelling dictionaries: their file form, and the spelling conversations
// of clients on one format file with the dictionary files on disk.

#include "Engine/service/proxy/ProxySpelling.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Engine/service/proxy/FormatFileClientTestSupport.h"
#include "Engine/service/proxy/SpellingDictionary.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/service/shared/SpellingMessages.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/PathRoutines.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::engine {
namespace {

using proxy_testing::FileBytes;
using proxy_testing::FormatFileClient;
using proxy_testing::NumberOf;
using proxy_testing::Only;
using proxy_testing::WriteFileBytes;
using Replies = std::vector<std::vector<uint8_t>>;

// The UTF-8 byte order mark. Written dictionary files start with it, and for an empty list it is
// the whole file.
const std::string kSpellingBom = "\xEF\xBB\xBF";

// CR, LF and NUL each end a line, runs of them count as one end, and each line that is left is
// written with CR LF.
TEST(SpellingDictionaryFile, LinesAreWrittenAsTheListGivesThemWithoutEmptyOnes) {
  const struct {
    const char* name;
    // Two of the texts are built with an explicit length. The one with a NUL inside needs it, as
    // it would otherwise stop after "ab"; its 8 characters give the lines "ab" and "cd".
    std::string words;
    std::string file;
  } cases[] = {
      {"empty list", "", kSpellingBom},
      {"line ends collapse", std::string("a\r\n\r\nb", 6), kSpellingBom + "a\r\nb\r\n"},
      {"leading ends dropped, NUL ends a line", std::string("\n\nab\0cd\r", 8),
       kSpellingBom + "ab\r\ncd\r\n"},
      {"served form with pending words", "one\n\ntwo\nthree",
       kSpellingBom + "one\r\ntwo\r\nthree\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DictionaryFileText(c.words), c.file) << c.name;
  }
}

// The mark decides how bytes are read: without it E9 is taken as Windows-1252 and becomes C3 A9,
// after it the bytes are kept. Line ends stay as they are, since it is the writing that evens them
// out.
TEST(SpellingDictionaryFile, ReadingKeepsUtf8ConvertsWindows1252AndDropsTrailingCtrlZ) {
  const struct {
    const char* name;
    std::string file;
    std::string words;
  } cases[] = {
      {"Windows-1252", "caf\xE9\r\n", "caf\xC3\xA9\r\n"},
      {"UTF-8 after the mark", kSpellingBom + "caf\xC3\xA9\n", "caf\xC3\xA9\n"},
      {"three Ctrl-Z", "a\r\n\x1A\x1A\x1A", "a\r\n"},
      {"Ctrl-Z after the mark", kSpellingBom + "b\x1A", "b"},
      {"only the mark", kSpellingBom, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DictionaryWordsOf(c.file), c.words) << c.name;
  }
}

TEST(SpellingDictionaryFile, PathFollowsTheFormatFilesSettings) {
  // Flag 4 puts the dictionary beside the format file, with the extension replaced.
  EXPECT_EQ(SpellingDictionaryPath("/data/cards.fmt", 4, 0), "/data/cards.tlx");
  // The dot in the folder's name is not taken for an extension, so .tlx is appended to "cards".
  EXPECT_EQ(SpellingDictionaryPath("/data.v2/cards", 4, 0), "/data.v2/cards.tlx");
  // Flag 8 names the file by language: the low 16 bits of 0x10409 as four hex digits, 0409. The
  // extra bit 1 changes nothing.
  EXPECT_EQ(SpellingDictionaryPath("/data/cards.fmt", 8 | 1, 0x10409), "/data/spelling/ud0409.tlx");
  // Neither flag, or both at once (12 is 8 and 4), names no dictionary, and the path is empty.
  EXPECT_EQ(SpellingDictionaryPath("/data/cards.fmt", 0, 0x409), "");
  EXPECT_EQ(SpellingDictionaryPath("/data/cards.fmt", 12, 0x409), "");
}

// Two clients on one format file in a temporary folder. The dictionary file does not exist until a
// test writes it or the code under test does.
class Spelling : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterServiceCommands();
    RegisterProxyCommands();
    folder_ = testing_env::makeTempFolder();
    formatFile_ = proxy_testing::CreateFormatFile(folder_ + "/cards.fmt");
    ASSERT_NE(formatFile_, nullptr);
    // Has to be set before a spelling conversation opens, because that is when the dictionary is
    // chosen.
    setSpelling(format_file_blob::kSpellingDictionaryBesideFile, 0);
    dictionary_ = folder_ + "/cards.tlx";
    a_ = std::make_unique<FormatFileClient>(1, formatFile_);
    b_ = std::make_unique<FormatFileClient>(2, formatFile_);
  }
  // The clients go before the format file their conversations were opened on. The count then shows
  // that no use of a dictionary was left behind.
  void TearDown() override {
    a_.reset();
    b_.reset();
    FmtFileRelease(formatFile_);
    EXPECT_EQ(SpellingDictionaryCount(), 0u);
  }
  // Changes the definitions in memory. Conversations already open keep the dictionary they were
  // given.
  void setSpelling(uint32_t flags, uint32_t language) {
    formatFile_->definitions_.spelling[format_file_blob::SpellingItem::kFlagsValue] = flags;
    formatFile_->definitions_.spelling[format_file_blob::SpellingItem::kLanguageValue] = language;
  }
  // Opens the spelling conversation; the list it was sent.
  static std::string open(FormatFileClient& client, uint32_t conversation,
                          uint32_t language = 0x409) {
    const Replies replies =
        client.run(wire::BuildSpellingGetCommand({conversation, client.number(), language}));
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? "" : wire::ParseSpellingListReply(replies[0]).value_or("<none>");
  }
  static void add(FormatFileClient& client, uint32_t conversation, const std::string& words) {
    // Adding words is not answered, so any message to the adding client here is an error.
    EXPECT_TRUE(client
                    .run(wire::BuildSpellingBlockCommand(wire::C_SPELLING_ADD_WORDS,
                                                         {conversation, 0, words}))
                    .empty());
  }
  static uint32_t editStart(FormatFileClient& client, uint32_t conversation) {
    const Replies replies =
        client.run(wire::BuildConversationCommand(wire::C_SPELLING_EDIT_START, conversation));
    // The list may come ahead of the status when the client has not got the current one, so the
    // status is picked out by its number.
    const Replies status = Only(replies, wire::S_SPELLING_EDIT_START);
    EXPECT_EQ(status.size(), 1u);
    // 999 stands for a missing or unreadable status, so that it matches none of the expected ones.
    return status.empty() ? 999 : wire::ParseSpellingEditStartReply(status[0]).value_or(999);
  }
  static Replies store(FormatFileClient& client, uint32_t conversation, const std::string& words,
                       uint32_t options = 1) {
    // Option 1 stores the words, option 0 gives the edit up. The messages returned can include a
    // change notice to the storing client itself.
    return client.run(
        wire::BuildSpellingBlockCommand(wire::C_SPELLING_SAVE, {conversation, options, words}));
  }
  static std::string refresh(FormatFileClient& client, uint32_t conversation) {
    const Replies replies =
        client.run(wire::BuildConversationCommand(wire::C_SPELLING_REFRESH, conversation));
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? "" : wire::ParseSpellingListReply(replies[0]).value_or("<none>");
  }
  static void close(FormatFileClient& client, uint32_t conversation) {
    client.run(wire::BuildConversationCommand(wire::C_CONV_CLOSE, conversation));
  }

  std::string folder_;
  std::string dictionary_;
  FmtFile* formatFile_ = nullptr;
  std::unique_ptr<FormatFileClient> a_, b_;
};

TEST_F(Spelling, AWordAddedByOneClientReachesAnotherAfterOneChangedAndARefresh) {
  WriteFileBytes(dictionary_, "stored\r\n");
  // The file's text, then the "\n" that separates the pending words, of which there are none yet.
  EXPECT_EQ(open(*a_, 40), "stored\r\n\n");
  EXPECT_EQ(open(*b_, 41), "stored\r\n\n");
  // Both conversations share one dictionary object, which is how words of one client reach the
  // other without the file.
  EXPECT_EQ(SpellingDictionaryCount(), 1u);

  add(*a_, 40, "alpha");
  add(*a_, 40, "beta");
  const Replies told = b_->take();
  // Two additions, one notice: the first took back the mark that client b holds the list.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(NumberOf(told[0]), wire::S_CHANGED);
  // The notice without the client id at its start.
  const std::vector<uint8_t> notice = wire::BuildSpellingChangedNotice(41);
  EXPECT_EQ(std::vector<uint8_t>(told[0].begin() + 2, told[0].end()),
            std::vector<uint8_t>(notice.begin() + 2, notice.end()));
  EXPECT_TRUE(a_->take().empty());

  // The words "stored\r\n", the separating "\n", then the pending "\nalpha\nbeta", where each
  // addition brought its own line end.
  EXPECT_EQ(refresh(*b_, 41), "stored\r\n\n\nalpha\nbeta");
  add(*a_, 40, "gamma");
  // The refresh has made client b ready for a notice again.
  EXPECT_EQ(Only(b_->take(), wire::S_CHANGED).size(), 1u);
  // Nothing reached the file yet.
  EXPECT_EQ(FileBytes(dictionary_), "stored\r\n");
}

TEST_F(Spelling, ClientsShareTheDictionaryOfTheirLanguageUnlessTheFormatFileSetsOne) {
  // The per-language files lie in a folder named spelling beside the format file, which the test
  // makes itself.
  ASSERT_EQ(MakeFolder((folder_ + "/spelling").c_str()), kStatusOk);
  setSpelling(format_file_blob::kSpellingDictionaryPerLanguage, 0);
  WriteFileBytes(folder_ + "/spelling/ud0409.tlx", kSpellingBom + "color\r\n");
  WriteFileBytes(folder_ + "/spelling/ud0809.tlx", kSpellingBom + "colour\r\n");
  EXPECT_EQ(open(*a_, 40, 0x409), "color\r\n\n");
  EXPECT_EQ(open(*b_, 41, 0x809), "colour\r\n\n");
  add(*a_, 40, "gray");
  // Client b is on the 0809 dictionary, so a word added to the 0409 one does not concern it.
  EXPECT_TRUE(b_->take().empty());
  close(*a_, 40);
  close(*b_, 41);

  setSpelling(format_file_blob::kSpellingDictionaryPerLanguage, 0x809);
  // The client still asks for 0x409, but the language set in the format file wins.
  EXPECT_EQ(open(*a_, 42, 0x409), "colour\r\n\n");

  // No dictionary named: S_FAIL 255; no format-file conversation: 236.
  setSpelling(0, 0);
  EXPECT_EQ(proxy_testing::FailCode(
                a_->run(wire::BuildSpellingGetCommand({43, a_->number(), 0x409})).at(0)),
            StatusCode(kStatusOutOfMemory));
  EXPECT_EQ(proxy_testing::FailCode(a_->run(wire::BuildSpellingGetCommand({44, 99, 0x409})).at(0)),
            StatusCode(kStatusNoSpellingConversation));
}

TEST_F(Spelling, StoringWritesTheFileAsTheListGivesItWholeAndOnlyWhileEditing) {
  open(*a_, 40);
  open(*b_, 41);
  store(*a_, 40, "never");  // not editing: ignored
  struct stat st;
  // The file does not exist, which shows that the store outside an edit wrote nothing.
  EXPECT_NE(stat(dictionary_.c_str(), &st), 0);

  EXPECT_EQ(editStart(*a_, 40), wire::kSpellingEditGranted);
  EXPECT_EQ(editStart(*b_, 41), static_cast<uint32_t>(kStatusInUse));
  // The lock does not ask who holds it: the editing client's own second start is refused too.
  EXPECT_EQ(editStart(*a_, 40), static_cast<uint32_t>(kStatusInUse));
  // Drops what client b has received so far, so that the count below is of the store's notice
  // alone.
  b_->take();
  EXPECT_TRUE(Only(store(*a_, 40, std::string("a\r\n\r\nb", 6)), wire::S_CHANGED).empty());
  EXPECT_EQ(FileBytes(dictionary_), kSpellingBom + "a\r\nb\r\n");
  // The storing client is not told of its own list; the other one is.
  EXPECT_EQ(Only(b_->take(), wire::S_CHANGED).size(), 1u);

  // A shorter list leaves no trace of the longer one; an empty list is the mark.
  EXPECT_EQ(editStart(*b_, 41), wire::kSpellingEditGranted);
  store(*b_, 41, "c");
  EXPECT_EQ(FileBytes(dictionary_), kSpellingBom + "c\r\n");
  EXPECT_EQ(editStart(*b_, 41), wire::kSpellingEditGranted);
  // An empty list with the store option is still a store, unlike the give-up below, which leaves
  // the file alone.
  store(*b_, 41, "");
  EXPECT_EQ(FileBytes(dictionary_), kSpellingBom);

  // Giving the edit up writes nothing; a second give-up is ignored.
  EXPECT_EQ(editStart(*a_, 40), wire::kSpellingEditGranted);
  store(*a_, 40, "ignored", 0);
  // Has the store option, but the give-up before it already ended the edit, so it is ignored.
  store(*a_, 40, "ignored too");
  EXPECT_EQ(FileBytes(dictionary_), kSpellingBom);
  // An edit ends with its conversation.
  EXPECT_EQ(editStart(*b_, 41), wire::kSpellingEditGranted);
  close(*b_, 41);
  // Granted only because closing client b's conversation gave the lock back.
  EXPECT_EQ(editStart(*a_, 40), wire::kSpellingEditGranted);
}

TEST_F(Spelling, WordsAddedDuringAnEditAreStoredAndTheStorerIsToldToo) {
  open(*a_, 40);
  open(*b_, 41);
  EXPECT_EQ(editStart(*a_, 40), wire::kSpellingEditGranted);
  // The edit lock does not keep other clients from adding words; they wait as pending until the
  // store.
  add(*b_, 41, "added");
  EXPECT_EQ(Only(a_->take(), wire::S_CHANGED).size(), 1u);
  // Needed for the last check: the notice above took client a's mark away, and without a new list
  // it would not be told again at the store.
  refresh(*a_, 40);
  const Replies told = store(*a_, 40, "edited");
  // The stored list comes first, then the word that was pending.
  EXPECT_EQ(FileBytes(dictionary_), kSpellingBom + "edited\r\nadded\r\n");
  EXPECT_EQ(Only(told, wire::S_CHANGED).size(), 1u);
}

TEST_F(Spelling, PendingWordsReachTheFileWhenTheLastUseEnds) {
  WriteFileBytes(dictionary_, "old\r\n");
  open(*a_, 40);
  // An edit given up leaves no use of the dictionary behind.
  EXPECT_EQ(editStart(*a_, 40), wire::kSpellingEditGranted);
  // If the edit kept its use of the dictionary, the count further down would not reach zero.
  store(*a_, 40, "", 0);
  add(*a_, 40, "late");
  close(*a_, 40);
  EXPECT_EQ(FileBytes(dictionary_), "old\r\n");  // the format file still keeps it
  a_.reset();
  b_.reset();
  FmtFileRelease(formatFile_);
  // TearDown releases the format file as well, so the pointer is cleared to keep it from releasing
  // the same object twice.
  formatFile_ = nullptr;
  EXPECT_EQ(SpellingDictionaryCount(), 0u);
  EXPECT_EQ(FileBytes(dictionary_), kSpellingBom + "old\r\nlate\r\n");
}

TEST_F(Spelling, PendingWordsAreWrittenAtTheEnginesEndAndSurviveAFreshRead) {
  open(*a_, 40);
  add(*a_, 40, "one");
  // The edit merges the word into the list; another client's fresh read
  // of the file must not lose it.
  EXPECT_EQ(editStart(*a_, 40), wire::kSpellingEditGranted);
  // The merge joined the empty list, a "\n" and the pending "\none" into the words "\n\none"; the
  // last "\n" separates the pending words, now none.
  EXPECT_EQ(open(*b_, 41), "\n\none\n");
  // Giving the edit up drops the client's list but not the word merged when the edit began.
  store(*a_, 40, "", 0);
  add(*b_, 41, "two");
  // Both conversations are still open, so this write does not wait for the last use to end. It
  // takes the merged "one" and the pending "two" alike.
  WritePendingSpellingDictionaries();
  EXPECT_EQ(FileBytes(dictionary_), kSpellingBom + "one\r\ntwo\r\n");
}

TEST_F(Spelling, AFileThatCouldNotBeReadIsNotWrittenOver) {
  // Longer than any word list: not read, so not replaced.
  WriteFileBytes(dictionary_, "");
  // Extends the empty file to one byte over 64 MiB without writing that much data from the test.
  ASSERT_EQ(truncate(dictionary_.c_str(), (64 << 20) + 1), 0);
  // A file that cannot be read does not stop the opening; the client gets an empty list and can
  // work on it.
  EXPECT_EQ(open(*a_, 40), "\n");
  add(*a_, 40, "word");
  EXPECT_EQ(editStart(*a_, 40), wire::kSpellingEditGranted);
  // Goes through a store and then the end of the last use, the two occasions on which the file
  // would otherwise be written.
  store(*a_, 40, "word");
  a_.reset();
  b_.reset();
  FmtFileRelease(formatFile_);
  formatFile_ = nullptr;
  struct stat st;
  ASSERT_EQ(stat(dictionary_.c_str(), &st), 0);
  // The unchanged size shows that neither of them replaced the file.
  EXPECT_EQ(st.st_size, (64 << 20) + 1);
}

TEST_F(Spelling, EditingNeedsTheSpellingListRight) {
  // A profile without kOptionChangeSpelling. It can still open the list, as only taking it for
  // editing asks for the right.
  b_->restrictTo(0x800);
  a_->restrictTo(kOptionChangeSpelling);
  open(*a_, 40);
  open(*b_, 41);
  // Comes before client a's start on purpose of the order of checks: with the lock taken, client b
  // would get kStatusInUse and the right would go untested.
  EXPECT_EQ(editStart(*b_, 41), static_cast<uint32_t>(kStatusRefusedByRights));
  EXPECT_EQ(editStart(*a_, 40), wire::kSpellingEditGranted);
}

TEST_F(Spelling, BlocksOfWordsAreCheckedUpTo16MiB) {
  const CommandDescriptor& add = FindDescriptor(wire::C_SPELLING_ADD_WORDS);
  const CommandDescriptor& save = FindDescriptor(wire::C_SPELLING_SAVE);
  for (const CommandDescriptor* d : {&add, &save}) {
    EXPECT_TRUE(d->checkLength(wire::kSpellingMessageLimit));
    EXPECT_FALSE(d->checkLength(wire::kSpellingMessageLimit + 1));
    // 25 bytes end inside the four-byte length at 22, which takes up 22 to 25.
    EXPECT_FALSE(d->checkLength(25));
  }
  std::vector<uint8_t> largest = wire::BuildSpellingBlockCommand(
      wire::C_SPELLING_ADD_WORDS, {40, 0, std::string(wire::kSpellingBlockLimit, 'w')});
  // A full block and the part before it reach the message limit exactly, so neither limit cuts the
  // other short.
  EXPECT_EQ(largest.size(), wire::kSpellingMessageLimit);
  EXPECT_TRUE(add.checkFormat(largest));
  // A length over the limit, one past the message, or a negative one.
  std::vector<uint8_t> overLimit = largest;
  putLe32(overLimit.data() + 22, wire::kSpellingBlockLimit + 1);
  std::vector<uint8_t> pastTheEnd = largest;
  pastTheEnd.pop_back();
  // The total length is corrected to match the shortened message, so that the block's own length,
  // now one too long, is what the check must catch.
  putLe32(pastTheEnd.data() + wire::kTotalLengthOffset, static_cast<uint32_t>(pastTheEnd.size()));
  std::vector<uint8_t> negative =
      wire::BuildSpellingBlockCommand(wire::C_SPELLING_SAVE, {40, 1, "w"});
  // All bits set is -1 as a signed number, which must be refused and not taken for a huge length.
  putLe32(negative.data() + 22, 0xFFFFFFFFu);
  EXPECT_FALSE(add.checkFormat(overLimit));
  EXPECT_FALSE(add.checkFormat(pastTheEnd));
  EXPECT_FALSE(save.checkFormat(negative));
}

}  // namespace
}  // namespace norvane::engine
