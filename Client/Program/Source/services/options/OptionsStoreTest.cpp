// The options store: the clamps, words and defaults of the cached
// settings, protected texts, spelling and log settings, and the reload of
// a setting that another client process changed.

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Client/Program/Source/services/options/OptionsStore.h"
#include "Client/Program/Source/services/secrets/ProtectedSecrets.h"
#include "Client/Program/Source/services/settings/OptionSetting.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/settings/SettingsTestSupport.h"
#include "Platform/core/ForkedPeer.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Registry.h"

namespace norvane {
namespace {

using settings_test::FreshSettingsTest;

// Queries with null outputs, so only the presence of the value is tested, whatever its type. A
// missing subkey counts as a missing value.
bool ValueExists(const char* subkey, const char* name) {
  registry::Key key = 0;
  const std::string path = std::string(kProgramKeyPath) + "\\" + subkey;
  if (registry::OpenKey(registry::kCurrentUser, path, &key) != registry::kSuccess) return false;
  const bool found =
      registry::QueryValue(key, name, nullptr, nullptr, nullptr) == registry::kSuccess;
  registry::CloseKey(key);
  return found;
}

std::string StoredText(const char* subkey, const char* name) {
  char text[64];
  // The marker default lets a missing value be told from one stored as an empty text.
  GetRegistryString(subkey, name, "<missing>", text, sizeof text);
  return text;
}

// Stores a value behind the cache's back, as another program would.
void StoreNumber(const char* subkey, const char* name, std::uint32_t value) {
  // The complement can never equal the value, so the setter never sees a default and always stores
  // the number, even one that the options store itself would delete.
  SetRegistryDword(subkey, name, value, ~value);
  // Without the reload, a cached setting that was read earlier would go on returning its old
  // value.
  ReloadOptionSettings();
}

using OptionsStore = FreshSettingsTest;

// Follows a number through both mappings: 2000 is above 998 and reads as INT32_MAX, 5000 is stored
// as 999, and -5 as 0.
TEST_F(OptionsStore, MenuCountsAreClampedOnReadAndWrite) {
  EXPECT_EQ(GetPickListMenuItems(), 6);
  StoreNumber("User Interface", "Pick List Menu Items", 2000);
  EXPECT_EQ(GetPickListMenuItems(), INT32_MAX);
  SetPickListMenuItems(5000);
  EXPECT_EQ(GetRegistryDword("User Interface", "Pick List Menu Items", 0), 999u);
  SetPickListMenuItems(-5);
  // The fallback of 99 shows that the 0 is really stored. With 0 as the fallback, a deleted value
  // would pass as well.
  EXPECT_EQ(GetRegistryDword("User Interface", "Pick List Menu Items", 99), 0u);
  SetPickListMenuItems(6);
  EXPECT_FALSE(ValueExists("User Interface", "Pick List Menu Items"));

  // Here both directions share one clamp, so 12 reads as 9 and -3 is stored and read back as 0.
  StoreNumber("User Interface", "Recent Files In Menu", 12);
  EXPECT_EQ(GetRecentFilesInMenu(), 9);
  SetRecentFilesInMenu(-3);
  EXPECT_EQ(GetRegistryDword("User Interface", "Recent Files In Menu", 99), 0u);
  EXPECT_EQ(GetRecentFilesInMenu(), 0);
  SetRecentFilesInMenu(4);
  EXPECT_FALSE(ValueExists("User Interface", "Recent Files In Menu"));
}

TEST_F(OptionsStore, PopupActionIsAWordOfAnyCaseAndItsDefaultIsDeleted) {
  struct Case {
    const char* stored;
    std::int32_t expected;
  };
  // The first three words match whatever their case. "Never" matches none and falls back to the
  // default, 2.
  for (const Case& c : {Case{"menu", 1}, Case{"COMMAND", 0}, Case{"Both", 2}, Case{"Never", 2}}) {
    SetRegistryString("Search", "Popup Action", c.stored, nullptr);
    ReloadOptionSettings();
    EXPECT_EQ(GetSearchPopupAction(), c.expected) << c.stored;
  }
  SetSearchPopupAction(0);
  EXPECT_EQ(StoredText("Search", "Popup Action"), "Command");
  SetSearchPopupAction(2);
  EXPECT_FALSE(ValueExists("Search", "Popup Action"));
  // 7 differs from the cached 2, so the setter does reach its write, where the range check has to
  // keep 7 from indexing the word table.
  SetSearchPopupAction(7);
  EXPECT_FALSE(ValueExists("Search", "Popup Action"))
      << "an unknown value is written as a deletion";

  SetSearchMatchAll(5);
  EXPECT_EQ(GetSearchMatchAll(), 1);
  SetSearchMatchAll(0);
  EXPECT_FALSE(ValueExists("Search", "Match All"));
}

TEST_F(OptionsStore, MachineNameDefaultsToUnknownIdAndEqualTextsWriteNothing) {
  EXPECT_STREQ(GetMachineName(), "UnknownID");
  // The text equals what get() returns, so the setter leaves before it writes anything.
  SetMachineName("UnknownID");
  EXPECT_FALSE(ValueExists("Machine Name", ""));
  SetMachineName("desk-7");
  EXPECT_EQ(StoredText("Machine Name", ""), "desk-7");
  // Drops the cached name, so that the next read shows what was stored and not what the setter
  // left in memory.
  ReloadOptionSettings();
  EXPECT_STREQ(GetMachineName(), "desk-7");
  SetMachineName(nullptr);
  EXPECT_STREQ(GetMachineName(), "desk-7");
}

TEST_F(OptionsStore, MailTextsAcceptExpandableStringsAndPasswordsAreProtected) {
  ::setenv("NORVANE_MAIL_HOST", "smtp.example.net", 1);
  registry::Key key = 0;
  ASSERT_EQ(
      registry::CreateKey(registry::kCurrentUser, std::string(kProgramKeyPath) + "\\Email", &key),
      registry::kSuccess);
  const char server[] = "%NORVANE_MAIL_HOST%";
  // Written directly to the registry, to give the value the expandable type. The size includes the
  // terminating zero of the array.
  registry::SetValue(key, "SMTP Server", registry::kRegExpandSz, server, sizeof server);
  registry::CloseKey(key);
  SimpleString text;
  EXPECT_STREQ(GetSmtpServer(text).text(), "smtp.example.net");
  SetEmailSenderName("Ann");
  EXPECT_STREQ(GetEmailSenderName(text).text(), "Ann");
  // An empty text is the default of the mail texts, so setting it removes the value.
  SetEmailSenderName("");
  EXPECT_FALSE(ValueExists("Email", "Sender Name"));

  SetSmtpPassword("open sesame");
  EXPECT_STREQ(GetSmtpPassword(text).text(), "open sesame");
  std::uint8_t* stored = nullptr;
  std::uint32_t size = 0;
  GetRegistryBinary("Email", "SMTP Server Password", &stored, &size);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::memcmp(stored, "NVP1", 4), 0);
  // The string is built with an explicit size, because the blob may contain zero bytes and a
  // search that stopped at the first one would prove little.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stored), size).find("sesame"), std::string::npos);
  std::free(stored);
  SetSmtpPassword("");
  EXPECT_FALSE(ValueExists("Email", "SMTP Server Password"));

