/*
 * Runs DownloadCommand against a scripted server and checks what crosses the link, what ends up on
 * disk and how each failure is reported. A test prepares the server's file in fake_, writes a
 * local file, sets the path on the command and lets runToEnd drive it to its final status. A
 * download is built in a separate copy at copyPath(), so failed and cancelled runs can be checked
 * for an untouched original and a removed copy. Uploads add the password and key challenges,
 * answered from an argument or a prompt. The last tests cover macros fetched along with a format
 * file and the names they may carry.
 */
#include "Client/Program/Source/frame/download/DownloadCommand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "Client/Program/Source/frame/download/DownloadMacros.h"
#include "Client/Program/Source/frame/download/DownloadTestSupport.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::downloadtest {
namespace {

constexpr std::uint64_t kMegabyte = 1u << 20;

std::size_t CountOf(const std::vector<std::uint16_t>& numbers, std::uint16_t number) {
  return static_cast<std::size_t>(std::count(numbers.begin(), numbers.end(), number));
}

// ---- downloads ----

struct DownloadCase {
  const char* name;
  Bytes server;
  std::optional<Bytes> local;  // none: no local file
  std::uint32_t smallBlocks;   // 1 KB blocks the server sends
  std::uint64_t tailBytes;     // bytes of the tail transfer
};

// XOR with a nonzero value is certain to change the byte, and the length stays the same, so
// exactly one piece differs. The offset must lie inside the data.
Bytes Changed(Bytes bytes, std::size_t at) {
  bytes[at] ^= 0x5A;
  return bytes;
}
// The old bytes stay as an unchanged prefix, so any difference begins exactly at the former end.
Bytes Longer(Bytes bytes, std::size_t extra) {
  const Bytes more = Pattern(extra, 9);
  bytes.insert(bytes.end(), more.begin(), more.end());
  return bytes;
}
// The amount must not exceed the size, because the subtraction is unsigned and would wrap.
Bytes Shorter(Bytes bytes, std::size_t less) {
  bytes.resize(bytes.size() - less);
  return bytes;
}

class DownloadCases : public TransferTest, public ::testing::WithParamInterface<DownloadCase> {};

// Compares the server's counters with the row, which shows that the right file was reached without
// sending more than the difference. The copy must be gone at the end, and at most two data
// messages may have been outstanding at once.
TEST_P(DownloadCases, MovesOnlyWhatDiffersAndEndsAsTheServersFile) {
  const DownloadCase& row = GetParam();
  fake_.file = row.server;
  const std::string path = local("cards.fil");
  if (row.local) WriteFile(path, *row.local);
  auto* command = new DownloadCommand(database_, false);
  ASSERT_EQ(command->setPath(path.c_str()), S_OK);
  EXPECT_EQ(runToEnd(command, false), S_OK);
  EXPECT_EQ(fake_.smallBlocksSent, row.smallBlocks);
  EXPECT_EQ(fake_.tailBytesSent, row.tailBytes);
  EXPECT_EQ(ReadFile(path), row.server);
  EXPECT_FALSE(ReadFile(command->copyPath()).has_value());
  EXPECT_LE(command->peakOutstandingData(), 2u);
  command->Release();
}

// Three whole megabytes plus 300 bytes, so the file ends in a piece shorter than 1 KB and the rows
// can cover that edge.
const Bytes kServerFile = Pattern(3 * kMegabyte + 300, 1);

// A changed byte costs one 1 KB block: kMegabyte + 1500 lies in the second kilobyte of the second
// megabyte, and size - 2 lies in the final 300 bytes. Bytes the local file lacks come as the tail
// instead, 5000 of them for the shortened file and the whole length when there is no file. A local
// file that is 70000 bytes too long is cut back without any data being sent.
INSTANTIATE_TEST_SUITE_P(
    Transfer, DownloadCases,
    ::testing::Values(DownloadCase{"IdenticalCopyMovesNoBlock", kServerFile, kServerFile, 0, 0},
                      DownloadCase{"LongerLocalFileEndsAtTheServersLength", kServerFile,
                                   Longer(kServerFile, 70000), 0, 0},
                      DownloadCase{"MissingFileIsFilledByTheTail", kServerFile, std::nullopt, 0,
                                   kServerFile.size()},
                      DownloadCase{"OneDifferingKilobyteMovesAlone", kServerFile,
                                   Changed(kServerFile, kMegabyte + 1500), 1, 0},
                      DownloadCase{"ShortLastPieceDiffers", kServerFile,
                                   Changed(kServerFile, kServerFile.size() - 2), 1, 0},
                      DownloadCase{"ShorterLocalFileGetsTheTail", kServerFile,
                                   Shorter(kServerFile, 5000), 0, 5000}),
    [](const ::testing::TestParamInfo<DownloadCase>& info) { return info.param.name; });

TEST_F(TransferTest, NeverMoreThanTwoDataMessagesOrListsInFlight) {
  // A small block size makes the tail many messages; a wholly different
  // first megabyte makes the 1 KB stage many lists.
  fake_.file = Pattern(2 * kMegabyte, 3);
  fake_.blockSize = 512;
  const std::string path = local("cards.fil");
  Bytes mine = Pattern(kMegabyte, 4);
  WriteFile(path, mine);
  auto* command = new DownloadCommand(database_, false);
  ASSERT_EQ(command->setPath(path.c_str()), S_OK);
  EXPECT_EQ(runToEnd(command, false), S_OK);
  EXPECT_EQ(ReadFile(path), fake_.file);
  // The peaks must equal 2, not merely stay below it: a lower value would mean that the command
  // waits for each reply before it sends the next request.
  EXPECT_EQ(command->peakOutstandingData(), 2u);
  EXPECT_EQ(command->peakOutstandingChecks(), 2u);
  const std::vector<std::uint16_t> sent = sentOfTransfer();
  EXPECT_EQ(CountOf(sent, wire::C_DOWNLOAD_CHEX1K), 32u);  // 1024 entries, 32 a list
  // The second megabyte is missing locally, so it is fetched as the tail: 1048576 / 512 = 2048
  // requests.
  EXPECT_EQ(CountOf(sent, wire::C_DOWNLOAD_GETDATA), 2048u);
  command->Release();
}

// A server value that does not fit fails the command and leaves the local
// file as it was.
struct BadReplyCase {
  const char* name;
  std::uint32_t blockSize;
  std::uint64_t serverSize;
  std::int32_t failCode;
  HRESULT expected;
};

class BadReplies : public TransferTest, public ::testing::WithParamInterface<BadReplyCase> {};

// The local file differs from the server's in content and length, so any write to it would show.
// The start reply is prepared for every row, and in the refused row the failure code takes
// precedence over it.
TEST_P(BadReplies, FailWithoutTouchingTheLocalFile) {
  const BadReplyCase& row = GetParam();
  fake_.file = Pattern(100000, 5);
  fake_.refuseStart = row.failCode;
  fake_.startReply = wire::BuildDownloadStartReply(0, row.blockSize, row.serverSize);
  const std::string path = local("cards.fil");
  const Bytes mine = Pattern(50000, 6);
  WriteFile(path, mine);
  auto* command = new DownloadCommand(database_, false);
  ASSERT_EQ(command->setPath(path.c_str()), S_OK);
  EXPECT_EQ(runToEnd(command, false), row.expected);
  EXPECT_EQ(ReadFile(path), mine);
  EXPECT_FALSE(ReadFile(command->copyPath()).has_value());
  command->Release();
}

// The block size is tried at zero and at one above the limit. The largest 64-bit size does not fit
// a signed file offset. For a refusal the server's code 0x36 reappears in the low bits of the
// result, 0x80048036.
INSTANTIATE_TEST_SUITE_P(
    Transfer, BadReplies,
    ::testing::Values(BadReplyCase{"ZeroBlockSize", 0, 100000, 0, kHresultDownloadProtocol},
                      BadReplyCase{"BlockSizeAboveTheLimit", kDownloadBlockLimit + 1, 100000, 0,
                                   kHresultDownloadProtocol},
                      BadReplyCase{"SizeBeyondAFileOffset", 4096, ~std::uint64_t{0}, 0,
                                   kHresultDownloadProtocol},
                      BadReplyCase{"ServerRefuses", 4096, 100000, 0x36, hresultFrom(0x80048036u)}),
    [](const ::testing::TestParamInfo<BadReplyCase>& info) { return info.param.name; });

TEST_F(TransferTest, DataOutsideWhatWasAskedFailsAndKeepsTheOriginal) {
  fake_.file = Pattern(60000, 7);
  const std::string path = local("cards.fil");
  const Bytes mine = Pattern(20000, 8);
  // The local file is shorter than the server's, 20000 against 60000 bytes, so a tail is needed
  // and C_DOWNLOAD_GETDATA is certain to be sent.
  WriteFile(path, mine);
  peer_.setScript([inner = fake_.script()](ScriptedPeer& peer, const Message& command) {
    if (numberOf(command) == wire::C_DOWNLOAD_GETDATA) {
      // Claims to answer the first request, but from an offset before it.
      peer.reply(wire::BuildDownloadGetDataReply(at14(command), 100, Bytes(4096, 0xEE)));
      return;
    }
    inner(peer, command);
  });
  auto* command = new DownloadCommand(database_, false);
  ASSERT_EQ(command->setPath(path.c_str()), S_OK);
  EXPECT_EQ(runToEnd(command, false), kHresultDownloadProtocol);
  EXPECT_EQ(ReadFile(path), mine);
  EXPECT_FALSE(ReadFile(command->copyPath()).has_value());
  command->Release();
}

TEST_F(TransferTest, CancelRemovesTheCopyAndKeepsTheOriginal) {
  fake_.file = Pattern(60000, 7);
  const std::string path = local("cards.fil");
  const Bytes mine = Pattern(20000, 8);
  WriteFile(path, mine);
  // The server never answers the tail.
  peer_.setScript([inner = fake_.script()](ScriptedPeer& peer, const Message& command) {
    if (numberOf(command) != wire::C_DOWNLOAD_GETDATA) inner(peer, command);
  });
  auto* command = new DownloadCommand(database_, false);
  ASSERT_EQ(command->setPath(path.c_str()), S_OK);
  Sink sink(false);
  command->setSink(&sink);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  // Two requests is the most the command keeps in flight, and none is answered, so the count stops
  // at 2 and the condition cannot be overshot.
  ASSERT_TRUE(linktest::PumpUntil(
      [&] { return CountOf(peer_.commandNumbers(), wire::C_DOWNLOAD_GETDATA) == 2; }));
  // The copy already exists while the transfer waits, which gives the check after cancel()
  // something to prove.
  EXPECT_TRUE(ReadFile(command->copyPath()).has_value());
  command->cancel();
  EXPECT_EQ(command->status(), kHresultCancelled);
  EXPECT_EQ(ReadFile(path), mine);
  EXPECT_FALSE(ReadFile(command->copyPath()).has_value());
  // The sink is a local of this test, so it is detached before the command is let go.
  command->setSink(nullptr);
  command->Release();
}

TEST_F(TransferTest, SuccessMessageOnlyForAnInteractiveRun) {
  fake_.file = Pattern(5000, 2);
  std::vector<std::u16string> shown;
  // The prompt is a lambda without captures, and it can reach the test's vector only through a
  // static pointer.
  static std::vector<std::u16string>* messages = nullptr;
  messages = &shown;
  DownloadPrompts prompts;
  prompts.message = [](WindowHandle, const std::u16string& text, const std::u16string& caption) {
    messages->push_back(caption + u": " + text);
  };
  SetDownloadPrompts(prompts);
  // The quiet run comes first, so the single message found afterwards must come from the
  // interactive one. By then the local file already matches the server's, and the message appears
  // all the same.
  for (bool interactive : {false, true}) {
    auto* command = new DownloadCommand(database_, false);
    ASSERT_EQ(command->setPath(local("cards.fil").c_str()), S_OK);
    EXPECT_EQ(runToEnd(command, interactive), S_OK);
    command->Release();
  }
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0],
            u"Download Database File: The database file has been successfully downloaded.");
}

// ---- uploads ----

TEST_F(TransferTest, UploadSendsWhatDiffersAndEndsWithTheEndMessage) {
  fake_.file = Pattern(2 * kMegabyte + 10, 11);
  const Bytes mine = Longer(Changed(fake_.file, 40000), 9000);
  const std::string path = local("cards.fmt");
  WriteFile(path, mine);
  auto* command = new DownloadCommand(formatFile_, true);
  ASSERT_EQ(command->setPath(path.c_str()), S_OK);
  EXPECT_EQ(runToEnd(command, false), S_OK);
  EXPECT_EQ(fake_.serverFile(), mine);
  EXPECT_EQ(fake_.smallBlockOffsets, (std::vector<std::uint64_t>{39936}));
  EXPECT_EQ(fake_.endMessage.size(), wire::kUploadEndLength);
  const std::vector<std::uint16_t> sent = sentOfTransfer();
  ASSERT_FALSE(sent.empty());
  // The end message travels under the same command number as a 1 KB block, so it is told apart by
  // its length, checked above.
  EXPECT_EQ(sent.back(), wire::C_DOWNLOAD_DATA1K);
  // The flags are masked because the state word may hold other bits. An upload leaves its mark on
  // the format file's conversation, the same state word that the upload gate consults.
  EXPECT_EQ(formatConversation_->stateFlags() & kFormatUploadedFlags, kFormatUploadedFlags);
  command->Release();
}