  const std::uint8_t odd[41] = {};
  // 41 leaves a remainder of 1 against the 40-byte block, so the value is not deciphered as an
  // older one and the text stays empty.
  SetRegistryBinary("Email", "SMTP Server Password", odd, sizeof odd);
  EXPECT_STREQ(GetSmtpPassword(text).text(), "") << "41 bytes";
}

TEST_F(OptionsStore, AnOldPasswordIsReadOnceAndRewrittenAsABlob) {
  std::uint8_t old[80] = {};
  // 45 characters fill the first block and 5 bytes of the second, so the read has to join two
  // blocks. The zeros left in the second block end the text.
  const std::string password(45, 'p');
  std::memcpy(old, password.data(), password.size());
  const std::uint8_t zeroKey[40] = {};
  MixSecretBlock(zeroKey, old, kSettingsMixSelector, MixDirection::kEncipher);
  MixSecretBlock(zeroKey, old + 40, kSettingsMixSelector, MixDirection::kEncipher);
  SetRegistryBinary("Email", "POP3 Server Password", old, sizeof old);

  SimpleString text;
  // This first read deciphers the old blocks and also replaces them, which the check of the
  // leading bytes below confirms. The second read then takes the blob path and must give the same
  // password.
  EXPECT_EQ(std::string(GetPop3Password(text).text()), password);
  std::uint8_t* stored = nullptr;
  std::uint32_t size = 0;
  GetRegistryBinary("Email", "POP3 Server Password", &stored, &size);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::memcmp(stored, "NVP1", 4), 0);
  std::free(stored);
  EXPECT_EQ(std::string(GetPop3Password(text).text()), password);

  // Without a zero the older form holds no text.
  std::uint8_t full[40];
  // All 40 bytes are in use, so no zero marks an end and the value counts as empty, not as 40
  // characters.
  std::memset(full, 'x', sizeof full);
  MixSecretBlock(zeroKey, full, kSettingsMixSelector, MixDirection::kEncipher);
  SetRegistryBinary("Email", "SMTP Server Password", full, sizeof full);
  EXPECT_STREQ(GetSmtpPassword(text).text(), "");
}

TEST_F(OptionsStore, StorageKeysLiveInTheNamedSecretStore) {
  SimpleString text;
  EXPECT_STREQ(GetS3Host(text).text(), kDefaultS3Host);
  SetS3Host("storage.example.org");
  EXPECT_STREQ(GetS3Host(text).text(), "storage.example.org");
  SetS3Host(kDefaultS3Host);
  EXPECT_FALSE(ValueExists("Amazon S3", "Host"));

  SetS3SecretKey("abc/def");
  EXPECT_STREQ(GetS3SecretKey(text).text(), "abc/def");
  // Shows which store took the key: it lies under "Secrets", and the protected registry value,
  // which serves as the fallback, was not written.
  EXPECT_TRUE(ValueExists("Secrets", "Amazon S3 Secret Key"));
  EXPECT_FALSE(ValueExists("Amazon S3", "Secret Key"));
  // This key was never set, and the getter reports that as an empty text.
  EXPECT_STREQ(GetS3EncryptionKey(text).text(), "");
}

TEST_F(OptionsStore, SavingSpellingWithoutTheFlagNeverChangesLanguageOrOptions) {
  StoreNumber("Spelling", "Language", 1031);
  SpellingSettings& current = LoadSpellingSettings();
  EXPECT_EQ(current.language, 1031u);
  // A copy is needed because current refers to the shared record. Editing that directly would make
  // the save compare the record with itself and write nothing.
  SpellingSettings given = current;
  given.language = 1036;
  given.options[2] = 5;
  given.overrideDatabaseSettings = 1;
  given.userDictionaryFolder = "/home/u/dictionaries";
  // With the flag 0, the new language 1036 and options[2] are dropped, while the override flag and
  // the folder are still saved.
  SaveSpellingSettings(given, 0);
  EXPECT_EQ(GetRegistryDword("Spelling", "Language", 0), 1031u);
  EXPECT_FALSE(ValueExists("Spelling", "Option 3"));
  EXPECT_EQ(GetRegistryDword("Spelling", "Override Database Settings", 0), 1u);
  EXPECT_EQ(StoredText("Spelling", "User Dictionary Folder"), "/home/u/dictionaries");
  EXPECT_EQ(LoadSpellingSettings().language, 1031u);

  // The folder and the override flag already match the record from the save above, so the language
  // and the option alone have to trigger this write.
  SaveSpellingSettings(given, 1);
  EXPECT_EQ(GetRegistryDword("Spelling", "Language", 0), 1036u);
  EXPECT_EQ(GetRegistryDword("Spelling", "Option 3", 0), 5u);

  LoadSpellingSettings().hold = 1;
  // 2057 is the default language, so the helper's complement trick matters here: the number is
  // really stored, yet the held record keeps 1036.
  StoreNumber("Spelling", "Language", 2057);
  EXPECT_EQ(LoadSpellingSettings().language, 1036u) << "held";
  LoadSpellingSettings().hold = 0;
  EXPECT_EQ(LoadSpellingSettings().language, 2057u);
}