TEST_F(TransferTest, UploadOfAMissingFileFailsBeforeAnythingIsSent) {
  auto* command = new DownloadCommand(database_, true);
  ASSERT_EQ(command->setPath(local("absent.fil").c_str()), S_OK);
  // The Windows file-not-found error as an HRESULT. The file is opened before the start message,
  // so the server never hears of the upload.
  EXPECT_EQ(runToEnd(command, false), hresultFrom(0x80070002u));
  EXPECT_EQ(CountOf(sentOfTransfer(), wire::C_DOWNLOAD_START), 0u);
  command->Release();
}

TEST_F(TransferTest, ServerAskingForMoreBlocksThanAListHoldsFailsTheUpload) {
  fake_.file = Pattern(100000, 16);
  const std::string path = local("cards.fil");
  // Byte 5000 lies in the piece that starts at 4096. Some difference is needed, or the 1 KB lists
  // this script intercepts would not be sent.
  WriteFile(path, Changed(fake_.file, 5000));
  peer_.setScript([inner = fake_.script()](ScriptedPeer& peer, const Message& command) {
    if (numberOf(command) == wire::C_DOWNLOAD_CHEX1K) {
      // 33 pieces for a list of at most 32: each would cost a 1 KB block.
      peer.reply(wire::BuildDownloadChex1KWantedReply(at14(command), 0,
                                                      std::vector<std::uint64_t>(33, 4096)));
      return;
    }
    inner(peer, command);
  });
  auto* command = new DownloadCommand(database_, true);
  ASSERT_EQ(command->setPath(path.c_str()), S_OK);
  EXPECT_EQ(runToEnd(command, false), kHresultDownloadProtocol);
  // Not even the first 32 pieces are sent: the reply is checked as a whole before any of it is
  // acted on.
  EXPECT_EQ(CountOf(sentOfTransfer(), wire::C_DOWNLOAD_DATA1K), 0u);
  command->Release();
}

// The master password's halves answer challenges 0 and 1.
TEST_F(TransferTest, MasterPasswordChallengeTakesTheKeysHalf) {
  std::uint8_t key[kPasswordKeyBytes];
  PasswordKeyFromText(key, "master secret");
  for (std::uint16_t value : {0, 1}) {
    SCOPED_TRACE(value);
    fake_.file = Pattern(3000, 12);
    fake_.check = Check::kMasterPassword;
    fake_.challengeValue = value;
    // The key has 16 bytes. Challenge 0 is answered with bytes 0 to 7 and challenge 1 with bytes 8
    // to 15.
    fake_.secret.assign(key + (value == 0 ? 0 : 8), key + (value == 0 ? 8 : 16));
    // The fake server lives across both rounds, so a match left over from the first could hide a
    // failure in the second. The files are set up again as well, because the upload has replaced
    // the server's content.
    fake_.proofMatched = false;
    const std::string path = local("cards.fmt");
    WriteFile(path, Pattern(4000, 13));
    auto* command = new DownloadCommand(formatFile_, true);
    ASSERT_EQ(command->setPath(path.c_str()), S_OK);
    command->setMasterPassword("master secret");
    EXPECT_EQ(runToEnd(command, false), S_OK);
    EXPECT_TRUE(fake_.proofMatched);
    command->Release();
  }
}