TEST_F(OptionsStore, EngineLogSettingsAreDecimalTextsAndBothFormsRead) {
  // As a signed number 0xFFFFFFFF is -1, and the reader has to turn that text back into the full
  // mask.
  SaveLogMaskSettings(true, 0xFFFFFFFFu, 6);
  SaveLogLimitSetting(true, 500000);
  EXPECT_EQ(StoredText("Engine\\Debug", "LogMask0"), "-1");
  // The store writes this name as "Log limit". The lookup still finds it, since registry value
  // names ignore case.
  EXPECT_EQ(StoredText("Engine\\Server", "Log Limit"), "500000");
  std::uint32_t mask0 = 0;
  std::uint32_t mask1 = 0;
  GetLogMaskSettings(true, &mask0, &mask1);
  EXPECT_EQ(mask0, 0xFFFFFFFFu);
  EXPECT_EQ(mask1, 6u);
  EXPECT_EQ(GetLogLimit(true), 500000u);
  // 1 and 0 are the defaults of the two masks, so saving them deletes the values.
  SaveLogMaskSettings(true, 1, 0);
  EXPECT_FALSE(ValueExists("Engine\\Debug", "LogMask0"));

  SaveLogMaskSettings(false, 3, 0);
  SaveLogLimitSetting(false, 2048);
  GetLogMaskSettings(false, &mask0, &mask1);
  EXPECT_EQ(mask0, 3u);
  EXPECT_EQ(GetLogLimit(), 2048u);
  // This equals the default log limit, so the value is deleted and not stored.
  SaveLogLimitSetting(false, 10240000);
  EXPECT_FALSE(ValueExists("Debug", "Log Limit"));
}

// The frame's answer to the broadcast, as a window of this test.
bool g_optionsMessageSeen = false;
LResult OptionsWindowProc(WindowHandle window, std::uint32_t message, WParam wParam,
                          LParam lParam) {
  // The check against 0 keeps a message numbered 0 from being taken for the broadcast should
  // OptionsChangedMessage() return 0.
  if (message != 0 && message == OptionsChangedMessage()) {
    OnOptionsChanged(wParam, lParam);
    g_optionsMessageSeen = true;
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(OptionsStore, ASettingChangedInAnotherClientIsReloadedAfterTheBroadcast) {
  // Reads the setting before the peer exists, so that the 4 is in this process's cache and can be
  // seen to be stale later.
  EXPECT_EQ(GetRecentFilesInMenu(), 4);
  // The other client, made before this process has windows of its own.
  testing_peer::ForkedPeer other([](int reportFd, int commandFd) {
    std::uint32_t go = 0;
    // The peer waits here until the parent has its window ready. The exit codes 2 and 3 tell a
    // failed wait from a failed report.
    if (!testing_peer::ReadValue(commandFd, &go)) return 2;
    SetRecentFilesInMenu(7);
    return testing_peer::WriteValue(reportFd, 1) ? 0 : 3;
  });
  const PlatformStatus registered =
      RegisterClass(WindowClass{"NorvaneOptionsTestFrame", OptionsWindowProc, 1});
  // An already registered class is accepted, so the test can run more than once in one process.
  ASSERT_TRUE(registered == kPlatformOk || registered == kPlatformExists);
  // The frame has to exist before the peer is told to go, or the broadcast would find no window
  // here to receive it.
  const WindowHandle frame = CreateWindow("NorvaneOptionsTestFrame", "", nullptr);
  ASSERT_NE(frame, 0u);
  g_optionsMessageSeen = false;

  ASSERT_TRUE(other.command(1));
  std::uint32_t done = 0;
  ASSERT_TRUE(other.read(&done));
  EXPECT_EQ(other.wait(), 0);
  // The peer has finished, but no message has been dispatched here yet, so the cache must still
  // answer.
  EXPECT_EQ(GetRecentFilesInMenu(), 4) << "still the cached value";

  // GetMessage blocks while the queue is empty, so this timer ends the loop after 20 seconds if
  // the broadcast never comes.
  const TimerId watchdog = SetTimer(0, 0, 20000);
  Msg msg;
  while (!g_optionsMessageSeen && GetMessage(&msg, 0, 0, 0) > 0) {
    if (msg.window == 0 && msg.message == kMsgTimer && msg.wParam == watchdog) break;
    DispatchMessage(&msg);
  }
  // The timer and the window are released before the assertion, which would leave the test at once
  // on failure.
  KillTimer(0, watchdog);
  DestroyWindow(frame);
  ASSERT_TRUE(g_optionsMessageSeen);
  // The handler has marked the cached setting for reloading, so this call reads the peer's 7 from
  // the registry.
  EXPECT_EQ(GetRecentFilesInMenu(), 7);
}

}  // namespace
}  // namespace norvane