// The default answers are the same texts from which the tests derive the server's secrets, so a
// prompt answered from here passes the challenge.
struct PromptLog {
  int passwords = 0;
  int keys = 0;
  std::vector<bool> again;
  const char* password = "master secret";
  const char* keyText = "the upload key";
};
PromptLog& Log() {
  static PromptLog log;
  return log;
}

// Starts with an empty log, so counts belong to the calling test alone. A prompt returns 1 to say
// that the user gave an answer. The message prompt does nothing, so interactive runs do not stop
// at a box.
void InstallAnsweringPrompts() {
  Log() = PromptLog{};
  DownloadPrompts prompts;
  prompts.masterPassword = [](WindowHandle, bool, bool again, std::uint8_t key[16]) {
    ++Log().passwords;
    Log().again.push_back(again);
    PasswordKeyFromText(key, Log().password);
    return 1;
  };
  prompts.encryptionKey = [](WindowHandle, std::string* text) {
    ++Log().keys;
    *text = Log().keyText;
    return 1;
  };
  prompts.message = [](WindowHandle, const std::u16string&, const std::u16string&) {};
  SetDownloadPrompts(prompts);
}

TEST_F(TransferTest, WithoutAPasswordArgumentTheUserIsAskedOrTheCallerToldInputIsNeeded) {
  std::uint8_t key[kPasswordKeyBytes];
  PasswordKeyFromText(key, "master secret");
  fake_.file = Pattern(3000, 12);
  fake_.check = Check::kMasterPassword;
  fake_.secret.assign(key, key + 8);
  const std::string path = local("cards.fmt");
  WriteFile(path, Pattern(4000, 13));
  InstallAnsweringPrompts();

  // A sink that does not allow interaction: the command must stop with kHresultNeedsUserInput and
  // must not open a prompt, so that the caller can supply the password and try again.
  auto* quiet = new DownloadCommand(formatFile_, true);
  ASSERT_EQ(quiet->setPath(path.c_str()), S_OK);
  Sink sink(false);
  quiet->setSink(&sink);
  (void)quiet->run();
  EXPECT_TRUE(linktest::PumpUntil([&] { return quiet->status() != COMMAND_PENDING; }));
  EXPECT_EQ(quiet->status(), kHresultNeedsUserInput);
  EXPECT_EQ(Log().passwords, 0);
  quiet->cancel();
  quiet->setSink(nullptr);
  quiet->Release();

  // The log is not reset in between, so a count of 1 also confirms that the quiet run asked
  // nothing. The "again" flag is false because this is the first request and no wrong password
  // came before it.
  auto* asking = new DownloadCommand(formatFile_, true);
  ASSERT_EQ(asking->setPath(path.c_str()), S_OK);
  EXPECT_EQ(runToEnd(asking, true), S_OK);
  EXPECT_EQ(Log().passwords, 1);
  EXPECT_EQ(Log().again, std::vector<bool>{false});
  EXPECT_TRUE(fake_.proofMatched);
  asking->Release();
}

// Challenges 2 and 3 ask for the key of the older and the current cipher;
// its material goes out only after the confirmation matched.
struct KeyCase {
  const char* name;
  std::uint16_t value;
  bool keyArgument;
  bool wrongConfirmation;
  HRESULT expected;
  bool plainRemote = false;  // a remote link without TLS
};

class KeyChallenges : public TransferTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyChallenges, AnswerAndSendTheKeyOnlyAfterAMatchingConfirmation) {
  const KeyCase& row = GetParam();
  DatabaseKey key;
  ASSERT_TRUE(key.setFromText("the upload key"));
  // Challenge 2 selects key set 0 and challenge 3 selects key set 1. The same text gives a
  // separate check value and key for each, so answering from the wrong set would fail.
  const std::uint32_t cipher = row.value == 2 ? 0 : 1;
  fake_.file = Pattern(3000, 14);
  fake_.check = Check::kKey;
  fake_.challengeValue = row.value;
  // The server is given only the 20-byte check value for the challenge, not the key, which it
  // should receive later in keyMessage.
  fake_.secret.assign(key.keySet(cipher).check, key.keySet(cipher).check + 20);
  fake_.wrongConfirmation = row.wrongConfirmation;
  if (row.plainRemote) server_->setSecurityLevel(0);
  InstallAnsweringPrompts();
  const std::string path = local("cards.fil");
  WriteFile(path, Pattern(3500, 15));
  auto* command = new DownloadCommand(database_, true);
  ASSERT_EQ(command->setPath(path.c_str()), S_OK);
  if (row.keyArgument) command->setEncryptionKey("the upload key");
  EXPECT_EQ(runToEnd(command, true), row.expected);
  // A key passed as an argument suppresses the prompt even though the run is interactive. Without
  // one the user is asked exactly once.
  EXPECT_EQ(Log().keys, row.keyArgument ? 0 : 1);
  // In both failing rows the run ends before the key goes out, so the server must have received no
  // key message at all.
  if (row.wrongConfirmation || row.plainRemote) {
    EXPECT_TRUE(fake_.keyMessage.empty());
  } else {
    // The key message is 52 bytes: 20 bytes before the key, the last two of them a zero 16-bit
    // field at offset 18, then the 32 key bytes.
    ASSERT_EQ(fake_.keyMessage.size(), 52u);
    EXPECT_EQ(getLe16(fake_.keyMessage.data() + 18), 0);
    EXPECT_EQ(std::memcmp(fake_.keyMessage.data() + 20, key.keySet(cipher).key, 32), 0);
  }
  command->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Transfer, KeyChallenges,
    ::testing::Values(KeyCase{"OlderCipherFromTheArgument", 2, true, false, S_OK},
                      KeyCase{"CurrentCipherFromTheArgument", 3, true, false, S_OK},
                      KeyCase{"CurrentCipherAsked", 3, false, false, S_OK},
                      KeyCase{"ConfirmationMismatch", 3, true, true,
                              kHresultDownloadConfirmMismatch},
                      KeyCase{"NeverInTheClearToARemoteServer", 3, true, false,
                              hresultFrom(0x80048000u + 11200u), true}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// Four is the first value past the known challenges. The run has no key argument and may not ask,
// yet it ends with the invalid password result and not with a request for input, so the challenge
// number is judged first.
TEST_F(TransferTest, ChallengeAboveThreeIsAnInvalidPassword) {
  fake_.file = Pattern(3000, 14);
  fake_.check = Check::kKey;
  fake_.challengeValue = 4;
  fake_.secret.assign(20, 1);
  const std::string path = local("cards.fil");
  WriteFile(path, Pattern(3500, 15));
  auto* command = new DownloadCommand(database_, true);
  ASSERT_EQ(command->setPath(path.c_str()), S_OK);
  EXPECT_EQ(runToEnd(command, false), kHresultDownloadInvalidPassword);
  BSTR text = nullptr;
  (void)command->errorText(&text);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text),
            u"You have not entered a valid password for the uploaded file.  The upload has been "
            u"cancelled.");
  // The caller owns the string that errorText returned and has to free it.
  SysFreeString(text);
  command->Release();
}

// ---- macros ----

class MacroScripting final : public ScriptingServices {
 public:
  MacroNode* lookUpMacroOrFile(FormatFile*, int location, const std::u16string& name) override {
    lookups.push_back(std::to_string(location) + ":" + Utf16ToUtf8(name));
    return new Text(u"Sub Main\r\nEnd Sub\r\n' " + name);
  }
  int writeMacroFile(const char* path, const char16_t* text, int length) override {
    written[path] = std::u16string(text, static_cast<std::size_t>(length));
    return 1;
  }
  std::vector<std::string> lookups;
  std::map<std::string, std::u16string> written;

 private:
  class Text final : public MacroNode {
   public:
    explicit Text(std::u16string text) : text_(std::move(text)) {}
    std::u16string text() override { return text_; }

   private:
    std::u16string text_;
  };
};

// Without the file option no download is started, and the macros alone are fetched. A slash in a
// name becomes a folder that also gets the .qvs ending: Tools/Tidy is written to
// Tools.qvs/Tidy.qvs. The root folder is named after cards.fil, not after the chosen cards.fmt.
TEST_F(TransferTest, FormatDownloadOfDatabaseMacrosOnlyWritesTheMacrosAndNoFile) {
  MacroScripting scripting;
  ScopedNeighbour<ScriptingServices> installed(&scripting);
  fake_.macroNames = {"Report", "Tools/Tidy"};
  const std::string path = local("cards.fmt");
  auto* command = new DownloadCommand(formatFile_, false);
  ASSERT_EQ(command->setPath(path.c_str()), S_OK);
  command->setOptions(kDownloadOptionDatabaseMacros);
  EXPECT_EQ(runToEnd(command, false), S_OK);
  EXPECT_EQ(CountOf(sentOfTransfer(), wire::C_DOWNLOAD_START), 0u);
  EXPECT_FALSE(ReadFile(path).has_value());
  EXPECT_EQ(scripting.lookups, (std::vector<std::string>{"3:Report", "3:Tools/Tidy"}));
  ASSERT_EQ(scripting.written.size(), 2u);
  EXPECT_EQ(scripting.written.count(folder_ + "/cards.fil.qvs/Report.qvs"), 1u);
  EXPECT_EQ(scripting.written.count(folder_ + "/cards.fil.qvs/Tools.qvs/Tidy.qvs"), 1u);
  command->Release();
}

TEST_F(TransferTest, UnsafeMacroNameFromTheServerFailsTheDownload) {
  MacroScripting scripting;
  ScopedNeighbour<ScriptingServices> installed(&scripting);
  // The acceptable name comes first, so the command meets the bad one partway through the list.
  fake_.macroNames = {"Fine", "../../escape"};
  auto* command = new DownloadCommand(formatFile_, false);
  ASSERT_EQ(command->setPath(local("cards.fmt").c_str()), S_OK);
  command->setOptions(kDownloadOptionDatabaseMacros);
  EXPECT_EQ(runToEnd(command, false), kHresultDownloadProtocol);
  // Whether Fine was written before the failure is left open. The check is only that every path
  // written starts with the macro folder; rfind with position 0 is a prefix test.
  for (const auto& [path, text] : scripting.written) {
    EXPECT_EQ(path.rfind(folder_ + "/cards.fil.qvs/", 0), 0u) << path;
  }
  command->Release();
}

TEST(DownloadMacroNames, RefusesWhatCouldLeaveTheMacroFolder) {
  struct Row {
    const char* name;
    bool safe;
  };
  // Dots inside a name are accepted, but a ".." component is not. Also refused are an empty name,
  // a leading slash, a backslash, a colon and control characters such as tab and bell. A forward
  // slash between ordinary parts stays allowed because it marks a subfolder.
  const Row rows[] = {
      {"Report", true},  {"Tools/Tidy", true}, {"a.b", true},          {"", false},
      {"..", false},     {"a/../b", false},    {"/etc/passwd", false}, {"\\share", false},
      {"c:evil", false}, {"a\\b", false},      {"tab\there", false},   {"bell\a", false}};
  for (const Row& row : rows) {
    EXPECT_EQ(IsSafeMacroNameFromServer(row.name), row.safe) << row.name;
  }
}

// The file bit is written as FIL or FMT depending on the kind of file, and the names follow in
// ascending bit order: 7 gives all three, 6 leaves out the first. The leading comma is part of the
// result, because the text is appended straight after the quoted file name.
TEST(DownloadMacroText, OptionNamesInTheirOrder) {
  EXPECT_EQ(DownloadOptionsMacroText(false, 1), ",qvxDownloadFIL");
  EXPECT_EQ(DownloadOptionsMacroText(true, 1), ",qvxDownloadFMT");
  EXPECT_EQ(DownloadOptionsMacroText(true, 7),
            ",qvxDownloadFMT+qvxDownloadDatabaseMacros+qvxDownloadRelatedMacros");
  EXPECT_EQ(DownloadOptionsMacroText(true, 6),
            ",qvxDownloadDatabaseMacros+qvxDownloadRelatedMacros");
}

}  // namespace
}  // namespace norvane::downloadtest
